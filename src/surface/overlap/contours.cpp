// The contours after a repair: redrawn where the ground changed, after a
// merge or in full after a build.
#include <QStringList>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/contours_where_changed.h"
#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "core/large_buffer.h"
#include "core/numbers.h"
#include "core/run_shares.h"
#include "core/seeded_hash.h"
#include "geometry/geos_scope.h"
#include "geometry/geos_tasks.h"
#include "surface/constrained_triangulation.h"
#include "surface/exact_orientation.h"
#include "surface/overlap/grids.h"
#include "surface/overlap/plane.h"
#include "surface/overlap/repair.h"
#include "surface/overlap/threads.h"
#include "surface/qhull_delaunay.h"

namespace karvel {
namespace overlap_detail {

namespace {

// Triangles by their corners' point objects, in any order.
class TrianglesByCorners {
 public:
  explicit TrianglesByCorners(const std::vector<TinTriangle>& triangles) {
    triples_.reserve(triangles.size());
    for (const TinTriangle& t : triangles) triples_.push_back(sorted_corners(t));
    std::sort(triples_.begin(), triples_.end(), before);
    triples_.erase(std::unique(triples_.begin(), triples_.end()), triples_.end());
  }
  bool empty() const { return triples_.empty(); }
  bool holds(const TinTriangle& t) const {
    return !triples_.empty() && std::binary_search(triples_.begin(), triples_.end(), sorted_corners(t), before);
  }

 private:
  using Triple = std::array<const Point*, 3>;
  static Triple sorted_corners(const TinTriangle& t) {
    Triple c{t.v[0], t.v[1], t.v[2]};
    std::sort(c.begin(), c.end(), std::less<const Point*>());
    return c;
  }
  static bool before(const Triple& a, const Triple& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), std::less<const Point*>());
  }
  std::vector<Triple> triples_;
};

// The stored index step as it reads: "0" or a negative step marks no index
// contour; only text that is no number falls back to the default.
double stored_index_step(const PlanModel& model) {
  return parse_double(model.thick_contour_step.toStdString()).value_or(kDefaultThickContourStep);
}

// The contours after a merge redrawn where the TIN changed (see
// redraw_contours_where_changed). A failure leaves them as they were; it is
// logged and its text given back.
std::optional<QString> redraw_merged_contours(PlanModel& model, const std::vector<TriangleCoords>& tin,
                                              std::vector<char> standing, const std::vector<TriangleCoords>& removed) {
  std::optional<QString> failure;
  try {
    redraw_contours_where_changed(model.elevation_contours, tin, std::move(standing), removed,
                                  model.contour_height_value(), stored_index_step(model));
  } catch (const std::exception& e) {
    failure = error_message(e);
    log_tin_debug(QStringLiteral("MERGE_CONTOURS_CLIP_ERROR"), *failure);
  }
  model.touch(ModelList::elevation_contours);
  return failure;
}

}  // namespace

// After a merge whose overlaps changed no triangle: the contours redrawn on
// the ground of the TIN's triangles that `reheighted` holds, with the
// triangles within reach of them as their surroundings.
std::optional<QString> redraw_reheighted_ground(PlanModel& model, const std::vector<TinTriangle>& reheighted) {
  const TrianglesByCorners changed_in_place(reheighted);
  const std::vector<TinTriangle>& tin = model.tin_triangles;
  std::vector<char> standing(tin.size(), 0);
  Box changed;
  size_t count = 0;
  for (size_t k = 0; k < tin.size(); ++k) {
    if (!changed_in_place.holds(tin[k])) continue;
    standing[k] = 1;
    ++count;
    for (const Point* v : tin[k].v)
      if (v && std::isfinite(v->east) && std::isfinite(v->north)) changed.add({v->east, v->north});
  }
  if (count == 0 || !(changed.min_x <= changed.max_x)) return std::nullopt;
  std::vector<TriangleCoords> near;
  std::vector<char> near_standing;
  for (size_t k = 0; k < tin.size(); ++k) {
    Box box;
    for (const Point* v : tin[k].v)
      if (v && std::isfinite(v->east) && std::isfinite(v->north)) box.add({v->east, v->north});
    if (!standing[k] && !(box.min_x <= box.max_x && box.meets(changed, kContourReach))) continue;
    near.push_back(coords_of(tin[k]));
    near_standing.push_back(standing[k]);
  }
  log_tin_debug(QStringLiteral("MERGE_CONTOURS_REHEIGHTED"), QStringLiteral("triangles=%1").arg(count));
  return redraw_merged_contours(model, near, std::move(near_standing), {});
}

