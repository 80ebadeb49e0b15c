// The contour clip after a merge: the cut 0.1 m around the overlaps, the
// level segments of the added triangles and their joining, the union of the
// overlaps and the work on threads.
#include "contouring/overlap_contour_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace karvel;

namespace {

std::vector<std::vector<PlanePolygon>> square(double e0, double n0, double e1, double n1) {
  return {{PlanePolygon{{{e0, n0}, {e1, n0}, {e1, n1}, {e0, n1}, {e0, n0}}, {}}}};
}

double min_x(const Polyline& l) {
  double v = l.front().x;
  for (const Vec2& p : l) v = std::min(v, p.x);
  return v;
}
double max_x(const Polyline& l) {
  double v = l.front().x;
  for (const Vec2& p : l) v = std::max(v, p.x);
  return v;
}

// A strip of triangles from east 0 to `length`, north 0 to 2, the height
// being the north: the level 1 crosses it along north 1.
std::vector<TriangleCoords> strip(int length) {
  std::vector<TriangleCoords> out;
  for (int x = 0; x < length; ++x) {
    const double a = x, b = x + 1;
    out.push_back({{{a, 0, 0}, {b, 0, 0}, {b, 2, 2}}});
    out.push_back({{{a, 0, 0}, {b, 2, 2}, {a, 2, 2}}});
  }
  return out;
}

// The joining as the plain scans do it, to hold the indexed one against.
std::vector<Polyline> join_by_scanning(const std::vector<std::array<Vec2, 2>>& s) {
  const auto close = [](const Vec2& a, const Vec2& b) {
    return std::fabs(a.x - b.x) <= 0.05 && std::fabs(a.y - b.y) <= 0.05;
  };
  std::vector<bool> used(s.size());
  std::vector<Polyline> paths;
  for (size_t first = 0; first < s.size(); ++first) {
    if (used[first]) continue;
    used[first] = true;
    Polyline path{s[first][0], s[first][1]};
    for (bool grew = true; grew;) {
      grew = false;
      for (size_t k = 0; k < s.size() && !grew; ++k) {
        if (used[k]) continue;
        if (close(s[k][0], path.back())) {
          path.push_back(s[k][1]);
        } else if (close(s[k][1], path.back())) {
          path.push_back(s[k][0]);
        } else {
          continue;
        }
        used[k] = grew = true;
      }
    }
    for (bool grew = true; grew;) {
      grew = false;
      for (size_t k = 0; k < s.size() && !grew; ++k) {
        if (used[k]) continue;
        if (close(s[k][1], path.front())) {
          path.insert(path.begin(), s[k][0]);
        } else if (close(s[k][0], path.front())) {
          path.insert(path.begin(), s[k][1]);
        } else {
          continue;
        }
        used[k] = grew = true;
      }
    }
    paths.push_back(path);
  }
  return paths;
}

}  // namespace

