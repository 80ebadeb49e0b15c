// The six COGO tools driven through the canvas: picks, dialogs, sides,
// confirmations, the tool menu, and what a refused or failing step leaves.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "cad_tools_fixture.h"
#include "core/command_history.h"
#include "test_support.h"

using namespace karvel;
using karvel::testing::CadToolsTest;

namespace {

using Handler = void (*)(AppContext&);

enum class Confirm { left, right, enter };

QString confirm_name(Confirm c) {
  return c == Confirm::left    ? QStringLiteral("left")
         : c == Confirm::right ? QStringLiteral("right")
                               : QStringLiteral("enter");
}

class CogoToolsTest : public CadToolsTest {
 protected:
  // Runs the tool from its menu entry to the created point. `side_north`
  // places the cursor north (true) or south of the base line 1 -> 2 before
  // the confirmation.
  void construct(Handler start, const std::vector<const char*>& picks, bool side_north, Confirm how) {
    start(ctx());
    for (const char* p : picks) click(p);
    const QPoint cursor = screen_of(5.0, side_north ? 3.0 : -3.0);
    switch (how) {
      case Confirm::left:
        press(cursor);
        break;
      case Confirm::right:
        press(cursor, Qt::RightButton);
        break;
      case Confirm::enter:
        move(cursor);
        key(Qt::Key_Return);
        break;
    }
  }
};

TEST_F(CogoToolsTest, EachConstructionCreatesItsPointFromPicksValuesAndSide) {
  const struct Case {
    const char* what;
    Handler start;
    CogoKind kind;
    std::vector<const char*> picks;
    std::optional<double> number;                   // the one-field dialog's answer
    std::optional<std::pair<double, double>> pair;  // the two-field dialog's answer
    bool side_north;
    Confirm how;
    double east, north, height;  // the new point (the height without a TIN)
    const char* message;
  } cases[] = {
      {"4th point",
       cogo_fourth_from_three,
       CogoKind::fourth_point,
       {"1", "2", "3"},
       {},
       {},
       true,
       Confirm::left,
       0,
       5,
       5,
       "Создана точка 8 (параллелограмм)"},
      {"4th point, picks 2 1 3",
       cogo_fourth_from_three,
       CogoKind::fourth_point,
       {"2", "1", "3"},
       {},
       {},
       true,
       Confirm::left,
       20,
       5,
       5,
       "Создана точка 8 (параллелограмм)"},
      {"perpendicular, south",
       cogo_perpendicular,
       CogoKind::perpendicular,
       {"1", "2"},
       5.0,
       {},
       false,
       Confirm::right,
       10,
       -5,
       3,
       "Создана точка 8 (перпендикуляр)"},
      {"perpendicular, north",
       cogo_perpendicular,
       CogoKind::perpendicular,
       {"1", "2"},
       5.0,
       {},
       true,
       Confirm::enter,
       10,
       5,
       3,
       "Создана точка 8 (перпендикуляр)"},
      {"polar 90, south",
       cogo_polar,
       CogoKind::polar,
       {"1", "2"},
       {},
       std::make_pair(90.0, 5.0),
       false,
       Confirm::left,
       10,
       -5,
       3,
       "Создана точка 8 (полярная)"},
      {"polar 0",
       cogo_polar,
       CogoKind::polar,
       {"1", "2"},
       {},
       std::make_pair(0.0, 5.0),
       true,
       Confirm::enter,
       5,
       0,
       3,
       "Создана точка 8 (полярная)"},
      {"polar 180",
       cogo_polar,
       CogoKind::polar,
       {"1", "2"},
       {},
       std::make_pair(180.0, 5.0),
       false,
       Confirm::right,
       15,
       0,
       3,
       "Создана точка 8 (полярная)"},
      {"prolongation",
       cogo_line,
       CogoKind::prolongation,
       {"1", "2"},
       5.0,
       {},
       false,
       Confirm::enter,
       15,
       0,
       3,
       "Создана точка 8 (по линии)"},
      {"linear 6/8, north",
       cogo_linear_intersection,
       CogoKind::linear_intersection,
       {"1", "2"},
       {},
       std::make_pair(6.0, 8.0),
       true,
       Confirm::left,
       3.6,
       4.8,
       2,
       "Создана точка 8 (линейная засечка)"},
      {"linear 6/8, south",
       cogo_linear_intersection,
       CogoKind::linear_intersection,
       {"1", "2"},
       {},
       std::make_pair(6.0, 8.0),
       false,
       Confirm::enter,
       3.6,
       -4.8,
       2,
       "Создана точка 8 (линейная засечка)"},
      {"linear 4/6, touching",
       cogo_linear_intersection,
       CogoKind::linear_intersection,
       {"1", "2"},
       {},
       std::make_pair(4.0, 6.0),
       false,
       Confirm::right,
       4,
       0,
       2,
       "Создана точка 8 (линейная засечка)"},
      // Outside the first segment; picks 4 and 5 are equally near: the first of them gives the height.
      {"line intersection",
       cogo_line_intersection,
       CogoKind::line_intersection,
       {"1", "2", "4", "5"},
       {},
       {},
       true,
       Confirm::right,
       20,
       0,
       7,
       "Создана точка 8 (пересечение линий)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = model().points.size();
    prompts.numbers.push_back(c.number);
    prompts.number_pairs.push_back(c.pair);
    construct(c.start, c.picks, c.side_north, c.how);
    ASSERT_EQ(model().points.size(), before + 1) << confirm_name(c.how).toStdString();
    const Point* p = model().points.back();
    EXPECT_NEAR(p->east, c.east, 1e-9);
    EXPECT_NEAR(p->north, c.north, 1e-9);
    EXPECT_DOUBLE_EQ(p->height, c.height);
    EXPECT_EQ(p->name, QStringLiteral("8"));
    EXPECT_EQ(status(), QString::fromUtf8(c.message));
    EXPECT_FALSE(canvas().is_active(CogoTool::mode_of(c.kind)));
    EXPECT_TRUE(cogo(c.kind).picks().empty());
    EXPECT_EQ(window->history.undo_stack.size(), 1u);  // one undo entry
    window->undo_last_action();
    EXPECT_EQ(model().points.size(), before);
    prompts.numbers.clear();
    prompts.number_pairs.clear();
  }
}

TEST_F(CogoToolsTest, AConstructedPointTakesItsHeightFromTheTinAndZeroOutsideIt) {
  // One triangle over 1 (h 1), 2 (h 3) and 3 (h 5).
  model().tin_triangles.emplace_back(pts["1"], pts["2"], pts["3"]);
  model().touch(ModelList::tin_triangles);
  prompts.numbers = {2.0};
  construct(cogo_line, {"1", "3"}, true, Confirm::enter);  // beyond 3: outside the TIN
  EXPECT_DOUBLE_EQ(model().points.back()->height, 0.0);
  construct(cogo_fourth_from_three, {"2", "3", "1"}, true, Confirm::left);  // (0, -5): outside
  EXPECT_DOUBLE_EQ(model().points.back()->height, 0.0);
  // From 2 towards 1 by 7 m: (3, 0) on the triangle's edge 1 - 2.
  prompts.number_pairs = {std::make_pair(0.0, 7.0)};
  construct(cogo_polar, {"1", "2"}, true, Confirm::enter);
  const Point* p = model().points.back();
  EXPECT_NEAR(p->east, 3.0, 1e-9);
  EXPECT_NEAR(p->height, 1.6, 1e-9);
}

TEST_F(CogoToolsTest, PickingTakesEachPointOnceWithinTheSnapDistance) {
  add(QStringLiteral("far"), std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0);  // never picked
  cogo_fourth_from_three(ctx());
  EXPECT_EQ(status(), QStringLiteral("Режим COGO: выберите 3 точки для построения 4-й (параллелограмм). ПКМ - меню."));
  EXPECT_EQ(window->last_command_id, QStringLiteral("cogo.fourth_from_three"));
  CogoTool& t = cogo(CogoKind::fourth_point);
  press(screen_of("1") + QPoint(16, 0));  // 16 px off: no pick
  EXPECT_TRUE(t.picks().empty());
  press(screen_of("1") + QPoint(0, 14));  // 14 px off: picks 1
  EXPECT_EQ(t.picks(), (std::vector<Point*>{pts["1"]}));
  EXPECT_EQ(status(), QStringLiteral("Выбрано точек: 1/3. Осталось: 2"));
  click("1");  // picked already: nothing, and the set is not completed by repeats
  click("1");
  EXPECT_EQ(t.picks().size(), 1u);
  click("2");
  EXPECT_EQ(status(), QStringLiteral("Выбрано точек: 2/3. Осталось: 1"));
  key(Qt::Key_Return);  // no Enter while picking
  EXPECT_EQ(t.picks().size(), 2u);

  // A COGO start stops no other mode: the 4th-point tool, earlier in the
  // press order, keeps its picks and takes the next press.
  cogo_line_intersection(ctx());
  EXPECT_TRUE(canvas().is_active(ToolMode::cogo_4th_mode));
  click("6");
  EXPECT_EQ(status(), QStringLiteral("Создана точка 8 (параллелограмм)"));
  EXPECT_FALSE(canvas().is_active(ToolMode::cogo_4th_mode));
  CogoTool& lines = cogo(CogoKind::line_intersection);
  EXPECT_TRUE(lines.picks().empty());
  const char* expected[] = {"Линия 1: выбрано точек 1/2. Всего: 1/4", "Линия 1: выбрано точек 2/2. Всего: 2/4",
                            "Линия 2: выбрано точек 1/2. Всего: 3/4",
                            "ПКМ/Enter - подтвердить создание точки на пересечении."};
  const char* names[] = {"1", "2", "6", "7"};
  for (int i = 0; i < 4; ++i) {
    click(names[i]);
    EXPECT_EQ(status(), QString::fromUtf8(expected[i]));
  }
  EXPECT_EQ(lines.stage(), CogoStage::waiting);
}

TEST_F(CogoToolsTest, TheToolMenuDropsPicksAndExits) {
  const struct Case {
    const char* what;
    Handler start;
    CogoKind kind;
    std::vector<const char*> picks;
    const char* after_undo;
    CogoStage stage;
  } cases[] = {
      {"4th point, two picks",
       cogo_fourth_from_three,
       CogoKind::fourth_point,
       {"1", "2"},
       "Точка 2 удалена. Осталось: 2",
       CogoStage::selecting_points},
      {"4th point, last pick",
       cogo_fourth_from_three,
       CogoKind::fourth_point,
       {"1"},
       "Точка 1 удалена. Осталось: 3",
       CogoStage::selecting_points},
      {"perpendicular, last pick",
       cogo_perpendicular,
       CogoKind::perpendicular,
       {"A"},
       "Точка A удалена. Выберите точки.",
       CogoStage::selecting_points},
      {"line intersection, third pick",
       cogo_line_intersection,
       CogoKind::line_intersection,
       {"1", "2", "6"},
       "Точка 6 удалена. Линия 1: 2/2. Всего: 2/4",
       CogoStage::selecting_points},
      {"line intersection, last pick",
       cogo_line_intersection,
       CogoKind::line_intersection,
       {"7"},
       "Точка 7 удалена. Выберите точки.",
       CogoStage::selecting_points},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.start(ctx());
    for (const char* p : c.picks) click(p);
    prompts.menu_choices.push_back(0);  // Undo
    press(screen_of(25.0, 8.0), Qt::RightButton);
    ASSERT_FALSE(prompts.menus_shown.empty());
    const std::vector<MenuEntry>& menu = prompts.menus_shown.back();
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].text, QStringLiteral("Отменить"));
    EXPECT_TRUE(menu[0].enabled);
    EXPECT_TRUE(menu[2].separator);
    EXPECT_EQ(menu[3].text, QStringLiteral("Выйти"));
    EXPECT_EQ(prompts.menu_styles.back(), MenuStyle::light_tool);
    EXPECT_EQ(status(), QString::fromUtf8(c.after_undo));
    EXPECT_EQ(cogo(c.kind).picks().size(), c.picks.size() - 1);
    EXPECT_EQ(cogo(c.kind).stage(), c.stage);

    prompts.menu_choices.push_back(3);  // Exit
    press(screen_of(25.0, 8.0), Qt::RightButton);
    EXPECT_FALSE(canvas().is_active(CogoTool::mode_of(c.kind)));
    EXPECT_TRUE(cogo(c.kind).picks().empty());
    EXPECT_EQ(status(), QString());
  }
  // Without picks Undo is offered disabled; Continue changes nothing.
  cogo_polar(ctx());
  prompts.menu_choices.push_back(1);
  press(screen_of(25.0, 8.0), Qt::RightButton);
  EXPECT_FALSE(prompts.menus_shown.back()[0].enabled);
  EXPECT_TRUE(canvas().is_active(ToolMode::cogo_polar_mode));
}

