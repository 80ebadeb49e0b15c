#pragma once
// The contour code's state on the canvas: the displayed contour paths, the
// contour rasters of the views and the TIN height lookup. The contour
// installer makes it and hangs it on the canvas (`canvas.hooks.contour_state`),
// which only holds it; whoever needs these caches reaches them here. The
// paths and rasters go with the canvas's caches (`hooks.on_invalidate`), the
// rasters also at every refresh (`hooks.on_refresh`).
#include <QImage>
#include <QRectF>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "canvas/layer_cache.h"
#include "contouring/contour_paths.h"
#include "surface/tin_heights.h"

namespace karvel {

// A contour raster's key: the view's scale bucket (contour_scale_bucket)
// and whether the theme is dark.
using ContourRasterKey = std::pair<int, bool>;

struct ContourCanvasState {
  ContourCanvasState(const PlanModel& model, TriangleIndexSource index) : heights(model) {
    heights.use_index(std::move(index));
  }

  // Smoothed contour paths and the key they were built under (the contours'
  // revision and count, the smoothing passes), with each path's world box.
  std::vector<ContourPath> paths;
  std::vector<QRectF> boxes;
  std::optional<std::vector<std::uint64_t>> paths_key;
  // The same paths by record, one entry per polyline (an empty path for one
  // of fewer than two points), so that a local edit smooths again only the
  // polylines it changed; and where the paths changed, edit by edit.
  struct RecordPaths {
    bool thick = false;
    std::vector<ContourPath> lines;
    std::vector<QRectF> boxes;
  };
  std::vector<RecordPaths> records;
  ChangeTrail changes;
  // Level-of-detail rasters, and the keys whose raster is being painted.
  std::map<ContourRasterKey, QImage> rasters;
  std::set<ContourRasterKey> rasters_busy;

  // The height of the TIN at a plan position (north first): the first
  // containing triangle in list order, 0.0 outside the TIN or without one.
  // Kept with the contour code, whose index labels sample it most; the
  // lookup holds the last answering triangle and its triangle grid, and asks
  // the index the local TIN edits keep while that one is current.
  TinHeightLookup heights;

  void drop_paths() {
    paths.clear();
    boxes.clear();
    records.clear();
    changes.clear();
    paths_key.reset();
  }
  void drop_rasters() {
    rasters.clear();
    rasters_busy.clear();
  }
};

}  // namespace karvel
