#include "surface/local_tin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "cad_tools/point_commands.h"
#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/segment_smoothing.h"
#include "core/app_paths.h"
#include "core/command_history.h"
#include "core/diagnostic_log.h"
#include "project_io/merge_project.h"
#include "project_io/project_document.h"
#include "project_io/project_reader.h"
#include "surface/build_tin_command.h"
#include "surface/edge_flip.h"
#include "surface/edge_pick.h"
#include "surface/local_tin_update.h"
#include "surface/overlap_repair.h"
#include "surface/qhull_delaunay.h"
#include "surface/structural_lines.h"
#include "surface_fixtures.h"

namespace karvel {
namespace {

using testing::add_point;

double area2(const TinTriangle& t) {
  return (t.b()->east - t.a()->east) * (t.c()->north - t.a()->north) -
         (t.b()->north - t.a()->north) * (t.c()->east - t.a()->east);
}

double total_area(const std::vector<TinTriangle>& tris) {
  double s = 0.0;
  for (const TinTriangle& t : tris) s += std::abs(area2(t)) / 2.0;
  return s;
}

// An n x n grid of points `spacing` apart, two triangles per cell, heights
// off the 1 m levels; contours at 1 m with index contours every 5 m, and a
// boundary round the grid.
struct Plan {
  PlanModel model;
  CommandHistory history;
  std::vector<std::vector<Point*>> grid;  // [i][j]: east i, north j
  std::unique_ptr<LocalTinUpdater> updater;

  Point* at(int i, int j) const { return grid[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; }

  void make_contours() {
    model.elevation_contours = generate_elevation_contours(model.tin_triangles, 1.0);
    apply_index_flags(model.elevation_contours, 5.0);
    model.touch(ModelList::elevation_contours);
  }

  void attach_updater() {
    LocalTinServices services;
    services.execute = [this](CommandPtr c) { return history.execute_command(std::move(c)); };
    services.canvas_exists = [] { return true; };
    services.full_build = [this] {
      std::vector<TinTriangle> tris;
      for (const IndexTriangle& s : qhull_delaunay(testing::coords_of(model.points), QStringLiteral("QJ")))
        tris.emplace_back(model.points[s[0]], model.points[s[1]], model.points[s[2]]);
      history.execute_command(std::make_unique<BuildTINCommand>(model, tris));
    };
    services.top_entry = [this]() -> Command* {
      return history.undo_stack.empty() ? nullptr : history.undo_stack.back().get();
    };
    updater = std::make_unique<LocalTinUpdater>(model, services);
    history.after_execute = [this](Command& c) { updater->after_command(c); };
  }
};

std::unique_ptr<Plan> grid_plan(int n, double spacing = 10.0) {
  auto plan = std::make_unique<Plan>();
  PlanModel& m = plan->model;
  m.contour_height = QStringLiteral("1");
  plan->grid.assign(static_cast<std::size_t>(n), {});
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double e = i * spacing, no = j * spacing;
      plan->grid[static_cast<std::size_t>(i)].push_back(add_point(m, QStringLiteral("G%1_%2").arg(i).arg(j), e, no,
                                                                  0.1 * e + 0.05 * no + 0.013 * ((i * 7 + j * 3) % 5)));
    }
  }
  for (int j = 0; j + 1 < n; ++j) {
    for (int i = 0; i + 1 < n; ++i) {
      m.tin_triangles.emplace_back(plan->at(i, j), plan->at(i + 1, j), plan->at(i + 1, j + 1));
      m.tin_triangles.emplace_back(plan->at(i, j), plan->at(i + 1, j + 1), plan->at(i, j + 1));
    }
  }
  m.completed_contours.push_back({plan->at(0, 0), plan->at(n - 1, 0), plan->at(n - 1, n - 1), plan->at(0, n - 1)});
  m.touch(ModelList::tin_triangles);
  plan->make_contours();
  plan->attach_updater();
  return plan;
}

QString patch_log() {
  QFile f(QDir(AppPaths::working_dir()).filePath(kPatchContoursLog));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

void clear_patch_log() {
  QFile::remove(QDir(AppPaths::working_dir()).filePath(kPatchContoursLog));
}

std::vector<QString> entry_names(const CommandHistory& h, std::size_t from) {
  std::vector<QString> out;
  for (std::size_t i = from; i < h.undo_stack.size(); ++i) out.push_back(h.undo_stack[i]->name());
  return out;
}

bool same_list(const std::vector<TinTriangle>& a, const std::vector<TinTriangle>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].v != b[i].v) return false;
  }
  return true;
}

bool same_contours(const std::vector<ElevationContour>& a, const std::vector<ElevationContour>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].elevation != b[i].elevation || a[i].thick != b[i].thick || a[i].polylines != b[i].polylines) return false;
  }
  return true;
}

// Whether the contour boxes the update keeps are current and those a fresh
// build would give.
bool boxes_follow(Plan& plan) {
  const ContourBoxes& kept = plan.updater->state()->boxes;
  if (!kept.current(plan.model)) return false;
  ContourBoxes fresh;
  fresh.sync(plan.model);
  for (std::size_t i = 0; i < plan.model.elevation_contours.size(); ++i) {
    const auto& a = kept.of(i);
    const auto& b = fresh.of(i);
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k].x0 != b[k].x0 || a[k].y0 != b[k].y0 || a[k].x1 != b[k].x1 || a[k].y1 != b[k].y1) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------

TEST(LocalTinInsert, SplitsTheFirstContainingTriangleOrTheEdgePair) {
  // 3 x 3 grid: cell (i, j) holds triangles 2 (j * 2 + i) and 2 (j * 2 + i) + 1.
  struct Case {
    const char* what;
    double east, north;
    bool inserted;
    std::vector<std::size_t> removed;
    std::size_t added;
    int zero_area;
  };
  const std::vector<Case> cases = {
      {"inside one triangle", 7.0, 2.0, true, {0}, 3, 0},
      {"on the diagonal both triangles of a cell share", 5.0, 5.0, true, {0, 1}, 4, 0},
      {"on the edge between two cells", 10.0, 4.0, true, {0, 3}, 4, 0},
      {"on a border edge", 5.0, 0.0, true, {0}, 3, 1},
      {"on a vertex: the first edge below the tolerance", 10.0, 10.0, true, {0, 1}, 4, 2},
      {"outside the TIN", -1.0, -1.0, false, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto plan = grid_plan(3);
    PlanModel& m = plan->model;
    const std::vector<TinTriangle> before = m.tin_triangles;
    Point* p = m.new_point(QStringLiteral("N"), c.north, c.east, 1.0);
    std::vector<std::unique_ptr<LocalTINInsertCommand>> handed;
    const bool ok = local_tin_insert_point(m, plan->updater->state(), p, [&](CommandPtr cmd) {
      handed.emplace_back(static_cast<LocalTINInsertCommand*>(cmd.release()));
      return true;
    });
    ASSERT_EQ(ok, c.inserted);
    if (!ok) {
      EXPECT_TRUE(handed.empty());
      continue;
    }
    ASSERT_EQ(handed.size(), 1u);
    const LocalTINInsertCommand& cmd = *handed[0];
    EXPECT_EQ(cmd.removed_indices, c.removed);
    ASSERT_EQ(cmd.removed_triangles.size(), c.removed.size());
    for (std::size_t k = 0; k < c.removed.size(); ++k) EXPECT_EQ(cmd.removed_triangles[k].v, before[c.removed[k]].v);
    EXPECT_EQ(cmd.new_triangles.size(), c.added);
    int zero = 0;
    for (const TinTriangle& t : cmd.new_triangles) {
      EXPECT_EQ(t.a(), p);
      if (std::abs(area2(t)) < 1e-9) ++zero;
    }
    EXPECT_EQ(zero, c.zero_area);
    // The new triangles cover exactly what the removed ones covered.
    EXPECT_NEAR(total_area(cmd.new_triangles), total_area(cmd.removed_triangles), 1e-9);
  }
}

TEST(LocalTinInsert, ExecuteUndoRedoRestoreTheListAndTheContours) {
  for (const bool keep_index : {true, false}) {
    SCOPED_TRACE(keep_index ? "index kept" : "index dropped before the undo");
    auto plan = grid_plan(8);
    PlanModel& m = plan->model;
    const std::vector<TinTriangle> tin_before = m.tin_triangles;
    const std::vector<ElevationContour> contours_before = m.elevation_contours;
    Point* p = m.new_point(QStringLiteral("N"), 33.3, 41.7, 9.9);
    ASSERT_TRUE(plan->history.execute_command(std::make_unique<CreatePointCommand>(m, p)));
    ASSERT_EQ(plan->history.undo_stack.size(), 2u);
    const std::vector<TinTriangle> tin_after = m.tin_triangles;
    const std::vector<ElevationContour> contours_after = m.elevation_contours;
    EXPECT_EQ(tin_after.size(), tin_before.size() + 2);
    EXPECT_FALSE(same_contours(contours_after, contours_before));
    EXPECT_TRUE(boxes_follow(*plan));
    if (!keep_index) plan->updater->state()->index.clear();
    ASSERT_TRUE(plan->history.undo_last_action());
    EXPECT_TRUE(same_list(m.tin_triangles, tin_before));
    EXPECT_TRUE(same_contours(m.elevation_contours, contours_before));
    EXPECT_TRUE(boxes_follow(*plan));
    ASSERT_TRUE(plan->history.redo_last_action());
    EXPECT_TRUE(same_list(m.tin_triangles, tin_after));
    EXPECT_TRUE(same_contours(m.elevation_contours, contours_after));
    EXPECT_TRUE(boxes_follow(*plan));
    // The index followed every step: it answers as a fresh one would.
    TriangleIndex fresh;
    fresh.sync(m);
    auto& kept = plan->updater->state()->index;
    kept.sync(m);
    for (const auto& [e, n] : {std::pair{41.7, 33.3}, std::pair{5.0, 5.0}, std::pair{69.0, 1.0}}) {
      TriangleIndex::Id a = 0, b = 0;
      ASSERT_TRUE(kept.locate(e, n, a));
      ASSERT_TRUE(fresh.locate(e, n, b));
      EXPECT_EQ(kept.position(a), fresh.position(b));
    }
  }
}

// The undo data of a patch spells each changed polyline from the lines now
// in the list; put back, every former line is there again bit for bit, and
// a long line cut around a small zone costs a few vertices, not its length.
TEST(ContourSnapshot, FormerLinesComeBackFromTheListNow) {
  auto line_of = [](std::size_t from, std::size_t to) {
    Polyline l;
    for (std::size_t k = from; k < to; ++k)
      l.push_back({0.5 * static_cast<double>(k), 1.0 + 0.01 * static_cast<double>(k * k % 7)});
    return l;
  };
  auto reversed = [](Polyline l) {
    std::reverse(l.begin(), l.end());
    return l;
  };
  auto joined = [](Polyline a, const Polyline& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Polyline long_line = line_of(0, 1000);
  Polyline loop = line_of(0, 40);
  loop.push_back(loop.front());
  Polyline negative_zero = line_of(0, 20);
  negative_zero[5].x = -0.0;
  Polyline positive_zero = negative_zero;
  positive_zero[5].x = 0.0;
  const Polyline other = {{7, 7}, {8, 8}};
  struct Case {
    const char* what;
    std::vector<Polyline> former;
    std::vector<Polyline> now;
    std::vector<std::int64_t> former_of;  // per line now
    std::size_t most_literals;
  };
  const std::vector<Case> cases = {
      {"cut in the middle, a new piece between",
       {other, long_line},
       {other, line_of(0, 480), line_of(520, 1000), {{240.5, 3}, {259.5, 3}}},
       {0, -1, -1, -1},
       40},
      {"remnants joined the other way round",
       {long_line, other},
       {joined(reversed(line_of(600, 1000)), {{299.0, 9}}), other, line_of(0, 590)},
       {-1, 1, -1},
       10},
      {"a closed loop opened and its ends snapped",
       {loop},
       {joined(line_of(10, 40), {{9, 9}}), joined({{1, 1}}, line_of(0, 8))},
       {-1, -1},
       4},
      {"a vertex whose sign of zero differs now", {negative_zero}, {positive_zero}, {-1}, 1},
      {"a line gone, the others kept in order",
       {other, line_of(0, 5), loop, other},
       {other, loop, other},
       {0, 2, 3},
       5},
      {"nothing of the former line left", {line_of(0, 5)}, {}, {}, 5},
  };
  auto bits_equal = [](const std::vector<Polyline>& a, const std::vector<Polyline>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].size() != b[i].size()) return false;
      if (!a[i].empty() && std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(Vec2)) != 0) return false;
    }
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::size_t, Polyline> copies;
    std::set<std::int64_t> still(c.former_of.begin(), c.former_of.end());
    for (std::size_t f = 0; f < c.former.size(); ++f) {
      if (!still.count(static_cast<std::int64_t>(f))) copies.emplace(f, c.former[f]);
    }
    ContourSnapshot snapshot;
    snapshot.taken = true;
    snapshot.record_count = 1;
    snapshot.records[0] = ContourSnapshot::encode(c.now, c.former_of, c.former.size(), copies);
    EXPECT_LE(snapshot.records[0].literals.size(), c.most_literals);
    std::vector<ElevationContour> contours(2);
    contours[0].polylines = c.now;
    contours[1].elevation = 3.0;  // added by the patch: dropped again
    EXPECT_EQ(snapshot.restore(contours), std::optional<std::set<std::size_t>>(std::set<std::size_t>{0}));
    ASSERT_EQ(contours.size(), 1u);
    EXPECT_TRUE(bits_equal(contours[0].polylines, c.former));
  }
}

