// Layer caches keyed by the model's revisions, the refresh debounce, the
// burst repaint and the cursor repaint rectangle.
#include <QPaintEvent>
#include <QTimer>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <utility>

#include "cad_tools/point_commands.h"
#include "cad_tools/ui/annotation_tools.h"
#include "canvas/layer_cache.h"
#include "canvas_fixture.h"
#include "core/command.h"
#include "surface/ui/surface_canvas.h"

using namespace karvel;
using karvel::testing::CanvasTest;

namespace {

class CacheTest : public CanvasTest {
 protected:
  TinTriangle triangle(Point* a, Point* b, Point* c) { return TinTriangle(a, b, c); }
};

TEST(LayerCacheTest, RebuildsOnlyWhenTheKeyChangesAndDropsAFailedBuild) {
  LayerCache<int> cache;
  int builds = 0;
  auto build = [&] { return ++builds; };
  EXPECT_EQ(cache.update(CacheKey{1, 3, {}, 0}, build), 1);
  EXPECT_EQ(cache.update(CacheKey{1, 3, {}, 0}, build), 1);
  EXPECT_EQ(cache.update(CacheKey{2, 3, {}, 0}, build), 2);  // same length, new revision
  EXPECT_EQ(cache.update(CacheKey{2, 3, QStringLiteral("2000"), 0}, build), 3);
  // A failing builder leaves nothing under the new key: the next call builds again.
  EXPECT_THROW(cache.update(CacheKey{3, 3, {}, 0}, []() -> int { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_FALSE(cache.handle());
  EXPECT_EQ(cache.update(CacheKey{3, 3, {}, 0}, build), 4);
}

TEST_F(CacheTest, PointsCacheFollowsEveryChangeButKeepsPointIdentity) {
  Point* a = add_point(0.0, 0.0, 1.0);
  add_point(10.0, 10.0, 2.0);
  const auto* first = &canvas->_get_points_cache();
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ((*first)[0].point, a);
  // A height changed in place keeps the cache; the entry still shows the point itself.
  a->height = 12.5;
  EXPECT_EQ(canvas->_get_points_cache()[0].point->height, 12.5);
  // Delete one, add another: same count, new content.
  PlanModel& m = window->model;
  m.points.erase(m.points.begin());
  m.points.push_back(m.new_point(QStringLiteral("new"), 99.0, 77.0, 0.0));
  m.touch(ModelList::points);
  const auto& rebuilt = canvas->_get_points_cache();
  ASSERT_EQ(rebuilt.size(), 2u);
  EXPECT_EQ(rebuilt[1].east, 77.0);
  // Emptied: nothing, and the bounds go too.
  m.points.clear();
  m.touch(ModelList::points);
  EXPECT_TRUE(canvas->_get_points_cache().empty());
  EXPECT_FALSE(canvas->_points_bounds_handle);
}

TEST_F(CacheTest, TinEdgesAreDistinctInFirstAppearanceOrder) {
  PlanModel& m = window->model;
  Point* a = m.new_point(QStringLiteral("a"), 0.0, 0.0, 0.0);
  Point* b = m.new_point(QStringLiteral("b"), 0.0, 10.0, 0.0);
  Point* c = m.new_point(QStringLiteral("c"), 10.0, 0.0, 0.0);
  Point* d = m.new_point(QStringLiteral("d"), 10.0, 10.0, 0.0);
  // c' agrees with c to 6 decimals and counts as the same end.
  Point* c2 = m.new_point(QStringLiteral("c2"), 10.0000000001, 0.0, 0.0);
  m.tin_triangles = {triangle(a, b, c), triangle(b, d, c2), TinTriangle(a, nullptr, b)};
  m.touch(ModelList::tin_triangles);
  const auto& edges = canvas->_get_tin_edges();
  ASSERT_EQ(edges.size(), 5u);  // a-b, b-c, c-a, b-d, d-c
  EXPECT_EQ(edges[0].a, (Vec2{0.0, 0.0}));
  EXPECT_EQ(edges[0].b, (Vec2{10.0, 0.0}));
  EXPECT_EQ(edges[3].a, (Vec2{10.0, 0.0}));  // b-d in the second triangle's own direction
  EXPECT_EQ(edges[3].b, (Vec2{10.0, 10.0}));
}

// A TIN long enough that its edges are keyed well ahead of their turn:
// repeated triangles, missing corners (second, last but one and between)
// and ends agreeing to 6 decimals give the edges a plain walk in triangle
// order keeps, in that order.
TEST_F(CacheTest, TinEdgesOfALongListAreThoseOfAPlainWalk) {
  PlanModel& m = window->model;
  std::mt19937_64 rng(23);
  std::vector<Point*> points;
  for (int k = 0; k < 60; ++k)
    points.push_back(m.new_point(QString(), static_cast<double>(rng() % 40), static_cast<double>(rng() % 40), 0.0));
  points.push_back(m.new_point(QString(), points[3]->north + 1e-9, points[3]->east, 0.0));
  for (const std::size_t length : {std::size_t{5}, std::size_t{9}, std::size_t{17}, std::size_t{400}}) {
    SCOPED_TRACE(length);
    std::vector<TinTriangle> list;
    for (std::size_t t = 0; t < length; ++t) {
      if (t == 1 || t + 2 == length || rng() % 23 == 0) {
        list.emplace_back(points[rng() % points.size()], nullptr, points[rng() % points.size()]);
      } else if (t > 2 && rng() % 5 == 0) {
        list.push_back(list[rng() % t]);
      } else {
        list.emplace_back(points[rng() % points.size()], points[rng() % points.size()], points[rng() % points.size()]);
      }
    }
    auto end = [](const Point* p) { return std::make_pair(std::llround(p->east * 1e6), std::llround(p->north * 1e6)); };
    std::set<std::pair<std::pair<long long, long long>, std::pair<long long, long long>>> seen;
    std::vector<WorldEdge> want;
    for (const TinTriangle& t : list) {
      if (!t.v[0] || !t.v[1] || !t.v[2]) continue;
      for (int i = 0; i < 3; ++i) {
        const Point *a = t.v[i], *b = t.v[(i + 1) % 3];
        if (seen.insert(std::minmax(end(a), end(b))).second) want.push_back({{a->east, a->north}, {b->east, b->north}});
      }
    }
    m.tin_triangles = list;
    m.touch(ModelList::tin_triangles);
    const std::vector<WorldEdge>& edges = canvas->_get_tin_edges();
    ASSERT_EQ(edges.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(edges[i].a, want[i].a) << i;
      EXPECT_EQ(edges[i].b, want[i].b) << i;
    }
  }
}

TEST_F(CacheTest, StructuralAndGridCachesFollowRecordsAndScale) {
  PlanModel& m = window->model;
  StructuralLine one_base;
  one_base.base = {m.new_point(QStringLiteral("b1"), 0.0, 0.0, 0.0)};
  one_base.generated = {m.new_point(QStringLiteral("SL_1_1_1"), 1.0, 1.0, 5.0),
                        m.new_point(QStringLiteral("SL_1_1_2"), 2.0, 2.0, 6.0)};
  StructuralLine cliff;
  cliff.type = QStringLiteral("cliff");
  m.structural_lines = {one_base, cliff};
  m.touch(ModelList::structural_lines);
  const StructuralPayload& s = canvas->_get_structural_cache();
  EXPECT_TRUE(s.bases.empty());
  ASSERT_EQ(s.generated.size(), 2u);
  EXPECT_EQ(s.generated[1].name, QStringLiteral("SL_1_1_2"));
  EXPECT_EQ(s.generated[1].height, 6.0);

  m.grid_nodes = std::vector<GridNode>{{100.0, 200.0}};
  m.touch(ModelList::grid_nodes);
  const struct {
    const char* scale;
    double half;
  } cases[] = {{"1000", 3.0}, {"500", 1.5}, {"2000", 6.0}, {"abc", 3.0}, {"0", 3.0}, {"-500", 3.0}, {"inf", 3.0}};
  for (const auto& c : cases) {
    m.survey_scale = QString::fromUtf8(c.scale);
    const auto& grid = canvas->_get_grid_cache();
    ASSERT_EQ(grid.size(), 1u);
    EXPECT_DOUBLE_EQ(grid[0].half, c.half) << c.scale;
  }
}

// Counts the paints the canvas receives and the rectangles they cover.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  QRect last;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      ++paints;
      last = static_cast<QPaintEvent*>(e)->rect();
    }
    return false;
  }
};

class RepaintTest : public CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    window->show();
    flush();
    canvas->installEventFilter(&counter);
    counter.paints = 0;
  }
  // Runs a running timer's time-out now, as if its time had passed.
  static void fire(QTimer& timer) {
    ASSERT_TRUE(timer.isActive());
    timer.stop();
    QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection);
  }
  PaintCounter counter;
};

