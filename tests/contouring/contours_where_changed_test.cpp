// The contours after a merge's overlap repair: where the TIN changed they
// are its level crossings, each piece once, joined to the contours around
// where they meet; elsewhere they keep every vertex.
#include "contouring/contours_where_changed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "contouring/contour_generation.h"
#include "core/point.h"

using namespace karvel;

namespace {

double ground_height(double e, double n) {
  return 100.137 + 0.37 * e + 0.21 * n + 1.3 * std::sin(e / 3.1) * std::cos(n / 2.3);
}

// A 12 x 12 grid of points 5 m apart, each cell cut by one diagonal; the
// cells in [lo, hi) on both axes are cut by the other diagonal when `flip`.
struct Grid {
  PointStore store;
  std::vector<std::vector<Point*>> at;
  Grid() {
    for (int i = 0; i < 12; ++i) {
      at.emplace_back();
      for (int j = 0; j < 12; ++j) {
        const double e = 5.0 * i + 0.01 * j, n = 5.0 * j + 0.013 * i;
        at.back().push_back(store.make(QStringLiteral("%1_%2").arg(i).arg(j), n, e, ground_height(e, n)));
      }
    }
  }
  // `in`, when given, marks the triangles of the cells in [lo, hi).
  std::vector<TinTriangle> cells(int lo, int hi, bool flip, bool inside_only, std::vector<char>* in_block = nullptr) {
    std::vector<TinTriangle> out;
    for (int i = 0; i + 1 < 12; ++i)
      for (int j = 0; j + 1 < 12; ++j) {
        const bool in = i >= lo && i < hi && j >= lo && j < hi;
        if (inside_only && !in) continue;
        Point *a = at[i][j], *b = at[i + 1][j], *c = at[i + 1][j + 1], *d = at[i][j + 1];
        if (in && flip) {
          out.emplace_back(a, b, d);
          out.emplace_back(b, c, d);
        } else {
          out.emplace_back(a, b, c);
          out.emplace_back(a, c, d);
        }
        if (in_block) in_block->insert(in_block->end(), 2, in ? 1 : 0);
      }
    return out;
  }
};

std::vector<TriangleCoords> coords(const std::vector<TinTriangle>& tin) {
  std::vector<TriangleCoords> out;
  for (const TinTriangle& t : tin) {
    TriangleCoords c{};
    for (std::size_t k = 0; k < 3; ++k) c[k] = {t.v[k]->east, t.v[k]->north, t.v[k]->height};
    out.push_back(c);
  }
  return out;
}

using Segment = std::tuple<double, double, double, double, double>;  // level, then the ends in order

// The segment with its ends in one order, to a nanometre.
Segment segment(double z, Vec2 a, Vec2 b) {
  const auto nm = [](double v) { return std::round(v * 1e9) / 1e9; };
  a = {nm(a.x), nm(a.y)};
  b = {nm(b.x), nm(b.y)};
  if (std::tie(b.x, b.y) < std::tie(a.x, a.y)) std::swap(a, b);
  return {z, a.x, a.y, b.x, b.y};
}

// Every segment of every record.
std::multiset<Segment> segments_of(const std::vector<ElevationContour>& contours) {
  std::multiset<Segment> out;
  for (const ElevationContour& c : contours)
    for (const Polyline& line : c.polylines)
      for (std::size_t k = 0; k + 1 < line.size(); ++k) out.insert(segment(c.elevation, line[k], line[k + 1]));
  return out;
}

// Where each whole level crosses each triangle (no vertex lies on one), by
// interpolation from the lower end of each edge.
std::multiset<Segment> crossings_of(const std::vector<TinTriangle>& tin) {
  std::multiset<Segment> out;
  for (const TinTriangle& t : tin) {
    const double lo = std::min({t.a()->height, t.b()->height, t.c()->height});
    const double hi = std::max({t.a()->height, t.b()->height, t.c()->height});
    for (double z = std::ceil(lo); z <= hi; z += 1.0) {
      std::vector<Vec2> x;
      for (std::size_t e = 0; e < 3; ++e) {
        const Point* p = t.v[e];
        const Point* q = t.v[(e + 1) % 3];
        if ((p->height < z) == (q->height < z)) continue;
        if (q->height < p->height) std::swap(p, q);
        const double f = (z - p->height) / (q->height - p->height);
        x.push_back({p->east + f * (q->east - p->east), p->north + f * (q->north - p->north)});
      }
      if (x.size() == 2) out.insert(segment(z, x[0], x[1]));
    }
  }
  return out;
}

// Ends of two polylines of one level at one point (to a micrometre): a
// join left undone.
std::size_t ends_shared(const std::vector<ElevationContour>& contours) {
  std::size_t shared = 0;
  const auto key = [](const Vec2& p) { return std::make_pair(std::llround(p.x * 1e6), std::llround(p.y * 1e6)); };
  for (const ElevationContour& c : contours) {
    std::map<std::pair<long long, long long>, int> ends;
    for (const Polyline& line : c.polylines) {
      if (key(line.front()) == key(line.back())) continue;
      ++ends[key(line.front())];
      ++ends[key(line.back())];
    }
    for (const auto& [point, count] : ends)
      if (count > 1) ++shared;
  }
  return shared;
}

}  // namespace

