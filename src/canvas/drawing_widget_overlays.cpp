// What the active tool has picked or is about to do, over the whole plan.
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "canvas/drawing_widget.h"
#include "canvas/paint_helpers.h"

namespace karvel {

void DrawingWidget::_draw_interaction_overlays(QPainter& painter, const SceneState& state, bool dark) {
  const PaintContext ctx{painter, state, dark, _interacting, survey_scale_number(), _get_points_bounds()};

  painter.save();
  // 1-2: the delete rectangle and the points inside it; 3: points picked for deletion.
  draw_tool_overlay(ToolMode::delete_rect_mode, ctx);
  draw_tool_overlay(ToolMode::delete_point_mode, ctx);
  // 4: the zoom window's band.
  draw_tool_overlay(ToolMode::zoom_window_mode, ctx);
  painter.restore();

  // 5-6: area outlines being picked; a failing preview does not stop the others.
  for (AreaKind kind :
       {AreaKind::forest, AreaKind::sparse_forest, AreaKind::forest_regrowth, AreaKind::windfall, AreaKind::clearcut,
        AreaKind::grass, AreaKind::tall_grass, AreaKind::reed, AreaKind::bush, AreaKind::stone, AreaKind::gravel,
        AreaKind::boulder, AreaKind::talus, AreaKind::lawn, AreaKind::garden, AreaKind::bog, AreaKind::landslide}) {
    const LayerHook& hook = hooks.area_outline_preview(kind);
    if (!hook || !is_active(area_tool_mode(kind))) continue;
    painter.save();
    try {
      hook(ctx);
    } catch (...) {
      // A failing preview is left out; the other kinds' previews still draw.
    }
    painter.restore();
  }

  // 7: the structural line being picked; 8: the edge about to be flipped.
  draw_tool_overlay(ToolMode::struct_line_active, ctx);
  draw_tool_overlay(ToolMode::edit_edge_mode, ctx);

  // 9: the contour stretch being smoothed; 10-12: previews of the text and mark tools.
  if (is_active(ToolMode::smooth_contour_segment_mode) && state.valid)
    draw_tool_overlay(ToolMode::smooth_contour_segment_mode, ctx);
  draw_tool_overlay(ToolMode::drawing_text_mode, ctx);
  draw_tool_overlay(ToolMode::annotation_floor_height_mode, ctx);
  draw_tool_overlay(ToolMode::annotation_slope_height_mode, ctx);

  // 13: elements picked for deletion, in red, whatever the toggles say.
  if (is_active(ToolMode::delete_draw_element_mode)) draw_tool_overlay(ToolMode::delete_draw_element_mode, ctx);
}

void DrawingWidget::draw_tool_overlay(ToolMode mode, const PaintContext& ctx) {
  CanvasTool* t = tool(mode);
  if (!t) return;
  ctx.painter.save();
  t->overlay(ctx);
  ctx.painter.restore();
}

}  // namespace karvel
