#include "surface/structural_lines.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/command_history.h"
#include "surface_fixtures.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

// Builds a line over `picks` and runs its command.
void build_line(PlanModel& m, CommandHistory& h, const std::vector<Point*>& picks) {
  std::optional<StructuralLine> line = make_structural_line(m, picks);
  ASSERT_TRUE(line);
  ASSERT_TRUE(h.execute_command(std::make_unique<CreateStructuralLineCommand>(m, *line)));
}

}  // namespace

TEST(StructuralLineGeneration, SpacingFollowsTheScale) {
  struct Case {
    QString scale;
    double length;
    std::vector<double> at;  // distances of the generated points from the start
  };
  const Case cases[] = {
      {"1000", 5.0, {2.0, 4.0}},
      {"1000", 4.0, {2.0}},
      {"1000", 1.9, {}},
      {"50", 0.35, {0.1, 0.2, 0.3}},
      {"20", 0.25, {0.1, 0.2}},
      {"abc", 5.0, {2.0, 4.0}},
      // A scale that is no number greater than 0 counts as 1:1000.
      {"0", 5.0, {2.0, 4.0}},
      {"-500", 5.0, {2.0, 4.0}},
      {"nan", 5.0, {2.0, 4.0}},
  };
  for (const Case& c : cases) {
    PlanModel m;
    m.survey_scale = c.scale;
    Point* a = add_point(m, "a", 100, 200, 10.0);
    Point* b = add_point(m, "b", 100 + c.length * 0.6, 200 + c.length * 0.8, 20.0);
    const std::optional<StructuralLine> line = make_structural_line(m, {a, b});
    ASSERT_TRUE(line);
    ASSERT_EQ(line->generated.size(), c.at.size()) << c.scale.toStdString() << " " << c.length;
    for (std::size_t k = 0; k < c.at.size(); ++k) {
      const Point* p = line->generated[k];
      EXPECT_EQ(p->name, QStringLiteral("SL_1_0_%1").arg(k + 1));
      EXPECT_NEAR(std::hypot(p->east - 100, p->north - 200), c.at[k], 1e-9);
      EXPECT_NEAR(p->height, 10.0 + 10.0 * c.at[k] / c.length, 1e-9);
      EXPECT_TRUE(p->annotation.isEmpty());
    }
    EXPECT_EQ(m.points.size(), 2u);  // nothing joins the list before the command runs
  }
}

TEST(StructuralLineGeneration, RepeatedPicksAndTooFewPicks) {
  PlanModel m;
  Point* a = add_point(m, "a", 0, 0);
  Point* b = add_point(m, "b", 5, 0);
  EXPECT_FALSE(make_structural_line(m, {a}));
  EXPECT_FALSE(make_structural_line(m, {}));
  const std::optional<StructuralLine> line = make_structural_line(m, {a, a, b});
  ASSERT_TRUE(line);
  EXPECT_EQ(line->base, (std::vector<Point*>{a, a, b}));
  EXPECT_EQ(names(line->generated), (std::vector<QString>{"SL_1_1_1", "SL_1_1_2"}));  // segment 0 has no length
}

// A segment to a point at infinity, at no number or so far off that its count
// of steps is no integer gets no points; the other segments keep theirs.
TEST(StructuralLineGeneration, SegmentsWithoutACountableLengthGetNoPoints) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double far : {inf, -inf, nan, 1e300, 2e19}) {
    SCOPED_TRACE(far);
    PlanModel m;
    Point* a = add_point(m, "a", 0, 0);
    Point* b = add_point(m, "b", 5, 0);
    Point* c = add_point(m, "c", far, 0);
    const std::optional<StructuralLine> line = make_structural_line(m, {a, b, c});
    ASSERT_TRUE(line);
    EXPECT_EQ(names(line->generated), (std::vector<QString>{"SL_1_0_1", "SL_1_0_2"}));
  }
}

TEST(StructuralLineCommands, DeletedLinesNeverLendTheirNamesToLiveOnes) {
  PlanModel m;
  CommandHistory h;
  Point* a = add_point(m, "a", 0, 0);
  Point* b = add_point(m, "b", 4, 0);
  Point* c = add_point(m, "c", 0, 10);
  Point* d = add_point(m, "d", 4, 10);
  build_line(m, h, {a, b});
  build_line(m, h, {c, d});
  EXPECT_EQ(names(m.points), (std::vector<QString>{"a", "b", "c", "d", "SL_1_0_1", "SL_2_0_1"}));
  ASSERT_TRUE(h.execute_command(std::make_unique<DeleteStructuralLineCommand>(m, 0, m.structural_lines[0])));
  build_line(m, h, {a, c});
  ASSERT_EQ(m.structural_lines.size(), 2u);
  EXPECT_TRUE(m.structural_lines[1].generated[0]->name.startsWith("SL_3_"));

  // Deleting the second line now leaves the third line's points alone.
  ASSERT_TRUE(h.execute_command(std::make_unique<DeleteStructuralLineCommand>(m, 0, m.structural_lines[0])));
  EXPECT_EQ(names(m.points),
            (std::vector<QString>{"a", "b", "c", "d", "SL_3_0_1", "SL_3_0_2", "SL_3_0_3", "SL_3_0_4"}));
}