// Sealed as the patch left the list, the undo data refuses a list that
// changed since in a record it replaces or drops, and leaves it as it is; a
// change to a record it does not touch is no reason to refuse.
TEST(ContourSnapshot, RefusesAListChangedSinceThePatch) {
  const Polyline a{{0, 0}, {1, 0}, {2, 0}, {3, 1}};
  const Polyline b{{0, 5}, {1, 5}, {2, 6}};
  auto sealed_pair = [&](std::vector<ElevationContour>& contours) {
    contours.assign(3, {});
    contours[0].polylines = {b};
    contours[1].polylines = {a, b};
    contours[2].elevation = 3.0;  // added by the patch
    contours[2].polylines = {a};
    ContourSnapshot snapshot;
    snapshot.taken = true;
    snapshot.record_count = 2;
    snapshot.records[1] = ContourSnapshot::encode(contours[1].polylines, {0, -1}, 1, {});
    snapshot.seal(contours);
    return snapshot;
  };
  const struct Case {
    const char* what;
    std::function<void(std::vector<ElevationContour>&)> change;
    bool refused;
  } cases[] = {
      {"unchanged", [](auto&) {}, false},
      {"a record it does not touch", [](auto& c) { c[0].polylines[0][1].y += 1.0; }, false},
      {"one vertex of a replaced record", [](auto& c) { c[1].polylines[1][2].x = std::nextafter(2.0, 3.0); }, true},
      {"a line appended to a replaced record", [&](auto& c) { c[1].polylines.push_back(b); }, true},
      {"the flag of a replaced record", [](auto& c) { c[1].thick = true; }, true},
      {"a dropped record", [](auto& c) { c[2].polylines[0].pop_back(); }, true},
      {"a record appended", [](auto& c) { c.emplace_back(); }, true},
      {"the added record gone", [](auto& c) { c.pop_back(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ElevationContour> contours;
    const ContourSnapshot snapshot = sealed_pair(contours);
    c.change(contours);
    const std::vector<ElevationContour> changed = contours;
    const auto rewritten = snapshot.restore(contours);
    EXPECT_EQ(!rewritten, c.refused);
    if (c.refused) {
      EXPECT_TRUE(same_contours(contours, changed));
    } else {
      ASSERT_EQ(contours.size(), 2u);
      EXPECT_EQ(contours[1].polylines, std::vector<Polyline>{a});
    }
  }
}

// Undo entries per user action, bottom to top, after the automatic update.
TEST(LocalTinUpdate, UndoEntriesPerUserAction) {
  struct Row {
    const char* what;
    std::function<void(Plan&)> act;
    std::vector<QString> entries;
  };
  const QString create = QStringLiteral("Создать точку N");
  const std::vector<Row> rows = {
      {"a point created inside the TIN",
       [](Plan& p) {
         p.history.execute_command(
             std::make_unique<CreatePointCommand>(p.model, p.model.new_point(QStringLiteral("N"), 12.0, 14.0, 3.0)));
       },
       {create, kLocalInsertName}},
      {"a point created outside the TIN",
       [](Plan& p) {
         p.history.execute_command(
             std::make_unique<CreatePointCommand>(p.model, p.model.new_point(QStringLiteral("N"), -12.0, 14.0, 3.0)));
       },
       {create}},
      {"points deleted, local refill accepted",
       [](Plan& p) {
         p.history.execute_command(
             std::make_unique<DeleteSelectedPointsCommand>(p.model, std::vector<Point*>{p.at(2, 2)}));
       },
       {QStringLiteral("Удалить 1 выбранных точек"), kLocalInsertName}},
      {"points deleted, local refill rejected",
       [](Plan& p) {
         // A border vertex standing out of the border: its refill leaves a gap.
         p.at(2, 0)->north = -6.0;
         p.model.touch(ModelList::points);
         p.updater->state()->index.clear();
         p.history.execute_command(
             std::make_unique<DeleteSelectedPointsCommand>(p.model, std::vector<Point*>{p.at(2, 0)}));
       },
       {QStringLiteral("Удалить 1 выбранных точек"), QStringLiteral("Построить/Перестроить TIN-поверхность")}},
      {"a TIN vertex given a new height",
       [](Plan& p) { p.history.execute_command(std::make_unique<EditPointHeightCommand>(p.model, p.at(1, 1), 7.25)); },
       {QStringLiteral("Изменить высоту"), kLocalPatchName}},
      {"a point that is no vertex given a new height",
       [](Plan& p) {
         Point* loose = p.model.new_point(QStringLiteral("L"), 100.0, 100.0, 1.0);
         p.model.points.push_back(loose);
         p.history.execute_command(std::make_unique<EditPointHeightCommand>(p.model, loose, 7.25));
       },
       {QStringLiteral("Изменить высоту")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto plan = grid_plan(5);
    const std::size_t from = plan->history.undo_stack.size();
    row.act(*plan);
    EXPECT_EQ(entry_names(plan->history, from), row.entries);
    // Every automatic entry follows the user's command.
    for (std::size_t i = from + 1; i < plan->history.undo_stack.size(); ++i)
      EXPECT_EQ(plan->history.undo_stack[i]->follows, plan->history.undo_stack[from].get());
  }
}

// The updater follows commands by what they are, not by the name the user
// reads: renamed ones are still followed, and a command that only bears a
// followed command's name is left alone.
TEST(LocalTinUpdate, FollowsCommandsByKindNotByName) {
  struct Row {
    const char* what;
    // Makes the command (running what it needs first).
    std::function<CommandPtr(Plan&)> make;
    bool followed;
  };
  const auto renamed = [](std::unique_ptr<Command> c, const char* name) {
    c->description = QString::fromUtf8(name);
    return c;
  };
  const std::vector<Row> rows = {
      {"a structural line named in English",
       [&](Plan& p) {
         auto rec = make_structural_line(p.model, {p.at(0, 0), p.at(2, 2)});
         return renamed(std::make_unique<CreateStructuralLineCommand>(p.model, *rec), "Create structural line");
       },
       true},
      {"a structural line deletion named in English",
       [&](Plan& p) {
         auto rec = make_structural_line(p.model, {p.at(0, 0), p.at(2, 2)});
         p.history.execute_command(std::make_unique<CreateStructuralLineCommand>(p.model, *rec));
         return renamed(std::make_unique<DeleteStructuralLineCommand>(p.model, 0, p.model.structural_lines.at(0)),
                        "Delete structural line");
       },
       true},
      {"a point creation named in English",
       [&](Plan& p) {
         Point* n = p.model.new_point(QStringLiteral("N"), 12.0, 14.0, 3.0);
         return renamed(std::make_unique<CreatePointCommand>(p.model, n), "Create point N");
       },
       true},
      {"a plain command named as a structural line",
       [](Plan&) { return std::make_unique<Command>(QStringLiteral("Создать структурную линию")); }, false},
      {"a plain command named as a point creation",
       [](Plan&) { return std::make_unique<Command>(QStringLiteral("Создать точку N")); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto plan = grid_plan(5);
    CommandPtr command = row.make(*plan);
    const std::size_t from = plan->history.undo_stack.size();
    ASSERT_TRUE(plan->history.execute_command(std::move(command)));
    EXPECT_EQ(plan->history.undo_stack.size() > from + 1, row.followed);
  }
}

TEST(LocalTinUpdate, StructuralLineInsertsEachPointAndPatchesOnce) {
  auto plan = grid_plan(5);
  PlanModel& m = plan->model;
  clear_patch_log();
  const std::vector<ElevationContour> contours_before = m.elevation_contours;
  const std::vector<TinTriangle> tin_before = m.tin_triangles;
  auto rec = make_structural_line(m, {plan->at(0, 0), plan->at(2, 2)});
  ASSERT_TRUE(rec.has_value());
  const std::size_t generated = rec->generated.size();
  ASSERT_GE(generated, 2u);
  ASSERT_TRUE(plan->history.execute_command(std::make_unique<CreateStructuralLineCommand>(m, *rec)));
  std::vector<QString> expected{QStringLiteral("Создать структурную линию")};
  expected.insert(expected.end(), generated, kLocalInsertName);
  EXPECT_EQ(entry_names(plan->history, 0), expected);
  EXPECT_EQ(m.tin_triangles.size(), tin_before.size() + 2 * generated);

  const QString log = patch_log();
  EXPECT_TRUE(log.contains(QStringLiteral(">>> BATCH CONTOUR PATCH (structural line, %1 pts) <<<").arg(generated)));
  // Points on one line split what the point before made: the netting cancels those.
  const QRegularExpression deferred(QStringLiteral("deferred: (\\d+) old, (\\d+) new"));
  const QRegularExpression net(QStringLiteral("net: (\\d+) old, (\\d+) new \\(cancelled (\\d+) intermediate\\)"));
  const auto d = deferred.match(log), n = net.match(log);
  ASSERT_TRUE(d.hasMatch());
  ASSERT_TRUE(n.hasMatch());
  EXPECT_GT(n.captured(3).toInt(), 0);
  EXPECT_EQ(n.captured(3).toInt(), d.captured(1).toInt() - n.captured(1).toInt());
  EXPECT_EQ(log.count(QStringLiteral("=== _patch_contours_locally CALLED ===")), 1);

  // The list, written once for the line, is the one the insertions give
  // one by one, each moving the list itself.
  const std::vector<TinTriangle> tin_after = m.tin_triangles;
  auto single = grid_plan(5);
  std::vector<CommandPtr> ran;
  const CommandRunner run = [&ran](CommandPtr c) {
    c->execute();
    ran.push_back(std::move(c));
    return true;
  };
  for (const Point* p : rec->generated) {
    Point* copy = single->model.new_point(p->name, p->north, p->east, p->height);
    ASSERT_TRUE(local_tin_insert_point(single->model, single->updater->state(), copy, run));
  }
  ASSERT_EQ(single->model.tin_triangles.size(), tin_after.size());
  for (std::size_t i = 0; i < tin_after.size(); ++i) {
    ASSERT_EQ(coords_of(single->model.tin_triangles[i]), coords_of(tin_after[i])) << "triangle " << i;
  }

  // Undoing every entry brings back the TIN and the contours of before;
  // redoing them, the TIN of after.
  while (plan->history.can_undo()) plan->history.undo_last_action();
  EXPECT_TRUE(same_list(m.tin_triangles, tin_before));
  EXPECT_TRUE(same_contours(m.elevation_contours, contours_before));
  while (plan->history.can_redo()) plan->history.redo_last_action();
  EXPECT_TRUE(same_list(m.tin_triangles, tin_after));
}

// A point with a NaN or an infinite coordinate, created alone or as the end
// of a structural line, reaches no triangulation: the TIN keeps only finite
// vertices and the contours only finite vertices.
// A height edit that gives a corner a height where it had none: an index
// built ahead left that corner's triangles out of its cells, so the edit
// builds the index afresh, which places them.
TEST(LocalTinUpdate, AHeightGivenToACornerWithoutOneIsNotAnsweredByTheIndexBuiltAhead) {
  auto plan = grid_plan(6);
  PlanModel& m = plan->model;
  Point* p = plan->at(2, 2);
  p->height = std::numeric_limits<double>::quiet_NaN();
  m.touch(ModelList::points);
  TriangleIndex& index = plan->updater->state()->index;
  index.build_ahead(m);
  ASSERT_TRUE(plan->history.execute_command(std::make_unique<EditPointHeightCommand>(m, p, 1.0)));
  EXPECT_EQ(index.builds_taken(), 0);
  ASSERT_TRUE(index.current(m));
  TriangleIndex::Id found = 0;
  ASSERT_TRUE(index.locate(p->east + 1.0, p->north + 0.5, found));  // in a triangle of the corner
  const auto& v = index.triangle(found).v;
  EXPECT_NE(std::find(v.begin(), v.end(), p), v.end());
}

TEST(LocalTinUpdate, NonFinitePointsStayOutOfTheTin) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto finite = [](const PlanModel& m) {
    for (const TinTriangle& t : m.tin_triangles)
      for (const Point* p : t.v)
        if (!std::isfinite(p->east) || !std::isfinite(p->north)) return false;
    for (const ElevationContour& r : m.elevation_contours)
      for (const Polyline& line : r.polylines)
        for (const Vec2& v : line)
          if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
    return true;
  };
  for (const Vec2 bad : {Vec2{nan, 14.0}, Vec2{12.0, nan}, Vec2{inf, 14.0}, Vec2{12.0, -inf}, Vec2{-inf, inf}}) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<double>{bad.x, bad.y}));
    {
      auto plan = grid_plan(5);
      const std::size_t triangles = plan->model.tin_triangles.size();
      plan->history.execute_command(std::make_unique<CreatePointCommand>(
          plan->model, plan->model.new_point(QStringLiteral("N"), bad.y, bad.x, 3.0)));
      EXPECT_EQ(plan->model.tin_triangles.size(), triangles);
      EXPECT_TRUE(finite(plan->model));
    }
    {
      auto plan = grid_plan(5);
      PlanModel& m = plan->model;
      Point* end = add_point(m, QStringLiteral("E"), bad.x, bad.y, 2.0);
      m.touch(ModelList::points);
      auto rec = make_structural_line(m, {plan->at(1, 1), end});
      if (rec) plan->history.execute_command(std::make_unique<CreateStructuralLineCommand>(m, *rec));
      EXPECT_TRUE(finite(m));
    }
  }
}

// ---------------------------------------------------------------------------

TEST(LocalTinRemove, RefillsOrRejects) {
  struct Case {
    const char* what;
    std::function<std::vector<Point*>(Plan&)> prepare;  // returns the deleted points
    bool accepted;
    const char* log_has;
    double lost = 0.0;  // m² of the hole the accepted refill leaves open
  };
  // The border vertex (10, 0) moved `out` m south of the border: its three
  // triangles cover 150 + 10 out m², of which the refill over the border
  // leaves 10 out m² open.
  const auto standing_out = [](double out) {
    return [out](Plan& p) {
      p.at(1, 0)->north = -out;
      return std::vector<Point*>{p.at(1, 0)};
    };
  };
  const std::vector<Case> cases = {
      {"an interior vertex with a convex ring: the tie goes to the first Delaunay refill",
       [](Plan& p) { return std::vector<Point*>{p.at(1, 1)}; }, true, "choose=delaunay_005, gap=0.00%"},
      {"a border vertex standing 6 m out of the border: the gap (29 %) is too large", standing_out(6.0), false,
       "[TIN-REBUILD-GUARD] excessive local gap 28.57% > 2.00%"},
      {"a border vertex standing 1 m out: a gap of 6.25 % is too large", standing_out(1.0), false,
       "[TIN-REBUILD-GUARD] excessive local gap 6.25% > 2.00%"},
      {"a border vertex standing 0.2 m out: a gap of 1.32 % is taken", standing_out(0.2), true, "gap=1.32%", 2.0},
      {"no deleted point is a vertex",
       [](Plan& p) { return std::vector<Point*>{p.model.new_point(QStringLiteral("X"), 1.0, 1.0, 0.0)}; }, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto plan = grid_plan(3);
    PlanModel& m = plan->model;
    const std::vector<Point*> gone = c.prepare(*plan);
    const std::vector<TinTriangle> before = m.tin_triangles;
    const double area_before = total_area(before);
    QString log;
    const bool ok = local_tin_remove_deleted_points(
        m, plan->updater->state(), gone, [&](CommandPtr cmd) { return plan->history.execute_command(std::move(cmd)); },
        log);
    EXPECT_EQ(ok, c.accepted);
    EXPECT_TRUE(log.contains(QString::fromUtf8(c.log_has))) << log.toStdString();
    if (!ok) {
      EXPECT_TRUE(same_list(m.tin_triangles, before));
      continue;
    }
    for (const TinTriangle& t : m.tin_triangles) {
      for (const Point* v : t.v) EXPECT_NE(v, gone[0]);
    }
    EXPECT_NEAR(total_area(m.tin_triangles), area_before - c.lost, 1e-9);
    ASSERT_TRUE(plan->history.undo_last_action());
    EXPECT_TRUE(same_list(m.tin_triangles, before));
  }
}

TEST(LocalTinRemove, TooFewZonePointsGiveNoRefill) {
  PlanModel m;
  Point* a = add_point(m, "A", 0, 0);
  Point* b = add_point(m, "B", 10, 0);
  Point* c = add_point(m, "C", 0, 10);
  m.tin_triangles.emplace_back(a, b, c);
  auto state = std::make_shared<LocalTinState>();
  QString log;
  EXPECT_FALSE(local_tin_remove_deleted_points(
      m, state, {a}, [](CommandPtr) { return true; }, log));
  EXPECT_TRUE(log.contains(QStringLiteral("new triangles EMPTY"))) << log.toStdString();
}

// A vertex whose ring has a shallow notch filled by a surviving triangle: the
// Delaunay refills span the notch (within their 5% outside share) and would
// lie over that triangle; they are set aside and the ear clipping wins.
TEST(LocalTinRemove, RefillOverSurvivingTrianglesIsSetAside) {
  PlanModel m;
  Point* v = add_point(m, "V", 0, 0, 5);
  Point* a = add_point(m, "A", 10, -10, 1);
  Point* b = add_point(m, "B", 10, 10, 2);
  Point* c = add_point(m, "C", -10, 10, 3);
  Point* d = add_point(m, "D", -9.97, 0, 4);
  Point* e = add_point(m, "E", -10, -10, 1.5);
  m.tin_triangles = {{v, a, b}, {v, b, c}, {v, c, d}, {v, d, e}, {v, e, a}, {c, e, d}};
  const double area_before = total_area(m.tin_triangles);
  auto state = std::make_shared<LocalTinState>();
  CommandHistory history;
  QString log;
  ASSERT_TRUE(local_tin_remove_deleted_points(
      m, state, {v}, [&](CommandPtr cmd) { return history.execute_command(std::move(cmd)); }, log));
  EXPECT_TRUE(log.contains(QStringLiteral("choose=earclip"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("cand delaunay_005: set aside"))) << log.toStdString();
  // No two triangles overlap: the areas still add up to the covered area.
  EXPECT_NEAR(total_area(m.tin_triangles), area_before, 1e-9);
  EXPECT_EQ(m.tin_triangles.size(), 4u);
}

TEST(EarClipping, RingsWithAndWithoutEars) {
  PlanModel m;
  struct Case {
    const char* what;
    std::vector<Vec2> ring;
    std::size_t triangles;
  };
  const std::vector<Case> cases = {
      {"convex, counter-clockwise", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 2},
      {"convex, clockwise", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 2},
      {"concave", {{0, 0}, {10, 0}, {10, 10}, {5, 3}, {0, 10}}, 3},
      {"collinear only: fanned, no triangle twice", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Point*> ring;
    for (const Vec2& p : c.ring) ring.push_back(m.new_point(QStringLiteral("R"), p.y, p.x, 0.0));
    const std::vector<TinTriangle> tris = ear_clip_triangulate_ring(ring);
    EXPECT_EQ(tris.size(), c.triangles);
    std::set<std::array<Point*, 3>> seen;
    double area = 0.0;
    for (const TinTriangle& t : tris) {
      auto k = t.v;
      std::sort(k.begin(), k.end());
      EXPECT_TRUE(seen.insert(k).second);
      area += std::abs(area2(t)) / 2.0;
    }
    double shoelace = 0.0;
    for (std::size_t i = 0; i < c.ring.size(); ++i) {
      const Vec2& p = c.ring[i];
      const Vec2& q = c.ring[(i + 1) % c.ring.size()];
      shoelace += p.x * q.y - q.x * p.y;
    }
    EXPECT_NEAR(area, std::abs(shoelace) / 2.0, 1e-9);
  }
}

// Ear clipping as a scan that starts again from the first vertex left after
// every cut: the order the clipping must keep.
std::vector<TinTriangle> ear_clip_by_rescanning(const std::vector<Point*>& ring) {
  auto twice = [](const Point& a, const Point& b, const Point& c) {
    return (b.east - a.east) * (c.north - a.north) - (b.north - a.north) * (c.east - a.east);
  };
  double shoelace = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i)
    shoelace += ring[i]->east * ring[(i + 1) % ring.size()]->north - ring[(i + 1) % ring.size()]->east * ring[i]->north;
  const bool ccw = shoelace > 0.0;
  std::vector<Point*> rest = ring;
  std::vector<TinTriangle> out;
  while (rest.size() > 3) {
    const std::size_t n = rest.size();
    bool cut = false;
    for (std::size_t k = 0; k < n && !cut; ++k) {
      const Point& p = *rest[(k + n - 1) % n];
      const Point& i = *rest[k];
      const Point& x = *rest[(k + 1) % n];
      const double cr = twice(p, i, x);
      if (ccw ? !(cr > 0) : !(cr < 0)) continue;
      bool ear = true;
      for (std::size_t m = 0; m < n && ear; ++m) {
        if (m == k || m == (k + n - 1) % n || m == (k + 1) % n) continue;
        const Point& q = *rest[m];
        const double s1 = twice(p, i, q), s2 = twice(i, x, q), s3 = twice(x, p, q);
        ear = (s1 < 0 || s2 < 0 || s3 < 0) && (s1 > 0 || s2 > 0 || s3 > 0);
      }
      if (!ear) continue;
      out.push_back({rest[(k + n - 1) % n], rest[k], rest[(k + 1) % n]});
      rest.erase(rest.begin() + static_cast<long>(k));
      cut = true;
    }
    if (!cut) {
      for (std::size_t k = 1; k + 1 < rest.size(); ++k) out.push_back({rest[0], rest[k], rest[k + 1]});
      return out;
    }
  }
  out.push_back({rest[0], rest[1], rest[2]});
  return out;
}

TEST(EarClipping, CutsTheEarsARescanFromTheFirstVertexWouldCut) {
  PlanModel m;
  std::mt19937_64 rng(17);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // Star-shaped rings, some on a coarse grid (collinear and coinciding
    // vertices), some self-crossing (angles not sorted), both windings.
    const std::size_t n = 4 + rng() % 40;
    const bool grid = round % 3 == 0, sorted = round % 5 != 0, clockwise = round % 2 == 0;
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586), radius(2.0, 10.0);
    std::vector<double> angles(n);
    for (double& a : angles) a = angle(rng);
    if (sorted) std::sort(angles.begin(), angles.end());
    if (clockwise) std::reverse(angles.begin(), angles.end());
    std::vector<Point*> ring;
    for (double a : angles) {
      double e = 100.0 + radius(rng) * std::cos(a), no = 200.0 + radius(rng) * std::sin(a);
      if (grid) e = std::round(e), no = std::round(no);
      ring.push_back(m.new_point(QStringLiteral("R"), no, e, 0.0));
    }
    const std::vector<TinTriangle> expected = ear_clip_by_rescanning(ring);
    const std::vector<TinTriangle> got = ear_clip_triangulate_ring(ring);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].v, expected[k].v) << "triangle " << k;
  }
}

TEST(EarClipping, RingOrderStartsAtAnOpenEnd) {
  PlanModel m;
  Point* a = add_point(m, "A", 0, 0);
  Point* b = add_point(m, "B", 1, 0);
  Point* c = add_point(m, "C", 2, 0);
  Point* d = add_point(m, "D", 3, 0);
  EXPECT_EQ(order_ring_vertices({{b, c}, {a, b}, {c, d}}), (std::vector<Point*>{a, b, c, d}));
  EXPECT_EQ(order_ring_vertices({{b, c}, {c, d}, {d, b}}), (std::vector<Point*>{b, c, d}));
  EXPECT_TRUE(order_ring_vertices({}).empty());
}

// ---------------------------------------------------------------------------

// The project file of an 8 x 8 grid plan moved by (east, north) and raised
// by 3 m, its points renamed, for merging into another.
std::string shifted_grid_document(double east, double north) {
  auto other = grid_plan(8);
  for (Point* p : other->model.points) {
    p->name = QStringLiteral("M") + p->name;
    p->east += east;
    p->north += north;
    p->height += 3.0;
  }
  other->make_contours();
  return build_project_document(other->model, DocumentForm::save, default_view_settings(), {}, Clock::now());
}

// A local insert, then a merge outside the history that rewrites the
// contours (its overlap repair clips them where the boundaries overlap, or
// it only appends the merged records), then Undo. Where the repair rewrote
// the insert's triangles the Undo refuses and leaves the TIN and the
// contours as the merge left them. Otherwise the undo data of the insert no
// longer fits the contour list, so the contours are those of a full
// generation over the TIN the undo leaves, never the former lines spliced
// into what the merge made.
TEST(LocalTinUpdate, UndoAfterAMergeGivesTheContoursOfTheTinItLeaves) {
  const struct Case {
    const char* what;
    double east, north;  // the merged copy's shift
    bool overlaps;
  } cases[] = {{"boundaries overlapping", 25.0, 15.0, true}, {"boundaries apart", 500.0, 0.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto plan = grid_plan(8);
    PlanModel& m = plan->model;
    const std::string text = shifted_grid_document(c.east, c.north);

    Point* p = m.new_point(QStringLiteral("N"), 43.3, 41.7, 9.9);
    ASSERT_TRUE(plan->history.execute_command(std::make_unique<CreatePointCommand>(m, p)));
    const MergeOutcome merged = merge_project_text(m, text);
    ASSERT_TRUE(merged.stands()) << merged.reason.toStdString();
    EXPECT_EQ(merged.repair.rebuilt, c.overlaps);
    clear_patch_log();
    if (c.overlaps) {
      const std::vector<TinTriangle> tin = m.tin_triangles;
      const std::vector<ElevationContour> contours = m.elevation_contours;
      EXPECT_FALSE(plan->history.undo_last_action());
      EXPECT_TRUE(same_list(m.tin_triangles, tin));
      EXPECT_TRUE(same_contours(m.elevation_contours, contours));
      continue;
    }
    ASSERT_TRUE(plan->history.undo_last_action());
    const double interval = m.contour_height_value();
    std::vector<ElevationContour> full = generate_elevation_contours(m.tin_triangles, interval);
    apply_index_flags(full, index_step_from_text(m.thick_contour_step, interval));
    EXPECT_TRUE(same_contours(m.elevation_contours, full));
    EXPECT_TRUE(patch_log().contains(QStringLiteral("contours changed outside the history")));
  }
}

// Without an outside change the undo puts the former lines back as they
// were (shaped by hand here, which a regeneration would lose) and says
// nothing of a regeneration, also after a later edit was undone first.
TEST(LocalTinUpdate, UndoWithoutAnOutsideChangeRestoresTheFormerLines) {
  auto plan = grid_plan(8);
  PlanModel& m = plan->model;
  m.elevation_contours[2].polylines[0].front().x += 0.25;
  m.touch(ModelList::elevation_contours);
  const std::vector<ElevationContour> before = m.elevation_contours;
  Point* p = m.new_point(QStringLiteral("N"), 43.3, 41.7, 9.9);
  ASSERT_TRUE(plan->history.execute_command(std::make_unique<CreatePointCommand>(m, p)));
  ASSERT_TRUE(plan->history.execute_command(std::make_unique<EditPointHeightCommand>(m, plan->at(2, 2), 4.4)));
  clear_patch_log();
  while (!plan->history.undo_stack.empty()) ASSERT_TRUE(plan->history.undo_last_action());
  EXPECT_TRUE(same_contours(m.elevation_contours, before));
  EXPECT_FALSE(patch_log().contains(QStringLiteral("outside the history")));
}

// Without a boundary the update does not refill, but the triangles of the
// deleted point go: saved and opened again, the point does not come back.
TEST(LocalTinUpdate, DeletedPointDoesNotReturnThroughTheTin) {
  auto plan = grid_plan(4);
  PlanModel& m = plan->model;
  m.completed_contours.clear();
  Point* gone = plan->at(1, 1);
  const std::vector<TinTriangle> before = m.tin_triangles;
  ASSERT_TRUE(
      plan->history.execute_command(std::make_unique<DeleteSelectedPointsCommand>(m, std::vector<Point*>{gone})));
  for (const TinTriangle& t : m.tin_triangles) {
    for (const Point* v : t.v) ASSERT_NE(v, gone);
  }
  m.project_name = QStringLiteral("p");
  m.project_folder = AppPaths::working_dir();
  const std::string text = build_project_document(m, DocumentForm::save, default_view_settings(), {}, Clock::now());
  PlanModel opened;
  read_project_document(text, AppPaths::working_dir(), opened);
  for (const Point* p : opened.points) EXPECT_NE(p->name, gone->name);
  for (const TinTriangle& t : opened.tin_triangles) {
    for (const Point* v : t.v) EXPECT_NE(v->name, gone->name);
  }
  // Undo takes the two entries back one at a time.
  ASSERT_TRUE(plan->history.undo_last_action());
  EXPECT_TRUE(same_list(m.tin_triangles, before));
}

TEST(LocalTinUpdate, RaisedVertexGetsTheNewLevelsUntilUndo) {
  auto plan = grid_plan(5);
  PlanModel& m = plan->model;
  const std::vector<ElevationContour> before = m.elevation_contours;
  double top = -1e9;
  for (const ElevationContour& r : before) top = std::max(top, r.elevation);
  ASSERT_LT(top, 7.0);
  ASSERT_TRUE(plan->history.execute_command(std::make_unique<EditPointHeightCommand>(m, plan->at(2, 2), 12.4)));
  std::map<double, const ElevationContour*> by_level;
  for (const ElevationContour& r : m.elevation_contours) by_level[r.elevation] = &r;
  for (double z = top + 1.0; z <= 12.0; z += 1.0) {
    SCOPED_TRACE(z);
    ASSERT_TRUE(by_level.count(z));
    // The loop at 12 m, some 0.4 m round the vertex, is a tiny loop the
    // cleanup removes; the record stays.
    if (z < 12.0) EXPECT_FALSE(by_level[z]->polylines.empty());
    EXPECT_EQ(by_level[z]->thick, is_index_contour(z, 5.0));
  }
  EXPECT_FALSE(by_level.count(13.0));
  // Appended in ascending order after the records that were there.
  for (std::size_t i = before.size() + 1; i < m.elevation_contours.size(); ++i)
    EXPECT_LT(m.elevation_contours[i - 1].elevation, m.elevation_contours[i].elevation);
  ASSERT_TRUE(plan->history.undo_last_action());
  EXPECT_TRUE(same_contours(m.elevation_contours, before));
}

// A vertex lowered below every level held: the patch adds records for the
// levels the new triangles reach and no more, the same levels a full
// generation of the edited TIN has (not the empty floor level under the
// lowest height).
TEST(LocalTinUpdate, LoweredVertexAddsTheLevelsAFullGenerationHas) {
  for (const double lowered : {-2.7, -2.0, -0.4}) {
    SCOPED_TRACE(lowered);
    auto plan = grid_plan(5);
    PlanModel& m = plan->model;
    ASSERT_TRUE(plan->history.execute_command(std::make_unique<EditPointHeightCommand>(m, plan->at(2, 2), lowered)));
    std::set<double> patched, full;
    for (const ElevationContour& r : m.elevation_contours) patched.insert(r.elevation);
    for (const ElevationContour& r : generate_elevation_contours(m.tin_triangles, 1.0)) full.insert(r.elevation);
    EXPECT_EQ(patched, full);
  }
}

// A line shaped by hand that wanders off its level into triangles the
// level does not cross: an edit there gives the new surface no crossing of
// the level to join the line's cut ends to, and the line keeps its own
// course through the changed triangles, vertex for vertex.
TEST(LocalTinUpdate, AHandShapedLineKeepsItsCourseWhereItsLevelCrossesNoChangedEdge) {
  using Edit = std::function<bool(Plan&)>;
  const struct {
    const char* what;
    Edit edit;
  } cases[] = {
      {"a point inserted",
       [](Plan& p) {
         return p.history.execute_command(
             std::make_unique<CreatePointCommand>(p.model, p.model.new_point(QStringLiteral("N"), 33.7, 53.3, 8.0)));
       }},
      {"a vertex raised",
       [](Plan& p) {
         return p.history.execute_command(
             std::make_unique<EditPointHeightCommand>(p.model, p.at(5, 3), p.at(5, 3)->height + 2.0));
       }},
      {"a vertex deleted",
       [](Plan& p) {
         return p.history.execute_command(
             std::make_unique<DeleteSelectedPointsCommand>(p.model, std::vector<Point*>{p.at(5, 3)}));
       }},
      {"a structural line across it",
       [](Plan& p) {
         std::optional<StructuralLine> rec = make_structural_line(p.model, {p.at(4, 3), p.at(6, 4)});
         return rec && p.history.execute_command(std::make_unique<CreateStructuralLineCommand>(p.model, *rec));
       }},
  };
  for (const auto& k : cases)
    [&] {
      SCOPED_TRACE(k.what);
      // Level 4 runs from (40, 0) to (5, 70); between north 20 and 50 the
      // line is drawn out east to (58, 35), where the ground lies 2 m and
      // more above it.
      auto plan = grid_plan(8);
      PlanModel& m = plan->model;
      ElevationContour* four = nullptr;
      for (ElevationContour& r : m.elevation_contours)
        if (r.elevation == 4.0) four = &r;
      ASSERT_TRUE(four && four->polylines.size() == 1u);
      Polyline shaped;
      bool drawn_out = false;
      for (const Vec2& v : four->polylines[0]) {
        if (v.y > 20.0 && v.y < 50.0) {
          if (!drawn_out) shaped.insert(shaped.end(), {{45.0, 25.0}, {58.0, 35.0}, {45.0, 45.0}});
          drawn_out = true;
          continue;
        }
        shaped.push_back(v);
      }
      ASSERT_TRUE(drawn_out);
      four->polylines[0] = shaped;
      m.touch(ModelList::elevation_contours);
      const std::vector<ElevationContour> before = m.elevation_contours;
      const std::size_t entries = plan->history.undo_stack.size();
      ASSERT_TRUE(k.edit(*plan));
      ASSERT_GT(plan->history.undo_stack.size(), entries + 1) << "no local TIN edit";
      const ElevationContour* after = nullptr;
      for (const ElevationContour& r : m.elevation_contours)
        if (r.elevation == 4.0) after = &r;
      ASSERT_TRUE(after);
      ASSERT_EQ(after->polylines.size(), 1u);
      EXPECT_EQ(after->polylines[0], shaped);
      while (plan->history.undo_stack.size() > entries) ASSERT_TRUE(plan->history.undo_last_action());
      EXPECT_TRUE(same_contours(m.elevation_contours, before));
    }();
}

// ---------------------------------------------------------------------------
// The contours after every local edit, Undo and Redo against the level
// crossings of the TIN then stored.

double distance_to_segment(const Vec2& p, const Vec2& a, const Vec2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

using Segment = std::array<Vec2, 2>;

// The level z's segment of each triangle, worked out here on its own: the
// crossings of the edges whose ends lie on either side of z, and the
// corners within `eps` of z (a triangle lying on z gives its three edges,
// an edge lying on z itself).
std::vector<Segment> level_segments(const std::vector<TinTriangle>& tris, double z, double eps) {
  std::vector<Segment> out;
  for (const TinTriangle& t : tris) {
    int side[3];
    for (int k = 0; k < 3; ++k) side[k] = t.v[k]->height > z + eps ? 1 : (t.v[k]->height < z - eps ? -1 : 0);
    auto at = [&](int k) { return Vec2{t.v[k]->east, t.v[k]->north}; };
    if (side[0] == 0 && side[1] == 0 && side[2] == 0) {
      for (int k = 0; k < 3; ++k) out.push_back({at(k), at((k + 1) % 3)});
      continue;
    }
    std::vector<Vec2> pts;
    bool edge_on_level = false;
    for (int k = 0; k < 3; ++k) {
      const int j = (k + 1) % 3;
      if (side[k] == 0 && side[j] == 0) {
        out.push_back({at(k), at(j)});
        edge_on_level = true;
      }
      if (side[k] == 0) pts.push_back(at(k));
      if (side[k] * side[j] == -1) {
        const double f = (z - t.v[k]->height) / (t.v[j]->height - t.v[k]->height);
        pts.push_back({at(k).x + f * (at(j).x - at(k).x), at(k).y + f * (at(j).y - at(k).y)});
      }
    }
    if (edge_on_level) continue;
    std::vector<Vec2> distinct;
    for (const Vec2& p : pts) {
      bool seen = false;
      for (const Vec2& q : distinct) seen = seen || std::hypot(p.x - q.x, p.y - q.y) < 1e-7;
      if (!seen) distinct.push_back(p);
    }
    if (distinct.size() == 2) out.push_back({distinct[0], distinct[1]});
  }
  return out;
}

// Segments in cells of 2 m, each listed in every cell its box (grown by
// `reach`) touches: the segments within `reach` of a point are in its cell.
class SegmentCells {
 public:
  SegmentCells(const std::vector<Segment>& segs, double reach) : segs_(segs) {
    for (std::size_t i = 0; i < segs.size(); ++i) {
      const Segment& s = segs[i];
      const std::int64_t x0 = cell(std::min(s[0].x, s[1].x) - reach), x1 = cell(std::max(s[0].x, s[1].x) + reach);
      const std::int64_t y0 = cell(std::min(s[0].y, s[1].y) - reach), y1 = cell(std::max(s[0].y, s[1].y) + reach);
      for (std::int64_t x = x0; x <= x1; ++x)
        for (std::int64_t y = y0; y <= y1; ++y) cells_[{x, y}].push_back(i);
    }
  }
  template <typename F>
  bool any_near(const Vec2& p, F&& f) const {
    const auto it = cells_.find({cell(p.x), cell(p.y)});
    if (it == cells_.end()) return false;
    for (std::size_t i : it->second)
      if (f(segs_[i])) return true;
    return false;
  }

 private:
  static std::int64_t cell(double v) { return static_cast<std::int64_t>(std::floor(v / 2.0)); }
  const std::vector<Segment>& segs_;
  struct CellHash {
    std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& c) const {
      return std::hash<std::int64_t>()(c.first * 1000003 + c.second);
    }
  };
  std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>, CellHash> cells_;
};

// Where the stored contours differ from the level crossings of the stored
// TIN, or nothing: every stored edge must lie on one triangle's level
// segment and every level segment must be covered by stored edges (both
// within `tol`), and a level the TIN crosses must have a record.
std::string crossing_faults(const PlanModel& m, double tol = 1e-6) {
  std::ostringstream out;
  const double interval = m.contour_height_value();
  const double eps = std::max(1e-6, 1e-6 * interval);
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const TinTriangle& t : m.tin_triangles) {
    for (const Point* p : t.v) {
      lo = std::min(lo, p->height);
      hi = std::max(hi, p->height);
    }
  }
  std::set<double> held;
  for (const ElevationContour& r : m.elevation_contours) held.insert(r.elevation);
  if (!m.tin_triangles.empty()) {
    for (double z : contour_levels(lo, hi, interval)) {
      if (!held.count(z) && !level_segments(m.tin_triangles, z, eps).empty())
        out << "level " << z << " crosses the TIN but has no record; ";
    }
  }
  for (const ElevationContour& r : m.elevation_contours) {
    const std::vector<Segment> segs = level_segments(m.tin_triangles, r.elevation, eps);
    std::vector<Segment> edges;
    for (const Polyline& l : r.polylines) {
      for (std::size_t i = 0; i + 1 < l.size(); ++i) {
        if (l[i] == l[i + 1]) continue;
        edges.push_back({l[i], l[i + 1]});
      }
    }
    const SegmentCells seg_cells(segs, tol), edge_cells(edges, tol);
    for (const Segment& e : edges) {
      const bool on = seg_cells.any_near(e[0], [&](const Segment& s) {
        return distance_to_segment(e[0], s[0], s[1]) <= tol && distance_to_segment(e[1], s[0], s[1]) <= tol;
      });
      if (!on) {
        out << "z=" << r.elevation << ": stored edge (" << e[0].x << ", " << e[0].y << ")-(" << e[1].x << ", " << e[1].y
            << ") is on no level segment; ";
        return out.str();
      }
    }
    for (const Segment& s : segs) {
      for (const double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const Vec2 p{s[0].x + f * (s[1].x - s[0].x), s[0].y + f * (s[1].y - s[0].y)};
        const bool covered =
            edge_cells.any_near(p, [&](const Segment& e) { return distance_to_segment(p, e[0], e[1]) <= tol; });
        if (!covered) {
          out << "z=" << r.elevation << ": level segment (" << s[0].x << ", " << s[0].y << ")-(" << s[1].x << ", "
              << s[1].y << ") is not covered at (" << p.x << ", " << p.y << "); ";
          return out.str();
        }
      }
    }
  }
  return out.str();
}

// The pairs of triangles whose interiors overlap, by the area their
// intersection keeps when one is clipped by the other's three sides.
std::size_t overlapping_pairs(const std::vector<TinTriangle>& tris) {
  auto corners = [](const TinTriangle& t) {
    std::vector<Vec2> c;
    for (const Point* p : t.v) c.push_back({p->east, p->north});
    if ((c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[1].y - c[0].y) * (c[2].x - c[0].x) < 0) std::swap(c[1], c[2]);
    return c;
  };
  auto area = [](const std::vector<Vec2>& poly) {
    double a = 0.0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const Vec2 &p = poly[i], &q = poly[(i + 1) % poly.size()];
      a += p.x * q.y - q.x * p.y;
    }
    return 0.5 * a;
  };
  // Only pairs whose boxes overlap can overlap: a sweep by west edge.
  struct Span {
    double x0, x1, y0, y1;
    std::size_t i;
  };
  std::vector<Span> spans;
  spans.reserve(tris.size());
  for (std::size_t i = 0; i < tris.size(); ++i) {
    const TinTriangle& t = tris[i];
    spans.push_back({std::min({t.a()->east, t.b()->east, t.c()->east}),
                     std::max({t.a()->east, t.b()->east, t.c()->east}),
                     std::min({t.a()->north, t.b()->north, t.c()->north}),
                     std::max({t.a()->north, t.b()->north, t.c()->north}), i});
    const Span& b = spans.back();
    if (!(std::isfinite(b.x0) && std::isfinite(b.x1) && std::isfinite(b.y0) && std::isfinite(b.y1))) spans.pop_back();
  }
  std::sort(spans.begin(), spans.end(), [](const Span& p, const Span& q) { return p.x0 < q.x0; });
  std::size_t pairs = 0;
  for (std::size_t si = 0; si < spans.size(); ++si) {
    const std::vector<Vec2> a = corners(tris[spans[si].i]);
    for (std::size_t sj = si + 1; sj < spans.size() && spans[sj].x0 < spans[si].x1; ++sj) {
      if (spans[sj].y0 >= spans[si].y1 || spans[si].y0 >= spans[sj].y1) continue;
      std::vector<Vec2> poly = corners(tris[spans[sj].i]);
      for (int k = 0; k < 3 && !poly.empty(); ++k) {
        const Vec2 p = a[k], q = a[(k + 1) % 3];
        auto side = [&](const Vec2& v) { return (q.x - p.x) * (v.y - p.y) - (q.y - p.y) * (v.x - p.x); };
        std::vector<Vec2> kept;
        for (std::size_t n = 0; n < poly.size(); ++n) {
          const Vec2 &u = poly[n], &w = poly[(n + 1) % poly.size()];
          const double su = side(u), sw = side(w);
          if (su >= 0) kept.push_back(u);
          if ((su < 0) != (sw < 0)) {
            const double f = su / (su - sw);
            kept.push_back({u.x + f * (w.x - u.x), u.y + f * (w.y - u.y)});
          }
        }
        poly = std::move(kept);
      }
      if (poly.size() >= 3 && area(poly) > 1e-6) ++pairs;
    }
  }
  return pairs;
}

