#include "surface/ui/surface_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <exception>

#include "app/main_window.h"
#include "canvas/drawing_widget.h"
#include "core/errors.h"
#include "surface/create_contour_command.h"
#include "surface/structural_lines.h"

namespace karvel {

namespace {

constexpr int kMinRingPicks = 3;
constexpr double kPickRadiusPx = 6.0;

MainWindow& window_of(DrawingWidget& canvas) {
  return *canvas.parent_window;
}

void status(DrawingWidget& canvas, const QString& text) {
  if (canvas.parent_window) canvas.parent_window->show_status(text);
}

// The survey point within the snap distance of a press, or null.
Point* picked_point(DrawingWidget& canvas, const QPoint& pos) {
  try {
    const auto nearest = canvas.find_nearest_point(QPointF(pos));
    return nearest ? nearest->point : nullptr;
  } catch (const std::exception&) {
    return nullptr;  // a failed search counts as no point
  }
}

void contour_selection_press(DrawingWidget& canvas, QMouseEvent& event) {
  if (event.button() == Qt::RightButton) {
    show_contour_context_menu(canvas, event.pos());
    return;
  }
  if (event.button() != Qt::LeftButton) return;
  Point* p = picked_point(canvas, event.pos());
  if (!p) return;
  auto& picks = canvas.selected_contour_points;
  if (static_cast<int>(picks.size()) >= kMinRingPicks && p == picks.front()) {
    close_contour(canvas);
    return;
  }
  if (std::find(picks.begin(), picks.end(), p) != picks.end()) return;
  picks.push_back(p);
  canvas.update();
  status(canvas, QStringLiteral("Выбрано точек контура: %1").arg(picks.size()));
}

void struct_line_press(DrawingWidget& canvas, QMouseEvent& event) {
  if (event.button() == Qt::RightButton) {
    show_struct_line_context_menu(canvas, event.pos());
    return;
  }
  if (event.button() != Qt::LeftButton) return;
  Point* p = picked_point(canvas, event.pos());
  if (!p) return;
  canvas.struct_line_points.push_back(p);  // a repeated pick is kept
  status(canvas, QStringLiteral("Выбрано точек: %1").arg(canvas.struct_line_points.size()));
  canvas.update();
}

void delete_selected_struct_line(DrawingWidget& canvas) {
  MainWindow& w = window_of(canvas);
  const std::size_t index = *canvas.struct_line_selected_index;
  w.execute_command(std::make_unique<_Del>(w.model, static_cast<int>(index), w.model.structural_lines[index]));
  w.set_last_command(
      QStringLiteral("Удалить структурную линию"), [&w] { w.menu_surface_delete_structural_line(); }, true);
  status(canvas, QStringLiteral("Структурная линия удалена"));
  stop_delete_struct_line_mode(canvas);
}

void struct_line_delete_press(DrawingWidget& canvas, QMouseEvent& event) {
  if (event.button() == Qt::LeftButton) {
    const std::optional<int> hit = pick_struct_line_at(canvas, event.pos());
    if (!hit) return;  // an earlier selection stays
    canvas.struct_line_selected_index = static_cast<std::size_t>(*hit);
    status(canvas, QStringLiteral("Выбрана структурная линия. ПКМ — подтвердить удаление"));
    canvas.update();
    return;
  }
  if (event.button() != Qt::RightButton) return;
  const auto& lines = window_of(canvas).model.structural_lines;
  if (canvas.struct_line_selected_index && *canvas.struct_line_selected_index < lines.size()) {
    delete_selected_struct_line(canvas);
  } else {
    stop_delete_struct_line_mode(canvas);
  }
}

// The boundary tool's menu has its own look in each theme. A style sheet on
// the canvas reaches the menu, its child, and only while it is open.
QString contour_menu_style(bool dark) {
  const char* bg = dark ? "#2B2B2B" : "#FFFFFF";
  const char* fg = dark ? "#FFFFFF" : "#000000";
  const char* line = dark ? "#555555" : "#CCCCCC";
  return QStringLiteral(
             "QMenu { background-color: %1; color: %2; border: 1px solid %3; }\n"
             "QMenu::item { background-color: %1; color: %2; padding: 6px 20px; }\n"
             "QMenu::item:selected { background-color: %4; color: %2; }\n"
             "QMenu::item:disabled { color: %5; }\n"
             "QMenu::separator { height: 1px; background: %3; margin: 4px 0; }\n")
      .arg(QLatin1String(bg), QLatin1String(fg), QLatin1String(line), QLatin1String(dark ? "#404040" : "#E1E1E1"),
           QLatin1String(dark ? "#888888" : "#999999"));
}

class ScopedStyleSheet {
 public:
  ScopedStyleSheet(QWidget& widget, const QString& sheet) : widget_(widget), before_(widget.styleSheet()) {
    widget_.setStyleSheet(sheet);
  }
  ~ScopedStyleSheet() { widget_.setStyleSheet(before_); }
  ScopedStyleSheet(const ScopedStyleSheet&) = delete;
  ScopedStyleSheet& operator=(const ScopedStyleSheet&) = delete;

