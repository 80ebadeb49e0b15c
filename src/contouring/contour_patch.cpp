#include "contouring/contour_patch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <typeinfo>
#include <unordered_map>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/level_crossings.h"
#include "core/numbers.h"
#include "core/point_numbers.h"
#include "core/seeded_hash.h"

namespace karvel {

namespace {

using Box = ContourBoxes::Box;

// A removed stretch that comes this close (metres) to a segment's end
// reaches the end itself, and a triangle that takes less than this out of a
// segment takes nothing: a line that ends on a changed triangle's edge has
// its end there only to the rounding of the crossing.
constexpr double kCutTol = 1e-7;
// Two piece ends this close are the same crossing of an edge: a crossing
// worked out from the edge's two ends in either order differs from the
// other only in rounding.
constexpr double kSameCrossing = 1e-6;
// Most cells of the changed triangles' grid, per triangle.
constexpr std::size_t kCellsPerTriangle = 2;

QString ztext(double z) {
  return QString::fromStdString(format_shortest(z));
}
QString fixed(double v, int decimals) {
  return QString::fromStdString(format_fixed(v, decimals));
}

bool box_meets(const Box& a, const Box& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}
Box grown(const Box& b, double d) {
  return {b.x0 - d, b.y0 - d, b.x1 + d, b.y1 + d};
}
Box segment_box(const Vec2& a, const Vec2& b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}
double cross(double ax, double ay, double bx, double by) {
  return ax * by - ay * bx;
}

// A point by its bits, for pieces that meet at the same crossing.
struct PointBits {
  std::uint64_t x, y;
  bool operator==(const PointBits& o) const { return x == o.x && y == o.y; }
};
PointBits point_bits(const Vec2& p) {
  PointBits b;
  const double x = p.x + 0.0, y = p.y + 0.0;  // -0.0 as 0.0
  std::memcpy(&b.x, &x, sizeof x);
  std::memcpy(&b.y, &y, sizeof y);
  return b;
}
struct PointBitsHash {
  std::size_t operator()(const PointBits& b) const { return static_cast<std::size_t>(seeded_hash(&b, sizeof b)); }
};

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
// their boxes so that a segment meets only the triangles near it.
class ChangedTriangles {
 public:
  explicit ChangedTriangles(const std::vector<TriangleCoords>& tris) {
    // A merge hands over a hundred thousand triangles and more: room for
    // them at once, fresh memory on huge pages (its first touch costs more
    // than the rest of the work).
    large_reserve(tris_, tris.size());
    for (const TriangleCoords& t : tris) {
      ZoneTriangle z;
      bool finite = true;
      for (int k = 0; k < 3; ++k) {
        z.v[k] = {t[k][0], t[k][1]};
        z.h[k] = t[k][2];
        finite = finite && std::isfinite(t[k][0]) && std::isfinite(t[k][1]);
      }
      if (!finite) continue;
      const double a = cross(z.v[1].x - z.v[0].x, z.v[1].y - z.v[0].y, z.v[2].x - z.v[0].x, z.v[2].y - z.v[0].y);
      z.flat = flat_for_patch(t);
      if (!z.flat && a < 0.0) {
        std::swap(z.v[1], z.v[2]);
        std::swap(z.h[1], z.h[2]);
      }
      z.box = {std::min({z.v[0].x, z.v[1].x, z.v[2].x}), std::min({z.v[0].y, z.v[1].y, z.v[2].y}),
               std::max({z.v[0].x, z.v[1].x, z.v[2].x}), std::max({z.v[0].y, z.v[1].y, z.v[2].y})};
      if (tris_.empty()) {
        box_ = z.box;
      } else {
        box_ = {std::min(box_.x0, z.box.x0), std::min(box_.y0, z.box.y0), std::max(box_.x1, z.box.x1),
                std::max(box_.y1, z.box.y1)};
      }
      tris_.push_back(z);
    }
    if (tris_.empty()) return;
    const double w = std::max(box_.x1 - box_.x0, 1e-9), hgt = std::max(box_.y1 - box_.y0, 1e-9);
    const double target = static_cast<double>(std::min<std::size_t>(kCellsPerTriangle * tris_.size(), 1u << 20));
    double cell = std::sqrt(w * hgt / target);
    cell = std::max({cell, w / target, hgt / target});
    inv_ = 1.0 / cell;
    nx_ = static_cast<std::size_t>(std::min(target, std::floor(w * inv_) + 1));
    ny_ = static_cast<std::size_t>(std::min(target, std::floor(hgt * inv_) + 1));
    large_assign(start_, nx_ * ny_ + 1, std::size_t{0});
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::size_t> fill;
      if (pass == 1) {
        for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
        large_assign(items_, start_.back(), std::size_t{0});
        fill.assign(start_.begin(), start_.end() - 1);
      }
      for (std::size_t k = 0; k < tris_.size(); ++k) {
        for_cells(tris_[k].box, [&](std::size_t c) {
          if (pass == 0)
            ++start_[c + 1];
          else
            items_[fill[c]++] = k;
        });
      }
    }
    seen_.assign(tris_.size(), 0);
  }

  bool empty() const { return tris_.empty(); }
  const Box& box() const { return box_; }
  const ZoneTriangle& operator[](std::size_t k) const { return tris_[k]; }

  // Calls f(k) once for every triangle whose box meets b.
  template <typename F>
  void near(const Box& b, F&& f) {
    if (tris_.empty() || !box_meets(b, box_)) return;
    ++stamp_;
    for_cells(b, [&](std::size_t c) {
      for (std::size_t i = start_[c]; i < start_[c + 1]; ++i) {
        const std::size_t k = items_[i];
        if (seen_[k] == stamp_) continue;
        seen_[k] = stamp_;
        if (box_meets(b, tris_[k].box)) f(k);
      }
    });
  }

