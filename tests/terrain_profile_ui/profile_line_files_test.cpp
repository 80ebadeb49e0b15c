// Profile lines from files through the menu handlers: the loaded polyline
// with its undo step, the TXT column test against the survey, the failure
// boxes, and the delete tool's selection across undo and redo.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cad_tools/draw_elements.h"
#include "cad_tools/element_records.h"
#include "cad_tools/ui/element_delete_tool.h"
#include "cad_tools_ui/tool_fixture.h"
#include "core/command_history.h"
#include "core/plan_model.h"
#include "terrain_profile/ui/profile_line_handlers.h"
#include "terrain_profile/ui/profile_line_tool.h"

using namespace karvel;

namespace {

// SetUp adds three survey points. The pairs are written as (east, north), but new_point takes
// north before east. Each point is named by the count so far plus one.
class ProfileLineFilesTest : public karvel::testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // The survey spans east 1000..2000 and north 5000..6000: margin 250 m.
    for (const auto& [e, n] : std::vector<std::pair<double, double>>{{1000, 5000}, {2000, 6000}, {1500, 5500}}) {
      Point* p = model().new_point(QString::number(model().points.size() + 1), n, e, 100.0);
      model().points.push_back(p);
    }
    model().touch(ModelList::points);
  }
  void TearDown() override {
    window->history.clear();
    window.reset();
  }
  // Every call writes into the same temporary directory. Reusing a name overwrites the file, so
  // each loop case reads only its own rows.
  QString file(const char* name, const QByteArray& content) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
  }
  ProfileLineTool& tool() { return *canvas().tool_as<ProfileLineTool>(ToolMode::profile_mode_active); }
  std::vector<Vec2> element_points(std::size_t i) {
    // An element with no stationing vertices yields an empty vector.
    return stationing_vertices(model().draw_elements[i]).value_or(std::vector<Vec2>{});
  }
  // The path is queued as the answer to the next file dialog, and then the menu handler runs. An
  // empty path acts as a cancelled dialog.
  void load_txt(const QString& path) {
    prompts.files.push_back(path);
    load_profile_line_from_txt(window->context());
  }

  QTemporaryDir dir;
};

}  // namespace

// Rows are "north east": the line as read is (east, north).
TEST_F(ProfileLineFilesTest, TheTxtColumnsAreExchangedWhenThatFitsTheSurvey) {
  // The grown survey extent is east 750..2250 and north 4750..6250. In "far, much nearer" the line
  // as read is centred at (5550,2400), about 5100 m from the survey centre (1500,5500). Exchanged
  // it is centred at (2400,5550), about 900 m away. That is more than five times nearer, so the
  // axes are exchanged, but east 2400 is still outside the extent, so a warning is shown.
  const struct {
    const char* what;
    QByteArray rows;
    std::vector<Vec2> stored;
    bool warning;
  } cases[] = {
      {"inside as read", "5400 1200\n5600 1800\n", {{1200, 5400}, {1800, 5600}}, false},
      {"inside exchanged", "1400 5400\n1600 5600\n", {{1400, 5400}, {1600, 5600}}, false},
      // Far away either way, the exchanged centre less than five times nearer:
      // as read.
      {"far, not much nearer", "9000 9000\n9100 9100\n", {{9000, 9000}, {9100, 9100}}, true},
      // Far away either way, the exchanged centre five times nearer: exchanged,
      // and still the warning.
      {"far, much nearer", "2400 5500\n2400 5600\n", {{2400, 5500}, {2400, 5600}}, true},
  };
  for (const auto& c : cases) {
    prompts.log.clear();
    const std::size_t before = model().draw_elements.size();
    load_txt(file("line.txt", c.rows));
    ASSERT_EQ(model().draw_elements.size(), before + 1) << c.what;
    EXPECT_EQ(element_points(before), c.stored) << c.what;
    // The mode holds the same vertices that were stored in the element, and it is already waiting
    // for PK0.
    EXPECT_EQ(tool().polyline_points, c.stored) << c.what;
    EXPECT_EQ(tool().stage, kProfileStageSelectStart) << c.what;
    EXPECT_EQ(prompts.of_kind(QStringLiteral("warning")).size(), c.warning ? 1u : 0u) << c.what;
    // The mode's start hint replaces the notice.
    EXPECT_EQ(status(), QStringLiteral("Линия загружена. Выберите начальную "
                                       "точку профиля (ПК0) кликом по линии."));
  }
}

// check_line_axes is called directly here, without reading any file.
TEST_F(ProfileLineFilesTest, TheColumnTestReadsTheSurveyExtent) {
  const std::vector<Point*>& survey = model().points;
  const auto inside = check_line_axes({{1400, 5400}, {1600, 5600}}, survey);
  ASSERT_TRUE(inside);
  EXPECT_FALSE(inside->exchanged);
  EXPECT_FALSE(inside->outside);
  // (5500,1500) falls outside the extent as read, but exchanged it falls inside.
  const auto swapped = check_line_axes({{5500, 1500}, {5600, 1400}}, survey);
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(swapped->exchanged);
  EXPECT_EQ(swapped->points, (std::vector<Vec2>{{1500, 5500}, {1400, 5600}}));
  // On the grown extent's edge (margin 250 m) counts as inside.
  const auto edge = check_line_axes({{750, 4750}, {2250, 6250}}, survey);
  ASSERT_TRUE(edge);
  EXPECT_FALSE(edge->outside);
  EXPECT_FALSE(edge->exchanged);
  // With no survey points there is no extent, and the check returns an empty result.
  EXPECT_FALSE(check_line_axes({{0, 0}, {1, 1}}, {}));
}

