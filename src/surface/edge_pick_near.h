#pragma once
// Picking an edge from the few triangles near a click, read from the
// triangle index the local TIN edits keep or by one pass over the list, for
// the first pick after a TIN change: building the whole `EdgePickSnapshot`
// then costs far more than the pick itself.
//
// The answer is the one `pick_edge` gives on a snapshot of the TIN as it
// stands, or none is given (`declined`) and the caller builds the snapshot:
// every edge within the tolerance lies within a square around the click,
// and so do all the triangles that hold it, so the triangles meeting that
// square decide which edges are interior and how far each is. What only
// the whole TIN decides is declined: two edges at exactly the best
// distance (the snapshot's order settles such ties), and a best edge that
// the snapshot's query square might miss under a transform that is not a
// plain scale.
#include <QPointF>
#include <QTransform>
#include <array>
#include <cstddef>
#include <vector>

#include "core/plan_model.h"
#include "surface/triangle_index.h"

namespace karvel {

// What a pick asks, as the edge tool derives it from a click: the click on
// the screen, the world-to-screen transform, the tolerance in pixels, and
// (when the transform can be inverted) the click in the world with the
// world tolerance the snapshot's query takes.
struct EdgePickQuery {
  QPointF click;
  QTransform to_screen;
  double tol_px = 16.0;
  bool invertible = false;
  QPointF world;
  double world_tol = 0.0;
};
EdgePickQuery make_edge_pick_query(const QPointF& click, const QTransform& to_screen, double tol_px);

// The triangles near a click, copied on the GUI thread: those that can be
// picked (three corners with finite positions, no two at one position)
// whose bounding box meets the square of half-side `radius` around the
// click, in list order.
struct NearTriangles {
  QPointF centre;
  double radius = 0.0;
  std::vector<std::size_t> position;         // place in tin_triangles
  std::vector<std::array<Vec2, 3>> corners;  // (east, north) in the triangle's order
};

// At most this many cell entries of the index are read for one click: a
// click on a view zoomed far out covers so much of the TIN that the
// snapshot serves better.
constexpr std::size_t kNearTrianglesLimit = 8192;

// False when the index cannot answer for this click (the transform is not
// affine or cannot be inverted, or too many triangles lie near).
bool gather_near_triangles(const TriangleIndex& index, const EdgePickQuery& query, NearTriangles& out,
                           std::size_t limit = kNearTrianglesLimit);
// The same by one pass over the list, for a TIN the index does not describe
// (after a TIN build, an Open): reading every triangle's corners once costs
// tens of milliseconds for millions of triangles, far less than building
// any index over them. False as above, or when more than `limit`
// triangles lie near.
bool gather_near_triangles(const std::vector<TinTriangle>& list, const EdgePickQuery& query, NearTriangles& out,
                           std::size_t limit = kNearTrianglesLimit);

// The picked edge by positions: its ends k0 before k1 (by east, then
// north), the places of its two triangles (i1 before i2) and the corner of
// each that is off the edge.
struct NearEdgePick {
  enum class Outcome { found, none, declined };
  Outcome outcome = Outcome::declined;
  double distance = 0.0;
  std::size_t i1 = 0, i2 = 0;
  Vec2 k0, k1, opp1, opp2;
};
NearEdgePick pick_edge_near(const NearTriangles& near, const EdgePickQuery& query);

}  // namespace karvel
