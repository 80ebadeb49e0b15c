// The canvas's own menu when no tool mode takes a right click: Repeat the
// last menu command and Undo the top command, both named in the current
// interface language by the command rows.
#include "app/canvas_context_menu.h"

#include <QPointer>
#include <QTimer>
#include <array>

#include "app/application.h"
#include "app/main_window.h"
#include "canvas/drawing_widget.h"
#include "core/command_history.h"
#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"

namespace karvel {

namespace {

// The undo entry's name, chosen by the command's row. A boundary is offered
// under the menu command that made it.
QString undo_name(AppContext& context, const Command& top) {
  const CommandRegistry& commands = context.commands();
  const Language lang = context.language();
  if (top.row_id == QLatin1String("surface.boundary")) {
    const QString last = context.last_command_id();
    if (last == QLatin1String("surface.boundary_manual") || last == QLatin1String("surface.boundary_auto"))
      return commands.canvas_name_of(last, lang);
  }
  return commands.undo_name(top, lang);
}

// What Repeat runs for the recorded command, or nothing when it can't.
std::function<void()> repeat_handler(AppContext& context) {
  CommandRegistry& commands = context.commands();
  const QString id = context.last_command_id();
  const CommandRow* row = commands.row(id);
  if (row && row->repeat_runs_row) return [&commands, id] { commands.run(id); };
  return context.last_command_function();
}

void show_canvas_context_menu(AppContext& context, QWidget& canvas, const QPoint& position) {
  try {
    std::vector<MenuEntry> entries;
    std::function<void()> repeat;
    const QString last = context.last_command_id();
    if (!last.isEmpty()) {
      repeat = repeat_handler(context);
      entries.push_back(
          {context.tr(QStringLiteral("Повторить: "), QStringLiteral("Repeat: "), QStringLiteral("重做：")) +
               context.commands().canvas_name_of(last, context.language()),
           static_cast<bool>(repeat)});
    } else {
      entries.push_back(
          {context.tr(QStringLiteral("Повторить: -"), QStringLiteral("Repeat: -"), QStringLiteral("重做：-")), false});
    }
    const Command* top = context.history().top_undo();
    if (top) {
      entries.push_back({context.tr(QStringLiteral("Отменить: "), QStringLiteral("Undo: "), QStringLiteral("撤銷：")) +
                             undo_name(context, *top),
                         true});
    } else {
      entries.push_back(
          {context.tr(QStringLiteral("Отменить: -"), QStringLiteral("Undo: -"), QStringLiteral("撤銷：-")), false});
    }
    const std::optional<int> choice = context.prompts().popup_menu(&canvas, entries, canvas.mapToGlobal(position));
    if (!choice) return;
    if (*choice == 0 && repeat) {
      // Runs after the menu has closed, on the next turn of the event loop.
      QPointer<QWidget> window(context.window_widget());
      AppContext* ctx = &context;
      QTimer::singleShot(0, context.window_widget(), [window, ctx, repeat] {
        if (window) guarded(repeat, &ctx->prompts());
      });
    } else if (*choice == 1 && top) {
      context.undo_last_action();
    }
  } catch (const std::exception& e) {
    append_log(kContextMenuLog, QStringLiteral("[CTX][ERR] %1\n").arg(QString::fromStdString(describe_error(e))));
    try {
      context.show_status(context.tr(QStringLiteral("Ошибка контекстного меню"), QStringLiteral("Context menu error"),
                                     QStringLiteral("上下文菜單錯誤")));
    } catch (...) {
      // The failure is in the log already; a status bar that fails too has nothing left to tell.
    }
  }
}

}  // namespace

void show_canvas_context_menu(MainWindow& window, const QPoint& position) {
  if (!window.drawing_widget) return;
  show_canvas_context_menu(window.context(), *window.drawing_widget, position);
}

}  // namespace karvel
