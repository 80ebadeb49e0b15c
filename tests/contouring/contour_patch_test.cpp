// The contour patch's tolerances, each at both sides of its threshold, on
// a changed zone of one square of two triangles (north edge along north 0,
// the square below it) and a few hand-placed contour lines around it.
#include "contouring/contour_patch.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <vector>

using namespace karvel;

namespace {

// The square east 0..side, north -side..0 as two triangles, its corners'
// heights (north-west, north-east, south-east, south-west) given; the
// patch reads the same triangles as the current TIN.
struct Square {
  std::deque<Point> corners;
  std::vector<TinCorners> tin;
  std::vector<TriangleCoords> triangles;

  Square(double side, std::array<double, 4> h) {
    corners.emplace_back(QString(), 0.0, 0.0, h[0]);
    corners.emplace_back(QString(), 0.0, side, h[1]);
    corners.emplace_back(QString(), -side, side, h[2]);
    corners.emplace_back(QString(), -side, 0.0, h[3]);
    const Point *nw = &corners[0], *ne = &corners[1], *se = &corners[2], *sw = &corners[3];
    tin = {{sw, se, ne}, {sw, ne, nw}};
    for (const TinCorners& t : tin) {
      TriangleCoords c;
      for (int k = 0; k < 3; ++k) c[k] = {t[k]->east, t[k]->north, t[k]->height};
      triangles.push_back(c);
    }
  }
};

// Heights growing eastwards: the level z crosses the north edge at (z, 0).
Square sloping_square(double side) {
  return Square(side, {0.0, side, side, 0.0});
}

enum class Mode { height_edit, remove_only };

struct Patched {
  std::vector<Polyline> lines;  // of the one level
  QString log;
};

// Patches one level's lines for an edit of the square: a height edit (old
// and new triangles are the square's) or a removal (old triangles only).
Patched patch(const Square& s, double level, std::vector<Polyline> lines, Mode mode = Mode::height_edit) {
  PlanModel model;
  ElevationContour record;
  record.elevation = level;
  record.polylines = std::move(lines);
  model.elevation_contours.push_back(std::move(record));
  ContourPatchSupport support;
  support.tin_window = [&s](double x0, double y0, double x1, double y1) {
    std::vector<TinCorners> out;
    for (const TinCorners& t : s.tin) {
      const double e = (t[0]->east + t[1]->east + t[2]->east) / 3.0;
      const double n = (t[0]->north + t[1]->north + t[2]->north) / 3.0;
      if (e >= x0 && e <= x1 && n >= y0 && n <= y1) out.push_back(t);
    }
    return out;
  };
  ContourSnapshot snapshot;
  Patched out;
  patch_contours_locally(model, s.triangles, mode == Mode::height_edit ? s.triangles : std::vector<TriangleCoords>{},
                         support, snapshot, out.log);
  out.lines = model.elevation_contours.at(0).polylines;
  return out;
}

// `n` points evenly from a to b.
Polyline straight(Vec2 a, Vec2 b, int n = 2) {
  Polyline l;
  for (int i = 0; i < n; ++i) {
    const double f = static_cast<double>(i) / (n - 1);
    l.push_back({a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)});
  }
  return l;
}

bool holds_vertex(const std::vector<Polyline>& lines, const Vec2& p) {
  for (const Polyline& l : lines)
    for (const Vec2& q : l)
      if (std::hypot(q.x - p.x, q.y - p.y) < 1e-9) return true;
  return false;
}

// ---------------------------------------------------------------------------

// A line dipping into the clip zone (the square grown by 0.1 m) loses only
// the short stretch inside; the two parts are one remnant again with a
// straight joint when their facing ends are under 0.05 m apart.
TEST(ContourPatchCut, ShortGapsInACutLineAreBridged) {
  const Square s = sloping_square(10.0);
  for (const auto& [gap, remnants] : {std::pair{0.04, 1u}, std::pair{0.06, 2u}}) {
    SCOPED_TRACE(gap);
    // A V with 45° arms whose tip lies gap / 2 below the clip zone's north edge.
    const double tip = 0.1 - gap / 2.0;
    const Polyline v{{3.0, tip + 2.0}, {5.0, tip}, {7.0, tip + 2.0}};
    const Patched p = patch(s, 100.0, {v}, Mode::remove_only);
    ASSERT_EQ(p.lines.size(), remnants) << p.log.toStdString();
    EXPECT_FALSE(holds_vertex(p.lines, {5.0, tip}));
    EXPECT_TRUE(holds_vertex(p.lines, {5.0 - gap / 2.0, 0.1}));
    EXPECT_TRUE(holds_vertex(p.lines, {5.0 + gap / 2.0, 0.1}));
  }
}

