#pragma once
// The window and a 1920 x 1080 canvas that the paint benchmarks render into.
#include <benchmark/benchmark.h>

#include <QImage>
#include <memory>

#include "app/main_window.h"
#include "canvas/drawing_widget.h"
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

}  // namespace karvel::bench
