// The scene and point-bounds transforms, their conversions and point snapping.
#include <cmath>

#include "canvas_fixture.h"

using namespace karvel;
using karvel::testing::CanvasTest;

namespace {

// Checks the two mappings the canvas builds from the model: the scene state used for drawing and
// the point transform built from the survey point bounds. The tests compare their scales, where
// each puts a point, and what happens when there are no points. They also cover screen-to-world
// round trips with truncation, snapping within a radius, bounds that follow a same-count edit, and
// precision at large coordinates. Points come from the fixture's add_point, which takes north
// before east, and direct edits to the model are followed by touch.
class TransformTest : public CanvasTest {};

// A single point has no extent. The scene counts it as 1 m and the point transform as 100 m, so
// the 700 by 500 px of drawing room give 500 and 5 px per metre.
TEST_F(TransformTest, OnePointCountsOneMetreInTheSceneAndHundredInThePointTransform) {
  add_point(5400123.25, 300456.5);
  canvas->offset_x = 7;
  canvas->offset_y = 11;
  const SceneState s = canvas->_build_scene_state();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.points, &window->model.points);
  EXPECT_DOUBLE_EQ(s.scale, 500.0);  // min(700, 500) / 1 m
  const PointTransform t = *canvas->point_transform();
  EXPECT_DOUBLE_EQ(t.scale, 5.0);  // min(700, 500) / 100 m
  // Both put the point at the lower-left margin, moved by the offsets.
  EXPECT_EQ(s.to_screen_coords(300456.5, 5400123.25), QPointF(57, 600 - 50 - 11));
  // x is the 50 px margin plus offset_x 7, and y is 600 less the 50 px margin less offset_y 11, so
  // a positive offset_y moves the point up.
  EXPECT_EQ(t.to_screen(300456.5, 5400123.25), QPointF(57, 600 - 50 - 11));
}

TEST_F(TransformTest, CollinearAndSubMetreExtentsDifferBetweenTheTwoTransforms) {
  const struct {
    double north_span;
    double east_span;
    double scene_scale;
    double point_scale;
  } cases[] = {
      {200.0, 0.0, 2.5, 2.5},      // east extent zero: scene 1 m, points 100 m; the north extent decides both
      {0.5, 0.0, 500.0, 7.0},      // both tiny: scene counts 1 m, points 0.5 m north and 100 m east
      {0.25, 0.5, 500.0, 1400.0},  // true sub-metre extents in the point transform
  };
  // Each case replaces both points. In the third case the point transform gives min(700 / 0.5, 500
  // / 0.25) = 1400, while the scene counts both spans as 1 m and gives 500.
  for (const auto& c : cases) {
    window->model.points.clear();
    add_point(1000.0, 2000.0);
    add_point(1000.0 + c.north_span, 2000.0 + c.east_span);
    EXPECT_DOUBLE_EQ(canvas->_build_scene_state().scale, c.scene_scale) << c.north_span << " " << c.east_span;
    EXPECT_DOUBLE_EQ(canvas->point_transform()->scale, c.point_scale) << c.north_span << " " << c.east_span;
  }
}

TEST_F(TransformTest, WithoutPointsTheSceneFallsBackToContoursThenTin) {
  SceneState s = canvas->_build_scene_state();
  EXPECT_FALSE(s.valid);
  // The scene is invalid without content, yet its scale still follows zoom_factor.
  canvas->zoom_factor = 3.0;
  EXPECT_DOUBLE_EQ(canvas->_build_scene_state().scale, 3.0);

  PlanModel& m = window->model;
  Point* a = m.new_point(QStringLiteral("a"), 10.0, 20.0, 0.0);
  Point* b = m.new_point(QStringLiteral("b"), 30.0, 60.0, 0.0);
  Point* c = m.new_point(QStringLiteral("c"), 50.0, 20.0, 0.0);
  // new_point does not put the points into model.points, so only the triangle list gives the scene
  // its extent. Since new_point takes north first, min_east 20 comes from a and c, and max_north
  // 50 comes from c.
  m.tin_triangles.push_back(TinTriangle(a, b, c));
  m.touch(ModelList::tin_triangles);
  s = canvas->_build_scene_state();
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.points, nullptr);
  EXPECT_DOUBLE_EQ(s.min_east, 20.0);
  EXPECT_DOUBLE_EQ(s.max_north, 50.0);

  ElevationContour contour;
  contour.polylines = {{{100.0, 200.0}, {110.0, 230.0}}};
  // The bounds become exactly the contour's, so the contours replace the TIN rather than joining
  // it; polyline coordinates are east then north.
  m.elevation_contours.push_back(contour);
  m.touch(ModelList::elevation_contours);
  s = canvas->_build_scene_state();
  EXPECT_DOUBLE_EQ(s.min_east, 100.0);
  EXPECT_DOUBLE_EQ(s.max_north, 230.0);
  // No survey points: no conversions and no snapping.
  EXPECT_FALSE(canvas->screen_to_world_coordinates(QPointF(100, 100)));
  EXPECT_FALSE(canvas->world_to_screen_coordinates(NorthEast{200.0, 100.0}));
  EXPECT_FALSE(canvas->find_nearest_point(QPointF(100, 100)));
}

