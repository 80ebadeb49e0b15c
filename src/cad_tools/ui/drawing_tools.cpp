/*
 * Implements the interactive drawing tools, which collect survey-point picks on the canvas and
 * turn them into one drawing element committed through the command history. A menu handler calls
 * start_tool, which looks up the tool installed for its mode and calls start(); after that, each
 * tool's on_pick override receives points and decides when enough are held. DrawingTool holds the
 * text and pick count that differ per tool, and create() records the element and always ends the
 * tool. install_drawing_tools must have run before a handler can find any tool, and each handler
 * records itself so Repeat reruns the same checks.
 */
#include "cad_tools/ui/drawing_tools.h"

#include <QMouseEvent>
#include <algorithm>

#include "cad_tools/draw_elements.h"
#include "cad_tools/point_commands.h"
#include "canvas/drawing_widget.h"
#include "core/command_history.h"
#include "geometry/arc_geometry.h"
#include "gui/app_context.h"

namespace karvel {

namespace {

// Builds a TextTriple from three UTF-8 literals, always in Russian, English, Chinese order.
TextTriple T(const char* ru, const char* en, const char* zh) {
  return {QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh)};
}

// The Vec2 takes east as x and north as y; confirm() relies on this when it turns corners back
// into points.
Vec2 at(const Point* p) {
  return {p->east, p->north};
}

// Copies positions in pick order and keeps repeats, so a closed polyline's repeated first point
// appears twice.
std::vector<Vec2> positions(const std::vector<Point*>& picks) {
  std::vector<Vec2> out;
  out.reserve(picks.size());
  for (const Point* p : picks) out.push_back(at(p));
  return out;
}

// The menu text of an entry.
QString entry(const AppContext& a, const TextTriple& t) {
  return a.tr(t.ru, t.en, t.zh);
}

// The menu labels are stored untranslated and passed through entry() each time a menu opens, so
// they follow the current language.
const TextTriple kUndo = T("Отменить", "Undo", "撤銷");
const TextTriple kContinue = T("Продолжить", "Continue", "繼續");
const TextTriple kFinish = T("Завершить", "Finish", "完成");
const TextTriple kExit = T("Выйти", "Exit", "退出");

}  // namespace

// ---------------------------------------------------------------- the shared pattern

DrawingTool::DrawingTool(DrawingWidget& canvas, ToolMode mode, DrawingToolText text, int needed)
    : PointPickTool(canvas, mode), text_(std::move(text)), needed_(needed) {}

// The picks are cleared and the subclass reset() is run before activation, so a restart never
// shows the previous attempt's picks or stage.
void DrawingTool::start() {
  canvas().prepare_mode_start(mode());
  picks_.clear();
  reset();
  set_active(true);
  AppContext& a = app();
  a.show_status(a.tr(text_.start.ru, text_.start.en, text_.start.zh));
}

// The empty QString clears the status line; create() sets its message only after calling this for
// that reason.
void DrawingTool::stop() {
  picks_.clear();
  reset();
  set_active(false);
  app().show_status(QString());
}

// Compares pointers, not positions, so two distinct points at the same spot can both be picked.
bool DrawingTool::already_picked(const Point* p) const {
  return std::find(picks_.begin(), picks_.end(), p) != picks_.end();
}

// The warning text is the history's last_error, which is read after the failed execute_command.
bool run_drawing_command(AppContext& a, std::unique_ptr<Command> command) {
  if (a.execute_command(std::move(command))) return true;
  a.prompts().message(a.window_widget(), MessageKind::warning,
                      a.tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                      a.history().last_error);
  return false;
}

bool DrawingTool::record(std::unique_ptr<Command> command) {
  return run_drawing_command(app(), std::move(command));
}

// stop() runs whether or not the command succeeded, so a failed creation also drops the picks and
// ends the tool. The creation message is set after stop(), which would otherwise blank it.
bool DrawingTool::create(DrawElement element) {
  const bool done = record(std::make_unique<CreateDrawElementCommand>(app().model(), std::move(element), text_.row));
  stop();
  if (done) {
    AppContext& a = app();
    a.show_status(a.tr(text_.created.ru, text_.created.en, text_.created.zh));
  }
  return done;
}

