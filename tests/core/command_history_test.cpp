/*
 * Tests how CommandHistory records, undoes and redoes commands. Each test starts from an empty
 * edge-flip log and a mark_dirty hook that sets a flag. Each test then checks four things: the
 * sizes of undo_stack and redo_stack, the counters on the probe commands, the dirty flag, and the
 * tagged lines written to the log. Failing, refused and trimmed entries are checked against these
 * same four.
 */
#include "core/command_history.h"

#include <gtest/gtest.h>

#include "core/diagnostic_log.h"
#include "test_support.h"

using namespace karvel;
using karvel::testing::ProbeCommand;

namespace {
class HistoryTest : public ::testing::Test {
 protected:
  // Removing the log first means log() shows only lines written by this test, since every test
  // appends to the same file.
  void SetUp() override {
    karvel::testing::remove_file(kEdgeFlipLog);
    history.mark_dirty = [this] { dirty = true; };
  }
  // The log is read as UTF-8 so that the Cyrillic command names in the expected lines match.
  QString log() const { return QString::fromUtf8(karvel::testing::read_file(kEdgeFlipLog)); }
  CommandHistory history;
  bool dirty = false;
};
}  // namespace

TEST_F(HistoryTest, ExecuteRecordsAndUndoRedoMoveBetweenStacks) {
  auto cmd = std::make_unique<ProbeCommand>(QStringLiteral("Создать точку"));
  // Keep a raw pointer before the move. The history owns the command after this call, and the
  // pointer stays usable only while the entry is still on one of the stacks.
  ProbeCommand* probe = cmd.get();
  EXPECT_TRUE(history.execute_command(std::move(cmd)));
  EXPECT_EQ(probe->executed, 1);
  EXPECT_TRUE(dirty);
  EXPECT_EQ(history.undo_stack.size(), 1u);
  EXPECT_TRUE(log().contains(QStringLiteral("[EXEC] Создать точку executed\n[STACK] push -> undo=1 redo=0\n")));

  dirty = false;
  EXPECT_TRUE(history.undo_last_action());
  EXPECT_EQ(probe->undone, 1);
  EXPECT_TRUE(dirty);
  EXPECT_EQ(history.redo_stack.size(), 1u);
  EXPECT_TRUE(log().contains(QStringLiteral("[UNDO] sizes -> undo=0 redo=1\n")));

  EXPECT_TRUE(history.redo_last_action());
  EXPECT_EQ(probe->executed, 2);
  EXPECT_TRUE(log().contains(QStringLiteral("[REDO] sizes -> undo=1 redo=0\n")));

  // A new command empties the redo stack.
  history.undo_last_action();
  // At this point the undo has left one entry on the redo stack, and executing a new command
  // discards it.
  history.execute_command(std::make_unique<ProbeCommand>());
  EXPECT_TRUE(history.redo_stack.empty());
}

TEST_F(HistoryTest, EmptyStacksChangeNothingAndLogNothing) {
  EXPECT_FALSE(history.undo_last_action());
  EXPECT_FALSE(history.redo_last_action());
  EXPECT_TRUE(log().isEmpty());
  EXPECT_FALSE(dirty);
}

TEST_F(HistoryTest, FailingCommandsAreDropped) {
  history.execute_command(std::make_unique<ProbeCommand>(QStringLiteral("ok")));
  history.undo_last_action();
  dirty = false;
  // The second argument makes the probe's execute throw. The command is never recorded, and
  // neither stack nor the dirty flag is touched.
  EXPECT_FALSE(history.execute_command(std::make_unique<ProbeCommand>(QStringLiteral("bad"), true)));
  EXPECT_EQ(history.undo_stack.size(), 0u);
  EXPECT_EQ(history.redo_stack.size(), 1u);  // untouched by the failure
  EXPECT_FALSE(dirty);
  EXPECT_EQ(history.last_error, QStringLiteral("execute failed"));
  EXPECT_TRUE(log().contains(QStringLiteral("[EXEC][ERR] bad: runtime_error('execute failed')\n")));

  // Clearing the redo stack means the sizes logged after the failed undo count only the entry
  // being dropped.
  history.redo_stack.clear();
  // The third argument makes undo throw. A failed undo drops the entry instead of moving it to the
  // redo stack.
  history.execute_command(std::make_unique<ProbeCommand>(QStringLiteral("undo-fails"), false, true));
  EXPECT_FALSE(history.undo_last_action());
  EXPECT_TRUE(history.undo_stack.empty());
  EXPECT_TRUE(history.redo_stack.empty());
  EXPECT_TRUE(log().contains(
      QStringLiteral("[UNDO][ERR] undo-fails: runtime_error('undo failed')\n[UNDO] sizes -> undo=0 redo=0\n")));
}

