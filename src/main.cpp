// The program's entry: working folder, splash, main window, event loop.
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSplashScreen>
#include <QTimer>

#include "app/application.h"
#include "app/fonts.h"
#include "app/main_window.h"
#include "core/app_paths.h"
#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "core/memory_tuning.h"

namespace {
// How long the splash stays up, in milliseconds, before the timer below hands the screen to the
// main window.
constexpr int kSplashMs = 3000;
}  // namespace

int main(int argc, char** argv) {
  using namespace karvel;
  tune_allocator();
  // The data files (icons, banner) lie beside the program: a packaged data
  // folder first, then the executable's own folder.
  // A start through PATH or a link still finds the real folder.
  const QString exe_dir = QFileInfo(AppPaths::executable_file(argv[0])).absolutePath();
  AppPaths::set_executable_dir(exe_dir);
  AppPaths::choose_working_dir({QString::fromLocal8Bit(qgetenv("KARVEL_DATA_DIR")), exe_dir});
  // The current path is read only after choose_working_dir, so it records whichever folder is
  // current once that choice is made.
  AppPaths::set_program_dir(QDir::currentPath());

  Application app(argc, argv);
  register_platform_fonts();

  QSplashScreen* splash = nullptr;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize screen_size = screen->size();
    // The banner is loaded by a relative name, so it resolves against the working folder chosen
    // above; a missing file only means no splash.
    QPixmap banner(QStringLiteral("banner.png"));
    if (!banner.isNull()) {
      // The banner is scaled to half the screen width and centred: on a 1920-pixel-wide screen it
      // is 960 pixels wide and placed 480 pixels from the left.
      banner = banner.scaledToWidth(screen_size.width() / 2, Qt::SmoothTransformation);
      splash = new QSplashScreen(banner, Qt::WindowStaysOnTopHint);
      splash->move((screen_size.width() - banner.width()) / 2, (screen_size.height() - banner.height()) / 2);
      splash->show();
      // Lets the splash paint before the main window's construction holds up the event loop.
      app.processEvents();
    }
  }

  MainWindow* window = nullptr;
  try {
    window = new MainWindow();
  } catch (const std::exception& e) {
    append_log(kEdgeFlipLog,
               QStringLiteral("\n[STARTUP][MAINWINDOW_FAILED]\n%1\n").arg(QString::fromStdString(describe_error(e))));
    QMessageBox::critical(nullptr, QStringLiteral("Ошибка запуска"),
                          QStringLiteral("Не удалось создать главное окно:\n%1").arg(error_message(e)));
    return 1;
  }
  app.set_prompts(&window->prompts());
  window->showMaximized();

  // After the splash time the window is maximized, raised and activated again, so it ends in front
  // of the stay-on-top splash.
  QTimer::singleShot(kSplashMs, [splash, window] {
    if (splash) {
      splash->finish(window);
    }
    window->showMaximized();
    window->raise();
    window->activateWindow();
  });

  int code = 0;
  try {
    code = app.exec();
  } catch (const std::exception& e) {
    append_log(kEdgeFlipLog,
               QStringLiteral("\n[STARTUP][APP_EXEC_FAILED]\n%1\n").arg(QString::fromStdString(describe_error(e))));
    code = 1;
  }
  delete window;
  delete splash;
  return code;
}
