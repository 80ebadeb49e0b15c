// Relief symbols made from picked edges and stored through the history:
// which kinds make a symbol of which edges, and what create, undo and redo
// leave in the relief lists and in the cliff's bookkeeping record.
#include "symbols/relief_commands.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/command_history.h"
#include "core/plan_model.h"
#include "surface/structural_lines.h"
#include "surface/surface_fixtures.h"

using namespace karvel;
using karvel::testing::add_point;

namespace {

// True only when every stroke end, circle centre and radius is finite. The zero-length lower-edge
// cases below must still give usable numbers.
bool finite(const ReliefSymbol& s) {
  for (const HachureStroke& h : s.strokes)
    if (!std::isfinite(h.e1) || !std::isfinite(h.n1) || !std::isfinite(h.e2) || !std::isfinite(h.n2)) return false;
  for (const FortifiedCircle& c : s.circles)
    if (!std::isfinite(c.e) || !std::isfinite(c.n) || !std::isfinite(c.r)) return false;
  return true;
}

// at() names each point one past the current point count ("1", "2", ...), so names never repeat.
// The arguments are east, then north.
class ReliefCommandsTest : public ::testing::Test {
 protected:
  Point* at(double east, double north) {
    return add_point(model, QString::number(model.points.size() + 1), east, north);
  }
  PlanModel model;
  CommandHistory history;
};

}  // namespace

