// The cut of a polyline by a polygon with GEOS handed only the stretch near
// the polygon gives what cutting the whole line gives.
#include "contouring/line_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "contouring/contour_generation.h"
#include "core/plan_model.h"
#include "surface/qhull_delaunay.h"

namespace karvel {
namespace {

// A small zone as the contour patch makes one: the union of a few
// triangles around (cx, cy), grown by 0.1 m.
GeosScope::Geom zone_around(const GeosScope& g, double cx, double cy, double r) {
  std::vector<GeosScope::Geom> tris;
  // The two triangles share the edge from (cx + r, cy - 0.3r) to (cx, cy + r), so their union is
  // one quadrilateral. For r = 3 about the origin it spans x from -3 to 4.2 and y from -3 to 3
  // before the 0.1 m growth.
  tris.push_back(g.triangle({{{cx - r, cy - r, 0}, {cx + r, cy - 0.3 * r, 0}, {cx, cy + r, 0}}}));
  tris.push_back(g.triangle({{{cx + r, cy - 0.3 * r, 0}, {cx + 1.4 * r, cy + 0.8 * r, 0}, {cx, cy + r, 0}}}));
  return g.buffer(g.unite(std::move(tris)), 0.1);
}

// A long winding strip of triangles (as a structural line's zone), grown by 0.1 m.
GeosScope::Geom strip_zone(const GeosScope& g) {
  std::vector<GeosScope::Geom> tris;
  // Each of the 300 steps of 2 m (x from -300 to 300) adds two triangles forming a quad 3 m tall,
  // centred on y = 12 sin(x / 25). Neighbouring quads share their vertical edges, so the union is
  // one connected strip winding 12 m either side of the x axis.
  for (int k = 0; k < 300; ++k) {
    const double x0 = -300.0 + 2.0 * k, x1 = x0 + 2.0;
    const double y0 = 12.0 * std::sin(x0 / 25.0), y1 = 12.0 * std::sin(x1 / 25.0);
    tris.push_back(g.triangle({{{x0, y0 - 1.5, 0}, {x1, y1 - 1.5, 0}, {x1, y1 + 1.5, 0}}}));
    tris.push_back(g.triangle({{{x0, y0 - 1.5, 0}, {x1, y1 + 1.5, 0}, {x0, y0 + 1.5, 0}}}));
  }
  return g.buffer(g.unite(std::move(tris)), 0.1);
}

CutBox box_of(const GeosScope& g, const GeosScope::Geom& geom) {
  // Filled from the geometry's x and y extent as the scope's bounds call reports it.
  CutBox b{};
  g.bounds(geom, b.x0, b.y0, b.x1, b.y1);
  return b;
}

void expect_same_cut(const GeosScope& g, const GeosScope::Geom& zone, const Polyline& line) {
  // The cut of the whole line is the reference that every other way of cutting must reproduce
  // exactly.
  const GeosScope::Prepared prep = g.prepare(zone);
  const LineCut whole = cut_line_whole(g, zone, prep, line);
  // Once without knowing whether the line touches itself, once knowing it,
  // then twice through a cache (the second cut of a line that touches
  // itself far from the zone comes from it).
  // Last, with GEOS given the zone cut down near the stretch.
  std::int8_t simple = -1;
  // The cache lives across passes 2 to 4, so pass 3 and pass 4 can take the cut of a self-touching
  // line stored on pass 2.
  LineCutCache cache;
  // The zone's longest edge is handed to the cut only on pass 4, and to polygon_near below, as the
  // reach around the line's stretch.
  const double reach = longest_edge(g, zone);
  for (int pass = 0; pass < 5; ++pass) {
    SCOPED_TRACE(pass);
    LineCut near = cut_line_outside(g, zone, prep, box_of(g, zone), line, simple, pass >= 2 ? &cache : nullptr,
                                    pass == 4 ? reach : 0.0);
    // An unchanged line comes back with no parts, while the whole cut lists the untouched line as
    // its one part. Pushing the line makes the two comparable.
    if (near.unchanged) {
      EXPECT_TRUE(near.parts.empty());
      near.parts.push_back(line);
    }
    EXPECT_EQ(near.hit, whole.hit);
    EXPECT_EQ(near.type, whole.type);
    ASSERT_EQ(near.parts.size(), whole.parts.size());
    // Parts are compared vertex for vertex with ==, so a stretch-based cut must give exactly the
    // same coordinates, not merely close ones.
    for (std::size_t k = 0; k < whole.parts.size(); ++k) EXPECT_EQ(near.parts[k], whole.parts[k]) << "part " << k;
  }
  // The part inside the zone, from the zone cut down near the line.
  CutBox lb{line[0].x, line[0].y, line[0].x, line[0].y};
  // The line's box starts at its first vertex, so the line must not be empty. Every caller here
  // passes at least two vertices.
  for (const Vec2& p : line)
    lb = {std::min(lb.x0, p.x), std::min(lb.y0, p.y), std::max(lb.x1, p.x), std::max(lb.y1, p.y)};
  // The zone cut down near the line's box may come back null, and then there is nothing local to
  // compare.
  const GeosScope::Geom local = polygon_near(g, zone, box_of(g, zone), reach, lb);
  if (local) {
    bool other = false;
    const GeosScope::Geom ln = g.line(line);
    const GeosScope::Geom a = g.intersection(ln, zone), b = g.intersection(ln, local);
    EXPECT_EQ(GEOSGeomTypeId_r(g.h(), b.get()), GEOSGeomTypeId_r(g.h(), a.get()));
    // `other` only receives the flag from line_parts; it is not checked.
    EXPECT_EQ(g.line_parts(b.get(), other), g.line_parts(a.get(), other));
  }
}

// A wandering line of `n` vertices from (x, y), steps of about `step` m.
Polyline walk(std::mt19937_64& rng, double x, double y, std::size_t n, double step) {
  // The heading drifts by a normal step with a deviation of 0.35 rad, starting uniform in [0,
  // 6.283).
  std::normal_distribution<double> turn(0.0, 0.35);
  double heading = std::uniform_real_distribution<double>(0.0, 6.283)(rng);
  Polyline out{{x, y}};
  for (std::size_t k = 1; k < n; ++k) {
    heading += turn(rng);
    x += step * std::cos(heading);
    y += step * std::sin(heading);
    out.push_back({x, y});
  }
  return out;
}

TEST(LineCut, TheStretchNearThePolygonCutsAsTheWholeLine) {
  GeosScope g;
  const GeosScope::Geom zone = zone_around(g, 0.0, 0.0, 3.0);
  struct Case {
    const char* what;
    Polyline line;
  };
  const std::vector<Case> cases = {
      {"straight through", {{-50, 0.5}, {-20, 0.4}, {-1, 0.3}, {1, 0.2}, {20, 0.1}, {50, 0}}},
      {"starts inside", {{0, 0}, {1, 0.1}, {10, 0.2}, {30, 0.3}}},
      {"ends inside", {{-30, 1}, {-10, 0.5}, {-1, 0.2}, {0.5, 0.1}}},
      {"enters twice", {{-30, 0}, {0, 0}, {0, 30}, {1, 30}, {1, 0}, {30, 0}}},
      {"a ring round its seam far off", {{30, 0}, {0, -1}, {-30, 0}, {-30, 30}, {30, 30}, {30, 0}}},
      {"a ring whose seam is in the zone", {{0, 0}, {30, 1}, {30, 30}, {-30, 30}, {-30, 1}, {0, 0}}},
      {"box meets, no segment does", {{-30, 20}, {-30, -20}, {-10, -20}, {-10, -25}}},
      {"a ring round the zone", {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}, {-20, -20}}},
      {"a ring round the zone touching itself", {{-20, -20}, {20, -20}, {20, 20}, {-20, -20}, {-20, 20}, {-20, -20}}},
      {"round the zone, crossing itself", {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}, {-20, -30}}},
      {"round the zone, a repeated vertex", {{-20, -20}, {20, -20}, {20, -20}, {20, 20}, {-20, 20}}},
      {"round the zone, repeats, closed", {{-20, -20}, {-20, -20}, {20, -20}, {20, 20}, {20, 20}, {-20, -20}}},
      {"round the zone, repeats and a touch", {{-20, -20}, {20, -20}, {20, 20}, {20, 20}, {-20, -20}, {-20, 20}}},
      {"far off, one point repeated", {{-30, 30}, {-30, 30}, {-30, 30}}},
      {"touches the zone's box only", {{-30, -3.6}, {30, -3.6}}},
      {"a repeated vertex far off", {{-50, 0.5}, {-40, 0.5}, {-40, 0.5}, {-1, 0.3}, {1, 0.2}, {50, 0}}},
      {"a repeated vertex in the zone", {{-50, 0.5}, {-1, 0.3}, {-1, 0.3}, {1, 0.2}, {50, 0}}},
      {"two segments only", {{-30, 0}, {30, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_same_cut(g, zone, c.line);
  }
  // A fixed seed keeps every walk, and so any failure, reproducible.
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> start(-60.0, 60.0);
  // 300 walks of 400 vertices each, about 360 m of path, start anywhere in a 120 m square around a
  // zone only a few metres across. Many of them cross it, wrap round it or miss it.
  for (int k = 0; k < 300; ++k) {
    SCOPED_TRACE(::testing::Message() << "random walk " << k);
    expect_same_cut(g, zone, walk(rng, start(rng), start(rng), 400, 0.9));
  }
  const GeosScope::Geom strip = strip_zone(g);
  std::uniform_real_distribution<double> along(-300.0, 300.0), across(-30.0, 30.0);
  // Walk lengths grow from 60 to 259 vertices and start within 30 m of the strip's axis, so many
  // of them weave in and out of the long zone.
  for (int k = 0; k < 200; ++k) {
    SCOPED_TRACE(::testing::Message() << "random walk near the strip " << k);
    expect_same_cut(g, strip, walk(rng, along(rng), across(rng), 60 + k, 0.9));
  }
}

TEST(LineCut, ContoursOfARandomTinCutAsWholeLines) {
  PlanModel m;
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0.0, 300.0);
  std::vector<Vec2> coords;
  for (int i = 0; i < 3000; ++i) {
    const double e = u(rng), n = u(rng);
    // The heights follow a smooth sine and cosine surface, so the 0.5 m contours below are long
    // winding lines.
    Point* p = m.new_point(QStringLiteral("P"), n, e, 8.0 * std::sin(e / 40.0) + 6.0 * std::cos(n / 33.0) + 0.0137);
    m.points.push_back(p);
  }
  for (const Point* p : m.points) coords.push_back({p->east, p->north});
  // Qhull's QJ option joggles the input so every facet is a triangle. The returned indices refer
  // to coords, which were built in the order of m.points.
  for (const IndexTriangle& s : qhull_delaunay(coords, QStringLiteral("QJ")))
    m.tin_triangles.emplace_back(m.points[s[0]], m.points[s[1]], m.points[s[2]]);
  const std::vector<ElevationContour> contours = generate_elevation_contours(m.tin_triangles, 0.5);
  GeosScope g;
  std::uniform_real_distribution<double> centre(20.0, 280.0);
  std::size_t long_lines = 0;
  // 40 zones of radius 4 m at random centres, kept at least 20 m inside the 300 m square.
  for (int z = 0; z < 40; ++z) {
    const GeosScope::Geom zone = zone_around(g, centre(rng), centre(rng), 4.0);
    const CutBox zb = box_of(g, zone);
    for (const ElevationContour& r : contours) {
      for (const Polyline& l : r.polylines) {
        if (l.size() < 2) continue;
        CutBox lb{l[0].x, l[0].y, l[0].x, l[0].y};
        for (const Vec2& p : l)
          lb = {std::min(lb.x0, p.x), std::min(lb.y0, p.y), std::max(lb.x1, p.x), std::max(lb.y1, p.y)};
        // Only lines whose box overlaps the zone's box are checked. The others cannot meet the
        // zone.
        if (lb.x0 > zb.x1 || zb.x0 > lb.x1 || lb.y0 > zb.y1 || zb.y0 > lb.y1) continue;
        // This counts the checked lines with more than 200 vertices. The final expectation needs
        // at least one, so the stretch-based cut is tried on long lines.
        long_lines += l.size() > 200;
        SCOPED_TRACE(::testing::Message() << "zone " << z << " level " << r.elevation);
        expect_same_cut(g, zone, l);
      }
    }
  }
  EXPECT_GT(long_lines, 0u);
}

}  // namespace
}  // namespace karvel