// For example, a three-pick tool holding one pick shows "1/3. Remaining: 2".
void DrawingTool::show_picked() {
  AppContext& a = app();
  const int n = static_cast<int>(picks_.size());
  const int r = needed_ - n;
  a.show_status(a.tr(QStringLiteral("Выбрано точек: %1/%2. Осталось: %3").arg(n).arg(needed_).arg(r),
                     QStringLiteral("Points selected: %1/%2. Remaining: %3").arg(n).arg(needed_).arg(r),
                     QStringLiteral("已選擇點：%1/%2。剩餘：%3").arg(n).arg(needed_).arg(r)));
}

// Called after the pop, so the count already includes the removed point again: a line tool left
// with one pick shows "Remaining: 1".
void DrawingTool::show_removed(const Point& p) {
  AppContext& a = app();
  const int r = needed_ - static_cast<int>(picks_.size());
  a.show_status(a.tr(QStringLiteral("Точка %1 удалена. Осталось: %2").arg(p.name, QString::number(r)),
                     QStringLiteral("Point %1 removed. Remaining: %2").arg(p.name, QString::number(r)),
                     QStringLiteral("點 %1 已刪除。剩餘：%2").arg(p.name, QString::number(r))));
}

void DrawingTool::warn(const TextTriple& text) {
  AppContext& a = app();
  a.prompts().message(a.window_widget(), MessageKind::warning,
                      a.tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                      a.tr(text.ru, text.en, text.zh));
}

// Entries are indexed 0 Undo (enabled only with picks), 1 Continue, 2 the blank separator, and 3
// Exit. Continue and a dismissed menu fall through with no action, since an empty optional never
// equals an index.
void DrawingTool::show_pick_menu(const QPoint& pos) {
  AppContext& a = app();
  const std::vector<MenuEntry> entries{
      {entry(a, kUndo), !picks_.empty()}, {entry(a, kContinue)}, {QString(), true, true}, {entry(a, kExit)}};
  const std::optional<int> chosen = popup(entries, pos, MenuStyle::light_tool);
  // The emptiness check is repeated here instead of trusting that the menu disabled Undo.
  if (chosen == 0 && !picks_.empty()) {
    const Point* removed = picks_.back();
    picks_.pop_back();
    show_removed(*removed);
    canvas().update();
  }
  if (chosen == 3) stop();
}

// ---------------------------------------------------------------- line

LineTool::LineTool(DrawingWidget& canvas)
    : DrawingTool(
          canvas, ToolMode::drawing_line_mode,
          {T("Режим рисования: выберите 2 точки для отрезка. ПКМ - меню.",
             "Drawing mode: select 2 points for line. RMB - menu.", "繪圖模式：選擇2個點作為線段。右鍵 - 菜單。"),
           T("Отрезок создан", "Line created", "線段已創建"), RowName{"draw.line"}},
          2) {}

// A repeated point is ignored. The second distinct pick builds the line at once, and create() then
// ends the tool.
void LineTool::on_pick(Point* p) {
  if (already_picked(p)) return;
  picks_.push_back(p);
  canvas().update();
  if (picks_.size() == 2)
    create(make_line_element(at(picks_[0]), at(picks_[1])));
  else
    show_picked();
}

// ---------------------------------------------------------------- polyline

PolylineTool::PolylineTool(DrawingWidget& canvas)
    : DrawingTool(canvas, ToolMode::drawing_polyline_mode,
                  {T("Режим рисования: выберите точки для полилинии. ЛКМ - добавить, замкнуть на первую - замкнуть. "
                     "ПКМ - меню, Завершить - завершить.",
                     "Drawing mode: select points for polyline. LMB - add, close on first - close. RMB - menu, Finish "
                     "- finish.",
                     "繪圖模式：選擇多段線的點。左鍵 - 添加，閉合到第一個 - 閉合。右鍵 - 菜單，完成 - 完成。"),
                   T("Полилиния создана", "Polyline created", "多段線已創建"), RowName{"draw.polyline"}},
                  0) {}

