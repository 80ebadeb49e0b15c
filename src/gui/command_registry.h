#pragma once
// Every user command as one row: its stable id, the texts of its menu entry
// and toolbar button in three languages, its icon and shortcut, the names the
// canvas menu gives it, and the handler a subsystem attached. Menus, toolbar
// blocks, re-titling, the canvas menu's Repeat and Undo and the "not available
// yet" answer all read it, so a command is described once.
#include <QHash>
#include <QString>
#include <functional>
#include <vector>

#include "core/language.h"

namespace karvel {

class AppContext;

struct CommandRow {
  QString id;              // stable, e.g. "surface.build_tin"
  TextTriple menu;         // the menu entry; empty when the command has none
  TextTriple status_tip;   // the menu entry's status tip, when it has one
  TextTriple toolbar;      // the toolbar button; empty when there is none
  TextTriple tooltip;      // the toolbar button's tooltip
  QString icon;            // icon key: file name without ".svg"
  QString shortcut;        // key sequence text, e.g. "Ctrl+E"
  TextTriple canvas_name;  // how the canvas menu names the command in every language
  // Names the command history records for this command, each with the
  // phrase the canvas menu's Undo shows for it. Keyed by the Russian name.
  std::vector<std::pair<QString, TextTriple>> undo_phrases;
  // Repeat runs this row's handler rather than the function recorded with
  // the name.
  bool repeat_runs_row = false;
};

class CommandRegistry {
 public:
  // Holds the rows of every command; none has a handler yet. `context`
  // answers "not available yet" for commands that none gets.
  explicit CommandRegistry(AppContext& context);

  const std::vector<CommandRow>& rows() const { return rows_; }
  // The row of `id`; null for an unknown id.
  const CommandRow* row(const QString& id) const;

  // Attaches what the command does; a subsystem calls this from its
  // register function. A second call replaces the first.
  void set_handler(const QString& id, std::function<void()> handler);
  bool has_handler(const QString& id) const;
  // Runs the command; one without a handler tells the user it is not available yet.
  void run(const QString& id);

  // The id whose canvas name, in any language, is `recorded`; empty when none.
  QString id_of_recorded_name(const QString& recorded) const;
  // A recorded name as the canvas menu shows it in `lang`; a name no row
  // knows stays as it is.
  QString canvas_name(const QString& recorded, Language lang) const;
  // The canvas name of a row in `lang`.
  QString canvas_name_of(const QString& id, Language lang) const;
  // The Undo phrase for a history name; the name itself when none.
  QString undo_phrase(const QString& name, Language lang) const;

 private:
  AppContext& context_;
  std::vector<CommandRow> rows_;
  QHash<QString, size_t> by_id_;
  QHash<QString, size_t> by_canvas_name_;
  QHash<QString, TextTriple> phrases_;
  QHash<QString, std::function<void()>> handlers_;
};

// The rows of every command in the order the menus and toolbar show them.
std::vector<CommandRow> command_table();

// Shows "This function is not available yet." in the current language.
void report_not_available(AppContext& context);

}  // namespace karvel
