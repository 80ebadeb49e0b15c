// The area outline tools: picking and closing, the right-button menu, the
// menu entries with their prompts, Repeat and the talus circles.
#include "symbols/ui/area_outline_tool.h"

#include <QRandomGenerator>

#include "canvas/drawing_widget.h"
#include "core/command_history.h"
#include "symbols/outline_parity.h"
#include "symbols/ui/symbols_canvas.h"
#include "symbols/ui/symbols_module.h"
#include "symbols_fixture.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

class AreaOutlineToolTest : public SymbolsTest {
 protected:
  AreaOutlineTool& tool(AreaKind kind) { return *canvas().tool_as<AreaOutlineTool>(area_tool_mode(kind)); }
  std::vector<QString> names(const std::vector<Point*>& list) {
    std::vector<QString> out;
    for (const Point* p : list) out.push_back(p->name);
    return out;
  }
  std::vector<QString> picks(AreaKind kind) { return names(tool(kind).picks()); }
};

}  // namespace

// Every kind closes on its first pick after three and stores exactly the
// picks, recorded by its own row for Undo and Repeat.
TEST_F(AreaOutlineToolTest, EveryKindStoresItsOutlineOnTheFirstPointAgain) {
  // Each row of the area tool table is run through the whole cycle of starting, closing, storing,
  // recording and Repeat, so a new kind added to the table is covered without a new test.
  for (const AreaToolRow& row : area_tool_rows()) {
    SCOPED_TRACE(row.row_id);
    // The lookup by kind must hand back the very row in the table, not a copy, so that the table
    // and the lookup cannot disagree.
    ASSERT_EQ(&area_tool_row(row.kind), &row);
    window->commands().run(row_id(row.kind));
    ASSERT_TRUE(canvas().is_active(area_tool_mode(row.kind)));
    // Three distinct picks and then the first point again: the fourth press closes the outline
    // instead of adding a pick.
    for (const char* name : {"A", "B", "C", "A"}) click(QString::fromUtf8(name));
    EXPECT_FALSE(canvas().is_active(area_tool_mode(row.kind)));
    EXPECT_TRUE(tool(row.kind).picks().empty());
    ASSERT_EQ(model().areas(row.kind).size(), 1u);
    EXPECT_EQ(names(model().areas(row.kind)[0].contour), (std::vector<QString>{"A", "B", "C"}));
    // Only the talus kind gets circles at closing; every other kind stores its outline with an
    // empty circle list.
    EXPECT_EQ(model().areas(row.kind)[0].circles.empty(), row.kind != AreaKind::talus);
    EXPECT_EQ(window->last_command_id, row_id(row.kind));
    ASSERT_NE(window->history.top_undo(), nullptr);
    EXPECT_EQ(window->history.top_undo()->row_id, row_id(row.kind));
    // Repeat starts the same kind again.
    window->last_command_function();
    EXPECT_TRUE(canvas().is_active(area_tool_mode(row.kind)));
    // Every mode is switched off so that the next row starts with no tool active.
    canvas()._deactivate_all_modes();
  }
}