// An empty triple fills the %2 slot with nothing, so the open status reads "Points selected: 3".
TextTriple PolylineTool::closed_mark() const {
  if (!closed_) return {};
  return T(" (замкнута)", " (closed)", "（已閉合）");
}

// Picking the first point again with at least two held appends it and marks the polyline closed,
// but does not finish it. For example, A, B, then A gives [A, B, A], closed.
void PolylineTool::on_pick(Point* p) {
  AppContext& a = app();
  if (picks_.size() >= 2 && p == picks_.front() && !closed_) {
    picks_.push_back(p);
    closed_ = true;
    a.show_status(
        a.tr(QStringLiteral("Полилиния замкнута. Продолжайте добавлять точки или завершите через меню (ПКМ)."),
             QStringLiteral("Polyline closed. Continue adding points or finish via menu (RMB)."),
             QStringLiteral("多段線已閉合。繼續添加點或通過菜單完成（右鍵）。")));
  } else {
    // Unlike the other tools there is no duplicate check, so any point may repeat, and picks
    // continue to append after closing.
    picks_.push_back(p);
    const int n = static_cast<int>(picks_.size());
    const TextTriple c = closed_mark();
    a.show_status(a.tr(
        QStringLiteral("Выбрано точек: %1%2. ЛКМ - добавить, замкнуть на первую - замкнуть. ПКМ - меню, Завершить - "
                       "завершить.")
            .arg(n)
            .arg(c.ru),
        QStringLiteral("Points selected: %1%2. LMB - add, close on first - close. RMB - menu, Finish - finish.")
            .arg(n)
            .arg(c.en),
        QStringLiteral("已選擇點：%1%2。左鍵 - 添加，閉合到第一個 - 閉合。右鍵 - 菜單，完成 - 完成。")
            .arg(n)
            .arg(c.zh)));
  }
  canvas().update();
}

// Stays closed only if it was already closed and the last pick still equals the first. For
// example, undoing C from [A, B, A, C] leaves it closed, while undoing A from [A, B, A] opens it.
void PolylineTool::undo_pick() {
  if (picks_.empty()) return;
  const Point* removed = picks_.back();
  picks_.pop_back();
  // Closed only while the last remaining pick is the first one again.
  closed_ = closed_ && picks_.size() >= 2 && picks_.back() == picks_.front();
  AppContext& a = app();
  const int n = static_cast<int>(picks_.size());
  const TextTriple c = closed_mark();
  a.show_status(a.tr(QStringLiteral("Точка %1 удалена. Выбрано: %2%3").arg(removed->name, QString::number(n), c.ru),
                     QStringLiteral("Point %1 removed. Selected: %2%3").arg(removed->name, QString::number(n), c.en),
                     QStringLiteral("點 %1 已刪除。已選擇：%2%3").arg(removed->name, QString::number(n), c.zh)));
  canvas().update();
}

// This guard is repeated here because finish() is public and callable outside the menu. When
// closed, the first vertex is included again at the end.
void PolylineTool::finish() {
  if (picks_.size() < 2) return;
  create(make_polyline_element(positions(picks_)));
}

// Indices are 0 Undo, 1 separator, 2 Finish (enabled from two picks), 3 separator, and 4 Exit.
void PolylineTool::show_menu(const QPoint& pos) {
  AppContext& a = app();
  const std::vector<MenuEntry> entries{{entry(a, kUndo), !picks_.empty()},
                                       {QString(), true, true},
                                       {entry(a, kFinish), picks_.size() >= 2},
                                       {QString(), true, true},
                                       {entry(a, kExit)}};
  const std::optional<int> chosen = popup(entries, pos, MenuStyle::light_tool);
  if (chosen == 0) undo_pick();
  if (chosen == 2) finish();
  if (chosen == 4) stop();
}

