// File > Save DXF through the window: the version from the chosen filter,
// cancel, the boxes and the status line, and a folder without write
// permission.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QTemporaryDir>
#include <cmath>
#include <functional>

#include "app/main_window.h"
#include "plan_export/ui/plan_export_module.h"
#include "project_io/dxf_reader.h"
#include "test_support.h"

using namespace karvel;

namespace {

// Each test gets a fresh window whose project, named plan, lives in a temporary folder with one
// point; prompts records every dialog and box the window opens.
class SaveDxfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp is also called by hand inside a test; assigning here destroys the earlier window,
    // while prompts keeps its history.
    window = std::make_unique<MainWindow>(&prompts);
    window->autosave_path = dir.filePath(QStringLiteral("autosave"));
    PlanModel& m = window->model;
    m.project_name = QStringLiteral("plan");
    m.project_folder = dir.path();
    m.points.push_back(m.new_point(QStringLiteral("1"), 10.0, 20.0, 5.0));
    window->update_menu_state();
  }
  // The settings path is read before reset because the window is gone afterwards.
  void TearDown() override {
    const QString settings = window->_settings_file_path;
    window.reset();
    QFile::remove(settings);
  }
  // Queues the answer the next save dialog returns: the path and the chosen filter. An empty path
  // is how a cancel is scripted.
  void save(const QString& path, const QString& filter) {
    prompts.files.push_back(path);
    prompts.selected_filters.push_back(filter);
    window->action(QStringLiteral("file.save_dxf"))->trigger();
  }

  QTemporaryDir dir;
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
};

TEST_F(SaveDxfTest, TheFilterChoosesTheVersion) {
  // Each filter's year picks the DXF version: 2000 gives AC1015, 2004 AC1018, 2007 AC1021, 2010
  // AC1024. The wording comes in three languages, so only the year matters; an empty or non-DXF
  // filter falls back to AC1024.
  const struct {
    const char* filter;
    const char* acadver;
  } cases[] = {{"DXF files 2000 (*.dxf)", "AC1015"},
               {"DXF файлы 2004 (*.dxf)", "AC1018"},
               {"DXF 文件 2007 (*.dxf)", "AC1021"},
               {"DXF files 2010 (*.dxf)", "AC1024"},
               {"", "AC1024"},
               {"All files (*)", "AC1024"}};
  int n = 0;
  for (const auto& c : cases) {
    // A separate file per case, v0.dxf to v5.dxf, so each read checks only its own save.
    const QString path = dir.filePath(QStringLiteral("v%1.dxf").arg(n++));
    save(path, QString::fromUtf8(c.filter));
    EXPECT_EQ(read_dxf_file(path).version, c.acadver) << c.filter;
  }
  const auto dialogs = prompts.of_kind(QStringLiteral("save_file"));
  ASSERT_FALSE(dialogs.empty());
  // No language is set in this test, and the title comes out in Russian.
  EXPECT_EQ(dialogs[0].title, QStringLiteral("Сохранить DXF"));
  // The proposed name is the project folder plus the project name with .dxf appended.
  EXPECT_EQ(dialogs[0].text, QDir(dir.path()).filePath(QStringLiteral("plan.dxf")));
  // The dialog asks before an existing file is replaced.
  EXPECT_EQ(prompts.overwrite_checks, std::vector<OverwriteCheck>(dialogs.size(), OverwriteCheck::dialog));
}

TEST_F(SaveDxfTest, SuccessIsToldInTheStatusBarAndABox) {
  window->language = QStringLiteral("English");
  const QString path = dir.filePath(QStringLiteral("out.dxf"));
  save(path, QStringLiteral("DXF files 2010 (*.dxf)"));
  const auto info = prompts.of_kind(QStringLiteral("information"));
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].title, QStringLiteral("Save DXF"));
  EXPECT_EQ(info[0].text, QStringLiteral("File saved successfully:\n") + path);
  EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("DXF saved: ") + path);
  EXPECT_FALSE(window->model.project_dirty);
}

TEST_F(SaveDxfTest, CancelWritesAndShowsNothing) {
  // An empty path and filter stand for the dialog being cancelled.
  save(QString(), QString());
  EXPECT_TRUE(prompts.of_kind(QStringLiteral("information")).empty());
  EXPECT_TRUE(prompts.of_kind(QStringLiteral("critical")).empty());
  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.dxf")}).size(), 0);
}