TEST(StructuralLineCommands, DeleteSweepsCopiesAndUndoPutsEveryPointBack) {
  PlanModel m;
  CommandHistory h;
  Point* a = add_point(m, "a", 0, 0);
  Point* b = add_point(m, "b", 4, 0);
  build_line(m, h, {a, b});
  Point* generated = m.structural_lines[0].generated[0];
  // A reopened project holds a copy of the generated point (same name and
  // place), and an unrelated point of the same name elsewhere.
  Point* copy = m.new_point(generated->name, generated->north, generated->east, generated->height);
  Point* namesake = m.new_point(generated->name, 50.0, 50.0, 0.0);
  m.points.insert(m.points.begin() + 1, copy);
  m.points.push_back(namesake);
  const std::vector<Point*> before = m.points;

  ASSERT_TRUE(h.execute_command(std::make_unique<DeleteStructuralLineCommand>(m, 0, m.structural_lines[0])));
  EXPECT_EQ(m.points, (std::vector<Point*>{a, b, namesake}));
  EXPECT_TRUE(m.structural_lines.empty());
  EXPECT_TRUE(m.project_dirty);

  h.undo_last_action();
  EXPECT_EQ(m.points, before);  // every removed point at its former place
  ASSERT_EQ(m.structural_lines.size(), 1u);
  h.redo_last_action();
  EXPECT_EQ(m.points, (std::vector<Point*>{a, b, namesake}));
  h.undo_last_action();
  EXPECT_EQ(m.points, before);
  EXPECT_EQ(m.structural_lines[0].generated[0], generated);

  // Undo of the creation takes the line and its points away once more.
  h.undo_last_action();
  EXPECT_TRUE(m.structural_lines.empty());
  EXPECT_EQ(m.points, (std::vector<Point*>{a, copy, b, namesake}));
}

TEST(StructuralLineCommands, DeleteRefusesARecordThatIsNotAtItsIndex) {
  PlanModel m;
  CommandHistory h;
  Point* a = add_point(m, "a", 0, 0);
  Point* b = add_point(m, "b", 4, 0);
  build_line(m, h, {a, b});
  const StructuralLine rec = m.structural_lines[0];
  EXPECT_FALSE(h.execute_command(std::make_unique<DeleteStructuralLineCommand>(m, 3, rec)));
  EXPECT_EQ(m.structural_lines.size(), 1u);
  EXPECT_EQ(m.points.size(), 3u);
}

TEST(StructuralLinePick, NearestBaseSegmentWithinTenPixelsTiesToTheEarlier) {
  PlanModel m;
  Point* a = add_point(m, "a", 0, 0);
  Point* b = add_point(m, "b", 100, 0);
  Point* c = add_point(m, "c", 0, 20);
  Point* d = add_point(m, "d", 100, 20);
  StructuralLine cliff;
  cliff.type = "cliff";
  cliff.upper = {a, b};
  std::vector<StructuralLine> lines{cliff, {{a, b}, {}, {}, {}, {}}, {{c, d}, {}, {}, {}, {}}};
  auto to_screen = [](const Point& p) { return QPointF(p.east, -p.north); };  // 1 px per metre, y down
  EXPECT_EQ(pick_structural_line(lines, to_screen, {50, -10}), 1);            // exactly between: the earlier line
  EXPECT_EQ(pick_structural_line(lines, to_screen, {50, -12}), 2);
  EXPECT_EQ(pick_structural_line(lines, to_screen, {110, 0}), 1);  // past the end, 10 px from it
  EXPECT_EQ(pick_structural_line(lines, to_screen, {111, 0}), std::nullopt);
  EXPECT_EQ(pick_structural_line({cliff}, to_screen, {50, 0}), std::nullopt);
}

// The creation lists each generated point once, in line order, whatever the
// point list already holds, and its undo takes exactly those points away.
// Points made between the generated ones (in the store, between them in
// memory) and a generated point given twice must not confuse it.
TEST(StructuralLineCommands, CreationListsEachGeneratedPointOnce) {
  struct Case {
    const char* name;
    std::vector<int> listed_before;  // generated points already in the list
    bool repeated = false;           // the record names its first point twice
  };
  const std::vector<Case> cases = {
      {"none listed", {}},
      {"some listed", {1, 3}},
      {"all listed", {0, 1, 2, 3}},
      {"one given twice", {}, true},
      {"one given twice and listed", {0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanModel m;
    CommandHistory h;
    Point* a = add_point(m, "a", 0, 0);
    StructuralLine rec;
    rec.base = {a};
    std::vector<Point*> others;
    for (int k = 0; k < 4; ++k) {
      rec.generated.push_back(m.new_point(QStringLiteral("SL_1_0_%1").arg(k + 1), 0.0, 1.0 + k, 0.0));
      others.push_back(add_point(m, "o", 10.0 + k, 10.0));  // made in between, listed
    }
    Point* b = add_point(m, "b", 9, 0);
    rec.base.push_back(b);
    if (c.repeated) rec.generated.push_back(rec.generated[0]);
    for (int k : c.listed_before) m.points.push_back(rec.generated[static_cast<std::size_t>(k)]);
    const std::vector<Point*> before = m.points;

    ASSERT_TRUE(h.execute_command(std::make_unique<CreateStructuralLineCommand>(m, rec)));
    std::vector<Point*> expected = before;
    for (std::size_t k = 0; k < 4; ++k) {
      if (std::find(before.begin(), before.end(), rec.generated[k]) == before.end())
        expected.push_back(rec.generated[k]);
    }
    EXPECT_EQ(m.points, expected);

    h.undo_last_action();
    std::vector<Point*> without = before;
    without.erase(
        std::remove_if(
            without.begin(), without.end(),
            [&](Point* p) { return std::find(rec.generated.begin(), rec.generated.end(), p) != rec.generated.end(); }),
        without.end());
    EXPECT_EQ(m.points, without);
    h.redo_last_action();
    std::vector<Point*> again = without;
    for (std::size_t k = 0; k < 4; ++k) again.push_back(rec.generated[k]);
    EXPECT_EQ(m.points, again);
  }
}
