/*
 * Tests the contour-segment smoothing steps one by one and then as a whole. smoothing_arc builds
 * the arc through A, H and B. splice_arc swaps the stretch of a polyline nearest A and B for that
 * arc, treating nearly closed polylines as rings. SweptZone picks the whole pieces the arc passes
 * over. merge_contour_chain joins pieces of one level end to end, with a gap allowance from
 * chain_tolerance. plan_segment_smoothing combines all of these into a command that the fixture
 * runs through a CommandHistory, so undo and redo must give back the exact stored lines.
 */
#include "contouring/segment_smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/command_history.h"
#include "core/errors.h"
#include "core/plan_model.h"

using namespace karvel;

namespace {

// Takes the polyline by value and returns it reversed, so cases can store a piece backwards
// without changing the shared constants.
Polyline reversed(Polyline p) {
  std::reverse(p.begin(), p.end());
  return p;
}

Polyline join(std::initializer_list<Polyline> parts) {
  Polyline out;
  for (const Polyline& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A ring of eight unit steps round the square (0,0)-(2,2), closed by a copy
// of its first point.
const Polyline kRing{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}};
// Its ends are 4 m apart, far more than the 0.4 m gap the ring cases accept, so splice_arc treats
// it as an open line.
const Polyline kOpen{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};

}  // namespace

// The circle through (0,0), (5,5) and (10,0) has its centre at (5,0) and a radius of 5. So every
// arc point must lie 5 m from (5,0) and on the upper half, the side that holds H.
TEST(SmoothingArc, RunsFromAThroughHToBOrFallsBackToTheThreePoints) {
  const std::vector<Vec2> arc = smoothing_arc({0, 0}, {5, 5}, {10, 0});
  ASSERT_GE(arc.size(), 9u);
  EXPECT_NEAR(arc.front().x, 0.0, 1e-9);
  EXPECT_NEAR(arc.front().y, 0.0, 1e-9);
  EXPECT_NEAR(arc.back().x, 10.0, 1e-9);
  EXPECT_NEAR(arc.back().y, 0.0, 1e-9);
  for (const Vec2& p : arc) {
    EXPECT_NEAR(std::hypot(p.x - 5.0, p.y), 5.0, 1e-9);  // on the circle through the three
    EXPECT_GE(p.y, -1e-9);                               // the half through H
  }

  // Each triple is collinear or has two points that coincide, so no single circle bends from A
  // through H to B.
  struct Case {
    const char* name;
    Vec2 a, h, b;
  };
  for (const Case& c :
       {Case{"H on the line between A and B", {0, 0}, {5, 0}, {10, 0}}, Case{"H beyond B", {0, 0}, {15, 0}, {10, 0}},
        Case{"H on A", {0, 0}, {0, 0}, {10, 0}}, Case{"A on B", {3, 3}, {5, 5}, {3, 3}}}) {
    // The fallback is checked with exact equality: the three input points, in input order, with
    // nothing added.
    const std::vector<Vec2> expected{c.a, c.h, c.b};
    EXPECT_EQ(smoothing_arc(c.a, c.h, c.b), expected) << c.name;
  }
}

TEST(SpliceArc, ReplacesTheStretchBetweenTheNearestPoints) {
  const std::vector<Vec2> bump{{1, 0}, {2, 1}, {3, 0}};  // an "arc" from A=(1,0) to B=(3,0)
  struct Case {
    const char* name;
    Polyline s;
    Vec2 a, b;
    std::vector<Vec2> arc;
    Polyline line, replaced;
  };
  // Worked case: in "open, A before B", A=(1,0.1) is nearest S[1] and B=(3,-0.1) is nearest S[3].
  // So S[1..3] goes into replaced and the bump takes its place. In the seam case, A is nearest
  // S[1] and B is nearest S[7]. Going through the seam takes 2 steps against 6 between them, so
  // the closing pair S[8], S[0] is replaced instead.
  const Case cases[] = {
      {"open, A before B",
       kOpen,
       {1, 0.1},
       {3, -0.1},
       bump,
       {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 0}},
       {{1, 0}, {2, 0}, {3, 0}}},
      {"open, A after B: the arc runs from the lo end",
       kOpen,
       {3, 0},
       {1, 0},
       reversed(bump),
       {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 0}},
       {{1, 0}, {2, 0}, {3, 0}}},
      {"A and B nearest the same point: the next one goes too",
       kOpen,
       {2, 0.1},
       {2, -0.1},
       {{9, 9}},
       {{0, 0}, {1, 0}, {9, 9}, {4, 0}},
       {{2, 0}, {3, 0}}},
      {"both nearest the last point: it alone goes",
       kOpen,
       {5, 0},
       {6, 0},
       {{9, 9}},
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {9, 9}},
       {{4, 0}}},
      {"ring, the stretch between is shorter",
       kRing,
       {1, 0},
       {2, 1},
       {{1, 0}, {1.5, 0.5}, {2, 1}},
       {{0, 0}, {1, 0}, {1.5, 0.5}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}},
       {{1, 0}, {2, 0}, {2, 1}}},
      {"ring, the way round the seam is shorter",
       kRing,
       {1, 0},
       {0, 1},
       {{1, 0}, {0.5, 0.5}, {0, 1}},
       // S[1..7], then the arc back from B to A; it ends on S[1], so no closing point
       {{1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 1}, {0.5, 0.5}, {1, 0}},
       {{0, 0}, {0, 0}}},
      {"ring, equal ways: the stretch between goes",
       kRing,
       {1, 0},
       {2, 2},
       {{1, 0}, {3, 1}, {2, 2}},
       {{0, 0}, {1, 0}, {3, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}},
       {{1, 0}, {2, 0}, {2, 1}, {2, 2}}},
      {"ring, the other way closes the ring",
       kRing,
       {1, 0},
       {0, 1},
       {{1, 0.2}, {0.5, 0.5}, {0.2, 1}},
       {{1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0.2, 1}, {0.5, 0.5}, {1, 0.2}, {1, 0}},
       {{0, 0}, {0, 0}}},
      // The stretch starts at the seam: the ring keeps a closing point
      // instead of opening between the arc's start and the old seam.
      {"ring, the stretch leaves the seam",
       kRing,
       {0.2, 0},
       {2, 0},
       {{0.2, 0}, {1, -0.5}, {2, 0}},
       {{0.2, 0}, {1, -0.5}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}, {0.2, 0}},
       {{0, 0}, {1, 0}, {2, 0}}},
      {"ends 0.4 m apart count as a ring",
       {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0.4}},
       {4, 0},
       {0, 4},
       {{4, 0}, {2, 2}, {0, 4}},
       {{4, 0}, {4, 4}, {0, 4}, {0, 4}, {2, 2}, {4, 0}},
       {{0, 0.4}, {0, 0}}},
      {"ends 0.6 m apart: open",
       {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0.6}},
       {4, 0},
       {0, 4},
       {{4, 0}, {2, 2}, {0, 4}},
       {{0, 0}, {4, 0}, {2, 2}, {0, 4}, {0, 0.6}},
       {{4, 0}, {4, 4}, {0, 4}}},
  };
  // Both the new line and the removed points must match point for point, so any change to arc
  // order, seam handling or the ring tolerance shows up here.
  for (const Case& c : cases) {
    const ArcSplice got = splice_arc(c.s, c.a, c.b, c.arc);
    EXPECT_EQ(got.line, c.line) << c.name;
    EXPECT_EQ(got.replaced, c.replaced) << c.name;
  }
}

