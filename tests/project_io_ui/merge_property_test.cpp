// File > Merge projects judged by what a merged surface must be, on random
// pairs of surveys whose rings cross and on a project merged with its own
// copy. Every property is worked out here from its definition (polygon
// unions, exact turns, level crossings by interpolation), never from the
// repair's steps:
// - ground both TINs covered is lost only round the points where their
//   outer sides cross at no survey point, and there only where no triangle
//   on survey points could still lie on that ground;
// - the TIN is one surface over the rings: no triangle of no area, none
//   twice, none over another, every survey point in a ring a corner,
//   nothing outside the rings;
// - on the ground the merge changed, the contours are the TIN's level
//   crossings; away from it every contour vertex stays to the bit;
// - merging the same file again changes nothing;
// - all of it holds at survey coordinates as at local ones, with the same
//   bare ground.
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
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/main_window.h"
#include "contouring/contour_generation.h"
#include "contouring/segment_smoothing.h"
#include "core/diagnostic_log.h"
#include "crossing_surveys.h"
#include "dipping_outlines.h"
#include "geometry/geos_scope.h"
#include "level_segments.h"
#include "project_io/project_document.h"
#include "project_io/project_reader.h"
#include "surface/exact_orientation.h"
#include "surface/tin_build.h"
#include "surface_checks.h"
#include "window_test.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

namespace cs = karvel::testing::crossing;

// ---- triangles as values ----

using Face = TriangleCoords;  // (east, north, height) of each corner

Vec2 xy(const Face& f, std::size_t k) {
  return {f[k][0], f[k][1]};
}

// Everything is measured from a local origin: at survey coordinates
// (E 500,000 / N 6,000,000) an area or a distance computed there would
// carry errors of square millimetres. The origin lies within a factor two
// of every coordinate (or is zero), so each difference is exact: the exact
// turns are those at survey coordinates, and every vertex stays distinct
// to the bit.
Vec2 from(const Vec2& origin, double east, double north) {
  return {east - origin.x, north - origin.y};
}

Face face_of(const TinTriangle& t, const Vec2& origin = {}) {
  Face f{};
  for (std::size_t k = 0; k < 3; ++k) {
    const Vec2 p = from(origin, t.v[k]->east, t.v[k]->north);
    f[k] = {p.x, p.y, t.v[k]->height};
  }
  return f;
}

std::vector<Face> faces_of(const std::vector<TinTriangle>& tin, const Vec2& origin = {}) {
  std::vector<Face> out;
  out.reserve(tin.size());
  for (const TinTriangle& t : tin) out.push_back(face_of(t, origin));
  return out;
}

std::vector<ElevationContour> contours_from(std::vector<ElevationContour> contours, const Vec2& origin) {
  for (ElevationContour& c : contours)
    for (Polyline& l : c.polylines)
      for (Vec2& v : l) v = from(origin, v.x, v.y);
  return contours;
}

int turn_of(const Face& f) {
  return orientation_sign(xy(f, 0), xy(f, 1), xy(f, 2));
}

// A survey of one square ring: its four corners and a point inside, four
// triangles round that point, the heights on a tilted plane, the contours
// every half metre.
void square_survey(PlanModel& m, const std::array<Vec2, 4>& square, const Vec2& inner, double tilt) {
  std::vector<Point*> corners;
  const auto point = [&](const QString& name, const Vec2& p) {
    m.points.push_back(m.new_point(name, p.y, p.x, 100.0 + tilt * p.x + 0.05 * p.y));
    return m.points.back();
  };
  for (std::size_t k = 0; k < 4; ++k) corners.push_back(point(QStringLiteral("C%1").arg(k), square[k]));
  Point* c = point(QStringLiteral("I"), inner);
  for (std::size_t k = 0; k < 4; ++k) m.tin_triangles.emplace_back(corners[k], corners[(k + 1) % 4], c);
  m.completed_contours = {{corners[0], corners[1], corners[2], corners[3]}};
  m.contour_height = QStringLiteral("0.5");
  m.elevation_contours = generate_elevation_contours(m.tin_triangles, 0.5);
}

// A survey point of `m` at (e, n) and height h, named `name`.
Point* add_point(PlanModel& m, const char* name, double e, double n, double h) {
  m.points.push_back(m.new_point(QString::fromLatin1(name), n, e, h));
  return m.points.back();
}

double face_area(const Face& f) {
  return std::fabs((f[1][0] - f[0][0]) * (f[2][1] - f[0][1]) - (f[2][0] - f[0][0]) * (f[1][1] - f[0][1])) / 2.0;
}

// Corners sorted: with heights the ground a triangle stands for, without
// them the place it covers.
Face sorted_corners(Face f) {
  std::sort(f.begin(), f.end());
  return f;
}

using Place = std::array<std::pair<double, double>, 3>;

Place place_of(const Face& f) {
  Place p{};
  for (std::size_t k = 0; k < 3; ++k) p[k] = {f[k][0], f[k][1]};
  std::sort(p.begin(), p.end());
  return p;
}

// Whether two triangles share interior, exactly: neither has a side with
// the other wholly on its outer side (or on it).
bool interiors_meet(const Face& s, const Face& t) {
  const auto separated = [](const Face& p, const Face& q) {
    const int turn = turn_of(p);
    if (turn == 0) return true;
    for (std::size_t k = 0; k < 3; ++k) {
      bool all_out = true;
      for (std::size_t j = 0; j < 3; ++j)
        if (orientation_sign(xy(p, k), xy(p, (k + 1) % 3), xy(q, j)) * turn > 0) all_out = false;
      if (all_out) return true;
    }
    return false;
  };
  return !separated(s, t) && !separated(t, s);
}

// Whether `q` lies on a side of the triangle.
bool on_outline(const Face& f, const Vec2& q) {
  for (std::size_t k = 0; k < 3; ++k)
    if (orientation_sign(xy(f, k), xy(f, (k + 1) % 3), q) == 0) return true;
  return false;
}

// Whether `q` lies in the triangle or on its sides, off its corners.
bool holds(const Face& f, const Vec2& q) {
  const int turn = turn_of(f);
  if (turn == 0) return false;
  for (std::size_t k = 0; k < 3; ++k)
    if (xy(f, k) == q) return false;
  for (std::size_t k = 0; k < 3; ++k)
    if (orientation_sign(xy(f, k), xy(f, (k + 1) % 3), q) * turn < 0) return false;
  return true;
}

struct Box {
  double x0, y0, x1, y1;
};

Box box_of(const Face& f) {
  return {std::min({f[0][0], f[1][0], f[2][0]}), std::min({f[0][1], f[1][1], f[2][1]}),
          std::max({f[0][0], f[1][0], f[2][0]}), std::max({f[0][1], f[1][1], f[2][1]})};
}

