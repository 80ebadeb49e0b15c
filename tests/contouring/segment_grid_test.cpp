// The grid of segments hands out, in order, every segment a scan of all of
// them finds within the reach of a point.
#include "contouring/segment_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace karvel {
namespace {

// The distance as the contour patch's snap measures it.
double distance_to(const Vec2& p, const Vec2& a, const Vec2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  if (len2 <= 0.0) return std::hypot(p.x - a.x, p.y - a.y);
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

using Segments = std::vector<std::array<Vec2, 2>>;

// A chain of short edges round a ring at survey coordinates, as a zone's
// outline is, plus what `extra` adds.
Segments outline(std::mt19937_64& rng, double east, double north, int n) {
  std::uniform_real_distribution<double> jitter(-0.4, 0.4);
  Segments out;
  Vec2 prev{east + 40.0, north};
  for (int k = 1; k <= n; ++k) {
    const double a = 2 * M_PI * k / n;
    const Vec2 next{east + 40.0 * std::cos(a) + jitter(rng), north + 40.0 * std::sin(a) + jitter(rng)};
    out.push_back({prev, next});
    prev = next;
  }
  return out;
}

TEST(SegmentGrid, HandsOutEverySegmentAScanFindsWithinReach) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double east, north;
    void (*extra)(Segments&, double, double);
  };
  const Case cases[] = {
      {"short edges near the origin", 0.0, 0.0, [](Segments&, double, double) {}},
      {"short edges at large coordinates", 512345.678, 6123456.789, [](Segments&, double, double) {}},
      {"long diagonal edges among them", 512345.678, 6123456.789,
       [](Segments& s, double e, double n) {
         s.insert(s.begin() + 7, {Vec2{e - 90.0, n - 80.0}, Vec2{e + 95.0, n + 85.0}});
         s.push_back({Vec2{e + 90.0, n - 80.0}, Vec2{e - 95.0, n + 85.0}});
       }},
      {"repeated and zero-length edges", 1000.0, 2000.0,
       [](Segments& s, double, double) {
         s.push_back(s[3]);
         s.insert(s.begin() + 5, {s[5][0], s[5][0]});
       }},
      {"edges with a non-finite end", 1000.0, 2000.0,
       [](Segments& s, double e, double n) {
         const double nan = std::numeric_limits<double>::quiet_NaN();
         const double inf = std::numeric_limits<double>::infinity();
         s.insert(s.begin() + 2, {Vec2{nan, n}, Vec2{e, n}});
         s.insert(s.begin() + 9, {Vec2{e, n}, Vec2{inf, n + 1.0}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (unsigned seed = 1; seed <= 3; ++seed) {
      std::mt19937_64 rng(seed);
      Segments segments = outline(rng, c.east, c.north, 300);
      c.extra(segments, c.east, c.north);
      for (const double reach : {0.35, 1.2}) {
        const SegmentGrid grid(segments, reach);
        // Points near the outline (some at the reach from an edge or an
        // end), inside it, far away, and broken ones.
        std::vector<Vec2> points;
        std::uniform_real_distribution<double> u(0.0, 1.0), off(-1.5 * reach, 1.5 * reach);
        for (const auto& [a, b] : segments) {
          if (!(std::isfinite(a.x) && std::isfinite(b.x))) continue;
          const double t = u(rng), dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
          const Vec2 on{a.x + t * dx, a.y + t * dy};
          points.push_back({on.x + off(rng), on.y + off(rng)});
          if (len > 0) points.push_back({on.x - dy / len * reach, on.y + dx / len * reach});
          // At the reach from an end, straight across: at the edge of the grown box.
          for (const Vec2& end : {a, b}) {
            points.push_back({end.x - reach, end.y});
            points.push_back({end.x + reach, end.y});
            points.push_back({end.x, end.y - reach});
            points.push_back({end.x, end.y + reach});
          }
        }
        points.push_back({c.east, c.north});
        points.push_back({c.east + 5000.0, c.north - 5000.0});
        points.push_back({nan, c.north});
        for (const Vec2& p : points) {
          const std::vector<std::uint32_t> got = grid.near(p);
          ASSERT_TRUE(std::is_sorted(got.begin(), got.end()));
          ASSERT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
          for (std::uint32_t i = 0; i < segments.size(); ++i) {
            if (distance_to(p, segments[i][0], segments[i][1]) > reach) continue;
            if (std::isnan(distance_to(p, segments[i][0], segments[i][1]))) continue;
            ASSERT_TRUE(std::binary_search(got.begin(), got.end(), i))
                << "segment " << i << " at " << p.x << " " << p.y;
          }
        }
      }
    }
  }
}

TEST(SegmentGrid, NoSegmentsOrNoFiniteOnesGiveNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(SegmentGrid({}, 0.35).near({0.0, 0.0}).empty());
  const SegmentGrid broken({{Vec2{nan, 0.0}, Vec2{1.0, 1.0}}}, 0.35);
  EXPECT_TRUE(broken.near({1.0, 1.0}).empty());
}

}  // namespace
}  // namespace karvel