TEST_F(RepaintTest, ManyRefreshRequestsGiveOneRepaintAfterTheQuietTime) {
  QTimer& quiet = canvas->_refresh_debounce_timer;
  for (int i = 0; i < 10; ++i) {
    canvas->refresh_view();
    flush();
    EXPECT_TRUE(quiet.isActive());
  }
  EXPECT_EQ(quiet.interval(), 150);
  EXPECT_EQ(counter.paints, 0);
  fire(quiet);
  flush();
  EXPECT_EQ(counter.paints, 1);

  // An immediate refresh while one is owed repaints now; the owed one does not follow.
  counter.paints = 0;
  canvas->refresh_view();
  canvas->refresh_view(true);
  EXPECT_FALSE(quiet.isActive());
  flush();
  EXPECT_EQ(counter.paints, 1);
}

TEST_F(RepaintTest, RefreshKeepsKeyedCachesAndEndsTheReducedDrawing) {
  add_point(0.0, 0.0);
  canvas->_get_points_cache();
  canvas->_begin_interaction();
  canvas->refresh_view();
  EXPECT_TRUE(canvas->_layer_caches.points.handle());
  EXPECT_FALSE(canvas->_interacting);
  canvas->_invalidate_layer_caches();
  EXPECT_FALSE(canvas->_layer_caches.points.handle());
}

