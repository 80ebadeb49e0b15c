#include "cad_tools/ui/element_delete_tool.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "cad_tools/draw_elements.h"
#include "cad_tools/element_picker.h"
#include "cad_tools/ui/annotation_tools.h"
#include "cad_tools/ui/element_canvas.h"
#include "canvas/drawing_widget.h"
#include "canvas/paint_helpers.h"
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

void ElementDeleteTool::caches_dropped() {
  std::vector<DrawElementPtr>& selected = selected_;
  if (selected.empty()) return;
  const DrawElementSet listed = element_set(app().model().draw_elements.handles());
  const auto gone = std::remove_if(selected.begin(), selected.end(),
                                   [&listed](const DrawElementPtr& e) { return !listed.count(e.get()); });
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
  const DrawElementPtr hit = pick_element_at(canvas(), pos);
  if (!hit) return;
  const PlanModel& model = app().model();
  std::vector<DrawElementPtr> group{hit};
  for (DrawElementPtr& partner :
       coord_cross_partners(model.draw_elements, *hit, canvas().survey_scale_number() / 1000.0))
    group.push_back(std::move(partner));
  std::vector<DrawElementPtr>& selected = selected_;
  const DrawElementSet chosen = element_set(selected);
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
  selected_.pop_back();
  canvas().update();
  show_count(false);
}

bool ElementDeleteTool::delete_selected() {
  AppContext& a = app();
  if (selection().empty()) return false;
  const int n = static_cast<int>(selection().size());
  const bool done = a.execute_command(std::make_unique<DeleteDrawElementsCommand>(a.model(), selection()));
  if (!done) {
    // The selection stays, so the user can try again or leave the tool.
    a.prompts().message(a.window_widget(), MessageKind::warning,
                        a.tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                        a.history().last_error);
    return false;
  }
  stop();
  a.show_status(a.tr(QStringLiteral("Удалено элементов: %1").arg(n), QStringLiteral("Elements deleted: %1").arg(n),
                     QStringLiteral("已刪除元素：%1").arg(n)));
  return true;
}

void ElementDeleteTool::show_menu(const QPoint& pos) {
  AppContext& a = app();
  const bool any = !selection().empty();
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
  if (chosen == 0) undo_last_selection();
  if (chosen == 3) delete_selected();
  if (chosen == 5) stop();
}

