// File > Merge projects on surveys whose boundary has many vertices and
// long thin triangles along it: the merged TIN is one surface that keeps
// the ground both TINs covered, and the contours are its level crossings,
// each piece once, one record per level. Everything is judged against its
// definition (polygon unions, exact turns, crossings recomputed here), not
// against the repair's own steps.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "app/main_window.h"
#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "geometry/geos_scope.h"
#include "level_segments.h"
#include "project_io/project_document.h"
#include "project_io/project_merge.h"
#include "project_io/project_reader.h"
#include "surface/exact_orientation.h"
#include "surface/overlap_repair.h"
#include "surface/tin_build.h"
#include "surface_checks.h"
#include "test_support.h"
#include "window_test.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

constexpr double kInterval = 0.5;
constexpr double kPi = 3.14159265358979323846;
// Ground left bare beyond the corners: none, or not checked.
constexpr double kNoBare = 1e-3;
constexpr double kAnyBare = std::numeric_limits<double>::infinity();

Point* add_point(PlanModel& m, const QString& name, double east, double north, double height) {
  m.points.push_back(m.new_point(name, north, east, height));
  return m.points.back();
}

double hill(double e, double n) {
  return 100.0 + 7.0 * std::sin(e / 37.0) + 5.5 * std::cos(n / 29.0) + 0.013 * e + 0.6 * std::sin((e + n) / 11.0);
}

// A height never within a millionth of a level: every level meets the
// surface along crossed edges only.
double off_level(double h) {
  const double r = std::fmod(h, kInterval);
  return std::fabs(r) < 1e-4 || std::fabs(r - kInterval) < 1e-4 ? h + 3e-4 : h;
}

// A project of ~2,000 hilly points inside a wavy ring of 60 vertices (sides
// of 13 to 17 m) about (150, 150), a point 0.4 m inside the middle of each
// side (so a triangle some 15 m long and 0.4 m high stands on every side),
// its TIN built the constrained way and its contours generated.
void make_project(PlanModel& m) {
  const int sides = 60;
  SurfaceBoundary ring;
  Polyline outline;
  for (int k = 0; k < sides; ++k) {
    const double a = 2.0 * kPi * k / sides;
    const double r = 140.0 + 9.0 * std::sin(5.0 * a) + 4.0 * std::cos(9.0 * a);
    const double e = 150.0 + r * std::cos(a), n = 150.0 + r * std::sin(a);
    outline.push_back({e, n});
    ring.push_back(add_point(m, QStringLiteral("B%1").arg(k), e, n, off_level(hill(e, n))));
  }
  for (int k = 0; k < sides; ++k) {
    const Vec2& p = outline[static_cast<std::size_t>(k)];
    const Vec2& q = outline[static_cast<std::size_t>((k + 1) % sides)];
    const Vec2 mid{(p.x + q.x) / 2.0, (p.y + q.y) / 2.0};
    const double len = std::hypot(q.x - p.x, q.y - p.y);
    // The ring runs counter-clockwise: its inside is on the left.
    const double e = mid.x - (q.y - p.y) / len * 0.4, n = mid.y + (q.x - p.x) / len * 0.4;
    add_point(m, QStringLiteral("S%1").arg(k), e, n, off_level(hill(e, n)));
  }
  const auto inside = [&](double e, double n) {
    bool in = false;
    for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
      const Vec2& a = outline[i];
      const Vec2& b = outline[j];
      if ((a.y > n) != (b.y > n) && e < (b.x - a.x) * (n - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  };
  std::mt19937_64 rng(20261216);
  std::uniform_real_distribution<double> u(0.0, 300.0);
  int made = 0;
  while (made < 2000) {
    const double e = u(rng), n = u(rng);
    // Clear of the ring by a metre, so that no point lies on a side.
    const double a = std::atan2(n - 150.0, e - 150.0);
    const double r = 140.0 + 9.0 * std::sin(5.0 * a) + 4.0 * std::cos(9.0 * a);
    if (!inside(e, n) || std::hypot(e - 150.0, n - 150.0) > r - 2.5) continue;
    add_point(m, QStringLiteral("P%1").arg(made++), e, n, off_level(hill(e, n)));
  }
  m.completed_contours = {ring};
  TinBuildResult built = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
  m.tin_triangles = std::move(built.new_triangles);
  m.elevation_contours = generate_elevation_contours(m.tin_triangles, kInterval);
  apply_index_flags(m.elevation_contours, 5.0);
  m.contour_height = QStringLiteral("0.5");
  m.thick_contour_step = QStringLiteral("5");
}

// The project moved by (de, dn) as a file of its own: its points, ring and
// TIN moved, its contours generated from the moved TIN.
std::string moved_copy(const PlanModel& m, double de, double dn) {
  PlanModel copy;
  copy_moved(m, de, dn, copy);
  copy.elevation_contours = generate_elevation_contours(copy.tin_triangles, kInterval);
  apply_index_flags(copy.elevation_contours, 5.0);
  copy.project_name = QStringLiteral("other");
  return build_project_document(copy, DocumentForm::save, default_view_settings(), {}, Clock::time_point{});
}

// ---- the surface ----

using Tri = std::array<Vec2, 3>;

Tri corners_of(const TinTriangle& t) {
  return {at(t.a()), at(t.b()), at(t.c())};
}

// Pairs of triangles over each other, found by a sweep over their boxes.
std::size_t overlapping_pairs(const std::vector<TinTriangle>& tin) {
  std::vector<Tri> tris;
  for (const TinTriangle& t : tin) tris.push_back(corners_of(t));
  std::vector<std::size_t> order(tris.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto min_x = [&](std::size_t i) { return std::min({tris[i][0].x, tris[i][1].x, tris[i][2].x}); };
  const auto max_x = [&](std::size_t i) { return std::max({tris[i][0].x, tris[i][1].x, tris[i][2].x}); };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return min_x(a) < min_x(b); });
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < order.size(); ++i)
    for (std::size_t j = i + 1; j < order.size() && min_x(order[j]) < max_x(order[i]); ++j)
      if (interiors_meet(tin[order[i]], tin[order[j]])) ++pairs;
  return pairs;
}

std::size_t flat_triangles(const std::vector<TinTriangle>& tin) {
  std::size_t flat = 0;
  for (const TinTriangle& t : tin)
    if (orientation_sign(at(t.a()), at(t.b()), at(t.c())) == 0) ++flat;
  return flat;
}

