#include "contouring/contour_generation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "contouring/contour_levels.h"
#include "contouring/level_crossings.h"
#include "core/plan_model.h"
#include "surface/tin_build.h"
#include "tin_builder.h"

using namespace karvel;
using karvel::testing::Corner;
using karvel::testing::TinBuilder;

namespace {

struct Expected {
  double elevation;
  std::vector<Polyline> polylines;
};

void expect_records(const std::vector<ElevationContour>& got, const std::vector<Expected>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "record " << i << " level " << want[i].elevation);
    EXPECT_EQ(got[i].elevation, want[i].elevation);
    EXPECT_FALSE(got[i].thick);
    ASSERT_EQ(got[i].polylines.size(), want[i].polylines.size());
    for (std::size_t k = 0; k < want[i].polylines.size(); ++k) {
      ASSERT_EQ(got[i].polylines[k].size(), want[i].polylines[k].size()) << "polyline " << k;
      for (std::size_t j = 0; j < want[i].polylines[k].size(); ++j) {
        EXPECT_NEAR(got[i].polylines[k][j].x, want[i].polylines[k][j].x, 1e-12) << "polyline " << k << " point " << j;
        EXPECT_NEAR(got[i].polylines[k][j].y, want[i].polylines[k][j].y, 1e-12) << "polyline " << k << " point " << j;
      }
    }
  }
}

struct GenerationCase {
  const char* name;
  std::vector<std::array<Corner, 3>> triangles;
  double step;
  std::vector<Expected> records;
};

class GenerationTable : public ::testing::TestWithParam<GenerationCase> {};

TEST_P(GenerationTable, GivesTheRecordsInOrder) {
  const GenerationCase& c = GetParam();
  PointStore store;
  TinBuilder tin(store);
  for (const auto& t : c.triangles) tin.add(t[0], t[1], t[2]);
  expect_records(generate_elevation_contours(tin.triangles, c.step), c.records);
}

std::vector<TriangleCoords> coords_of(const std::vector<std::array<Corner, 3>>& triangles) {
  std::vector<TriangleCoords> coords;
  for (const auto& t : triangles) {
    TriangleCoords c{};
    for (std::size_t k = 0; k < 3; ++k) c[k] = {t[k].east, t[k].north, t[k].height};
    coords.push_back(c);
  }
  return coords;
}

// The levels alone come in the records' order; a level not asked about is
// left out, the others keep their order.
TEST_P(GenerationTable, GivesTheLevelsOfItsRecordsWithoutDrawingThem) {
  const GenerationCase& c = GetParam();
  const std::vector<TriangleCoords> coords = coords_of(c.triangles);
  std::vector<double> all, but_first;
  for (const Expected& r : c.records) all.push_back(r.elevation);
  if (!all.empty()) but_first.assign(all.begin() + 1, all.end());
  EXPECT_EQ(generated_levels(coords, c.step, [](double) { return true; }), all);
  EXPECT_EQ(generated_levels(coords, c.step, [&](double z) { return all.empty() || z != all.front(); }), but_first);
}

const double kOffset = 0.014;  // puts a vertex 0.0198 m beside a contour

