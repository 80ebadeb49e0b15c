#pragma once
// The looks of the main window's light and dark themes: style sheets for the
// window, its menu bar and toolbar blocks, the window palettes, and the
// styles of single labels and line edits.
#include <QPalette>
#include <QString>

namespace karvel {

QString window_style_sheet(bool dark);
// The three menu-bar rules of the window style sheet, for the menu bar itself.
QString menu_bar_style_sheet(bool dark);
QString toolbar_style_sheet(bool dark);
// Light: the palette of the window and the application; dark: of the window only.
QPalette window_palette(bool dark);
QString label_style(bool dark);
QString line_edit_style(bool dark);
// The status bar's coordinate read-out: monospace, so digits do not jump.
QString coord_label_style(bool dark);

}  // namespace karvel
