#include "surface/ui/edge_flip_tool.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QStatusBar>
#include <QThread>

#include "app/main_window.h"
#include "cad_tools/point_commands.h"
#include "cad_tools_ui/tool_fixture.h"
#include "canvas/drawing_widget.h"
#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/ui/contour_canvas_state.h"
#include "core/diagnostic_log.h"
#include "gui/worker_cancel.h"
#include "surface/edge_flip.h"
#include "surface/edge_pick_fixtures.h"
#include "surface/surface_fixtures.h"
#include "surface/ui/surface_module.h"
#include "test_support.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

const QString kNotFoundNear = QStringLiteral("Ребро не найдено. Кликните ближе к внутренней грани двух треугольников.");

// A 4 x 4 grid of points 10 m apart, two triangles per cell (south-west to
// north-east diagonals), contours every metre.
class EdgeFlipToolTest : public ToolTest {
 protected:
  void SetUp() override {
    remove_file(kEdgeFlipLog);
    ToolTest::SetUp();
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        g[i][j] = add_point(model(), QStringLiteral("P%1%2").arg(i).arg(j), i * 10.0, j * 10.0,
                            0.3 + i * 1.1 + j * 0.7 + ((i * j) % 2) * 0.9);
    model().touch(ModelList::points);
  }
  void TearDown() override { WorkerTesting::hold = false; }

  void make_tin() {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        model().tin_triangles.emplace_back(g[i][j], g[i + 1][j], g[i + 1][j + 1]);
        model().tin_triangles.emplace_back(g[i][j], g[i + 1][j + 1], g[i][j + 1]);
      }
    model().touch(ModelList::tin_triangles);
    model().elevation_contours = generate_elevation_contours(model().tin_triangles, 1.0);
    apply_index_flags(model().elevation_contours, 5.0);
    model().touch(ModelList::elevation_contours);
  }

  EdgeFlipTool& tool() { return *canvas().tool_as<EdgeFlipTool>(ToolMode::edit_edge_mode); }
  ContourCanvasState& contours() { return *canvas().hooks.contour_state; }
  // Lets the pick's result arrive.
  void wait_for_pick() {
    QElapsedTimer clock;
    clock.start();
    while (tool().pick_busy && clock.elapsed() < 10000) {
      QCoreApplication::processEvents();
      QThread::msleep(1);
    }
    ASSERT_FALSE(tool().pick_busy);
  }
  void start() { edit_tin_edge(window->context()); }
  // Starts the tool, clicks (east, north) and lets the result arrive.
  void pick(double east, double north) {
    if (!tool().active()) start();
    press(screen_of(east, north));
    wait_for_pick();
  }
  QStringList log_lines() { return QString::fromUtf8(read_file(kEdgeFlipLog)).split('\n', Qt::SkipEmptyParts); }

  Point* g[4][4];
};

}  // namespace

TEST_F(EdgeFlipToolTest, StartsWithoutATinAndEveryClickFindsNothing) {
  start();
  ASSERT_TRUE(tool().active());
  EXPECT_EQ(status(), QStringLiteral("Выберите ребро TIN (ЛКМ). ПКМ — выход"));
  EXPECT_TRUE(window->last_command_id.isEmpty());  // only an applied flip records Repeat
  pick(15, 15);
  EXPECT_EQ(status(), kNotFoundNear);
  EXPECT_TRUE(tool().active());
  EXPECT_TRUE(prompts.menus_shown.empty());
  const QStringList log = log_lines();
  ASSERT_GE(log.size(), 5);
  EXPECT_EQ(log[0], QStringLiteral("[UI] on_edit_edge_action_triggered() BEGIN"));
  EXPECT_EQ(log[1], QStringLiteral("[UI] on_edit_edge_action_triggered() called menu_surface_edit_edge OK"));
  EXPECT_EQ(log[2], QStringLiteral("[UI] start_edit_edge_mode enabled"));
  EXPECT_EQ(log[3], QStringLiteral("[UI] on_edit_edge_action_triggered() forced start_edit_edge_mode"));
  EXPECT_TRUE(log[4].startsWith(QStringLiteral("[CLICK] screen=("))) << log[4].toStdString();
  EXPECT_TRUE(log[4].contains(QStringLiteral(" world=(N=15.")));
  press(screen_of(15, 15), Qt::RightButton);
  EXPECT_FALSE(tool().active());
}

