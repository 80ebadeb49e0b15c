// The contours a merge leaves where the ground changed: a merged vertex
// tied to a project point of another height (the point keeps its own) puts
// the merged triangles around it on other heights than the file's lines were
// drawn from; there the contours become the merged TIN's level crossings,
// and every line away from the changed ground keeps every vertex.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "level_segments.h"
#include "project_io/merge_project.h"
#include "project_io/project_document.h"
#include "project_io/project_merge.h"
#include "surface/overlap_repair.h"
#include "surface_checks.h"
#include "surface_fixtures.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

double project_height(double e, double n) {
  return 100.137 + 0.23 * e + 0.11 * n + 1.7 * std::sin(e / 7.3) * std::cos(n / 5.9);
}

double file_height(double e, double n) {
  return project_height(e, n) + 0.61 + 0.9 * std::cos(n / 4.1);
}

// Columns `first` to `last` of points 5 m apart (east 5 x column), rows 0
// to `rows` (north 5 x row), with their TIN of two triangles a cell. Gives
// the points by column, then row.
std::vector<std::vector<Point*>> add_grid(PlanModel& m, const QString& prefix, int first, int last, int rows,
                                          double (*height)(double, double)) {
  std::vector<std::vector<Point*>> at;
  for (int i = first; i <= last; ++i) {
    at.emplace_back();
    for (int j = 0; j <= rows; ++j)
      at.back().push_back(
          add_point(m, prefix + QStringLiteral("%1_%2").arg(i).arg(j), 5.0 * i, 5.0 * j, height(5.0 * i, 5.0 * j)));
  }
  const auto corner = [&](int a, int b) { return at[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]; };
  for (int i = 0; i + 1 < static_cast<int>(at.size()); ++i)
    for (int j = 0; j < rows; ++j) add_cell_triangles(m.tin_triangles, i, j, (i + j) % 2 == 0, corner);
  return at;
}

// Its contours at every metre, every line bent a millimetre off the middle
// of each segment, as hand smoothing leaves it: a line drawn again shows.
void add_bent_contours(PlanModel& m) {
  m.elevation_contours = generate_elevation_contours(m.tin_triangles, 1.0);
  apply_index_flags(m.elevation_contours, 5.0);
  for (ElevationContour& c : m.elevation_contours)
    for (Polyline& l : c.polylines) {
      Polyline bent{l.front()};
      for (std::size_t k = 1; k < l.size(); ++k) {
        const Vec2& a = l[k - 1];
        const Vec2& b = l[k];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        bent.push_back({(a.x + b.x) / 2.0 - (b.y - a.y) / len * 1e-3, (a.y + b.y) / 2.0 + (b.x - a.x) / len * 1e-3});
        bent.push_back(b);
      }
      l = std::move(bent);
    }
  m.contour_height = QStringLiteral("1");
  m.thick_contour_step = QStringLiteral("5");
}

SurfaceBoundary ring_of(PlanModel& m, const QString& prefix, const std::vector<std::pair<double, double>>& corners) {
  SurfaceBoundary ring;
  for (const auto& [e, n] : corners) {
    Point* found = nullptr;
    for (Point* p : m.points)
      if (p->east == e && p->north == n) found = p;
    ring.push_back(found ? found
                         : add_point(m, prefix + QStringLiteral("R%1_%2").arg(e).arg(n), e, n, project_height(e, n)));
  }
  return ring;
}

bool in_triangle(const TinTriangle& t, const Vec2& p, double slack) {
  const Vec2 a = at(t.a()), b = at(t.b()), c = at(t.c());
  const double turn = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  const auto side = [&](const Vec2& u, const Vec2& v) {
    const double len = std::hypot(v.x - u.x, v.y - u.y);
    return ((v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x)) * (turn > 0 ? 1.0 : -1.0) / len >= -slack;
  };
  return side(a, b) && side(b, c) && side(c, a);
}

using Vertex = std::tuple<double, double, double>;  // level, east, north

