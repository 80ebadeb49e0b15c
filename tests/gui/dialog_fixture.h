#pragma once
// A main window answering through ScriptedPrompts, and a temporary folder
// holding one regular file "plain.txt" (a path that exists but is no folder).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "app/main_window.h"

namespace karvel::testing {

class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(&prompts);
    QFile file(temp.filePath(QStringLiteral("plain.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QString in_temp(const QString& name) const { return temp.filePath(name); }

  QTemporaryDir temp;
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
};

}  // namespace karvel::testing
