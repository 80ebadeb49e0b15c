#include "terrain_profile/profile_core.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/point.h"

namespace karvel {
namespace {

// Heights on one plane, so that every sampled height is known wherever it
// was taken.
double plane(double e, double n) {
  return 100.0 + 0.1 * e + 0.2 * n;
}

// Squares of `side` metres from (e0, n0), `cols` x `rows` of them, each cut
// by its diagonal from lower left to upper right.
std::vector<std::array<ProfileCorner, 3>> grid_tin(int cols, int rows, double side = 10.0, double e0 = 0.0,
                                                   double n0 = 0.0) {
  std::vector<std::array<ProfileCorner, 3>> out;
  const auto corner = [&](int i, int j) {
    const double e = e0 + side * i, n = n0 + side * j;
    return ProfileCorner{e, n, plane(e, n)};
  };
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      out.push_back({corner(i, j), corner(i + 1, j), corner(i + 1, j + 1)});
      out.push_back({corner(i, j), corner(i + 1, j + 1), corner(i, j + 1)});
    }
  return out;
}

TINIndex index_of(const std::vector<std::array<ProfileCorner, 3>>& tin) {
  std::optional<TINIndex> index = build_tin_index(tin);
  EXPECT_TRUE(index);
  return std::move(*index);
}

// The whole chain as the dialog runs it, for a line and its PK0.
ProfileWalk profile_of(const TINIndex& index, const std::vector<Vec2>& line, Vec2 pk0) {
  const auto projection = project_point_to_polyline(pk0, line);
  EXPECT_TRUE(projection);
  const bool forward = compute_go_forward_by_remaining_length(line, *projection);
  const OrientedLine oriented =
      orient_polyline_from_projection(line, std::vector<bool>(line.size(), true), *projection, forward);
  return compute_profile_points(index, oriented.points,
                                compute_turn_vertex_flags(oriented.points, oriented.source_flags));
}

struct Expected {
  double chainage, east, north;
};

void expect_points(const ProfileWalk& walk, const std::vector<Expected>& expected) {
  ASSERT_EQ(walk.points.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const ProfilePoint& p = walk.points[i];
    EXPECT_NEAR(p.chainage_m, expected[i].chainage, 1e-6);
    EXPECT_NEAR(p.east, expected[i].east, 1e-6);
    EXPECT_NEAR(p.north, expected[i].north, 1e-6);
    EXPECT_NEAR(p.z_m, plane(p.east, p.north), 1e-6);
  }
}

TEST(TinIndex, SkipsUnreadableTrianglesAndKeepsTheirOrder) {
  PointStore store;
  Point* a = store.make(QStringLiteral("a"), 0.0, 0.0, 1.0);
  Point* b = store.make(QStringLiteral("b"), 0.0, 10.0, 2.0);
  Point* c = store.make(QStringLiteral("c"), 10.0, 0.0, 3.0);
  Point* bad = store.make(QStringLiteral("d"), NAN, 5.0, 4.0);
  EXPECT_FALSE(build_tin_index(std::vector<TinTriangle>{}));
  EXPECT_FALSE(build_tin_index(std::vector<TinTriangle>{{a, b, nullptr}, {a, b, bad}}));
  const auto index = build_tin_index(std::vector<TinTriangle>{{a, b, bad}, {c, a, b}});
  ASSERT_TRUE(index);
  ASSERT_EQ(index->triangles.size(), 1u);
  EXPECT_EQ(index->triangles[0].corners[0].north, 10.0);  // c first, as in the source
  EXPECT_EQ(index->triangles[0].key(0), vertex_key(0.0, 10.0));
  EXPECT_DOUBLE_EQ(index->z_at(0, {10.0 / 3, 10.0 / 3}), 2.0);
}

TEST(TinIndex, KeysRoundToMicrometres) {
  EXPECT_EQ(vertex_key(1.0000004, 2.0), vertex_key(1.0, 2.0000001));
  EXPECT_NE(vertex_key(1.000001, 2.0), vertex_key(1.0, 2.0));
  EXPECT_LT(vertex_key(1.0, 9.0), vertex_key(2.0, 0.0));
  EXPECT_LT(vertex_key(1.0, 0.0), vertex_key(1.0, 9.0));
}

TEST(TinIndex, GridCellsAndLocating) {
  // 200 triangles over 100 x 100 m: a cell of 2 * sqrt(10000 / 200) = 14.14 m,
  // 8 x 8 cells.
  const TINIndex index = index_of(grid_tin(10, 10));
  EXPECT_NEAR(index.grid_cell, 2.0 * std::sqrt(50.0), 1e-12);
  EXPECT_EQ(index.grid_columns, 8u);
  EXPECT_EQ(index.grid_rows, 8u);
  EXPECT_EQ(index.locate_triangle({12.0, 11.0}), 22u);  // below the diagonal of square (1, 1)
  EXPECT_EQ(index.locate_triangle({11.0, 12.0}), 23u);
  // On an edge or a corner shared by triangles the first in list order among
  // those of the nearest cells answers.
  EXPECT_EQ(index.locate_triangle({15.0, 10.0}), 3u);
  EXPECT_EQ(index.locate_triangle({100.0, 100.0}), 198u);
  EXPECT_FALSE(index.locate_triangle({100.0 + 1e-6, 50.0}));
  EXPECT_FALSE(index.locate_triangle({-1.0, 50.0}));

  // One long thin strip: the longer side is cut into at most 512 cells and
  // the shorter into one.
  const TINIndex strip = index_of(grid_tin(2000, 1, 1.0));
  EXPECT_NEAR(strip.grid_cell, 2000.0 / 512, 1e-12);
  EXPECT_EQ(strip.grid_columns, 512u);
  EXPECT_EQ(strip.grid_rows, 1u);
  EXPECT_EQ(strip.locate_triangle({1999.5, 0.25}), 3998u);
}

TEST(TinIndex, HeightsAndBoundaryEdges) {
  std::vector<std::array<ProfileCorner, 3>> tin = grid_tin(2, 1);
  tin.push_back({ProfileCorner{50, 0, 1}, ProfileCorner{60, 0, 2}, ProfileCorner{70, 0, 6}});  // degenerate
  const TINIndex index = index_of(tin);
  EXPECT_DOUBLE_EQ(index.z_at(0, {7.0, 3.0}), plane(7.0, 3.0));
  EXPECT_DOUBLE_EQ(index.z_at(0, {-20.0, 30.0}), plane(-20.0, 30.0));  // the plane extended
  EXPECT_DOUBLE_EQ(index.z_at(4, {55.0, 0.0}), 3.0);
  // The outline of the two squares (6 edges) in triangle and edge order; the
  // degenerate triangle's three edges are its own.
  const auto edges = index.boundary_edges();
  std::vector<std::pair<Vec2, Vec2>> want = {{{0, 0}, {10, 0}},  {{10, 10}, {0, 10}}, {{0, 10}, {0, 0}},
                                             {{10, 0}, {20, 0}}, {{20, 0}, {20, 10}}, {{20, 10}, {10, 10}},
                                             {{50, 0}, {60, 0}}, {{60, 0}, {70, 0}},  {{70, 0}, {50, 0}}};
  EXPECT_EQ(edges, want);
}

TEST(ProfileWalk, AcrossTheSurface) {
  const TINIndex index = index_of(grid_tin(2, 2));
  struct Case {
    const char* what;
    std::vector<Vec2> line;
    bool reached_end;
    std::vector<Expected> points;
  };
  const Case cases[] = {
      {"inside, one point per crossed edge",
       {{1, 5}, {19, 5}},
       true,
       {{0, 1, 5}, {4, 5, 5}, {9, 10, 5}, {14, 15, 5}, {18, 19, 5}}},
      {"through a TIN vertex: one point there",
       {{2, 8}, {18, 12}},
       true,
       {{0, 2, 8}, {std::hypot(8.0, 2.0), 10, 10}, {std::hypot(16.0, 4.0), 18, 12}}},
      {"along an inner edge", {{1, 10}, {19, 10}}, true, {{0, 1, 10}, {9, 10, 10}, {18, 19, 10}}},
      {"along the boundary", {{1, 0}, {19, 0}}, true, {{0, 1, 0}, {9, 10, 0}, {18, 19, 0}}},
      {"entering from outside: chainage 0 at the boundary", {{-5, 5}, {8, 5}}, true, {{0, 0, 5}, {5, 5, 5}, {8, 8, 5}}},
      {"leaving the surface", {{15, 5}, {30, 5}}, false, {{0, 15, 5}, {5, 20, 5}}},
      {"never entering", {{-5, -5}, {-5, 30}, {30, 30}}, false, {}},
      // The vertex (20, 5) lies on the boundary and the next segment heads
      // out: the walk ends there rather than extrapolate the last triangle.
      {"leaving at a line vertex",
       {{5, 5}, {20, 5}, {30, 5}},
       false,
       {{0, 5, 5}, {5, 10, 5}, {10, 15, 5}, {15, 20, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProfileWalk walk = profile_of(index, c.line, c.line.front());
    EXPECT_EQ(walk.reached_end, c.reached_end);
    expect_points(walk, c.points);
  }
}

TEST(ProfileWalk, StopsAtAGapAndSamplesNothingBeyond) {
  std::vector<std::array<ProfileCorner, 3>> tin = grid_tin(2, 2);
  for (const auto& t : grid_tin(2, 2, 10.0, 40.0)) tin.push_back(t);
  const ProfileWalk walk = profile_of(index_of(tin), {{5, 5}, {55, 5}}, {5, 5});
  EXPECT_FALSE(walk.reached_end);
  ASSERT_FALSE(walk.points.empty());
  EXPECT_NEAR(walk.points.back().east, 20.0, 1e-9);
}

TEST(ProfileWalk, AlongSlantedBoundaryEdgesFarFromTheOrigin) {
  // At survey coordinates a probe on a slanted boundary edge may fall just
  // outside it; the walk keeps to the edge and reaches the end.
  const double e0 = 300000.123, n0 = 5400000.456;
  const auto corner = [&](double e, double n) { return ProfileCorner{e0 + e, n0 + n, plane(e, n)}; };
  const std::vector<std::array<ProfileCorner, 3>> tin = {
      {corner(0, 0), corner(13.7, 3.3), corner(2.9, 11.1)},
      {corner(13.7, 3.3), corner(21.3, 17.9), corner(2.9, 11.1)},
  };
  const TINIndex index = index_of(tin);
  for (const auto& [a, b, c] : {std::array<Vec2, 3>{Vec2{0, 0}, Vec2{13.7, 3.3}, Vec2{21.3, 17.9}},
                                std::array<Vec2, 3>{Vec2{21.3, 17.9}, Vec2{2.9, 11.1}, Vec2{0, 0}}}) {
    const std::vector<Vec2> line = {{e0 + a.x, n0 + a.y}, {e0 + b.x, n0 + b.y}, {e0 + c.x, n0 + c.y}};
    const ProfileWalk walk = profile_of(index, line, line.front());
    EXPECT_TRUE(walk.reached_end);
    ASSERT_FALSE(walk.points.empty());
    EXPECT_NEAR(walk.points.back().east, line.back().x, 1e-6);
    EXPECT_NEAR(walk.points.back().chainage_m, std::hypot(b.x - a.x, b.y - a.y) + std::hypot(c.x - b.x, c.y - b.y),
                1e-6);
  }
}

// Segments far longer than the surface: a crossing counts by metres along
// the segment, so the walk samples every edge and stops where the line
// leaves the 20 m square, whatever the segment's length.
TEST(ProfileWalk, ASegmentMuchLongerThanTheSurfaceSamplesItsEdges) {
  const TINIndex index = index_of(grid_tin(2, 2));
  for (double far : {1e3, 1e9, 1e12, 1e15}) {
    SCOPED_TRACE(far);
    const ProfileWalk walk = profile_of(index, {{1, 3}, {far, 3}}, {1, 3});
    EXPECT_FALSE(walk.reached_end);
    // Crossings: the diagonal of square (0, 0) at 3, the column edge at 10,
    // the diagonal of square (1, 0) at 13, the boundary at 20.
    expect_points(walk, {{0, 1, 3}, {2, 3, 3}, {9, 10, 3}, {12, 13, 3}, {19, 20, 3}});
  }
}

// Keys far beyond a micrometre count: corners 1e13 m out (a double's spacing
// there is 2 mm) still tell their edges apart, so a line from outside finds
// the boundary and enters.
TEST(ProfileWalk, EntersASurfaceFarBeyondMicrometreKeys) {
  const double e0 = 1e13;
  const TINIndex index = index_of(grid_tin(2, 2, 10.0, e0));
  EXPECT_EQ(index.boundary_edges().size(), 8u);
  const ProfileWalk walk = profile_of(index, {{e0 - 10, 5}, {e0 + 15, 5}}, {e0 - 10, 5});
  ASSERT_FALSE(walk.points.empty());
  EXPECT_TRUE(walk.reached_end);
  EXPECT_NEAR(walk.points.front().east, e0, 1e-2);
  EXPECT_EQ(walk.points.back().east, e0 + 15);
  EXPECT_NEAR(walk.points.back().chainage_m, 15.0, 1e-2);
  // Keys keep the order of the numbers across the micrometre range's end.
  const double edge = 4398046511104.0;  // 2^42
  EXPECT_LT(vertex_key(std::nextafter(edge, 0.0), 0), vertex_key(edge, 0));
  EXPECT_LT(vertex_key(-edge, 0), vertex_key(std::nextafter(-edge, 0.0), 0));
  EXPECT_NE(vertex_key(1e300, 0), vertex_key(std::nextafter(1e300, 2e300), 0));
  EXPECT_LT(vertex_key(-1.7e308, 0), vertex_key(1.7e308, 0));
}

// A surface whose corners lie near both ends of the double range has no
// span a double holds: it is one cell, and locating still works.
TEST(TinIndex, ASpanBeyondTheDoubleRange) {
  const std::vector<std::array<ProfileCorner, 3>> tin = {
      {ProfileCorner{-1.5e308, -1.5e308, 1}, ProfileCorner{1.5e308, -1.5e308, 2}, ProfileCorner{0, 1.5e308, 3}}};
  const TINIndex index = index_of(tin);
  EXPECT_EQ(index.grid_columns, 1u);
  EXPECT_EQ(index.grid_rows, 1u);
  EXPECT_EQ(index.locate_triangle({0, 0}), 0u);
  EXPECT_EQ(index.locate_triangle({1e308, -1.4e308}), 0u);
  EXPECT_FALSE(index.locate_triangle({1.6e308, 0}));
}

TEST(ProfileWalk, AClosedLoopRunsRoundFromItsFirstVertex) {
  const TINIndex index = index_of(grid_tin(2, 2));
  const std::vector<Vec2> loop = {{2, 2}, {18, 2}, {18, 18}, {2, 18}, {2, 2}};
  const ProfileWalk walk = profile_of(index, loop, {2, 2});
  EXPECT_TRUE(walk.reached_end);
  ASSERT_GE(walk.points.size(), 5u);
  EXPECT_NEAR(walk.points.back().chainage_m, 64.0, 1e-9);
  EXPECT_EQ(walk.points.back().east, 2.0);
  EXPECT_EQ(walk.points.back().north, 2.0);
  std::vector<double> turns;
  for (const ProfilePoint& p : walk.points)
    if (p.is_turn_vertex) turns.push_back(p.chainage_m);
  EXPECT_EQ(turns, (std::vector<double>{16, 32, 48}));
}

TEST(ProfileWalk, ALineVertexOnATinEdgeIsOnePointWithItsTurnFlag) {
  // The vertex on the edge x = 10, or a fraction of a micrometre before or
  // past it: the crossing and the vertex are one point, a turn vertex.
  const TINIndex index = index_of(grid_tin(2, 2));
  for (double offset : {0.0, 5e-7, -5e-7}) {
    SCOPED_TRACE(offset);
    const ProfileWalk walk = profile_of(index, {{5, 2}, {10 + offset, 4}, {15, 2}}, {5, 2});
    EXPECT_TRUE(walk.reached_end);
    int near_vertex = 0;
    for (const ProfilePoint& p : walk.points)
      if (std::abs(p.east - 10.0) < 1e-5) {
        ++near_vertex;
        EXPECT_TRUE(p.is_turn_vertex);
      }
    EXPECT_EQ(near_vertex, 1);
  }
}

TEST(ProfileLine, ProjectionDirectionAndOrientation) {
  const std::vector<Vec2> line = {{0, 0}, {10, 0}, {10, 10}};
  const std::vector<bool> flags = {true, false, true};
  // PK0 at the last vertex walks backwards to the first.
  auto at_end = project_point_to_polyline({10, 10}, line);
  ASSERT_TRUE(at_end);
  EXPECT_EQ(at_end->segment, 1u);
  EXPECT_EQ(at_end->t, 1.0);
  EXPECT_FALSE(compute_go_forward_by_remaining_length(line, *at_end));
  OrientedLine back = orient_polyline_from_projection(line, flags, *at_end, false);
  EXPECT_EQ(back.points, (std::vector<Vec2>{{10, 10}, {10, 0}, {0, 0}}));
  EXPECT_EQ(back.source_flags, (std::vector<bool>{false, false, true}));
  // Equidistant from two segments: the earlier one; equal lengths ahead and
  // behind go forward.
  auto corner = project_point_to_polyline({11, -1}, line);
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->segment, 0u);
  EXPECT_TRUE(compute_go_forward_by_remaining_length(line, *corner));
  OrientedLine forward = orient_polyline_from_projection(line, flags, *corner, true);
  EXPECT_EQ(forward.points, (std::vector<Vec2>{{10, 0}, {10, 10}}));
  // Too short or with flags of another length: nothing.
  EXPECT_FALSE(project_point_to_polyline({0, 0}, {{1, 1}}));
  EXPECT_TRUE(orient_polyline_from_projection(line, {true}, *corner, true).points.empty());
}

TEST(ProfileLine, TurnVerticesAndDeflection) {
  // A left turn, a straight run, an arc midpoint, a reversal, a right turn.
  const std::vector<Vec2> points = {{0, 0}, {10, 0}, {10, 10}, {10, 20}, {10, 30}, {10, 25}, {20, 25}, {30, 25}};
  const std::vector<bool> source = {false, true, true, false, true, true, true, true};
  EXPECT_EQ(compute_turn_vertex_flags(points, source),
            (std::vector<bool>{false, true, false, false, false, true, false, false}));
  EXPECT_EQ(compute_turn_vertex_flags(points, {true}), std::vector<bool>(points.size(), false));

  struct Case {
    Vec2 a, b, c;
    std::optional<Deflection> turn;
  };
  const Case cases[] = {
      {{0, 0}, {10, 0}, {10, 10}, Deflection{90, 1}}, {{0, 0}, {10, 0}, {10, -10}, Deflection{90, -1}},
      {{0, 0}, {10, 0}, {20, 10}, Deflection{45, 1}}, {{0, 0}, {10, 0}, {20, 0}, Deflection{0, 1}},
      {{0, 0}, {10, 0}, {0, 0}, Deflection{180, 1}},  {{0, 0}, {0, 0}, {10, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto turn = compute_left_deflection_angle_deg(c.a, c.b, c.c);
    ASSERT_EQ(turn.has_value(), c.turn.has_value());
    if (!turn) continue;
    EXPECT_NEAR(turn->degrees, c.turn->degrees, 1e-9);
    EXPECT_EQ(turn->side, c.turn->side);
  }
}

std::vector<ProfilePoint> at_chainages(const std::vector<double>& chainages,
                                       const std::vector<std::size_t>& turns = {}) {
  std::vector<ProfilePoint> out;
  for (double c : chainages) out.push_back({c, c, 0, 0, false});
  for (std::size_t i : turns) out[i].is_turn_vertex = true;
  return out;
}

TEST(ProfileOrdinates, StepsFromTheLastChosenPoint) {
  struct Case {
    const char* what;
    std::vector<ProfilePoint> points;
    double step;
    std::vector<std::size_t> chosen;
  };
  const Case cases[] = {
      {"equally near the step: the nearer index", at_chainages({0, 9, 19, 21, 40}), 20, {0, 2, 4}},
      {"step 0: ends and turn vertices", at_chainages({0, 9, 19, 21, 40}, {1}), 0, {0, 1, 4}},
      {"a turn vertex is added, stepping goes on from the stepped point",
       at_chainages({0, 5, 10, 15, 20, 25, 30}, {2}),
       13,
       {0, 2, 3, 6}},
      {"a step beyond the end: the last point", at_chainages({0, 3, 7}), 100, {0, 2}},
      {"one point", at_chainages({0}), 10, {0}},
      {"no points", {}, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(select_ordinate_indices(c.points, c.step), c.chosen);
  }
}

}  // namespace
}  // namespace karvel
