// The contour patch on a changed zone of one square (east 0..10, north
// -10..0, heights growing eastwards so that the level z crosses the north
// edge at (z, 0)) and a few hand-placed lines around it.
#include "contouring/contour_patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "contouring/contour_generation.h"
#include "contouring/contour_patch_stages.h"
#include "contouring/contours_where_changed.h"
#include "contouring/index_labels.h"

using namespace karvel;

namespace {

using Corner = std::array<double, 3>;  // east, north, height

TriangleCoords tri(Corner a, Corner b, Corner c) {
  return {a, b, c};
}

// The square as two triangles, heights rising eastwards by 1 per metre.
const Corner kNW{0.0, 0.0, 0.0}, kNE{10.0, 0.0, 10.0}, kSE{10.0, -10.0, 10.0}, kSW{0.0, -10.0, 0.0};
std::vector<TriangleCoords> square() {
  return {tri(kSW, kSE, kNE), tri(kSW, kNE, kNW)};
}

// The same square split at its middle (5, -5), raised to `top`.
std::vector<TriangleCoords> square_with_peak(double top) {
  const Corner m{5.0, -5.0, top};
  return {tri(kNW, kNE, m), tri(kNE, kSE, m), tri(kSE, kSW, m), tri(kSW, kNW, m)};
}

// One level's lines after the edit old -> new.
std::vector<Polyline> patch(double level, std::vector<Polyline> lines, const std::vector<TriangleCoords>& old_tris,
                            const std::vector<TriangleCoords>& new_tris, QString* log = nullptr) {
  PlanModel model;
  ElevationContour record;
  record.elevation = level;
  record.polylines = std::move(lines);
  model.elevation_contours.push_back(std::move(record));
  ContourPatchSupport support;
  ContourSnapshot snapshot;
  QString text;
  patch_contours_locally(model, old_tris, new_tris, support, snapshot, text);
  if (log) *log = text;
  return model.elevation_contours.at(0).polylines;
}

bool near(const Vec2& a, const Vec2& b, double tol = 1e-9) {
  return std::hypot(a.x - b.x, a.y - b.y) <= tol;
}

// A full generation at every whole metre over the triangles, each on
// corners of its own.
std::vector<ElevationContour> generated(const std::vector<TriangleCoords>& tris) {
  std::vector<Point> corners;
  corners.reserve(3 * tris.size());
  for (const TriangleCoords& t : tris)
    for (const Corner& v : t) corners.emplace_back(QString(), v[1], v[0], v[2]);
  std::vector<TinTriangle> tin;
  for (std::size_t i = 0; i < corners.size(); i += 3) tin.emplace_back(&corners[i], &corners[i + 1], &corners[i + 2]);
  return generate_elevation_contours(tin, 1.0);
}

// The lines of the record at `level` (none when there is no such record).
std::vector<Polyline> lines_at(const std::vector<ElevationContour>& records, double level) {
  std::vector<Polyline> out;
  for (const ElevationContour& r : records)
    if (r.elevation == level) out = r.polylines;
  return out;
}

bool closed(const Polyline& l) {
  return l.size() >= 4 && l.front() == l.back();
}

// A closed line started at its vertex `start` (as it is when none is there).
Polyline started_at(const Polyline& ring, const Vec2& start) {
  if (!closed(ring)) return ring;
  for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
    if (!near(ring[k], start, 1e-12)) continue;
    Polyline out(ring.begin() + static_cast<std::ptrdiff_t>(k), ring.end() - 1);
    out.insert(out.end(), ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    return out;
  }
  return ring;
}

// ---------------------------------------------------------------------------

// The old lines lose exactly what lies over the changed triangles: the
// pieces end on the triangles' outline, a line passing 1 cm beside the
// square keeps every vertex, and nothing new comes at a level the square
// does not reach. Where new triangles stand, a line that crosses the
// outline on edges its level does not cross keeps its own course.
TEST(ContourPatchCut, OldLinesEndOnTheChangedTrianglesOutline) {
  const struct {
    const char* what;
    Polyline line;
    std::vector<Polyline> left;
  } cases[] = {
      {"across the square", {{-5.0, -4.0}, {15.0, -4.0}}, {{{-5.0, -4.0}, {0.0, -4.0}}, {{10.0, -4.0}, {15.0, -4.0}}}},
      {"into the square and out again at the same side",
       {{-3.0, 2.0}, {3.0, -4.0}, {6.0, 2.0}},
       {{{-3.0, 2.0}, {0.0, -1.0}}, {{5.0, 0.0}, {6.0, 2.0}}}},
      {"1 cm north of the square", {{-5.0, 0.01}, {15.0, 0.01}}, {{{-5.0, 0.01}, {15.0, 0.01}}}},
      {"along the north edge", {{-5.0, 0.0}, {15.0, 0.0}}, {{{-5.0, 0.0}, {0.0, 0.0}}, {{10.0, 0.0}, {15.0, 0.0}}}},
      {"wholly inside", {{2.0, -2.0}, {8.0, -8.0}}, {}},
      // Closed lines cut away from their first vertex: the pieces before
      // and after it are one.
      {"closed, across the square once",
       {{-5.0, -4.0}, {15.0, -4.0}, {15.0, 5.0}, {-5.0, 5.0}, {-5.0, -4.0}},
       {{{10.0, -4.0}, {15.0, -4.0}, {15.0, 5.0}, {-5.0, 5.0}, {-5.0, -4.0}, {0.0, -4.0}}}},
      {"closed, across the square twice",
       {{-5.0, -2.0}, {15.0, -2.0}, {15.0, -8.0}, {-5.0, -8.0}, {-5.0, -2.0}},
       {{{10.0, -2.0}, {15.0, -2.0}, {15.0, -8.0}, {10.0, -8.0}},
        {{0.0, -8.0}, {-5.0, -8.0}, {-5.0, -2.0}, {0.0, -2.0}}}},
      {"closed, across the square three times, hand-shaped",
       {{-5.0, -1.0},
        {15.0, -1.0},
        {15.0, -3.0},
        {-5.0, -3.0},
        {-4.0, -5.0},
        {15.0, -5.0},
        {14.0, -9.0},
        {-5.0, -9.0},
        {-5.0, -1.0}},
       {{{10.0, -1.0}, {15.0, -1.0}, {15.0, -3.0}, {10.0, -3.0}},
        {{0.0, -3.0}, {-5.0, -3.0}, {-4.0, -5.0}, {0.0, -5.0}},
        {{10.0, -5.0}, {15.0, -5.0}, {14.0, -9.0}, {10.0, -9.0}},
        {{0.0, -9.0}, {-5.0, -9.0}, {-5.0, -1.0}, {0.0, -1.0}}}},
  };
  for (const auto& c : cases) {
    for (const bool remove_only : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.what << (remove_only ? ", removal" : ", height edit"));
      const std::vector<Polyline> got =
          patch(100.0, {c.line}, square(), remove_only ? std::vector<TriangleCoords>{} : square());
      // A line that crosses the square gets its own course back; so does
      // a closed line cut once, whose one piece has both ends cut.
      const bool cut = c.left.size() > 1 || (c.left.size() == 1 && c.left[0] != c.line);
      const bool own_course = !remove_only && cut;
      const std::vector<Polyline> left = own_course ? std::vector<Polyline>{c.line} : c.left;
      ASSERT_EQ(got.size(), left.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), left[i].size()) << i;
        // A closed line that comes back whole may start at another vertex.
        const Polyline line = own_course && closed(c.line) ? started_at(got[i], left[i][0]) : got[i];
        for (std::size_t k = 0; k < line.size(); ++k) EXPECT_TRUE(near(line[k], left[i][k], 1e-12)) << i << " " << k;
      }
    }
  }
}

