#include "surface/edge_pick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "edge_pick_fixtures.h"
#include "surface/edge_flip.h"
#include "surface/qhull_delaunay.h"
#include "surface_fixtures.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

// World metres to pixels: 10 px per metre, north up, a fixed offset.
QTransform ten_px_per_metre() {
  return QTransform(10.0, 0.0, 0.0, -10.0, 100.0, 900.0);
}

QPointF screen(double east, double north) {
  return ten_px_per_metre().map(QPointF(east, north));
}

// Two triangles sharing the diagonal (0,0)-(10,10) of a 10 m square, a third
// triangle on the square's south side.
struct Square {
  PlanModel model;
  Point *sw, *se, *ne, *nw, *s;
  Square() {
    sw = add_point(model, "sw", 0, 0);
    se = add_point(model, "se", 10, 0);
    ne = add_point(model, "ne", 10, 10);
    nw = add_point(model, "nw", 0, 10);
    s = add_point(model, "s", 5, -8);
    model.tin_triangles = {{sw, se, ne}, {sw, ne, nw}, {sw, s, se}};
    model.touch(ModelList::tin_triangles);
  }
};

std::optional<EdgePickResult> pick(const EdgePickSnapshot& snap, const QPointF& click, bool use_grid = true) {
  const QTransform t = ten_px_per_metre();
  std::vector<std::uint32_t> candidates;
  if (use_grid) {
    const QPointF world = t.inverted().map(click);
    candidates = snap.candidates_near(world.x(), world.y(), 16.0 / 10.0);
  }
  return pick_edge(snap, click, t, 16.0, &candidates);
}

std::pair<Vec2, Vec2> ends(const EdgePickSnapshot& snap, const EdgePickResult& r) {
  return {snap.keys[r.edge.k0], snap.keys[r.edge.k1]};
}

}  // namespace

TEST(EdgePick, ChoosesTheNearestInteriorEdgeWithinTheTolerance) {
  Square sq;
  // The square's diagonal is shared by two triangles; (0,0)-(10,0) also is
  // (with the southern triangle); every other edge is a border edge.
  auto snap = make_edge_pick_snapshot(sq.model);
  ASSERT_EQ(snap->candidates.size(), 2u);
  EXPECT_EQ(snap->distinct_edges, 7u);

  const Vec2 diag0{0, 0}, diag1{10, 10}, south0{0, 0}, south1{10, 0};
  struct Case {
    const char* name;
    QPointF click;
    std::optional<std::pair<Vec2, Vec2>> edge;
    double distance;
  };
  const std::vector<Case> cases{
      {"on the diagonal", screen(5, 5), std::make_pair(diag0, diag1), 0.0},
      {"near the shared south side", screen(5, 0.5), std::make_pair(south0, south1), 5.0},
      {"on a border edge only (east side), far from the diagonal", screen(10, 3), std::nullopt, 0},
      {"beyond the diagonal's end: as far as from that end", screen(11, 11), std::make_pair(diag0, diag1),
       std::hypot(10.0, 10.0)},
      {"just over the tolerance", screen(5, 5) + QPointF(11.4, 11.4), std::nullopt, 0},
      {"just within the tolerance", screen(5, 5) + QPointF(11.3, 11.3), std::make_pair(diag0, diag1),
       std::hypot(11.3, 11.3)},
  };
  for (const Case& c : cases) {
    for (bool grid : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (grid ? " (grid)" : " (full scan)"));
      const std::optional<EdgePickResult> r = pick(*snap, c.click, grid);
      ASSERT_EQ(r.has_value(), c.edge.has_value());
      if (!r) continue;
      EXPECT_EQ(ends(*snap, *r), *c.edge);
      EXPECT_NEAR(r->distance, c.distance, 1e-9);
    }
  }
  // The diagonal's triangles and corners: i1 before i2, the opposite corner
  // of each in its own triangle.
  const auto r = pick(*snap, screen(5, 5));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->edge.i1, 0u);
  EXPECT_EQ(r->edge.i2, 1u);
  EXPECT_EQ(snap->keys[r->edge.opp1], (Vec2{10, 0}));
  EXPECT_EQ(snap->keys[r->edge.opp2], (Vec2{0, 10}));
}

