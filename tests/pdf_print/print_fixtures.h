#pragma once
// A small plan for the print tests and the poppler and qpdf checks of the
// files they write.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "core/app_paths.h"
#include "core/plan_model.h"
#include "pdf_print/page_recorder.h"
#include "pdf_print/plan_renderer.h"
#include "pdf_print/print_settings.h"
#include "surface/surface_fixtures.h"
#include "symbols/pattern_files.h"

namespace karvel::testing {

// A 500 x 500 m TIN on a plane rising to the north-east (height = east / 10
// + north / 20), a boundary over its southern 500 x 300 m (six A4 sheets at
// 1:1000), one index contour at 32.5 m across it and two named points.
struct PrintPlan {
  PlanModel model;
  Point* russian = nullptr;
  Point* chinese = nullptr;

  PrintPlan() {
    add_grid_tin(model, 5, 100);
    SurfaceBoundary ring;
    for (auto [e, n] : {std::pair{0.0, 0.0}, {500.0, 0.0}, {500.0, 300.0}, {0.0, 300.0}}) {
      ring.push_back(model.new_point(QStringLiteral("B"), n, e, e / 10 + n / 20));
    }
    model.completed_contours.push_back(ring);
    ElevationContour index;
    index.elevation = 32.5;
    index.thick = true;
    index.polylines.push_back({{325, 0}, {250, 150}, {175, 300}});
    model.elevation_contours.push_back(index);
    russian = add_point(model, QStringLiteral("Пункт-7"), 50, 50, 7.25);
    chinese = add_point(model, QStringLiteral("點二"), 80, 70, 9.5);
    model.touch_all();
  }
  PrintInput input() const { return PrintInput{model, {}, Language::ru, 2}; }
};

// Runs a tool; its standard output, and the exit code in `code`.
inline QString run_tool(const QString& program, const QStringList& args, int* code = nullptr) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(120000);
  if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The file passes `qpdf --check` and `pdfinfo` reads it.
inline void expect_valid_pdf(const QString& path) {
  int code = -1;
  const QString out = run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &code);
  EXPECT_EQ(code, 0) << out.toStdString();
  run_tool(QStringLiteral("pdfinfo"), {path}, &code);
  EXPECT_EQ(code, 0) << "pdfinfo " << path.toStdString();
}

// The numbers of every page's content, as qpdf decodes the streams, with
// the strings (texts) left out.
inline std::vector<double> content_numbers(const QString& pdf) {
  std::vector<double> numbers;
  const QString pages = run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-pages"), pdf});
  const QRegularExpression content(QStringLiteral("content:\\s*\\n?\\s*(\\d+) 0 R"));
  for (auto m = content.globalMatch(pages); m.hasNext();) {
    const QString object = m.next().captured(1);
    QString data = run_tool(QStringLiteral("qpdf"),
                            {QStringLiteral("--show-object=") + object, QStringLiteral("--filtered-stream-data"), pdf});
    data.remove(QRegularExpression(QStringLiteral("<[0-9A-Fa-f\\s]*>|\\([^)]*\\)")));
    for (const QString& token : data.split(QRegularExpression(QStringLiteral("[\\s\\[\\]]+")), Qt::SkipEmptyParts)) {
      bool number = false;
      const double v = token.toDouble(&number);
      if (number) numbers.push_back(v);
      // Anything else that starts like a number is a number written wrongly.
      else if (token.front().isDigit() || token.front() == QLatin1Char('-') || token.front() == QLatin1Char('.'))
        numbers.push_back(INFINITY);
    }
  }
  return numbers;
}

inline QByteArray file_bytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

inline void write_bytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A pattern file as the program ships it.
inline QByteArray shipped_pattern(const char* name) {
  return file_bytes(QDir(QStringLiteral(KARVEL_SOURCE_DIR "/resources")).filePath(QString::fromUtf8(name)));
}

// The program's folder (its executable's and its data folder) moved to a
// temporary folder while it lives, so that the pattern files the print
// finds are the test's own.
struct ProgramFolder {
  QTemporaryDir dir;
  QString old = AppPaths::program_dir();
  QString old_executable = AppPaths::executable_dir();
  ProgramFolder() { move_to(dir.path()); }
  ~ProgramFolder() {
    AppPaths::set_program_dir(old);
    AppPaths::set_executable_dir(old_executable);
  }
  static void move_to(const QString& folder) {
    AppPaths::set_program_dir(folder);
    AppPaths::set_executable_dir(folder);
  }
  QString path() const { return dir.path(); }
  void put(const QString& folder, const char* name, const QByteArray& bytes) const {
    QDir(path()).mkpath(folder);
    write_bytes(QDir(QDir(path()).filePath(folder)).filePath(QString::fromUtf8(name)), bytes);
  }
  // Both shipped pattern files beside the program.
  void with_patterns() const {
    for (const char* name : {kReedPatternFile, kBoulderPatternFile})
      put(QStringLiteral("."), name, shipped_pattern(name));
  }
};

// An area of every kind, each a tall quadrilateral crossing the sheet
// edges of the print plan, talus circles and a cliff with its strokes.
inline void add_symbols_across_sheets(PlanModel& model) {
  int i = 0;
  for (AreaKind kind : kAreaKindsFileOrder) {
    const double e = 20.0 + 27.0 * i++;
    std::vector<Point*> ring;
    for (auto [de, dn] : {std::pair{0.0, 0.0}, {40.0, 5.0}, {35.0, 290.0}, {-5.0, 280.0}})
      ring.push_back(model.new_point(QStringLiteral("a"), dn, e + de, 0.0));
    std::vector<TalusCircle> circles;
    if (kind == AreaKind::talus)
      for (double n = 5; n < 280; n += 11) circles.push_back({e + 15, n, 0.6});
    model.areas(kind).push_back({ring, circles});
  }
  ReliefSymbol cliff;
  cliff.upper = {model.new_point(QStringLiteral("u"), 150, 100, 0), model.new_point(QStringLiteral("u"), 150, 400, 0)};
  cliff.lower = {model.new_point(QStringLiteral("l"), 140, 100, 0), model.new_point(QStringLiteral("l"), 140, 400, 0)};
  for (double e = 100; e < 400; e += 3) cliff.strokes.push_back({e, 150, e + 1, 141});
  model.relief(ReliefKind::cliff).push_back(cliff);
}

// The page-point distance between two points.
inline double distance(QPointF a, QPointF b) {
  return std::hypot(a.x() - b.x(), a.y() - b.y());
}

}  // namespace karvel::testing