TEST(OverlapContourClip, ContoursAreCutWithAMarginOfOneDecimetre) {
  const struct {
    const char* name;
    double north;
    size_t pieces;  // a line from east -20 to 30 over the square [0, 10]²
    double reach;   // how far beyond the square's sides the cut reaches
    bool untouched;
  } cases[] = {
      {"through the overlap", 5.0, 2, 0.1, false},
      // Beside a corner the margin is round.
      {"0.05 m outside", 10.05, 2, std::sqrt(0.1 * 0.1 - 0.05 * 0.05), false},
      {"0.2 m outside", 10.2, 1, 0.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Polyline line{{-20, c.north}, {30, c.north}};
    std::vector<ElevationContour> contours{{1.0, {line}, true}};
    clip_contours_in_overlap(contours, square(0, 0, 10, 10), {});
    ASSERT_EQ(contours[0].polylines.size(), c.pieces);
    EXPECT_TRUE(contours[0].thick);
    if (c.untouched) {
      EXPECT_EQ(contours[0].polylines[0], line);
    } else {
      EXPECT_NEAR(max_x(contours[0].polylines[0]), -c.reach, 2e-3);
      EXPECT_NEAR(min_x(contours[0].polylines[1]), 10 + c.reach, 2e-3);
    }
  }
}

TEST(OverlapContourClip, NothingHappensWithoutContoursOrRegionsAndOnlyTheCutWithoutTriangles) {
  const Polyline line{{-20, 1}, {30, 1}};
  std::vector<ElevationContour> none;
  clip_contours_in_overlap(none, square(0, 0, 10, 10), strip(10));
  EXPECT_TRUE(none.empty());
  std::vector<ElevationContour> contours{{1.0, {line}, false}};
  clip_contours_in_overlap(contours, {}, strip(10));
  ASSERT_EQ(contours[0].polylines.size(), 1u);
  EXPECT_EQ(contours[0].polylines[0], line);
  clip_contours_in_overlap(contours, square(0, 0, 10, 2), {});
  EXPECT_EQ(contours[0].polylines.size(), 2u);  // cut, nothing drawn
}

TEST(OverlapContourClip, NewPiecesComeOnlyAtHeldLevelsAndOnlyInsideTheZone) {
  // Two overlaps with a gap between them: the level path along the strip
  // leaves the zone and comes back, and only its inside parts are added.
  std::vector<std::vector<PlanePolygon>> regions = square(0, 0, 10, 2);
  const auto second = square(20, 0, 30, 2);
  regions.push_back(second[0]);
  std::vector<ElevationContour> contours{{1.0, {}, false}, {5.0, {}, false}};
  clip_contours_in_overlap(contours, regions, strip(30));
  ASSERT_EQ(contours[0].polylines.size(), 2u);
  std::sort(contours[0].polylines.begin(), contours[0].polylines.end(),
            [](const Polyline& a, const Polyline& b) { return min_x(a) < min_x(b); });
  EXPECT_NEAR(min_x(contours[0].polylines[0]), 0.0, 1e-9);
  EXPECT_NEAR(max_x(contours[0].polylines[0]), 10.1, 1e-3);
  EXPECT_NEAR(min_x(contours[0].polylines[1]), 19.9, 1e-3);
  EXPECT_NEAR(max_x(contours[0].polylines[1]), 30.0, 1e-9);
  EXPECT_TRUE(contours[1].polylines.empty());  // the strip never reaches 5
  EXPECT_EQ(contours.size(), 2u);              // no record for another level
}

TEST(OverlapContourClip, LevelSegmentOfOneTriangle) {
  const struct {
    const char* name;
    TriangleCoords t;
    bool segment;
    Vec2 from, to;
  } cases[] = {
      {"crossing two edges", {{{0, 0, 0}, {2, 0, 2}, {0, 2, 2}}}, true, {1, 0}, {0, 1}},
      {"through a vertex", {{{0, 0, 1}, {2, 0, 0}, {2, 2, 2}}}, true, {0, 0}, {2, 1}},
      {"an edge on the level", {{{0, 0, 1}, {2, 0, 1}, {1, 1, 3}}}, true, {2, 0}, {0, 0}},
      {"touching at one vertex", {{{0, 0, 1}, {2, 0, 2}, {1, 1, 3}}}, false, {}, {}},
      {"flat on the level", {{{0, 0, 1}, {2, 0, 1}, {1, 1, 1}}}, false, {}, {}},
      {"below the level", {{{0, 0, 0}, {2, 0, 0.5}, {1, 1, 0.9}}}, false, {}, {}},
      // A vertex within a micrometre of the level lies on it; 2 µm below,
      // the level crosses the two edges next to it.
      {"touching within 0.5 µm", {{{0, 0, 1 - 5e-7}, {2, 0, 2}, {1, 1, 3}}}, false, {}, {}},
      {"crossing 2 µm above a vertex",
       {{{0, 0, 1 - 2e-6}, {2, 0, 2}, {1, 1, 3}}},
       true,
       {2 * 2e-6 / (1 + 2e-6), 0},
       {1 - 2 / (2 + 2e-6), 1 - 2 / (2 + 2e-6)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Vec2 from, to;
    ASSERT_EQ(level_segment(c.t, 1.0, from, to), c.segment);
    if (!c.segment) continue;
    EXPECT_NEAR(from.x, c.from.x, 1e-12);
    EXPECT_NEAR(from.y, c.from.y, 1e-12);
    EXPECT_NEAR(to.x, c.to.x, 1e-12);
    EXPECT_NEAR(to.y, c.to.y, 1e-12);
  }
}

TEST(OverlapContourClip, AnEdgeOnTheLevelSharedByTwoTrianglesIsWalkedThereAndBack) {
  const std::vector<TriangleCoords> pair{{{{0, 0, 1}, {2, 0, 1}, {1, 1, 3}}}, {{{2, 0, 1}, {0, 0, 1}, {1, -1, 3}}}};
  std::vector<std::array<Vec2, 2>> segments;
  for (const TriangleCoords& t : pair) {
    Vec2 from, to;
    ASSERT_TRUE(level_segment(t, 1.0, from, to));
    segments.push_back({from, to});
  }
  EXPECT_EQ(join_level_segments(segments), (std::vector<Polyline>{{{2, 0}, {0, 0}, {2, 0}}}));
  std::vector<ElevationContour> contours{{1.0, {}, false}};
  clip_contours_in_overlap(contours, square(-1, -2, 3, 2), pair);
  ASSERT_FALSE(contours[0].polylines.empty());
  for (const Polyline& l : contours[0].polylines) {
    for (const Vec2& v : l) {
      EXPECT_EQ(v.y, 0.0);
      EXPECT_TRUE(v.x >= 0.0 && v.x <= 2.0);
    }
  }
}

TEST(OverlapContourClip, JoiningTakesTheFirstUnusedSegmentFirstEndBeforeSecond) {
  const Vec2 a{0, 0}, b{1, 0}, c{2, 0}, d{3, 0}, far{50, 50}, far2{51, 50}, near_b{1.04, 0.03};
  const struct {
    const char* name;
    std::vector<std::array<Vec2, 2>> segments;
    std::vector<Polyline> paths;
  } cases[] = {
      {"in order", {{a, b}, {b, c}, {c, d}}, {{a, b, c, d}}},   {"reversed segment", {{a, b}, {c, b}}, {{a, b, c}}},
      {"grown at the start", {{b, c}, {a, b}}, {{a, b, c}}},    {"apart", {{a, b}, {far, far2}}, {{a, b}, {far, far2}}},
      {"ends within 0.05", {{a, b}, {near_b, c}}, {{a, b, c}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(join_level_segments(c.segments), c.paths);
  }
}

TEST(OverlapContourClip, IndexedJoiningEqualsThePlainScans) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    // Ends on a coarse lattice, so that many lie within the tolerance of
    // several others and the choice of the first one matters.
    std::uniform_int_distribution<int> cell(0, 12);
    std::uniform_int_distribution<int> jitter(-3, 3);
    const auto end = [&] { return Vec2{cell(rng) * 0.04 + jitter(rng) * 0.01, cell(rng) * 0.04 + jitter(rng) * 0.01}; };
    std::vector<std::array<Vec2, 2>> segments;
    for (int k = 0; k < 200; ++k) {
      const Vec2 from = end();
      const Vec2 to = end();
      segments.push_back({from, to});
    }
    EXPECT_EQ(join_level_segments(segments), join_by_scanning(segments));
  }
}

TEST(OverlapContourClip, CascadedUnionIsGeosUnaryUnionVertexForVertex) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Convex polygons of 3 to 7 corners, overlapping and apart, a tenth of
  // them with a second part far east.
  std::vector<std::vector<PlanePolygon>> scattered;
  for (int k = 0; k < 600; ++k) {
    const double cx = unit(rng) * 400, cy = unit(rng) * 400, w = 1 + unit(rng) * 20, h = 1 + unit(rng) * 20;
    const double turn = unit(rng) * 3.0;
    const int corners = 3 + static_cast<int>(unit(rng) * 5);
    PlanePolygon p;
    for (int j = 0; j < corners; ++j) {
      const double a = turn + j * 2 * M_PI / corners;
      p.outer.push_back({cx + w * std::cos(a), cy + h * std::sin(a)});
    }
    p.outer.push_back(p.outer.front());
    std::vector<PlanePolygon> region{p};
    if (k % 10 == 0) {
      for (Vec2& v : p.outer) v.x += 1000;
      region.push_back(p);
    }
    scattered.push_back(region);
  }
  // Two tilings of 20 x 20 squares, the second shifted by half a tile.
  std::vector<std::vector<PlanePolygon>> tiles;
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 20; ++j) {
      tiles.push_back(square(i * 10, j * 10, i * 10 + 10, j * 10 + 10)[0]);
      tiles.push_back(square(i * 10 + 5, j * 10, i * 10 + 15, j * 10 + 10)[0]);
    }
  }
  const struct {
    const char* name;
    const std::vector<std::vector<PlanePolygon>>& regions;
  } cases[] = {{"scattered", scattered}, {"tiles", tiles}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GeosScope geos;
    std::vector<GEOSGeometry*> parts;
    for (const auto& region : c.regions) parts.push_back(GEOSGeom_clone_r(geos.h(), geos.kept_polygons(region)));
    const GeosScope::Geom all = geos.own(GEOSGeom_createCollection_r(geos.h(), GEOS_GEOMETRYCOLLECTION, parts.data(),
                                                                     static_cast<unsigned>(parts.size())));
    const GeosScope::Geom expected = geos.own(GEOSUnaryUnion_r(geos.h(), all.get()));
    const GeosScope::Geom got = cascaded_union(geos, all.get());
    ASSERT_TRUE(got);
    EXPECT_EQ(GEOSGeomTypeId_r(geos.h(), got.get()), GEOSGeomTypeId_r(geos.h(), expected.get()));
    EXPECT_EQ(GEOSGetNumCoordinates_r(geos.h(), got.get()), GEOSGetNumCoordinates_r(geos.h(), expected.get()));
    EXPECT_EQ(GEOSEqualsExact_r(geos.h(), got.get(), expected.get(), 0.0), 1);
  }
}