// What the contours after a merge are redrawn from: the triangles taken
// out, and the triangles of the TIN near them and the added ones, each
// noted whether it stands where the TIN changed: the added ones, the kept
// ones that lay over ground a removed one covered and the kept ones whose
// ground the merge changed in place (`reheighted_`). Kept triangles
// farther than a metre from all that are left out; no contour there
// changes.
void OverlapRepair::note_changed_ground(const std::vector<TinTriangle>& original) {
  std::vector<char> touched(original.size(), 0);
  contour_tin_.reserve(added_.size());
  contour_standing_.reserve(added_.size());
  Box changed;
  for (size_t k = 0; k < original.size(); ++k) {
    if (state_[k] != kRemoved && state_[k] != kDropped) continue;
    contour_removed_.push_back(coords_of(original[k]));
    const IndexTriple& t = (*indexed_)[k];
    if (!finite(t)) continue;
    const Corners p = corners(t);
    changed.add_box(box_of_corners(p));
    original_cells_->visit(box_of_corners(p), 0.0, [&](size_t j) {
      if (touched[j] || (state_[j] != kKept && state_[j] != kKeptByLockedEdge) || !finite((*indexed_)[j])) return;
      if (!interiors_overlap(p, corners((*indexed_)[j]))) return;
      touched[j] = 1;
      // It reaches past the removed ones: its neighbours too must be near.
      changed.add_box(box_of_corners(corners((*indexed_)[j])));
    });
  }
  if (reheighted_ && !reheighted_->empty()) {
    const TrianglesByCorners changed_in_place(*reheighted_);
    for (size_t k = 0; k < original.size(); ++k) {
      if ((state_[k] != kKept && state_[k] != kKeptByLockedEdge) || !finite((*indexed_)[k]) ||
          !changed_in_place.holds(original[k]))
        continue;
      touched[k] = 1;
      changed.add_box(box_of_corners(corners((*indexed_)[k])));
    }
  }
  for (const TinTriangle& t : added_) {
    contour_tin_.push_back(coords_of(t));
    contour_standing_.push_back(1);
    for (const Point* v : t.v)
      if (v && std::isfinite(v->east) && std::isfinite(v->north)) changed.add({v->east, v->north});
  }
  if (!(changed.min_x <= changed.max_x)) return;
  std::vector<size_t> near;
  original_cells_->collect(changed, kContourReach, near);
  for (size_t k : near)
    if (state_[k] == kKept || state_[k] == kKeptByLockedEdge) {
      contour_tin_.push_back(coords_of(original[k]));
      contour_standing_.push_back(touched[k]);
    }
}

void OverlapRepair::update_contours() {
  const QString reason = overlap_reason_text(reason_);
  if (reason_ == OverlapReason::merge) {
    log_tin_debug(QStringLiteral("MERGE_CONTOURS_CLIP_OVERLAP"),
                  QStringLiteral("regions=%1 new_tris=%2").arg(entries_.size()).arg(added_.size()));
    contour_failure_ = redraw_merged_contours(model_, contour_tin_, std::move(contour_standing_), contour_removed_);
    return;
  }
  if (model_.tin_triangles.empty()) return;
  try {
    // Made whole aside: a failure on the way leaves the contours as they were.
    std::vector<ElevationContour> contours =
        generate_elevation_contours(model_.tin_triangles, model_.contour_height_value());
    log_tin_debug(QStringLiteral("OVERLAP_CONTOURS_FULL_REGEN"),
                  QStringLiteral("count=%1 reason=%2").arg(contours.size()).arg(reason));
    apply_index_flags(contours, stored_index_step(model_));
    model_.elevation_contours = std::move(contours);
    model_.touch(ModelList::elevation_contours);
  } catch (const std::exception& e) {
    log_tin_debug(QStringLiteral("OVERLAP_CONTOURS_REGEN_ERROR"), error_message(e));
  }
}

}  // namespace overlap_detail
}  // namespace karvel
