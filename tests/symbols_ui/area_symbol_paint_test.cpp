// Area symbols on the canvas: where and in what colour each kind's motif
// lands, the landslide mask, the ground kinds in screen space, the cache
// and the decided limits (node cap, boulders without their file, dashes).
#include "symbols/ui/area_symbol_paint.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStatusBar>
#include <memory>

#include "app/main_window.h"
#include "canvas/drawing_widget.h"
#include "core/app_paths.h"
#include "core/prompts.h"
#include "symbols/pattern_files.h"

namespace karvel::testing {
namespace {

const QColor kWhite(255, 255, 255);
const QColor kDark(30, 30, 30);

int colour_distance(QColor a, QColor b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

class AreaSymbolPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(&prompts);
    canvas = window->drawing_widget;
    canvas->resize(800, 600);
    // The settings file keeps the theme an earlier test switched to; these
    // probes are for the light one.
    if (window->is_dark_theme) window->toggle_theme();
    install_area_symbol_drawing(*canvas);
    set_toggle("action_symbols", true);
    set_toggle("action_contours", true);
    set_toggle("action_points", false);  // no markers or labels over the probes
    remove_pattern_files();
  }
  void TearDown() override {
    remove_pattern_files();
    window->history.clear();
    window.reset();
  }

  PlanModel& model() { return window->model; }
  Point* add_point(double east, double north) {
    Point* p = model().new_point(QString::number(model().points.size() + 1), north, east, 0.0);
    model().points.push_back(p);
    model().touch(ModelList::points);
    return p;
  }
  // A square survey of `side` metres, and an off-grid point south-west of
  // it so that lines do not fall on pixel boundaries. Its corners are the
  // outline of the areas.
  std::vector<Point*> square_survey(double side) {
    add_point(-0.37, -0.29);
    return {add_point(0, 0), add_point(side, 0), add_point(side, side), add_point(0, side)};
  }
  void add_area(AreaKind kind, const std::vector<Point*>& outline) {
    model().areas(kind).push_back(AreaSymbol{outline, {}});
    model().touch(ModelList::area_symbols);
  }
  void set_toggle(const char* name, bool on) {
    QAction* a = window->findChild<QAction*>(QString::fromUtf8(name));
    ASSERT_NE(a, nullptr) << name;
    a->setChecked(on);
  }
  QImage render() {
    QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    canvas->render(&image);
    return image;
  }
  QPointF scene(double east, double north) { return canvas->_build_scene_state().to_screen_coords(east, north); }
  QPointF screen(double east, double north) { return canvas->point_transform()->to_screen(east, north); }

  // Whether a pixel within one of `at` is nearer `ink` than `ground`.
  static bool ink_near(const QImage& image, QPointF at, QColor ink, QColor ground) {
    const QPoint c(static_cast<int>(at.x()), static_cast<int>(at.y()));
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const QColor px = image.pixelColor(c + QPoint(dx, dy));
        if (colour_distance(px, ink) < colour_distance(px, ground)) return true;
      }
    return false;
  }
  // Whether every pixel within two of `at` is the ground colour.
  static bool clear_at(const QImage& image, QPointF at, QColor ground) {
    const QPoint c(static_cast<int>(at.x()), static_cast<int>(at.y()));
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (colour_distance(image.pixelColor(c + QPoint(dx, dy)), ground) > 6) return false;
    return true;
  }
  // Pixels in the screen rectangle nearer `colour` than `ground`.
  static int count_colour(const QImage& image, QRectF area, QColor colour, QColor ground) {
    int n = 0;
    const QRect r = area.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QColor px = image.pixelColor(x, y);
        if (colour_distance(px, colour) < colour_distance(px, ground)) ++n;
      }
    return n;
  }
  QString status() const { return window->statusBar_->currentMessage(); }
  void copy_pattern_file(const char* name) {
    QFile::copy(QDir(QStringLiteral(KARVEL_SOURCE_DIR "/resources")).filePath(QString::fromUtf8(name)),
                QDir(AppPaths::program_dir()).filePath(QString::fromUtf8(name)));
  }
  void remove_pattern_files() {
    for (const char* name : {kReedPatternFile, kBoulderPatternFile})
      QFile::remove(QDir(AppPaths::program_dir()).filePath(QString::fromUtf8(name)));
  }

  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  DrawingWidget* canvas = nullptr;
};

