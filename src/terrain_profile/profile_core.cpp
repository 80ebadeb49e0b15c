#include "terrain_profile/profile_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "core/large_buffer.h"

namespace karvel {

namespace {

constexpr double kShortSegment = 1e-9;    // metres: a segment shorter than this has no direction
constexpr double kSignTolerance = 1e-12;  // m²: the sign test's band around an edge
constexpr double kBoxTolerance = 1e-9;    // metres
constexpr double kProbe = 1e-6;           // metres past a crossing where the next triangle is looked for
constexpr double kSegmentEnd = 0.999999999999;
constexpr double kAtSegmentEnd = 0.9999999999;
// Metres a crossing must lie past the present position to be the next one:
// a share of the segment would be metres on a long one and skip every edge.
constexpr double kStepAhead = 1e-9;
constexpr double kSameCrossing = 1e-9;
constexpr double kSameChainage = 1e-6;
constexpr int kMaxStepsPerSegment = 20000;
constexpr int kMaxOrdinateRounds = 100000;
constexpr std::size_t kFetchAhead = 16;  // triangles

Vec2 plan(const ProfileCorner& c) {
  return {c.east, c.north};
}
Vec2 operator-(Vec2 a, Vec2 b) {
  return {a.x - b.x, a.y - b.y};
}
Vec2 operator+(Vec2 a, Vec2 b) {
  return {a.x + b.x, a.y + b.y};
}
Vec2 operator*(Vec2 a, double k) {
  return {a.x * k, a.y * k};
}
double dot(Vec2 a, Vec2 b) {
  return a.x * b.x + a.y * b.y;
}
double cross(Vec2 a, Vec2 b) {
  return a.x * b.y - a.y * b.x;
}
double norm(Vec2 a) {
  return std::hypot(a.x, a.y);
}
bool within(Vec2 a, Vec2 b, double tolerance) {
  return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}

bool point_in_triangle(Vec2 p, const TriangleRec& t) {
  const auto sign = [](Vec2 p1, Vec2 p2, Vec2 p3) {
    return (p1.x - p3.x) * (p2.y - p3.y) - (p2.x - p3.x) * (p1.y - p3.y);
  };
  const Vec2 a = plan(t.corners[0]), b = plan(t.corners[1]), c = plan(t.corners[2]);
  const double s1 = sign(p, a, b), s2 = sign(p, b, c), s3 = sign(p, c, a);
  const bool negative = s1 < -kSignTolerance || s2 < -kSignTolerance || s3 < -kSignTolerance;
  const bool positive = s1 > kSignTolerance || s2 > kSignTolerance || s3 > kSignTolerance;
  return !(negative && positive);
}

// The cell number of an offset from the grid origin, kept within one cell
// beyond the grid: a surface spanning more than a double holds gives an
// infinite or undefined quotient, which counts as the first cell.
std::int64_t grid_step(double offset, double cell, std::int64_t cells) {
  const double k = std::floor(offset / cell);
  if (std::isnan(k)) return 0;
  return static_cast<std::int64_t>(std::clamp(k, -2.0, static_cast<double>(cells) + 1.0));
}

// The first triangle, searched in the 3 x 3 cells around the point (columns
// outer, rows inner, each cell's triangles in list order), whose bbox
// widened by 1e-9 m holds the point and that `accept` takes. Nothing for a
// point off the overall bbox.
template <typename Accept>
std::optional<std::size_t> first_near(const TINIndex& index, Vec2 p, Accept accept) {
  const PlanBox& box = index.bbox;
  if (!(p.x >= box.min_east - kBoxTolerance && p.x <= box.max_east + kBoxTolerance &&
        p.y >= box.min_north - kBoxTolerance && p.y <= box.max_north + kBoxTolerance))
    return std::nullopt;
  const auto columns = static_cast<std::int64_t>(index.grid_columns);
  const auto rows = static_cast<std::int64_t>(index.grid_rows);
  const std::int64_t column = grid_step(p.x - index.grid_origin.x, index.grid_cell, columns);
  const std::int64_t row = grid_step(p.y - index.grid_origin.y, index.grid_cell, rows);
  for (std::int64_t c = column - 1; c <= column + 1; ++c) {
    if (c < 0 || c >= columns) continue;
    for (std::int64_t r = row - 1; r <= row + 1; ++r) {
      if (r < 0 || r >= rows) continue;
      const auto cell = static_cast<std::size_t>(r * columns + c);
      for (std::size_t i = index.cell_start[cell]; i < index.cell_start[cell + 1]; ++i) {
        const std::size_t ti = index.cell_triangles[i];
        const TriangleRec& t = index.triangles[ti];
        const PlanBox b = t.bbox();
        if (p.x < b.min_east - kBoxTolerance || p.x > b.max_east + kBoxTolerance || p.y < b.min_north - kBoxTolerance ||
            p.y > b.max_north + kBoxTolerance)
          continue;
        if (accept(t)) return ti;
      }
    }
  }
  return std::nullopt;
}

// Where P0->P1 crosses Q0->Q1, as the parameters (s on P, t on Q), each
// clamped to [0, 1]; parallel and collinear segments never cross.
std::optional<std::pair<double, double>> crossing(Vec2 p0, Vec2 p1, Vec2 q0, Vec2 q1) {
  const Vec2 r = p1 - p0, q = q1 - q0;
  const double d = cross(r, q);
  if (std::abs(d) <= 1e-12) return std::nullopt;
  const Vec2 w = q0 - p0;
  const double s = cross(w, q) / d;
  const double t = cross(w, r) / d;
  const double lo = -1e-12, hi = 1.0 + 1e-12;
  if (s < lo || s > hi || t < lo || t > hi) return std::nullopt;
  return std::pair{std::clamp(s, 0.0, 1.0), std::clamp(t, 0.0, 1.0)};
}

// Builds the index from a reader of triangle i: its three corners, or
// nothing when they cannot be read.
template <typename Read>
std::optional<TINIndex> build_index(std::size_t count, Read read) {
  TINIndex index;
  large_reserve(index.triangles, count);
  PlanBox& box = index.bbox;
  box = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<std::array<ProfileCorner, 3>> corners = read(i);
    if (!corners) continue;
    for (const ProfileCorner& c : *corners) {
      box.min_east = std::min(box.min_east, c.east);
      box.min_north = std::min(box.min_north, c.north);
      box.max_east = std::max(box.max_east, c.east);
      box.max_north = std::max(box.max_north, c.north);
    }
    index.triangles.push_back(TriangleRec{*corners});
  }
  if (index.triangles.empty()) return std::nullopt;

