#pragma once
// Canvas state of the contour code: the contour caches that the canvas drops
// with its own.
#include <QImage>
#include <QPainterPath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "canvas/state/canvas_types.h"
#include "contouring/contour_paths.h"
#include "surface/tin_heights.h"

namespace karvel {

struct ContourToolState {
  // Smoothed contour paths and the key they were built under.
  std::vector<ContourPath> _contour_cache_paths;
  std::optional<std::vector<std::uint64_t>> _contour_cache_handle;
  // Level-of-detail rasters, keyed by (scale bucket, dark theme), and the keys being built.
  std::map<std::pair<int, bool>, QImage> _contour_lod_cache;
  std::set<std::pair<int, bool>> _contour_lod_busy_keys;

  // The height of the TIN at a plan position (north first): the first
  // containing triangle in list order, 0.0 outside the TIN or without one.
  // Kept here with the contour code, whose index labels sample it most; the
  // lookup holds the last answering triangle and its triangle grid.
  double interpolate_height_from_surface(double north, double east);
  std::unique_ptr<TinHeightLookup> _tin_height_lookup;
};

}  // namespace karvel
