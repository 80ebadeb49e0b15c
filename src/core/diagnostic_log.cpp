/*
 * Each call opens the named log under the working folder in append mode, writes the text as UTF-8,
 * then closes it.
 */
#include "core/diagnostic_log.h"

#include <QDir>
#include <QFile>

#include "core/app_paths.h"

namespace karvel {

void append_log(const QString& file_name, const QString& text) {
  QFile file(QDir(AppPaths::working_dir()).filePath(file_name));
  if (!file.open(QIODevice::Append | QIODevice::WriteOnly)) return;
  file.write(text.toUtf8());
}

}  // namespace karvel