  // Cells about twice the mean triangle spacing, the longer side cut into
  // 4 to 512 of them.
  const double w = std::max(1e-9, box.max_east - box.min_east);
  const double h = std::max(1e-9, box.max_north - box.min_north);
  const double longer = std::max(w, h);
  double cell = 2.0 * std::sqrt(w * h / std::max<double>(1.0, static_cast<double>(index.triangles.size())));
  cell = std::min(std::max(cell, longer / 512.0), longer / 4.0);
  if (!std::isfinite(cell) || cell <= 0.0) cell = longer / 128.0;
  index.grid_cell = cell;
  index.grid_origin = {box.min_east, box.min_north};
  // A span beyond a double (corners near both ends of its range) leaves no
  // usable quotient: one cell then, the bbox test doing the work.
  const auto cells_along = [cell](double span) {
    const double n = std::ceil(span / cell);
    return n >= 1.0 && n <= 1024.0 ? static_cast<std::size_t>(n) : std::size_t{1};
  };
  index.grid_columns = cells_along(w);
  index.grid_rows = cells_along(h);

  // Each triangle in every cell its bbox touches: counted, then placed, so
  // that every cell lists its triangles in list order.
  const auto cell_of = [&](double v, double origin, std::size_t cells) {
    const double k = std::floor((v - origin) / cell);
    if (!(k > 0.0)) return std::size_t{0};
    return std::min(cells - 1, static_cast<std::size_t>(std::min(k, 1e15)));
  };
  // The cells of each triangle's bbox (columns and rows below 512, so they
  // fit in 16 bits), found once.
  struct CellRange {
    std::uint16_t c0, c1, r0, r1;
  };
  std::vector<CellRange> ranges;
  large_reserve(ranges, index.triangles.size());
  ranges.resize(index.triangles.size());
  std::vector<std::size_t>& start = index.cell_start;
  large_reserve(start, index.grid_columns * index.grid_rows + 1);
  start.assign(index.grid_columns * index.grid_rows + 1, 0);
  for (std::size_t i = 0; i < index.triangles.size(); ++i) {
    const PlanBox b = index.triangles[i].bbox();
    CellRange& range = ranges[i];
    range = {static_cast<std::uint16_t>(cell_of(b.min_east, box.min_east, index.grid_columns)),
             static_cast<std::uint16_t>(cell_of(b.max_east, box.min_east, index.grid_columns)),
             static_cast<std::uint16_t>(cell_of(b.min_north, box.min_north, index.grid_rows)),
             static_cast<std::uint16_t>(cell_of(b.max_north, box.min_north, index.grid_rows))};
    for (std::size_t r = range.r0; r <= range.r1; ++r)
      for (std::size_t c = range.c0; c <= range.c1; ++c) ++start[r * index.grid_columns + c + 1];
  }
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  large_reserve(index.cell_triangles, start.back());
  index.cell_triangles.resize(start.back());
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < index.triangles.size(); ++i) {
    if (i + kFetchAhead < ranges.size()) {
      const CellRange& ahead = ranges[i + kFetchAhead];
      __builtin_prefetch(&index.cell_triangles[fill[ahead.r0 * index.grid_columns + ahead.c0]], 1);
    }
    const CellRange& range = ranges[i];
    for (std::size_t r = range.r0; r <= range.r1; ++r)
      for (std::size_t c = range.c0; c <= range.c1; ++c) index.cell_triangles[fill[r * index.grid_columns + c]++] = i;
  }
  return index;
}

