#pragma once
// A small plan for the print tests and the poppler and qpdf checks of the
// files they write.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "core/plan_model.h"
#include "pdf_print/page_recorder.h"
#include "pdf_print/plan_renderer.h"
#include "pdf_print/print_settings.h"
#include "surface/surface_fixtures.h"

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

// The file passes `qpdf --check`.
inline void expect_valid_pdf(const QString& path) {
  int code = -1;
  const QString out = run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &code);
  EXPECT_EQ(code, 0) << out.toStdString();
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

// The page-point distance between two points.
inline double distance(QPointF a, QPointF b) {
  return std::hypot(a.x() - b.x(), a.y() - b.y());
}

}  // namespace karvel::testing
