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
//
// A triangle is listed in every cell its box meets. One whose box spans
// many cells (a long sliver) goes instead to a coarser grid whose cells are
// a power of two of the fine ones wide, where it meets four at most: a file
// of long slivers then costs memory in step with its triangles, not with
// their boxes' area.
class ChangedTriangles {
 public:
  // Most fine cells a triangle's box may span in the fine grid.
  static constexpr std::size_t kMostFineCells = 16;

  // The triangles of `tris`, then those of `more`; a box spanning more than
  // `most_fine_cells` fine cells goes to a coarse grid.
  explicit ChangedTriangles(const std::vector<TriangleCoords>& tris, const std::vector<TriangleCoords>& more = {},
                            std::size_t most_fine_cells = kMostFineCells);

  bool empty() const { return tris_.empty(); }
  std::size_t size() const { return tris_.size(); }
  const Box& box() const { return box_; }
  const ZoneTriangle& operator[](std::size_t k) const { return tris_[k]; }
  // How many places the grids list triangles in, all grids together.
  std::size_t listed() const;

  // Calls f(k) once for every triangle whose box meets b, in the order of
  // the first fine cell (row by row) where both lie, then of the triangles'
  // order.
  template <typename F>
  void near(const Box& b, F&& f) const {
    if (tris_.empty() || !box_meets(b, box_)) return;
    const Cells q = cells_of(b);
    // Slivers from the coarse grids, each with the first fine cell where it
    // would have been offered; the fine grid's own then go in among them.
    std::vector<std::pair<std::size_t, std::size_t>> offers;
    coarse_near(b, q, q, offers);
    if (offers.empty()) {
      fine_near(b, q, [&](std::size_t, std::size_t k) { f(k); });
      return;
    }
    fine_near(b, q, [&](std::size_t c, std::size_t k) { offers.emplace_back(c, k); });
    std::sort(offers.begin(), offers.end());
    for (const auto& offer : offers) f(offer.second);
  }

  // Calls f(k) once for every triangle whose box meets a stretch of the
  // segment a -> b (a cell long at most) grown by `reach`, in the order
  // near() gives for the whole segment's grown box. A long segment across
  // the grid then meets the triangles along it, not every one in its box,
  // and one reaching far beyond the grid costs no more than its part over it.
  template <typename F>
  void along(const Vec2& a, const Vec2& b, double reach, F&& f) const {
    const Box whole = grown(segment_box(a, b), reach);
    if (tris_.empty() || !box_meets(whole, box_)) return;
    // Only the part of the segment over the grid (and a cell round it, far
    // above any rounding) can meet a triangle.
    const double cell = 1.0 / inv_;
    const Box over = grown(box_, reach + cell);
    double t0 = 0.0, t1 = 1.0;
    const double d[2] = {b.x - a.x, b.y - a.y};
    const double lo[2] = {over.x0 - a.x, over.y0 - a.y}, hi[2] = {over.x1 - a.x, over.y1 - a.y};
    for (int k = 0; k < 2; ++k) {
      if (d[k] == 0.0) continue;  // the box test above holds it
      double u = lo[k] / d[k], v = hi[k] / d[k];
      if (u > v) std::swap(u, v);
      t0 = std::max(t0, u);
      t1 = std::min(t1, v);
    }
    if (!(t0 <= t1)) return;
    const Vec2 start = t0 > 0.0 ? Vec2{a.x + t0 * d[0], a.y + t0 * d[1]} : a;
    const Vec2 end = t1 < 1.0 ? Vec2{a.x + t1 * d[0], a.y + t1 * d[1]} : b;
    const double steps = std::ceil(std::max(std::abs(end.x - start.x), std::abs(end.y - start.y)) * inv_);
    if (!(steps > kMostCellsAsked) || !(steps < 1e12)) {
      near(whole, f);
      return;
    }
    // Each stretch's triangles, keyed by where the whole box would offer
    // them; put in order once at the end.
    const Cells q = cells_of(whole);
    std::vector<std::pair<std::size_t, std::size_t>> offers;
    const std::size_t n = static_cast<std::size_t>(steps);
    Vec2 from = start;
    for (std::size_t i = 1; i <= n; ++i) {
      const double t = static_cast<double>(i) / steps;
      const Vec2 to = i == n ? end : Vec2{start.x + t * (end.x - start.x), start.y + t * (end.y - start.y)};
      const Box stretch = grown(segment_box(from, to), reach);
      if (box_meets(stretch, box_)) {
        const Cells r = cells_of(stretch);
        coarse_near(stretch, r, q, offers);
        fine_near(stretch, r, [&](std::size_t, std::size_t k) { offers.emplace_back(first_cell(q, tris_[k].box), k); });
      }
      from = to;
    }
    std::sort(offers.begin(), offers.end());
    offers.erase(std::unique(offers.begin(), offers.end()), offers.end());
    for (const auto& offer : offers) f(offer.second);
  }