INSTANTIATE_TEST_SUITE_P(
    Fixtures, GenerationTable,
    ::testing::Values(
        // Segments run vertex point first, then crossing; corner-only
        // contacts (0.0 and 2.0) come last with no polyline.
        GenerationCase{"single_triangle",
                       {{{{0, 0, 0}, {2, 0, 1}, {0, 2, 2}}}},
                       0.5,
                       {{0.5, {{{1, 0}, {0, 0.5}}}},
                        {1.0, {{{2, 0}, {0, 1}}}},
                        {1.5, {{{1, 1}, {0, 1.5}}}},
                        {0.0, {}},
                        {2.0, {}}}},
        // Flat triangles: the edges chain round the outline; the shared
        // diagonal would turn the chain by 135 degrees and stays apart, once
        // from each triangle.
        GenerationCase{"flat_square",
                       {{{{0, 0, 100}, {1, 0, 100}, {1, 1, 100}}}, {{{0, 0, 100}, {1, 1, 100}, {0, 1, 100}}}},
                       0.5,
                       {{100.0, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {{1, 1}, {0, 0}}, {{0, 0}, {1, 1}}}}}},
        // A height within eps (1e-6) of a level lies on it.
        GenerationCase{"vertex_within_eps",
                       {{{{0, 0, 100.0000009}, {1, 0, 99.6}, {0, 1, 100.4}}}},
                       0.5,
                       {{100.0, {{{0, 0}, {0.5, 0.5}}}}}},
        // Levels in the order the triangle pass reaches them.
        GenerationCase{
            "level_order",
            {{{{0, 0, 100.9}, {1, 0, 101.6}, {0, 1, 101.2}}}, {{{0, 0, 100.9}, {0, 1, 101.2}, {-1, 0, 99.9}}}},
            0.5,
            {{101.0, {{{1.0 / 7, 0}, {0, 1.0 / 3}, {-2.0 / 13, 11.0 / 13}}}},
             {101.5, {{{6.0 / 7, 0}, {0.75, 0.25}}}},
             {100.0, {{{-12.0 / 13, 1.0 / 13}, {-0.9, 0}}}},
             {100.5, {{{-7.0 / 13, 6.0 / 13}, {-0.4, 0}}}}}},
        // A vertex touching the level close beside a contour splits it
        // (within 1e-4 of the extent, here 0.04 m, wider than the 0.01 m
        // of the later insertion step).
        GenerationCase{"split_at_touching_vertex",
                       {{{{0, 0, 0}, {400, 0, 2}, {0, 400, 2}}},
                        {{{100 + kOffset, 100 + kOffset, 1}, {101, 101, 1.5}, {100, 102, 1.5}}}},
                       1.0,
                       {{1.0, {{{200, 0}, {100 + kOffset, 100 + kOffset}, {0, 200}}}},
                        {2.0, {{{400, 0}, {0, 400}}, {{400, 0}, {0, 400}}}},
                        {0.0, {}}}},
        // A crossing within 0.01 m of an on-level vertex moves onto it.
        GenerationCase{"end_snaps_to_vertex",
                       {{{{0, 0, 0}, {4, 0, 2}, {0, 4, 2}}}, {{{2.004, 0.003, 1}, {3, -1, 1.5}, {3.5, 0.5, 1.5}}}},
                       1.0,
                       {{1.0, {{{2.004, 0.003}, {0, 2}}}}, {2.0, {{{4, 0}, {0, 4}}, {{4, 0}, {0, 4}}}}, {0.0, {}}}}),
    [](const ::testing::TestParamInfo<GenerationCase>& info) { return std::string(info.param.name); });

TEST(ContourGeneration, NothingForNoTrianglesOrAStepThatIsNotPositive) {
  PointStore store;
  TinBuilder tin(store);
  tin.add({0, 0, 0}, {2, 0, 1}, {0, 2, 2});
  EXPECT_TRUE(generate_elevation_contours({}, 0.5).empty());
  for (double step : std::vector<double>{0.0, -0.5, std::nan(""), INFINITY})
    EXPECT_TRUE(generate_elevation_contours(tin.triangles, step).empty()) << step;
}

