#pragma once
// The overlap regions: found by intersecting pairs of boundary polygons
// (GEOS), then asked exactly whether a point or a triangle lies in them.
#include <cstddef>
#include <utility>
#include <vector>

#include "core/records.h"
#include "geometry/region_polygon.h"
#include "surface/overlap/plane.h"
#include "surface/overlap/shared.h"

namespace karvel::overlap {

// The pairs (i, j), i of `subset_a` and j of `subset_b`, i != j, that the
// loops "for each i, for each j" would take, each unordered pair at its
// first occurrence and in that order, less the pairs whose boundary boxes do
// not meet (their polygons share no area).
std::vector<std::pair<std::size_t, std::size_t>> pairs_with_meeting_boxes(
    const std::vector<SurfaceBoundary>& boundaries, const std::vector<std::size_t>& subset_a,
    const std::vector<std::size_t>& subset_b);

// Where two boundaries of each pair can overlap: the common part of their
// vertex boxes (two triangles, each inside its own boundary, lying over
// each other lie there), one box per pair.
std::vector<Box> shared_boxes(const std::vector<SurfaceBoundary>& boundaries,
                              const std::vector<std::pair<std::size_t, std::size_t>>& pairs);

// The parts of one pair's overlap, as regions of the pair (min, max);
// `shared` is false when either polygon is absent, the intersection fails
// or the two share not even a point.
struct PairParts {
  bool shared = false;
  std::vector<OverlapRegion> regions;
};
// The parts of each pair, in the pairs' order (the pairs side by side).
std::vector<PairParts> collect_pair_parts(const std::vector<SurfaceBoundary>& boundaries,
                                          const std::vector<std::pair<std::size_t, std::size_t>>& pairs);

// Where a point lies against a region.
enum class Place { outside, outline, inside };

// One region's outline sides in a grid, for exact questions: the place of
// a point (a ray to the east, counting the sides it crosses) and whether a
// triangle's inside meets the region's inside.
class RegionShape {
 public:
  explicit RegionShape(const std::vector<PlanePolygon>& parts);
  const Box& box() const { return box_; }
  Place place(const Vec2& p) const;
  // `corners` counter-clockwise and not flat; `places` those of its corners.
  bool inside_meets(const Corners& corners, const std::array<Place, 3>& places) const;

 private:
  struct Side {
    Vec2 a, b;
  };
  Box box_;
  std::vector<Side> sides_;
  BoxGrid grid_;  // the sides' boxes
};

// The places of points (by number) in one region at a time, each asked of
// the region once: a point is a corner of several triangles, and a place is
// a ray across the region. Not for several threads at once.
class RegionPlaces {
 public:
  explicit RegionPlaces(const std::vector<Vec2>& coords) : coords_(coords), place_(coords.size(), -1) {}
  // From now on the places in `region`.
  void start(const RegionShape& region) {
    for (std::size_t i : asked_) place_[i] = -1;
    asked_.clear();
    region_ = &region;
  }
  Place of(std::size_t i) {
    if (place_[i] < 0) {
      place_[i] = static_cast<signed char>(region_->place(coords_[i]));
      asked_.push_back(i);
    }
    return static_cast<Place>(place_[i]);
  }

 private:
  const std::vector<Vec2>& coords_;
  const RegionShape* region_ = nullptr;
  std::vector<signed char> place_;
  std::vector<std::size_t> asked_;
};

}  // namespace karvel::overlap