TEST_F(EdgeFlipToolTest, TheConfirmMenuAppliesOrCancels) {
  struct Case {
    const char* name;
    std::optional<int> answer;
    bool flips;
  };
  for (const Case& c : std::vector<Case>{{"apply", 0, true}, {"cancel", 1, false}, {"escape", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    prompts.menus_shown.clear();
    prompts.menu_choices.clear();
    SetUp();
    make_tin();
    prompts.menu_choices.push_back(c.answer);
    const TinTriangle before = model().tin_triangles[8];
    pick(15, 15);  // on the diagonal of the middle cell: triangles 8 and 9
    ASSERT_EQ(prompts.menus_shown.size(), 1u);
    EXPECT_EQ(prompts.menus_shown[0].size(), 2u);
    EXPECT_EQ(prompts.menus_shown[0][0].text, QStringLiteral("Изменить ребро"));
    EXPECT_EQ(prompts.menus_shown[0][1].text, QStringLiteral("Отмена"));
    EXPECT_FALSE(tool().preview);
    EXPECT_EQ(window->can_undo(), c.flips);
    EXPECT_EQ(tool().active(), !c.flips);
    EXPECT_EQ(window->last_command_id.isEmpty(), !c.flips);
    EXPECT_EQ(canvas()._contour_lod_timer.isActive(), c.flips);
    if (c.flips) {
      EXPECT_EQ(model().tin_triangles[8].v, (std::array<Point*, 3>{g[2][1], g[1][1], g[1][2]}));
      EXPECT_EQ(model().tin_triangles[9].v, (std::array<Point*, 3>{g[2][1], g[1][2], g[2][2]}));
      EXPECT_EQ(model().locked_edges, (std::set<LockedEdge>{make_locked_edge("P21", "P12")}));
      EXPECT_EQ(window->history.undo_stack.back()->name(), QStringLiteral("Изменить ребро"));
      window->undo_last_action();
      EXPECT_EQ(model().tin_triangles[8].v, before.v);
      EXPECT_TRUE(model().locked_edges.empty());
    } else {
      EXPECT_EQ(model().tin_triangles[8].v, before.v);
    }
    TearDown();
  }
}

TEST_F(EdgeFlipToolTest, AFlipItsUndoAndRedoAreFollowedAndAnyOtherChangeBuildsAfresh) {
  make_tin();
  start();
  const auto same_as_fresh = [&](const EdgePickSnapshot& s) {
    EXPECT_TRUE(s.describes(model()));
    expect_same_snapshot(s, *make_edge_pick_snapshot(model()));
  };
  // A weak hold does not stop the change in place, and tells whether the
  // snapshot after is still the one before (not a new one at its address).
  const auto flip_at = [&](double east, double north) {
    prompts.menu_choices.push_back(0);
    if (!tool().active()) start();
    press(screen_of(east, north));
    const QPointer<QObject> worker = tool().pick_worker;
    wait_for_pick();
    QElapsedTimer clock;
    clock.start();
    while (worker && clock.elapsed() < 10000) {  // the worker lets go of its snapshot when it goes
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
    EXPECT_FALSE(worker);
  };
  std::weak_ptr<const EdgePickSnapshot> before = tool().snapshot();
  const EdgePickSnapshot* former = before.lock().get();
  flip_at(15, 15);
  ASSERT_EQ(window->history.undo_stack.size(), 1u);
  EXPECT_EQ(tool().snapshot().get(), former);
  EXPECT_FALSE(before.expired());
  same_as_fresh(*tool().snapshot());
  // The new diagonal is picked and flipped back from the followed snapshot.
  flip_at(15, 15);
  ASSERT_EQ(window->history.undo_stack.size(), 2u);
  EXPECT_EQ(model().tin_triangles[8].v, (std::array<Point*, 3>{g[1][1], g[1][2], g[2][2]}));
  EXPECT_EQ(tool().snapshot().get(), former);
  EXPECT_FALSE(before.expired());
  same_as_fresh(*tool().snapshot());
  // An undo and a redo of a flip are flips too.
  window->undo_last_action();
  EXPECT_EQ(tool().snapshot().get(), former);
  EXPECT_FALSE(before.expired());
  same_as_fresh(*tool().snapshot());
  window->redo_last_action();
  EXPECT_EQ(tool().snapshot().get(), former);
  EXPECT_FALSE(before.expired());
  same_as_fresh(*tool().snapshot());
  // Any other change of the TIN: the snapshot is built again.
  std::swap(model().tin_triangles[0], model().tin_triangles[17]);
  model().touch(ModelList::tin_triangles);
  const auto rebuilt = tool().snapshot();
  EXPECT_TRUE(before.expired());
  same_as_fresh(*rebuilt);
}

// After a TIN change the snapshot does not describe the TIN: a click is
// answered from the triangles near it, as a snapshot built afresh would
// answer, without building one, and the flip applies. After a local insert
// they come from the triangle index the local edits keep (the flip keeps it
// current); after a TIN built whole, from one pass over the list.
TEST_F(EdgeFlipToolTest, AfterATinChangeClicksAreAnsweredWithoutBuildingTheSnapshot) {
  for (const bool local : {true, false}) {
    SCOPED_TRACE(local ? "after a local insert" : "after a TIN built whole");
    prompts.menus_shown.clear();
    prompts.menu_choices.clear();
    SetUp();
    make_tin();
    model().completed_contours.push_back({g[0][0], g[3][0], g[3][3], g[0][3]});
    model().touch(ModelList::completed_contours);
    start();
    tool().snapshot();
    if (local) {
      Point* p = model().new_point(QStringLiteral("new"), 13.0, 17.0, 2.0);
      ASSERT_TRUE(window->execute_command(std::make_unique<CreatePointCommand>(model(), p)));
      ASSERT_GT(window->history.undo_stack.size(), 1u);  // the local insert followed
    } else {
      std::swap(model().tin_triangles[0], model().tin_triangles[17]);
      model().touch(ModelList::tin_triangles);
    }
    const int builds = tool().snapshot_builds;
    const int answers = tool().near_answers;
    ASSERT_EQ(canvas().hooks.triangle_index()->current(model()), local);

    for (int click = 0; click < 2; ++click) {
      SCOPED_TRACE(click);
      const QPoint at = screen_of(15.0, 15.5);
      const auto fresh = make_edge_pick_snapshot(model());
      const SceneState state = canvas()._build_scene_state();
      const EdgePickQuery q = make_edge_pick_query(QPointF(at), state.transform(), 16.0);
      const auto candidates = fresh->candidates_near(q.world.x(), q.world.y(), q.world_tol);
      const auto want = pick_edge(*fresh, QPointF(at), q.to_screen, 16.0, &candidates);
      ASSERT_TRUE(want);
      const EdgeCandidate& e = want->edge;
      ASSERT_TRUE(flip_is_convex(fresh->keys[e.k0], fresh->keys[e.k1], fresh->keys[e.opp1], fresh->keys[e.opp2]));
      const std::size_t undo_before = window->history.undo_stack.size();
      prompts.menu_choices.push_back(0);
      prompts.menus_shown.clear();
      if (!tool().active()) start();
      press(at);
      EXPECT_FALSE(tool().pick_busy);  // answered on the spot
      EXPECT_FALSE(tool().last_pick_threaded);
      EXPECT_EQ(tool().near_answers, answers + click + 1);
      EXPECT_EQ(tool().snapshot_builds, builds);
      ASSERT_EQ(prompts.menus_shown.size(), 1u);
      ASSERT_EQ(window->history.undo_stack.size(), undo_before + 1);
      EXPECT_EQ(window->history.undo_stack.back()->name(), QStringLiteral("Изменить ребро"));
      // The edge's two places now hold the other diagonal.
      const auto holds = [](const TinTriangle& t, const Vec2& k) {
        return std::any_of(t.v.begin(), t.v.end(), [&](const Point* v) { return v->east == k.x && v->north == k.y; });
      };
      for (std::size_t i : {std::size_t{e.i1}, std::size_t{e.i2}}) {
        EXPECT_TRUE(holds(model().tin_triangles[i], fresh->keys[e.opp1]));
        EXPECT_TRUE(holds(model().tin_triangles[i], fresh->keys[e.opp2]));
      }
      // The flip's contour patch brings the index up to date.
      EXPECT_TRUE(canvas().hooks.triangle_index()->current(model()));
    }
    TearDown();
  }
}

TEST_F(EdgeFlipToolTest, RefusedPicksLeaveNoPreview) {
  make_tin();
  // The middle cell's north-west corner pulled inside: the quadrilateral
  // round the diagonal is no longer convex.
  g[1][2]->east = 18.0;
  g[1][2]->north = 14.0;
  model().touch(ModelList::tin_triangles);
  pick(15, 15);
  EXPECT_EQ(status(), QStringLiteral("Четырёхугольник невыпуклый — изменить ребро нельзя."));
  EXPECT_FALSE(tool().preview);
  EXPECT_TRUE(prompts.menus_shown.empty());
  // Far from every interior edge.
  pick(-40, -40);
  EXPECT_EQ(status(), kNotFoundNear);
  EXPECT_TRUE(tool().active());
}

TEST_F(EdgeFlipToolTest, AChangeOfTheTinDuringThePickFlipsNothing) {
  make_tin();
  // A flip elsewhere, undone from the keyboard while the next pick runs.
  prompts.menu_choices.push_back(0);
  pick(5, 5);
  ASSERT_TRUE(window->can_undo());
  start();
  tool().snapshot();  // with the snapshot built, the pick runs on the worker
  press(screen_of(5, 5));
  ASSERT_TRUE(tool().pick_busy);
  window->undo_last_action();
  const auto tris = model().tin_triangles;
  wait_for_pick();
  EXPECT_EQ(status(), QStringLiteral("Ребро не найдено."));
  EXPECT_FALSE(tool().preview);
  EXPECT_EQ(prompts.menus_shown.size(), 1u);  // only the first pick's
  EXPECT_FALSE(window->can_undo());
  for (std::size_t i = 0; i < tris.size(); ++i) EXPECT_EQ(model().tin_triangles[i].v, tris[i].v);
}

TEST_F(EdgeFlipToolTest, ClicksWhileAPickRunsAreDropped) {
  make_tin();
  start();
  tool().snapshot();  // with the snapshot built, picks run on the worker
  press(screen_of(15, 15));
  press(screen_of(25, 25));
  ASSERT_TRUE(tool().last_pick_threaded);
  wait_for_pick();
  QCoreApplication::processEvents();
  EXPECT_EQ(prompts.menus_shown.size(), 1u);
  EXPECT_EQ(log_lines().filter(QStringLiteral("[CLICK]")).size(), 2);
  // The mode ended by the right button before the result came: no preview, no menu.
  press(screen_of(15, 15));
  press(screen_of(15, 15), Qt::RightButton);
  wait_for_pick();
  EXPECT_FALSE(tool().active());
  EXPECT_FALSE(tool().preview);
  EXPECT_EQ(prompts.menus_shown.size(), 1u);
}

TEST_F(EdgeFlipToolTest, TheSynchronousPickFindsTheSameEdgeAndLogsIt) {
  make_tin();
  start();
  const std::optional<EdgePreview> found = tool().pick_synchronously(QPointF(screen_of(15, 15)));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->p1, g[1][1]);
  EXPECT_EQ(found->p2, g[2][2]);
  EXPECT_EQ(found->opp1, g[2][1]);
  EXPECT_EQ(found->opp2, g[1][2]);
  EXPECT_EQ(found->i1, 8u);
  EXPECT_EQ(found->i2, 9u);
  QStringList log = log_lines();
  EXPECT_TRUE(log.filter(QStringLiteral("[PICK] chosen_dist_px=")).size() == 1);
  EXPECT_EQ(log.filter(QStringLiteral("[PICK] edge_world=((E=10.000000,N=10.000000),(E=20.000000,N=20.000000)) "
                                      "tri_idx=(8,9)"))
                .size(),
            1);
  EXPECT_FALSE(tool().pick_synchronously(QPointF(screen_of(-40, -40))));
  EXPECT_EQ(log_lines().filter(QStringLiteral("[PICK] none")).size(), 1);
}

TEST_F(EdgeFlipToolTest, ABurstOfFlipsStartsOneRasterJob) {
  make_tin();
  for (const auto& [e, n] : std::vector<std::pair<double, double>>{{5, 5}, {25, 25}, {15, 25}}) {
    prompts.menu_choices.push_back(0);
    pick(e, n);
  }
  ASSERT_EQ(window->history.undo_stack.size(), 3u);
  QTimer& timer = canvas()._contour_lod_timer;
  ASSERT_TRUE(timer.isActive());
  timer.stop();
  QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection);
  QPointer<QThread> job = canvas()._contour_lod_thread;
  ASSERT_TRUE(job);
  EXPECT_EQ(contours().rasters_busy.size(), 1u);
  EXPECT_FALSE(timer.isActive());
  // The same key while it is busy starts nothing.
  QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection);
  EXPECT_EQ(canvas()._contour_lod_thread, job);
  QElapsedTimer clock;
  clock.start();
  while (contours().rasters.empty() && clock.elapsed() < 10000) {
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  ASSERT_EQ(contours().rasters.size(), 1u);
  const QImage& raster = contours().rasters.begin()->second;
  EXPECT_EQ(raster.size(), canvas().size());
  EXPECT_TRUE(contours().rasters_busy.empty());
  // The contours were painted into it.
  int painted = 0;
  for (int y = 0; y < raster.height(); ++y)
    for (int x = 0; x < raster.width(); ++x) painted += qAlpha(raster.pixel(x, y)) > 0;
  EXPECT_GT(painted, 100);
}

TEST_F(EdgeFlipToolTest, ClosingEndsSlowWorkersWithoutTerminating) {
  make_tin();
  WorkerTesting::hold = true;
  const int cancelled = WorkerTesting::cancelled_runs;
  // A pick and a raster job, both held at their first step.
  start();
  tool().snapshot();
  press(screen_of(15, 15));
  QPointer<QThread> pick_thread = tool().pick_thread;
  ASSERT_TRUE(pick_thread && pick_thread->isRunning());
  canvas()._contour_lod_timer.start(1);
  QMetaObject::invokeMethod(&canvas()._contour_lod_timer, "timeout", Qt::DirectConnection);
  QPointer<QThread> raster_thread = canvas()._contour_lod_thread;
  ASSERT_TRUE(raster_thread && raster_thread->isRunning());

  window->stop_worker_threads();
  // Both ended through their cancel check (a terminated thread never gets there).
  EXPECT_EQ(WorkerTesting::cancelled_runs, cancelled + 2);
  EXPECT_TRUE(!pick_thread || pick_thread->isFinished());
  EXPECT_TRUE(!raster_thread || raster_thread->isFinished());
  // Once closing, no job starts.
  contours().rasters.clear();
  contours().rasters_busy.clear();
  QMetaObject::invokeMethod(&canvas()._contour_lod_timer, "timeout", Qt::DirectConnection);
  EXPECT_EQ(canvas()._contour_lod_thread, raster_thread);
}