// ---------------------------------------------------------------- polygon

PolygonTool::PolygonTool(DrawingWidget& canvas)
    : DrawingTool(canvas, ToolMode::drawing_polygon_mode,
                  {T("Режим рисования: выберите точки для полигона. ЛКМ - добавить, замкнуть на первую - завершить. "
                     "ПКМ - меню.",
                     "Drawing mode: select points for polygon. LMB - add, close on first - finish. RMB - menu.",
                     "繪圖模式：選擇多邊形的點。左鍵 - 添加，閉合到第一個 - 完成。右鍵 - 菜單。"),
                   T("Полигон создан", "Polygon created", "多邊形已創建"), RowName{"draw.polygon"}},
                  0) {}

// With at least three picks, picking the first point finishes without appending it again, unlike
// the polyline. With fewer picks the first point counts as a duplicate and is ignored.
void PolygonTool::on_pick(Point* p) {
  if (picks_.size() >= 3 && p == picks_.front()) {
    finish();
    return;
  }
  if (already_picked(p)) return;
  picks_.push_back(p);
  AppContext& a = app();
  const int n = static_cast<int>(picks_.size());
  a.show_status(
      a.tr(QStringLiteral("Выбрано точек: %1. ЛКМ - добавить, замкнуть на первую - завершить. ПКМ - меню.").arg(n),
           QStringLiteral("Points selected: %1. LMB - add, close on first - finish. RMB - menu.").arg(n),
           QStringLiteral("已選擇點：%1。左鍵 - 添加，閉合到第一個 - 完成。右鍵 - 菜單。").arg(n)));
  canvas().update();
}

// Three vertices is the minimum; Enter, the menu, and the closing pick all arrive here.
void PolygonTool::finish() {
  if (picks_.size() < 3) return;
  create(make_polygon_element(positions(picks_)));
}

// Indices are 0 Undo, 1 Continue, 2 separator, 3 Finish, 4 separator, and 5 Exit. The removal
// status shows a count rather than show_removed, because needed_ is 0 here and "Remaining" would
// go negative.
void PolygonTool::show_menu(const QPoint& pos) {
  AppContext& a = app();
  const std::vector<MenuEntry> entries{
      {entry(a, kUndo), !picks_.empty()},      {entry(a, kContinue)},   {QString(), true, true},
      {entry(a, kFinish), picks_.size() >= 3}, {QString(), true, true}, {entry(a, kExit)}};
  const std::optional<int> chosen = popup(entries, pos, MenuStyle::light_tool);
  if (chosen == 0 && !picks_.empty()) {
    const Point* removed = picks_.back();
    picks_.pop_back();
    const int n = static_cast<int>(picks_.size());
    a.show_status(a.tr(QStringLiteral("Точка %1 удалена. Выбрано: %2").arg(removed->name, QString::number(n)),
                       QStringLiteral("Point %1 removed. Selected: %2").arg(removed->name, QString::number(n)),
                       QStringLiteral("點 %1 已刪除。已選擇：%2").arg(removed->name, QString::number(n))));
    canvas().update();
  }
  if (chosen == 3) finish();
  if (chosen == 5) stop();
}

// ---------------------------------------------------------------- circle and arc through three points

ThreePointTool::ThreePointTool(DrawingWidget& canvas, ToolMode mode, DrawingToolText text, bool arc)
    : DrawingTool(canvas, mode, std::move(text), 3), arc_(arc) {}

// A right press with exactly three picks retries creation instead of opening the pick menu; every
// other press goes to the base handling.
void ThreePointTool::press(QMouseEvent& event) {
  // After a warning the three picks stay: the right button tries again. With a
  // fourth pick it opens the menu, the way out when only collinear points are in reach.
  if (event.button() == Qt::RightButton && picks_.size() == 3) {
    create_now();
    return;
  }
  DrawingTool::press(event);
}

