#include "core/save_file.h"

#include <QSaveFile>

#include "core/errors.h"

namespace karvel {

void write_file_atomically(const QString& path, const QByteArray& content) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    throw IoError(QStringLiteral("%1: %2").arg(path, file.errorString()));
  }
  if (file.write(content) != content.size()) {
    const QString why = file.errorString();
    file.cancelWriting();
    throw IoError(QStringLiteral("%1: %2").arg(path, why));
  }
  if (!file.commit()) throw IoError(QStringLiteral("%1: %2").arg(path, file.errorString()));
}

}  // namespace karvel