TEST_F(CogoToolsTest, DialogsSetTheWaitingStageOrStartPickingAgain) {
  // Cancel: the picks go and the picking prompt returns.
  cogo_perpendicular(ctx());
  click("1");
  click("2");
  ASSERT_EQ(prompts.of_kind(QStringLiteral("get_double")).size(), 1u);
  EXPECT_EQ(prompts.of_kind(QStringLiteral("get_double"))[0].title, QStringLiteral("Расстояние перпендикуляра"));
  CogoTool& perpendicular = cogo(CogoKind::perpendicular);
  EXPECT_TRUE(perpendicular.picks().empty());
  EXPECT_EQ(perpendicular.stage(), CogoStage::selecting_points);
  EXPECT_EQ(status(), QStringLiteral("Выберите 2 точки для базовой линии."));
  EXPECT_TRUE(canvas().is_active(ToolMode::cogo_perpendicular_mode));  // still picking
  perpendicular.stop();

  // OK: the side stage, where right confirms instead of opening the menu.
  prompts.number_pairs.push_back(std::make_pair(45.0, 1e9));  // held to the field: 100 km
  cogo_polar(ctx());
  click("1");
  click("2");
  CogoTool& polar = cogo(CogoKind::polar);
  EXPECT_EQ(polar.stage(), CogoStage::waiting);
  ASSERT_TRUE(polar.values());
  EXPECT_DOUBLE_EQ(polar.values()->distance, 100000.0);
  EXPECT_EQ(status(), QStringLiteral("Укажите сторону (двигайте мышь). ПКМ/Enter - подтвердить."));
  const std::size_t menus = prompts.menus_shown.size();
  press(screen_of(5.0, 3.0), Qt::RightButton);
  EXPECT_EQ(prompts.menus_shown.size(), menus);
  EXPECT_FALSE(canvas().is_active(ToolMode::cogo_polar_mode));
  EXPECT_NEAR(std::hypot(model().points.back()->east - 10.0, model().points.back()->north), 100000.0, 1e-6);
}

