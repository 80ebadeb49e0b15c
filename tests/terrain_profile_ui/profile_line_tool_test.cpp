// The profile's line choice on the canvas: the menu's precondition, the two
// stages, PK0 at the nearer end of the line, the hand-over, the exit menu and
// the red preview.
#include "terrain_profile/ui/profile_line_tool.h"

#include <QImage>

#include "cad_tools/draw_elements.h"
#include "cad_tools_ui/cad_tools_fixture.h"
#include "cad_tools_ui/pixel_probe.h"
#include "core/plan_model.h"
#include "terrain_profile/ui/profile_line_handlers.h"

using namespace karvel;

namespace {

// hand_over is replaced by a collector, so a finished choice is recorded here instead of being
// passed on.
class ProfileLineToolTest : public karvel::testing::CadToolsTest {
 protected:
  void SetUp() override {
    CadToolsTest::SetUp();
    tool().hand_over = [this](const ProfileSelection& s) { handed.push_back(s); };
  }
  ProfileLineTool& tool() { return CadToolsTest::tool<ProfileLineTool>(ToolMode::profile_mode_active); }
  bool on() { return canvas().is_active(ToolMode::profile_mode_active); }
  void add_element(DrawElement e) {
    model().draw_elements.push_back(std::move(e));
    model().touch(ModelList::draw_elements);
  }
  // Red pixels (the preview's pen) inside a box round a screen position.
  int red_near(const QImage& image, const QPoint& at, int half = 3) {
    int n = 0;
    for (int y = at.y() - half; y <= at.y() + half; ++y)
      for (int x = at.x() - half; x <= at.x() + half; ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++n;
      }
    return n;
  }
  QImage shot() {
    // The whole canvas is rendered into a fixed 800x600 image that the probes read.
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    canvas().render(&image);
    return image;
  }

  std::vector<ProfileSelection> handed;
};

}  // namespace

TEST_F(ProfileLineToolTest, TheMenuWantsADrawnLineOrPolyline) {
  // A line with draw turned off and a circle do not count as choices, so the first menu call shows
  // only the information box.
  DrawElement hidden = make_line_element({0, 2}, {20, 2});
  hidden.draw = false;
  add_element(hidden);
  add_element(make_circle_element({5, 5}, 2.0));
  select_profile_line_in_model(ctx());
  EXPECT_FALSE(on());
  ASSERT_EQ(prompts.of_kind(QStringLiteral("information")).size(), 1u);
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("В модели нет линий/полилиний.")));

  // One drawn polyline is enough to turn the mode on.
  add_element(make_polyline_element({{0, 2}, {20, 2}}));
  select_profile_line_in_model(ctx());
  EXPECT_TRUE(on());
  EXPECT_EQ(tool().stage, kProfileStageSelectLine);
  EXPECT_EQ(tool().source_name, QStringLiteral("Model"));
  EXPECT_EQ(window->last_command_id, QStringLiteral("profile.select_line"));
  EXPECT_EQ(status(),
            QStringLiteral("Профиль: выберите линию/полилинию (ЛКМ), затем ПК0 (клик по линии). ПКМ — выход."));
}

TEST_F(ProfileLineToolTest, AClickTakesTheLineThenPk0IsTheNearerEnd) {
  // A circle lies nearer the first click than the line: it masks the line.
  add_element(make_circle_element({0, -4}, 1.0));
  DrawElement poly = make_polyline_element({{-8, 3}, {10, 3}, {25, 8}});
  poly.data["original_flags"] = Json::array({true, false, true});
  add_element(poly);
  select_profile_line_in_model(ctx());
  // This click is 0.1 from the circle's edge at (0,-4) with radius 1, and far from the line at y =
  // 3, so the circle is hit and nothing is taken.
  press(screen_of(0, -3.1));
  EXPECT_EQ(tool().stage, kProfileStageSelectLine);
  EXPECT_TRUE(tool().polyline_points.empty());
  press(screen_of(2, 3.3));
  ASSERT_EQ(tool().stage, kProfileStageSelectStart);
  EXPECT_EQ(tool().polyline_points, (std::vector<Vec2>{{-8, 3}, {10, 3}, {25, 8}}));
  // The element's flags are copied along with its vertices.
  EXPECT_EQ(tool().original_flags, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(status(), QStringLiteral("Линия выбрана. Выберите начальную точку профиля (ПК0) кликом по линии."));
  EXPECT_TRUE(handed.empty());

  // The distance to (-8,3) is sqrt(28²+8²) ≈ 29.1, and to (25,8) it is sqrt(5²+13²) ≈ 13.9, so PK0
  // is the last vertex.
  press(screen_of(20, -5));  // far from the line, nearer its last vertex
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].start_click_world, (Vec2{25, 8}));
  EXPECT_EQ(handed[0].polyline_points, (std::vector<Vec2>{{-8, 3}, {10, 3}, {25, 8}}));
  EXPECT_EQ(handed[0].original_flags, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(handed[0].source_name, QStringLiteral("Model"));
  // After the hand-over the mode ends, its stage goes back to zero, its vertices are cleared and
  // the status line is emptied.
  EXPECT_FALSE(on());
  EXPECT_FALSE(tool().stage);
  EXPECT_TRUE(tool().polyline_points.empty());
  EXPECT_EQ(status(), QString());
}

