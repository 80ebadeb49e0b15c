// File > Merge projects and the history: a merge starts the history afresh,
// so no step recorded before it replays onto the merged TIN; a JSON file
// that is no project is refused as Open refuses it; and a merge that fails
// part way (memory running out while its records go in, in the overlap
// repair or in the contour redraw) is taken back whole.
#include <gtest/gtest.h>
#include <link.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/main_window.h"
#include "cad_tools/point_commands.h"
#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "core/command_history.h"
#include "core/diagnostic_log.h"
#include "core/draw_element.h"
#include "core/json_text.h"
#include "project_io/merge_project.h"
#include "project_io/project_document.h"
#include "project_io/project_merge.h"
#include "project_io/project_reader.h"
#include "project_io/ui/merge_projects_handler.h"
#include "project_io/ui/project_ui_support.h"
#include "surface/structural_lines.h"
#include "surface/tin_build.h"
#include "surface_checks.h"
#include "test_support.h"
#include "window_test.h"
#define KARVEL_REPLACE_GLOBAL_NEW  // for the whole of this test program
#include "failing_allocations.h"

using namespace karvel;
using namespace karvel::testing;

// Memory running out on demand (failing_allocations.h), counting only this
// program's own allocations on the thread that counts: the GEOS library
// turns a failure inside it into a null geometry that the code around it
// then frees a second time, and the repair's workers share out their tasks
// by who comes first.
namespace {
thread_local bool counted_thread = false;

// The address ranges of the GEOS libraries' code.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> geos_code;

int note_geos(dl_phdr_info* info, std::size_t, void*) {
  if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libgeos")) return 0;
  for (int k = 0; k < info->dlpi_phnum; ++k) {
    const ElfW(Phdr)& h = info->dlpi_phdr[k];
    if (h.p_type != PT_LOAD) continue;
    const std::uintptr_t start = info->dlpi_addr + h.p_vaddr;
    geos_code.emplace_back(start, start + h.p_memsz);
  }
  return 0;
}

bool counted_here(const void* caller) {
  if (!counted_thread) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(caller);
  for (const auto& [start, end] : geos_code)
    if (at >= start && at < end) return false;
  return true;
}
}  // namespace

namespace {

// Runs `run` counting its allocations, the one numbered `fail` failing
// (none when 0); returns how many there were.
long long count_allocations(const std::function<void()>& run, long long fail = 0) {
  if (geos_code.empty()) dl_iterate_phdr(note_geos, nullptr);
  counted = counted_here;
  const FailingAllocations counting(fail);
  struct Thread {
    Thread() { counted_thread = true; }
    ~Thread() { counted_thread = false; }
  } thread;
  run();
  return counting.count();
}

double ground(double e, double n) {
  return 10.0 + 0.31 * e + 0.17 * n + 0.8 * std::sin(e / 3.7) * std::cos(n / 4.1);
}

// A survey of 6 x 6 points 4 m apart over [0, 20]², its boundary the
// outer ring, its TIN built the constrained way and contours every 0.5 m.
void make_survey(PlanModel& m) {
  Point* grid[6][6];
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      const double e = 4.0 * i + 0.01 * j, n = 4.0 * j + 0.013 * i;
      m.points.push_back(m.new_point(QStringLiteral("%1_%2").arg(i).arg(j), n, e, ground(e, n)));
      grid[i][j] = m.points.back();
    }
  SurfaceBoundary ring;
  for (int i = 0; i < 5; ++i) ring.push_back(grid[i][0]);
  for (int j = 0; j < 5; ++j) ring.push_back(grid[5][j]);
  for (int i = 5; i > 0; --i) ring.push_back(grid[i][5]);
  for (int j = 5; j > 0; --j) ring.push_back(grid[0][j]);
  m.completed_contours = {ring};
  m.tin_triangles =
      build_tin_triangles(m.points, m.completed_contours, m.locked_edges, TinWay::constrained).new_triangles;
  m.contour_height = QStringLiteral("0.5");
  m.thick_contour_step = QStringLiteral("5");
  m.elevation_contours = generate_elevation_contours(m.tin_triangles, 0.5);
  apply_index_flags(m.elevation_contours, 5.0);
  m.touch_all();
}