TEST(EdgePick, EdgesOfThreeTrianglesAndBadTrianglesAreNeverPicked) {
  Square sq;
  // A duplicate of the first triangle (overlapping boundaries): the
  // diagonal and the south side now belong to three triangles.
  sq.model.tin_triangles.push_back({sq.sw, sq.se, sq.ne});
  // Triangles with a vertex that is no number, or two corners at one place.
  Point* bad = add_point(sq.model, "bad", std::numeric_limits<double>::quiet_NaN(), 5);
  Point* twin = add_point(sq.model, "twin", 0, 10);
  sq.model.tin_triangles.push_back({sq.nw, sq.ne, bad});
  sq.model.tin_triangles.push_back({sq.nw, twin, sq.ne});
  sq.model.touch(ModelList::tin_triangles);
  auto snap = make_edge_pick_snapshot(sq.model);
  // Only the east side is held by exactly two triangles (the first and its
  // copy, both with the same opposite corner: never a flip).
  ASSERT_EQ(snap->candidates.size(), 1u);
  EXPECT_EQ(snap->keys[snap->candidates[0].k0], (Vec2{10, 0}));
  EXPECT_EQ(snap->keys[snap->candidates[0].k1], (Vec2{10, 10}));
  for (const QPointF& c : {screen(5, 5), screen(5, 0), screen(5, 10)}) {
    EXPECT_FALSE(pick(*snap, c, true));
    EXPECT_FALSE(pick(*snap, c, false));
  }
}

TEST(EdgePick, PointsAtOnePositionAreOneVertexAndTheLaterStandsForIt) {
  Square sq;
  // The second triangle holds another point object at the north-east corner.
  Point* ne2 = add_point(sq.model, "ne2", 10, 10);
  sq.model.tin_triangles[1] = {sq.sw, ne2, sq.nw};
  sq.model.touch(ModelList::tin_triangles);
  auto snap = make_edge_pick_snapshot(sq.model);
  const auto r = pick(*snap, screen(5, 5));
  ASSERT_TRUE(r);  // still one shared edge
  EXPECT_EQ(snap->key_point[r->edge.k1], ne2);
  EXPECT_EQ(snap->keys.size(), 5u);
}

TEST(EdgePick, TiesGoToTheFirstEdgeInScanOrder) {
  Square sq;
  auto snap = make_edge_pick_snapshot(sq.model);
  // (0,0) is an end of both interior edges: equally near. The south side
  // occurs first (the first side of the first triangle).
  const auto with_grid = pick(*snap, screen(-1, -1), true);
  const auto scanning = pick(*snap, screen(-1, -1), false);
  ASSERT_TRUE(with_grid && scanning);
  EXPECT_EQ(ends(*snap, *with_grid), std::make_pair(Vec2{0, 0}, Vec2{10, 0}));
  EXPECT_EQ(ends(*snap, *scanning), std::make_pair(Vec2{0, 0}, Vec2{10, 0}));
  // Listed the other way round, the diagonal comes first.
  std::swap(sq.model.tin_triangles[0], sq.model.tin_triangles[1]);
  sq.model.touch(ModelList::tin_triangles);
  snap = make_edge_pick_snapshot(sq.model);
  const auto swapped = pick(*snap, screen(-1, -1), true);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(ends(*snap, *swapped), std::make_pair(Vec2{0, 0}, Vec2{10, 10}));
}