bool in_ring(const SurfaceBoundary& ring, const Vec2& p) {
  bool in = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const Vec2 a = at(ring[i]), b = at(ring[j]);
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// The corners no triangle can fill: where a side of one ring crosses a side
// of another at X, the ground between X, the end of one side that lies on
// its inner part from X and the end of the other on its outer part is
// reachable only by a triangle with a corner at X or one reaching outside
// both rings.
GeosScope::Geom unavoidable_corners(const GeosScope& g, const PlanModel& m) {
  const std::vector<SurfaceBoundary>& rings = m.completed_contours;
  std::vector<GeosScope::Geom> parts;
  const auto add = [&](const Vec2& x, const Vec2& p, const Vec2& q) {
    const TriangleCoords c{{{x.x, x.y, 0.0}, {p.x, p.y, 0.0}, {q.x, q.y, 0.0}}};
    if (g.triangle_valid(c)) parts.push_back(g.triangle(c));
  };
  for (std::size_t i = 0; i < rings.size(); ++i)
    for (std::size_t j = i + 1; j < rings.size(); ++j)
      for (std::size_t s = 0; s < rings[i].size(); ++s)
        for (std::size_t t = 0; t < rings[j].size(); ++t) {
          const Vec2 a0 = at(rings[i][s]), a1 = at(rings[i][(s + 1) % rings[i].size()]);
          const Vec2 b0 = at(rings[j][t]), b1 = at(rings[j][(t + 1) % rings[j].size()]);
          if (orientation_sign(a0, a1, b0) * orientation_sign(a0, a1, b1) >= 0) continue;
          if (orientation_sign(b0, b1, a0) * orientation_sign(b0, b1, a1) >= 0) continue;
          const double d = (a1.x - a0.x) * (b1.y - b0.y) - (a1.y - a0.y) * (b1.x - b0.x);
          const double u = ((b0.x - a0.x) * (b1.y - b0.y) - (b0.y - a0.y) * (b1.x - b0.x)) / d;
          const Vec2 x{a0.x + u * (a1.x - a0.x), a0.y + u * (a1.y - a0.y)};
          // Which way each side enters the other ring, seen from X: a side
          // may cross the other ring twice, both its ends outside.
          const auto enters = [&](const SurfaceBoundary& ring, const Vec2& end) {
            const double len = std::hypot(end.x - x.x, end.y - x.y);
            const double step = std::min(1e-4, len / 2.0) / len;
            return in_ring(ring, {x.x + step * (end.x - x.x), x.y + step * (end.y - x.y)});
          };
          const bool a0_in = enters(rings[j], a0), b0_in = enters(rings[i], b0);
          const Vec2 a_in = a0_in ? a0 : a1, a_out = a0_in ? a1 : a0;
          const Vec2 b_in = b0_in ? b0 : b1, b_out = b0_in ? b1 : b0;
          add(x, a_in, b_out);
          add(x, a_out, b_in);
        }
  return g.unite(std::move(parts));
}

struct SurfaceFaults {
  std::size_t overlapping = 0, flat = 0;
  double bare = 0.0;               // m² covered before, not after, outside the unavoidable corners
  double lost = 0.0;               // of those, where a triangle could still cover it
  double outside = 0.0;            // m² of triangles outside every ring
  std::size_t points_off_tin = 0;  // survey points inside a ring that are no TIN vertex
};

// Of the ground left bare, the pieces a triangle could still cover: one on
// survey points near the piece that lies over no triangle of the TIN,
// holds no survey point and lies within the ground covered before
// (`was`). The repair could have added such a triangle; where none exists
// (beside where the rings cross, the survey points there being corners of
// triangles all round), the ground is one no triangle on survey points
// can keep.
double coverable_area(const GeosScope& g, const PlanModel& m, const GeosScope::Geom& bare, const GeosScope::Geom& was) {
  constexpr std::size_t kNearest = 12;
  double area = 0.0;
  const GeosScope::Geom within = g.buffer(was, 1e-7);
  const int parts = GEOSGetNumGeometries_r(g.h(), bare.get());
  for (int n = 0; n < parts; ++n) {
    const GEOSGeometry* piece = GEOSGetGeometryN_r(g.h(), bare.get(), n);
    const double piece_area = [&] {
      double a = 0.0;
      GEOSArea_r(g.h(), piece, &a);
      return a;
    }();
    if (piece_area <= 1e-6) continue;
    std::vector<std::pair<double, Point*>> by_distance;
    by_distance.reserve(m.points.size());
    for (Point* p : m.points) {
      const GeosScope::Geom here = g.hold(GEOSGeom_createPointFromXY_r(g.h(), p->east, p->north));
      double d = 0.0;
      GEOSDistance_r(g.h(), piece, here.get(), &d);
      by_distance.emplace_back(d, p);
    }
    const std::size_t k = std::min(kNearest, by_distance.size());
    std::partial_sort(by_distance.begin(), by_distance.begin() + static_cast<std::ptrdiff_t>(k), by_distance.end());
    bool coverable = false;
    for (std::size_t a = 0; a < k && !coverable; ++a)
      for (std::size_t b = a + 1; b < k && !coverable; ++b)
        for (std::size_t c = b + 1; c < k && !coverable; ++c) {
          const TinTriangle t(by_distance[a].second, by_distance[b].second, by_distance[c].second);
          const Tri corners = corners_of(t);
          const TriangleCoords tc{{{corners[0].x, corners[0].y, 0.0},
                                   {corners[1].x, corners[1].y, 0.0},
                                   {corners[2].x, corners[2].y, 0.0}}};
          if (orientation_sign(corners[0], corners[1], corners[2]) == 0 || !g.triangle_valid(tc)) continue;
          const GeosScope::Geom tri = g.triangle(tc);
          const GeosScope::Geom gain = g.own(GEOSIntersection_r(g.h(), tri.get(), piece));
          if (g.area(gain) <= 1e-6) continue;
          if (g.area(g.difference(tri, within)) > 1e-9) continue;
          // No survey point in it or on its sides, off its corners.
          const int turn = orientation_sign(corners[0], corners[1], corners[2]);
          bool sound = true;
          for (const Point* p : m.points) {
            const Vec2 q = at(p);
            if (q == corners[0] || q == corners[1] || q == corners[2]) continue;
            if (orientation_sign(corners[0], corners[1], q) * turn >= 0 &&
                orientation_sign(corners[1], corners[2], q) * turn >= 0 &&
                orientation_sign(corners[2], corners[0], q) * turn >= 0) {
              sound = false;
              break;
            }
          }
          for (std::size_t j = 0; j < m.tin_triangles.size() && sound; ++j)
            if (interiors_meet(t, m.tin_triangles[j])) sound = false;
          coverable = sound;
        }
    if (coverable) area += piece_area;
  }
  return area;
}

SurfaceFaults surface_faults(const PlanModel& m, const std::vector<TinTriangle>& before) {
  SurfaceFaults f;
  f.overlapping = overlapping_pairs(m.tin_triangles);
  f.flat = flat_triangles(m.tin_triangles);
  GeosScope g;
  const GeosScope::Geom was = ground_of(g, before);
  const GeosScope::Geom now = ground_of(g, m.tin_triangles);
  const GeosScope::Geom bare = g.difference(g.difference(was, now), unavoidable_corners(g, m));
  f.bare = g.area(bare);
  f.lost = coverable_area(g, m, bare, was);
  const GeosScope::Geom rings = rings_of(g, m.completed_contours);
  f.outside = g.area(g.difference(now, rings));
  std::set<const Point*> vertices;
  for (const TinTriangle& t : m.tin_triangles) vertices.insert(t.v.begin(), t.v.end());
  const GeosScope::Geom grown = g.buffer(rings, 1e-9);
  for (const Point* p : m.points) {
    const GeosScope::Geom here = g.hold(GEOSGeom_createPointFromXY_r(g.h(), p->east, p->north));
    if (GEOSCovers_r(g.h(), grown.get(), here.get()) == 1 && !vertices.count(p)) ++f.points_off_tin;
  }
  return f;
}

// ---- the contours ----

// Where the level crosses the edge p-q, in long double from the lower end.
Vec2 crossing_at(const Point* p, const Point* q, double z) {
  if (q->height < p->height) std::swap(p, q);
  const long double t = (static_cast<long double>(z) - p->height) / (static_cast<long double>(q->height) - p->height);
  return {static_cast<double>(p->east + t * (static_cast<long double>(q->east) - p->east)),
          static_cast<double>(p->north + t * (static_cast<long double>(q->north) - p->north))};
}

struct Piece {
  double z;
  Vec2 a, b;
  std::array<Vec2, 2> a_edge, b_edge;  // the TIN edge each end lies on (a corner on the level: both ends there)
  std::size_t triangle;                // of the TIN
};

// Every level crossing of every triangle: where the level meets the
// triangle along a line, one piece per triangle and level. A corner on the
// level is a point of the crossing; a side on the level is the piece
// itself (so the two triangles of that side give it both); a flat triangle
// on the level and a corner only touching it give none.
std::vector<Piece> level_crossings(const std::vector<TinTriangle>& tin) {
  std::vector<Piece> out;
  for (std::size_t n = 0; n < tin.size(); ++n) {
    const TinTriangle& t = tin[n];
    const double lo = std::min({t.a()->height, t.b()->height, t.c()->height});
    const double hi = std::max({t.a()->height, t.b()->height, t.c()->height});
    for (double k = std::ceil(lo / kInterval); k * kInterval <= hi; k += 1.0) {
      const double z = std::round(k * kInterval * 1e6) / 1e6;
      std::vector<Vec2> x;
      std::vector<std::array<Vec2, 2>> on;
      const auto keep = [&](const Vec2& p, const std::array<Vec2, 2>& edge) {
        if (std::find(x.begin(), x.end(), p) == x.end()) {
          x.push_back(p);
          on.push_back(edge);
        }
      };
      for (int e = 0; e < 3; ++e) {
        const Point* p = t.v[static_cast<std::size_t>(e)];
        const Point* q = t.v[static_cast<std::size_t>((e + 1) % 3)];
        if (p->height == z) keep(at(p), {at(p), at(p)});
        if (q->height == z) keep(at(q), {at(q), at(q)});
        if ((p->height < z && q->height > z) || (p->height > z && q->height < z))
          keep(crossing_at(p, q, z), {at(p), at(q)});
      }
      if (x.size() == 2) out.push_back({z, x[0], x[1], on[0], on[1], n});
    }
  }
  return out;
}

struct ContourFaults {
  std::size_t repeated_levels = 0;  // levels held by more than one record
  std::size_t unmatched = 0;        // stored pieces that are no crossing of the TIN, or a crossing stored again
  std::size_t missing = 0;          // crossings of the TIN no stored piece follows
};

// The distance within which the generator's chaining takes two ends for one
// (its key grid for a survey some 300 m across): a chain may step over a
// crossing that close to the one before it.
constexpr double kChainKey = 0.1;

// The stored segments and the crossings a comparison judges: all, or those
// the filters accept (a segment by its ends, a crossing by its triangle).
struct ContourScope {
  std::function<bool(double, const Vec2&, const Vec2&)> segment;  // by level and ends
  std::function<bool(std::size_t)> triangle;
  // A segment judged that may match no crossing (it may still give one).
  std::function<bool(double, const Vec2&, const Vec2&)> excused;
};

// The stored contours against the TIN's level crossings, piece by piece.
// Each stored segment must be a crossing of one triangle (ends within a
// micrometre), or a path of up to three crossings whose inner points the
// generator's chaining stepped over (they lie within its key of an end);
// each crossing must be stored once, or twice when stepped over, shorter
// than the key (the chaining leaves such a piece as a chain of its own) or
// a side on the level that its two triangles give both.
ContourFaults contour_faults(const PlanModel& m, const ContourScope& scope = {}) {
  ContourFaults f;
  std::map<double, int> records;
  for (const ElevationContour& c : m.elevation_contours)
    if (++records[c.elevation] == 2) ++f.repeated_levels;
  const std::vector<Piece> crossings = level_crossings(m.tin_triangles);
  // A side on the level, given by both its triangles.
  std::map<std::array<double, 5>, int> given;
  const auto key_of = [](const Piece& p) {
    const bool forward = std::make_pair(p.a.x, p.a.y) < std::make_pair(p.b.x, p.b.y);
    const Vec2& u = forward ? p.a : p.b;
    const Vec2& v = forward ? p.b : p.a;
    return std::array<double, 5>{p.z, u.x, u.y, v.x, v.y};
  };
  for (const Piece& p : crossings) ++given[key_of(p)];
  constexpr double kCell = 0.01, kTol = 1e-6;
  const double reach = kChainKey * std::sqrt(2.0);
  using Cell = std::array<long long, 3>;
  const auto cell_of = [&](double z, const Vec2& p) {
    return Cell{std::llround(z * 1e6), static_cast<long long>(std::floor(p.x / kCell)),
                static_cast<long long>(std::floor(p.y / kCell))};
  };
  std::map<Cell, std::vector<std::size_t>> by_end;
  for (std::size_t i = 0; i < crossings.size(); ++i) {
    by_end[cell_of(crossings[i].z, crossings[i].a)].push_back(i);
    by_end[cell_of(crossings[i].z, crossings[i].b)].push_back(i);
  }
  std::vector<int> stored(crossings.size(), 0);
  std::vector<char> stepped(crossings.size(), 0);
  const auto same = [&](const Vec2& p, const Vec2& q) {
    return std::fabs(p.x - q.x) <= kTol && std::fabs(p.y - q.y) <= kTol;
  };
  // The crossings with an end at `p`, each once with its other end.
  const auto from = [&](double z, const Vec2& p) {
    std::vector<std::pair<std::size_t, Vec2>> out;
    const Cell home = cell_of(z, p);
    for (long long dx = -1; dx <= 1; ++dx)
      for (long long dy = -1; dy <= 1; ++dy) {
        const auto it = by_end.find({home[0], home[1] + dx, home[2] + dy});
        if (it == by_end.end()) continue;
        for (std::size_t i : it->second) {
          if (same(crossings[i].a, p))
            out.push_back({i, crossings[i].b});
          else if (same(crossings[i].b, p))
            out.push_back({i, crossings[i].a});
        }
      }
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    out.erase(std::unique(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first == y.first; }),
              out.end());
    return out;
  };
  // A line kept outside the changed ground that met its outline beside
  // the level's crossing of the outline's edge (where the generator's
  // chaining stepped over a crossing) is cut there and steps along that
  // edge to the crossing: a stored point that is no crossing but lies on
  // an edge within the chaining's reach of the edge's crossing stands for
  // that crossing.
  const auto stand_in = [&](double z, const Vec2& p) {
    if (!from(z, p).empty()) return p;
    Vec2 best = p;
    double nearest = reach;
    const Cell home = cell_of(z, p);
    const long long cells = static_cast<long long>(std::ceil(reach / kCell));
    for (long long dx = -cells; dx <= cells; ++dx)
      for (long long dy = -cells; dy <= cells; ++dy) {
        const auto it = by_end.find({home[0], home[1] + dx, home[2] + dy});
        if (it == by_end.end()) continue;
        for (std::size_t i : it->second)
          for (const auto& [end, edge] : {std::make_pair(crossings[i].a, crossings[i].a_edge),
                                          std::make_pair(crossings[i].b, crossings[i].b_edge)}) {
            const double d = std::hypot(end.x - p.x, end.y - p.y);
            const double ex = edge[1].x - edge[0].x, ey = edge[1].y - edge[0].y;
            const double off = std::fabs(ex * (p.y - edge[0].y) - ey * (p.x - edge[0].x)) / std::hypot(ex, ey);
            if (d < nearest && off <= kTol) {
              nearest = d;
              best = end;
            }
          }
      }
    return best;
  };
  for (const ElevationContour& c : m.elevation_contours)
    for (const Polyline& line : c.polylines)
      for (std::size_t k = 0; k + 1 < line.size(); ++k) {
        if (scope.segment && !scope.segment(c.elevation, line[k], line[k + 1])) continue;
        const Vec2 a = stand_in(c.elevation, line[k]);
        const Vec2 b = stand_in(c.elevation, line[k + 1]);
        // The step along the edge itself.
        if (same(a, b) && !same(line[k], line[k + 1])) continue;
        bool found = false;
        for (const auto& [i, end] : from(c.elevation, a))
          if (!found && same(end, b)) {
            ++stored[i];
            found = true;
          }
        std::vector<std::size_t> path;
        const std::function<bool(const Vec2&, int)> walk = [&](const Vec2& p, int left) {
          for (const auto& [i, next] : from(c.elevation, p)) {
            if (std::find(path.begin(), path.end(), i) != path.end()) continue;
            path.push_back(i);
            if (same(next, b)) return true;
            if (left > 1 &&
                (std::hypot(next.x - a.x, next.y - a.y) <= reach || std::hypot(next.x - b.x, next.y - b.y) <= reach) &&
                walk(next, left - 1))
              return true;
            path.pop_back();
          }
          return false;
        };
        if (!found && walk(a, 3)) {
          for (std::size_t i : path) {
            ++stored[i];
            stepped[i] = 1;
          }
          found = true;
        }
        if (!found && !(scope.excused && scope.excused(c.elevation, line[k], line[k + 1]))) ++f.unmatched;
      }
  // A side on the level counts as stored through either of its triangles.
  std::map<std::array<double, 5>, int> stored_as;
  for (std::size_t i = 0; i < crossings.size(); ++i) stored_as[key_of(crossings[i])] += stored[i];
  for (std::size_t i = 0; i < crossings.size(); ++i) {
    if (scope.triangle && !scope.triangle(crossings[i].triangle)) continue;
    const double length = std::hypot(crossings[i].b.x - crossings[i].a.x, crossings[i].b.y - crossings[i].a.y);
    const int times = stored_as[key_of(crossings[i])];
    if (times == 0) ++f.missing;
    if (times > (stepped[i] || length <= reach || given[key_of(crossings[i])] > 1 ? 2 : 1)) ++f.unmatched;
  }
  return f;
}