// A triangle is of no area when its width across its longest side is at
// most 1e-7 m, whatever its size, its direction and its distance from the
// origin.
TEST(ContourPatchCut, ATriangleOfNoAreaIsAtMostATenthOfAMicrometreWide) {
  for (const double length : {1e-3, 1.0, 1e4})
    for (const double turn : {0.0, 0.7, 2.9})
      for (const Vec2& origin : {Vec2{0.0, 0.0}, Vec2{512345.6, 6123456.7}})
        for (const double width : {0.0, 0.5e-7, 0.8e-7, 1.25e-7, 2e-7, 1e-3}) {
          SCOPED_TRACE(::testing::Message() << length << " m long, turned " << turn << ", at " << origin.x << " "
                                            << origin.y << ", " << width << " m wide");
          const double c = std::cos(turn), s = std::sin(turn);
          const Corner a{origin.x, origin.y, 0.0}, b{origin.x + length * c, origin.y + length * s, 1.0};
          const Corner apex{origin.x + length / 2.0 * c - width * s, origin.y + length / 2.0 * s + width * c, 2.0};
          EXPECT_EQ(flat_for_patch(tri(a, b, apex)), width <= 1e-7);
        }
}

// Whether p lies on the level z of one of the triangles (on the segment
// between two of its edges' crossings), within 1e-9 m.
bool on_level_of(const Vec2& p, double z, const std::vector<TriangleCoords>& tris) {
  for (const TriangleCoords& t : tris) {
    std::vector<Vec2> x;
    for (int k = 0; k < 3; ++k) {
      const Corner &a = t[k], &b = t[(k + 1) % 3];
      if ((a[2] - z) * (b[2] - z) > 0.0 || a[2] == b[2]) continue;
      const double f = (z - a[2]) / (b[2] - a[2]);
      x.push_back({a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1])});
    }
    if (x.size() < 2) continue;
    const Vec2 a = x[0], b = x[1];
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double f = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    if (std::hypot(p.x - a.x - f * dx, p.y - a.y - f * dy) <= 1e-9) return true;
  }
  return false;
}

