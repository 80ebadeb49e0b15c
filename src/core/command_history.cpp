/*
 * Keeps the undo and redo stacks of Command entries and runs each move between them through
 * optional hooks. before_change and before_move run ahead of the step; after_move and the dirty
 * mark follow it, and the stack notices come at the end. Execute pushes on success and empties the
 * redo stack; undo and redo pop an entry, run it and push it onto the other stack. Failures are
 * logged and stored in last_error rather than thrown.
 */
#include "core/command_history.h"

#include "core/diagnostic_log.h"
#include "core/errors.h"

namespace karvel {

namespace {
QString sizes(const CommandHistory& h) {
  return QStringLiteral("undo=%1 redo=%2").arg(h.undo_stack.size()).arg(h.redo_stack.size());
}
QString describe(const std::exception& e) {
  return QString::fromStdString(describe_error(e));
}
}  // namespace

bool CommandHistory::execute_command(CommandPtr command) {
  // A null command is ignored and returns false without calling any hook.
  if (!command) return false;
  const QString name = command->name();
  if (before_change) before_change();
  if (before_move) before_move(*command);
  // On failure the command is not pushed and is destroyed on return, leaving both stacks as they
  // were.
  try {
    command->execute();
  } catch (const std::exception& e) {
    last_error = error_message(e);
    append_log(kEdgeFlipLog, QStringLiteral("[EXEC][ERR] %1: %2\n").arg(name, describe(e)));
    return false;
  } catch (...) {
    last_error = QStringLiteral("unknown failure");
    append_log(kEdgeFlipLog, QStringLiteral("[EXEC][ERR] %1: unknown failure\n").arg(name));
    return false;
  }
  last_error.clear();
  append_log(kEdgeFlipLog, QStringLiteral("[EXEC] %1 executed\n").arg(name));
  // The reference stays valid after the move because the command then lives in undo_stack.
  Command& ran = *command;
  if (after_move) after_move(ran, false);
  undo_stack.push_back(std::move(command));
  // A new change empties the redo stack, because those entries started from a model state that no
  // longer exists.
  redo_stack.clear();
  if (mark_dirty) mark_dirty();
  append_log(kEdgeFlipLog, QStringLiteral("[STACK] push -> %1\n").arg(sizes(*this)));
  if (after_execute) {
    try {
      after_execute(ran);
    } catch (...) {
      // The automatic update handles its own failures; never pass one on.
    }
  }
  return true;
}

// Records a command that already ran, with no move hooks and no dirty mark. One push past
// kAddCommandLimit removes the bottom entry.
void CommandHistory::add_command(CommandPtr command) {
  if (!command) return;
  undo_stack.push_back(std::move(command));
  redo_stack.clear();
  if (undo_stack.size() > kAddCommandLimit) undo_stack.erase(undo_stack.begin());
  if (after_stack_change) after_stack_change();
}

// Like add_command, but with no size limit.
void CommandHistory::push_executed(CommandPtr command) {
  if (!command) return;
  undo_stack.push_back(std::move(command));
  redo_stack.clear();
  if (after_stack_change) after_stack_change();
}

// The entry goes back on top of the stack it came from: the step changed
// nothing, so what lies beneath it still holds. Pushing back into the slot
// it left cannot fail.
void CommandHistory::refuse(CommandPtr command, std::vector<CommandPtr>& stack, bool undo, const StepRefused& e) {
  stack.push_back(std::move(command));
  const Command& kept = *stack.back();
  last_error = error_message(e);
  append_log(kEdgeFlipLog, QStringLiteral("[%1][REFUSED] %2: %3\n")
                               .arg(undo ? QStringLiteral("UNDO") : QStringLiteral("REDO"), kept.name(), describe(e)));
  if (!refused) return;
  try {
    refused(kept, undo, last_error);
  } catch (...) {
    // The entry is kept either way; the log has the refusal.
  }
}

bool CommandHistory::undo_last_action() {
  if (undo_stack.empty()) return false;
  // The entry is popped before undo runs, so during the remakes check the top of undo_stack is the
  // command beneath it.
  CommandPtr command = std::move(undo_stack.back());
  undo_stack.pop_back();
  bool moved = false;
  if (before_change) before_change();
  if (before_move) before_move(*command);
  try {
    command->undo();
    // The flag is set only after a successful undo; a later redo of the flagged entry then skips
    // execute.
    if (!undo_stack.empty() && command->remakes_change_of(*undo_stack.back()))
      undo_stack.back()->change_taken_over = true;
    if (after_move) after_move(*command, true);
    redo_stack.push_back(std::move(command));
    if (mark_dirty) mark_dirty();
    moved = true;
  } catch (const StepRefused& e) {
    refuse(std::move(command), undo_stack, true, e);
  } catch (const std::exception& e) {
    last_error = error_message(e);
    append_log(kEdgeFlipLog, QStringLiteral("[UNDO][ERR] %1: %2\n").arg(command->name(), describe(e)));
  } catch (...) {
    append_log(kEdgeFlipLog, QStringLiteral("[UNDO][ERR] %1: unknown failure\n").arg(command->name()));
  }
  append_log(kEdgeFlipLog, QStringLiteral("[UNDO] sizes -> %1\n").arg(sizes(*this)));
  // The stack and undo/redo notices run whether or not the entry moved.
  if (after_stack_change) after_stack_change();
  if (after_undo_redo) after_undo_redo();
  return moved;
}

bool CommandHistory::redo_last_action() {
  if (redo_stack.empty()) return false;
  CommandPtr command = std::move(redo_stack.back());
  redo_stack.pop_back();
  bool moved = false;
  if (before_change) before_change();
  if (before_move) before_move(*command);
  try {
    // An entry whose change was taken over still moves to the undo stack and marks the project
    // dirty, but leaves the model alone.
    if (!command->change_taken_over) command->execute();
    if (after_move) after_move(*command, false);
    undo_stack.push_back(std::move(command));
    if (mark_dirty) mark_dirty();
    moved = true;
  } catch (const StepRefused& e) {
    refuse(std::move(command), redo_stack, false, e);
  } catch (const std::exception& e) {
    last_error = error_message(e);
    append_log(kEdgeFlipLog, QStringLiteral("[REDO][ERR] %1: %2\n").arg(command->name(), describe(e)));
  } catch (...) {
    append_log(kEdgeFlipLog, QStringLiteral("[REDO][ERR] %1: unknown failure\n").arg(command->name()));
  }
  append_log(kEdgeFlipLog, QStringLiteral("[REDO] sizes -> %1\n").arg(sizes(*this)));
  if (after_stack_change) after_stack_change();
  if (after_undo_redo) after_undo_redo();
  return moved;
}

}  // namespace karvel
