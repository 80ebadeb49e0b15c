// The paint pipeline: its order, the reduced drawing while the view moves,
// point thinning and labels, and what a failing layer does.
#include <QStatusBar>

#include "canvas/paint_helpers.h"
#include "canvas_fixture.h"
#include "core/diagnostic_log.h"
#include "test_support.h"

using namespace karvel;
using karvel::testing::CanvasTest;

namespace {

// Fixture that records, in `order`, the name of each hooked paint step in the order the canvas
// runs it.
class PaintTest : public CanvasTest {
 protected:
  // Installs a recording hook on every step other subsystems draw.
  void record_all_steps() {
    // Maps each hookable step to the word it records; draw_elements is recorded as "elements".
    const std::pair<PaintStep, const char*> steps[] = {
        {PaintStep::tool_previews, "previews"},
        {PaintStep::surface_boundaries, "boundaries"},
        {PaintStep::cliff_preview, "cliff"},
        {PaintStep::rock_preview, "rock"},
        {PaintStep::rock_symbols, "rock_symbols"},
        {PaintStep::slope_preview, "slope"},
        {PaintStep::elevation_contours, "contours"},
        {PaintStep::relief_fills, "relief_fills"},
        {PaintStep::closed_polyline_fills, "polyline_fills"},
        {PaintStep::relief_lines, "relief_lines"},
        {PaintStep::draw_elements, "elements"},
        {PaintStep::slope_fortified_preview, "slope_fortified"},
    };
    // Each hook keeps its own std::string copy of the name and appends it to `order` when the step
    // runs.
    for (const auto& [step, name] : steps)
      canvas->hooks.layer(step) = [this, name = std::string(name)](const PaintContext&) { order.push_back(name); };
    // Gives the model one rock relief symbol and one area for every kind, so the model holds
    // content for the rock symbols and for each area kind.
    window->model.relief(ReliefKind::rock).push_back(ReliefSymbol{});
    for (AreaKind kind : kAreaKindsFileOrder) {
      window->model.areas(kind).push_back(AreaSymbol{});
      // Area hooks record area_kind_word(kind), so the expected lists below use the kind words.
      canvas->hooks.area_symbol(kind) = [this, kind](const PaintContext&) { order.push_back(area_kind_word(kind)); };
    }
  }
  // Appended by every hook in run order; tests clear it between renders.
  std::vector<std::string> order;
};

TEST_F(PaintTest, LayersRunInTheirOrderAndTheMovingViewLeavesTheCostlyOnesOut) {
  add_point(0.0, 0.0);
  add_point(100.0, 100.0);
  record_all_steps();
  // Turns on the four tool modes so their cliff, rock, slope and fortified-slope previews take
  // part.
  for (ToolMode m : {ToolMode::cliff_mode, ToolMode::rock_mode, ToolMode::slope_mode, ToolMode::slope_fort_mode})
    canvas->set_active(m, true);
  render_full();
  const std::vector<std::string> at_rest = {
      "previews",        "boundaries",    "cliff",           "rock",           "rock_symbols",
      "slope",           "contours",      "relief_fills",    "polyline_fills", "landslide",
      "forest",          "sparse_forest", "forest_regrowth", "windfall",       "clearcut",
      "slope_fortified", "grass",         "tall_grass",      "reed",           "bush",
      "stone",           "gravel",        "boulder",         "talus",          "lawn",
      "garden",          "bog",           "relief_lines",    "elements"};
  // 29 names: 12 steps and 17 area kinds. The area kinds run between polyline_fills and
  // relief_lines, and slope_fortified falls among them, after clearcut and before grass.
  EXPECT_EQ(order, at_rest);

  order.clear();
  // Once the view is moving, only 8 steps remain: the fills, every area kind, slope_fortified and
  // relief_lines are dropped, while elements still runs last.
  canvas->_begin_interaction();
  render_full();
  const std::vector<std::string> moving = {"previews",     "boundaries", "cliff",    "rock",
                                           "rock_symbols", "slope",      "contours", "elements"};
  EXPECT_EQ(order, moving);
}

// With both toggles off, boundaries, rock and area symbols, relief fills and relief lines must not
// run, yet the active cliff preview and the tool previews still run exactly once.
TEST_F(PaintTest, TogglesGateTheirLayersButNotThePreviews) {
  add_point(0.0, 0.0);
  record_all_steps();
  canvas->set_active(ToolMode::cliff_mode, true);
  set_toggle("action_symbols", false);
  set_toggle("action_surface_contours", false);
  render_full();
  for (const char* gone :
       {"boundaries", "forest", "landslide", "gravel", "rock_symbols", "relief_fills", "relief_lines"})
    EXPECT_EQ(std::count(order.begin(), order.end(), gone), 0) << gone;
  EXPECT_EQ(std::count(order.begin(), order.end(), "cliff"), 1);
  EXPECT_EQ(std::count(order.begin(), order.end(), "previews"), 1);
}

// Forest and gravel throw. Sparse forest still draws, so forest's failure stays with forest.
// Boulder and talus do not draw, because they share gravel's guard. Later steps such as lawn and
// elements still run.
TEST_F(PaintTest, AFailingSymbolKindIsLeftOutAndTheGravelGroupSharesOneGuard) {
  add_point(0.0, 0.0);
  record_all_steps();
  auto fail = [](const PaintContext&) { throw std::runtime_error("bad pattern"); };
  canvas->hooks.area_symbol(AreaKind::forest) = fail;
  canvas->hooks.area_symbol(AreaKind::gravel) = fail;
  render_full();
  for (const char* kept : {"sparse_forest", "grass", "lawn", "elements"})
    EXPECT_EQ(std::count(order.begin(), order.end(), kept), 1) << kept;
  for (const char* skipped : {"boulder", "talus"}) EXPECT_EQ(std::count(order.begin(), order.end(), skipped), 0);
}

TEST_F(PaintTest, AFailingLayerIsLoggedAndShownOnceWithoutABox) {
  // Removes the log first so the count of error lines starts from zero.
  karvel::testing::remove_file(kEdgeFlipLog);
  add_point(0.0, 0.0);
  canvas->hooks.layer(PaintStep::draw_elements) = [](const PaintContext&) {
    throw std::runtime_error("element broke");
  };
  // Two renders give two logged errors, but no prompt box and one status-bar message.
  render_full();
  render_full();
  EXPECT_TRUE(prompts.log.empty());
  EXPECT_TRUE(window->statusBar()->currentMessage().contains(QStringLiteral("element broke")));
  const QString log = QString::fromUtf8(karvel::testing::read_file(kEdgeFlipLog));
  EXPECT_EQ(log.count(QStringLiteral("[PAINT][ERR]")), 2);
  EXPECT_TRUE(log.contains(QStringLiteral("element broke")));
}

// Number of dots drawn: connected groups of dark pixels.
int count_dots(const QImage& image) {
  const int w = image.width();
  const int h = image.height();
  std::vector<char> seen(static_cast<std::size_t>(w) * h, 0);
  auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 200 && qAlpha(image.pixel(x, y)) > 0; };
  int dots = 0;
  std::vector<QPoint> stack;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Skips pixels already claimed by an earlier dot, and light or transparent ones.
      if (seen[y * w + x] || !dark(x, y)) continue;
      ++dots;
      stack = {QPoint(x, y)};
      // Marks a pixel when it is pushed, so each pixel enters the stack at most once.
      seen[y * w + x] = 1;
      while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
          const QPoint q = p + d;
          // Checks the bounds before indexing `seen` or reading the pixel.
          if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h || seen[q.y() * w + q.x()] || !dark(q.x(), q.y()))
            continue;
          seen[q.y() * w + q.x()] = 1;
          stack.push_back(q);
        }
      }
    }
  return dots;
}

