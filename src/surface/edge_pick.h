#pragma once
// Picking an interior TIN edge (one that exactly two triangles share) near a
// screen position, for the edge flip.
//
// A vertex is identified by its position: points at equal (east, north)
// count as one vertex. `EdgePickSnapshot` is what a pick needs of the TIN,
// made once per TIN revision and then only read, so the GUI thread and a
// pick worker can hold the same one: the vertices, the triangles as vertex
// numbers, the interior edges in order of first occurrence and a uniform
// grid in world coordinates that yields the few edges near a point.
#include <QPointF>
#include <QTransform>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/plan_model.h"

namespace karvel {

// The order of an edge's two vertices: by east, then north.
inline bool key_less(const Vec2& a, const Vec2& b) {
  return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// An interior edge: its vertices k0 before k1 (by east, then north), the
// positions of its two triangles in tin_triangles (i1 before i2) and the
// vertex of triangle i1, then of triangle i2, that is not on the edge.
struct EdgeCandidate {
  std::uint32_t k0 = 0, k1 = 0;
  std::uint32_t i1 = 0, i2 = 0;
  std::uint32_t opp1 = 0, opp2 = 0;
};

struct EdgePickSnapshot {
  static constexpr std::uint32_t kNone = 0xffffffffu;

  // What the snapshot was made from.
  std::uint64_t tin_revision = 0;
  std::size_t tin_size = 0;

  std::vector<Vec2> keys;                  // per vertex: (east, north)
  std::vector<Point*> key_point;           // per vertex: the point met last at that position
  std::vector<std::uint32_t> shared_keys;  // vertices more than one point object stands at, ascending
  // Per triangle position: its three vertices, or kNone first for a
  // triangle that is never picked (a vertex that is not finite, or two
  // corners at one position).
  std::vector<std::array<std::uint32_t, 3>> tris;
  std::size_t distinct_edges = 0;         // border and shared edges included
  std::vector<EdgeCandidate> candidates;  // interior edges, in order of first occurrence

  // The grid: cells of `cell` metres from (min_east, min_north); per cell
  // the candidates whose extent touches it, in candidate order (rows outer,
  // columns inner in `cell_start`). Edges that would fill too many cells
  // are kept in `wide` instead and tested against every query's box.
  bool has_grid = false;
  double min_east = 0, min_north = 0, max_east = 0, max_north = 0;
  double cell = 1.0;
  std::uint32_t columns = 0, rows = 0;
  std::vector<std::uint32_t> cell_start;  // columns * rows + 1 offsets into cell_items
  std::vector<std::uint32_t> cell_items;  // candidate numbers
  std::vector<std::uint32_t> wide;        // candidate numbers, ascending

  // Whether the model's TIN is still the one the snapshot describes.
  bool describes(const PlanModel& model) const;
  // The candidates whose cells meet the square of half-side `world_tol`
  // around (east, north): cells visited rows outer, columns inner, each
  // cell's list in order, every edge once. Empty without a grid.
  std::vector<std::uint32_t> candidates_near(double east, double north, double world_tol) const;
};

// Builds the snapshot of the model's TIN in time linear in its size: point
// objects numbered through a flat table, each position once through a hash
// seeded per process, edges gathered by a counting sort. The keys are the
// positions of every finite corner point. The passes that go share by share
// run on `shares` threads (0: as many as the TIN's size and the machine
// warrant, up to 4); the snapshot is the same for any number.
std::shared_ptr<const EdgePickSnapshot> make_edge_pick_snapshot(const PlanModel& model, std::size_t shares = 0);

// Two triangles of the TIN replaced at their places by the two triangles of
// their quadrilateral's other diagonal, made of the same point objects, and
// the TIN's revision before and right after.
struct TinFlip {
  std::size_t i1 = 0, i2 = 0;
  TinTriangle before1, before2, after1, after2;
  std::uint64_t revision_before = 0, revision_after = 0;
};

// The snapshot of the TIN after `flip`, made from `snapshot` of the TIN
// before it: the two triangles, the edge replaced by the other diagonal,
// the four edges around them, their order and their cells. It holds what
// make_edge_pick_snapshot would build. The snapshot is changed in place
// when nobody else holds it, else copied first. Null when the flip cannot
// be followed that way (a snapshot of another revision, the other diagonal
// an edge already, a corner at a position several point objects share):
// the caller builds afresh.
std::shared_ptr<const EdgePickSnapshot> patch_edge_pick_snapshot(std::shared_ptr<const EdgePickSnapshot> snapshot,
                                                                 const TinFlip& flip);

// The chosen edge: its distance in pixels and the candidate's fields.
struct EdgePickResult {
  double distance = 0.0;
  EdgeCandidate edge;
};

// Distance from `c` to the segment a-b: to the nearer end beyond either
// end, to the foot point between them; to `a` for a segment of length zero.
double distance_to_segment(const QPointF& c, const QPointF& a, const QPointF& b);

// Thrown by the pick when its cancel check answers true.
struct PickCancelled : std::runtime_error {
  PickCancelled() : std::runtime_error("pick cancelled") {}
};
using CancelCheck = std::function<bool()>;

// The interior edge nearest to `click` within `tol_px` pixels (at least 1)
// under `to_screen`. With candidates only those are measured (after a box
// test grown by the tolerance); without, every interior edge of a triangle
// whose screen box, grown by the tolerance, holds the click. A later edge
// wins only when strictly nearer. `cancelled` is asked every few hundred
// edges; when it answers true the pick throws PickCancelled.
std::optional<EdgePickResult> pick_edge(const EdgePickSnapshot& snapshot, const QPointF& click,
                                        const QTransform& to_screen, double tol_px,
                                        const std::vector<std::uint32_t>* candidates,
                                        const CancelCheck& cancelled = {});

// The same rule over every triangle, with a mapping that may fail for a
// vertex (such a triangle is not near the click).
using ScreenMap = std::function<std::optional<QPointF>(const Vec2&)>;
std::optional<EdgePickResult> pick_edge_scanning(const EdgePickSnapshot& snapshot, const QPointF& click,
                                                 const ScreenMap& to_screen, double tol_px);

// orient(a, b, c) = (b.x - a.x)(c.y - a.y) - (b.y - a.y)(c.x - a.x).
double orient(const Vec2& a, const Vec2& b, const Vec2& c);
// Whether the quadrilateral of the edge p1-p2 and its opposite corners is
// strictly convex: the corners strictly on both sides of the edge and the
// edge's ends strictly on both sides of the new diagonal (collinear cases
// and values that are not finite refused).
bool flip_is_convex(const Vec2& p1, const Vec2& p2, const Vec2& opp1, const Vec2& opp2);

}  // namespace karvel
