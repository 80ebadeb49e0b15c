#include "cad_tools/ui/drawing_tools.h"

#include <gtest/gtest.h>

#include <QImage>

#include "cad_tools/draw_elements.h"
#include "canvas/drawing_widget.h"
#include "core/errors.h"
#include "pixel_probe.h"
#include "recording_painter.h"
#include "surface/surface_fixtures.h"
#include "tool_fixture.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

class DrawingToolsTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // Names that the corner rule must step over: 1, P1 and P3.
    for (const auto& [name, e, n, h] : std::vector<std::tuple<const char*, double, double, double>>{
             {"1", 0, 0, 1.0}, {"P1", 100, 0, 2.0}, {"P3", 100, 100, 3.0}, {"d", 0, 100, 4.0}, {"x", 10, 0, 5.0}})
      pts[name] = add_point(model(), QString::fromUtf8(name), e, n, h);
    model().touch(ModelList::points);
  }

  using ToolTest::screen_of;
  QPoint screen_of(const char* name) { return screen_of(pts[name]->east, pts[name]->north); }
  void click(const char* name) { press(screen_of(name)); }
  void menu(int choice) {
    prompts.menu_choices.push_back(choice);
    press(screen_of(50, 50), Qt::RightButton);
  }
  std::vector<Point*> picks(ToolMode mode) { return canvas().tool_as<DrawingTool>(mode)->picks(); }
  std::vector<Point*> named(std::initializer_list<const char*> names) {
    std::vector<Point*> out;
    for (const char* n : names) out.push_back(pts[n]);
    return out;
  }
  Json last_data() { return model().draw_elements[model().draw_elements.size() - 1].data; }
  PaintContext preview_context(QPainter& painter, const SceneState& state) {
    return PaintContext{painter, state, false, false, 1000.0, canvas()._get_points_bounds()};
  }
  // What the previews draw, step by step.
  std::vector<Drawn> preview_log() {
    RecordingDevice device;
    QPainter painter(&device);
    const SceneState state = canvas()._build_scene_state();
    canvas().hooks.layer(PaintStep::tool_previews)(preview_context(painter, state));
    painter.end();
    return device.engine.log;
  }
  // The previews alone on a white image.
  QImage preview_image() {
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const SceneState state = canvas()._build_scene_state();
    canvas().hooks.layer(PaintStep::tool_previews)(preview_context(painter, state));
    return image;
  }

  std::map<std::string, Point*> pts;
};

}  // namespace

TEST_F(DrawingToolsTest, LineNeedsTwoDifferentPoints) {
  start_drawing_line(window->context());
  EXPECT_EQ(status(), QStringLiteral("Режим рисования: выберите 2 точки для отрезка. ПКМ - меню."));
  EXPECT_EQ(window->last_command_id, QStringLiteral("draw.line"));
  click("1");
  EXPECT_EQ(status(), QStringLiteral("Выбрано точек: 1/2. Осталось: 1"));
  click("1");
  EXPECT_TRUE(model().draw_elements.empty());
  press(screen_of(50, 50));  // 15 px and more from every point: nothing
  EXPECT_EQ(picks(ToolMode::drawing_line_mode).size(), 1u);
  click("P1");
  ASSERT_EQ(model().draw_elements.size(), 1u);
  EXPECT_EQ(last_data(), parse_json_text(R"({"p1": [0.0, 0.0], "p2": [100.0, 0.0]})"));
  EXPECT_FALSE(canvas().is_active(ToolMode::drawing_line_mode));
  EXPECT_EQ(status(), QStringLiteral("Отрезок создан"));
  window->undo_last_action();
  EXPECT_TRUE(model().draw_elements.empty());
}

