#pragma once
// The nodes of the plan's coordinate grid, laid out by every TIN build.
#include <cstddef>
#include <optional>
#include <vector>

#include "core/records.h"

namespace karvel {

// More nodes than this are not laid out: one outlying point or a tiny scale
// would otherwise exhaust memory.
constexpr std::size_t kMaxGridNodes = 2000000;

// Grid step in metres at a survey scale: a tenth of the scale denominator,
// at least 1 m (100 m at 1:1000).
double grid_step_for_scale(double scale);

// Nodes over the bounding box of the points grown by one step on every side,
// at multiples of the step, row by row from south to north and west to east
// within a row. Empty for no points; nothing when there would be more than
// `max_nodes` nodes (`node_count` then holds how many, when known).
std::optional<std::vector<GridNode>> layout_grid_nodes(const std::vector<Point*>& points, double step,
                                                       std::size_t max_nodes = kMaxGridNodes,
                                                       double* node_count = nullptr);

}  // namespace karvel
