#pragma once
// Helpers shared by the tests.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <functional>

#include "core/command.h"
#include "core/plan_model.h"

namespace karvel::testing {

// Contents of a file in the working folder (logs) or anywhere.
inline QByteArray read_file(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

inline void remove_file(const QString& path) {
  QFile::remove(path);
}

// Path of a committed fixture file.
inline QString fixture_path(const QString& name) {
  return QDir(KARVEL_FIXTURES_DIR).filePath(name);
}

// A command that records what happened to it and can be told to fail.
class ProbeCommand : public Command {
 public:
  explicit ProbeCommand(QString description = {}, bool fail_execute = false, bool fail_undo = false)
      : Command(std::move(description)), fail_execute_(fail_execute), fail_undo_(fail_undo) {}
  void execute() override {
    if (fail_execute_) throw std::runtime_error("execute failed");
    ++executed;
  }
  void undo() override {
    if (fail_undo_) throw std::runtime_error("undo failed");
    ++undone;
  }
  int executed = 0;
  int undone = 0;

 private:
  bool fail_execute_;
  bool fail_undo_;
};

}  // namespace karvel::testing
