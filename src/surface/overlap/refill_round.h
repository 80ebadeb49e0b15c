#pragma once
// One round of the refill: its triangulation with the side chosen at each
// crossing, its bare pieces covered again; and the best of the rounds.
#include <cstddef>
#include <vector>

#include "surface/overlap/refill_cdt.h"

namespace karvel::overlap::refill_detail {

// What every round shares: the ground's outline and points, the crossings
// and the sides each may run on along.
struct RoundInput {
  const RefillInput& in;
  const std::vector<Vec2>& crossing_at;  // by crossing number; not finite where the outline runs straight on
  const std::vector<std::vector<std::size_t>>& options;  // at each crossing, the vertices its sides run on to
  const std::vector<std::vector<Edge>>& option_sides;    // and those sides, by their ends
  const std::vector<std::vector<Convex>>& wedges;        // at each crossing, corners no triangle reaches all of
  const std::vector<Edge>& outline;                      // sorted
  const std::vector<Edge>& inner;                        // the locked edges in the ground
  const std::vector<std::size_t>& ids;                   // the vertices: survey points, then crossings
  const std::vector<Vec2>& positions;                    // of each
  SortedPositions sorted;                                // the order they are put in
  double well_within;                                    // a side whose square is below this is within the limit
};

// The rounds made and the best kept: every crossing's first side, every
// next side, the better at each, then twice the crossings beside survey
// points left in no triangle turned; the one leaving fewest points in no
// triangle, then least ground bare.
RefillResult best_round(const RoundInput& r);

}  // namespace karvel::overlap::refill_detail