// The two distance dialogs and the height dialog ask for their own looks,
// not the plain input box the other number prompts use.
TEST_F(CogoToolsTest, DistanceAndHeightDialogsAskForTheirOwnLooks) {
  const struct {
    Handler start;
    std::vector<const char*> picks;
    NumberDialogLook look;
  } cases[] = {{cogo_perpendicular, {"1", "2"}, NumberDialogLook::distance},
               {cogo_line, {"1", "2"}, NumberDialogLook::distance},
               {edit_point_height, {"3"}, NumberDialogLook::height}};
  for (const auto& c : cases) {
    prompts.number_looks.clear();
    c.start(ctx());
    for (const char* p : c.picks) click(p);
    ASSERT_EQ(prompts.number_looks.size(), 1u);
    EXPECT_EQ(prompts.number_looks[0], c.look);
    canvas()._deactivate_all_modes();  // a cancelled COGO dialog leaves its tool picking
  }
}

TEST_F(CogoToolsTest, RefusedStepsKeepWhatTheToolHolds) {
  // Circles that do not meet: the warning, both picks stay, no distance is kept.
  prompts.number_pairs = {std::make_pair(2.0, 3.0), std::make_pair(6.0, 8.0)};
  cogo_linear_intersection(ctx());
  click("1");
  click("2");
  ASSERT_EQ(warnings(), 1u);
  EXPECT_EQ(prompts.of_kind(QStringLiteral("warning"))[0].text,
            QStringLiteral("Окружности не пересекаются. Проверьте расстояния."));
  CogoTool& linear = cogo(CogoKind::linear_intersection);
  EXPECT_EQ(linear.picks(), (std::vector<Point*>{pts["1"], pts["2"]}));
  EXPECT_EQ(linear.stage(), CogoStage::selecting_points);
  EXPECT_FALSE(linear.values());
  // A further press on a survey point asks for the distances of the held
  // picks again; it never becomes a third pick.
  click("3");
  EXPECT_EQ(prompts.of_kind(QStringLiteral("get_two_doubles")).size(), 2u);
  EXPECT_EQ(linear.picks(), (std::vector<Point*>{pts["1"], pts["2"]}));
  EXPECT_EQ(linear.stage(), CogoStage::waiting);
  linear.stop();

  // Parallel lines: the warning at every confirmation, the four picks and the stage stay.
  cogo_line_intersection(ctx());
  for (const char* p : {"1", "2", "6", "7"}) click(p);
  const std::size_t count = model().points.size();
  press(screen_of(5.0, 3.0));
  key(Qt::Key_Enter);
  EXPECT_EQ(warnings(), 3u);
  EXPECT_EQ(prompts.of_kind(QStringLiteral("warning")).back().text,
            QStringLiteral("Линии параллельны, пересечения нет."));
  CogoTool& lines = cogo(CogoKind::line_intersection);
  EXPECT_EQ(lines.picks().size(), 4u);
  EXPECT_EQ(lines.stage(), CogoStage::waiting);
  EXPECT_EQ(model().points.size(), count);
  // Restarting the tool is one way out, the mode reset (any start that runs it) the other.
  cogo_line_intersection(ctx());
  EXPECT_TRUE(lines.picks().empty());
  EXPECT_EQ(lines.stage(), CogoStage::selecting_points);
  for (const char* p : {"1", "2", "6", "7"}) click(p);
  canvas()._deactivate_all_modes();
  EXPECT_FALSE(canvas().is_active(ToolMode::cogo_line_intersection_mode));
  EXPECT_TRUE(lines.picks().empty());
  EXPECT_EQ(lines.stage(), CogoStage::selecting_points);
}

