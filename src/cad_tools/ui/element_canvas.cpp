#include "cad_tools/ui/element_canvas.h"

#include <memory>
#include <stdexcept>

#include "cad_tools/ui/annotation_tools.h"
#include "cad_tools/ui/element_delete_tool.h"
#include "cad_tools/ui/element_marks.h"
#include "cad_tools/ui/element_render.h"
#include "canvas/drawing_widget.h"
#include "canvas/paint_helpers.h"
#include "geometry/arc_geometry.h"
#include "gui/app_context.h"

namespace karvel {

namespace {

// The layer's view of the shared element records, and the picture of the last view.
struct ElementLayer {
  std::uint64_t revision = 0;
  std::size_t size = 0;
  bool built = false;
  ElementScene scene;
  LayerRaster raster;
  int bands = 0;  // the picture's bands drawn at once, once known
  // One store of turned texts per band: the bands draw at once.
  std::vector<TextImages> text_images;

  void know_bands() {
    if (bands > 0) return;
    bands = element_band_count();
    text_images.assign(static_cast<std::size_t>(bands),
                       TextImages(TextImages::kMaxSidePx, TextImages::kBudgetBytes / bands));
  }

  const ElementScene& scene_of(const PlanModel& model) {
    std::shared_ptr<const ElementRecordList> records = shared_element_records(model);
    if (!built || records != scene.records) {
      scene = build_element_scene(std::move(records));
      revision = model.revision(ModelList::draw_elements);
      size = model.draw_elements.size();
      built = true;
    }
    return scene;
  }
  void drop() {
    built = false;
    scene = ElementScene{};
    raster.clear();
    for (TextImages& images : text_images) images.clear();
  }
};

// A cheap fingerprint of the selection for the picture's key: the picked
// stationing items are drawn red in it.
double selection_key(const DrawElementSet& selected) {
  std::uint64_t h = selected.size();
  for (const DrawElement* e : selected) h ^= reinterpret_cast<std::uintptr_t>(e) * 0x9E3779B97F4A7C15ull;
  return static_cast<double>(h >> 11);
}

DrawElementSet selection_of(DrawingWidget& canvas) {
  DrawElementSet set;
  if (!canvas.is_active(ToolMode::delete_draw_element_mode)) return set;
  if (const auto* tool = canvas.tool_as<ElementDeleteTool>(ToolMode::delete_draw_element_mode))
    for (const DrawElementPtr& e : tool->selection()) set.insert(e.get());
  return set;
}

}  // namespace

std::optional<PickView> canvas_pick_view(DrawingWidget& canvas) {
  const std::optional<PointTransform> t = canvas.point_transform();
  if (!t) return std::nullopt;
  return pick_view_of(*t);
}

PickView pick_view_of(const PointTransform& t) {
  return PickView{t.scale, t.bounds.min_east, t.bounds.min_north, kScenePaddingPx + t.offset_x,
                  t.height - kScenePaddingPx - t.offset_y};
}

DrawElementPtr pick_element_at(DrawingWidget& canvas, const QPoint& screen) {
  const PlanModel& model = canvas.app().model();
  if (model.draw_elements.empty()) return nullptr;
  const std::optional<PickView> view = canvas_pick_view(canvas);
  if (!view) return nullptr;
  return pick_draw_element(*shared_element_records(model), *view, {double(screen.x()), double(screen.y())},
                           canvas.survey_scale_number() / 1000.0, water_edge_ratios(canvas));
}

void install_element_canvas(DrawingWidget& canvas) {
  auto layer = std::make_shared<ElementLayer>();

  canvas.hooks.layer(PaintStep::draw_elements) = [&canvas, layer](const PaintContext& ctx) {
    const PlanModel& model = canvas.app().model();
    if (!ctx.state.valid || !canvas._is_layer_visible(QStringLiteral("action_draw")) || model.draw_elements.empty())
      return;
    const ElementScene& scene = layer->scene_of(model);
    layer->know_bands();
    const DrawElementSet selected = selection_of(canvas);
    // The composite marks go into the same picture, over the elements: the
    // fill of the water-edge rings and the face's ratios are part of its key.
    const QColor fill = canvas._get_fill_color();
    const FontRatios ratios = water_edge_ratios(canvas).value_or(FontRatios{});
    // The water-edge layout as `water_edge_on_canvas` makes it, from values
    // read here: the bands call it off the GUI thread.
    const double scale_number = canvas.survey_scale_number();
    const WaterEdgeLayoutFn water_layout = [scale_number, ratios](const Json& data) {
      return water_edge_layout_from_data(data, scale_number, ratios);
    };
    std::vector<double> key = {double(layer->revision), double(layer->size), ctx.survey_scale, ctx.dark ? 1.0 : 0.0,
                               selection_key(selected), double(fill.rgba()), ratios.ascent,    ratios.descent};
    draw_layer_raster(
        layer->raster, std::move(key), ctx, canvas.devicePixelRatioF(), [&](QPainter& p, const SceneState& state) {
          // The raster's painter draws nothing itself: the picture is drawn
          // through painters of its own over the raster's pixels.
          auto* image = dynamic_cast<QImage*>(p.device());
          if (!image) throw std::logic_error("the element picture is drawn into an image");
          const ElementPicture picture{&scene, ctx.dark,     ctx.survey_scale,   &selected,
                                       fill,   water_layout, &layer->text_images};
          draw_element_picture(*image, p.testRenderHint(QPainter::Antialiasing), state, picture, layer->bands);
        });
  };

  canvas.hooks.layer(PaintStep::closed_polyline_fills) = [&canvas, layer](const PaintContext& ctx) {
    const PlanModel& model = canvas.app().model();
    if (!canvas._is_layer_visible(QStringLiteral("action_draw")) || model.draw_elements.empty()) return;
    const std::optional<PointTransform> transform = canvas.point_transform();
    if (!transform) return;
    const ElementScene& scene = layer->scene_of(model);
    render_element_fills(ctx.painter, *transform, scene, canvas._get_fill_color(),
                         QRectF(0, 0, ctx.state.width, ctx.state.height));
  };

  canvas.hooks.find_nearest_draw_element = [&canvas](const QPoint& screen) -> const DrawElement* {
    return pick_element_at(canvas, screen).get();
  };
  canvas.hooks.on_invalidate.push_back([layer] { layer->drop(); });
}

}  // namespace karvel
