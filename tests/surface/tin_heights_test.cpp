#include "surface/tin_heights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "tin_builder.h"

using namespace karvel;
using karvel::testing::TinBuilder;

namespace {

// Two triangles sharing the diagonal of the square (0,0)-(10,10), heights
// rising 1 m per metre east, plus a third triangle overlapping the second.
class TinHeights : public ::testing::Test {
 protected:
  TinHeights() : tin(model.point_store) {
    tin.add({0, 0, 0}, {10, 0, 10}, {10, 10, 10});
    tin.add({0, 0, 0}, {10, 10, 10}, {0, 10, 0});
    model.tin_triangles = tin.triangles;
  }
  PlanModel model;
  TinBuilder tin;
};

TEST_F(TinHeights, LinearHeightsOnVerticesEdgesAndInside) {
  TinHeightLookup lookup(model);
  struct Case {
    double north, east, height;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{10, 10, 10}, Case{0, 10, 10}, Case{5, 5, 5}, Case{2, 7, 7}, Case{8, 1, 1},
                        Case{0, 4, 4}, Case{-1, 4, 0}, Case{5, 10.5, 0}, Case{1e6, 1e6, 0}})
    EXPECT_NEAR(lookup.interpolate_height_from_surface(c.north, c.east), c.height, 1e-12)
        << "N " << c.north << " E " << c.east;
}

TEST_F(TinHeights, OrientationDoesNotMatterAndAFlatTriangleGivesItsFirstHeight) {
  PlanModel other;
  TinBuilder cw(other.point_store);
  cw.add({0, 0, 0}, {10, 10, 10}, {10, 0, 10});  // clockwise
  cw.add({20, 0, 3}, {22, 0, 5}, {24, 0, 9});    // collinear
  other.tin_triangles = cw.triangles;
  TinHeightLookup lookup(other);
  EXPECT_NEAR(lookup.interpolate_height_from_surface(2, 7), 7.0, 1e-12);
  EXPECT_EQ(lookup.interpolate_height_from_surface(0, 23), 3.0);
  // Just beyond the slanted edge, inside the 1e-10 band (and the bounding
  // box): still inside; further out it is not.
  EXPECT_NEAR(lookup.interpolate_height_from_surface(5 + 1e-12, 5), 5.0, 1e-9);
  EXPECT_EQ(lookup.interpolate_height_from_surface(5 + 1e-9, 5), 0.0);
}

TEST_F(TinHeights, FirstContainingTriangleAnswersAndTheCacheNeverOutlivesIt) {
  // A third triangle over the second with other heights: the second, earlier
  // in the list, answers there; the third only where it is alone.
  Point* a = model.new_point(QStringLiteral("a"), 0.0, 0.0, 50.0);
  Point* b = model.new_point(QStringLiteral("b"), 20.0, 0.0, 50.0);
  Point* c = model.new_point(QStringLiteral("c"), 0.0, -10.0, 50.0);
  model.tin_triangles.emplace_back(a, b, c);
  model.touch(ModelList::tin_triangles);
  TinHeightLookup lookup(model);
  EXPECT_NEAR(lookup.interpolate_height_from_surface(8, 1), 1.0, 1e-12);
  EXPECT_NEAR(lookup.interpolate_height_from_surface(8, -1), 50.0, 1e-12);
  EXPECT_NEAR(lookup.interpolate_height_from_surface(5, -0.5), 50.0, 1e-12);  // cached third triangle
  EXPECT_NEAR(lookup.interpolate_height_from_surface(8, 1), 1.0, 1e-12);

  // A height edited in place is seen at the next query once the change is
  // announced, as every command does.
  model.tin_triangles[0].v[1]->height = 20;
  model.touch(ModelList::points);
  EXPECT_NEAR(lookup.interpolate_height_from_surface(0, 10), 20.0, 1e-12);

  // The TIN replaced (a deletion, undo, a rebuild): no answer from the old
  // triangle, even without a revision change.
  model.tin_triangles.erase(model.tin_triangles.begin());
  EXPECT_NEAR(lookup.interpolate_height_from_surface(0, 9.5), 0.0, 1e-12);
  model.tin_triangles.clear();
  model.touch(ModelList::tin_triangles);
  EXPECT_EQ(lookup.interpolate_height_from_surface(8, 1), 0.0);
}

