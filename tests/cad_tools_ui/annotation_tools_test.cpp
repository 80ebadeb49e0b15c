// The annotation tools driven through the canvas: coordinate crosses and
// leaders, stationing, the two height marks and the water edge, with what
// they record, what the right button does and what their previews draw.
#include "cad_tools/ui/annotation_tools.h"

#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QTransform>
#include <cmath>
#include <stdexcept>

#include "cad_tools/draw_elements.h"
#include "cad_tools/ui/element_canvas.h"
#include "cad_tools_fixture.h"
#include "core/command_history.h"
#include "core/diagnostic_log.h"
#include "pixel_probe.h"
#include "recording_painter.h"
#include "test_support.h"

using namespace karvel;
using karvel::testing::CadToolsTest;

namespace {

// Builds on CadToolsTest. Each test starts with no edge-flip log file and with a grid of nodes
// every 5 units, east from -10 to 30 and north from -5 to 10, which the coordinate-cross tool
// labels.
class AnnotationToolsTest : public CadToolsTest {
 protected:
  void SetUp() override {
    CadToolsTest::SetUp();
    // The log is removed so that checks on its text see only what the current test wrote.
    karvel::testing::remove_file(kEdgeFlipLog);
    std::vector<GridNode> nodes;
    for (int e = -10; e <= 30; e += 5)
      for (int n = -5; n <= 10; n += 5) nodes.push_back({double(e), double(n)});
    model().grid_nodes = nodes;
    // touch marks the grid list as changed, so the canvas reads the new nodes.
    model().touch(ModelList::grid_nodes);
  }

  std::size_t elements() const { return window->model.draw_elements.size(); }
  const DrawElement& element(std::size_t i) { return model().draw_elements[i]; }
  const DrawElement& last() { return model().draw_elements[elements() - 1]; }
  std::size_t undo_steps() const { return window->history.undo_stack.size(); }
  QString log_text() const { return QString::fromUtf8(karvel::testing::read_file(kEdgeFlipLog)); }
  // Turns a screen pixel back into world coordinates and returns x as east and y as north. It
  // dereferences the optional, so it expects the canvas to have a transform.
  Vec2 world(const QPoint& at) {
    const NorthEast w = *canvas().screen_to_world_coordinates(QPointF(at));
    return {w.east, w.north};
  }
  // A missing or malformed pair comes back as NaN, which fails every equality check below instead
  // of stopping the test.
  Vec2 pair(const DrawElement& e, const char* key) { return element_pair(e.data, key).value_or(Vec2{NAN, NAN}); }
  void set_scale(const char* scale) { model().survey_scale = QString::fromLatin1(scale); }
  bool active(ToolMode mode) { return canvas().is_active(mode); }
  // Counts the context menus the prompt stub has shown. It is used to tell whether a right press
  // opened the exit menu.
  std::size_t menus() const { return prompts.menus_shown.size(); }
};

}  // namespace

