#pragma once
// Small point sets and checks shared by the surface tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "core/plan_model.h"
#include "surface/qhull_delaunay.h"

namespace karvel::testing {

inline Point* add_point(PlanModel& model, const QString& name, double east, double north, double height = 0.0) {
  Point* p = model.new_point(name, north, east, height);
  model.points.push_back(p);
  return p;
}

inline void add_random_points(PlanModel& model, int count, unsigned seed, double origin_e = 0.0, double origin_n = 0.0,
                              double extent = 100.0) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, extent);
  for (int i = 0; i < count; ++i) {
    // One draw per statement: the order of function arguments is the compiler's choice.
    const double east = origin_e + u(rng);
    const double north = origin_n + u(rng);
    const double height = u(rng) / 10.0;
    add_point(model, QStringLiteral("R%1").arg(i), east, north, height);
  }
}

// A square grid of survey points, `cells` x `cells` cells of `size` m from
// the origin, on a tilted plane (height = east / 10 + north / 20), with its
// TIN of two triangles per cell. Returns the points, index [i][j] at east
// i x size, north j x size.
inline std::vector<std::vector<Point*>> add_grid_tin(PlanModel& model, int cells, double size) {
  std::vector<std::vector<Point*>> grid(static_cast<std::size_t>(cells + 1));
  for (int i = 0; i <= cells; ++i) {
    for (int j = 0; j <= cells; ++j) {
      const double east = i * size, north = j * size;
      grid[static_cast<std::size_t>(i)].push_back(
          add_point(model, QStringLiteral("G%1_%2").arg(i).arg(j), east, north, east / 10.0 + north / 20.0));
    }
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(cells); ++i) {
    for (std::size_t j = 0; j < static_cast<std::size_t>(cells); ++j) {
      model.tin_triangles.emplace_back(grid[i][j], grid[i + 1][j], grid[i + 1][j + 1]);
      model.tin_triangles.emplace_back(grid[i][j], grid[i + 1][j + 1], grid[i][j + 1]);
    }
  }
  model.touch(ModelList::points);
  model.touch(ModelList::tin_triangles);
  return grid;
}

// The two triangles of the grid cell from corner (i, j) to (i + 1, j + 1),
// appended to `tin`, split along the rising diagonal or along the other;
// `v(i, j)` gives a corner.
template <typename Corner>
void add_cell_triangles(std::vector<TinTriangle>& tin, int i, int j, bool rising, Corner&& v) {
  if (rising) {
    tin.emplace_back(v(i, j), v(i + 1, j), v(i + 1, j + 1));
    tin.emplace_back(v(i, j), v(i + 1, j + 1), v(i, j + 1));
  } else {
    tin.emplace_back(v(i, j), v(i + 1, j), v(i, j + 1));
    tin.emplace_back(v(i + 1, j), v(i + 1, j + 1), v(i, j + 1));
  }
}

inline std::vector<QString> names(const std::vector<Point*>& points) {
  std::vector<QString> out;
  for (const Point* p : points) out.push_back(p->name);
  return out;
}

inline std::vector<Vec2> coords_of(const std::vector<Point*>& points) {
  std::vector<Vec2> out;
  for (const Point* p : points) out.push_back({p->east, p->north});
  return out;
}

// A triangle as the sorted triple of its points' list indices.
inline std::set<IndexTriangle> index_set(const std::vector<TinTriangle>& triangles, const std::vector<Point*>& points) {
  std::map<const Point*, int> index;
  for (std::size_t i = 0; i < points.size(); ++i) index.emplace(points[i], static_cast<int>(i));
  std::set<IndexTriangle> out;
  for (const TinTriangle& t : triangles) {
    IndexTriangle k{index.at(t.a()), index.at(t.b()), index.at(t.c())};
    std::sort(k.begin(), k.end());
    out.insert(k);
  }
  return out;
}

inline double signed_area(Vec2 a, Vec2 b, Vec2 c) {
  return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

inline double ring_area(const std::vector<Point*>& ring) {
  double twice = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point* a = ring[i];
    const Point* b = ring[(i + 1) % ring.size()];
    // Relative to the first point: survey coordinates would cancel away the area.
    const double ae = a->east - ring[0]->east, an = a->north - ring[0]->north;
    const double be = b->east - ring[0]->east, bn = b->north - ring[0]->north;
    twice += ae * bn - be * an;
  }
  return std::fabs(twice) / 2.0;
}

using Edge = std::pair<const Point*, const Point*>;
inline Edge undirected(const Point* a, const Point* b) {
  return a < b ? Edge{a, b} : Edge{b, a};
}

// The triangles tile the ring: positive areas summing to the ring's area,
// no directed edge twice (no overlap), and the edges used once are exactly
// the ring's sides. Every edge in `required` is an edge of the result.
inline void expect_tiles_ring(const std::vector<TinTriangle>& triangles, const std::vector<Point*>& ring,
                              const std::vector<Edge>& required) {
  double area = 0.0;
  std::map<Edge, int> directed;
  std::map<Edge, int> uses;
  for (const TinTriangle& t : triangles) {
    std::array<const Point*, 3> v{t.a(), t.b(), t.c()};
    const double s = signed_area({v[0]->east, v[0]->north}, {v[1]->east, v[1]->north}, {v[2]->east, v[2]->north});
    ASSERT_NE(s, 0.0) << "degenerate triangle";
    if (s < 0) std::swap(v[1], v[2]);
    area += std::fabs(s);
    for (int k = 0; k < 3; ++k) {
      const Point* a = v[static_cast<std::size_t>(k)];
      const Point* b = v[static_cast<std::size_t>((k + 1) % 3)];
      const Edge key{a, b};
      EXPECT_EQ(++directed[key], 1) << "two triangles overlap along an edge";
      ++uses[undirected(a, b)];
    }
  }
  const double expected = ring_area(ring);
  EXPECT_NEAR(area, expected, 1e-9 * std::max(1.0, expected));
  std::set<Edge> sides;
  for (std::size_t i = 0; i < ring.size(); ++i) sides.insert(undirected(ring[i], ring[(i + 1) % ring.size()]));
  std::set<Edge> outline;
  for (const auto& [e, n] : uses) {
    if (n == 1) outline.insert(e);
  }
  EXPECT_EQ(outline, sides);
  for (const Edge& e : required) EXPECT_TRUE(uses.count(undirected(e.first, e.second))) << "missing locked edge";
}

}  // namespace karvel::testing
