#include "surface/edge_pick_near.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "surface/edge_pick.h"
#include "surface/surface_fixtures.h"
#include "surface/triangle_index.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A jittered grid TIN with what the pick must not be fooled by: twins
// (a second point object at a vertex's position, used by some triangles),
// a triangle with two corners at one position, one with a corner that is
// not finite, one whose corner has no finite height (picked, but listed in
// no index cell), a duplicated triangle (its edges have three triangles)
// and two thin triangles reaching far out (long edges).
struct Plan {
  PlanModel model;
  std::vector<Point*> pool;  // points new triangles may use
  std::mt19937_64 rng;

  explicit Plan(unsigned seed) : rng(seed) {
    constexpr int n = 9;
    std::uniform_real_distribution<double> jitter(-2.5, 2.5);
    std::vector<std::vector<Point*>> g(n, std::vector<Point*>(n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const bool border = i == 0 || j == 0 || i == n - 1 || j == n - 1;
        const double e = 10.0 * i + (border ? 0.0 : jitter(rng));
        const double north = 10.0 * j + (border ? 0.0 : jitter(rng));
        g[i][j] = add_point(model, QStringLiteral("G%1_%2").arg(i).arg(j), e, north, 1.0 + i * 0.3 + j * 0.2);
        pool.push_back(g[i][j]);
      }
    std::vector<std::vector<Point*>> twin(n, std::vector<Point*>(n, nullptr));
    for (int k = 0; k < 12; ++k) {
      const int i = 1 + static_cast<int>(rng() % (n - 2)), j = 1 + static_cast<int>(rng() % (n - 2));
      if (!twin[i][j])
        twin[i][j] = add_point(model, QStringLiteral("T%1_%2").arg(i).arg(j), g[i][j]->east, g[i][j]->north, 9.0);
    }
    const auto v = [&](int i, int j) { return twin[i][j] && rng() % 2 ? twin[i][j] : g[i][j]; };
    auto& tin = model.tin_triangles;
    for (int i = 0; i + 1 < n; ++i)
      for (int j = 0; j + 1 < n; ++j) add_cell_triangles(tin, i, j, rng() % 2, v);
    Point* same = add_point(model, QStringLiteral("S"), g[3][3]->east, g[3][3]->north, 2.0);
    tin.emplace_back(g[3][3], same, g[4][3]);
    Point* broken = add_point(model, QStringLiteral("X"), kNaN, 40.0, 1.0);
    tin.emplace_back(g[5][5], broken, g[5][6]);
    Point* no_height = add_point(model, QStringLiteral("H"), g[6][2]->east, g[6][2]->north, kNaN);
    tin.emplace_back(no_height, g[7][2], g[7][3]);
    tin.push_back(tin[20]);
    Point* far1 = add_point(model, QStringLiteral("F1"), 40.0, 400.0, 1.0);
    Point* far2 = add_point(model, QStringLiteral("F2"), 45.0, 600.0, 1.0);
    tin.emplace_back(g[3][n - 1], g[5][n - 1], far1);
    tin.emplace_back(far1, g[5][n - 1], far2);
    pool.insert(pool.end(), {same, no_height, far1, far2});
    for (auto& row : twin)
      for (Point* p : row)
        if (p) pool.push_back(p);
    model.touch(ModelList::points);
    model.touch(ModelList::tin_triangles);
  }
};

struct Edit {
  std::vector<TriangleIndex::Id> removed, added;
};

// What a local edit does: the index changed, the list written from it.
void write_back(PlanModel& model, TriangleIndex& index) {
  index.write_list(model.tin_triangles);
  model.touch(ModelList::tin_triangles);
  index.note_current(model);
}

// An insert splits a triangle at a new point (or at a twin of one of its
// corners); a removal takes a few triangles out; an undo takes back the
// last edit, its triangles with their old ids.
void random_edit(Plan& p, TriangleIndex& index, std::vector<Edit>& done) {
  const unsigned kind = static_cast<unsigned>(p.rng() % 4);
  const std::size_t size = index.size();
  if (kind == 3 && !done.empty()) {
    const Edit e = done.back();
    done.pop_back();
    index.remove(e.added);
    index.revive(e.removed);
  } else if (kind == 2 && size > 4) {
    Edit e;
    for (int k = 0; k < 3; ++k) {
      const TriangleIndex::Id id = index.id_at(p.rng() % size);
      if (std::find(e.removed.begin(), e.removed.end(), id) == e.removed.end()) e.removed.push_back(id);
    }
    index.remove(e.removed);
    done.push_back(e);
  } else if (size > 0) {
    Edit e;
    const TriangleIndex::Id id = index.id_at(p.rng() % size);
    const TinTriangle t = index.triangle(id);
    if (!t.v[0] || !t.v[1] || !t.v[2]) return;
    Point* m;
    if (p.rng() % 5 == 0) {
      const Point* corner = t.v[p.rng() % 3];
      m = add_point(p.model, QStringLiteral("W"), corner->east, corner->north, 3.0);
    } else {
      std::uniform_real_distribution<double> w(0.1, 1.0);
      const double a = w(p.rng), b = w(p.rng), c = w(p.rng), s = a + b + c;
      m = add_point(p.model, QStringLiteral("I"), (a * t.v[0]->east + b * t.v[1]->east + c * t.v[2]->east) / s,
                    (a * t.v[0]->north + b * t.v[1]->north + c * t.v[2]->north) / s, 5.0);
    }
    p.model.touch(ModelList::points);
    e.removed = {id};
    index.remove(e.removed);
    e.added =
        index.append({TinTriangle(t.v[0], t.v[1], m), TinTriangle(t.v[1], t.v[2], m), TinTriangle(t.v[2], t.v[0], m)});
    done.push_back(e);
  }
  write_back(p.model, index);
}

// Views: a plain scale with north up, a rotated one and one stretched more
// across than up (where the snapshot's query square may miss an edge).
std::vector<QTransform> views() {
  QTransform rotated;
  rotated.translate(400, 300);
  rotated.rotate(27);
  rotated.scale(6.0, -6.0);
  return {QTransform(8.0, 0, 0, -8.0, 50, 800), rotated, QTransform(12.0, 0, 0, -3.0, 20, 500)};
}

// Clicks: on edges (a point of a random triangle's side), on vertices
// (every edge there at distance 0: a tie), anywhere over the plan and far
// away.
QPointF random_click(Plan& p, const QTransform& view) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto& tin = p.model.tin_triangles;
  const TinTriangle& t = tin[p.rng() % tin.size()];
  const unsigned kind = static_cast<unsigned>(p.rng() % 6);
  const Point* a = t.v[p.rng() % 3];
  const Point* b = t.v[p.rng() % 3];
  if (kind <= 2 && a && b && std::isfinite(a->east) && std::isfinite(b->east)) {
    const double s = u(p.rng);
    const QPointF on = view.map(QPointF(a->east + s * (b->east - a->east), a->north + s * (b->north - a->north)));
    return kind == 0 ? on : on + QPointF(u(p.rng) * 20.0 - 10.0, u(p.rng) * 20.0 - 10.0);
  }
  if (kind == 3 && a && std::isfinite(a->east)) return view.map(QPointF(a->east, a->north));
  if (kind == 4) return view.map(QPointF(u(p.rng) * 100.0 - 5.0, u(p.rng) * 700.0 - 5.0));
  return QPointF(-5000.0 * u(p.rng), 9000.0);
}

