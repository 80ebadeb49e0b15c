#include "surface/build_tin_command.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

#include "contouring/contour_generation.h"
#include "core/command_history.h"
#include "surface/grid_nodes.h"
#include "tin_builder.h"

using namespace karvel;
using karvel::testing::Corner;
using karvel::testing::TinBuilder;

namespace {

// A project whose points carry the TIN of `tin`.
void use_points(PlanModel& model, const TinBuilder& tin) {
  model.points = tin.points();
}

// Two one-triangle TINs over the model's points, the first one built.
struct TwoTins {
  TinBuilder first, second;
  CommandHistory history;
  TwoTins(PlanModel& model, Corner far) : first(model.point_store), second(model.point_store) {
    first.add({0, 0, 0}, {10, 0, 4}, {0, 10, 2});
    second.add({0, 0, 0}, {far.east, 0, 4}, far);
    model.points = first.points();
    for (Point* p : second.points()) model.points.push_back(p);
    EXPECT_TRUE(history.execute_command(std::make_unique<BuildTINCommand>(model, first.triangles)));
  }
};

std::vector<double> elevations(const std::vector<ElevationContour>& contours) {
  std::vector<double> out;
  for (const auto& c : contours) out.push_back(c.elevation);
  return out;
}

TEST(BuildTINCommand, InstallsTrianglesContoursFlagsAndGrid) {
  PlanModel model;
  TinBuilder tin(model.point_store);
  tin.add({1012, 2005, 94}, {1088, 2005, 101}, {1012, 2095, 106});
  use_points(model, tin);
  int refreshes = 0;
  model.on_refresh_requested = [&] { ++refreshes; };
  const auto revision = model.revision(ModelList::elevation_contours);

  BuildTINCommand command(model, tin.triangles);
  EXPECT_EQ(command.name(), QStringLiteral("Построить/Перестроить TIN-поверхность"));
  command.execute();

  EXPECT_EQ(model.tin_triangles.size(), 1u);
  EXPECT_GT(model.revision(ModelList::elevation_contours), revision);
  EXPECT_TRUE(model.project_dirty);
  EXPECT_EQ(refreshes, 1);
  for (const auto& c : model.elevation_contours)
    EXPECT_EQ(c.thick, c.elevation == 95.0 || c.elevation == 100.0 || c.elevation == 105.0) << c.elevation;
  // East 1012..1088 and north 2005..2095 at a 100 m step: four values each.
  ASSERT_TRUE(model.grid_nodes);
  std::vector<GridNode> expected;
  for (double n : {1900, 2000, 2100, 2200})
    for (double e : {900, 1000, 1100, 1200}) expected.push_back({e, n});
  EXPECT_EQ(*model.grid_nodes, expected);
}

// Heights 100.1 to 100.3 reach no level: the fallbacks contour the single
// level 100.0, find no line, and that record stays, an index contour.
TEST(BuildTINCommand, KeepsTheFallbackRecordWhenNoLevelIsCrossed) {
  PlanModel model;
  TinBuilder tin(model.point_store);
  tin.add({0, 0, 100.1}, {10, 0, 100.2}, {0, 10, 100.3});
  use_points(model, tin);
  BuildTINCommand command(model, tin.triangles);
  command.execute();
  ASSERT_EQ(model.elevation_contours.size(), 1u);
  EXPECT_EQ(model.elevation_contours[0].elevation, 100.0);
  EXPECT_TRUE(model.elevation_contours[0].polylines.empty());
  EXPECT_TRUE(model.elevation_contours[0].thick);
}

TEST(BuildTINCommand, ReadsItsParametersWithFallbacks) {
  struct Case {
    const char* contour_height;
    const char* index_step;
    std::vector<double> thick_levels;
  };
  // Heights 0..20: "abc" gives the 0.5 interval; an index step of 0 or
  // below marks no index contour, one that is no finite number gives
  // max(5, 5 x interval).
  for (const Case& c : {Case{"abc", "5", {0, 5, 10, 15, 20}}, Case{"2", "x", {0, 10, 20}},
                        Case{"-1", "5", {0, 5, 10, 15, 20}}, Case{"2", "0", {}}, Case{"0.5", "-5", {}},
                        Case{"2", "-0", {}}, Case{"2", "0.001", {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}},
                        Case{"2", "inf", {0, 10, 20}}, Case{"2", "", {0, 10, 20}}}) {
    PlanModel model;
    TinBuilder tin(model.point_store);
    tin.add({0, 0, 0}, {10, 0, 20}, {0, 10, 10});
    use_points(model, tin);
    model.contour_height = QString::fromLatin1(c.contour_height);
    model.thick_contour_step = QString::fromLatin1(c.index_step);
    BuildTINCommand command(model, tin.triangles);
    command.execute();
    std::vector<double> thick;
    for (const auto& rec : model.elevation_contours)
      if (rec.thick) thick.push_back(rec.elevation);
    std::sort(thick.begin(), thick.end());
    EXPECT_EQ(thick, c.thick_levels) << c.contour_height << " / " << c.index_step;
    const double interval = model.contour_height_value();
    EXPECT_EQ(model.elevation_contours.size(), static_cast<std::size_t>(20 / interval + 1)) << c.contour_height;
  }
}

TEST(BuildTINCommand, AnEmptyTriangleListStillLaysOutTheGrid) {
  PlanModel model;
  model.points = {model.new_point(QStringLiteral("1"), 2005.0, 1012.0, 0.0)};
  model.tin_triangles.resize(1);
  model.elevation_contours.resize(2);
  BuildTINCommand command(model, {});
  command.execute();
  EXPECT_TRUE(model.tin_triangles.empty());
  EXPECT_TRUE(model.elevation_contours.empty());
  ASSERT_TRUE(model.grid_nodes);
  EXPECT_EQ(model.grid_nodes->size(), 16u);  // 900..1200 by 1900..2200
}

TEST(GridNodes, StepFollowsTheScaleAndTheSizeIsCapped) {
  EXPECT_EQ(grid_step_for_scale(1000), 100.0);
  EXPECT_EQ(grid_step_for_scale(500), 50.0);
  EXPECT_EQ(grid_step_for_scale(5), 1.0);

  PointStore store;
  std::vector<Point*> points{store.make(QStringLiteral("a"), 0.0, 0.0, 0.0)};
  auto nodes = layout_grid_nodes(points, 1.0);
  ASSERT_TRUE(nodes);
  EXPECT_EQ(nodes->size(), 9u);  // one step round a single point
  EXPECT_EQ(nodes->front(), (GridNode{-1, -1}));
  EXPECT_EQ(nodes->back(), (GridNode{1, 1}));
  EXPECT_TRUE(layout_grid_nodes({}, 1.0)->empty());

  // One outlying point 1000 km away at a 1 m step: 10^12 nodes.
  points.push_back(store.make(QStringLiteral("far"), 1e6, 1e6, 0.0));
  double count = 0;
  EXPECT_FALSE(layout_grid_nodes(points, 1.0, kMaxGridNodes, &count));
  EXPECT_GT(count, 1e12);
  // Just under and over the cap, decided on the exact count.
  EXPECT_TRUE(layout_grid_nodes({points[0]}, 1.0, 9));
  EXPECT_FALSE(layout_grid_nodes({points[0]}, 1.0, 8));
}

TEST(BuildTINCommand, ReportsAndSkipsAGridThatIsTooLarge) {
  PlanModel model;
  model.survey_scale = QStringLiteral("5");
  model.points = {model.new_point(QStringLiteral("1"), 0.0, 0.0, 0.0),
                  model.new_point(QStringLiteral("2"), 1e6, 1e6, 0.0)};
  model.grid_nodes = std::vector<GridNode>{{1, 2}};
  BuildTINCommand command(model, {});
  double reported = 0;
  command.on_grid_too_large = [&](double count) { reported = count; };
  command.execute();
  EXPECT_GT(reported, 1e12);
  ASSERT_TRUE(model.grid_nodes);
  EXPECT_TRUE(model.grid_nodes->empty());
  command.undo();
  EXPECT_EQ(*model.grid_nodes, (std::vector<GridNode>{{1, 2}}));
}

// A build that fails part way (here the grid's report) leaves the project
// as it was: the earlier TIN, its contours and grid, and no undo entry.
TEST(BuildTINCommand, AFailedBuildLeavesTheProjectAsItWas) {
  PlanModel model;
  model.survey_scale = QStringLiteral("5");
  TwoTins tins(model, {1e6, 1e6, 8});
  CommandHistory& history = tins.history;
  const auto levels = elevations(model.elevation_contours);
  const auto grid = model.grid_nodes;
  const auto revisions =
      std::make_tuple(model.revision(ModelList::tin_triangles), model.revision(ModelList::elevation_contours),
                      model.revision(ModelList::grid_nodes));

  auto failing = std::make_unique<BuildTINCommand>(model, tins.second.triangles);
  failing->on_grid_too_large = [](double) { throw std::runtime_error("no room for the message"); };
  EXPECT_FALSE(history.execute_command(std::move(failing)));

  ASSERT_EQ(model.tin_triangles.size(), 1u);
  EXPECT_EQ(model.tin_triangles[0].c(), tins.first.triangles[0].c());
  EXPECT_EQ(elevations(model.elevation_contours), levels);
  EXPECT_EQ(model.grid_nodes, grid);
  EXPECT_EQ(std::make_tuple(model.revision(ModelList::tin_triangles), model.revision(ModelList::elevation_contours),
                            model.revision(ModelList::grid_nodes)),
            revisions);
  EXPECT_EQ(history.undo_stack.size(), 1u);
}

TEST(BuildTINCommand, UndoRestoresTheEarlierStateAndRedoRegenerates) {
  PlanModel model;
  TwoTins tins(model, {10, 10, 8});
  const TinBuilder& first = tins.first;
  const TinBuilder& second = tins.second;
  CommandHistory& history = tins.history;
  const auto first_levels = elevations(model.elevation_contours);
  const auto first_grid = *model.grid_nodes;
  ASSERT_TRUE(history.execute_command(std::make_unique<BuildTINCommand>(model, second.triangles)));
  EXPECT_EQ(model.tin_triangles[0].c()->east, 10.0);

  ASSERT_TRUE(history.undo_last_action());
  ASSERT_EQ(model.tin_triangles.size(), 1u);
  EXPECT_EQ(model.tin_triangles[0].c(), first.triangles[0].c());
  EXPECT_EQ(elevations(model.elevation_contours), first_levels);
  EXPECT_EQ(*model.grid_nodes, first_grid);

  ASSERT_TRUE(history.undo_last_action());
  EXPECT_TRUE(model.tin_triangles.empty());
  EXPECT_TRUE(model.elevation_contours.empty());
  EXPECT_FALSE(model.grid_nodes);  // there was no grid before the first build

  model.contour_height = QStringLiteral("1");
  ASSERT_TRUE(history.redo_last_action());
  // Corner contacts (0 and 4) come after the crossed levels.
  EXPECT_EQ(elevations(model.elevation_contours), (std::vector<double>{1, 2, 3, 0, 4}));
}

// Work on the model after a build's first run (an overlap repair, which
// makes no entry of its own) is what the build's Redo gives, and its Undo
// goes back past it; a build that keeps contours gives at every Redo the
// contours of its first run. Neither Redo makes anything again: the
// interval changed in between reaches neither.
TEST(BuildTINCommand, ARedoGivesTheStateTheFirstRunLeft) {
  const struct {
    const char* what;
    BuildContours rule;
    bool changed_after;
  } cases[] = {
      {"contours drawn anew, then repaired", BuildContours::regenerate, true},
      {"contours kept, then repaired", BuildContours::where_changed, true},
      {"contours kept", BuildContours::where_changed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlanModel model;
    TwoTins tins(model, {10, 10, 8});
    const std::vector<TinTriangle> first_tin = model.tin_triangles;
    const auto first_levels = elevations(model.elevation_contours);
    auto command = std::make_unique<BuildTINCommand>(model, tins.second.triangles, c.rule);
    BuildTINCommand* build = command.get();
    ASSERT_TRUE(tins.history.execute_command(std::move(command)));
    if (c.changed_after) {
      // The repair's stand-in: both TINs' triangles, contoured at 1 m.
      model.tin_triangles = {tins.first.triangles[0], tins.second.triangles[0]};
      model.elevation_contours = generate_elevation_contours(model.tin_triangles, 1.0);
    }
    build->keep_result();
    const std::vector<TinTriangle> left = model.tin_triangles;
    const std::vector<ElevationContour> left_contours = model.elevation_contours;
    model.contour_height = QStringLiteral("2");

    for (int round = 1; round <= 2; ++round) {
      ASSERT_TRUE(tins.history.undo_last_action());
      ASSERT_EQ(model.tin_triangles.size(), first_tin.size());
      EXPECT_EQ(model.tin_triangles[0].v, first_tin[0].v);
      EXPECT_EQ(elevations(model.elevation_contours), first_levels);
      ASSERT_TRUE(tins.history.redo_last_action());
      ASSERT_EQ(model.tin_triangles.size(), left.size()) << "round " << round;
      for (std::size_t k = 0; k < left.size(); ++k) EXPECT_EQ(model.tin_triangles[k].v, left[k].v);
      ASSERT_EQ(model.elevation_contours.size(), left_contours.size()) << "round " << round;
      for (std::size_t k = 0; k < left_contours.size(); ++k) {
        EXPECT_EQ(model.elevation_contours[k].elevation, left_contours[k].elevation);
        EXPECT_EQ(model.elevation_contours[k].polylines, left_contours[k].polylines);
        EXPECT_EQ(model.elevation_contours[k].thick, left_contours[k].thick);
      }
    }
  }
}

}  // namespace