 private:
  std::size_t cell_of(double v, double origin, std::size_t n) const {
    const double c = std::floor((v - origin) * inv_);
    if (!(c >= 0.0)) return 0;
    if (c >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<std::size_t>(c);
  }
  template <typename F>
  void for_cells(const Box& b, F&& f) const {
    const std::size_t x0 = cell_of(b.x0, box_.x0, nx_), x1 = cell_of(b.x1, box_.x0, nx_);
    const std::size_t y0 = cell_of(b.y0, box_.y0, ny_), y1 = cell_of(b.y1, box_.y0, ny_);
    for (std::size_t y = y0; y <= y1; ++y)
      for (std::size_t x = x0; x <= x1; ++x) f(y * nx_ + x);
  }

  std::vector<ZoneTriangle> tris_;
  Box box_{};
  double inv_ = 1.0;
  std::size_t nx_ = 1, ny_ = 1;
  std::vector<std::size_t> start_, items_;
  std::vector<std::uint32_t> seen_;
  std::uint32_t stamp_ = 0;
};

// Where a cut piece ends: at an end of the line it was cut from, or on an
// edge of a changed triangle (the triangle and its edge from corner `edge`;
// -1 when the cut fell on a vertex of the line and no edge was measured).
struct PieceEnd {
  bool cut = false;
  std::size_t tri = 0;
  int edge = -1;
};

// A stretch of a segment a -> b inside the changed triangles, by parameter,
// with the triangle edges it enters and leaves through.
struct Stretch {
  double t0, t1;
  PieceEnd in, out;
};

// The stretch of a -> b inside triangle z (closed), if any.
bool inside_stretch(const ZoneTriangle& z, std::size_t k, const Vec2& a, const Vec2& b, Stretch& s) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  double t0 = 0.0, t1 = 1.0;
  int e0 = -1, e1 = -1;
  for (int i = 0; i < 3; ++i) {
    const Vec2& p = z.v[i];
    const Vec2& q = z.v[(i + 1) % 3];
    const double ex = q.x - p.x, ey = q.y - p.y;
    // Inside the edge's half-plane where num + t * den >= 0.
    const double num = cross(ex, ey, a.x - p.x, a.y - p.y);
    const double den = cross(ex, ey, dx, dy);
    if (den == 0.0) {
      if (num < 0.0) return false;
      continue;
    }
    const double t = -num / den;
    if (den > 0.0) {
      if (t > t0) {
        t0 = t;
        e0 = i;
      }
    } else if (t < t1) {
      t1 = t;
      e1 = i;
    }
  }
  if (!(t0 < t1)) return false;
  s = {t0, t1, {true, k, e0}, {true, k, e1}};
  return true;
}

// Whether p and q lie within kCutTol of each other.
bool same_end(const Vec2& p, const Vec2& q) {
  return std::hypot(p.x - q.x, p.y - q.y) <= kCutTol;
}

// The segment a -> b whole when it is changed triangle z's own level
// segment at level `level`: it ends where that segment ends (within
// kCutTol), either way round. Nearness to that segment does not tell: a
// thin neighbour's piece can start at the very crossing where this one's
// starts and run along it closer than any tolerance, ending elsewhere. A
// thin triangle's own piece, lying along its long side, is not always
// inside it in rounding: its ends say it is its own all the same.
void own_piece_stretches(const ZoneTriangle& z, std::size_t k, const Vec2& a, const Vec2& b, double level, double eps,
                         std::vector<Stretch>& out) {
  const Box near = grown(z.box, kCutTol);
  if (!box_meets(segment_box(a, a), near) || !box_meets(segment_box(b, b), near)) return;
  const Vec2 p[3] = {z.v[0], z.v[1], z.v[2]};
  std::array<Vec2, 2> segs[3];
  const int n = triangle_level_segments(p, z.h, level, eps, segs);
  for (int i = 0; i < n; ++i) {
    const Vec2 &s0 = segs[i][0], &s1 = segs[i][1];
    if ((same_end(a, s0) && same_end(b, s1)) || (same_end(a, s1) && same_end(b, s0))) {
      out.push_back({0.0, 1.0, {true, k, -1}, {true, k, -1}});
      return;
    }
  }
}

Vec2 along(const Vec2& a, const Vec2& b, double t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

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
              std::vector<Course>& courses) {
  const Box zone_box = grown(zone.box(), kCutTol);
  // The stretches of each segment that has some, in segment order.
  std::vector<std::pair<std::size_t, std::vector<Stretch>>> removed;
  std::vector<Stretch> found;
  for (std::size_t i = 0; i + 1 < l.size(); ++i) {
    const Vec2 &a = l[i], &b = l[i + 1];
    const Box sb = segment_box(a, b);
    if (!box_meets(sb, zone_box)) continue;
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len > 0.0) || !std::isfinite(len)) continue;
    const double tol = kCutTol / len;
    found.clear();
    zone.near(grown(sb, kCutTol), [&](std::size_t k) {
      Stretch s;
      const bool inside = !zone[k].flat && inside_stretch(zone[k], k, a, b, s);
      // Wholly inside already: its own piece or not, the segment goes.
      if (!(inside && s.t0 <= tol && s.t1 >= 1.0 - tol)) own_piece_stretches(zone[k], k, a, b, level, eps, found);
      if (inside) found.push_back(s);
    });
    found.erase(std::remove_if(found.begin(), found.end(), [&](const Stretch& s) { return !(s.t1 - s.t0 > tol); }),
                found.end());
    if (found.empty()) continue;
    std::sort(found.begin(), found.end(), [](const Stretch& x, const Stretch& y) { return x.t0 < y.t0; });
    std::vector<Stretch> merged;
    for (const Stretch& s : found) {
      if (!merged.empty() && s.t0 <= merged.back().t1 + tol) {
        if (s.t1 > merged.back().t1) {
          merged.back().t1 = s.t1;
          merged.back().out = s.out;
        }
      } else {
        merged.push_back(s);
      }
    }
    for (Stretch& s : merged) {
      if (s.t0 <= tol) s.t0 = 0.0;
      if (s.t1 >= 1.0 - tol) s.t1 = 1.0;
    }
    removed.emplace_back(i, std::move(merged));
  }
  if (removed.empty()) return false;

  constexpr std::size_t kNoPiece = std::numeric_limits<std::size_t>::max();
  const std::size_t first = out.size();  // this line's pieces from here on
  const std::size_t first_course = courses.size();
  Piece cur;
  bool open = false;
  PieceEnd pending;  // where the stretch that ran to the last vertex left the zone
  // The removed run in progress: the segment it began on, the piece before it.
  bool in_run = false, run_added = false;
  std::size_t run_from = 0, run_piece = kNoPiece;
  std::optional<Course> course;  // the run before the current piece
  auto start_at = [&](const Vec2& p, const PieceEnd& e) {
    cur = Piece{};
    cur.line.push_back(p);
    cur.ends[0] = e;
    open = true;
  };
  // A piece starts after the run that ended on segment `last` (its vertices
  // up to `last` are the run's).
  auto start_after_run = [&](const Vec2& p, const PieceEnd& e, std::size_t last, bool added) {
    start_at(p, e);
    if (!in_run) return;
    in_run = false;
    if (run_piece == kNoPiece) return;
    course = Course{run_piece, 0,
                    Polyline(l.begin() + static_cast<std::ptrdiff_t>(run_from + 1),
                             l.begin() + static_cast<std::ptrdiff_t>(last + 1)),
                    run_added, added};
  };
  auto finish = [&](const PieceEnd& e) {
    if (open && cur.line.size() >= 2) {
      cur.ends[1] = e;
      out.push_back(std::move(cur));
      if (course) {
        course->after = out.size() - 1;
        courses.push_back(std::move(*course));
      }
    }
    course.reset();
    open = false;
  };
  std::size_t next = 0;
  for (std::size_t i = 0; i + 1 < l.size(); ++i) {
    const Vec2 &a = l[i], &b = l[i + 1];
    const std::vector<Stretch>* st =
        next < removed.size() && removed[next].first == i ? &removed[next++].second : nullptr;
    if (!open && (!st || st->front().t0 > 0.0)) {
      if (i == 0) {
        start_at(a, PieceEnd{});
      } else {
        start_after_run(a, pending, i - 1, false);
      }
    }
    if (st) {
      for (const Stretch& s : *st) {
        const bool was_open = open;
        if (s.t0 > 0.0) cur.line.push_back(along(a, b, s.t0));
        const std::size_t pieces_before = out.size();
        finish(s.in);
        if (was_open) {
          in_run = true;
          run_from = i;
          run_added = s.t0 > 0.0;
          run_piece = out.size() > pieces_before ? out.size() - 1 : kNoPiece;
        }
        if (s.t1 < 1.0) {
          start_after_run(along(a, b, s.t1), s.out, i, true);
        } else {
          pending = s.out;
        }
      }
    }
    if (open) cur.line.push_back(b);
  }
  finish(PieceEnd{});
  // A closed line cut somewhere else than at its first vertex: the pieces
  // before and after that vertex are one.
  if (out.size() >= first + 2 && l.size() >= 4 && point_bits(l.front()) == point_bits(l.back()) &&
      !out[first].ends[0].cut && !out.back().ends[1].cut) {
    Piece& last = out.back();
    last.line.insert(last.line.end(), out[first].line.begin() + 1, out[first].line.end());
    last.ends[1] = out[first].ends[1];
    const std::size_t merged = out.size() - 2;
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(first));
    for (std::size_t c = first_course; c < courses.size(); ++c) {
      for (std::size_t* k : {&courses[c].before, &courses[c].after}) *k = *k == first ? merged : *k - 1;
    }
  }
  return true;
}