// A point a hair beside an edge and near one of its ends lies within the
// weights' tolerance of the edge, so the edge pair is split; but fanned
// from there, one of the triangles on the far side turns over and lays
// itself over its neighbour. The split chosen is then one whose fan covers
// its ground once (here the triangle holding the point alone); a point
// exactly on the edge still splits the pair, and one exactly on a corner
// still makes the two triangles of no area.
TEST(LocalTinInsert, APointBesideAnEdgeNearItsEndTurnsNoTriangleOver) {
  const struct Case {
    const char* what;
    double east, north;
    bool far_first;  // the triangle on the far side of the edge comes first in the list
    double q_east;   // the lower triangle's corner: its sides' lines run on into the upper one
    std::size_t removed, added;
  } cases[] = {
      {"above the edge, near its west end", 0.0006, 0.0009, false, -1000.0, 1, 3},
      {"above the edge, near its west end, the far triangle first", 0.0006, 0.0009, true, -1000.0, 1, 3},
      {"below the edge, near its west end", -0.000574, -0.000819, false, -1000.0, 1, 3},
      {"above the edge, near its east end", 999.9994, 0.0009, false, 2000.0, 1, 3},
      {"on the edge", 0.25, 0.0, false, -1000.0, 2, 4},
      {"on the west corner", 0.0, 0.0, false, -1000.0, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlanModel m;
    // Two triangles of 1 km over the edge (0, 0)-(1000, 0).
    Point* a = add_point(m, QStringLiteral("A"), 0.0, 0.0, 1.0);
    Point* b = add_point(m, QStringLiteral("B"), 1000.0, 0.0, 2.0);
    Point* o = add_point(m, QStringLiteral("O"), 500.0, 1000.0, 3.0);
    Point* q = add_point(m, QStringLiteral("Q"), c.q_east, -1000.0, 4.0);
    const TinTriangle above(a, b, o), below(b, a, q);
    m.tin_triangles = c.far_first == (c.north > 0.0) ? std::vector<TinTriangle>{below, above}
                                                     : std::vector<TinTriangle>{above, below};
    m.touch(ModelList::tin_triangles);
    const double before = total_area(m.tin_triangles);
    Point* p = m.new_point(QStringLiteral("N"), c.north, c.east, 5.0);
    std::vector<std::unique_ptr<LocalTINInsertCommand>> handed;
    ASSERT_TRUE(local_tin_insert_point(m, std::make_shared<LocalTinState>(), p, [&](CommandPtr cmd) {
      handed.emplace_back(static_cast<LocalTINInsertCommand*>(cmd.release()));
      return true;
    }));
    ASSERT_EQ(handed.size(), 1u);
    const LocalTINInsertCommand& cmd = *handed[0];
    EXPECT_EQ(cmd.removed_triangles.size(), c.removed);
    EXPECT_EQ(cmd.new_triangles.size(), c.added);
    std::vector<TinTriangle> after;
    for (const TinTriangle& t : m.tin_triangles) {
      bool gone = false;
      for (const TinTriangle& r : cmd.removed_triangles) gone = gone || r.v == t.v;
      if (!gone) after.push_back(t);
    }
    after.insert(after.end(), cmd.new_triangles.begin(), cmd.new_triangles.end());
    EXPECT_EQ(overlapping_pairs(after), 0u);
    EXPECT_NEAR(total_area(after), before, 1e-6);
  }
}

// A local edit, then a merge outside the history whose overlap repair
// rewrites the triangles around it, then Undo entry by entry: an entry whose
// triangles the merge changed refuses (it stays on its stack, and the
// history logs why) rather than put its old triangles back over the
// repaired ones, and the history moves no further; one whose
// triangles the merge left goes back. Likewise a local edit undone before
// the merge and redone after it. After every Undo and Redo no two
// triangles overlap and the contours are the level crossings of the TIN.
TEST(LocalTinUpdate, UndoAfterAMergeOverTheEditNeverOverlapsTriangles) {
  enum class Edit { insert, removal, line };
  const struct Case {
    const char* what;
    Edit edit;
    double east, north;  // the merged copy's shift
  } cases[] = {
      {"insert, merged over it", Edit::insert, 25.0, 15.0},
      {"removal, merged over it", Edit::removal, 25.0, 15.0},
      {"structural line, merged over it", Edit::line, 25.0, 15.0},
      {"insert, merged beside it", Edit::insert, 500.0, 0.0},
      {"structural line, merged beside it", Edit::line, 500.0, 0.0},
  };
  for (const auto& [c, redone] : [&] {
         std::vector<std::pair<Case, bool>> all;
         for (const bool redo : {false, true})
           for (const Case& one : cases) all.emplace_back(one, redo);
         return all;
       }()) {
    SCOPED_TRACE(c.what + std::string(redone ? ", undone before and redone after" : ""));
    auto plan = grid_plan(8);
    PlanModel& m = plan->model;
    m.survey_scale = QStringLiteral("2000");  // structural-line points 4 m apart
    const std::string text = shifted_grid_document(c.east, c.north);
    CommandHistory& h = plan->history;
    switch (c.edit) {
      case Edit::insert:
        ASSERT_TRUE(h.execute_command(
            std::make_unique<CreatePointCommand>(m, m.new_point(QStringLiteral("N"), 43.3, 41.7, 9.9))));
        break;
      case Edit::removal:
        ASSERT_TRUE(
            h.execute_command(std::make_unique<DeleteSelectedPointsCommand>(m, std::vector<Point*>{plan->at(4, 4)})));
        break;
      case Edit::line: {
        std::optional<StructuralLine> rec = make_structural_line(m, {plan->at(1, 3), plan->at(6, 5)});
        ASSERT_TRUE(rec);
        ASSERT_TRUE(h.execute_command(std::make_unique<CreateStructuralLineCommand>(m, *rec)));
        break;
      }
    }
    ASSERT_GE(h.undo_stack.size(), 2u);
    ASSERT_EQ(overlapping_pairs(m.tin_triangles), 0u);
    if (redone) {
      while (h.can_undo()) ASSERT_TRUE(h.undo_last_action());
    }
    ASSERT_TRUE(merge_project_text(m, text).stands());
    const std::size_t merged_overlaps = overlapping_pairs(m.tin_triangles);
    ASSERT_EQ(merged_overlaps, 0u) << "the merge itself";
    // One Undo or Redo: one that refuses is a local edit's, says why and
    // changes nothing; after every move no triangles overlap and the
    // contours are the level crossings of the TIN.
    std::size_t refused = 0;
    // Whether the step was taken.
    auto move = [&](bool undo) {
      const std::vector<TinTriangle> tin = m.tin_triangles;
      const std::vector<ElevationContour> contours = m.elevation_contours;
      const std::vector<CommandPtr>& from = undo ? h.undo_stack : h.redo_stack;
      const Command* top = from.back().get();
      const bool local = top->name() == kLocalInsertName;
      const bool moved = undo ? h.undo_last_action() : h.redo_last_action();
      if (!moved) {
        ++refused;
        EXPECT_TRUE(local);
        EXPECT_FALSE(h.last_error.isEmpty());
        EXPECT_EQ(from.back().get(), top);
        EXPECT_TRUE(same_list(m.tin_triangles, tin));
        EXPECT_TRUE(same_contours(m.elevation_contours, contours));
      }
      EXPECT_EQ(overlapping_pairs(m.tin_triangles), 0u) << h.undo_stack.size();
      EXPECT_EQ(crossing_faults(m), "") << h.undo_stack.size();
      return moved && !::testing::Test::HasFailure();
    };
    if (redone) {
      while (h.can_redo() && move(false)) {
      }
      if (c.east > 100.0) EXPECT_EQ(refused, 0u);
      continue;
    }
    while (h.can_undo() && move(true)) {
    }
    // Merged beside the edit, every entry goes back; merged over it, the
    // local edit's own entries refuse.
    if (c.east > 100.0) {
      EXPECT_EQ(refused, 0u);
    } else {
      EXPECT_GT(refused, 0u);
    }
  }
}

// A removal whose refill leaves a sliver of the hole uncovered (the deleted
// border vertex stood 5 cm out), then a change outside the history that
// covers the sliver: the removal's Undo finds its refill in place but would
// put the removed triangles back over the new one, so it refuses.
TEST(LocalTinUpdate, UndoRefusesToPutTrianglesBackOverOthers) {
  for (const bool covered : {false, true}) {
    SCOPED_TRACE(covered ? "sliver covered since" : "sliver left open");
    auto plan = grid_plan(4);
    PlanModel& m = plan->model;
    Point* out = plan->at(0, 1);
    out->east = -0.05;
    m.touch(ModelList::points);
    m.touch(ModelList::tin_triangles);
    CommandHistory& h = plan->history;
    ASSERT_TRUE(h.execute_command(std::make_unique<DeleteSelectedPointsCommand>(m, std::vector<Point*>{out})));
    ASSERT_EQ(h.undo_stack.back()->name(), kLocalInsertName);
    if (covered) {
      Point* p = m.new_point(QStringLiteral("S"), 10.0, -0.05, 1.0);
      m.points.push_back(p);
      m.tin_triangles.emplace_back(plan->at(0, 0), plan->at(0, 2), p);
      m.touch(ModelList::tin_triangles);
    }
    const std::vector<TinTriangle> before = m.tin_triangles;
    EXPECT_EQ(h.undo_last_action(), !covered);
    EXPECT_EQ(overlapping_pairs(m.tin_triangles), 0u);
    if (covered) EXPECT_TRUE(same_list(m.tin_triangles, before));
  }
}

// A hilly surface of random points over a 100 m square (its border
// carries points too, so that lines can run along it), contoured at 0.5 m.
std::unique_ptr<Plan> hilly_plan(unsigned seed) {
  auto plan = std::make_unique<Plan>();
  PlanModel& m = plan->model;
  m.contour_height = QStringLiteral("0.5");
  m.thick_contour_step = QStringLiteral("2.5");
  m.survey_scale = QStringLiteral("2000");  // structural-line points 4 m apart
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 100.0), jitter(-0.15, 0.15);
  const auto hill = [&](double e, double n) {
    return 10.0 + 3.0 * std::sin(e / 13.0 + seed) + 2.2 * std::cos(n / 11.0) + 0.8 * std::sin((e + n) / 7.0) +
           jitter(rng);
  };
  // The border bulges out by up to 2 m, so that no three border points lie
  // on one line (a triangulation of collinear points has flat slivers).
  int count = 0;
  for (int k = 0; k <= 10; ++k) {
    const double d = 10.0 * k, out = k % 10 == 0 ? 0.0 : 2.0 * std::sin(M_PI * d / 100.0);
    for (const auto& [e, n] :
         {std::pair{d, -out}, std::pair{d, 100.0 + out}, std::pair{-out, d}, std::pair{100.0 + out, d}}) {
      bool dup = false;
      for (const Point* p : m.points) dup = dup || (p->east == e && p->north == n);
      if (!dup) add_point(m, QStringLiteral("B%1").arg(count++), e, n, hill(e, n));
    }
  }
  for (int i = 0; i < 180; ++i) {
    const double e = u(rng), n = u(rng);
    add_point(m, QStringLiteral("R%1").arg(i), e, n, hill(e, n));
  }
  for (const IndexTriangle& s : qhull_delaunay(testing::coords_of(m.points), QStringLiteral("QJ")))
    m.tin_triangles.emplace_back(m.points[s[0]], m.points[s[1]], m.points[s[2]]);
  m.completed_contours.push_back({m.points[0], m.points[1], m.points[2]});
  m.touch(ModelList::tin_triangles);
  // The levels and index flags of a full generation; the lines are the
  // level crossings themselves (the generator's chaining may join ends up
  // to its key grid apart, which no local edit is asked to mend).
  m.elevation_contours = generate_elevation_contours(m.tin_triangles, 0.5);
  apply_index_flags(m.elevation_contours, 2.5);
  for (ElevationContour& r : m.elevation_contours) r.polylines.clear();
  std::vector<TriangleCoords> all;
  for (const TinTriangle& t : m.tin_triangles) all.push_back(coords_of(t));
  ContourPatchSupport support;
  support.interval = 0.5;
  ContourSnapshot unused;
  QString log;
  patch_contours_locally(m, {}, all, support, unused, log);
  m.touch(ModelList::elevation_contours);
  plan->attach_updater();
  // A refused local refill leaves the hole (the user declined the full
  // build): the full generation's chaining is not what is tested here.
  LocalTinServices services;
  services.execute = [p = plan.get()](CommandPtr c) { return p->history.execute_command(std::move(c)); };
  services.canvas_exists = [] { return true; };
  plan->updater = std::make_unique<LocalTinUpdater>(m, services);
  return plan;
}