bool finite_corner(const ProfileCorner& c) {
  return std::isfinite(c.east) && std::isfinite(c.north) && std::isfinite(c.height);
}

double segments_length(const std::vector<Vec2>& line, std::size_t from, std::size_t to) {
  double total = 0.0;
  for (std::size_t i = from; i < to; ++i) total += norm(line[i + 1] - line[i]);
  return total;
}

// Drops each point within 1e-9 m of the point kept before it in both
// coordinates; the kept point keeps its own flag.
OrientedLine without_repeats(const OrientedLine& line) {
  OrientedLine out;
  for (std::size_t i = 0; i < line.points.size(); ++i) {
    if (!out.points.empty() && within(line.points[i], out.points.back(), 1e-9)) continue;
    out.points.push_back(line.points[i]);
    out.source_flags.push_back(line.source_flags[i]);
  }
  return out;
}

// Whether both points lie on one edge of the triangle (within 1e-9 m).
bool on_one_edge(const TriangleRec& t, Vec2 p, Vec2 q) {
  for (int e = 0; e < 3; ++e) {
    const Vec2 a = plan(t.corners[e]), b = plan(t.corners[(e + 1) % 3]);
    const Vec2 ab = b - a;
    const double len = norm(ab);
    if (len < kShortSegment) continue;
    const auto on_edge = [&](Vec2 x) {
      const double u = dot(x - a, ab) / (len * len);
      return std::abs(cross(ab, x - a)) / len <= kBoxTolerance && u >= -kBoxTolerance / len &&
             u <= 1.0 + kBoxTolerance / len;
    };
    if (on_edge(p) && on_edge(q)) return true;
  }
  return false;
}

// The triangle a probe taken from `from` along the line lies in. A probe on
// the surface's boundary may fall a rounding error outside every triangle
// (at survey coordinates the last bit of a coordinate is a nanometre): when
// the line runs along a triangle's edge there, that triangle is taken.
// Nothing when the line heads off the surface.
std::optional<std::size_t> triangle_ahead(const TINIndex& index, Vec2 from, Vec2 probe) {
  if (const auto t = index.locate_triangle(probe)) return t;
  return first_near(index, probe, [&](const TriangleRec& t) { return on_one_edge(t, from, probe); });
}

// The first place where the line enters the surface from outside: the
// segment it lies on, the point, and the triangle inside.
struct Entry {
  std::size_t segment = 0;
  Vec2 point;
  std::size_t triangle = 0;
};