TEST(OverlapContourClip, ManyLevelsTogetherGiveWhatEachGivesAlone) {
  // Enough lines and paths for the cut and the clip to go to several
  // workers: 40 levels, each with lines across the overlaps and beside
  // them, over a slope that waves; new triangles in five patches.
  const auto height = [](double x, double y) { return 0.3 * x + 2.0 * std::sin(y / 5.0); };
  std::vector<TriangleCoords> triangles;
  for (int x0 : {0, 12, 24, 36, 48}) {
    for (int x = x0; x < x0 + 10; ++x) {
      for (int y = 0; y < 40; ++y) {
        const auto at = [&](int i, int j) { return std::array<double, 3>{double(i), double(j), height(i, j)}; };
        triangles.push_back({at(x, y), at(x + 1, y), at(x + 1, y + 1)});
        triangles.push_back({at(x, y), at(x + 1, y + 1), at(x, y + 1)});
      }
    }
  }
  std::vector<std::vector<PlanePolygon>> regions;
  for (int x = 0; x < 60; x += 2)
    for (int y = 0; y < 40; y += 4) regions.push_back(square(x, y, x + 2, y + 4)[0]);
  std::vector<ElevationContour> contours;
  for (int k = 0; k < 40; ++k) {
    const double z = 0.5 * k;
    ElevationContour record{z, {}, k % 10 == 0};
    for (int j = 0; j < 5; ++j) {
      const double y = 3.0 + 8.0 * j + 0.1 * k;
      record.polylines.push_back({{-5, y}, {20, y + 1}, {65, y - 1}});
    }
    record.polylines.push_back({{100, z}, {110, z}});  // beside the zone
    contours.push_back(record);
  }
  std::vector<ElevationContour> together = contours;
  clip_contours_in_overlap(together, regions, triangles);
  size_t lines_before = 0, lines_after = 0;
  for (size_t k = 0; k < contours.size(); ++k) {
    SCOPED_TRACE(k);
    std::vector<ElevationContour> alone{contours[k]};
    clip_contours_in_overlap(alone, regions, triangles);
    EXPECT_EQ(together[k].elevation, alone[0].elevation);
    EXPECT_EQ(together[k].thick, alone[0].thick);
    EXPECT_EQ(together[k].polylines, alone[0].polylines);
    lines_before += contours[k].polylines.size();
    lines_after += together[k].polylines.size();
  }
  EXPECT_GT(lines_after, lines_before + 100);  // cut in two and new pieces drawn
}