// A line reaching the changed square from north and south goes on through
// it on the new surface: its vertices outside stay to the bit, the new
// piece runs from the north edge's crossing round the raised middle to the
// south edge's, and the line is one again whatever the turns at the joints.
TEST(ContourPatchJoin, PiecesJoinAtTheCrossingOfTheZoneEdge) {
  const Polyline through{{5.0, 6.0}, {5.0, 0.0}, {5.0, -10.0}, {5.0, -16.0}};
  const std::vector<TriangleCoords> raised = square_with_peak(7.0);
  QString log;
  const std::vector<Polyline> got = patch(5.0, {through}, square(), raised, &log);
  ASSERT_EQ(got.size(), 1u) << log.toStdString();
  Polyline l = got[0];
  if (l.front().y < l.back().y) std::reverse(l.begin(), l.end());
  EXPECT_EQ(l.front(), through.front());
  EXPECT_EQ(l.back(), through.back());
  ASSERT_GE(l.size(), 6u);
  EXPECT_TRUE(near(l[1], {5.0, 0.0}));
  EXPECT_TRUE(near(l[l.size() - 2], {5.0, -10.0}));
  // Inside, every vertex on the new level line, and it bends west round the peak.
  double west = 5.0;
  for (std::size_t k = 1; k + 1 < l.size(); ++k) {
    EXPECT_TRUE(on_level_of(l[k], 5.0, raised)) << k;
    west = std::min(west, l[k].x);
  }
  EXPECT_LT(west, 4.0);
}

// A line that stops short of the changed triangles (1 cm north of the
// square) is no piece of them: it stays as it was, and the new piece beside
// it is not bridged or snapped onto it.
TEST(ContourPatchJoin, NoGapIsBridged) {
  const Polyline short_of{{5.0, 6.0}, {5.0, 0.01}};
  const std::vector<Polyline> got = patch(5.0, {short_of}, square(), square());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], short_of);
  // The new piece crosses the square's diagonal at (5, -5).
  Polyline piece = got[1];
  if (piece.front().y < piece.back().y) std::reverse(piece.begin(), piece.end());
  ASSERT_EQ(piece.size(), 3u);
  EXPECT_TRUE(near(piece[0], {5.0, 0.0}) && near(piece[1], {5.0, -5.0}) && near(piece[2], {5.0, -10.0}));
}