// Picks A, B, A close the polyline; a further pick keeps it closed; Undo
// keeps it closed while the last pick is the first one again.
TEST_F(DrawingToolsTest, PolylineClosesOnItsFirstPick) {
  start_drawing_polyline(window->context());
  auto& tool = *canvas().tool_as<PolylineTool>(ToolMode::drawing_polyline_mode);
  struct Step {
    const char* pick;  // nullptr: the menu's Undo
    std::vector<Point*> want;
    bool closed;
  };
  const Step steps[] = {
      {"1", named({"1"}), false},
      {"1", named({"1", "1"}), false},  // a repeated pick is kept; with two picks the first does not close
      {"P1", named({"1", "1", "P1"}), false},
      {"1", named({"1", "1", "P1", "1"}), true},
      {"P3", named({"1", "1", "P1", "1", "P3"}), true},
      {nullptr, named({"1", "1", "P1", "1"}), true},
      {nullptr, named({"1", "1", "P1"}), false},
      {"1", named({"1", "1", "P1", "1"}), true},
  };
  for (const Step& s : steps) {
    if (s.pick)
      click(s.pick);
    else
      menu(0);
    EXPECT_EQ(tool.picks(), s.want);
    EXPECT_EQ(tool.closed(), s.closed);
  }
  EXPECT_EQ(status(),
            QStringLiteral("Полилиния замкнута. Продолжайте добавлять точки или завершите через меню (ПКМ)."));
  enter();  // Enter does nothing here
  EXPECT_TRUE(model().draw_elements.empty());
  menu(2);  // Finish
  ASSERT_EQ(model().draw_elements.size(), 1u);
  EXPECT_EQ(last_data(), parse_json_text(R"({"points": [[0.0,0.0],[0.0,0.0],[100.0,0.0],[0.0,0.0]],
                                             "is_regular_polyline": true})"));
  EXPECT_FALSE(is_filled_polyline(model().draw_elements[0]));
}

// A point's name goes into the message as it is, "%1" and all.
TEST_F(DrawingToolsTest, UndoOfAPickNamesThePointAsItIs) {
  pts["a%1b"] = add_point(model(), QStringLiteral("a%1b"), 50, 100, 1.0);
  model().touch(ModelList::points);
  const struct {
    void (*start)(AppContext&);
    QString status;
  } cases[] = {
      {start_drawing_line, QStringLiteral("Точка a%1b удалена. Осталось: 2")},
      {start_drawing_polyline, QStringLiteral("Точка a%1b удалена. Выбрано: 0")},
      {start_drawing_polygon, QStringLiteral("Точка a%1b удалена. Выбрано: 0")},
  };
  for (const auto& c : cases) {
    c.start(window->context());
    click("a%1b");
    menu(0);  // Undo
    EXPECT_EQ(status(), c.status);
  }
}

TEST_F(DrawingToolsTest, PolygonClosesOnItsFirstPick) {
  start_drawing_polygon(window->context());
  click("1");
  click("P1");
  click("1");  // two picks: the first is ignored
  EXPECT_EQ(picks(ToolMode::drawing_polygon_mode), named({"1", "P1"}));
  enter();  // two picks: nothing
  EXPECT_TRUE(model().draw_elements.empty());
  click("P3");
  click("1");
  ASSERT_EQ(model().draw_elements.size(), 1u);
  EXPECT_EQ(last_data(), parse_json_text(R"({"points": [[0.0,0.0],[100.0,0.0],[100.0,100.0],[0.0,0.0]],
                                             "is_polygon": true})"));
  EXPECT_EQ(status(), QStringLiteral("Полигон создан"));

  start_drawing_polygon(window->context());
  for (const char* p : {"1", "P1", "P3"}) click(p);
  enter();
  EXPECT_EQ(model().draw_elements.size(), 2u);
}