// Two triangles of the TIN that share an edge and make a convex
// quadrilateral, as the flip tool hands them over, or nothing.
std::unique_ptr<Command> some_flip(Plan& plan, std::mt19937_64& rng) {
  PlanModel& m = plan.model;
  const std::size_t n = m.tin_triangles.size();
  const std::size_t from = std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  for (std::size_t step = 0; step < n; ++step) {
    const std::size_t i1 = (from + step) % n;
    const TinTriangle& t1 = m.tin_triangles[i1];
    for (int k = 0; k < 3; ++k) {
      Point *p1 = t1.v[k], *p2 = t1.v[(k + 1) % 3], *o1 = t1.v[(k + 2) % 3];
      for (std::size_t i2 = 0; i2 < n; ++i2) {
        if (i2 == i1) continue;
        const TinTriangle& t2 = m.tin_triangles[i2];
        const int a = std::find(t2.v.begin(), t2.v.end(), p1) - t2.v.begin();
        const int b = std::find(t2.v.begin(), t2.v.end(), p2) - t2.v.begin();
        if (a == 3 || b == 3) continue;
        Point* o2 = t2.v[3 - a - b];
        // Only what the flip tool offers.
        auto at = [](const Point* q) { return Vec2{q->east, q->north}; };
        if (!flip_is_convex(at(p1), at(p2), at(o1), at(o2))) continue;
        return std::make_unique<EdgeFlipCommand>(m, plan.updater->state(), i1, i2, t1, t2, TinTriangle(o1, p1, o2),
                                                 TinTriangle(o1, o2, p2), EdgeEnds{p1, p2}, EdgeEnds{o1, o2});
      }
    }
  }
  return nullptr;
}

