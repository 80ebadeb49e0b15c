#include "contouring/ui/contour_canvas.h"

#include <exception>

#include "canvas/drawing_widget.h"
#include "contouring/contour_paths.h"
#include "contouring/contour_smoothing.h"
#include "contouring/ui/contour_canvas_state.h"
#include "contouring/ui/contour_lod_worker.h"
#include "contouring/ui/contour_smoothing_tool.h"
#include "gui/app_context.h"

namespace karvel {
namespace {

const std::vector<ContourPath>& no_paths() {
  static const std::vector<ContourPath> empty;
  return empty;
}

// The built paths once more, shared with raster jobs without a copy (the
// canvas's list holds copies of the same paths, which share their points).
struct SharedPaths {
  SharedContourPaths paths;
  std::vector<std::uint64_t> key;
};

// The displayed contour paths, rebuilt when the contours (their revision or
// number of levels) or the number of smoothing passes change.
const std::vector<ContourPath>& smoothed_contour_paths(DrawingWidget& canvas, ContourCanvasState& cache,
                                                       SharedPaths& shared) {
  if (canvas._cursor_updating) return no_paths();
  if (!canvas._is_layer_visible(QStringLiteral("action_contours"))) return no_paths();
  const PlanModel& model = canvas.app().model();
  if (model.elevation_contours.empty()) {
    cache.drop_paths();
    return no_paths();
  }
  const int passes = _contour_chaikin_iterations(&canvas.app().contour_display_settings());
  const std::vector<std::uint64_t> key{model.revision(ModelList::elevation_contours), model.elevation_contours.size(),
                                       static_cast<std::uint64_t>(passes)};
  if (cache.paths_key == key) return cache.paths;
  try {
    auto built =
        std::make_shared<const std::vector<ContourPath>>(build_contour_paths(model.elevation_contours, passes));
    cache.paths = *built;
    cache.paths_key = key;
    shared.paths = std::move(built);
    shared.key = key;
  } catch (const std::exception&) {
    cache.drop_paths();
    return no_paths();
  }
  return cache.paths;
}

}  // namespace

void install_contour_canvas(DrawingWidget& canvas) {
  auto state = std::make_shared<ContourCanvasState>(canvas.app().model(), canvas.hooks.triangle_index_source());
  canvas.hooks.contour_state = state;
  canvas.hooks.on_invalidate.push_back([state] {
    state->drop_paths();
    state->drop_rasters();
  });
  // The rasters' keys hold the view alone: a data change makes them stale.
  canvas.hooks.on_refresh.push_back([state] { state->drop_rasters(); });

  auto shared = std::make_shared<SharedPaths>();
  canvas.hooks.contour_paths = [&canvas, state, shared]() -> const std::vector<ContourPath>& {
    return smoothed_contour_paths(canvas, *state, *shared);
  };
  // Contour rasters after edge flips, one job per burst (the flip restarts the timer).
  auto* guard = new ContourThreadGuard(&canvas);
  QObject::connect(&canvas._contour_lod_timer, &QTimer::timeout, &canvas, [&canvas, state, shared, guard] {
    const std::vector<ContourPath>& paths = canvas._get_contour_paths();
    if (paths.empty()) return;
    const bool current = shared->paths && state->paths_key == shared->key;
    start_contour_lod_job(canvas, state,
                          current ? shared->paths : std::make_shared<const std::vector<ContourPath>>(paths), *guard);
  });
  canvas.set_tool(std::make_unique<ContourSmoothingTool>(canvas));
  // Keyed by the contours' revision, the tool's smoothed contours survive a
  // refresh; they go with the canvas's caches.
  canvas.hooks.on_invalidate.push_back([&canvas] {
    if (auto* tool = canvas.tool_as<ContourSmoothingTool>(ToolMode::smooth_contour_segment_mode))
      tool->drop_hit_index();
  });
}

}  // namespace karvel
