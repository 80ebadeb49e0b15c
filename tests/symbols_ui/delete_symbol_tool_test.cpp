// The delete-symbol tool: one left click deletes the first symbol under it in
// the tool's order of kinds and ends the tool; relief symbols picked on the
// canvas, also without survey points.
#include "symbols/ui/delete_symbol_tool.h"

#include "core/command_history.h"
#include "surface/surface_fixtures.h"
#include "symbols/ui/symbols_canvas.h"
#include "symbols/ui/symbols_module.h"
#include "symbols_fixture.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

// A symbol of any kind by its positions: an area's outline in `upper`, or a
// relief symbol's two edges.
struct SymbolSpec {
  SymbolKind kind;
  std::vector<Vec2> upper;
  std::vector<Vec2> lower = {};
  std::vector<HachureStroke> strokes = {};
  std::vector<FortifiedCircle> circles = {};
};

std::vector<Vec2> square(double x0, double y0, double side) {
  return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

// A relief symbol whose band is the square's.
SymbolSpec band_over(ReliefKind kind, double x0, double y0, double side) {
  return {kind, {{x0, y0 + side}, {x0 + side, y0 + side}}, {{x0, y0}, {x0 + side, y0}}};
}

class DeleteSymbolToolTest : public SymbolsTest {
 protected:
  std::vector<Point*> points_at(const std::vector<Vec2>& positions) {
    std::vector<Point*> out;
    for (const Vec2& p : positions)
      out.push_back(add_point(model(), QStringLiteral("s%1").arg(model().points.size()), p.x, p.y));
    model().touch(ModelList::points);
    return out;
  }
  void add(const SymbolSpec& s) {
    if (const auto* area = std::get_if<AreaKind>(&s.kind)) {
      model().areas(*area).push_back(AreaSymbol{points_at(s.upper), {}});
      model().touch(ModelList::area_symbols);
    } else {
      model()
          .relief(std::get<ReliefKind>(s.kind))
          .push_back(ReliefSymbol{points_at(s.upper), points_at(s.lower), s.strokes, s.circles});
      model().touch(ModelList::relief_symbols);
    }
  }
  std::size_t count(SymbolKind kind) {
    if (const auto* area = std::get_if<AreaKind>(&kind)) return model().areas(*area).size();
    return model().relief(std::get<ReliefKind>(kind)).size();
  }
  void start() { window->commands().run(QStringLiteral("symbols.delete")); }
  bool on() { return canvas().is_active(ToolMode::lawn_delete_mode); }
};

}  // namespace