TEST(EdgePick, GridCandidatesGiveTheFullScansAnswer) {
  // A Delaunay TIN of scattered points, and one whose points all share an
  // east value but two (a grid one metre wide stands in for zero width).
  for (int layout = 0; layout < 2; ++layout) {
    SCOPED_TRACE(layout);
    PlanModel model;
    if (layout == 0) {
      add_random_points(model, 400, 11, 0, 0, 100);
    } else {
      for (int i = 0; i < 50; ++i) add_point(model, QStringLiteral("c%1").arg(i), 0.0, i * 2.0);
      add_point(model, "w", -3, 50);
      add_point(model, "e", 3, 50);
    }
    std::vector<Vec2> coords;
    for (const Point* p : model.points) coords.push_back({p->east, p->north});
    for (const IndexTriangle& t : qhull_delaunay(coords, QStringLiteral("QJ")))
      model.tin_triangles.emplace_back(model.points[t[0]], model.points[t[1]], model.points[t[2]]);
    model.touch(ModelList::tin_triangles);
    auto snap = make_edge_pick_snapshot(model);
    ASSERT_TRUE(snap->has_grid);
    EXPECT_GE(snap->columns, 8u);
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-5.0, 105.0);
    int found = 0;
    for (int i = 0; i < 300; ++i) {
      const double e = layout == 0 ? u(rng) : u(rng) / 20.0 - 2.5, n = u(rng);
      const auto a = pick(*snap, screen(e, n), true);
      const auto b = pick(*snap, screen(e, n), false);
      ASSERT_EQ(a.has_value(), b.has_value()) << e << " " << n;
      if (!a) continue;
      ++found;
      // Equally near edges (beyond a shared end) may differ: the grid's
      // order decides ties there, the order of first occurrence here.
      EXPECT_EQ(a->distance, b->distance);
    }
    EXPECT_GT(found, 100);
  }
}

TEST(EdgePick, EmptyTinAndCancel) {
  PlanModel empty;
  auto snap = make_edge_pick_snapshot(empty);
  EXPECT_TRUE(snap->candidates_near(0, 0, 1).empty());
  EXPECT_FALSE(pick_edge(*snap, QPointF(0, 0), QTransform(), 16, nullptr));

  Square sq;
  auto full = make_edge_pick_snapshot(sq.model);
  EXPECT_THROW(pick_edge(*full, screen(5, 5), ten_px_per_metre(), 16, nullptr, [] { return true; }), PickCancelled);
}

TEST(EdgePick, ATinOfOneEastValueGetsAGridOfAtLeastEightColumns) {
  PlanModel model;
  std::vector<Point*> p;
  for (int i = 0; i < 4; ++i) p.push_back(add_point(model, QStringLiteral("p%1").arg(i), 7.0, i * 100.0));
  model.tin_triangles = {{p[0], p[1], p[2]}, {p[1], p[2], p[3]}};
  model.touch(ModelList::tin_triangles);
  auto snap = make_edge_pick_snapshot(model);
  ASSERT_TRUE(snap->has_grid);
  EXPECT_GE(snap->columns, 8u);
  EXPECT_NEAR(snap->cell * (snap->columns - 1), 1.0, snap->cell + 1e-12);  // a width of 1 m
  ASSERT_EQ(snap->candidates_near(7.0, 150.0, 0.5).size(), 1u);
  // The shared edge lies on the line of its triangles: found, but no flip.
  const EdgeCandidate& c = snap->candidates[0];
  EXPECT_FALSE(flip_is_convex(snap->keys[c.k0], snap->keys[c.k1], snap->keys[c.opp1], snap->keys[c.opp2]));
}