TEST_F(AnnotationToolsTest, CrossesLabelTheNodeAtTheSurveyScale) {
  const struct {
    const char* scale;
    // k is the scale divided by 1000, which is the offset of the labels from the node.
    double k;
  } scales[] = {{"500", 0.5}, {"1000", 1.0}, {"2000", 2.0}};
  for (const auto& s : scales) {
    SCOPED_TRACE(s.scale);
    set_scale(s.scale);
    start_coord_cross(ctx());
    const std::size_t before = elements();
    press(screen_of(10.3, 4.8));  // near the node (10, 5)
    ASSERT_EQ(elements(), before + 2);
    const DrawElement& north = element(before);
    const DrawElement& east = element(before + 1);
    EXPECT_EQ(element_text(north.data, "text"), QStringLiteral("5.00"));
    EXPECT_EQ(element_text(east.data, "text"), QStringLiteral("10.00"));
    // At scale 1000 (k = 1), the north label stands at (11,6) reading the node's north value 5.00.
    // The east label stands at y 4, turned by 90, reading 10.00.
    EXPECT_EQ(pair(north, "position").x, 10 + s.k);
    EXPECT_EQ(pair(north, "position").y, 5 + s.k);
    EXPECT_EQ(pair(east, "position").y, 5 - s.k);
    EXPECT_EQ(element_number(east.data, "rotation"), 90.0);
    // The mode stays on after each cross, so the next press can place another.
    EXPECT_TRUE(active(ToolMode::annotation_coord_cross_mode));  // stays on for the next cross
  }
  // Farther than 30 px from every node: nothing.
  const std::size_t before = elements();
  press(screen_of(12.5, 2.5));
  EXPECT_EQ(elements(), before);
  // The same node twice: two crosses, each its own undo step.
  press(screen_of(0, 0));
  press(screen_of(0, 0));
  EXPECT_EQ(elements(), before + 4);
  // A single undo removes both labels of the last cross, so the count drops by two.
  window->undo_last_action();
  EXPECT_EQ(elements(), before + 2);
  // The exit menu: one entry, dismissing it changes nothing.
  press(screen_of(0, 0), Qt::RightButton);
  ASSERT_EQ(prompts.menus_shown.back().size(), 1u);
  EXPECT_EQ(prompts.menus_shown.back()[0].text, QStringLiteral("Выйти из режима"));
  EXPECT_TRUE(active(ToolMode::annotation_coord_cross_mode));
  prompts.menu_choices.push_back(0);
  press(screen_of(0, 0), Qt::RightButton);
  EXPECT_FALSE(active(ToolMode::annotation_coord_cross_mode));
}

TEST_F(AnnotationToolsTest, CrossesAndLeadersAreUnloggedStepsThatClearRedoAndAreNotTrimmed) {
  // A probe is executed and then undone, leaving one redo entry, so the test can see that placing
  // a cross clears it.
  window->history.execute_command(std::make_unique<karvel::testing::ProbeCommand>());
  window->undo_last_action();
  ASSERT_TRUE(window->history.can_redo());
  // The log is removed again after the probe, so the check below sees only what the crosses and
  // the leader wrote.
  karvel::testing::remove_file(kEdgeFlipLog);
  start_coord_cross(ctx());
  // Sixty presses on one node, each adding a pair of labels as its own step.
  for (int i = 0; i < 60; ++i) press(screen_of(5, 5));
  EXPECT_FALSE(window->history.can_redo());
  EXPECT_EQ(undo_steps(), 60u);  // add_command would have kept 50
  EXPECT_EQ(elements(), 120u);
  start_coord_leader(ctx());
  // The first click on point 3 selects it, and the second places the leader label, which adds one
  // more undo step.
  click("3");
  click("3");
  EXPECT_EQ(undo_steps(), 61u);
  // No [EXEC] line is logged, so these steps are not run through execute_command.
  EXPECT_FALSE(log_text().contains(QStringLiteral("[EXEC]"))) << log_text().toStdString();
  // Undo removes only the leader, leaving the 120 cross elements. Redo brings the leader back as
  // the last element.
  window->undo_last_action();
  EXPECT_EQ(elements(), 120u);
  window->redo_last_action();
  EXPECT_EQ(last().element_type, QStringLiteral("coord_leader"));
}