void ElementDeleteTool::overlay(const PaintContext& ctx) {
  if (!active() || selection().empty()) return;
  QPainter& painter = ctx.painter;
  const SceneState& state = ctx.state;
  QPen red(kRed, 2);
  red.setCosmetic(true);
  painter.setPen(red);
  painter.setBrush(Qt::NoBrush);
  const double k = canvas().survey_scale_number() / 1000.0;
  const double ppm = std::max(state.scale, 1e-6);
  const QFont label_font = mark_font(kElementTextHeightM * k * ppm, false);
  auto at = [&state](const Vec2& v) { return state.to_screen_coords(v.x, v.y); };
  // Only what is still in the list: an undo may have taken a selected element out.
  const DrawElementSet listed = element_set(app().model().draw_elements.handles());
  for (const DrawElementPtr& held : selection()) {
    const DrawElement* element = held.get();
    if (!element || !listed.count(element)) continue;
    painter.save();
    try {
      const Json& d = element->data;
      const QString type = element->element_type.isEmpty() ? QStringLiteral("line") : element->element_type;
      auto draw_turned_text = [&](const Vec2& pos, const QString& text, const QFont& font) {
        painter.save();
        painter.translate(at(pos));
        painter.rotate(json_number(d, "rotation", 0.0));
        painter.setFont(font);
        painter.setPen(QPen(kRed, 2));
        painter.drawText(QPointF(0, 0), text);
        painter.restore();
      };
      if (type == QLatin1String("line")) {
        const Vec2 a = json_position(d, "p1").value_or(Vec2{});
        const Vec2 b = json_position(d, "p2").value_or(Vec2{});
        painter.drawLine(at(a), at(b));
      } else if (type == QLatin1String("polyline")) {
        if (d.contains("points") && d["points"].is_array() && d["points"].size() >= 2) {
          QPolygonF line;
          for (const Json& v : d["points"])
            if (auto pair = element_pair(v)) line << at(*pair);
          if (line.size() >= 2) painter.drawPolyline(line);
        }
        if (d.contains("hatching") && d["hatching"].is_array())
          for (const Json& seg : d["hatching"])
            if (seg.is_array() && seg.size() == 2)
              if (auto a = element_pair(seg[0]))
                if (auto b = element_pair(seg[1])) painter.drawLine(at(*a), at(*b));
      } else if (type == QLatin1String("circle")) {
        const double r = json_number(d, "radius", 0.0);
        const auto c = d.contains("center") ? element_pair(d["center"]) : std::nullopt;
        if (r > 0 && c) painter.drawEllipse(at(*c), r * state.scale, r * state.scale);
      } else if (type == QLatin1String("arc")) {
        if (canvas().hooks.arc_geometry && canvas().hooks.arc_points)
          if (auto g = canvas().hooks.arc_geometry(d)) {
            const std::vector<Vec2> chain = canvas().hooks.arc_points(*g);
            if (chain.size() >= 2) {
              QPolygonF line;
              for (const Vec2& v : chain) line << at(v);
              painter.drawPolyline(line);
            }
          }
      } else if (type == QLatin1String("text") || type == QLatin1String("stationing_text")) {
        const auto pos = d.contains("position") ? element_pair(d["position"]) : std::nullopt;
        const QString text = json_text(d, "text");
        if (pos && !text.isEmpty()) {
          const QFont font = type == QLatin1String("text")
                                 ? label_font
                                 : mark_font(json_number(d, "font_size", kStationingFontM) * ppm, false);
          draw_turned_text(*pos, text, font);
        }
      } else if (type == QLatin1String("coord_leader")) {
        const auto target = d.contains("point") ? element_pair(d["point"]) : std::nullopt;
        const auto text_pos = d.contains("text_position") ? element_pair(d["text_position"]) : std::nullopt;
        if (target && text_pos) {
          painter.drawLine(at(*target), at(*text_pos));
          const QString north = json_text(d, "north_text");
          const QString east = json_text(d, "east_text");
          if (!north.isEmpty() && !east.isEmpty()) {
            const QFontMetricsF fm(label_font);
            const double gap = kLeaderGapM * k * ppm;
            const double length = std::max(fm.horizontalAdvance(north), fm.horizontalAdvance(east)) + gap;
            const QPointF origin = at(*text_pos);
            painter.drawLine(origin, origin + QPointF(length, 0));
            painter.setFont(label_font);
            painter.drawText(origin + QPointF(gap, -(gap + fm.descent())), north);
            painter.drawText(origin + QPointF(gap, gap + fm.ascent()), east);
          }
        }
      } else if (type == QLatin1String("stationing_mark")) {
        const auto a = d.contains("start") ? element_pair(d["start"]) : std::nullopt;
        const auto b = d.contains("end") ? element_pair(d["end"]) : std::nullopt;
        if (a && b) painter.drawLine(at(*a), at(*b));
      } else if (type == QLatin1String("floor_height_mark") || type == QLatin1String("slope_height_mark")) {
        const auto pos = d.contains("position") ? element_pair(d["position"]) : std::nullopt;
        const QString text = json_text(d, "text");
        const bool floor = type == QLatin1String("floor_height_mark");
        const bool has_shape =
            !floor || (d.contains("triangle_local_vertices") && d["triangle_local_vertices"].is_array() &&
                       !d["triangle_local_vertices"].empty());
        if (pos && !text.isEmpty() && has_shape) {
          painter.translate(at(*pos));
          painter.rotate(json_number(d, "rotation", 0.0));
          painter.setBrush(kRed);
          if (floor) {
            QPolygonF tri;
            for (const Json& v : d["triangle_local_vertices"])
              if (auto pair = json_pair(v)) tri << QPointF(pair->x * ppm, -pair->y * ppm);
            if (tri.size() >= 3) painter.drawPolygon(tri);
          } else {
            const double r = json_number(d, "circle_radius", 0.4) * ppm;
            painter.drawEllipse(QPointF(0, 0), r, r);
          }
          if (auto local = json_position(d, "text_local_position")) {
            painter.setFont(label_font);
            painter.drawText(QPointF(local->x * ppm, -local->y * ppm), text);
          }
        }
      } else if (type == QLatin1String("water_edge_mark")) {
        if (auto layout = water_edge_on_canvas(canvas(), d)) {
          const double r = layout->circle_radius * state.scale;
          painter.drawEllipse(at(layout->center), r, r);
          painter.drawLine(at(layout->line_start), at(layout->line_end));
          painter.setFont(mark_font(layout->text_height * ppm, true));
          const QString top = json_text(d, "top_text").trimmed();
          const QString bottom = json_text(d, "bottom_text").trimmed();
          if (!top.isEmpty()) painter.drawText(at(layout->top_text_pos), top);
          if (!bottom.isEmpty()) painter.drawText(at(layout->bottom_text_pos), bottom);
        }
      }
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
  if (auto* tool = canvas->tool_as<ElementDeleteTool>(ToolMode::delete_draw_element_mode)) tool->start();
  ctx.set_last_command(QStringLiteral("draw.delete_element"), [&ctx] { start_delete_element(ctx); });
}

}  // namespace karvel