// The survey moved by (de, dn) as a project file of its own, with a record
// of every list a merge adds to (drawing elements only `with_elements`).
std::string moved_survey(double de, double dn, bool with_elements = true) {
  PlanModel m;
  make_survey(m);
  PlanModel copy;
  copy_moved(m, de, dn, copy);
  copy.elevation_contours = generate_elevation_contours(copy.tin_triangles, 0.5);
  apply_index_flags(copy.elevation_contours, 5.0);
  copy.areas(AreaKind::forest).push_back({{copy.points[0], copy.points[1], copy.points[7]}, {}});
  copy.relief(ReliefKind::cliff).push_back({{copy.points[2], copy.points[3]}, {copy.points[8]}, {{1, 2, 3, 4}}, {}});
  copy.structural_lines.push_back({{copy.points[12], copy.points[14]}, {}, {}, {}, {}});
  copy.grid_nodes = std::vector<GridNode>{{3.0, 4.0}, {5.0, 6.0}};
  if (with_elements)
    copy.draw_elements.push_back(DrawElement(QStringLiteral("line"), Json::parse(R"({"p1": [0, 0], "p2": [5, 5]})")));
  copy.project_name = QStringLiteral("other");
  return build_project_document(copy, DocumentForm::save, default_view_settings(), {}, Clock::time_point{});
}

std::string document_of(const PlanModel& m) {
  return build_project_document(m, DocumentForm::save, default_view_settings(), {}, Clock::time_point{});
}

// Pairs of triangles over each other.
std::size_t overlapping_pairs(const std::vector<TinTriangle>& tin) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < tin.size(); ++i)
    for (std::size_t j = i + 1; j < tin.size(); ++j) n += interiors_meet(tin[i], tin[j]);
  return n;
}

const QString kNoLongerUndone = QStringLiteral("Шаги до объединения больше нельзя отменить.");