TEST_F(AnnotationToolsTest, LeaderTakesThePointAndTheLastMovedLabelPosition) {
  start_coord_leader(ctx());
  EXPECT_EQ(status(), QStringLiteral("Режим выноски координат: выберите точку (ЛКМ), затем переместите курсор для "
                                     "размещения подписи, ПКМ - меню."));
  press(screen_of(14, 8));  // no point within 15 px
  EXPECT_FALSE(tool<CoordLeaderTool>(ToolMode::annotation_coord_leader_mode).point());
  // Point 3 stands at (10,5), as the stored point below shows.
  click("3");
  const QPoint moved = screen_of(14, 8);
  move(moved);
  press(screen_of(-5, -3));  // the click's own position is not read
  ASSERT_EQ(elements(), 1u);
  EXPECT_EQ(pair(last(), "point"), (Vec2{10, 5}));
  EXPECT_EQ(pair(last(), "text_position"), world(moved));
  // The labels read X for the north value and Y for the east value, each with two decimals.
  EXPECT_EQ(element_text(last().data, "north_text"), QStringLiteral("X= 5.00"));
  EXPECT_EQ(element_text(last().data, "east_text"), QStringLiteral("Y= 10.00"));
  // After placing the leader the tool drops its point but stays active for another one.
  EXPECT_FALSE(tool<CoordLeaderTool>(ToolMode::annotation_coord_leader_mode).point());
  EXPECT_TRUE(active(ToolMode::annotation_coord_leader_mode));

  // Clicked twice without a move: the label stands where the first click was.
  const QPoint near5 = screen_of(20, 5) + QPoint(6, -4);
  press(near5);
  press(near5 + QPoint(50, 50));
  ASSERT_EQ(elements(), 2u);
  EXPECT_EQ(pair(last(), "text_position"), world(near5));
  // Exit drops a held point.
  click("1");
  // Menu choice 0 is queued before the right press, so the exit menu ends the mode, and the point
  // held from click("1") is dropped.
  prompts.menu_choices.push_back(0);
  click("1", Qt::RightButton);
  EXPECT_FALSE(active(ToolMode::annotation_coord_leader_mode));
  EXPECT_FALSE(tool<CoordLeaderTool>(ToolMode::annotation_coord_leader_mode).point());
}

TEST_F(AnnotationToolsTest, StationingPicksTheLineThenTheStartEnd) {
  // A 250 m line whose east end lies at point 6; a circle nearer the first click.
  model().draw_elements.push_back(make_circle_element({0, -4}, 1.0));
  model().draw_elements.push_back(make_line_element({-220, 3}, {30, 3}));
  model().touch(ModelList::draw_elements);
  start_stationing(ctx());
  StationingTool& st = tool<StationingTool>(ToolMode::annotation_stationing_mode);
  // The press lies nearer the circle than the line.
  press(screen_of(0, -3.1));  // the circle: not stationed, the stage waits
  EXPECT_EQ(st.stage(), StationingTool::Stage::select_line);
  press(screen_of(5, 3.2));
  ASSERT_EQ(st.stage(), StationingTool::Stage::select_start);
  // Picking the line gives its two vertices in stored order.
  EXPECT_EQ(st.vertices(), (std::vector<Vec2>{{-220, 3}, {30, 3}}));
  EXPECT_EQ(status(), QStringLiteral("Линия выбрана. Выберите конец линии для начала пикетажа."));
  const std::size_t before = elements(), steps = undo_steps();
  // The line is 250 long and starts here at (30,3). Of the ten elements, the first reads ПК 0 at
  // (30,3), and the one at index 6 reads ПК 2+50.00, the chainage of 250.
  press(screen_of(25, 0));  // nearer the east end: chainage 0 there
  ASSERT_EQ(elements(), before + 10);
  EXPECT_EQ(element_text(element(before).data, "text"), QStringLiteral("ПК 0"));
  EXPECT_EQ(pair(element(before), "station_point"), (Vec2{30, 3}));
  EXPECT_EQ(element_text(element(before + 6).data, "text"), QStringLiteral("ПК 2+50.00"));
  // The mode ends after one run, and all ten elements go in as one undo step without an [EXEC] log
  // line.
  EXPECT_FALSE(active(ToolMode::annotation_stationing_mode));
  EXPECT_EQ(undo_steps(), steps + 1);
  EXPECT_FALSE(log_text().contains(QStringLiteral("[EXEC]")));
  window->undo_last_action();
  EXPECT_EQ(elements(), before);
}

