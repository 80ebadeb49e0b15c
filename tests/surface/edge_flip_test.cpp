/*
 * Tests edge flips on a 5 x 5 cell TIN. A flip writes two new triangles at the stored places i1
 * and i2, locks the new diagonal, drops the lock on the replaced one and re-derives the contours
 * there. Undo restores the triangles, the contours and the exact set of locked pairs, and running
 * execute again repeats the first result. Plan builds the grid and its contours, and flip() builds
 * a command from copies of the triangles now at those places. Flipping back returns the lock, a
 * changed list makes execute throw PlanError with nothing altered, and the shared triangle index
 * follows without a rebuild.
 */
#include "surface/edge_flip.h"

#include <gtest/gtest.h>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "core/errors.h"
#include "surface/edge_pick.h"
#include "surface_fixtures.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

// A 6 x 6 grid 10 m apart, two triangles per cell with the south-west to
// north-east diagonal, heights sloping so that contours at 1 m cross every
// cell, and the diagonal of cell (2, 2) to flip.
struct Plan {
  PlanModel model;
  // Each command gets this shared state; its index is the one the last test checks for rebuilds.
  LocalTinStatePtr state = std::make_shared<LocalTinState>();
  Point* g[6][6];
  // Places in tin_triangles of cell (2, 2)'s two triangles, set while the list is filled.
  std::size_t i1 = 0, i2 = 0;

  Plan() {
    // Heights add a (i * j) % 3 term so the surface is not a plane; point (2, 2) gets 0.37 + 2.6 +
    // 0.9 + 0.8 = 4.67.
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j)
        g[i][j] = add_point(model, QStringLiteral("P%1_%2").arg(i).arg(j), i * 10.0, j * 10.0,
                            0.37 + i * 1.3 + j * 0.45 + ((i * j) % 3) * 0.8);
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) {
        // Twelve cells come before cell (2, 2) in this loop order (2 * 5 + 2), so i1 = 24 and i2 =
        // 25.
        if (i == 2 && j == 2) {
          i1 = model.tin_triangles.size();
          i2 = i1 + 1;
        }
        // Both triangles run counter-clockwise, since east is i * 10 and north is j * 10, and they
        // share the (i, j)-(i+1, j+1) diagonal.
        model.tin_triangles.emplace_back(g[i][j], g[i + 1][j], g[i + 1][j + 1]);
        model.tin_triangles.emplace_back(g[i][j], g[i + 1][j + 1], g[i][j + 1]);
      }
    model.touch(ModelList::tin_triangles);
    model.contour_height = QStringLiteral("1");
    model.elevation_contours = generate_elevation_contours(model.tin_triangles, 1.0);
    // Levels at multiples of 5 m are flagged as index contours, as the build would flag them.
    apply_index_flags(model.elevation_contours, 5.0);
    model.touch(ModelList::elevation_contours);
  }
  // The flip of the cell's diagonal (2,2)-(3,3) to (3,2)-(2,3).
  std::unique_ptr<EdgeFlipCommand> flip() {
    // The command keeps these copies and refuses to run if the list no longer holds them at i1 and
    // i2.
    const TinTriangle t1 = model.tin_triangles[i1], t2 = model.tin_triangles[i2];
    Point *p1 = g[2][2], *p2 = g[3][3], *o1 = g[3][2], *o2 = g[2][3];
    // The new triangles use the quadrilateral's corners in the order o1, p1, o2 and o1, o2, p2;
    // the first pair of ends names the replaced diagonal and the second the new one.
    return std::make_unique<EdgeFlipCommand>(model, state, i1, i2, t1, t2, TinTriangle(o1, p1, o2),
                                             TinTriangle(o1, o2, p2), EdgeEnds{p1, p2}, EdgeEnds{o1, o2});
  }
  // Locked pairs are keyed by point names, not by point objects.
  LockedEdge old_pair() const { return make_locked_edge(g[2][2]->name, g[3][3]->name); }
  LockedEdge new_pair() const { return make_locked_edge(g[3][2]->name, g[2][3]->name); }
};

// Only the corner pointers are kept, so comparisons check which points each triangle uses and in
// what order.
std::vector<std::array<Point*, 3>> triangles(const PlanModel& m) {
  std::vector<std::array<Point*, 3>> out;
  for (const TinTriangle& t : m.tin_triangles) out.push_back(t.v);
  return out;
}

// Contours match only if every record has the same level, index flag and polylines, in the same
// order.
bool same_contours(const std::vector<ElevationContour>& a, const std::vector<ElevationContour>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].elevation != b[i].elevation || a[i].thick != b[i].thick || a[i].polylines != b[i].polylines) return false;
  return true;
}

}  // namespace