// At 1:500 over a 10 m square: for each kind one point on its motif and one
// beside it that must stay clear (worked out from each kind's grid and
// motif at k = 0.5).
TEST_F(AreaSymbolPaintTest, EachPlainKindDrawsItsMotifWhereItBelongs) {
  struct Case {
    AreaKind kind;
    Vec2 ink;
    Vec2 clear;
  };
  const double lawn_x = 10.0 / 1.5 * 0.5;
  const std::vector<Case> cases{
      {AreaKind::forest, {4.5, 3}, {4, 3}},                    // circle r 0.5 about (4, 3)
      {AreaKind::sparse_forest, {4.6, 2.5}, {3.4, 2.5}},       // the tick east along its bottom
      {AreaKind::forest_regrowth, {3.2, 4.5}, {3, 4.5}},       // r 0.2 about (3, 4.5)
      {AreaKind::garden, {3.375, 3}, {3, 3}},                  // r 0.375 about (3, 3)
      {AreaKind::windfall, {4.2, 6}, {3.7, 6.6}},              // bar of (4, 6), under its slant
      {AreaKind::clearcut, {3.55, 6.4}, {4.3, 6.6}},           // the upright at the west end
      {AreaKind::grass, {3.4, 3.1}, {3.2, 3.1}},               // second stroke of (3, 3)
      {AreaKind::tall_grass, {3.8, 3.3}, {3.6, 3.3}},          // third stroke of (3, 3)
      {AreaKind::reed, {3, 3.33}, {3, 3.55}},                  // the middle blade, short of its tip
      {AreaKind::bush, {5.587, 2.375}, {5, 2.5}},              // filled dot at -12 degrees; open centre
      {AreaKind::lawn, {lawn_x + 0.15, 2.76}, {lawn_x, 2.9}},  // the east stroke; between the strokes
      {AreaKind::bog, {5.9, 3.5}, {5.9, 3.0}},                 // the long bar reaches, the middle one not
      {AreaKind::stone, {2.941, 2.778}, {1.61, 3.32}},         // centroid of the fourth tile triangle
  };
  copy_pattern_file(kReedPatternFile);
  model().survey_scale = QStringLiteral("500");
  const std::vector<Point*> outline = square_survey(10);
  for (const Case& c : cases) {
    for (auto& list : model().area_lists) list.clear();
    add_area(c.kind, outline);
    const QImage image = render();
    const QColor ink = c.kind == AreaKind::bog ? QColor(0, 128, 0) : QColor(0, 0, 0);
    EXPECT_TRUE(ink_near(image, scene(c.ink.x, c.ink.y), ink, kWhite)) << area_kind_word(c.kind);
    EXPECT_TRUE(clear_at(image, scene(c.clear.x, c.clear.y), kWhite)) << area_kind_word(c.kind);
    // The dashed outline runs along the south side.
    EXPECT_GT(count_colour(image, QRectF(scene(1, 0) - QPointF(0, 1), scene(9, 0) + QPointF(0, 1)), ink, kWhite), 100)
        << area_kind_word(c.kind);
  }
}

// Zoomed in, an area is drawn only near the view; a tree whose centre lies
// just beyond the view's east edge still shows the part of its circle that
// reaches in.
TEST_F(AreaSymbolPaintTest, PartlyVisibleAreaKeepsMotifsAtTheViewEdge) {
  model().survey_scale = QStringLiteral("500");
  const std::vector<Point*> outline = square_survey(10);
  add_area(AreaKind::forest, outline);
  canvas->zoom_factor = 3.0;
  const SceneState zoomed = canvas->_build_scene_state();
  // The view's east edge at 7.7 m, the tree at (8, 6) halfway up.
  canvas->offset_x = zoomed.width - zoomed.padding - (7.7 - zoomed.min_east) * zoomed.scale;
  canvas->offset_y = zoomed.height / 2.0 - zoomed.padding - (6.0 - zoomed.min_north) * zoomed.scale;
  const QImage image = render();
  const QPointF west_of_ring = scene(7.5, 6);
  ASSERT_LT(west_of_ring.x(), zoomed.width - 10);
  ASSERT_GT(scene(8, 6).x(), zoomed.width);
  EXPECT_TRUE(ink_near(image, west_of_ring, QColor(0, 0, 0), kWhite));
  EXPECT_TRUE(clear_at(image, scene(7.3, 6), kWhite));
}