// Where corners are no numbers, the levels asked for alone are those of
// the records a full generation gives, in their order: a triangle with a
// height that is no number takes no part, one whose heights are numbers
// but not its position widens the range of levels and draws nothing.
TEST(ContourGeneration, TheLevelsAloneAreThoseOfTheRecordsWhereCornersAreNoNumbers) {
  const double nan = std::nan("");
  using Triangle = std::array<Corner, 3>;
  struct Row {
    const char* what;
    std::vector<Triangle> triangles;
  } rows[] = {
      {"a height no number",
       {Triangle{{{0, 0, 0}, {2, 0, 1}, {0, 2, 2}}}, Triangle{{{0, 0, 0}, {2, 0, 1}, {2, 2, nan}}}}},
      {"a position no number, heights below the rest",
       {Triangle{{{0, 0, 10}, {2, 0, 11}, {0, 2, 12}}}, Triangle{{{0, 0, 10}, {nan, 0, 3}, {2, 2, 4}}}}},
      {"only infinite heights", {Triangle{{{0, 0, INFINITY}, {2, 0, 1}, {0, 2, 2}}}}},
      {"levels by segment, then corner contacts",
       {Triangle{{{0, 0, 5}, {2, 0, 5}, {0, 2, 5.2}}}, Triangle{{{4, 0, 6}, {6, 0, 7}, {4, 2, 6.5}}},
        Triangle{{{0, 0, 5}, {2, 0, 5}, {1, -1, 4}}}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PointStore store;
    std::vector<TinTriangle> tin;
    std::vector<TriangleCoords> coords;
    for (const Triangle& t : row.triangles) {
      Point* p[3];
      TriangleCoords c{};
      for (std::size_t k = 0; k < 3; ++k) {
        p[k] = store.make(QString(), t[k].north, t[k].east, t[k].height);
        c[k] = {t[k].east, t[k].north, t[k].height};
      }
      tin.emplace_back(p[0], p[1], p[2]);
      coords.push_back(c);
    }
    std::vector<double> want, odd;
    for (const ElevationContour& r : generate_elevation_contours(tin, 0.5)) want.push_back(r.elevation);
    for (double z : want)
      if (std::fmod(z, 1.0) != 0.0) odd.push_back(z);
    EXPECT_EQ(generated_levels(coords, 0.5, [](double) { return true; }), want);
    EXPECT_EQ(generated_levels(coords, 0.5, [](double z) { return std::fmod(z, 1.0) != 0.0; }), odd);
  }
}

TEST(ContourGeneration, KeepsTheTenThousandLowestLevels) {
  PointStore store;
  TinBuilder tin(store);
  tin.add({0, 0, 0}, {1, 0, 20000}, {0, 1, 10000});
  const auto records = generate_elevation_contours(tin.triangles, 1.0);
  ASSERT_EQ(records.size(), 10000u);
  double highest = -1;
  for (const auto& r : records) highest = std::max(highest, r.elevation);
  EXPECT_EQ(highest, 9999.0);
  EXPECT_EQ(records.back().elevation, 0.0);  // corner contact only: last
  EXPECT_TRUE(records.back().polylines.empty());
}

// A pyramid of eight faces: each level below the top is one closed ring.
TEST(ContourGeneration, ClosesTheRingRoundAHill) {
  PointStore store;
  TinBuilder tin(store);
  const Corner top{0, 0, 10};
  for (int k = 0; k < 8; ++k) {
    const double a0 = k * M_PI / 4, a1 = (k + 1) * M_PI / 4;
    tin.add(top, {10 * std::cos(a0), 10 * std::sin(a0), 0}, {10 * std::cos(a1), 10 * std::sin(a1), 0});
  }
  const auto records = generate_elevation_contours(tin.triangles, 2.5);
  ASSERT_EQ(records.size(), 5u);
  for (const auto& r : records) {
    if (r.elevation == 0.0 || r.elevation == 10.0) continue;
    ASSERT_EQ(r.polylines.size(), 1u) << r.elevation;
    const Polyline& ring = r.polylines[0];
    EXPECT_EQ(ring.size(), 9u);
    EXPECT_NEAR(ring.front().x, ring.back().x, 1e-12);
    EXPECT_NEAR(ring.front().y, ring.back().y, 1e-12);
    for (const Vec2& p : ring) EXPECT_NEAR(std::hypot(p.x, p.y), 10 * (1 - r.elevation / 10), 1e-9);
  }
}

TEST(ContourLevels, StartAtTheFloorMultipleAndAreRounded) {
  EXPECT_EQ(contour_levels(100.1, 100.3, 0.5), (std::vector<double>{100.0}));
  EXPECT_EQ(contour_levels(100.0, 101.0, 0.5), (std::vector<double>{100.0, 100.5, 101.0}));
  EXPECT_EQ(contour_levels(-0.7, 0.2, 0.5), (std::vector<double>{-1.0, -0.5, 0.0}));
  // 0.1 is a little more than a tenth: 1 // 0.1 is 9, so 0.9 comes first,
  // and the running sums are stored rounded.
  EXPECT_EQ(contour_levels(1.0, 1.25, 0.1), (std::vector<double>{0.9, 1.0, 1.1, 1.2}));
  EXPECT_TRUE(contour_levels(0, 1, 0).empty());
}

TEST(IndexContours, FollowTheFloorRemainder) {
  struct Case {
    double elevation, step;
    bool thick;
  };
  for (const Case& c : {Case{95.0, 5, true}, Case{100.0, 5, true}, Case{-5.0, 5, true}, Case{97.5, 5, false},
                        Case{100.5, 5, false}, Case{-2.5, 5, false}, Case{4.9999995, 5, true}, Case{5.0000005, 5, true},
                        Case{100.0, 0, false}, Case{100.0, -5, false}})
    EXPECT_EQ(is_index_contour(c.elevation, c.step), c.thick) << c.elevation << " step " << c.step;
}

}  // namespace

// A flat TIN over one imported line of 2000 positions 3 mm apart, swinging
// 12 mm across: every vertex lies on the level 0, most of them within the
// snap tolerance of several polyline segments, and many at exactly equal
// distances from two of them, where the first in chain order must win. The
// The records as text in hexadecimal floats: its length and its hash.
struct RecordsText {
  std::size_t size;
  std::uint64_t hash;
};
RecordsText records_text(const std::vector<ElevationContour>& records) {
  std::string text;
  char buf[96];
  for (const ElevationContour& record : records) {
    std::snprintf(buf, sizeof buf, "L %a %zu\n", record.elevation, record.polylines.size());
    text += buf;
    for (const Polyline& line : record.polylines) {
      std::snprintf(buf, sizeof buf, "P %zu:", line.size());
      text += buf;
      for (const Vec2& v : line) {
        std::snprintf(buf, sizeof buf, " %a,%a", v.x, v.y);
        text += buf;
      }
      text += '\n';
    }
  }
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return {text.size(), hash};
}

// insertion works on linked chains; the result must stay the one the
// previous insertion into plain lists gave, vertex for vertex (its text in
// hexadecimal floats, hashed here; a wrong tie-break or a lost split
// changes it).
TEST(ContourGeneration, OnLevelVertexInsertionAlongAFlatLineKeepsItsResult) {
  PlanModel m;
  for (int i = 0; i < 2000; ++i) m.points.push_back(m.new_point(QString::number(i), 0.002 * (i % 7), i * 0.003, 0.0));
  SurfaceBoundary ring;
  for (const Vec2& c :
       std::vector<Vec2>{{-1.0, -1.0}, {1999 * 0.003 + 1.0, -1.0}, {1999 * 0.003 + 1.0, 1.012}, {-1.0, 1.012}}) {
    Point* p = m.new_point(QStringLiteral("B"), c.y, c.x, 0.0);
    m.points.push_back(p);
    ring.push_back(p);
  }
  m.completed_contours.push_back(ring);
  const TinBuildResult tin = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
  ASSERT_EQ(tin.new_triangles.size(), 4002u);
  const RecordsText text = records_text(generate_elevation_contours(tin.new_triangles, 0.5));
  EXPECT_EQ(text.size, 1061530u);
  EXPECT_EQ(text.hash, 0x2be504afc071d0ull);
}

// Imported lines whose positions crowd along a curve (a ring, a spiral)
// over a flat or terraced TIN: every vertex lies within the insertion's
// reach of many chords and is reported by several triangles, so vertices
// go into chords one after another and candidates go stale by the
// thousand; and a terraced field of points whose heights fall on levels,
// where vertices split segments before chaining. Whatever the search
// structures, the result must stay the one the plain procedure gave
// (taken from it before they were introduced).
struct CrowdedCase {
  const char* name;
  int shape;  // 0 ring, 1 spiral, 2 terraced field
  double terrace;
  std::size_t triangles;
  std::size_t text_size;
  std::uint64_t hash;
};

class CrowdedLevels : public ::testing::TestWithParam<CrowdedCase> {};

TEST_P(CrowdedLevels, InsertionKeepsItsResult) {
  const CrowdedCase& c = GetParam();
  constexpr double kPi = 3.14159265358979323846;
  PlanModel m;
  SurfaceBoundary ring;
  if (c.shape < 2) {
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / n;
      const double r = c.shape == 0 ? 10.0 : 10.0 * t, turn = c.shape == 0 ? 2 * kPi : 16 * kPi;
      const double h = c.terrace > 0 ? c.terrace * ((i * 7) % 5) : 0.0;
      Point* p = m.new_point(QString::number(i), 100.0 + r * std::sin(turn * t), 200.0 + r * std::cos(turn * t), h);
      m.points.push_back(p);
      if (c.shape == 0) ring.push_back(p);
    }
  } else {
    std::uint64_t seed = 7;
    auto next = [&] {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<double>(seed >> 11) * 0x1.0p-53;
    };
    for (int i = 0; i < 3000; ++i) {
      const double x = 60.0 * next(), y = 60.0 * next();
      const double h = std::round((std::sin(x / 9.0) + std::cos(y / 7.0)) / c.terrace) * c.terrace;
      m.points.push_back(m.new_point(QString::number(i), y, x, h));
    }
  }
  if (c.shape != 0) {
    const std::vector<Vec2> corners =
        c.shape == 1 ? std::vector<Vec2>{{180.0, 80.0}, {221.0, 80.0}, {221.0, 121.0}, {180.0, 121.0}}
                     : std::vector<Vec2>{{-1.0, -1.0}, {61.0, -1.0}, {61.0, 61.0}, {-1.0, 61.0}};
    for (const Vec2& at : corners) {
      Point* p = m.new_point(QStringLiteral("B"), at.y, at.x, 0.0);
      m.points.push_back(p);
      ring.push_back(p);
    }
  }
  m.completed_contours.push_back(ring);
  const TinBuildResult tin = build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained);
  ASSERT_EQ(tin.new_triangles.size(), c.triangles);
  const RecordsText text = records_text(generate_elevation_contours(tin.new_triangles, 0.5));
  EXPECT_EQ(text.size, c.text_size);
  EXPECT_EQ(text.hash, c.hash);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CrowdedLevels,
    ::testing::Values(CrowdedCase{"flat_ring", 0, 0.0, 2998, 767623, 0x3dbc1041aea2d972ull},
                      CrowdedCase{"terraced_ring", 0, 0.5, 2998, 553636, 0x6571bc2095db4662ull},
                      CrowdedCase{"flat_spiral", 1, 0.0, 6002, 835283, 0xa9096577681c872eull},
                      CrowdedCase{"terraced_spiral", 1, 0.25, 6002, 449912, 0x780e330915c4d367ull},
                      CrowdedCase{"field_on_levels", 2, 0.5, 5998, 788034, 0x7c676b5b11fc35d2ull},
                      CrowdedCase{"field_near_levels", 2, 0.1, 5998, 148906, 0xa959e6e7c157ad6cull}),
    [](const ::testing::TestParamInfo<CrowdedCase>& info) { return std::string(info.param.name); });