namespace {

// The clip as GEOS gives it with one overlay per line, to hold the
// shortcuts and the work on threads against.
void clip_line_by_line(std::vector<ElevationContour>& contours, const std::vector<std::vector<PlanePolygon>>& regions,
                       const std::vector<TriangleCoords>& triangles) {
  GeosScope geos;
  const GEOSContextHandle_t h = geos.h();
  std::vector<GEOSGeometry*> parts;
  for (const auto& region : regions) parts.push_back(GEOSGeom_clone_r(h, geos.kept_polygons(region)));
  const GeosScope::Geom all = geos.own(
      GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(), static_cast<unsigned>(parts.size())));
  const GeosScope::Geom united = geos.own(GEOSUnaryUnion_r(h, all.get()));
  const GeosScope::Geom zone = geos.own(GEOSBuffer_r(h, united.get(), kOverlapClipMargin, 16));
  const GeosScope::Prepared prepared = geos.prepare(zone);
  const auto lines_of = [&](const GEOSGeometry* g, std::vector<Polyline>& out) {
    bool other = false;
    for (Polyline& l : geos.line_parts(g, other))
      if (l.size() >= 2) out.push_back(std::move(l));
  };
  for (ElevationContour& record : contours) {
    std::vector<Polyline> pieces;
    for (Polyline& line : record.polylines) {
      if (line.size() < 2) continue;
      // A line apart from the zone stays as it is, not as GEOS would give it.
      const GeosScope::Geom g = geos.line(line);
      if (!geos.prepared_intersects(prepared, g)) {
        pieces.push_back(line);
        continue;
      }
      lines_of(geos.difference(g, zone).get(), pieces);
    }
    record.polylines = pieces;
    std::vector<std::array<Vec2, 2>> segments;
    for (const TriangleCoords& t : triangles) {
      Vec2 a, b;
      if (level_segment(t, record.elevation, a, b)) segments.push_back({a, b});
    }
    for (const Polyline& path : join_level_segments(segments))
      lines_of(geos.intersection(geos.line(path), zone).get(), record.polylines);
  }
}

}  // namespace