namespace {

// The snapshot's content written out plainly: positions as std::map keys,
// each edge's half-edges gathered in a map, the point met last per position.
struct PlainSnapshot {
  using Pos = std::pair<double, double>;
  std::map<Pos, const Point*> last_met;                 // positions of the corners met
  std::vector<std::optional<std::array<Pos, 3>>> tris;  // per triangle, none when never picked
  std::size_t distinct_edges = 0;
  struct Edge {
    Pos k0, k1, opp1, opp2;
    std::uint32_t i1, i2;
  };
  std::vector<Edge> candidates;
  double min_east = 0, min_north = 0, max_east = 0, max_north = 0;
};

PlainSnapshot plain_snapshot(const PlanModel& model) {
  using Pos = PlainSnapshot::Pos;
  PlainSnapshot out;
  std::set<Pos> finite_corners;
  for (const TinTriangle& t : model.tin_triangles) {
    std::array<Pos, 3> pos;
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) {
      const Point* p = t.v[k];
      ok = p && std::isfinite(p->east) && std::isfinite(p->north);
      if (!ok) break;
      // -0.0 and 0.0 are one position.
      pos[k] = {p->east + 0.0, p->north + 0.0};
      out.last_met[pos[k]] = p;
    }
    for (const Point* p : t.v)
      if (p && std::isfinite(p->east) && std::isfinite(p->north))
        finite_corners.insert({p->east + 0.0, p->north + 0.0});
    if (ok && (pos[0] == pos[1] || pos[1] == pos[2] || pos[0] == pos[2])) ok = false;
    out.tris.push_back(ok ? std::optional<std::array<Pos, 3>>(pos) : std::nullopt);
  }
  if (!finite_corners.empty()) {
    out.min_east = out.max_east = finite_corners.begin()->first;
    out.min_north = out.max_north = finite_corners.begin()->second;
    for (const Pos& p : finite_corners) {
      out.min_east = std::min(out.min_east, p.first);
      out.max_east = std::max(out.max_east, p.first);
      out.min_north = std::min(out.min_north, p.second);
      out.max_north = std::max(out.max_north, p.second);
    }
  }
  std::map<std::pair<Pos, Pos>, std::vector<std::size_t>> halves;  // by (lesser, greater) position
  for (std::size_t t = 0; t < out.tris.size(); ++t) {
    if (!out.tris[t]) continue;
    for (int side = 0; side < 3; ++side) {
      const Pos a = (*out.tris[t])[side], b = (*out.tris[t])[(side + 1) % 3];
      halves[{std::min(a, b), std::max(a, b)}].push_back(3 * t + side);
    }
  }
  out.distinct_edges = halves.size();
  std::vector<std::pair<std::size_t, PlainSnapshot::Edge>> interior;
  for (const auto& [key, hs] : halves) {
    if (hs.size() != 2) continue;
    const std::size_t h1 = std::min(hs[0], hs[1]), h2 = std::max(hs[0], hs[1]);
    PlainSnapshot::Edge e{key.first,
                          key.second,
                          (*out.tris[h1 / 3])[(h1 % 3 + 2) % 3],
                          (*out.tris[h2 / 3])[(h2 % 3 + 2) % 3],
                          static_cast<std::uint32_t>(h1 / 3),
                          static_cast<std::uint32_t>(h2 / 3)};
    interior.emplace_back(h1, e);
  }
  std::sort(interior.begin(), interior.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& i : interior) out.candidates.push_back(i.second);
  return out;
}

// A TIN whose triangles are drawn at random over a few positions, so that
// edges are shared by one, two or more triangles, with the oddities a file
// or an edit can leave: several point objects at one position (-0.0 and
// 0.0 among them), points missing from the point list, corners without a
// point or with a coordinate that is not a number, and a point list in no
// particular order.
struct Oddities {
  bool same_position = false, outside_list = false, missing_corner = false, not_a_number = false, shuffled = false;
};

void fill_random_tin(PlanModel& model, std::vector<std::unique_ptr<Point>>& outside, unsigned seed,
                     const Oddities& odd) {
  std::mt19937_64 rng(seed);
  std::vector<Point*> pool;
  for (int i = 0; i < 40; ++i) {
    const double east = static_cast<double>(rng() % 7), north = static_cast<double>(rng() % 7);
    Point* p = nullptr;
    if (odd.outside_list && i % 5 == 0) {
      outside.push_back(std::make_unique<Point>(QStringLiteral("x%1").arg(i), north, east, 0.0));
      p = outside.back().get();
    } else {
      p = add_point(model, QStringLiteral("p%1").arg(i), east, north);
    }
    pool.push_back(p);
  }
  if (odd.same_position) {
    pool.push_back(add_point(model, "neg", -0.0, 3.0));
    pool.push_back(add_point(model, "pos", 0.0, 3.0));
  }
  if (odd.not_a_number) pool.push_back(add_point(model, "nan", std::nan(""), 2.0));
  if (!odd.same_position) {
    // One object per position.
    std::map<std::pair<double, double>, Point*> first;
    std::vector<Point*> kept;
    for (Point* p : pool)
      if (first.emplace(std::make_pair(p->east, p->north), p).second) kept.push_back(p);
    pool = kept;
  }
  if (odd.shuffled) std::shuffle(model.points.begin(), model.points.end(), rng);
  for (int t = 0; t < 300; ++t) {
    TinTriangle tri(pool[rng() % pool.size()], pool[rng() % pool.size()], pool[rng() % pool.size()]);
    if (odd.missing_corner && t % 37 == 0) tri.v[rng() % 3] = nullptr;
    model.tin_triangles.push_back(tri);
  }
  model.touch(ModelList::tin_triangles);
}

}  // namespace