 private:
  // A segment spanning more cells than this is asked about in stretches.
  static constexpr double kMostCellsAsked = 8.0;

  // A range of fine cells, corners included.
  struct Cells {
    std::size_t x0, y0, x1, y1;
  };
  // A coarser grid: each of its cells holds 2^shift by 2^shift fine ones.
  struct Coarse {
    unsigned shift = 0;
    std::size_t nx = 0;
    std::vector<std::size_t> start, items;
  };

  std::size_t cell_of(double v, double origin, std::size_t n) const {
    const double c = std::floor((v - origin) * inv_);
    if (!(c >= 0.0)) return 0;
    if (c >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<std::size_t>(c);
  }
  Cells cells_of(const Box& b) const {
    return {cell_of(b.x0, box_.x0, nx_), cell_of(b.y0, box_.y0, ny_), cell_of(b.x1, box_.x0, nx_),
            cell_of(b.y1, box_.y0, ny_)};
  }
  // The first fine cell of q (row by row) where a triangle with box kb lies.
  std::size_t first_cell(const Cells& q, const Box& kb) const {
    return std::max(q.y0, cell_of(kb.y0, box_.y0, ny_)) * nx_ + std::max(q.x0, cell_of(kb.x0, box_.x0, nx_));
  }

  // Adds (first fine cell of `key` where it lies, k) for every triangle of
  // the coarse grids whose box meets b, once for the cells of r.
  void coarse_near(const Box& b, const Cells& r, const Cells& key,
                   std::vector<std::pair<std::size_t, std::size_t>>& out) const {
    for (const Coarse& level : coarse_) {
      const unsigned s = level.shift;
      for (std::size_t y = r.y0 >> s; y <= r.y1 >> s; ++y)
        for (std::size_t x = r.x0 >> s; x <= r.x1 >> s; ++x) {
          const std::size_t c = y * level.nx + x;
          for (std::size_t i = level.start[c]; i < level.start[c + 1]; ++i) {
            const std::size_t k = level.items[i];
            const Box& kb = tris_[k].box;
            // Offered at the first coarse cell of r where it lies.
            if ((x != r.x0 >> s && x != cell_of(kb.x0, box_.x0, nx_) >> s) ||
                (y != r.y0 >> s && y != cell_of(kb.y0, box_.y0, ny_) >> s))
              continue;
            if (box_meets(b, kb)) out.emplace_back(first_cell(key, kb), k);
          }
        }
    }
  }

  // Calls g(cell, k) for every triangle of the fine grid whose box meets b,
  // at the first cell of q where both lie.
  template <typename G>
  void fine_near(const Box& b, const Cells& q, G&& g) const {
    for (std::size_t y = q.y0; y <= q.y1; ++y)
      for (std::size_t x = q.x0; x <= q.x1; ++x) {
        const std::size_t c = y * nx_ + x;
        for (std::size_t i = start_[c]; i < start_[c + 1]; ++i) {
          const std::size_t k = items_[i];
          const Box& kb = tris_[k].box;
          // A triangle listed in a cell before this one in the question's
          // range was offered there.
          if ((x != q.x0 && x != cell_of(kb.x0, box_.x0, nx_)) || (y != q.y0 && y != cell_of(kb.y0, box_.y0, ny_)))
            continue;
          if (box_meets(b, kb)) g(c, k);
        }
      }
  }

  std::vector<ZoneTriangle> tris_;
  Box box_{};
  double inv_ = 1.0;
  std::size_t nx_ = 1, ny_ = 1;
  std::vector<std::size_t> start_;
  // Each cell's triangles, cell after cell; made without a first fill, so
  // that the threads that fill it touch its memory first.
  std::unique_ptr<std::size_t[]> items_;
  // The coarser grids that hold triangles, finest first.
  std::vector<Coarse> coarse_;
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
