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
#include <unordered_map>
#include <vector>

#include "app/main_window.h"
#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "geometry/geos_scope.h"
#include "project_io/project_document.h"
#include "project_io/project_reader.h"
#include "surface/exact_orientation.h"
#include "surface/tin_build.h"
#include "surface_checks.h"
#include "test_support.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

constexpr double kInterval = 0.5;
constexpr double kPi = 3.14159265358979323846;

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
// of another at X, the ground between X, the inner end of one side and the
// outer end of the other is reachable only by a triangle with a corner at X
// or one reaching outside both rings.
GeosScope::Geom unavoidable_corners(const GeosScope& g, const std::vector<SurfaceBoundary>& rings) {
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
          const bool a0_in = in_ring(rings[j], a0), b0_in = in_ring(rings[i], b0);
          const Vec2 a_in = a0_in ? a0 : a1, a_out = a0_in ? a1 : a0;
          const Vec2 b_in = b0_in ? b0 : b1, b_out = b0_in ? b1 : b0;
          add(x, a_in, b_out);
          add(x, a_out, b_in);
        }
  return g.unite(std::move(parts));
}

struct SurfaceFaults {
  std::size_t overlapping = 0, flat = 0;
  double lost = 0.0;               // m² covered before, not after, outside the unavoidable corners
  double outside = 0.0;            // m² of triangles outside every ring
  std::size_t points_off_tin = 0;  // survey points inside a ring that are no TIN vertex
};

SurfaceFaults surface_faults(const PlanModel& m, const std::vector<TinTriangle>& before) {
  SurfaceFaults f;
  f.overlapping = overlapping_pairs(m.tin_triangles);
  f.flat = flat_triangles(m.tin_triangles);
  GeosScope g;
  const GeosScope::Geom was = ground_of(g, before);
  const GeosScope::Geom now = ground_of(g, m.tin_triangles);
  f.lost = g.area(g.difference(g.difference(was, now), unavoidable_corners(g, m.completed_contours)));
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
  std::array<Vec2, 2> a_edge, b_edge;  // the TIN edge each end lies on
};

// Every level crossing of every triangle: one piece per triangle and level.
std::vector<Piece> level_crossings(const std::vector<TinTriangle>& tin) {
  std::vector<Piece> out;
  for (const TinTriangle& t : tin) {
    const double lo = std::min({t.a()->height, t.b()->height, t.c()->height});
    const double hi = std::max({t.a()->height, t.b()->height, t.c()->height});
    for (double k = std::ceil(lo / kInterval); k * kInterval <= hi; k += 1.0) {
      const double z = std::round(k * kInterval * 1e6) / 1e6;
      std::vector<Vec2> x;
      std::vector<std::array<Vec2, 2>> on;
      for (int e = 0; e < 3; ++e) {
        const Point* p = t.v[static_cast<std::size_t>(e)];
        const Point* q = t.v[static_cast<std::size_t>((e + 1) % 3)];
        if ((p->height < z) != (q->height < z)) {
          x.push_back(crossing_at(p, q, z));
          on.push_back({at(p), at(q)});
        }
      }
      if (x.size() == 2) out.push_back({z, x[0], x[1], on[0], on[1]});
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

// The stored contours against the TIN's level crossings, piece by piece.
// Each stored segment must be a crossing of one triangle (ends within a
// micrometre), or a path of up to three crossings whose inner points the
// generator's chaining stepped over (they lie within its key of an end);
// each crossing must be stored once, or twice when stepped over or shorter
// than the key (the chaining leaves such a piece as a chain of its own).
ContourFaults contour_faults(const PlanModel& m) {
  ContourFaults f;
  std::map<double, int> records;
  for (const ElevationContour& c : m.elevation_contours)
    if (++records[c.elevation] == 2) ++f.repeated_levels;
  const std::vector<Piece> crossings = level_crossings(m.tin_triangles);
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
        if (!found) ++f.unmatched;
      }
  for (std::size_t i = 0; i < crossings.size(); ++i) {
    const double length = std::hypot(crossings[i].b.x - crossings[i].a.x, crossings[i].b.y - crossings[i].a.y);
    if (stored[i] == 0) ++f.missing;
    if (stored[i] > (stepped[i] || length <= reach ? 2 : 1)) ++f.unmatched;
  }
  return f;
}

std::string saved(const PlanModel& m) {
  return build_project_document(m, DocumentForm::save, default_view_settings(), {}, Clock::time_point{});
}

class MergeSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(&prompts);
    window->autosave_path = dir.filePath(QStringLiteral("autosave"));
  }
  void TearDown() override {
    const QString settings = window->_settings_file_path;
    window.reset();
    QFile::remove(settings);
  }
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

  QTemporaryDir dir;
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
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
    const std::string once = saved(m);
    PlanModel opened;
    read_project_document(once, dir.path(), opened);
    EXPECT_EQ(saved(opened), once);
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
      other = saved(read);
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