TEST_F(SaveDxfTest, FailuresShowTheCriticalBoxAndKeepTheOldFile) {
  window->language = QStringLiteral("English");
  // A folder that takes no new file, even for the superuser.
  if (QFileInfo(QStringLiteral("/sys")).isDir() &&
      !QFile(QStringLiteral("/sys/karvel.dxf")).open(QIODevice::WriteOnly)) {
    // Reached only if the probe above could not open the file, so the test does not depend on /sys
    // being read-only where it is not.
    save(QStringLiteral("/sys/karvel.dxf"), QString());
    const auto boxes = prompts.of_kind(QStringLiteral("critical"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Failed to save DXF: No write permission for the selected folder."));
  }
  // A point whose coordinates are not numbers ends the export before the save.
  const QString path = dir.filePath(QStringLiteral("kept.dxf"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A file with known content, to show that the failed export leaves it as it was.
    f.write("old");
  }
  PlanModel& m = window->model;
  // The first plane number is NaN, so the export fails on this point.
  m.points.push_back(m.new_point(QStringLiteral("bad"), std::nan(""), 1.0, 1.0));
  const QString status_before = window->statusBar()->currentMessage();
  save(path, QString());
  const auto boxes = prompts.of_kind(QStringLiteral("critical"));
  // The /sys case may already have left a box, so the last one is checked.
  ASSERT_FALSE(boxes.empty());
  EXPECT_TRUE(boxes.back().text.startsWith(QStringLiteral("Failed to save DXF: "))) << boxes.back().text.toStdString();
  EXPECT_TRUE(prompts.of_kind(QStringLiteral("information")).empty());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("old"));
}

// A record whose numbers are not finite refuses the drawing; the box names
// the record and the first of its points that lies nowhere, and no file is
// written or replaced.
TEST_F(SaveDxfTest, ANonFiniteRecordIsNamedInTheBoxAndNoFileIsWritten) {
  window->language = QStringLiteral("English");
  const double nan = std::nan("");
  const struct {
    const char* name;
    // Adds one bad record to a fresh model; record is the text the box must name for it.
    std::function<void(PlanModel&)> plant;
    const char* record;  // what the box names before the writer's reason
  } cases[] = {
      {"a survey point", [&](PlanModel& m) { m.points.push_back(m.new_point(QStringLiteral("P9"), 30.0, 30.0, nan)); },
       "point \"P9\" at east 30.0, north 30.0, height NaN"},
      {"a TIN triangle",
       [&](PlanModel& m) {
         Point* a = m.new_point(QStringLiteral("a"), 0.0, 0.0, 1.0);
         // The plane numbers go north then east: b is given 0.0, 10.0 and the box reads east 10.0,
         // north 0.0.
         Point* b = m.new_point(QStringLiteral("b"), 0.0, 10.0, INFINITY);
         Point* c = m.new_point(QStringLiteral("c"), 10.0, 0.0, 1.0);
         // The first triangle repeats a but has only finite points, so the box names triangle 2,
         // counting from 1, with b as its first bad point.
         m.tin_triangles = {TinTriangle(a, c, a), TinTriangle(a, b, c)};
       },
       "TIN triangle 2, point \"b\" at east 10.0, north 0.0, height Infinity"},
      {"a surface boundary",
       [&](PlanModel& m) {
         // The boundary opens and closes on the fixture's finite point 1, so r, given north NaN,
         // is the first bad point of boundary 1.
         m.completed_contours = {{m.points[0], m.new_point(QStringLiteral("r"), 5.0, nan, 2.0), m.points[0]}};
       },
       "surface boundary 1, point \"r\" at east NaN, north 5.0, height 2.0"},
      {"a structural line",
       [&](PlanModel& m) {
         StructuralLine line;
         line.base = {m.points[0], m.new_point(QStringLiteral("s"), -INFINITY, 1.0, 2.0)};
         // An empty line comes first, so the bad one is number 2.
         m.structural_lines = {StructuralLine{}, line};
       },
       "structural line 2, point \"s\" at east 1.0, north -Infinity, height 2.0"},
      {"a contour line",
       [&](PlanModel& m) {
         // A contour holds its elevation, its polylines and the index flag; its vertices are plain
         // coordinate pairs, and the box names only the elevation.
         m.elevation_contours = {{12.5, {{{1.0, 2.0}, {nan, 3.0}}}, false}};
       },
       "contour line at elevation 12.5"},
  };
  // Counts across all cases, so each attempt, two per record, writes to its own name, refused0 to
  // refused9.
  int n = 0;
  for (const auto& c : cases) {
    SetUp();  // a fresh window and project for each record
    window->language = QStringLiteral("English");
    c.plant(window->model);
    // Each record is tried once with the target absent and once with an old file already at the
    // path.
    for (const bool file_was_there : {false, true}) {
      const QString path = dir.filePath(QStringLiteral("refused%1.dxf").arg(n++));
      if (file_was_there) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
      }
      // Prompts keep boxes from earlier cases, so the count is taken before each save and exactly
      // one new box is expected.
      const std::size_t boxes_before = prompts.of_kind(QStringLiteral("critical")).size();
      save(path, QStringLiteral("DXF files 2010 (*.dxf)"));
      const auto boxes = prompts.of_kind(QStringLiteral("critical"));
      ASSERT_EQ(boxes.size(), boxes_before + 1) << c.name;
      EXPECT_EQ(boxes.back().text.toStdString(),
                QStringLiteral("Failed to save DXF: %1: a coordinate or size is not a finite number")
                    .arg(QString::fromUtf8(c.record))
                    .toStdString())
          << c.name;
      // No attempt in any case may report success.
      EXPECT_TRUE(prompts.of_kind(QStringLiteral("information")).empty()) << c.name;
      // The file exists afterwards only if it was there before: nothing is created and the old one
      // is not deleted.
      EXPECT_EQ(QFile::exists(path), file_was_there) << c.name;
      if (file_was_there) EXPECT_EQ(karvel::testing::read_file(path), QByteArray("old")) << c.name;
    }
  }
  // Five .dxf files remain: the old file planted for each record, none written by the export.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".dxf")).size(), 5);
}

TEST_F(SaveDxfTest, WithoutAProjectNothingIsAsked) {
  // kNoProjectName marks the project as not open.
  window->model.project_name = kNoProjectName;
  // The module function is called directly; it must warn once and never open the save dialog.
  save_plan_dxf(window->context());
  EXPECT_TRUE(prompts.of_kind(QStringLiteral("save_file")).empty());
  ASSERT_EQ(prompts.of_kind(QStringLiteral("warning")).size(), 1u);
}

}  // namespace

