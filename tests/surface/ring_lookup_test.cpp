/*
 * Checks that resolve_ring_points and RingPointFinder give each ring point a survey list index by
 * four rules in turn, and -1 if none applies. The rules are: the same object at its first place;
 * else the last point whose east and north round equal to six decimals; else the first point
 * within 1e-6 on both axes; else the last point with the same non-empty name. by_the_rules
 * restates these rules as plain scans and serves as the reference. A table of tie cases checks
 * both sides against hand-read answers, and crowded or shuffled random lists check the finder
 * against the reference ring by ring.
 */
#include "surface/ring_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/numbers.h"
#include "surface_fixtures.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

// The rules read literally, one pass over the points per ring point.
std::vector<int> by_the_rules(const std::vector<Point*>& points, const std::vector<Point*>& ring) {
  std::vector<int> out;
  for (const Point* r : ring) {
    int found = -1;
    // A null ring point skips every scan and gets -1.
    if (r) {
      for (std::size_t i = 0; i < points.size() && found < 0; ++i)
        if (points[i] == r) found = static_cast<int>(i);
      // A ring point with an infinite or NaN coordinate skips both position rules, so only
      // identity or its name can find it.
      const bool finite = std::isfinite(r->east) && std::isfinite(r->north);
      // Scans backwards so the last rounded match wins. For example, points (5,5), (5,5), (9,9)
      // and a ring point (5,5) give index 1.
      for (std::size_t j = points.size(); finite && found < 0 && j-- > 0;) {
        if (round_half_even(points[j]->east, 6) == round_half_even(r->east, 6) &&
            round_half_even(points[j]->north, 6) == round_half_even(r->north, 6))
          found = static_cast<int>(j);
      }
      for (std::size_t i = 0; finite && found < 0 && i < points.size(); ++i) {
        // The comparison is strict, so a difference of exactly 1e-6 is not within. The scan runs
        // forwards, so the first match wins, not the nearest.
        if (std::fabs(points[i]->east - r->east) < 1e-6 && std::fabs(points[i]->north - r->north) < 1e-6)
          found = static_cast<int>(i);
      }
      // An empty name never matches, so a nameless ring point away from every position gets -1.
      for (std::size_t j = points.size(); found < 0 && !r->name.isEmpty() && j-- > 0;)
        if (points[j]->name == r->name) found = static_cast<int>(j);
    }
    out.push_back(found);
  }
  return out;
}

}  // namespace

