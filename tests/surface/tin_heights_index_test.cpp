// Height lookups served by the triangle index that local TIN edits keep:
// after any run of edits the answers are bit for bit those of a scan of the
// list in order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "cad_tools/point_commands.h"
#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "core/command_history.h"
#include "surface/local_tin_update.h"
#include "surface/qhull_delaunay.h"
#include "surface/tin_heights.h"
#include "surface_fixtures.h"

namespace karvel {
namespace {

using testing::add_point;

// What a scan of the list in order answers: the first triangle with all
// corners finite whose box holds the position and whose own test keeps it.
double scanned_height(const PlanModel& model, double north, double east) {
  for (const TinTriangle& t : model.tin_triangles) {
    if (!t.v[0] || !t.v[1] || !t.v[2]) continue;
    const Point &a = *t.v[0], &b = *t.v[1], &c = *t.v[2];
    bool finite = true;
    for (const Point* p : {&a, &b, &c})
      finite = finite && std::isfinite(p->east) && std::isfinite(p->north) && std::isfinite(p->height);
    if (!finite) continue;
    if (east < std::min({a.east, b.east, c.east}) || east > std::max({a.east, b.east, c.east}) ||
        north < std::min({a.north, b.north, c.north}) || north > std::max({a.north, b.north, c.north}))
      continue;
    if (point_in_triangle(north, east, a, b, c)) return barycentric_interpolation(north, east, a, b, c);
  }
  return 0.0;
}

// Random survey points at survey coordinates, their Delaunay TIN, contours
// every 0.5 m, a boundary, and the automatic local update on the history.
// Appended to the list: zero-area triangles on a line of points, and a
// triangle over the TIN with a corner whose height is not a number.
struct Plan {
  PlanModel model;
  CommandHistory history;
  std::unique_ptr<LocalTinUpdater> updater;
  std::vector<Point*> flat;  // the points on the line