TEST(EdgePick, SnapshotHoldsWhatAPlainBuildFinds) {
  const struct {
    const char* name;
    Oddities odd;
  } cases[] = {
      {"plain", {}},
      {"objects sharing a position", {true, false, false, false, false}},
      {"points outside the list", {false, true, false, false, false}},
      {"corners without a point", {false, false, true, false, false}},
      {"a coordinate not a number", {false, false, false, true, false}},
      {"point list shuffled", {false, false, false, false, true}},
      {"all at once", {true, true, true, true, true}},
  };
  for (const auto& c : cases) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(::testing::Message() << c.name << ", seed " << seed);
      PlanModel model;
      std::vector<std::unique_ptr<Point>> outside;
      fill_random_tin(model, outside, seed, c.odd);
      const auto snap = make_edge_pick_snapshot(model);
      const PlainSnapshot plain = plain_snapshot(model);
      using Pos = PlainSnapshot::Pos;
      const auto pos = [&](std::uint32_t k) { return Pos{snap->keys.at(k).x, snap->keys.at(k).y}; };

      // Every key a distinct position; the point met last stands for it.
      std::set<Pos> keys;
      for (std::uint32_t k = 0; k < snap->keys.size(); ++k) {
        EXPECT_TRUE(keys.insert(pos(k)).second);
        const auto met = plain.last_met.find(pos(k));
        if (met != plain.last_met.end()) EXPECT_EQ(snap->key_point[k], met->second);
      }
      EXPECT_EQ(snap->min_east, plain.min_east);
      EXPECT_EQ(snap->max_east, plain.max_east);
      EXPECT_EQ(snap->min_north, plain.min_north);
      EXPECT_EQ(snap->max_north, plain.max_north);

      ASSERT_EQ(snap->tris.size(), plain.tris.size());
      for (std::size_t t = 0; t < plain.tris.size(); ++t) {
        if (!plain.tris[t]) {
          EXPECT_EQ(snap->tris[t][0], EdgePickSnapshot::kNone) << t;
          continue;
        }
        for (int k = 0; k < 3; ++k) EXPECT_EQ(pos(snap->tris[t][k]), (*plain.tris[t])[k]) << t;
      }
      EXPECT_EQ(snap->distinct_edges, plain.distinct_edges);
      ASSERT_EQ(snap->candidates.size(), plain.candidates.size());
      for (std::size_t i = 0; i < plain.candidates.size(); ++i) {
        const EdgeCandidate& e = snap->candidates[i];
        const PlainSnapshot::Edge& p = plain.candidates[i];
        EXPECT_EQ(pos(e.k0), p.k0) << i;
        EXPECT_EQ(pos(e.k1), p.k1) << i;
        EXPECT_EQ(e.i1, p.i1) << i;
        EXPECT_EQ(e.i2, p.i2) << i;
        EXPECT_EQ(pos(e.opp1), p.opp1) << i;
        EXPECT_EQ(pos(e.opp2), p.opp2) << i;
      }
    }
  }
}

TEST(EdgePick, SnapshotDescribesTheTinItWasMadeFrom) {
  Square sq;
  auto snap = make_edge_pick_snapshot(sq.model);
  EXPECT_TRUE(snap->describes(sq.model));
  sq.model.touch(ModelList::points);  // points are not the TIN
  EXPECT_TRUE(snap->describes(sq.model));
  sq.model.touch(ModelList::tin_triangles);
  EXPECT_FALSE(snap->describes(sq.model));
}

