#pragma once
// A window with a small survey for the point and COGO tools: presses,
// moves and keys go to the canvas as the user's would.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cad_tools/ui/cad_tools_module.h"
#include "cad_tools/ui/cogo_tools.h"
#include "cad_tools/ui/point_tools.h"
#include "canvas/drawing_widget.h"
#include "tool_fixture.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace karvel::testing {

class CadToolsTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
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

  AppContext& ctx() { return window->context(); }
  template <class T>
  T& tool(ToolMode mode) {
    return *canvas().tool_as<T>(mode);
  }
  CogoTool& cogo(CogoKind kind) { return tool<CogoTool>(CogoTool::mode_of(kind)); }

  using ToolTest::screen_of;
  QPoint screen_of(const char* name) { return screen_of(pts[name]->east, pts[name]->north); }
  void click(const char* name, Qt::MouseButton button = Qt::LeftButton) { press(screen_of(name), button); }
  void move(const QPoint& at) { move_to(at); }
  std::size_t warnings() const { return prompts.of_kind(QStringLiteral("warning")).size(); }

  std::map<std::string, Point*> pts;
};

}  // namespace karvel::testing