std::optional<Entry> find_entry(const TINIndex& index, const std::vector<Vec2>& points) {
  const std::vector<std::pair<Vec2, Vec2>> edges = index.boundary_edges();
  std::vector<double> params;
  for (std::size_t k = 0; k + 1 < points.size(); ++k) {
    const Vec2 p0 = points[k], p1 = points[k + 1];
    const double len = norm(p1 - p0);
    if (len < kShortSegment) continue;
    params.clear();
    for (const auto& [q0, q1] : edges)
      if (const auto st = crossing(p0, p1, q0, q1)) params.push_back(st->first);
    std::sort(params.begin(), params.end());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < params.size(); ++i)
      if (kept == 0 || params[i] - params[kept - 1] > 1e-9) params[kept++] = params[i];
    params.resize(kept);
    for (double s : params) {
      if (s >= kSegmentEnd) {
        if (const auto t = index.locate_triangle(p1)) return Entry{k, p1, *t};
        continue;
      }
      const double probe = std::min(1.0, s + kProbe / len);
      if (probe <= s + 1e-12) continue;
      if (const auto t = index.locate_triangle(p0 + (p1 - p0) * probe)) return Entry{k, p0 + (p1 - p0) * s, *t};
    }
  }
  return std::nullopt;
}

}  // namespace

namespace {

// Whole micrometres, halves to even (the default rounding mode). From 2^42 m
// on a double has no micrometres left to round (its spacing there is a
// quarter of a millimetre) and the count would leave a 64-bit integer, so
// the key is the number's own bit pattern, which orders like the number and
// lies above every micrometre count (2^42 m is 4.4e18 micrometres; the bit
// pattern of 2^42 is 4.8e18).
std::int64_t micrometre_key(double v) {
  constexpr double kCountable = 4398046511104.0;  // 2^42 metres
  if (std::abs(v) < kCountable) return static_cast<std::int64_t>(std::nearbyint(v * 1e6));
  if (std::isnan(v)) return 0;
  std::int64_t bits = 0;
  const double magnitude = std::abs(v);
  std::memcpy(&bits, &magnitude, sizeof bits);
  return v < 0 ? -bits : bits;
}

}  // namespace

VertexKey vertex_key(double east, double north) {
  return {micrometre_key(east), micrometre_key(north)};
}

VertexKey TriangleRec::key(int corner) const {
  return vertex_key(corners[corner].east, corners[corner].north);
}

PlanBox TriangleRec::bbox() const {
  const ProfileCorner &a = corners[0], &b = corners[1], &c = corners[2];
  return {std::min({a.east, b.east, c.east}), std::min({a.north, b.north, c.north}), std::max({a.east, b.east, c.east}),
          std::max({a.north, b.north, c.north})};
}

std::optional<std::size_t> TINIndex::locate_triangle(Vec2 p) const {
  return first_near(*this, p, [&](const TriangleRec& t) { return point_in_triangle(p, t); });
}

double TINIndex::z_at(std::size_t triangle, Vec2 p) const {
  const auto& [a, b, c] = triangles[triangle].corners;
  const Vec2 e0 = plan(b) - plan(a), e1 = plan(c) - plan(a), e2 = p - plan(a);
  const double d00 = dot(e0, e0), d01 = dot(e0, e1), d11 = dot(e1, e1), d20 = dot(e2, e0), d21 = dot(e2, e1);
  const double d = d00 * d11 - d01 * d01;
  if (std::abs(d) < 1e-18) return (a.height + b.height + c.height) / 3.0;
  const double v = (d11 * d20 - d01 * d21) / d;
  const double w = (d00 * d21 - d01 * d20) / d;
  return (1.0 - v - w) * a.height + v * b.height + w * c.height;
}

