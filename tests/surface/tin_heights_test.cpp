#include "surface/tin_heights.h"

#include <gtest/gtest.h>

#include "tin_builder.h"

using namespace karvel;
using karvel::testing::TinBuilder;

namespace {

// Two triangles sharing the diagonal of the square (0,0)-(10,10), heights
// rising 1 m per metre east, plus a third triangle overlapping the second.
class TinHeights : public ::testing::Test {
 protected:
  TinHeights() : tin(model.point_store) {
    tin.add({0, 0, 0}, {10, 0, 10}, {10, 10, 10});
    tin.add({0, 0, 0}, {10, 10, 10}, {0, 10, 0});
    model.tin_triangles = tin.triangles;
  }
  PlanModel model;
  TinBuilder tin;
};

TEST_F(TinHeights, LinearHeightsOnVerticesEdgesAndInside) {
  TinHeightLookup lookup(model);
  struct Case {
    double north, east, height;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{10, 10, 10}, Case{0, 10, 10}, Case{5, 5, 5}, Case{2, 7, 7}, Case{8, 1, 1},
                        Case{0, 4, 4}, Case{-1, 4, 0}, Case{5, 10.5, 0}, Case{1e6, 1e6, 0}})
    EXPECT_NEAR(lookup.interpolate_height_from_surface(c.north, c.east), c.height, 1e-12)
        << "N " << c.north << " E " << c.east;
}

TEST_F(TinHeights, OrientationDoesNotMatterAndAFlatTriangleGivesItsFirstHeight) {
  PlanModel other;
  TinBuilder cw(other.point_store);
  cw.add({0, 0, 0}, {10, 10, 10}, {10, 0, 10});  // clockwise
  cw.add({20, 0, 3}, {22, 0, 5}, {24, 0, 9});    // collinear
  other.tin_triangles = cw.triangles;
  TinHeightLookup lookup(other);
  EXPECT_NEAR(lookup.interpolate_height_from_surface(2, 7), 7.0, 1e-12);
  EXPECT_EQ(lookup.interpolate_height_from_surface(0, 23), 3.0);
  // Just beyond the slanted edge, inside the 1e-10 band (and the bounding
  // box): still inside; further out it is not.
  EXPECT_NEAR(lookup.interpolate_height_from_surface(5 + 1e-12, 5), 5.0, 1e-9);
  EXPECT_EQ(lookup.interpolate_height_from_surface(5 + 1e-9, 5), 0.0);
}

TEST_F(TinHeights, FirstContainingTriangleAnswersAndTheCacheNeverOutlivesIt) {
  // A third triangle over the second with other heights: the second, earlier
  // in the list, answers there; the third only where it is alone.
  Point* a = model.new_point(QStringLiteral("a"), 0.0, 0.0, 50.0);
  Point* b = model.new_point(QStringLiteral("b"), 20.0, 0.0, 50.0);
  Point* c = model.new_point(QStringLiteral("c"), 0.0, -10.0, 50.0);
  model.tin_triangles.emplace_back(a, b, c);
  model.touch(ModelList::tin_triangles);
  TinHeightLookup lookup(model);
  EXPECT_NEAR(lookup.interpolate_height_from_surface(8, 1), 1.0, 1e-12);
  EXPECT_NEAR(lookup.interpolate_height_from_surface(8, -1), 50.0, 1e-12);
  EXPECT_NEAR(lookup.interpolate_height_from_surface(5, -0.5), 50.0, 1e-12);  // cached third triangle
  EXPECT_NEAR(lookup.interpolate_height_from_surface(8, 1), 1.0, 1e-12);

  // A height edited in place is seen at the next query once the change is
  // announced, as every command does.
  model.tin_triangles[0].v[1]->height = 20;
  model.touch(ModelList::points);
  EXPECT_NEAR(lookup.interpolate_height_from_surface(0, 10), 20.0, 1e-12);

  // The TIN replaced (a deletion, undo, a rebuild): no answer from the old
  // triangle, even without a revision change.
  model.tin_triangles.erase(model.tin_triangles.begin());
  EXPECT_NEAR(lookup.interpolate_height_from_surface(0, 9.5), 0.0, 1e-12);
  model.tin_triangles.clear();
  model.touch(ModelList::tin_triangles);
  EXPECT_EQ(lookup.interpolate_height_from_surface(8, 1), 0.0);
}

}  // namespace
