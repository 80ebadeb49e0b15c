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

// The undo entry's name: a few command families are offered under the name
// of the menu command that made them.
QString undo_name(AppContext& context, const QString& command_name) {
  const CommandRegistry& commands = context.commands();
  const Language lang = context.language();
  const auto name_of = [&](const char* id) { return commands.canvas_name_of(QString::fromUtf8(id), lang); };
  QString name = command_name.isEmpty() ? QStringLiteral("-") : command_name;
  if (name.startsWith(QStringLiteral("Создать точку "))) name = name_of("points.create");
  if (name.startsWith(QStringLiteral("Удалить TIN")))
    name = name_of("surface.delete_tin");
  else if (name.startsWith(QStringLiteral("Удалить ")) && name.contains(QStringLiteral("выбранных точ")))
    name = name_of("points.delete");
  else if (name.startsWith(QStringLiteral("Удалить ")) && name.contains(QStringLiteral("точек в контуре")))
    name = name_of("points.delete_in_contour");
  else if (name.startsWith(QStringLiteral("Удалить ")) && name.contains(QStringLiteral("контур")))
    name = name_of("surface.delete_boundary");
  if (name == QStringLiteral("Создать контур поверхности")) {
    const QString last = commands.id_of_recorded_name(context.last_command_name());
    if (last == QStringLiteral("surface.boundary_manual") || last == QStringLiteral("surface.boundary_auto"))
      name = commands.canvas_name_of(last, lang);
  }
  return commands.undo_phrase(commands.canvas_name(name, lang), lang);
}

// What Repeat runs for the recorded command, or nothing when it can't. The
// recorded name is resolved to a command here and nowhere else.
std::function<void()> repeat_handler(AppContext& context) {
  CommandRegistry& commands = context.commands();
  const QString id = commands.id_of_recorded_name(context.last_command_name());
  const CommandRow* row = id.isEmpty() ? nullptr : commands.row(id);
  if (row && row->repeat_runs_row) return [&commands, id] { commands.run(id); };
  return context.last_command_function();
}

void show_canvas_context_menu(AppContext& context, QWidget& canvas, const QPoint& position) {
  try {
    std::vector<MenuEntry> entries;
    std::function<void()> repeat;
    const QString last = context.last_command_name();
    if (!last.isEmpty()) {
      repeat = repeat_handler(context);
      entries.push_back(
          {context.tr(QStringLiteral("Повторить: "), QStringLiteral("Repeat: "), QStringLiteral("重做：")) +
               context.commands().canvas_name(last, context.language()),
           static_cast<bool>(repeat)});
    } else {
      entries.push_back(
          {context.tr(QStringLiteral("Повторить: -"), QStringLiteral("Repeat: -"), QStringLiteral("重做：-")), false});
    }
    const Command* top = context.history().top_undo();
    if (top) {
      entries.push_back({context.tr(QStringLiteral("Отменить: "), QStringLiteral("Undo: "), QStringLiteral("撤銷：")) +
                             undo_name(context, top->name()),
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
