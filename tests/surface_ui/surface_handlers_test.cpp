/*
 * Exercises the surface commands through a MainWindow whose prompts are scripted: the automatic
 * boundary, the TIN build with its repeat and undo, the question asked when the constrained
 * triangulation is off, the build failures and their logs, and heights read after a local insert.
 * Each test reads the edge-flip and overlap logs the build writes, so SetUp deletes both files
 * first and a read sees only the current test's record. The answers, menu choices and shown boxes
 * all pass through the ScriptedPrompts member, so a test queues answers before the call that asks.
 */
#include <gtest/gtest.h>

#include <QStatusBar>

#include "app/main_window.h"
#include "cad_tools/point_commands.h"
#include "canvas/drawing_widget.h"
#include "contouring/ui/contour_canvas_state.h"
#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "surface/surface_fixtures.h"
#include "surface/tin_build.h"
#include "surface/tin_heights.h"
#include "surface/triangle_index.h"
#include "surface/ui/surface_module.h"
#include "test_support.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

class SurfaceHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    remove_file(kEdgeFlipLog);
    remove_file(kTinOverlapLog);
    window = std::make_unique<MainWindow>(&prompts);
    window->model.project_name = QStringLiteral("Site");
    window->model.project_folder = QDir::currentPath();
  }
  // The constrained-triangulation switch is set through a free function rather than on the window,
  // so it is turned back on here; otherwise a test that turns it off would leave it off for later
  // tests.
  void TearDown() override { set_constrained_triangulation_available(true); }

  PlanModel& model() { return window->model; }
  QString status() const { return window->statusBar_->currentMessage(); }
  // Builds a side × side grid at 10 m spacing, nudged off an exact lattice by 0.1·r² east and
  // 0.07·c² north, with height r + c and names counting from 1. Example for side 5: row 2, column
  // 3 is named 13 and sits at east 30.4, north 20.63, height 5.
  void grid_points(int side) {
    for (int r = 0; r < side; ++r) {
      for (int c = 0; c < side; ++c)
        add_point(model(), QStringLiteral("%1").arg(r * side + c + 1), c * 10.0 + 0.1 * r * r, r * 10.0 + 0.07 * c * c,
                  r + c);
    }
  }

  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
};

}  // namespace

TEST_F(SurfaceHandlersTest, AutomaticBoundaryThenBuildIsOneUndoStepAndRepeats) {
  grid_points(5);
  create_boundary_automatically(window->context());
  ASSERT_EQ(model().completed_contours.size(), 1u);
  EXPECT_TRUE(prompts.saw_text(
      QStringLiteral("Построен контур по %1 крайним точкам").arg(model().completed_contours[0].size())));
  EXPECT_EQ(window->last_command_id, QStringLiteral("surface.boundary_auto"));

  build_tin_surface(window->context());
  EXPECT_FALSE(model().tin_triangles.empty());
  EXPECT_TRUE(model().project_dirty);
  EXPECT_EQ(status(), QStringLiteral("TIN-поверхность построена. Треугольников: %1. Построено 1 независимых областей.")
                          .arg(model().tin_triangles.size()));
  const QString record = QString::fromUtf8(read_file(kTinOverlapLog));
  EXPECT_TRUE(record.contains(
      QStringLiteral("TIN Build Debug:\n  polygon_library_available: True\n  contour_polygons count: 1\n")));
  EXPECT_TRUE(record.contains(QStringLiteral("constrained_triangulation_available: True")));
  EXPECT_EQ(window->last_command_id, QStringLiteral("surface.build_tin"));

  const std::size_t built = model().tin_triangles.size();
  // The repeat is a second command on the history, so the undo stack now holds the boundary, the
  // first build and the repeated build.
  window->last_command_function();  // Repeat runs the whole build again
  EXPECT_EQ(model().tin_triangles.size(), built);
  // The first undo takes back only the repeated build and leaves the first build's triangles. The
  // second undo empties the TIN but keeps the boundary, so the boundary is its own undo step.
  window->undo_last_action();
  EXPECT_EQ(model().tin_triangles.size(), built);  // the first build's TIN
  window->undo_last_action();
  EXPECT_TRUE(model().tin_triangles.empty());
  EXPECT_EQ(model().completed_contours.size(), 1u);
}