// Chains a level's new segments into pieces where they share an end to the
// bit (neighbouring triangles cross their common edge at the same point).
// An edge lying on the level comes as several copies (each triangle at it
// gives it, both ways); a chain never turns back along a copy of the
// segment it came by, so the copies stay lines of their own, as the full
// generator leaves them, and make no ring of no area.
std::vector<Polyline> chain_segments(const std::vector<std::array<Vec2, 2>>& segs) {
  std::unordered_map<PointBits, std::vector<std::size_t>, PointBitsHash> at;
  at.reserve(2 * segs.size());
  for (std::size_t s = 0; s < segs.size(); ++s) {
    at[point_bits(segs[s][0])].push_back(2 * s);
    at[point_bits(segs[s][1])].push_back(2 * s + 1);
  }
  std::vector<char> used(segs.size(), 0);
  auto grow = [&](Polyline& line, Vec2 prev, Vec2 tip) {
    for (;;) {
      const auto it = at.find(point_bits(tip));
      if (it == at.end()) return;
      std::size_t far = 0;
      bool found = false;
      for (std::size_t e : it->second) {
        if (used[e / 2] || point_bits(segs[e / 2][(e ^ 1) & 1]) == point_bits(prev)) continue;
        used[e / 2] = 1;
        far = e ^ 1;
        found = true;
        break;
      }
      if (!found) return;
      prev = tip;
      tip = segs[far / 2][far & 1];
      line.push_back(tip);
    }
  };
  std::vector<Polyline> out;
  for (std::size_t s = 0; s < segs.size(); ++s) {
    if (used[s]) continue;
    used[s] = 1;
    Polyline forward{segs[s][0], segs[s][1]};
    grow(forward, segs[s][0], segs[s][1]);
    Polyline backward;
    grow(backward, segs[s][1], segs[s][0]);
    if (!backward.empty()) {
      std::reverse(backward.begin(), backward.end());
      backward.insert(backward.end(), forward.begin(), forward.end());
      forward.swap(backward);
    }
    out.push_back(std::move(forward));
  }
  return out;
}

// Piece ends by position, to find the ends within kSameCrossing of a point.
class EndGrid {
 public:
  void add(const Vec2& p, std::size_t piece, int end) { cells_[cell(p.x, p.y)].push_back({piece, end, p}); }
  // The nearest end within kSameCrossing of p that `usable` accepts.
  template <typename Usable>
  bool nearest(const Vec2& p, Usable&& usable, std::size_t& piece, int& end) const {
    double best = kSameCrossing;
    bool found = false;
    const auto [cx, cy] = cell(p.x, p.y);
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        const auto it = cells_.find({cx + dx, cy + dy});
        if (it == cells_.end()) continue;
        for (const Entry& e : it->second) {
          const double d = std::hypot(e.at.x - p.x, e.at.y - p.y);
          if (d <= best && usable(e.piece, e.end)) {
            best = d;
            piece = e.piece;
            end = e.end;
            found = true;
          }
        }
      }
    }
    return found;
  }

 private:
  struct Entry {
    std::size_t piece;
    int end;
    Vec2 at;
  };
  using Cell = std::pair<std::int64_t, std::int64_t>;
  struct CellHash {
    std::size_t operator()(const Cell& c) const { return static_cast<std::size_t>(seeded_hash(&c, sizeof c)); }
  };
  // Ends too far off for a cell number (or at no number at all) share the
  // outermost cells: the distance test still decides, and no conversion
  // overflows.
  static std::int64_t axis_cell(double v) {
    constexpr double kOutermost = 4.0e18;
    const double q = std::floor(v / (2 * kSameCrossing));
    return static_cast<std::int64_t>(q > -kOutermost ? (q < kOutermost ? q : kOutermost) : -kOutermost);
  }
  static Cell cell(double x, double y) { return {axis_cell(x), axis_cell(y)}; }
  std::unordered_map<Cell, std::vector<Entry>, CellHash> cells_;
};

// How the pieces of one level join: for each piece end, the other piece's
// end it meets, and whether the joint is a step along a changed triangle's
// edge (a hand-shaped line whose cut end is not the edge's crossing).
struct Joint {
  std::size_t piece = 0;
  int end = -1;
  bool along_edge = false;
};

