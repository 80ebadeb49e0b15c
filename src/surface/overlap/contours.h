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
#include "surface/overlap_repair.h"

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

// After a merge: the merged file's own lines (`merged`, when it says which
// they are) lose what lies on the triangles the repair took out
// (`removed`: the overlaps' ground, where the project's lines run too),
// with nothing drawn in their place; then the contours are redrawn where
// the TIN now in the model differs from the one before: the model's
// triangles from `first_added` on are those the refill put in (every one
// before it was kept as it stood), and a refilled triangle that is one of
// the removed, by corners and heights, is unchanged. Drawn anew: the
// refill's triangles that differ, those of `reheighted` (ground the merge
// changed in place), and every triangle lying over ground a removed one
// that did not come back covered. The contours are made aside and put in
// whole: a failure leaves them as they were; it is logged and its text
// given back.
// `brought_nothing`: the file's triangles taken out as bringing nothing
// (the project held their ground). On them and on those the file repeats
// (`merged.repeated`) only the file's lines are cut, and a triangle of
// `reheighted` there is not drawn anew: the project's lines on it were
// drawn on the heights its points keep.
std::optional<QString> redraw_after_merge(PlanModel& model, const std::vector<TinTriangle>& removed, size_t first_added,
                                          const std::vector<TinTriangle>& reheighted, const MergedContourLines& merged,
                                          const std::vector<TinTriangle>& brought_nothing = {});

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
