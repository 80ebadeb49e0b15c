/*
 * Builds the style sheets and palettes of both themes from fixed colours: the bar and text roles
 * come as light/dark pairs, and each function picks one side by its `dark` flag. The window sheet
 * embeds the menu-bar rules that menu_bar_style_sheet also returns alone, and keeps drop-down
 * menus white in both themes. Every call builds its result anew; nothing is shared between calls.
 */
#include "app/theme_styles.h"

namespace karvel {

namespace {

// Light and dark colours of one role.
struct Pair {
  // `of` returns the light or dark literal as a QString; the colours are plain ASCII, so Latin-1
  // conversion keeps them as written.
  const char* light;
  const char* dark;
  QString of(bool dark_theme) const { return QString::fromLatin1(dark_theme ? dark : light); }
};

const Pair kBar{"#E1E1E1", "#2D2D30"};
const Pair kText{"#000000", "#FFFFFF"};

QString menu_bar_rules(bool dark) {
  const QString bar = kBar.of(dark), text = kText.of(dark);
  // %3 is the background of the menu-bar item under the pointer, chosen here rather than from a
  // pair.
  return QStringLiteral(
             "QMenuBar { background-color: %1; color: %2; }\n"
             "QMenuBar::item { background-color: %1; color: %2; }\n"
             "QMenuBar::item:selected { background-color: %3; }\n")
      .arg(bar, text, dark ? QStringLiteral("#707070") : QStringLiteral("#D1D1D1"));
}

}  // namespace

// %1 is the window background, %2 the status bar in the bar colour and %3 the text colour of the
// status bar and its labels; the menu-bar and separator rules are appended after this arg call and
// fill their own placeholders.
QString window_style_sheet(bool dark) {
  const QString text = kText.of(dark);
  return QStringLiteral(
             "QMainWindow { background-color: %1; }\n"
             "QStatusBar { background-color: %2; color: %3; }\n"
             "QStatusBar QLabel { color: %3; }\n"
             // Drop-down menus stay light in both themes.
             "QMenu { background-color: #FFFFFF; color: #000000; }\n"
             "QMenu::item:selected { background-color: #D1D1D1; }\n")
             .arg(dark ? QStringLiteral("#1E1E1E") : QStringLiteral("#F0F0F0"), kBar.of(dark), text) +
         menu_bar_rules(dark) +
         QStringLiteral("QToolBar::separator { background-color: %1; width: 1px; margin: 0 4px; }\n")
             .arg(dark ? QStringLiteral("#CCCCCC") : QStringLiteral("#666666"));
}

QString menu_bar_style_sheet(bool dark) {
  return menu_bar_rules(dark);
}

// The themes differ in more than the bar colour (hover colour, button text, field colours and
// border), so each has its own literal, both filled with the bar colour.
QString toolbar_style_sheet(bool dark) {
  const QString bar = kBar.of(dark);
  if (!dark)
    return QStringLiteral(
               "QToolBar { background-color: %1; border: none; }\n"
               "QToolButton { background-color: %1; border: none; padding: 2px; }\n"
               "QToolButton:hover { background-color: #D1D1D1; }\n"
               "QLabel { color: #000000; }\n"
               "QLineEdit { background-color: #FFFFFF; color: #000000; border: 1px solid #CCCCCC; padding: 2px; }\n")
        .arg(bar);
  return QStringLiteral(
             "QToolBar { background-color: %1; border: none; }\n"
             "QToolButton { background-color: %1; border: none; padding: 2px; color: #FFFFFF; }\n"
             "QToolButton:hover { background-color: #3E3E42; }\n"
             "QLabel { color: #FFFFFF; }\n"
             "QLineEdit { background-color: #3E3E42; color: #FFFFFF; border: 1px solid #555555; padding: 2px; }\n")
      .arg(bar);
}

// Starts from a default QPalette, so roles not set here keep Qt's defaults; Window and Button
// share one colour, and Highlight uses the theme's accent.
QPalette window_palette(bool dark) {
  QPalette p;
  const QColor white(255, 255, 255), black(0, 0, 0);
  const QColor window = dark ? QColor(45, 45, 48) : QColor(240, 240, 240);
  const QColor text = dark ? white : black;
  const QColor accent = dark ? QColor(42, 130, 218) : QColor(0, 120, 215);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, dark ? QColor(30, 30, 30) : white);
  p.setColor(QPalette::AlternateBase, dark ? QColor(45, 45, 48) : QColor(233, 233, 233));
  p.setColor(QPalette::ToolTipBase, white);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(255, 0, 0));
  p.setColor(QPalette::Link, dark ? accent : QColor(0, 0, 255));
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, white);
  return p;
}

QString label_style(bool dark) {
  return QStringLiteral("font-size: 9pt; color: %1;").arg(kText.of(dark));
}

QString line_edit_style(bool dark) {
  return dark ? QStringLiteral(
                    "font-size: 9pt; color: #FFFFFF; background-color: #3E3E42; border: 1px solid #555555; "
                    "padding: 2px;")
              : QStringLiteral(
                    "font-size: 9pt; color: #000000; background-color: #FFFFFF; border: 1px solid #CCCCCC; "
                    "padding: 2px;");
}

// The font families are tried in the listed order; the colour follows the theme's text colour.
QString coord_label_style(bool dark) {
  return QStringLiteral("font-family: 'Consolas', 'Courier New', monospace; font-size: 9pt; color: %1;")
      .arg(kText.of(dark));
}

}  // namespace karvel