TEST_F(SurfaceHandlersTest, WithoutTheConstrainedTriangulationTheUserIsAsked) {
  set_constrained_triangulation_available(false);
  grid_points(4);
  create_boundary_automatically(window->context());
  // The queued "no" answers the warning question, so the build stops before touching the TIN.
  prompts.answers.push_back(Answer::no);
  build_tin_surface(window->context());
  // A question under a warning sign: going on may cross edges.
  ASSERT_EQ(prompts.of_kind(QStringLiteral("warning_question")).size(), 1u);
  EXPECT_EQ(prompts.of_kind(QStringLiteral("warning_question"))[0].title, QStringLiteral("Библиотеки не установлены"));
  EXPECT_TRUE(model().tin_triangles.empty());

  prompts.answers.push_back(Answer::yes);
  build_tin_surface(window->context());
  // Once the user agrees, the handler falls back to the centroid way. The count is checked against
  // a direct call of that way on the same points and boundary.
  EXPECT_EQ(model().tin_triangles.size(),
            build_tin_triangles(model().points, model().completed_contours, {}, TinWay::centroid).new_triangles.size());
  EXPECT_TRUE(QString::fromUtf8(read_file(kTinOverlapLog))
                  .contains(QStringLiteral("constrained_triangulation_available: False")));

  // Too few points: still asked first, then warned; the build status stays.
  model().points.resize(2);
  prompts.answers.push_back(Answer::yes);
  build_tin_surface(window->context());
  EXPECT_EQ(prompts.of_kind(QStringLiteral("warning_question")).size(), 3u);
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("Недостаточно точек для построения TIN (минимум 3)")));
  EXPECT_EQ(status(), QStringLiteral("Построение TIN-поверхности..."));
}

TEST_F(SurfaceHandlersTest, BuildFailuresChangeNothing) {
  // No boundary.
  grid_points(3);
  build_tin_surface(window->context());
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("Сначала создайте контур поверхности")));

  // A boundary far from every point: nothing inside it.
  PointStore own;
  model().completed_contours.push_back(
      {own.make("a", 900.0, 900.0, 0.0), own.make("b", 900.0, 910.0, 0.0), own.make("c", 910.0, 900.0, 0.0)});
  build_tin_surface(window->context());
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("Не найдено треугольников внутри контуров")));
  EXPECT_FALSE(window->can_undo());

  // Qhull rejects three collinear points under every option string.
  model().points.clear();
  model().completed_contours.clear();
  Point* p = add_point(model(), "p", 0, 0);
  Point* q = add_point(model(), "q", 1, 1);
  Point* s = add_point(model(), "s", 2, 2);
  model().completed_contours.push_back({p, q, s});
  build_tin_surface(window->context());
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("Не удалось построить TIN: qhull отказался от входных данных.")));
  const QStringList log = QString::fromUtf8(read_file(kEdgeFlipLog)).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(log.size(), 7);
  EXPECT_EQ(log[0], QStringLiteral("[TIN][QHULL][FAIL] attempts=6"));
  EXPECT_TRUE(log[2].startsWith(QStringLiteral("  opts=\"Qbbound-last QJ\": ")));
  EXPECT_TRUE(model().tin_triangles.empty());
  // A failed build pushes nothing, so there is still nothing to undo.
  EXPECT_FALSE(window->can_undo());
}

namespace {
// Fails the first box it is asked to show, as a box that cannot be built would.
class FailingOncePrompts : public ScriptedPrompts {
 public:
  void message(QWidget* parent, MessageKind kind, const QString& title, const QString& text) override {
    // Only the first message call throws; failed_ is set before the throw, so every later box goes
    // through to the scripted log.
    if (!failed_) failed_ = true, throw PlanError("no box");
    ScriptedPrompts::message(parent, kind, title, text);
  }

 private:
  bool failed_ = false;
};
}  // namespace