// The lines the joined pieces make: chains from a free end first, then the
// rings. At a joint of an old and a new piece the old piece's vertex stays.
std::vector<Polyline> assemble(const std::vector<Piece>& pieces, const std::vector<std::array<Joint, 2>>& joints,
                               std::vector<std::size_t>& sources) {
  constexpr std::size_t kNoSource = std::numeric_limits<std::size_t>::max();
  std::vector<Polyline> out;
  std::vector<char> visited(pieces.size(), 0);
  auto walk = [&](std::size_t first, int entry) {
    Polyline line;
    std::size_t cur = first;
    int in = entry;
    bool step_along_edge = false, prev_fresh = false;
    // Old vertices taken forwards and backwards: the line runs the way most
    // of them ran before, so that what changed shows as a change in place.
    std::size_t forwards = 0, backwards = 0, source = kNoSource;
    for (;;) {
      visited[cur] = 1;
      const Polyline& l = pieces[cur].line;
      if (!pieces[cur].fresh) {
        (in == 0 ? forwards : backwards) += l.size();
        source = std::min(source, pieces[cur].source);
      }
      if (line.empty()) {
        line = l;
        if (in == 1) std::reverse(line.begin(), line.end());
      } else {
        const std::size_t n = l.size();
        auto point = [&](std::size_t k) { return in == 0 ? l[k] : l[n - 1 - k]; };
        if (step_along_edge) {
          line.push_back(point(0));
        } else if (prev_fresh && !pieces[cur].fresh) {
          line.back() = point(0);
        }
        for (std::size_t k = 1; k < n; ++k) line.push_back(point(k));
      }
      prev_fresh = pieces[cur].fresh;
      const Joint& j = joints[cur][1 - in];
      if (j.end < 0) break;
      if (visited[j.piece]) {
        // Back at the first piece: a ring.
        if (j.piece == first && j.end == entry) {
          if (j.along_edge) {
            line.push_back(line.front());
          } else if (prev_fresh && !pieces[first].fresh) {
            line.back() = line.front();
          } else {
            line.front() = line.back();
          }
        }
        break;
      }
      step_along_edge = j.along_edge;
      cur = j.piece;
      in = j.end;
    }
    if (backwards > forwards) std::reverse(line.begin(), line.end());
    if (line.size() >= 2) {
      out.push_back(std::move(line));
      sources.push_back(source);
    }
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (visited[i]) continue;
    if (joints[i][0].end < 0) {
      walk(i, 0);
    } else if (joints[i][1].end < 0) {
      walk(i, 1);
    }
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!visited[i]) walk(i, 0);
  }
  return out;
}

// Where a line shaped by hand ran through changed triangles on edges its
// level does not cross, the new surface gives no crossing there to join its
// cut ends to: the line keeps its own course through them (not where the
// triangles went without new ones). Returns how many courses were put back.
std::size_t keep_courses(ChangedTriangles& zone, double z, double eps, std::vector<Piece>& pieces,
                         const std::vector<Course>& courses, std::vector<std::array<Joint, 2>>& joints) {
  auto uncrossed = [&](const PieceEnd& pe) {
    if (!pe.cut || pe.edge < 0) return false;
    const ZoneTriangle& t = zone[pe.tri];
    const int u = pe.edge, v = (pe.edge + 1) % 3;
    const double h[3] = {t.h[u], t.h[v], t.h[v]};
    int sg[3];
    level_sides(h, z, eps, sg);
    return sg[0] == sg[1] && sg[0] != 0;
  };
  std::vector<std::size_t> into(pieces.size());  // where a piece's line went
  for (std::size_t i = 0; i < into.size(); ++i) into[i] = i;
  std::size_t kept = 0;
  for (const Course& c : courses) {
    // Each piece follows one course at most, so the piece after a course
    // is still its own; a course that names no piece here keeps nothing.
    const std::size_t b = c.after;
    if (c.before >= pieces.size() || b >= pieces.size() || into[b] != b) continue;
    std::size_t a = c.before;
    while (into[a] != a) a = into[a];
    if (pieces[a].line.empty() || pieces[b].line.empty() || joints[a][1].end >= 0 || joints[b][0].end >= 0 ||
        !uncrossed(pieces[a].ends[1]) || !uncrossed(pieces[b].ends[0]))
      continue;
    Polyline& line = pieces[a].line;
    if (c.added_before) line.pop_back();
    line.insert(line.end(), c.middle.begin(), c.middle.end());
    ++kept;
    if (a == b) {
      // The last cut of a ring: it is whole again.
      if (c.added_after) line.erase(line.begin());
      line.push_back(line.front());
      pieces[a].ends[0] = pieces[a].ends[1] = PieceEnd{};
      continue;
    }
    const Polyline& rest = pieces[b].line;
    line.insert(line.end(), rest.begin() + (c.added_after ? 1 : 0), rest.end());
    pieces[a].ends[1] = pieces[b].ends[1];
    joints[a][1] = joints[b][1];
    if (joints[a][1].end >= 0) {
      Joint& back = joints[joints[a][1].piece][joints[a][1].end];
      back.piece = a;
      back.end = 1;
    }
    pieces[b].line.clear();
    joints[b] = {};
    into[b] = a;
  }
  return kept;
}

// A level as the records of one level share it: to a millionth, as levels
// are stored, so that a level kept as a float just under its millionth is
// that millionth's. Only finite levels are keyed.
double level_key(double z) {
  const double k = std::round(z * 1e6);
  return std::isfinite(k) ? k : z;
}

bool finite_corners(const TriangleCoords& t) {
  for (const auto& v : t)
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return false;
  return true;
}

// The levels of the interval's grid that no record holds (by `held`, keys
// of the held levels) and that a full generation over the new triangles
// gives a record: a triangle crosses it or a vertex lies on it. The floor
// level below the lowest height, which no triangle reaches, is none of
// them. Ascending.
std::vector<double> missing_levels(const std::vector<TriangleCoords>& fresh, const std::set<double>& held,
                                   double interval) {
  std::vector<double> missing;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const TriangleCoords& t : fresh) {
    if (!finite_corners(t)) continue;
    for (const auto& v : t) {
      lo = std::min(lo, v[2]);
      hi = std::max(hi, v[2]);
    }
  }
  if (!(lo <= hi)) return missing;
  bool any_missing = false;
  for (double z : contour_levels(lo, hi, interval)) any_missing = any_missing || !held.count(level_key(z));
  if (!any_missing) return missing;
  std::vector<Point> corners;
  corners.reserve(3 * fresh.size());
  for (const TriangleCoords& t : fresh)
    for (const auto& v : t) corners.emplace_back(QString(), v[1], v[0], v[2]);
  std::vector<TinTriangle> tris;
  tris.reserve(fresh.size());
  for (std::size_t i = 0; i < corners.size(); i += 3) tris.emplace_back(&corners[i], &corners[i + 1], &corners[i + 2]);
  std::set<double> met;
  for (const ElevationContour& reached : generate_elevation_contours(tris, interval)) {
    const double key = level_key(reached.elevation);
    if (!held.count(key) && met.insert(key).second) missing.push_back(reached.elevation);
  }
  std::sort(missing.begin(), missing.end());
  return missing;
}

