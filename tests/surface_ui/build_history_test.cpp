// The full TIN build in the history, through the window: the build the
// editor runs by itself after a point removal keeps the contours where the
// triangles stay, the one the user asks for draws them all anew, and a Redo
// gives the state the first run left, overlap repair included, while its
// Undo goes back past it.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "app/main_window.h"
#include "cad_tools/point_commands.h"
#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/contour_smoothing.h"
#include "core/prompts.h"
#include "project_io/project_document.h"
#include "surface/build_tin_command.h"
#include "surface/exact_orientation.h"
#include "surface/surface_fixtures.h"
#include "surface/ui/surface_module.h"
#include "surface_checks.h"
#include "test_support.h"
#include "window_test.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

constexpr double kInterval = 0.5;
constexpr double kIndexStep = 2.5;

double hill(double e, double n) {
  return 50.0 + 4.0 * std::sin(e / 19.0) + 3.0 * std::cos(n / 13.0) + 0.02 * e;
}

// Pairs of triangles whose interiors meet (exact orientation), found by a
// sweep over their boxes; a triangle listed twice is such a pair too.
std::size_t overlapping_pairs(const std::vector<TinTriangle>& tin) {
  const auto lo = [&](std::size_t i) { return std::min({tin[i].a()->east, tin[i].b()->east, tin[i].c()->east}); };
  const auto hi = [&](std::size_t i) { return std::max({tin[i].a()->east, tin[i].b()->east, tin[i].c()->east}); };
  std::vector<std::size_t> order(tin.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lo(a) < lo(b); });
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < order.size(); ++i)
    for (std::size_t j = i + 1; j < order.size() && lo(order[j]) < hi(order[i]); ++j)
      if (interiors_meet(tin[order[i]], tin[order[j]])) ++pairs;
  return pairs;
}

// Triangles with the same three corners as one listed before them.
std::size_t repeated_triangles(const std::vector<TinTriangle>& tin) {
  std::set<std::array<const Point*, 3>> seen;
  std::size_t repeated = 0;
  for (const TinTriangle& t : tin) {
    std::array<const Point*, 3> key{t.a(), t.b(), t.c()};
    std::sort(key.begin(), key.end());
    if (!seen.insert(key).second) ++repeated;
  }
  return repeated;
}

using Corners = std::vector<std::array<const Point*, 3>>;
Corners corners_of(const std::vector<TinTriangle>& tin) {
  Corners out;
  for (const TinTriangle& t : tin) out.push_back({t.a(), t.b(), t.c()});
  return out;
}

bool same_contours(const std::vector<ElevationContour>& a, const std::vector<ElevationContour>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ElevationContour& x, const ElevationContour& y) {
    return x.elevation == y.elevation && x.thick == y.thick && x.polylines == y.polylines;
  });
}

bool holds_line(const std::vector<ElevationContour>& contours, double level, const Polyline& line) {
  for (const ElevationContour& c : contours)
    if (c.elevation == level && std::find(c.polylines.begin(), c.polylines.end(), line) != c.polylines.end())
      return true;
  return false;
}

double distance_to_box(const Vec2& p, const std::array<double, 4>& box) {
  const double dx = std::max({box[0] - p.x, 0.0, p.x - box[2]});
  const double dy = std::max({box[1] - p.y, 0.0, p.y - box[3]});
  return std::hypot(dx, dy);
}

std::array<double, 4> box_of(const SurfaceBoundary& ring) {
  std::array<double, 4> box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const Point* p : ring) {
    box[0] = std::min(box[0], p->east);
    box[1] = std::min(box[1], p->north);
    box[2] = std::max(box[2], p->east);
    box[3] = std::max(box[3], p->north);
  }
  return box;
}

// Whether p-q and r-s cross at a point inside both.
bool sides_cross(const Vec2& p, const Vec2& q, const Vec2& r, const Vec2& s) {
  return orientation_sign(p, q, r) * orientation_sign(p, q, s) < 0 &&
         orientation_sign(r, s, p) * orientation_sign(r, s, q) < 0;
}

class BuildHistoryTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    PlanModel& m = model();
    m.project_name = QStringLiteral("plan");
    m.project_folder = dir.path();
    m.contour_height = QString::number(kInterval);
    m.thick_contour_step = QString::number(kIndexStep);
    window->update_menu_state();
  }
  PlanModel& model() { return window->model; }
  void trigger(const char* id) {
    QAction* action = window->action(QString::fromLatin1(id));
    ASSERT_NE(action, nullptr) << id;
    action->trigger();
  }

  // A survey of some 200 points on a jittered 8 m grid over 110 m square,
  // its boundary the convex hull, its TIN built from the menu.
  void make_survey() {
    PlanModel& m = model();
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> jitter(-2.5, 2.5);
    for (int i = 0; i <= 13; ++i)
      for (int j = 0; j <= 13; ++j) {
        const double e = 8.0 * i + jitter(rng);
        const double n = 8.0 * j + jitter(rng);
        add_point(m, QStringLiteral("P%1_%2").arg(i).arg(j), e, n, hill(e, n));
      }
    m.touch(ModelList::points);
    create_boundary_automatically(window->context());
    ASSERT_EQ(m.completed_contours.size(), 1u);
    trigger("surface.build_tin");
    ASSERT_FALSE(m.tin_triangles.empty());
    ASSERT_FALSE(m.elevation_contours.empty());
  }

  // The survey and a copy of it 60 m east and 35 m north, merged through
  // File > Merge projects: the two rings cross.
  void make_merged_surveys() {
    ASSERT_NO_FATAL_FAILURE(make_survey());
    PlanModel copy;
    copy_moved(model(), 60.0, 35.0, copy);
    copy.elevation_contours = generate_elevation_contours(copy.tin_triangles, kInterval);
    apply_index_flags(copy.elevation_contours, kIndexStep);
    copy.project_name = QStringLiteral("other");
    const std::string text =
        build_project_document(copy, DocumentForm::save, default_view_settings(), {}, Clock::time_point{});
    const QString path = dir.filePath(QStringLiteral("other.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
    f.close();
    prompts.files.push_back(path);
    trigger("file.merge");
    ASSERT_EQ(model().completed_contours.size(), 2u);
  }

  // A window of its own with one survey, or with the two merged.
  void start_over(bool merged) {
    TearDown();
    SetUp();
    if (merged)
      make_merged_surveys();
    else
      make_survey();
  }

  // File > Save, then File > Open of the saved file.
  void save_and_open() {
    ASSERT_TRUE(window->save_project());
    prompts.files.push_back(QDir(model().project_folder).filePath(project_file_name(model().project_name)));
    window->open_project();
    ASSERT_EQ(model().completed_contours.size(), 2u);
    ASSERT_FALSE(model().tin_triangles.empty());
  }

  // A hull point of the first survey outside the second ring, the nearest
  // to where the rings cross (the second ring as the merge put it in).
  Point* hull_point_near_a_crossing() {
    const SurfaceBoundary& own = model().completed_contours[0];
    const SurfaceBoundary& other = model().completed_contours[1];
    std::vector<Vec2> crossings;
    for (std::size_t i = 0; i < own.size(); ++i)
      for (std::size_t j = 0; j < other.size(); ++j) {
        const Vec2 p = at(own[i]), q = at(own[(i + 1) % own.size()]);
        const Vec2 r = at(other[j]), s = at(other[(j + 1) % other.size()]);
        if (!sides_cross(p, q, r, s)) continue;
        const double d = (q.x - p.x) * (s.y - r.y) - (q.y - p.y) * (s.x - r.x);
        const double u = ((r.x - p.x) * (s.y - r.y) - (r.y - p.y) * (s.x - r.x)) / d;
        crossings.push_back({p.x + u * (q.x - p.x), p.y + u * (q.y - p.y)});
      }
    EXPECT_FALSE(crossings.empty());
    const std::array<double, 4> other_box = box_of(other);
    const Point* best = nullptr;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const Point* p : own) {
      if (distance_to_box(at(p), other_box) == 0.0) continue;
      for (const Vec2& x : crossings) {
        const double d = std::hypot(p->east - x.x, p->north - x.y);
        if (d < best_distance) best_distance = d, best = p;
      }
    }
    // A ring read from a file may hold point objects of its own: the survey
    // point at its place is the one to delete.
    for (Point* p : model().points)
      if (best && p->east == best->east && p->north == best->north) return p;
    return nullptr;
  }

  // The hull point at the first survey's south-west corner.
  Point* south_west_hull_point() {
    const SurfaceBoundary& ring = model().completed_contours[0];
    return *std::min_element(ring.begin(), ring.end(),
                             [](const Point* a, const Point* b) { return a->east + a->north < b->east + b->north; });
  }

  // Gives the line of the first survey that lies farthest from `spot` and
  // from the second ring's box (when there is one) a hand smoothing: two
  // Chaikin passes stored in its place. Returns its level and new shape.
  std::pair<double, Polyline> smooth_a_line_away_from(const Point* spot) {
    PlanModel& m = model();
    std::array<double, 4> other_box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    if (m.completed_contours.size() > 1) other_box = box_of(m.completed_contours[1]);
    ElevationContour* record = nullptr;
    Polyline* line = nullptr;
    double best = -1.0;
    for (ElevationContour& c : m.elevation_contours)
      for (Polyline& l : c.polylines) {
        if (l.size() < 6) continue;
        double nearest = std::numeric_limits<double>::infinity();
        for (const Vec2& v : l)
          nearest = std::min({nearest, std::hypot(v.x - spot->east, v.y - spot->north), distance_to_box(v, other_box)});
        if (nearest > best) best = nearest, record = &c, line = &l;
      }
    EXPECT_GT(best, 20.0);
    if (!line) return {};
    *line = _smooth_contour_polyline(*line, 2);
    m.touch(ModelList::elevation_contours);
    return {record->elevation, *line};
  }

  // Deletes the point as the point tools do; the automatic update answers.
  void delete_point(Point* p) {
    ASSERT_TRUE(
        window->execute_command(std::make_unique<DeleteSelectedPointsCommand>(model(), std::vector<Point*>{p})));
  }
  // The entry the deletion left on top: the automatic full build.
  bool rebuilt_by_itself() const { return dynamic_cast<const BuildTINCommand*>(window->history.top_undo()) != nullptr; }
};

