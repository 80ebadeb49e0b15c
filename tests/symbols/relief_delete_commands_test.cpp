// Deleting relief symbols through the history: which record goes, where it
// comes back, the cliff's bookkeeping record, and a bad index.
#include "symbols/relief_delete_commands.h"

#include <gtest/gtest.h>

#include "core/command_history.h"
#include "core/plan_model.h"
#include "surface/surface_fixtures.h"

using namespace karvel;
using karvel::testing::add_point;

namespace {

class ReliefDeleteTest : public ::testing::Test {
 protected:
  // Three symbols of the kind, told apart by their upper point.
  void fill(ReliefKind kind) {
    // Points at east 0, 10 and 20. Each symbol uses the same point as its upper and lower edge and
    // has one stroke.
    for (int i = 0; i < 3; ++i) {
      Point* p = add_point(model, QString::number(i), i * 10.0, 0.0);
      uppers.push_back(p);
      model.relief(kind).push_back(ReliefSymbol{{p}, {p}, {{0, 0, 1, 1}}, {}});
    }
  }
  std::vector<Point*> order(ReliefKind kind) const {
    std::vector<Point*> out;
    // at(0) throws if a symbol has no upper point.
    for (const ReliefSymbol& s : model.relief(kind)) out.push_back(s.upper.at(0));
    return out;
  }
  // A record with only a type and one upper point, which serves as a marker for telling records
  // apart.
  static StructuralLine line(const char* type, Point* marker) {
    StructuralLine l;
    l.type = QString::fromUtf8(type);
    l.upper = {marker};
    return l;
  }
  std::vector<std::pair<QString, Point*>> lines() const {
    std::vector<std::pair<QString, Point*>> out;
    for (const StructuralLine& l : model.structural_lines) out.emplace_back(l.type, l.upper.at(0));
    return out;
  }
  // Each step must show a new revision and mark the project dirty.
  void expect_changed(const char* step) {
    EXPECT_GT(model.revision(ModelList::relief_symbols), revision) << step;
    EXPECT_TRUE(model.project_dirty) << step;
    // Starts the next step from the new revision with a clean flag, so each step must change both
    // again.
    revision = model.revision(ModelList::relief_symbols);
    model.project_dirty = false;
  }

  PlanModel model;
  CommandHistory history;
  std::vector<Point*> uppers;
  // Starts at 0, so the first step needs any positive revision.
  std::uint64_t revision = 0;
};

}  // namespace

TEST_F(ReliefDeleteTest, EachKindRemovesAtItsIndexAndUndoPutsTheSameRecordBack) {
  const struct {
    ReliefKind kind;
    const char* name;
  } kinds[] = {{ReliefKind::slope, "Удалить откос"},
               {ReliefKind::slope_fortified, "Удалить откос укреплённый"},
               {ReliefKind::cliff, "Удалить обрыв"},
               {ReliefKind::rock, "Удалить скалу"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    // The fixture is shared by all loop passes, so the lists and the upper-point list are reset
    // for each kind. Points added earlier remain in the model.
    model.relief_lists = {};
    uppers.clear();
    fill(k.kind);
    const std::vector<Point*> before = order(k.kind);
    // Index 1 is the middle of the three symbols.
    ASSERT_TRUE(history.execute_command(make_relief_delete_command(model, k.kind, 1)));
    EXPECT_EQ(history.top_undo()->name(), QString::fromUtf8(k.name));
    EXPECT_EQ(order(k.kind), (std::vector<Point*>{uppers[0], uppers[2]}));
    expect_changed("execute");
    ASSERT_TRUE(history.undo_last_action());
    EXPECT_EQ(order(k.kind), before);
    // The restored symbol still has its one stroke, so it is the deleted record, not a rebuilt
    // one.
    EXPECT_EQ(model.relief(k.kind)[1].strokes.size(), 1u);
    expect_changed("undo");
    ASSERT_TRUE(history.redo_last_action());
    EXPECT_EQ(order(k.kind), (std::vector<Point*>{uppers[0], uppers[2]}));
    expect_changed("redo");
    ASSERT_TRUE(history.undo_last_action());
    EXPECT_EQ(order(k.kind), before);
    // The other kinds' lists are not touched.
    for (ReliefKind other : kReliefKinds)
      if (other != k.kind) EXPECT_TRUE(model.relief(other).empty());
  }
}

TEST_F(ReliefDeleteTest, AnIndexOutsideTheListRecordsNothing) {
  fill(ReliefKind::slope);
  model.structural_lines.push_back(line("cliff", uppers[0]));
  for (ReliefKind kind : kReliefKinds) {
    // For slope, 3 equals the list size, one past the last index. The other kinds' lists are
    // empty, so even 0 is out of range.
    const std::size_t index = kind == ReliefKind::slope ? 3 : 0;
    EXPECT_FALSE(history.execute_command(make_relief_delete_command(model, kind, index)));
  }
  EXPECT_TRUE(history.undo_stack.empty());
  EXPECT_EQ(model.relief(ReliefKind::slope).size(), 3u);
  // Nor does the cliff's command take a bookkeeping record when it has no cliff.
  EXPECT_EQ(model.structural_lines.size(), 1u);
  // Refused commands leave the project's dirty flag unset.
  EXPECT_FALSE(model.project_dirty);
}

TEST_F(ReliefDeleteTest, TheCliffTakesTheFirstCliffRecordAndUndoAppendsIt) {
  fill(ReliefKind::cliff);
  Point* a = uppers[0];
  Point* b = uppers[1];
  Point* plain = uppers[2];
  // Two cliff records, for a and b, sit among plain records.
  model.structural_lines = {line("", plain), line("cliff", a), line("", plain), line("cliff", b)};
  ASSERT_TRUE(history.execute_command(std::make_unique<CliffDeleteCommand>(model, 0)));
  // Deleting cliff symbol 0 removes the first cliff record, a.
  EXPECT_EQ(lines(), (std::vector<std::pair<QString, Point*>>{{"", plain}, {"", plain}, {"cliff", b}}));
  ASSERT_TRUE(history.undo_last_action());
  // Undo puts a back at the end of the list, not where it was.
  EXPECT_EQ(lines(), (std::vector<std::pair<QString, Point*>>{{"", plain}, {"", plain}, {"cliff", b}, {"cliff", a}}));
  ASSERT_TRUE(history.redo_last_action());
  // Redo again removes the first cliff record, which is now b. The record is chosen by position,
  // so a stays.
  EXPECT_EQ(lines(), (std::vector<std::pair<QString, Point*>>{{"", plain}, {"", plain}, {"cliff", a}}));
  ASSERT_TRUE(history.undo_last_action());
  // The final undo appends b, bringing the count back to 4.
  EXPECT_EQ(lines().size(), 4u);

  // Without a cliff record the symbol still goes, and undo adds no record.
  model.structural_lines = {line("", plain)};
  // After the earlier undo the cliff list holds three symbols, so index 2 is the last one.
  ASSERT_TRUE(history.execute_command(std::make_unique<CliffDeleteCommand>(model, 2)));
  EXPECT_EQ(model.relief(ReliefKind::cliff).size(), 2u);
  ASSERT_TRUE(history.undo_last_action());
  EXPECT_EQ(lines(), (std::vector<std::pair<QString, Point*>>{{"", plain}}));
  EXPECT_EQ(model.relief(ReliefKind::cliff).size(), 3u);
}