// The level segments of the new triangles at each of `levels` (ascending,
// finite), each edge crossed at the point its other triangle gives too; a
// piece that two triangles of no area give alike is drawn once, as the
// full generation draws it. With `each_piece_once`, so is any piece given
// again (an edge on the level, which each of its triangles gives twice).
std::vector<std::vector<std::array<Vec2, 2>>> fresh_segments(const std::vector<TriangleCoords>& fresh,
                                                             const std::vector<double>& levels, double eps,
                                                             bool each_piece_once) {
  std::vector<std::vector<std::array<Vec2, 2>>> segs(levels.size());
  std::vector<NoAreaPieces> no_area_pieces(levels.size());
  for (const TriangleCoords& t : fresh) {
    if (!finite_corners(t)) continue;
    Vec2 p[3];
    double h[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = {t[k][0], t[k][1]};
      h[k] = t[k][2];
    }
    const bool flat = no_area(p[0], p[1], p[2], kNoAreaWidth);
    const double lo = std::min({h[0], h[1], h[2]}) - eps;
    const double hi = std::max({h[0], h[1], h[2]}) + eps;
    for (auto it = std::lower_bound(levels.begin(), levels.end(), lo); it != levels.end() && *it <= hi; ++it) {
      const std::size_t li = static_cast<std::size_t>(it - levels.begin());
      const double z = *it;
      auto& out = segs[li];
      auto piece = [&](const Vec2& a, const Vec2& b) {
        if ((!flat && !each_piece_once) || no_area_pieces[li].first(a, b)) out.push_back({a, b});
      };
      int sg[3];
      level_sides(h, z, eps, sg);
      if (sg[0] != 0 && sg[1] != 0 && sg[2] != 0) {
        Vec2 s0, s1;
        if (plain_level_segment(p, h, sg, z, canonical_edge_crossing, s0, s1)) piece(s0, s1);
      } else {
        on_level_segments(p, h, sg, z, canonical_edge_crossing, piece, [](const Vec2&) {});
      }
    }
  }
  return segs;
}

// How far from a cut end a piece left by the cut is looked at.
constexpr double kGroundProbe = 1e-4;

bool covers(ChangedTriangles& ground, const Vec2& p) {
  bool found = false;
  ground.near({p.x, p.y, p.x, p.y}, [&](std::size_t k) {
    const ZoneTriangle& t = ground[k];
    bool in = true;
    for (int i = 0; i < 3 && in; ++i) {
      const Vec2& a = t.v[i];
      const Vec2& b = t.v[(i + 1) % 3];
      in = cross(b.x - a.x, b.y - a.y, p.x - a.x, p.y - a.y) >= 0.0;
    }
    found = found || in;
  });
  return found;
}

// Drops the pieces from `first` on that leave a cut end over none of
// `ground`: a line that ran past the outline of the ground. The courses from
// `first_course` on (those of the same line) follow: a course between two
// pieces that stay names them at their new places, one beside a dropped
// piece goes with it.
void drop_off_ground(std::vector<Piece>& pieces, std::size_t first, std::vector<Course>& courses,
                     std::size_t first_course, ChangedTriangles& ground) {
  const auto off = [&](const Piece& piece) {
    const Polyline& l = piece.line;
    for (int e = 0; e < 2; ++e) {
      if (!piece.ends[e].cut) continue;
      const Vec2& from = e == 0 ? l[0] : l[l.size() - 1];
      const Vec2& to = e == 0 ? l[1] : l[l.size() - 2];
      const double length = std::hypot(to.x - from.x, to.y - from.y);
      if (!(length > 0.0)) continue;
      if (!covers(ground, along(from, to, std::min(0.5, kGroundProbe / length)))) return true;
    }
    return false;
  };
  constexpr std::size_t kDropped = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> now_at(pieces.size() - first, kDropped);
  std::size_t kept = first;
  for (std::size_t i = first; i < pieces.size(); ++i) {
    if (off(pieces[i])) continue;
    now_at[i - first] = kept;
    if (kept != i) pieces[kept] = std::move(pieces[i]);
    ++kept;
  }
  if (kept == pieces.size()) return;
  pieces.resize(kept);
  const auto place = [&](std::size_t k) { return k >= first && k - first < now_at.size() ? now_at[k - first] : k; };
  std::size_t write = first_course;
  for (std::size_t c = first_course; c < courses.size(); ++c) {
    const std::size_t before = place(courses[c].before), after = place(courses[c].after);
    if (before == kDropped || after == kDropped) continue;
    courses[write] = std::move(courses[c]);
    courses[write].before = before;
    courses[write].after = after;
    ++write;
  }
  courses.resize(write);
}