// Triangles found by the cells of a 2 m grid their boxes touch.
class FaceGrid {
 public:
  explicit FaceGrid(const std::vector<Face>& faces) : faces_(faces) {
    for (std::size_t i = 0; i < faces.size(); ++i) {
      const Box b = box_of(faces[i]);
      for (long long x = cell(b.x0); x <= cell(b.x1); ++x)
        for (long long y = cell(b.y0); y <= cell(b.y1); ++y) cells_[{x, y}].push_back(i);
    }
  }
  // The triangles whose boxes, grown by `reach`, hold `p`.
  std::vector<std::size_t> near(const Vec2& p, double reach) const {
    std::vector<std::size_t> out;
    for (long long x = cell(p.x - reach); x <= cell(p.x + reach); ++x)
      for (long long y = cell(p.y - reach); y <= cell(p.y + reach); ++y) {
        const auto it = cells_.find({x, y});
        if (it == cells_.end()) continue;
        for (std::size_t i : it->second) {
          const Box b = box_of(faces_[i]);
          if (p.x >= b.x0 - reach && p.x <= b.x1 + reach && p.y >= b.y0 - reach && p.y <= b.y1 + reach)
            out.push_back(i);
        }
      }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  // The triangles whose boxes meet those of the pieces, a metre long at
  // most, of the segment a-b: a long side asks the cells it passes, not all
  // those of its box.
  std::vector<std::size_t> along(const Vec2& a, const Vec2& b) const {
    const double pieces = std::max(1.0, std::ceil(std::hypot(b.x - a.x, b.y - a.y)));
    std::vector<std::size_t> out;
    for (double k = 0.0; k < pieces; k += 1.0) {
      const Vec2 p{a.x + (b.x - a.x) * (k / pieces), a.y + (b.y - a.y) * (k / pieces)};
      const Vec2 q = k + 1.0 < pieces
                         ? Vec2{a.x + (b.x - a.x) * ((k + 1.0) / pieces), a.y + (b.y - a.y) * ((k + 1.0) / pieces)}
                         : b;
      const Box piece{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
      for (std::size_t i : near(piece)) out.push_back(i);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  // The triangles whose boxes meet `b`.
  std::vector<std::size_t> near(const Box& b) const {
    std::vector<std::size_t> out;
    for (long long x = cell(b.x0); x <= cell(b.x1); ++x)
      for (long long y = cell(b.y0); y <= cell(b.y1); ++y) {
        const auto it = cells_.find({x, y});
        if (it != cells_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
      }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

 private:
  static long long cell(double v) { return static_cast<long long>(std::floor(v / 2.0)); }
  const std::vector<Face>& faces_;
  std::map<std::pair<long long, long long>, std::vector<std::size_t>> cells_;
};

GeosScope::Geom ground_of(const GeosScope& g, const std::vector<Face>& faces) {
  std::vector<GeosScope::Geom> parts;
  for (const Face& f : faces)
    if (turn_of(f) != 0 && g.triangle_valid(f)) parts.push_back(g.triangle(f));
  return g.unite(std::move(parts));
}

GeosScope::Geom rings_of(GeosScope& g, const std::vector<Polyline>& rings) {
  std::vector<GeosScope::Geom> parts;
  for (const Polyline& r : rings) parts.push_back(g.hold(GEOSGeom_clone_r(g.h(), g.kept_polygon(r))));
  return g.unite(std::move(parts));
}

Vec2 middle_of(const GeosScope& g, const GEOSGeometry* piece) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  GEOSGeom_getXMin_r(g.h(), piece, &x0);
  GEOSGeom_getYMin_r(g.h(), piece, &y0);
  GEOSGeom_getXMax_r(g.h(), piece, &x1);
  GEOSGeom_getYMax_r(g.h(), piece, &y1);
  return {(x0 + x1) / 2.0, (y0 + y1) / 2.0};
}

double area_of(const GeosScope& g, const GEOSGeometry* piece) {
  double a = 0.0;
  GEOSArea_r(g.h(), piece, &a);
  return a;
}

// ---- level crossings ----

// Where the level `z` meets the triangle: the corners on it and the points
// where it crosses an edge (from the edge's lower end, in long double).
// A triangle wholly on the level is `flat`.
struct LevelMeet {
  bool flat = false;
  std::vector<Vec2> at;  // distinct points: two for a piece, one where it only touches
};

LevelMeet level_meet(const Face& f, double z) {
  LevelMeet m;
  if (f[0][2] == z && f[1][2] == z && f[2][2] == z) {
    m.flat = true;
    return m;
  }
  const auto keep = [&](const Vec2& p) {
    if (std::find(m.at.begin(), m.at.end(), p) == m.at.end()) m.at.push_back(p);
  };
  for (std::size_t k = 0; k < 3; ++k) {
    const auto* p = &f[k];
    const auto* q = &f[(k + 1) % 3];
    if ((*p)[2] == z) keep({(*p)[0], (*p)[1]});
    if ((*q)[2] == z) keep({(*q)[0], (*q)[1]});
    if (((*p)[2] < z && (*q)[2] > z) || ((*p)[2] > z && (*q)[2] < z)) {
      if ((*q)[2] < (*p)[2]) std::swap(p, q);
      const long double t = (static_cast<long double>(z) - (*p)[2]) / (static_cast<long double>((*q)[2]) - (*p)[2]);
      keep({static_cast<double>((*p)[0] + t * (static_cast<long double>((*q)[0]) - (*p)[0])),
            static_cast<double>((*p)[1] + t * (static_cast<long double>((*q)[1]) - (*p)[1]))});
    }
  }
  return m;
}

double to_segment(const Vec2& p, const Vec2& a, const Vec2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  const double t = len2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// How far `p` lies from the TIN's level set at `z` (infinity when no
// triangle within `reach` meets the level).
double off_level(const std::vector<Face>& tin, const FaceGrid& grid, const Vec2& p, double z, double reach) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i : grid.near(p, reach)) {
    const Face& f = tin[i];
    const LevelMeet m = level_meet(f, z);
    if (m.flat) {
      if (holds(f, p) || xy(f, 0) == p || xy(f, 1) == p || xy(f, 2) == p) return 0.0;
      for (std::size_t k = 0; k < 3; ++k) best = std::min(best, to_segment(p, xy(f, k), xy(f, (k + 1) % 3)));
    } else if (m.at.size() == 2) {
      best = std::min(best, to_segment(p, m.at[0], m.at[1]));
    } else if (m.at.size() == 1) {
      best = std::min(best, std::hypot(p.x - m.at[0].x, p.y - m.at[0].y));
    }
  }
  return best;
}

// The generator joins two ends of one level that lie within its key (0.1 m
// for surveys of this size): a stored segment may step over a crossing that
// close to its end, so its middle may stand off the level set by as much.
constexpr double kChainReach = 0.1 * 1.4142135623730951 + 1e-6;
// A stored point that is a crossing lies on the level set but for rounding.
constexpr double kOnLevel = 1e-6;

// ---- what a merge leaves, against what it started from ----

// A stored contour segment: its level and its ends, the lesser first.
using StoredSegment = std::tuple<double, std::pair<double, double>, std::pair<double, double>>;

std::set<StoredSegment> stored_segments(const std::vector<ElevationContour>& contours) {
  std::set<StoredSegment> out;
  for (const ElevationContour& c : contours)
    for (const Polyline& l : c.polylines)
      for (std::size_t k = 0; k + 1 < l.size(); ++k) {
        std::pair<double, double> a{l[k].x, l[k].y}, b{l[k + 1].x, l[k + 1].y};
        if (b < a) std::swap(a, b);
        out.insert({c.elevation, a, b});
      }
  return out;
}

// Whether a -> b lies along one of `segments` at `level`: a piece of it
// (both ends within a nanometre of it).
bool along_stored(const std::set<StoredSegment>& segments, double level, const Vec2& a, const Vec2& b) {
  constexpr double kLowest = -std::numeric_limits<double>::infinity();
  for (auto it = segments.lower_bound({level, {kLowest, kLowest}, {kLowest, kLowest}});
       it != segments.end() && std::get<0>(*it) == level; ++it) {
    const Vec2 p{std::get<1>(*it).first, std::get<1>(*it).second}, q{std::get<2>(*it).first, std::get<2>(*it).second};
    if (to_segment(a, p, q) <= 1e-9 && to_segment(b, p, q) <= 1e-9) return true;
  }
  return false;
}

struct Before {
  std::vector<Face> open_tin, file_tin;
  std::set<ContourVertex> vertices;  // the open project's and the file's
  std::set<ContourVertex> open_vertices;
  std::set<StoredSegment> open_segments, file_segments;
};

struct After {
  std::vector<Face> tin;
  std::vector<Vec2> points;
  std::vector<Polyline> old_rings, new_rings;
  std::vector<ElevationContour> contours;
};

After after_of(const PlanModel& m, std::size_t old_rings, const Vec2& origin = {}) {
  After a;
  a.tin = faces_of(m.tin_triangles, origin);
  for (const Point* p : m.points) a.points.push_back(from(origin, p->east, p->north));
  for (std::size_t i = 0; i < m.completed_contours.size(); ++i) {
    Polyline r;
    for (const Point* p : m.completed_contours[i]) r.push_back(from(origin, p->east, p->north));
    (i < old_rings ? a.old_rings : a.new_rings).push_back(r);
  }
  a.contours = contours_from(m.elevation_contours, origin);
  return a;
}

// What one merge did wrong, with figures and places.
struct Faults {
  std::vector<std::string> lines;
  double bare = 0.0;  // m2 covered before and not after
  template <typename... T>
  void add(T&&... parts) {
    std::ostringstream s;
    s.precision(10);
    (s << ... << parts);
    lines.push_back(s.str());
  }
};

// The sides of a TIN on its outline: those of one triangle only.
std::vector<std::pair<std::size_t, std::array<Vec2, 2>>> outer_sides(const std::vector<Face>& tin) {
  std::map<std::array<std::pair<double, double>, 2>, std::pair<int, std::size_t>> count;
  for (std::size_t i = 0; i < tin.size(); ++i) {
    if (turn_of(tin[i]) == 0) continue;
    for (std::size_t k = 0; k < 3; ++k) {
      std::array<std::pair<double, double>, 2> key{std::make_pair(tin[i][k][0], tin[i][k][1]),
                                                   std::make_pair(tin[i][(k + 1) % 3][0], tin[i][(k + 1) % 3][1])};
      std::sort(key.begin(), key.end());
      auto& c = count[key];
      ++c.first;
      c.second = i;
    }
  }
  std::vector<std::pair<std::size_t, std::array<Vec2, 2>>> out;
  for (const auto& [key, c] : count)
    if (c.first == 1) out.push_back({c.second, {Vec2{key[0].first, key[0].second}, Vec2{key[1].first, key[1].second}}});
  return out;
}

// Where an outer side of the open project's TIN crosses one of the file's
// at a point that is no survey point. No triangle on survey points can have
// a corner there, so round such a point some ground may stay bare.
std::vector<Vec2> crossing_points(const Before& before, const After& after) {
  const auto open_sides = outer_sides(before.open_tin);
  const auto file_sides = outer_sides(before.file_tin);
  std::vector<Vec2> out;
  for (const auto& [i, a] : open_sides)
    for (const auto& [j, b] : file_sides) {
      if (orientation_sign(a[0], a[1], b[0]) * orientation_sign(a[0], a[1], b[1]) >= 0) continue;
      if (orientation_sign(b[0], b[1], a[0]) * orientation_sign(b[0], b[1], a[1]) >= 0) continue;
      const double d = (a[1].x - a[0].x) * (b[1].y - b[0].y) - (a[1].y - a[0].y) * (b[1].x - b[0].x);
      const double u = ((b[0].x - a[0].x) * (b[1].y - b[0].y) - (b[0].y - a[0].y) * (b[1].x - b[0].x)) / d;
      const Vec2 x{a[0].x + u * (a[1].x - a[0].x), a[0].y + u * (a[1].y - a[0].y)};
      bool survey_point = false;
      for (const Vec2& p : after.points) survey_point = survey_point || std::hypot(p.x - x.x, p.y - x.y) < 1e-9;
      if (!survey_point) out.push_back(x);
    }
  return out;
}

// The project reader's longest side: 0.3 of the diagonal of the survey
// points' extent, at least 50 m. No triangle may have a longer one.
double side_limit(const std::vector<Vec2>& points) {
  if (points.empty()) return 50.0;
  double x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
  for (const Vec2& p : points)
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  return std::max(50.0, 0.3 * std::hypot(x1 - x0, y1 - y0));
}

// Whether the segment a-b meets the inside of the triangle (exactly): no
// side of the triangle has the segment wholly on its outer side or on it,
// and the segment's line leaves corners on both hands.
bool segment_meets_inside(const Vec2& a, const Vec2& b, const Face& f) {
  const int turn = turn_of(f);
  if (turn == 0) return false;
  for (std::size_t k = 0; k < 3; ++k)
    if (orientation_sign(xy(f, k), xy(f, (k + 1) % 3), a) * turn <= 0 &&
        orientation_sign(xy(f, k), xy(f, (k + 1) % 3), b) * turn <= 0)
      return false;
  int left = 0, right = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const int s = orientation_sign(a, b, xy(f, k));
    left += s > 0;
    right += s < 0;
  }
  return left > 0 && right > 0;
}

// What a triangle that could still cover bare ground keeps to: its corners
// are survey points, it lies inside the rings and on the ground both TINs
// covered before the merge, over no triangle of the TIN, holds no survey
// point off its corners and has no side over the limit. The merge refills
// the ground of the triangles it took out; ground inside a ring that no TIN
// ever covered is none of its business.
struct Fitting {
  Fitting(GeosScope& g, const After& a, const FaceGrid& tin_grid, const GeosScope::Geom& old_ground)
      : after(a), grid(tin_grid), limit(side_limit(a.points)), was(g.buffer(old_ground, kRounding)) {
    std::vector<Polyline> all = a.old_rings;
    all.insert(all.end(), a.new_rings.begin(), a.new_rings.end());
    rings = g.buffer(rings_of(g, all), 1e-9);
    in_rings = g.prepare(rings);
    // A survey point inside the TIN's ground (all round it a triangle of
    // its own) can be no corner of a triangle that lies over none: only
    // the ends of outer sides and the points in no triangle can.
    std::set<std::pair<double, double>> corners, outline;
    for (const Face& f : a.tin)
      for (const auto& c : f) corners.insert({c[0], c[1]});
    for (const auto& side : outer_sides(a.tin))
      for (const Vec2& end : side.second) outline.insert({end.x, end.y});
    for (const Vec2& p : a.points) {
      point_faces.push_back({{{p.x, p.y, 0.0}, {p.x, p.y, 0.0}, {p.x, p.y, 0.0}}});
      open.push_back(!corners.count({p.x, p.y}) || outline.count({p.x, p.y}));
    }
    points = std::make_unique<FaceGrid>(point_faces);
  }
  const After& after;
  const FaceGrid& grid;
  double limit;
  // The ground both TINs covered before the merge, grown only by the
  // rounding of the union that makes it: the generated surveys share their
  // common points at the very same positions, so no ground moves in the
  // merge's point matching, and a triangle reaching a millimetre past both
  // outer sides would cover ground neither survey measured.
  static constexpr double kRounding = 1e-6;
  GeosScope::Geom was;
  GeosScope::Geom rings;
  GeosScope::Prepared in_rings;
  std::vector<Face> point_faces;  // each survey point as a triangle of no size, to find them by place
  std::unique_ptr<FaceGrid> points;
  std::vector<char> open;  // per survey point: on the TIN's outline or in no triangle
};

// Whether some triangle on survey points could still cover part of the bare
// piece (see Fitting). Its corners lie within the side limit of the piece,
// each on the TIN's outline or in no triangle; a piece with more than
// `kMostCorners` of them counts as coverable (no corner is that wide).
bool coverable(const GeosScope& g, const GEOSGeometry* piece, const Fitting& fit) {
  constexpr std::size_t kMostCorners = 160;
  const After& after = fit.after;
  const GeosScope::Geom own = g.hold(GEOSGeom_clone_r(g.h(), piece));
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  g.bounds(own, x0, y0, x1, y1);
  std::vector<Vec2> corners;
  for (std::size_t i = 0; i < after.points.size(); ++i) {
    const Vec2& p = after.points[i];
    if (!fit.open[i] || p.x < x0 - fit.limit || p.x > x1 + fit.limit || p.y < y0 - fit.limit || p.y > y1 + fit.limit ||
        !g.prepared_contains(fit.in_rings, p.x, p.y))
      continue;
    double d = 0.0;
    if (GEOSDistance_r(g.h(), own.get(), g.point(p.x, p.y).get(), &d) == 1 && d <= fit.limit) corners.push_back(p);
  }
  std::sort(corners.begin(), corners.end(),
            [](const Vec2& a, const Vec2& b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); });
  corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
  const std::size_t n = corners.size();
  if (n > kMostCorners) return true;
  const auto holds_a_point = [&](const Face& f) {
    for (std::size_t i : fit.points->near(box_of(f)))
      if (holds(f, after.points[i])) return true;
    return false;
  };
  // The sides such a triangle may have: within the limit, through no
  // triangle's inside and past no survey point.
  std::vector<char> side(n * n, 0);
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b) {
      const Vec2 &p = corners[a], &q = corners[b];
      if (std::hypot(q.x - p.x, q.y - p.y) > fit.limit) continue;
      // Most such sides run through the TIN: their middle inside a
      // triangle tells it at the cost of one cell.
      const Vec2 middle{(p.x + q.x) / 2.0, (p.y + q.y) / 2.0};
      bool free = true;
      for (std::size_t i : fit.grid.near(middle, 0.0))
        free = free && !(holds(after.tin[i], middle) && !on_outline(after.tin[i], middle));
      if (!free) continue;
      for (std::size_t i : fit.grid.along(p, q)) free = free && !segment_meets_inside(p, q, after.tin[i]);
      for (std::size_t i : fit.points->along(p, q)) {
        const Vec2& r = after.points[i];
        const bool between = std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
                             r.y <= std::max(p.y, q.y);
        free = free && (r == p || r == q || !between || orientation_sign(p, q, r) != 0);
      }
      side[a * n + b] = side[b * n + a] = free;
    }
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b) {
      if (!side[a * n + b]) continue;
      for (std::size_t c = b + 1; c < n; ++c) {
        if (!side[a * n + c] || !side[b * n + c]) continue;
        const Face f{
            {{corners[a].x, corners[a].y, 0.0}, {corners[b].x, corners[b].y, 0.0}, {corners[c].x, corners[c].y, 0.0}}};
        if (turn_of(f) == 0 || holds_a_point(f)) continue;
        bool over = false;
        for (std::size_t k : fit.grid.near(box_of(f))) over = over || interiors_meet(f, after.tin[k]);
        if (over || !g.triangle_valid(f)) continue;
        const GeosScope::Geom tri = g.triangle(f);
        if (g.area(g.intersection(tri, own)) <= 1e-7) continue;
        if (g.area(g.difference(tri, fit.rings)) > 1e-8 || g.area(g.difference(tri, fit.was)) > 1e-8) continue;
        return true;
      }
    }
  return false;
}

