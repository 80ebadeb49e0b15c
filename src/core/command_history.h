#pragma once
// The undo and redo stacks and the rules that move commands between them.
// The main window owns one and adds its own steps through the hooks (menu
// state, repaint, the automatic TIN update after a command).
#include <QString>
#include <functional>
#include <vector>

#include "core/command.h"
#include "core/errors.h"

namespace karvel {

class CommandHistory {
 public:
  static constexpr size_t kAddCommandLimit = 50;

  // Runs the command and records it. Returns whether it ran: a command whose
  // execute fails is logged and dropped, and nothing else changes.
  bool execute_command(CommandPtr command);
  // Records a command whose change the caller has already applied.
  void add_command(CommandPtr command);
  // Records a command the caller has executed itself, as a step of its own:
  // redo cleared, no trim of old steps, no log line, no automatic update.
  void push_executed(CommandPtr command);
  // Undo / redo the top command; a command that fails is dropped for good,
  // except one that refuses the step (StepRefused): it changed nothing and
  // stays on its stack, and `refused` is told. Return whether a command
  // moved.
  bool undo_last_action();
  bool redo_last_action();

  bool can_undo() const { return !undo_stack.empty(); }
  bool can_redo() const { return !redo_stack.empty(); }
  void clear() {
    if (before_clear) before_clear();
    undo_stack.clear();
    redo_stack.clear();
  }
  const Command* top_undo() const { return undo_stack.empty() ? nullptr : undo_stack.back().get(); }
  const Command* top_redo() const { return redo_stack.empty() ? nullptr : redo_stack.back().get(); }

  // Oldest first; the top is the last element.
  std::vector<CommandPtr> undo_stack;
  std::vector<CommandPtr> redo_stack;

  // Hooks set by the owner.
  std::function<void()> mark_dirty;             // project_dirty = true
  std::function<void()> after_stack_change;     // menu state (add, undo, redo)
  std::function<void()> after_undo_redo;        // repaint
  std::function<void(Command&)> after_execute;  // automatic TIN update
  // Views that follow edits in place (the canvas): before a command runs,
  // is undone or redone, and after it went through (`undone`: by an undo;
  // before the automatic update). A command that fails gets no second call.
  std::function<void(const Command&)> before_move;
  std::function<void(const Command&, bool undone)> after_move;
  // Run by clear(), which comes before the store's points go (a new or
  // opened project, the window's end): work reading them elsewhere stops.
  std::function<void()> before_clear;
  // Run before any command runs, is undone or redone: work that reads the
  // model's points beside the GUI thread ends first, so no edit writes
  // what it reads.
  std::function<void()> before_change;
  // An Undo (`undo` true) or Redo the command refused; `reason` is its text.
  std::function<void(const Command&, bool undo, const QString& reason)> refused;

  // Text of the last failure, for callers that report it.
  QString last_error;

 private:
  void refuse(CommandPtr command, std::vector<CommandPtr>& stack, bool undo, const StepRefused& e);
};

}  // namespace karvel
