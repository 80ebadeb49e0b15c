/*
 * Runs one outline pick from start to stored area. start() clears the picks and makes this tool's
 * mode active; each on_pick() adds a survey point until the first point is picked again with three
 * or more picks, which calls finalize(). finalize() places talus circles when the kind is talus,
 * stores the picks as one AddAreaCommand, records the row as the last command for Repeat and
 * always ends with stop(). draw_preview() paints the current picks on the canvas, and show_menu()
 * offers undoing the last pick or stopping.
 */
#include "symbols/ui/area_outline_tool.h"

#include <QPainter>
#include <exception>

#include "canvas/drawing_widget.h"
#include "gui/app_context.h"
#include "symbols/area_commands.h"
#include "symbols/talus_circles.h"
#include "symbols/ui/area_symbol_paint.h"

namespace karvel {

namespace {
constexpr double kRingRadiusPx = 4.0;
constexpr int kLinePx = 3;
constexpr int kDashedLinePx = 2;
}  // namespace

AreaOutlineTool::AreaOutlineTool(DrawingWidget& canvas, const AreaToolRow& row, std::function<void()> repeat,
                                 QRandomGenerator* random)
    : PointPickTool(canvas, area_tool_mode(row.kind)), row_(row), repeat_(std::move(repeat)), random_(random) {}

// Maps the row's pointer rule to a canvas cursor; the cross falls back to the arrow when the
// canvas has no cross pixmap loaded.
void AreaOutlineTool::set_pointer(PointerRule rule) {
  DrawingWidget& c = canvas();
  switch (rule) {
    case PointerRule::hidden:
      c.setCursor(Qt::BlankCursor);
      break;
    case PointerRule::cross:
      if (c._cursor_cross.pixmap().isNull())
        c.setCursor(Qt::ArrowCursor);
      else
        c.setCursor(c._cursor_cross);
      break;
    case PointerRule::mode_rule:
      c._update_hardware_cursor_for_modes();
      break;
  }
}

// The mode is prepared before the picks are cleared and the mode marked active, so the preview
// starts empty.
void AreaOutlineTool::start() {
  canvas().prepare_mode_start(mode());
  picks_.clear();
  canvas().set_active(mode(), true);
  set_pointer(row_.on_start);
  canvas().update();
}

void AreaOutlineTool::stop() {
  picks_.clear();
  canvas().set_active(mode(), false);
  set_pointer(row_.on_stop);
  canvas().update();
}

void AreaOutlineTool::on_pick(Point* point) {
  // Closing needs three picks already; with fewer, picking the first point again is taken as an
  // ordinary pick, unless it is also the last one.
  if (picks_.size() >= 3 && point == picks_.front()) {
    finalize();
    return;
  }
  if (!picks_.empty() && point == picks_.back()) return;  // a point picked twice in a row counts once
  picks_.push_back(point);
  canvas().update();
}

void AreaOutlineTool::show_menu(const QPoint& pos) {
  AppContext& a = app();
  const QString third = row_.third == ThirdEntry::finish
                            ? a.tr(QStringLiteral("Завершить"), QStringLiteral("Finish"), QStringLiteral("完成"))
                            : a.tr(QStringLiteral("Выйти"), QStringLiteral("Exit"), QStringLiteral("退出"));
  const std::vector<MenuEntry> entries{
      {a.tr(QStringLiteral("Отменить"), QStringLiteral("Undo"), QStringLiteral("撤銷"))},
      {a.tr(QStringLiteral("Продолжить"), QStringLiteral("Continue"), QStringLiteral("繼續"))},
      {third}};
  const std::optional<int> chosen = popup(entries, pos);
  // Index 0 is Undo, which drops only the newest pick; Continue (1) and a dismissed menu change
  // nothing; 2 is Exit or Finish, which stores nothing.
  if (chosen == 0 && !picks_.empty()) {
    picks_.pop_back();
    canvas().update();
  } else if (chosen == 2) {
    stop();
  }
}

void AreaOutlineTool::finalize() {
  // finalize is public, so the three-pick rule is checked again here and not only in on_pick.
  if (picks_.size() < 3) return;
  AppContext& a = app();
  try {
    std::vector<TalusCircle> circles;
    if (row_.kind == AreaKind::talus) {
      TalusPlacement placed = place_talus_circles(picks_, a.model().scale_factor(), *random_);
      circles = std::move(placed.circles);
      // Too many positions still stores the area, with no circles, and tells the user in the
      // status bar.
      if (placed.too_many_positions) a.show_status(too_dense_message(a));
    }
    a.execute_command(
        std::make_unique<AddAreaCommand>(a.model(), row_.kind, RowName{row_.row_id}, picks_, std::move(circles)));
    // Reached only when execute_command returned without throwing, so a failed area never becomes
    // the Repeat target.
    a.set_last_command(QString::fromUtf8(row_.row_id), repeat_, true);
  } catch (const std::exception&) {
    // execute_command has logged a failing command already; closing ends the
    // tool in every case, losing only this outline.
  }
  stop();
}

void AreaOutlineTool::draw_preview(const PaintContext& ctx) const {
  if (picks_.empty()) return;
  const std::optional<PointTransform> t = canvas().point_transform();
  // Without a transform from world to screen there is nothing to place the chain by.
  if (!t) return;
  const QPolygonF chain = picks_on_screen(*t);
  QPainter& painter = ctx.painter;
  const bool dashed = row_.look == OutlineLook::dashed;
  QPen line(row_.line.in(ctx.dark), dashed ? kDashedLinePx : kLinePx, dashed ? Qt::DashLine : Qt::SolidLine);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(line);
  painter.drawPolyline(chain);
  painter.setPen(QPen(row_.ring.in(ctx.dark), kLinePx));
  for (const QPointF& s : chain) painter.drawEllipse(s, kRingRadiusPx, kRingRadiusPx);
  // Only the rubber-band look draws a line from the newest pick to the current mouse position.
  if (row_.look == OutlineLook::rubber_band) {
    painter.setPen(line);
    painter.drawLine(chain.back(), QPointF(canvas().mouse_position));
  }
}

}  // namespace karvel
