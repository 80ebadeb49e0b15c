// The contours after a merge's overlap repair: where the TIN changed they
// are its level crossings, each piece once, joined to the contours around
// where they meet; elsewhere they keep every vertex.
#include "contouring/contours_where_changed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/contour_patch.h"
#include "contouring/contour_smoothing.h"
#include "core/plan_model.h"
#include "core/point.h"
#define KARVEL_REPLACE_GLOBAL_NEW
#include "failing_allocations.h"
#include "level_segments.h"
#include "surface/exact_orientation.h"
#include "surface/overlap_repair.h"

using namespace karvel;

// Memory running out on demand (the redraw grids the changed ground and the
// ground round it side by side, so on either thread); this file replaces
// operator new for the whole test program.
using karvel::testing::allocations;
using karvel::testing::fail_at;

namespace {

double ground_height(double e, double n) {
  return 100.137 + 0.37 * e + 0.21 * n + 1.3 * std::sin(e / 3.1) * std::cos(n / 2.3);
}

// A 12 x 12 grid of points 5 m apart, each cell cut by one diagonal; the
// cells in [lo, hi) on both axes are cut by the other diagonal when `flip`.
// With `whole_metres`, every height is rounded to the metre, as surveys often
// give them: vertices and whole edges lie on levels.
struct Grid {
  PointStore store;
  std::vector<std::vector<Point*>> at;
  explicit Grid(bool whole_metres = false) {
    for (int i = 0; i < 12; ++i) {
      at.emplace_back();
      for (int j = 0; j < 12; ++j) {
        const double e = 5.0 * i + 0.01 * j, n = 5.0 * j + 0.013 * i;
        const double h = whole_metres ? std::round(ground_height(e, n)) : ground_height(e, n);
        at.back().push_back(store.make(QStringLiteral("%1_%2").arg(i).arg(j), n, e, h));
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

using Segment = karvel::testing::LevelSegment;
using karvel::testing::level_crossings;
using karvel::testing::level_segment;

// Every segment of every record.
std::multiset<Segment> segments_of(const std::vector<ElevationContour>& contours) {
  std::multiset<Segment> out;
  for (const ElevationContour& c : contours)
    for (const Polyline& line : c.polylines)
      for (std::size_t k = 0; k + 1 < line.size(); ++k) out.insert(level_segment(c.elevation, line[k], line[k + 1]));
  return out;
}

// Where every whole metre crosses each triangle.
std::multiset<Segment> crossings_of(const std::vector<TinTriangle>& tin) {
  std::set<double> metres;
  for (double z = 90.0; z <= 150.0; z += 1.0) metres.insert(z);
  return level_crossings(tin, metres);
}

std::vector<Segment> difference(const std::multiset<Segment>& a, const std::multiset<Segment>& b) {
  std::vector<Segment> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// The same records, the same lines, to the bit.
bool same_contours(const std::vector<ElevationContour>& a, const std::vector<ElevationContour>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t r = 0; r < a.size(); ++r) {
    if (std::memcmp(&a[r].elevation, &b[r].elevation, sizeof(double)) != 0 || a[r].thick != b[r].thick ||
        a[r].polylines.size() != b[r].polylines.size())
      return false;
    for (std::size_t k = 0; k < a[r].polylines.size(); ++k)
      if (a[r].polylines[k] != b[r].polylines[k]) return false;
  }
  return true;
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
  EXPECT_EQ(difference(got, want), std::vector<Segment>{});
  EXPECT_EQ(difference(want, got), std::vector<Segment>{});
  EXPECT_EQ(ends_shared(contours), 0u);
}

TEST(ContoursWhereChanged, NoContoursStayNone) {
  Grid g;
  std::vector<ElevationContour> contours;
  const std::vector<TinTriangle> tin = g.cells(0, 11, true, false);
  redraw_contours_where_changed(contours, coords(tin), std::vector<char>(tin.size(), 1), {}, 1.0, 5.0);
  EXPECT_TRUE(contours.empty());
}

namespace {

// The grid's middle cut the other way, as a merge's repair leaves it.
struct Remade {
  Grid g;
  std::vector<TinTriangle> before = g.cells(4, 8, false, false);
  std::vector<char> changed;
  std::vector<TinTriangle> after = g.cells(4, 8, true, false, &changed);
  std::vector<TriangleCoords> removed = coords(g.cells(4, 8, false, true));
  void redraw(std::vector<ElevationContour>& contours, double step = 1.0, double index_step = 5.0) const {
    redraw_contours_where_changed(contours, coords(after), changed, removed, step, index_step);
  }
};

Vec2 at(const Point* p) {
  return {p->east, p->north};
}

bool inside(const std::array<Vec2, 3>& t, const Vec2& p) {
  const auto turn = [](const Vec2& a, const Vec2& b, const Vec2& q) {
    return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
  };
  const double d0 = turn(t[0], t[1], p), d1 = turn(t[1], t[2], p), d2 = turn(t[2], t[0], p);
  return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
}

// The vertices of the records `was` that `select` picks, looked for in the
// records at the same places of `now`: how many were looked at, and those
// missing.
struct KeptVertices {
  std::size_t looked_at = 0;
  std::vector<std::string> missing;
};
KeptVertices kept_vertices(const std::vector<ElevationContour>& was, const std::vector<ElevationContour>& now,
                           const std::function<bool(const Vec2&)>& select) {
  KeptVertices out;
  for (std::size_t r = 0; r < was.size() && r < now.size(); ++r) {
    std::set<std::pair<double, double>> held;
    for (const Polyline& line : now[r].polylines)
      for (const Vec2& p : line) held.insert({p.x, p.y});
    for (const Polyline& line : was[r].polylines)
      for (const Vec2& p : line) {
        if (!select(p)) continue;
        ++out.looked_at;
        if (!held.count({p.x, p.y}))
          out.missing.push_back("level " + std::to_string(was[r].elevation) + " (" + std::to_string(p.x) + ", " +
                                std::to_string(p.y) + ")");
      }
  }
  return out;
}

// The distance from p to the segment a-b.
double distance_to(const Vec2& p, const Vec2& a, const Vec2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

}  // namespace

// A record whose elevation is no number (in the open project or in the
// merged file) is left as it is, wherever it stands in the list; every
// other level is redrawn as without it.
TEST(ContoursWhereChanged, ARecordWithoutANumberForItsLevelKeepsItsLinesAndStopsNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    std::vector<double> bad;  // elevations of the bad records
    bool first;               // placed before the good ones
  } cases[] = {
      {"not a number, after the good records", {nan}, false},
      {"not a number, before them", {nan}, true},
      {"infinite, both signs, and not a number", {inf, -inf, nan}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Remade m;
    std::vector<ElevationContour> contours = generate_elevation_contours(m.before, 1.0);
    const std::vector<ElevationContour> good = contours;
    std::vector<ElevationContour> bad;
    // Lines across the changed cells, so that a cut would reach them.
    for (double z : c.bad) bad.push_back({z, good[good.size() / 2].polylines, true});
    contours.insert(c.first ? contours.begin() : contours.end(), bad.begin(), bad.end());

    EXPECT_NO_THROW(m.redraw(contours));

    std::vector<ElevationContour> kept_bad, redrawn;
    for (const ElevationContour& r : contours) (std::isfinite(r.elevation) ? redrawn : kept_bad).push_back(r);
    ASSERT_EQ(kept_bad.size(), bad.size());
    for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_EQ(kept_bad[i].polylines, bad[i].polylines);
    EXPECT_EQ(difference(segments_of(redrawn), segments_of(generate_elevation_contours(m.after, 1.0))),
              std::vector<Segment>{});
    EXPECT_EQ(difference(segments_of(generate_elevation_contours(m.after, 1.0)), segments_of(redrawn)),
              std::vector<Segment>{});
    EXPECT_EQ(redrawn.size(), good.size());
    EXPECT_EQ(ends_shared(redrawn), 0u);
  }
}

// Memory that runs out at any allocation of the redraw: it throws and the
// contours are as they were to the bit; with memory enough the same redraw
// succeeds. Most allocations fail.
TEST(ContoursWhereChanged, AFailureAnywhereLeavesTheContoursAsTheyWere) {
  const Remade m;
  std::vector<ElevationContour> contours = generate_elevation_contours(m.before, 1.0);
  // A level the redraw adds and a hand-shaped line, so that every step runs.
  const auto middle =
      std::find_if(contours.begin(), contours.end(), [](const ElevationContour& r) { return r.elevation == 117.0; });
  ASSERT_NE(middle, contours.end());
  contours.erase(middle);
  contours.back().polylines.push_back({{1.0, 1.0}, {30.0, 31.0}, {2.0, 50.0}});
  const std::vector<ElevationContour> was = contours;
  const std::vector<TriangleCoords> tin = coords(m.after);

  std::vector<ElevationContour> counted = contours;
  std::vector<char> standing = m.changed;
  allocations = 0;
  redraw_contours_where_changed(counted, tin, std::move(standing), m.removed, 1.0, 5.0);
  const long long total = allocations;
  allocations = -1;
  ASSERT_GT(total, 100);
  ASSERT_FALSE(same_contours(counted, was));

  const long long stride = std::max(1LL, total / 2000);
  long long tried = 0, thrown = 0;
  for (long long k = 1; k <= total; k += stride) {
    SCOPED_TRACE(k);
    std::vector<ElevationContour> working = contours;
    std::vector<char> flags = m.changed;
    bool threw = false;
    ++tried;
    allocations = 0;
    fail_at = k;
    try {
      redraw_contours_where_changed(working, tin, std::move(flags), m.removed, 1.0, 5.0);
    } catch (const std::bad_alloc&) {
      threw = true;
      ++thrown;
    }
    allocations = -1;
    fail_at = -1;
    // An allocation that may fail (a sort's spare room) leaves the work
    // to a slower way to the same result.
    ASSERT_TRUE(same_contours(working, threw ? was : counted));
  }
  EXPECT_GT(thrown, tried * 9 / 10);
  m.redraw(contours);
  EXPECT_TRUE(same_contours(contours, counted));
}

// The merge's repair gives a failed redraw back in its result. Memory runs
// out at any allocation of a merge's repair whose only change is ground
// changed in place (a merged corner tied to a point of another height):
// where the redraw fails, the result says why and the contours are as they
// were to the bit; a failure before the redraw reaches the caller, the
// contours again as they were; otherwise the contours are the redraw's.
TEST(ContoursWhereChanged, AMergeGivesAFailedRedrawBackInItsResult) {
  Grid g;
  PlanModel m;
  m.tin_triangles = g.cells(0, 0, false, false);
  m.contour_height = QStringLiteral("1");
  m.thick_contour_step = QStringLiteral("5");
  // The lines as a file drew them, before the point they share took the
  // project's height.
  Point* tied = g.at[5][6];
  m.elevation_contours = generate_elevation_contours(m.tin_triangles, 1.0);
  tied->height += 1.37;
  std::vector<TinTriangle> reheighted;
  for (const TinTriangle& t : m.tin_triangles)
    if (std::find(t.v.begin(), t.v.end(), tied) != t.v.end()) reheighted.push_back(t);
  ASSERT_EQ(reheighted.size(), 6u);
  const std::vector<ElevationContour> was = m.elevation_contours;

  allocations = 0;
  const MergeRepair sound = resolve_overlap_regions_after_merge(m, 0, reheighted);
  const long long total = allocations;
  allocations = -1;
  EXPECT_FALSE(sound.contour_failure);
  const std::vector<ElevationContour> redrawn = m.elevation_contours;
  ASSERT_FALSE(same_contours(redrawn, was));
  ASSERT_GT(total, 100);

  const long long stride = std::max(1LL, total / 1000);
  long long tried = 0, reported = 0;
  for (long long k = 1; k <= total; k += stride) {
    SCOPED_TRACE(k);
    m.elevation_contours = was;
    ++tried;
    std::optional<QString> failure;
    bool threw = false;
    allocations = 0;
    fail_at = k;
    try {
      failure = resolve_overlap_regions_after_merge(m, 0, reheighted).contour_failure;
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    allocations = -1;
    fail_at = -1;
    if (failure) ++reported;
    ASSERT_TRUE(same_contours(m.elevation_contours, threw || failure ? was : redrawn));
  }
  EXPECT_GT(reported, tried / 2);
}

// A merged file of another interval brings records at levels that are no
// multiple of the project's (the merge puts a level the project holds into
// the project's record): on the changed ground every stored level gets its
// crossings, as the multiples of the interval do.
TEST(ContoursWhereChanged, EveryStoredLevelIsDrawnOnTheChangedGround) {
  const struct {
    const char* name;
    double file_step;
  } cases[] = {
      {"a quarter-metre file", 0.25},
      {"a 0.3 m file", 0.3},
      {"a 2.5 m file, half of whose levels the project holds", 2.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Remade m;
    std::vector<ElevationContour> contours = generate_elevation_contours(m.before, 1.0);
    std::set<double> levels;
    for (const ElevationContour& r : contours) levels.insert(r.elevation);
    std::size_t other_levels = 0;
    for (ElevationContour& r : generate_elevation_contours(m.before, c.file_step))
      if (levels.insert(r.elevation).second) {
        contours.push_back(std::move(r));
        ++other_levels;
      }
    ASSERT_GT(other_levels, 5u);

    redraw_contours_where_changed(contours, coords(m.after), std::vector<char>(m.after.size(), 1), coords(m.before),
                                  1.0, 5.0);

    const auto got = segments_of(contours), want = level_crossings(m.after, levels);
    EXPECT_EQ(difference(got, want), std::vector<Segment>{});
    EXPECT_EQ(difference(want, got), std::vector<Segment>{});
    EXPECT_EQ(ends_shared(contours), 0u);
  }
}

// A level the redraw adds (no record held it) is an index contour when the
// index step says so, and only then.
TEST(ContoursWhereChanged, ALevelTheRedrawAddsTakesItsIndexFlag) {
  const struct {
    double index_step;
    bool thick_105, thick_106;
  } cases[] = {{5.0, true, false}, {2.0, false, true}, {0.0, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index_step);
    const Remade m;
    std::vector<ElevationContour> contours = generate_elevation_contours(m.before, 1.0);
    const auto held = [&](double z) {
      return std::count_if(contours.begin(), contours.end(),
                           [&](const ElevationContour& r) { return r.elevation == z; });
    };
    ASSERT_EQ(held(105.0), 1);
    ASSERT_EQ(held(106.0), 1);
    contours.erase(
        std::remove_if(contours.begin(), contours.end(),
                       [](const ElevationContour& r) { return r.elevation == 105.0 || r.elevation == 106.0; }),
        contours.end());

    redraw_contours_where_changed(contours, coords(m.after), std::vector<char>(m.after.size(), 1), coords(m.before),
                                  1.0, c.index_step);

    ASSERT_EQ(held(105.0), 1);
    ASSERT_EQ(held(106.0), 1);
    for (const ElevationContour& r : contours) {
      if (r.elevation == 105.0) EXPECT_EQ(r.thick, c.thick_105);
      if (r.elevation == 106.0) EXPECT_EQ(r.thick, c.thick_106);
    }
  }
}

// Heights in whole metres: vertices and whole edges lie on levels, and the
// two triangles of such an edge both give it. Each on-level edge is drawn,
// and no piece twice.
TEST(ContoursWhereChanged, AnEdgeOnALevelIsDrawnOnce) {
  Grid g(true);
  const std::vector<TinTriangle> before = g.cells(0, 11, false, false);
  const std::vector<TinTriangle> after = g.cells(0, 11, true, false);
  std::vector<ElevationContour> contours = generate_elevation_contours(before, 1.0);

  redraw_contours_where_changed(contours, coords(after), std::vector<char>(after.size(), 1), coords(before), 1.0, 5.0);

  const std::multiset<Segment> got = segments_of(contours);
  std::size_t on_level_edges = 0;
  for (const TinTriangle& t : after)
    for (std::size_t e = 0; e < 3; ++e) {
      const Point* p = t.v[e];
      const Point* q = t.v[(e + 1) % 3];
      if (p->height != q->height) continue;
      ++on_level_edges;
      EXPECT_EQ(got.count(level_segment(p->height, at(p), at(q))), 1u)
          << p->name.toStdString() << " " << q->name.toStdString();
    }
  ASSERT_GT(on_level_edges, 10u);
  for (const Segment& s : got) EXPECT_EQ(got.count(s), 1u);
}

// Lines shaped by hand (stored smoothed, their vertices off every crossing)
// over the whole grid: where the cells changed they become the new
// crossings, and outside every vertex stays; every line end still meets
// the grid's outline or another end, as before.
TEST(ContoursWhereChanged, HandSmoothedLinesKeepEverythingOutsideTheChangedGround) {
  const Remade m;
  std::vector<ElevationContour> contours = generate_elevation_contours(m.before, 1.0);
  for (ElevationContour& r : contours)
    for (Polyline& line : r.polylines) line = _smooth_contour_polyline(line, 2);
  const std::vector<ElevationContour> was = contours;

  std::vector<std::array<Vec2, 3>> ground;
  for (std::size_t k = 0; k < m.after.size(); ++k)
    if (m.changed[k]) ground.push_back({at(m.after[k].a()), at(m.after[k].b()), at(m.after[k].c())});
  for (const TriangleCoords& t : m.removed)
    ground.push_back({Vec2{t[0][0], t[0][1]}, Vec2{t[1][0], t[1][1]}, Vec2{t[2][0], t[2][1]}});
  const auto on_ground = [&](const Vec2& p) {
    return std::any_of(ground.begin(), ground.end(), [&](const auto& t) { return inside(t, p); });
  };
  // The grid's outline: the sides of one triangle only.
  std::map<std::pair<const Point*, const Point*>, int> sides;
  for (const TinTriangle& t : m.after)
    for (std::size_t e = 0; e < 3; ++e) ++sides[std::minmax(t.v[e], t.v[(e + 1) % 3])];
  const auto on_outline = [&](const Vec2& p) {
    for (const auto& [side, count] : sides)
      if (count == 1 && distance_to(p, at(side.first), at(side.second)) < 1e-6) return true;
    return false;
  };
  // Ends that meet nothing: not on the outline, and no other end of the
  // level within 0.1 m (the full generation leaves a few short pieces
  // beside the lines they belong to).
  const auto loose_ends = [&](const std::vector<ElevationContour>& cs) {
    std::size_t loose = 0;
    for (const ElevationContour& r : cs) {
      std::vector<Vec2> ends;
      for (const Polyline& line : r.polylines)
        if (line.front() != line.back()) ends.insert(ends.end(), {line.front(), line.back()});
      for (std::size_t i = 0; i < ends.size(); ++i) {
        bool meets = on_outline(ends[i]);
        for (std::size_t j = 0; j < ends.size() && !meets; ++j)
          meets = j != i && std::hypot(ends[j].x - ends[i].x, ends[j].y - ends[i].y) < 0.1;
        loose += !meets;
      }
    }
    return loose;
  };
  ASSERT_EQ(loose_ends(was), 0u);

  m.redraw(contours);

  const KeptVertices outside = kept_vertices(was, contours, [&](const Vec2& p) { return !on_ground(p); });
  ASSERT_GT(outside.looked_at, 1000u);
  EXPECT_EQ(outside.missing, std::vector<std::string>{});
  EXPECT_EQ(loose_ends(contours), 0u);
}

// The lines of a merged file whose points matched the project's a fraction
// of a millimetre away run that far past the outline of the TIN: redrawn,
// nothing of them stays outside it, and the levels are the crossings once.
// Shaped by hand, such a line leaves and enters the TIN again and again,
// and what the cut keeps of it between two pieces outside goes with them.
TEST(ContoursWhereChanged, LinesRunningPastTheOutlineLeaveNothingOutsideIt) {
  const struct {
    const char* name;
    double de, dn;
    bool shaped;
  } cases[] = {{"0.4 mm south-west", -0.0004, -0.0003, false},
               {"0.4 mm north-east", 0.0004, 0.0003, false},
               {"0.4 mm south-west, shaped by hand", -0.0004, -0.0003, true},
               {"0.4 mm north-east, shaped by hand", 0.0004, 0.0003, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g;
    const std::vector<TinTriangle> before = g.cells(0, 11, false, false);
    const std::vector<TinTriangle> after = g.cells(0, 11, true, false);
    std::vector<ElevationContour> contours = generate_elevation_contours(before, 1.0);
    for (ElevationContour& r : contours) {
      const std::size_t own = r.polylines.size();
      for (std::size_t k = 0; k < own; ++k) {
        Polyline moved = c.shaped ? _smooth_contour_polyline(r.polylines[k], 2) : r.polylines[k];
        for (Vec2& p : moved) p = {p.x + c.de, p.y + c.dn};
        r.polylines.push_back(std::move(moved));
      }
    }

    redraw_contours_where_changed(contours, coords(after), std::vector<char>(after.size(), 1), coords(before), 1.0,
                                  5.0);

    const auto got = segments_of(contours), want = crossings_of(after);
    EXPECT_EQ(difference(got, want), std::vector<Segment>{});
    EXPECT_EQ(difference(want, got), std::vector<Segment>{});
  }
}

// A line drawn along the TIN's outline (an outer side lying on its level)
// sits on the outline only up to rounding; a change at one end of it must
// not take the stretch beyond the change with it.
TEST(ContoursWhereChanged, ALineAlongTheOutlineKeepsItsStretchBeyondTheChange) {
  // A 4 x 2 grid of 5 m cells whose southern row of points lies at 10 m;
  // the cell from east 10 to 15 on that row turns its diagonal.
  const auto point = [](int i, int j) {
    const double n = 5.0 * j;
    return std::array<double, 3>{5.0 * i, n, j == 0 ? 10.0 : 10.0 + 0.37 * n + 0.11 * i};
  };
  std::vector<TriangleCoords> before, after, removed;
  std::vector<char> standing;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 2; ++j) {
      const auto a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
      const bool turned = i == 2 && j == 0;
      before.push_back({a, b, c});
      before.push_back({a, c, d});
      if (turned) {
        removed.push_back(before[before.size() - 2]);
        removed.push_back(before.back());
        after.push_back({a, b, d});
        after.push_back({b, c, d});
      } else {
        after.push_back(before[before.size() - 2]);
        after.push_back(before.back());
      }
      standing.insert(standing.end(), 2, turned ? 1 : 0);
    }
  // The stored line runs along the southern side, on it or a rounding south
  // of it (outside the TIN).
  for (const double off : {0.0, 1e-9, 1e-7}) {
    SCOPED_TRACE(off);
    Polyline line;
    for (int i = 0; i <= 4; ++i) line.push_back({5.0 * i, -off});
    std::vector<ElevationContour> contours{{10.0, {line}, false}};

    redraw_contours_where_changed(contours, after, standing, removed, 1.0, 5.0);

    // West of east 10 and east of 15 every vertex stays as it was.
    std::set<std::pair<double, double>> kept;
    for (const ElevationContour& r : contours)
      if (r.elevation == 10.0)
        for (const Polyline& l : r.polylines)
          for (const Vec2& p : l) kept.insert({p.x, p.y});
    for (const double e : {0.0, 5.0, 20.0}) EXPECT_TRUE(kept.count({e, -off})) << "east " << e;
  }
}

// What counts as changed between two states of a TIN: corners and heights,
// whatever order a triangle lists its corners in, each listing counted.
TEST(ContoursWhereChanged, TheChangedTrianglesAreThoseThatDifferByCornersAndHeights) {
  const TriangleCoords t{{{0, 0, 1}, {4, 0, 2}, {0, 4, 3}}};
  const TriangleCoords turned{{t[1], t[2], t[0]}};
  const TriangleCoords mirrored{{t[0], t[2], t[1]}};
  TriangleCoords raised = t;
  raised[2][2] += 1e-9;
  TriangleCoords moved = t;
  moved[1][0] += 1e-9;
  const TriangleCoords u{{{4, 0, 2}, {4, 4, 5}, {0, 4, 3}}};
  struct Row {
    const char* what;
    std::vector<TriangleCoords> before, after;
    std::vector<TriangleCoords> removed;
    std::vector<char> added;
  } rows[] = {
      {"the same", {t, u}, {t, u}, {}, {0, 0}},
      {"listed in another order, corners turned", {t, u}, {u, turned}, {}, {0, 0}},
      {"corners mirrored", {t}, {mirrored}, {}, {0}},
      {"a corner raised", {t, u}, {raised, u}, {t}, {1, 0}},
      {"a corner moved", {t}, {moved}, {t}, {1}},
      {"one of two copies gone", {t, t, u}, {t, u}, {t}, {0, 0}},
      // Of the copies, the first ones of before are left over, the first
      // ones of after matched, each as it lists its corners.
      {"one of two copies gone, the first listed", {turned, u, t}, {t}, {turned, u}, {0}},
      {"two of three copies gone", {u, mirrored, turned, t}, {t, u}, {mirrored, turned}, {0, 0}},
      {"a copy added", {t, u}, {u, t, turned}, {}, {0, 0, 1}},
      {"copies added", {t}, {mirrored, u, t, turned}, {}, {0, 1, 1, 1}},
      {"all gone", {t, u}, {}, {t, u}, {}},
      {"all new", {}, {t, u}, {}, {1, 1}},
  };
  for (const Row& row : rows) {
    const TinDifference d = tin_difference(row.before, row.after);
    EXPECT_EQ(d.removed, row.removed) << row.what;
    EXPECT_EQ(d.added, row.added) << row.what;
  }
}

// A change that only adds triangles (the ground grows round a block) or
// only takes them out (it shrinks back to the block): on the ground that
// changed the contours become the level crossings of the TIN after (none
// where the ground went), and on the block they keep the stored segments.
TEST(ContoursWhereChanged, AChangeThatOnlyAddsOrOnlyRemovesTrianglesIsRedrawn) {
  Grid g;
  const std::vector<TinTriangle> block = g.cells(4, 8, false, true);
  std::vector<char> in_block;
  const std::vector<TinTriangle> whole = g.cells(4, 8, false, false, &in_block);
  std::vector<TinTriangle> around;
  for (std::size_t k = 0; k < whole.size(); ++k)
    if (!in_block[k]) around.push_back(whole[k]);
  // Whether a segment's middle lies on the block (closed), by exact sides.
  const auto on_block = [&](const Segment& s) {
    const Vec2 m{(std::get<1>(s) + std::get<3>(s)) / 2, (std::get<2>(s) + std::get<4>(s)) / 2};
    for (const TinTriangle& t : block) {
      const Vec2 a{t.a()->east, t.a()->north}, b{t.b()->east, t.b()->north}, c{t.c()->east, t.c()->north};
      const int turn = orientation_sign(a, b, c);
      if (orientation_sign(a, b, m) * turn >= 0 && orientation_sign(b, c, m) * turn >= 0 &&
          orientation_sign(c, a, m) * turn >= 0)
        return true;
    }
    return false;
  };
  struct Row {
    const char* what;
    const std::vector<TinTriangle>& before;
    const std::vector<TinTriangle>& after;
    std::vector<TinTriangle> changed_after;  // the triangles after on the changed ground
  } rows[] = {
      {"only added", block, whole, around},
      {"only removed", whole, block, {}},
  };
  for (const Row& row : rows) {
    std::vector<ElevationContour> contours = generate_elevation_contours(row.before, 1.0);
    std::multiset<Segment> want = crossings_of(row.changed_after);
    for (const Segment& s : segments_of(contours))
      if (on_block(s)) want.insert(s);
    ASSERT_FALSE(want.empty()) << row.what;
    redraw_contours_after_tin_change(contours, coords(row.before), coords(row.after), 1.0, 5.0);
    const std::multiset<Segment> got = segments_of(contours);
    EXPECT_EQ(difference(got, want), std::vector<Segment>{}) << row.what;
    EXPECT_EQ(difference(want, got), std::vector<Segment>{}) << row.what;
  }
}

// A TIN that comes back as it was, its triangles listed anew in another
// order and corner order, changes no contour vertex, hand smoothing included;
// one changed block redraws that block only.
TEST(ContoursWhereChanged, ATinThatComesBackAsItWasKeepsEveryContourVertex) {
  Grid g;
  const std::vector<TinTriangle> before = g.cells(4, 8, false, false);
  std::vector<ElevationContour> contours = generate_elevation_contours(before, 1.0);
  for (ElevationContour& r : contours)
    for (Polyline& line : r.polylines) line = _smooth_contour_polyline(line, 2);
  const std::vector<ElevationContour> was = contours;

  std::vector<TinTriangle> relisted(before.rbegin(), before.rend());
  for (TinTriangle& t : relisted) std::rotate(t.v.begin(), t.v.begin() + 1, t.v.end());
  redraw_contours_after_tin_change(contours, coords(before), coords(relisted), 1.0, 5.0);
  EXPECT_TRUE(same_contours(contours, was));

  const std::vector<TinTriangle> after = g.cells(4, 8, true, false);
  redraw_contours_after_tin_change(contours, coords(before), coords(after), 1.0, 5.0);
  EXPECT_FALSE(same_contours(contours, was));
  std::vector<ElevationContour> by_block = was;
  std::vector<char> changed;
  g.cells(4, 8, true, false, &changed);
  redraw_contours_where_changed(by_block, coords(after), changed, coords(g.cells(4, 8, false, true)), 1.0, 5.0);
  EXPECT_TRUE(same_contours(contours, by_block));
}

// Memory that runs out at any allocation of a local patch (a level it adds,
// a line shaped by hand, the undo data and the boxes it keeps): it throws,
// and the contours, their revision and the undo data are as they were;
// with memory enough the same patch gives the same records.
TEST(ContourPatchFailure, AFailureAnywhereLeavesTheContoursAsTheyWere) {
  const Remade m;
  std::vector<TriangleCoords> fresh;
  const std::vector<TriangleCoords> after = coords(m.after);
  for (std::size_t k = 0; k < after.size(); ++k)
    if (m.changed[k]) fresh.push_back(after[k]);
  std::vector<ElevationContour> start = generate_elevation_contours(m.before, 1.0);
  start.erase(
      std::remove_if(start.begin(), start.end(), [](const ElevationContour& r) { return r.elevation == 117.0; }),
      start.end());
  start.front().polylines.push_back(_smooth_contour_polyline(start.front().polylines.front(), 2));
  const auto patch = [&](PlanModel& model, ContourSnapshot& snapshot, ContourBoxes& boxes) {
    ContourPatchSupport support;
    support.boxes = &boxes;
    support.interval = 1.0;
    support.index_step = 5.0;
    QString log;
    patch_contours_locally(model, m.removed, fresh, support, snapshot, log);
  };

  PlanModel counted;
  counted.elevation_contours = start;
  ContourSnapshot counted_snapshot;
  ContourBoxes counted_boxes;
  allocations = 0;
  patch(counted, counted_snapshot, counted_boxes);
  const long long total = allocations;
  allocations = -1;
  ASSERT_GT(total, 100);
  ASSERT_FALSE(same_contours(counted.elevation_contours, start));
  ASSERT_GT(counted.elevation_contours.size(), start.size());

  const long long stride = std::max(1LL, total / 2000);
  long long tried = 0, thrown = 0;
  for (long long k = 1; k <= total; k += stride) {
    SCOPED_TRACE(k);
    PlanModel model;
    model.elevation_contours = start;
    const std::uint64_t revision = model.revision(ModelList::elevation_contours);
    ContourSnapshot snapshot;
    ContourBoxes boxes;
    bool threw = false;
    ++tried;
    allocations = 0;
    fail_at = k;
    try {
      patch(model, snapshot, boxes);
    } catch (const std::bad_alloc&) {
      threw = true;
      ++thrown;
    }
    allocations = -1;
    fail_at = -1;
    if (threw) {
      ASSERT_TRUE(same_contours(model.elevation_contours, start));
      EXPECT_EQ(model.revision(ModelList::elevation_contours), revision);
      EXPECT_FALSE(snapshot.taken);
      EXPECT_TRUE(snapshot.records.empty());
    } else {
      ASSERT_TRUE(same_contours(model.elevation_contours, counted.elevation_contours));
    }
  }
  EXPECT_GT(thrown, tried * 9 / 10);
}

// A level stored as a float just under its millionth (10.2 kept as a float
// is 10.1999998...) is the level 10.2 of the interval's grid: the redraw
// draws the changed ground into its record and adds no second one.
TEST(ContoursWhereChanged, ALevelStoredAsAFloatKeepsOneRecord) {
  const TriangleCoords low{{{0, 0, 9.9}, {10, 0, 10.5}, {0, 10, 10.1}}};
  const TriangleCoords high{{{10, 0, 10.5}, {10, 10, 10.7}, {0, 10, 10.1}}};
  TriangleCoords raised = high;
  raised[1][2] = 10.9;
  const std::vector<TriangleCoords> before{low, high}, after{low, raised};
  std::vector<ElevationContour> contours;
  for (double z : {10.0, static_cast<double>(10.2f), 10.4, 10.6}) contours.push_back({z, {}, false});
  ASSERT_NE(contours[1].elevation, 10.2);

  redraw_contours_after_tin_change(contours, before, after, 0.2, 1.0);

  std::size_t near_10_2 = 0;
  for (const ElevationContour& r : contours)
    if (std::fabs(r.elevation - 10.2) < 1e-6) ++near_10_2;
  EXPECT_EQ(near_10_2, 1u);
  EXPECT_FALSE(contours[1].polylines.empty());
  // The level 10.8, which only the raised corner reaches, is added.
  ASSERT_EQ(contours.size(), 5u);
  EXPECT_EQ(contours.back().elevation, 10.8);
}

// A thin triangle left as it was, whose level piece ends 5 micrometres
// from the piece of a triangle of no area that changes: the cut takes out
// the changed triangle's own piece only, and the thin one's stays.
TEST(ContoursWhereChanged, AThinUnchangedTrianglesPieceBesideAChangedOneOfNoAreaStays) {
  // Both stand on the side from (5, 0) to (10, 0); the thin triangle's apex
  // lies 10 micrometres north of the line, the third corner of the one of
  // no area on it, at (8, 0), lowered from 9 to 8.
  const std::array<double, 3> p{5, 0, 2}, q{10, 0, 10}, apex{5 + 24.0 / 7.0, 1e-5, 10};
  const TriangleCoords thin{{p, q, apex}};
  const TriangleCoords flat_before{{p, {8, 0, 9}, q}}, flat_after{{p, {8, 0, 8}, q}};
  // At the level 6 both cross the side at (7.5, 0); the thin triangle
  // crosses its side from the apex half way, at (5 + 12/7, 5e-6), 5
  // micrometres from where the one of no area crosses its side from (8, 0)
  // before; after, that crossing is at (7, 0).
  const double z = 6.0;
  const Polyline thin_piece{{7.5, 0.0}, {5.0 + 12.0 / 7.0, 5e-6}}, flat_piece{{5.0 + 12.0 / 7.0, 0.0}, {7.5, 0.0}};
  std::vector<ElevationContour> contours{{z, {thin_piece, flat_piece}, false}};

  redraw_contours_after_tin_change(contours, {thin, flat_before}, {thin, flat_after}, 1.0, 5.0);

  const std::multiset<Segment> got = segments_of(contours);
  EXPECT_EQ(got.count(level_segment(z, thin_piece[0], thin_piece[1])), 1u);
  EXPECT_EQ(got.count(level_segment(z, flat_piece[0], flat_piece[1])), 0u);
  EXPECT_EQ(got.count(level_segment(z, {7.0, 0.0}, {7.5, 0.0})), 1u);
}

// A project merged with an identical copy of itself (its records holding
// both copies' lines, shaped by hand) changes no triangle: every contour
// vertex stays, whether the merged TIN lists its triangles as before or
// anew.
TEST(ContoursWhereChanged, AMergeWithAnIdenticalCopyKeepsEveryContourVertex) {
  Grid g;
  const std::vector<TinTriangle> tin = g.cells(4, 8, false, false);
  std::vector<ElevationContour> contours = generate_elevation_contours(tin, 1.0);
  for (ElevationContour& r : contours) {
    for (Polyline& line : r.polylines) line = _smooth_contour_polyline(line, 2);
    const std::vector<Polyline> own = r.polylines;
    r.polylines.insert(r.polylines.end(), own.begin(), own.end());
  }
  const std::vector<ElevationContour> was = contours;
  std::vector<TinTriangle> relisted(tin.rbegin(), tin.rend());
  for (TinTriangle& t : relisted) std::rotate(t.v.begin(), t.v.begin() + 2, t.v.end());
  for (const std::vector<TinTriangle>* after :
       std::initializer_list<const std::vector<TinTriangle>*>{&tin, &relisted}) {
    redraw_contours_after_tin_change(contours, coords(tin), coords(*after), 1.0, 5.0);
    EXPECT_TRUE(same_contours(contours, was));
  }
}

// Heights in whole metres (vertices and edges on levels) and a merged copy
// of the lines, shaped by hand and shifted a fraction of a millimetre, some
// of it past the TIN's outline: away from the changed cells every stored
// vertex of every line stays where it was, and every segment the redraw
// made reaches the changed cells (a line cut at their outline ends there).
TEST(ContoursWhereChanged, LinesAwayFromTheChangedGroundKeepEveryVertexWhereHeightsLieOnLevels) {
  Grid g(true);
  const std::vector<TinTriangle> before = g.cells(4, 8, false, false);
  std::vector<char> changed;
  const std::vector<TinTriangle> after = g.cells(4, 8, true, false, &changed);
  std::vector<ElevationContour> contours = generate_elevation_contours(before, 1.0);
  for (ElevationContour& r : contours) {
    const std::size_t own = r.polylines.size();
    for (std::size_t k = 0; k < own; ++k) {
      Polyline copy = _smooth_contour_polyline(r.polylines[k], 2);
      for (Vec2& p : copy) p = {p.x - 0.0004, p.y - 0.0003};
      r.polylines.push_back(std::move(copy));
    }
  }
  const std::vector<ElevationContour> was = contours;

  redraw_contours_where_changed(contours, coords(after), changed, coords(g.cells(4, 8, false, true)), 1.0, 5.0);

  // The changed cells span 20 to 40 m on both axes (and a few centimetres).
  const auto away = [](const Vec2& p) { return p.x < 19.0 || p.x > 41.0 || p.y < 19.0 || p.y > 41.0; };
  ASSERT_EQ(contours.size(), was.size());
  const KeptVertices kept = kept_vertices(was, contours, away);
  ASSERT_GT(kept.looked_at, 1000u);
  EXPECT_EQ(kept.missing, std::vector<std::string>{});

  std::set<Segment> stored;
  for (const ElevationContour& r : was)
    for (const Polyline& line : r.polylines)
      for (std::size_t k = 0; k + 1 < line.size(); ++k) stored.insert(level_segment(r.elevation, line[k], line[k + 1]));
  const auto on_cells = [](const Vec2& p) { return p.x > 19.9 && p.x < 40.2 && p.y > 19.9 && p.y < 40.2; };
  std::size_t made = 0;
  for (const ElevationContour& r : contours)
    for (const Polyline& line : r.polylines)
      for (std::size_t k = 0; k + 1 < line.size(); ++k) {
        if (stored.count(level_segment(r.elevation, line[k], line[k + 1]))) continue;
        ++made;
        EXPECT_TRUE(on_cells(line[k]) || on_cells(line[k + 1]))
            << "level " << r.elevation << " (" << line[k].x << ", " << line[k].y << ") - (" << line[k + 1].x << ", "
            << line[k + 1].y << ")";
      }
  EXPECT_GT(made, 10u);
}

// A triangle of no area left as it was along the edge of one that changes
// (a point put on that edge): its piece lies on the changed triangle's
// edge, and the redraw keeps it, as the local patch does beside an edit.
TEST(ContoursWhereChanged, AnUnchangedTriangleOfNoAreaAlongAChangedEdgeKeepsItsPiece) {
  // The one of no area stands on the side from (0, 0) to (10, 0), its third
  // corner at (4, 0); the other's apex at (5, 5) is raised from 5 to 7.
  const std::array<double, 3> w{0, 0, 0}, e{10, 0, 10};
  const TriangleCoords flat{{w, {4, 0, 8}, e}};
  const TriangleCoords low{{w, e, {5, 5, 5}}}, raised{{w, e, {5, 5, 7}}};
  // At the level 6 the one of no area gives the piece from (3, 0) to
  // (6, 0); the other the piece from (6, 0) to (6, 4), which the raise
  // moves.
  const double z = 6.0;
  const Segment flat_piece = level_segment(z, {3.0, 0.0}, {6.0, 0.0});
  std::vector<ElevationContour> contours{{z, {{{3.0, 0.0}, {6.0, 0.0}}, {{6.0, 0.0}, {6.0, 4.0}}}, false}};

  redraw_contours_after_tin_change(contours, {flat, low}, {flat, raised}, 1.0, 5.0);

  const std::multiset<Segment> got = segments_of(contours);
  EXPECT_EQ(got.count(flat_piece), 1u);
  EXPECT_EQ(got.count(level_segment(z, {6.0, 0.0}, {6.0, 4.0})), 0u);
}

// A kept line that meets a changed triangle's edge beside the level's
// crossing of it (the generator's chaining stepped over that crossing, within
// its key, or a hand shaped the line) ends at the crossing itself, where the
// redrawn piece begins: after a merge the kept triangle's ground may have
// changed too (another survey's triangle under it went), and the point where
// the line met the edge would be a vertex off the TIN's level set there. The
// kept line's own vertices stay.
TEST(ContoursWhereChanged, AKeptLineMeetsTheRedrawnPieceAtTheEdgesCrossing) {
  // The kept triangle south of the edge from (0, 0) to (10, 0), the changed
  // one north of it, its apex at (4, 8) raised from 5 to 9. At the level 5
  // the kept one crosses from (5, -4) to (5, 0); the changed one crossed
  // from (5, 0) to its apex and crosses to (20/9, 40/9) once raised.
  const std::array<double, 3> w{0, 0, 0}, e{10, 0, 10};
  const TriangleCoords kept{{w, e, {0, -8, 0}}};
  const TriangleCoords low{{w, e, {4, 8, 5}}}, raised{{w, e, {4, 8, 9}}};
  const double z = 5.0;
  const struct {
    const char* what;
    Polyline stored;  // from the kept triangle on, over the edge west of (5, 0)
    Polyline kept;    // the vertices it keeps before the edge
  } rows[] = {
      {"stepped over the crossing", {{5, -4}, {4.9, 0.8}, {4, 8}}, {{5, -4}}},
      {"shaped by hand", {{5, -4}, {5.001, -2}, {4.9, 0.8}, {4, 8}}, {{5, -4}, {5.001, -2}}},
  };
  for (const auto& row : rows)
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(::testing::Message() << row.what << (reversed ? ", the line reversed" : ""));
      Polyline stored = row.stored;
      if (reversed) std::reverse(stored.begin(), stored.end());
      std::vector<ElevationContour> contours{{z, {stored}, false}};

      redraw_contours_after_tin_change(contours, {kept, low}, {kept, raised}, 1.0, 5.0);

      // (the raised apex adds the levels above.)
      ASSERT_EQ(contours[0].elevation, z);
      ASSERT_EQ(contours[0].polylines.size(), 1u);
      Polyline got = contours[0].polylines[0];
      if (got.front() != row.kept.front()) std::reverse(got.begin(), got.end());
      ASSERT_EQ(got.size(), row.kept.size() + 2);
      for (std::size_t k = 0; k < row.kept.size(); ++k) EXPECT_EQ(got[k], row.kept[k]) << k;
      EXPECT_EQ(got[row.kept.size()], (Vec2{5.0, 0.0}));
      EXPECT_NEAR(got.back().x, 20.0 / 9.0, 1e-12);
      EXPECT_NEAR(got.back().y, 40.0 / 9.0, 1e-12);
    }
}
