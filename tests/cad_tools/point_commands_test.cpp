/*
 * Drives point commands through a CommandHistory against a PlanModel: creating a point, editing
 * its height, and deleting lists of points. Each case checks what execute, undo and redo do to the
 * point list, to its revision, and to the refresh callback. The fixture fills the model with five
 * named points plus b2, a second point named "b" at the same place, so the tests can tell removal
 * by identity apart from removal by name. The last test covers undo_point_creation, which undoes a
 * creation together with the entries marked as following it.
 */
#include "cad_tools/point_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "test_support.h"

using namespace karvel;
using karvel::testing::ProbeCommand;

namespace {

// Six points; "b" and "b2" share name and position but are different points.
class PointCommands : public ::testing::Test {
 protected:
  // Points a to e come first and b2 last. All six share the coordinates 1, 1, 1, so only the
  // pointer tells b from b2. Every refresh request raises the counter that the delete test reads.
  PointCommands() {
    for (const char* n : {"a", "b", "c", "d", "e"}) add(n);
    b2 = m.new_point(QStringLiteral("b"), 1.0, 1.0, 1.0);
    m.points.push_back(b2);
    m.on_refresh_requested = [this] { ++refreshes; };
  }
  Point* add(const char* name) {
    Point* p = m.new_point(QString::fromLatin1(name), 1.0, 1.0, 1.0);
    m.points.push_back(p);
    return p;
  }
  Point* at(std::size_t i) const { return m.points[i]; }
  // This is the revision of the points list; each execute and undo must raise it.
  std::uint64_t revision() const { return m.revision(ModelList::points); }

  PlanModel m;
  CommandHistory h;
  Point* b2 = nullptr;
  int refreshes = 0;
};

}  // namespace

TEST_F(PointCommands, CreateAppendsAndUndoTakesOutThatVeryPoint) {
  const std::vector<Point*> before = m.points;
  Point* twin = m.new_point(QStringLiteral("b"), 1.0, 1.0, 1.0);  // same as "b" and b2 but a new object
  auto create = std::make_unique<CreatePointCommand>(m, twin);
  EXPECT_EQ(create->name(), QStringLiteral("Создать точку b"));
  // The reference is taken before the unique_ptr moves into the history, which then owns the
  // command. c is used further down to call undo directly, outside the history.
  CreatePointCommand& c = *create;
  std::uint64_t r = revision();
  // Executing appends the very object passed in and raises the points revision.
  ASSERT_TRUE(h.execute_command(std::move(create)));
  EXPECT_EQ(m.points.back(), twin);
  EXPECT_GT(revision(), r);

  r = revision();
  // Undo removes that object, not the other points named "b", and the list matches the fixture's
  // six again.
  ASSERT_TRUE(h.undo_last_action());
  EXPECT_EQ(m.points, before);
  EXPECT_GT(revision(), r);
  ASSERT_TRUE(h.redo_last_action());
  EXPECT_EQ(m.points.back(), twin);

  // Taken away meanwhile by another command: undo changes nothing.
  ASSERT_TRUE(h.execute_command(std::make_unique<DeleteSelectedPointsCommand>(m, std::vector<Point*>{twin})));
  // This undo is called straight on the command, not through the history, so the deletion stays on
  // the undo stack above it.
  c.undo();
  EXPECT_EQ(m.points, before);

  // A creation that fails (here its repaint request) is not recorded and leaves no point behind.
  m.on_refresh_requested = [] { throw std::runtime_error("the view is gone"); };
  // execute_command reports false when the command throws. Because the list still equals before,
  // the failed creation left no twin appended.
  EXPECT_FALSE(h.execute_command(std::make_unique<CreatePointCommand>(m, twin)));
  EXPECT_EQ(m.points, before);
  // Cleared so the throwing callback reaches no later call in this test.
  m.on_refresh_requested = nullptr;
}

TEST_F(PointCommands, HeightEditRestoresTheExactHeightAndRefusesNonNumbers) {
  Point* p = at(2);
  // A value with many digits, so that undo must restore the exact stored double and not a rounded
  // one.
  p->height = 101.23456789;
  auto edit = std::make_unique<EditPointHeightCommand>(m, p, 99.125);
  EXPECT_EQ(edit->name(), QStringLiteral("Изменить высоту"));
  std::uint64_t r = revision();
  ASSERT_TRUE(h.execute_command(std::move(edit)));
  EXPECT_EQ(p->height, 99.125);
  EXPECT_GT(revision(), r);
  r = revision();
  ASSERT_TRUE(h.undo_last_action());
  EXPECT_EQ(p->height, 101.23456789);
  EXPECT_GT(revision(), r);

  // NaN and infinity are refused: execute_command returns false and the height stays unchanged.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(h.execute_command(std::make_unique<EditPointHeightCommand>(m, p, bad)));
    EXPECT_EQ(p->height, 101.23456789);
  }
  // A null point is refused by both commands. The undo stack ends empty because the one accepted
  // edit was undone above and no refused command was pushed.
  EXPECT_FALSE(h.execute_command(std::make_unique<EditPointHeightCommand>(m, nullptr, 1.0)));
  EXPECT_FALSE(h.execute_command(std::make_unique<CreatePointCommand>(m, nullptr)));
  EXPECT_EQ(h.undo_stack.size(), 0u);
}