namespace {

// A Delaunay TIN of scattered points; with `far_corners`, four points far
// out whose long edges fill too many cells and go to the wide list.
void delaunay_plan(PlanModel& model, unsigned seed, bool far_corners) {
  add_random_points(model, 150, seed, 0, 0, 100);
  if (far_corners) {
    add_point(model, "fsw", -5000, -5000);
    add_point(model, "fse", 5100, -5000);
    add_point(model, "fne", 5100, 5100);
    add_point(model, "fnw", -5000, 5100);
  }
  std::vector<Vec2> coords;
  for (const Point* p : model.points) coords.push_back({p->east, p->north});
  for (const IndexTriangle& t : qhull_delaunay(coords, QStringLiteral("QJ")))
    model.tin_triangles.emplace_back(model.points[t[0]], model.points[t[1]], model.points[t[2]]);
  model.touch(ModelList::tin_triangles);
}

// The flip of a candidate the way the edge tool makes it.
std::unique_ptr<EdgeFlipCommand> flip_of(PlanModel& model, const EdgePickSnapshot& s, const EdgeCandidate& c) {
  const TinTriangle t1 = model.tin_triangles[c.i1], t2 = model.tin_triangles[c.i2];
  Point *p1 = s.key_point[c.k0], *p2 = s.key_point[c.k1], *o1 = s.key_point[c.opp1], *o2 = s.key_point[c.opp2];
  return std::make_unique<EdgeFlipCommand>(model, nullptr, c.i1, c.i2, t1, t2, TinTriangle(o1, p1, o2),
                                           TinTriangle(o1, o2, p2), EdgeEnds{p1, p2}, EdgeEnds{o1, o2});
}

}  // namespace

TEST(EdgePick, TheSnapshotIsTheSameForAnyNumberOfThreads) {
  // The oddities all at once (objects sharing positions, points outside the
  // list, broken corners) and a Delaunay TIN with wide edges, each built on
  // one thread and on several.
  for (unsigned seed = 1; seed <= 4; ++seed) {
    for (int layout = 0; layout < 2; ++layout) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", layout " << layout);
      PlanModel model;
      std::vector<std::unique_ptr<Point>> outside;
      if (layout == 0)
        fill_random_tin(model, outside, seed, {true, true, true, true, true});
      else
        delaunay_plan(model, seed, true);
      const auto one = make_edge_pick_snapshot(model, 1);
      for (std::size_t shares : {2, 3, 7}) {
        SCOPED_TRACE(shares);
        expect_same_snapshot(*make_edge_pick_snapshot(model, shares), *one);
      }
    }
  }
}

TEST(EdgePickPatch, APatchedSnapshotIsWhatAFreshBuildMakes) {
  // Random flips, each followed by the patch; now and then a flip undone
  // (the same two places back) or the snapshot held by a pick meanwhile.
  const struct {
    const char* name;
    bool far_corners;
  } layouts[] = {{"scattered points", false}, {"with edges in the wide list", true}};
  for (const auto& layout : layouts) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(::testing::Message() << layout.name << ", seed " << seed);
      PlanModel model;
      delaunay_plan(model, seed, layout.far_corners);
      std::shared_ptr<const EdgePickSnapshot> snap = make_edge_pick_snapshot(model);
      if (layout.far_corners) ASSERT_FALSE(snap->wide.empty());
      std::mt19937_64 rng(seed);
      std::vector<std::unique_ptr<EdgeFlipCommand>> done;
      int patched = 0;
      for (int step = 0; step < 60; ++step) {
        const TinFlip* change = nullptr;
        std::unique_ptr<EdgeFlipCommand> undone;  // its change is read below
        if (!done.empty() && rng() % 4 == 0) {
          undone = std::move(done.back());
          done.pop_back();
          undone->undo();
          change = &*undone->last_change();
        } else {
          const EdgeCandidate& c = snap->candidates[rng() % snap->candidates.size()];
          if (!flip_is_convex(snap->keys[c.k0], snap->keys[c.k1], snap->keys[c.opp1], snap->keys[c.opp2])) continue;
          done.push_back(flip_of(model, *snap, c));
          done.back()->execute();
          change = &*done.back()->last_change();
        }
        std::shared_ptr<const EdgePickSnapshot> held;  // a pick still running on the former one
        if (step % 5 == 0) held = snap;
        const EdgePickSnapshot* before = snap.get();
        const std::size_t before_candidates = snap->candidates.size();
        std::shared_ptr<const EdgePickSnapshot> next = patch_edge_pick_snapshot(std::move(snap), *change);
        ASSERT_TRUE(next) << "step " << step;
        ++patched;
        EXPECT_TRUE(next->describes(model));
        if (held) {
          // The pick's snapshot stays as it was.
          EXPECT_NE(next.get(), before);
          EXPECT_EQ(held->tin_revision, change->revision_before);
          EXPECT_EQ(held->candidates.size(), before_candidates);
        }
        const auto fresh = make_edge_pick_snapshot(model);
        expect_same_snapshot(*next, *fresh);
        if (::testing::Test::HasFailure()) return;
        snap = next;
      }
      EXPECT_GT(patched, 20);
    }
  }
}