void ThreePointTool::on_pick(Point* p) {
  if (already_picked(p)) return;
  picks_.push_back(p);
  canvas().update();
  // Beyond three picks (after a collinear warning) creation does nothing.
  if (picks_.size() >= 3)
    create_now();
  else
    show_picked();
}

// Only exactly three picks proceed. When compute_arc_geometry yields nothing, the picks are kept
// and the tool stays active, so the user can retry or undo.
void ThreePointTool::create_now() {
  if (picks_.size() != 3) return;
  const Vec2 a = at(picks_[0]), b = at(picks_[1]), c = at(picks_[2]);
  const std::optional<ArcGeometry> g = compute_arc_geometry(a, b, c);
  if (!g) {
    warn(arc_ ? T("Невозможно построить дугу через выбранные точки. Проверьте, что точки не лежат на одной прямой.",
                  "Cannot build arc through the selected points. Ensure the points are not collinear.",
                  "無法通過所選點構建弧。請確保這些點不在同一直線上。")
              : T("Точки лежат на одной прямой. Выберите другие точки.", "Points are collinear. Select other points.",
                  "點共線。選擇其他點。"));
    return;
  }
  // The arc uses the three picks together with the computed geometry, while the circle uses only
  // the computed centre and radius.
  create(arc_ ? make_arc_element(a, b, c, *g) : make_circle_element({g->cx, g->cy}, g->radius));
}

// ---------------------------------------------------------------- circle by centre and radius

CircleCenterTool::CircleCenterTool(DrawingWidget& canvas)
    : DrawingTool(canvas, ToolMode::drawing_circle_center_mode,
                  {T("Режим рисования: выберите точку центра окружности. ПКМ - меню.",
                     "Drawing mode: select circle center point. RMB - menu.", "繪圖模式：選擇圓心點。右鍵 - 菜單。"),
                   T("Окружность создана", "Circle created", "圓已創建"), RowName{"draw.circle_center_radius"}},
                  1) {}

// Only the first pick counts, and later picks are ignored while the radius dialog is handled.
void CircleCenterTool::on_pick(Point* p) {
  if (!picks_.empty()) return;
  picks_.push_back(p);
  canvas().update();
  AppContext& a = app();
  const std::optional<double> radius = a.prompts().get_double(
      a.window_widget(),
      a.tr(QStringLiteral("Радиус окружности"), QStringLiteral("Circle radius"), QStringLiteral("圓半徑")),
      a.tr(QStringLiteral("Введите радиус окружности (метры):"), QStringLiteral("Enter circle radius (meters):"),
           QStringLiteral("輸入圓半徑（米）：")),
      5.0, 0.01, 100000.0, 2);
  // A cancelled dialog or a non-positive value drops the centre and waits for a new one; the !(x >
  // 0) form also rejects NaN. The tool stays active.
  if (!radius || !(*radius > 0.0)) {
    picks_.clear();
    a.show_status(a.tr(QStringLiteral("Выберите точку центра окружности."),
                       QStringLiteral("Select circle center point."), QStringLiteral("選擇圓心點。")));
    canvas().update();
    return;
  }
  create(make_circle_element(at(p), *radius));
}

// The only entry is Exit at index 0.
void CircleCenterTool::show_menu(const QPoint& pos) {
  AppContext& a = app();
  if (popup({{entry(a, kExit)}}, pos, MenuStyle::light_tool) == 0) stop();
}

// ---------------------------------------------------------------- rectangle and stairs