  explicit Plan(unsigned seed) {
    const double e0 = 300000.0, n0 = 5400000.0;
    testing::add_random_points(model, 120, seed, e0, n0, 100.0);
    for (int k = 0; k < 4; ++k)
      flat.push_back(add_point(model, QStringLiteral("L%1").arg(k), e0 + 20 + 15 * k, n0 + 50.5, 3.0 + k));
    std::vector<Vec2> coords = testing::coords_of(model.points);
    for (const IndexTriangle& t : qhull_delaunay(coords, QStringLiteral("QJ")))
      model.tin_triangles.emplace_back(model.points[t[0]], model.points[t[1]], model.points[t[2]]);
    model.tin_triangles.emplace_back(flat[0], flat[1], flat[2]);
    model.tin_triangles.emplace_back(flat[3], flat[1], flat[0]);
    Point* odd = model.new_point(QStringLiteral("NaN"), n0 + 30, e0 + 70, std::numeric_limits<double>::quiet_NaN());
    model.tin_triangles.emplace_back(model.points[0], odd, model.points[1]);
    model.touch(ModelList::points);
    model.touch(ModelList::tin_triangles);
    model.contour_height = QStringLiteral("0.5");
    model.elevation_contours = generate_elevation_contours(model.tin_triangles, 0.5);
    apply_index_flags(model.elevation_contours, 2.5);
    model.touch(ModelList::elevation_contours);
    model.completed_contours.push_back(model.points);

    LocalTinServices services;
    services.execute = [this](CommandPtr c) { return history.execute_command(std::move(c)); };
    services.canvas_exists = [] { return true; };
    services.top_entry = [this]() -> Command* {
      return history.undo_stack.empty() ? nullptr : history.undo_stack.back().get();
    };
    updater = std::make_unique<LocalTinUpdater>(model, services);
    history.after_execute = [this](Command& c) { updater->after_command(c); };
  }
};

// Positions worth asking about: random ones over and beyond the survey,
// every vertex, points along every edge (ends, middle, thirds), centroids,
// and the line of the zero-area triangles beyond their ends.
std::vector<Vec2> query_positions(const PlanModel& model, std::mt19937_64& rng) {
  std::vector<Vec2> out;
  std::uniform_real_distribution<double> u(-10.0, 110.0);
  for (int k = 0; k < 150; ++k) {
    const double e = 300000.0 + u(rng);
    out.push_back({e, 5400000.0 + u(rng)});
  }
  for (const TinTriangle& t : model.tin_triangles) {
    if (!t.v[0] || !t.v[1] || !t.v[2]) continue;
    for (int k = 0; k < 3; ++k) {
      const Point &a = *t.v[k], &b = *t.v[(k + 1) % 3];
      for (double f : {0.0, 1.0 / 3.0, 0.5, 2.0 / 3.0})
        out.push_back({a.east + f * (b.east - a.east), a.north + f * (b.north - a.north)});
    }
    out.push_back(
        {(t.v[0]->east + t.v[1]->east + t.v[2]->east) / 3.0, (t.v[0]->north + t.v[1]->north + t.v[2]->north) / 3.0});
  }
  for (double e : {300005.0, 300027.5, 300200.0}) out.push_back({e, 5400050.5});
  return out;
}

TEST(TinHeightsThroughTheIndex, AnswerAsAScanOfTheListAfterRandomLocalEdits) {
  enum class Edit { insert, height, remove, undo, redo };
  struct Case {
    unsigned seed;
    std::vector<Edit> mix;  // the edits drawn from, with repeats for weight
  };
  const std::vector<Case> cases = {
      {3, {Edit::insert, Edit::insert, Edit::height, Edit::remove, Edit::undo, Edit::redo}},
      {8, {Edit::insert, Edit::remove, Edit::remove, Edit::undo, Edit::undo, Edit::redo}},
      {21, {Edit::insert, Edit::height, Edit::height, Edit::undo, Edit::redo, Edit::redo}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    Plan plan(c.seed);
    PlanModel& m = plan.model;
    std::mt19937_64 rng(c.seed);
    std::uniform_real_distribution<double> inside(2.0, 98.0);
    const LocalTinStatePtr& state = plan.updater->state();
    TinHeightLookup through_index(m);
    through_index.use_index(height_index_source(state));
    int index_checks = 0;
    for (int step = 0; step < 40; ++step) {
      const Edit edit = c.mix[rng() % c.mix.size()];
      switch (edit) {
        case Edit::insert: {
          const double e = 300000.0 + inside(rng), n = 5400000.0 + inside(rng);
          Point* p = m.new_point(QStringLiteral("P%1").arg(step), n, e, 2.0 + inside(rng) / 10.0);
          plan.history.execute_command(std::make_unique<CreatePointCommand>(m, p));
          break;
        }
        case Edit::height: {
          Point* p = m.points[rng() % m.points.size()];
          plan.history.execute_command(std::make_unique<EditPointHeightCommand>(m, p, p->height + 0.37));
          break;
        }
        case Edit::remove: {
          Point* p = m.points[rng() % m.points.size()];
          plan.history.execute_command(std::make_unique<DeleteSelectedPointsCommand>(m, std::vector<Point*>{p}));
          break;
        }
        case Edit::undo:
          plan.history.undo_last_action();
          break;
        case Edit::redo:
          plan.history.redo_last_action();
          break;
      }
      if (!state->index.current(m)) continue;  // nothing has built it yet
      ++index_checks;
      for (const Vec2& q : query_positions(m, rng)) {
        const double want = scanned_height(m, q.y, q.x);
        ASSERT_EQ(through_index.interpolate_height_from_surface(q.y, q.x), want)
            << "step " << step << " N " << q.y << " E " << q.x;
      }
    }
    EXPECT_GT(index_checks, 30);
    EXPECT_EQ(through_index.grid_builds(), 0);  // every answer came from the index
  }
}

// Without a current index the lookup scans and builds its grid as before;
// with a stale one (the TIN replaced behind the index, or a structural
// line's insertions editing the index alone) it never answers from it.
TEST(TinHeightsThroughTheIndex, AStaleOrMissingIndexIsNotAsked) {
  Plan plan(5);
  PlanModel& m = plan.model;
  const LocalTinStatePtr& state = plan.updater->state();
  TinHeightLookup lookup(m);
  lookup.use_index(height_index_source(state));
  const double n = 5400000.0 + 50.0, e = 300000.0 + 40.0;
  const double before = scanned_height(m, n, e);
  // A position off the TIN between the asks: no remembered triangle answers.
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(lookup.interpolate_height_from_surface(0, 0), 0.0);
    EXPECT_EQ(lookup.interpolate_height_from_surface(n, e), before);
  }
  EXPECT_EQ(lookup.grid_builds(), 1);  // no index yet: scans, then the grid

  Point* p = m.new_point(QStringLiteral("X"), n + 1.0, e + 1.0, 7.0);
  plan.history.execute_command(std::make_unique<CreatePointCommand>(m, p));
  ASSERT_TRUE(state->index.current(m));
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(lookup.interpolate_height_from_surface(n + 1.0, e + 1.0 - k * 1e-3),
              scanned_height(m, n + 1.0, e + 1.0 - k * 1e-3));
  EXPECT_EQ(lookup.interpolate_height_from_surface(n + 1.0, e + 1.0), 7.0);
  EXPECT_EQ(lookup.grid_builds(), 1);

  // The TIN replaced by a rebuild: the index is no longer current.
  std::vector<TinTriangle> rebuilt(m.tin_triangles.rbegin(), m.tin_triangles.rend());
  m.tin_triangles = rebuilt;
  m.touch(ModelList::tin_triangles);
  ASSERT_FALSE(state->index.current(m));
  EXPECT_EQ(lookup.interpolate_height_from_surface(n, e), scanned_height(m, n, e));

  // Mid-line, the index runs ahead of the list it still claims to describe.
  state->index.sync(m);
  state->defer_list_edits = true;
  EXPECT_EQ(height_index_source(state)(), nullptr);
  state->defer_list_edits = false;
  EXPECT_EQ(height_index_source(state)(), &state->index);
}

// A lattice TIN whose index cells are one lattice square: every triangle's
// box ends exactly on cell borders, and positions on the outer edges and
// corners lie in cells the triangles only touch. Vertices, edge points,
// points a hair inside and outside the edges (the 1e-10 band), and the
// outer rim all answer as the scan does.
TEST(TinHeightsThroughTheIndex, TrianglesEndingOnCellBordersAreFound) {
  PlanModel m;
  const int n = 20;
  std::mt19937_64 rng(17);
  std::vector<std::vector<Point*>> at(n + 1);
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) at[i].push_back(m.new_point(QString(), j, i, static_cast<double>(rng() % 1000) / 7.0));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      m.tin_triangles.emplace_back(at[i][j], at[i + 1][j], at[i + 1][j + 1]);
      m.tin_triangles.emplace_back(at[i][j], at[i + 1][j + 1], at[i][j + 1]);
    }
  m.touch(ModelList::tin_triangles);
  TriangleIndex index;
  index.sync(m);
  TinHeightLookup lookup(m);
  lookup.use_index([&index] { return &index; });
  for (double e = -0.5; e <= n + 0.5; e += 0.25)
    for (double north = -0.5; north <= n + 0.5; north += 0.25)
      for (double d : {0.0, 1e-12, -1e-12, 1e-9})
        EXPECT_EQ(lookup.interpolate_height_from_surface(north + d, e - d), scanned_height(m, north + d, e - d))
            << "N " << north + d << " E " << e - d;
}