// A new high point inside the zone: the small closed contour round it is
// kept, one ring through the four edges to the peak.
TEST(ContourPatchJoin, TheRingRoundANewPeakStays) {
  const double top = 12.0, z = 11.0;
  const std::vector<Polyline> got = patch(z, {}, square(), square_with_peak(top));
  ASSERT_EQ(got.size(), 1u);
  const Polyline& ring = got[0];
  ASSERT_EQ(ring.size(), 5u);
  EXPECT_EQ(ring.front(), ring.back());
  for (const Corner& c : {kNW, kNE, kSE, kSW}) {
    const double f = (z - c[2]) / (top - c[2]);
    const Vec2 x{c[0] + f * (5.0 - c[0]), c[1] + f * (-5.0 - c[1])};
    bool found = false;
    for (const Vec2& p : ring) found = found || near(p, x);
    EXPECT_TRUE(found) << c[0] << " " << c[1];
  }
}

// A line shaped by hand, which crosses the zone's north edge beside the
// edge's level crossing: it keeps its vertices outside, ends where it meets
// the edge, and steps along the edge to the crossing where the new piece
// starts: one line, no part of it across a triangle.
TEST(ContourPatchJoin, AHandShapedLineStepsAlongTheEdgeToTheCrossing) {
  const Polyline shaped{{5.4, 6.0}, {5.2, 1.0}, {5.1, -3.0}};
  QString log;
  const std::vector<Polyline> got = patch(5.0, {shaped}, square(), square(), &log);
  ASSERT_EQ(got.size(), 1u) << log.toStdString();
  Polyline l = got[0];
  if (l.front().y < l.back().y) std::reverse(l.begin(), l.end());
  const Polyline expected{{5.4, 6.0}, {5.2, 1.0}, {5.175, 0.0}, {5.0, 0.0}, {5.0, -5.0}, {5.0, -10.0}};
  ASSERT_EQ(l.size(), expected.size()) << log.toStdString();
  EXPECT_EQ(l[0], expected[0]);
  EXPECT_EQ(l[1], expected[1]);
  for (std::size_t k = 2; k < l.size(); ++k) EXPECT_TRUE(near(l[k], expected[k], 1e-12)) << k;
}