TEST_F(AreaOutlineToolTest, PressesPickCloseOrAreIgnoredByTheRule) {
  struct Case {
    const char* what;
    std::vector<const char*> presses;  // point names; "far" is a press far from every point
    std::vector<QString> picks;        // left while the tool is on
    std::vector<QString> stored;       // the outline stored, if any
  };
  // The closing check comes before the repeat check: after A, B, A there are three picks, so the
  // next A closes and stores A, B, A, even though A was also the last pick. With only A, B picked,
  // a press on A is appended instead, because fewer than three picks cannot close.
  const Case cases[] = {
      {"three picks and the first again", {"A", "B", "C", "A"}, {}, {"A", "B", "C"}},
      {"a point twice in a row counts once", {"A", "A", "B", "B"}, {"A", "B"}, {}},
      {"with one pick the first again is ignored", {"A", "A"}, {"A"}, {}},
      {"with two picks the first is appended", {"A", "B", "A"}, {"A", "B", "A"}, {}},
      {"then the first again closes with it twice", {"A", "B", "A", "A"}, {}, {"A", "B", "A"}},
      {"... after another point", {"A", "B", "A", "C", "A"}, {}, {"A", "B", "A", "C"}},
      {"an earlier point other than the first comes again", {"A", "B", "C", "B"}, {"A", "B", "C", "B"}, {}},
      {"a press far from every point is ignored", {"A", "far", "B"}, {"A", "B"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The grass list is emptied between cases so that the stored-outline checks see only this
    // case's result.
    model().areas(AreaKind::grass).clear();
    // Starting the tool again drops any picks left over from the previous case.
    start_area_symbol(window->context(), AreaKind::grass);
    for (const char* name : c.presses) {
      if (QString::fromUtf8(name) == QLatin1String("far"))
        press(screen_of(25, 75).toPoint());  // 35 m from every point
      else
        click(QString::fromUtf8(name));
    }
    EXPECT_EQ(picks(AreaKind::grass), c.picks);
    // The tool stays on exactly when the case stores nothing, since closing also ends the mode.
    EXPECT_EQ(canvas().is_active(ToolMode::grass_contour_mode), c.stored.empty());
    if (c.stored.empty()) {
      EXPECT_TRUE(model().areas(AreaKind::grass).empty());
    } else {
      ASSERT_EQ(model().areas(AreaKind::grass).size(), 1u);
      EXPECT_EQ(names(model().areas(AreaKind::grass)[0].contour), c.stored);
    }
  }
}

TEST_F(AreaOutlineToolTest, TheMenuUndoesContinuesAndEndsWithoutStoring) {
  for (const AreaToolRow& row : area_tool_rows()) {
    SCOPED_TRACE(row.row_id);
    start_area_symbol(window->context(), row.kind);
    for (const char* name : {"A", "B", "C"}) click(QString::fromUtf8(name));
    // The list is cleared so that the size check below counts only the three menus opened here.
    prompts.menus_shown.clear();
    // Dismissed, Continue, Undo: one pick less each time Undo is chosen.
    for (const std::optional<int> choice : {std::optional<int>(), std::optional<int>(1), std::optional<int>(0)})
      prompts.menu_choices.push_back(choice);
    // The three right presses use the queued choices in order. The dismissed menu and Continue
    // leave A, B, C in place, and Undo then drops C, which leaves A and B.
    for (int i = 0; i < 3; ++i) press(screen_of("E"), Qt::RightButton);
    ASSERT_EQ(prompts.menus_shown.size(), 3u);
    const std::vector<MenuEntry>& entries = prompts.menus_shown.back();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, QStringLiteral("Отменить"));
    EXPECT_EQ(entries[1].text, QStringLiteral("Продолжить"));
    // The third entry's text depends on whether the row's third entry is finish or exit.
    EXPECT_EQ(entries[2].text, row.third == ThirdEntry::finish ? QStringLiteral("Завершить") : QStringLiteral("Выйти"));
    EXPECT_EQ(picks(row.kind), (std::vector<QString>{"A", "B"}));
    // Exit or Finish with picks stores nothing.
    click("C");
    prompts.menu_choices.push_back(2);
    press(screen_of("E"), Qt::RightButton);
    EXPECT_FALSE(canvas().is_active(area_tool_mode(row.kind)));
    EXPECT_TRUE(tool(row.kind).picks().empty());
    EXPECT_TRUE(model().areas(row.kind).empty());
  }
  // The forest tool's menu in Chinese, Undo with no picks doing nothing.
  window->language = kLanguageZh;
  start_area_symbol(window->context(), AreaKind::forest);
  prompts.menu_choices.push_back(0);
  press(screen_of("E"), Qt::RightButton);
  EXPECT_EQ(prompts.menus_shown.back()[2].text, QStringLiteral("退出"));
  EXPECT_TRUE(canvas().is_active(ToolMode::forest_contour_mode));
}

TEST_F(AreaOutlineToolTest, TheMiddleButtonPansAndTheOutlineGoesOn) {
  start_area_symbol(window->context(), AreaKind::bog);
  click("A");
  click("B");
  const QPoint from = screen_of("E");
  QMouseEvent down(QEvent::MouseButtonPress, from, canvas().mapToGlobal(from), Qt::MiddleButton, Qt::MiddleButton,
                   Qt::NoModifier);
  // A middle-button press, move and release pans the view. None of these events may add, remove or
  // close a pick.
  QCoreApplication::sendEvent(&canvas(), &down);
  const QPoint to = from + QPoint(40, 25);
  QMouseEvent drag(QEvent::MouseMove, to, canvas().mapToGlobal(to), Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&canvas(), &drag);
  QMouseEvent up(QEvent::MouseButtonRelease, to, canvas().mapToGlobal(to), Qt::MiddleButton, Qt::NoButton,
                 Qt::NoModifier);
  QCoreApplication::sendEvent(&canvas(), &up);
  EXPECT_EQ(picks(AreaKind::bog), (std::vector<QString>{"A", "B"}));
  // `click` finds C by its current screen position, so this press checks that picking still works
  // after the pan.
  click("C");  // at its new place on the screen
  click("A");
  ASSERT_EQ(model().areas(AreaKind::bog).size(), 1u);
}

TEST_F(AreaOutlineToolTest, EntriesNeedAProjectShowTheirPromptsAndStartAfresh) {
  struct Case {
    AreaKind kind;
    const char* scale;
    const char* ru_tail;  // the end of the Russian prompt
  };
  // The stone step grows in proportion to the scale: 16.50 × 8.90 m at 1000, twice that at 2000
  // and half at 500. Text that cannot be read as a number gives the same step as 1000. The talus
  // prompt ends with the closing hint instead of a step.
  const Case cases[] = {
      {AreaKind::stone, "1000", "Шаг паттерна: 16.50 × 8.90 м."},
      {AreaKind::stone, "2000", "Шаг паттерна: 33.00 × 17.80 м."},
      {AreaKind::stone, "500", "Шаг паттерна: 8.25 × 4.45 м."},
      {AreaKind::stone, "abc", "Шаг паттерна: 16.50 × 8.90 м."},
      {AreaKind::gravel, "1000", "Шаг паттерна: 5.00 м."},
      {AreaKind::boulder, "1000", "Шаг паттерна: 7.00 м."},
      {AreaKind::bog, "1000", "Шаг паттерна: 10.00 м."},
      {AreaKind::bog, "0.5", "Шаг паттерна: 0.01 м."},
      {AreaKind::talus, "1000", "Замкните на первую точку для завершения."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scale) + " " + row_id(c.kind).toStdString());
    model().survey_scale = QString::fromUtf8(c.scale);
    window->commands().run(row_id(c.kind));
    // Only the tail is compared, because the start of the prompt differs for each kind.
    EXPECT_TRUE(status().endsWith(QString::fromUtf8(c.ru_tail))) << status().toStdString();
  }
  model().survey_scale = QStringLiteral("2000");
  window->language = kLanguageEn;
  window->commands().run(row_id(AreaKind::stone));
  EXPECT_EQ(status(),
            QStringLiteral("Build stones boundary: LMB to pick points, RMB menu (Undo/Continue/Finish). Close "
                           "on the first point to finish. Pattern step: 33.00 × 17.80 m."));

  // Starting a kind again drops its picks; starting another stops the first.
  click("A");
  click("B");
  // Running the same kind's entry again restarts it, so the A and B picked just before are gone.
  window->commands().run(row_id(AreaKind::stone));
  EXPECT_TRUE(picks(AreaKind::stone).empty());
  click("A");
  // Starting lawn switches off the stone tool and clears the pick stone had.
  window->commands().run(row_id(AreaKind::lawn));
  EXPECT_FALSE(canvas().is_active(ToolMode::stone_contour_mode));
  EXPECT_TRUE(picks(AreaKind::stone).empty());
  EXPECT_TRUE(canvas().is_active(ToolMode::lawn_contour_mode));

  // Without an open project: the warning alone, no mode, Repeat unchanged.
  canvas()._deactivate_all_modes();
  // The current Repeat target is kept so that the run without a project can be shown not to change
  // it.
  const QString last = window->last_command_id;
  // This project name stands for no open project, and under it every entry refuses to start.
  model().project_name = kNoProjectName;
  prompts.log.clear();
  for (const AreaToolRow& row : area_tool_rows()) window->commands().run(row_id(row.kind));
  EXPECT_FALSE(canvas().any_mode_active());
  EXPECT_EQ(window->last_command_id, last);
  EXPECT_EQ(prompts.log.size(), area_tool_rows().size());  // one warning each
}

