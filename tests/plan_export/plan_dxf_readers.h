#pragma once
// The plan drawing as other readers see it: the entities per layer as our
// own reader reads the file, and check_plan_dxf.py (ezdxf's audit and
// GDAL's ogrinfo through /usr/bin/python3) on it.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

#include "plan_export/dxf_writer.h"
#include "project_io/dxf_reader.h"

namespace karvel::testing {

// The model-space entities of the file per layer.
inline QJsonObject layer_counts(const QString& path) {
  QJsonObject counts;
  const DxfDrawing drawing = read_dxf_file(path);
  for (const DxfEntity* e : drawing.model_space()) {
    const QString layer = QString::fromStdString(e->layer());
    counts[layer] = counts[layer].toInt() + 1;
  }
  return counts;
}

struct ReaderCheck {
  int exit_code = -1;  // 0: all agree; 77: ezdxf or ogrinfo is missing
  std::string output;
};

// The script's verdict on the file: its version, the audit, `counts` as
// GDAL reads them and every one of `texts` among the drawing's texts.
inline ReaderCheck check_with_readers(const QString& path, DxfVersion version, const QJsonObject& counts,
                                      const QStringList& texts) {
  QProcess check;
  check.start(QStringLiteral("/usr/bin/python3"),
              QStringList{QStringLiteral(KARVEL_SOURCE_DIR "/tests/plan_export/check_plan_dxf.py"), path,
                          QString::fromLatin1(dxf_acadver(version)),
                          QString::fromUtf8(QJsonDocument(counts).toJson(QJsonDocument::Compact))} +
                  texts);
  if (!check.waitForFinished(120000)) return {-1, "the check did not end"};
  return {check.exitCode(), (check.readAllStandardOutput() + check.readAllStandardError()).toStdString()};
}

}  // namespace karvel::testing