// The grown box is 1.501 m larger on each side of the stretch's box (0..10 by 0..2), so x runs
// from -1.501 to 11.501 and y from -1.501 to 3.501. This is why 11.4 and 3.5 are covered while
// 11.6 and 3.6 are not. A piece counts only if all of it lies on H's side of AB and inside the
// box.
TEST(SweptZone, TakesWholePiecesOnHsSideInsideTheGrownBox) {
  // The stretch (0,0)-(5,2)-(10,0): box grown by 0.15 * 10 + 0.001 m.
  const Polyline replaced{{0, 0}, {5, 2}, {10, 0}};
  const Polyline loop_above{{4, 1}, {5, 1.5}, {6, 1}, {4, 1}};
  const Polyline loop_below{{4, -1}, {5, -1.2}, {6, -1}, {4, -1}};
  struct Case {
    const char* name;
    Vec2 h;
    Polyline piece;
    bool covered;
  };
  const Case cases[] = {
      {"a small loop on H's side", {5, 3}, loop_above, true},
      {"the same loop with one point above the grown box", {5, 3}, {{4, 1}, {5, 3.6}, {6, 1}, {4, 1}}, false},
      {"inside the box, reaching 3.5 m", {5, 3}, {{4, 1}, {5, 3.5}, {6, 1}}, true},
      {"on the other side", {5, 3}, loop_below, false},
      {"touching the line AB", {5, 3}, {{3, 0}, {4, 1}, {5, 0}}, true},
      {"beyond the box's end", {5, 3}, {{11.6, 1}, {11.7, 1.1}}, false},
      {"within the grown end", {5, 3}, {{11.4, 1}, {11.5, 1.1}}, true},
      {"an empty piece stays", {5, 3}, {}, false},
      {"H below: the other side", {5, -3}, loop_below, true},
      {"H on the line counts as below", {5, 0}, loop_below, true},
      {"H on the line: above stays", {5, 0}, loop_above, false},
  };
  for (const Case& c : cases) {
    // The zone is rebuilt for every case because H changes which side counts. A and B are the ends
    // of the replaced stretch.
    const SweptZone zone(replaced, {0, 0}, {10, 0}, c.h);
    EXPECT_EQ(zone.covers(c.piece), c.covered) << c.name;
  }
}