TEST_F(AreaSymbolPaintTest, DarkThemeColours) {
  struct Case {
    AreaKind kind;
    Vec2 ink;
    QColor colour;
  };
  const std::vector<Case> cases{
      {AreaKind::forest, {4.5, 3}, QColor(200, 200, 200)},
      {AreaKind::stone, {2.941, 2.778}, QColor(200, 200, 200)},
      {AreaKind::bog, {5.9, 3.5}, QColor(0, 128, 0)},
  };
  window->is_dark_theme = true;
  model().survey_scale = QStringLiteral("500");
  const std::vector<Point*> outline = square_survey(10);
  for (const Case& c : cases) {
    for (auto& list : model().area_lists) list.clear();
    add_area(c.kind, outline);
    const QImage image = render();
    EXPECT_TRUE(ink_near(image, scene(c.ink.x, c.ink.y), c.colour, kDark)) << area_kind_word(c.kind);
    EXPECT_FALSE(ink_near(image, scene(c.ink.x, c.ink.y), QColor(0, 0, 0), kDark)) << area_kind_word(c.kind);
  }
}

// Gravel at 1:1000: the nodes are numbered in walk order inside the
// outline, the n-th triangle turned 25 degrees clockwise per number. Node
// 2 is (5, 2.5), turned 50 degrees: a point along its turned axis is
// brown, its mirror across the north line is not.
TEST_F(AreaSymbolPaintTest, GravelTrianglesTurnClockwisePerNode) {
  const std::vector<Point*> outline = square_survey(10);
  add_area(AreaKind::gravel, outline);
  for (bool dark : {false, true}) {
    window->is_dark_theme = dark;
    const QColor brown = dark ? QColor(200, 150, 100) : QColor(139, 69, 19);
    const QColor ground = dark ? kDark : kWhite;
    const QImage image = render();
    const double a = 50 * M_PI / 180;
    EXPECT_TRUE(ink_near(image, screen(5 + 0.35 * std::sin(a), 2.5 + 0.35 * std::cos(a)), brown, ground));
    EXPECT_TRUE(clear_at(image, screen(5 - 0.35 * std::sin(a), 2.5 + 0.35 * std::cos(a)), ground));
    // Node 3, (5, 7.5), turned 75 degrees.
    const double b = 75 * M_PI / 180;
    EXPECT_TRUE(ink_near(image, screen(5 + 0.35 * std::sin(b), 7.5 + 0.35 * std::cos(b)), brown, ground));
    EXPECT_TRUE(clear_at(image, screen(5, 7.5 + 0.35), ground));  // where it would point unturned
    // Nothing outside the outline: the triangles at its nodes are clipped.
    EXPECT_EQ(count_colour(image, QRectF(screen(-0.3, -0.25), screen(-0.05, 10)).normalized(), brown, ground), 0);
  }
}

// Without a readable boulder file the areas still show their dashed
// outline; with it, boulders fill the inside.
TEST_F(AreaSymbolPaintTest, BoulderOutlineShowsWithoutItsFile) {
  const std::vector<Point*> outline = square_survey(10);
  add_area(AreaKind::boulder, outline);
  const QColor brown(120, 72, 0);
  const QRectF inside = QRectF(screen(0.3, 9.7), screen(9.7, 0.3)).normalized();
  const QRectF south_edge = QRectF(screen(0.5, 0) - QPointF(0, 1), screen(9.5, 0) + QPointF(0, 1));
  QImage image = render();
  EXPECT_GT(count_colour(image, south_edge, brown, kWhite), 100);
  EXPECT_EQ(count_colour(image, inside, brown, kWhite), 0);
  copy_pattern_file(kBoulderPatternFile);
  canvas->update();
  image = render();
  EXPECT_GT(count_colour(image, south_edge, brown, kWhite), 100);
  EXPECT_GT(count_colour(image, inside, brown, kWhite), 2000);
}

