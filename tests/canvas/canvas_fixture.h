#pragma once
// A main window with its canvas at 800 x 600, scripted prompts and helpers
// to fill the model.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QThread>
#include <memory>

#include "app/main_window.h"
#include "canvas/drawing_widget.h"
#include "core/prompts.h"

namespace karvel::testing {

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(&prompts);
    canvas = window->drawing_widget;
    canvas->resize(800, 600);
  }
  void TearDown() override {
    window->history.clear();
    window.reset();
  }

  Point* add_point(double north, double east, double height = 0.0, const QString& name = {}) {
    PlanModel& m = window->model;
    Point* p = m.new_point(name.isEmpty() ? QString::number(m.points.size() + 1) : name, north, east, height);
    m.points.push_back(p);
    m.touch(ModelList::points);
    return p;
  }
  void set_toggle(const char* name, bool on) {
    QAction* a = window->findChild<QAction*>(QString::fromUtf8(name));
    ASSERT_NE(a, nullptr) << name;
    a->setChecked(on);
  }
  // Renders the canvas as a full paint into an image of its size.
  QImage render_full() {
    QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    canvas->render(&image);
    return image;
  }
  void press(Qt::MouseButton button, const QPoint& pos, Qt::MouseButtons held = Qt::NoButton) {
    QMouseEvent e(QEvent::MouseButtonPress, pos, button, held | button, Qt::NoModifier);
    QApplication::sendEvent(canvas, &e);
  }
  void move(const QPoint& pos, Qt::MouseButtons held = Qt::NoButton) {
    QMouseEvent e(QEvent::MouseMove, pos, Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(canvas, &e);
  }
  void release(Qt::MouseButton button, const QPoint& pos) {
    QMouseEvent e(QEvent::MouseButtonRelease, pos, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &e);
  }
  // Delivers what is queued now (posted events, repaints, zero-time timers);
  // timers with a time of their own are driven by the tests themselves.
  static void flush() {
    for (int i = 0; i < 3; ++i) {
      QApplication::sendPostedEvents();
      QApplication::processEvents();
    }
  }

  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  DrawingWidget* canvas = nullptr;
};

}  // namespace karvel::testing