// The clip zone reaches 0.1 m past the changed triangles, with new
// triangles (the new ones' zone) and without (the old ones').
TEST(ContourPatchCut, TheClipZoneReachesOneDecimetrePastTheTriangles) {
  const Square s = sloping_square(10.0);
  for (const Mode mode : {Mode::height_edit, Mode::remove_only}) {
    for (const auto& [north, cut] : {std::pair{0.08, true}, std::pair{0.12, false}}) {
      SCOPED_TRACE(::testing::Message() << (mode == Mode::height_edit ? "height edit" : "remove only") << " " << north);
      // At a level the square does not reach: nothing comes back.
      const Polyline line = straight({-5.0, north}, {15.0, north});
      const Patched p = patch(s, 100.0, {line}, mode);
      if (!cut) {
        EXPECT_EQ(p.lines, std::vector<Polyline>{line}) << p.log.toStdString();
        continue;
      }
      ASSERT_EQ(p.lines.size(), 2u) << p.log.toStdString();
      for (const Polyline& l : p.lines)
        for (const Vec2& q : l) EXPECT_TRUE(q.x < 0.0 || q.x > 10.0) << q.x;
    }
  }
}

// An end near the changed zone moves onto the crossing of its level with
// the zone's edge only when it lies within 0.35 m of that edge and less
// than 1.2 m from the crossing; there it meets the regenerated piece.
TEST(ContourPatchSnap, EndsNearTheZoneMoveOntoTheEdgeCrossing) {
  const Square s = sloping_square(10.0);  // the level 5 crosses the north edge at (5, 0)
  const struct {
    double from_edge, from_crossing;
    bool snapped;
  } cases[] = {{0.3, 1.1, true}, {0.4, 1.1, false}, {0.3, 1.25, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from_edge << " m from the edge, " << c.from_crossing << " m from (5, 0)");
    const Vec2 end{5.0 + std::sqrt(c.from_crossing * c.from_crossing - c.from_edge * c.from_edge), c.from_edge};
    const Polyline line{{9.0, 6.0}, end};
    const Patched p = patch(s, 5.0, {line}, Mode::height_edit);
    if (c.snapped) {
      // One line from (9, 6) through the crossing down the square.
      ASSERT_EQ(p.lines.size(), 1u) << p.log.toStdString();
      EXPECT_FALSE(holds_vertex(p.lines, end));
      EXPECT_EQ(p.lines[0].front().x, 9.0);
      EXPECT_NEAR(p.lines[0].back().x, 5.0, 1e-12);
      EXPECT_NEAR(p.lines[0].back().y, -10.0, 1e-12);
      EXPECT_TRUE(holds_vertex(p.lines, {5.0, 0.0}));
    } else {
      // The line as it was, beside the regenerated piece.
      ASSERT_EQ(p.lines.size(), 2u) << p.log.toStdString();
      EXPECT_EQ(p.lines[0], line);
    }
  }
}