TEST_F(PaintTest, MovingViewThinsThePointsAboveFifteenHundred) {
  // Names are switched off so no label text adds dark groups to the count.
  set_toggle("action_point_name", false);
  const struct {
    int count;
    int moving;
  } cases[] = {{1500, 1500}, {1501, 1501}, {3000, 1500}, {4500, 1500}};
  for (const auto& c : cases) {
    window->model.points.clear();
    // Lays points in columns of 75 spaced 10 apart: i = 76 gives (10, 10), and 1500 points fill 20
    // columns.
    for (int i = 0; i < c.count; ++i) add_point(10.0 * (i / 75), 10.0 * (i % 75));
    canvas->_begin_interaction();
    EXPECT_EQ(count_dots(render_full()), c.moving) << c.count;
    // Ending the interaction brings back every point as its own dot.
    canvas->_end_interaction();
    EXPECT_EQ(count_dots(render_full()), c.count) << c.count;
  }
}

TEST(PointLabelTest, PartsFollowTheTogglesAndSizeFollowsTheScale) {
  // Point named "17" with height 12.5 and an empty annotation.
  Point p(QStringLiteral("17"), 0.0, 0.0, 12.5, QString());
  const struct {
    bool name, height, desc;
    const char* text;
  } cases[] = {{false, true, false, "12.50"},
               {true, true, false, "17 | 12.50"},
               {false, false, true, ""},
               {true, false, false, "17"}};
  // Parts are joined with " | " and the height has two decimals. Only the description on, with an
  // empty annotation, gives "".
  for (const auto& c : cases) EXPECT_EQ(point_label_text(p, c.name, c.height, c.desc), QString::fromUtf8(c.text));
  p.annotation = QStringLiteral("well");
  EXPECT_EQ(point_label_text(p, true, true, true), QStringLiteral("17 | 12.50 | well"));

  // At 1000 and 4.0 the font is 6 px with offsets 4 and 2; at 100.0 it is 64 px with offsets 96
  // and 48.
  const PointLabelLayout small = point_label_layout(1000.0, 4.0);
  EXPECT_EQ(mark_font(small.font_px, true).pixelSize(), 6);
  EXPECT_DOUBLE_EQ(small.dx, 4.0);
  EXPECT_DOUBLE_EQ(small.dy, 2.0);
  const PointLabelLayout large = point_label_layout(1000.0, 100.0);
  EXPECT_EQ(mark_font(large.font_px, true).pixelSize(), 64);
  EXPECT_DOUBLE_EQ(large.dx, 96.0);
  EXPECT_DOUBLE_EQ(large.dy, 48.0);
  // With false, 2.5 comes out as 4 px.
  EXPECT_EQ(mark_font(2.5, false).pixelSize(), 4);
  EXPECT_EQ(mark_font(6.5, false).pixelSize(), 6);  // a tie goes to the even size
}