// An edge lying on the level comes twice from each triangle at it (as the
// edge and as the segment between its two on-level corners): the copies
// stay lines of their own, as many and as placed as a full generation over
// the same triangles leaves them, and none turns back on itself into a
// ring of no area.
TEST(ContourPatchJoin, CopiesOfAnEdgeOnTheLevelMakeNoRing) {
  const Corner a{0.0, 0.0, 5.0}, b{10.0, -10.0, 5.0}, c{0.0, -10.0, 0.0}, d{10.0, 0.0, 9.0};
  const struct {
    const char* what;
    double level;
    std::vector<TriangleCoords> tris;
  } cases[] = {
      {"the zone's west edge", 0.0, square()},
      {"the zone's west edge, round a raised middle", 0.0, square_with_peak(7.0)},
      {"an edge between two changed triangles", 5.0, {tri(a, b, c), tri(a, d, b)}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::vector<Polyline> got = patch(k.level, {}, k.tris, k.tris);
    const std::vector<Polyline> full = lines_at(generated(k.tris), k.level);
    ASSERT_FALSE(full.empty());
    // Each line as the set of its segments, either way round.
    auto segments = [](const std::vector<Polyline>& lines) {
      std::vector<std::pair<std::pair<double, double>, std::pair<double, double>>> out;
      for (const Polyline& l : lines) {
        for (std::size_t i = 0; i + 1 < l.size(); ++i) {
          auto p = std::make_pair(l[i].x, l[i].y), q = std::make_pair(l[i + 1].x, l[i + 1].y);
          out.emplace_back(std::min(p, q), std::max(p, q));
        }
      }
      std::sort(out.begin(), out.end());
      return out;
    };
    EXPECT_EQ(got.size(), full.size());
    EXPECT_EQ(segments(got), segments(full));
    for (const Polyline& l : got) {
      for (std::size_t i = 1; i + 1 < l.size(); ++i) EXPECT_FALSE(l[i - 1] == l[i + 1]) << "turns back at " << i;
    }
  }
}

// Three points at one position (2, -5), at heights 5.7, 8.6 and 10.9, and
// a point beside them.
const Corner kLow{2.0, -5.0, 5.7}, kMid{2.0, -5.0, 8.6}, kHigh{2.0, -5.0, 10.9}, kBeside{7.0, -5.0, 7.3};

// How far the piece at `level` that the triangles of no area among them
// give runs from the three points: to where the level crosses the edge from
// one of them to the point beside.
double wall_length(double level) {
  const double top = level > kBeside[2] ? kHigh[2] : kLow[2];
  return 5.0 * (level - top) / (kBeside[2] - top);
}

// The two triangles of no area on the edge from the highest of the three
// points to the point beside give the same piece along it at the levels 9
// and 10 (at 6 and 7 only the lower one reaches, at 8 they give two pieces
// that only overlap). The full generation and the patch each draw it once.
TEST(ContourPatchNew, TwoTrianglesOfNoAreaOnOneEdgeDrawTheirPieceOnce) {
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "the triangles in the other order" : "in order");
    std::vector<TriangleCoords> tris{tri(kMid, kBeside, kHigh), tri(kLow, kHigh, kBeside)};
    if (turned) std::swap(tris[0], tris[1]);
    const std::vector<ElevationContour> full = generated(tris);
    for (const double level : {6.0, 7.0, 9.0, 10.0}) {
      SCOPED_TRACE(::testing::Message() << "level " << level);
      const std::vector<Polyline> from_full = lines_at(full, level);
      const std::vector<Polyline> patched = patch(level, {}, tris, tris);
      for (const std::vector<Polyline>* lines : {&from_full, &patched}) {
        ASSERT_EQ(lines->size(), 1u);
        ASSERT_EQ(lines->front().size(), 2u);
        EXPECT_NEAR(_polyline_length_m(lines->front()), wall_length(level), 1e-9);
      }
    }
  }
}

// A TIN large enough to be passed over in shares side by side: the repeat
// is found by its place in the joined list, after a line the first share
// gave at the same level, so a place not moved by what the shares before
// gave drops the wrong segment.
TEST(ContourPatchNew, TrianglesOfNoAreaInALaterShareDrawTheirPieceOnce) {
  std::vector<Point> points;
  points.reserve(12);
  const auto add = [&](const Corner& v) -> Point* {
    points.emplace_back(QString(), v[1], v[0], v[2]);
    return &points.back();
  };
  // A slope the first share gives a line on, ground below every level in
  // between, and the two triangles of no area on one edge last.
  Point* h0 = add({50.0, 50.0, 5.0});
  Point* h1 = add({60.0, 50.0, 12.0});
  Point* h2 = add({50.0, 60.0, 12.0});
  Point* f0 = add({-50.0, -50.0, 0.5});
  Point* f1 = add({-40.0, -50.0, 0.5});
  Point* f2 = add({-50.0, -40.0, 0.5});
  Point *m = add(kMid), *b1 = add(kBeside), *h = add(kHigh), *l = add(kLow), *h3 = add(kHigh), *b2 = add(kBeside);
  constexpr std::size_t kTriangles = 500'001;
  std::vector<TinTriangle> tin;
  tin.reserve(kTriangles);
  tin.emplace_back(h0, h1, h2);
  while (tin.size() < kTriangles - 2) tin.emplace_back(f0, f1, f2);
  tin.emplace_back(m, b1, h);
  tin.emplace_back(l, h3, b2);
  const std::vector<ElevationContour> full = generate_elevation_contours(tin, 1.0);
  for (const double level : {6.0, 7.0, 9.0, 10.0}) {
    SCOPED_TRACE(::testing::Message() << "level " << level);
    const double slope = 10.0 * (level - 5.0) / 7.0 * std::sqrt(2.0);
    double length = 0.0;
    std::size_t lines = 0;
    for (const ElevationContour& r : full) {
      if (r.elevation != level) continue;
      for (const Polyline& line : r.polylines) {
        ++lines;
        length += _polyline_length_m(line);
      }
    }
    EXPECT_EQ(lines, 2u);
    EXPECT_NEAR(length, slope + wall_length(level), 1e-9);
  }
}

}  // namespace

