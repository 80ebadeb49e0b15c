// The triangles meeting each area, found in shares of the areas side by side.
#include "surface/overlap/threads.h"

#include <vector>

#include "core/run_shares.h"

namespace karvel {
namespace overlap_detail {

std::vector<std::vector<size_t>> triangles_meeting(const std::vector<Box>& areas, const std::vector<double>& margins,
                                                   const std::vector<IndexTriple>& triangles,
                                                   const std::vector<Vec2>& coords) {
  // The areas grown as `meets` grows them; an empty area meets nothing.
  std::vector<Box> grown(areas.size());
  std::vector<char> usable(areas.size(), 0);
  for (size_t a = 0; a < areas.size(); ++a) {
    const Box& b = areas[a];
    if (!(b.min_x <= b.max_x && b.min_y <= b.max_y)) continue;
    grown[a] = {b.min_x - margins[a], b.min_y - margins[a], b.max_x + margins[a], b.max_y + margins[a]};
    usable[a] = 1;
  }
  const TriangleCells cells(grown, usable);
  // Each share's (area, triangle) finds in triangle order.
  const size_t shares = share_count(triangles.size(), kTrianglesForThread, 64);
  std::vector<std::vector<std::pair<size_t, size_t>>> found(shares);
  run_shares(triangles.size(), shares, [&](size_t share, size_t from, size_t to) {
    std::vector<std::pair<size_t, size_t>>& out = found[share];
    std::vector<size_t> candidates;
    for (size_t k = from; k < to; ++k) {
      const IndexTriple& t = triangles[k];
      if (t[0] == kNoIndex || t[1] == kNoIndex || t[2] == kNoIndex) continue;
      Box box;
      for (size_t i : t) box.add(coords[i]);
      if (!(box.min_x <= box.max_x && box.min_y <= box.max_y)) continue;  // no finite corner: meets nothing
      // A box reaching to an infinity reads every cell on its way there.
      cells.collect(box, 0.0, candidates);
      for (size_t a : candidates)
        if (areas[a].meets(box, margins[a])) out.emplace_back(a, k);
    }
  });
  std::vector<std::vector<size_t>> near(areas.size());
  {
    std::vector<size_t> counts(areas.size(), 0);
    for (const auto& share : found)
      for (const auto& f : share) ++counts[f.first];
    for (size_t a = 0; a < areas.size(); ++a) near[a].reserve(counts[a]);
    for (const auto& share : found)
      for (const auto& f : share) near[f.first].push_back(f.second);
  }
  return near;
}

}  // namespace overlap_detail
}  // namespace karvel