// Ground lost: bare ground (covered before, not after) that reaches no
// crossing of the outer sides, or that a triangle could still cover. The
// bare ground is taken in the pieces it makes once a micrometre's cracks
// between its polygons are closed (GEOS may part one bare corner along a
// kept triangle's side it cut). A bare piece at a crossing may run on past
// the two old triangles there, along a crossed side to that side's next
// survey point: no triangulation covers that strip (see the two squares
// below), so the bound is what a triangle could still cover, not the old
// triangles' corners.
// Gives back the area of the bare ground.
double check_ground(GeosScope& g, const Before& before, const After& after, const FaceGrid& grid, Faults& faults) {
  std::vector<Face> both = before.open_tin;
  both.insert(both.end(), before.file_tin.begin(), before.file_tin.end());
  const GeosScope::Geom was = ground_of(g, both);
  const GeosScope::Geom now = ground_of(g, after.tin);
  const GeosScope::Geom bare = g.difference(was, now);
  const double bare_area = g.empty(bare) ? 0.0 : g.area(bare);
  if (bare_area <= 1e-7) return bare_area;
  const Fitting fit(g, after, grid, was);
  const std::vector<Vec2> crossings = crossing_points(before, after);
  const GeosScope::Geom joined = g.buffer(bare, 1e-6);
  double away = 0.0, covered = 0.0;
  std::size_t away_pieces = 0, covered_pieces = 0;
  Vec2 away_at{}, covered_at{};
  double away_most = 0.0, covered_most = 0.0;
  const int pieces = GEOSGetNumGeometries_r(g.h(), joined.get());
  for (int n = 0; n < pieces; ++n) {
    const GeosScope::Geom component = g.hold(GEOSGeom_clone_r(g.h(), GEOSGetGeometryN_r(g.h(), joined.get(), n)));
    const GeosScope::Geom own = g.intersection(bare, component);
    const double area = g.area(own);
    if (area <= 1e-7) continue;
    const GeosScope::Prepared near = g.prepare(component);
    bool at_crossing = false;
    for (const Vec2& x : crossings) at_crossing = at_crossing || g.prepared_contains(near, x.x, x.y);
    if (!at_crossing) {
      away += area;
      ++away_pieces;
      if (area > away_most) away_most = area, away_at = middle_of(g, own.get());
    } else if (coverable(g, own.get(), fit)) {
      covered += area;
      ++covered_pieces;
      if (area > covered_most) covered_most = area, covered_at = middle_of(g, own.get());
    }
  }
  if (away > 1e-5)
    faults.add("ground lost away from the crossings of the outer sides: ", away, " m2 in ", away_pieces,
               " pieces, the largest (", away_most, " m2) about (", away_at.x, ", ", away_at.y, ") [", crossings.size(),
               " crossings of the outer sides]");
  if (covered > 1e-5)
    faults.add("ground lost at the crossings that a triangle could cover: ", covered, " m2 in ", covered_pieces,
               " pieces, the largest (", covered_most, " m2) about (", covered_at.x, ", ", covered_at.y, ")");
  return bare_area;
}