// A TIN of over half a million triangles is passed over in shares side by
// side: the records, their order and every line must stay those of the one
// pass (taken from it before shares were introduced). The grid's terraces
// put whole patches flat on levels, its slopes cross many more, and it
// rises northward, so that later shares reach levels the first never
// does.
TEST(ContourGeneration, ASharedPassKeepsTheRecordsOfOnePass) {
  PointStore store;
  constexpr int kColumns = 600, kRows = 440;
  std::vector<Point*> grid;
  grid.reserve(static_cast<std::size_t>(kColumns + 1) * (kRows + 1));
  for (int r = 0; r <= kRows; ++r) {
    for (int c = 0; c <= kColumns; ++c) {
      const double x = 2.0 * c, y = 2.0 * r;
      const double h = std::round((std::sin(x / 37.0) + std::cos(y / 23.0)) * 8.0) * 0.25 + std::round(y / 40.0) * 0.5;
      grid.push_back(store.make(QString::number(grid.size()), y, x, h));
    }
  }
  std::vector<TinTriangle> triangles;
  triangles.reserve(2u * kColumns * kRows);
  auto at = [&](int c, int r) { return grid[static_cast<std::size_t>(r) * (kColumns + 1) + c]; };
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      triangles.emplace_back(at(c, r), at(c + 1, r), at(c + 1, r + 1));
      triangles.emplace_back(at(c, r), at(c + 1, r + 1), at(c, r + 1));
    }
  }
  const RecordsText text = records_text(generate_elevation_contours(triangles, 0.5));
  EXPECT_EQ(text.size, 15246656u);
  EXPECT_EQ(text.hash, 0x8c7905ff3b992e13ull);
}