std::multiset<Vertex> vertices_of(const std::vector<ElevationContour>& contours) {
  std::multiset<Vertex> out;
  for (const ElevationContour& c : contours)
    for (const Polyline& l : c.polylines)
      for (const Vec2& p : l) out.insert({c.elevation, p.x, p.y});
  return out;
}

// Of the contour vertices where `looked_at` holds: how many there were
// before, how many of those are gone after, and how many came.
struct VertexChanges {
  std::size_t seen = 0, gone = 0, came = 0;
};

template <typename Where>
VertexChanges vertex_changes(const std::multiset<Vertex>& before, const std::multiset<Vertex>& after,
                             Where&& looked_at) {
  VertexChanges out;
  for (const Vertex& v : before)
    if (looked_at(v)) {
      ++out.seen;
      if (!after.count(v)) ++out.gone;
    }
  for (const Vertex& v : after)
    if (looked_at(v) && !before.count(v)) ++out.came;
  return out;
}

}  // namespace

// A file whose survey adjoins the project's along a column of the project's
// points, at other heights there, its lines drawn from its own heights, is
// merged: with no overlap of boundaries (nothing for the overlap repair to
// do) and with boundaries overlapping in a corner at one end of that column
// (the repair redraws the corner and the column's ground together). On the
// triangles whose ground changed (by corners' positions and heights, the
// file's against the merged TIN's) the stored segments are the merged TIN's
// level crossings, each once; farther than a centimetre from them every
// contour vertex of the project and the file is kept, and none comes.
TEST(MergeChangedGround, LinesOnTrianglesTiedToPointsOfAnotherHeightBecomeTheLevelCrossings) {
  for (const bool overlap : {false, true}) {
    SCOPED_TRACE(overlap ? "boundaries overlapping in a corner" : "no overlap");
    PlanModel m;
    add_grid(m, QStringLiteral("A"), 0, 8, 8, project_height);
    add_bent_contours(m);
    PlanModel file;
    add_grid(file, QStringLiteral("O"), 8, 16, 8, file_height);
    add_bent_contours(file);
    if (overlap) {
      m.completed_contours = {ring_of(m, QStringLiteral("A"), {{0, 0}, {40, 0}, {40, 40}, {0, 40}})};
      file.completed_contours = {
          ring_of(file, QStringLiteral("O"), {{40, 0}, {80, 0}, {80, 40}, {30, 40}, {30, 35}, {40, 35}})};
    }
    file.project_name = QStringLiteral("other");
    const std::string text = build_project_document(file, DocumentForm::save, default_view_settings(), {}, {});

    std::vector<TinTriangle> before = m.tin_triangles;
    before.insert(before.end(), file.tin_triangles.begin(), file.tin_triangles.end());
    std::multiset<Vertex> vertices = vertices_of(m.elevation_contours);
    for (const Vertex& v : vertices_of(file.elevation_contours)) vertices.insert(v);

    // The file's triangles on the shared column.
    EXPECT_EQ(stage_project_merge(text, m).reheighted.size(), 16u);
    const MergeOutcome merged = merge_project_text(m, text);
    ASSERT_TRUE(merged.stands()) << merged.reason.toStdString();
    EXPECT_EQ(merged.repair.rebuilt, overlap);

    std::set<TriangleKey> was, now;
    for (const TinTriangle& t : before) was.insert(triangle_key(t));
    for (const TinTriangle& t : m.tin_triangles) now.insert(triangle_key(t));
    std::vector<TinTriangle> added, changed;
    for (const TinTriangle& t : m.tin_triangles)
      if (!was.count(triangle_key(t))) added.push_back(t);
    changed = added;
    for (const TinTriangle& t : before)
      if (!now.count(triangle_key(t))) changed.push_back(t);
    ASSERT_GE(added.size(), 16u);

    std::multiset<LevelSegment> stored;
    for (const ElevationContour& c : m.elevation_contours)
      for (const Polyline& l : c.polylines)
        for (std::size_t k = 0; k + 1 < l.size(); ++k) {
          const Vec2 middle{(l[k].x + l[k + 1].x) / 2.0, (l[k].y + l[k + 1].y) / 2.0};
          if (std::any_of(added.begin(), added.end(),
                          [&](const TinTriangle& t) { return in_triangle(t, middle, 0.0); }))
            stored.insert(level_segment(c.elevation, l[k], l[k + 1]));
        }
    std::set<double> metres;
    for (double z = 90.0; z <= 130.0; z += 1.0) metres.insert(z);
    EXPECT_EQ(stored, level_crossings(added, metres));

    // The overlap of the boundaries is changed ground too, with the cells
    // beside it: the repair may take a triangle out there and make it
    // again as it was, its lines redrawn.
    const auto away = [&](const Vertex& v) {
      const Vec2 p{std::get<1>(v), std::get<2>(v)};
      if (overlap && p.x >= 25.0 - 0.01 && p.x <= 45.0 + 0.01 && p.y >= 30.0 - 0.01) return false;
      return std::none_of(changed.begin(), changed.end(),
                          [&](const TinTriangle& t) { return in_triangle(t, p, 0.01); });
    };
    const VertexChanges away_changes = vertex_changes(vertices, vertices_of(m.elevation_contours), away);
    EXPECT_EQ(away_changes.gone, 0u);
    EXPECT_EQ(away_changes.came, 0u);
  }
}