// The bare pieces (covered before, not after) with at most `most` survey
// points on their outline where some triangle on survey points could still
// lie (see `coverable`).
std::size_t small_coverable_pieces(GeosScope& g, const Before& before, const After& after, const FaceGrid& grid,
                                   std::size_t most) {
  std::vector<Face> both = before.open_tin;
  both.insert(both.end(), before.file_tin.begin(), before.file_tin.end());
  const GeosScope::Geom was = ground_of(g, both);
  const GeosScope::Geom bare = g.difference(was, ground_of(g, after.tin));
  const Fitting fit(g, after, grid, was);
  std::size_t found = 0;
  for (int n = 0; n < GEOSGetNumGeometries_r(g.h(), bare.get()); ++n) {
    const GEOSGeometry* piece = GEOSGetGeometryN_r(g.h(), bare.get(), n);
    if (area_of(g, piece) <= 1e-7) continue;
    const GeosScope::Geom grown = g.buffer(g.hold(GEOSGeom_clone_r(g.h(), piece)), 1e-6);
    const GeosScope::Prepared near = g.prepare(grown);
    std::size_t points = 0;
    for (const Vec2& p : after.points) points += g.prepared_contains(near, p.x, p.y) ? 1 : 0;
    if (points <= most && coverable(g, piece, fit)) ++found;
  }
  return found;
}

// One surface over the rings.
void check_surface(GeosScope& g, const After& after, Faults& faults) {
  std::size_t flat = 0, twice = 0, over = 0, off_tin = 0;
  Vec2 over_at{}, off_at{};
  std::map<Place, int> places;
  for (const Face& f : after.tin) {
    if (turn_of(f) == 0) ++flat;
    if (++places[place_of(f)] == 2) ++twice;
  }
  std::vector<std::size_t> order(after.tin.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return box_of(after.tin[a]).x0 < box_of(after.tin[b]).x0; });
  for (std::size_t i = 0; i < order.size(); ++i)
    for (std::size_t j = i + 1; j < order.size() && box_of(after.tin[order[j]]).x0 < box_of(after.tin[order[i]]).x1;
         ++j)
      if (interiors_meet(after.tin[order[i]], after.tin[order[j]])) {
        if (over++ == 0) over_at = xy(after.tin[order[i]], 0);
      }
  std::vector<Polyline> rings = after.old_rings;
  rings.insert(rings.end(), after.new_rings.begin(), after.new_rings.end());
  const GeosScope::Geom ground = rings_of(g, rings);
  const GeosScope::Geom grown = g.buffer(ground, 1e-9);
  const GeosScope::Prepared in_rings = g.prepare(grown);
  std::set<std::pair<double, double>> corners;
  for (const Face& f : after.tin)
    for (const auto& c : f) corners.insert({c[0], c[1]});
  for (const Vec2& p : after.points)
    if (g.prepared_contains(in_rings, p.x, p.y) && !corners.count({p.x, p.y}))
      if (off_tin++ == 0) off_at = p;
  const double outside = g.area(g.difference(ground_of(g, after.tin), ground));
  if (flat) faults.add(flat, " triangles of no area");
  if (twice) faults.add(twice, " triangles twice");
  if (over) faults.add(over, " pairs of triangles over each other, one at (", over_at.x, ", ", over_at.y, ")");
  if (off_tin)
    faults.add(off_tin, " survey points in a ring that are no TIN corner, one at (", off_at.x, ", ", off_at.y, ")");
  if (outside > 1e-6) faults.add(outside, " m2 of triangles outside every ring");
}

// The contours against the TIN where it changed, and against what they were
// everywhere else.
void check_contours(GeosScope& g, const Before& before, const After& after, const FaceGrid& grid, Faults& faults) {
  std::map<Face, int> was, now;
  for (const std::vector<Face>* list : {&before.open_tin, &before.file_tin})
    for (const Face& f : *list) ++was[sorted_corners(f)];
  for (const Face& f : after.tin) ++now[sorted_corners(f)];
  std::vector<GeosScope::Geom> parts;
  std::vector<std::size_t> added;
  for (std::size_t i = 0; i < after.tin.size(); ++i)
    if (!was.count(sorted_corners(after.tin[i]))) {
      added.push_back(i);
      if (turn_of(after.tin[i]) != 0) parts.push_back(g.triangle(after.tin[i]));
    }
  for (const std::vector<Face>* list : {&before.open_tin, &before.file_tin})
    for (const Face& f : *list)
      if (!now.count(sorted_corners(f)) && turn_of(f) != 0) parts.push_back(g.triangle(f));
  const GeosScope::Geom changed = g.unite(std::move(parts));
  // A segment along the outline of the changed ground (a kept line that
  // steps along an edge there) is no segment over it.
  const GeosScope::Geom inner = g.buffer(changed, -kOnLevel);
  const GeosScope::Prepared on_changed = g.prepare(inner);
  // A line the generator chained may step over a crossing within its reach:
  // a vertex that near the changed ground may stand for a stretch over it.
  const GeosScope::Geom near_geom = g.buffer(changed, kChainReach);
  const GeosScope::Prepared near_changed = g.prepare(near_geom);

  // Every stored segment over the changed ground lies on the level set,
  // but for a survey's own segment over a triangle of that survey the TIN
  // kept, to the bit or cut short where that survey's changed ground
  // begins: that survey's surface did not change there, also where a
  // triangle of the other one under it went, and its lines stay as they
  // were (the generator joined their ends on its key grid, a millimetre
  // here, so they need not lie on the level set to the bit).
  std::set<Face> open_kept, file_kept;
  for (const Face& f : before.open_tin)
    if (now.count(sorted_corners(f))) open_kept.insert(sorted_corners(f));
  for (const Face& f : before.file_tin)
    if (now.count(sorted_corners(f))) file_kept.insert(sorted_corners(f));
  const auto kept_own = [&](double level, const Vec2& a, const Vec2& b) {
    std::pair<double, double> p{a.x, a.y}, q{b.x, b.y};
    if (q < p) std::swap(p, q);
    const StoredSegment s{level, p, q};
    const bool open = before.open_segments.count(s) > 0 || along_stored(before.open_segments, level, a, b);
    const bool file = before.file_segments.count(s) > 0 || along_stored(before.file_segments, level, a, b);
    if (!open && !file) return false;
    const Vec2 mid{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    for (std::size_t i : grid.near(mid, 0.0)) {
      if (!holds(after.tin[i], mid)) continue;
      const Face key = sorted_corners(after.tin[i]);
      if ((open && open_kept.count(key)) || (file && file_kept.count(key))) return true;
    }
    return false;
  };
  std::size_t off = 0;
  double off_most = 0.0;
  Vec2 off_at{};
  std::map<double, std::vector<std::array<Vec2, 2>>> segments;
  for (const ElevationContour& c : after.contours) {
    if (!std::isfinite(c.elevation)) continue;
    for (const Polyline& l : c.polylines)
      for (std::size_t k = 0; k + 1 < l.size(); ++k) {
        segments[c.elevation].push_back({l[k], l[k + 1]});
        const Vec2 mid{(l[k].x + l[k + 1].x) / 2.0, (l[k].y + l[k + 1].y) / 2.0};
        if (!g.prepared_contains(on_changed, mid.x, mid.y) || kept_own(c.elevation, l[k], l[k + 1])) continue;
        const double ends = std::max(off_level(after.tin, grid, l[k], c.elevation, kChainReach),
                                     off_level(after.tin, grid, l[k + 1], c.elevation, kChainReach));
        const double middle = off_level(after.tin, grid, mid, c.elevation, kChainReach);
        const double miss = std::max(ends > kOnLevel ? ends : 0.0, middle > kChainReach ? middle : 0.0);
        if (miss > 0.0 && off++ == 0) off_at = mid;
        off_most = std::max(off_most, std::min(miss, 1e9));
      }
  }
  // Every level crossing of a changed triangle is stored: its middle lies
  // on a stored segment of its level, within the chaining's reach (a
  // segment that steps over a crossing near its end passes the middle of
  // the crossing before it at half that distance at most).
  std::size_t missing = 0;
  Vec2 missing_at{};
  double missing_level = 0.0;
  for (std::size_t i : added) {
    const Face& f = after.tin[i];
    const double lo = std::min({f[0][2], f[1][2], f[2][2]}), hi = std::max({f[0][2], f[1][2], f[2][2]});
    for (double k = std::ceil(lo / cs::kInterval); k * cs::kInterval <= hi; k += 1.0) {
      const double z = k * cs::kInterval;
      const LevelMeet m = level_meet(f, z);
      if (m.flat || m.at.size() != 2) continue;
      const Vec2 mid{(m.at[0].x + m.at[1].x) / 2.0, (m.at[0].y + m.at[1].y) / 2.0};
      bool found = false;
      const auto it = segments.find(z);
      if (it != segments.end())
        for (const auto& s : it->second)
          if (!found && to_segment(mid, s[0], s[1]) <= kChainReach) found = true;
      if (!found && missing++ == 0) missing_at = mid, missing_level = z;
    }
  }
  // Away from the changed ground every vertex stays, to the bit.
  const std::set<ContourVertex> now_vertices = contour_vertices(after.contours);
  std::size_t went = 0, came = 0;
  Vec2 moved_at{};
  const auto away = [&](const ContourVertex& v) {
    return !g.prepared_contains(near_changed, std::get<1>(v), std::get<2>(v));
  };
  // Where both surveys hold the same triangle (corners and heights), the
  // open project's line of it stays and the file's, the same level
  // crossings, gives way to it: one surface has one line a level there.
  std::vector<Face> held_by_both;
  {
    std::set<Face> open_faces;
    for (const Face& f : before.open_tin) open_faces.insert(sorted_corners(f));
    for (const Face& f : before.file_tin)
      if (turn_of(f) != 0 && open_faces.count(sorted_corners(f))) held_by_both.push_back(f);
  }
  const FaceGrid both_grid(held_by_both);
  // So does a file line's vertex over the open project's TIN and over none
  // of the file's own triangles: a stretch the generator's chaining stepped
  // across a gap in the file's TIN, on ground that was the project's and
  // keeps its lines.
  const FaceGrid open_grid(before.open_tin), file_grid(before.file_tin);
  const auto on = [](const std::vector<Face>& tin, const FaceGrid& grid, const Vec2& p) {
    for (std::size_t i : grid.near(p, 0.0)) {
      const Face& f = tin[i];
      if (holds(f, p) || xy(f, 0) == p || xy(f, 1) == p || xy(f, 2) == p) return true;
    }
    return false;
  };
  const auto gives_way = [&](const ContourVertex& v) {
    if (before.open_vertices.count(v)) return false;
    const Vec2 p{std::get<1>(v), std::get<2>(v)};
    return on(held_by_both, both_grid, p) || (on(before.open_tin, open_grid, p) && !on(before.file_tin, file_grid, p));
  };
  for (const ContourVertex& v : before.vertices)
    if (away(v) && !now_vertices.count(v) && !gives_way(v) && went++ == 0) moved_at = {std::get<1>(v), std::get<2>(v)};
  for (const ContourVertex& v : now_vertices)
    if (away(v) && !before.vertices.count(v) && came++ == 0) moved_at = {std::get<1>(v), std::get<2>(v)};
  if (off)
    faults.add(off, " contour segments on changed ground off the TIN's level set (up to ", off_most, " m), one at (",
               off_at.x, ", ", off_at.y, ")");
  if (missing)
    faults.add(missing, " level crossings of changed triangles no contour follows, one at level ", missing_level,
               " at (", missing_at.x, ", ", missing_at.y, ")");
  if (went + came)
    faults.add(went, " contour vertices away from changed ground gone and ", came, " come, one at (", moved_at.x, ", ",
               moved_at.y, ")");
}

Faults merge_faults(const Before& before, const After& after) {
  Faults faults;
  GeosScope g;
  const FaceGrid grid(after.tin);
  check_surface(g, after, faults);
  faults.bare = check_ground(g, before, after, grid, faults);
  check_contours(g, before, after, grid, faults);
  return faults;
}

// What a second merge of the same file changed: the TIN as a multiset of
// triangles, the contours record by record (each record's lines in any
// order, every vertex to the bit).
// Triangles of `a` not in `b` and of `b` not in `a`, as multisets.
std::pair<std::size_t, std::size_t> tin_difference(const std::vector<Face>& a, const std::vector<Face>& b) {
  std::map<Face, int> count;
  for (const Face& f : a) ++count[sorted_corners(f)];
  for (const Face& f : b) --count[sorted_corners(f)];
  std::size_t gone = 0, come = 0;
  for (const auto& [f, n] : count) (n > 0 ? gone : come) += static_cast<std::size_t>(std::abs(n));
  return {gone, come};
}

Faults second_merge_faults(const After& first, const After& second) {
  Faults faults;
  const auto [gone, come] = tin_difference(first.tin, second.tin);
  if (gone + come) faults.add("the second merge took out ", gone, " triangles and put in ", come);
  const auto records = [](const std::vector<ElevationContour>& list) {
    std::vector<std::tuple<double, bool, std::vector<Polyline>>> out;
    for (const ElevationContour& c : list) {
      std::vector<Polyline> lines = c.polylines;
      std::sort(lines.begin(), lines.end(), [](const Polyline& a, const Polyline& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const Vec2& p, const Vec2& q) {
          return std::tie(p.x, p.y) < std::tie(q.x, q.y);
        });
      });
      out.emplace_back(c.elevation, c.thick, std::move(lines));
    }
    return out;
  };
  const auto a = records(first.contours), b = records(second.contours);
  std::size_t differ = 0;
  double level = 0.0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) {
      if (differ++ == 0) level = i < a.size() ? std::get<0>(a[i]) : std::get<0>(b[i]);
    }
  if (differ)
    faults.add("the second merge changed ", differ, " contour records (of ", a.size(), " then ", b.size(),
               "), the first at level ", level);
  return faults;
}

