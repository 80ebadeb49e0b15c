#include "contouring/contours_where_changed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/contour_patch.h"
#include "core/diagnostic_log.h"
#include "core/run_shares.h"

namespace karvel {

namespace {

bool finite_corners(const TriangleCoords& t) {
  for (const auto& v : t)
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return false;
  return true;
}

}  // namespace

void redraw_contours_where_changed(std::vector<ElevationContour>& contours, const std::vector<TriangleCoords>& tin,
                                   std::vector<char> standing, const std::vector<TriangleCoords>& removed, double step,
                                   double index_step) {
  if (contours.empty()) return;
  standing.resize(tin.size(), 0);
  std::vector<TriangleCoords> changed, fresh;
  fresh.reserve(
      static_cast<std::size_t>(std::count_if(standing.begin(), standing.end(), [](char s) { return s != 0; })));
  for (std::size_t k = 0; k < tin.size(); ++k)
    if (standing[k]) fresh.push_back(tin[k]);
  changed.reserve(removed.size() + fresh.size());
  changed.assign(removed.begin(), removed.end());
  changed.insert(changed.end(), fresh.begin(), fresh.end());
  // The changed ground and the ground round it, each of a hundred thousand
  // triangles and more after a large merge, gridded side by side.
  std::optional<ContourCutZone> zone, ground;
  run_shares(2, 2, [&](std::size_t share, std::size_t, std::size_t) {
    if (share == 0)
      zone.emplace(changed);
    else
      ground.emplace(tin);
  });
  if (zone->empty()) return;
  // A triangle of no area left as it was beside the changed ones gives its
  // piece along the edge of a changed triangle it lies on, which the cut
  // takes out with that triangle: it is cut and drawn again with them, as
  // the local patch has it for such a triangle beside an edit.
  constexpr double kReach = 1e-6;
  std::vector<TriangleCoords> beside;
  for (std::size_t k = 0; k < tin.size(); ++k)
    if (!standing[k] && finite_corners(tin[k]) && flat_for_patch(tin[k]) && zone->reaches(tin[k], kReach))
      beside.push_back(tin[k]);
  if (!beside.empty()) {
    changed.insert(changed.end(), beside.begin(), beside.end());
    fresh.insert(fresh.end(), beside.begin(), beside.end());
    zone.emplace(changed);
  }
  ContourRewrite rewrite = rewrite_contours(contours, *zone, fresh, step, index_step, &*ground, true);
  if (rewrite.unusable > 0)
    append_log(kTinLog, QStringLiteral("[TIN][MERGE_CONTOURS_LEVEL_SKIPPED] records=%1 (elevation no finite number; "
                                       "their lines are kept as they are)\n")
                            .arg(rewrite.unusable));
  apply_contour_rewrite(contours, rewrite);
}

namespace {

// A triangle's corners as bits, in one order whatever order it lists them
// in, so that equal triangles have equal keys.
using TriangleKey = std::array<std::uint64_t, 9>;

TriangleKey key_of(const TriangleCoords& t) {
  std::array<std::array<std::uint64_t, 3>, 3> c{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) std::memcpy(&c[i][j], &t[i][j], sizeof(double));
  std::sort(c.begin(), c.end());
  TriangleKey k{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) k[i * 3 + j] = c[i][j];
  return k;
}

struct TriangleKeyHash {
  std::size_t operator()(const TriangleKey& k) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (std::uint64_t w : k) {
      h ^= w + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
      h *= 0xff51afd7ed558ccdull;
    }
    return static_cast<std::size_t>(h ^ (h >> 33));
  }
};

}  // namespace

TinDifference tin_difference(const std::vector<TriangleCoords>& before, const std::vector<TriangleCoords>& after) {
  // How many times each triangle of before is still to be matched.
  std::unordered_map<TriangleKey, std::size_t, TriangleKeyHash> open;
  open.reserve(before.size());
  for (const TriangleCoords& t : before) ++open[key_of(t)];
  TinDifference d;
  d.added.assign(after.size(), 0);
  for (std::size_t k = 0; k < after.size(); ++k) {
    const auto it = open.find(key_of(after[k]));
    if (it == open.end() || it->second == 0)
      d.added[k] = 1;
    else
      --it->second;
  }
  // The triangles of before left unmatched, in their order.
  for (const TriangleCoords& t : before) {
    const auto it = open.find(key_of(t));
    if (it->second == 0) continue;
    --it->second;
    d.removed.push_back(t);
  }
  return d;
}

void redraw_contours_after_tin_change(std::vector<ElevationContour>& contours,
                                      const std::vector<TriangleCoords>& before,
                                      const std::vector<TriangleCoords>& after, double step, double index_step) {
  TinDifference d = tin_difference(before, after);
  if (d.removed.empty() && std::find(d.added.begin(), d.added.end(), 1) == d.added.end()) return;
  redraw_contours_where_changed(contours, after, std::move(d.added), d.removed, step, index_step);
}

}  // namespace karvel