// A long level with a vertex exactly on it that lies near no segment's
// inside: nothing is inserted anywhere, and the level keeps every line. A
// checkerboard of heights 0 and 1 puts the level 0.5 across every triangle,
// enough crossings for the large-level path; one vertex at 0.5 is the only
// on-level vertex, and the segments beside it only end there.
TEST(ContourGeneration, ALongLevelKeepsItsLinesWhenNoVertexIsInserted) {
  PointStore store;
  constexpr int kCells = 330;
  std::vector<Point*> grid;
  grid.reserve(static_cast<std::size_t>(kCells + 1) * (kCells + 1));
  for (int r = 0; r <= kCells; ++r) {
    for (int c = 0; c <= kCells; ++c) {
      const double h = (r == kCells / 2 && c == kCells / 2) ? 0.5 : static_cast<double>((r + c) % 2);
      grid.push_back(store.make(QString::number(grid.size()), 2.0 * r, 2.0 * c, h));
    }
  }
  std::vector<TinTriangle> triangles;
  auto at = [&](int c, int r) { return grid[static_cast<std::size_t>(r) * (kCells + 1) + c]; };
  for (int r = 0; r < kCells; ++r) {
    for (int c = 0; c < kCells; ++c) {
      triangles.emplace_back(at(c, r), at(c + 1, r), at(c + 1, r + 1));
      triangles.emplace_back(at(c, r), at(c + 1, r + 1), at(c, r + 1));
    }
  }
  // The level's segments, by its definition: every triangle's crossing.
  std::size_t want = 0;
  for (const TinTriangle& t : triangles) {
    const Vec2 p[3] = {{t.a()->east, t.a()->north}, {t.b()->east, t.b()->north}, {t.c()->east, t.c()->north}};
    const double h[3] = {t.a()->height, t.b()->height, t.c()->height};
    std::array<Vec2, 2> out[3];
    want += static_cast<std::size_t>(triangle_level_segments(p, h, 0.5, on_level_tolerance(0.5), out));
  }
  ASSERT_GT(want, 200000u);
  std::size_t got = 0;
  for (const ElevationContour& record : generate_elevation_contours(triangles, 0.5)) {
    if (record.elevation != 0.5) continue;
    for (const Polyline& line : record.polylines) {
      ASSERT_GE(line.size(), 2u);
      got += line.size() - 1;
    }
  }
  EXPECT_EQ(got, want);
}

