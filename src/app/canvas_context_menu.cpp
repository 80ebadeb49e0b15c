// The canvas's own menu when no tool mode takes a right click: Repeat the
// last menu command and Undo the top command, both named in the current
// interface language.
#include "app/canvas_context_menu.h"

#include <QTimer>
#include <array>

#include "app/application.h"
#include "app/main_window.h"
#include "canvas/drawing_widget.h"
#include "core/diagnostic_log.h"
#include "core/errors.h"

namespace karvel {

namespace {

struct KnownName {
  const char* ru;
  const char* en;
  const char* zh;
};

// Command names the menu shows in every language; searched in this order.
constexpr std::array<KnownName, 29> kKnownNames = {{
    {"Создать новую точку", "Create new point", "創建新點"},
    {"Удалить точку", "Delete point", "刪除點"},
    {"Изменить высоту", "Edit height", "修改高程"},
    {"Увеличить вид", "Zoom in", "放大"},
    {"Уменьшить вид", "Zoom out", "縮小"},
    {"Показать в рамке", "Zoom window", "框選縮放"},
    {"Показать всё", "Fit view", "適配視圖"},
    {"Создать структурную линию", "Create structural line", "創建結構線"},
    {"Создать контур вручную", "Create boundary manually", "手動創建邊界"},
    {"Создать контур поверхности", "Create boundary", "創建邊界"},
    {"Создать контур поверхности автоматически", "Create boundary automatically", "自動創建邊界"},
    {"Удалить контур", "Delete boundary", "刪除邊界"},
    {"Удалить точки в контуре", "Delete points in contour", "在框內刪除點"},
    {"Удалить структурную линию", "Delete structural line", "刪除結構線"},
    {"Изменить ребро", "Edit edge", "編輯邊"},
    {"Лес", "Forest", "森林"},
    {"Бурелом", "Windfall", "倒木區"},
    {"Вырубка", "Clearcut", "伐採區"},
    {"Трава", "Grass", "草地"},
    {"Кусты", "Bushes", "灌木"},
    {"Газон", "Lawn", "草坪"},
    {"Камни", "Stones", "石頭"},
    {"Обрыв", "Cliff", "懸崖"},
    {"Скала", "Rock", "岩石"},
    {"Откос неукрепленный", "Unfortified slope", "未加固坡"},
    {"Откос укрепленный", "Fortified slope", "已加固坡"},
    {"Построить/Перестроить TIN-поверхность", "Build/Rebuild TIN surface", "構建/重建 TIN 表面"},
    {"Удалить TIN", "Delete TIN", "刪除 TIN"},
    {"Удалить условный знак", "Delete symbol", "刪除符號"},
}};

// Rows the undo entry's name rules refer to.
constexpr int kRowCreatePoint = 0;
constexpr int kRowDeletePoint = 1;
constexpr int kRowBoundaryManual = 8;
constexpr int kRowBoundaryAuto = 10;
constexpr int kRowDeleteBoundary = 11;
constexpr int kRowDeleteInContour = 12;
constexpr int kRowDeleteTin = 27;

bool is_row(const QString& name, int row) {
  const KnownName& k = kKnownNames[row];
  return name == QString::fromUtf8(k.ru) || name == QString::fromUtf8(k.en) || name == QString::fromUtf8(k.zh);
}

QString row_text(const MainWindow& w, int row) {
  const KnownName& k = kKnownNames[row];
  return w._tr(QString::fromUtf8(k.ru), QString::fromUtf8(k.en), QString::fromUtf8(k.zh));
}

// A known name in the current language; any other name as it is.
QString localized_name(const MainWindow& w, const QString& name) {
  for (int row = 0; row < static_cast<int>(kKnownNames.size()); ++row)
    if (is_row(name, row)) return row_text(w, row);
  return name;
}

// The undo entry's name: a few command families are offered under the name
// of the menu command that made them.
QString undo_name(const MainWindow& w, const QString& command_name) {
  QString name = command_name.isEmpty() ? QStringLiteral("-") : command_name;
  if (name.startsWith(QStringLiteral("Создать точку "))) name = row_text(w, kRowCreatePoint);
  if (name.startsWith(QStringLiteral("Удалить TIN")))
    name = row_text(w, kRowDeleteTin);
  else if (name.startsWith(QStringLiteral("Удалить ")) && name.contains(QStringLiteral("выбранных точ")))
    name = row_text(w, kRowDeletePoint);
  else if (name.startsWith(QStringLiteral("Удалить ")) && name.contains(QStringLiteral("точек в контуре")))
    name = row_text(w, kRowDeleteInContour);
  else if (name.startsWith(QStringLiteral("Удалить ")) && name.contains(QStringLiteral("контур")))
    name = row_text(w, kRowDeleteBoundary);
  if (name == QStringLiteral("Создать контур поверхности")) {
    if (is_row(w.last_command_name, kRowBoundaryManual))
      name = row_text(w, kRowBoundaryManual);
    else if (is_row(w.last_command_name, kRowBoundaryAuto))
      name = row_text(w, kRowBoundaryAuto);
  }
  return w._localize_command_name(localized_name(w, name));
}

// What Repeat runs for the recorded command, or nothing when it can't.
std::function<void()> repeat_handler(MainWindow& w) {
  const QString& name = w.last_command_name;
  if (name == QStringLiteral("Изменить ребро")) return [&w] { w.on_edit_edge_action_triggered(); };
  if (name == QStringLiteral("Лес") || name == QStringLiteral("Forest") || name == QStringLiteral("森林"))
    return [&w] { w.menu_symbols_forest(); };
  return w.last_command_function;
}

}  // namespace

void show_canvas_context_menu(MainWindow& w, const QPoint& position) {
  DrawingWidget* canvas = w.drawing_widget;
  if (!canvas) return;
  try {
    std::vector<MenuEntry> entries;
    std::function<void()> repeat;
    if (!w.last_command_name.isEmpty()) {
      repeat = repeat_handler(w);
      entries.push_back({w._tr(QStringLiteral("Повторить: "), QStringLiteral("Repeat: "), QStringLiteral("重做：")) +
                             localized_name(w, w.last_command_name),
                         static_cast<bool>(repeat)});
    } else {
      entries.push_back(
          {w._tr(QStringLiteral("Повторить: -"), QStringLiteral("Repeat: -"), QStringLiteral("重做：-")), false});
    }
    const Command* top = w.history.top_undo();
    if (top) {
      entries.push_back({w._tr(QStringLiteral("Отменить: "), QStringLiteral("Undo: "), QStringLiteral("撤銷：")) +
                             undo_name(w, top->name()),
                         true});
    } else {
      entries.push_back(
          {w._tr(QStringLiteral("Отменить: -"), QStringLiteral("Undo: -"), QStringLiteral("撤銷：-")), false});
    }
    const std::optional<int> choice = w.prompts().popup_menu(canvas, entries, canvas->mapToGlobal(position));
    if (!choice) return;
    if (*choice == 0 && repeat) {
      // Runs after the menu has closed, on the next turn of the event loop.
      QPointer<MainWindow> window(&w);
      QTimer::singleShot(0, &w, [window, repeat] {
        if (window) guarded(repeat, &window->prompts());
      });
    } else if (*choice == 1 && top) {
      w.undo_last_action();
    }
  } catch (const std::exception& e) {
    append_log(kContextMenuLog, QStringLiteral("[CTX][ERR] %1\n").arg(QString::fromStdString(describe_error(e))));
    try {
      w.show_status(w._tr(QStringLiteral("Ошибка контекстного меню"), QStringLiteral("Context menu error"),
                          QStringLiteral("上下文菜單錯誤")));
    } catch (...) {
      // The failure is in the log already; a status bar that fails too has nothing to add.
    }
  }
}

}  // namespace karvel