// Every survey point and contour vertex moved by `by`.
void move_survey(PlanModel& m, const Vec2& by) {
  for (Point* p : m.points) {
    p->east += by.x;
    p->north += by.y;
  }
  for (ElevationContour& c : m.elevation_contours)
    for (Polyline& l : c.polylines)
      for (Vec2& v : l) v = {v.x + by.x, v.y + by.y};
}

class MergeProperty : public WindowTest {
 protected:
  // A window of its own, its project open and empty.
  PlanModel& fresh_project() {
    TearDown();
    SetUp();
    PlanModel& m = window->model;
    m.project_name = QStringLiteral("plan");
    m.project_folder = dir.path();
    return m;
  }
  // A generated pair of crossing surveys: the first the open project (in a
  // window of its own), the second `other`; false when the generator gave
  // none this time.
  bool fresh_pair(cs::Generator& gen, PlanModel& other, cs::PairLook& look) {
    PlanModel& m = fresh_project();
    if (!cs::crossing_pair(m, other, gen, look)) return false;
    other.project_name = QStringLiteral("other");
    return true;
  }
  // File > Merge projects with `text` as the chosen file; false when the
  // merge did not report success.
  bool merge(const std::string& text) {
    const QString path = dir.filePath(QStringLiteral("other.json"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(text.data(), static_cast<qint64>(text.size()));
    f.close();
    window->update_menu_state();
    prompts.log.clear();
    prompts.files.push_back(path);
    window->action(QStringLiteral("file.merge"))->trigger();
    return prompts.of_kind(QStringLiteral("information")).size() == 1 &&
           prompts.of_kind(QStringLiteral("critical")).empty();
  }
  // The open project and the file before a merge of `file`.
  Before before_merge(const PlanModel& file, const Vec2& origin = {}) {
    Before b;
    b.open_tin = faces_of(window->model.tin_triangles, origin);
    b.file_tin = faces_of(file.tin_triangles, origin);
    const std::vector<ElevationContour> open_lines = contours_from(window->model.elevation_contours, origin);
    const std::vector<ElevationContour> file_lines = contours_from(file.elevation_contours, origin);
    b.vertices = contour_vertices(open_lines);
    b.open_vertices = b.vertices;
    b.open_segments = stored_segments(open_lines);
    b.file_segments = stored_segments(file_lines);
    for (const ContourVertex& v : contour_vertices(file_lines)) b.vertices.insert(v);
    return b;
  }
};

}  // namespace

// Forty-eight random pairs of surveys whose rings cross, the file merged
// into the open project through File > Merge projects and then merged
// again; then the same two surveys moved so that the generator's centre
// lies at E 512,345.678 / N 6,123,456.789, merged twice the same way. Each
// merge is judged against what it started from, at survey coordinates as
// at local ones, and leaves the same bare ground in both places (to a
// square millimetre: moving the points rounds them by a nanometre). A pair
// that fails reports what it is made of and every fault with its figures.
TEST_F(MergeProperty, RandomCrossingSurveysMergedTwiceKeepOneSurfaceAndItsContours) {
  constexpr int kPairs = 48;
  constexpr double kSameBare = 1e-6;  // m2
  const Vec2 to_survey{512345.678 - 500.0, 6123456.789 - 500.0};
  cs::Generator gen(20261216);
  int pairs = 0, failed = 0;
  for (int attempt = 0; pairs < kPairs && attempt < 400; ++attempt) {
    PlanModel other;
    cs::PairLook look;
    if (!fresh_pair(gen, other, look)) continue;
    ++pairs;
    const std::string open_text = saved_text(window->model), local_file = saved_text(other);
    std::ostringstream what;
    what << "pair " << pairs << " (attempt " << attempt << "): " << cs::shape_name(look.first) << " and "
         << cs::shape_name(look.second) << ", " << look.how << ", heights on levels " << look.rounded_first << "/"
         << look.rounded_second << ", " << window->model.points.size() << "+" << other.points.size() << " points, "
         << look.shared << " at the same positions";
    std::vector<std::string> report;
    std::array<double, 2> local_bare{};
    for (const bool at_survey : {false, true}) {
      const Vec2 origin = at_survey ? to_survey : Vec2{};
      PlanModel read;
      read_project_document(local_file, dir.path(), read);
      std::string file = local_file;
      if (at_survey) {
        PlanModel& open = fresh_project();
        read_project_document(open_text, dir.path(), open);
        open.project_name = QStringLiteral("plan");
        open.project_folder = dir.path();
        move_survey(open, to_survey);
        move_survey(read, to_survey);
        file = saved_text(read);
      }
      PlanModel& m = window->model;
      const std::string where = at_survey ? " at survey coordinates: " : ": ";
      After first;
      for (int round = 1; round <= 2; ++round) {
        const std::string name = (round == 1 ? "first merge" : "second merge") + where;
        const Before before = before_merge(read, origin);
        const std::size_t old_rings = m.completed_contours.size();
        if (!merge(file)) {
          report.push_back(name + "did not succeed");
          break;
        }
        const After after = after_of(m, old_rings, origin);
        Faults f = merge_faults(before, after);
        if (round == 1) {
          first = after;
        } else {
          const Faults again = second_merge_faults(first, after);
          f.lines.insert(f.lines.end(), again.lines.begin(), again.lines.end());
        }
        const std::size_t r = static_cast<std::size_t>(round - 1);
        if (!at_survey)
          local_bare[r] = f.bare;
        else if (std::fabs(f.bare - local_bare[r]) > kSameBare)
          f.add(f.bare, " m2 bare, ", local_bare[r], " m2 at local coordinates");
        for (const std::string& line : f.lines) report.push_back(name + line);
      }
    }
    if (!report.empty()) {
      ++failed;
      std::string text = what.str();
      for (const std::string& line : report) text += "\n  " + line;
      ADD_FAILURE() << text;
    }
  }
  EXPECT_EQ(pairs, kPairs);
  EXPECT_EQ(failed, 0);
}

// The same pair merged twice, the second time with the memory laid out
// otherwise (blocks of random sizes held meanwhile): the surface must not
// depend on where the refill's triangulation lay. Pairs with several
// crossings of their outer sides, whose numbering once followed the
// addresses of the triangulation's faces.
TEST_F(MergeProperty, AMergeMadeAgainGivesTheSameTinWhereverTheMemoryLies) {
  cs::Generator gen(20261216);
  std::mt19937 rng(5);
  std::size_t compared = 0;
  for (int attempt = 0; compared < 12 && attempt < 100; ++attempt) {
    PlanModel open, other;
    cs::PairLook look;
    if (!cs::crossing_pair(open, other, gen, look)) continue;
    ++compared;
    open.project_name = QStringLiteral("plan");
    other.project_name = QStringLiteral("other");
    const std::string open_text = saved_text(open), file = saved_text(other);
    std::vector<std::vector<Face>> tins;
    std::vector<std::unique_ptr<char[]>> held;
    for (int round = 0; round < 2; ++round) {
      if (round == 1)
        for (int k = 0; k < 4000; ++k) {
          held.emplace_back(new char[1 + rng() % 3000]);
          if (rng() % 3 == 0) held[rng() % held.size()].reset();
        }
      PlanModel& m = fresh_project();
      read_project_document(open_text, dir.path(), m);
      m.project_name = QStringLiteral("plan");
      m.project_folder = dir.path();
      ASSERT_TRUE(merge(file)) << "pair " << compared;
      tins.push_back(faces_of(m.tin_triangles));
    }
    EXPECT_TRUE(tins[0] == tins[1]) << "pair " << compared << " (" << cs::shape_name(look.first) << " and "
                                    << cs::shape_name(look.second) << ", " << look.how << ")";
  }
  EXPECT_EQ(compared, 12u);
}

// Where the merge leaves ground bare at crossings of the outer sides, it
// covers again what any single triangle on survey points still can: in
// twelve generated pairs, no bare piece with up to 24 survey points on its
// outline may still take a triangle that lies over no other and holds no
// survey point, after the first merge or the second (also where the bare
// ground round several crossings was one piece before the covering again).
TEST_F(MergeProperty, BarePiecesAtCrossingsTakeEveryTriangleThatStillFits) {
  cs::Generator gen(20261216);
  int pairs = 0;
  for (int attempt = 0; pairs < 12 && attempt < 100; ++attempt) {
    PlanModel other;
    cs::PairLook look;
    if (!fresh_pair(gen, other, look)) continue;
    ++pairs;
    SCOPED_TRACE("pair " + std::to_string(pairs));
    const std::string file = saved_text(other);
    PlanModel read;
    read_project_document(file, dir.path(), read);
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round == 1 ? "first merge" : "second merge");
      const Before before = before_merge(read);
      const std::size_t old_rings = window->model.completed_contours.size();
      ASSERT_TRUE(merge(file));
      const After after = after_of(window->model, old_rings);
      GeosScope g;
      EXPECT_EQ(small_coverable_pieces(g, before, after, FaceGrid(after.tin), 24), 0u);
    }
  }
  EXPECT_EQ(pairs, 12);
}

