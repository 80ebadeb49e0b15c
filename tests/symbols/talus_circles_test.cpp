// Talus circles: where a seeded walk puts them, and when no walk happens.
#include "symbols/talus_circles.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <algorithm>
#include <map>

#include "core/plan_model.h"
#include "surface/surface_fixtures.h"
#include "symbols/outline_parity.h"

using namespace karvel;
using karvel::testing::add_point;

namespace {

std::vector<Point*> outline_of(PlanModel& m, const std::vector<Vec2>& corners) {
  std::vector<Point*> outline;
  for (const Vec2& c : corners) outline.push_back(add_point(m, QString::number(m.points.size()), c.x, c.y));
  return outline;
}

std::vector<Vec2> ring_of(const std::vector<Point*>& outline) {
  std::vector<Vec2> ring;
  for (const Point* p : outline) ring.push_back({p->east, p->north});
  return ring;
}

struct Shape {
  const char* name;
  std::vector<Vec2> corners;
  bool runs_whole;     // each column meets the outline in one run
  bool columns_whole;  // every column of the walk inside the box meets the outline broadly
};

const Shape kShapes[] = {
    {"square", {{0, 0}, {40, 0}, {40, 40}, {0, 40}}, true, true},
    {"triangle", {{10, 5}, {70, 12}, {30, 60}}, true, false},
    // A U open to the north: columns through the notch hold two runs.
    {"u-shape", {{0, 0}, {60, 0}, {60, 50}, {40, 50}, {40, 15}, {20, 15}, {20, 50}, {0, 50}}, false, true},
};

}  // namespace

TEST(TalusCircles, EveryCircleLiesInsideAtTheScaledRadiusAndStepsStayInTheirRange) {
  for (const Shape& shape : kShapes) {
    for (const double k : {0.5, 1.0, 2.0}) {
      SCOPED_TRACE(std::string(shape.name) + " k=" + std::to_string(k));
      PlanModel m;
      const std::vector<Point*> outline = outline_of(m, shape.corners);
      QRandomGenerator random(1234);
      const TalusPlacement placed = place_talus_circles(outline, k, random);
      ASSERT_FALSE(placed.too_many_positions);
      ASSERT_FALSE(placed.circles.empty());
      const std::vector<Vec2> ring = ring_of(outline);
      std::map<double, std::vector<double>> columns;
      for (const TalusCircle& c : placed.circles) {
        EXPECT_TRUE(outline_contains(ring, {c.x, c.y})) << c.x << " " << c.y;
        EXPECT_DOUBLE_EQ(c.radius, 0.1 * k);
        columns[c.x].push_back(c.y);
      }
      // Columns advance east by 1.3·k to 1.8·k; within a column the circles
      // follow northward in steps of the same range (a concave outline may
      // leave a gap of several steps).
      double previous_x = 0.0;
      bool first = true;
      for (const auto& [x, ys] : columns) {
        if (!first) EXPECT_GE(x - previous_x, 1.3 * k - 1e-9);
        if (!first && shape.columns_whole) EXPECT_LE(x - previous_x, 1.8 * k + 1e-9);
        first = false;
        previous_x = x;
        for (std::size_t i = 1; i < ys.size(); ++i) {
          EXPECT_GE(ys[i] - ys[i - 1], 1.3 * k - 1e-9);
          if (shape.runs_whole) EXPECT_LE(ys[i] - ys[i - 1], 1.8 * k + 1e-9);
        }
      }
      // About one circle per mean step squared of the area.
      double area = 0.0;
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[(i + 1) % ring.size()];
        area += a.x * b.y - b.x * a.y;
      }
      const double expected = std::abs(area) / 2 / (1.55 * k * 1.55 * k);
      EXPECT_NEAR(static_cast<double>(placed.circles.size()), expected, expected * 0.2);
    }
  }
}