// Each case: survey points (name, east, north) and one loaded ring point; the
// index the rules give, read from their text.
TEST(RingLookup, LoadedPointsFollowTheRulesThroughTiesAndDuplicates) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Spot {
    const char* name;
    double east, north;
  };
  struct Case {
    const char* what;
    std::vector<Spot> points;
    Spot ring_point;
    int expected;
  };
  const std::vector<Case> cases = {
      {"two points at the position: the last", {{"a", 5, 5}, {"b", 5, 5}, {"c", 9, 9}}, {"", 5, 5}, 1},
      {"an exact copy and a point that rounds equal: the last", {{"a", 5, 5}, {"b", 5.0000004, 5}}, {"", 5, 5}, 1},
      {"rounded equal beats an earlier point within the scan",
       {{"a", 5.0000008, 5}, {"b", 5.0000004, 5}, {"c", 8, 8}},
       {"", 5, 5},
       1},
      {"within the scan only: the first, not the nearest",
       {{"a", 4.9999992, 5}, {"b", 5.0000006, 5}, {"c", 5.0000007, 5}},
       {"", 5.0000000, 5},
       0},
      {"exactly 1e-6 apart is not within", {{"a", 1e-6, 0}, {"b", 0, -1e-6}}, {"", 0, 0}, -1},
      {"just over 1e-6 apart is not within", {{"a", 5.0000010001, 5}, {"b", 5, 4.9999989999}}, {"", 5, 5}, -1},
      {"just under 1e-6 apart in both is within", {{"a", 1, 1}, {"b", 5.00000099, 4.99999901}}, {"", 5, 5}, 1},
      {"position before name", {{"n", 1, 1}, {"b", 5, 5}}, {"n", 5, 5}, 1},
      {"name when no position: the last of the name", {{"n", 1, 1}, {"n", 2, 2}, {"b", 5, 5}}, {"n", 7, 7}, 1},
      {"no name, no position", {{"n", 1, 1}}, {"", 7, 7}, -1},
      {"a ring point off the map finds its name only", {{"n", 1, 1}, {"m", 1, 1}}, {"n", kInf, 1}, 0},
      {"a survey point off the map is no position", {{"a", kInf, 5}, {"b", 5, NAN}}, {"", 5, 5}, -1},
      {"negative zero is zero", {{"a", 0.0, 0.0}, {"b", -0.0, -0.0}}, {"", 0.0000003, -0.0000002}, 1},
      {"far coordinates equal", {{"a", 3e14, -2e15}, {"b", 3e14, -2e15}, {"c", 1, 1}}, {"", 3e14, -2e15}, 1},
      {"far coordinates a step apart", {{"a", std::nextafter(3e14, 0.0), -2e15}}, {"", 3e14, -2e15}, -1},
  };
  for (const Case& c : cases) {
    PlanModel m;
    for (const Spot& s : c.points) add_point(m, QString::fromUtf8(s.name), s.east, s.north);
    PointStore loaded;
    // The ring point lives in its own store, so only the position and name rules can find it. make
    // takes north before east, the same order add_point passes to new_point.
    const std::vector<Point*> ring{
        loaded.make(QString::fromUtf8(c.ring_point.name), c.ring_point.north, c.ring_point.east, 0.0)};
    // Both the library and the reference must give the hand-read index, so a slip in either one
    // shows up.
    EXPECT_EQ(resolve_ring_points(m.points, ring), std::vector<int>{c.expected}) << c.what;
    EXPECT_EQ(by_the_rules(m.points, ring), std::vector<int>{c.expected}) << c.what;
  }
}

// Crowded survey points: clusters of near copies a fraction of the scan
// tolerance apart, exact duplicates, repeated names and repeated objects;
// loaded rings at, near and just beyond them. One finder over many rings
// answers as the rules do point by point.
TEST(RingLookup, ManyRingsOverOneListAnswerAsTheRules) {
  PlanModel m;
  std::mt19937_64 rng(17);
  std::uniform_int_distribution<int> cluster(0, 39);
  std::uniform_int_distribution<int> offset(-6, 6);
  // Forty clusters lie on an 8 by 5 grid 3 m apart, and each coordinate moves by step times -6..6.
  // With step 2e-7 a point lies up to 1.2e-6 off its cluster centre, which straddles both the
  // rounding and the 1e-6 scan.
  const auto near_cluster = [&](int k, double step) {
    const double east = 500000.0 + 3.0 * (k % 8) + step * offset(rng);
    const double north = 6000000.0 + 3.0 * (k / 8) + step * offset(rng);
    return std::pair<double, double>{east, north};
  };
  for (int i = 0; i < 1500; ++i) {
    const auto [east, north] = near_cluster(cluster(rng), 2e-7);
    // Names P0..P299 each repeat five times, so the name rule must pick the last of several.
    add_point(m, QStringLiteral("P%1").arg(i % 300), east, north);
  }
  // List indices 0, 7, ..., 1393 now stand twice, and identity must answer with the first place.
  for (int i = 0; i < 200; ++i) m.points.push_back(m.points[static_cast<std::size_t>(i * 7)]);  // repeated objects
  PointStore loaded;
  // One finder answers all 60 rings over the same list.
  RingPointFinder finder(m.points);
  std::uniform_int_distribution<std::size_t> any(0, m.points.size() - 1);
  for (int ring_number = 0; ring_number < 60; ++ring_number) {
    std::vector<Point*> ring;
    for (int k = 0; k < 12; ++k) {
      // (ring_number + k) % 4 cycles through the four kinds of ring point, so every ring mixes
      // them.
      switch ((ring_number + k) % 4) {
        case 0:
          ring.push_back(m.points[any(rng)]);  // a list object
          break;
        case 1: {
          const Point& p = *m.points[any(rng)];  // a copy of a survey point
          ring.push_back(loaded.make(p.name, p.north, p.east, 0.0));
          break;
        }
        case 2: {
          const auto [east, north] = near_cluster(cluster(rng), 3e-7);
          // Names P{k*29} run up to P319, so some of these name list points and some name none.
          ring.push_back(loaded.make(QStringLiteral("P%1").arg(k * 29), north, east, 0.0));
          break;
        }
        default: {
          // Step 1e-6 moves a point up to 6e-6, often past the scan tolerance. Names alternate
          // between empty and one that no survey point bears.
          const auto [east, north] = near_cluster(cluster(rng), 1e-6);  // often beyond every point
          ring.push_back(loaded.make(k % 2 ? QString() : QStringLiteral("gone"), north, east, 0.0));
        }
      }
    }
    // A null entry must come back as -1 from both sides.
    ring.push_back(nullptr);
    // ASSERT stops at the first ring that differs, which the streamed ring number identifies.
    ASSERT_EQ(finder.resolve(ring), by_the_rules(m.points, ring)) << "ring " << ring_number;
  }
}