TEST_F(RepaintTest, ReducedDrawingLastsUntilTheStepsStop) {
  QTimer& rest = canvas->_interaction_end_timer;
  for (int i = 0; i < 3; ++i) {
    canvas->_begin_interaction();
    flush();
    EXPECT_TRUE(canvas->_interacting);
    EXPECT_TRUE(rest.isActive());
  }
  EXPECT_EQ(rest.interval(), 200);
  fire(rest);
  EXPECT_FALSE(canvas->_interacting);
  flush();
  EXPECT_EQ(counter.paints, 1);  // the full drawing comes back
}

TEST_F(RepaintTest, CursorAreaIsTheUnionOfTwoSquaresOrABoundedSquare) {
  canvas->cross_cursor_size = 24;
  canvas->_update_cursor_area(QPoint(100, 100), QPoint(110, 100));
  flush();
  EXPECT_EQ(counter.last, QRect(70, 70, 70, 60));
  canvas->_update_cursor_area(QPoint(100, 100), QPoint(400, 300));
  flush();
  EXPECT_EQ(counter.last, QRect(280, 180, 240, 240));
}

// A move of a listed row repaints by the row's own rule; the rule stands
// alone while `dragging` is set without the middle button held (otherwise
// the move's tail repaints everything anyway).
TEST_F(RepaintTest, AMoveWhilePickingABoundaryRepaintsOnlyTheCursorArea) {
  canvas->cross_cursor_size = 24;
  const struct {
    ToolMode mode;
    std::function<void()> start;
    QRect painted;
  } cases[] = {
      {ToolMode::contour_selection_mode, [this] { enter_contour_selection_mode(*canvas); }, QRect(70, 70, 70, 60)},
      {ToolMode::annotation_coord_cross_mode,
       [this] { canvas->tool_as<AnnotationTool>(ToolMode::annotation_coord_cross_mode)->start(); }, canvas->rect()},
  };
  for (const auto& c : cases) {
    c.start();
    ASSERT_TRUE(canvas->is_active(c.mode));
    canvas->mouse_position = QPoint(100, 100);
    canvas->dragging = true;
    flush();
    counter.paints = 0;
    move(QPoint(110, 100));
    flush();
    EXPECT_EQ(counter.paints, 1) << mode_spec(c.mode).flag_name;
    EXPECT_EQ(counter.last, c.painted) << mode_spec(c.mode).flag_name;
    canvas->dragging = false;
    canvas->_deactivate_all_modes();
  }
}