// A height edit undone and redone one entry at a time. A TIN vertex's two
// entries leave the surface and its contours agreeing after every step: the
// patch's Undo gives the old height back, so the edit's Redo leaves the
// height to the patch's Redo; a new edit that drops the patch from the redo
// stack leaves the edit changing nothing. A point that is no vertex has the
// edit alone, which gives and takes back its height as ever.
TEST(LocalTinUpdate, HeightEditUndoneAndRedoneOneEntryAtATime) {
  enum Move { undo, redo };
  for (const bool vertex : {true, false}) {
    SCOPED_TRACE(vertex ? "a TIN vertex" : "a point that is no vertex");
    auto plan = hilly_plan(3);
    PlanModel& m = plan->model;
    CommandHistory& h = plan->history;
    Point* p = m.points[60];
    if (!vertex) {
      p = m.new_point(QStringLiteral("L"), 150.0, 150.0, 1.0);
      m.points.push_back(p);
    }
    const double before = p->height, after = before + 2.35;
    const std::size_t from = h.undo_stack.size();
    ASSERT_TRUE(h.execute_command(std::make_unique<EditPointHeightCommand>(m, p, after)));
    ASSERT_EQ(h.undo_stack.size() - from, vertex ? 2u : 1u);
    ASSERT_EQ(crossing_faults(m), "");
    const std::vector<std::pair<Move, double>> steps =
        vertex ? std::vector<std::pair<Move, double>>{{undo, before}, {undo, before}, {redo, before}, {redo, after},
                                                      {undo, before}, {redo, after},  {undo, before}, {undo, before},
                                                      {redo, before}, {undo, before}, {redo, before}, {redo, after}}
               : std::vector<std::pair<Move, double>>{{undo, before}, {redo, after}, {undo, before}, {redo, after}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(steps[i].first == undo ? h.undo_last_action() : h.redo_last_action());
      EXPECT_EQ(p->height, steps[i].second);
      ASSERT_EQ(crossing_faults(m), "");
    }
    if (!vertex) continue;
    // The patch undone, then a new edit: the patch is gone for good.
    ASSERT_TRUE(h.undo_last_action());
    Point* other = m.points[70];
    ASSERT_TRUE(h.execute_command(std::make_unique<EditPointHeightCommand>(m, other, other->height - 1.9)));
    ASSERT_TRUE(h.undo_last_action());
    ASSERT_TRUE(h.undo_last_action());
    for (const Move move : {undo, redo, undo, redo}) {
      ASSERT_TRUE(move == undo ? h.undo_last_action() : h.redo_last_action());
      EXPECT_EQ(p->height, before);
      ASSERT_EQ(crossing_faults(m), "");
    }
  }
}