class MergeSurfaceTest : public WindowTest {
 protected:
  // A fresh project of its own (make_project) open in the window.
  PlanModel& open_new_project() {
    PlanModel& m = window->model;
    m.project_dirty = false;
    window->close_project();
    prompts.log.clear();
    m.project_name = QStringLiteral("plan");
    m.project_folder = dir.path();
    make_project(m);
    window->update_menu_state();
    return m;
  }
  QString write(const std::string& text) {
    const QString path = dir.filePath(QStringLiteral("other.json"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
    return path;
  }

  // Merges `other` into the open project through File > Merge projects,
  // then merges it again, checking after each merge the ground and points
  // and, with `contours`, the contours.
  // `bare_at_most`: m² of ground left bare beyond the corners, coverable or
  // not (infinity: not checked).
  void merge_twice(PlanModel& other, bool contours, double bare_at_most = kAnyBare);
  // The random pair after `skipped` others, its file merged twice into the
  // open project without the contour checks.
  void merge_random_pair(int skipped, double bare_at_most);
};

}  // namespace

// A copy moved by under a millimetre (its points are the project's own by
// the 1 mm rule, its ring the same ring) and a copy moved 150 m east and
// 75 m north (the rings cross), each merged through File > Merge projects.
TEST_F(MergeSurfaceTest, AMergedProjectIsOneSurfaceWithItsContoursOnce) {
  const struct {
    const char* what;
    double de, dn;
  } cases[] = {
      {"a copy moved by 0.4 mm", 0.0004, 0.0003},
      {"a copy moved 150 m east and 75 m north", 150.0, 75.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlanModel& m = open_new_project();
    // The checks hold for the project as generated.
    const ContourFaults own = contour_faults(m);
    ASSERT_EQ(own.repeated_levels + own.unmatched + own.missing, 0u);

    const std::string other = moved_copy(m, c.de, c.dn);
    PlanModel other_model;
    read_project_document(other, dir.path(), other_model);
    // The ground both TINs covered, the other's corners taken as the
    // project's points within a millimetre where there are such.
    std::map<std::pair<long long, long long>, std::vector<Point*>> by_cell;
    const auto cell = [](double v) { return static_cast<long long>(std::floor(v / 0.01)); };
    for (Point* p : m.points) by_cell[{cell(p->east), cell(p->north)}].push_back(p);
    const auto matched = [&](Point* q) {
      for (long long dx = -1; dx <= 1; ++dx)
        for (long long dy = -1; dy <= 1; ++dy) {
          const auto it = by_cell.find({cell(q->east) + dx, cell(q->north) + dy});
          if (it == by_cell.end()) continue;
          for (Point* p : it->second)
            if (std::fabs(p->east - q->east) < 0.001 && std::fabs(p->north - q->north) < 0.001) return p;
        }
      return q;
    };
    std::vector<TinTriangle> before = m.tin_triangles;
    for (const TinTriangle& t : other_model.tin_triangles)
      before.emplace_back(matched(t.a()), matched(t.b()), matched(t.c()));
    const std::size_t history = window->history.undo_stack.size();

    prompts.files.push_back(write(other));
    window->action(QStringLiteral("file.merge"))->trigger();
    ASSERT_EQ(prompts.of_kind(QStringLiteral("information")).size(), 1u);
    ASSERT_EQ(m.completed_contours.size(), 2u);

    const SurfaceFaults s = surface_faults(m, before);
    EXPECT_EQ(s.overlapping, 0u);
    EXPECT_EQ(s.flat, 0u);
    EXPECT_LE(s.lost, 1e-3);
    EXPECT_LE(s.outside, 1e-3);
    EXPECT_EQ(s.points_off_tin, 0u);

    const ContourFaults f = contour_faults(m);
    EXPECT_EQ(f.repeated_levels, 0u);
    EXPECT_EQ(f.unmatched, 0u);
    EXPECT_EQ(f.missing, 0u);

    // The merge is no command; what it leaves saves, opens and saves again
    // to the same bytes.
    EXPECT_EQ(window->history.undo_stack.size(), history);
    const std::string once = saved_text(m);
    PlanModel opened;
    read_project_document(once, dir.path(), opened);
    EXPECT_EQ(saved_text(opened), once);
  }
}

// A contour record whose elevation is no number, in the merged file or in
// the open project, stops nothing: the merge succeeds, that record keeps its
// lines, and every other level is redrawn on the changed ground as without
// it.
TEST_F(MergeSurfaceTest, ARecordWithoutANumberForItsLevelStopsNothing) {
  for (const bool in_file : {true, false}) {
    SCOPED_TRACE(in_file ? "in the merged file" : "in the open project");
    PlanModel& m = open_new_project();
    // Lines across the ground the merge changes.
    const std::vector<Polyline> lines = m.elevation_contours[m.elevation_contours.size() / 2].polylines;
    const ElevationContour bad{std::numeric_limits<double>::quiet_NaN(), lines, false};
    std::string other;
    if (in_file) {
      other = moved_copy(m, 150.0, 75.0);
      PlanModel read;
      read_project_document(other, dir.path(), read);
      read.elevation_contours.push_back(bad);
      other = saved_text(read);
    } else {
      m.elevation_contours.push_back(bad);
      other = moved_copy(m, 150.0, 75.0);
    }

    prompts.files.push_back(write(other));
    window->action(QStringLiteral("file.merge"))->trigger();
    ASSERT_EQ(prompts.of_kind(QStringLiteral("information")).size(), 1u);
    EXPECT_EQ(prompts.of_kind(QStringLiteral("critical")).size(), 0u);

    std::size_t kept = 0;
    for (auto it = m.elevation_contours.begin(); it != m.elevation_contours.end();) {
      if (std::isnan(it->elevation)) {
        EXPECT_EQ(it->polylines, lines);
        ++kept;
        it = m.elevation_contours.erase(it);
      } else {
        ++it;
      }
    }
    EXPECT_EQ(kept, 1u);
    const ContourFaults f = contour_faults(m);
    EXPECT_EQ(f.repeated_levels, 0u);
    EXPECT_EQ(f.unmatched, 0u);
    EXPECT_EQ(f.missing, 0u);
  }
}

namespace {

// ---- random pairs of surveys ----

struct Survey {
  Vec2 centre;
  double radius = 0.0;
};

// A ring star-shaped about `centre` (a wavy outline or a star of spikes), a
// point just inside the middle of most sides (a long thin triangle on the
// side), points a few centimetres to a metre inside the outline, random
// points inside, and `extra` points kept where they lie inside; heights of a
// smooth surface, some exactly on a level. Its TIN is built the constrained
// way and its contours generated; every other line is then bent a millimetre
// at the middle of each segment, as hand smoothing leaves it, so that a
// line redrawn where nothing changed shows.
Survey random_survey(PlanModel& m, std::mt19937_64& rng, const Vec2& centre, const QString& prefix,
                     const std::vector<Vec2>& extra) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto between = [&](double lo, double hi) { return lo + (hi - lo) * u(rng); };
  const double tilt = between(-0.05, 0.05), wave = between(5.0, 30.0), base = between(80.0, 140.0);
  const auto height = [&](const Vec2& p) {
    const double h = base + tilt * p.x + 4.0 * std::sin(p.x / wave) + 3.0 * std::cos(p.y / (wave * 1.3));
    return u(rng) < 0.12 ? std::round(h / kInterval) * kInterval : h;
  };
  const int sides = static_cast<int>(between(14.0, 30.0));
  const bool star = u(rng) < 0.3;
  const double radius = between(40.0, 70.0);
  Polyline outline;
  for (int k = 0; k < sides; ++k) {
    const double a = 2.0 * kPi * (k + between(-0.15, 0.15)) / sides;
    const double r = radius * (star ? (k % 2 == 0 ? 1.0 : between(0.45, 0.7)) : between(0.75, 1.15));
    outline.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
  }
  SurfaceBoundary ring;
  for (int k = 0; k < sides; ++k) {
    const Vec2& p = outline[static_cast<std::size_t>(k)];
    ring.push_back(add_point(m, prefix + QStringLiteral("B%1").arg(k), p.x, p.y, height(p)));
  }
  std::vector<Vec2> placed;
  const auto place = [&](const Vec2& p, const QString& name) {
    if (!inside_ring(outline, p)) return;
    for (const Vec2& q : placed)
      if (std::hypot(p.x - q.x, p.y - q.y) < 0.05) return;
    placed.push_back(p);
    add_point(m, prefix + name, p.x, p.y, height(p));
  };
  for (int k = 0; k < sides; ++k) {
    const Vec2& p = outline[static_cast<std::size_t>(k)];
    const Vec2& q = outline[static_cast<std::size_t>((k + 1) % sides)];
    const double len = std::hypot(q.x - p.x, q.y - p.y);
    // The ring runs counter-clockwise: its inside is on the left.
    const Vec2 left{-(q.y - p.y) / len, (q.x - p.x) / len};
    if (u(rng) < 0.7) {
      const double off = between(0.2, 0.6);
      place({(p.x + q.x) / 2.0 + left.x * off, (p.y + q.y) / 2.0 + left.y * off}, QStringLiteral("S%1").arg(k));
    }
    for (int j = 0; j < 2; ++j) {
      const double t = between(0.1, 0.9), off = between(0.03, 1.0);
      const Vec2 at_side{p.x + t * (q.x - p.x) + left.x * off, p.y + t * (q.y - p.y) + left.y * off};
      if (distance_to_ring(outline, at_side) > 0.02) place(at_side, QStringLiteral("N%1_%2").arg(k).arg(j));
    }
  }
  const int count = static_cast<int>(between(120.0, 260.0));
  for (int made = 0, tries = 0; made < count && tries < 100 * count; ++tries) {
    const Vec2 p{centre.x + between(-1.2, 1.2) * radius, centre.y + between(-1.2, 1.2) * radius};
    if (!inside_ring(outline, p) || distance_to_ring(outline, p) < 1.5) continue;
    place(p, QStringLiteral("P%1").arg(made++));
  }
  for (std::size_t k = 0; k < extra.size(); ++k) place(extra[k], QStringLiteral("X%1").arg(k));
  m.completed_contours.push_back(ring);
  build_bent_survey(m, kInterval);
  return {centre, radius};
}

GeosScope::Geom triangle_of(const GeosScope& g, const TinTriangle& t) {
  return g.triangle(
      {{{t.a()->east, t.a()->north, 0.0}, {t.b()->east, t.b()->north, 0.0}, {t.c()->east, t.c()->north, 0.0}}});
}

// What one merge did against what it must: `before` is the TIN the merge
// started from with the merged file's triangles on the project's points,
// `first_ground` the ground both projects' TINs covered before the first
// merge, `old_rings` and `new_rings` the positions of the boundaries before
// and from the merge, `vertices_before` the contour vertices of the project
// and the file.
struct MergeFaults {
  SurfaceFaults surface;
  double lost_since_first = 0.0;  // m² of the ground before the first merge bare where a triangle fits
  ContourFaults on_changed;
  std::size_t vertices_moved = 0;  // contour vertices away from the changed ground that went or came
};

// Whether a -> b lies along a segment of `lines` at `level`: a piece of it
// (both ends within a nanometre of it).
bool along_a_segment(const std::vector<ElevationContour>& lines, double level, const Vec2& a, const Vec2& b) {
  const auto near = [](const Vec2& p, const Vec2& u, const Vec2& v) {
    const double dx = v.x - u.x, dy = v.y - u.y, len2 = dx * dx + dy * dy;
    const double t = len2 > 0.0 ? std::clamp(((p.x - u.x) * dx + (p.y - u.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - u.x - t * dx, p.y - u.y - t * dy) <= 1e-9;
  };
  for (const ElevationContour& c : lines)
    if (c.elevation == level)
      for (const Polyline& l : c.polylines)
        for (std::size_t k = 0; k + 1 < l.size(); ++k)
          if (near(a, l[k], l[k + 1]) && near(b, l[k], l[k + 1])) return true;
  return false;
}

// `lines_before`: the open project's contours and the file's.
MergeFaults merge_faults(const PlanModel& m, const std::vector<TinTriangle>& before,
                         const std::vector<TinTriangle>& first_before, std::size_t old_rings,
                         const std::set<ContourVertex>& vertices_before,
                         const std::vector<ElevationContour>& lines_before) {
  MergeFaults f;
  f.surface = surface_faults(m, before);
  GeosScope g;
  const GeosScope::Geom was_first = ground_of(g, first_before);
  f.lost_since_first = coverable_area(
      g, m, g.difference(g.difference(was_first, ground_of(g, m.tin_triangles)), unavoidable_corners(g, m)), was_first);
  // The changed ground: the triangles the merge took out or put in, and the
  // overlaps of old and new boundaries (a triangle taken out there may come
  // back as it was, its contours redrawn). Triangles by their corners'
  // positions and heights: a merged triangle whose corner took the height of
  // the project's point there is other ground than the file's.
  std::set<TriangleKey> was, now;
  for (const TinTriangle& t : before) was.insert(triangle_key(t));
  for (const TinTriangle& t : m.tin_triangles) now.insert(triangle_key(t));
  std::vector<GeosScope::Geom> changed_parts;
  std::vector<char> added(m.tin_triangles.size(), 0);
  for (std::size_t k = 0; k < m.tin_triangles.size(); ++k)
    if (!was.count(triangle_key(m.tin_triangles[k]))) {
      added[k] = 1;
      if (flat_triangles({m.tin_triangles[k]}) == 0) changed_parts.push_back(triangle_of(g, m.tin_triangles[k]));
    }
  for (const TinTriangle& t : before)
    if (!now.count(triangle_key(t)) && flat_triangles({t}) == 0) changed_parts.push_back(triangle_of(g, t));
  const GeosScope::Geom swapped = g.unite(std::move(changed_parts));
  std::vector<GeosScope::Geom> zone_parts;
  zone_parts.push_back(g.clone(swapped));
  for (std::size_t i = 0; i < old_rings; ++i)
    for (std::size_t j = old_rings; j < m.completed_contours.size(); ++j)
      zone_parts.push_back(
          g.intersection(rings_of(g, {m.completed_contours[i]}), rings_of(g, {m.completed_contours[j]})));
  const GeosScope::Geom zone = g.unite(std::move(zone_parts));
  // ... and every triangle, before or after, that shares ground with that.
  std::vector<GeosScope::Geom> ground_parts;
  ground_parts.push_back(g.clone(zone));
  const GeosScope::Prepared zone_prepared = g.prepare(zone);
  for (const std::vector<TinTriangle>* list : {&before, &m.tin_triangles})
    for (const TinTriangle& t : *list) {
      if (flat_triangles({t}) != 0) continue;
      GeosScope::Geom tri = triangle_of(g, t);
      if (g.prepared_intersects(zone_prepared, tri) && g.area(g.intersection(tri, zone)) > 1e-9)
        ground_parts.push_back(std::move(tri));
    }
  const GeosScope::Geom changed = g.unite(std::move(ground_parts));
  // Away from it: beyond the reach of the generator's chaining.
  const GeosScope::Geom near_changed_ground = g.buffer(changed, kChainKey * std::sqrt(2.0) + 1e-6);
  const GeosScope::Prepared near_changed = g.prepare(near_changed_ground);

  // On the changed ground the contours are the merged TIN's level crossings
  // (a segment on its outline too: an edge on a level is one; its middle
  // may round off the outline).
  ContourScope scope;
  const GeosScope::Geom swapped_grown = g.buffer(swapped, 1e-7);
  const GeosScope::Prepared swapped_or_outline = g.prepare(swapped_grown);
  // A line kept over a triangle the merge kept, to the bit or cut short
  // where the changed ground begins, is that survey's own: its surface did
  // not change there, whatever went under it.
  std::vector<const TinTriangle*> kept;
  for (const TinTriangle& t : m.tin_triangles)
    if (was.count(triangle_key(t)) && flat_triangles({t}) == 0) kept.push_back(&t);
  const auto over_kept = [&](const Vec2& p) {
    for (const TinTriangle* t : kept) {
      const Vec2 a{t->a()->east, t->a()->north}, b{t->b()->east, t->b()->north}, c{t->c()->east, t->c()->north};
      const int s0 = orientation_sign(a, b, p), s1 = orientation_sign(b, c, p), s2 = orientation_sign(c, a, p);
      if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) return true;
    }
    return false;
  };
  scope.segment = [&](double, const Vec2& a, const Vec2& b) {
    return g.prepared_contains(swapped_or_outline, (a.x + b.x) / 2.0, (a.y + b.y) / 2.0);
  };
  scope.excused = [&](double level, const Vec2& a, const Vec2& b) {
    return along_a_segment(lines_before, level, a, b) && over_kept({(a.x + b.x) / 2.0, (a.y + b.y) / 2.0});
  };
  scope.triangle = [&](std::size_t k) { return added[k] != 0; };
  f.on_changed = contour_faults(m, scope);
  // Away from it every stored vertex is as it was.
  const std::set<ContourVertex> after = contour_vertices(m.elevation_contours);
  const auto away = [&](const ContourVertex& v) {
    return !g.prepared_contains(near_changed, std::get<1>(v), std::get<2>(v));
  };
  for (const ContourVertex& v : vertices_before)
    if (away(v) && !after.count(v)) ++f.vertices_moved;
  for (const ContourVertex& v : after)
    if (away(v) && !vertices_before.count(v)) ++f.vertices_moved;
  return f;
}

// The next pair of random surveys (`m` the project's, `other` the file's):
// false when their rings do not cross.
bool crossing_pair(PlanModel& m, PlanModel& other, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const Survey a = random_survey(m, rng, {500.0, 500.0}, QStringLiteral("A"), {});
  const double angle = 2.0 * kPi * u(rng), reach = a.radius * (0.5 + 0.9 * u(rng));
  const Vec2 centre{500.0 + reach * std::cos(angle), 500.0 + reach * std::sin(angle)};
  // The other survey shares a few of the project's positions.
  std::vector<Vec2> shared;
  for (std::size_t k = 0; k < m.points.size() && shared.size() < 4; k += 17) shared.push_back(at(m.points[k]));
  random_survey(other, rng, centre, QStringLiteral("O"), shared);
  return rings_cross(ring_of(m.completed_contours[0]), ring_of(other.completed_contours[0]));
}

void MergeSurfaceTest::merge_twice(PlanModel& other, bool contours, double bare_at_most) {
  PlanModel& m = window->model;
  window->update_menu_state();
  other.project_name = QStringLiteral("other");
  const std::string file =
      build_project_document(other, DocumentForm::save, default_view_settings(), {}, Clock::time_point{});
  PlanModel read;
  read_project_document(file, dir.path(), read);
  std::vector<TinTriangle> first_before = m.tin_triangles;
  first_before.insert(first_before.end(), read.tin_triangles.begin(), read.tin_triangles.end());
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round == 1 ? "first merge" : "second merge");
    std::vector<TinTriangle> before = m.tin_triangles;
    before.insert(before.end(), read.tin_triangles.begin(), read.tin_triangles.end());
    const std::size_t old_rings = m.completed_contours.size();
    std::set<ContourVertex> vertices_before = contour_vertices(m.elevation_contours);
    for (const ContourVertex& v : contour_vertices(read.elevation_contours)) vertices_before.insert(v);
    std::vector<ElevationContour> lines_before = m.elevation_contours;
    lines_before.insert(lines_before.end(), read.elevation_contours.begin(), read.elevation_contours.end());
    prompts.log.clear();
    prompts.files.push_back(write(file));
    window->action(QStringLiteral("file.merge"))->trigger();
    ASSERT_EQ(prompts.of_kind(QStringLiteral("information")).size(), 1u);
    ASSERT_EQ(m.completed_contours.size(), old_rings + 1);

    const MergeFaults f = merge_faults(m, before, first_before, old_rings, vertices_before, lines_before);
    EXPECT_EQ(f.surface.overlapping, 0u);
    EXPECT_EQ(f.surface.flat, 0u);
    EXPECT_LE(f.surface.lost, 1e-3);
    EXPECT_LE(f.surface.bare, bare_at_most);
    EXPECT_LE(f.lost_since_first, 1e-3);
    EXPECT_LE(f.surface.outside, 1e-3);
    EXPECT_EQ(f.surface.points_off_tin, 0u);
    if (!contours) continue;
    EXPECT_EQ(f.on_changed.repeated_levels, 0u);
    EXPECT_EQ(f.on_changed.unmatched, 0u);
    EXPECT_EQ(f.on_changed.missing, 0u);
    EXPECT_EQ(f.vertices_moved, 0u);
  }
}

void MergeSurfaceTest::merge_random_pair(int skipped, double bare_at_most) {
  std::mt19937_64 rng(59020);
  for (int attempt = 0; attempt < skipped; ++attempt) {
    PlanModel m, other;
    crossing_pair(m, other, rng);
  }
  PlanModel& m = window->model;
  m.project_name = QStringLiteral("plan");
  m.project_folder = dir.path();
  PlanModel other;
  ASSERT_TRUE(crossing_pair(m, other, rng));
  merge_twice(other, false, bare_at_most);
}

}  // namespace