TEST_F(ProfileLineFilesTest, WithoutSurveyPointsTheTxtLineIsUsedAsRead) {
  model().points.clear();
  model().touch(ModelList::points);
  // The row "1400 5400" gives (5400,1400). Nothing checks it against a survey, so it stays as read
  // and no warning is shown.
  load_txt(file("line.txt", "1400 5400\n1600 5600\n"));
  EXPECT_EQ(tool().polyline_points, (std::vector<Vec2>{{5400, 1400}, {5600, 1600}}));
  EXPECT_TRUE(prompts.of_kind(QStringLiteral("warning")).empty());
}

TEST_F(ProfileLineFilesTest, ALoadedLineIsAnUndoablePolylineAndTheModeKeepsItsCopy) {
  const QString path = file("line.txt", "5400 1200\n5600 1800\n5700 1900\n");
  // Loading the same file twice adds two elements and two undo steps. Loads are not merged.
  load_txt(path);
  load_txt(path);
  ASSERT_EQ(model().draw_elements.size(), 2u);
  EXPECT_EQ(window->history.undo_stack.size(), 2u);
  const DrawElement& e = model().draw_elements[0];
  EXPECT_EQ(e.element_type, QStringLiteral("polyline"));
  EXPECT_EQ(e.layer, QStringLiteral("Draw"));
  EXPECT_EQ(e.data["source"], "TXT");
  // There is one flag per vertex, all true, for a line read from TXT.
  EXPECT_EQ(e.data["original_flags"], Json::array({true, true, true}));
  EXPECT_EQ(window->history.top_undo()->name(), QStringLiteral("Загрузить линию профиля"));
  EXPECT_EQ(window->last_command_id, QStringLiteral("profile.load_txt_line"));
  // Undo removes only the second element, yet the mode still holds its own three-vertex copy.
  window->undo_last_action();
  EXPECT_EQ(model().draw_elements.size(), 1u);
  EXPECT_EQ(tool().polyline_points.size(), 3u);  // the mode's own copy
  window->redo_last_action();
  EXPECT_EQ(model().draw_elements.size(), 2u);
}

TEST_F(ProfileLineFilesTest, AnUndoneLineLeavesTheDeleteSelectionAndARedoDoesNotBringItBack) {
  load_txt(file("line.txt", "5400 1200\n5600 1800\n"));
  ElementDeleteTool& del = *canvas().tool_as<ElementDeleteTool>(ToolMode::delete_draw_element_mode);
  del.start();
  // (1500,5500) lies on the segment from (1200,5400) to (1800,5600): 5400 + 300/3 = 5500.
  del.click(screen_of(1500, 5500));
  ASSERT_EQ(del.selection().size(), 1u);
  window->undo_last_action();
  EXPECT_TRUE(del.selection().empty());
  // Redo brings the element back but not its earlier place in the delete selection.
  window->redo_last_action();
  EXPECT_TRUE(del.selection().empty());
}

// Each failure must leave no element, no active mode and no undo step, and show exactly one box of
// the listed kind.
TEST_F(ProfileLineFilesTest, FailuresShowTheirBoxesAndChangeNothing) {
  const struct {
    const char* what;
    std::function<void()> act;
    const char* kind;
    const char* text;
  } cases[] = {
      {"missing TXT", [&] { load_txt(dir.filePath(QStringLiteral("missing.txt"))); }, "critical",
       "Не удалось загрузить линию из TXT: "},
      {"one vertex", [&] { load_txt(file("one.txt", "5400 1200\n")); }, "warning",
       "TXT не содержит корректных координат линии (нужно минимум 2 точки)."},
      {"missing DXF",
       [&] {
         prompts.files.push_back(dir.filePath(QStringLiteral("missing.dxf")));
         load_profile_line_from_dxf(window->context());
       },
       "critical", "Не удалось загрузить линию из DXF: "},
      {"cancelled", [&] { load_txt(QString()); }, "", ""},
  };
  for (const auto& c : cases) {
    prompts.log.clear();
    c.act();
    EXPECT_TRUE(model().draw_elements.empty()) << c.what;
    EXPECT_FALSE(canvas().is_active(ToolMode::profile_mode_active)) << c.what;
    EXPECT_TRUE(window->history.undo_stack.empty()) << c.what;
    // An empty kind means no box is expected, only the file dialog entry itself.
    if (*c.kind) {
      const auto boxes = prompts.of_kind(QString::fromLatin1(c.kind));
      ASSERT_EQ(boxes.size(), 1u) << c.what;
      // Only the start of the message is compared, since the text goes on past it.
      EXPECT_TRUE(boxes[0].text.startsWith(QString::fromUtf8(c.text))) << c.what;
    } else {
      EXPECT_EQ(prompts.log.size(), 1u);  // the file dialog alone
    }
  }
}

TEST_F(ProfileLineFilesTest, ADxfLineWaitsForPk0) {
  // The fixture drawing holds one line from (0,0) to (10,0), which becomes a two-vertex polyline.
  prompts.files.push_back(QStringLiteral(KARVEL_FIXTURES_DIR "/dxf/flat_lines_r2000.dxf"));
  load_profile_line_from_dxf(window->context());
  EXPECT_EQ(tool().stage, kProfileStageSelectStart);
  EXPECT_EQ(tool().source_name, QStringLiteral("DXF"));
  EXPECT_EQ(tool().polyline_points, (std::vector<Vec2>{{0, 0}, {10, 0}}));
  ASSERT_EQ(model().draw_elements.size(), 1u);
  EXPECT_EQ(model().draw_elements[0].data["source"], "DXF");
  EXPECT_EQ(window->last_command_id, QStringLiteral("profile.load_dxf_line"));
}
