#pragma once
// Constrained Delaunay triangulation of a planar straight-line graph: the
// vertices, with the segments as edges of the result and no point added on
// any segment. Only the region the segments enclose is kept.
#include <utility>
#include <vector>

#include "core/records.h"
#include "surface/qhull_delaunay.h"

namespace karvel {

using VertexPair = std::pair<int, int>;

// Triangles as vertex-number triples. Triangles reachable from outside the
// convex hull without crossing a segment are removed; so are triangles that
// use a vertex the triangulation had to add where two segments cross.
// Vertices must be distinct and finite. Throws std::exception on failure.
// With `Faces::all` no triangle is removed for lying outside the segments
// (those at crossings of segments still are): for a caller that judges each
// triangle itself and holds segments that enclose nothing. With `numbers`
// (one for each vertex, none negative) the triples hold numbers[v] in place
// of v: the caller's own numbering, given to the vertices as they go in
// rather than looked up for every corner afterwards.
enum class Faces { enclosed, all };
std::vector<IndexTriangle> constrained_triangulation(const std::vector<Vec2>& vertices,
                                                     const std::vector<VertexPair>& segments,
                                                     Faces faces = Faces::enclosed,
                                                     const std::vector<int>* numbers = nullptr);

// The triangulation alone (no region marking, no output list): the number of
// finite faces. For measuring the library against the whole build.
std::size_t bare_constrained_triangulation(const std::vector<Vec2>& vertices, const std::vector<VertexPair>& segments);

}  // namespace karvel