std::vector<std::pair<Vec2, Vec2>> TINIndex::boundary_edges() const {
  // Every edge under its key (smaller vertex key first), sorted so that the
  // triangles of one edge stand together; an edge of one triangle is on the
  // boundary.
  struct EdgeUse {
    VertexKey lo, hi;
    std::size_t slot;  // triangle * 3 + edge
  };
  std::vector<EdgeUse> uses;
  large_reserve(uses, triangles.size() * 3);
  for (std::size_t i = 0; i < triangles.size(); ++i)
    for (int e = 0; e < 3; ++e) {
      VertexKey p = triangles[i].key(e), q = triangles[i].key((e + 1) % 3);
      if (q < p) std::swap(p, q);
      uses.push_back({p, q, i * 3 + static_cast<std::size_t>(e)});
    }
  const auto key_less = [](const EdgeUse& x, const EdgeUse& y) {
    return std::tie(x.lo.east, x.lo.north, x.hi.east, x.hi.north) <
           std::tie(y.lo.east, y.lo.north, y.hi.east, y.hi.north);
  };
  std::sort(uses.begin(), uses.end(), key_less);
  std::vector<std::size_t> single;
  for (std::size_t i = 0; i < uses.size();) {
    std::size_t j = i + 1;
    while (j < uses.size() && uses[j].lo == uses[i].lo && uses[j].hi == uses[i].hi) ++j;
    if (j == i + 1) single.push_back(uses[i].slot);
    i = j;
  }
  std::sort(single.begin(), single.end());
  std::vector<std::pair<Vec2, Vec2>> out;
  out.reserve(single.size());
  for (std::size_t slot : single) {
    const TriangleRec& t = triangles[slot / 3];
    const std::size_t e = slot % 3;
    out.emplace_back(plan(t.corners[e]), plan(t.corners[(e + 1) % 3]));
  }
  return out;
}

std::optional<TINIndex> build_tin_index(const std::vector<TinTriangle>& tin_triangles) {
  return build_index(tin_triangles.size(), [&](std::size_t i) -> std::optional<std::array<ProfileCorner, 3>> {
    // The points of a triangle further on are fetched now: the triangles
    // of a TIN come in no spatial order, and every corner is a cache miss.
    if (i + kFetchAhead < tin_triangles.size())
      for (const Point* p : tin_triangles[i + kFetchAhead].v)
        if (p) {
          __builtin_prefetch(&p->north);
          __builtin_prefetch(&p->height);
        }
    std::array<ProfileCorner, 3> corners;
    for (int k = 0; k < 3; ++k) {
      const Point* p = tin_triangles[i].v[k];
      if (!p) return std::nullopt;
      corners[k] = {p->east, p->north, p->height};
      if (!finite_corner(corners[k])) return std::nullopt;
    }
    return corners;
  });
}

std::optional<TINIndex> build_tin_index(const std::vector<std::array<ProfileCorner, 3>>& triangles) {
  return build_index(triangles.size(), [&](std::size_t i) -> std::optional<std::array<ProfileCorner, 3>> {
    for (const ProfileCorner& c : triangles[i])
      if (!finite_corner(c)) return std::nullopt;
    return triangles[i];
  });
}

std::optional<PolylineProjection> project_point_to_polyline(Vec2 p, const std::vector<Vec2>& polyline) {
  if (polyline.size() < 2) return std::nullopt;
  std::optional<PolylineProjection> best;
  double best_d2 = INFINITY;
  for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
    const Vec2 a = polyline[i], ab = polyline[i + 1] - a;
    const double len2 = dot(ab, ab);
    const double t = len2 <= 1e-18 ? 0.0 : std::clamp(dot(p - a, ab) / len2, 0.0, 1.0);
    const Vec2 q = a + ab * t;
    const double d2 = dot(p - q, p - q);
    if (!best || d2 < best_d2) {
      best = PolylineProjection{i, t, q};
      best_d2 = d2;
    }
  }
  return best;
}

bool compute_go_forward_by_remaining_length(const std::vector<Vec2>& polyline, const PolylineProjection& projection) {
  const std::size_t n = polyline.size();
  if (n < 2) return true;
  const std::size_t i = std::min(projection.segment, n - 2);
  const double behind = segments_length(polyline, 0, i) + norm(projection.point - polyline[i]);
  const double ahead = norm(polyline[i + 1] - projection.point) + segments_length(polyline, i + 1, n - 1);
  return ahead >= behind;
}