TEST_F(AnnotationToolsTest, AFailedStationingIsLoggedAndTheToolKeepsItsLine) {
  model().draw_elements.push_back(make_line_element({0, 3}, {2e8, 3}));
  model().touch(ModelList::draw_elements);
  start_stationing(ctx());
  // The line is picked first, then the second press chooses its start end.
  press(screen_of(5, 3));
  press(screen_of(1, 3));
  // The line is still the only element, the tool keeps its stage with the line held, and the error
  // is logged under STATIONING_CREATE_ERROR.
  EXPECT_EQ(elements(), 1u);
  EXPECT_TRUE(active(ToolMode::annotation_stationing_mode));
  EXPECT_EQ(tool<StationingTool>(ToolMode::annotation_stationing_mode).stage(), StationingTool::Stage::select_start);
  EXPECT_TRUE(log_text().contains(QStringLiteral("\n[STATIONING_CREATE_ERROR] "))) << log_text().toStdString();
}

TEST_F(AnnotationToolsTest, HeightMarksTurnTowardTheCursorAndConfirm) {
  struct Case {
    const char* what;
    ToolMode mode;
    const char* scale;
    int confirm;  // 0 left, 1 right, 2 Enter
    int move;     // 0 none, 1 below, -1 above
    double rotation;
  };
  // A cursor 60 px below the anchor gives rotation 90, one above gives -90, and no move keeps 0.
  // Screen y grows downward, so a positive angle turns clockwise on screen.
  const Case cases[] = {
      {"floor by left, cursor below", ToolMode::annotation_floor_height_mode, "1000", 0, 1, 90.0},
      {"floor by right, cursor above", ToolMode::annotation_floor_height_mode, "500", 1, -1, -90.0},
      {"floor by Enter, no move", ToolMode::annotation_floor_height_mode, "1000", 2, 0, 0.0},
      {"slope by left, cursor above", ToolMode::annotation_slope_height_mode, "500", 0, -1, -90.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_scale(c.scale);
    const bool floor = c.mode == ToolMode::annotation_floor_height_mode;
    (floor ? start_floor_height : start_slope_height)(ctx());
    const QPoint at = screen_of(5, 2);
    // The text comes with blanks around it, and the mark stores it trimmed as +1.25.
    prompts.texts.push_back(QStringLiteral("  +1.25 \t"));
    press(at);
    EXPECT_EQ(status(),
              floor ? QStringLiteral("Переместите курсор для выбора угла поворота. ЛКМ/ПКМ/Enter - подтвердить.")
                    : QStringLiteral("Текст введен. Выберите направление наклона (двигайте мышь). ЛКМ - "
                                     "подтвердить, ПКМ - отменить."));
    if (c.move) move(at + QPoint(0, 60 * c.move));
    const std::size_t before = elements();
    // The mark is confirmed by a left press at the moved cursor, by a right press at the anchor,
    // or by Enter. Each way must add exactly one mark.
    if (c.confirm == 0) press(at + QPoint(0, 60 * c.move));
    if (c.confirm == 1) press(at, Qt::RightButton);
    if (c.confirm == 2) enter();
    ASSERT_EQ(elements(), before + 1);
    const DrawElement& mark = last();
    // k is scale over 1000. The triangle side is 1.2·k and the circle radius 0.4·k, for example
    // 0.6 and 0.2 at scale 500.
    const double k = QString::fromLatin1(c.scale).toDouble() / 1000.0;
    EXPECT_EQ(element_text(mark.data, "text"), QStringLiteral("+1.25"));
    EXPECT_NEAR(*element_number(mark.data, "rotation"), c.rotation, 1e-9);
    EXPECT_EQ(pair(mark, "position"), world(at));
    if (floor)
      EXPECT_NEAR(*element_number(mark.data, "triangle_side"), 1.2 * k, 1e-12);
    else
      EXPECT_NEAR(*element_number(mark.data, "circle_radius"), 0.4 * k, 1e-12);
    EXPECT_EQ(status(),
              floor ? QStringLiteral("Отметка высоты пола создана") : QStringLiteral("Высота откоса создана"));
    EXPECT_FALSE(active(c.mode));
    // Unlike crosses, a height mark goes through execute_command, so [EXEC] is logged.
    EXPECT_TRUE(log_text().contains(QStringLiteral("[EXEC]")));  // through execute_command
    window->undo_last_action();
    EXPECT_EQ(elements(), before);
    // Redo must bring back the same rotation that was confirmed.
    window->redo_last_action();
    EXPECT_NEAR(*element_number(last().data, "rotation"), c.rotation, 1e-9);
  }
}

TEST_F(AnnotationToolsTest, HeightMarkTextsThatGiveNoMark) {
  const struct {
    const char* what;
    ToolMode mode;
    std::optional<QString> text;
    bool right_after;  // a right press once the text is in
  } cases[] = {
      {"floor: cancelled", ToolMode::annotation_floor_height_mode, std::nullopt, false},
      {"floor: blanks only", ToolMode::annotation_floor_height_mode, QStringLiteral("   "), false},
      {"slope: cancelled", ToolMode::annotation_slope_height_mode, std::nullopt, false},
      {"slope: right button cancels the direction", ToolMode::annotation_slope_height_mode, QStringLiteral("2.5"),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool floor = c.mode == ToolMode::annotation_floor_height_mode;
    (floor ? start_floor_height : start_slope_height)(ctx());
    // std::nullopt makes the prompt stub answer as a cancelled dialog.
    prompts.texts.push_back(c.text);
    const std::size_t shown = menus();
    press(screen_of(5, 2));
    // For the slope row, a right press once the text is in cancels the direction choice, and the
    // menu count shows it opened no menu.
    if (c.right_after) press(screen_of(5, 2), Qt::RightButton);
    EXPECT_EQ(elements(), 0u);
    EXPECT_EQ(menus(), shown);
    EXPECT_EQ(status(), QStringLiteral("Выберите точку вставки."));
    EXPECT_TRUE(active(c.mode));
    const auto& t = tool<HeightMarkTool>(c.mode);
    // In every case the tool returns to waiting for a point, holding neither a position nor a
    // text.
    EXPECT_FALSE(t.position());
    EXPECT_FALSE(t.content());
    // Enter does nothing, and the right button now opens the exit menu.
    enter();
    press(screen_of(5, 2), Qt::RightButton);
    EXPECT_EQ(menus(), shown + 1);
    // Stopping every mode resets the canvas before the next row starts its tool.
    canvas().stop_every_mode();
  }
}

TEST_F(AnnotationToolsTest, AMarkTheHistoryRefusesShowsTheFailureNotTheMessage) {
  start_floor_height(ctx());
  prompts.texts.push_back(QStringLiteral("1.0"));
  press(screen_of(5, 2));
  const std::size_t elements = model().draw_elements.size();
  // The refresh callback is swapped for one that throws, and it is restored right after the press
  // so the fixture is left as it was.
  const auto refresh = model().on_refresh_requested;
  model().on_refresh_requested = [] { throw std::runtime_error("disk full"); };
  press(screen_of(5, 2));
  model().on_refresh_requested = refresh;
  EXPECT_EQ(model().draw_elements.size(), elements);  // no orphan mark without an undo entry
  EXPECT_NE(status(), QStringLiteral("Отметка высоты пола создана"));
  ASSERT_FALSE(prompts.of_kind(QStringLiteral("warning")).empty());
  // The warning text carries the exception's own message.
  EXPECT_TRUE(prompts.of_kind(QStringLiteral("warning")).back().text.contains(QStringLiteral("disk full")));
}

TEST_F(AnnotationToolsTest, WaterEdgeAsksForBothTexts) {
  const struct {
    const char* what;
    std::optional<std::pair<QString, QString>> texts;
    bool created;
    bool warned;
  } cases[] = {
      {"both filled", std::pair{QStringLiteral(" 101.25 "), QStringLiteral("\t12.05.2024 ")}, true, false},
      {"a field of blanks", std::pair{QStringLiteral("101.25"), QStringLiteral("   ")}, false, true},
      {"an empty field", std::pair{QString(), QStringLiteral("12.05.2024")}, false, true},
      {"cancelled", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_water_edge(ctx());
    EXPECT_EQ(status(), QStringLiteral("Режим 'Урез воды': выберите точку (ЛКМ). ПКМ - меню."));
    prompts.text_pairs.push_back(c.texts);
    const std::size_t before = elements(), warned = warnings();
    const QPoint at = screen_of(12, -3);
    press(at);
    EXPECT_EQ(elements(), before + (c.created ? 1 : 0));
    EXPECT_EQ(warnings(), warned + (c.warned ? 1 : 0));
    // The mode ends only when a mark is created.
    EXPECT_EQ(active(ToolMode::annotation_water_edge_mode), !c.created);
    if (c.created) {
      EXPECT_EQ(status(), QStringLiteral("Урез воды создан"));
      EXPECT_EQ(pair(last(), "position"), world(at));
      EXPECT_EQ(element_text(last().data, "top_text"), QStringLiteral("101.25"));
      EXPECT_EQ(element_text(last().data, "bottom_text"), QStringLiteral("12.05.2024"));
    } else {
      EXPECT_EQ(status(), QStringLiteral("Выберите точку вставки."));
      EXPECT_FALSE(tool<WaterEdgeTool>(ToolMode::annotation_water_edge_mode).position());
    }
    if (c.warned) EXPECT_EQ(prompts.log.back().text, QStringLiteral("Заполните оба поля."));
    canvas().stop_every_mode();
  }
}

TEST_F(AnnotationToolsTest, WaterEdgeMarksAreDrawnAndPickedByTheirLayout) {
  WaterEdgeTool& water = tool<WaterEdgeTool>(ToolMode::annotation_water_edge_mode);
  // The font ratios 0.78 and 0.22 set the layout the numbers below follow: at scale 1000 the line
  // ends at x 12.4 and the top text stands 0.896 above the anchor, and at scale 500 the line ends
  // at 6.2.
  water.set_font_ratios({0.78, 0.22});
  model().draw_elements.push_back(water_edge_element({0, -3}, QStringLiteral("101.25"), QStringLiteral("12.05.2024")));
  model().touch(ModelList::draw_elements);
  const Json& data = last().data;
  const auto layout = water_edge_on_canvas(canvas(), data);
  ASSERT_TRUE(layout);
  EXPECT_NEAR(layout->line_end.x, 12.4, 1e-9);
  EXPECT_NEAR(layout->top_text_pos.y, -3 + 0.896, 1e-9);
  set_scale("500");
  EXPECT_NEAR(water_edge_on_canvas(canvas(), data)->line_end.x, 6.2, 1e-9);
  set_scale("1000");
  // The canvas's picker finds the mark on its line and in its date's box.
  EXPECT_EQ(pick_element_at(canvas(), screen_of(10, -3)).get(), &last());
  EXPECT_EQ(pick_element_at(canvas(), screen_of(8, -4)).get(), &last());
  EXPECT_FALSE(pick_element_at(canvas(), screen_of(8, 9)));
}

TEST_F(AnnotationToolsTest, StationingStartsAtTheNearerEndTheFirstOnATie) {
  const std::vector<Vec2> v{{0, 0}, {10, 0}, {10, 10}};
  // (5,5) is √50 from both (0,0) and (10,10), which is the tie. (9,6) is √17 from the last vertex
  // and √117 from the first.
  EXPECT_EQ(StationingTool::nearer_end(v, {5, 5}), (Vec2{0, 0}));    // equally far: the first
  EXPECT_EQ(StationingTool::nearer_end(v, {9, 6}), (Vec2{10, 10}));  // strictly nearer the last
  EXPECT_EQ(StationingTool::nearer_end(v, {1, 1}), (Vec2{0, 0}));
}

// The previews beneath the plan keep fixed pixel sizes; PNGs of every
// preview go to <temp>/karvel_review for a look.
TEST_F(AnnotationToolsTest, PreviewsDrawAndKeepTheirPixelSizes) {
  // Images are saved to a temp folder for viewing. Only the pixel checks and the recorded drawing
  // checks decide the test.
  const QString review = QDir::temp().filePath(QStringLiteral("karvel_review"));
  QDir().mkpath(review);
  QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
  const auto shot = [&](const char* name) {
    canvas().render(&image);
    image.save(QDir(review).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
  };

  start_coord_cross(ctx());
  move(screen_of(10.2, 5.1));
  shot("annotation_cross");
  // 7 px below the node lies on the preview ring, whose outline must be mostly green.
  const QColor ring = image.pixelColor(screen_of(10, 5) + QPoint(0, 7));  // on the ring's outline
  EXPECT_GT(ring.green(), 150);
  EXPECT_LT(ring.red(), 100);
  EXPECT_LT(ring.blue(), 100);

  start_coord_leader(ctx());
  click("3");
  // At zoom 1 and at zoom 4 the leader labels must keep a 12 px font and an orange pen, so they do
  // not scale with the zoom.
  for (const double zoom : {1.0, 4.0}) {
    canvas().zoom_factor = zoom;
    move(screen_of(12, 7));
    karvel::testing::RecordingDevice device;
    QPainter painter(&device);
    // The previews are drawn onto a recording device so that each text item's font size, pen and
    // position can be read back.
    const SceneState state = canvas()._build_scene_state();
    draw_annotation_previews(canvas(),
                             PaintContext{painter, state, false, false, 1000.0, canvas()._get_points_bounds()});
    painter.end();
    int labels = 0;
    for (const auto& d : device.engine.log)
      if (d.kind == karvel::testing::Drawn::text_item) {
        ++labels;
        EXPECT_EQ(d.font_px, 12) << zoom;
        EXPECT_EQ(d.pen, QColor(255, 165, 0));
      }
    EXPECT_EQ(labels, 2) << zoom;
  }
  canvas().zoom_factor = 1.0;
  move(screen_of(12, 7));
  shot("annotation_leader");

  model().draw_elements.push_back(make_polyline_element({{-8, -4}, {10, -4}, {25, 8}}));
  model().touch(ModelList::draw_elements);
  start_stationing(ctx());
  press(screen_of(0, -4));
  move(screen_of(20, 6));
  shot("annotation_stationing");

  for (const bool dark : {false, true}) {
    // Each preview is captured in both the light and the dark theme. The theme is toggled only
    // when it differs and is reset after the loop.
    if (dark != ctx().is_dark_theme()) window->toggle_theme();
    for (const double rotation_y : {0.0, 3.0}) {
      start_floor_height(ctx());
      prompts.texts.push_back(QStringLiteral("+1.25"));
      press(screen_of(5, 2));
      // rotation_y 0 moves the cursor 40 px east. rotation_y 3 moves it 3 units north of the
      // anchor.
      move(screen_of(5, 2 - rotation_y) + QPoint(rotation_y == 0.0 ? 40 : 0, 0));
      shot(dark ? "annotation_floor_dark" : "annotation_floor");
      canvas().stop_every_mode();
    }
    start_slope_height(ctx());
    prompts.texts.push_back(QStringLiteral("2.5"));
    press(screen_of(5, 2));
    move(screen_of(5, -1));
    shot(dark ? "annotation_slope_dark" : "annotation_slope");
    canvas().stop_every_mode();
  }
  if (ctx().is_dark_theme()) window->toggle_theme();
}

// The floor-height preview is the mark as it will be placed: the triangle
// pointing down from the anchor, turned clockwise towards the cursor, the
// text beyond its right corner.
TEST_F(AnnotationToolsTest, FloorPreviewPointsDownAndTurnsTowardsTheCursor) {
  canvas().zoom_factor = 2.0;
  // ppm is pixels per metre at zoom 2. It converts the 1.2 m triangle side to pixels.
  const double ppm = canvas().point_transform()->scale;
  const struct {
    const char* what;
    QPoint cursor_offset;
    double rotation;
  } cases[] = {{"cursor to the east", QPoint(80, 0), 0.0}, {"cursor below", QPoint(0, 80), 90.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    canvas().stop_every_mode();
    start_floor_height(ctx());
    prompts.texts.push_back(QStringLiteral("+1.25"));
    const QPoint anchor = screen_of(5, 2);
    press(anchor);
    move(anchor + c.cursor_offset);
    auto& mark = tool<HeightMarkTool>(ToolMode::annotation_floor_height_mode);
    ASSERT_NEAR(mark.rotation(), c.rotation, 1e-9);
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing, true);
      const SceneState state = canvas()._build_scene_state();
      mark.overlay(PaintContext{painter, state, false, false, 1000.0, canvas()._get_points_bounds()});
    }
    const QPointF at = canvas()._build_scene_state().to_screen_coords(mark.position()->x, mark.position()->y);
    // Checks for a triangle of side 1.2·ppm at the anchor, pointing down in a frame turned by the
    // rotation.
    EXPECT_TRUE(karvel::testing::triangle_points_down(image, at, 1.2 * ppm, c.rotation));
    QTransform frame;
    frame.translate(at.x(), at.y());
    frame.rotate(c.rotation);
    // Clear of the guide line, which runs along the frame's x axis.
    EXPECT_GT(karvel::testing::ink(image, frame.mapRect(QRectF(1.1 * ppm, -40, 80, 36)).toRect()), 40);
  }
}

// The leader preview's labels: the north one above the underline, the east
// one below it, both indented by o = 0.5·k m.
TEST_F(AnnotationToolsTest, LeaderPreviewLabelsStandEitherSideOfTheUnderline) {
  start_coord_leader(ctx());
  click("3");
  move(screen_of(14, 8));
  karvel::testing::RecordingDevice device;
  QPainter painter(&device);
  const SceneState state = canvas()._build_scene_state();
  draw_annotation_previews(canvas(), PaintContext{painter, state, false, false, 1000.0, canvas()._get_points_bounds()});
  painter.end();
  const auto& tool = canvas().tool_as<CoordLeaderTool>(ToolMode::annotation_coord_leader_mode);
  const PointTransform t = *canvas().point_transform();
  const QPointF at = t.to_screen(tool->text_position()->x, tool->text_position()->y);
  // g is the 0.5 m indent in pixels, through the transform's scale.
  const double g = 0.5 * t.scale;
  // The expected positions use the metrics of a 12 px Arial Narrow font: a baseline above the
  // underline sits its descent higher, and one below sits its ascent lower.
  QFont font(QStringLiteral("Arial Narrow"));
  font.setPixelSize(12);
  const QFontMetricsF m(font);
  std::vector<QPointF> labels;
  for (const auto& d : device.engine.log)
    if (d.kind == karvel::testing::Drawn::text_item) labels.push_back(d.at);
  ASSERT_EQ(labels.size(), 2u);
  // The north label is drawn first, its baseline g plus descent above the text point. The east
  // label follows, g plus ascent below it.
  EXPECT_NEAR(labels[0].x(), at.x() + g, 1e-6);
  EXPECT_NEAR(labels[0].y(), at.y() - g - m.descent(), 1e-6);
  EXPECT_NEAR(labels[1].x(), at.x() + g, 1e-6);
  EXPECT_NEAR(labels[1].y(), at.y() + g + m.ascent(), 1e-6);
}
