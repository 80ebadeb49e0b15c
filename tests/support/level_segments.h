#pragma once
// Contour segments compared as values, shared by the tests of the contours a
// merge redraws: a segment with its ends in one order to a nanometre, where
// levels cross triangles, worked out here from the definition, a triangle
// as the ground it stands for, the stored vertices as a set, and lines bent
// as hand smoothing leaves them.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "core/plan_model.h"
#include "core/records.h"
#include "surface/tin_build.h"

namespace karvel::testing {

using LevelSegment = std::tuple<double, double, double, double, double>;  // level, then the ends in order

inline LevelSegment level_segment(double z, Vec2 a, Vec2 b) {
  const auto nm = [](double v) { return std::round(v * 1e9) / 1e9; };
  a = {nm(a.x), nm(a.y)};
  b = {nm(b.x), nm(b.y)};
  if (std::tie(b.x, b.y) < std::tie(a.x, a.y)) std::swap(a, b);
  return {z, a.x, a.y, b.x, b.y};
}

// A triangle by its corners' positions and heights, sorted, whichever point
// objects stand there: a merged triangle whose corner took the height of
// the project's point at its position is other ground than the file's.
using TriangleKey = std::array<std::tuple<double, double, double>, 3>;

inline TriangleKey triangle_key(const TinTriangle& t) {
  TriangleKey k;
  for (std::size_t i = 0; i < 3; ++i) k[i] = {t.v[i]->east, t.v[i]->north, t.v[i]->height};
  std::sort(k.begin(), k.end());
  return k;
}

// Where each of `levels` crosses each triangle (no vertex lies on one), by
// interpolation from the lower end of each edge.
inline std::multiset<LevelSegment> level_crossings(const std::vector<TinTriangle>& tin,
                                                   const std::set<double>& levels) {
  std::multiset<LevelSegment> out;
  for (const TinTriangle& t : tin) {
    const double lo = std::min({t.a()->height, t.b()->height, t.c()->height});
    const double hi = std::max({t.a()->height, t.b()->height, t.c()->height});
    for (auto it = levels.lower_bound(lo); it != levels.end() && *it <= hi; ++it) {
      const double z = *it;
      std::vector<Vec2> x;
      for (std::size_t e = 0; e < 3; ++e) {
        const Point* p = t.v[e];
        const Point* q = t.v[(e + 1) % 3];
        if ((p->height < z) == (q->height < z)) continue;
        if (q->height < p->height) std::swap(p, q);
        const double f = (z - p->height) / (q->height - p->height);
        x.push_back({p->east + f * (q->east - p->east), p->north + f * (q->north - p->north)});
      }
      if (x.size() == 2) out.insert(level_segment(z, x[0], x[1]));
    }
  }
  return out;
}

using ContourVertex = std::tuple<double, double, double>;  // level, east, north

inline std::set<ContourVertex> contour_vertices(const std::vector<ElevationContour>& contours) {
  std::set<ContourVertex> out;
  for (const ElevationContour& c : contours)
    for (const Polyline& l : c.polylines)
      for (const Vec2& p : l) out.insert({c.elevation, p.x, p.y});
  return out;
}

// Every other line bent a millimetre to its left at the middle of each
// segment longer than a centimetre, as hand smoothing leaves a line: a line
// redrawn where nothing changed then shows.
inline void bend_every_other_line(std::vector<ElevationContour>& contours) {
  std::size_t line = 0;
  for (ElevationContour& c : contours)
    for (Polyline& l : c.polylines) {
      if (line++ % 2 == 0 || l.size() < 2) continue;
      Polyline bent{l.front()};
      for (std::size_t k = 1; k < l.size(); ++k) {
        const Vec2& a = l[k - 1];
        const Vec2& b = l[k];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (len > 0.01)
          bent.push_back({(a.x + b.x) / 2.0 - (b.y - a.y) / len * 1e-3, (a.y + b.y) / 2.0 + (b.x - a.x) / len * 1e-3});
        bent.push_back(b);
      }
      l = std::move(bent);
    }
}

// The survey's TIN over its rings, its contours every `interval` metres
// with an index line every fifth metre, and every other line bent; false
// when the points gave no triangle.
inline bool build_bent_survey(PlanModel& m, double interval) {
  TinBuildResult built = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
  m.tin_triangles = std::move(built.new_triangles);
  m.elevation_contours = generate_elevation_contours(m.tin_triangles, interval);
  apply_index_flags(m.elevation_contours, 5.0);
  bend_every_other_line(m.elevation_contours);
  m.contour_height = QString::number(interval);
  m.thick_contour_step = QStringLiteral("5");
  return !m.tin_triangles.empty();
}

}  // namespace karvel::testing