OrientedLine orient_polyline_from_projection(const std::vector<Vec2>& polyline, const std::vector<bool>& source_flags,
                                             const PolylineProjection& projection, bool go_forward) {
  const std::size_t n = polyline.size();
  if (n < 2 || source_flags.size() != n) return {};
  const std::size_t i = std::min(projection.segment, n - 2);
  const double t = std::clamp(projection.t, 0.0, 1.0);
  OrientedLine line;
  line.points.push_back(projection.point);
  line.source_flags.push_back(false);
  const auto take = [&](std::size_t k) {
    line.points.push_back(polyline[k]);
    line.source_flags.push_back(source_flags[k]);
  };
  if (go_forward) {
    if (t < kSegmentEnd) take(i + 1);
    for (std::size_t k = i + 2; k < n; ++k) take(k);
  } else {
    if (t > 1e-12) take(i);
    for (std::size_t k = i; k-- > 0;) take(k);
  }
  return without_repeats(line);
}

std::vector<bool> compute_turn_vertex_flags(const std::vector<Vec2>& points, const std::vector<bool>& source_flags) {
  std::vector<bool> turns(points.size(), false);
  if (points.size() < 3 || source_flags.size() != points.size()) return turns;
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    if (!source_flags[i]) continue;
    const Vec2 in = points[i] - points[i - 1], out = points[i + 1] - points[i];
    if (norm(in) < kShortSegment || norm(out) < kShortSegment) continue;
    turns[i] = std::abs(cross(in, out)) > 1e-9;
  }
  return turns;
}

ProfileWalk compute_profile_points(const TINIndex& index, const std::vector<Vec2>& oriented,
                                   const std::vector<bool>& turn_flags) {
  ProfileWalk walk;
  if (oriented.size() < 2) return walk;
  std::vector<Vec2> points = oriented;
  std::vector<bool> turns = turn_flags.size() == points.size() ? turn_flags : std::vector<bool>(points.size(), false);

  std::optional<std::size_t> start = index.locate_triangle(points[0]);
  if (!start) {
    // Off the surface: the line is entered where it first crosses the
    // boundary into a triangle, and cut there.
    const std::optional<Entry> entry = find_entry(index, points);
    if (!entry) return walk;
    start = entry->triangle;
    points.erase(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(entry->segment) + 1);
    turns.erase(turns.begin(), turns.begin() + static_cast<std::ptrdiff_t>(entry->segment) + 1);
    points.insert(points.begin(), entry->point);
    turns.insert(turns.begin(), false);
    if (points.size() < 2) return walk;
  }
  std::size_t current = *start;

  std::vector<ProfilePoint>& out = walk.points;
  out.push_back({0.0, points[0].x, points[0].y, index.z_at(current, points[0]), false});
  walk.reached_end = true;
  double chainage = 0.0;
  std::vector<std::pair<double, int>> hits;
  for (std::size_t k = 0; k + 1 < points.size() && walk.reached_end; ++k) {
    const Vec2 p0 = points[k], p1 = points[k + 1];
    const Vec2 d = p1 - p0;
    const double len = norm(d);
    if (len < kShortSegment) continue;
    const Vec2 start_probe = p0 + d * (kProbe / len);
    if (const auto t = triangle_ahead(index, p0, start_probe)) {
      current = *t;
    } else {
      // The segment heads off the surface right at its first vertex: the
      // last triangle would only extrapolate its plane.
      walk.reached_end = false;
      break;
    }
    const auto add_end = [&] { out.push_back({chainage, p1.x, p1.y, index.z_at(current, p1), bool(turns[k + 1])}); };
    double param = 0.0;
    bool done = false;
    for (int step = 0; step < kMaxStepsPerSegment && !done; ++step) {
      const TriangleRec& tri = index.triangles[current];
      hits.clear();
      double smin = INFINITY;
      for (int e = 0; e < 3; ++e) {
        const auto st = crossing(p0, p1, plan(tri.corners[e]), plan(tri.corners[(e + 1) % 3]));
        if (st && (st->first - param) * len > kStepAhead) {
          hits.emplace_back(st->first, e);
          smin = std::min(smin, st->first);
        }
      }
      if (hits.empty()) {
        // The segment ends inside the current triangle.
        chainage += len * (1.0 - param);
        add_end();
        done = true;
        break;
      }
      int crossed = 0, edge = 0;
      for (const auto& [s, e] : hits)
        if (s - smin <= kSameCrossing) {
          ++crossed;
          edge = e;
        }
      const Vec2 x = p0 + d * smin;
      double z;
      if (crossed == 1) {
        // Along the crossed edge, so both triangles of the edge agree.
        const ProfileCorner& a = tri.corners[edge];
        const ProfileCorner& b = tri.corners[(edge + 1) % 3];
        const Vec2 ab = plan(b) - plan(a);
        const double len2 = dot(ab, ab);
        const double u = len2 <= 1e-18 ? 0.0 : std::clamp(dot(x - plan(a), ab) / len2, 0.0, 1.0);
        z = a.height + (b.height - a.height) * u;
      } else {
        z = index.z_at(current, x);  // through a corner
      }
      chainage += len * (smin - param);
      if (smin >= kAtSegmentEnd)
        add_end();
      else
        out.push_back({chainage, x.x, x.y, z, false});
      if (smin >= kSegmentEnd) {
        done = true;
        break;
      }
      const auto next = triangle_ahead(index, x, x + d * (kProbe / len));
      if (!next) break;  // the line leaves the surface
      current = *next;
      param = smin;
    }
    if (!done) walk.reached_end = false;
  }

  // Points that fell together (a crossing at a line vertex) are one; the
  // kept one is a turn vertex when either was.
  std::vector<ProfilePoint> kept;
  kept.reserve(out.size());
  for (const ProfilePoint& p : out) {
    if (!kept.empty() && std::abs(p.chainage_m - kept.back().chainage_m) <= kSameChainage) {
      kept.back().is_turn_vertex = kept.back().is_turn_vertex || p.is_turn_vertex;
      continue;
    }
    kept.push_back(p);
  }
  walk.points = std::move(kept);
  return walk;
}