// A new point `t` of the way from `a` to `c`, computed as a structural line
// computes its points (so at the very position of one of them), `above`
// metres over the line's height there.
Point* point_along(PlanModel& m, const QString& name, const Point& a, const Point& c, double t, double above) {
  const double de = c.east - a.east, dn = c.north - a.north;
  return m.new_point(name, a.north + dn * t, a.east + de * t, a.height + (c.height - a.height) * t + above);
}

// Points that share a position: a point put exactly on a survey point (or
// where a structural line's point will fall) at another height makes
// triangles of no area, whose level pieces run along their neighbours'
// edges. Every later edit there, and every Undo back, leaves the contours
// the level crossings of the TIN: no piece of a triangle that went stays,
// none of one that stayed goes.
TEST(LocalTinUpdate, PointsSharingAPositionKeepTheContoursTheLevelCrossings) {
  struct Ctx {
    Plan& plan;
    PlanModel& m;
    Point* base;   // the survey point shared
    Point* twin;   // the point put on it
    Point* other;  // a second survey point, for a line
  };
  auto run = [](Ctx& c, CommandPtr cmd) { return c.plan.history.execute_command(std::move(cmd)); };
  auto twin_on = [&](Ctx& c, double dh) {
    c.twin = c.m.new_point(QStringLiteral("T"), c.base->north, c.base->east, c.base->height + dh);
    return run(c, std::make_unique<CreatePointCommand>(c.m, c.twin));
  };
  auto remove = [&](Ctx& c, Point* p) {
    return run(c, std::make_unique<DeleteSelectedPointsCommand>(c.m, std::vector<Point*>{p}));
  };
  auto line_from_base = [&](Ctx& c) {
    std::optional<StructuralLine> rec = make_structural_line(c.m, {c.base, c.other});
    return rec && run(c, std::make_unique<CreateStructuralLineCommand>(c.m, *rec));
  };
  // A point where the line from the base's first generated point falls,
  // to the bit, 2.3 m above the line there.
  auto point_on_line = [&](Ctx& c) {
    const double de = c.other->east - c.base->east, dn = c.other->north - c.base->north;
    const double t = structural_line_step(c.m.survey_scale) / std::sqrt(de * de + dn * dn);
    c.twin = point_along(c.m, QStringLiteral("T"), *c.base, *c.other, t, 2.3);
    return run(c, std::make_unique<CreatePointCommand>(c.m, c.twin));
  };
  using Step = std::function<bool(Ctx&)>;
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a point on a point, then deleted",
       {[&](Ctx& c) { return twin_on(c, 3.1); }, [&](Ctx& c) { return remove(c, c.twin); }}},
      {"a point on a point, then its height changed",
       {[&](Ctx& c) { return twin_on(c, -2.9); },
        [&](Ctx& c) { return run(c, std::make_unique<EditPointHeightCommand>(c.m, c.twin, c.base->height + 1.6)); }}},
      {"a point on a point, then the old one deleted",
       {[&](Ctx& c) { return twin_on(c, 3.1); }, [&](Ctx& c) { return remove(c, c.base); }}},
      {"a point on a point, then the old one's height changed",
       {[&](Ctx& c) { return twin_on(c, 3.1); },
        [&](Ctx& c) { return run(c, std::make_unique<EditPointHeightCommand>(c.m, c.base, c.base->height - 2.2)); }}},
      {"three points on one position, the first one put there deleted",
       {[&](Ctx& c) { return twin_on(c, 3.1); },
        [&](Ctx& c) {
          Point* first = c.twin;
          const bool done = twin_on(c, -2.4);
          c.twin = first;
          return done;
        },
        [&](Ctx& c) { return remove(c, c.twin); }}},
      {"a structural line through a point, then one Undo",
       {point_on_line, line_from_base, [](Ctx& c) { return c.plan.history.undo_last_action(); }}},
      {"a structural line through a point, then the line deleted",
       {point_on_line, line_from_base,
        [&](Ctx& c) {
          const int li = static_cast<int>(c.m.structural_lines.size()) - 1;
          return run(c, std::make_unique<DeleteStructuralLineCommand>(c.m, li, c.m.structural_lines.back()));
        }}},
      {"a point on a structural line's point, then the line deleted",
       {line_from_base,
        [&](Ctx& c) {
          c.base = c.m.structural_lines.back().generated.at(1);
          return twin_on(c, -3.3);
        },
        [&](Ctx& c) {
          const int li = static_cast<int>(c.m.structural_lines.size()) - 1;
          return run(c, std::make_unique<DeleteStructuralLineCommand>(c.m, li, c.m.structural_lines.back()));
        }}},
  };
  for (const auto& k : cases) {
    for (unsigned seed : {1u, 2u, 3u})
      [&] {
        SCOPED_TRACE(::testing::Message() << k.what << ", seed " << seed);
        auto plan = hilly_plan(seed);
        PlanModel& m = plan->model;
        // Two survey points well inside, 30 m or more apart.
        Point *base = nullptr, *other = nullptr;
        for (Point* p : m.points) {
          if (!p->name.startsWith(QLatin1Char('R')) || p->east < 20 || p->east > 80 || p->north < 20 || p->north > 80)
            continue;
          if (!base) {
            base = p;
          } else if (std::hypot(p->east - base->east, p->north - base->north) > 30.0) {
            other = p;
            break;
          }
        }
        ASSERT_TRUE(base && other);
        Ctx c{*plan, m, base, nullptr, other};
        const std::size_t entries = plan->history.undo_stack.size();
        for (std::size_t i = 0; i < k.steps.size(); ++i) {
          ASSERT_TRUE(k.steps[i](c)) << "step " << i;
          ASSERT_EQ(crossing_faults(m), "") << "after step " << i;
        }
        while (plan->history.undo_stack.size() > entries) {
          ASSERT_TRUE(plan->history.undo_last_action());
          ASSERT_EQ(crossing_faults(m), "") << "undone to " << plan->history.undo_stack.size();
        }
        while (plan->history.can_redo()) {
          ASSERT_TRUE(plan->history.redo_last_action());
          ASSERT_EQ(crossing_faults(m), "") << "redone to " << plan->history.undo_stack.size();
        }
      }();
  }
}

// An edit whose new triangles repeat one that stays elsewhere in the list
// (a structural line's removal refilled its hole with one that stays beside
// it): its Undo takes out the triangles it made, not an equal one before
// or after them, so the list is the one before the edit, entry for entry,
// and the triangle index still lists it; the Undo of the edit beneath then
// takes out its own triangles. Whether the index followed the edits or the
// list alone is left to go by.
TEST(LocalTinUpdate, AnUndoTakesOutTheTrianglesItMadeNotEqualOnesElsewhere) {
  for (const bool keep_index : {true, false}) {
    for (const std::size_t twin_at : {std::size_t{2}, std::size_t{16}, std::size_t{18}})
      [&] {
        SCOPED_TRACE(::testing::Message() << (keep_index ? "index kept" : "index gone") << ", twin of " << twin_at);
        auto plan = grid_plan(4);
        PlanModel& m = plan->model;
        CommandHistory& h = plan->history;
        const LocalTinStatePtr state = plan->updater->state();
        auto centroid_point = [&](const TinTriangle& t, const char* name) {
          double e = 0.0, n = 0.0;
          for (const Point* v : t.v) {
            e += v->east / 3.0;
            n += v->north / 3.0;
          }
          return m.new_point(QString::fromLatin1(name), n, e, 2.345);
        };
        auto index_agrees = [&] {
          if (!state->index.current(m)) return true;
          std::vector<TinTriangle> listed;
          state->index.write_list(listed);
          return same_list(listed, m.tin_triangles);
        };
        const std::vector<TinTriangle> start = m.tin_triangles;
        ASSERT_EQ(start.size(), 18u);
        // The edit beneath: a point in the sixth triangle, appended as 17..19.
        ASSERT_TRUE(h.execute_command(std::make_unique<CreatePointCommand>(m, centroid_point(start[5], "P"))));
        ASSERT_EQ(m.tin_triangles.size(), 20u) << "not inserted into the TIN";
        const std::vector<TinTriangle> beneath = m.tin_triangles;
        // The tenth triangle split at its centroid, and a copy of another.
        const TinTriangle x = beneath[9];
        Point* q = centroid_point(x, "Q");
        std::vector<TinTriangle> made{{q, x.v[0], x.v[1]}, {q, x.v[1], x.v[2]}, {q, x.v[2], x.v[0]}};
        made.insert(made.begin() + 1, beneath[twin_at]);
        ASSERT_TRUE(h.execute_command(std::make_unique<LocalTINInsertCommand>(m, state, std::vector<std::size_t>{9},
                                                                              std::vector<TinTriangle>{x}, made)));
        ASSERT_TRUE(index_agrees());
        if (!keep_index) state->index.clear();
        ASSERT_TRUE(h.undo_last_action());
        EXPECT_TRUE(same_list(m.tin_triangles, beneath));
        EXPECT_TRUE(index_agrees());
        ASSERT_TRUE(h.redo_last_action());
        ASSERT_TRUE(h.undo_last_action());
        EXPECT_TRUE(same_list(m.tin_triangles, beneath)) << "undone after a redo";
        EXPECT_TRUE(index_agrees());
        ASSERT_TRUE(h.undo_last_action());  // the insertion of P
        EXPECT_TRUE(same_list(m.tin_triangles, start));
        EXPECT_TRUE(index_agrees());
      }();
  }
}

// A point put exactly on a TIN vertex, holding only triangles of no area
// (two of them, as a point on another one leaves beside its real ones),
// is deleted: those two go and nothing comes in their place, since they
// covered no ground. A refill over their corners would lay a triangle over
// the vertex's own. Undo and Redo give each list back entry for entry.
TEST(LocalTinUpdate, APointHoldingOnlyTrianglesOfNoAreaGoesWithoutARefill) {
  auto plan = grid_plan(3);
  PlanModel& m = plan->model;
  CommandHistory& h = plan->history;
  const std::vector<TinTriangle> grid = m.tin_triangles;
  Point* c = plan->at(1, 1);
  Point* on = add_point(m, QStringLiteral("S"), c->east, c->north, c->height + 0.7);
  m.tin_triangles.emplace_back(on, c, plan->at(2, 1));
  m.tin_triangles.emplace_back(on, plan->at(1, 2), c);
  m.touch(ModelList::tin_triangles);
  const std::vector<TinTriangle> with_flat = m.tin_triangles;
  const std::size_t entries = h.undo_stack.size();
  ASSERT_TRUE(h.execute_command(std::make_unique<DeleteSelectedPointsCommand>(m, std::vector<Point*>{on})));
  ASSERT_EQ(h.undo_stack.size(), entries + 2) << "no local edit followed";
  EXPECT_TRUE(same_list(m.tin_triangles, grid));
  ASSERT_TRUE(h.undo_last_action());
  EXPECT_TRUE(same_list(m.tin_triangles, with_flat));
  ASSERT_TRUE(h.redo_last_action());
  EXPECT_TRUE(same_list(m.tin_triangles, grid));
}

// A point put on a border edge of the TIN, at a position worked out on
// that edge, makes a triangle along the border whose area is nothing but
// rounding (not always exactly 0). An edit beside it, the point's removal,
// and every Undo and Redo leave the contours the level crossings of the
// TIN: the sliver's piece along the edge is neither lost with the edit
// beside it nor left behind when it goes.
TEST(LocalTinUpdate, APointOnABorderEdgeLeavesTheContoursTheLevelCrossings) {
  for (const double t : {0.37, 0.5, 0.61}) {
    for (unsigned seed : {1u, 2u})
      [&] {
        SCOPED_TRACE(::testing::Message() << "at " << t << " along the edge, seed " << seed);
        auto plan = hilly_plan(seed);
        PlanModel& m = plan->model;
        CommandHistory& h = plan->history;
        // Two neighbours on the south border (it bulges out, so their edge is
        // an edge of the TIN's outline).
        Point *a = nullptr, *b = nullptr;
        for (Point* p : m.points) {
          if (p->north < 0.0 && p->east == 30.0) a = p;
          if (p->north < 0.0 && p->east == 40.0) b = p;
        }
        ASSERT_TRUE(a && b);
        Point* on_edge = m.new_point(QStringLiteral("E"), a->north + (b->north - a->north) * t,
                                     a->east + (b->east - a->east) * t, std::max(a->height, b->height) + 1.3);
        const std::size_t entries = h.undo_stack.size();
        ASSERT_TRUE(h.execute_command(std::make_unique<CreatePointCommand>(m, on_edge)));
        ASSERT_EQ(h.undo_stack.size(), entries + 2) << "not inserted into the TIN";
        ASSERT_EQ(crossing_faults(m), "") << "the point on the edge";
        // A point inside the triangle beside the sliver (on the point and b).
        const TinTriangle* beside = nullptr;
        for (const TinTriangle& tri : m.tin_triangles) {
          const bool holds = std::count(tri.v.begin(), tri.v.end(), on_edge) &&
                             std::count(tri.v.begin(), tri.v.end(), b) && !std::count(tri.v.begin(), tri.v.end(), a) &&
                             std::abs(area2(tri)) > 1.0;
          if (holds) beside = &tri;
        }
        ASSERT_TRUE(beside);
        double e = 0.0, n = 0.0;
        for (const Point* v : beside->v) {
          e += v->east / 3.0;
          n += v->north / 3.0;
        }
        ASSERT_TRUE(h.execute_command(
            std::make_unique<CreatePointCommand>(m, m.new_point(QStringLiteral("F"), n, e, on_edge->height - 2.6))));
        ASSERT_EQ(crossing_faults(m), "") << "a point beside the sliver";
        ASSERT_TRUE(h.execute_command(std::make_unique<DeleteSelectedPointsCommand>(m, std::vector<Point*>{on_edge})));
        ASSERT_EQ(crossing_faults(m), "") << "the point on the edge deleted";
        while (h.undo_stack.size() > entries) {
          ASSERT_TRUE(h.undo_last_action());
          ASSERT_EQ(crossing_faults(m), "") << "undone to " << h.undo_stack.size();
        }
        while (h.can_redo()) {
          ASSERT_TRUE(h.redo_last_action());
          ASSERT_EQ(crossing_faults(m), "") << "redone to " << h.undo_stack.size();
        }
      }();
  }
}