TEST(EdgePickPatch, FlipsThatOnlyAFullBuildFollowsAreRefused) {
  // Each case: what is added to the square's TIN and what becomes of the
  // flip record before the patch; only the plain flip is followed.
  struct Case {
    const char* name;
    std::function<void(PlanModel&, Point* [4])> extra;  // before the snapshot
    std::function<void(TinFlip&)> edit;                 // the flip record
    bool patched = false;
  };
  const std::vector<Case> cases{
      {"nothing odd", {}, {}, true},
      {"a snapshot of another revision", {}, [](TinFlip& f) { f.revision_before -= 1; }},
      {"the other diagonal an edge already",
       [](PlanModel& m, Point* q[4]) {
         // A triangle elsewhere on the corners off the shared edge.
         Point* far = add_point(m, "far", 30, 30);
         m.tin_triangles.emplace_back(q[2], q[3], far);
       },
       {}},
      {"two objects at a corner's position",
       [](PlanModel& m, Point* q[4]) {
         Point* twin = add_point(m, "twin", q[2]->east, q[2]->north);
         Point* far = add_point(m, "far", 30, -30);
         m.tin_triangles.emplace_back(twin, q[0], far);
       },
       {}},
      {"triangles before that are not the snapshot's", {}, [](TinFlip& f) { std::swap(f.before1, f.before2); }},
      {"a corner after that was no corner before", {}, [](TinFlip& f) { f.after2.v[1] = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Square sq;
    // The square's diagonal sw-ne between se (triangle 0) and nw (triangle 1).
    Point* q[4] = {sq.sw, sq.ne, sq.se, sq.nw};
    if (c.extra) c.extra(sq.model, q);
    sq.model.touch(ModelList::tin_triangles);
    auto snap = make_edge_pick_snapshot(sq.model);
    EdgeFlipCommand flip(sq.model, nullptr, 0, 1, sq.model.tin_triangles[0], sq.model.tin_triangles[1],
                         TinTriangle(sq.se, sq.sw, sq.nw), TinTriangle(sq.se, sq.nw, sq.ne), EdgeEnds{sq.sw, sq.ne},
                         EdgeEnds{sq.se, sq.nw});
    flip.execute();
    TinFlip f = *flip.last_change();
    if (c.edit) c.edit(f);
    const auto patched = patch_edge_pick_snapshot(snap, f);
    EXPECT_EQ(patched != nullptr, c.patched);
    if (patched) expect_same_snapshot(*patched, *make_edge_pick_snapshot(sq.model));
  }
}

TEST(EdgeFlipConvexity, OnlyStrictlyConvexQuadrilateralsFlip) {
  struct Case {
    const char* name;
    Vec2 p1, p2, opp1, opp2;
    bool convex;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases{
      {"square", {0, 0}, {10, 10}, {10, 0}, {0, 10}, true},
      {"dart: one corner inside the other triangle's reach", {0, 0}, {10, 10}, {10, 0}, {3, 2}, false},
      {"straight angle at an edge end", {0, 0}, {10, 10}, {10, 0}, {-10, 0}, false},
      {"opposite corners on one side", {0, 0}, {10, 10}, {10, 0}, {9, 1}, false},
      {"corner on the edge's line", {0, 0}, {10, 10}, {10, 0}, {20, 20}, false},
      {"all on one line", {0, 0}, {10, 0}, {5, 0}, {7, 0}, false},
      {"a corner that is no number", {0, 0}, {10, 10}, {10, 0}, {nan, 10}, false},
      {"tiny but convex", {0, 0}, {1e-160, 1e-160}, {1e-160, 0}, {0, 1e-160}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flip_is_convex(c.p1, c.p2, c.opp1, c.opp2), c.convex) << c.name;
  }
}