// Where a side of the project's ring crosses a thin triangle along a side
// of the file's, the overlap is settled as two regions. The first takes
// out a file triangle whose ground, outside the project's ring, the
// second's gap must reach: the triangle across that gap lies over nothing
// and in ground the TIN covered before, though not in the second region's
// own. One pair of the random surveys below shows it (1.19 m² lost).
TEST_F(MergeSurfaceTest, GroundThatAnEarlierRegionTookOutBesideARingCrossingStaysCovered) {
  merge_random_pair(6, kNoBare);
}

// Where a side of each ring crosses the other ring with most of its length
// inside it, the ground inside both right at the crossing is covered only
// by a triangle standing on one of the two sides, as each survey's TIN had.
// Two pairs of the random surveys below show it: in the first (0.72 m²
// lost) the old triangle on the side holds a point of the other survey and
// only its piece on the side can stay; the second lost 1.31 m².
TEST_F(MergeSurfaceTest, GroundInsideBothRingsAtTheirCrossingStaysCovered) {
  for (int skipped : {14, 25}) {
    SCOPED_TRACE(::testing::Message() << "pair after " << skipped);
    // A window of its own for each pair.
    TearDown();
    SetUp();
    merge_random_pair(skipped, kNoBare);
  }
}

// Where the rings cross, the regions are settled apart, and between two of
// them a triangle's ground can stay open all round: each saw it as covered
// by the other's triangles, taken out after. One pair of the random
// surveys below leaves such a hole (4.31 m²); the TIN closes it.
TEST_F(MergeSurfaceTest, AHoleTheRegionsLeaveBetweenThemIsClosed) {
  merge_random_pair(18, kAnyBare);
}