SideShapeTool::SideShapeTool(DrawingWidget& canvas, bool stairs)
    : DrawingTool(canvas, stairs ? ToolMode::drawing_stairs_mode : ToolMode::drawing_rectangle_mode,
                  stairs
                      ? DrawingToolText{T("Режим рисования: выберите 2 точки для одной стороны лестницы. ПКМ - меню.",
                                          "Drawing mode: select 2 points for one side of stairs. RMB - menu.",
                                          "繪圖模式：選擇2個點作為樓梯的一邊。右鍵 - 菜單。"),
                                        T("Лестница создана", "Stairs created", "樓梯已創建"), RowName{"draw.stairs"}}
                      : DrawingToolText{T("Режим рисования: выберите 2 точки для одной стороны прямоугольника. ПКМ "
                                          "- меню.",
                                          "Drawing mode: select 2 points for one side of rectangle. RMB - menu.",
                                          "繪圖模式：選擇2個點作為矩形的一邊。右鍵 - 菜單。"),
                                        T("Прямоугольник создан", "Rectangle created", "矩形已創建"),
                                        RowName{"draw.rectangle"}},
                  2),
      stairs_(stairs) {}

// Returns to point selection and forgets the entered sizes, so a restarted tool asks for them
// again.
void SideShapeTool::reset() {
  stage_ = Stage::selecting_points;
  width_.reset();
  step_.reset();
}

// While the side is being chosen, left and right presses both confirm instead of picking or
// opening the menu.
void SideShapeTool::press(QMouseEvent& event) {
  if (stage_ == Stage::selecting_side && (event.button() == Qt::LeftButton || event.button() == Qt::RightButton)) {
    confirm();
    return;
  }
  DrawingTool::press(event);
}

// Once two picks are held, further picks are ignored. The second pick moves to entering_values and
// opens the size dialog straight away.
void SideShapeTool::on_pick(Point* p) {
  if (picks_.size() >= 2 || already_picked(p)) return;
  picks_.push_back(p);
  canvas().update();
  if (picks_.size() < 2) {
    show_picked();
    return;
  }
  stage_ = Stage::entering_values;
  ask_values();
}

// The stairs ask for the overall width and the step width in one dialog, while the rectangle asks
// only for its width and leaves step empty.
void SideShapeTool::ask_values() {
  AppContext& a = app();
  Prompts& prompts = a.prompts();
  std::optional<double> width, step;
  if (stairs_) {
    const auto values = prompts.get_two_doubles(
        a.window_widget(),
        a.tr(QStringLiteral("Параметры лестницы"), QStringLiteral("Stairs parameters"), QStringLiteral("樓梯參數")),
        NumberField{a.tr(QStringLiteral("Ширина лестницы (метры):"), QStringLiteral("Stairs width (meters):"),
                         QStringLiteral("樓梯寬度（米）：")),
                    2.0, 0.01, 100000.0, 2},
        NumberField{a.tr(QStringLiteral("Ширина ступени (метры):"), QStringLiteral("Step width (meters):"),
                         QStringLiteral("台階寬度（米）：")),
                    0.3, 0.01, 100000.0, 2});
    if (values) {
      width = values->first;
      step = values->second;
    }
  } else {
    width = prompts.get_double(
        a.window_widget(),
        a.tr(QStringLiteral("Ширина прямоугольника"), QStringLiteral("Rectangle width"), QStringLiteral("矩形寬度")),
        a.tr(QStringLiteral("Введите ширину прямоугольника (метры):"),
             QStringLiteral("Enter rectangle width (meters):"), QStringLiteral("輸入矩形寬度（米）：")),
        5.0, 0.01, 100000.0, 2);
  }
  // The stairs need both a positive width and a positive step; the rectangle needs a positive
  // width only.
  const bool ok = width && *width > 0.0 && (!stairs_ || (step && *step > 0.0));
  // On cancel or a bad value both picks are dropped and selection restarts, but the tool stays
  // active.
  if (!ok) {
    picks_.clear();
    stage_ = Stage::selecting_points;
    a.show_status(stairs_ ? a.tr(QStringLiteral("Выберите 2 точки для одной стороны лестницы."),
                                 QStringLiteral("Select 2 points for one side of stairs."),
                                 QStringLiteral("選擇2個點作為樓梯的一邊。"))
                          : a.tr(QStringLiteral("Выберите 2 точки для одной стороны прямоугольника."),
                                 QStringLiteral("Select 2 points for one side of rectangle."),
                                 QStringLiteral("選擇2個點作為矩形的一邊。")));
    canvas().update();
    return;
  }
  width_ = width;
  step_ = step;
  stage_ = Stage::selecting_side;
  a.show_status(stairs_ ? a.tr(QStringLiteral("Выберите сторону для лестницы. ЛКМ/ПКМ/Enter - подтвердить."),
                               QStringLiteral("Select side for stairs. LMB/RMB/Enter - confirm."),
                               QStringLiteral("選擇樓梯的一側。左鍵/右鍵/Enter - 確認。"))
                        : a.tr(QStringLiteral("Выберите сторону для прямоугольника. ЛКМ/ПКМ/Enter - подтвердить."),
                               QStringLiteral("Select side for rectangle. LMB/RMB/Enter - confirm."),
                               QStringLiteral("選擇矩形的一側。左鍵/右鍵/Enter - 確認。")));
  canvas().update();
}

