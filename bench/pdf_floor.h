#pragma once
// What the PDF benchmarks share: their floor, Qt's PDF writer at the
// program's resolution with one page of the given size in points and a
// painter whose world transform takes page points (y upward) to the
// writer's device; and a main that runs them under a QGuiApplication.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include "core/memory_tuning.h"
#include "pdf_print/print_settings.h"

namespace karvel::bench {

struct FloorWriter {
  QPdfWriter writer;
  QPageLayout layout;
  QPainter painter;
  QTransform flip;

  FloorWriter(const QString& path, const SizeMm& page) : writer(path) { start(page); }
  // Onto an open device, as the program's writer does.
  FloorWriter(QIODevice& device, const SizeMm& page) : writer(&device) { start(page); }

 private:
  void start(const SizeMm& page) {
    layout = QPageLayout(QPageSize(QSizeF(page.w, page.h), QPageSize::Point), QPageLayout::Portrait, QMarginsF());
    writer.setResolution(1200);
    layout.setMode(QPageLayout::FullPageMode);
    writer.setPageLayout(layout);
    painter.begin(&writer);
    const double k = 1200.0 / 72.0;
    flip = QTransform(k, 0, 0, -k, 0, layout.fullRectPoints().height() * k);
    painter.setWorldTransform(flip);
  }
};

inline int gui_benchmark_main(int argc, char** argv) {
  tune_allocator();
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace karvel::bench