TEST_F(DrawingToolsTest, ThreePointCircleAndArc) {
  pts["m"] = add_point(model(), QStringLiteral("m"), 50, 50, 0);  // on the line 1 - P3
  model().touch(ModelList::points);
  start_drawing_circle_3points(window->context());
  click("1");
  click("P1");
  click("d");
  ASSERT_EQ(model().draw_elements.size(), 1u);
  const Json circle = last_data();
  EXPECT_NEAR(circle["center"][0].get<double>(), 50.0, 1e-9);
  EXPECT_NEAR(circle["center"][1].get<double>(), 50.0, 1e-9);
  EXPECT_NEAR(circle["radius"].get<double>(), std::sqrt(5000.0), 1e-9);

  // Collinear picks: the warning, nothing made, the picks stay; a right press tries again.
  // A fourth pick is appended and makes nothing; the right press then opens the
  // menu, whose Undo drops it and whose Exit ends the mode.
  for (const auto start : {start_drawing_circle_3points, start_drawing_arc_3points}) {
    start(window->context());
    click("1");
    click("m");
    click("P3");
    EXPECT_EQ(model().draw_elements.size(), 1u);
    ASSERT_FALSE(prompts.log.empty());
    const bool arc = canvas().is_active(ToolMode::drawing_arc_3points_mode);
    const ToolMode mode = arc ? ToolMode::drawing_arc_3points_mode : ToolMode::drawing_circle_3points_mode;
    EXPECT_EQ(prompts.log.back().text,
              arc ? QStringLiteral("Невозможно построить дугу через выбранные точки. Проверьте, что точки не лежат на "
                                   "одной прямой.")
                  : QStringLiteral("Точки лежат на одной прямой. Выберите другие точки."));
    ASSERT_TRUE(canvas().is_active(mode));
    const std::size_t boxes = prompts.log.size();
    const std::size_t shown = prompts.menus_shown.size();
    press(screen_of(50, 50), Qt::RightButton);
    EXPECT_EQ(prompts.log.size(), boxes + 1);
    EXPECT_EQ(prompts.menus_shown.size(), shown);
    click("d");
    EXPECT_EQ(picks(mode), named({"1", "m", "P3", "d"}));
    EXPECT_EQ(prompts.log.size(), boxes + 1);
    menu(0);  // Undo
    EXPECT_EQ(prompts.menus_shown.size(), shown + 1);
    EXPECT_EQ(picks(mode), named({"1", "m", "P3"}));
    click("d");
    menu(3);  // Exit
    EXPECT_EQ(prompts.menus_shown.size(), shown + 2);
    EXPECT_FALSE(canvas().is_active(mode));
    EXPECT_EQ(model().draw_elements.size(), 1u);
  }
  start_drawing_arc_3points(window->context());
  click("1");
  click("m");
  click("d");
  ASSERT_EQ(model().draw_elements.size(), 2u);
  EXPECT_EQ(model().draw_elements[1].element_type, QStringLiteral("arc"));
  EXPECT_EQ(last_data()["points"], parse_json_text("[[0.0,0.0],[50.0,50.0],[0.0,100.0]]"));
  EXPECT_EQ(status(), QStringLiteral("Дуга создана"));
}

TEST_F(DrawingToolsTest, CircleByCentreAsksTheRadius) {
  start_drawing_circle_center(window->context());
  prompts.numbers.push_back(std::nullopt);  // Cancel: the centre is dropped
  click("P3");
  EXPECT_TRUE(picks(ToolMode::drawing_circle_center_mode).empty());
  EXPECT_EQ(status(), QStringLiteral("Выберите точку центра окружности."));
  prompts.numbers.push_back(5.0);
  click("P3");
  ASSERT_EQ(model().draw_elements.size(), 1u);
  EXPECT_EQ(last_data(), parse_json_text(R"({"center": [100.0, 100.0], "radius": 5.0})"));
  EXPECT_FALSE(canvas().is_active(ToolMode::drawing_circle_center_mode));
}

