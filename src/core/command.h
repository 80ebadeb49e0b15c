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
};

using CommandPtr = std::unique_ptr<Command>;

}  // namespace karvel