// Rings of the list's own objects over lists in store order, shuffled, with
// objects of the store left out between listed ones, and with objects that
// stand twice: each object is found at its first place, an object left out
// by its position.
TEST(RingLookup, ListObjectsAreFoundAtTheirFirstPlaceInAnyOrder) {
  enum class Layout { store_order, shuffled, gaps, repeated };
  for (Layout layout : {Layout::store_order, Layout::shuffled, Layout::gaps, Layout::repeated}) {
    // The generator is reseeded for each layout, so every layout runs the same way each time.
    std::mt19937_64 rng(11);
    PlanModel m;
    std::vector<Point*> made;
    // Positions (i % 50, i / 50) and names P{i} are all distinct, so a listed object is found by
    // identity alone.
    for (int i = 0; i < 700; ++i) made.push_back(add_point(m, QStringLiteral("P%1").arg(i), i % 50, i / 50));
    if (layout == Layout::shuffled) std::shuffle(m.points.begin(), m.points.end(), rng);
    if (layout == Layout::gaps) {
      // Every object with i % 3 == 1 leaves the list. No listed point shares its position or name,
      // so both sides answer -1 for it.
      m.points.clear();
      for (std::size_t i = 0; i < made.size(); ++i)
        if (i % 3 != 1) m.points.push_back(made[i]);
    }
    if (layout == Layout::repeated) {
      std::shuffle(m.points.begin(), m.points.end(), rng);
      // Indices 0, 5, ..., 495 of the shuffled list are appended again and the whole list is
      // reshuffled, so a repeat may come before its original.
      for (std::size_t i = 0; i < 100; ++i) m.points.push_back(m.points[i * 5]);
      std::shuffle(m.points.begin(), m.points.end(), rng);
    }
    RingPointFinder finder(m.points);
    std::uniform_int_distribution<std::size_t> any(0, made.size() - 1);
    for (int ring_number = 0; ring_number < 20; ++ring_number) {
      std::vector<Point*> ring;
      // Rings draw from every made object, including the ones left out of the list.
      for (int k = 0; k < 30; ++k) ring.push_back(made[any(rng)]);
      ASSERT_EQ(finder.resolve(ring), by_the_rules(m.points, ring))
          << "layout " << static_cast<int>(layout) << ", ring " << ring_number;
    }
  }
}
