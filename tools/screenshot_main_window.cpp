// Writes the main window, and its File and Symbols menus, in each interface
// language as PNG files:
//   screenshot_main_window [output folder] [data folder]
// The output folder defaults to "screenshots" in the current folder, the data
// folder (the one holding icons/) to the folder of this program. Settings go
// to a temporary folder, so the user's own settings file is never touched.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>

#include "app/main_window.h"
#include "screenshot_session.h"

namespace {

constexpr int kWindowWidthPx = 1600;
constexpr int kWindowHeightPx = 900;

QPixmap grab_menu(QMenu* menu) {
  menu->popup(QPoint(0, 0));
  QCoreApplication::processEvents();
  QPixmap pixmap = menu->grab();
  menu->hide();
  return pixmap;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace karvel;
  const tools::ScreenshotSession session(argc, argv);

  ScriptedPrompts prompts;
  MainWindow window(&prompts);
  window.resize(kWindowWidthPx, kWindowHeightPx);
  window.show();

  bool ok = true;
  for (const QString& language : {kLanguageRu, kLanguageEn, kLanguageZh}) {
    window.language = language;
    window.update_ui_language();
    if (window.lang_code_label) window.lang_code_label->setText(window._lang_code());
    window.update_statusbar_coords(7654321.125, 412345.5);
    QCoreApplication::processEvents();
    const QString code = window._lang_code().toLower();
    ok &= session.save(window.grab(), QStringLiteral("main_window_%1.png").arg(code));
    ok &= session.save(grab_menu(window.menu(QStringLiteral("file"))), QStringLiteral("file_menu_%1.png").arg(code));
    ok &= session.save(grab_menu(window.menu(QStringLiteral("vegetation"))),
                       QStringLiteral("vegetation_menu_%1.png").arg(code));
  }
  return ok ? 0 : 1;
}
