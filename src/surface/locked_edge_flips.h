#pragma once
// Restoring locked edges after a TIN build by diagonal flips.
#include <QHash>
#include <QString>
#include <QVector>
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

// The places in `points` of the points that bear a name of a locked edge,
// by name, each name's places in list order.
using NamedPlaces = QHash<QString, QVector<int>>;
NamedPlaces places_of_locked_names(const std::vector<Point*>& points, const std::set<LockedEdge>& locked_edges);

// The same with the places found already (`places_of_locked_names` of the
// same points and edges): a caller that needs them too reads the names of a
// million points once.
int restore_locked_edges(const std::vector<Point*>& points, std::vector<IndexTriangle>& triangles,
                         const std::set<LockedEdge>& locked_edges, const NamedPlaces& named);

}  // namespace karvel