TEST_F(TransformTest, ScreenToWorldAndBackTruncatesTowardZero) {
  add_point(5400000.0, 300000.0);
  add_point(5400400.0, 300700.0);
  canvas->zoom_factor = 1.7;
  canvas->offset_x = -123.4;
  canvas->offset_y = 56.7;
  // These are corners and the centre of the 800 by 600 widget; the round trip may lose up to a
  // pixel to truncation.
  for (const QPoint p : {QPoint(0, 0), QPoint(17, 523), QPoint(799, 1), QPoint(400, 300)}) {
    const auto world = canvas->screen_to_world_coordinates(p);
    ASSERT_TRUE(world);
    const auto back = canvas->world_to_screen_coordinates(world);
    ASSERT_TRUE(back);
    EXPECT_LE(std::abs(back->x() - p.x()), 1);
    EXPECT_LE(std::abs(back->y() - p.y()), 1);
  }
  // Exact truncation: -0.6 px becomes 0, 10.9 px becomes 10.
  const PointTransform t = *canvas->point_transform();
  const NorthEast at_minus = t.to_world(QPointF(-0.6, 10.9));
  EXPECT_EQ(*canvas->world_to_screen_coordinates(at_minus), QPoint(0, 10));
  // An empty world position gives an empty screen position.
  EXPECT_FALSE(canvas->world_to_screen_coordinates(std::nullopt));
}

TEST_F(TransformTest, SnappingTakesTheRadiusAndPrefersTheEarlierOfEqualDistances) {
  add_point(0.0, 0.0, 0.0, QStringLiteral("origin"));
  add_point(100.0, 100.0, 0.0, QStringLiteral("far"));
  const PointTransform t = *canvas->point_transform();
  const QPointF origin = t.to_screen(0.0, 0.0);
  auto snapped = [&](double dx, std::optional<double> radius = std::nullopt) {
    const auto r = canvas->find_nearest_point(origin + QPointF(dx, 0.0), radius);
    return r && r->point ? r->point->name : QString();
  };
  // The default radius is 15 px and includes its edge. An explicit radius replaces it, and
  // snap_distance_delete_point reaches at least 29 px.
  EXPECT_EQ(snapped(15.0), QStringLiteral("origin"));
  EXPECT_EQ(snapped(15.01), QString());
  EXPECT_EQ(snapped(15.01, 30.0), QStringLiteral("origin"));
  EXPECT_EQ(snapped(29.0, canvas->snap_distance_delete_point), QStringLiteral("origin"));

  // Two points at the same place: the earlier one wins.
  window->model.points.clear();
  add_point(0.0, 0.0, 0.0, QStringLiteral("first"));
  add_point(0.0, 0.0, 0.0, QStringLiteral("second"));
  add_point(50.0, 50.0, 0.0, QStringLiteral("other"));
  // Both points lie at distance 0, so ties go to the one earlier in model.points.
  const auto r = canvas->find_nearest_point(canvas->point_transform()->to_screen(0.0, 0.0));
  ASSERT_TRUE(r && r->point);
  EXPECT_EQ(r->point->name, QStringLiteral("first"));
  EXPECT_DOUBLE_EQ(*r->distance, 0.0);
}

TEST_F(TransformTest, PointBoundsFollowASameCountChangeOfThePoints) {
  add_point(0.0, 0.0);
  add_point(10.0, 10.0);
  EXPECT_DOUBLE_EQ(canvas->_get_points_bounds()->max_east, 10.0);
  // Delete one point and add another: the count stays, the bounds must not.
  PlanModel& m = window->model;
  // The point count stays at two, so bounds must be rebuilt on touch and not kept because of the
  // count.
  m.points.pop_back();
  m.points.push_back(m.new_point(QStringLiteral("x"), 500.0, 900.0, 0.0));
  m.touch(ModelList::points);
  EXPECT_DOUBLE_EQ(canvas->_get_points_bounds()->max_east, 900.0);
  EXPECT_DOUBLE_EQ(canvas->_get_points_bounds()->max_north, 500.0);
}

TEST_F(TransformTest, LargeCoordinatesMapWithoutJitter) {
  // Seven-digit northings at a deep zoom: neighbouring millimetres stay apart.
  add_point(5400000.000, 300000.000);
  add_point(5400000.010, 300000.010);
  // The two points 10 mm apart fix the bounds, and the 1000 zoom spreads a millimetre over many
  // pixels.
  canvas->zoom_factor = 1000.0;
  const SceneState s = canvas->_build_scene_state();
  const QPointF a = s.to_screen_coords(300000.001, 5400000.001);
  const QPointF b = s.to_screen_coords(300000.002, 5400000.002);
  EXPECT_NEAR(b.x() - a.x(), s.scale * 0.001, 1e-3);
  // The QTransform from transform() must agree with to_screen_coords to within a thousandth of a
  // pixel.
  const QPointF mapped = s.transform().map(QPointF(300000.001, 5400000.001));
  EXPECT_NEAR(mapped.x(), a.x(), 1e-3);
  EXPECT_NEAR(mapped.y(), a.y(), 1e-3);
}

}  // namespace
