#pragma once
// Where the program finds and keeps its files. On Linux the Windows desktop
// folders are stood in for: APPDATA when set, else XDG_CONFIG_HOME, else
// ~/.config; Documents and Downloads fall back on the Russian folder names
// and then on the home folder. Tests point every folder into a temporary one.
#include <QString>
#include <QStringList>

namespace karvel {

class AppPaths {
 public:
  // The folder that holds the program's data files (icons, banner).
  static QString program_dir();
  static void set_program_dir(const QString& dir);
  // The folder of the program's executable file itself, with every symbolic
  // link resolved (the settings file lives there).
  static QString executable_dir();
  static void set_executable_dir(const QString& dir);
  // The real file of the running program, however it was started (through a
  // link, through PATH, by a relative name). `argv0` serves only where the
  // system cannot tell.
  static QString executable_file(const char* argv0);
  // The current working folder (logs go here).
  static QString working_dir();
  // Per-user application-data folder.
  static QString user_data_dir();
  static QString home_dir();
  static QString documents_dir();
  static QString downloads_dir();
  // Folders that may hold system fonts (WINDIR\Fonts when WINDIR is set,
  // else the fontconfig folders).
  static QStringList system_font_dirs();

  // Chooses the working folder at start-up: the first of `candidates` that
  // holds an `icons` folder. Returns whether the current folder changed.
  static bool choose_working_dir(const QStringList& candidates);
};

}  // namespace karvel