std::vector<TriangleIndex::Id> unplaced_by_walk(const TriangleIndex& index) {
  std::vector<TriangleIndex::Id> out;
  for (std::size_t pos = 0; pos < index.size(); ++pos) {
    const TriangleIndex::Id id = index.id_at(pos);
    const TinTriangle& t = index.triangle(id);
    bool finite = true;
    for (const Point* v : t.v)
      finite = finite && v && std::isfinite(v->east) && std::isfinite(v->north) && std::isfinite(v->height);
    if (!finite) out.push_back(id);
  }
  return out;
}

}  // namespace

// After random local edits, at random clicks under several views, the
// answer from the triangles near the click (from the index or one pass over
// the list: the same triangles) is the one the pick gives on a snapshot
// built afresh, or the near pick declines.
TEST(EdgePickNearTest, AnswersAsAFreshSnapshotOrDeclines) {
  std::size_t found = 0, none = 0, declined = 0;
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    Plan p(seed);
    TriangleIndex index;
    index.sync(p.model);
    std::vector<Edit> done;
    for (int round = 0; round < 30; ++round) {
      for (int k = 0; k < 3; ++k) random_edit(p, index, done);
      ASSERT_TRUE(index.current(p.model));
      ASSERT_EQ(index.unplaced(), unplaced_by_walk(index));
      const auto snap = make_edge_pick_snapshot(p.model);
      const std::vector<QTransform> vs = views();
      for (const QTransform& view : vs) {
        for (int c = 0; c < 12; ++c) {
          const QPointF click = random_click(p, view);
          SCOPED_TRACE(::testing::Message() << "round " << round << " click " << click.x() << "," << click.y());
          const EdgePickQuery q = make_edge_pick_query(click, view, 16.0);
          NearTriangles near;
          ASSERT_TRUE(gather_near_triangles(index, q, near));
          // One pass over the list gathers the very same triangles.
          NearTriangles scanned;
          ASSERT_TRUE(gather_near_triangles(p.model.tin_triangles, q, scanned));
          ASSERT_EQ(scanned.position, near.position);
          for (std::size_t t = 0; t < near.corners.size(); ++t)
            for (int k = 0; k < 3; ++k)
              ASSERT_TRUE(scanned.corners[t][k].x == near.corners[t][k].x &&
                          scanned.corners[t][k].y == near.corners[t][k].y);
          const NearEdgePick got = pick_edge_near(near, q);
          const std::vector<std::uint32_t> candidates = snap->candidates_near(q.world.x(), q.world.y(), q.world_tol);
          const auto want = pick_edge(*snap, click, view, 16.0, &candidates);
          switch (got.outcome) {
            case NearEdgePick::Outcome::declined:
              ++declined;
              break;
            case NearEdgePick::Outcome::none:
              ++none;
              EXPECT_FALSE(want);
              break;
            case NearEdgePick::Outcome::found: {
              ++found;
              ASSERT_TRUE(want);
              const EdgeCandidate& e = want->edge;
              EXPECT_EQ(got.distance, want->distance);
              EXPECT_EQ(got.i1, e.i1);
              EXPECT_EQ(got.i2, e.i2);
              for (const auto& [mine, key] : {std::pair{got.k0, e.k0}, std::pair{got.k1, e.k1},
                                              std::pair{got.opp1, e.opp1}, std::pair{got.opp2, e.opp2}})
                EXPECT_TRUE(mine.x == snap->keys[key].x && mine.y == snap->keys[key].y);
              break;
            }
          }
        }
      }
    }
  }
  // Each way out is taken; the declines are clicks on a vertex (every edge
  // there at distance 0) and the stretched view's far edges.
  EXPECT_GT(found, 2000u);
  EXPECT_GT(none, 500u);
  EXPECT_GT(declined, 0u);
}

