#pragma once
// The canvas's own menu when no tool takes a right press: Repeat the last
// menu command and Undo the top command, both named in the current
// interface language.
#include <QPoint>

namespace karvel {

class MainWindow;

void show_canvas_context_menu(MainWindow& window, const QPoint& position);

}  // namespace karvel