// Two remnants of different old lines whose ends meet by the zone: an open
// join is refused while the joined line's free ends would lie within 30 m
// (pieces of up to 10 points) or 35 m (one piece of up to 30 points), and
// made beyond; a join closing a loop is made up to
// max(60 m, 4 × √(clip zone's area)) of length. The zone is a 2 m square,
// so the loop limit is its floor of 60 m.
TEST(ContourPatchStitch, RemnantsOfDifferentLinesJoinOnlyByTheGuardsRules) {
  const Square s = sloping_square(2.0);  // the level 100 is not reached: no new piece
  struct Case {
    const char* what;
    Polyline a, b;
    bool joined;
    const char* verdict;
  };
  // Open joins: two lines fanning out from ends 0.6 m apart near the zone.
  const auto fan = [](double free_ends_apart, int points) {
    const double half = free_ends_apart / 2.0;
    return std::pair{straight({0.7 - half, 20.0}, {0.7, 0.5}, points),
                     straight({1.3 + half, 20.0}, {1.3, 0.5}, points)};
  };
  // Loops: two lines up from ends 0.4 m apart near the zone, their far
  // ends 0.8 m apart.
  const auto loop = [](double height) {
    return std::pair{straight({0.8, 0.5}, {0.6, 0.5 + height}), straight({1.2, 0.5}, {1.4, 0.5 + height})};
  };
  const std::vector<Case> cases = {
      {"open, 25 m, 2 + 2 points", fan(24.4, 2).first, fan(24.4, 2).second, false, "CROSS-ORIGIN-OPEN-SHORT-SKIP"},
      {"open, 40 m, 2 + 2 points", fan(39.4, 2).first, fan(39.4, 2).second, true, "CROSS-ORIGIN-OPEN z"},
      {"open, 32 m, 11 + 11 points", fan(31.4, 11).first, fan(31.4, 11).second, false, "CROSS-ORIGIN-OPEN-LOCAL-SKIP"},
      {"open, 32 m, 31 + 31 points", fan(31.4, 31).first, fan(31.4, 31).second, true, "CROSS-ORIGIN-OPEN z"},
      {"loop of 30 m", loop(15.0).first, loop(15.0).second, true, "CROSS-ORIGIN-LOCAL-LOOP"},
      {"loop of 80 m", loop(40.0).first, loop(40.0).second, false, "CROSS-ORIGIN-TEAR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Patched p = patch(s, 100.0, {c.a, c.b});
    EXPECT_TRUE(p.log.contains(QString::fromUtf8(c.verdict))) << p.log.toStdString();
    ASSERT_EQ(p.lines.size(), c.joined ? 1u : 2u) << p.log.toStdString();
    if (c.joined) {
      // Joined at the ends by the zone: one line of all their points but
      // one of the two at the joint.
      EXPECT_EQ(p.lines[0].size(), c.a.size() + c.b.size() - 1);
    } else {
      EXPECT_EQ(p.lines, (std::vector<Polyline>{c.a, c.b}));
    }
  }
}

// Two lines coming to the zone's corner (0, 0), where the level 5 only
// touches the surface, snap onto it from either side; the stitch's guard
// keeps them apart (their far ends lie 20 m apart). When the cut had to
// trim them (their last points lay inside the clip zone) the level is
// anomalous and the reconciliation joins them at their shared crossing;
// ends that stopped short of the clip zone stay two lines.
TEST(ContourPatchStitch, TheReconciliationJoinsAnomalousLevelsAtASharedCrossing) {
  const Square s(10.0, {5.0, 8.0, 9.0, 8.0});
  for (const auto& [last, reconciled] : {std::pair{0.05, true}, std::pair{0.14, false}}) {
    SCOPED_TRACE(last);
    const Polyline a{{-12.0, 10.0}, {-0.5, 0.5}, {-last, last}};
    const Polyline b{{-12.0, -10.0}, {-0.5, -0.5}, {-last, -last * 0.5}};
    const Patched p = patch(s, 5.0, {a, b});
    EXPECT_TRUE(p.log.contains(QStringLiteral("CROSS-ORIGIN-OPEN-SHORT-SKIP"))) << p.log.toStdString();
    ASSERT_EQ(p.lines.size(), reconciled ? 1u : 2u) << p.log.toStdString();
    // Both lines end at the corner now.
    EXPECT_TRUE(holds_vertex(p.lines, {0.0, 0.0}));
    EXPECT_TRUE(holds_vertex(p.lines, a.front()) && holds_vertex(p.lines, b.front()));
    if (reconciled) {
      EXPECT_EQ(p.lines[0].size(), 5u);
    } else {
      EXPECT_EQ(p.lines[0].back().x, 0.0);
      EXPECT_EQ(p.lines[1].back().x, 0.0);
    }
  }
}

// The cleanup drops short pieces of up to three points under 1 m and closed
// loops under 6 m with a diagonal under 2 m, when they lie wholly within
// 0.5 m of the clip zone (here: north 0.1 .. 0.6 over the square).
TEST(ContourPatchCleanup, TinyPiecesNearTheZoneGo) {
  const Square s = sloping_square(10.0);  // the level 100 is not reached: no new piece
  const auto rectangle = [](double w, double h) {
    return Polyline{{3.0, 0.15}, {3.0 + w, 0.15}, {3.0 + w, 0.15 + h}, {3.0, 0.15 + h}, {3.0, 0.15}};
  };
  const struct {
    const char* what;
    Polyline line;
    bool removed;
  } cases[] = {
      {"three points, 0.8 m", straight({3.0, 0.3}, {3.8, 0.3}, 3), true},
      {"three points, 1.5 m", straight({3.0, 0.3}, {4.5, 0.3}, 3), false},
      {"four points, 0.8 m", straight({3.0, 0.3}, {3.8, 0.3}, 4), false},
      {"three points, 0.8 m, reaching north 1", straight({3.0, 0.2}, {3.0, 1.0}, 3), false},
      {"a loop of 4.4 m with a diagonal of 1.84 m", rectangle(1.8, 0.4), true},
      {"a loop of 5.6 m with a diagonal of 2.43 m", rectangle(2.4, 0.4), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Patched p = patch(s, 100.0, {c.line});
    if (c.removed) {
      EXPECT_TRUE(p.lines.empty()) << p.log.toStdString();
    } else {
      EXPECT_EQ(p.lines, std::vector<Polyline>{c.line}) << p.log.toStdString();
    }
  }
}

}  // namespace
