// The surface the overlap repair leaves, after a build with overlapping
// boundaries and after merges: one layer of triangles (none over another),
// the ground covered before still covered, nothing outside every boundary,
// and every triangle kept when the project is saved and opened again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/app_paths.h"
#include "core/diagnostic_log.h"
#include "geometry/geos_scope.h"
#include "project_io/project_document.h"
#include "project_io/project_merge.h"
#include "project_io/project_reader.h"
#include "surface/exact_orientation.h"
#include "surface/overlap_repair.h"
#include "surface/tin_build.h"
#include "surface_checks.h"
#include "surface_fixtures.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

QString tin_log() {
  QFile f(QDir::current().filePath(kTinLog));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

std::size_t overlapping_pairs(const std::vector<TinTriangle>& tin) {
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < tin.size(); ++i)
    for (std::size_t j = i + 1; j < tin.size(); ++j)
      if (interiors_meet(tin[i], tin[j])) ++pairs;
  return pairs;
}

// The corners of each triangle by position, sorted: what a saved and
// reopened TIN must hold again.
std::multiset<std::array<std::pair<double, double>, 3>> by_position(const std::vector<TinTriangle>& tin) {
  std::multiset<std::array<std::pair<double, double>, 3>> out;
  for (const TinTriangle& t : tin) {
    std::array<std::pair<double, double>, 3> c{
        {{t.a()->east, t.a()->north}, {t.b()->east, t.b()->north}, {t.c()->east, t.c()->north}}};
    std::sort(c.begin(), c.end());
    out.insert(c);
  }
  return out;
}

// Where the sides of two boundaries cross: there the union of the rings has
// an inner corner that no survey point marks, so no triangle can fill it
// without reaching outside both rings.
GeosScope::Geom crossings_of(GeosScope& g, const std::vector<SurfaceBoundary>& boundaries) {
  std::vector<GeosScope::Geom> outlines;
  for (const SurfaceBoundary& b : boundaries) {
    Polyline ring;
    for (const Point* p : b) ring.push_back(at(p));
    ring.push_back(ring.front());
    outlines.push_back(g.line(ring));
  }
  std::vector<GeosScope::Geom> points;
  for (std::size_t i = 0; i < outlines.size(); ++i)
    for (std::size_t j = i + 1; j < outlines.size(); ++j) points.push_back(g.intersection(outlines[i], outlines[j]));
  return g.unite(std::move(points));
}

struct Surface {
  std::size_t overlapping = 0;
  double uncovered = 0.0;            // m² covered before and not after
  double uncovered_elsewhere = 0.0;  // of that, farther than the point spacing from a crossing of two boundaries
  double outside = 0.0;              // m² of triangles outside every boundary
  bool survives_reopen = false;
};

Surface surface_after(PlanModel& m, const std::vector<TinTriangle>& before, double spacing) {
  Surface s;
  s.overlapping = overlapping_pairs(m.tin_triangles);
  GeosScope g;
  const GeosScope::Geom was = ground_of(g, before);
  const GeosScope::Geom now = ground_of(g, m.tin_triangles);
  const GeosScope::Geom lost = g.difference(was, now);
  s.uncovered = g.area(lost);
  s.uncovered_elsewhere = g.area(g.difference(lost, g.buffer(crossings_of(g, m.completed_contours), spacing)));
  s.outside = g.area(g.difference(now, rings_of(g, m.completed_contours)));
  m.project_name = QStringLiteral("overlap");
  m.project_folder = AppPaths::working_dir();
  const std::string text = build_project_document(m, DocumentForm::save, default_view_settings(), {}, Clock::now());
  PlanModel opened;
  read_project_document(text, AppPaths::working_dir(), opened);
  s.survives_reopen = by_position(opened.tin_triangles) == by_position(m.tin_triangles);
  return s;
}

