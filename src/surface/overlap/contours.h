#pragma once
// The contours after the overlap repair: after a merge, redrawn only where
// the TIN differs; after a build, generated anew.
#include <QString>
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "core/plan_model.h"
#include "surface/overlap/shared.h"

namespace karvel::overlap {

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
  using Corners3 = std::array<const Point*, 3>;
  static Corners3 sorted_corners(const TinTriangle& t) {
    Corners3 c{t.v[0], t.v[1], t.v[2]};
    std::sort(c.begin(), c.end(), std::less<const Point*>());
    return c;
  }
  static bool before(const Corners3& a, const Corners3& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), std::less<const Point*>());
  }
  std::vector<Corners3> triples_;
};

// A triangle's corners with their heights; not numbers for a missing point.
TriangleCoords coords_of(const TinTriangle& t);

// After a merge: the contours where the TIN now in the model differs from
// the one before. `removed`: the triangles the repair took out, the first
// `project_removed` of them the project's; the model's triangles before
// `project_kept` are the project's kept ones, those up to `first_added` the
// file's, and those from `first_added` on the refill's (a refilled triangle
// that is one of the removed, by corners and heights, is unchanged).
// When `merged` says which lines are the file's, each survey's lines are
// cut, nothing drawn in their place, on the ground of the removed
// triangles that did not come back less that of its own triangles now (a
// kept triangle keeps its survey's lines, hand smoothing included, also
// where the other survey's triangle under it went); the file's lines also
// where any triangle was taken out (the project's lines run there), and a
// file line its record holds already is not added again. Drawn anew: the
// refill's triangles that differ and those of `reheighted` (ground the
// merge changed in place); when the lines are not told apart, also every
// triangle lying over ground a removed one that did not come back
// covered. The contours are made aside and put in whole: a failure leaves
// them as they were; it is logged and its text given back.
// `brought_nothing`: the file's triangles taken out as bringing nothing
// (the project held their ground). On them and on those the file repeats
// (`merged.repeated`) only the file's lines are cut, and a triangle of
// `reheighted` there is not drawn anew: the project's lines on it were
// drawn on the heights its points keep. `file_brings_nothing`: the file
// brought no point and no ground, so none of its lines stay.
std::optional<QString> redraw_after_merge(PlanModel& model, const std::vector<TinTriangle>& removed,
                                          size_t project_removed, size_t project_kept, size_t first_added,
                                          const std::vector<TinTriangle>& reheighted, const MergedContourLines& merged,
                                          const std::vector<TinTriangle>& brought_nothing = {},
                                          bool file_brings_nothing = false);

// After a merge whose overlaps changed no triangle: the contours redrawn on
// the ground of the TIN's triangles that `reheighted` holds.
std::optional<QString> redraw_reheighted_ground(PlanModel& model, const std::vector<TinTriangle>& reheighted);

// After a build's repair: every contour generated anew from `tin` (the
// repaired TIN, not yet in the model), with its index flag; nothing when
// that fails (logged), the model's contours then staying as they are.
std::optional<std::vector<ElevationContour>> regenerated_contours(const PlanModel& model,
                                                                  const std::vector<TinTriangle>& tin,
                                                                  const QString& reason);

}  // namespace karvel::overlap