// One level's lines `lines` (their boxes `bx`) lose what lies in the changed
// triangles, the new pieces `segs` come in, and pieces join where they end at
// the same crossing of an edge of the changed zone. With `ground`, a piece
// left by the cut that leaves a cut end over none of it goes. With `refilled`
// (the changed ground has a surface again), a line shaped by hand keeps its
// own course where its level crosses no changed edge.
LevelSplice splice(const std::vector<Polyline>& lines, const std::vector<Box>& bx, ChangedTriangles& zone,
                   const std::vector<std::array<Vec2, 2>>& segs, double z, double eps, ChangedTriangles* ground,
                   bool refilled) {
  LevelSplice out;
  std::vector<Piece> pieces;
  std::vector<Course> courses;
  std::vector<char>& gone = out.gone;  // cut, or taken into the joints
  gone.assign(lines.size(), 0);
  bool any_cut = false;
  {
    const Box zone_box = zone.empty() ? Box{} : grown(zone.box(), kCutTol);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const Polyline& l = lines[k];
      if (l.size() < 2) {
        gone[k] = 1;
        any_cut = true;
        continue;
      }
      if (zone.empty() || !box_meets(bx[k], zone_box)) continue;
      const std::size_t first_piece = pieces.size(), first_course = courses.size();
      if (cut_line(l, zone, z, eps, pieces, courses)) {
        for (std::size_t i = first_piece; i < pieces.size(); ++i) pieces[i].source = k;
        if (ground) drop_off_ground(pieces, first_piece, courses, first_course, *ground);
        gone[k] = 1;
        any_cut = true;
        ++out.lines_cut;
      }
    }
  }
  const std::size_t kept_pieces = pieces.size();
  out.pieces_kept = kept_pieces;
  if (!any_cut && segs.empty()) return out;
  out.changed = true;
  std::vector<Polyline> fresh = chain_segments(segs);
  const std::size_t first_fresh = pieces.size();
  Box fresh_box{};
  bool any_fresh_end = false;
  for (Polyline& f : fresh) {
    Piece p;
    p.fresh = true;
    p.line = std::move(f);
    for (const Vec2* e : {&p.line.front(), &p.line.back()}) {
      fresh_box = any_fresh_end ? Box{std::min(fresh_box.x0, e->x), std::min(fresh_box.y0, e->y),
                                      std::max(fresh_box.x1, e->x), std::max(fresh_box.y1, e->y)}
                                : Box{e->x, e->y, e->x, e->y};
      any_fresh_end = true;
    }
    pieces.push_back(std::move(p));
  }
  // Whole old lines that end where a new piece ends join it too.
  if (any_fresh_end) {
    EndGrid fresh_ends;
    for (std::size_t i = first_fresh; i < pieces.size(); ++i) {
      fresh_ends.add(pieces[i].line.front(), i, 0);
      fresh_ends.add(pieces[i].line.back(), i, 1);
    }
    const Box near = grown(fresh_box, kSameCrossing);
    auto any = [](std::size_t, int) { return true; };
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (gone[k] || !box_meets(bx[k], near)) continue;
      const Polyline& l = lines[k];
      std::size_t piece;
      int end;
      if (!fresh_ends.nearest(l.front(), any, piece, end) && !fresh_ends.nearest(l.back(), any, piece, end)) continue;
      Piece whole;
      whole.line = l;
      whole.source = k;
      pieces.push_back(std::move(whole));
      gone[k] = 1;
    }
  }

  // Joints: ends at the same crossing first, then cut ends of lines that
  // did not end on the edge's crossing (shaped by hand) step along that
  // edge to the new piece ending at its crossing.
  std::vector<std::array<Joint, 2>> joints(pieces.size());
  auto free_end = [&](std::size_t i, int e) { return joints[i][e].end < 0; };
  auto pair = [&](std::size_t a, int ea, std::size_t b, int eb, bool along) {
    joints[a][ea] = {b, eb, along};
    joints[b][eb] = {a, ea, along};
  };
  auto closed = [&](const Piece& p) {
    return p.line.size() >= 3 && point_bits(p.line.front()) == point_bits(p.line.back());
  };
  std::size_t joined = 0, stepped = 0;
  if (pieces.size() > first_fresh) {
    EndGrid old_ends;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].fresh || closed(pieces[i])) continue;
      old_ends.add(pieces[i].line.front(), i, 0);
      old_ends.add(pieces[i].line.back(), i, 1);
    }
    for (std::size_t i = first_fresh; i < first_fresh + fresh.size(); ++i) {
      if (closed(pieces[i])) continue;
      for (int e = 0; e < 2; ++e) {
        if (!free_end(i, e)) continue;
        const Vec2& at = e == 0 ? pieces[i].line.front() : pieces[i].line.back();
        std::size_t other;
        int oe;
        if (old_ends.nearest(at, free_end, other, oe)) {
          pair(i, e, other, oe, false);
          ++joined;
        }
      }
    }
    EndGrid fresh_ends;
    for (std::size_t i = first_fresh; i < first_fresh + fresh.size(); ++i) {
      if (closed(pieces[i])) continue;
      for (int e = 0; e < 2; ++e) {
        if (free_end(i, e)) fresh_ends.add(e == 0 ? pieces[i].line.front() : pieces[i].line.back(), i, e);
      }
    }
    for (std::size_t i = 0; i < kept_pieces; ++i) {
      for (int e = 0; e < 2; ++e) {
        const PieceEnd& pe = pieces[i].ends[e];
        if (!pe.cut || pe.edge < 0 || !free_end(i, e)) continue;
        const ZoneTriangle& t = zone[pe.tri];
        const int u = pe.edge, v = (pe.edge + 1) % 3;
        const double hu[3] = {t.h[u], t.h[v], t.h[v]};
        int sg[3];
        level_sides(hu, z, eps, sg);
        Vec2 crossing;
        if (sg[0] == 0 && sg[1] == 0) continue;
        if (sg[0] == 0) {
          crossing = t.v[u];
        } else if (sg[1] == 0) {
          crossing = t.v[v];
        } else if (sg[0] != sg[1]) {
          crossing = canonical_edge_crossing(t.v[u], t.v[v], t.h[u], t.h[v], z);
        } else {
          continue;
        }
        std::size_t other;
        int oe;
        if (fresh_ends.nearest(crossing, free_end, other, oe)) {
          pair(i, e, other, oe, true);
          ++stepped;
        }
      }
    }
  }
  out.courses_kept = refilled ? keep_courses(zone, z, eps, pieces, courses, joints) : 0;
  out.joined = joined;
  out.stepped = stepped;
  std::vector<std::size_t> made_from;
  std::vector<Polyline> made = assemble(pieces, joints, made_from);
  // A joined line takes the place of the first old line it holds (the draw
  // order stays); lines of new pieces alone go at the end.
  std::vector<std::size_t> order(made.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return made_from[a] < made_from[b]; });
  out.made.reserve(made.size());
  out.made_from.reserve(made.size());
  for (std::size_t i : order) {
    out.made.push_back(std::move(made[i]));
    out.made_from.push_back(made_from[i]);
  }
  return out;
}

// The one rule for the contours over changed ground, for the local patch
// and the redraw after a change of the whole TIN alike: every record whose
// level is a finite number is spliced (`splice`), the first record of each
// level (by `level_key`) takes the new triangles' segments at that level,
// the others of the level are only cut; a level of the interval's grid that
// the new triangles reach and no record holds gets a record; a record whose
// level is no finite number takes no part and keeps its lines. Nothing is
// changed: the result says what to change.
ContourRewrite rewrite(const std::vector<ElevationContour>& contours, ChangedTriangles& zone,
                       const std::vector<TriangleCoords>& fresh, const ContourBoxes* boxes, double interval,
                       double index_step, ChangedTriangles* ground, bool each_piece_once) {
  ContourRewrite out;
  const bool grid = interval > 0.0 && std::isfinite(interval);
  const double eps = on_level_tolerance(grid ? interval : 0.0);
  // The drawn levels, each with the record that takes its new pieces.
  std::vector<std::pair<double, std::size_t>> levels;
  std::set<double> held;
  for (std::size_t r = 0; r < contours.size(); ++r) {
    const double z = contours[r].elevation;
    if (!std::isfinite(z)) {
      ++out.unusable;
      continue;
    }
    if (held.insert(level_key(z)).second) levels.emplace_back(z, r);
  }
  if (grid && !fresh.empty()) {
    for (double z : missing_levels(fresh, held, interval)) {
      if (contours.size() + out.added.size() >= static_cast<std::size_t>(kMaxContourLevels)) break;
      levels.emplace_back(z, contours.size() + out.added.size());
      out.added.push_back({z, {}, is_index_contour(z, index_step)});
    }
  }
  std::sort(levels.begin(), levels.end());
  std::vector<double> heights;
  heights.reserve(levels.size());
  for (const auto& level : levels) heights.push_back(level.first);
  const std::vector<std::vector<std::array<Vec2, 2>>> segs = fresh_segments(fresh, heights, eps, each_piece_once);
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  const std::size_t total = contours.size() + out.added.size();
  std::vector<std::size_t> segs_of(total, kNone);
  for (std::size_t i = 0; i < levels.size(); ++i) segs_of[levels[i].second] = i;

  const std::vector<std::array<Vec2, 2>> none;
  const std::vector<Polyline> no_lines;
  std::vector<Box> measured;
  for (std::size_t r = 0; r < total; ++r) {
    const bool added = r >= contours.size();
    const double z = added ? out.added[r - contours.size()].elevation : contours[r].elevation;
    if (!std::isfinite(z)) continue;
    const std::vector<Polyline>& lines = added ? no_lines : contours[r].polylines;
    const std::vector<Box>* bx = nullptr;
    if (boxes && !added && boxes->of(r).size() == lines.size()) {
      bx = &boxes->of(r);
    } else {
      measured.clear();
      measured.reserve(lines.size());
      for (const Polyline& l : lines) measured.push_back(ContourBoxes::box_of(l));
      bx = &measured;
    }
    const std::vector<std::array<Vec2, 2>>& fresh_here = segs_of[r] == kNone ? none : segs[segs_of[r]];
    LevelSplice s = splice(lines, *bx, zone, fresh_here, z, eps, ground, !fresh.empty());
    out.lines_cut += s.lines_cut;
    out.pieces_kept += s.pieces_kept;
    if (!s.changed) continue;
    out.joined += s.joined;
    out.stepped += s.stepped;
    out.courses_kept += s.courses_kept;
    out.records.push_back({r, fresh_here.size(), std::move(s)});
  }
  return out;
}