TEST(OverlapContourClip, EqualsOneOverlayPerLine) {
  // A cone whose levels close round its top inside the overlaps, a ridge
  // whose levels leave them, an edge on a level walked there and back,
  // and lines inside, on and just within the zone's edge, through it, with
  // a vertex twice and turning back on themselves.
  std::vector<TriangleCoords> triangles;
  const auto cone = [](double x, double y) { return 10.0 - std::hypot(x - 5.0, y - 5.0); };
  const auto ridge = [](double x, double y) { return 3.0 + 0.2 * x + std::sin(y); };
  for (int x = 0; x < 30; ++x) {
    for (int y = 0; y < 10; ++y) {
      const auto at = [&](int i, int j) {
        return std::array<double, 3>{double(i), double(j), i <= 10 ? cone(i, j) : ridge(i, j)};
      };
      triangles.push_back({at(x, y), at(x + 1, y), at(x + 1, y + 1)});
      triangles.push_back({at(x, y), at(x + 1, y + 1), at(x, y + 1)});
    }
  }
  triangles.push_back({{{40, 0, 4}, {42, 0, 4}, {41, 1, 6}}});
  triangles.push_back({{{42, 0, 4}, {40, 0, 4}, {41, -1, 6}}});
  std::vector<std::vector<PlanePolygon>> regions = square(0, 0, 10, 10);
  regions.push_back(square(14, 2, 22, 8)[0]);
  regions.push_back(square(39, -2, 43, 2)[0]);
  const double edge = 10.1;  // the zone's east side beside the first square
  std::vector<ElevationContour> contours;
  for (int k = 0; k < 20; ++k) {
    ElevationContour record{0.5 * k, {}, false};
    const double y = 0.3 + 0.45 * k;
    record.polylines = {
        {{2, y}, {8, y + 0.5}},                    // inside
        {{-5, y}, {30, y}},                        // through
        {{edge - 0.0005, 1}, {edge - 0.0005, 9}},  // within a millimetre of the edge
        {{edge, 1}, {edge, 9}},                    // on it
        {{3, y}, {4, y}, {4, y}, {6, y}},          // a vertex twice
        {{3, y}, {7, y}, {5, y}},                  // turning back
        {{3, 3}, {7, 7}, {7, 3}, {3, 7}},          // crossing itself
        {{50, 50}, {60, 60}},                      // far away
    };
    contours.push_back(record);
  }
  std::vector<ElevationContour> expected = contours;
  clip_line_by_line(expected, regions, triangles);
  clip_contours_in_overlap(contours, regions, triangles);
  ASSERT_EQ(contours.size(), expected.size());
  for (size_t k = 0; k < contours.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(contours[k].polylines, expected[k].polylines);
  }
}