// Generated pairs merged, then the same file merged again: the file then
// brings no survey point, and no ground the first merge could cover, so the
// second merge changes nothing, neither the TIN nor any contour record
// (the file's lines that run off its own ground by the chaining do not come
// back either).
TEST_F(MergeProperty, AFileMergedAgainChangesNothing) {
  cs::Generator gen(20261216);
  std::size_t pairs = 0;
  for (int attempt = 0; pairs < 24 && attempt < 200; ++attempt) {
    PlanModel other;
    cs::PairLook look;
    if (!fresh_pair(gen, other, look)) continue;
    PlanModel& m = window->model;
    ++pairs;
    const std::string file = saved_text(other);
    const std::size_t rings = m.completed_contours.size();
    ASSERT_TRUE(merge(file)) << "pair " << pairs;
    const After first = after_of(m, rings);
    ASSERT_TRUE(merge(file)) << "pair " << pairs;
    const Faults changed = second_merge_faults(first, after_of(m, rings));
    std::string text;
    for (const std::string& line : changed.lines) text += "\n  " + line;
    EXPECT_TRUE(changed.lines.empty()) << "pair " << pairs << " (" << cs::shape_name(look.first) << " and "
                                       << cs::shape_name(look.second) << ", " << look.how << ")" << text;
  }
  EXPECT_EQ(pairs, 24u);
}

// A file triangle on the project's points only, whose middle lies on the
// project's ground but which reaches over a notch in it, brings that
// ground: the project's ring is a 20 x 10 m rectangle with a notch from its
// north side down to (10, 2); the file is the whole rectangle on the same
// five points. The merged TIN covers the rectangle, the notch with it, and
// no triangle lies over another.
TEST_F(MergeProperty, AFileTriangleOnTheProjectsPointsReachingOverANotchBringsItsGround) {
  const auto survey = [](PlanModel& m, bool notched) {
    Point* sw = add_point(m, "SW", 0.0, 0.0, 100.2);
    Point* se = add_point(m, "SE", 20.0, 0.0, 101.3);
    Point* ne = add_point(m, "NE", 20.0, 10.0, 102.1);
    Point* notch = add_point(m, "N", 10.0, 2.0, 100.9);
    Point* nw = add_point(m, "NW", 0.0, 10.0, 101.7);
    if (notched) {
      m.tin_triangles = {TinTriangle(sw, se, notch), TinTriangle(se, ne, notch), TinTriangle(sw, notch, nw)};
      m.completed_contours = {{sw, se, ne, notch, nw}};
    } else {
      m.tin_triangles = {TinTriangle(sw, se, nw), TinTriangle(se, ne, nw)};
      m.completed_contours = {{sw, se, ne, nw}};
    }
    m.contour_height = QStringLiteral("0.5");
    m.elevation_contours = generate_elevation_contours(m.tin_triangles, 0.5);
  };
  PlanModel& m = fresh_project();
  survey(m, true);
  PlanModel other;
  survey(other, false);
  other.project_name = QStringLiteral("other");
  ASSERT_TRUE(merge(saved_text(other)));
  const std::vector<Face> tin = faces_of(m.tin_triangles);
  double area = 0.0;
  for (const Face& f : tin) area += face_area(f);
  EXPECT_NEAR(area, 200.0, 1e-9);
  for (std::size_t i = 0; i < tin.size(); ++i)
    for (std::size_t j = i + 1; j < tin.size(); ++j) EXPECT_FALSE(interiors_meet(tin[i], tin[j])) << i << " " << j;
}

// A project merged with an identical copy of itself, some of its contour
// lines smoothed by hand before it was saved: every triangle of the copy is
// one of the project's, so the TIN stays as it was, and so does every
// contour vertex, the smoothed stretches with them.
TEST_F(MergeProperty, AProjectMergedWithItsOwnCopyKeepsItsTinAndEveryContourVertex) {
  for (const cs::Shape shape : {cs::Shape::radial, cs::Shape::comb, cs::Shape::star}) {
    SCOPED_TRACE(cs::shape_name(shape));
    PlanModel& m = fresh_project();
    cs::Generator gen(7 + static_cast<std::uint64_t>(shape));
    ASSERT_TRUE(
        cs::make_survey(m, gen, cs::moved(gen.ring(shape, false), {500.0, 500.0}), QStringLiteral("A"), {}, 0.4));
    // An arc through a point 0.3 m beside the middle of the longest line of
    // every other level, by the smoothing tool's command.
    std::size_t smoothed = 0;
    for (std::size_t r = 0; r < m.elevation_contours.size() && smoothed < 8; r += 2) {
      const std::vector<Polyline>& lines = m.elevation_contours[r].polylines;
      std::size_t longest = 0;
      for (std::size_t i = 1; i < lines.size(); ++i)
        if (lines[i].size() > lines[longest].size()) longest = i;
      if (lines.empty() || lines[longest].size() < 8) continue;
      const Polyline& l = lines[longest];
      const Vec2 a = l[1], b = l[l.size() - 2], mid = l[l.size() / 2], next = l[l.size() / 2 + 1];
      const double len = std::hypot(next.x - mid.x, next.y - mid.y);
      if (len <= 0.0) continue;
      const Vec2 h{mid.x - (next.y - mid.y) / len * 0.3, mid.y + (next.x - mid.x) / len * 0.3};
      const int level = static_cast<int>(r), line = static_cast<int>(longest);
      SegmentSmoothing s = plan_segment_smoothing(m, {level, line, a}, {level, line, b}, h, 0);
      if (s.outcome == SegmentSmoothing::Outcome::command && window->history.execute_command(std::move(s.command)))
        ++smoothed;
    }
    ASSERT_GE(smoothed, 3u);
    const std::vector<Face> tin = faces_of(m.tin_triangles);
    const std::set<ContourVertex> vertices = contour_vertices(m.elevation_contours);
    // The smoothed lines hold points off the level set: the generator's
    // lines are not all there is.
    std::size_t off = 0;
    const FaceGrid grid(tin);
    for (const ContourVertex& v : vertices)
      if (off_level(tin, grid, {std::get<1>(v), std::get<2>(v)}, std::get<0>(v), kChainReach) > 0.01) ++off;
    ASSERT_GT(off, 0u);

    ASSERT_TRUE(merge(saved_text(m)));
    const auto [gone, come] = tin_difference(tin, faces_of(m.tin_triangles));
    EXPECT_EQ(gone, 0u) << "triangles taken out";
    EXPECT_EQ(come, 0u) << "triangles put in";
    const std::set<ContourVertex> now = contour_vertices(m.elevation_contours);
    std::size_t went = 0, came = 0;
    for (const ContourVertex& v : vertices) went += now.count(v) ? 0 : 1;
    for (const ContourVertex& v : now) came += vertices.count(v) ? 0 : 1;
    EXPECT_EQ(went, 0u) << "contour vertices gone";
    EXPECT_EQ(came, 0u) << "contour vertices come";
  }
}

