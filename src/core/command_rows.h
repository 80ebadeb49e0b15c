#pragma once
// Every user command as one row: its stable id, the texts of its menu entry
// and toolbar button in three languages, its icon and shortcut, the name the
// canvas menu gives it and the names the history gives its commands. The rows
// live below the window so that engine commands take their history names from
// them; the window's `CommandRegistry` (gui/command_registry.h) adds the
// handlers. Each text is spelled once, in its row (command_table.cpp).
#include <QString>
#include <cstddef>
#include <vector>

#include "core/language.h"

namespace karvel {

// A name the history gives the row's commands ("%1" stands for a count or a
// point name) with the phrase the canvas menu's Undo shows for it; an empty
// phrase lets Undo show the row's canvas name, or this name when the row has
// none.
struct HistoryName {
  QString name;
  TextTriple undo_phrase;
};

struct CommandRow {
  QString id;                        // stable, e.g. "surface.build_tin"
  TextTriple menu;                   // the menu entry; empty when the command has none
  TextTriple status_tip;             // the menu entry's status tip, when it has one
  TextTriple toolbar;                // the toolbar button; empty when there is none
  TextTriple tooltip;                // the toolbar button's tooltip
  QString icon;                      // icon key: file name without ".svg"
  QString shortcut;                  // key sequence text, e.g. "Ctrl+E"
  TextTriple canvas_name;            // how the canvas menu names the command; the menu entry when empty
  std::vector<HistoryName> history;  // Russian in every language
  // Repeat runs this row's handler rather than the function recorded with it.
  bool repeat_runs_row = false;
};

// The rows of every command in the order the menus and toolbar show them,
// built once.
const std::vector<CommandRow>& command_rows();
// The row of `id`; null for an unknown id.
const CommandRow* command_row(const QString& id);

// Names an engine command after its row: the row's history name number `which`.
struct RowName {
  const char* id;
  std::size_t which = 0;
};

// The history name `row` stands for, "%1" replaced by `arg` when given. An
// unknown row or number is a programming error; its id stands in.
QString history_name(RowName row, const QString& arg = {});

}  // namespace karvel