TEST_F(DeleteSymbolToolTest, AClickOverTwoSymbolsDeletesTheOneOfTheEarlierKind) {
  // Every click lands at (30, 60): inside the 40 m squares below, 50 px or
  // more from their edges.
  const std::vector<Vec2> around = square(10, 40, 40);
  struct Case {
    const char* what;
    SymbolSpec first, second;  // `first` is the one deleted
  };
  const Case cases[] = {
      {"windfall over a cliff whose edge is 10 px off",
       {AreaKind::windfall, around},
       {ReliefKind::cliff, {{20, 62}, {40, 62}}, {{20, 90}, {40, 90}}}},
      {"a slope's band over a forest", band_over(ReliefKind::slope, 10, 40, 40), {AreaKind::forest, around}},
      {"the fortified slope before the unfortified", band_over(ReliefKind::slope_fortified, 10, 40, 40),
       band_over(ReliefKind::slope, 10, 40, 40)},
      {"a fortified slope by its dot alone, before a slope's band",
       {ReliefKind::slope_fortified, {{80, 20}, {90, 20}}, {{80, 10}, {90, 10}}, {}, {{30, 60, 0.5}}},
       band_over(ReliefKind::slope, 10, 40, 40)},
      {"gravel before a fortified slope",
       {AreaKind::gravel, around},
       band_over(ReliefKind::slope_fortified, 10, 40, 40)},
      {"a cliff's stroke before a rock's band",
       {ReliefKind::cliff, {{70, 90}, {90, 90}}, {{70, 80}, {90, 80}}, {{30, 61, 30, 59}}},
       band_over(ReliefKind::rock, 10, 40, 40)},
      {"a rock before stones", band_over(ReliefKind::rock, 10, 40, 40), {AreaKind::stone, around}},
      {"lawn before talus", {AreaKind::lawn, around}, {AreaKind::talus, around}},
      {"landslide before tall grass", {AreaKind::landslide, around}, {AreaKind::tall_grass, around}},
      {"tall grass before reed", {AreaKind::tall_grass, around}, {AreaKind::reed, around}},
      {"garden before waterlogged soils", {AreaKind::garden, around}, {AreaKind::bog, around}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model().area_lists = {};
    model().relief_lists = {};
    // Added in the opposite order, so that list order cannot decide.
    add(c.second);
    add(c.first);
    start();
    ASSERT_TRUE(on());
    press(screen_of(30, 60).toPoint());
    EXPECT_EQ(count(c.first.kind), 0u);
    EXPECT_EQ(count(c.second.kind), 1u);
    EXPECT_FALSE(on());
  }
}

TEST_F(DeleteSymbolToolTest, OneDeletionPerStartAndTheRightButtonEndsTheTool) {
  add(band_over(ReliefKind::slope, 10, 10, 20));
  add(band_over(ReliefKind::slope, 60, 60, 20));
  add({AreaKind::forest, square(60, 10, 20)});
  start();
  // Empty ground: nothing happens and the tool goes on.
  press(screen_of(45, 45).toPoint());
  EXPECT_TRUE(on());
  EXPECT_EQ(count(ReliefKind::slope), 2u);
  press(screen_of(20, 20).toPoint());
  EXPECT_EQ(count(ReliefKind::slope), 1u);
  EXPECT_FALSE(on());
  // The next click, on another symbol, deletes nothing.
  press(screen_of(70, 70).toPoint());
  EXPECT_EQ(count(ReliefKind::slope), 1u);

  // The right button on a symbol ends the tool without deleting.
  start();
  press(screen_of(70, 70).toPoint(), Qt::RightButton);
  EXPECT_FALSE(on());
  EXPECT_EQ(count(ReliefKind::slope), 1u);
  press(screen_of(70, 70).toPoint());
  EXPECT_EQ(count(ReliefKind::slope), 1u);

  // Started again, the tool deletes once more.
  start();
  press(screen_of(70, 20).toPoint());
  EXPECT_EQ(count(AreaKind::forest), 0u);
  EXPECT_EQ(window->history.undo_stack.size(), 2u);
}

TEST_F(DeleteSymbolToolTest, UndoAndRedoOfADeletionKeepTheIndex) {
  for (double x : {5.0, 40.0, 75.0}) add(band_over(ReliefKind::slope_fortified, x, 40, 20));
  const std::vector<Point*> middle = model().relief(ReliefKind::slope_fortified)[1].upper;
  start();
  press(screen_of(50, 50).toPoint());
  ASSERT_EQ(count(ReliefKind::slope_fortified), 2u);
  EXPECT_EQ(window->history.top_undo()->name(), QStringLiteral("Удалить откос укреплённый"));
  window->undo_last_action();
  ASSERT_EQ(count(ReliefKind::slope_fortified), 3u);
  EXPECT_EQ(model().relief(ReliefKind::slope_fortified)[1].upper, middle);
  window->redo_last_action();
  ASSERT_EQ(count(ReliefKind::slope_fortified), 2u);
  EXPECT_NE(model().relief(ReliefKind::slope_fortified)[1].upper, middle);
  window->undo_last_action();
  ASSERT_EQ(count(ReliefKind::slope_fortified), 3u);
  EXPECT_EQ(model().relief(ReliefKind::slope_fortified)[1].upper, middle);
  EXPECT_FALSE(window->history.can_undo());
}

TEST_F(DeleteSymbolToolTest, TheMenuEntryNeedsAProjectAndASymbol) {
  window->language = kLanguageEn;
  start();
  EXPECT_FALSE(on());
  EXPECT_EQ(status(), QStringLiteral("No symbol areas to delete."));

  add({ReliefKind::rock, {{10, 10}, {20, 10}}, {{10, 5}, {20, 5}}});
  start_area_symbol(window->context(), AreaKind::forest);
  start();
  EXPECT_TRUE(on());
  EXPECT_FALSE(canvas().is_active(ToolMode::forest_contour_mode));
  EXPECT_TRUE(status().startsWith(QStringLiteral("Click symbol boundary or element (Forest/")));
  EXPECT_EQ(window->last_command_id, QStringLiteral("symbols.delete"));
  EXPECT_EQ(canvas().cursor().shape(), Qt::BlankCursor);

  // Without a project: the guard's warning alone.
  canvas()._deactivate_all_modes();
  EXPECT_FALSE(on());
  model().project_name = kNoProjectName;
  prompts.log.clear();
  start();
  EXPECT_FALSE(on());
  EXPECT_EQ(prompts.log.size(), 1u);
}

TEST_F(DeleteSymbolToolTest, WithoutSurveyPointsCliffsAndSlopesFitTheirOwnEdges) {
  add({ReliefKind::cliff, {{10, 80}, {50, 80}}, {{10, 70}, {50, 70}}});
  add(band_over(ReliefKind::slope, 60, 10, 30));
  add(band_over(ReliefKind::rock, 60, 10, 30));
  add({AreaKind::forest, square(60, 10, 30)});
  model().points.clear();
  model().touch(ModelList::points);
  ASSERT_FALSE(canvas().point_transform());

  // Each list is fitted on its own box: the cliff alone fills the view.
  const ViewParams view = canvas().view_params();
  const QPoint on_cliff = PointTransform::make(PointBounds{70, 80, 10, 50}, view).to_screen(30, 80).toPoint();
  EXPECT_EQ(pick_relief_at(canvas(), ReliefKind::cliff, on_cliff), std::optional<std::size_t>(0));
  EXPECT_EQ(pick_relief_at(canvas(), ReliefKind::cliff, on_cliff + QPoint(0, -40)), std::nullopt);
  const QPoint in_slope = PointTransform::make(PointBounds{10, 40, 60, 90}, view).to_screen(75, 25).toPoint();
  EXPECT_EQ(pick_relief_at(canvas(), ReliefKind::slope, in_slope), std::optional<std::size_t>(0));
  // Rocks and areas are not picked without survey points.
  EXPECT_EQ(pick_relief_at(canvas(), ReliefKind::rock, in_slope), std::nullopt);

  // Through the tool: the click in the slope's band skips the forest and the
  // rock and deletes the slope.
  start();
  press(in_slope);
  EXPECT_EQ(count(ReliefKind::slope), 0u);
  EXPECT_EQ(count(ReliefKind::rock), 1u);
  EXPECT_EQ(count(AreaKind::forest), 1u);
}

TEST_F(DeleteSymbolToolTest, ADeletionAtAnIndexOutsideTheListRecordsNothing) {
  add(band_over(ReliefKind::cliff, 10, 10, 20));
  for (ReliefKind kind : kReliefKinds) delete_relief_at_index(canvas(), kind, 1);
  EXPECT_TRUE(window->history.undo_stack.empty());
  EXPECT_EQ(count(ReliefKind::cliff), 1u);
  delete_relief_at_index(canvas(), ReliefKind::cliff, 0);
  EXPECT_EQ(count(ReliefKind::cliff), 0u);
  EXPECT_EQ(window->history.undo_stack.size(), 1u);
}

// Every two neighbours of the tool's order, one over the other under the
// click: the earlier kind goes, the later stays.
TEST_F(DeleteSymbolToolTest, EachKindGoesBeforeTheNextInTheToolsOrder) {
  const SymbolKind order[] = {
      AreaKind::windfall,   AreaKind::clearcut, AreaKind::forest_regrowth, AreaKind::lawn,
      AreaKind::talus,      AreaKind::boulder,  AreaKind::gravel,          ReliefKind::slope_fortified,
      ReliefKind::slope,    ReliefKind::cliff,  ReliefKind::rock,          AreaKind::stone,
      AreaKind::bush,       AreaKind::grass,    AreaKind::forest,          AreaKind::landslide,
      AreaKind::tall_grass, AreaKind::reed,     AreaKind::sparse_forest,   AreaKind::garden,
      AreaKind::bog,
  };
  // Areas on the 40 m square about the click, relief symbols with it as their
  // band; the cliff, which has no band test, with a stroke through the click.
  const auto over_the_click = [](SymbolKind kind) -> SymbolSpec {
    if (const auto* relief = std::get_if<ReliefKind>(&kind)) {
      SymbolSpec band = band_over(*relief, 10, 40, 40);
      if (*relief == ReliefKind::cliff) band.strokes = {{30, 61, 30, 59}};
      return band;
    }
    return {kind, square(10, 40, 40)};
  };
  const auto name = [](SymbolKind kind) {
    if (const auto* area = std::get_if<AreaKind>(&kind)) return std::string(area_kind_word(*area));
    return std::to_string(static_cast<int>(std::get<ReliefKind>(kind))) + " (relief)";
  };
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
    SCOPED_TRACE(name(order[i]) + " before " + name(order[i + 1]));
    model().area_lists = {};
    model().relief_lists = {};
    // The later kind first in its list, so that list order cannot decide.
    add(over_the_click(order[i + 1]));
    add(over_the_click(order[i]));
    start();
    ASSERT_TRUE(on());
    press(screen_of(30, 60).toPoint());
    EXPECT_EQ(count(order[i]), 0u);
    EXPECT_EQ(count(order[i + 1]), 1u);
    EXPECT_FALSE(on());
  }
}