// Where, per level, the length of the stored lines differs from the length
// of the level crossings of the stored TIN (a line stored twice, or one
// missing), or nothing. An edge lying on a level, which both its triangles
// give, counts once.
std::string length_faults(const PlanModel& m) {
  std::ostringstream out;
  const double eps = std::max(1e-6, 1e-6 * m.contour_height_value());
  std::map<double, double> stored;
  for (const ElevationContour& r : m.elevation_contours) {
    double& total = stored[r.elevation];
    for (const Polyline& l : r.polylines)
      for (std::size_t i = 0; i + 1 < l.size(); ++i) total += std::hypot(l[i + 1].x - l[i].x, l[i + 1].y - l[i].y);
  }
  for (const auto& [z, total] : stored) {
    std::set<std::array<double, 4>> distinct;
    for (Segment s : level_segments(m.tin_triangles, z, eps)) {
      if (std::tie(s[1].x, s[1].y) < std::tie(s[0].x, s[0].y)) std::swap(s[0], s[1]);
      distinct.insert({s[0].x, s[0].y, s[1].x, s[1].y});
    }
    double crossings = 0.0;
    for (const auto& s : distinct) crossings += std::hypot(s[2] - s[0], s[3] - s[1]);
    if (std::abs(total - crossings) > 1e-6 * (1.0 + crossings))
      out << "z=" << z << ": lines " << total << " m long, crossings " << crossings << " m; ";
  }
  return out.str();
}

// A triangle of no area (two points on one position) beside a thin one
// that shares its edge to the far corner: at 11.5 both pieces start at
// the crossing on that edge, and the thin one's runs on along the flat
// one's closer than 1e-7 m before it ends elsewhere. An edit of the flat
// triangle (its upper point's height, or the point's removal) takes its
// piece out and leaves the thin one's whole.
TEST(LocalTinUpdate, AThinTrianglesPieceAlongAFlatOnesStaysWhenTheFlatOneChanges) {
  enum class Edit { height, removal };
  for (const Edit edit : {Edit::height, Edit::removal}) {
    SCOPED_TRACE(edit == Edit::height ? "height edit" : "removal");
    Plan plan;
    PlanModel& m = plan.model;
    m.contour_height = QStringLiteral("0.5");
    Point* low = add_point(m, QStringLiteral("X1"), 0.0, 0.0, 10.0);
    Point* high = add_point(m, QStringLiteral("X2"), 0.0, 0.0, 11.0);
    Point* r = add_point(m, QStringLiteral("R"), 10.0, 0.0, 12.0);
    Point* s = add_point(m, QStringLiteral("S"), 5.0, -3e-7, 13.0);
    Point* o = add_point(m, QStringLiteral("O"), 5.0, 8.0, 12.5);
    Point* q = add_point(m, QStringLiteral("Q"), 5.0, -8.0, 9.0);
    m.tin_triangles = {{high, low, r}, {high, r, o}, {low, s, r}, {low, q, s}, {s, q, r}};
    m.completed_contours.push_back({q, r, o, low});
    m.touch(ModelList::tin_triangles);
    m.elevation_contours = generate_elevation_contours(m.tin_triangles, 0.5);
    m.touch(ModelList::elevation_contours);
    plan.attach_updater();
    ASSERT_EQ(crossing_faults(m) + length_faults(m), "");
    const std::size_t entries = plan.history.undo_stack.size();
    if (edit == Edit::height) {
      ASSERT_TRUE(plan.history.execute_command(std::make_unique<EditPointHeightCommand>(m, high, 11.2)));
    } else {
      ASSERT_TRUE(
          plan.history.execute_command(std::make_unique<DeleteSelectedPointsCommand>(m, std::vector<Point*>{high})));
    }
    ASSERT_EQ(plan.history.undo_stack.size(), entries + 2) << "no local edit followed";
    EXPECT_EQ(crossing_faults(m, 1e-9) + length_faults(m), "");
    ASSERT_TRUE(plan.history.undo_last_action());
    EXPECT_EQ(crossing_faults(m, 1e-9) + length_faults(m), "");
    ASSERT_TRUE(plan.history.redo_last_action());
    EXPECT_EQ(crossing_faults(m, 1e-9) + length_faults(m), "");
  }
}

// Whether two lists of contour records are the same bit for bit.
bool same_bits(const std::vector<ElevationContour>& a, const std::vector<ElevationContour>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i].elevation, &b[i].elevation, sizeof(double)) != 0 || a[i].thick != b[i].thick ||
        a[i].polylines.size() != b[i].polylines.size())
      return false;
    for (std::size_t k = 0; k < a[i].polylines.size(); ++k) {
      const Polyline &p = a[i].polylines[k], &q = b[i].polylines[k];
      if (p.size() != q.size() || (!p.empty() && std::memcmp(p.data(), q.data(), p.size() * sizeof(Vec2)) != 0))
        return false;
    }
  }
  return true;
}

// A line shaped by hand that keeps its course: one segment of a stored line
// gets a vertex at its middle, through either smoothing command (one line,
// or the level's whole list), so the level crossings still describe it
// while its record is one no patch makes. Null when no line has a segment
// whose two ends occur once in it.
std::unique_ptr<Command> some_hand_smoothing(PlanModel& m, std::mt19937_64& rng, bool whole_list) {
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  for (std::size_t r = 0; r < m.elevation_contours.size(); ++r)
    for (std::size_t l = 0; l < m.elevation_contours[r].polylines.size(); ++l)
      if (m.elevation_contours[r].polylines[l].size() >= 2) lines.emplace_back(r, l);
  if (lines.empty()) return nullptr;
  const auto [r, l] = lines[std::uniform_int_distribution<std::size_t>(0, lines.size() - 1)(rng)];
  const std::vector<Polyline>& list = m.elevation_contours[r].polylines;
  const Polyline& line = list[l];
  const std::size_t k = std::uniform_int_distribution<std::size_t>(0, line.size() - 2)(rng);
  const Vec2 a = line[k], b = line[k + 1];
  if (a == b || std::count(line.begin(), line.end(), a) != 1 || std::count(line.begin(), line.end(), b) != 1)
    return nullptr;
  Polyline shaped = line;
  shaped.insert(shaped.begin() + static_cast<std::ptrdiff_t>(k + 1), Vec2{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)});
  if (!whole_list)
    return std::make_unique<SmoothContourSegmentCommand>(m, static_cast<int>(r), static_cast<int>(l), line, shaped);
  std::vector<Polyline> next = list;
  next[l] = shaped;
  return std::make_unique<SmoothContourMergeCommand>(m, static_cast<int>(r), list, std::move(next));
}

// A random survey point off the border (or any, `border_too`), or null.
Point* some_point(const PlanModel& m, std::mt19937_64& rng, bool border_too = false) {
  std::vector<Point*> pick;
  for (Point* p : m.points) {
    if (border_too || (p->east > 0.0 && p->east < 100.0 && p->north > 0.0 && p->north < 100.0)) pick.push_back(p);
  }
  if (pick.empty()) return nullptr;
  return pick[std::uniform_int_distribution<std::size_t>(0, pick.size() - 1)(rng)];
}

// The border point within 2.5 m of (e, n), or null.
Point* border_point_near(const PlanModel& m, double e, double n) {
  for (Point* p : m.points)
    if (std::hypot(p->east - e, p->north - n) < 2.5 && p->name.startsWith(QLatin1Char('B'))) return p;
  return nullptr;
}

// The points in the 16 m square from (e, n), border points left out.
std::vector<Point*> inner_points_in_square(const PlanModel& m, double e, double n) {
  std::vector<Point*> inside;
  for (Point* p : m.points) {
    if (p->east >= e && p->east <= e + 16.0 && p->north >= n && p->north <= n + 16.0 &&
        !p->name.startsWith(QLatin1Char('B')))
      inside.push_back(p);
  }
  return inside;
}

// A structural line through the picks, run through the history; what was done.
std::string run_structural_line(Plan& plan, const std::vector<Point*>& picks) {
  for (Point* p : picks)
    if (!p) return "no pick";
  std::optional<StructuralLine> rec = make_structural_line(plan.model, picks);
  if (!rec) return "no line";
  plan.history.execute_command(std::make_unique<CreateStructuralLineCommand>(plan.model, *rec));
  return "line of " + std::to_string(rec->generated.size()) + " points";
}

// A random structural line's deletion with at least one generated point,
// or null.
std::unique_ptr<Command> some_line_deletion(PlanModel& m, std::mt19937_64& rng) {
  std::vector<int> with_points;
  for (std::size_t i = 0; i < m.structural_lines.size(); ++i)
    if (!m.structural_lines[i].generated.empty()) with_points.push_back(static_cast<int>(i));
  if (with_points.empty()) return nullptr;
  const int li = with_points[std::uniform_int_distribution<std::size_t>(0, with_points.size() - 1)(rng)];
  return std::make_unique<DeleteStructuralLineCommand>(m, li, m.structural_lines[li]);
}

// Random sequences of every local edit, hand smoothing, single Undos and
// Redos, on random hilly TINs: after every step the contours are exactly
// the level crossings of the TIN stored then, near the changed triangles as
// everywhere else, each level as long as its crossings; and every place in
// the history shows the same records, bit for bit, whenever an Undo or a
// Redo reaches it (a Redo what the first run made, an Undo what was there
// before the step), with no contours generated afresh on the way.
TEST(ContourPatch, EveryLocalEditUndoAndRedoLeavesTheLevelCrossingsOfTheTin) {
  enum Kind {
    insert_high,
    insert_low,
    on_point,
    height,
    removal,
    rectangle,
    line,
    crossing_line,
    border_line,
    line_through_point,
    line_deletion,
    flip,
    smoothing,
    undo,
    redo,
    kinds
  };
  for (unsigned seed = 1; seed <= 4; ++seed) {
    auto plan = hilly_plan(seed);
    PlanModel& m = plan->model;
    ASSERT_EQ(crossing_faults(m), "") << "the full generation, seed " << seed;
    std::mt19937_64 rng(seed * 7919);
    std::uniform_real_distribution<double> inner(8.0, 92.0);
    auto any_point = [&](bool border_too) { return some_point(m, rng, border_too); };
    auto border_point = [&](double e, double n) { return border_point_near(m, e, n); };
    auto run_line = [&](std::vector<Point*> picks) { return run_structural_line(*plan, picks); };
    int lines_made = 0, full_builds = 0;
    std::string done;
    // The records at each place of the history (the undo stack's depth) on
    // the branch now done; unknown where an edit's own entries lie between
    // two places the user sees (a line's insertions).
    std::vector<std::optional<std::vector<ElevationContour>>> at_depth{m.elevation_contours};
    std::size_t depth_before = 0;
    auto same_as_before = [&](bool moved_in_history) -> std::string {
      const std::size_t depth = plan->history.undo_stack.size();
      if (!moved_in_history && depth != depth_before) {
        // A new step: the branch above the place it started from is gone.
        at_depth.resize(depth_before + 1);
        at_depth.resize(depth + 1);
      }
      depth_before = depth;
      if (at_depth.size() <= depth) at_depth.resize(depth + 1);
      if (!at_depth[depth]) at_depth[depth] = m.elevation_contours;
      if (!same_bits(m.elevation_contours, *at_depth[depth]))
        return "the records differ from those at this place before (depth " + std::to_string(depth) + ")";
      if (plan->updater->state()->regenerations != 0) return "contours generated afresh";
      return "";
    };
    for (int step = 0; step < 36; ++step) {
      const Kind kind = static_cast<Kind>(std::uniform_int_distribution<int>(0, kinds - 1)(rng));
      std::string what;
      switch (kind) {
        case insert_high:
        case insert_low: {
          const double e = inner(rng), n = inner(rng);
          const double h = 10.0 + (kind == insert_high ? 6.3 : -6.7) + 0.01 * step;
          plan->history.execute_command(
              std::make_unique<CreatePointCommand>(m, m.new_point(QStringLiteral("N%1").arg(step), n, e, h)));
          what = kind == insert_high ? "high point" : "low point";
          break;
        }
        case on_point: {
          // Exactly on a survey point, with another height: the new
          // triangles round it include two of no area.
          Point* p = any_point(false);
          if (!p) continue;
          const double h = p->height + (step % 2 ? 3.1 : -2.9);
          plan->history.execute_command(std::make_unique<CreatePointCommand>(
              m, m.new_point(QStringLiteral("N%1").arg(step), p->north, p->east, h)));
          what = "point on " + p->name.toStdString();
          break;
        }
        case height: {
          Point* p = any_point(false);
          if (!p) continue;
          plan->history.execute_command(std::make_unique<EditPointHeightCommand>(m, p, p->height + 1.73));
          what = "height edit";
          break;
        }
        case removal: {
          Point* p = any_point(false);
          if (!p) continue;
          plan->history.execute_command(std::make_unique<DeleteSelectedPointsCommand>(m, std::vector<Point*>{p}));
          what = "removal";
          break;
        }
        case rectangle: {
          const double e = inner(rng) - 8.0, n = inner(rng) - 8.0;
          const std::vector<Point*> inside = inner_points_in_square(m, e, n);
          if (inside.empty()) continue;
          plan->history.execute_command(std::make_unique<DeletePointsInRectCommand>(m, inside));
          what = "rectangle delete of " + std::to_string(inside.size());
          break;
        }
        case line:
          what = run_line({any_point(false), any_point(false), any_point(false)});
          ++lines_made;
          break;
        case crossing_line: {
          // From the west half to the east half and back north: it crosses
          // the lines drawn before.
          what = run_line({border_point(0.0, 30.0 + 10.0 * (step % 4)), any_point(false),
                           border_point(100.0, 60.0 - 10.0 * (step % 4))});
          ++lines_made;
          break;
        }
        case border_line: {
          const double d = 10.0 * (step % 5);
          what = run_line({border_point(d, 0.0), border_point(d + 50.0, 0.0), border_point(100.0, d + 30.0)});
          ++lines_made;
          break;
        }
        case line_through_point: {
          // A point first where the line's first generated point will
          // fall, to the bit, at another height than the line gives it.
          Point *a = any_point(false), *c = any_point(false);
          if (!a || !c) continue;
          const double de = c->east - a->east, dn = c->north - a->north, d = std::sqrt(de * de + dn * dn);
          const double t = structural_line_step(m.survey_scale) / d;
          if (!(t < 1.0)) continue;
          plan->history.execute_command(
              std::make_unique<CreatePointCommand>(m, point_along(m, QStringLiteral("N%1").arg(step), *a, *c, t, 2.3)));
          what = "point, then " + run_line({a, c}) + " through it";
          ++lines_made;
          break;
        }
        case line_deletion: {
          std::unique_ptr<Command> c = some_line_deletion(m, rng);
          if (!c) continue;
          plan->history.execute_command(std::move(c));
          what = "line deletion";
          break;
        }
        case flip: {
          std::unique_ptr<Command> c = some_flip(*plan, rng);
          if (!c) continue;
          plan->history.execute_command(std::move(c));
          what = "flip";
          break;
        }
        case smoothing: {
          std::unique_ptr<Command> c = some_hand_smoothing(m, rng, step % 2 == 1);
          if (!c) continue;
          ASSERT_TRUE(plan->history.execute_command(std::move(c)));
          what = "hand smoothing";
          break;
        }
        case undo:
          if (!plan->history.undo_last_action()) continue;
          what = "undo";
          break;
        case redo:
          if (!plan->history.redo_last_action()) continue;
          what = "redo";
          break;
        default:
          continue;
      }
      if (!plan->history.undo_stack.empty() &&
          dynamic_cast<const BuildTINCommand*>(plan->history.undo_stack.back().get()))
        ++full_builds;
      done += what + (plan->history.undo_stack.empty()
                          ? std::string()
                          : " [" + plan->history.undo_stack.back()->name().toStdString() + "]; ");
      const std::string faults = crossing_faults(m) + length_faults(m) + same_as_before(kind == undo || kind == redo);
      ASSERT_EQ(faults, "") << "seed " << seed << ", step " << step << " after " << done;
      // The boxes the patch skips lines by are those of the lines now.
      if (plan->updater->state()->boxes.current(m)) ASSERT_TRUE(boxes_follow(*plan)) << "step " << step;
    }
    // Every entry undone one by one, then redone: each state again.
    while (plan->history.can_undo()) {
      ASSERT_TRUE(plan->history.undo_last_action());
      ASSERT_EQ(crossing_faults(m) + length_faults(m) + same_as_before(true), "")
          << "seed " << seed << ", undoing " << plan->history.undo_stack.size();
    }
    while (plan->history.can_redo()) {
      ASSERT_TRUE(plan->history.redo_last_action());
      ASSERT_EQ(crossing_faults(m) + length_faults(m) + same_as_before(true), "")
          << "seed " << seed << ", redoing " << plan->history.undo_stack.size() << " ["
          << plan->history.undo_stack.back()->name().toStdString() << "] after " << done;
    }
    EXPECT_GT(lines_made, 0);
    EXPECT_EQ(full_builds, 0);
  }
}