std::vector<std::size_t> select_ordinate_indices(const std::vector<ProfilePoint>& points, double step_m) {
  const std::size_t n = points.size();
  if (n == 0) return {};
  if (n == 1) return {0};
  std::vector<bool> chosen(n, false);
  chosen[0] = chosen[n - 1] = true;
  for (std::size_t i = 1; i + 1 < n; ++i)
    if (points[i].is_turn_vertex) chosen[i] = true;
  if (step_m > 0.0) {
    std::size_t current = 0;
    for (int round = 0; current < n - 1 && round < kMaxOrdinateRounds; ++round) {
      const double from = points[current].chainage_m;
      const double target = from + step_m;
      // The chainages ascend: the first point at or past the target.
      const auto j = static_cast<std::size_t>(
          std::lower_bound(points.begin() + static_cast<std::ptrdiff_t>(current) + 1, points.end(), target,
                           [](const ProfilePoint& p, double v) { return p.chainage_m < v; }) -
          points.begin());
      const bool before = j - 1 > current;
      const bool at = j < n;
      if (!before && !at) break;
      std::size_t pick = at ? j : j - 1;
      if (before && at &&
          std::abs(points[j - 1].chainage_m - from - step_m) <= std::abs(points[j].chainage_m - from - step_m))
        pick = j - 1;
      if (pick <= current) break;
      chosen[pick] = true;
      current = pick;
    }
  }
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < n; ++i)
    if (chosen[i]) out.push_back(i);
  return out;
}

std::optional<Deflection> compute_left_deflection_angle_deg(Vec2 previous, Vec2 current, Vec2 next) {
  const Vec2 in = current - previous, out = next - current;
  const double lin = norm(in), lout = norm(out);
  if (lin < kShortSegment || lout < kShortSegment) return std::nullopt;
  const Vec2 u = in * (1.0 / lin), v = out * (1.0 / lout);
  const double delta = std::atan2(cross(u, v), dot(u, v)) * 180.0 / M_PI;
  double a = 180.0 - delta;
  while (a < 0.0) a += 360.0;
  while (a >= 360.0) a -= 360.0;
  if (a < 180.0) return Deflection{180.0 - a, 1};
  if (a > 180.0) return Deflection{a - 180.0, -1};
  return Deflection{0.0, 1};
}

}  // namespace karvel
