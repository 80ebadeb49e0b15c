#pragma once
// The undoable change. A command captures what it changes when it is built or
// first executed; execute and undo may alternate any number of times, because
// redo calls execute again. A failure is thrown to the caller.
#include <QString>
#include <memory>

#include "core/command_rows.h"

namespace karvel {

class Command {
 public:
  explicit Command(QString description = {}) : description(std::move(description)) {}
  // A command of a user command row, named by the row's history name ("%1"
  // replaced by `arg`) and known by the row's id.
  explicit Command(RowName row, const QString& arg = {})
      : description(history_name(row, arg)), row_id(QString::fromUtf8(row.id)) {}
  virtual ~Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  virtual void execute() {}
  virtual void undo() {}
  // Whether this entry's undo takes the change of `beneath` (the command
  // it follows, directly beneath it) back too, and its execute makes it
  // again. Its undo then hands that change over to it for good (see
  // `change_taken_over`).
  virtual bool remakes_change_of(const Command& beneath) const {
    (void)beneath;
    return false;
  }

  // The description, or the command's own class name when it is empty.
  QString name() const;

  QString description;
  // The id of the command row this command belongs to; the canvas menu's
  // Undo names the command by it. Empty for a step no row describes.
  QString row_id;
  // Set on a command that an automatic step ran right after `follows` (a TIN
  // patch after a point edit, say): whoever takes `follows` back takes this
  // one back with it. Compared only, never followed.
  const Command* follows = nullptr;
  // Set when the entry that follows this one took this command's change
  // back with its own undo (`remakes_change_of`): from then on that entry
  // makes and takes back the change, and a Redo of this command leaves the
  // model as it is. The state between the two Redos is then the one between
  // the two Undos, and should a new command drop that entry from the redo
  // stack, this one changes nothing rather than half of what the two did.
  bool change_taken_over = false;
};

using CommandPtr = std::unique_ptr<Command>;

}  // namespace karvel