TEST(TalusCircles, TheSameSeedRepeatsThePlacementAndAnotherSeedChangesIt) {
  PlanModel m;
  const std::vector<Point*> outline = outline_of(m, kShapes[0].corners);
  QRandomGenerator a(7), b(7), c(8);
  const TalusPlacement first = place_talus_circles(outline, 1.0, a);
  const TalusPlacement again = place_talus_circles(outline, 1.0, b);
  const TalusPlacement other = place_talus_circles(outline, 1.0, c);
  ASSERT_EQ(first.circles.size(), again.circles.size());
  for (std::size_t i = 0; i < first.circles.size(); ++i) {
    EXPECT_EQ(first.circles[i].x, again.circles[i].x);
    EXPECT_EQ(first.circles[i].y, again.circles[i].y);
  }
  const bool differs = first.circles.size() != other.circles.size() ||
                       std::mismatch(
                           first.circles.begin(), first.circles.end(), other.circles.begin(),
                           [](const TalusCircle& p, const TalusCircle& q) {
                             return p.x == q.x && p.y == q.y;
                           }).first != first.circles.end();
  EXPECT_TRUE(differs);
}

// The walk counts its positions at the smallest step first; past the grid
// node cap it places nothing and says so. The survey-scale text gives k as
// the model reads it: anything that is no positive number counts as 1:1000.
TEST(TalusCircles, ScaleTextsAndTheNodeCapDecideWhetherTheWalkRuns) {
  struct Case {
    const char* scale;
    double side;  // metres
    bool capped;
    double radius;
  };
  const Case cases[] = {
      {"0", 10, false, 0.1},
      {"-5", 10, false, 0.1},
      {"nan", 10, false, 0.1},
      {"inf", 10, false, 0.1},
      {"abc", 10, false, 0.1},
      {"2000", 10, false, 0.2},
      // k = 0.001: 100 m hold about 7.9 · 10^4 positions a side, far past the cap.
      {"0.5", 100, true, 0.0},
      // k = 0.01 on 10 m: 1078 × 1078 positions, under the cap; k = 0.007: 1539 × 1539, over it.
      {"10", 10, false, 0.001},
      {"7", 10, true, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    PlanModel m;
    m.survey_scale = QString::fromUtf8(c.scale);
    const std::vector<Point*> outline = outline_of(m, {{0, 0}, {c.side, 0}, {c.side, c.side}, {0, c.side}});
    QRandomGenerator random(99);
    const TalusPlacement placed = place_talus_circles(outline, m.scale_factor(), random);
    EXPECT_EQ(placed.too_many_positions, c.capped);
    if (c.capped) {
      EXPECT_TRUE(placed.circles.empty());
    } else {
      ASSERT_FALSE(placed.circles.empty());
      EXPECT_DOUBLE_EQ(placed.circles.front().radius, c.radius);
    }
  }
}

TEST(TalusCircles, OutlinesTooSmallOrUnderThreePointsGetNone) {
  PlanModel m;
  QRandomGenerator random(5);
  // Two points are no outline.
  EXPECT_TRUE(place_talus_circles(outline_of(m, {{0, 0}, {50, 50}}), 1.0, random).circles.empty());
  // A sliver between the positions of the walk may receive no circle; it is
  // still a valid placement.
  const TalusPlacement sliver = place_talus_circles(outline_of(m, {{0, 0}, {0.01, 0}, {0.01, 0.01}}), 1.0, random);
  EXPECT_FALSE(sliver.too_many_positions);
  EXPECT_LE(sliver.circles.size(), 1u);
}

// Columns start 2 m south of the outline; odd columns half a column step
// further north. Over a wide square the first circle of an even column lies
// on average about 1.1 m north of the south side (the third position of the
// column), that of an odd column about 0.35 m (its second).
TEST(TalusCircles, OddColumnsStartHalfAStepFurtherNorth) {
  PlanModel m;
  const std::vector<Point*> outline = outline_of(m, {{0, 0}, {300, 0}, {300, 20}, {0, 20}});
  QRandomGenerator random(31);
  std::map<double, double> lowest;  // column x -> its southernmost circle
  for (const TalusCircle& c : place_talus_circles(outline, 1.0, random).circles) {
    const auto [it, fresh] = lowest.emplace(c.x, c.y);
    if (!fresh) it->second = std::min(it->second, c.y);
  }
  // The first column inside is the third of the walk (x = -2 + two steps > 0).
  double sum[2] = {0, 0};
  int count[2] = {0, 0};
  int i = 0;
  for (const auto& entry : lowest) {
    sum[i % 2] += entry.second;
    ++count[i % 2];
    ++i;
  }
  ASSERT_GT(count[1], 50);
  EXPECT_NEAR(sum[0] / count[0], 1.1, 0.15);
  EXPECT_NEAR(sum[1] / count[1], 0.35, 0.15);
}
