#include "core/command_history.h"

#include <gtest/gtest.h>

#include "core/diagnostic_log.h"
#include "test_support.h"

using namespace karvel;
using karvel::testing::ProbeCommand;

namespace {
class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    karvel::testing::remove_file(kEdgeFlipLog);
    history.mark_dirty = [this] { dirty = true; };
  }
  QString log() const { return QString::fromUtf8(karvel::testing::read_file(kEdgeFlipLog)); }
  CommandHistory history;
  bool dirty = false;
};
}  // namespace

TEST_F(HistoryTest, ExecuteRecordsAndUndoRedoMoveBetweenStacks) {
  auto cmd = std::make_unique<ProbeCommand>(QStringLiteral("Создать точку"));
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
  EXPECT_FALSE(history.execute_command(std::make_unique<ProbeCommand>(QStringLiteral("bad"), true)));
  EXPECT_EQ(history.undo_stack.size(), 0u);
  EXPECT_EQ(history.redo_stack.size(), 1u);  // untouched by the failure
  EXPECT_FALSE(dirty);
  EXPECT_EQ(history.last_error, QStringLiteral("execute failed"));
  EXPECT_TRUE(log().contains(QStringLiteral("[EXEC][ERR] bad: runtime_error('execute failed')\n")));

  history.redo_stack.clear();
  history.execute_command(std::make_unique<ProbeCommand>(QStringLiteral("undo-fails"), false, true));
  EXPECT_FALSE(history.undo_last_action());
  EXPECT_TRUE(history.undo_stack.empty());
  EXPECT_TRUE(history.redo_stack.empty());
  EXPECT_TRUE(log().contains(
      QStringLiteral("[UNDO][ERR] undo-fails: runtime_error('undo failed')\n[UNDO] sizes -> undo=0 redo=0\n")));
}

TEST_F(HistoryTest, AddCommandTrimsOneOldestEntryPastFifty) {
  for (int i = 0; i < 50; ++i) history.add_command(std::make_unique<ProbeCommand>(QString::number(i)));
  history.add_command(std::make_unique<ProbeCommand>(QStringLiteral("50")));
  EXPECT_EQ(history.undo_stack.size(), 50u);
  EXPECT_EQ(history.undo_stack.front()->name(), QStringLiteral("1"));
  EXPECT_FALSE(dirty);  // add_command leaves the project state alone

  CommandHistory grown;
  for (int i = 0; i < 60; ++i) grown.execute_command(std::make_unique<ProbeCommand>());
  grown.add_command(std::make_unique<ProbeCommand>());
  EXPECT_EQ(grown.undo_stack.size(), 60u);  // one removed, one added
  grown.undo_last_action();
  grown.redo_last_action();
  EXPECT_EQ(grown.undo_stack.size(), 60u);  // redo does not trim
}

TEST_F(HistoryTest, AutomaticUpdateRunsAfterRecordingOnly) {
  std::vector<size_t> seen_sizes;
  history.after_execute = [&](Command&) { seen_sizes.push_back(history.undo_stack.size()); };
  history.execute_command(std::make_unique<ProbeCommand>());
  history.execute_command(std::make_unique<ProbeCommand>(QString(), true));
  history.undo_last_action();
  history.redo_last_action();
  EXPECT_EQ(seen_sizes, (std::vector<size_t>{1}));
}
