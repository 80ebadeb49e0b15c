#pragma once
// The window and a 1920 x 1080 canvas that the paint benchmarks render into.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <memory>

#include "app/fonts.h"
#include "app/main_window.h"
#include "canvas/drawing_widget.h"
#include "core/memory_tuning.h"
#include "core/prompts.h"

namespace karvel::bench {

struct CanvasWindow {
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  DrawingWidget* canvas = nullptr;
  QImage image{1920, 1080, QImage::Format_ARGB32_Premultiplied};

  CanvasWindow() {
    window = std::make_unique<MainWindow>(&prompts);
    canvas = window->drawing_widget;
    // Out of the window's layout, so that it keeps exactly the image's size.
    canvas->setParent(nullptr);
    canvas->resize(image.width(), image.height());
  }
  ~CanvasWindow() {
    // A scene kept in a static outlives the application that main ends
    // first; its widgets can no longer be destroyed and are left to the exit.
    if (!QCoreApplication::instance()) {
      static_cast<void>(window.release());
      return;
    }
    delete canvas;
    window->drawing_widget = nullptr;
  }
  CanvasWindow(const CanvasWindow&) = delete;
  CanvasWindow& operator=(const CanvasWindow&) = delete;

  void paint() {
    canvas->render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
};

// The main of a paint benchmark program: an offscreen application with the
// fonts the plan draws with.
inline int run_canvas_benchmarks(int argc, char** argv) {
  tune_allocator();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  register_platform_fonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace karvel::bench
