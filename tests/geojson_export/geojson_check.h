#pragma once
// What the GeoJSON tests share: the written text with its "created" time
// blanked, the document read back, and the two outside readers (Python's
// json.tool for the layout, GDAL's ogrinfo for the content).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <map>

#include "core/json_text.h"
#include "test_support.h"

namespace karvel::testing {

// The file's text with the value of "created" emptied.
inline QString blanked_text(const QString& path) {
  QString text = QString::fromUtf8(read_file(path));
  text.replace(QRegularExpression(QStringLiteral("\"created\": \"[^\"]*\"")), QStringLiteral("\"created\": \"\""));
  return text;
}

inline Json read_geojson(const QString& path) {
  return parse_json_text(read_file(path).toStdString());
}

// Standard output of a program, or the empty text with a test failure.
inline QString run_tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Python's own layout of the same document (indent 2, raw UTF-8), without
// the final newline json.tool adds: equal to the file when the file is laid
// out as json.dump lays it out.
inline QString python_layout(const QString& path) {
  QString text = run_tool(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-m"), QStringLiteral("json.tool"), QStringLiteral("--indent"),
                           QStringLiteral("2"), QStringLiteral("--no-ensure-ascii"), path});
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text;
}

// ogrinfo's listing of every feature.
inline QString ogr_listing(const QString& path) {
  return run_tool(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-al"), path});
}

// The feature count ogrinfo reports for the file; -1 when it cannot open it.
inline int ogr_feature_count(const QString& path) {
  const QString summary =
      run_tool(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), path});
  const auto m = QRegularExpression(QStringLiteral("Feature Count: (\\d+)")).match(summary);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// How many features of each geometry ogrinfo lists ("POINT Z", "POLYGON", ...).
inline std::map<QString, int> ogr_geometry_counts(const QString& listing) {
  std::map<QString, int> counts;
  const QRegularExpression line(QStringLiteral("^  ((?:MULTI)?(?:POINT|LINESTRING|POLYGON)(?: Z)?) \\("),
                                QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(listing); it.hasNext();) ++counts[it.next().captured(1)];
  return counts;
}

}  // namespace karvel::testing