// Many queries: the first few scan the list, the rest go through the grid;
// both must give what a plain scan of the list gives, also where triangles
// overlap (a triangle listed twice, and one laid over others), and after the
// TIN changes.
TEST(TinHeightsGrid, AgreesWithAScanOfTheList) {
  PlanModel model;
  TinBuilder tin(model.point_store);
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int n = 12;
  std::vector<karvel::testing::Corner> grid;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      grid.push_back({i + (unit(rng) - 0.5) * 0.6, j + (unit(rng) - 0.5) * 0.6, 100 * unit(rng)});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const auto &a = grid[j * (n + 1) + i], &b = grid[j * (n + 1) + i + 1], &c = grid[(j + 1) * (n + 1) + i + 1],
                 &d = grid[(j + 1) * (n + 1) + i];
      tin.add(a, b, c).add(a, c, d);
    }
  tin.triangles.push_back(tin.triangles[40]);
  tin.add({2, 2, -50}, {9, 3, -50}, {4, 8, -50});
  model.tin_triangles = tin.triangles;

  auto reference = [&](double north, double east) {
    for (const TinTriangle& t : model.tin_triangles)
      if (point_in_triangle(north, east, *t.v[0], *t.v[1], *t.v[2]))
        return barycentric_interpolation(north, east, *t.v[0], *t.v[1], *t.v[2]);
    return 0.0;
  };
  TinHeightLookup lookup(model);
  for (int round = 0; round < 2; ++round) {
    for (int q = 0; q < 400; ++q) {
      const double north = unit(rng) * (n + 2) - 1, east = unit(rng) * (n + 2) - 1;
      // A position off the TIN first: the last triangle is forgotten, so every
      // answer comes from the list order.
      EXPECT_EQ(lookup.interpolate_height_from_surface(-100, -100), 0.0);
      EXPECT_EQ(lookup.interpolate_height_from_surface(north, east), reference(north, east))
          << "round " << round << " N " << north << " E " << east;
    }
    // The TIN changes: its last triangles go, heights change.
    model.tin_triangles.resize(model.tin_triangles.size() - 30);
    for (TinTriangle& t : model.tin_triangles) t.v[0]->height += 1;
    model.touch(ModelList::tin_triangles);
    model.touch(ModelList::points);
  }
}

// What a plain scan of the list in order answers.
double scanned_height(const PlanModel& model, double north, double east) {
  for (const TinTriangle& t : model.tin_triangles)
    if (t.v[0] && t.v[1] && t.v[2] && point_in_triangle(north, east, *t.v[0], *t.v[1], *t.v[2]))
      return barycentric_interpolation(north, east, *t.v[0], *t.v[1], *t.v[2]);
  return 0.0;
}

// A grid built at once answers every (north, east) as the scan does. A
// position off the TIN is asked first each time, so that no remembered
// triangle answers.
void expect_grid_answers_as_a_scan(const PlanModel& model, const std::vector<std::pair<double, double>>& queries) {
  TinHeightLookup lookup(model);
  lookup.build_grid_now();
  for (const auto& [north, east] : queries) {
    EXPECT_EQ(lookup.interpolate_height_from_surface(-100, -100), 0.0);
    EXPECT_EQ(lookup.interpolate_height_from_surface(north, east), scanned_height(model, north, east))
        << "N " << north << " E " << east;
  }
}

