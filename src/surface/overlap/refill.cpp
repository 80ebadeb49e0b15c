#include "surface/overlap/refill.h"

#include <algorithm>
#include <optional>

#include "surface/overlap/refill_ground.h"
#include "surface/overlap/refill_round.h"

namespace karvel::overlap {

namespace refill_detail {
namespace {

// The refill of `in` at the coordinates it is given.
RefillResult refill_at_hand(const RefillInput& in) {
  std::optional<Ground> found = find_ground(in);
  if (!found) return {};
  Ground& ground = *found;
  const Crossings crossings = crossing_options(in, ground);
  const std::vector<Vec2>& coords = *in.coords;
  std::vector<Edge>& outline = ground.outline;
  const std::vector<char>& in_ground = ground.in_ground;
  std::sort(outline.begin(), outline.end());
  outline.erase(std::unique(outline.begin(), outline.end()), outline.end());

  // The refill: the outline and the inner edges (the locked edges in the
  // ground) as constraints; an inner edge that would cross the outline (or
  // another) is left out. Where a survey point is left in no triangle, the
  // crossings of its bare piece run on along their next side instead, and
  // the refill is made again; the round that left fewest points in no
  // triangle, then least ground bare, is kept.
  std::vector<Edge> inner;
  for (const auto& [a, b] : in.locked)
    if (a != b && a < coords.size() && b < coords.size() && in_ground[a] && in_ground[b]) inner.emplace_back(a, b);
  const RoundInput rounds{in, ground.crossing_at, crossings.options, crossings.option_sides, crossings.wedges, outline,
                          inner, ground.ids, ground.positions, sorted_positions(ground.positions),
                          // Sides whose square is this far below the limit's need no hypot
                          // (the margin is far above the rounding of either).
                          in.side_limit * in.side_limit * (1.0 - 1e-9)};
  return best_round(rounds);
}

}  // namespace
}  // namespace refill_detail

// The refill's crossings, areas and tolerances are all taken from the
// points' exact local origin: at survey coordinates the same surveys give
// the same refill as near zero, not one that rounds a thousand times
// coarser.
RefillResult refill_ground(const RefillInput& in) {
  const std::vector<Vec2>& coords = *in.coords;
  Box box;
  for (const Vec2& v : coords)
    if (finite(v)) box.add(v);
  const Vec2 origin = exact_local_origin(box);
  if (origin.x == 0.0 && origin.y == 0.0) return refill_detail::refill_at_hand(in);
  std::vector<Vec2> local;
  local.reserve(coords.size());
  for (const Vec2& v : coords) local.push_back({v.x - origin.x, v.y - origin.y});
  RefillInput moved = in;
  moved.coords = &local;
  return refill_detail::refill_at_hand(moved);
}

}  // namespace karvel::overlap