// A square survey from (e0, n0), `size` m across: its boundary ring through
// points every size / `per_side` along the sides (per_side 1: the corners
// alone), `inner` random points inside, heights on a slope; triangulated
// the constrained way.
void square_survey(PlanModel& m, double e0, double n0, double size, int per_side, int inner, unsigned seed) {
  SurfaceBoundary ring;
  const double step = size / per_side;
  const std::array<std::pair<double, double>, 4> from{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  const std::array<std::pair<double, double>, 4> dir{{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
  for (std::size_t s = 0; s < 4; ++s) {
    for (int k = 0; k < per_side; ++k) {
      const double e = e0 + from[s].first * size + dir[s].first * step * k;
      const double n = n0 + from[s].second * size + dir[s].second * step * k;
      ring.push_back(add_point(m, QStringLiteral("B%1").arg(ring.size()), e, n, e / 40.0 + n / 25.0));
    }
  }
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.02 * size, 0.98 * size);
  for (int i = 0; i < inner; ++i) {
    const double e = e0 + u(rng);
    const double n = n0 + u(rng);
    add_point(m, QStringLiteral("P%1").arg(i), e, n, e / 40.0 + n / 25.0);
  }
  m.completed_contours.push_back(ring);
}

void build_constrained(PlanModel& m) {
  TinBuildResult r = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
  m.tin_triangles = std::move(r.new_triangles);
  m.touch(ModelList::tin_triangles);
}

// Adds a copy of the project moved by (de, dn) through the merge's reader;
// returns the boundary count before.
std::size_t merge_moved_copy(PlanModel& m, double de, double dn) {
  PlanModel copy;
  copy_moved(m, de, dn, copy);
  const std::string text = build_project_document(copy, DocumentForm::save, default_view_settings(), {}, Clock::now());
  const std::size_t previous = m.completed_contours.size();
  apply_staged_merge(m, stage_project_merge(text, m));
  return previous;
}

}  // namespace

// Four plans: a merged copy moved by a fraction of its size, two
// overlapping squares built in one project, tiles built side by side, and
// a copy moved by under a millimetre (a refill along the whole boundary). Each ends as one layer with nothing outside
// the boundaries that reopens whole and covers the ground it covered before, but for the corner at a crossing of two
// boundary sides that no point marks: filling it would take a triangle reaching outside both.
TEST(OverlapSurface, MergesAndBuildsLeaveOneSoundLayer) {
  struct Case {
    const char* what;
    std::function<void(PlanModel&, std::vector<TinTriangle>&)> make;
    double spacing;  // of the points along the boundaries
  };
  const Case cases[] = {
      {"a copy moved by 95/45 m merged",
       [](PlanModel& m, std::vector<TinTriangle>& before) {
         square_survey(m, 0.0, 0.0, 200.0, 10, 160, 11);
         build_constrained(m);
         const std::size_t previous = merge_moved_copy(m, 95.0, 45.0);
         before = m.tin_triangles;
         resolve_overlap_regions_after_merge(m, previous);
       },
       20.0},
      {"two overlapping squares built",
       [](PlanModel& m, std::vector<TinTriangle>& before) {
         square_survey(m, 0.0, 0.0, 100.0, 8, 80, 5);
         square_survey(m, 60.0, 35.0, 100.0, 8, 80, 6);
         TinBuildResult r = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
         m.tin_triangles = r.new_triangles;
         before = m.tin_triangles;
         repair_boundary_overlaps(m, r.contour_polygons);
       },
       12.5},
      {"three tiles each reaching 2 m into the next, built",
       [](PlanModel& m, std::vector<TinTriangle>& before) {
         for (int k = 0; k < 3; ++k) square_survey(m, 40.0 * k, 0.0, 42.0, 6, 40, 21 + static_cast<unsigned>(k));
         TinBuildResult r = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
         m.tin_triangles = r.new_triangles;
         before = m.tin_triangles;
         repair_boundary_overlaps(m, r.contour_polygons);
       },
       7.0},
      {"a copy moved by 0.4 mm merged",
       [](PlanModel& m, std::vector<TinTriangle>& before) {
         square_survey(m, 0.0, 0.0, 300.0, 1, 120, 3);
         build_constrained(m);
         const std::size_t previous = merge_moved_copy(m, 0.0004, 0.0003);
         before = m.tin_triangles;
         resolve_overlap_regions_after_merge(m, previous);
       },
       1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(QDir::current().filePath(kTinLog));
    PlanModel m;
    std::vector<TinTriangle> before;
    c.make(m, before);
    ASSERT_FALSE(m.tin_triangles.empty());
    const Surface s = surface_after(m, before, c.spacing);
    EXPECT_EQ(s.overlapping, 0u);
    EXPECT_LE(s.uncovered_elsewhere, 1e-3) << s.uncovered;
    // At most half a square of the spacing at each of the two crossings.
    EXPECT_LE(s.uncovered, c.spacing * c.spacing);
    EXPECT_LE(s.outside, 1e-3);
    EXPECT_TRUE(s.survives_reopen);
  }
}

// A region over the whole plan with one triangle in it: the refill covers
// that triangle's ground alone, every point inside it a corner and no other
// point used, as the Delaunay triangulation of the points in the triangle
// with its sides kept does.
TEST(OverlapSurface, TheRefillCoversOnlyTheGroundTakenOut) {
  QFile::remove(QDir::current().filePath(kTinLog));
  PlanModel m;
  add_random_points(m, 60, 9, 0.0, 0.0, 20.0);
  const TinTriangle only{m.points[0], m.points[1], m.points[2]};
  m.tin_triangles = {only};
  OverlapRegion region;
  region.poly = {PlanePolygon{{{-1, -1}, {21, -1}, {21, 21}, {-1, 21}, {-1, -1}}, {}}};
  region.pair = {0, 1};
  ASSERT_TRUE(apply_overlap_region_entries(m, {region}, OverlapReason::merge));
  const Vec2 a = at(only.a()), b = at(only.b()), c = at(only.c());
  const double turn = signed_area(a, b, c) > 0 ? 1.0 : -1.0;
  const auto inside = [&](const Vec2& p) {
    return turn * signed_area(a, b, p) >= 0 && turn * signed_area(b, c, p) >= 0 && turn * signed_area(c, a, p) >= 0;
  };
  double area = 0.0;
  std::set<const Point*> corners;
  for (const TinTriangle& t : m.tin_triangles) {
    area += std::fabs(signed_area(at(t.a()), at(t.b()), at(t.c())));
    corners.insert(t.v.begin(), t.v.end());
  }
  EXPECT_NEAR(area, std::fabs(signed_area(a, b, c)), 1e-9);
  EXPECT_EQ(overlapping_pairs(m.tin_triangles), 0u);
  for (const Point* p : m.points) EXPECT_EQ(corners.count(p) > 0, inside(at(p))) << p->name.toStdString();
}
