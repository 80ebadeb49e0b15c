// The canvas after local TIN edits, their undos and redos: the TIN edges,
// their raster, the contour paths, the contour raster and the point raster
// follow each edit in place, and what is drawn is, pixel for pixel, what a
// canvas that builds everything afresh draws.
#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "app/main_window.h"
#include "cad_tools/point_commands.h"
#include "canvas/drawing_widget.h"
#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/ui/contour_canvas.h"
#include "core/point_change.h"
#include "core/prompts.h"
#include "surface/qhull_delaunay.h"
#include "surface/surface_fixtures.h"
#include "surface/ui/edge_flip_tool.h"
#include "test_support.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

constexpr double kExtent = 200.0;

class CanvasLocalEditsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(&prompts);
    canvas = window->drawing_widget;
    canvas->resize(800, 600);
    PlanModel& m = model();
    // About 1,500 points on a rolling surface: some 3,000 triangles and
    // contours every 0.5 m, index contours every 2.5 m.
    std::uniform_real_distribution<double> u(0.0, kExtent);
    std::vector<Vec2> coords;
    for (int i = 0; i < 1500; ++i) {
      const double e = u(rng), n = u(rng);
      add_point(m, QString::number(i + 1), e, n, height_at(e, n));
      if (i % 7 == 0) m.points.back()->annotation = QStringLiteral("колодец");
      coords.push_back({e, n});
    }
    m.touch(ModelList::points);
    for (const IndexTriangle& t : qhull_delaunay(coords, QStringLiteral("QJ")))
      m.tin_triangles.emplace_back(m.points[t[0]], m.points[t[1]], m.points[t[2]]);
    m.touch(ModelList::tin_triangles);
    m.contour_height = QStringLiteral("0.5");
    m.thick_contour_step = QStringLiteral("2.5");
    m.elevation_contours = generate_elevation_contours(m.tin_triangles, 0.5);
    apply_index_flags(m.elevation_contours, 2.5);
    m.touch(ModelList::elevation_contours);
    // Every label part on: a height edit changes the label, a long one
    // reaches over its neighbours.
    for (const char* toggle : {"action_point_name", "action_point_height", "action_point_desc"})
      window->action(QString::fromLatin1(toggle))->setChecked(true);
    canvas->fit_to_content();
    canvas->_end_interaction();

    // The reference: a canvas of the same window that follows nothing (no
    // journal, no index), so it builds the edges, the paths and both
    // rasters afresh for every change.
    reference = std::make_unique<DrawingWidget>(window->context());
    reference->resize(canvas->size());
    install_contour_canvas(*reference);
  }
  void TearDown() override {
    reference.reset();
    window->history.clear();
    window.reset();
  }

  static double height_at(double e, double n) { return 10.0 + 3.0 * std::sin(e / 23.0) + 2.0 * std::cos(n / 17.0); }
  PlanModel& model() { return window->model; }

  QImage render(DrawingWidget& c) {
    c.zoom_factor = canvas->zoom_factor;
    c.offset_x = canvas->offset_x;
    c.offset_y = canvas->offset_y;
    QImage image(c.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    c.render(&image);
    return image;
  }
  // Pixels where the canvas differs from the reference.
  int differences() {
    const QImage shown = render(*canvas);
    reference->_invalidate_layer_caches();
    const QImage fresh = render(*reference);
    if (shown.size() != fresh.size()) return -1;
    int n = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) n += shown.pixel(x, y) != fresh.pixel(x, y);
    return n;
  }

  // Zooms in on the middle of the plan (an eighth of the view across), so
  // that contour segments are many pixels long, and keeps the edits there.
  void zoom_in_on_the_middle() {
    const int w = canvas->width(), h = canvas->height();
    canvas->zoom_to_screen_rect(QRect(w * 7 / 16, h * 7 / 16, w / 8, h / 8));
    canvas->_end_interaction();
    const std::optional<NorthEast> a = canvas->screen_to_world_coordinates(QPointF(0.0, 0.0));
    const std::optional<NorthEast> b = canvas->screen_to_world_coordinates(QPointF(w, h));
    ASSERT_TRUE(a && b);
    edit_area = {std::min(a->east, b->east), std::max(a->east, b->east), std::min(a->north, b->north),
                 std::max(a->north, b->north)};
  }

  // A survey point that is a TIN vertex in the edit area.
  Point* inner_vertex() {
    const std::vector<TinTriangle>& tin = model().tin_triangles;
    std::uniform_int_distribution<std::size_t> pick(0, tin.size() - 1);
    for (;;) {
      Point* p = tin[pick(rng)].v[pick(rng) % 3];
      if (p->east > edit_area[0] && p->east < edit_area[1] && p->north > edit_area[2] && p->north < edit_area[3])
        return p;
    }
  }
  bool insert() {
    std::uniform_real_distribution<double> ue(edit_area[0], edit_area[1]), un(edit_area[2], edit_area[3]);
    const double e = ue(rng), n = un(rng);
    Point* p = model().new_point(QStringLiteral("new"), n, e, height_at(e, n) + 1.5);
    return window->execute_command(std::make_unique<CreatePointCommand>(model(), p));
  }
  bool edit_height() {
    Point* p = inner_vertex();
    return window->execute_command(std::make_unique<EditPointHeightCommand>(model(), p, p->height + 1.3));
  }
  bool remove() {
    return window->execute_command(
        std::make_unique<DeleteSelectedPointsCommand>(model(), std::vector<Point*>{inner_vertex()}));
  }
  // Flips the shared edge of a random pair of neighbouring triangles whose
  // quadrilateral is convex, one corner in the edit area, as the edge
  // tool's confirm does.
  bool flip() {
    auto* tool = canvas->tool_as<EdgeFlipTool>(ToolMode::edit_edge_mode);
    const std::vector<TinTriangle>& tin = model().tin_triangles;
    std::uniform_int_distribution<std::size_t> pick(0, tin.size() - 1);
    for (int attempt = 0; attempt < 2000; ++attempt) {
      const std::size_t i1 = pick(rng);
      const TinTriangle& t1 = tin[i1];
      const Point* a = t1.a();
      if (!(a->east > edit_area[0] && a->east < edit_area[1] && a->north > edit_area[2] && a->north < edit_area[3]))
        continue;
      for (std::size_t i2 = 0; i2 < tin.size(); ++i2) {
        if (i2 == i1) continue;
        for (int k = 0; k < 3; ++k) {
          Point* p1 = t1.v[k];
          Point* p2 = t1.v[(k + 1) % 3];
          const auto& v = tin[i2].v;
          const bool shares = std::count(v.begin(), v.end(), p1) == 1 && std::count(v.begin(), v.end(), p2) == 1;
          if (!shares) continue;
          EdgePreview e;
          e.p1 = p1;
          e.p2 = p2;
          e.i1 = i1;
          e.i2 = i2;
          e.opp1 = t1.v[(k + 2) % 3];
          for (Point* q : v)
            if (q != p1 && q != p2) e.opp2 = q;
          e.t1 = t1;
          e.t2 = tin[i2];
          if (!EdgeFlipTool::convex(e)) continue;
          const std::size_t before = window->history.undo_stack.size();
          tool->preview = e;
          tool->apply_flip();
          return window->history.undo_stack.size() > before;
        }
      }
    }
    return false;
  }

  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  DrawingWidget* canvas = nullptr;
  std::unique_ptr<DrawingWidget> reference;
  std::mt19937_64 rng{41};
  // Where the edits go: east from, to, north from, to (away from the hull).
  std::array<double, 4> edit_area{0.1 * kExtent, 0.9 * kExtent, 0.1 * kExtent, 0.9 * kExtent};
};