// The grid finds a TIN's points by their addresses. Points from
// the store made one by one (many small blocks), taken whole (one block),
// or held anywhere else (one allocation each), and TINs with shuffled,
// repeated and overlapping triangles and a triangle missing a corner: the
// grid gives exactly what a plain scan of the list gives, at random
// positions, at every vertex and at every edge's midpoint.
TEST(TinHeightsGrid, AnyPointMemoryAgreesWithAScanOfTheList) {
  enum class Memory { store_made, store_taken, own_allocations, mixed };
  struct Case {
    Memory memory;
    std::uint64_t seed;
  };
  for (const Case& c : {Case{Memory::store_made, 1}, Case{Memory::store_made, 2}, Case{Memory::store_taken, 3},
                        Case{Memory::own_allocations, 4}, Case{Memory::own_allocations, 5}, Case{Memory::mixed, 6},
                        Case{Memory::mixed, 7}}) {
    SCOPED_TRACE(c.seed);
    std::mt19937_64 rng(c.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    PlanModel model;
    std::vector<std::unique_ptr<Point>> own;
    const int n = 9;
    const std::size_t count = static_cast<std::size_t>((n + 1) * (n + 1));
    std::vector<Point> made;
    for (std::size_t k = 0; k < count; ++k) {
      const double east = static_cast<double>(k % (n + 1)) + (unit(rng) - 0.5) * 0.6;
      const double north = static_cast<double>(k / (n + 1)) + (unit(rng) - 0.5) * 0.6;
      made.emplace_back(QString::number(k), north, east, std::floor(100 * unit(rng)));
    }
    std::vector<Point*> points;
    if (c.memory == Memory::store_taken) {
      points = model.point_store.take(std::move(made));
    } else {
      for (std::size_t k = 0; k < count; ++k) {
        const bool in_store = c.memory == Memory::store_made || (c.memory == Memory::mixed && rng() % 2);
        if (in_store) {
          points.push_back(model.point_store.copy_of(made[k]));
        } else {
          own.push_back(std::make_unique<Point>(made[k]));
          points.push_back(own.back().get());
        }
      }
    }
    auto at = [&](int i, int j) { return points[static_cast<std::size_t>(j * (n + 1) + i)]; };
    std::vector<TinTriangle> tin;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        tin.emplace_back(at(i, j), at(i + 1, j), at(i + 1, j + 1));
        tin.emplace_back(at(i, j), at(i + 1, j + 1), at(i, j + 1));
      }
    std::shuffle(tin.begin(), tin.end(), rng);
    for (int k = 0; k < 6; ++k) {
      tin.push_back(tin[rng() % tin.size()]);                                                 // repeated
      tin.emplace_back(points[rng() % count], points[rng() % count], points[rng() % count]);  // overlapping
    }
    tin.emplace_back(points[0], nullptr, points[1]);
    std::shuffle(tin.begin(), tin.end(), rng);
    model.tin_triangles = tin;
    model.touch(ModelList::tin_triangles);

    std::vector<std::pair<double, double>> queries;
    for (int q = 0; q < 300; ++q) queries.emplace_back(unit(rng) * (n + 2) - 1, unit(rng) * (n + 2) - 1);
    for (const TinTriangle& t : model.tin_triangles) {
      if (!t.v[0] || !t.v[1] || !t.v[2]) continue;
      for (int k = 0; k < 3; ++k) {
        const Point &a = *t.v[k], &b = *t.v[(k + 1) % 3];
        queries.emplace_back(a.north, a.east);
        queries.emplace_back((a.north + b.north) / 2, (a.east + b.east) / 2);
      }
    }
    expect_grid_answers_as_a_scan(model, queries);
  }
}

// The points of an (n + 1) x (n + 1) grid of unit spacing, each moved by up
// to 0.3 and given a random whole height, and two triangles per cell
// appended to the model's TIN list.
struct JitteredGrid {
  int n;
  std::vector<Point*> points;
  JitteredGrid(PlanModel& model, int size, std::mt19937_64& rng) : n(size) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i)
        points.push_back(model.new_point(QString(), j + (unit(rng) - 0.5) * 0.6, i + (unit(rng) - 0.5) * 0.6,
                                         std::floor(1000 * unit(rng))));
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        model.tin_triangles.emplace_back(at(i, j), at(i + 1, j), at(i + 1, j + 1));
        model.tin_triangles.emplace_back(at(i, j), at(i + 1, j + 1), at(i, j + 1));
      }
  }
  Point* at(int i, int j) const { return points[static_cast<std::size_t>(j * (n + 1) + i)]; }
};

// A TIN large enough to be numbered and placed by several threads, each
// taking a share of the list: overlapping triangles spread over the list
// (so that one cell lists triangles of several shares) must still answer in
// list order. Once with every point listed in the project, once with none
// listed (the point table is then sized too small for the threads and the
// build falls back to numbering one by one).
TEST(TinHeightsGrid, LargeTinBuiltInSharesAgreesWithAScanOfTheList) {
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed);
    PlanModel model;
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = 420;
    const JitteredGrid grid(model, n, rng);
    const std::vector<Point*>& points = grid.points;
    if (listed) model.points = points;
    auto at = [&grid](int i, int j) { return grid.at(i, j); };
    std::vector<TinTriangle>& tin = model.tin_triangles;
    // Wide triangles laid over the fine ones, spread through the list.
    std::vector<TinTriangle> covers;
    for (int k = 0; k < 40; ++k) {
      const int i = static_cast<int>(rng() % (n - 20)), j = static_cast<int>(rng() % (n - 20));
      covers.emplace_back(at(i, j), at(i + 20, j + 3), at(i + 5, j + 20));
      tin.insert(tin.begin() + static_cast<std::ptrdiff_t>(rng() % tin.size()), covers.back());
    }
    model.touch(ModelList::tin_triangles);

    std::vector<std::pair<double, double>> queries;
    for (int q = 0; q < 150; ++q) queries.emplace_back(unit(rng) * n, unit(rng) * n);
    for (const TinTriangle& t : covers) {
      queries.emplace_back((t.v[0]->north + t.v[1]->north + t.v[2]->north) / 3,
                           (t.v[0]->east + t.v[1]->east + t.v[2]->east) / 3);
      queries.emplace_back(t.v[1]->north, t.v[1]->east);
    }
    expect_grid_answers_as_a_scan(model, queries);
  }
}

