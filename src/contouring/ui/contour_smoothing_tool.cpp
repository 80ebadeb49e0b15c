/*
 * Runs the three-click stretch smoothing on the canvas. The first two left clicks snap to the
 * nearest drawn contour and store A and B. The third click turns the cursor into H and hands A, B
 * and H to plan_segment_smoothing, whose command goes through execute_and_report. Between clicks,
 * move_work rebuilds the preview and overlay paints the markers, the rubber line or the arc. Hit
 * tests use a ContourHitIndex cached by contour revision and Chaikin pass count, and the contours'
 * revision taken at the first pick guards every later step.
 */
#include "contouring/ui/contour_smoothing_tool.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <cmath>
#include <exception>

#include "canvas/drawing_widget.h"
#include "contouring/contour_smoothing.h"
#include "contouring/ui/contouring_module.h"
#include "core/plan_model.h"
#include "core/prompts.h"
#include "gui/app_context.h"

namespace karvel {
namespace {

// Duration passed to show_status for the short warning and result messages; the step prompts are
// shown without one.
constexpr int kMessageMs = 3000;
// Pixel radius of the pick and height markers; they are drawn at screen positions, so their size
// does not change with zoom.
constexpr double kMarkerRadiusPx = 6.0;
const QColor kPickColor(255, 140, 0);
const QColor kHeightColor(0, 200, 0);
const QColor kLineColor(255, 0, 255);

// A view is used for screen-to-world work only when it is valid and its scale is positive and
// finite. A zero, negative, infinite or NaN scale gives false, and callers then skip the pick, the
// apply or the preview.
bool invertible(const SceneState& state) {
  return state.valid && state.scale > 0.0 && std::isfinite(state.scale);
}

}  // namespace

ContourSmoothingTool::ContourSmoothingTool(DrawingWidget& canvas)
    : CanvasTool(canvas, ToolMode::smooth_contour_segment_mode) {}

// Mode preparation comes first, then activation; clear(true) then drops any earlier picks and
// shows the first-point prompt.
void ContourSmoothingTool::start() {
  canvas().prepare_mode_start(mode());
  set_active(true);
  clear(true);
}

void ContourSmoothingTool::stop() {
  picks_.clear();
  preview_.reset();
  set_active(false);
  app().show_status(QString());
}

void ContourSmoothingTool::clear(bool prompt) {
  picks_.clear();
  preview_.reset();
  if (prompt) {
    AppContext& a = app();
    a.show_status(a.tr(QStringLiteral("Укажите начало участка на горизонтали (1-я точка, ЛКМ). ПКМ — отмена."),
                       QStringLiteral("Click the start of segment on contour (1st point, LMB). RMB — cancel."),
                       QStringLiteral("點擊等高線上的段起點（第1點，左鍵）。右鍵 — 取消。")));
  }
  // Repaints so that the markers and preview of the dropped picks vanish.
  canvas().update();
}

// A right click stops the whole tool, not only the current stretch. With fewer than two picks, a
// left click picks A or B; the third left click applies the arc. Other buttons are ignored.
void ContourSmoothingTool::press(QMouseEvent& event) {
  if (event.button() == Qt::RightButton) {
    stop();
    return;
  }
  if (event.button() != Qt::LeftButton) return;
  if (picks_.size() < 2)
    pick_on_contour(event.localPos());
  else
    apply_arc(event.localPos());
}

bool ContourSmoothingTool::picks_still_valid() const {
  // Picks name levels and polylines by position: an undo, a redo or a
  // contour patch since A was picked may have moved them.
  return app().model().revision(ModelList::elevation_contours) == picks_revision_;
}

// Rebuilds the index only when the contours' revision or the Chaikin pass count differs from the
// key it was built for, or after drop_hit_index. For example, changing the passes from 2 to 3 in
// Settings forces a rebuild although the contours are unchanged.
const ContourHitIndex* ContourSmoothingTool::hit_index() {
  const PlanModel& model = app().model();
  const std::pair<std::uint64_t, int> key{model.revision(ModelList::elevation_contours),
                                          _contour_chaikin_iterations(&app().contour_display_settings())};
  if (!index_ || key != index_key_) {
    // The old index is released before the new one is built, so the two are never held at once.
    index_.reset();
    index_ = std::make_unique<ContourHitIndex>(model.elevation_contours, key.second);
    index_key_ = key;
  }
  return index_.get();
}

std::optional<ContourHit> ContourSmoothingTool::hit_at(const QPointF& screen, double max_px) {
  // With no contours, or a view with no usable scale, there is no hit, and the index is not built.
  if (app().model().elevation_contours.empty()) return std::nullopt;
  const SceneState state = canvas()._build_scene_state();
  if (!invertible(state)) return std::nullopt;
  // The index measures distances on screen, so it gets the world-to-screen mapping and the scale
  // along with both the screen and the world cursor.
  const ScreenMapping view{[&state](const Vec2& v) { return state.to_screen_coords(v.x, v.y); }, state.scale};
  return hit_index()->nearest(view, screen, state.to_world(screen), max_px);
}

void ContourSmoothingTool::pick_on_contour(const QPointF& screen) {
  AppContext& a = app();
  // Once A is picked, any change to the contours since then discards A and restarts, so A and B
  // never come from different revisions.
  if (!picks_.empty() && !picks_still_valid()) {
    clear(true);
    return;
  }
  const std::optional<ContourHit> hit = hit_at(screen);
  if (!hit) {
    a.show_status(a.tr(QStringLiteral("Не найдена горизонталь рядом с курсором. Кликните ближе к линии."),
                       QStringLiteral("No contour found near cursor. Click closer to the line."),
                       QStringLiteral("光標附近未找到等高線。請靠近線點擊。")),
                  kMessageMs);
    return;
  }
  if (picks_.empty()) {
    picks_.push_back({hit->contour, hit->polyline, hit->snap});
    // The revision is recorded only with A; the B pick and the apply step both compare against it.
    picks_revision_ = a.model().revision(ModelList::elevation_contours);
    a.show_status(
        a.tr(QStringLiteral("Начало участка выбрано. Укажите конец участка на горизонтали (2-я точка, ЛКМ). ПКМ — "
                            "отмена."),
             QStringLiteral("Segment start selected. Click the end of segment on contour (2nd point, LMB). RMB — "
                            "cancel."),
             QStringLiteral("已選擇段起點。點擊等高線上的段終點（第2點，左鍵）。右鍵 — 取消。")));
  } else if (hit->contour != picks_.front().contour) {
    // B must lie on the same contour as A; otherwise A is kept and a warning is shown, so the next
    // click can still pick B.
    a.show_status(a.tr(QStringLiteral("Точки должны быть на одной горизонтали!"),
                       QStringLiteral("Points must be on the same contour!"), QStringLiteral("點必須在同一等高線上！")),
                  kMessageMs);
    return;
  } else {
    // The second pick fills slot 1; later left clicks go to apply_arc.
    picks_.push_back({hit->contour, hit->polyline, hit->snap});
    a.show_status(a.tr(QStringLiteral("Участок выбран. Укажите высоту дуги (3-я точка, ЛКМ). ПКМ — отмена."),
                       QStringLiteral("Segment selected. Click to set arc height (3rd point, LMB). RMB — cancel."),
                       QStringLiteral("段已選。點擊設置弧高度（第3點，左鍵）。右鍵 — 取消。")));
  }
  canvas().update();
}

void ContourSmoothingTool::apply_arc(const QPointF& screen) {
  const SceneState state = canvas()._build_scene_state();
  if (!invertible(state)) return;
  // H is the third click in world coordinates and is not snapped to any contour.
  const Vec2 h = state.to_world(screen);
  if (!picks_still_valid()) {
    clear(true);
    return;
  }
  AppContext& a = app();
  // The plan uses the same pass count as the hit index, so it works on the lines as they are
  // drawn.
  SegmentSmoothing change = plan_segment_smoothing(a.model(), picks_[0], picks_[1], h,
                                                   _contour_chaikin_iterations(&a.contour_display_settings()));
  // There are three endings: not connected gives a warning, a command that executes gives the
  // success message, and any other outcome or a command execute_and_report turns down ends
  // silently.
  if (change.outcome == SegmentSmoothing::Outcome::not_connected) {
    a.show_status(a.tr(QStringLiteral("Горизонтали не связаны. Выберите точки на стыке линий."),
                       QStringLiteral("Contours are not connected. Select points at the junction."),
                       QStringLiteral("等高線未連接。請選擇交匯處的點。")),
                  kMessageMs);
  } else if (change.outcome == SegmentSmoothing::Outcome::command && a.execute_and_report(std::move(change.command))) {
    a.show_status(a.tr(QStringLiteral("Участок горизонтали сглажен дугой."),
                       QStringLiteral("Contour segment smoothed with arc."), QStringLiteral("等高線段已用弧平滑。")),
                  kMessageMs);
    // After a successful change the cached index is dropped, so the next hit test uses the new
    // lines.
    drop_hit_index();
  }
  // Every ending drops both picks without showing the start prompt, so the warning or result
  // message stays visible; the next left click picks a new A.
  clear(false);
}

void ContourSmoothingTool::move_work(const QPoint& cursor) {
  // There is something to preview only when A, or A and B, have been picked.
  if (picks_.empty() || picks_.size() > 2) return;
  update_preview(cursor);
}

void ContourSmoothingTool::update_preview(const QPointF& screen) {
  const SceneState state = canvas()._build_scene_state();
  // With no usable view the preview is removed rather than left at a stale position.
  if (!invertible(state)) {
    preview_.reset();
    canvas().update();
    return;
  }
  const Vec2 cursor = state.to_world(screen);
  SmoothSegPreview next;
  // With A only, the rubber line runs from A to the contour point under the cursor when one is in
  // range, else to the raw cursor. With A and B, the arc runs from A through the cursor to B.
  if (picks_.size() == 1) {
    const std::optional<ContourHit> hit = hit_at(screen);
    next.rubber_line = std::make_pair(picks_[0].snap, hit ? hit->snap : cursor);
  } else {
    next.curve = smoothing_arc(picks_[0].snap, cursor, picks_[1].snap);
    next.snap_b = picks_[1].snap;
    next.height_pt = cursor;
  }
  preview_ = std::move(next);
  canvas().update();
}

void ContourSmoothingTool::overlay(const PaintContext& ctx) {
  // Nothing is drawn while the tool is inactive or the view is invalid.
  if (!active() || !ctx.state.valid) return;
  try {
    QPainter& painter = ctx.painter;
    const SceneState& state = ctx.state;
    const auto screen = [&state](const Vec2& v) { return state.to_screen_coords(v.x, v.y); };
    const auto marker = [&](const Vec2& at, const QColor& color) {
      QColor fill = color;
      fill.setAlpha(120);
      painter.setPen(QPen(color, 2));
      painter.setBrush(fill);
      painter.drawEllipse(screen(at), kMarkerRadiusPx, kMarkerRadiusPx);
    };
    const auto dashed = [](int width) {
      QPen pen(kLineColor, width, Qt::DashLine);
      // A cosmetic pen keeps its width in pixels whatever the painter's transform.
      pen.setCosmetic(true);
      return pen;
    };
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The pick markers are drawn before the preview check, so A and B show even before any preview
    // exists.
    for (std::size_t i = 0; i < picks_.size() && i < 2; ++i) marker(picks_[i].snap, kPickColor);
    if (!preview_) return;
    if (preview_->rubber_line) {
      painter.setPen(dashed(1));
      painter.drawLine(screen(preview_->rubber_line->first), screen(preview_->rubber_line->second));
    }
    // An arc of fewer than two points is not drawn.
    if (preview_->curve.size() >= 2) {
      QPolygonF line;
      line.reserve(static_cast<int>(preview_->curve.size()));
      for (const Vec2& v : preview_->curve) line << screen(v);
      painter.setPen(dashed(2));
      painter.setBrush(Qt::NoBrush);
      painter.drawPolyline(line);
    }
    if (preview_->height_pt) marker(*preview_->height_pt, kHeightColor);
  } catch (const std::exception&) {
    // The preview is a hint only; the next paint tries again.
  }
}

// tool_as gives null when the canvas has no tool for this mode, and nothing starts then.
void start_contour_smoothing(DrawingWidget& canvas) {
  if (auto* tool = canvas.tool_as<ContourSmoothingTool>(ToolMode::smooth_contour_segment_mode)) tool->start();
}

// ---------------------------------------------------------------- menu command

void smooth_contour_segment(AppContext& ctx) {
  // Without a project nothing happens; without contours an information message is shown and the
  // tool is not started.
  if (!ctx.check_project_exists()) return;
  if (ctx.model().elevation_contours.empty()) {
    ctx.prompts().message(
        ctx.window_widget(), MessageKind::information,
        ctx.tr(QStringLiteral("Нет горизонталей"), QStringLiteral("No contours"), QStringLiteral("沒有等高線")),
        ctx.tr(QStringLiteral("Сначала постройте поверхность."), QStringLiteral("Build the surface first."),
               QStringLiteral("請先構建表面。")));
    return;
  }
  DrawingWidget* canvas = ctx.canvas();
  if (!canvas) return;
  start_contour_smoothing(*canvas);
  // Focus moves to the canvas so that it takes the next input.
  canvas->setFocus();
  // Recorded as the last command so it can be run again; the lambda holds ctx by reference, so ctx
  // must outlive that record.
  ctx.set_last_command(QStringLiteral("surface.smooth_contour"), [&ctx] { smooth_contour_segment(ctx); });
}

}  // namespace karvel
