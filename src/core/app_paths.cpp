/*
 * Resolves the program's folders from process-wide overrides, Qt's application state, environment
 * variables and the home folder. Each getter tries an override or variable first and then falls
 * back step by step, so it returns a path even before a QCoreApplication exists.
 * choose_working_dir is the only call here that changes process state.
 */
#include "core/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace karvel {

namespace {
QString& program_dir_override() {
  // Function-local statics are created on first use, so the overrides work regardless of static
  // initialisation order.
  static QString dir;
  return dir;
}
QString& executable_dir_override() {
  static QString dir;
  return dir;
}
QString env(const char* name) {
  return QString::fromLocal8Bit(qgetenv(name));
}
// Returns the first name that exists as a folder under parent, else parent itself. For example, if
// only the second name exists, the second path is returned.
QString first_existing_child(const QString& parent, const QStringList& names) {
  for (const auto& n : names) {
    const QString path = QDir(parent).filePath(n);
    if (QFileInfo(path).isDir()) return path;
  }
  return parent;
}
}  // namespace

QString AppPaths::program_dir() {
  if (!program_dir_override().isEmpty()) return program_dir_override();
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QDir::currentPath();
}

void AppPaths::set_program_dir(const QString& dir) {
  program_dir_override() = dir;
}

QString AppPaths::executable_dir() {
  if (!executable_dir_override().isEmpty()) return executable_dir_override();
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  // Without an override or an application, this falls back to program_dir, which may itself be an
  // override.
  return program_dir();
}

void AppPaths::set_executable_dir(const QString& dir) {
  executable_dir_override() = dir;
}

QString AppPaths::executable_file(const char* argv0) {
  // The system knows the file it started, whatever name or link was used.
  const QString started = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  // The link resolves only where the system provides it; elsewhere its canonical path is empty and
  // argv0 is used.
  if (!started.isEmpty()) return started;
  QString name = QString::fromLocal8Bit(argv0 ? argv0 : "");
  // A bare name with no slash is searched on PATH; a name with a slash is taken relative to the
  // working folder.
  if (!name.contains(QLatin1Char('/'))) {
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty()) name = found;
  }
  const QString real = QFileInfo(name).canonicalFilePath();
  // canonicalFilePath is empty for a missing file, and the absolute path is returned instead.
  return real.isEmpty() ? QFileInfo(name).absoluteFilePath() : real;
}

QString AppPaths::working_dir() {
  return QDir::currentPath();
}

QString AppPaths::user_data_dir() {
  const QString appdata = env("APPDATA");
  if (!appdata.isEmpty()) return appdata;
  const QString xdg = env("XDG_CONFIG_HOME");
  if (!xdg.isEmpty()) return xdg;
  return QDir(home_dir()).filePath(".config");
}

QString AppPaths::home_dir() {
  const QString home = env("HOME");
  // HOME wins when it is set; QDir::homePath covers its absence.
  return home.isEmpty() ? QDir::homePath() : home;
}

QString AppPaths::documents_dir() {
  return first_existing_child(home_dir(), {QStringLiteral("Documents"), QStringLiteral("Документы")});
}

QString AppPaths::downloads_dir() {
  return first_existing_child(home_dir(), {QStringLiteral("Downloads"), QStringLiteral("Загрузки")});
}

QStringList AppPaths::system_font_dirs() {
  const QString windir = env("WINDIR");
  if (!windir.isEmpty()) return {QDir(windir).filePath("Fonts")};
  return {QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts"),
          QDir(home_dir()).filePath(".local/share/fonts"), QDir(home_dir()).filePath(".fonts")};
}

bool AppPaths::choose_working_dir(const QStringList& candidates) {
  for (const auto& dir : candidates) {
    if (dir.isEmpty()) continue;
    if (QFileInfo(QDir(dir).filePath("icons")).isDir()) {
      // The first candidate with an icons folder decides. If it is already current the result is
      // false, and later candidates are not tried even if setCurrent fails.
      if (QDir::current() == QDir(dir)) return false;
      return QDir::setCurrent(dir);
    }
  }
  return false;
}

}  // namespace karvel
