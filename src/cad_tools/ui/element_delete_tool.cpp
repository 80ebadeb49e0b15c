/*
 * Implements the delete-element tool on the canvas. A left press toggles the element under the
 * cursor, together with its coordinate-cross partners, in a selection of shared element handles. A
 * right press opens a menu to drop the last pick, delete the selection or leave. Deletion runs as
 * one DeleteDrawElementsCommand through the app's history, and the tool stops only when it
 * succeeds. caches_dropped prunes handles the model's list no longer holds, overlay redraws the
 * remaining selection in red, and start_delete_element checks the project and the list before
 * starting the tool and recording itself as the repeatable command.
 */
#include "cad_tools/ui/element_delete_tool.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "cad_tools/draw_elements.h"
#include "cad_tools/element_picker.h"
#include "cad_tools/ui/annotation_tools.h"
#include "cad_tools/ui/element_canvas.h"
#include "cad_tools/ui/element_render.h"
#include "canvas/drawing_widget.h"
#include "core/command_history.h"
#include "gui/app_context.h"

namespace karvel {

namespace {
const QColor kRed(255, 0, 0);
}  // namespace

ElementDeleteTool::ElementDeleteTool(DrawingWidget& canvas) : CanvasTool(canvas, ToolMode::delete_draw_element_mode) {}

const std::vector<DrawElementPtr>& ElementDeleteTool::selection() const {
  return selected_;
}

void ElementDeleteTool::start() {
  canvas().prepare_mode_start(mode());
  // A restarted tool always begins with an empty selection.
  selected_.clear();
  set_active(true);
  AppContext& a = app();
  a.show_status(a.tr(QStringLiteral("Режим удаления элементов: выберите элементы (ЛКМ), ПКМ - меню."),
                     QStringLiteral("Delete element mode: select elements (LMB), RMB - menu."),
                     QStringLiteral("刪除元素模式：選擇元素（左鍵），右鍵 - 菜單。")));
}

void ElementDeleteTool::stop() {
  selected_.clear();
  set_active(false);
  app().show_status(QString());
}

void ElementDeleteTool::press(QMouseEvent& event) {
  if (event.button() == Qt::LeftButton) click(event.pos());
  if (event.button() == Qt::RightButton) show_menu(event.pos());
}

// Moves every handle missing from the model's current list to the end and erases it. For example,
// with selection {A, B, C} and list {A, C}, B goes and the status reads "Elements selected: 2"
// with the hint, but only while the tool is active.
void ElementDeleteTool::caches_dropped() {
  std::vector<DrawElementPtr>& selected = selected_;
  if (selected.empty()) return;
  const DrawElementSet listed = element_set(app().model().draw_elements.handles());
  const auto gone = std::remove_if(selected.begin(), selected.end(),
                                   [&listed](const DrawElementPtr& e) { return !listed.count(e.get()); });
  // Nothing left the selection, so the status line is left as it is.
  if (gone == selected.end()) return;
  selected.erase(gone, selected.end());
  if (active()) show_count(true);
}

void ElementDeleteTool::show_count(bool with_hint) {
  AppContext& a = app();
  const int n = static_cast<int>(selection().size());
  if (with_hint)
    a.show_status(a.tr(QStringLiteral("Выбрано элементов: %1. ЛКМ - выбрать/снять, ПКМ - меню.").arg(n),
                       QStringLiteral("Elements selected: %1. LMB - select/deselect, RMB - menu.").arg(n),
                       QStringLiteral("已選擇元素：%1。左鍵 - 選擇/取消選擇，右鍵 - 菜單。").arg(n)));
  else
    a.show_status(a.tr(QStringLiteral("Выбрано элементов: %1").arg(n), QStringLiteral("Elements selected: %1").arg(n),
                       QStringLiteral("已選擇元素：%1").arg(n)));
}

void ElementDeleteTool::click(const QPoint& pos) {
  // Null when the list is empty, the canvas has no point transform or nothing lies near the click;
  // the click then changes nothing.
  const DrawElementPtr hit = pick_element_at(canvas(), pos);
  if (!hit) return;
  const PlanModel& model = app().model();
  std::vector<DrawElementPtr> group{hit};
  // The survey scale number is passed over 1000, so scale 500 gives 0.5.
  for (DrawElementPtr& partner :
       coord_cross_partners(*shared_element_records(model), *hit, canvas().survey_scale_number() / 1000.0))
    group.push_back(std::move(partner));
  std::vector<DrawElementPtr>& selected = selected_;
  const DrawElementSet chosen = element_set(selected);
  // The toggle is decided for the whole group. If any member is already selected, every member is
  // removed; otherwise every member is added. Clicking either text of a selected cross therefore
  // deselects both.
  const bool any_selected =
      std::any_of(group.begin(), group.end(), [&chosen](const DrawElementPtr& e) { return chosen.count(e.get()) > 0; });
  if (any_selected) {
    const DrawElementSet members = element_set(group);
    selected.erase(std::remove_if(selected.begin(), selected.end(),
                                  [&members](const DrawElementPtr& e) { return members.count(e.get()) > 0; }),
                   selected.end());
  } else {
    for (const DrawElementPtr& e : group) selected.push_back(e);
  }
  canvas().update();
  show_count(true);
}

void ElementDeleteTool::undo_last_selection() {
  if (selected_.empty()) return;
  // Drops one handle, the last pushed. A click pushes the hit first and then its partners.
  selected_.pop_back();
  canvas().update();
  show_count(false);
}

bool ElementDeleteTool::delete_selected() {
  AppContext& a = app();
  if (selection().empty()) return false;
  // Counted before the command runs, because stop() below clears the selection.
  const int n = static_cast<int>(selection().size());
  const bool done = a.execute_command(std::make_unique<DeleteDrawElementsCommand>(a.model(), selection()));
  if (!done) {
    // The selection stays, so the user can try again or leave the tool.
    a.prompts().message(a.window_widget(), MessageKind::warning,
                        a.tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                        a.history().last_error);
    return false;
  }
  // stop() blanks the status line, and the deleted count then replaces it.
  stop();
  a.show_status(a.tr(QStringLiteral("Удалено элементов: %1").arg(n), QStringLiteral("Elements deleted: %1").arg(n),
                     QStringLiteral("已刪除元素：%1").arg(n)));
  return true;
}

void ElementDeleteTool::show_menu(const QPoint& pos) {
  AppContext& a = app();
  const bool any = !selection().empty();
  // The handlers below match on these positions: 0 undo, 1 continue, 3 delete, 5 exit, with the
  // two empty entries at 2 and 4 between them. Reordering the entries means renumbering the
  // handlers. Entries flagged with `any` depend on there being a selection. Continue has no
  // handler, so choosing it only closes the menu.
  const std::vector<MenuEntry> entries{
      {a.tr(QStringLiteral("Отменить последний выбор"), QStringLiteral("Undo last selection"),
            QStringLiteral("撤銷上次選擇")),
       any},
      {a.tr(QStringLiteral("Продолжить выбор"), QStringLiteral("Continue selection"), QStringLiteral("繼續選擇"))},
      {QString(), true, true},
      {a.tr(QStringLiteral("Удалить выбранные элементы"), QStringLiteral("Delete selected elements"),
            QStringLiteral("刪除所選元素")),
       any},
      {QString(), true, true},
      {a.tr(QStringLiteral("Выйти из режима"), QStringLiteral("Exit mode"), QStringLiteral("退出模式"))}};
  const std::optional<int> chosen =
      a.prompts().popup_menu(&canvas(), entries, canvas().mapToGlobal(pos), MenuStyle::light_tool);
  // A dismissed menu gives an empty optional, which equals none of these numbers.
  if (chosen == 0) undo_last_selection();
  if (chosen == 3) delete_selected();
  if (chosen == 5) stop();
}

void ElementDeleteTool::overlay(const PaintContext& ctx) {
  if (!active() || selection().empty()) return;
  QPainter& painter = ctx.painter;
  QPen red(kRed, 2);
  // A cosmetic pen stays 2 px wide whatever transform the painter has.
  red.setCosmetic(true);
  painter.setPen(red);
  painter.setBrush(Qt::NoBrush);
  const std::shared_ptr<const ElementRecordList> records = shared_element_records(app().model());
  // Only what is still in the list: an undo may have taken a selected element out.
  const WaterEdgeLayoutFn water = [this](const Json& data) { return water_edge_on_canvas(canvas(), data); };
  for (const DrawElementPtr& held : selection()) {
    const ElementRecord* record = records->find(held.get());
    if (!record) continue;
    // Each highlight is drawn between save and restore, so one element's painter changes do not
    // reach the next.
    painter.save();
    try {
      render_element_highlight(painter, ctx.state, *record, canvas().survey_scale_number(), water);
    } catch (...) {
      // An element that fails to draw is skipped.
    }
    painter.restore();
  }
}

void start_delete_element(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  if (ctx.model().draw_elements.empty()) {
    ctx.prompts().message(
        ctx.window_widget(), MessageKind::warning,
        ctx.tr(QStringLiteral("Нет элементов"), QStringLiteral("No elements"), QStringLiteral("沒有元素")),
        ctx.tr(QStringLiteral("Нет элементов для удаления."), QStringLiteral("No elements to delete."),
               QStringLiteral("沒有要刪除的元素。")));
    return;
  }
  DrawingWidget* canvas = ctx.canvas();
  if (!canvas) return;
  // With no such tool on the canvas nothing starts, but the command is still recorded below.
  if (auto* tool = canvas->tool_as<ElementDeleteTool>(ToolMode::delete_draw_element_mode)) tool->start();
  // Repeat reruns this whole function, including the project and element checks.
  ctx.set_last_command(QStringLiteral("draw.delete_element"), [&ctx] { start_delete_element(ctx); });
}

}  // namespace karvel
