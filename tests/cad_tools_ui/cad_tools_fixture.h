#pragma once
// A window with a small survey for the point and COGO tools: presses,
// moves and keys go to the canvas as the user's would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStatusBar>

#include "app/main_window.h"
#include "cad_tools/ui/cad_tools_module.h"
#include "cad_tools/ui/cogo_tools.h"
#include "cad_tools/ui/point_tools.h"
#include "canvas/drawing_widget.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace karvel::testing {

class CadToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(&prompts);
    window->model.project_name = QStringLiteral("Site");
    window->model.project_folder = QDir::currentPath();
    canvas().resize(800, 600);
    // A base line 1 -> 2 along the east axis, points off it, and a line of
    // points 6, 7 on the same axis (parallel to 1 -> 2).
    for (const auto& [name, e, n, h] : std::vector<std::tuple<const char*, double, double, double>>{{"1", 0, 0, 1},
                                                                                                    {"2", 10, 0, 3},
                                                                                                    {"3", 10, 5, 5},
                                                                                                    {"4", 20, -5, 7},
                                                                                                    {"5", 20, 5, 9},
                                                                                                    {"6", 30, 0, 11},
                                                                                                    {"7", -10, 0, 13},
                                                                                                    {"A", 0, 10, 15}})
      pts[name] = add(QString::fromUtf8(name), e, n, h);
  }
  void TearDown() override {
    window->history.clear();
    window.reset();
  }

  Point* add(const QString& name, double east, double north, double height) {
    PlanModel& m = window->model;
    Point* p = m.new_point(name, north, east, height);
    m.points.push_back(p);
    m.touch(ModelList::points);
    return p;
  }

  DrawingWidget& canvas() { return *window->drawing_widget; }
  PlanModel& model() { return window->model; }
  AppContext& ctx() { return window->context(); }
  QString status() const { return window->statusBar_->currentMessage(); }
  template <class T>
  T& tool(ToolMode mode) {
    return *canvas().tool_as<T>(mode);
  }
  CogoTool& cogo(CogoKind kind) { return tool<CogoTool>(CogoTool::mode_of(kind)); }

  QPoint screen_of(double east, double north) { return canvas().point_transform()->to_screen(east, north).toPoint(); }
  QPoint screen_of(const char* name) { return screen_of(pts[name]->east, pts[name]->north); }
  void press(const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent event(QEvent::MouseButtonPress, at, canvas().mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(&canvas(), &event);
    QMouseEvent release(QEvent::MouseButtonRelease, at, canvas().mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas(), &release);
  }
  void click(const char* name, Qt::MouseButton button = Qt::LeftButton) { press(screen_of(name), button); }
  void move(const QPoint& at) {
    QMouseEvent event(QEvent::MouseMove, at, canvas().mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas(), &event);
  }
  void key(int k) {
    QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(&canvas(), &event);
  }
  std::size_t warnings() const { return prompts.of_kind(QStringLiteral("warning")).size(); }

  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  std::map<std::string, Point*> pts;
};

}  // namespace karvel::testing