// Works in screen pixels. It takes the cross product of the first-to-second direction with the
// vector from the side's midpoint to the cursor. For example, s1 (0,0), s2 (10,0), and cursor
// (5,4) give 10·4 − 0·5 = 40 > 0, so the result is true. It returns false with fewer than two
// picks or when either point has no screen position.
bool SideShapeTool::right_side(const QPoint& cursor) const {
  if (picks_.size() < 2) return false;
  const auto s1 = canvas().world_to_screen_coordinates(NorthEast{picks_[0]->north, picks_[0]->east});
  const auto s2 = canvas().world_to_screen_coordinates(NorthEast{picks_[1]->north, picks_[1]->east});
  if (!s1 || !s2) return false;
  const double mx = (s1->x() + s2->x()) / 2.0, my = (s1->y() + s2->y()) / 2.0;
  const double cross = double(s2->x() - s1->x()) * (cursor.y() - my) - double(s2->y() - s1->y()) * (cursor.x() - mx);
  return cross > 0.0;
}

// This runs only in the side stage with two picks and a width. If rectangle_corners gives nothing,
// it returns and the tool stays in the side stage, so the user can move and confirm again.
void SideShapeTool::confirm() {
  if (stage_ != Stage::selecting_side || picks_.size() != 2 || !width_) return;
  const Point* p1 = picks_[0];
  const Point* p2 = picks_[1];
  const std::optional<RectangleCorners> r =
      rectangle_corners(at(p1), at(p2), *width_, right_side(canvas().mouse_position));
  if (!r) return;
  AppContext& a = app();
  PlanModel& model = a.model();
  // The corner beside the second pick first, each through the history.
  const auto [name_c, name_d] = corner_point_names(model);
  // Because at() put east in x, the corner's y is passed as north and x as east. The corner next
  // to the second pick takes that pick's height.
  Point* c = model.new_point(name_c, r->c.y, r->c.x, p2->height, QString());
  if (!record(std::make_unique<CreatePointCommand>(model, c))) {
    stop();
    return;
  }
  // The corner next to the first pick takes the first pick's height.
  Point* d = model.new_point(name_d, r->d.y, r->d.x, p1->height, QString());
  if (!record(std::make_unique<CreatePointCommand>(model, d))) {
    stop();  // the first corner keeps its own undo entry
    return;
  }
  // A successful confirm leaves three history entries: two corner points and the element. The step
  // is dereferenced only for stairs, where ask_values required it.
  create(stairs_ ? make_stairs_element(*r, *step_) : make_rectangle_element(*r));
}

// ---------------------------------------------------------------- installation and menu handlers

