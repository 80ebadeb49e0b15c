#include "surface/overlap/removal.h"

#include <utility>

namespace karvel::overlap {

bool in_any_region(const std::vector<RegionShape>& regions, const Vec2& p) {
  for (const RegionShape& r : regions)
    if (r.box().contains(p) && r.place(p) != Place::outside) return true;
  return false;
}

Removal choose_removed(const TinByNumbers& tin, const std::vector<RegionShape>& regions,
                       const std::function<bool(std::size_t, std::size_t)>& locked, const std::vector<char>& repeated) {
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

  // Region by region, each point's place asked once.
  std::vector<signed char> place(tin.coords.size(), -1);
  std::vector<std::size_t> asked;
  for (std::size_t r = 0; r < regions.size(); ++r) {
    const RegionShape& region = regions[r];
    for (std::size_t i : asked) place[i] = -1;
    asked.clear();
    const auto place_of = [&](std::size_t i) {
      if (place[i] < 0) {
        place[i] = static_cast<signed char>(region.place(tin.coords[i]));
        asked.push_back(i);
      }
      return static_cast<Place>(place[i]);
    };
    grid.visit(region.box(), 0.0, [&](std::size_t k) {
      if (out.owner[k] != kNone || boxes[k].empty() || !boxes[k].meets(region.box())) return;
      const Triple s = tin.same_corners(tin.triangles[k]);
      const std::array<Place, 3> places{place_of(s[0]), place_of(s[1]), place_of(s[2])};
      bool meets = false;
      if (turns[k] == 0) {
        // No inside: a flat triangle goes where it touches a region.
        for (Place p : places) meets = meets || p != Place::outside;
      } else {
        meets = region.inside_meets(corners[k], places);
      }
      if (meets) out.owner[k] = r;
    });
  }

  // A locked edge whose ends lie outside every region keeps its triangle,
  // and so does a repeat.
  std::vector<char> kept_by_lock(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    if (k < repeated.size() && repeated[k]) kept_by_lock[k] = 1;
    if (out.owner[k] == kNone) continue;
    const Triple& t = tin.triangles[k];
    for (std::size_t e = 0; e < 3 && !kept_by_lock[k]; ++e) {
      const std::size_t a = t[e], b = t[(e + 1) % 3];
      if (locked(a, b) && !in_any_region(regions, tin.coords[a]) && !in_any_region(regions, tin.coords[b]))
        kept_by_lock[k] = 1;
    }
    out.gone[k] = !kept_by_lock[k];
  }

  // Near the regions no kept triangle may lie over another.
  std::vector<char> near(n, 0);
  for (const RegionShape& region : regions) grid.visit(region.box(), 0.0, [&](std::size_t k) { near[k] = 1; });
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
      if (out.covering[k] || !out.gone[j] || turns[j] == 0) return;
      if (interiors_overlap(corners[k], corners[j])) out.covering[k] = 1;
    });
  }
  return out;
}

}  // namespace karvel::overlap
