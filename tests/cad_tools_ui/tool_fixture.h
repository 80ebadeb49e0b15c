/*
 * Gives canvas-tool tests a main window whose model has a project name and uses the working
 * directory as its folder, with the canvas sized to 800 x 600. The helpers send mouse and key
 * events straight to the canvas, so a tool has handled each one by the time the helper returns.
 * screen_of maps plan coordinates through the canvas's own transform, so tests can press at world
 * positions.
 */
#pragma once
// A main window with an open project and its canvas at 800 x 600, for the
// canvas tools: presses, keys and moves sent to the canvas.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStatusBar>
#include <memory>

#include "app/main_window.h"
#include "canvas/drawing_widget.h"

namespace karvel::testing {

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window is given the fixture's prompts. `prompts` is declared before `window`, so the
    // window is destroyed before the prompts it points at.
    window = std::make_unique<MainWindow>(&prompts);
    window->model.project_name = QStringLiteral("Site");
    window->model.project_folder = QDir::currentPath();
    canvas().resize(800, 600);
  }

  DrawingWidget& canvas() { return *window->drawing_widget; }
  PlanModel& model() { return window->model; }
  QString status() const { return window->statusBar_->currentMessage(); }
  QPoint screen_of(double east, double north) { return canvas().point_transform()->to_screen(east, north).toPoint(); }
  void press(const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
    // The press carries `button` as both the changed and the held button, and the release holds
    // none, so each call is one complete click.
    QMouseEvent event(QEvent::MouseButtonPress, at, canvas().mapToGlobal(at), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas(), &event);
    QMouseEvent release(QEvent::MouseButtonRelease, at, canvas().mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas(), &release);
  }
  void move_to(const QPoint& at) {
    QMouseEvent event(QEvent::MouseMove, at, canvas().mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas(), &event);
  }
  void key(int k) {
    QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(&canvas(), &event);
  }
  void enter() { key(Qt::Key_Return); }

  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
};

}  // namespace karvel::testing
