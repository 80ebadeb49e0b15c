/*
 * StructuralLineTool gathers survey points picked on the plan into picks_, draws them as a
 * polyline with a circle on each pick, and its right-button menu either drops the last pick or
 * builds the line as an undoable command and then ends the tool. StructuralLineDeleteTool stores
 * the index of the line under a left press and deletes it with a command on a right press, or ends
 * itself when no valid selection exists. After each successful command, both tools register their
 * repeat callback as the window's last command.
 */
#include "surface/ui/structural_line_tools.h"

#include <QMouseEvent>
#include <QPainter>
#include <exception>

#include "canvas/drawing_widget.h"
#include "core/errors.h"
#include "gui/app_context.h"
#include "surface/structural_lines.h"

namespace karvel {

// ---------------------------------------------------------------- building a line

StructuralLineTool::StructuralLineTool(DrawingWidget& canvas, std::function<void()> repeat)
    : PointPickTool(canvas, ToolMode::struct_line_active), repeat_(std::move(repeat)) {}

// Earlier picks are cleared before activation, so a restarted tool always begins with an empty
// line.
void StructuralLineTool::start() {
  canvas().prepare_mode_start(mode());
  picks_.clear();
  set_active(true);
  app().show_status(QStringLiteral("Структурная линия: выбирайте точки (ЛКМ), ПКМ — меню"));
}

void StructuralLineTool::stop() {
  picks_.clear();
  set_active(false);
  app().show_status(QString());
}

// The same point picked twice is appended twice, so make_structural_line can receive duplicates;
// the status then shows the new count.
void StructuralLineTool::on_pick(Point* point) {
  picks_.push_back(point);  // a repeated pick is kept
  app().show_status(QStringLiteral("Выбрано точек: %1").arg(picks_.size()));
  canvas().update();
}

// popup returns the index of the chosen entry: 0 (Continue) and a dismissed menu change nothing
// and picking goes on, 1 removes the last pick, 2 builds the line.
void StructuralLineTool::show_menu(const QPoint& pos) {
  AppContext& a = app();
  const std::vector<MenuEntry> entries{
      {a.tr(QStringLiteral("Продолжить"), QStringLiteral("Continue"), QStringLiteral("繼續"))},
      {a.tr(QStringLiteral("Отменить"), QStringLiteral("Undo"), QStringLiteral("撤銷"))},
      {a.tr(QStringLiteral("Завершить"), QStringLiteral("Finish"), QStringLiteral("完成"))}};
  const std::optional<int> chosen = popup(entries, pos);
  if (chosen == 1) {
    // With no picks left, Undo does nothing to the list and only shows a count of 0.
    if (!picks_.empty()) picks_.pop_back();
    const int n = static_cast<int>(picks_.size());
    a.show_status(a.tr(QStringLiteral("Выбрано точек: %1").arg(n), QStringLiteral("Points selected: %1").arg(n),
                       QStringLiteral("已選擇點數：%1").arg(n)));
    canvas().update();
  }
  if (chosen == 2) finish();
}

// finish reads whatever picks_ holds, including an empty or one-point list, and leaves the
// decision to make_structural_line.
void StructuralLineTool::finish() {
  AppContext& a = app();
  try {
    std::optional<StructuralLine> line = make_structural_line(a.model(), picks_);
    // An empty result means no line could be made from the picks; no command runs and Repeat is
    // not updated.
    if (line) {
      a.execute_command(std::make_unique<CreateStructuralLineCommand>(a.model(), std::move(*line)));
      a.set_last_command(QStringLiteral("surface.structural_line"), repeat_, true);
    }
  } catch (const std::exception& e) {
    // Any exception from building or executing is shown as a critical message instead of
    // propagating out of the menu handler.
    a.prompts().message(a.window_widget(), MessageKind::critical,
                        a.tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                        error_message(e));
  }
  // stop runs on every path (built, empty result or error), so the picks are discarded once Finish
  // is chosen.
  stop();
}

void StructuralLineTool::overlay(const PaintContext& ctx) {
  // Nothing is drawn while the tool is inactive, before the first pick, or when the canvas has no
  // point transform.
  if (!active() || picks_.empty()) return;
  const std::optional<PointTransform> t = canvas().point_transform();
  if (!t) return;
  QPainter& painter = ctx.painter;
  const QPolygonF line = picks_on_screen(*t);
  // The line colour depends on the dark theme, and the pick circles are always red, 6 px in
  // radius.
  painter.setPen(QPen(ctx.dark ? QColor(255, 105, 180) : QColor(255, 0, 255), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawPolyline(line);
  painter.setPen(QPen(QColor(255, 0, 0), 3));
  for (const QPointF& s : line) painter.drawEllipse(s, 6.0, 6.0);
}

// ---------------------------------------------------------------- deleting a line

StructuralLineDeleteTool::StructuralLineDeleteTool(DrawingWidget& canvas, std::function<void()> repeat)
    : CanvasTool(canvas, ToolMode::struct_line_delete_active), repeat_(std::move(repeat)) {}

void StructuralLineDeleteTool::start() {
  canvas().prepare_mode_start(mode());
  selected.reset();
  set_active(true);
}

void StructuralLineDeleteTool::stop() {
  selected.reset();
  set_active(false);
}

void StructuralLineDeleteTool::press(QMouseEvent& event) {
  if (event.button() == Qt::LeftButton) {
    const std::optional<int> hit = pick_at(event.pos());
    // A press that hits no line leaves any earlier selection in place, so a stray click does not
    // lose it.
    if (!hit) return;  // an earlier selection stays
    selected = static_cast<std::size_t>(*hit);
    app().show_status(QStringLiteral("Выбрана структурная линия. ПКМ — подтвердить удаление"));
    canvas().update();
    return;
  }
  if (event.button() != Qt::RightButton) return;
  // The stored index is checked against the current list size because lines can be removed after
  // the selection (for example by Undo). An index out of range ends the tool instead of deleting.
  if (selected && *selected < app().model().structural_lines.size())
    delete_selected();
  else
    stop();
}

void StructuralLineDeleteTool::delete_selected() {
  AppContext& a = app();
  const std::size_t index = *selected;
  // The command gets the index and the line stored there, taken before the deletion.
  a.execute_command(std::make_unique<DeleteStructuralLineCommand>(a.model(), static_cast<int>(index),
                                                                  a.model().structural_lines[index]));
  a.set_last_command(QStringLiteral("surface.delete_structural_line"), repeat_, true);
  a.show_status(QStringLiteral("Структурная линия удалена"));
  stop();
}

std::optional<int> StructuralLineDeleteTool::pick_at(const QPointF& screen_pos) const {
  const auto& lines = app().model().structural_lines;
  // With no lines, or when the scene state is invalid, nothing is hit. Otherwise each line point
  // is projected to the screen through the scene state, and pick_structural_line measures the
  // screen position against it.
  if (lines.empty()) return std::nullopt;
  const SceneState state = canvas()._build_scene_state();
  if (!state.valid) return std::nullopt;
  return pick_structural_line(
      lines, [&](const Point& p) { return state.to_screen_point(p); }, screen_pos);
}

}  // namespace karvel