TEST_F(ProfileLineToolTest, Pk0IsTheFirstVertexUnlessTheLastIsStrictlyNearer) {
  const struct {
    std::vector<Vec2> line;
    Vec2 click;
    Vec2 pk0;
  } cases[] = {
      {{{0, 0}, {10, 0}}, {9, 1}, {10, 0}},
      {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, {9, 9}, {0, 0}},  // closed: both ends the same
      {{{0, 0}, {10, 0}}, {-50, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    // start_with_polyline skips the line stage and waits for PK0 straight away.
    tool().start_with_polyline(c.line, std::vector<bool>(c.line.size(), true), QStringLiteral("TXT"));
    press(screen_of(c.click.x, c.click.y));
    ASSERT_FALSE(handed.empty());
    EXPECT_EQ(handed.back().start_click_world, c.pk0) << c.click.x << " " << c.click.y;
    EXPECT_EQ(handed.back().source_name, QStringLiteral("TXT"));
  }
  // Exactly equally far (a click rarely is): the first vertex.
  EXPECT_EQ(ProfileLineTool::pk0_for({{0, 0}, {10, 0}}, {5, 3}), (Vec2{0, 0}));
}

TEST_F(ProfileLineToolTest, TheHoverShowsACandidateWithoutTakingIt) {
  add_element(make_line_element({0, 3}, {20, 3}));
  add_element(make_circle_element({0, -4}, 1.0));
  select_profile_line_in_model(ctx());
  // Hovering loads the line as the candidate but leaves the stage at line selection.
  move_to(screen_of(5, 3.2));
  EXPECT_EQ(tool().polyline_points, (std::vector<Vec2>{{0, 3}, {20, 3}}));
  EXPECT_EQ(tool().stage, kProfileStageSelectLine);
  move_to(screen_of(0, -3.1));  // over the circle: the line stays the candidate
  EXPECT_EQ(tool().polyline_points, (std::vector<Vec2>{{0, 3}, {20, 3}}));
  // Over the circle the candidate stays the line, yet the press itself selects nothing.
  press(screen_of(0, -3.1));  // but a click there takes nothing
  EXPECT_EQ(tool().stage, kProfileStageSelectLine);
}

TEST_F(ProfileLineToolTest, TheExitMenuEndsTheModeAndDismissingItDoesNot) {
  tool().start_with_polyline({{0, 0}, {10, 0}}, {true, true}, QStringLiteral("DXF"));
  // A queued nullopt acts as a dismissed menu, and the mode stays on.
  prompts.menu_choices.push_back(std::nullopt);
  press(screen_of(5, 5), Qt::RightButton);
  EXPECT_TRUE(on());
  ASSERT_EQ(prompts.menus_shown.size(), 1u);
  ASSERT_EQ(prompts.menus_shown[0].size(), 1u);
  EXPECT_EQ(prompts.menus_shown[0][0].text, QStringLiteral("Выйти из режима"));
  EXPECT_EQ(prompts.menu_styles[0], MenuStyle::light_tool);
  // Choosing item 0, the only entry, leaves the mode without handing anything over.
  prompts.menu_choices.push_back(0);
  press(screen_of(5, 5), Qt::RightButton);
  EXPECT_FALSE(on());
  EXPECT_TRUE(handed.empty());
}

TEST_F(ProfileLineToolTest, AnotherToolsStartEndsTheMode) {
  add_element(make_line_element({0, 3}, {20, 3}));
  select_profile_line_in_model(ctx());
  ASSERT_TRUE(on());
  // Starting another tool's command ends this mode and resets its stage.
  window->commands().run(QStringLiteral("draw.line"));
  EXPECT_FALSE(on());
  EXPECT_FALSE(tool().stage);
}

TEST_F(ProfileLineToolTest, WithoutSurveyPointsAPk0ClickDoesNothing) {
  tool().start_with_polyline({{0, 0}, {10, 0}}, {true, true}, QStringLiteral("TXT"));
  model().points.clear();
  model().touch(ModelList::points);
  // With the survey empty, a PK0 click neither hands over nor ends the mode.
  press(QPoint(400, 300));
  EXPECT_TRUE(handed.empty());
  EXPECT_TRUE(on());
}

TEST_F(ProfileLineToolTest, ThePreviewDrawsTheLineInRedAndTheRingAtTheNearerEnd) {
  add_element(make_line_element({-8, 8}, {25, 8}));
  const QPoint mid = screen_of(8, 8);
  // The model's own line is not drawn red, so any red found later comes from the preview.
  EXPECT_EQ(red_near(shot(), mid), 0);  // the mode is off: no red

  tool().start_with_polyline({{-8, 8}, {25, 8}}, {true, true}, QStringLiteral("TXT"));
  // The cursor at (22,0) is nearer the east end (25,8) than the west end (-8,8).
  move_to(screen_of(22, 0));
  QImage image = shot();
  EXPECT_GT(red_near(image, mid), 5);
  EXPECT_GT(red_near(image, screen_of(-3, 8)), 5);
  // The ring (6 px) round the east end, the one nearer the cursor, not round the west end.
  const QPoint east = screen_of(25, 8), west = screen_of(-8, 8);
  // The probe sits 6 px below each end on screen, where the ring's edge passes, and uses a 3x3
  // box.
  EXPECT_GT(red_near(image, east + QPoint(0, 6), 1), 0);
  EXPECT_EQ(red_near(image, west + QPoint(0, 6), 1), 0);
  // The picture is saved to the temporary directory only for viewing; the assertions do not depend
  // on it.
  const QString review = QDir::temp().filePath(QStringLiteral("karvel_review"));
  QDir().mkpath(review);
  image.save(QDir(review).filePath(QStringLiteral("profile_line_preview.png")));

  // Stopping the tool removes the preview, so the red disappears.
  tool().stop();
  EXPECT_EQ(red_near(shot(), mid), 0);
}