TEST(EdgeFlip, UndoRestoresTrianglesContoursAndExactlyTheLockedPairs) {
  // Whether the replaced edge and the new diagonal were locked before.
  for (bool old_locked : {false, true}) {
    for (bool new_locked : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "old locked " << old_locked << ", new locked " << new_locked);
      Plan plan;
      PlanModel& m = plan.model;
      const LockedEdge unrelated = make_locked_edge("A", "B");
      m.locked_edges.insert(unrelated);
      if (old_locked) m.locked_edges.insert(plan.old_pair());
      if (new_locked) m.locked_edges.insert(plan.new_pair());
      const auto tris_before = triangles(m);
      const auto contours_before = m.elevation_contours;
      const auto locked_before = m.locked_edges;

      auto cmd = plan.flip();
      cmd->execute();
      EXPECT_EQ(m.tin_triangles[plan.i1].v, cmd->new_t1.v);
      EXPECT_EQ(m.tin_triangles[plan.i2].v, cmd->new_t2.v);
      // In all four cases the new pair is locked afterwards and the old pair is not, while the
      // unrelated pair stays.
      EXPECT_EQ(m.locked_edges, (std::set<LockedEdge>{unrelated, plan.new_pair()}));
      // The patch re-derived the contours of the two triangles.
      EXPECT_FALSE(same_contours(m.elevation_contours, contours_before));
      const auto tris_after = triangles(m);
      const auto contours_after = m.elevation_contours;

      cmd->undo();
      EXPECT_EQ(triangles(m), tris_before);
      EXPECT_TRUE(same_contours(m.elevation_contours, contours_before));
      EXPECT_EQ(m.locked_edges, locked_before);

      // A second execute acts as the redo and must give the first run's triangles, contours and
      // locks again.
      cmd->execute();  // redo
      EXPECT_EQ(triangles(m), tris_after);
      EXPECT_TRUE(same_contours(m.elevation_contours, contours_after));
      EXPECT_EQ(m.locked_edges, (std::set<LockedEdge>{unrelated, plan.new_pair()}));
      cmd->undo();
      EXPECT_EQ(m.locked_edges, locked_before);
    }
  }
}

TEST(EdgeFlip, FlippingBackMovesThePairsBack) {
  Plan plan;
  PlanModel& m = plan.model;
  auto first = plan.flip();
  first->execute();
  // The same quadrilateral again, now across the new diagonal.
  Point *p1 = plan.g[3][2], *p2 = plan.g[2][3], *o1 = plan.g[2][2], *o2 = plan.g[3][3];
  auto second = std::make_unique<EdgeFlipCommand>(m, plan.state, plan.i1, plan.i2, first->new_t1, first->new_t2,
                                                  TinTriangle(o1, p1, o2), TinTriangle(o1, o2, p2), EdgeEnds{p1, p2},
                                                  EdgeEnds{o1, o2});
  second->execute();
  // The first flip locked the new pair and this one moves the lock back onto the old pair.
  EXPECT_EQ(m.locked_edges, (std::set<LockedEdge>{plan.old_pair()}));
  second->undo();
  EXPECT_EQ(m.locked_edges, (std::set<LockedEdge>{plan.new_pair()}));
  first->undo();
  // Undoing both in reverse order leaves no lock, since none existed before the first flip.
  EXPECT_TRUE(m.locked_edges.empty());
}

TEST(EdgeFlip, ChangedPlacesAreRefusedAndNothingChanges) {
  struct Case {
    const char* name;
    std::function<void(Plan&)> change;
  };
  const std::vector<Case> cases{{"another triangle at the first place",
                                 [](Plan& p) { std::swap(p.model.tin_triangles[p.i1], p.model.tin_triangles[0]); }},
                                {"the list got shorter", [](Plan& p) { p.model.tin_triangles.resize(p.i1 + 1); }},
                                {"the corners turned", [](Plan& p) {
                                   auto& v = p.model.tin_triangles[p.i2].v;
                                   // Same three corners in another order; execute is still
                                   // refused, so the check compares corners in order.
                                   std::rotate(v.begin(), v.begin() + 1, v.end());
                                 }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plan plan;
    auto cmd = plan.flip();
    c.change(plan);
    plan.model.touch(ModelList::tin_triangles);
    const auto tris = triangles(plan.model);
    const auto contours = plan.model.elevation_contours;
    EXPECT_THROW(cmd->execute(), PlanError);
    EXPECT_EQ(triangles(plan.model), tris);
    EXPECT_TRUE(same_contours(plan.model.elevation_contours, contours));
    // A refused flip adds no lock either.
    EXPECT_TRUE(plan.model.locked_edges.empty());
  }
}

TEST(EdgeFlip, TheTriangleIndexFollowsWithoutARebuild) {
  Plan plan;
  PlanModel& m = plan.model;
  TriangleIndex& index = plan.state->index;
  // The index is built once here, and the build count taken next must not change through execute
  // or undo.
  index.sync(m);
  const int builds = index.builds();
  auto cmd = plan.flip();
  cmd->execute();
  EXPECT_TRUE(index.current(m));
  EXPECT_EQ(index.builds(), builds);
  // A position inside the first new triangle (near the new diagonal's west side).
  TriangleIndex::Id found = 0;
  // (22, 25) lies inside o1 (30, 20), p1 (20, 20), o2 (20, 30): east and north are at least 20 and
  // 22 + 25 = 47 is below the new diagonal's 50.
  ASSERT_TRUE(index.locate(22.0, 25.0, found));
  EXPECT_EQ(index.position(found), plan.i1);
  EXPECT_EQ(index.triangle(found).v, cmd->new_t1.v);
  // An inner vertex of this grid touches six triangles; after the flip only the first new triangle
  // still uses g[2][2], giving five.
  EXPECT_EQ(index.triangles_of(plan.g[2][2]).size(), 5u);  // one fewer than before
  cmd->undo();
  EXPECT_TRUE(index.current(m));
  EXPECT_EQ(index.builds(), builds);
  ASSERT_TRUE(index.locate(22.0, 25.0, found));
  // After undo the found id's position must still point at the same triangle in the list.
  EXPECT_EQ(index.triangle(found).v, m.tin_triangles[index.position(found)].v);
}
