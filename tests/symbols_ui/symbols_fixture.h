#pragma once
// A window with an open project and a few survey points, and the presses and
// paints the symbol tool tests make.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QStatusBar>
#include <map>

#include "app/main_window.h"
#include "cad_tools_ui/tool_fixture.h"
#include "canvas/drawing_widget.h"
#include "surface/surface_fixtures.h"
#include "symbols/ui/area_tool_rows.h"

namespace karvel::testing {

class SymbolsTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // A 100 m square with a point in the middle of each side and one in the centre.
    for (const auto& [name, e, n] : std::vector<std::tuple<QString, double, double>>{
             {"A", 0, 0}, {"B", 100, 0}, {"C", 100, 100}, {"D", 0, 100}, {"E", 50, 50}, {"F", 50, 0}}) {
      pts[name] = add_point(window->model, name, e, n, 10.0);
    }
    window->model.touch(ModelList::points);
    // The theme is kept in the settings file between windows: every test
    // starts in the light one.
    if (window->is_dark_theme) window->toggle_theme();
  }

  static QString row_id(AreaKind kind) { return QString::fromUtf8(area_tool_row(kind).row_id); }

  QPointF screen_of(double east, double north) { return canvas().point_transform()->to_screen(east, north); }
  QPoint screen_of(const QString& name) { return screen_of(pts[name]->east, pts[name]->north).toPoint(); }
  void click(const QString& name) { press(screen_of(name)); }
  void set_toggle(const char* name, bool on) {
    QAction* a = window->findChild<QAction*>(QString::fromUtf8(name));
    ASSERT_NE(a, nullptr) << name;
    a->setChecked(on);
  }
  QImage paint() {
    QImage image(canvas().size(), QImage::Format_ARGB32_Premultiplied);
    canvas().render(&image);
    return image;
  }

  std::map<QString, Point*> pts;
};

}  // namespace karvel::testing