TEST_F(AreaSymbolPaintTest, TalusCirclesComeFromTheRecord) {
  const std::vector<Point*> outline = square_survey(10);
  model().areas(AreaKind::talus).push_back(AreaSymbol{outline, {{3, 4, 0.5}, {9.9, 5, 0.5}}});
  model().touch(ModelList::area_symbols);
  const QImage image = render();
  const QColor brown(139, 69, 19);
  EXPECT_TRUE(ink_near(image, screen(3, 4), brown, kWhite));
  EXPECT_TRUE(ink_near(image, screen(3.4, 4), brown, kWhite));
  EXPECT_TRUE(clear_at(image, screen(3.6, 4), kWhite));
  // The circle across the east side is cut at it.
  EXPECT_TRUE(ink_near(image, screen(9.7, 5), brown, kWhite));
  EXPECT_TRUE(clear_at(image, screen(10.25, 5), kWhite));
}

// The landslide hides what lies beneath it and carries the contours on
// through it as dashes of their own colour; without the contour layer it
// shows the mask alone.
TEST_F(AreaSymbolPaintTest, LandslideMasksAndRedrawsContoursDashed) {
  const std::vector<Point*> outline = square_survey(10);
  ElevationContour level;
  level.elevation = 1.0;
  level.polylines = {{{-0.3, 5.0}, {10.5, 5.0}}};
  model().elevation_contours = {level};
  model().touch(ModelList::elevation_contours);
  add_area(AreaKind::landslide, outline);
  const QColor contour(160, 100, 40);
  const QRectF row = QRectF(scene(1, 5) - QPointF(0, 1), scene(9, 5) + QPointF(0, 1));
  for (bool dark : {false, true}) {
    window->is_dark_theme = dark;
    const QColor mask = dark ? QColor(30, 30, 30) : QColor(254, 254, 254);
    set_toggle("action_contours", true);
    QImage image = render();
    EXPECT_EQ(image.pixelColor(scene(5, 2).toPoint()), mask);
    const int dashed = count_colour(image, row, contour, mask);
    int gaps = 0;  // columns of the row where the contour is not drawn
    for (int x = static_cast<int>(row.left()); x < static_cast<int>(row.right()); ++x)
      gaps += count_colour(image, QRectF(x, row.top(), 1, row.height()), contour, mask) == 0;
    EXPECT_GT(dashed, 50) << dark;
    EXPECT_GT(gaps, 50) << dark;  // a solid line would leave no mask in its row
    // West of the area the contour is drawn whole.
    EXPECT_TRUE(ink_near(image, scene(-0.2, 5), contour, dark ? kDark : kWhite));

    set_toggle("action_contours", false);
    image = render();
    EXPECT_EQ(count_colour(image, row, contour, mask), 0) << dark;
  }
}

// Far out, a ground-sized dash is a fraction of a pixel: it is drawn one
// pixel long instead.
TEST_F(AreaSymbolPaintTest, DashesAndGapsAreAtLeastOnePixel) {
  struct Case {
    double metres, ppm, px;
  };
  for (const Case& c : std::vector<Case>{{1, 50, 50}, {1, 1, 1}, {1, 0.01, 1}, {0.0005, 1, 1}, {0, 5, 1}})
    EXPECT_DOUBLE_EQ(ground_dash_px(c.metres, c.ppm), c.px) << c.metres << " m at " << c.ppm;
}

