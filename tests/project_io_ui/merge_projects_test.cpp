// File > Merge projects through the window: the guard, the file chooser,
// the boxes, the overlap repair after the merge, and a file that fails
// leaving the project as it was.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/main_window.h"
#include "core/diagnostic_log.h"
#include "project_io/project_document.h"
#include "test_support.h"

using namespace karvel;

namespace {

// Builds one JSON point object with the fixed name "m". std::to_string prints six decimals, so for
// example 10 becomes "10.000000".
std::string entry(double north, double east, double height) {
  return "{\"name\": \"m\", \"north\": " + std::to_string(north) + ", \"east\": " + std::to_string(east) +
         ", \"height\": " + std::to_string(height) + "}";
}

// Each test gets its own window, wired to scripted prompts, with its autosave inside the temporary
// folder. The TIN log is deleted first, so any log text a test reads comes from that test's own
// merge.
class MergeProjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(&prompts);
    window->autosave_path = dir.filePath(QStringLiteral("autosave"));
    QFile::remove(QDir::current().filePath(kTinLog));
  }
  void TearDown() override {
    // The settings path is read before the window is destroyed, because it cannot be read from the
    // window afterwards. The file is removed once the window is gone.
    const QString settings = window->_settings_file_path;
    window.reset();
    QFile::remove(settings);
  }
  // A project "plan" with a square of points, its TIN and its boundary.
  void open_project() {
    PlanModel& m = window->model;
    m.project_name = QStringLiteral("plan");
    m.project_folder = dir.path();
    // Corners are given as (north, east), which is new_point's argument order. Their heights run
    // 10 to 13, and point 5 at the centre is 12.
    const double corners[4][2] = {{0, 0}, {0, 20}, {20, 20}, {20, 0}};
    for (int k = 0; k < 4; ++k)
      m.points.push_back(m.new_point(QString::number(k + 1), corners[k][0], corners[k][1], 10.0 + k));
    m.points.push_back(m.new_point(QStringLiteral("5"), 10.0, 10.0, 12.0));
    // Four triangles fan out around the centre point, index 4, and the boundary ring is the four
    // corners.
    m.tin_triangles = {{m.points[0], m.points[1], m.points[4]},
                       {m.points[1], m.points[2], m.points[4]},
                       {m.points[2], m.points[3], m.points[4]},
                       {m.points[3], m.points[0], m.points[4]}};
    m.completed_contours = {{m.points[0], m.points[1], m.points[2], m.points[3]}};
    // The merge action's state has to follow the project that was just set up.
    window->update_menu_state();
  }
  // Every call writes to the same other.json, so a later call overwrites the earlier file.
  QString write(const std::string& text) {
    const QString path = dir.filePath(QStringLiteral("other.json"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
    return path;
  }
  // Triggering the action runs the whole merge flow, and each dialog it opens is answered by the
  // scripted prompts.
  void run_merge() { window->action(QStringLiteral("file.merge"))->trigger(); }
  std::string saved() const {
    // Fixed view settings and a zero time point make two calls give equal text unless the model
    // itself changed.
    return build_project_document(window->model, DocumentForm::save, default_view_settings(), {}, Clock::time_point{});
  }

  QTemporaryDir dir;
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
};

}  // namespace

// A fresh window has no points and an empty project name, the case that must stop before the file
// chooser.
TEST_F(MergeProjectsTest, WithoutProjectOrPointsItAsksForAProjectFirst) {
  run_merge();
  ASSERT_EQ(prompts.of_kind(QStringLiteral("information")).size(), 1u);
  EXPECT_EQ(prompts.of_kind(QStringLiteral("information"))[0].title, QStringLiteral("Объединение проектов"));
  EXPECT_EQ(prompts.of_kind(QStringLiteral("information"))[0].text,
            QStringLiteral("Сначала откройте или создайте проект для объединения."));
  EXPECT_TRUE(prompts.of_kind(QStringLiteral("open_file")).empty());
}