TEST_F(AreaOutlineToolTest, TalusAreasKeepCirclesPlacedOnceInsideTheirOutline) {
  // Two talus areas are drawn on the same outline A, B, C, D, which the square below places at 0
  // to 100 m.
  for (int i = 0; i < 2; ++i) {
    start_area_symbol(window->context(), AreaKind::talus);
    for (const char* name : {"A", "B", "C", "D", "A"}) click(QString::fromUtf8(name));
  }
  const auto& areas = model().areas(AreaKind::talus);
  ASSERT_EQ(areas.size(), 2u);
  const std::vector<Vec2> square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  for (const AreaSymbol& a : areas) {
    // Each area holds over 3000 circles, and every one lies inside the square.
    ASSERT_GT(a.circles.size(), 3000u);
    for (const TalusCircle& c : a.circles) ASSERT_TRUE(outline_contains(square, {c.x, c.y}));
  }
  // The two areas were drawn with the same picks, yet their first circles differ, because the
  // engine is not reseeded between runs.
  EXPECT_NE(areas[0].circles.front().y, areas[1].circles.front().y);  // placed at random each time
  // A change of scale leaves the stored circles; undo and redo bring the same back.
  const double first_y = areas[1].circles.front().y;
  // The scale is changed before the undo and redo. Redo brings back the stored circles, position
  // and radius 0.1, rather than placing them again at the new scale.
  model().survey_scale = QStringLiteral("2000");
  window->undo_last_action();
  window->redo_last_action();
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areas[1].circles.front().y, first_y);
  EXPECT_DOUBLE_EQ(areas[1].circles.front().radius, 0.1);

  // At a scale far too small for the walk the area keeps its outline alone and the user is told.
  model().survey_scale = QStringLiteral("0.5");
  start_area_symbol(window->context(), AreaKind::talus);
  for (const char* name : {"A", "B", "C", "A"}) click(QString::fromUtf8(name));
  ASSERT_EQ(areas.size(), 3u);
  EXPECT_TRUE(areas[2].circles.empty());
  EXPECT_EQ(status(), QStringLiteral("Масштаб слишком мелкий для узора знака: показан только контур площади"));
}

TEST_F(AreaOutlineToolTest, ASeededEngineGivesTheToolsPlacement) {
  // The tool takes the engine it is given: two tools on equal seeds place alike.
  std::vector<std::vector<TalusCircle>> placed;
  QRandomGenerator seeded[] = {QRandomGenerator(2024), QRandomGenerator(2024)};
  for (int i = 0; i < 2; ++i) {
    // The canvas's talus tool is taken out and replaced by one built on the seeded engine for this
    // pass.
    canvas().take_tool(ToolMode::talus_contour_mode);
    canvas().set_tool(std::make_unique<AreaOutlineTool>(canvas(), area_tool_row(AreaKind::talus), nullptr, &seeded[i]));
    start_area_symbol(window->context(), AreaKind::talus);
    for (const char* name : {"A", "B", "E", "A"}) click(QString::fromUtf8(name));
    placed.push_back(model().areas(AreaKind::talus).back().circles);
  }
  ASSERT_EQ(placed[0].size(), placed[1].size());
  // Equal seeds give circles of the same count, and each pair has the same east coordinate.
  for (std::size_t i = 0; i < placed[0].size(); ++i) EXPECT_EQ(placed[0][i].x, placed[1][i].x);
}