// At each joint the point of the piece already in the chain is kept and the meeting end of the
// next piece is dropped. So joining from the left keeps (5,0), and joining from the right keeps
// (5.3,0). members lists the joined indices in ascending order, whatever the walking order.
TEST(MergeChain, JoinsPolylinesEndToEndThroughTheFewestPieces) {
  const Polyline left{{0, 0}, {5, 0}};
  const Polyline right{{5.3, 0}, {10, 0}};
  const Polyline far_right{{10.2, 0.1}, {15, 0}};
  struct Case {
    const char* name;
    std::vector<Polyline> lines;
    int from, to;
    // nullopt means the merge must be refused; members is then never compared.
    std::optional<Polyline> line;
    std::vector<int> members;
  };
  // In "through a third" the gaps are 0.3 m (left to right) and about 0.22 m (right to far_right),
  // both inside 0.5 m. The path runs 2, 3, 0, and far_right's first point (10.2,0.1) is dropped at
  // its joint.
  const Case cases[] = {
      {"0.3 m apart", {left, right}, 0, 1, Polyline{{0, 0}, {5, 0}, {10, 0}}, {0, 1}},
      {"the second stored backwards", {left, reversed(right)}, 0, 1, Polyline{{0, 0}, {5, 0}, {10, 0}}, {0, 1}},
      {"the first stored backwards", {reversed(left), right}, 0, 1, Polyline{{0, 0}, {5, 0}, {10, 0}}, {0, 1}},
      {"from the right", {left, right}, 1, 0, Polyline{{10, 0}, {5.3, 0}, {0, 0}}, {0, 1}},
      {"through a third",
       {far_right, {{20, 20}, {30, 30}}, left, right},
       2,
       0,
       Polyline{{0, 0}, {5, 0}, {10, 0}, {15, 0}},
       {0, 2, 3}},
      {"0.6 m apart on a small level", {left, {{5.6, 0}, {10, 0}}}, 0, 1, std::nullopt, {}},
      {"a one-point piece joins nothing", {left, {{5, 0}}}, 0, 1, std::nullopt, {}},
      {"an index out of range", {left, right}, 0, 2, std::nullopt, {}},
      {"a negative index", {left, right}, -1, 1, std::nullopt, {}},
      // Equal chains 0-1-3 and 0-2-3: the lower neighbour is taken.
      {"equal chains",
       {{{0, 0}, {1, 0}}, {{1, 0}, {2, 1}}, {{1, 0}, {2, -1}}, {{2, 1}, {2, -1}}},
       0,
       3,
       Polyline{{0, 0}, {1, 0}, {2, 1}, {2, -1}},
       {0, 1, 3}},
      {"a shorter chain wins over the one through lower indices",
       {{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {2, 1}}, {{2, 1}, {3, 0}}, {{1, 0}, {3, 0}}},
       0,
       3,
       Polyline{{0, 0}, {1, 0}, {3, 0}, {2, 1}},
       {0, 3, 4}},
  };
  for (const Case& c : cases) {
    const std::optional<MergedChain> got = merge_contour_chain(c.lines, c.from, c.to);
    ASSERT_EQ(got.has_value(), c.line.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->line, *c.line) << c.name;
    EXPECT_EQ(got->members, c.members) << c.name;
  }
}

