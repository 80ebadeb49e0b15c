// The splice of the local contour patch: per level, the pieces the cut left
// and the new triangles' level segments joined into lines, and the rewrite
// that works out what every record's lines become.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/contour_patch_stages.h"
#include "contouring/level_crossings.h"
#include "core/point_numbers.h"
#include "core/run_shares.h"
#include "core/seeded_hash.h"

namespace karvel {
namespace contour_patch_detail {

namespace {

// Changed ground of this many triangles (and new ones) and more is spliced
// a level to a thread, on at most this many threads.
constexpr std::size_t kTrianglesPerSpliceShare = 20000;
constexpr std::size_t kMostSpliceShares = 8;

// Two piece ends this close are the same crossing of an edge: a crossing
// worked out from the edge's two ends in either order differs from the
// other only in rounding.
constexpr double kSameCrossing = 1e-6;

struct PointBitsHash {
  std::size_t operator()(const PointBits& b) const { return static_cast<std::size_t>(seeded_hash(&b, sizeof b)); }
};

// Chains a level's new segments into pieces where they share an end to the
// bit (neighbouring triangles cross their common edge at the same point).
// An edge lying on the level comes as several copies (each triangle at it
// gives it, both ways); a chain never turns back along a copy of the
// segment it came by, so the copies stay lines of their own, as the full
// generator leaves them, and make no ring of no area.
std::vector<Polyline> chain_segments(const std::vector<std::array<Vec2, 2>>& segs) {
  // The segment ends (2 s and 2 s + 1 for segment s) by the point they are
  // at, each point's ends in their order: group `g` holds ends
  // ends_at[start[g] .. start[g + 1]).
  const std::size_t end_count = 2 * segs.size();
  // Groups are numbered in 32 bits; a level with more ends is refused
  // whole rather than chained wrongly.
  if (end_count >= FlatMap<PointBits, PointBitsHash>::kEmpty)
    throw std::length_error("too many contour segments on one level");
  const auto point_of = [&](std::size_t e) -> const Vec2& { return segs[e / 2][e & 1]; };
  FlatMap<PointBits, PointBitsHash> points(end_count);
  std::vector<std::uint32_t> group_of(end_count);
  std::uint32_t groups = 0;
  for (std::size_t e = 0; e < end_count; ++e)
    group_of[e] = points.find_or_insert(point_bits(point_of(e)), [&] { return groups++; });
  std::vector<std::size_t> start(std::size_t{groups} + 1, 0), ends_at(end_count);
  for (std::size_t e = 0; e < end_count; ++e) ++start[std::size_t{group_of[e]} + 1];
  for (std::size_t g = 0; g < groups; ++g) start[g + 1] += start[g];
  {
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t e = 0; e < end_count; ++e) ends_at[fill[group_of[e]]++] = e;
  }
  std::vector<char> used(segs.size(), 0);
  // From the tip (end `tip_end`) on, coming from `prev`.
  auto grow = [&](Polyline& line, Vec2 prev, std::size_t tip_end) {
    for (;;) {
      const Vec2& tip = point_of(tip_end);
      const std::uint32_t g = group_of[tip_end];
      std::size_t far = 0;
      bool found = false;
      for (std::size_t i = start[g]; i < start[g + 1]; ++i) {
        const std::size_t e = ends_at[i];
        if (used[e / 2] || point_bits(point_of(e ^ 1)) == point_bits(prev)) continue;
        used[e / 2] = 1;
        far = e ^ 1;
        found = true;
        break;
      }
      if (!found) return;
      prev = tip;
      tip_end = far;
      line.push_back(point_of(far));
    }
  };
  std::vector<Polyline> out;
  for (std::size_t s = 0; s < segs.size(); ++s) {
    if (used[s]) continue;
    used[s] = 1;
    Polyline forward{segs[s][0], segs[s][1]};
    grow(forward, segs[s][0], 2 * s + 1);
    Polyline backward;
    grow(backward, segs[s][1], 2 * s);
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
  std::set<double> met;
  for (double reached : generated_levels(fresh, interval, [&](double z) { return !held.count(level_key(z)); })) {
    if (met.insert(level_key(reached)).second) missing.push_back(reached);
  }
  std::sort(missing.begin(), missing.end());
  return missing;
}

// A share of the new triangles' level segments, per level in the order of
// the triangles, with the places of those a triangle of no area (or, for
// each piece once, an edge on the level) gives: they stay only where no
// triangle before gave the same piece.
struct SegmentShare {
  std::vector<std::vector<std::array<Vec2, 2>>> segs;
  std::vector<std::vector<std::size_t>> repeatable;  // per level, ascending places in `segs`
};

void share_segments(const std::vector<TriangleCoords>& fresh, std::size_t from, std::size_t to,
                    const std::vector<double>& levels, double eps, bool each_piece_once, SegmentShare& share) {
  share.segs.resize(levels.size());
  share.repeatable.resize(levels.size());
  for (std::size_t k = from; k < to; ++k) {
    const TriangleCoords& t = fresh[k];
    if (!finite_corners(t)) continue;
    Vec2 p[3];
    double h[3];
    for (int c = 0; c < 3; ++c) {
      p[c] = {t[c][0], t[c][1]};
      h[c] = t[c][2];
    }
    const bool flat = no_area(p[0], p[1], p[2], kNoAreaWidth);
    const double lo = std::min({h[0], h[1], h[2]}) - eps;
    const double hi = std::max({h[0], h[1], h[2]}) + eps;
    for (auto it = std::lower_bound(levels.begin(), levels.end(), lo); it != levels.end() && *it <= hi; ++it) {
      const std::size_t li = static_cast<std::size_t>(it - levels.begin());
      const double z = *it;
      auto& out = share.segs[li];
      const auto add = [&](const Vec2& a, const Vec2& b, bool repeatable) {
        if (repeatable) share.repeatable[li].push_back(out.size());
        out.push_back({a, b});
      };
      int sg[3];
      level_sides(h, z, eps, sg);
      if (sg[0] != 0 && sg[1] != 0 && sg[2] != 0) {
        // A piece across a triangle with area is its own: only one of no
        // area can give it again.
        Vec2 s0, s1;
        if (plain_level_segment(p, h, sg, z, canonical_edge_crossing, s0, s1)) add(s0, s1, flat);
      } else {
        on_level_segments(
            p, h, sg, z, canonical_edge_crossing,
            [&](const Vec2& a, const Vec2& b) { add(a, b, flat || each_piece_once); }, [](const Vec2&) {});
      }
    }
  }
}

// New triangles of this many and more are crossed with the levels in
// shares side by side, on at most this many threads.
constexpr std::size_t kTrianglesPerSegmentShare = 20000;
constexpr std::size_t kMostSegmentShares = 8;

// The level segments of the new triangles at each of `levels` (ascending,
// finite), each edge crossed at the point its other triangle gives too; a
// piece that two triangles of no area give alike is drawn once, as the
// full generation draws it. With `each_piece_once`, so is any piece given
// again (an edge on the level, which each of its triangles gives twice; a
// piece across a triangle with area is no other's). A level's segments
// come in the order of the triangles, whichever share gave them; which
// repeat is dropped is decided after, share by share in that order.
std::vector<std::vector<std::array<Vec2, 2>>> fresh_segments(const std::vector<TriangleCoords>& fresh,
                                                             const std::vector<double>& levels, double eps,
                                                             bool each_piece_once) {
  const std::size_t shares = share_count(fresh.size(), kTrianglesPerSegmentShare, kMostSegmentShares);
  std::vector<SegmentShare> parts(shares);
  run_shares(fresh.size(), shares, [&](std::size_t share, std::size_t from, std::size_t to) {
    share_segments(fresh, from, to, levels, eps, each_piece_once, parts[share]);
  });
  if (shares == 1 && std::all_of(parts[0].repeatable.begin(), parts[0].repeatable.end(),
                                 [](const std::vector<std::size_t>& r) { return r.empty(); }))
    return std::move(parts[0].segs);
  // The levels are put together apart from each other, several at once.
  std::vector<std::vector<std::array<Vec2, 2>>> segs(levels.size());
  const auto join_level = [&](std::size_t li) {
    std::size_t count = 0;
    for (const SegmentShare& part : parts) count += part.segs[li].size();
    segs[li].reserve(count);
    NoAreaPieces no_area_pieces;
    for (SegmentShare& part : parts) {
      const std::vector<std::array<Vec2, 2>>& from = part.segs[li];
      const std::vector<std::size_t>& repeatable = part.repeatable[li];
      std::size_t next = 0;
      for (std::size_t i = 0; i < from.size(); ++i) {
        if (next < repeatable.size() && repeatable[next] == i) {
          ++next;
          if (!no_area_pieces.first(from[i][0], from[i][1])) continue;
        }
        segs[li].push_back(from[i]);
      }
      std::vector<std::array<Vec2, 2>>().swap(part.segs[li]);
    }
  };
  run_items(levels.size(), std::min(levels.size(), shares), join_level);
  return segs;
}

// One level's lines `lines` (their boxes `bx`) lose what lies in the changed
// triangles, the new pieces `segs` come in, and pieces join where they end at
// the same crossing of an edge of the changed zone. With `ground`, a piece
// left by the cut that leaves a cut end over none of it goes. With `refilled`
// (the changed ground has a surface again), a line shaped by hand keeps its
// own course where its level crosses no changed edge. A cut end beside the
// edge's crossing steps along the edge to it or, with `ends_at_crossings`, is
// that crossing.
LevelSplice splice(const std::vector<Polyline>& lines, const std::vector<Box>& bx, ChangedTriangles& zone,
                   const std::vector<std::array<Vec2, 2>>& segs, double z, double eps, ChangedTriangles* ground,
                   bool refilled, bool ends_at_crossings) {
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
        if (!fresh_ends.nearest(crossing, free_end, other, oe)) continue;
        ++stepped;
        if (!ends_at_crossings) {
          pair(i, e, other, oe, true);
          continue;
        }
        // The piece ends at the crossing itself, the very point the new
        // piece starts at, in place of where its line met the edge.
        Polyline& l = pieces[i].line;
        const Vec2& at = oe == 0 ? pieces[other].line.front() : pieces[other].line.back();
        if (e == 0) {
          l.front() = at;
          if (l.size() >= 2 && point_bits(l[1]) == point_bits(at)) l.erase(l.begin());
        } else {
          l.back() = at;
          if (l.size() >= 2 && point_bits(l[l.size() - 2]) == point_bits(at)) l.pop_back();
        }
        pair(i, e, other, oe, false);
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

}  // namespace

ContourRewrite rewrite(const std::vector<ElevationContour>& contours, ChangedTriangles& zone,
                       const std::vector<TriangleCoords>& fresh, const ContourBoxes* boxes, double interval,
                       double index_step, ChangedTriangles* ground, bool whole_tin) {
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
  const std::vector<std::vector<std::array<Vec2, 2>>> segs = fresh_segments(fresh, heights, eps, whole_tin);
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  const std::size_t total = contours.size() + out.added.size();
  std::vector<std::size_t> segs_of(total, kNone);
  for (std::size_t i = 0; i < levels.size(); ++i) segs_of[levels[i].second] = i;

  const std::vector<std::array<Vec2, 2>> none;
  const std::vector<Polyline> no_lines;
  // The levels are spliced apart from each other: after a large change,
  // several at once, each thread taking the next record not yet taken.
  std::vector<std::optional<LevelSplice>> spliced(total);
  const auto splice_record = [&](std::size_t r) {
    const bool added = r >= contours.size();
    const double z = added ? out.added[r - contours.size()].elevation : contours[r].elevation;
    if (!std::isfinite(z)) return;
    const std::vector<Polyline>& lines = added ? no_lines : contours[r].polylines;
    std::vector<Box> measured;
    const std::vector<Box>* bx = nullptr;
    if (boxes && !added && boxes->of(r).size() == lines.size()) {
      bx = &boxes->of(r);
    } else {
      measured.reserve(lines.size());
      for (const Polyline& l : lines) measured.push_back(ContourBoxes::box_of(l));
      bx = &measured;
    }
    const std::vector<std::array<Vec2, 2>>& fresh_here = segs_of[r] == kNone ? none : segs[segs_of[r]];
    spliced[r] = splice(lines, *bx, zone, fresh_here, z, eps, ground, !fresh.empty(), whole_tin);
  };
  const std::size_t shares =
      std::min(total, share_count(zone.size() + fresh.size(), kTrianglesPerSpliceShare, kMostSpliceShares));
  run_items(total, shares, splice_record);
  for (std::size_t r = 0; r < total; ++r) {
    if (!spliced[r]) continue;
    LevelSplice& s = *spliced[r];
    out.lines_cut += s.lines_cut;
    out.pieces_kept += s.pieces_kept;
    if (!s.changed) continue;
    out.joined += s.joined;
    out.stepped += s.stepped;
    out.courses_kept += s.courses_kept;
    const std::size_t segments = segs_of[r] == kNone ? 0 : segs[segs_of[r]].size();
    out.records.push_back({r, segments, std::move(s)});
  }
  return out;
}

}  // namespace contour_patch_detail
}  // namespace karvel