namespace {

// Text for the three-point circle; its row matches the id its menu handler records.
DrawingToolText circle3_text() {
  return {T("Режим рисования: выберите 3 точки для окружности. ПКМ - меню.",
            "Drawing mode: select 3 points for circle. RMB - menu.", "繪圖模式：選擇3個點作為圓。右鍵 - 菜單。"),
          T("Окружность создана", "Circle created", "圓已創建"), RowName{"draw.circle_3points"}};
}

// Text for the three-point arc; its row matches the id its menu handler records.
DrawingToolText arc_text() {
  return {T("Режим рисования: выберите 3 точки для дуги. ПКМ - меню.",
            "Drawing mode: select 3 points for arc. RMB - menu.", "繪圖模式：選擇3個點以創建弧。右鍵 - 菜單。"),
          T("Дуга создана", "Arc created", "弧已創建"), RowName{"draw.arc_3points"}};
}

// Project open and points present, then the tool of `mode` started and the
// handler recorded for Repeat under its row.
void start_tool(AppContext& ctx, ToolMode mode, const char* id, void (*self)(AppContext&)) {
  // Stops before any tool starts when there is no project or no points. With no canvas it returns
  // before Repeat is recorded.
  if (!ctx.check_project_exists() || !ctx.check_points_exist()) return;
  DrawingWidget* canvas = ctx.canvas();
  if (!canvas) return;
  // If the lookup gives no DrawingTool for the mode, nothing starts, but Repeat is still recorded
  // below.
  if (auto* tool = canvas->tool_as<DrawingTool>(mode)) tool->start();
  // The lambda holds ctx by reference, so the AppContext must outlive the recorded Repeat. Calling
  // self reruns all the checks above.
  ctx.set_last_command(QString::fromUtf8(id), [&ctx, self] { self(ctx); });
}

}  // namespace

// Installs eight tools. The circle and arc share ThreePointTool, and the rectangle and stairs
// share SideShapeTool, each distinguished by its flag and mode.
void install_drawing_tools(DrawingWidget& canvas) {
  canvas.set_tool(std::make_unique<LineTool>(canvas));
  canvas.set_tool(std::make_unique<PolylineTool>(canvas));
  canvas.set_tool(std::make_unique<PolygonTool>(canvas));
  canvas.set_tool(std::make_unique<CircleCenterTool>(canvas));
  canvas.set_tool(
      std::make_unique<ThreePointTool>(canvas, ToolMode::drawing_circle_3points_mode, circle3_text(), false));
  canvas.set_tool(std::make_unique<ThreePointTool>(canvas, ToolMode::drawing_arc_3points_mode, arc_text(), true));
  canvas.set_tool(std::make_unique<SideShapeTool>(canvas, false));
  canvas.set_tool(std::make_unique<SideShapeTool>(canvas, true));
}

// Each handler passes itself so Repeat calls the same entry point. Each id string equals the
// RowName that its tool's constructor gives.
void start_drawing_line(AppContext& ctx) {
  start_tool(ctx, ToolMode::drawing_line_mode, "draw.line", start_drawing_line);
}
void start_drawing_polyline(AppContext& ctx) {
  start_tool(ctx, ToolMode::drawing_polyline_mode, "draw.polyline", start_drawing_polyline);
}
void start_drawing_polygon(AppContext& ctx) {
  start_tool(ctx, ToolMode::drawing_polygon_mode, "draw.polygon", start_drawing_polygon);
}
void start_drawing_circle_center(AppContext& ctx) {
  start_tool(ctx, ToolMode::drawing_circle_center_mode, "draw.circle_center_radius", start_drawing_circle_center);
}
void start_drawing_circle_3points(AppContext& ctx) {
  start_tool(ctx, ToolMode::drawing_circle_3points_mode, "draw.circle_3points", start_drawing_circle_3points);
}
void start_drawing_arc_3points(AppContext& ctx) {
  start_tool(ctx, ToolMode::drawing_arc_3points_mode, "draw.arc_3points", start_drawing_arc_3points);
}
void start_drawing_rectangle(AppContext& ctx) {
  start_tool(ctx, ToolMode::drawing_rectangle_mode, "draw.rectangle", start_drawing_rectangle);
}
void start_drawing_stairs(AppContext& ctx) {
  start_tool(ctx, ToolMode::drawing_stairs_mode, "draw.stairs", start_drawing_stairs);
}

}  // namespace karvel