TEST(MergeChain, ToleranceFollowsTheLevelsExtent) {
  struct Case {
    const char* name;
    std::vector<Polyline> lines;
    double tolerance;
  };
  // The expected values match the larger side of the box around the finite points of pieces with
  // two or more points, divided by 1000, with a floor of 0.5. For example, 2000 m gives 2.0, 600 m
  // gives 0.6, and 10 m gives 0.5. The lone point (1e6,1e6) and the NaN point with its 1e9 north
  // are left out of the box.
  const Case cases[] = {
      {"no polyline of two points", {{{5, 5}}, {}}, 0.5},
      {"small level", {{{0, 0}, {10, 5}}}, 0.5},
      {"2 km wide", {{{0, 0}, {2000, 5}}, {{0, 100}, {100, 100}}}, 2.0},
      {"3 km tall, one-point pieces left out", {{{0, 0}, {5, 3000}}, {{1e6, 1e6}}}, 3.0},
      {"non-finite points left out", {{{0, 0}, {NAN, 1e9}, {600, 0}}}, 0.6},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(chain_tolerance(c.lines), c.tolerance) << c.name;

  // 1.5 m apart on a 2 km level: joined.
  const std::vector<Polyline> wide{{{0, 0}, {1000, 0}}, {{1001.5, 0}, {2000, 0}}};
  // The level spans 2000 m, so its allowance is 2.0 m, and the 1.5 m gap is joined. On the small
  // test levels that same gap would be refused.
  EXPECT_TRUE(merge_contour_chain(wide, 0, 1));
}

// ---------------------------------------------------------------- applying and undoing

class SegmentSmoothingTest : public ::testing::Test {
 protected:
  // Level index 0 is elevation 100 and index 1 is 100.5.
  void SetUp() override {
    // Level 0: an open line with a kink, a small loop just above the kink,
    // and a far loop; level 1: two pieces meeting 0.3 m apart.
    model.elevation_contours = {
        {100.0,
         {{{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}},
          {{19, 1}, {20, 2}, {21, 1}, {19, 1}},
          {{19, 30}, {20, 31}, {21, 30}, {19, 30}}}},
        {100.5, {{{0, 10}, {10, 10}, {20, 10}}, {{20.3, 10}, {30, 10}, {40, 10}}}},
    };
    // touch is needed after writing the list directly, so that code reading revisions sees the new
    // contours.
    model.touch(ModelList::elevation_contours);
  }
  // Runs the change through a history, as the window does.
  bool run(SegmentSmoothing change) {
    // Refusals carry no command, so they report false and leave the history untouched.
    if (change.outcome != SegmentSmoothing::Outcome::command) return false;
    // The result is whether the history ran the command successfully. A command that throws on a
    // vanished place makes this false.
    return history.execute_command(std::move(change.command));
  }
  // No bounds check; callers pass only existing level indices.
  const std::vector<Polyline>& level(int i) { return model.elevation_contours[static_cast<std::size_t>(i)].polylines; }

  PlanModel model;
  CommandHistory history;
};

// A and B lie at 10 and 30 on the first line of level 0. H at (20,-5) is below it, and the small
// loop above the line is not on H's side, so only this line is replaced and the plain command name
// is used. The trailing 2 is passed through unchanged in every test.
TEST_F(SegmentSmoothingTest, OnePolylineIsReplacedAndUndone) {
  const Polyline stored = level(0)[0];
  // H below the line: the loop above stays.
  ASSERT_TRUE(run(plan_segment_smoothing(model, {0, 0, {10, 0}}, {0, 0, {30, 0}}, {20, -5}, 2)));
  EXPECT_EQ(history.top_undo()->name(), QStringLiteral("Сгладить участок горизонтали"));
  ASSERT_EQ(level(0).size(), 3u);
  const Polyline after = level(0)[0];
  EXPECT_EQ(after.front(), (Vec2{0, 0}));
  EXPECT_EQ(after.back(), (Vec2{40, 0}));
  const auto lowest = std::min_element(after.begin(), after.end(), [](Vec2 p, Vec2 q) { return p.y < q.y; });
  // The arc runs from A through H to B, so its lowest point sits near H's north of -5. The 0.05
  // tolerance allows for the arc being sampled.
  EXPECT_NEAR(lowest->y, -5.0, 0.05);  // the arc's bottom, near H
  history.undo_last_action();
  EXPECT_EQ(level(0)[0], stored);  // the stored, unsmoothed line
  history.redo_last_action();
  EXPECT_EQ(level(0)[0], after);
}

// With H at (20,5), the loop (19,1)-(20,2)-(21,1) lies between the line and H inside the grown
// box. So it is swept away and the level's whole list is replaced, under the "(объединение)" name.
// The far loop at north 30 is outside the box and stays.
TEST_F(SegmentSmoothingTest, APieceSweptOverIsRemovedWithTheLevelsList) {
  const std::vector<Polyline> before = level(0);
  ASSERT_TRUE(run(plan_segment_smoothing(model, {0, 0, {10, 0}}, {0, 0, {30, 0}}, {20, 5}, 2)));
  EXPECT_EQ(history.top_undo()->name(), QStringLiteral("Сгладить участок горизонтали (объединение)"));
  ASSERT_EQ(level(0).size(), 2u);            // the small loop went,
  EXPECT_EQ(level(0)[1], before[2]);         // the far one stayed, after the new line
  EXPECT_NEAR(level(0)[0][0].x, 0.0, 1e-9);  // the new line keeps its place
  history.undo_last_action();
  EXPECT_EQ(level(0), before);
  history.redo_last_action();
  EXPECT_EQ(level(0).size(), 2u);
}

// The two pieces of level 1 meet at (20,10) and (20.3,10), a 0.3 m gap within the 0.5 m floor.
// Picks on different pieces therefore merge them into one line from (0,10) to (40,10).
TEST_F(SegmentSmoothingTest, TwoPiecesAreMergedAtTheEndOfTheLevel) {
  const std::vector<Polyline> before = level(1);
  ASSERT_TRUE(run(plan_segment_smoothing(model, {1, 0, {10, 10}}, {1, 1, {30, 10}}, {20, 12}, 2)));
  ASSERT_EQ(level(1).size(), 1u);
  EXPECT_EQ(level(1)[0].front(), (Vec2{0, 10}));
  EXPECT_EQ(level(1)[0].back(), (Vec2{40, 10}));
  EXPECT_EQ(level(0).size(), 3u);  // another level is left alone
  history.undo_last_action();
  EXPECT_EQ(level(1), before);
}

TEST_F(SegmentSmoothingTest, RefusalsChangeNothing) {
  // The second piece now starts 5 m from the first piece's end, beyond the 0.5 m allowance for
  // this small level.
  model.elevation_contours[1].polylines[1] = {{25, 10}, {30, 10}};  // 5 m apart: not joined
  const auto before = model.elevation_contours;
  struct Case {
    const char* name;
    ContourPick a, b;
    SegmentSmoothing::Outcome outcome;
  };
  // A missing first polyline or level gives nothing. A missing second polyline on a valid level is
  // reported as not_connected, because the two picks cannot be chained.
  const Case cases[] = {
      {"not connected", {1, 0, {10, 10}}, {1, 1, {28, 10}}, SegmentSmoothing::Outcome::not_connected},
      {"different levels", {0, 0, {10, 0}}, {1, 0, {10, 10}}, SegmentSmoothing::Outcome::nothing},
      {"no such level", {5, 0, {10, 0}}, {5, 0, {30, 0}}, SegmentSmoothing::Outcome::nothing},
      {"no such polyline", {0, 7, {10, 0}}, {0, 7, {30, 0}}, SegmentSmoothing::Outcome::nothing},
      {"no such second polyline", {0, 0, {10, 0}}, {0, 9, {30, 0}}, SegmentSmoothing::Outcome::not_connected},
  };
  for (const Case& c : cases) {
    const SegmentSmoothing got = plan_segment_smoothing(model, c.a, c.b, {20, 5}, 2);
    EXPECT_EQ(got.outcome, c.outcome) << c.name;
    EXPECT_FALSE(got.command) << c.name;
  }
  EXPECT_EQ(model.elevation_contours.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(level(static_cast<int>(i)), before[i].polylines);
}

// A successful execute raises the contours revision and requests one refresh.
TEST_F(SegmentSmoothingTest, CommandsTouchTheContoursAndRefuseAVanishedPlace) {
  int refreshes = 0;
  model.on_refresh_requested = [&refreshes] { ++refreshes; };
  const auto revision = model.revision(ModelList::elevation_contours);
  SmoothContourSegmentCommand segment(model, 0, 2, level(0)[2], {{1, 1}, {2, 2}});
  segment.execute();
  EXPECT_EQ(level(0)[2], (Polyline{{1, 1}, {2, 2}}));
  EXPECT_GT(model.revision(ModelList::elevation_contours), revision);
  EXPECT_EQ(refreshes, 1);

  const auto before = model.elevation_contours;
  // The level indices, polyline indices and content given here do not match the model, so both
  // execute and undo must throw PlanError without writing or requesting a refresh.
  SmoothContourSegmentCommand no_polyline(model, 0, 3, {{5, 5}, {6, 6}}, {{7, 7}, {8, 8}});
  SmoothContourSegmentCommand no_level(model, 2, 0, {}, {{1, 1}, {2, 2}});
  SmoothContourMergeCommand no_level_list(model, -1, {}, {});
  for (Command* c : std::initializer_list<Command*>{&no_polyline, &no_level, &no_level_list}) {
    EXPECT_THROW(c->execute(), PlanError);
    EXPECT_THROW(c->undo(), PlanError);
  }
  // The refresh count is still 1: the thrown commands requested no refresh.
  EXPECT_EQ(refreshes, 1);
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(level(static_cast<int>(i)), before[i].polylines);
}

// A smoothing redone or undone after the level's lines moved (another line
// now at the picked place, the level at another place): the command finds
// its own line by its content and writes there, or, when the line is gone,
// refuses through the history (which drops it) and writes over nothing.
TEST_F(SegmentSmoothingTest, CommandsFindTheirLineByContentNotByPlace) {
  // Each kind of shift changes the model between the undo and the redo, so the redo must find the
  // command's line or level again.
  enum class Shift { none, lines_swapped, level_moved, line_gone, level_gone };
  const struct Case {
    const char* what;
    bool merge;  // the list-replacing command
    Shift shift;
    bool applies;
  } cases[] = {
      {"segment, nothing moved", false, Shift::none, true},
      {"segment, another line at its place", false, Shift::lines_swapped, true},
      {"segment, its level at another place", false, Shift::level_moved, true},
      {"segment, its line gone", false, Shift::line_gone, false},
      {"segment, its level gone", false, Shift::level_gone, false},
      {"list, nothing moved", true, Shift::none, true},
      {"list, its level at another place", true, Shift::level_moved, true},
      {"list, lines in another order", true, Shift::lines_swapped, false},
      {"list, a line gone", true, Shift::line_gone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp is called again so every case starts from the same two levels; history.clear drops the
    // commands of earlier cases.
    SetUp();
    history.clear();
    // H below: the loop above stays, one line is replaced; H above: the
    // loop is swept away and the level's list is replaced.
    ASSERT_TRUE(run(plan_segment_smoothing(model, {0, 0, {10, 0}}, {0, 0, {30, 0}}, {20, c.merge ? 5.0 : -5.0}, 2)));
    const std::vector<Polyline> smoothed = level(0);
    const Polyline mine = smoothed[0];
    ASSERT_TRUE(history.undo_last_action());
    const std::vector<Polyline> stored = level(0);
    auto& records = model.elevation_contours;
    switch (c.shift) {
      case Shift::none:
        break;
      case Shift::lines_swapped:
        std::swap(records[0].polylines[0], records[0].polylines[2]);
        break;
      case Shift::level_moved:
        std::swap(records[0], records[1]);
        break;
      case Shift::line_gone:
        records[0].polylines.erase(records[0].polylines.begin());
        break;
      case Shift::level_gone:
        records.erase(records.begin());
        break;
    }
    // The shift is made by direct writes, so touch records it as a change, as other edits would.
    model.touch(ModelList::elevation_contours);
    const auto untouched = records;
    // Swapping the two records moves level 0's record to index 1, where the redo must find and
    // write it.
    const std::size_t level_at = c.shift == Shift::level_moved ? 1 : 0;
    // The cases show the segment command accepting its line anywhere within its level, at any
    // index. The list command, by contrast, refuses once the lines are reordered or one is
    // removed.
    EXPECT_EQ(history.redo_last_action(), c.applies);
    if (!c.applies) {
      // A refused redo drops the command, so nothing is left to undo and last_error holds the
      // reason.
      EXPECT_FALSE(history.can_undo());
      EXPECT_FALSE(history.last_error.isEmpty());
      EXPECT_TRUE(records.size() == untouched.size() &&
                  std::equal(records.begin(), records.end(), untouched.begin(),
                             [](const ElevationContour& a, const ElevationContour& b) {
                               return a.elevation == b.elevation && a.polylines == b.polylines;
                             }));
      continue;
    }
    const std::vector<Polyline>& lines = records[level_at].polylines;
    EXPECT_EQ(records[1 - level_at].polylines, untouched[1 - level_at].polylines);
    if (c.merge) {
      EXPECT_EQ(lines, smoothed);
    } else {
      // The smoothed line where its stored form was; the others as they were.
      std::vector<Polyline> expected = untouched[level_at].polylines;
      *std::find(expected.begin(), expected.end(), stored[0]) = mine;
      EXPECT_EQ(lines, expected);
    }
    ASSERT_TRUE(history.undo_last_action());
    // Undo must also write to the shifted place, giving back the list exactly as it was before the
    // redo.
    EXPECT_EQ(records[level_at].polylines, untouched[level_at].polylines);
  }
}