// Only an empty survey without an open project stops the merge: points in
// memory, or an open project, go on to the file chooser.
TEST_F(MergeProjectsTest, PointsOrAnOpenProjectAreEnoughToMerge) {
  const struct {
    const char* what;
    bool points;
    QString name;
    bool folder;
    bool asks_for_a_project;
  } cases[] = {
      {"points, no name", true, QString(), true, false},
      {"points, the placeholder name", true, QStringLiteral("Новый проект"), true, false},
      {"points, no folder", true, QStringLiteral("plan"), false, false},
      {"no points, an open project", false, QStringLiteral("plan"), true, false},
      {"no points, the placeholder name", false, QStringLiteral("Новый проект"), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One window serves every case, so the prompt log is cleared to count only this case's
    // prompts.
    prompts.log.clear();
    PlanModel& m = window->model;
    m.points.clear();
    if (c.points) m.points.push_back(m.new_point(QStringLiteral("1"), 0.0, 0.0, 10.0));
    m.project_name = c.name;
    m.project_folder = c.folder ? dir.path() : QString();
    run_merge();  // the chooser, if asked, is cancelled
    // Only the last row, with no points and the placeholder name, counts as having no project.
    EXPECT_EQ(prompts.of_kind(QStringLiteral("information")).size(), c.asks_for_a_project ? 1u : 0u);
    EXPECT_EQ(prompts.of_kind(QStringLiteral("open_file")).size(), c.asks_for_a_project ? 0u : 1u);
  }
}

TEST_F(MergeProjectsTest, CancellingTheChooserChangesNothing) {
  open_project();
  const std::string before = saved();
  // An empty path stands for the user cancelling the chooser.
  prompts.files.push_back(QString());
  run_merge();
  ASSERT_EQ(prompts.of_kind(QStringLiteral("open_file")).size(), 1u);
  EXPECT_EQ(prompts.of_kind(QStringLiteral("open_file"))[0].title, QStringLiteral("Выберите проект для объединения"));
  EXPECT_EQ(saved(), before);
  EXPECT_FALSE(window->model.project_dirty);
}

TEST_F(MergeProjectsTest, AMergeAddsTheRecordsRepairsTheOverlapAndReportsThePointsAdded) {
  open_project();
  // The other project: a square overlapping the right half, with its TIN.
  const std::string ring = entry(0, 10, 1) + ", " + entry(0, 30, 2) + ", " + entry(20, 30, 3) + ", " + entry(20, 10, 4);
  const std::string text =
      "{\"graphics\": {\"points\": [" + ring + ", " + entry(10, 20, 5) + "], \"contours\": [{\"points\": [" + ring +
      "]}], \"tin_triangles\": [{\"point_a\": " + entry(0, 10, 1) + ", \"point_b\": " + entry(0, 30, 2) +
      ", \"point_c\": " + entry(20, 30, 3) + "}, {\"point_a\": " + entry(0, 10, 1) +
      ", \"point_b\": " + entry(20, 30, 3) + ", \"point_c\": " + entry(20, 10, 4) + "}]}}";
  prompts.files.push_back(write(text));
  run_merge();
  const auto info = prompts.of_kind(QStringLiteral("information"));
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].text, QStringLiteral("Проект успешно объединен.\nДобавлено точек: 5\n\n"
                                         "Шаги до объединения больше нельзя отменить."));
  EXPECT_TRUE(window->model.project_dirty);
  EXPECT_EQ(window->model.completed_contours.size(), 2u);
  // No file point sits at a project point's position, so all five are added: 5 + 5 = 10, which
  // agrees with the message.
  EXPECT_EQ(window->model.points.size(), 10u);
  QFile log(QDir::current().filePath(kTinLog));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text_of_log = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text_of_log.contains(QStringLiteral("[TIN][MERGE_OVERLAP_RESULT] initial=6 ")));
  EXPECT_TRUE(text_of_log.contains(QStringLiteral("[TIN][MERGE_OVERLAP_RESOLVE] rebuilt=True\n")));
}

TEST_F(MergeProjectsTest, AFileThatFailsShowsTheErrorAndLeavesTheProjectAsItWas) {
  open_project();
  const std::string before = saved();
  // The file's point at (50, 50) would be new. The third corner's north is an array, so reading
  // the file fails.
  const std::string text = "{\"graphics\": {\"points\": [" + entry(50, 50, 1) +
                           "], \"tin_triangles\": [{\"point_a\": " + entry(0, 0, 1) +
                           ", \"point_b\": " + entry(0, 20, 1) + ", \"point_c\": {\"north\": [1], \"east\": 2}}]}}";
  prompts.files.push_back(write(text));
  run_merge();
  const auto errors = prompts.of_kind(QStringLiteral("critical"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, QStringLiteral("Ошибка объединения"));
  EXPECT_TRUE(errors[0].text.startsWith(QStringLiteral("Не удалось объединить проекты:\n")));
  // The saved text matches the earlier one, which shows that neither the new point nor any
  // triangle was kept.
  EXPECT_EQ(saved(), before);
  EXPECT_FALSE(window->model.project_dirty);
  EXPECT_TRUE(prompts.of_kind(QStringLiteral("information")).empty());
}
