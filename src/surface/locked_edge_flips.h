#pragma once
// Restoring locked edges after a TIN build by diagonal flips.
#include <set>
#include <vector>

#include "core/point.h"
#include "core/records.h"
#include "surface/qhull_delaunay.h"

namespace karvel {

constexpr double kFlipPositionToleranceM = 1e-9;
constexpr int kLockedEdgeFlipPasses = 2;

// For every locked edge (a pair of names) that is no edge of `triangles`
// (point-index triples into `points`), flips the diagonal of the first pair
// of neighbouring triangles, in list order, that form a strictly convex
// quadrilateral whose opposite corners bear the two names. At most two
// passes; a pass without a flip ends the work. Triangles sharing an edge are
// found through a vertex-to-triangles index, never by scanning all pairs.
// Returns the number of flips; a failure keeps the flips made so far.
int restore_locked_edges(const std::vector<Point*>& points, std::vector<IndexTriangle>& triangles,
                         const std::set<LockedEdge>& locked_edges);

}  // namespace karvel
