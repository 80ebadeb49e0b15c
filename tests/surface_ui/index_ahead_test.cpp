// The triangle index of a TIN that changed as a whole, built on a worker
// while the canvas paints the change: the first local edit takes it (or
// builds as before when the points changed meanwhile) and leaves the TIN
// and the contours a window without the worker leaves; the canvas follows
// that edit instead of building its edges again; and the build stops
// before the window's points go.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "app/main_window.h"
#include "cad_tools/point_commands.h"
#include "canvas/drawing_widget.h"
#include "contouring/contour_generation.h"
#include "core/prompts.h"
#include "surface/local_tin.h"
#include "surface/qhull_delaunay.h"
#include "surface/surface_fixtures.h"
#include "surface/triangle_index.h"
#include "test_support.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

constexpr double kExtent = 400.0;
constexpr int kPoints = 4600;  // some 9,000 triangles: over the size built ahead

double height_at(double e, double n) {
  return 10.0 + 3.0 * std::sin(e / 23.0) + 2.0 * std::cos(n / 17.0);
}

// A window over a random survey and its TIN and contours; the same seed
// makes the same plan.
struct Plan {
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  DrawingWidget* canvas = nullptr;
  std::mt19937_64 rng{41};

  explicit Plan(bool ahead) {
    window = std::make_unique<MainWindow>(&prompts);
    canvas = window->drawing_widget;
    canvas->resize(640, 480);
    if (!ahead) canvas->hooks.prepare_for_edits = nullptr;
    PlanModel& m = window->model;
    std::uniform_real_distribution<double> u(0.0, kExtent);
    std::vector<Vec2> coords;
    for (int i = 0; i < kPoints; ++i) {
      const double e = u(rng), n = u(rng);
      add_point(m, QString::number(i + 1), e, n, height_at(e, n));
      coords.push_back({e, n});
    }
    m.touch(ModelList::points);
    for (const IndexTriangle& t : qhull_delaunay(coords, QStringLiteral("QJ")))
      m.tin_triangles.emplace_back(m.points[t[0]], m.points[t[1]], m.points[t[2]]);
    m.touch(ModelList::tin_triangles);
    m.completed_contours.push_back({m.points[0], m.points[1], m.points[2]});  // local edits want a boundary
    m.touch(ModelList::completed_contours);
    m.elevation_contours = generate_elevation_contours(m.tin_triangles, 0.5);
    m.touch(ModelList::elevation_contours);
    canvas->fit_to_content();
    canvas->_end_interaction();
    paint();
  }
  ~Plan() {
    window->history.clear();
    window.reset();
  }

  PlanModel& model() { return window->model; }
  const TriangleIndex& index() { return *canvas->hooks.triangle_index(); }
  QImage paint() {
    QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    canvas->render(&image);
    return image;
  }
  // The TIN replaced as a whole (the same triangles in another order, as a
  // build leaves it) and painted.
  void replace_tin() {
    std::reverse(model().tin_triangles.begin(), model().tin_triangles.end());
    model().touch(ModelList::tin_triangles);
    paint();
  }
  // A survey point that is a TIN vertex away from the hull, by list place.
  Point* inner_vertex() {
    for (Point* p : model().points)
      if (p->east > 0.3 * kExtent && p->east < 0.7 * kExtent && p->north > 0.3 * kExtent && p->north < 0.7 * kExtent)
        return p;
    return nullptr;
  }
};

// The TIN by point names, and the contours, as the two windows hold them.
std::vector<QString> tin_names(const PlanModel& m) {
  std::vector<QString> out;
  for (const TinTriangle& t : m.tin_triangles)
    for (const Point* p : t.v) out.push_back(p ? p->name : QString());
  return out;
}

struct Edit {
  const char* name;
  std::function<bool(Plan&)> run;
};