TEST_F(PointCommands, DeleteUndoRestoresOrderAndIdentityAndRedoDeletesTheSame) {
  const std::vector<Point*> before = m.points;
  Point* gone_meanwhile = at(3);  // "d"
  // Listed out of order, with b2 (not "b") and a point that left before.
  const std::vector<Point*> listed{b2, at(4), gone_meanwhile, at(0)};
  // Deleting d first means one listed point is no longer in the model when the main deletion runs.
  ASSERT_TRUE(h.execute_command(std::make_unique<DeleteSelectedPointsCommand>(m, std::vector<Point*>{gone_meanwhile})));
  const std::vector<Point*> without_d = m.points;

  // Both delete commands run through the same sequence. Their names count all four listed points,
  // including the one already gone.
  for (bool in_rect : {false, true}) {
    CommandPtr del = in_rect ? CommandPtr(std::make_unique<DeletePointsInRectCommand>(m, listed))
                             : CommandPtr(std::make_unique<DeleteSelectedPointsCommand>(m, listed));
    EXPECT_EQ(del->name(),
              in_rect ? QStringLiteral("Удалить 4 точек в контуре") : QStringLiteral("Удалить 4 выбранных точек"));
    const int refreshes_before = refreshes;
    ASSERT_TRUE(h.execute_command(std::move(del)));
    // b2 and the points at 0 and 4 go. before[1] ("b") and before[2] ("c") remain, and d had left
    // earlier.
    EXPECT_EQ(m.points, (std::vector<Point*>{before[1], before[2]}));  // "b" stays, b2 went
    ASSERT_TRUE(h.undo_last_action());
    // Undo puts the removed points back in their old places and order, giving the list without d.
    EXPECT_EQ(m.points, without_d);
    ASSERT_TRUE(h.redo_last_action());
    EXPECT_EQ(m.points, (std::vector<Point*>{before[1], before[2]}));
    ASSERT_TRUE(h.undo_last_action());
    EXPECT_EQ(m.points, without_d);
    // Execute, redo and the two undos each request one refresh, which makes four.
    EXPECT_EQ(refreshes - refreshes_before, 4);
  }
  // This last undo reverses the earlier deletion of d, bringing back all six points.
  ASSERT_TRUE(h.undo_last_action());
  EXPECT_EQ(m.points, before);
}

// The create-point tool's Undo: a creation with the automatic steps that
// followed it goes back as one.
TEST_F(PointCommands, UndoPointCreationTakesItsFollowUpsWithIt) {
  const std::vector<Point*> before = m.points;
  Point* first = m.new_point(QStringLiteral("7"), 2.0, 2.0, 0.0);
  Point* second = m.new_point(QStringLiteral("8"), 3.0, 3.0, 0.0);
  ASSERT_TRUE(h.execute_command(std::make_unique<CreatePointCommand>(m, first)));
  ASSERT_TRUE(h.execute_command(std::make_unique<CreatePointCommand>(m, second)));
  const Command* creation = h.top_undo();
  // ProbeCommand entries marked with follows form the chain: second creation, then insert, then
  // patch.
  auto insert = std::make_unique<ProbeCommand>(QStringLiteral("TIN insert"));
  insert->follows = creation;
  const Command* insert_ptr = insert.get();
  ASSERT_TRUE(h.execute_command(std::move(insert)));
  auto patch = std::make_unique<ProbeCommand>(QStringLiteral("contour patch"));
  patch->follows = insert_ptr;
  ASSERT_TRUE(h.execute_command(std::move(patch)));

  // point_creation_on_top looks past the marked entries above it to the creation beneath them.
  EXPECT_EQ(point_creation_on_top(h), creation);
  // Undo returns the point whose creation was undone. All three entries of the chain move to redo,
  // leaving only the first creation on the undo stack.
  EXPECT_EQ(undo_point_creation(h), second);
  EXPECT_EQ(h.undo_stack.size(), 1u);
  EXPECT_EQ(h.redo_stack.size(), 3u);
  // The first creation has no follow-ups, so it is undone alone, and the list is back to the
  // fixture's six.
  EXPECT_EQ(undo_point_creation(h), first);
  EXPECT_EQ(m.points, before);
  EXPECT_EQ(undo_point_creation(h), nullptr);  // nothing left

  // An unmarked entry on top, or one marked for another creation, blocks it.
  ASSERT_TRUE(h.execute_command(std::make_unique<CreatePointCommand>(m, first)));
  const Command* first_creation = h.top_undo();
  // An unmarked entry on top blocks the undo. After that entry is undone, second is created again,
  // followed by an entry marked for the first creation instead.
  ASSERT_TRUE(h.execute_command(std::make_unique<ProbeCommand>(QStringLiteral("other"))));
  EXPECT_EQ(undo_point_creation(h), nullptr);
  ASSERT_TRUE(h.undo_last_action());
  ASSERT_TRUE(h.execute_command(std::make_unique<CreatePointCommand>(m, second)));
  auto stray = std::make_unique<ProbeCommand>(QStringLiteral("stray"));
  stray->follows = first_creation;
  ASSERT_TRUE(h.execute_command(std::move(stray)));
  // The follow-up names a different creation, so nothing is undone and second stays last.
  EXPECT_EQ(undo_point_creation(h), nullptr);
  EXPECT_EQ(m.points.back(), second);

  // A follow-up whose undo fails stops it before the creation.
  PlanModel n;
  CommandHistory g;
  Point* p = n.new_point(QStringLiteral("1"), 0.0, 0.0, 0.0);
  ASSERT_TRUE(g.execute_command(std::make_unique<CreatePointCommand>(n, p)));
  auto failing = std::make_unique<ProbeCommand>(QStringLiteral("fails"), false, true);
  failing->follows = g.top_undo();
  ASSERT_TRUE(g.execute_command(std::move(failing)));
  // Null is returned and p is still the only point, so the creation beneath the failed follow-up
  // was left in place.
  EXPECT_EQ(undo_point_creation(g), nullptr);
  EXPECT_EQ(n.points, std::vector<Point*>{p});
}