TEST_F(RepaintTest, BurstRepaintPaintsNowAndAgainAfterItsTime) {
  canvas->_enter_fast_path(20);
  flush();
  EXPECT_EQ(counter.paints, 1);
  EXPECT_EQ(canvas->_fast_path_timer.interval(), 50);  // 50 ms at least
  fire(canvas->_fast_path_timer);
  flush();
  EXPECT_EQ(counter.paints, 2);
}

// A plan with points, a TIN and contours, painted once at rest.
class RebuildTest : public CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    for (const char* toggle : {"action_points", "action_point_height", "action_tin_surface", "action_contours"})
      set_toggle(toggle, true);
    PlanModel& m = window->model;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) add_point(10.0 * r, 10.0 * c, r + 0.5 * c);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        Point* a = m.points[4 * r + c];
        Point* b = m.points[4 * r + c + 1];
        Point* d = m.points[4 * (r + 1) + c];
        Point* e = m.points[4 * (r + 1) + c + 1];
        m.tin_triangles.push_back(triangle(a, b, e));
        m.tin_triangles.push_back(triangle(a, e, d));
      }
    m.touch(ModelList::tin_triangles);
    ElevationContour level;
    level.elevation = 1.0;
    level.polylines = {{{0.0, 5.0}, {15.0, 12.0}, {30.0, 8.0}}};
    m.elevation_contours = {level};
    m.touch(ModelList::elevation_contours);
    canvas->fit_to_content();
    render_full();
  }
  // The picture a canvas with nothing cached paints of the same plan.
  QImage cold_render() {
    canvas->_invalidate_layer_caches();
    return render_full();
  }
  // Rebuild counters: points cache, TIN edge list, and the point, TIN and
  // contour rasters.
  using Counts = std::array<std::size_t, 5>;
  Counts counts() const {
    const DrawingWidget::RasterDraws r = canvas->raster_draws();
    return {canvas->_layer_caches.points.builds(), canvas->_layer_caches.tin_edges.builds(),
            static_cast<std::size_t>(r.points), static_cast<std::size_t>(r.tin), static_cast<std::size_t>(r.contours)};
  }
  Counts rebuilt_since(const Counts& before) const {
    Counts now = counts();
    for (std::size_t i = 0; i < now.size(); ++i) now[i] -= before[i];
    return now;
  }
};

TEST_F(RebuildTest, APointEditRedrawsOnlyThePointLayer) {
  const Counts before = counts();
  const int patches = canvas->raster_draws().point_patches;
  const void* contour_paths = canvas->_get_contour_paths().data();
  ASSERT_TRUE(
      window->execute_command(std::make_unique<EditPointHeightCommand>(window->model, window->model.points[5], 42.25)));
  const QImage warm = render_full();
  // The point entries follow the edit and the point raster is drawn again
  // around the point alone; nothing else is built or drawn.
  EXPECT_EQ(rebuilt_since(before), (Counts{0, 0, 0, 0, 0}));
  EXPECT_EQ(canvas->raster_draws().point_patches, patches + 1);
  EXPECT_EQ(canvas->_get_contour_paths().data(), contour_paths);
  EXPECT_EQ(warm, cold_render());

  // Undo shows the old height again, also from the kept layers.
  render_full();
  window->history.undo_last_action();
  EXPECT_EQ(render_full(), cold_render());
}

TEST_F(RebuildTest, ATinChangeRedrawsTheTinButKeepsPointsAndContours) {
  const Counts before = counts();
  PlanModel& m = window->model;
  m.tin_triangles.pop_back();
  m.touch(ModelList::tin_triangles);
  canvas->refresh_view();
  const QImage warm = render_full();
  EXPECT_EQ(rebuilt_since(before), (Counts{0, 1, 0, 1, 0}));
  EXPECT_EQ(warm, cold_render());

  // A theme change keeps the data caches and redraws the pictures it colours.
  const Counts themed = counts();
  window->is_dark_theme = !window->is_dark_theme;
  canvas->refresh_view();
  const QImage dark = render_full();
  EXPECT_EQ(rebuilt_since(themed), (Counts{0, 0, 1, 1, 0}));  // the contour colours do not follow the theme
  EXPECT_EQ(dark, cold_render());
}

}  // namespace
