/*
 * Starts an offscreen application for a screenshot program, keeps its settings and program folder
 * in a temporary folder, and saves pixmaps into the output folder, reporting each path.
 */
#include "screenshot_session.h"

#include <QDir>
#include <cstdio>

#include "app/fonts.h"
#include "core/app_paths.h"

namespace karvel::tools {

namespace {
// This must run before the QApplication is built, because the platform plugin is chosen at that
// point.
void use_sandbox(const QTemporaryDir& sandbox) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("HOME", sandbox.path().toUtf8());
  qputenv("APPDATA", sandbox.path().toUtf8());
}
}  // namespace

ScreenshotSession::ScreenshotSession(int& argc, char** argv) {
  use_sandbox(sandbox_);
  app_ = std::make_unique<QApplication>(argc, argv);
  // The output folder is resolved before the working folder changes below, so a relative output
  // folder stays relative to where the program was started.
  out_dir_ = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots")).absolutePath();
  const QString data_dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QCoreApplication::applicationDirPath();
  QDir().mkpath(out_dir_);
  QDir::setCurrent(data_dir);
  AppPaths::set_program_dir(sandbox_.path());
  register_platform_fonts();
}

bool ScreenshotSession::save(const QPixmap& pixmap, const QString& file_name) const {
  const QString path = QDir(out_dir_).filePath(file_name);
  if (pixmap.save(path)) {
    std::printf("%s\n", qPrintable(path));
    return true;
  }
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace karvel::tools