// Many positions at once give what asking for them one by one in the same
// order gives, to the bit: on a small TIN and on one long enough to be walked
// in shares, with shuffled, repeated and overlapping triangles and one
// missing a corner, at random positions, vertices and edge midpoints (where
// the triangle that answered the last position answers first), off the TIN
// and at positions that are not finite.
TEST(TinHeightsBatch, AnswersAsOneByOneInOrder) {
  for (const int n : {9, 260}) {
    SCOPED_TRACE(n);
    PlanModel model;
    std::mt19937_64 rng(static_cast<std::uint64_t>(n));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const JitteredGrid grid(model, n, rng);
    const std::vector<Point*>& points = grid.points;
    auto at = [&grid](int i, int j) { return grid.at(i, j); };
    std::vector<TinTriangle>& tin = model.tin_triangles;
    std::shuffle(tin.begin(), tin.end(), rng);
    std::vector<TinTriangle> covers;
    for (int k = 0; k < 10; ++k) {
      tin.push_back(tin[rng() % tin.size()]);
      const int i = static_cast<int>(rng() % (n - 3)), j = static_cast<int>(rng() % (n - 3));
      covers.emplace_back(at(i, j), at(i + 3, j + 1), at(i + 1, j + 3));
      tin.push_back(covers.back());
    }
    tin.emplace_back(points[0], nullptr, points[1]);
    std::shuffle(tin.begin(), tin.end(), rng);
    model.touch(ModelList::tin_triangles);

    std::vector<std::pair<double, double>> queries;
    // Inside the wide triangles, where the fine ones below answer first or
    // not, whichever share of the list they lie in.
    for (const TinTriangle& t : covers)
      for (int k = 0; k < 20; ++k) {
        const double u = unit(rng), v = unit(rng) * (1 - u);
        queries.emplace_back(t.v[0]->north + u * (t.v[1]->north - t.v[0]->north) + v * (t.v[2]->north - t.v[0]->north),
                             t.v[0]->east + u * (t.v[1]->east - t.v[0]->east) + v * (t.v[2]->east - t.v[0]->east));
        queries.emplace_back(-50.0, -50.0);  // so that no triangle is remembered
      }
    for (int q = 0; q < 300; ++q) queries.emplace_back(unit(rng) * (n + 2) - 1, unit(rng) * (n + 2) - 1);
    for (std::size_t k = 0; k < 600; ++k) {
      const TinTriangle& t = tin[rng() % tin.size()];
      if (!t.v[0] || !t.v[1] || !t.v[2]) continue;
      const Point &a = *t.v[k % 3], &b = *t.v[(k + 1) % 3], &c = *t.v[(k + 2) % 3];
      queries.emplace_back((a.north + b.north + c.north) / 3, (a.east + b.east + c.east) / 3);
      queries.emplace_back((a.north + b.north) / 2, (a.east + b.east) / 2);
      queries.emplace_back(a.north, a.east);
    }
    queries.insert(queries.end(), {{NAN, 1.0}, {1.0, INFINITY}, {-50.0, -50.0}, {1.0, 1.0}});

    TinHeightLookup batch(model), one_by_one(model);
    const std::vector<double> heights = batch.interpolate_heights_from_surface(queries);
    ASSERT_EQ(heights.size(), queries.size());
    std::size_t answered = 0;
    for (std::size_t q = 0; q < queries.size(); ++q) {
      const auto [north, east] = queries[q];
      const double expected = one_by_one.interpolate_height_from_surface(north, east);
      EXPECT_EQ(std::memcmp(&heights[q], &expected, sizeof(double)), 0)
          << q << ": N " << north << " E " << east << " " << heights[q] << " != " << expected;
      answered += heights[q] != 0.0;
    }
    EXPECT_GT(answered, queries.size() / 2);
    // The triangle remembered after the last position is the same.
    EXPECT_EQ(batch.interpolate_height_from_surface(1.0 + 1e-11, 1.0),
              one_by_one.interpolate_height_from_surface(1.0 + 1e-11, 1.0));
  }
}

}  // namespace