// A merged file's triangle reaches from the overlap (where it lies over
// project triangles the repair takes out) 20 m across bare ground to the
// file's other triangles; a locked side keeps it. It stands on changed
// ground, and the lines that leave it across its far side keep every vertex
// beyond, where nothing changed.
TEST(MergeChangedGround, LinesBeyondAKeptTriangleOverRemovedGroundKeepTheirVertices) {
  PlanModel m;
  add_grid(m, QStringLiteral("A"), 0, 4, 5, project_height);
  add_bent_contours(m);
  PlanModel file;
  const std::vector<std::vector<Point*>> g = add_grid(file, QStringLiteral("O"), 8, 12, 5, project_height);
  Point* tip = add_point(file, QStringLiteral("T"), 19.0, 11.0, project_height(19.0, 11.0));
  file.tin_triangles.emplace_back(tip, g[0][2], g[0][3]);
  add_bent_contours(file);
  // The file as merged: its points and triangles, its lines after the project's.
  for (Point* p : file.points) m.points.push_back(m.new_point(p->name, p->north, p->east, p->height));
  const auto own = [&](const Point* p) {
    return *std::find_if(m.points.begin(), m.points.end(), [&](const Point* q) { return q->name == p->name; });
  };
  for (const TinTriangle& t : file.tin_triangles) m.tin_triangles.emplace_back(own(t.a()), own(t.b()), own(t.c()));
  m.elevation_contours.insert(m.elevation_contours.end(), file.elevation_contours.begin(),
                              file.elevation_contours.end());
  m.locked_edges.insert(make_locked_edge(g[0][2]->name, g[0][3]->name));
  const TinTriangle reaching = m.tin_triangles.back();
  const std::multiset<Vertex> before = vertices_of(m.elevation_contours);

  OverlapRegion region;
  region.poly = {PlanePolygon{{{14, 4}, {21, 4}, {21, 21}, {14, 21}, {14, 4}}, {}}};
  region.pair = {0, 1};
  ASSERT_TRUE(apply_overlap_region_entries(m, {region}, OverlapReason::merge));
  ASSERT_TRUE(std::any_of(m.tin_triangles.begin(), m.tin_triangles.end(),
                          [&](const TinTriangle& t) { return t.v == reaching.v; }));

  // East of the reaching triangle nothing changed.
  const auto beyond = [](const Vertex& v) { return std::get<1>(v) > 40.01; };
  const VertexChanges beyond_changes = vertex_changes(before, vertices_of(m.elevation_contours), beyond);
  ASSERT_GT(beyond_changes.seen, 50u);
  EXPECT_EQ(beyond_changes.gone, 0u);
  EXPECT_EQ(beyond_changes.came, 0u);
}
