#include "surface/overlap/removal.h"

#include <algorithm>
#include <utility>

namespace karvel::overlap {

bool in_any_region(const std::vector<RegionShape>& regions, const Vec2& p) {
  for (const RegionShape& r : regions)
    if (r.box().contains(p) && r.place(p) != Place::outside) return true;
  return false;
}

namespace {

// Whether the segment a-b meets the inside of the counter-clockwise
// triangle `t` (exactly): no side of the triangle has the segment wholly on
// its outer side or on it, and the segment's line does not leave the whole
// triangle on one side (or on it).
bool segment_meets_inside(const Vec2& a, const Vec2& b, const Corners& t) {
  for (std::size_t e = 0; e < 3; ++e)
    if (orientation_sign(t[e], t[(e + 1) % 3], a) <= 0 && orientation_sign(t[e], t[(e + 1) % 3], b) <= 0) return false;
  int left = 0, right = 0;
  for (const Vec2& c : t) {
    const int s = orientation_sign(a, b, c);
    left += s > 0;
    right += s < 0;
  }
  return left > 0 && right > 0;
}

// The file's triangles that bring nothing (see MergedSides): flagged by
// triangle. `corners` are counter-clockwise, `turns` their turns.
std::vector<char> bringing_nothing(const TinByNumbers& tin, const MergedSides& sides,
                                   const std::vector<Corners>& corners, const std::vector<Box>& boxes,
                                   const std::vector<int>& turns, const BoxGrid& grid) {
  const std::size_t n = tin.triangles.size();
  std::vector<char> out(n, 0);
  const std::size_t first_file = std::min(sides.first_file_triangle, n);
  if (first_file == n) return out;
  // The project's outer sides: those of one of its triangles only.
  std::vector<std::pair<std::size_t, std::size_t>> edges;
  for (std::size_t k = 0; k < first_file; ++k) {
    if (turns[k] == 0) continue;
    const Triple t = tin.same_corners(tin.triangles[k]);
    for (std::size_t e = 0; e < 3; ++e) edges.emplace_back(std::minmax(t[e], t[(e + 1) % 3]));
  }
  std::sort(edges.begin(), edges.end());
  std::vector<std::pair<std::size_t, std::size_t>> outer;
  for (std::size_t i = 0; i < edges.size();) {
    std::size_t j = i;
    while (j < edges.size() && edges[j] == edges[i]) ++j;
    if (j - i == 1) outer.push_back(edges[i]);
    i = j;
  }
  std::vector<Box> outer_boxes(outer.size());
  for (std::size_t i = 0; i < outer.size(); ++i) {
    outer_boxes[i].add(tin.coords[outer[i].first]);
    outer_boxes[i].add(tin.coords[outer[i].second]);
  }
  const BoxGrid outer_grid(outer_boxes);
  for (std::size_t k = first_file; k < n; ++k) {
    if (turns[k] == 0) continue;
    const Triple t = tin.same_corners(tin.triangles[k]);
    if (t[0] >= sides.first_file_point || t[1] >= sides.first_file_point || t[2] >= sides.first_file_point) continue;
    const Corners& c = corners[k];
    bool crossed = false;
    outer_grid.visit(boxes[k], 0.0, [&](std::size_t i) {
      crossed = crossed || segment_meets_inside(tin.coords[outer[i].first], tin.coords[outer[i].second], c);
    });
    if (crossed) continue;
    // Wholly on the ground or wholly off it: a point inside tells which.
    const Vec2 middle{(c[0].x + c[1].x + c[2].x) / 3.0, (c[0].y + c[1].y + c[2].y) / 3.0};
    if (!holds_strictly(c, middle)) continue;
    Box at;
    at.add(middle);
    bool on_ground = false;
    grid.visit(at, 0.0, [&](std::size_t j) {
      on_ground = on_ground || (j < first_file && turns[j] != 0 && holds_closed(corners[j], middle));
    });
    out[k] = on_ground;
  }
  return out;
}

}  // namespace

Removal choose_removed(const TinByNumbers& tin, const std::vector<RegionShape>& regions,
                       const std::function<bool(std::size_t, std::size_t)>& locked, const MergedSides& sides,
                       const std::vector<Box>& reach) {
  const std::size_t n = tin.triangles.size();
  Removal out;
  out.owner.assign(n, kNone);
  out.gone.assign(n, 0);
  out.covering.assign(n, 0);
  std::vector<Corners> corners(n);
  std::vector<Box> boxes(n);
  std::vector<int> turns(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    const Triple& t = tin.triangles[k];
    if (!tin.usable(t)) continue;
    corners[k] = tin.corners(tin.same_corners(t));
    turns[k] = turn_of(corners[k]);
    if (turns[k] < 0) std::swap(corners[k][1], corners[k][2]);  // counter-clockwise
    boxes[k] = box_of(corners[k]);
  }
  const BoxGrid grid(boxes);
  const bool merge = sides.first_file_triangle != kNone;
  const std::size_t first_file = std::min(sides.first_file_triangle, n);
  // A merged file that brings no point brings at most ground: the
  // project's triangles all stay and only the file's ground beyond them is
  // refilled, so that merging the same file again changes nothing.
  const bool no_new_point = merge && sides.first_file_point >= tin.coords.size();
  out.dropped = bringing_nothing(tin, sides, corners, boxes, turns, grid);
  for (std::size_t k = 0; k < n; ++k)
    if (out.dropped[k]) out.gone[k] = 1;
  // After a merge, whether the project's triangle `k` lies only under the
  // file's triangles that bring nothing (under one at least): it then stays.
  const auto only_under_dropped = [&](std::size_t k) {
    bool dropped = false, other = false;
    grid.visit(boxes[k], 0.0, [&](std::size_t j) {
      if (other || j < first_file || turns[j] == 0 || !interiors_overlap(corners[k], corners[j])) return;
      (out.dropped[j] ? dropped : other) = true;
    });
    return dropped && !other;
  };

  // Region by region, each point's place asked once.
  RegionPlaces places_in(tin.coords);
  for (std::size_t r = 0; r < regions.size(); ++r) {
    const RegionShape& region = regions[r];
    places_in.start(region);
    std::vector<std::size_t> met;
    grid.visit(region.box(), 0.0, [&](std::size_t k) {
      if (out.owner[k] != kNone || out.dropped[k] || boxes[k].empty() || !boxes[k].meets(region.box())) return;
      const Triple s = tin.same_corners(tin.triangles[k]);
      const std::array<Place, 3> places{places_in.of(s[0]), places_in.of(s[1]), places_in.of(s[2])};
      bool meets = false;
      if (turns[k] == 0) {
        // No inside: a flat triangle goes where it touches a region.
        for (Place p : places) meets = meets || p != Place::outside;
      } else {
        meets = region.inside_meets(corners[k], places);
      }
      if (meets) met.push_back(k);
    });
    // Asked after the visit: the other side's triangles are found in the
    // same grid.
    for (std::size_t k : met)
      if (!merge || k >= first_file || turns[k] == 0 || (!no_new_point && !only_under_dropped(k))) out.owner[k] = r;
  }

  // A locked edge whose ends lie outside every region keeps its triangle,
  // and so does a repeat.
  std::vector<char> kept_by_lock(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    if (k < sides.repeated.size() && sides.repeated[k]) kept_by_lock[k] = 1;
    if (out.owner[k] == kNone) continue;
    const Triple& t = tin.triangles[k];
    for (std::size_t e = 0; e < 3 && !kept_by_lock[k]; ++e) {
      const std::size_t a = t[e], b = t[(e + 1) % 3];
      if (locked(a, b) && !in_any_region(regions, tin.coords[a]) && !in_any_region(regions, tin.coords[b]))
        kept_by_lock[k] = 1;
    }
    out.gone[k] = !kept_by_lock[k];
  }

  // No kept triangle near the regions, or where two boundaries can overlap,
  // may lie over another, however little: the regions are made with
  // floating point and counted from a smallest area, so two surveys whose
  // outlines dip a millimetre into each other may give none while their
  // triangles there still overlap. This exact pass is what leaves the TIN
  // one surface; the regions only widen what goes.
  std::vector<char> near(n, 0);
  for (const RegionShape& region : regions) grid.visit(region.box(), 0.0, [&](std::size_t k) { near[k] = 1; });
  for (const Box& box : reach) grid.visit(box, 0.0, [&](std::size_t k) { near[k] = 1; });
  for (std::size_t k = 0; k < n; ++k) {
    if (!near[k] || out.gone[k] || turns[k] == 0) continue;
    grid.visit(boxes[k], 0.0, [&](std::size_t j) {
      if (j == k || out.gone[k] || out.gone[j] || turns[j] == 0) return;
      if (!interiors_overlap(corners[k], corners[j])) return;
      if (kept_by_lock[k] && kept_by_lock[j]) {
        out.gone[std::max(k, j)] = 1;
      } else if (kept_by_lock[k] || kept_by_lock[j]) {
        out.gone[kept_by_lock[k] ? j : k] = 1;
      } else {
        out.gone[k] = 1;
        out.gone[j] = 1;
      }
    });
  }

  // Kept triangles over ground a removed one covered.
  for (std::size_t k = 0; k < n; ++k) {
    if (out.gone[k] || turns[k] == 0 || boxes[k].empty()) continue;
    grid.visit(boxes[k], 0.0, [&](std::size_t j) {
      if (out.covering[k] || !out.gone[j] || out.dropped[j] || turns[j] == 0) return;
      if (interiors_overlap(corners[k], corners[j])) out.covering[k] = 1;
    });
  }
  return out;
}

}  // namespace karvel::overlap