// Upper edge along north = 5, lower along north = 0, at 1:1000 (k = 1).
TEST_F(ReliefCommandsTest, EachKindMakesItsSymbolOrNoneFromTheEdges) {
  Point* u0 = at(0, 5);
  Point* u10 = at(10, 5);
  // Makes a 1 m upper edge, shorter than the 2 m sample spacing at k = 1.
  Point* u1 = at(1, 5);
  Point* l0 = at(0, 0);
  Point* l10 = at(10, 0);
  // The same pointer as l0, so a lower edge built from both has no length.
  Point* l0_again = l0;
  struct Case {
    const char* what;
    ReliefKind kind;
    std::vector<Point*> upper, lower;
    // Along a 10 m edge, samples every 2 m fall at 0, 2, ..., 10, giving 6 strokes. The fortified
    // slope puts a dot on strokes 1, 3 and 5, giving 3.
    std::optional<std::size_t> strokes;  // none: no symbol
    std::size_t circles;
  };
  const Case cases[] = {
      {"cliff, 10 m edges", ReliefKind::cliff, {u0, u10}, {l0, l10}, 6, 0},
      {"rock, 10 m edges", ReliefKind::rock, {u0, u10}, {l0, l10}, 6, 0},
      {"slope, 10 m edges", ReliefKind::slope, {u0, u10}, {l0, l10}, 6, 0},
      {"fortified slope: a dot on each odd stroke", ReliefKind::slope_fortified, {u0, u10}, {l0, l10}, 6, 3},
      {"cliff, upper edge under the spacing: no strokes", ReliefKind::cliff, {u0, u1}, {l0, l10}, 0, 0},
      {"rock, upper edge under the spacing: none", ReliefKind::rock, {u0, u1}, {l0, l10}, std::nullopt, 0},
      {"slope, upper edge under the spacing: its two ends", ReliefKind::slope, {u0, u1}, {l0, l10}, 2, 0},
      {"cliff, lower edge of no length: none", ReliefKind::cliff, {u0, u10}, {l0, l0_again}, std::nullopt, 0},
      {"rock, lower edge of no length: none", ReliefKind::rock, {u0, u10}, {l0, l0_again}, std::nullopt, 0},
      {"slope, lower edge of no length: all aimed at it", ReliefKind::slope, {u0, u10}, {l0, l0_again}, 6, 0},
      {"fortified, lower edge of no length", ReliefKind::slope_fortified, {u0, u10}, {l0, l0_again}, 6, 3},
      {"an upper edge of one point: none", ReliefKind::slope, {u0}, {l0, l10}, std::nullopt, 0},
      {"a lower edge of one point: none", ReliefKind::cliff, {u0, u10}, {l0}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<ReliefSymbol> s = make_relief_symbol(c.kind, c.upper, c.lower, 1.0);
    ASSERT_EQ(s.has_value(), c.strokes.has_value());
    if (!s) continue;
    // Compares pointers: the symbol must keep the very points that were picked, not copies.
    EXPECT_EQ(s->upper, c.upper);  // the very picked points
    EXPECT_EQ(s->lower, c.lower);
    EXPECT_EQ(s->strokes.size(), *c.strokes);
    EXPECT_EQ(s->circles.size(), c.circles);
    EXPECT_TRUE(finite(*s));
    for (const HachureStroke& h : s->strokes) EXPECT_DOUBLE_EQ(h.n1, 5.0);  // every stroke starts on the upper edge
  }
  // Every slope stroke over a point-like lower edge points at that point.
  const ReliefSymbol aimed = *make_relief_symbol(ReliefKind::slope, {u0, u10}, {l0, l0}, 1.0);
  for (const HachureStroke& h : aimed.strokes) {
    // Cross product of the stroke direction with the vector from its start to (0, 0); zero means
    // the point lies on the stroke's line. For a start at (10, 5) and direction (-10t, -5t):
    // (-10t)(-5) - (-5t)(-10) = 50t - 50t = 0.
    const double cross = (h.e2 - h.e1) * (0.0 - h.n1) - (h.n2 - h.n1) * (0.0 - h.e1);
    EXPECT_NEAR(cross, 0.0, 1e-9);
  }
}

TEST_F(ReliefCommandsTest, CreateUndoAndRedoRestoreTheListsAndTheCliffRecord) {
  const std::vector<Point*> upper{at(0, 5), at(10, 5)};
  const std::vector<Point*> lower{at(0, 0), at(10, 0)};
  // An existing structural line with base points. Creates, undos and redos must leave it as it is.
  StructuralLine plain;
  plain.base = {upper[0], lower[0]};
  model.structural_lines.push_back(plain);

  // One history serves all kinds, so undo entries pile up across the loop.
  for (ReliefKind kind : kReliefKinds) {
    SCOPED_TRACE(relief_row_id(kind));
    const bool cliff = kind == ReliefKind::cliff;
    std::vector<ReliefSymbol>& list = model.relief(kind);
    // One symbol of the kind first, so that the new one goes at index 1.
    ASSERT_TRUE(history.execute_command(
        std::make_unique<CreateReliefCommand>(model, kind, *make_relief_symbol(kind, upper, lower, 1.0))));
    // Counted after the first create, which for a cliff has already added its record, so only the
    // second create's record is measured.
    const std::size_t lines_before = model.structural_lines.size();
    // The reversed upper edge tells this symbol apart from the first one at index 0.
    ReliefSymbol second = *make_relief_symbol(kind, {upper[1], upper[0]}, lower, 1.0);
    // Taken before the move, because the symbol is not read again after it is handed over.
    const std::size_t strokes = second.strokes.size();
    // Clears the dirty flag and notes the revision, so the create itself must set one and raise
    // the other.
    model.project_dirty = false;
    const std::uint64_t relief_revision = model.revision(ModelList::relief_symbols);
    ASSERT_TRUE(history.execute_command(std::make_unique<CreateReliefCommand>(model, kind, std::move(second))));
    EXPECT_EQ(history.top_undo()->row_id, QString::fromUtf8(relief_row_id(kind)));
    EXPECT_TRUE(model.project_dirty);
    EXPECT_GT(model.revision(ModelList::relief_symbols), relief_revision);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].upper, (std::vector<Point*>{upper[1], upper[0]}));
    EXPECT_EQ(list[1].strokes.size(), strokes);
    ASSERT_EQ(model.structural_lines.size(), lines_before + (cliff ? 1 : 0));
    if (cliff) {
      const StructuralLine& record = model.structural_lines.back();
      EXPECT_EQ(record.type, QStringLiteral("cliff"));
      EXPECT_EQ(record.upper, list[1].upper);
      EXPECT_EQ(record.lower, list[1].lower);
      EXPECT_TRUE(record.base.empty());  // every structural-line reader sees an empty line
      EXPECT_TRUE(record.generated.empty());
    }

    // Two rounds check that undo and redo can be repeated and give the same lists each time.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(history.undo_last_action());
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0].upper, upper);  // the earlier symbol stays
      EXPECT_EQ(model.structural_lines.size(), lines_before);
      EXPECT_TRUE(same_structural_line(model.structural_lines.front(), plain));
      ASSERT_TRUE(history.redo_last_action());
      ASSERT_EQ(list.size(), 2u);
      EXPECT_EQ(list[1].upper.front(), upper[1]);
      EXPECT_EQ(model.structural_lines.size(), lines_before + (cliff ? 1 : 0));
    }
  }
  // Each round ends on a redo, so the top command is the second create of the last kind iterated.
  EXPECT_EQ(history.top_undo()->name(), QStringLiteral("Создать откос укреплённый"));
  // Undoing everything leaves the lists as they were before the first create.
  while (history.can_undo()) ASSERT_TRUE(history.undo_last_action());
  for (ReliefKind kind : kReliefKinds) EXPECT_TRUE(model.relief(kind).empty());
  ASSERT_EQ(model.structural_lines.size(), 1u);
  EXPECT_TRUE(same_structural_line(model.structural_lines[0], plain));
}