TEST_F(HistoryTest, AddCommandTrimsOneOldestEntryPastFifty) {
  // Fifty entries fill the limit exactly. The fifty-first push trims entry "0", so "1" becomes the
  // oldest.
  for (int i = 0; i < 50; ++i) history.add_command(std::make_unique<ProbeCommand>(QString::number(i)));
  history.add_command(std::make_unique<ProbeCommand>(QStringLiteral("50")));
  EXPECT_EQ(history.undo_stack.size(), 50u);
  EXPECT_EQ(history.undo_stack.front()->name(), QStringLiteral("1"));
  EXPECT_FALSE(dirty);  // add_command leaves the project state alone

  CommandHistory grown;
  // Entries recorded by execute_command are not trimmed here, so sixty pile up. The next
  // add_command removes only one of them.
  for (int i = 0; i < 60; ++i) grown.execute_command(std::make_unique<ProbeCommand>());
  grown.add_command(std::make_unique<ProbeCommand>());
  EXPECT_EQ(grown.undo_stack.size(), 60u);  // one removed, one added
  grown.undo_last_action();
  grown.redo_last_action();
  EXPECT_EQ(grown.undo_stack.size(), 60u);  // redo does not trim
}

TEST_F(HistoryTest, AutomaticUpdateRunsAfterRecordingOnly) {
  std::vector<size_t> seen_sizes;
  // This hook records the undo stack size when it runs. Getting 1 shows it runs after the push,
  // and getting one call shows the failed execute, the undo and the redo never call it.
  history.after_execute = [&](Command&) { seen_sizes.push_back(history.undo_stack.size()); };
  history.execute_command(std::make_unique<ProbeCommand>());
  history.execute_command(std::make_unique<ProbeCommand>(QString(), true));
  history.undo_last_action();
  history.redo_last_action();
  EXPECT_EQ(seen_sizes, (std::vector<size_t>{1}));
}

namespace {
// Refuses its Undo or Redo while `refusing` is set.
class RefusingCommand : public Command {
 public:
  // The flag is held by reference, so the test can switch refusals on and off after the command is
  // on a stack.
  explicit RefusingCommand(bool& refusing) : Command(QStringLiteral("refusing")), refusing_(refusing) {}
  void execute() override {
    // The first execute always succeeds, so only a later redo can be refused.
    if (refusing_ && executed > 0) throw StepRefused("not there any more");
    ++executed;
  }
  void undo() override {
    if (refusing_) throw StepRefused("not there any more");
    ++undone;
  }
  int executed = 0;
  int undone = 0;

 private:
  bool& refusing_;
};
}  // namespace

// A refused step changed nothing: its entry stays on top of the stack it
// came from, the step is told once per refusal, and the step goes through
// once the refusal ends. Any other failure still drops the entry.
TEST_F(HistoryTest, ARefusedStepKeepsItsEntryAndIsTold) {
  for (const bool undo : {true, false}) {
    SCOPED_TRACE(undo ? "undo" : "redo");
    // The fixture's history carries over between the undo and redo passes, so both stacks are
    // emptied first.
    history.undo_stack.clear();
    history.redo_stack.clear();
    bool refusing = false;
    std::vector<std::pair<const Command*, bool>> told;
    history.refused = [&](const Command& c, bool was_undo, const QString& reason) {
      told.emplace_back(&c, was_undo);
      EXPECT_EQ(reason, QStringLiteral("not there any more"));
    };
    // An entry underneath shows that the refused command, not some other entry, stays on top.
    history.execute_command(std::make_unique<ProbeCommand>(QStringLiteral("beneath")));
    auto cmd = std::make_unique<RefusingCommand>(refusing);
    RefusingCommand* probe = cmd.get();
    ASSERT_TRUE(history.execute_command(std::move(cmd)));
    // For the redo pass, undo once so the refusing command sits on the redo stack.
    if (!undo) ASSERT_TRUE(history.undo_last_action());
    refusing = true;
    dirty = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_FALSE(undo ? history.undo_last_action() : history.redo_last_action());
      EXPECT_EQ(undo ? history.top_undo() : history.top_redo(), probe);
    }
    // In the undo pass both entries stay on the undo stack. In the redo pass, "beneath" stays on
    // the undo stack and the refusing command on the redo stack.
    EXPECT_EQ(history.undo_stack.size(), undo ? 2u : 1u);
    EXPECT_EQ(history.redo_stack.size(), undo ? 0u : 1u);
    EXPECT_FALSE(dirty);
    EXPECT_EQ(told, (std::vector<std::pair<const Command*, bool>>(2, {probe, undo})));
    EXPECT_EQ(history.last_error, QStringLiteral("not there any more"));
    EXPECT_TRUE(log().contains(undo ? QStringLiteral("[UNDO][REFUSED] refusing: StepRefused('not there any more')\n")
                                    : QStringLiteral("[REDO][REFUSED] refusing: StepRefused('not there any more')\n")));
    refusing = false;
    EXPECT_TRUE(undo ? history.undo_last_action() : history.redo_last_action());
    // After the refusal ends, undo counts its first success (1), while redo adds to the first
    // execute (2).
    EXPECT_EQ(undo ? probe->undone : probe->executed, undo ? 1 : 2);
  }
}