class MergeHistoryTest : public WindowTest {
 public:
  using WindowTest::window;  // for the steps the cases take
  void SetUp() override {
    WindowTest::SetUp();
    QFile::remove(QDir::current().filePath(kTinLog));
    open_project();
  }
  PlanModel& model() { return window->model; }
  CommandHistory& history() { return window->history; }
  void open_project() {
    history().clear();
    model().clear_all();
    model().project_name = QStringLiteral("plan");
    model().project_folder = dir.path();
    make_survey(model());
    model().project_dirty = false;
    window->update_menu_state();
  }
  QString write(const std::string& text) {
    const QString path = dir.filePath(QStringLiteral("other.json"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
    return path;
  }
  void run_merge(const QString& path) {
    prompts.files.push_back(path);
    window->action(QStringLiteral("file.merge"))->trigger();
  }
  // A point created inside the survey, which the local update inserts
  // into the TIN as an entry of its own.
  Point* create_point(double east, double north) {
    Point* p = model().new_point(QStringLiteral("N"), north, east, ground(east, north) + 0.3);
    EXPECT_TRUE(window->execute_command(std::make_unique<CreatePointCommand>(model(), p)));
    return p;
  }
  QString tin_log() const {
    QFile log(QDir::current().filePath(kTinLog));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
  }
};

}  // namespace

// A step made before the merge (a point, a structural line), the merge over
// it, then Undo twice and Save: nothing before the merge can be undone, so
// the saved file's triangles use its survey points only and lie side by
// side.
TEST_F(MergeHistoryTest, UndoAfterAMergeCannotReachBeforeIt) {
  const struct {
    const char* what;
    std::function<void(MergeHistoryTest&)> step;
  } cases[] = {
      {"a point", [](MergeHistoryTest& t) { t.create_point(13.3, 7.3); }},
      {"a structural line",
       [](MergeHistoryTest& t) {
         PlanModel& m = t.model();
         t.model().survey_scale = QStringLiteral("2000");
         std::optional<StructuralLine> line = make_structural_line(m, {m.points[14], m.points[27]});
         ASSERT_TRUE(line);
         EXPECT_TRUE(t.window->execute_command(std::make_unique<CreateStructuralLineCommand>(m, *line)));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open_project();
    prompts.log.clear();
    c.step(*this);
    ASSERT_GE(history().undo_stack.size(), 2u) << "the step and the TIN's update";
    run_merge(write(moved_survey(10.0, 3.0)));
    const auto info = prompts.of_kind(QStringLiteral("information"));
    ASSERT_EQ(info.size(), 1u);
    EXPECT_TRUE(info[0].text.startsWith(QStringLiteral("Проект успешно объединен.\nДобавлено точек: ")));
    EXPECT_TRUE(info[0].text.endsWith(kNoLongerUndone));
    EXPECT_TRUE(history().undo_stack.empty());
    EXPECT_TRUE(history().redo_stack.empty());

    const std::size_t points = model().points.size();
    window->undo_last_action();
    window->undo_last_action();
    EXPECT_EQ(model().points.size(), points);
    const std::set<const Point*> survey(model().points.begin(), model().points.end());
    for (const TinTriangle& t : model().tin_triangles)
      for (const Point* v : t.v) EXPECT_TRUE(survey.count(v));

    prompts.answers.push_back(Answer::yes);  // the file of the first case is there
    ASSERT_TRUE(window->save_project());
    PlanModel reopened;
    read_project_file(QDir(dir.path()).filePath(QStringLiteral("plan.json")), reopened);
    EXPECT_EQ(reopened.points.size(), points) << "no triangle corner became a survey point";
    EXPECT_EQ(overlapping_pairs(reopened.tin_triangles), 0u);
  }
}

// English and Chinese say the same of the history.
TEST_F(MergeHistoryTest, TheSuccessMessageSaysSoInEveryLanguage) {
  const struct {
    QString language;
    QString ending;
  } cases[] = {
      {kLanguageEn, QStringLiteral("The steps before the merge can no longer be undone.")},
      {kLanguageZh, QStringLiteral("合併之前的步驟無法再撤銷。")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language.toStdString());
    open_project();
    prompts.log.clear();
    window->language = c.language;
    run_merge(write(moved_survey(10.0, 3.0)));
    const auto info = prompts.of_kind(QStringLiteral("information"));
    ASSERT_EQ(info.size(), 1u);
    EXPECT_TRUE(info[0].text.endsWith(c.ending));
  }
}

// A JSON file that holds none of a project's members is refused as Open
// refuses it; one member is enough to be merged.
TEST_F(MergeHistoryTest, AFileThatIsNoProjectIsRefusedAndChangesNothing) {
  const struct {
    const char* what;
    std::string text;
    bool project;
  } cases[] = {
      {"a GeoJSON file", R"({"type": "FeatureCollection", "features": []})", false},
      {"an empty object", "{}", false},
      {"another program's settings", R"({"window": {"width": 3}, "points": []})", false},
      {"a project of settings alone", R"({"settings": {}})", true},
      {"a project of graphics alone", R"({"graphics": {}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open_project();
    create_point(13.3, 7.3);
    model().project_dirty = false;
    const std::size_t entries = history().undo_stack.size();
    prompts.log.clear();
    const std::string before = document_of(model());
    run_merge(write(c.text));
    const auto errors = prompts.of_kind(QStringLiteral("critical"));
    if (c.project) {
      EXPECT_TRUE(errors.empty());
      EXPECT_EQ(prompts.of_kind(QStringLiteral("information")).size(), 1u);
      continue;
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, QStringLiteral("Ошибка объединения"));
    EXPECT_EQ(errors[0].text, QStringLiteral("Не удалось объединить проекты:\n") + not_a_project_text(Language::ru));
    EXPECT_TRUE(prompts.of_kind(QStringLiteral("information")).empty());
    EXPECT_EQ(document_of(model()), before);
    EXPECT_FALSE(model().project_dirty);
    EXPECT_EQ(history().undo_stack.size(), entries);
  }
}

// A file naming a point at no finite position is refused whole, wherever
// the point stands (the points, a TIN corner, an area's outline, whose
// other failures end only that list): the message names the point, and
// the project, its dirty flag and its history are as they were.
TEST_F(MergeHistoryTest, AFileWithAPointAtNoFinitePositionIsRefusedAndChangesNothing) {
  const std::string good = R"({"name": "G1", "north": 30.0, "east": 40.0, "height": 5.0})";
  const std::string good2 = R"({"name": "G2", "north": 31.0, "east": 40.0, "height": 5.0})";
  const auto bad = [](const char* east, const char* north) {
    return std::string(R"({"name": "P9", "north": )") + north + R"(, "east": )" + east + R"(, "height": 1.0})";
  };
  const auto in_points = [&](const std::string& point) {
    return R"({"graphics": {"points": [)" + good + ", " + point + "]}}";
  };
  const struct {
    const char* what;
    std::string text;
    const char* where;  // as the message gives it
  } cases[] = {
      {"east Infinity", in_points(bad("Infinity", "7.0")), "восток Infinity, север 7.0"},
      {"north -Infinity", in_points(bad("3.0", "-Infinity")), "восток 3.0, север -Infinity"},
      {"east NaN", in_points(bad("NaN", "7.0")), "восток NaN, север 7.0"},
      {"north beyond a double", in_points(bad("3.0", "1e400")), "восток 3.0, север Infinity"},
      {"a TIN corner",
       R"({"graphics": {"points": [)" + good + R"(], "tin_triangles": [{"point_a": )" + good + R"(, "point_b": )" +
           good2 + R"(, "point_c": )" + bad("Infinity", "7.0") + "}]}}",
       "восток Infinity, север 7.0"},
      {"an area's outline",
       R"({"graphics": {"points": [)" + good + R"(], "forest_areas": [{"contour": [)" + good + ", " + good2 + ", " +
           bad("3.0", "NaN") + "]}]}}",
       "восток 3.0, север NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open_project();
    create_point(13.3, 7.3);
    model().project_dirty = false;
    const Command* top = history().top_undo();
    const std::size_t entries = history().undo_stack.size();
    prompts.log.clear();
    const std::string before = document_of(model());
    run_merge(write(c.text));
    const auto errors = prompts.of_kind(QStringLiteral("critical"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text.toStdString(),
              std::string("Не удалось объединить проекты:\nТочка «P9» не имеет конечных координат (") + c.where + ").");
    EXPECT_TRUE(prompts.of_kind(QStringLiteral("information")).empty());
    EXPECT_EQ(document_of(model()), before);
    EXPECT_FALSE(model().project_dirty);
    EXPECT_EQ(history().undo_stack.size(), entries);
    EXPECT_EQ(history().top_undo(), top);
  }
}

// The success message in each language, with and without ground left bare
// where the covering stopped at a bound on its work.
TEST(MergeSuccessText, NamesTheGroundLeftBareByABoundOnlyWhenThereIsSome) {
  const struct {
    Language language;
    double bare;
    QString text;
  } cases[] = {
      {Language::ru, 0.0,
       QStringLiteral("Проект успешно объединен.\nДобавлено точек: 12\n\nШаги до объединения больше нельзя отменить.")},
      {Language::ru, 3.456,
       QStringLiteral("Проект успешно объединен.\nДобавлено точек: 12\nОсталось без покрытия там, где заполнение "
                      "остановилось на пределе своей работы: 3.46 м².\n\nШаги до объединения больше нельзя отменить.")},
      {Language::en, 0.0,
       QStringLiteral("Project merged successfully.\nPoints added: 12\n\n"
                      "The steps before the merge can no longer be undone.")},
      {Language::en, 0.25,
       QStringLiteral("Project merged successfully.\nPoints added: 12\nGround left uncovered where the covering "
                      "stopped at its work bound: 0.25 m².\n\nThe steps before the merge can no longer be undone.")},
      {Language::zh, 0.0, QStringLiteral("項目已成功合併。\n添加的點：12\n\n合併之前的步驟無法再撤銷。")},
      {Language::zh, 1250.0,
       QStringLiteral("項目已成功合併。\n添加的點：12\n填充在其工作上限處停止而未覆蓋的地面：1250.00 平方米。"
                      "\n\n合併之前的步驟無法再撤銷。")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bare);
    EXPECT_EQ(merge_success_text(c.language, 12, c.bare), c.text);
  }
}

// Memory running out at every allocation of a merge in turn: the merge
// either stands (and the history starts afresh) or says "Merge Error" with
// the project exactly as before, not marked changed, its history kept.
// Among the failures are the overlap repair's and the contour redraw's.
// (The file has no drawing elements: the JSON library they are read with
// allocates in its destructors, where running out ends the program.)
TEST_F(MergeHistoryTest, AMergeThatRunsOutOfMemoryIsTakenBackWhole) {
  const QString path = write(moved_survey(10.0, 3.0, false));
  const auto prepare = [&] {
    open_project();
    create_point(2.2, 17.1);  // beside the merged survey
    model().project_dirty = false;
    prompts.log.clear();
    QFile::remove(QDir::current().filePath(kTinLog));
  };
  prepare();
  const long long total = count_allocations([&] { run_merge(path); });
  ASSERT_EQ(prompts.of_kind(QStringLiteral("information")).size(), 1u);
  ASSERT_TRUE(tin_log().contains(QStringLiteral("[TIN][MERGE_OVERLAP_RESOLVE] rebuilt=True")));
  ASSERT_GT(total, 0);

  // Every allocation would take a minute: some 800 spread over them reach
  // every stage.
  const long long stride = std::max(1LL, total / 800);
  bool repair_failed = false, redraw_failed = false;
  for (long long k = 1; k <= total && !HasFatalFailure(); k += stride) {
    prepare();
    const std::string before = document_of(model());
    const std::size_t points = model().points.size();
    const Command* top = history().top_undo();
    const std::size_t entries = history().undo_stack.size();
    // Memory may also run out where the merge has not begun (the file
    // chooser) or is done (its message): that failure leaves the handler.
    count_allocations(
        [&] {
          try {
            run_merge(path);
          } catch (const std::bad_alloc&) {
          }
        },
        k);
    const auto errors = prompts.of_kind(QStringLiteral("critical"));
    const bool merged = model().points.size() != points;
    if (!errors.empty() && errors[0].title == QStringLiteral("Ошибка объединения")) {
      SCOPED_TRACE(errors[0].text.toStdString());
      ASSERT_EQ(document_of(model()), before) << k;
      ASSERT_FALSE(model().project_dirty) << k;
      ASSERT_EQ(history().undo_stack.size(), entries) << k;
      ASSERT_EQ(history().top_undo(), top) << k;
      repair_failed = repair_failed || tin_log().contains(QStringLiteral("[TIN][MERGE_OVERLAP_ERROR]"));
      redraw_failed = redraw_failed || tin_log().contains(QStringLiteral("[TIN][MERGE_CONTOURS_CLIP_ERROR]"));
    } else if (merged) {
      ASSERT_TRUE(history().undo_stack.empty()) << k;
      ASSERT_TRUE(model().project_dirty) << k;
    } else {
      ASSERT_EQ(document_of(model()), before) << k;
      ASSERT_EQ(history().top_undo(), top) << k;
    }
  }
  EXPECT_TRUE(repair_failed);
  EXPECT_TRUE(redraw_failed);
}

// The append alone: memory running out at any of its allocations leaves
// every list as it was and reaches the caller; past the last, it appends.
TEST(MergeAppend, MemoryRunningOutPartWayLeavesTheModelAsItWas) {
  const std::string text = moved_survey(10.0, 3.0);
  long long total = 0;
  {
    PlanModel m;
    make_survey(m);
    StagedMerge staged = stage_project_merge(text, m);
    total = count_allocations([&] { apply_staged_merge(m, std::move(staged)); });
  }
  ASSERT_GT(total, 0);
  for (long long k = 1; k <= total + 1; ++k) {
    PlanModel m;
    make_survey(m);
    const std::string before = document_of(m);
    StagedMerge staged = stage_project_merge(text, m);
    const std::size_t merged_points = staged.new_points.size();
    const std::size_t points = m.points.size();
    bool failed = false;
    count_allocations(
        [&] {
          try {
            apply_staged_merge(m, std::move(staged));
          } catch (const std::bad_alloc&) {
            failed = true;
          }
        },
        k);
    ASSERT_EQ(failed, k <= total) << k;
    if (failed) {
      ASSERT_EQ(document_of(m), before) << k;
    } else {
      ASSERT_EQ(m.points.size(), points + merged_points);
    }
  }
}

// A model by its values: every point's name and position, each triangle
// and boundary as positions in the point list (none when a corner is not
// in it: a freed point is never read) and each contour line's numbers.
struct ModelValues {
  std::vector<std::tuple<QString, double, double, double>> points;
  std::vector<std::array<std::size_t, 3>> triangles;
  std::vector<std::vector<std::size_t>> boundaries;
  std::vector<std::vector<double>> contours;
  bool dirty = false;
  bool operator==(const ModelValues& o) const {
    return points == o.points && triangles == o.triangles && boundaries == o.boundaries && contours == o.contours &&
           dirty == o.dirty;
  }
};

ModelValues values_of(const PlanModel& m) {
  ModelValues v;
  std::map<const Point*, std::size_t> position;
  for (const Point* p : m.points) {
    position.emplace(p, v.points.size());
    v.points.emplace_back(p->name, p->east, p->north, p->height);
  }
  const auto at = [&](const Point* p) {
    const auto it = position.find(p);
    return it == position.end() ? SIZE_MAX : it->second;
  };
  for (const TinTriangle& t : m.tin_triangles) v.triangles.push_back({at(t.a()), at(t.b()), at(t.c())});
  for (const SurfaceBoundary& b : m.completed_contours) {
    v.boundaries.emplace_back();
    for (const Point* p : b) v.boundaries.back().push_back(at(p));
  }
  for (const ElevationContour& c : m.elevation_contours) {
    v.contours.push_back({c.elevation, c.thick ? 1.0 : 0.0});
    for (const Polyline& line : c.polylines) {
      v.contours.back().push_back(static_cast<double>(line.size()));
      for (const Vec2& p : line) v.contours.back().insert(v.contours.back().end(), {p.x, p.y});
    }
  }
  v.dirty = m.project_dirty;
  return v;
}

// The one merge entry, memory running out at its allocations in turn from
// the end of the append on: where the overlap repair or the contour redraw
// fails, the model is as it was, by its values (a TIN not put back would
// name points the withdrawal took out), and the outcome says which stage
// failed and that the merge was taken back.
TEST(MergeEntry, ARepairOrRedrawThatFailsLeavesTheModelAsItWas) {
  const std::string text = moved_survey(10.0, 3.0, false);
  long long appended = 0, total = 0;
  {
    PlanModel m;
    make_survey(m);
    appended = count_allocations([&] { apply_staged_merge(m, stage_project_merge(text, m)); });
  }
  {
    PlanModel m;
    make_survey(m);
    total = count_allocations([&] { ASSERT_TRUE(merge_project_text(m, text).stands()); });
    ASSERT_TRUE(m.project_dirty);
  }
  ASSERT_GT(total, appended);
  const long long stride = std::max(1LL, (total - appended) / 300);
  std::size_t repair_failed = 0, redraw_failed = 0;
  for (long long k = appended; k <= total && !HasFatalFailure(); k += stride) {
    PlanModel m;
    make_survey(m);
    const ModelValues before = values_of(m);
    MergeOutcome outcome;
    count_allocations([&] { outcome = merge_project_text(m, text); }, k);
    if (outcome.stands()) continue;
    SCOPED_TRACE(outcome.reason.toStdString());
    ASSERT_EQ(values_of(m), before) << k;
    ASSERT_EQ(outcome.points_added, 0u);
    if (outcome.failure == MergeFailure::repair) ++repair_failed;
    if (outcome.failure == MergeFailure::redraw) ++redraw_failed;
    ASSERT_EQ(outcome.withdrawn(), outcome.failure == MergeFailure::repair || outcome.failure == MergeFailure::redraw);
  }
  EXPECT_GT(repair_failed, 0u);
  EXPECT_GT(redraw_failed, 0u);
}

// Taking a merge back leaves every list as it was before it, the index
// flags and the records of levels it added to included.
TEST(MergeAppend, AWithdrawnMergeLeavesEveryListAsItWas) {
  PlanModel m;
  make_survey(m);
  const std::string before = document_of(m);
  const MergeMark mark = apply_staged_merge(m, stage_project_merge(moved_survey(10.0, 3.0), m));
  ASSERT_NE(document_of(m), before);
  withdraw_merge(m, mark);
  EXPECT_EQ(document_of(m), before);
}