// The near pick declines what only the whole TIN decides, and what it
// cannot reach.
TEST(EdgePickNearTest, DeclinesTiesStretchedViewsAndCrowdedClicks) {
  PlanModel model;
  add_grid_tin(model, 4, 10.0);  // diagonals south-west to north-east
  TriangleIndex index;
  index.sync(model);
  const QTransform plain(8.0, 0, 0, -8.0, 50, 800);
  struct Case {
    const char* name;
    QTransform view;
    Vec2 click;  // world
    std::size_t limit;
    bool gathers;
    NearEdgePick::Outcome outcome;
  };
  const std::vector<Case> cases{
      {"on a diagonal", plain, {15.0, 15.0}, kNearTrianglesLimit, true, NearEdgePick::Outcome::found},
      {"on a vertex: a tie", plain, {20.0, 20.0}, kNearTrianglesLimit, true, NearEdgePick::Outcome::declined},
      {"off the plan", plain, {90.0, 90.0}, kNearTrianglesLimit, true, NearEdgePick::Outcome::none},
      {"on a border edge", plain, {15.0, 0.0}, kNearTrianglesLimit, true, NearEdgePick::Outcome::none},
      {"too many near", plain, {15.0, 15.0}, 4, false, NearEdgePick::Outcome::declined},
      {"projective view",
       QTransform(8, 0, 0.001, 0, -8, 0, 50, 800, 1),
       {15.0, 15.0},
       kNearTrianglesLimit,
       false,
       NearEdgePick::Outcome::declined},
      {"flat view",
       QTransform(8, 0, 0, 0, 0, 0),
       {15.0, 15.0},
       kNearTrianglesLimit,
       false,
       NearEdgePick::Outcome::declined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EdgePickQuery q = make_edge_pick_query(c.view.map(QPointF(c.click.x, c.click.y)), c.view, 16.0);
    NearTriangles near;
    ASSERT_EQ(gather_near_triangles(index, q, near, c.limit), c.gathers);
    if (c.gathers) EXPECT_EQ(pick_edge_near(near, q).outcome, c.outcome);
    // A pass over the list refuses the same views; its limit counts
    // triangles near, not index entries read.
    NearTriangles scanned;
    EXPECT_EQ(gather_near_triangles(model.tin_triangles, q, scanned, c.limit), c.gathers || c.limit < 8);
    if (c.gathers && near.position.size() > 1)
      EXPECT_FALSE(gather_near_triangles(model.tin_triangles, q, scanned, near.position.size() - 1));
  }
  // Stretched 12 px a metre across and 3 up: the query's square is
  // 2.1 m wide each way, and at (19, 13) the nearest edge (north = 10, 9 px)
  // lies outside it; the snapshot's pick measures the edge at east = 20
  // (12 px) and answers that one. The near pick declines.
  const QTransform stretched(12.0, 0, 0, -3.0, 20, 500);
  const EdgePickQuery q = make_edge_pick_query(stretched.map(QPointF(19.0, 13.0)), stretched, 16.0);
  NearTriangles near;
  ASSERT_TRUE(gather_near_triangles(index, q, near));
  EXPECT_EQ(pick_edge_near(near, q).outcome, NearEdgePick::Outcome::declined);
  const auto snap = make_edge_pick_snapshot(model);
  const auto candidates = snap->candidates_near(q.world.x(), q.world.y(), q.world_tol);
  const auto want = pick_edge(*snap, q.click, stretched, 16.0, &candidates);
  ASSERT_TRUE(want);
  EXPECT_NEAR(want->distance, 12.0, 1e-9);
}

// Which triangles count toward an edge: by position, with a corner whose
// height is not finite (no index cell lists that triangle), but never with
// a corner whose position is not finite, nor with two corners at one
// position. Each answer is also the fresh snapshot's.
TEST(EdgePickNearTest, CountsTrianglesAsTheSnapshotDoes) {
  struct Case {
    const char* name;
    int extra;  // the triangle added over the diagonal (10,10)-(20,20)
    NearEdgePick::Outcome outcome;
  };
  const std::vector<Case> cases{
      {"nothing added", 0, NearEdgePick::Outcome::found},
      {"a third triangle whose corner has no height", 1, NearEdgePick::Outcome::none},
      {"a third triangle with a corner off the map", 2, NearEdgePick::Outcome::found},
      {"a third triangle with two corners at one position", 3, NearEdgePick::Outcome::found},
      {"a twin standing for an end in one triangle", 4, NearEdgePick::Outcome::found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanModel model;
    const auto g = add_grid_tin(model, 4, 10.0);
    auto& tin = model.tin_triangles;
    switch (c.extra) {
      case 1:
        tin.emplace_back(g[1][1], g[2][2], add_point(model, QStringLiteral("H"), 30.0, 5.0, kNaN));
        break;
      case 2:
        tin.emplace_back(g[1][1], g[2][2], add_point(model, QStringLiteral("X"), 30.0, kNaN, 1.0));
        break;
      case 3:
        tin.emplace_back(g[1][1], g[2][2], add_point(model, QStringLiteral("S"), 20.0, 20.0, 1.0));
        break;
      case 4:
        for (TinTriangle& t : tin)
          if (t.v[0] == g[1][1] && t.v[1] == g[2][1]) t.v[0] = add_point(model, QStringLiteral("T"), 10.0, 10.0, 4.0);
        break;
    }
    model.touch(ModelList::tin_triangles);
    TriangleIndex index;
    index.sync(model);
    const QTransform view(8.0, 0, 0, -8.0, 50, 800);
    const QPointF click = view.map(QPointF(15.0, 15.5));
    const EdgePickQuery q = make_edge_pick_query(click, view, 16.0);
    NearTriangles near;
    ASSERT_TRUE(gather_near_triangles(index, q, near));
    const NearEdgePick got = pick_edge_near(near, q);
    EXPECT_EQ(got.outcome, c.outcome);
    const auto snap = make_edge_pick_snapshot(model);
    const auto candidates = snap->candidates_near(q.world.x(), q.world.y(), q.world_tol);
    const auto want = pick_edge(*snap, click, view, 16.0, &candidates);
    ASSERT_EQ(want.has_value(), got.outcome == NearEdgePick::Outcome::found);
    if (want) {
      EXPECT_EQ(got.distance, want->distance);
      EXPECT_EQ(got.i1, want->edge.i1);
      EXPECT_EQ(got.i2, want->edge.i2);
    }
  }
}

// A list long enough for the pass to go in several shares on threads
// gathers what the index gathers, in list order.
TEST(EdgePickNearTest, APassOverALongListGathersAsTheIndexDoes) {
  PlanModel model;
  add_grid_tin(model, 400, 1.0);  // 320,000 triangles: two shares at least
  TriangleIndex index;
  index.sync(model);
  const QTransform view(40.0, 0, 0, -40.0, 50, 20000);
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 401.0);
  for (int c = 0; c < 40; ++c) {
    const QPointF click = view.map(QPointF(u(rng), u(rng)));
    SCOPED_TRACE(::testing::Message() << click.x() << "," << click.y());
    const EdgePickQuery q = make_edge_pick_query(click, view, 16.0);
    NearTriangles near, scanned;
    ASSERT_TRUE(gather_near_triangles(index, q, near));
    ASSERT_TRUE(gather_near_triangles(model.tin_triangles, q, scanned));
    EXPECT_EQ(scanned.position, near.position);
  }
}