 private:
  QWidget& widget_;
  QString before_;
};

// The world-to-screen mapping of the boundary layer.
QPointF on_screen(const PointTransform& t, const Point* p) {
  return t.to_screen(p->east, p->north);
}

void draw_boundaries(QPainter& painter, const PointTransform& t, const std::vector<SurfaceBoundary>& rings) {
  painter.setPen(QPen(QColor(255, 0, 255), 2));
  painter.setBrush(Qt::NoBrush);
  for (const SurfaceBoundary& ring : rings) {
    if (ring.size() < 2) continue;
    QPolygonF outline;
    for (const Point* p : ring) outline << on_screen(t, p);
    painter.drawPolygon(outline);
  }
}

void draw_picks(QPainter& painter, const PointTransform& t, const std::vector<Point*>& picks) {
  painter.setPen(QPen(QColor(255, 0, 0), 3));
  painter.setBrush(QColor(255, 0, 0, 100));
  for (const Point* p : picks) painter.drawEllipse(on_screen(t, p), kPickRadiusPx, kPickRadiusPx);
  painter.setBrush(Qt::NoBrush);
  if (picks.size() >= 2) {
    painter.setPen(QPen(QColor(255, 0, 0), 2));
    QPolygonF chain;
    for (const Point* p : picks) chain << on_screen(t, p);
    painter.drawPolyline(chain);
  }
  if (picks.size() >= 3) {
    QPen dashed(QColor(255, 0, 0), 1);
    dashed.setStyle(Qt::DashLine);
    painter.setPen(dashed);
    painter.drawLine(on_screen(t, picks.front()), on_screen(t, picks.back()));
  }
}

}  // namespace

void install_surface_canvas(DrawingWidget& canvas) {
  DrawingWidget* c = &canvas;
  ModeHandlers& picking = canvas.mode_handlers(ToolMode::contour_selection_mode);
  picking.stop = [c] { exit_contour_selection_mode(*c); };
  picking.press = [c](QMouseEvent& e) { contour_selection_press(*c, e); };
  ModeHandlers& line = canvas.mode_handlers(ToolMode::struct_line_active);
  line.stop = [c] { stop_struct_line_mode(*c); };
  line.press = [c](QMouseEvent& e) { struct_line_press(*c, e); };
  ModeHandlers& deletion = canvas.mode_handlers(ToolMode::struct_line_delete_active);
  deletion.stop = [c] { stop_delete_struct_line_mode(*c); };
  deletion.press = [c](QMouseEvent& e) { struct_line_delete_press(*c, e); };
  canvas.hooks.layer(PaintStep::surface_boundaries) = [c](const PaintContext& ctx) { draw_contour_selection(*c, ctx); };
}

// ---------------------------------------------------------------- manual boundary

void enter_contour_selection_mode(DrawingWidget& canvas) {
  canvas.prepare_mode_start(ToolMode::contour_selection_mode);
  canvas.contour_selection_mode = true;
  canvas.selected_contour_points.clear();
  canvas._update_hardware_cursor_for_modes();
  status(canvas, QStringLiteral("Режим выбора контура: щелкните левой кнопкой мыши для выбора точек, правой - для "
                                "завершения"));
  canvas.update();
}

void close_contour(DrawingWidget& canvas) {
  if (static_cast<int>(canvas.selected_contour_points.size()) < kMinRingPicks) return;
  MainWindow& w = window_of(canvas);
  // A failed run says so and keeps the picks, so the ring can be closed again.
  if (!w.execute_and_report(std::make_unique<CreateContourCommand>(w.model, canvas.selected_contour_points), {}, {}))
    return;
  status(canvas, QStringLiteral("Контур завершен"));
  w.set_last_command(w._tr(QStringLiteral("Создать контур поверхности вручную"),
                           QStringLiteral("Create boundary manually"), QStringLiteral("手動創建邊界")),
                     [&w] { w.menu_surface_create_contour_manual(); });
  canvas.selected_contour_points.clear();
  canvas.contour_selection_mode = false;
  canvas._update_hardware_cursor_for_modes();
  canvas.update();
}

void remove_last_point(DrawingWidget& canvas) {
  auto& picks = canvas.selected_contour_points;
  if (picks.empty()) return;
  const QString name = picks.back()->name;
  picks.pop_back();
  status(canvas, QStringLiteral("Точка %1 удалена. Выбрано точек: %2").arg(name).arg(picks.size()));
  canvas.update();
}

void show_contour_context_menu(DrawingWidget& canvas, const QPoint& pos) {
  MainWindow& w = window_of(canvas);
  const std::vector<MenuEntry> entries{
      {w._tr(QStringLiteral("Отменить"), QStringLiteral("Undo"), QStringLiteral("撤銷")),
       !canvas.selected_contour_points.empty()},
      {w._tr(QStringLiteral("Продолжить"), QStringLiteral("Continue"), QStringLiteral("繼續"))},
      {QString(), true, true},
      {w._tr(QStringLiteral("Выйти"), QStringLiteral("Exit"), QStringLiteral("退出"))}};
  std::optional<int> chosen;
  {
    const ScopedStyleSheet look(canvas, contour_menu_style(w.is_dark_theme));
    chosen = w.prompts().popup_menu(&canvas, entries, canvas.mapToGlobal(pos));
  }
  if (chosen == 0) remove_last_point(canvas);
  if (chosen == 3) exit_contour_selection_mode(canvas);
}

void exit_contour_selection_mode(DrawingWidget& canvas) {
  canvas.contour_selection_mode = false;
  canvas.selected_contour_points.clear();
  canvas._update_hardware_cursor_for_modes();
  status(canvas, QStringLiteral("Режим выбора контура завершен"));
  canvas.update();
}

void draw_contour_selection(DrawingWidget& canvas, const PaintContext& ctx) {
  const PlanModel& model = window_of(canvas).model;
  if (model.points.empty()) return;
  const std::optional<PointTransform> t = canvas.point_transform();
  if (!t) return;
  ctx.painter.save();
  ctx.painter.setRenderHint(QPainter::Antialiasing, true);
  draw_boundaries(ctx.painter, *t, model.completed_contours);
  if (canvas.contour_selection_mode && !canvas.selected_contour_points.empty()) {
    draw_picks(ctx.painter, *t, canvas.selected_contour_points);
  }
  ctx.painter.restore();
}

// ---------------------------------------------------------------- structural lines

void start_struct_line_mode(DrawingWidget& canvas) {
  canvas._deactivate_all_modes();
  canvas.struct_line_active = true;
  canvas.struct_line_points.clear();
  canvas._update_hardware_cursor_for_modes();
  status(canvas, QStringLiteral("Структурная линия: выбирайте точки (ЛКМ), ПКМ — меню"));
  canvas.update();
}

void stop_struct_line_mode(DrawingWidget& canvas) {
  canvas.struct_line_active = false;
  canvas.struct_line_points.clear();
  canvas._update_hardware_cursor_for_modes();
  status(canvas, QString());
  canvas.update();
}

void start_delete_struct_line_mode(DrawingWidget& canvas) {
  canvas._deactivate_all_modes();
  canvas.struct_line_delete_active = true;
  canvas.struct_line_selected_index.reset();
  canvas._update_hardware_cursor_for_modes();
  canvas.update();
}

void stop_delete_struct_line_mode(DrawingWidget& canvas) {
  canvas.struct_line_delete_active = false;
  canvas.struct_line_selected_index.reset();
  canvas._update_hardware_cursor_for_modes();
  canvas.update();
}

void show_struct_line_context_menu(DrawingWidget& canvas, const QPoint& pos) {
  MainWindow& w = window_of(canvas);
  const std::vector<MenuEntry> entries{
      {w._tr(QStringLiteral("Продолжить"), QStringLiteral("Continue"), QStringLiteral("繼續"))},
      {w._tr(QStringLiteral("Отменить"), QStringLiteral("Undo"), QStringLiteral("撤銷"))},
      {w._tr(QStringLiteral("Завершить"), QStringLiteral("Finish"), QStringLiteral("完成"))}};
  const std::optional<int> chosen = w.prompts().popup_menu(&canvas, entries, canvas.mapToGlobal(pos));
  if (chosen == 1) {
    if (!canvas.struct_line_points.empty()) canvas.struct_line_points.pop_back();
    const int n = static_cast<int>(canvas.struct_line_points.size());
    status(canvas, w._tr(QStringLiteral("Выбрано точек: %1").arg(n), QStringLiteral("Points selected: %1").arg(n),
                         QStringLiteral("已選擇點數：%1").arg(n)));
    canvas.update();
  }
  if (chosen == 2) finish_struct_line_build(canvas);
}

void finish_struct_line_build(DrawingWidget& canvas) {
  MainWindow& w = window_of(canvas);
  try {
    std::optional<StructuralLine> line = make_structural_line(w.model, canvas.struct_line_points);
    if (line) {
      w.execute_command(std::make_unique<_CreateSL>(w.model, std::move(*line)));
      w.set_last_command(
          w._tr(QStringLiteral("Создать структурную линию"), QStringLiteral("Create structural line"),
                QStringLiteral("創建結構線")),
          [&w] { w.menu_surface_create_structural_line(); }, true);
    }
  } catch (const std::exception& e) {
    w.prompts().message(&w, MessageKind::critical,
                        w._tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                        error_message(e));
  }
  stop_struct_line_mode(canvas);
}

std::optional<int> pick_struct_line_at(DrawingWidget& canvas, const QPointF& screen_pos) {
  const auto& lines = window_of(canvas).model.structural_lines;
  if (lines.empty()) return std::nullopt;
  const SceneState state = canvas._build_scene_state();
  if (!state.valid) return std::nullopt;
  return pick_structural_line(
      lines, [&](const Point& p) { return state.to_screen_point(p); }, screen_pos);
}

}  // namespace karvel