// Structural lines through survey points: points first exactly where a
// line's second and fourth generated points fall (with other heights), then
// the line. The triangles of no area these insertions make lie beside the
// next ones. Undo takes
// a line's insertions out one by one, each in the TIN it left; the Redo of
// its first insertion patches the later ones out again from the line's
// contours in another TIN, and must take the flat triangles beside them
// that each Undo took, or a piece stays behind or goes. After each Undo
// and Redo the contours are the level crossings, each level as long as
// its crossings.
TEST(ContourPatch, RedoOfLinesThroughPointsGivesBackTheLevelCrossings) {
  {
    auto plan = hilly_plan(16);
    PlanModel& m = plan->model;
    std::mt19937_64 rng(16);
    for (int k = 0; k < 12; ++k) {
      Point *a = some_point(m, rng), *c = some_point(m, rng);
      const double de = c->east - a->east, dn = c->north - a->north, d = std::sqrt(de * de + dn * dn);
      const double step = structural_line_step(m.survey_scale);
      if (!(5.0 * step < d)) continue;
      for (const int j : {2, 4}) {
        const double t = j * step / d;
        plan->history.execute_command(std::make_unique<CreatePointCommand>(
            m, point_along(m, QStringLiteral("N%1_%2").arg(k).arg(j), *a, *c, t, j == 2 ? 2.3 : -1.9)));
      }
      run_structural_line(*plan, {a, c});
      ASSERT_EQ(crossing_faults(m) + length_faults(m), "") << "line " << k;
    }
    while (plan->history.can_undo()) {
      ASSERT_TRUE(plan->history.undo_last_action());
      ASSERT_EQ(crossing_faults(m) + length_faults(m), "") << "undoing " << plan->history.undo_stack.size();
    }
    while (plan->history.can_redo()) {
      ASSERT_TRUE(plan->history.redo_last_action());
      ASSERT_EQ(crossing_faults(m) + length_faults(m), "") << "redoing " << plan->history.undo_stack.size();
    }
  }
}

// The same edits under stress: most steps put points exactly on others,
// draw lines through points, across earlier lines and along them (on their
// points, or a hair beside their edges), remove points and rectangles and
// change heights. After every step, Undo and Redo no two triangles
// overlap and the triangle index lists the TIN when current. A few seeds
// run always, checking the TIN (one the contours too); KARVEL_STRESS_SEEDS=N (from
// KARVEL_STRESS_FIRST_SEED, 1) runs N seeds and also checks that the
// contours are the level crossings of the TIN, each level as long as its
// crossings (unless KARVEL_STRESS_TIN_ONLY is set).
TEST(ContourPatch, LocalEditsUnderStressKeepTheTinSoundAndTheContoursItsCrossings) {
  enum Kind {
    on_point,
    line_through_point,
    crossing_line,
    line,
    removal,
    rectangle,
    height,
    high,
    flip,
    line_deletion,
    undo,
    redo,
    along_line,
    kinds
  };
  // The heavy kinds come twice as often as the rest.
  const std::vector<int> weights{4, 4, 3, 2, 3, 2, 2, 1, 1, 2, 2, 2, 3};
  // By default, seeds where a line along an earlier one turned a triangle
  // over (1, 3) and where a removal's refill lay a sliver over a thin
  // triangle beside the hole (53).
  std::vector<unsigned> seeds{1, 2, 3, 53};
  // Checked for the contours too by default: seed 1, where a thin changed
  // triangle's own piece along a flat one's is not wholly inside it in
  // rounding, and only its ends tell it is its own.
  const unsigned contours_checked = 1;
  const char* heavy = std::getenv("KARVEL_STRESS_SEEDS");
  if (heavy) {
    const char* first = std::getenv("KARVEL_STRESS_FIRST_SEED");
    const unsigned from = first ? static_cast<unsigned>(std::atoi(first)) : 1u;
    seeds.clear();
    for (unsigned k = 0; k < static_cast<unsigned>(std::atoi(heavy)); ++k) seeds.push_back(from + k);
  }
  std::vector<std::string> failed;
  for (const unsigned seed : seeds) {
    auto plan = hilly_plan(seed);
    PlanModel& m = plan->model;
    CommandHistory& h = plan->history;
    const LocalTinStatePtr state = plan->updater->state();
    std::mt19937_64 rng(seed * 104729);
    std::discrete_distribution<int> pick_kind(weights.begin(), weights.end());
    std::uniform_real_distribution<double> inner(8.0, 92.0);
    auto any_point = [&] { return some_point(m, rng); };
    auto border_point = [&](double e, double n) { return border_point_near(m, e, n); };
    auto run_line = [&](std::vector<Point*> picks) { return run_structural_line(*plan, picks); };
    auto soundness = [&]() -> std::string {
      std::ostringstream out;
      if (const std::size_t n = overlapping_pairs(m.tin_triangles)) out << n << " overlapping pairs; ";
      if (state->index.current(m)) {
        std::vector<TinTriangle> listed;
        state->index.write_list(listed);
        if (!same_list(listed, m.tin_triangles)) out << "the index lists other triangles; ";
      }
      const bool contours = heavy ? !std::getenv("KARVEL_STRESS_TIN_ONLY") : seed == contours_checked;
      return contours ? out.str() + crossing_faults(m) + length_faults(m) : out.str();
    };
    std::string done, fault;
    for (int step = 0; step < 40 && fault.empty(); ++step) {
      std::string what;
      switch (static_cast<Kind>(pick_kind(rng))) {
        case on_point: {
          Point* p = any_point();
          if (!p) continue;
          h.execute_command(std::make_unique<CreatePointCommand>(
              m, m.new_point(QStringLiteral("N%1").arg(step), p->north, p->east, p->height + (step % 2 ? 3.1 : -2.9))));
          what = "point on " + p->name.toStdString();
          break;
        }
        case line_through_point: {
          Point *a = any_point(), *c = any_point();
          if (!a || !c || a == c) continue;
          const double de = c->east - a->east, dn = c->north - a->north, d = std::sqrt(de * de + dn * dn);
          const double t = structural_line_step(m.survey_scale) / d;
          if (!(t < 1.0)) continue;
          h.execute_command(
              std::make_unique<CreatePointCommand>(m, point_along(m, QStringLiteral("N%1").arg(step), *a, *c, t, 2.3)));
          what = "point, then " + run_line({a, c}) + " through it";
          break;
        }
        case crossing_line:
          what = "crossing " + run_line({border_point(0.0, 30.0 + 10.0 * (step % 4)), any_point(),
                                         border_point(100.0, 60.0 - 10.0 * (step % 4))});
          break;
        case line:
          what = run_line({any_point(), any_point(), any_point()});
          break;
        case removal: {
          Point* p = any_point();
          if (!p) continue;
          h.execute_command(std::make_unique<DeleteSelectedPointsCommand>(m, std::vector<Point*>{p}));
          what = "removal of " + p->name.toStdString();
          break;
        }
        case rectangle: {
          const double e = inner(rng) - 8.0, n = inner(rng) - 8.0;
          const std::vector<Point*> inside = inner_points_in_square(m, e, n);
          if (inside.empty()) continue;
          h.execute_command(std::make_unique<DeletePointsInRectCommand>(m, inside));
          what = "rectangle delete of " + std::to_string(inside.size());
          break;
        }
        case height: {
          Point* p = any_point();
          if (!p) continue;
          h.execute_command(std::make_unique<EditPointHeightCommand>(m, p, p->height + 1.73));
          what = "height edit";
          break;
        }
        case high: {
          const double e = inner(rng), n = inner(rng);
          h.execute_command(std::make_unique<CreatePointCommand>(
              m, m.new_point(QStringLiteral("N%1").arg(step), n, e, 16.3 + 0.01 * step)));
          what = "high point";
          break;
        }
        case flip: {
          std::unique_ptr<Command> c = some_flip(*plan, rng);
          if (!c) continue;
          h.execute_command(std::move(c));
          what = "flip";
          break;
        }
        case line_deletion: {
          std::unique_ptr<Command> c = some_line_deletion(m, rng);
          if (!c) continue;
          h.execute_command(std::move(c));
          what = "line deletion";
          break;
        }
        case along_line: {
          // From a point of an earlier line along it and on: the new points
          // fall on or beside that line's edges.
          std::vector<const StructuralLine*> with_points;
          for (const StructuralLine& l : m.structural_lines)
            if (l.generated.size() >= 2) with_points.push_back(&l);
          if (with_points.empty()) continue;
          const StructuralLine& l =
              *with_points[std::uniform_int_distribution<std::size_t>(0, with_points.size() - 1)(rng)];
          const std::size_t k = std::uniform_int_distribution<std::size_t>(0, l.generated.size() - 2)(rng);
          const Point *a = l.generated[k], *b = l.generated[k + 1];
          // Every other one a hair off the line, so that its points fall
          // beside the earlier line's edges rather than on its points.
          const double off = step % 2 ? 0.0 : 3e-7;
          Point* far = m.new_point(QStringLiteral("N%1").arg(step),
                                   b->north + 2.6 * (b->north - a->north) + off * (b->east - a->east),
                                   b->east + 2.6 * (b->east - a->east) - off * (b->north - a->north), b->height + 1.1);
          h.execute_command(std::make_unique<CreatePointCommand>(m, far));
          what = "point, then along a line: " + run_line({l.generated[k], far});
          break;
        }
        case undo:
          if (!h.undo_last_action()) continue;
          what = "undo";
          break;
        case redo:
          if (!h.redo_last_action()) continue;
          what = "redo";
          break;
        default:
          continue;
      }
      done += what + "; ";
      if (std::string f = soundness(); !f.empty()) fault = "step " + std::to_string(step) + ": " + f + " after " + done;
    }
    while (fault.empty() && h.can_undo()) {
      h.undo_last_action();
      if (std::string f = soundness(); !f.empty()) fault = "undoing " + std::to_string(h.undo_stack.size()) + ": " + f;
    }
    while (fault.empty() && h.can_redo()) {
      h.redo_last_action();
      if (std::string f = soundness(); !f.empty()) fault = "redoing " + std::to_string(h.undo_stack.size()) + ": " + f;
    }
    if (!fault.empty()) failed.push_back("seed " + std::to_string(seed) + ", " + fault);
  }
  std::string all;
  for (const std::string& f : failed) all += f.substr(0, 600) + "\n";
  EXPECT_TRUE(failed.empty()) << failed.size() << " of " << seeds.size() << " seeds failed:\n" << all;
}

// A record whose level is no number (a file may bring one, and a merge
// keeps it) takes no part in a local edit's patch: it keeps its lines as
// stored, and every other record comes out of an insert, a rectangle
// delete or a structural line exactly as it does without it.
TEST(ContourPatch, ARecordWithoutANumberForItsLevelChangesNoOtherLevel) {
  const struct {
    const char* what;
    std::function<void(Plan&)> edit;
  } rows[] = {
      {"an insert",
       [](Plan& p) {
         PlanModel& m = p.model;
         p.history.execute_command(
             std::make_unique<CreatePointCommand>(m, m.new_point(QStringLiteral("N"), 47.3, 33.1, 9.4)));
       }},
      {"a rectangle delete",
       [](Plan& p) {
         std::vector<Point*> inside;
         for (int i = 2; i <= 4; ++i)
           for (int j = 3; j <= 4; ++j) inside.push_back(p.at(i, j));
         p.history.execute_command(std::make_unique<DeletePointsInRectCommand>(p.model, inside));
       }},
      {"a structural line",
       [](Plan& p) {
         std::optional<StructuralLine> line = make_structural_line(p.model, {p.at(1, 1), p.at(5, 4), p.at(6, 1)});
         ASSERT_TRUE(line.has_value());
         p.history.execute_command(std::make_unique<CreateStructuralLineCommand>(p.model, *line));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto plain = grid_plan(8);
    auto with_nan = grid_plan(8);
    // Levels every quarter metre: some forty records round the one without
    // a number.
    for (Plan* p : {plain.get(), with_nan.get()}) {
      p->model.contour_height = QStringLiteral("0.25");
      p->model.elevation_contours = generate_elevation_contours(p->model.tin_triangles, 0.25);
      apply_index_flags(p->model.elevation_contours, 5.0);
      p->model.touch(ModelList::elevation_contours);
    }
    std::vector<ElevationContour>& recs = with_nan->model.elevation_contours;
    ASSERT_GT(recs.size(), 30u);
    // In the middle of the list, its lines those of a level across the edit.
    const std::size_t at = recs.size() / 2;
    const ElevationContour nan_record{std::numeric_limits<double>::quiet_NaN(), recs[at].polylines, false};
    recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(at), nan_record);
    with_nan->model.touch(ModelList::elevation_contours);
    const std::vector<ElevationContour> plain_before = plain->model.elevation_contours;

    row.edit(*plain);
    row.edit(*with_nan);

    ASSERT_FALSE(same_contours(plain->model.elevation_contours, plain_before));
    std::vector<ElevationContour> others = with_nan->model.elevation_contours;
    ASSERT_GT(others.size(), at);
    ASSERT_TRUE(std::isnan(others[at].elevation));
    EXPECT_EQ(others[at].polylines, nan_record.polylines);
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(at));
    EXPECT_TRUE(same_contours(others, plain->model.elevation_contours));
  }
}

}  // namespace
}  // namespace karvel