namespace {

// `first`, then `filler` until the list holds `count` triangles, then
// `last`: a list long enough to be crossed with the levels in shares side
// by side, `first` in the first share and `last` in the last.
std::vector<TriangleCoords> far_apart(const std::vector<TriangleCoords>& first, const TriangleCoords& filler,
                                      const std::vector<TriangleCoords>& last, std::size_t count) {
  std::vector<TriangleCoords> tris = first;
  tris.reserve(count);
  while (tris.size() + last.size() < count) tris.push_back(filler);
  tris.insert(tris.end(), last.begin(), last.end());
  return tris;
}

}  // namespace

// The same piece given by triangles in different shares of a long list
// (two triangles of no area on one edge; with each piece once, an edge on
// the level between two triangles) is drawn once, as when the triangles
// stand side by side in a short list.
TEST(ContourPatchNew, APieceGivenAgainInALaterShareIsDrawnOnce) {
  constexpr std::size_t kTriangles = 60'001;
  // A speck of ground below every level here, far from the pieces.
  const TriangleCoords filler = tri({-50.0, -50.0, 0.5}, {-49.99, -50.0, 0.5}, {-50.0, -49.99, 0.5});
  const TriangleCoords slope = tri({50.0, 50.0, 5.0}, {60.0, 50.0, 12.0}, {50.0, 60.0, 12.0});
  const TriangleCoords wall_a = tri(kMid, kBeside, kHigh), wall_b = tri(kLow, kHigh, kBeside);
  const Corner a{0.0, 0.0, 5.0}, b{10.0, -10.0, 5.0}, c{0.0, -10.0, 0.0}, d{10.0, 0.0, 9.0};
  const TriangleCoords below = tri(a, b, c), above = tri(a, d, b);
  const struct {
    const char* what;
    std::vector<TriangleCoords> near, far;
    double level;
    bool each_piece_once;
  } rows[] = {
      {"no area, level 9",
       {slope, wall_a, wall_b},
       far_apart({slope, wall_a}, filler, {wall_b}, kTriangles),
       9.0,
       false},
      {"no area, level 10",
       {slope, wall_b, wall_a},
       far_apart({slope, wall_b}, filler, {wall_a}, kTriangles),
       10.0,
       false},
      {"no area, each piece once",
       {slope, wall_a, wall_b},
       far_apart({slope, wall_a}, filler, {wall_b}, kTriangles),
       9.0,
       true},
      {"an edge on the level, each piece once",
       {below, above},
       far_apart({below}, filler, {above}, kTriangles),
       5.0,
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::vector<Polyline>> got;
    for (const std::vector<TriangleCoords>* tris : {&row.near, &row.far}) {
      if (row.each_piece_once) {
        std::vector<ElevationContour> records{{row.level, {}, false}};
        redraw_contours_where_changed(records, *tris, std::vector<char>(tris->size(), 1), {}, 1.0, 5.0);
        got.push_back(lines_at(records, row.level));
      } else {
        got.push_back(patch(row.level, {}, *tris, *tris));
      }
    }
    EXPECT_EQ(got[0], got[1]);
    double length = 0.0;
    for (const Polyline& line : got[1]) length += _polyline_length_m(line);
    const double expected = row.level == 5.0 ? std::hypot(10.0, 10.0)
                                             : 10.0 * (row.level - 5.0) / 7.0 * std::sqrt(2.0) + wall_length(row.level);
    EXPECT_NEAR(length, expected, 1e-9);
  }
}

// A zone large enough to be gridded in bands side by side holds every one
// of its triangles where it lies, on band borders too: a point on each
// triangle reaches one, a point in each gap between them none.
TEST(ContourCutZone, ALargeZoneHoldsEveryTriangle) {
  constexpr std::size_t kColumns = 400, kRows = 300;
  std::vector<TriangleCoords> tris;
  tris.reserve(kColumns * kRows);
  for (std::size_t j = 0; j < kRows; ++j)
    for (std::size_t i = 0; i < kColumns; ++i) {
      const double x = static_cast<double>(i), y = static_cast<double>(j);
      tris.push_back(tri({x, y, 0.0}, {x + 0.5, y, 0.0}, {x, y + 0.5, 0.0}));
    }
  ContourCutZone zone(tris);
  const struct {
    const char* what;
    double offset;
    bool reaches;
  } rows[] = {{"on a triangle", 0.1, true}, {"in a gap", 0.75, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::size_t wrong = 0;
    for (std::size_t j = 0; j < kRows; ++j)
      for (std::size_t i = 0; i < kColumns; ++i) {
        const double x = static_cast<double>(i) + row.offset, y = static_cast<double>(j) + row.offset;
        if (zone.reaches(tri({x, y, 0.0}, {x + 0.01, y, 0.0}, {x, y + 0.01, 0.0}), 0.0) != row.reaches) ++wrong;
      }
    EXPECT_EQ(wrong, 0u);
  }
}

// Long slivers fanned from one corner, each box reaching over most of the
// ground, among a field of small triangles and some of every size between:
// the changed triangles' grids list them in step with their number, not
// with their boxes' area, and a box asked about meets every triangle whose
// box it meets once and no other, in the order a fine grid alone gives.
TEST(ContourCutZone, LongSliversAreListedInStepWithTheirNumber) {
  constexpr std::size_t kSlivers = 3000, kColumns = 60;
  std::mt19937 rng(20261217);
  std::uniform_real_distribution<double> at(-20.0, 1020.0), unit(0.0, 1.0);
  std::vector<TriangleCoords> tris;
  for (std::size_t i = 0; i < kSlivers; ++i) {
    const double y0 = 0.3 * static_cast<double>(i), y1 = y0 + 0.3;
    tris.push_back(tri({0.0, 0.0, 0.0}, {900.0, y0, 1.0}, {900.0, y1, 1.0}));
  }
  for (std::size_t j = 0; j < kColumns; ++j)
    for (std::size_t i = 0; i < kColumns; ++i) {
      const double x = 910.0 + 1.5 * static_cast<double>(i), y = 1.5 * static_cast<double>(j);
      tris.push_back(tri({x, y, 0.0}, {x + 1.0, y, 0.0}, {x, y + 1.0, 0.0}));
    }
  for (int i = 0; i < 300; ++i) {
    const double x = at(rng), y = at(rng), size = std::pow(10.0, 1.0 + 1.5 * unit(rng));
    tris.push_back(tri({x, y, 0.0}, {x + size, y + size * unit(rng), 0.0}, {x + size * unit(rng), y + size, 0.0}));
  }
  const contour_patch_detail::ChangedTriangles zone(tris);
  const contour_patch_detail::ChangedTriangles fine_only(tris, {}, static_cast<std::size_t>(-1));
  ASSERT_EQ(zone.size(), tris.size());
  EXPECT_LE(zone.listed(), 16 * zone.size());

  std::size_t wrong = 0, other_order = 0, met = 0;
  for (int q = 0; q < 400; ++q) {
    const double x = at(rng), y = at(rng), reach = std::pow(10.0, 3.0 * unit(rng) - 1.0);
    const contour_patch_detail::Box b{x, y, x + reach, y + reach * unit(rng)};
    std::vector<std::size_t> offered, fine;
    zone.near(b, [&](std::size_t k) { offered.push_back(k); });
    fine_only.near(b, [&](std::size_t k) { fine.push_back(k); });
    if (offered != fine) ++other_order;
    std::sort(offered.begin(), offered.end());
    std::vector<std::size_t> expected;
    for (std::size_t k = 0; k < zone.size(); ++k)
      if (contour_patch_detail::box_meets(b, zone[k].box)) expected.push_back(k);
    if (offered != expected) ++wrong;
    met += expected.size();
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(other_order, 0u);
  EXPECT_GT(met, 400u);  // the boxes asked about meet triangles
}

// A long segment asked about across a large field of small triangles meets
// the triangles along it, not every one in its box: each triangle whose box
// the segment passes through is offered, once, in the order the whole box
// would give, and the offers stay in step with the segment's length over
// the field, however far beyond it the segment reaches.
TEST(ContourCutZone, ALongSegmentMeetsTheTrianglesAlongIt) {
  constexpr std::size_t kSide = 200;
  std::vector<TriangleCoords> tris;
  for (std::size_t j = 0; j < kSide; ++j)
    for (std::size_t i = 0; i < kSide; ++i) {
      const double x = static_cast<double>(i), y = static_cast<double>(j);
      tris.push_back(tri({x, y, 0.0}, {x + 1.0, y, 0.0}, {x, y + 1.0, 0.0}));
      tris.push_back(tri({x + 1.0, y, 0.0}, {x + 1.0, y + 1.0, 0.0}, {x, y + 1.0, 0.0}));
    }
  const contour_patch_detail::ChangedTriangles zone(tris);
  // Whether the segment a -> b passes through the box (closed), by clipping.
  const auto passes = [](const Vec2& a, const Vec2& b, const contour_patch_detail::Box& box) {
    double t0 = 0.0, t1 = 1.0;
    const double d[2] = {b.x - a.x, b.y - a.y}, lo[2] = {box.x0 - a.x, box.y0 - a.y},
                 hi[2] = {box.x1 - a.x, box.y1 - a.y};
    for (int k = 0; k < 2; ++k) {
      if (d[k] == 0.0) {
        if (lo[k] > 0.0 || hi[k] < 0.0) return false;
        continue;
      }
      double u = lo[k] / d[k], v = hi[k] / d[k];
      if (u > v) std::swap(u, v);
      t0 = std::max(t0, u);
      t1 = std::min(t1, v);
    }
    return t0 <= t1;
  };
  const struct {
    const char* what;
    Vec2 a, b;
  } rows[] = {{"down to the right", {3.3, 196.7}, {197.1, 2.9}},
              {"up to the right", {0.5, 0.25}, {199.5, 150.5}},
              {"nearly level, to the left", {198.2, 100.1}, {1.7, 101.3}},
              {"reaching far beyond the grid both ways", {-1e13, -1e13 + 0.3}, {1e13, 1e13 + 0.3}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::size_t> offered, in_box;
    zone.along(row.a, row.b, 1e-7, [&](std::size_t k) { offered.push_back(k); });
    zone.near(contour_patch_detail::grown(contour_patch_detail::segment_box(row.a, row.b), 1e-7),
              [&](std::size_t k) { in_box.push_back(k); });
    std::size_t crossed = 0, missed = 0;
    std::vector<std::size_t> sorted = offered;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (std::size_t k = 0; k < zone.size(); ++k)
      if (passes(row.a, row.b, zone[k].box)) {
        ++crossed;
        if (!std::binary_search(sorted.begin(), sorted.end(), k)) ++missed;
      }
    EXPECT_EQ(missed, 0u);
    EXPECT_GT(crossed, 300u);
    EXPECT_LT(offered.size(), 20 * crossed);  // the box holds thousands more
    // The order the whole box gives, those along the segment only.
    std::vector<std::size_t> box_order;
    for (std::size_t k : in_box)
      if (std::binary_search(sorted.begin(), sorted.end(), k)) box_order.push_back(k);
    EXPECT_EQ(offered, box_order);
  }
}
