#pragma once
// A temporary home for one test program: HOME, APPDATA, XDG_CONFIG_HOME, the
// working folder and the program folder all inside it, so no test reads or
// writes the user's own files. Qt runs offscreen.
#include <QDir>
#include <QTemporaryDir>

#include "core/app_paths.h"

namespace karvel::testing {

class Sandbox {
 public:
  Sandbox() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString root = dir_.path();
    QDir(root).mkpath("home/Documents");
    QDir(root).mkpath("appdata");
    QDir(root).mkpath("work");
    QDir(root).mkpath("program/icons");
    qputenv("HOME", QDir(root).filePath("home").toUtf8());
    qputenv("APPDATA", QDir(root).filePath("appdata").toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(root).filePath("appdata").toUtf8());
    QDir::setCurrent(QDir(root).filePath("work"));
    AppPaths::set_program_dir(QDir(root).filePath("program"));
    AppPaths::set_executable_dir(QDir(root).filePath("program"));
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace karvel::testing