struct EditKind {
  const char* name;
  std::function<bool()> run;
};

// Random edits, undos and redos, each followed by a paint compared with the
// reference's; the canvas must have followed the edits (patched its
// rasters, not redrawn them) for the comparison to mean anything. A
// contour line rewritten in part is drawn again only where it changed,
// also where its whole box spans the view; zoomed in, its segments are
// longer than the margin drawn again around a change.
TEST_F(CanvasLocalEditsTest, EveryEditUndoAndRedoPaintsWhatAFreshCanvasPaints) {
  const std::vector<EditKind> kinds{
      {"insert", [this] { return insert(); }},
      {"height edit", [this] { return edit_height(); }},
      {"removal", [this] { return remove(); }},
      {"flip", [this] { return flip(); }},
      {"undo", [this] { return window->history.undo_last_action(); }},
      {"redo", [this] { return window->history.redo_last_action(); }},
  };
  for (const bool zoomed : {false, true}) {
    SCOPED_TRACE(zoomed ? "zoomed in" : "whole plan");
    if (zoomed) zoom_in_on_the_middle();
    ASSERT_EQ(differences(), 0);
    const DrawingWidget::RasterDraws start = canvas->raster_draws();
    std::vector<int> done(kinds.size(), 0);
    std::uniform_int_distribution<std::size_t> choose(0, kinds.size() - 1);
    for (int step = 0; step < 48; ++step) {
      const std::size_t k = step < static_cast<int>(kinds.size()) ? static_cast<std::size_t>(step) : choose(rng);
      if (!kinds[k].run()) continue;
      ++done[k];
      ASSERT_EQ(differences(), 0) << "step " << step << ": " << kinds[k].name;
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) EXPECT_GT(done[k], 0) << kinds[k].name;
    // No raster was drawn whole again.
    const DrawingWidget::RasterDraws end = canvas->raster_draws();
    EXPECT_EQ(end.tin, start.tin);
    EXPECT_EQ(end.points, start.points);
    EXPECT_EQ(end.contours, start.contours);
    EXPECT_GT(end.point_patches - start.point_patches, 12);
    EXPECT_GT(end.tin_patches - start.tin_patches, 12);
    // An edit whose triangles no level crosses leaves the contours as they
    // are: fewer of the steps patch the contour raster.
    EXPECT_GT(end.contour_patches - start.contour_patches, 8);
  }
  EXPECT_GT(canvas->_layer_caches.tin_edges.follows(), 24u);
}

