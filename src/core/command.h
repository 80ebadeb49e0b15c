#pragma once
// The undoable change. A command captures what it changes when it is built or
// first executed; execute and undo may alternate any number of times, because
// redo calls execute again. A failure is thrown to the caller.
#include <QString>
#include <memory>

namespace karvel {

class Command {
 public:
  explicit Command(QString description = {}) : description(std::move(description)) {}
  virtual ~Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  virtual void execute() {}
  virtual void undo() {}

  // The description, or the command's own class name when it is empty.
  QString name() const;

  QString description;
  // Set on a command that an automatic step ran right after `follows` (a TIN
  // patch after a point edit, say): whoever takes `follows` back takes this
  // one back with it. Compared only, never followed.
  const Command* follows = nullptr;
};

using CommandPtr = std::unique_ptr<Command>;

}  // namespace karvel