TEST_F(PaintTest, BackgroundAndFillFollowTheTheme) {
  // In the light theme the background is pure white, but the fill colour is 254 grey, one step off
  // white. In the dark theme both are 30 grey.
  EXPECT_EQ(render_full().pixelColor(5, 5), QColor(255, 255, 255));
  EXPECT_EQ(canvas->_get_fill_color(), QColor(254, 254, 254));
  window->is_dark_theme = true;
  EXPECT_EQ(render_full().pixelColor(5, 5), QColor(30, 30, 30));
  EXPECT_EQ(canvas->_get_fill_color(), QColor(30, 30, 30));
}

}  // namespace

namespace {

// The small repaint path: a tiny update at rest shows only the scene picture
// and the software cross; a larger one, or one while the view moves, is full.
TEST_F(PaintTest, TinyUpdatesAtRestComeFromTheScenePicture) {
  add_point(0.0, 0.0);
  add_point(100.0, 100.0);
  // Screen position of the second point; the tiny region is built around it.
  const QPoint point = canvas->point_transform()->to_screen(100.0, 100.0).toPoint();
  // The cursor sits 20 px off on both axes, so the cross does not cover the point's pixels.
  canvas->mouse_position = point + QPoint(20, 20);
  // Renders only `rect` into a transparent image the widget's size, at the region's own place.
  auto paint_region = [&](const QRect& rect) {
    QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    canvas->render(&image, rect.topLeft(), QRegion(rect));
    return image;
  };
  // A 150 × 150 square around the point, 22500 pixels.
  const QRect square(point - QPoint(75, 75), QSize(150, 150));
  // True if any near-black, fully opaque pixel (gray below 60) lies in `around`.
  auto inked = [](const QImage& image, const QRect& around) {
    for (int y = around.top(); y <= around.bottom(); ++y)
      for (int x = around.left(); x <= around.right(); ++x)
        if (qGray(image.pixel(x, y)) < 60 && qAlpha(image.pixel(x, y)) == 255) return true;
    return false;
  };
  // A 5 × 5 box centred on the point.
  const QRect at_point(point - QPoint(2, 2), QSize(5, 5));
  // The image's pixels are the widget's: the region is drawn at its own place.
  const QImage small = paint_region(square);
  // The tiny update at rest shows the scene picture, which leaves the point's spot without ink.
  EXPECT_FALSE(inked(small, at_point));
  // 10 px right of the cursor lies on the software cross, drawn in (0, 200, 0) green.
  EXPECT_EQ(small.pixelColor(canvas->mouse_position + QPoint(10, 0)), QColor(0, 200, 0));

  // 181 × 100 is fewer pixels (18100) than the square, yet this region is painted in full, point
  // included.
  const QRect wide(point - QPoint(90, 50), QSize(181, 100));
  EXPECT_TRUE(inked(paint_region(wide), at_point));

  canvas->_begin_interaction();
  // While the view moves, the same square is also painted in full.
  EXPECT_TRUE(inked(paint_region(square), at_point));
}

}  // namespace