// The canvas drops its caches between an edit and the next: it builds
// afresh once and follows the edits after that again.
TEST_F(CanvasLocalEditsTest, AnEditAfterTheCachesWereDroppedIsFollowedFromTheRebuild) {
  ASSERT_TRUE(insert());
  ASSERT_EQ(differences(), 0);
  ASSERT_TRUE(insert());
  canvas->_invalidate_layer_caches();
  ASSERT_TRUE(window->history.undo_last_action());  // the second insert's TIN edit, unseen by the canvas
  EXPECT_EQ(differences(), 0);
  const DrawingWidget::RasterDraws rebuilt = canvas->raster_draws();
  const std::size_t follows = canvas->_layer_caches.tin_edges.follows();
  ASSERT_TRUE(remove());
  EXPECT_EQ(differences(), 0);
  ASSERT_TRUE(window->history.undo_last_action());
  EXPECT_EQ(differences(), 0);
  EXPECT_EQ(canvas->raster_draws().tin, rebuilt.tin);
  EXPECT_EQ(canvas->raster_draws().tin_patches, rebuilt.tin_patches + 2);
  EXPECT_EQ(canvas->raster_draws().points, rebuilt.points);
  // The deletion changed the points; its undo here takes back its TIN edit alone.
  EXPECT_EQ(canvas->raster_draws().point_patches, rebuilt.point_patches + 1);
  EXPECT_GT(canvas->_layer_caches.tin_edges.follows(), follows);
}

// Point commands that move the box of the survey points (and so the whole
// view): the canvas's box follows them as a fresh measurement gives it, and
// what it paints is what a fresh canvas paints.
TEST_F(CanvasLocalEditsTest, PointCommandsThatMoveThePointsBoxKeepItTrue) {
  auto eastmost = [this] {
    return *std::max_element(model().points.begin(), model().points.end(),
                             [](const Point* a, const Point* b) { return a->east < b->east; });
  };
  auto place = [this](double e, double n) {
    Point* p = model().new_point(QStringLiteral("far"), n, e, height_at(e, n));
    return window->execute_command(std::make_unique<CreatePointCommand>(model(), p));
  };
  const std::vector<EditKind> steps{
      {"a point beyond the north-east corner", [&] { return place(1.3 * kExtent, 1.2 * kExtent); }},
      {"its undo", [this] { return window->history.undo_last_action(); }},
      {"the eastmost point deleted",
       [&] {
         return window->execute_command(
             std::make_unique<DeleteSelectedPointsCommand>(model(), std::vector<Point*>{eastmost()}));
       }},
      {"a point beyond the south-west corner", [&] { return place(-0.2 * kExtent, -0.3 * kExtent); }},
      // A stale pick: one of the two points is in no list; its undo must
      // not put it into the box.
      {"a deletion naming a point outside the list",
       [&] {
         Point* stray = model().new_point(QStringLiteral("stray"), 3.0 * kExtent, 3.0 * kExtent, 10.0);
         return window->execute_command(
             std::make_unique<DeleteSelectedPointsCommand>(model(), std::vector<Point*>{stray, inner_vertex()}));
       }},
      {"its undo", [this] { return window->history.undo_last_action(); }},
      // A list changed behind the history's back, with no revision: the
      // length alone tells, and nothing may be followed across it.
      {"the last point dropped without a revision",
       [this] {
         model().points.pop_back();
         return true;
       }},
  };
  ASSERT_EQ(differences(), 0);
  for (const EditKind& step : steps) {
    ASSERT_TRUE(step.run()) << step.name;
    // Take back any TIN edit the command brought, so that the points alone moved.
    while (!window->history.undo_stack.empty() && !dynamic_cast<const ChangesPoints*>(window->history.top_undo()))
      window->history.undo_last_action();
    EXPECT_EQ(differences(), 0) << step.name;
    reference->_invalidate_layer_caches();
    const std::optional<PointBounds> kept = canvas->_get_points_bounds(), fresh = reference->_get_points_bounds();
    ASSERT_TRUE(kept && fresh) << step.name;
    EXPECT_EQ(kept->min_east, fresh->min_east) << step.name;
    EXPECT_EQ(kept->max_east, fresh->max_east) << step.name;
    EXPECT_EQ(kept->min_north, fresh->min_north) << step.name;
    EXPECT_EQ(kept->max_north, fresh->max_north) << step.name;
  }
}

}  // namespace