// A record's new list, made aside: the joined lines in place and empty
// places for the lines it keeps, which move in when the result goes in;
// with the boxes of the lines and, for a record whose former list the
// snapshot is to hold, that list spelled from the new one.
struct StagedRecord {
  std::size_t record = 0;
  std::vector<Polyline> lines;
  std::vector<std::pair<std::size_t, std::size_t>> kept;  // (place in `lines`, position in the record)
  std::vector<Box> boxes;
  std::optional<ContourSnapshot::FormerList> former;
};

StagedRecord stage(const std::vector<Polyline>& old, std::size_t record, LevelSplice& s,
                   const std::vector<Box>* old_boxes) {
  StagedRecord w;
  w.record = record;
  w.lines.reserve(old.size() + s.made.size());
  w.boxes.reserve(old.size() + s.made.size());
  std::size_t next = 0;
  const auto made_until = [&](std::size_t k) {
    for (; next < s.made.size() && s.made_from[next] <= k; ++next) {
      w.lines.push_back(std::move(s.made[next]));
      w.boxes.push_back(ContourBoxes::box_of(w.lines.back()));
    }
  };
  for (std::size_t k = 0; k < old.size(); ++k) {
    if (k < s.gone.size() && s.gone[k]) {
      made_until(k);
      continue;
    }
    w.kept.emplace_back(w.lines.size(), k);
    w.lines.emplace_back();
    w.boxes.push_back(old_boxes && old_boxes->size() == old.size() ? (*old_boxes)[k] : ContourBoxes::box_of(old[k]));
  }
  made_until(std::numeric_limits<std::size_t>::max());
  return w;
}

// Moves the kept lines into their places and the new list into the record;
// nothing here allocates.
void put_in(std::vector<Polyline>& old, StagedRecord& w) {
  for (const auto& [place, k] : w.kept) w.lines[place] = std::move(old[k]);
  old.swap(w.lines);
}

class Patch {
 public:
  Patch(PlanModel& model, const std::vector<TriangleCoords>& old_tris, const std::vector<TriangleCoords>& new_tris,
        const ContourPatchSupport& support, ContourSnapshot& snapshot, QString& log)
      : model_(model),
        recs_(model.elevation_contours),
        old_(old_tris),
        new_(new_tris),
        support_(support),
        snap_(snapshot),
        log_(log),
        zone_(old_tris) {}

  // Works the new lists, their boxes and the undo data out aside: the
  // model and the snapshot stay as they are, whatever fails.
  void prepare();
  // Puts what `prepare` made in; nothing here fails.
  void commit() noexcept;
  bool changed() const { return !staged_.empty() || added_count_ > 0; }
  // Hands the boxes of the rewritten records to the kept ones, once the
  // contour list is touched; nothing here allocates.
  void hand_over_boxes() noexcept {
    if (!support_.boxes) return;
    for (std::size_t i = 0; i < added_count_; ++i) support_.boxes->set(base_records_ + i, {});
    for (StagedRecord& w : staged_) support_.boxes->set(w.record, std::move(w.boxes));
    support_.boxes->note_current(model_);
  }

 private:
  void line(const QString& text) {
    log_ += text;
    log_ += QLatin1Char('\n');
  }
  void coverage();

  PlanModel& model_;
  std::vector<ElevationContour>& recs_;
  const std::vector<TriangleCoords>& old_;
  const std::vector<TriangleCoords>& new_;
  const ContourPatchSupport& support_;
  ContourSnapshot& snap_;
  QString& log_;
  ChangedTriangles zone_;
  std::size_t base_records_ = 0;
  bool ran_ = false;
  std::vector<StagedRecord> staged_;
  std::vector<ElevationContour> added_;
  std::size_t added_count_ = 0;
  std::map<std::size_t, ContourSnapshot::FormerList> formers_;
};

// Whether the new triangles cover the old ones' area (a refill may leave a
// gap, where the contours then end).
void Patch::coverage() {
  auto area = [](const std::vector<TriangleCoords>& tris) {
    double s = 0.0;
    for (const TriangleCoords& t : tris) {
      const double a =
          std::abs(cross(t[1][0] - t[0][0], t[1][1] - t[0][1], t[2][0] - t[0][0], t[2][1] - t[0][1])) / 2.0;
      if (std::isfinite(a)) s += a;
    }
    return s;
  };
  const double old_area = area(old_), new_area = area(new_);
  const double gap = old_area - new_area;
  if (gap > 1e-9 * std::max(1.0, old_area)) {
    line(QStringLiteral("  WARNING: TIN gap detected! old_zone_area=%1m², gap_area=%2m² (%3%)")
             .arg(fixed(old_area, 2), fixed(gap, 2), fixed(old_area > 0 ? 100.0 * gap / old_area : 0.0, 1)));
    line(QStringLiteral("  Gap means contours cannot be generated in this area (no triangles)."));
  } else {
    line(QStringLiteral("  TIN coverage OK: new triangles fully cover old zone"));
  }
}