// Deleting a hull point of a merged project (also one saved and opened
// again) beside where the rings cross falls back to a full build, whose
// overlap repair reworks the overlap. Its Undo goes back to the TIN before
// the build; its Redo gives the very TIN and contours the first run left:
// one surface, no triangle over another, none listed twice.
TEST_F(BuildHistoryTest, ARedoGivesTheTinAndContoursTheOverlapRepairLeft) {
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "merged, saved and opened" : "merged");
    ASSERT_NO_FATAL_FAILURE(start_over(true));
    if (reopened) ASSERT_NO_FATAL_FAILURE(save_and_open());
    Point* gone = hull_point_near_a_crossing();
    ASSERT_NE(gone, nullptr);
    delete_point(gone);
    ASSERT_TRUE(rebuilt_by_itself());
    const Corners first = corners_of(model().tin_triangles);
    const std::vector<ElevationContour> first_contours = model().elevation_contours;
    EXPECT_EQ(overlapping_pairs(model().tin_triangles), 0u);
    EXPECT_EQ(repeated_triangles(model().tin_triangles), 0u);

    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(::testing::Message() << "round " << round);
      window->undo_last_action();
      // Back past the build and its repair: the deleted point's triangles are there again.
      EXPECT_TRUE(std::any_of(model().tin_triangles.begin(), model().tin_triangles.end(), [&](const TinTriangle& t) {
        return std::find(t.v.begin(), t.v.end(), gone) != t.v.end();
      }));
      window->redo_last_action();
      ASSERT_TRUE(rebuilt_by_itself());
      EXPECT_EQ(overlapping_pairs(model().tin_triangles), 0u);
      EXPECT_EQ(repeated_triangles(model().tin_triangles), 0u);
      EXPECT_TRUE(corners_of(model().tin_triangles) == first);
      EXPECT_TRUE(same_contours(model().elevation_contours, first_contours));
    }
  }
}