// A non-finite position lies outside; a triangle with a corner that is not
// finite takes no part, in the scan, the grid and the index alike.
TEST(TinHeightsThroughTheIndex, NonFiniteInputTakesNoPart) {
  PlanModel m;
  Point* a = m.new_point(QStringLiteral("a"), 0, 0, 1);
  Point* b = m.new_point(QStringLiteral("b"), 0, 10, 1);
  Point* c = m.new_point(QStringLiteral("c"), 10, 0, 1);
  Point* nan_height = m.new_point(QStringLiteral("d"), 10, 10, std::numeric_limits<double>::quiet_NaN());
  Point* inf_east = m.new_point(QStringLiteral("e"), 5, std::numeric_limits<double>::infinity(), 1);
  // Listed first, each covers (2, 2) or (7, 7) before the good triangles.
  m.tin_triangles.emplace_back(a, b, nan_height);
  m.tin_triangles.emplace_back(a, inf_east, c);
  m.tin_triangles.emplace_back(a, b, c);
  m.tin_triangles.emplace_back(b, c, nan_height);
  m.touch(ModelList::tin_triangles);
  TriangleIndex index;
  index.sync(m);
  struct Case {
    double north, east, height;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {{2, 2, 1.0}, {7, 7, 0.0}, {nan, 2, 0.0}, {2, nan, 0.0}, {2, -INFINITY, 0.0}};
  for (int path = 0; path < 3; ++path) {
    SCOPED_TRACE(path);
    TinHeightLookup lookup(m);
    if (path == 1) lookup.build_grid_now();
    if (path == 2) lookup.use_index([&index] { return &index; });
    for (const Case& q : cases)
      EXPECT_NEAR(lookup.interpolate_height_from_surface(q.north, q.east), q.height, 1e-12) << q.north << " " << q.east;
  }
}

}  // namespace
}  // namespace karvel