// Where a crossing's faces reach far along a narrow piece of the ground
// (between two teeth of a ring), the piece is covered as the ground round
// it is, by the triangulation of its own survey points, and only a corner
// at the crossing stays bare. One pair of the random surveys below left
// 14.3 m² bare beyond the corners when only the ears round the crossing and
// the largest triangles that fit were tried; 0.94 m² now.
TEST_F(MergeSurfaceTest, ANarrowPieceACrossingReachesAlongIsCoveredAgain) {
  merge_random_pair(11, 1.0);
}

// Ground the TIN did not cover stays open: a cell the project's TIN leaves
// out (a pond inside its ring) beside the overlap the merge settles, its
// corners on that side points the repair touched. Closing the gaps the
// regions leave takes only triangles over ground covered before.
TEST(MergeGaps, GroundTheTinDidNotCoverStaysOpen) {
  // Points 5 m apart in columns `first` to `last` (east 5 x column), north
  // 0 to 40, two triangles a cell but the cell east 20 to 25, north 20 to
  // 25, and a square ring round them.
  const auto survey = [](PlanModel& m, const QString& prefix, int first, int last) {
    std::vector<std::vector<Point*>> at;
    for (int i = first; i <= last; ++i) {
      at.emplace_back();
      for (int j = 0; j <= 8; ++j)
        at.back().push_back(
            add_point(m, prefix + QStringLiteral("%1_%2").arg(i).arg(j), 5.0 * i, 5.0 * j, hill(5.0 * i, 5.0 * j)));
    }
    for (std::size_t i = 0; i + 1 < at.size(); ++i)
      for (std::size_t j = 0; j < 8; ++j) {
        if (static_cast<int>(i) + first == 3 && j == 4) continue;
        m.tin_triangles.emplace_back(at[i][j], at[i + 1][j], at[i + 1][j + 1]);
        m.tin_triangles.emplace_back(at[i][j], at[i + 1][j + 1], at[i][j + 1]);
      }
    m.completed_contours.push_back({at.front().front(), at.back().front(), at.back().back(), at.front().back()});
  };
  PlanModel m, file;
  survey(m, QStringLiteral("A"), 0, 8);
  survey(file, QStringLiteral("O"), 5, 13);
  m.elevation_contours = generate_elevation_contours(m.tin_triangles, kInterval);
  file.elevation_contours = generate_elevation_contours(file.tin_triangles, kInterval);
  file.project_name = QStringLiteral("other");
  const std::string text = build_project_document(file, DocumentForm::save, default_view_settings(), {}, {});

  std::vector<TinTriangle> before = m.tin_triangles;
  before.insert(before.end(), file.tin_triangles.begin(), file.tin_triangles.end());
  // The repair alone, not told which of the project's triangles the file
  // repeats: it then takes out and refills the whole overlap, the pond's
  // rim included (the merge as a whole keeps the repeated triangles and
  // changes nothing here).
  const std::size_t previous = m.completed_contours.size();
  StagedMerge staged = stage_project_merge(text, m);
  const std::vector<TinTriangle> reheighted = std::move(staged.reheighted);
  apply_staged_merge(m, std::move(staged));
  ASSERT_TRUE(resolve_overlap_regions_after_merge(m, previous, reheighted).rebuilt);

  const SurfaceFaults f = surface_faults(m, before);
  EXPECT_EQ(f.overlapping, 0u);
  EXPECT_LE(f.bare, 1e-3);
  GeosScope g;
  const TriangleCoords pond{{{15.0, 20.0, 0.0}, {20.0, 20.0, 0.0}, {20.0, 25.0, 0.0}}};
  const TriangleCoords other_half{{{15.0, 20.0, 0.0}, {20.0, 25.0, 0.0}, {15.0, 25.0, 0.0}}};
  const GeosScope::Geom now = ground_of(g, m.tin_triangles);
  EXPECT_LE(g.area(g.own(GEOSIntersection_r(g.h(), now.get(), g.triangle(pond).get()))), 1e-9);
  EXPECT_LE(g.area(g.own(GEOSIntersection_r(g.h(), now.get(), g.triangle(other_half).get()))), 1e-9);
}

