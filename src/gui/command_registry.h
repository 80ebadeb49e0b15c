#pragma once
// The window's view of the command rows (core/command_rows.h): the handler
// each subsystem attached, and the names the canvas menu gives a command in
// Repeat and Undo. Menus, toolbar blocks, re-titling, the canvas menu and the
// "not available yet" answer all read it, so a command is described once.
#include <QHash>
#include <QString>
#include <functional>
#include <vector>

#include "core/command_rows.h"
#include "core/language.h"

namespace karvel {

class AppContext;
class Command;

class CommandRegistry {
 public:
  // Holds the rows of every command; none has a handler yet. `context`
  // answers "not available yet" for commands that none gets.
  explicit CommandRegistry(AppContext& context);

  const std::vector<CommandRow>& rows() const { return command_rows(); }
  // The row of `id`; null for an unknown id.
  const CommandRow* row(const QString& id) const { return command_row(id); }

  // Attaches what the command does; a subsystem calls this from its
  // register function. A second call replaces the first.
  void set_handler(const QString& id, std::function<void()> handler);
  bool has_handler(const QString& id) const;
  // Runs the command; one without a handler tells the user it is not available yet.
  void run(const QString& id);

  // How the canvas menu names the row of `id` in `lang`: its canvas name, or
  // its menu entry when it has none; an id no row knows stays as it is.
  QString canvas_name_of(const QString& id, Language lang) const;
  // The Undo phrase for a history name; the name itself when none.
  QString undo_phrase(const QString& name, Language lang) const;
  // What Undo calls `command`: its row's canvas name, or its own name when
  // the row has none, as the Undo phrase of that name where there is one. A
  // command without a row goes by its own name.
  QString undo_name(const Command& command, Language lang) const;

 private:
  AppContext& context_;
  QHash<QString, TextTriple> phrases_;
  QHash<QString, std::function<void()>> handlers_;
};

// Shows "This function is not available yet." in the current language.
void report_not_available(AppContext& context);

}  // namespace karvel
