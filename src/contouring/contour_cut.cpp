// The cut of the local contour patch: the changed triangles in a grid of
// their boxes, and what a line keeps of itself once the stretches over them
// are taken out.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "contouring/contour_generation.h"
#include "contouring/contour_patch_stages.h"
#include "core/large_buffer.h"
#include "geometry/segment_distance.h"

namespace karvel {
namespace contour_patch_detail {

ChangedTriangles::ChangedTriangles(const std::vector<TriangleCoords>& tris, const std::vector<TriangleCoords>& more,
                                   std::size_t most_fine_cells) {
  // A merge hands over a hundred thousand triangles and more: room for
  // them at once, fresh memory on huge pages (its first touch costs more
  // than the rest of the work).
  large_reserve(tris_, tris.size() + more.size());
  for (const std::vector<TriangleCoords>* list : {&tris, &more})
    for (const TriangleCoords& t : *list) {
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
  std::vector<PlaneBox> boxes;
  large_reserve(boxes, tris_.size());
  for (const ZoneTriangle& z : tris_) boxes.push_back({z.box.x0, z.box.y0, z.box.x1, z.box.y1});
  grid_ = BoxGrid(std::move(boxes), most_fine_cells, kCellsPerTriangle);
}

namespace {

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

}  // namespace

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
    zone.along(a, b, kCutTol, [&](std::size_t k) {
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

namespace {

// How far from a cut end a piece left by the cut is looked at.
constexpr double kGroundProbe = 1e-4;
// How far off the ground's outline a probe still counts as on it: a line
// drawn along the outline (a flat outer side on a level) lies on it only up
// to rounding, and must not lose its stretch beyond the change for that.
constexpr double kOnOutline = 1e-6;

// Whether p lies on a triangle of `ground` or within `reach` of one's sides.
bool near_ground(ChangedTriangles& ground, const Vec2& p, double reach) {
  bool found = false;
  ground.near({p.x - reach, p.y - reach, p.x + reach, p.y + reach}, [&](std::size_t k) {
    if (found) return;
    const ZoneTriangle& t = ground[k];
    bool in = true;
    for (int i = 0; i < 3 && in; ++i) {
      const Vec2& a = t.v[i];
      const Vec2& b = t.v[(i + 1) % 3];
      in = cross(b.x - a.x, b.y - a.y, p.x - a.x, p.y - a.y) >= 0.0;
    }
    for (int i = 0; i < 3 && !in; ++i) in = distance_to_segment(p, t.v[i], t.v[(i + 1) % 3]) <= reach;
    found = in;
  });
  return found;
}

}  // namespace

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
      if (!near_ground(ground, along(from, to, std::min(0.5, kGroundProbe / length)), kOnOutline)) return true;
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

}  // namespace contour_patch_detail
}  // namespace karvel