// A line lying along the TIN's outer side, its middle a millimetre outside
// it (as smoothing or a file's rounding leaves such a line), lies over no
// triangle, so no cut on the file's triangles reaches it. Merged with a
// copy of itself, or with a copy whose line runs the other way, the project
// keeps each record as it was: a file line the record holds already, either
// way round, is not added a second time.
TEST_F(MergeProperty, AFileLineTheRecordHoldsAlreadyIsNotAddedAgain) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "the copy's line reversed" : "the copy as it is");
    const auto survey = [](PlanModel& m, bool turn_line) {
      Point* sw = add_point(m, "SW", 0.0, 0.0, 100.0);
      Point* se = add_point(m, "SE", 10.0, 0.0, 100.0);
      Point* ne = add_point(m, "NE", 10.0, 10.0, 101.3);
      Point* nw = add_point(m, "NW", 0.0, 10.0, 101.1);
      m.tin_triangles = {TinTriangle(sw, se, nw), TinTriangle(se, ne, nw)};
      m.completed_contours = {{sw, se, ne, nw}};
      m.contour_height = QStringLiteral("0.5");
      m.elevation_contours = generate_elevation_contours(m.tin_triangles, 0.5);
      Polyline along{{0.0, 0.0}, {5.0, -0.001}, {10.0, 0.0}};
      if (turn_line) std::reverse(along.begin(), along.end());
      ElevationContour level;
      level.elevation = 100.0;
      level.polylines = {along};
      auto at = std::find_if(m.elevation_contours.begin(), m.elevation_contours.end(),
                             [](const ElevationContour& c) { return c.elevation == 100.0; });
      if (at == m.elevation_contours.end())
        m.elevation_contours.insert(m.elevation_contours.begin(), level);
      else
        at->polylines = {along};
    };
    PlanModel& m = fresh_project();
    survey(m, false);
    PlanModel other;
    survey(other, reversed);
    other.project_name = QStringLiteral("other");
    const std::vector<ElevationContour> before = m.elevation_contours;
    ASSERT_TRUE(merge(saved_text(other)));
    ASSERT_EQ(m.elevation_contours.size(), before.size());
    for (std::size_t r = 0; r < before.size(); ++r) {
      EXPECT_EQ(m.elevation_contours[r].elevation, before[r].elevation);
      EXPECT_EQ(m.elevation_contours[r].polylines, before[r].polylines) << "level " << before[r].elevation;
    }
  }
}

// A file whose triangles on a kite of the project's points bring nothing
// the project lacks: the project's kite is split along its long diagonal,
// which a Delaunay refill would turn, and its lines are bent a millimetre
// at every segment's middle, as hand smoothing leaves them. The file splits
// the kite the same way (both surveys hold those triangles; in one case it
// gives a corner another height, which the project's point keeps) or along
// the other diagonal (its triangles lie on the project's ground, on the
// project's points). Every way the merge keeps the project's kite and its
// lines as they are, adds the file's tail beside it, and none of the
// file's lines over the kite.
TEST_F(MergeProperty, WhereTheFileBringsNothingTheProjectsSurfaceStays) {
  struct Case {
    const char* name;
    bool turned;
    double d_height;
  };
  const auto survey = [](PlanModel& m, bool with_tail, bool turned, double d_height) {
    Point* a = add_point(m, "A", 0.0, 0.0, 100.2);
    Point* b = add_point(m, "B", 10.0, -1.0, 101.3);
    Point* c = add_point(m, "C", 20.0, 0.0, 102.1);
    Point* d = add_point(m, "D", 10.0, 1.0, d_height);
    if (turned)
      m.tin_triangles = {TinTriangle(a, b, d), TinTriangle(b, c, d)};
    else
      m.tin_triangles = {TinTriangle(a, b, c), TinTriangle(a, c, d)};
    if (!with_tail) {
      m.completed_contours = {{a, b, c, d}};
      return;
    }
    Point* e = add_point(m, "E", 10.0, -6.0, 100.7);
    m.tin_triangles.emplace_back(a, e, b);
    m.tin_triangles.emplace_back(e, c, b);
    m.completed_contours = {{a, e, c, d}};
  };
  const auto contoured = [](PlanModel& m, bool bent) {
    m.contour_height = QStringLiteral("0.5");
    m.elevation_contours = generate_elevation_contours(m.tin_triangles, 0.5);
    if (!bent) return;
    for (ElevationContour& c : m.elevation_contours)
      for (Polyline& line : c.polylines) {
        Polyline out;
        for (std::size_t k = 0; k < line.size(); ++k) {
          if (k > 0) out.push_back({(line[k - 1].x + line[k].x) / 2.0 + 1e-3, (line[k - 1].y + line[k].y) / 2.0});
          out.push_back(line[k]);
        }
        line = out;
      }
  };
  for (const Case& c : {Case{"the file's kite the same", false, 103.4}, Case{"the file's kite turned", true, 103.4},
                        Case{"the file's kite the same, a corner higher", false, 103.9}}) {
    SCOPED_TRACE(c.name);
    PlanModel& m = fresh_project();
    survey(m, false, false, 103.4);
    contoured(m, true);
    const std::vector<ElevationContour> own_lines = m.elevation_contours;
    PlanModel other;
    survey(other, true, c.turned, c.d_height);
    contoured(other, false);
    other.project_name = QStringLiteral("other");
    ASSERT_TRUE(merge(saved_text(other)));
    std::map<Place, int> places;
    for (const Face& f : faces_of(m.tin_triangles)) ++places[place_of(f)];
    const auto count = [&](Vec2 p, Vec2 q, Vec2 r) {
      Place key{{{p.x, p.y}, {q.x, q.y}, {r.x, r.y}}};
      std::sort(key.begin(), key.end());
      return places.count(key) ? places.at(key) : 0;
    };
    EXPECT_EQ(count({0, 0}, {10, -1}, {20, 0}), 1);
    EXPECT_EQ(count({0, 0}, {20, 0}, {10, 1}), 1);
    EXPECT_EQ(count({0, 0}, {10, -6}, {10, -1}), 1);
    EXPECT_EQ(count({10, -6}, {20, 0}, {10, -1}), 1);
    EXPECT_EQ(m.tin_triangles.size(), 4u);
    // Over the kite the project's lines stay, once, bent as they were; of
    // the file's only those over its tail come in.
    std::map<StoredSegment, int> segments;
    for (const ElevationContour& e : m.elevation_contours)
      for (const Polyline& l : e.polylines)
        for (std::size_t k = 0; k + 1 < l.size(); ++k) {
          std::pair<double, double> p{l[k].x, l[k].y}, q{l[k + 1].x, l[k + 1].y};
          if (q < p) std::swap(p, q);
          ++segments[{e.elevation, p, q}];
        }
    const std::set<StoredSegment> own = stored_segments(own_lines);
    for (const StoredSegment& s : own) EXPECT_EQ(segments[s], 1) << "at level " << std::get<0>(s);
    for (const StoredSegment& s : stored_segments(other.elevation_contours)) {
      const double y = (std::get<1>(s).second + std::get<2>(s).second) / 2.0;
      if (!own.count(s) && y > 0.0) EXPECT_EQ(segments[s], 0) << "at level " << std::get<0>(s);
    }
  }
}

// Two squares whose outer sides cross at no survey point: at each crossing
// a triangle of one survey stays while one of the other's under it goes.
// The kept triangle's surface did not change, so its lines keep every
// vertex away from the ground that went (as the generator drew them, or
// bent a millimetre at every segment's middle, as hand smoothing leaves
// them), and the contours on the changed ground are the TIN's crossings.
TEST_F(MergeProperty, AtACrossingAKeptTriangleKeepsItsLinesAwayFromTheGroundThatWent) {
  for (const bool bent : {false, true}) {
    SCOPED_TRACE(bent ? "lines bent by hand" : "lines as drawn");
    const auto survey = [&](PlanModel& m, const std::array<Vec2, 4>& square, const Vec2& inner, double tilt) {
      square_survey(m, square, inner, tilt);
      if (!bent) return;
      for (ElevationContour& c : m.elevation_contours)
        for (Polyline& l : c.polylines) {
          Polyline with;
          for (std::size_t k = 0; k + 1 < l.size(); ++k) {
            const Vec2 a = l[k], b = l[k + 1];
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            with.push_back(a);
            if (len > 0.0)
              with.push_back(
                  {(a.x + b.x) / 2.0 - (b.y - a.y) / len * 1e-3, (a.y + b.y) / 2.0 + (b.x - a.x) / len * 1e-3});
          }
          with.push_back(l.back());
          l = std::move(with);
        }
    };
    PlanModel& m = fresh_project();
    survey(m, {{{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}}}, {3.0, 9.0}, 0.1);
    PlanModel other;
    survey(other, {{{4.0, 6.0}, {14.0, 6.0}, {14.0, 16.0}, {4.0, 16.0}}}, {5.0, 12.0}, 0.2);
    other.project_name = QStringLiteral("other");
    const std::string file = saved_text(other);
    PlanModel read;
    read_project_document(file, dir.path(), read);
    const Before before = before_merge(read);
    const std::size_t old_rings = m.completed_contours.size();
    ASSERT_TRUE(merge(file));
    const After after = after_of(m, old_rings);
    // A kept triangle lies over one that went.
    std::size_t kept_over = 0;
    {
      std::set<Face> now;
      for (const Face& f : after.tin) now.insert(sorted_corners(f));
      for (const std::vector<Face>* kept_side : {&before.open_tin, &before.file_tin})
        for (const std::vector<Face>* gone_side : {&before.open_tin, &before.file_tin})
          for (const Face& k : *kept_side)
            for (const Face& r : *gone_side)
              if (now.count(sorted_corners(k)) && !now.count(sorted_corners(r)) && interiors_meet(k, r)) ++kept_over;
    }
    ASSERT_GT(kept_over, 0u);
    GeosScope g;
    Faults faults;
    check_contours(g, before, after, FaceGrid(after.tin), faults);
    for (const std::string& line : faults.lines) ADD_FAILURE() << line;
  }
}