TEST_F(CogoToolsTest, AFailingCreationWarnsAndKeepsTheToolWaiting) {
  prompts.numbers = {5.0};
  cogo_perpendicular(ctx());
  click("1");
  click("2");
  const std::size_t count = model().points.size();
  model().on_refresh_requested = [] { throw std::runtime_error("the view is gone"); };
  press(screen_of(5.0, 3.0));
  model().on_refresh_requested = nullptr;
  ASSERT_EQ(warnings(), 1u);
  EXPECT_EQ(prompts.of_kind(QStringLiteral("warning"))[0].title, QStringLiteral("Ошибка"));
  EXPECT_EQ(prompts.of_kind(QStringLiteral("warning"))[0].text, QStringLiteral("the view is gone"));
  EXPECT_EQ(model().points.size(), count);
  EXPECT_FALSE(status().startsWith(QStringLiteral("Создана точка")));
  CogoTool& t = cogo(CogoKind::perpendicular);
  EXPECT_EQ(t.picks().size(), 2u);
  EXPECT_EQ(t.stage(), CogoStage::waiting);
  // The next confirmation succeeds, under the name the failed one would have had.
  key(Qt::Key_Return);
  ASSERT_EQ(model().points.size(), count + 1);
  EXPECT_EQ(model().points.back()->name, QStringLiteral("8"));
  EXPECT_EQ(status(), QStringLiteral("Создана точка 8 (перпендикуляр)"));
}

}  // namespace