// Below 1:1 the pattern would have billions of nodes: the area shows its
// outline only and the status bar says why.
TEST_F(AreaSymbolPaintTest, TinyScaleShowsOutlineOnlyWithAMessage) {
  model().survey_scale = QStringLiteral("0.5");
  const std::vector<Point*> outline = square_survey(100);
  for (AreaKind kind : {AreaKind::forest, AreaKind::gravel}) {
    for (auto& list : model().area_lists) list.clear();
    window->statusBar_->clearMessage();
    add_area(kind, outline);
    const QImage image = render();
    const QColor ink = kind == AreaKind::forest ? QColor(0, 0, 0) : QColor(139, 69, 19);
    EXPECT_EQ(status(), too_dense_message(window->context())) << area_kind_word(kind);
    EXPECT_GT(count_colour(image, QRectF(screen(5, 0) - QPointF(0, 1), screen(95, 0) + QPointF(0, 1)), ink, kWhite),
              50);
    EXPECT_EQ(count_colour(image, QRectF(screen(2, 98), screen(98, 2)).normalized(), ink, kWhite), 0);
  }
  // A small area at that scale keeps its pattern and no message.
  for (auto& list : model().area_lists) list.clear();
  model().points.clear();
  window->statusBar_->clearMessage();
  const std::vector<Point*> small = square_survey(0.1);
  add_area(AreaKind::forest, small);
  render();
  EXPECT_TRUE(status().isEmpty());
  EXPECT_FALSE(area_symbol_cache(*canvas, AreaKind::forest).areas.at(0).trees.empty());
}

TEST_F(AreaSymbolPaintTest, CacheRebuildsOnlyWhenItsKeyMoves) {
  const std::vector<Point*> outline = square_survey(10);
  add_area(AreaKind::forest, outline);
  const LayerCache<std::any>& slot = canvas->_layer_caches.areas[static_cast<std::size_t>(AreaKind::forest)];
  render();
  render();
  EXPECT_EQ(slot.builds(), 1u);
  canvas->zoom_factor = 3.0;  // a view change needs no rebuild
  render();
  EXPECT_EQ(slot.builds(), 1u);
  model().survey_scale = QStringLiteral("1000.0");  // same number, other text
  render();
  EXPECT_EQ(slot.builds(), 2u);
  model().touch(ModelList::area_symbols);
  render();
  EXPECT_EQ(slot.builds(), 3u);
  // Three-point outlines only; an entry per area in list order.
  add_area(AreaKind::forest, {outline[0], outline[1]});
  add_area(AreaKind::forest, {outline[1], outline[2], outline[3]});
  EXPECT_EQ(area_symbol_cache(*canvas, AreaKind::forest).areas.size(), 2u);
  EXPECT_EQ(area_symbol_cache(*canvas, AreaKind::forest).areas[1].contour.front(), (Vec2{10, 0}));
  // An emptied list drops the slot.
  model().areas(AreaKind::forest).clear();
  model().touch(ModelList::area_symbols);
  EXPECT_TRUE(area_symbol_cache(*canvas, AreaKind::forest).areas.empty());
  EXPECT_FALSE(slot.handle());
}

// Every kind leaves the painter's transform and clip as it found them.
TEST_F(AreaSymbolPaintTest, HooksRestoreThePainter) {
  copy_pattern_file(kBoulderPatternFile);
  copy_pattern_file(kReedPatternFile);
  const std::vector<Point*> outline = square_survey(10);
  for (int i = 0; i < kAreaKindCount; ++i) {
    const AreaKind kind = static_cast<AreaKind>(i);
    model().areas(kind).push_back(AreaSymbol{outline, {{5, 5, 1}}});
  }
  model().touch(ModelList::area_symbols);
  QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  const SceneState state = canvas->_build_scene_state();
  const PaintContext ctx{painter, state, false, false, 1000.0, canvas->_get_points_bounds()};
  for (int i = 0; i < kAreaKindCount; ++i) {
    const AreaKind kind = static_cast<AreaKind>(i);
    ASSERT_TRUE(canvas->hooks.area_symbol(kind)) << area_kind_word(kind);
    canvas->hooks.area_symbol(kind)(ctx);
    EXPECT_TRUE(painter.worldTransform().isIdentity()) << area_kind_word(kind);
    EXPECT_FALSE(painter.hasClipping()) << area_kind_word(kind);
  }
}

}  // namespace
}  // namespace karvel::testing