// A full build the editor runs by itself after a hull point went keeps a
// hand-smoothed line on ground whose triangles stay, to the bit, after its
// Undo and its Redo too; a Redo gives the contours of the first run. With
// one survey no repair follows the build; with the merged surveys the
// repair does.
TEST_F(BuildHistoryTest, AnAutomaticFullBuildKeepsAHandSmoothedLineAwayFromTheChange) {
  for (const bool merged : {false, true}) {
    SCOPED_TRACE(merged ? "merged surveys" : "one survey");
    ASSERT_NO_FATAL_FAILURE(start_over(merged));
    Point* gone = merged ? hull_point_near_a_crossing() : south_west_hull_point();
    ASSERT_NE(gone, nullptr);
    const auto [level, smoothed] = smooth_a_line_away_from(gone);
    ASSERT_FALSE(smoothed.empty());
    const std::vector<TinTriangle> before = model().tin_triangles;

    delete_point(gone);
    ASSERT_TRUE(rebuilt_by_itself());
    // The line lies on ground whose triangles the build left as they were:
    // every triangle within 2 m of its box is one the TIN held before.
    std::array<double, 4> box{smoothed[0].x, smoothed[0].y, smoothed[0].x, smoothed[0].y};
    for (const Vec2& v : smoothed)
      box = {std::min(box[0], v.x), std::min(box[1], v.y), std::max(box[2], v.x), std::max(box[3], v.y)};
    std::set<std::array<const Point*, 3>> held;
    for (const TinTriangle& t : before) {
      std::array<const Point*, 3> key{t.a(), t.b(), t.c()};
      std::sort(key.begin(), key.end());
      held.insert(key);
    }
    for (const TinTriangle& t : model().tin_triangles) {
      if (std::min({distance_to_box(at(t.a()), box), distance_to_box(at(t.b()), box),
                    distance_to_box(at(t.c()), box)}) > 2.0)
        continue;
      std::array<const Point*, 3> key{t.a(), t.b(), t.c()};
      std::sort(key.begin(), key.end());
      ASSERT_TRUE(held.count(key)) << "the line lies on changed ground";
    }
    EXPECT_TRUE(holds_line(model().elevation_contours, level, smoothed));
    const std::vector<ElevationContour> first_contours = model().elevation_contours;

    window->undo_last_action();
    EXPECT_TRUE(holds_line(model().elevation_contours, level, smoothed));
    window->redo_last_action();
    ASSERT_TRUE(rebuilt_by_itself());
    EXPECT_TRUE(holds_line(model().elevation_contours, level, smoothed));
    EXPECT_TRUE(same_contours(model().elevation_contours, first_contours));
  }
}

// Build TIN from the menu draws every contour anew: the hand-smoothed line
// is gone and the contours are the generator's over the new TIN.
TEST_F(BuildHistoryTest, BuildTinFromTheMenuRegeneratesAllContours) {
  for (const bool merged : {false, true}) {
    SCOPED_TRACE(merged ? "merged surveys" : "one survey");
    ASSERT_NO_FATAL_FAILURE(start_over(merged));
    const auto [level, smoothed] = smooth_a_line_away_from(south_west_hull_point());
    ASSERT_FALSE(smoothed.empty());
    trigger("surface.build_tin");
    EXPECT_FALSE(holds_line(model().elevation_contours, level, smoothed));
    std::vector<ElevationContour> expected = generate_elevation_contours(model().tin_triangles, kInterval);
    apply_index_flags(expected, kIndexStep);
    EXPECT_TRUE(same_contours(model().elevation_contours, expected));
  }
}

}  // namespace
