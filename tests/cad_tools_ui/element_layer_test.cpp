// The element layer on the canvas: the composite marks are drawn into the
// layer's kept picture with the elements, so a repaint of the same view
// draws them no more, and the picture looks as the marks drawn straight;
// after a view move the picture is drawn off the GUI thread.
#include <QImage>
#include <QPainter>

#include "cad_tools/annotations.h"
#include "cad_tools/draw_elements.h"
#include "cad_tools/ui/annotation_tools.h"
#include "cad_tools/ui/element_canvas.h"
#include "cad_tools/ui/element_marks.h"
#include "cad_tools/ui/element_render.h"
#include "cad_tools_fixture.h"
#include "pixel_probe.h"
#include "recording_painter.h"

using namespace karvel;
using karvel::testing::CadToolsTest;
using karvel::testing::Drawn;
using karvel::testing::RecordingDevice;

namespace {

class ElementLayerTest : public CadToolsTest {
 protected:
  void SetUp() override {
    CadToolsTest::SetUp();
    Json floor = Json::object();
    floor["position"] = Json::array({5.0, 7.0});
    floor["text"] = "+12.50";
    floor["rotation"] = 30.0;
    model().draw_elements.push_back(DrawElement(QStringLiteral("floor_height_mark"), floor));
    Json slope = Json::object();
    slope["position"] = Json::array({15.0, -3.0});
    slope["text"] = "2.5";
    model().draw_elements.push_back(DrawElement(QStringLiteral("slope_height_mark"), slope));
    model().draw_elements.push_back(
        water_edge_element({25, 8}, QStringLiteral("101.25"), QStringLiteral("12.05.2024")));
    model().touch(ModelList::draw_elements);
  }

  // The element layer's step onto `device`, as the canvas runs it at rest,
  // or, `straight`, the marks alone drawn onto it.
  void paint_layer(QPaintDevice& device, bool straight = false) {
    const SceneState state = canvas()._build_scene_state();
    QPainter p(&device);
    p.setRenderHint(QPainter::Antialiasing, true);
    const PaintContext ctx{p, state, false, false, 1000.0, canvas()._get_points_bounds()};
    if (!straight) {
      canvas().hooks.layer(PaintStep::draw_elements)(ctx);
      return;
    }
    draw_element_marks(ctx, build_element_scene(model().draw_elements), {}, canvas()._get_fill_color(),
                       [this](const Json& data) { return water_edge_on_canvas(canvas(), data); });
  }
};

}  // namespace

TEST_F(ElementLayerTest, MarksAreDrawnOnceIntoTheLayersPicture) {
  for (int paint = 0; paint < 2; ++paint) {
    SCOPED_TRACE(paint);
    RecordingDevice device;
    paint_layer(device);
    ASSERT_FALSE(device.engine.log.empty());
    for (const Drawn& d : device.engine.log) EXPECT_EQ(d.kind, Drawn::image) << d.text.toStdString();
  }
}

TEST_F(ElementLayerTest, ThePictureLooksAsTheMarksDrawnStraight) {
  QImage cached(800, 600, QImage::Format_ARGB32_Premultiplied), direct(800, 600, QImage::Format_ARGB32_Premultiplied);
  cached.fill(Qt::white);
  direct.fill(Qt::white);
  paint_layer(cached);
  paint_layer(direct, true);
  const int inked = karvel::testing::ink(direct, direct.rect());
  const int worst = karvel::testing::largest_difference(cached, direct, direct.rect());
  EXPECT_GT(inked, 100);  // three marks with their texts
  EXPECT_LE(worst, 2);    // a rounding step of the blend
}

namespace {

// The layer's picture after a view move: drawn off the GUI thread while the
// last one is shown shifted, then shown as drawn on the spot.
class ElementPictureJobTest : public ElementLayerTest {
 protected:
  QImage paint_image() {
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    paint_layer(image);
    return image;
  }
  // The picture of this view drawn on the GUI thread, as on a first paint.
  QImage drawn_on_the_spot() {
    for (const auto& invalidate : canvas().hooks.on_invalidate) invalidate();
    return paint_image();
  }
  // Many turned marks over the view, so that a job runs a while.
  void add_many_marks() {
    for (int i = 0; i < 3000; ++i)
      model().draw_elements.push_back(
          floor_height_element({-10.0 + i % 200 * 0.2, -10.0 + i / 200 * 0.2}, QStringLiteral("+12.35"), i * 0.7, 1.0));
    model().touch(ModelList::draw_elements);
  }
};

}  // namespace

TEST_F(ElementPictureJobTest, AfterAMoveThePictureComesFromAJobAndIsTheOneDrawnOnTheSpot) {
  paint_image();
  for (const double shift : {7.0, -3.0}) {
    SCOPED_TRACE(shift);
    canvas().offset_x += shift;
    paint_image();  // the last picture shifted, while the job draws
    ASSERT_TRUE(finish_element_picture(canvas()));
    const QImage finished = paint_image();
    EXPECT_FALSE(finish_element_picture(canvas())) << "the finished picture is kept";
    EXPECT_TRUE(finished == drawn_on_the_spot());
  }
}

TEST_F(ElementPictureJobTest, AJobForAViewLeftIsDropped) {
  add_many_marks();
  paint_image();
  canvas().offset_x += 40.0;
  paint_image();  // a job for this view
  canvas().offset_y += 25.0;
  paint_image();  // its picture is no longer wanted: a job for this one
  ASSERT_TRUE(finish_element_picture(canvas()));
  const QImage finished = paint_image();
  EXPECT_TRUE(finished == drawn_on_the_spot());
}

// Closing the window while a job draws: the window's workers stop with it,
// and the picture shown afterwards is the whole one.
TEST_F(ElementPictureJobTest, ClosingTheWindowMidJobEndsIt) {
  add_many_marks();
  paint_image();
  canvas().offset_x += 11.0;
  paint_image();  // a job starts
  window->stop_worker_threads();
  finish_element_picture(canvas());
  EXPECT_TRUE(paint_image() == drawn_on_the_spot());
}

TEST_F(ElementPictureJobTest, DestroyingTheCanvasMidJobWaitsForIt) {
  add_many_marks();
  paint_image();
  canvas().offset_x += 11.0;
  paint_image();  // a job starts; the fixture's tear-down destroys the window meanwhile, the job not stopped
}