// Each crossing is worked out from its edge's ends in one fixed order, so a
// generated line ends exactly where the other triangle of the edge, or a
// local patch, puts its crossing: the points must be equal to the bit, not
// merely near. Random corners make the two orders of an edge differ in the
// last bits often enough that either order alone would show.
TEST(ContourGeneration, CrossingsAreTheEdgesOwnToTheBit) {
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  const auto uniform = [&state](double lo, double hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  int compared = 0;
  for (int i = 0; i < 300; ++i) {
    const Corner c[3] = {{uniform(0, 100), uniform(0, 100), uniform(0.1, 0.9)},
                         {uniform(0, 100), uniform(0, 100), uniform(1.1, 1.9)},
                         {uniform(0, 100), uniform(0, 100), uniform(0.1, 1.9)}};
    if (std::fabs(c[2].height - 1.0) < 0.01) continue;
    PointStore store;
    TinBuilder tin(store);
    tin.add(c[0], c[1], c[2]);
    const auto records = generate_elevation_contours(tin.triangles, 1.0);
    const ElevationContour* level = nullptr;
    for (const auto& r : records) {
      if (r.elevation == 1.0) level = &r;
    }
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->polylines.size(), 1u);
    ASSERT_EQ(level->polylines[0].size(), 2u);
    std::vector<Vec2> want;
    for (int k = 0; k < 3; ++k) {
      const Corner& a = c[k];
      const Corner& b = c[(k + 1) % 3];
      if ((a.height > 1.0) != (b.height > 1.0))
        want.push_back(canonical_edge_crossing({a.east, a.north}, {b.east, b.north}, a.height, b.height, 1.0));
    }
    ASSERT_EQ(want.size(), 2u);
    for (const Vec2& got : level->polylines[0]) {
      const bool found = (got.x == want[0].x && got.y == want[0].y) || (got.x == want[1].x && got.y == want[1].y);
      EXPECT_TRUE(found) << "triangle " << i << " point (" << got.x << ", " << got.y << ")";
      ++compared;
    }
  }
  EXPECT_GT(compared, 500);
}