// The side follows the cursor; the corners become points P2 and P4 (1, P1
// and P3 exist) with the heights of the picks beside them.
TEST_F(DrawingToolsTest, RectangleSidesAndCornerPoints) {
  struct Case {
    const char* what;
    QPoint cursor;
    double north;
  };
  const Case cases[] = {
      {"cursor south", screen_of(50, -30), -5},
      {"cursor north", screen_of(50, 30), 5},
      {"cursor on the line", screen_of(50, 0), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window->history.clear();
    model().draw_elements.clear();
    model().points.resize(5);
    start_drawing_rectangle(window->context());
    click("1");
    prompts.numbers.push_back(5.0);
    click("P1");
    ASSERT_EQ(canvas().tool_as<SideShapeTool>(ToolMode::drawing_rectangle_mode)->stage(),
              SideShapeTool::Stage::selecting_side);
    move_to(c.cursor);
    press(c.cursor);
    ASSERT_EQ(model().draw_elements.size(), 1u);
    const Json want = Json::array({Json::array({0.0, 0.0}), Json::array({100.0, 0.0}), Json::array({100.0, c.north}),
                                   Json::array({0.0, c.north}), Json::array({0.0, 0.0})});
    EXPECT_EQ(last_data()["points"], want);
    ASSERT_EQ(model().points.size(), 7u);
    EXPECT_EQ(model().points[5]->name, QStringLiteral("P2"));
    EXPECT_EQ(model().points[5]->height, 2.0);  // beside the second pick
    EXPECT_EQ(model().points[6]->name, QStringLiteral("P4"));
    EXPECT_EQ(model().points[6]->height, 1.0);
    EXPECT_EQ(model().points[6]->east, 0.0);
    EXPECT_EQ(model().points[6]->north, c.north);
    EXPECT_EQ(window->history.undo_stack.size(), 3u);
  }
  window->undo_last_action();  // the element first; the corners stay
  EXPECT_TRUE(model().draw_elements.empty());
  EXPECT_EQ(model().points.size(), 7u);
}

TEST_F(DrawingToolsTest, StairsDialogAndSteps) {
  start_drawing_stairs(window->context());
  click("1");
  prompts.number_pairs.push_back(std::nullopt);  // Cancel: both picks dropped
  click("x");
  EXPECT_TRUE(picks(ToolMode::drawing_stairs_mode).empty());
  EXPECT_EQ(status(), QStringLiteral("Выберите 2 точки для одной стороны лестницы."));
  click("1");
  prompts.number_pairs.push_back(std::pair{2.0, 0.3});
  click("x");
  enter();
  ASSERT_EQ(model().draw_elements.size(), 1u);
  EXPECT_EQ(last_data()["hatching"].size(), 34u);  // 10 m at 0.3: 33 steps
  EXPECT_EQ(status(), QStringLiteral("Лестница создана"));
}

// A corner point whose command fails: the failure is shown and no element made.
TEST_F(DrawingToolsTest, FailedCornerCreatesNoElement) {
  start_drawing_rectangle(window->context());
  click("1");
  prompts.numbers.push_back(5.0);
  click("P1");
  model().on_refresh_requested = [] { throw IoError(QStringLiteral("refresh failed")); };
  press(screen_of(50, 30));
  model().on_refresh_requested = nullptr;
  EXPECT_TRUE(model().draw_elements.empty());
  ASSERT_FALSE(prompts.log.empty());
  EXPECT_EQ(prompts.log.back().kind, QStringLiteral("warning"));
  EXPECT_EQ(prompts.log.back().text, QStringLiteral("refresh failed"));
  EXPECT_NE(status(), QStringLiteral("Прямоугольник создан"));
  EXPECT_FALSE(canvas().is_active(ToolMode::drawing_rectangle_mode));
}

TEST_F(DrawingToolsTest, StartNeedsPoints) {
  model().points.clear();
  start_drawing_rectangle(window->context());
  EXPECT_FALSE(canvas().is_active(ToolMode::drawing_rectangle_mode));
  ASSERT_FALSE(prompts.log.empty());
  EXPECT_EQ(prompts.log.back().text, QStringLiteral("Сначала загрузите точки."));
}

// Each preview draws without failing, with and without its prediction.
TEST_F(DrawingToolsTest, PreviewsPaint) {
  QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
  for (auto start : {start_drawing_line, start_drawing_polyline, start_drawing_polygon, start_drawing_circle_3points,
                     start_drawing_arc_3points}) {
    start(window->context());
    click("1");
    click("P1");
    move_to(screen_of(40, 60));
    canvas().render(&image);
  }
  start_drawing_stairs(window->context());
  click("1");
  prompts.number_pairs.push_back(std::pair{2.0, 0.3});
  click("x");
  move_to(screen_of(5, -5));
  canvas().render(&image);
  EXPECT_TRUE(canvas().is_active(ToolMode::drawing_stairs_mode));
}

// The rectangle and the stairs are predicted on the cursor's side of the
// picked side, rungs and all.
TEST_F(DrawingToolsTest, SideShapePreviewsLieOnTheCursorsSide) {
  const QColor orange(255, 165, 0);
  for (const bool stairs : {false, true}) {
    for (const double cursor_north : {30.0, -30.0}) {
      SCOPED_TRACE(std::string(stairs ? "stairs" : "rectangle") + (cursor_north > 0 ? ", cursor north" : ", south"));
      canvas().stop_every_mode();
      (stairs ? start_drawing_stairs : start_drawing_rectangle)(window->context());
      click("1");
      if (stairs)
        prompts.number_pairs.push_back(std::pair{5.0, 2.0});
      else
        prompts.numbers.push_back(5.0);
      click("P1");
      move_to(screen_of(50, cursor_north));
      const double side_y = screen_of(50, 0).y(), far_y = screen_of(50, cursor_north > 0 ? 5 : -5).y();
      int outline = 0, rungs = 0;
      for (const Drawn& d : preview_log()) {
        if (d.kind != Drawn::line || d.pen != orange || d.style != Qt::DashLine) continue;
        ++(d.pen_width == 2 ? outline : rungs);
        for (const QPointF& end : {d.at, d.to}) {
          // Every end on the picked side or on the far side 5 m towards the cursor.
          EXPECT_TRUE(std::abs(end.y() - side_y) < 0.5 || std::abs(end.y() - far_y) < 0.5) << end.y();
        }
      }
      EXPECT_EQ(outline, 4);
      EXPECT_EQ(rungs, stairs ? 51 : 0);  // 100 m in steps of 2 m
    }
  }
}

// The polygon's bands run through the picks, on to the cursor and back to
// the first pick.
TEST_F(DrawingToolsTest, PolygonPreviewClosesThroughTheCursor) {
  start_drawing_polygon(window->context());
  click("1");
  click("P1");
  const QPoint cursor = screen_of(60, 60);
  move_to(cursor);
  std::vector<std::pair<QPoint, QPoint>> bands;
  for (const Drawn& d : preview_log())
    if (d.kind == Drawn::line && d.pen == QColor(0, 0, 0)) bands.emplace_back(d.at.toPoint(), d.to.toPoint());
  const std::vector<std::pair<QPoint, QPoint>> want = {
      {screen_of("1"), screen_of("P1")}, {screen_of("P1"), cursor}, {cursor, screen_of("1")}};
  EXPECT_EQ(bands, want);
}

// The arc ends on a survey point within the snap distance of the cursor,
// not at the bare cursor.
TEST_F(DrawingToolsTest, ArcPreviewEndsOnTheSurveyPointNearTheCursor) {
  start_drawing_arc_3points(window->context());
  click("1");
  click("P1");
  // The arc 1 -> P1 -> P3 runs on the circle about (50, 50); the cursor 10 px
  // out from P3 along the radius.
  const QPoint cursor = screen_of("P3") + QPoint(7, -7);
  move_to(cursor);
  const QImage image = preview_image();
  const auto orange_near = [&image](const QPoint& at, int half) {
    int n = 0;
    for (int y = at.y() - half; y <= at.y() + half; ++y)
      for (int x = at.x() - half; x <= at.x() + half; ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 200 && c.green() > 120 && c.green() < 210 && c.blue() < 100) ++n;
      }
    return n;
  };
  EXPECT_GT(orange_near(screen_of("P3") + QPoint(-4, 4), 4), 0);  // the arc's last stretch inside P3
  EXPECT_EQ(orange_near(cursor, 3), 0);                           // it does not reach the cursor
}