// Each kind of first edit after a whole-TIN change, on a window that
// builds the index ahead and on one that does not: the same TIN and
// contours after the edit and after its undo, the build ahead taken by
// each. The canvas follows the edit from the edges it built for the change
// (no build of its edges) and paints what a canvas drawing all afresh
// paints.
TEST(IndexAheadTest, TheFirstEditAfterAWholeTinChangeLeavesTheTinAWindowWithoutItLeaves) {
  const Edit edits[] = {
      {"insert",
       [](Plan& p) {
         Point* point = p.model().new_point(QStringLiteral("new"), 0.41 * kExtent, 0.53 * kExtent, 30.0);
         return p.window->execute_command(std::make_unique<CreatePointCommand>(p.model(), point));
       }},
      {"deletion",
       [](Plan& p) {
         return p.window->execute_command(
             std::make_unique<DeleteSelectedPointsCommand>(p.model(), std::vector<Point*>{p.inner_vertex()}));
       }},
      {"height edit",
       [](Plan& p) {
         Point* point = p.inner_vertex();
         return p.window->execute_command(
             std::make_unique<EditPointHeightCommand>(p.model(), point, point->height + 1.3));
       }},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    Plan ahead(true), plain(false);
    ahead.replace_tin();
    plain.replace_tin();
    EXPECT_TRUE(ahead.index().building_ahead());
    EXPECT_FALSE(plain.index().building_ahead());
    const std::size_t edge_builds = ahead.canvas->_layer_caches.tin_edges.builds();

    ASSERT_TRUE(edit.run(ahead));
    ASSERT_TRUE(edit.run(plain));
    EXPECT_EQ(ahead.index().builds_taken(), 1);
    EXPECT_TRUE(ahead.index().current(ahead.model()));
    EXPECT_EQ(tin_names(ahead.model()), tin_names(plain.model()));
    EXPECT_EQ(ahead.model().elevation_contours.size(), plain.model().elevation_contours.size());
    for (std::size_t k = 0; k < ahead.model().elevation_contours.size(); ++k)
      EXPECT_EQ(ahead.model().elevation_contours[k].polylines, plain.model().elevation_contours[k].polylines);

    const QImage shown = ahead.paint();
    EXPECT_EQ(ahead.canvas->_layer_caches.tin_edges.builds(), edge_builds);
    ahead.canvas->_invalidate_layer_caches();
    EXPECT_TRUE(shown == ahead.paint());

    ahead.window->history.undo_last_action();
    ahead.window->history.undo_last_action();
    plain.window->history.undo_last_action();
    plain.window->history.undo_last_action();
    EXPECT_EQ(tin_names(ahead.model()), tin_names(plain.model()));
  }
}

// A command that probes, as it runs or is undone, whether the build ahead
// may still be reading the points it is about to write.
class ReadingProbe : public ProbeCommand {
 public:
  explicit ReadingProbe(Plan& plan) : plan_(plan) {}
  void execute() override {
    seen.push_back(plan_.index().reading_ahead());
    ProbeCommand::execute();
  }
  void undo() override {
    seen.push_back(plan_.index().reading_ahead());
    ProbeCommand::undo();
  }
  std::vector<bool> seen;

 private:
  Plan& plan_;
};

// A command (one that writes a point's height, say) runs, is undone or is
// redone only once the build ahead has stopped reading the points; what
// it built is still taken by the next local edit.
TEST(IndexAheadTest, CommandsWaitForTheBuildAheadToStopReading) {
  Plan plan(true);
  auto run = [&plan](const std::function<void(CommandHistory&)>& move) {
    plan.replace_tin();
    EXPECT_TRUE(plan.index().building_ahead());
    move(plan.window->history);
  };
  auto probe = std::make_unique<ReadingProbe>(plan);
  ReadingProbe* seen = probe.get();
  run([&probe](CommandHistory& h) { h.execute_command(std::move(probe)); });
  run([](CommandHistory& h) { h.undo_last_action(); });
  run([](CommandHistory& h) { h.redo_last_action(); });
  EXPECT_EQ(seen->seen, (std::vector<bool>{false, false, false}));

  EXPECT_TRUE(plan.index().building_ahead());
  Point* point = plan.inner_vertex();
  ASSERT_TRUE(
      plan.window->execute_command(std::make_unique<EditPointHeightCommand>(plan.model(), point, point->height + 0.7)));
  EXPECT_EQ(plan.index().builds_taken(), 1);
}

// Clearing the history comes before the points go (a new project, the
// window's end): the build ahead, which reads them, stops there. A window
// closed while the build runs ends without waiting for anything else.
TEST(IndexAheadTest, TheBuildStopsBeforeThePointsGo) {
  Plan plan(true);
  plan.replace_tin();
  ASSERT_TRUE(plan.index().building_ahead());
  plan.window->history.clear();
  EXPECT_FALSE(plan.index().building_ahead());

  plan.replace_tin();
  ASSERT_TRUE(plan.index().building_ahead());
  plan.window->close();
}

}  // namespace
