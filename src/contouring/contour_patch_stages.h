#pragma once
// What the stages of the local contour patch share: the changed triangles in
// their grid, the pieces a cut leaves, and the cut and rewrite the patch
// calls. Only the patch's own files and its tests include it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "contouring/contour_patch.h"
#include "geometry/box_grid.h"

namespace karvel {
namespace contour_patch_detail {

using Box = ContourBoxes::Box;

// A removed stretch that comes this close (metres) to a segment's end
// reaches the end itself, and a triangle that takes less than this out of a
// segment takes nothing: a line that ends on a changed triangle's edge has
// its end there only to the rounding of the crossing.
constexpr double kCutTol = 1e-7;

inline bool box_meets(const Box& a, const Box& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}
inline Box grown(const Box& b, double d) {
  return {b.x0 - d, b.y0 - d, b.x1 + d, b.y1 + d};
}
inline Box segment_box(const Vec2& a, const Vec2& b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}
inline double cross(double ax, double ay, double bx, double by) {
  return ax * by - ay * bx;
}

// A point by its bits, for pieces that meet at the same crossing.
struct PointBits {
  std::uint64_t x, y;
  bool operator==(const PointBits& o) const { return x == o.x && y == o.y; }
};
inline PointBits point_bits(const Vec2& p) {
  PointBits b;
  const double x = p.x + 0.0, y = p.y + 0.0;  // -0.0 as 0.0
  std::memcpy(&b.x, &x, sizeof x);
  std::memcpy(&b.y, &y, sizeof y);
  return b;
}

// A changed triangle, counter-clockwise, with its corners' heights. A flat
// one (`flat_for_patch`) has no inside: what it gave the contours is its
// level segment along its corners' line, as for any triangle, and that is
// what the cut takes out for it.
struct ZoneTriangle {
  Vec2 v[3];
  double h[3];
  Box box;
  bool flat = false;
};

// The triangles the edit replaced (their contour pieces go), in a grid of
// their boxes so that a segment meets only the triangles near it. Asking
// changes nothing: several threads may ask at once.
class ChangedTriangles {
 public:
  // Most fine cells a triangle's box may span in the fine grid.
  static constexpr std::size_t kMostFineCells = BoxGrid::kMostFineCells;
  // Fine cells per triangle: the order near() and along() give follows them.
  static constexpr std::size_t kCellsPerTriangle = 2;

  // The triangles of `tris`, then those of `more`; a box spanning more than
  // `most_fine_cells` fine cells goes to a coarse grid.
  explicit ChangedTriangles(const std::vector<TriangleCoords>& tris, const std::vector<TriangleCoords>& more = {},
                            std::size_t most_fine_cells = kMostFineCells);

  bool empty() const { return tris_.empty(); }
  std::size_t size() const { return tris_.size(); }
  const Box& box() const { return box_; }
  const ZoneTriangle& operator[](std::size_t k) const { return tris_[k]; }
  // How many places the grids list triangles in, all grids together.
  std::size_t listed() const { return grid_.listed(); }

  // Calls f(k) once for every triangle whose box meets b, in the order of
  // the first fine cell (row by row) where both lie, then of the triangles'
  // order.
  template <typename F>
  void near(const Box& b, F&& f) const {
    grid_.visit_in_order(PlaneBox{b.x0, b.y0, b.x1, b.y1}, f);
  }

  // Calls f(k) once for every triangle whose box meets a stretch of the
  // segment a -> b (a cell long at most) grown by `reach`, in the order
  // near() gives for the whole segment's grown box.
  template <typename F>
  void along(const Vec2& a, const Vec2& b, double reach, F&& f) const {
    grid_.along(a, b, reach, f);
  }

 private:
  std::vector<ZoneTriangle> tris_;
  Box box_{};
  BoxGrid grid_;
};

// Where a cut piece ends: at an end of the line it was cut from, or on an
// edge of a changed triangle (the triangle and its edge from corner `edge`;
// -1 when the cut fell on a vertex of the line and no edge was measured).
struct PieceEnd {
  bool cut = false;
  std::size_t tri = 0;
  int edge = -1;
};

// A piece of a level's new line work: a piece of an old line left outside
// the changed triangles, a whole old line whose end meets a new piece, or a
// new piece.
struct Piece {
  Polyline line;
  PieceEnd ends[2];
  bool fresh = false;
  std::size_t source = 0;  // the old line's position in its record (old pieces)
};

// What the cut took out of a line between two of its pieces: the line's
// vertices strictly between the two cut points, and whether each cut point
// was added by the cut (or is a vertex of the line), so that the line's
// own course can be put back exactly.
struct Course {
  std::size_t before = 0, after = 0;  // the pieces ending and starting there
  Polyline middle;
  bool added_before = false, added_after = false;
};

// Cuts the stretches inside the changed triangles and their own segments
// at the line's level (a flat one has only those) out of a line, noting in `courses` what
// went between two pieces. False (and nothing in `out`) when no segment
// enters a changed triangle.
bool cut_line(const Polyline& l, ChangedTriangles& zone, double level, double eps, std::vector<Piece>& out,
              std::vector<Course>& courses);

// Drops the pieces from `first` on that leave a cut end over none of
// `ground` and more than a micrometre off its outline: a line that ran past
// the outline of the ground (one drawn along it, off only by rounding,
// stays). The courses from
// `first_course` on (those of the same line) follow: a course between two
// pieces that stay names them at their new places, one beside a dropped
// piece goes with it.
void drop_off_ground(std::vector<Piece>& pieces, std::size_t first, std::vector<Course>& courses,
                     std::size_t first_course, ChangedTriangles& ground);

// The one rule for the contours over changed ground, for the local patch
// and the redraw after a change of the whole TIN alike: every record whose
// level is a finite number is spliced (`splice`), the first record of each
// level (by `level_key`) takes the new triangles' segments at that level,
// the others of the level are only cut; a level of the interval's grid that
// the new triangles reach and no record holds gets a record; a record whose
// level is no finite number takes no part and keeps its lines. Nothing is
// changed: the result says what to change. `whole_tin`: the redraw after a
// change of the whole TIN (see `rewrite_contours`).
ContourRewrite rewrite(const std::vector<ElevationContour>& contours, ChangedTriangles& zone,
                       const std::vector<TriangleCoords>& fresh, const ContourBoxes* boxes, double interval,
                       double index_step, ChangedTriangles* ground, bool whole_tin);

}  // namespace contour_patch_detail
}  // namespace karvel