TEST(SurfaceBuildFailure, TheGeneralFailureBoxIsRussianInEveryLanguage) {
  FailingOncePrompts prompts;
  MainWindow window(&prompts);
  window.model.project_name = QStringLiteral("Site");
  window.model.project_folder = QDir::currentPath();
  // The window language is English, yet the critical box that reports the failed warning is
  // checked for the fixed Russian title and text.
  window.language = kLanguageEn;
  for (int i = 0; i < 3; ++i) add_point(window.model, QString::number(i), i, i * i, 1.0);
  // With no boundary the handler shows a warning. That call throws PlanError, and the handler
  // turns the exception into one critical box that carries the exception's text.
  build_tin_surface(window.context());  // no boundary: its warning fails
  ASSERT_EQ(prompts.of_kind(QStringLiteral("critical")).size(), 1u);
  EXPECT_EQ(prompts.of_kind(QStringLiteral("critical"))[0].title, QStringLiteral("Ошибка"));
  EXPECT_EQ(prompts.of_kind(QStringLiteral("critical"))[0].text, QStringLiteral("Не удалось построить TIN: no box"));
}

TEST_F(SurfaceHandlersTest, AutomaticBoundaryRefusals) {
  create_boundary_automatically(window->context());
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("Недостаточно точек для построения контура (минимум 3)")));
  // Three points at one spot meet the count of three but give no outer ring, so the second refusal
  // shows. Neither boundary list is touched.
  for (int i = 0; i < 3; ++i) add_point(model(), QString::number(i), 5, 5);
  create_boundary_automatically(window->context());
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("Не удалось определить внешний контур по точкам")));
  EXPECT_TRUE(model().completed_contours.empty());
  EXPECT_FALSE(model().surface_contours.has_value());
}

// After a point is inserted locally, the canvas's height lookup answers from
// the triangle index the local edits keep, as a scan of the list would,
// without scanning or building a grid of its own.
TEST_F(SurfaceHandlersTest, AfterALocalInsertCanvasHeightsComeFromTheKeptIndex) {
  grid_points(6);
  create_boundary_automatically(window->context());
  build_tin_surface(window->context());
  ASSERT_FALSE(model().tin_triangles.empty());
  DrawingWidget& canvas = *window->drawing_widget;
  ASSERT_TRUE(canvas.hooks.triangle_index);
  // A whole build does not make the index current; only the local edit below does.
  EXPECT_EQ(canvas.hooks.triangle_index()->current(model()), false);  // nothing local yet

  Point* p = model().new_point(QStringLiteral("new"), 21.3, 17.9, 7.5);
  ASSERT_TRUE(window->execute_command(std::make_unique<CreatePointCommand>(model(), p)));
  ASSERT_GT(window->history.undo_stack.size(), 1u);  // the local insert followed
  ASSERT_TRUE(canvas.hooks.triangle_index()->current(model()));

  // The reference lookup scans the triangle list with a grid of its own, built now, against which
  // the canvas lookup is compared.
  TinHeightLookup reference(model());
  reference.build_grid_now();
  ContourCanvasState& contours = *canvas.hooks.contour_state;
  // At the inserted point's own position the surface passes through its height of 7.5.
  EXPECT_EQ(contours.heights.interpolate_height_from_surface(21.3, 17.9), 7.5);
  for (double north = -1.0; north <= 52.0; north += 2.5) {
    for (double east = -1.0; east <= 52.0; east += 3.5) {
      // A query far outside the TIN returns 0 and clears the reference's remembered triangle, so
      // each comparison below starts its search afresh.
      EXPECT_EQ(reference.interpolate_height_from_surface(-500, -500), 0.0);  // forgets its last triangle
      EXPECT_EQ(contours.heights.interpolate_height_from_surface(north, east),
                reference.interpolate_height_from_surface(north, east))
          << "N " << north << " E " << east;
    }
  }
  // Zero grid builds shows every canvas answer came from the kept triangle index.
  EXPECT_EQ(contours.heights.grid_builds(), 0);
}