// Two surveys whose outer sides cross at two points no survey point lies
// on: the open project a 10 m square with a point near its north side, the
// file a 10 m square reaching over its north-east corner with a point near
// its west side. At a crossing no triangle on survey points can have a
// corner, so some ground there stays bare whatever the triangulation; the
// merge must lose no more than that. The most the two squares' ten points
// can cover is found here by trying every set of triangles on them that lie
// on the ground, hold no other point and lie over none of the others.
TEST_F(MergeProperty, AtCrossingsOfTheOuterSidesTheMergeLosesOnlyWhatNoTrianglesCouldCover) {
  const std::array<Vec2, 4> near_square{{{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}}};
  const std::array<Vec2, 4> far_square{{{4.0, 6.0}, {14.0, 6.0}, {14.0, 16.0}, {4.0, 16.0}}};
  PlanModel& m = fresh_project();
  square_survey(m, near_square, {3.0, 9.0}, 0.1);
  PlanModel other;
  square_survey(other, far_square, {5.0, 12.0}, 0.2);
  other.project_name = QStringLiteral("other");
  std::vector<Vec2> points;
  for (const Point* p : m.points) points.push_back({p->east, p->north});
  for (const Point* p : other.points) points.push_back({p->east, p->north});
  ASSERT_TRUE(merge(saved_text(other)));

  GeosScope g;
  const std::vector<Face> tin = faces_of(m.tin_triangles);
  const auto box = [&](const std::array<Vec2, 4>& s) {
    std::vector<GeosScope::Geom> halves;
    halves.push_back(g.triangle(Face{{{s[0].x, s[0].y, 0.0}, {s[1].x, s[1].y, 0.0}, {s[2].x, s[2].y, 0.0}}}));
    halves.push_back(g.triangle(Face{{{s[0].x, s[0].y, 0.0}, {s[2].x, s[2].y, 0.0}, {s[3].x, s[3].y, 0.0}}}));
    return g.unite(std::move(halves));
  };
  std::vector<GeosScope::Geom> squares;
  squares.push_back(box(near_square));
  squares.push_back(box(far_square));
  const GeosScope::Geom ground = g.unite(std::move(squares));
  // Every triangle on the points that lies on the ground and holds no other
  // point.
  std::vector<Face> fitting;
  for (std::size_t a = 0; a < points.size(); ++a)
    for (std::size_t b = a + 1; b < points.size(); ++b)
      for (std::size_t c = b + 1; c < points.size(); ++c) {
        const Face f{
            {{points[a].x, points[a].y, 0.0}, {points[b].x, points[b].y, 0.0}, {points[c].x, points[c].y, 0.0}}};
        if (turn_of(f) == 0 || g.area(g.difference(g.triangle(f), ground)) > 1e-9) continue;
        bool empty = true;
        for (const Vec2& p : points) empty = empty && !holds(f, p);
        if (empty) fitting.push_back(f);
      }
  // The most a set of them that lie over none of each other can cover,
  // each counted by `weight`.
  const auto most = [&](const std::function<double(const Face&)>& weight) {
    std::vector<std::pair<double, std::size_t>> by_weight;
    for (std::size_t i = 0; i < fitting.size(); ++i) by_weight.emplace_back(weight(fitting[i]), i);
    std::sort(by_weight.rbegin(), by_weight.rend());
    double best = 0.0, left = 0.0;
    for (const auto& w : by_weight) left += w.first;
    std::vector<std::size_t> chosen;
    const std::function<void(std::size_t, double, double)> search = [&](std::size_t i, double got, double rest) {
      if (got + rest <= best + 1e-9) return;
      if (i == by_weight.size()) {
        best = got;
        return;
      }
      const auto [w, k] = by_weight[i];
      bool free = true;
      for (std::size_t j : chosen) free = free && !interiors_meet(fitting[k], fitting[j]);
      if (free) {
        chosen.push_back(k);
        search(i + 1, got + w, rest - w);
        chosen.pop_back();
      }
      search(i + 1, got, rest - w);
    };
    search(0, 0.0, left);
    return best;
  };
  const double best = most(face_area);
  ASSERT_NEAR(best, 164.0, 1e-9);  // of the 176 m2 both squares cover
  // Not even the ground outside the old triangles at the crossings (each
  // outside the other survey's square) can be covered whole: a strip along
  // a crossed side runs on past them to that side's next survey point.
  {
    const auto part = [&](const Face& f, const std::array<Vec2, 4>& s) { return g.difference(g.triangle(f), box(s)); };
    std::vector<GeosScope::Geom> at_crossings;
    at_crossings.push_back(part(Face{{{10.0, 10.0, 0.0}, {0.0, 10.0, 0.0}, {3.0, 9.0, 0.0}}}, far_square));
    at_crossings.push_back(part(Face{{{10.0, 0.0, 0.0}, {10.0, 10.0, 0.0}, {3.0, 9.0, 0.0}}}, far_square));
    at_crossings.push_back(part(Face{{{4.0, 16.0, 0.0}, {4.0, 6.0, 0.0}, {5.0, 12.0, 0.0}}}, near_square));
    at_crossings.push_back(part(Face{{{4.0, 6.0, 0.0}, {14.0, 6.0, 0.0}, {5.0, 12.0, 0.0}}}, near_square));
    const GeosScope::Geom beyond = g.difference(ground, g.unite(std::move(at_crossings)));
    const double most_beyond = most([&](const Face& f) { return g.area(g.intersection(g.triangle(f), beyond)); });
    EXPECT_LT(most_beyond, g.area(beyond) - 0.1);
  }
  double covered = 0.0;
  for (const Face& f : tin) covered += face_area(f);
  EXPECT_NEAR(covered, best, 1e-9);
  for (std::size_t i = 0; i < tin.size(); ++i)
    for (std::size_t j = i + 1; j < tin.size(); ++j) EXPECT_FALSE(interiors_meet(tin[i], tin[j])) << i << " " << j;
  std::set<std::pair<double, double>> corners;
  for (const Face& f : tin)
    for (const auto& c : f) corners.insert({c[0], c[1]});
  for (const Vec2& p : points) EXPECT_TRUE(corners.count({p.x, p.y})) << p.x << ", " << p.y;
}

// Two surveys whose outlines overlap by less than the smallest area an
// overlap region counts (one fence surveyed twice): the regions find
// nothing to log, but the triangles there still lie over each other. After
// the merge none does, every survey point in the rings is a corner and no
// triangle has no area; the log still counts no region.
TEST_F(MergeProperty, OutlinesOverlappingByLessThanARegionLeaveNoTriangleOverAnother) {
  const auto ring_survey = [](PlanModel& m, const char* prefix, const Polyline& ring, const std::vector<Vec2>& inner,
                              const Vec2& origin) {
    SurfaceBoundary boundary;
    const auto point = [&](const QString& name, const Vec2& p) {
      m.points.push_back(m.new_point(QString::fromLatin1(prefix) + name, origin.y + p.y, origin.x + p.x,
                                     100.0 + 0.11 * p.x + 0.07 * p.y));
      return m.points.back();
    };
    for (std::size_t k = 0; k < ring.size(); ++k) boundary.push_back(point(QStringLiteral("B%1").arg(k), ring[k]));
    for (std::size_t k = 0; k < inner.size(); ++k) point(QStringLiteral("I%1").arg(k), inner[k]);
    m.completed_contours = {boundary};
    TinBuildResult built = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
    m.tin_triangles = std::move(built.new_triangles);
    m.contour_height = QStringLiteral("0.5");
    m.elevation_contours = generate_elevation_contours(m.tin_triangles, 0.5);
  };
  for (const DippingOutline& c : dipping_outlines()) {
    SCOPED_TRACE(c.name);
    PlanModel& m = fresh_project();
    ring_survey(m, "A", the_square(), square_inner_points(), c.origin);
    PlanModel other;
    ring_survey(other, "B", c.ring, c.inner, c.origin);
    other.project_name = QStringLiteral("other");
    ASSERT_FALSE(m.tin_triangles.empty());
    ASSERT_FALSE(other.tin_triangles.empty());
    QFile log(QDir::current().filePath(kTinLog));
    log.remove();
    ASSERT_TRUE(merge(saved_text(other)));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("[TIN][MERGE_OVERLAP_REGIONS] count=0\n")));
    const After after = after_of(m, 1, c.origin);
    GeosScope g;
    Faults faults;
    check_surface(g, after, faults);
    for (const std::string& line : faults.lines) ADD_FAILURE() << line;
  }
}