// Index contours whose labels a drawing cannot hold (1e12 m of line, ten
// billion labels) end the export with the reason, before anything is
// written: no success is told and the old file stays. 100 km of line (a
// thousand labels) saves.
TEST_F(SaveDxfTest, IndexLabelsBeyondWhatADrawingHoldsFailTheExport) {
  window->language = QStringLiteral("English");
  const QString path = dir.filePath(QStringLiteral("labels.dxf"));
  // 1e5 m of line gives 1e5 / 100 = 1000 labels and saves; 1e12 m would give 1e10, beyond the
  // 200000 limit named in the box.
  const struct {
    double length;
    bool saved;
  } cases[] = {{1e5, true}, {1e12, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    {
      // Rewritten each round, so the failing case starts from an old file even though the first
      // round replaced it.
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("old");
    }
    // Each round checks only its own prompts.
    prompts.log.clear();
    ElevationContour index;
    index.elevation = 50.0;
    // thick marks an index contour, whose labels are counted on the Index_contours layer below.
    index.thick = true;
    // One straight polyline of the case's length.
    index.polylines.push_back({{0, 0}, {c.length, 0}});
    window->model.elevation_contours = {index};
    // An empty filter gives the default 2010 version.
    save(path, QString());
    const auto boxes = prompts.of_kind(QStringLiteral("critical"));
    if (c.saved) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(prompts.of_kind(QStringLiteral("information")).size(), 1u);
      const DxfDrawing d = read_dxf_file(path);
      std::size_t labels = 0;
      // Counts TEXT entities on the index layer; the bool adds 1 for each match.
      for (const DxfEntity* e : d.model_space()) labels += e->type == "TEXT" && e->layer() == "Index_contours";
      EXPECT_EQ(labels, 1000u);
      continue;
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("Failed to save DXF: the index contours would carry more than 200000 labels "
                             "(one every 100 m of line), more than a drawing holds"));
    EXPECT_TRUE(prompts.of_kind(QStringLiteral("information")).empty());
    // The refused export left the old content in place.
    EXPECT_EQ(f.readAll(), QByteArray("old"));
  }
}
