// Relief hachures: the sampling walks, the four kinds' strokes and dots, the
// edges that give no symbol, and the segment index against a plain scan.
#include "symbols/relief_strokes.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <cmath>

#include "core/plan_model.h"
#include "symbols/relief_segment_index.h"

using namespace karvel;

namespace {

using Line = std::vector<Vec2>;

double length_of(const HachureStroke& s) {
  return std::hypot(s.e2 - s.e1, s.n2 - s.n1);
}

void expect_near(const Vec2& got, const Vec2& want, const char* what, double tolerance = 1e-9) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
}

bool all_finite(const ReliefMarks& marks) {
  for (const HachureStroke& s : marks.strokes)
    if (!std::isfinite(s.e1) || !std::isfinite(s.n1) || !std::isfinite(s.e2) || !std::isfinite(s.n2)) return false;
  for (const FortifiedCircle& c : marks.circles)
    if (!std::isfinite(c.e) || !std::isfinite(c.n) || !std::isfinite(c.r)) return false;
  return true;
}

double k_for(const char* scale) {
  PlanModel model;
  model.survey_scale = QString::fromLatin1(scale);
  return model.scale_factor();
}

TEST(ReliefSampling, UpperEdgeSamplesEverySpacingWithCarryOver) {
  struct Case {
    const char* name;
    const char* scale;
    Line edge;
    Line samples;
  };
  const Case cases[] = {
      {"10 m at 1:1000 ends on a sample", "1000", {{0, 0}, {10, 0}}, {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {10, 0}}},
      {"9.5 m at 1:1000 stops at 8 m", "1000", {{0, 0}, {9.5, 0}}, {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}}},
      {"1:500 samples every metre", "500", {{0, 0}, {0, 3}}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
      {"1:2000 samples every 4 m", "2000", {{0, 0}, {10, 0}}, {{0, 0}, {4, 0}, {8, 0}}},
      {"a scale below 1 counts as 1", "0.5", {{0, 0}, {0.0025, 0}}, {{0, 0}, {0.002, 0}}},
      {"the rest carries over a corner", "1000", {{0, 0}, {3, 0}, {3, 3}}, {{0, 0}, {2, 0}, {3, 1}, {3, 3}}},
      {"a point picked twice takes no sample", "1000", {{0, 0}, {1, 0}, {1, 0}, {3, 0}}, {{0, 0}, {2, 0}}},
      {"just short of the end within 1e-9", "1000", {{0, 0}, {4 - 5e-10, 0}}, {{0, 0}, {2, 0}, {4, 0}}},
      {"shorter than the spacing", "1000", {{0, 0}, {1.5, 0}}, {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Line got = sample_upper_edge(c.edge, kReliefSpacing * k_for(c.scale));
    ASSERT_EQ(got.size(), c.samples.size());
    for (std::size_t i = 0; i < got.size(); ++i) expect_near(got[i], c.samples[i], "sample");
  }
}

TEST(ReliefSampling, EvenLowerPositionsAndTheSlopeGuards) {
  struct Case {
    const char* name;
    Line edge;
    std::size_t count;
    bool guarded;
    bool made;
    Line positions;
  };
  const Case cases[] = {
      {"by path length over a corner", {{0, 0}, {3, 0}, {3, 3}}, 4, false, true, {{0, 0}, {2, 0}, {3, 1}, {3, 3}}},
      {"guarded alike", {{0, 0}, {3, 0}, {3, 3}}, 4, true, true, {{0, 0}, {2, 0}, {3, 1}, {3, 3}}},
      {"a repeated point in the middle", {{0, 0}, {2, 0}, {2, 0}, {4, 0}}, 3, false, true, {{0, 0}, {2, 0}, {4, 0}}},
      {"a repeated first point", {{0, 0}, {0, 0}, {4, 0}}, 3, false, true, {{0, 0}, {2, 0}, {4, 0}}},
      {"a target 2.5e-10 m past a corner stays before it",
       {{0, 0}, {2 - 5e-10, 0}, {2 - 5e-10, 2}},
       3,
       false,
       true,
       {{0, 0}, {2 - 2.5e-10, 0}, {2 - 5e-10, 2}}},
      {"under 1e-12 m, guarded: copies of the first", {{0, 0}, {0, 8e-13}}, 3, true, true, {{0, 0}, {0, 0}, {0, 0}}},
      {"zero length, guarded: copies of the first", {{5, 5}, {5, 5}, {5, 5}}, 3, true, true, {{5, 5}, {5, 5}, {5, 5}}},
      {"zero length, unguarded: nothing", {{5, 5}, {5, 5}, {5, 5}}, 3, false, false, {}},
      {"zero length, unguarded, two positions", {{5, 5}, {5, 5}}, 2, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = even_edge_positions(c.edge, c.count, c.guarded);
    ASSERT_EQ(got.has_value(), c.made);
    if (!got) continue;
    ASSERT_EQ(got->size(), c.positions.size());
    for (std::size_t i = 0; i < got->size(); ++i) expect_near((*got)[i], c.positions[i], "position", 1e-13);
  }
}

// Upper edge along east from 0 to 4 m (samples at 0, 2 and 4 m at k = 1,
// at 0, 4 and 8 m with an 8 m edge at k = 2), lower edge parallel `gap`
// metres south: every stroke points due south.
TEST(ReliefSlope, AlternationThresholdAndDots) {
  struct Case {
    double gap;
    double k;
    double odd_fraction;  // of the gap
    double dot_offset;    // past the odd stroke's end
  };
  const Case cases[] = {
      {1.0, 1.0, 0.5, 0.25}, {1.999, 1.0, 0.5, 0.49975}, {2.0, 1.0, 0.2, 0.5},
      {3.0, 1.0, 0.2, 0.5},  {3.0, 2.0, 0.2, 0.5},       {1.0, 0.5, 0.5, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gap " << c.gap << " k " << c.k);
    const double end = 4.0 * std::max(1.0, c.k);
    const Line upper{{0, 0}, {end, 0}};
    const Line lower{{0, -c.gap}, {end, -c.gap}};
    const auto plain = slope_marks(upper, lower, c.k, false);
    const auto fortified = slope_marks(upper, lower, c.k, true);
    ASSERT_TRUE(plain && fortified);
    EXPECT_TRUE(plain->circles.empty());
    for (const ReliefMarks* marks : {&*plain, &*fortified}) {
      const double spacing = kReliefSpacing * c.k;
      ASSERT_EQ(marks->strokes.size(), static_cast<std::size_t>(std::llround(end / spacing)) + 1);
      for (std::size_t i = 0; i < marks->strokes.size(); ++i) {
        const HachureStroke& s = marks->strokes[i];
        EXPECT_NEAR(s.e1, spacing * static_cast<double>(i), 1e-9);
        EXPECT_NEAR(s.e2, s.e1, 1e-9);
        EXPECT_NEAR(s.n1, 0.0, 1e-12);
        EXPECT_NEAR(length_of(s), (i % 2 == 0 ? 0.9 : c.odd_fraction) * c.gap, 1e-9) << "stroke " << i;
      }
    }
    ASSERT_EQ(fortified->circles.size(), fortified->strokes.size() / 2);
    for (std::size_t j = 0; j < fortified->circles.size(); ++j) {
      const FortifiedCircle& dot = fortified->circles[j];
      const HachureStroke& odd = fortified->strokes[2 * j + 1];
      EXPECT_NEAR(dot.e, odd.e2, 1e-9);
      EXPECT_NEAR(dot.n, odd.n2 - c.dot_offset, 1e-9);
      EXPECT_NEAR(dot.r, kFortifiedRadius * c.k, 1e-12);
    }
  }
}

TEST(ReliefSlope, SampleOnItsPartnerKeepsItsPlaceInTheAlternation) {
  // The first sample lies on its lower position; the second is 1 m from
  // its own (odd, below the threshold: half the gap).
  const Line upper{{0, 0}, {4, 0}};
  const Line lower{{0, 0}, {4, -2}};
  const auto slope = slope_marks(upper, lower, 1.0, true);
  ASSERT_TRUE(slope);
  ASSERT_EQ(slope->strokes.size(), 2u);
  EXPECT_NEAR(slope->strokes[0].e1, 2.0, 1e-12);
  EXPECT_NEAR(length_of(slope->strokes[0]), 0.5 * std::sqrt(1.0), 1e-9);
  EXPECT_NEAR(length_of(slope->strokes[1]), 0.9 * std::hypot(0.0, 2.0), 1e-9);
  EXPECT_EQ(slope->circles.size(), 1u);
  // The rock keeps the zero-length stroke.
  const auto rock = rock_marks(upper, lower, 1.0);
  ASSERT_TRUE(rock);
  ASSERT_EQ(rock->strokes.size(), 3u);
  EXPECT_EQ(length_of(rock->strokes[0]), 0.0);
}

TEST(ReliefRock, StrokesGoAFractionTowardTheirPositions) {
  // Edges picked in opposite directions: the strokes cross.
  const Line upper{{0, 0}, {4, 0}};
  const Line lower{{4, -10}, {0, -10}};
  const auto rock = rock_marks(upper, lower, 1.0);
  ASSERT_TRUE(rock);
  const Vec2 targets[] = {{4, -10}, {2, -10}, {0, -10}};
  ASSERT_EQ(rock->strokes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const HachureStroke& s = rock->strokes[i];
    EXPECT_NEAR(s.e2, s.e1 + kRockStrokeFraction * (targets[i].x - s.e1), 1e-12);
    EXPECT_NEAR(s.n2, s.n1 + kRockStrokeFraction * (targets[i].y - s.n1), 1e-12);
  }
}

TEST(ReliefCliff, StrokesByHand) {
  struct Case {
    const char* name;
    Line lower;
    std::vector<HachureStroke> strokes;
  };
  // Upper samples (0,0), (2,0), (4,0) in both.
  const Case cases[] = {
      // The lower edge runs from (0,-2) to (6,-4), L = sqrt(40). The upward
      // normal points away from the lower edge and is turned; the rays down
      // hit at 0, 1/3 and 2/3 of L. Blended with even spacing (0, 1/2, 1)
      // by 0.2 the targets lie at 0, 7/15 and 14/15 of L, and each stroke
      // covers 0.75 of the way.
      {"skewed lower edge", {{0, -2}, {6, -4}}, {{0, 0, 0, -1.5}, {2, 0, 2.6, -2.2}, {4, 0, 5.2, -2.9}}},
      // A lower edge out of reach of the rays (parallel to them): every hit
      // is the nearest lower vertex (10,-1), at 0 along the edge, so the
      // targets lie at 0.8 of even spacing: 0, 0.8 and 1.6 m down from it.
      {"rays that miss", {{10, -1}, {10, -3}}, {{0, 0, 7.5, -0.75}, {2, 0, 8, -1.35}, {4, 0, 8.5, -1.95}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cliff = cliff_marks({{0, 0}, {4, 0}}, c.lower, 1.0);
    ASSERT_TRUE(cliff);
    ASSERT_EQ(cliff->strokes.size(), c.strokes.size());
    for (std::size_t i = 0; i < c.strokes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(cliff->strokes[i].e1, c.strokes[i].e1, 1e-9);
      EXPECT_NEAR(cliff->strokes[i].n1, c.strokes[i].n1, 1e-9);
      EXPECT_NEAR(cliff->strokes[i].e2, c.strokes[i].e2, 1e-9);
      EXPECT_NEAR(cliff->strokes[i].n2, c.strokes[i].n2, 1e-9);
    }
  }
}

TEST(ReliefCliff, TargetsPushedPastTheEndMeetTheLastLowerPoint) {
  // A lower edge of 1e-6 m: the increase step pushes every target after
  // the first to (or past) its end.
  const auto cliff = cliff_marks({{0, 0}, {8, 0}}, {{0, -2}, {1e-6, -2}}, 1.0);
  ASSERT_TRUE(cliff);
  ASSERT_EQ(cliff->strokes.size(), 5u);
  for (std::size_t i = 1; i < 5; ++i) {
    const HachureStroke& s = cliff->strokes[i];
    EXPECT_NEAR(s.e2, s.e1 + kCliffStrokeFactor * (1e-6 - s.e1), 1e-12) << i;
    EXPECT_NEAR(s.n2, -1.5, 1e-12) << i;
  }
}

// Short upper edges and lower edges without length: which kinds still make
// a symbol, and that nothing not finite comes out.
TEST(ReliefEdges, ShortUpperAndZeroLengthLowerEdges) {
  struct Case {
    const char* name;
    Line upper, lower;
    std::size_t slope_strokes;  // of each slope kind
    bool rock;
    bool cliff;
    std::size_t cliff_strokes;
  };
  const Case cases[] = {
      {"upper shorter than the spacing", {{0, 0}, {1, 0}}, {{0, -3}, {1, -3}}, 2, false, true, 0},
      {"lower at one position", {{0, 0}, {4, 0}}, {{2, -3}, {2, -3}, {2, -3}}, 3, false, false, 0},
      {"both short, lower at one position", {{0, 0}, {1, 0}}, {{2, -3}, {2, -3}}, 2, false, true, 0},
      {"lower starts with a repeated point", {{0, 0}, {4, 0}}, {{0, -3}, {0, -3}, {4, -3}}, 3, true, true, 3},
      {"upper of zero length", {{1, 1}, {1, 1}}, {{0, -3}, {4, -3}}, 2, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool fortified : {false, true}) {
      const auto slope = slope_marks(c.upper, c.lower, 1.0, fortified);
      ASSERT_TRUE(slope);
      EXPECT_TRUE(all_finite(*slope));
      EXPECT_EQ(slope->strokes.size(), c.slope_strokes);
      EXPECT_EQ(slope->circles.size(), fortified ? c.slope_strokes / 2 : 0u);
      if (slope->strokes.size() == 2) {
        EXPECT_EQ(slope->strokes[0].e1, c.upper.front().x);
        EXPECT_EQ(slope->strokes[1].e1, c.upper.back().x);
      }
    }
    const auto rock = rock_marks(c.upper, c.lower, 1.0);
    EXPECT_EQ(rock.has_value(), c.rock);
    if (rock) {
      EXPECT_TRUE(all_finite(*rock));
    }
    const auto cliff = cliff_marks(c.upper, c.lower, 1.0);
    ASSERT_EQ(cliff.has_value(), c.cliff);
    if (cliff) {
      EXPECT_TRUE(all_finite(*cliff));
      EXPECT_EQ(cliff->strokes.size(), c.cliff_strokes);
    }
  }
  // Every slope stroke aims at the one lower position.
  const auto slope = slope_marks({{0, 0}, {4, 0}}, {{2, -3}, {2, -3}}, 1.0, false);
  ASSERT_TRUE(slope);
  for (const HachureStroke& s : slope->strokes) {
    const double de = s.e2 - s.e1, dn = s.n2 - s.n1;
    EXPECT_NEAR(de * (-3 - s.n1) - dn * (2 - s.e1), 0.0, 1e-12);
    EXPECT_GT(de * (2 - s.e1) + dn * (-3 - s.n1), 0.0);
  }
}

std::size_t scan_nearest(const Line& a, const Line& b, const Vec2& q) {
  std::size_t best = a.size();
  double best_d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = distance_to_segment(q, a[i], b[i]);
    if (best == a.size() || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

std::size_t scan_crossed(const Line& a, const Line& b, const Vec2& o, const Vec2& dir) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Vec2 seg{b[i].x - a[i].x, b[i].y - a[i].y};
    const double det = dir.x * seg.y - dir.y * seg.x;
    if (std::abs(det) < 1e-12) continue;
    const Vec2 w{a[i].x - o.x, a[i].y - o.y};
    const double t = (w.x * seg.y - w.y * seg.x) / det, s = (w.x * dir.y - w.y * dir.x) / det;
    if (t >= 0.0 && s >= 0.0 && s <= 1.0) return i;
  }
  return a.size();
}

// Vertices on a coarse lattice, so that equal distances and crossings of
// several segments are common: the index must pick the same first segment
// as a scan in order.
TEST(ReliefSegmentIndex, AnswersAsAScanInOrder) {
  QRandomGenerator random(17);
  auto lattice = [&](int span) { return static_cast<double>(random.bounded(span)); };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Line line;
    const int vertices = 2 + random.bounded(300);
    const int span = 3 + random.bounded(40);
    for (int i = 0; i < vertices; ++i) line.push_back({lattice(span), lattice(span) * 0.5});
    Line starts(line.begin(), line.end() - 1), ends(line.begin() + 1, line.end());
    const SegmentIndex segments = SegmentIndex::of_polyline(line);
    const SegmentIndex points = SegmentIndex::of_points(line);
    for (int q = 0; q < 200; ++q) {
      const Vec2 at{lattice(3 * span) - span + 0.5 * lattice(2), lattice(3 * span) - span};
      ASSERT_EQ(segments.nearest(at), scan_nearest(starts, ends, at));
      ASSERT_EQ(points.nearest(at), scan_nearest(line, line, at));
      const double angle = random.generateDouble() * 6.283185307179586;
      const Vec2 dir{std::cos(angle), std::sin(angle)};
      ASSERT_EQ(segments.first_crossed(at, dir), scan_crossed(starts, ends, at, dir));
      const Vec2 axis = q % 2 ? Vec2{0, 1} : Vec2{-1, 0};
      ASSERT_EQ(segments.first_crossed(at, axis), scan_crossed(starts, ends, at, axis));
    }
  }
}

}  // namespace