void Patch::prepare() {
  if (recs_.empty()) return;
  ran_ = true;
  if (support_.boxes) support_.boxes->sync(model_);
  base_records_ = recs_.size();
  line(QStringLiteral("=== _patch_contours_locally CALLED ==="));
  line(QStringLiteral("  old_tri_count=%1, new_tri_count=%2, total=%3")
           .arg(old_.size())
           .arg(new_.size())
           .arg(old_.size() + new_.size()));
  const std::size_t before = count_polylines(recs_);
  line(QStringLiteral("  total polylines BEFORE patch: %1").arg(before));
  if (old_.empty() && new_.empty()) {
    line(QStringLiteral("  all_tris empty — nothing to do"));
    return;
  }
  if (new_.empty()) line(QStringLiteral("new_tri_list is EMPTY — remove-only mode"));
  ContourRewrite rw =
      rewrite(recs_, zone_, new_, support_.boxes, support_.interval, support_.index_step, nullptr, false);
  for (const ElevationContour& r : rw.added)
    line(QStringLiteral("  level z=%1 added (reached by the new triangles, no record)").arg(ztext(r.elevation)));

  // The undo data covers the records there when the snapshot was taken
  // and not saved by an earlier patch into it.
  const std::size_t snapshot_records = snap_.taken ? snap_.record_count : base_records_;
  std::size_t after = before;
  staged_.reserve(rw.records.size());
  for (ContourRewrite::Record& r : rw.records) {
    const bool added = r.record >= base_records_;
    const std::vector<Polyline>& old = added ? rw.added[r.record - base_records_].polylines : recs_[r.record].polylines;
    StagedRecord w = stage(old, r.record, r.splice, support_.boxes && !added ? &support_.boxes->of(r.record) : nullptr);
    if (r.record < snapshot_records && !snap_.records.count(r.record)) {
      std::vector<std::int64_t> former_of(w.lines.size(), -1);
      for (const auto& [place, k] : w.kept) former_of[place] = static_cast<std::int64_t>(k);
      std::map<std::size_t, Polyline> copies;
      for (std::size_t k = 0; k < old.size(); ++k)
        if (k < r.splice.gone.size() && r.splice.gone[k]) copies.emplace(k, old[k]);
      formers_.emplace(r.record, ContourSnapshot::encode(w.lines, former_of, old.size(), copies));
    }
    after = after - old.size() + w.lines.size();
    const double z = added ? rw.added[r.record - base_records_].elevation : recs_[r.record].elevation;
    line(QStringLiteral("  z=%1: new segments=%2, pieces kept=%3, joined at crossings=%4, stepped along edges=%5, "
                        "own course kept=%6, lines=%7")
             .arg(ztext(z))
             .arg(r.segments)
             .arg(r.splice.pieces_kept)
             .arg(r.splice.joined)
             .arg(r.splice.stepped)
             .arg(r.splice.courses_kept)
             .arg(w.lines.size()));
    staged_.push_back(std::move(w));
  }
  line(QStringLiteral("Cut: %1 lines left the changed triangles, %2 pieces kept outside")
           .arg(rw.lines_cut)
           .arg(rw.pieces_kept));
  line(QStringLiteral("Joined: %1 at shared crossings, %2 along a zone edge, %3 along their own course")
           .arg(rw.joined)
           .arg(rw.stepped)
           .arg(rw.courses_kept));
  if (!new_.empty() && !old_.empty()) coverage();
  const long long delta = static_cast<long long>(after) - static_cast<long long>(before);
  line(QStringLiteral("  total polylines AFTER patch: %1 (delta=%2%3)")
           .arg(after)
           .arg(delta >= 0 ? QStringLiteral("+") : QString())
           .arg(delta));
  line(new_.empty() ? QStringLiteral("=== _patch_contours_locally DONE (remove-only) ===")
                    : QStringLiteral("=== _patch_contours_locally DONE ==="));
  added_ = std::move(rw.added);
  // Room for the added records, here where a failure still changes nothing.
  recs_.reserve(recs_.size() + added_.size());
  if (support_.boxes) support_.boxes->reserve(recs_.size() + added_.size());
}

void Patch::commit() noexcept {
  if (!ran_) return;
  if (!snap_.taken) {
    snap_.taken = true;
    snap_.record_count = base_records_;
  }
  added_count_ = added_.size();
  for (ElevationContour& r : added_) recs_.push_back(std::move(r));
  for (StagedRecord& w : staged_) {
    put_in(recs_[w.record].polylines, w);
  }
  snap_.records.merge(formers_);
}

}  // namespace

struct ContourCutZone::Grid : ChangedTriangles {
  using ChangedTriangles::ChangedTriangles;
};

ContourCutZone::ContourCutZone(const std::vector<TriangleCoords>& triangles)
    : grid_(std::make_unique<Grid>(triangles)) {}
ContourCutZone::~ContourCutZone() = default;
bool ContourCutZone::empty() const {
  return grid_->empty();
}
bool ContourCutZone::reaches(const TriangleCoords& t, double reach) {
  const Box b{std::min({t[0][0], t[1][0], t[2][0]}) - reach, std::min({t[0][1], t[1][1], t[2][1]}) - reach,
              std::max({t[0][0], t[1][0], t[2][0]}) + reach, std::max({t[0][1], t[1][1], t[2][1]}) + reach};
  bool found = false;
  grid_->near(b, [&](std::size_t) { found = true; });
  return found;
}

ContourRewrite rewrite_contours(const std::vector<ElevationContour>& contours, ContourCutZone& zone,
                                const std::vector<TriangleCoords>& fresh, double interval, double index_step,
                                ContourCutZone* ground, bool each_piece_once) {
  return rewrite(contours, *zone.grid_, fresh, nullptr, interval, index_step, ground ? ground->grid_.get() : nullptr,
                 each_piece_once);
}

void apply_contour_rewrite(std::vector<ElevationContour>& contours, ContourRewrite& rw) {
  const std::size_t base = contours.size();
  std::vector<StagedRecord> staged;
  staged.reserve(rw.records.size());
  for (ContourRewrite::Record& r : rw.records) {
    const bool added = r.record >= base;
    if (added && r.record - base >= rw.added.size()) continue;
    const std::vector<Polyline>& old = added ? rw.added[r.record - base].polylines : contours[r.record].polylines;
    staged.push_back(stage(old, r.record, r.splice, nullptr));
  }
  contours.reserve(base + rw.added.size());
  // In whole; nothing below allocates once the room is there.
  for (ElevationContour& c : rw.added) contours.push_back(std::move(c));
  for (StagedRecord& w : staged) put_in(contours[w.record].polylines, w);
}

bool flat_for_patch(const TriangleCoords& t) {
  return no_area({t[0][0], t[0][1]}, {t[1][0], t[1][1]}, {t[2][0], t[2][1]}, kCutTol);
}

const ContourPatchProfile& contour_patch_profile() {
  static const ContourPatchProfile profile;
  return profile;
}

std::size_t count_polylines(const std::vector<ElevationContour>& contours) {
  std::size_t n = 0;
  for (const ElevationContour& c : contours) n += c.polylines.size();
  return n;
}

void patch_contours_locally(PlanModel& model, const std::vector<TriangleCoords>& old_tris,
                            const std::vector<TriangleCoords>& new_tris, const ContourPatchSupport& support,
                            ContourSnapshot& snapshot, QString& log) {
  Patch patch(model, old_tris, new_tris, support, snapshot, log);
  patch.prepare();
  patch.commit();
  snapshot.seal(model.elevation_contours);
  if (!patch.changed()) return;
  model.touch(ModelList::elevation_contours);
  patch.hand_over_boxes();
}

}  // namespace karvel
