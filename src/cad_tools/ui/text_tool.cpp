/*
 * Implements the text tool's three stages: a left click fixes a world insertion point and asks for
 * the text in a modal dialog, cursor moves then set the rotation, and a click or Enter turns the
 * held values into one text element through run_drawing_command. position_ and content_ together
 * make up holds_text(), which decides what press, move_work, the Enter hooks and overlay do.
 * clear() resets both values and the rotation at start and at stop. start_drawing_text is the
 * command's entry point.
 */
#include "cad_tools/ui/text_tool.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "cad_tools/draw_elements.h"
#include "cad_tools/ui/drawing_tools.h"
#include "cad_tools/ui/preview_style.h"
#include "canvas/canvas_hooks.h"
#include "canvas/drawing_widget.h"
#include "canvas/paint_helpers.h"
#include "gui/app_context.h"

namespace karvel {

TextTool::TextTool(DrawingWidget& canvas) : CanvasTool(canvas, ToolMode::drawing_text_mode) {}

void TextTool::clear() {
  position_.reset();
  content_.reset();
  rotation_ = 0.0;
}

void TextTool::start() {
  canvas().prepare_mode_start(mode());
  clear();
  set_active(true);
  AppContext& a = app();
  a.show_status(
      a.tr(QStringLiteral("Режим рисования: выберите точку вставки текста (произвольная точка на экране). ПКМ - меню."),
           QStringLiteral("Drawing mode: select text insertion point (arbitrary point on screen). RMB - menu."),
           QStringLiteral("繪圖模式：選擇文本插入點（屏幕上的任意點）。右鍵 - 菜單。")));
}

void TextTool::stop() {
  clear();
  set_active(false);
  app().show_status(QString());
}

void TextTool::press(QMouseEvent& event) {
  // With a text held, either button confirms. The early return keeps a confirming click from also
  // starting a new placement or opening the menu.
  if (holds_text()) {
    if (event.button() == Qt::LeftButton || event.button() == Qt::RightButton) create();
    return;
  }
  if (event.button() == Qt::LeftButton) place(event.pos());
  if (event.button() == Qt::RightButton) show_menu(event.pos());
}

void TextTool::place(const QPoint& pos) {
  // Wherever the user pressed: no snapping to survey points.
  const std::optional<NorthEast> world = canvas().screen_to_world_coordinates(QPointF(pos));
  if (!world) return;  // no survey points, no plan to place on
  // Vec2 keeps east as x and north as y; move_work, overlay and draw_anchor read it back in that
  // order.
  position_ = Vec2{world->east, world->north};
  rotation_ = 0.0;
  canvas().update();
  AppContext& a = app();
  const std::optional<QString> typed = a.prompts().get_text(
      a.window_widget(), a.tr(QStringLiteral("Ввод текста"), QStringLiteral("Text input"), QStringLiteral("文本輸入")),
      a.tr(QStringLiteral("Введите текст:"), QStringLiteral("Enter text:"), QStringLiteral("輸入文本：")), QString());
  // The tool may have been stopped while the dialog was open.
  if (!active()) return;
  // A cancelled or empty entry drops the insertion point and returns to the first stage.
  if (!typed || typed->isEmpty()) {
    position_.reset();
    a.show_status(a.tr(QStringLiteral("Выберите точку вставки текста."), QStringLiteral("Select text insertion point."),
                       QStringLiteral("選擇文本插入點。")));
    canvas().update();
    return;
  }
  content_ = *typed;  // as typed, spaces included
  a.show_status(a.tr(QStringLiteral("Переместите курсор для выбора угла поворота. ЛКМ/ПКМ/Enter - подтвердить."),
                     QStringLiteral("Move cursor to select rotation angle. LMB/RMB/Enter - confirm."),
                     QStringLiteral("移動光標以選擇旋轉角度。左鍵/右鍵/Enter - 確認。")));
  canvas().update();
}

void TextTool::move_work(const QPoint& cursor) {
  if (!holds_text()) return;
  // The anchor is mapped afresh on each move, so the angle follows pans and zooms.
  const std::optional<QPoint> a = canvas().world_to_screen_coordinates(NorthEast{position_->y, position_->x});
  if (!a) return;
  const QPoint d = cursor - *a;
  // atan2(0, 0) is 0: a cursor on the anchor leaves the text unturned.
  rotation_ = std::atan2(double(d.y()), double(d.x())) * 180.0 / M_PI;
}

void TextTool::create() {
  if (!holds_text()) return;
  AppContext& a = app();
  const bool done =
      run_drawing_command(a, std::make_unique<CreateDrawElementCommand>(
                                 a.model(), make_text_element(*position_, *content_, rotation_), RowName{"draw.text"}));
  // stop clears the held text whether or not the command succeeded; only the message depends on
  // the result.
  stop();
  if (done)
    a.show_status(a.tr(QStringLiteral("Текст создан"), QStringLiteral("Text created"), QStringLiteral("文本已創建")));
}

void TextTool::show_menu(const QPoint& pos) {
  AppContext& a = app();
  const std::vector<MenuEntry> entries{{a.tr(QStringLiteral("Выйти"), QStringLiteral("Exit"), QStringLiteral("退出"))}};
  // Exit is the only entry; dismissing the menu leaves the tool waiting for a placement.
  if (a.prompts().popup_menu(&canvas(), entries, canvas().mapToGlobal(pos), MenuStyle::light_tool) == 0) stop();
}

void TextTool::overlay(const PaintContext& ctx) {
  if (!active() || !holds_text() || !ctx.state.valid) return;
  QPainter& painter = ctx.painter;
  const QColor color = ctx.dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
  const QPointF anchor = ctx.state.to_screen_coords(position_->x, position_->y);
  painter.setPen(QPen(color, 1));
  painter.drawLine(anchor, QPointF(canvas().mouse_position));
  // As the placed element will look: turned about its baseline start.
  const double ppm = std::max(ctx.state.scale, 1e-6);
  painter.translate(anchor);
  painter.rotate(rotation_);
  painter.setFont(mark_font(kElementTextHeightM * ctx.survey_scale / 1000.0 * ppm, false));
  painter.drawText(QPointF(0.0, 0.0), *content_);
}

void TextTool::draw_anchor(QPainter& painter, const PointTransform& t) const {
  if (!active() || !position_) return;
  preview::pick_ring(painter, t.to_screen(position_->x, position_->y));
}

void start_drawing_text(AppContext& ctx) {
  if (!ctx.check_project_exists() || !ctx.check_points_exist()) return;
  DrawingWidget* canvas = ctx.canvas();
  if (!canvas) return;
  if (auto* tool = canvas->tool_as<TextTool>(ToolMode::drawing_text_mode)) tool->start();
  // Repeat is recorded even when the canvas has no text tool for this mode.
  ctx.set_last_command(QStringLiteral("draw.text"), [&ctx] { start_drawing_text(ctx); });
}

}  // namespace karvel
