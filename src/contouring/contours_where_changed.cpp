#include "contouring/contours_where_changed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/contour_patch.h"
#include "core/diagnostic_log.h"
#include "core/large_buffer.h"
#include "core/run_shares.h"

namespace karvel {

void redraw_contours_where_changed(std::vector<ElevationContour>& contours, const std::vector<TriangleCoords>& tin,
                                   std::vector<char> standing, const std::vector<TriangleCoords>& removed, double step,
                                   double index_step) {
  if (contours.empty()) return;
  standing.resize(tin.size(), 0);
  // The changed triangles are the removed ones, then the fresh ones.
  std::vector<TriangleCoords> fresh;
  large_reserve(
      fresh, static_cast<std::size_t>(std::count_if(standing.begin(), standing.end(), [](char s) { return s != 0; })));
  for (std::size_t k = 0; k < tin.size(); ++k)
    if (standing[k]) fresh.push_back(tin[k]);
  // The changed ground and the ground round it, each of a hundred thousand
  // triangles and more after a large merge, gridded side by side.
  std::optional<ContourCutZone> zone, ground;
  run_shares(2, 2, [&](std::size_t share, std::size_t, std::size_t) {
    if (share == 0)
      zone.emplace(removed, fresh);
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
    fresh.insert(fresh.end(), beside.begin(), beside.end());
    zone.emplace(removed, fresh);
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

// Lists of this many triangles together and more are sorted side by side.
constexpr std::size_t kSortedSideBySide = 100000;

// Triangles of a list with their keys, ordered by key and, among equal
// keys, by their place in the list.
struct KeyedTriangle {
  TriangleKey key;
  std::size_t place;
};
std::vector<KeyedTriangle> by_key(const std::vector<TriangleCoords>& triangles) {
  std::vector<KeyedTriangle> keyed;
  large_reserve(keyed, triangles.size());
  for (std::size_t k = 0; k < triangles.size(); ++k) keyed.push_back({key_of(triangles[k]), k});
  std::sort(keyed.begin(), keyed.end(), [](const KeyedTriangle& a, const KeyedTriangle& b) {
    return std::tie(a.key, a.place) < std::tie(b.key, b.place);
  });
  return keyed;
}

}  // namespace

TinDifference tin_difference(const std::vector<TriangleCoords>& before, const std::vector<TriangleCoords>& after) {
  // Both lists by key, side by side. Of the triangles with one key, the
  // first ones of after (in its order) are matched, as many as before has;
  // the first ones of before (in its order) are left over, as many as it
  // has more.
  std::vector<KeyedTriangle> was, is;
  run_shares(2, before.size() + after.size() >= kSortedSideBySide ? 2 : 1,
             [&](std::size_t, std::size_t from, std::size_t to) {
               for (std::size_t side = from; side < to; ++side)
                 (side == 0 ? was : is) = by_key(side == 0 ? before : after);
             });
  TinDifference d;
  d.added.assign(after.size(), 0);
  std::vector<char> gone(before.size(), 0);
  std::size_t i = 0, j = 0;
  while (i < was.size() || j < is.size()) {
    const TriangleKey& key = i < was.size() && (j == is.size() || !(is[j].key < was[i].key)) ? was[i].key : is[j].key;
    std::size_t i_end = i, j_end = j;
    while (i_end < was.size() && was[i_end].key == key) ++i_end;
    while (j_end < is.size() && is[j_end].key == key) ++j_end;
    const std::size_t matched = std::min(i_end - i, j_end - j);
    for (std::size_t k = j + matched; k < j_end; ++k) d.added[is[k].place] = 1;
    for (std::size_t k = i; k < i_end - matched; ++k) gone[was[k].place] = 1;
    i = i_end;
    j = j_end;
  }
  // The triangles of before left unmatched, in their order.
  for (std::size_t k = 0; k < before.size(); ++k)
    if (gone[k]) d.removed.push_back(before[k]);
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
