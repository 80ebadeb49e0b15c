// Every test program runs with an offscreen QApplication and with HOME,
// APPDATA, XDG_CONFIG_HOME and the working folder in a temporary folder, so
// no test reads or writes the user's own files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "app/fonts.h"
#include "core/app_paths.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir sandbox;
  const QString root = sandbox.path();
  QDir(root).mkpath("home/Documents");
  QDir(root).mkpath("appdata");
  QDir(root).mkpath("work");
  QDir(root).mkpath("program/icons");
  qputenv("HOME", QDir(root).filePath("home").toUtf8());
  qputenv("APPDATA", QDir(root).filePath("appdata").toUtf8());
  qputenv("XDG_CONFIG_HOME", QDir(root).filePath("appdata").toUtf8());
  QDir::setCurrent(QDir(root).filePath("work"));
  karvel::AppPaths::set_program_dir(QDir(root).filePath("program"));
  karvel::AppPaths::set_executable_dir(QDir(root).filePath("program"));

  QApplication app(argc, argv);
  karvel::register_platform_fonts();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