// The middle of the grid cut the other way: the contours become those a
// full generation gives for the new TIN, segment for segment and joined
// through the changed cells, and a hand-smoothed contour away from them
// keeps its own vertices.
TEST(ContoursWhereChanged, TheChangedCellsGetTheNewCrossingsJoinedToTheRest) {
  Grid g;
  const std::vector<TinTriangle> before = g.cells(4, 8, false, false);
  std::vector<char> changed;
  const std::vector<TinTriangle> after = g.cells(4, 8, true, false, &changed);
  std::vector<ElevationContour> contours = generate_elevation_contours(before, 1.0);
  // A smoothed piece at a level far from the middle: vertices no crossing has.
  const Polyline smoothed{{1.0, 1.0}, {1.5, 1.2}, {2.0, 1.1}};
  contours.front().polylines.push_back(smoothed);
  const double smoothed_level = contours.front().elevation;

  redraw_contours_where_changed(contours, coords(after), changed, coords(g.cells(4, 8, false, true)), 1.0, 5.0);

  std::vector<ElevationContour> expected = generate_elevation_contours(after, 1.0);
  for (ElevationContour& c : expected)
    if (c.elevation == smoothed_level) c.polylines.push_back(smoothed);
  EXPECT_EQ(segments_of(contours), segments_of(expected));
  EXPECT_EQ(ends_shared(contours), 0u);
  bool smoothed_kept = false;
  for (const ElevationContour& c : contours)
    for (const Polyline& line : c.polylines)
      if (line == smoothed && c.elevation == smoothed_level) smoothed_kept = true;
  EXPECT_TRUE(smoothed_kept);
  std::map<double, int> records;
  for (const ElevationContour& c : contours) ++records[c.elevation];
  for (const auto& [level, count] : records) EXPECT_EQ(count, 1) << level;
}

// Contours stored twice at one level (a merge of a copy) and a level the
// new triangles reach that no record holds: the changed ground gets each
// crossing once, in the level's first record, and the new level a record
// with its index flag.
TEST(ContoursWhereChanged, RepeatedAndMissingLevels) {
  Grid g;
  const std::vector<TinTriangle> before = g.cells(0, 11, false, false);
  const std::vector<TinTriangle> after = g.cells(0, 11, true, false);
  std::vector<ElevationContour> contours = generate_elevation_contours(before, 1.0);
  std::sort(contours.begin(), contours.end(),
            [](const ElevationContour& a, const ElevationContour& b) { return a.elevation < b.elevation; });
  const std::vector<ElevationContour> copy = contours;
  contours.insert(contours.end(), copy.begin(), copy.end());
  // The lowest level is held by no record.
  const double lowest = contours.front().elevation;
  contours.erase(std::remove_if(contours.begin(), contours.end(),
                                [&](const ElevationContour& c) { return c.elevation == lowest; }),
                 contours.end());
  const std::size_t records_before = contours.size();

  redraw_contours_where_changed(contours, coords(after), std::vector<char>(after.size(), 1), coords(before), 1.0, 5.0);

  ASSERT_EQ(contours.size(), records_before + 1);
  EXPECT_EQ(contours.back().elevation, lowest);
  EXPECT_EQ(contours.back().thick, std::fmod(lowest, 5.0) == 0.0);
  const auto got = segments_of(contours), want = crossings_of(after);
  std::vector<Segment> extra, lacking;
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(lacking));
  EXPECT_EQ(extra, std::vector<Segment>{});
  EXPECT_EQ(lacking, std::vector<Segment>{});
  EXPECT_EQ(ends_shared(contours), 0u);
}

TEST(ContoursWhereChanged, NoContoursStayNone) {
  Grid g;
  std::vector<ElevationContour> contours;
  const std::vector<TinTriangle> tin = g.cells(0, 11, true, false);
  redraw_contours_where_changed(contours, coords(tin), std::vector<char>(tin.size(), 1), {}, 1.0, 5.0);
  EXPECT_TRUE(contours.empty());
}