// Thirty pairs of random surveys whose rings cross (wavy outlines and stars
// of spikes, random sizes and offsets, thin triangles along the sides,
// points near the outlines and some at the other survey's positions), each
// file merged through File > Merge projects and then merged again: the TIN
// keeps all ground either covered but the corners at the rings' crossings,
// holds every survey point in a ring as a corner, no triangle lies over
// another, each level has one record, the contours where the TIN changed
// are its level crossings and every contour vertex away from there stays.
// Ground inside both rings right at a crossing is kept only by a triangle
// standing on one of the two sides; where holding either would leave a
// point of the other ring a corner of nothing (two spikes across each
// other), some stays bare, so bare ground counts where a triangle could
// still cover it.
TEST_F(MergeSurfaceTest, RandomCrossingSurveysMergedTwiceKeepTheirGroundAndContours) {
  constexpr int kPairs = 30;
  std::mt19937_64 rng(59020);
  int pairs = 0;
  for (int attempt = 0; pairs < kPairs && attempt < 200; ++attempt) {
    // A window of its own for each pair.
    TearDown();
    SetUp();
    PlanModel& m = window->model;
    m.project_name = QStringLiteral("plan");
    m.project_folder = dir.path();
    PlanModel other;
    if (!crossing_pair(m, other, rng)) continue;
    ++pairs;
    SCOPED_TRACE(::testing::Message() << "pair " << pairs << " (attempt " << attempt << ")");
    merge_twice(other, true);
  }
  EXPECT_EQ(pairs, kPairs);
}
