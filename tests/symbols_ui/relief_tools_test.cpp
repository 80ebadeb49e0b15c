// The relief capture tools: picks per kind, the menu's stage rules, the
// entries with their prompts and Repeat, the symbol stored through the
// history (and what gives none), and the stored lists through a project file.
#include "symbols/ui/relief_tools.h"

#include <chrono>

#include "core/command_history.h"
#include "project_io/project_document.h"
#include "project_io/project_reader.h"
#include "surface/structural_lines.h"
#include "symbols/relief_commands.h"
#include "symbols/ui/symbols_module.h"
#include "symbols_fixture.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

// Indices into the tool's right-button menu; the menu check at the end of
// TheMenuClosesTheUpperEdgeThenTheLowerOne confirms the entry order Undo, Continue, Finish.
constexpr int kUndo = 0, kContinue = 1, kFinish = 2;

// Builds on SymbolsTest, whose square gives A(0,0), B(100,0), C(100,100), D(0,100), E(50,50) and
// F(50,0); every script below picks among these.
class ReliefToolTest : public SymbolsTest {
 protected:
  // Dereferences without a check, so each test must use a kind for which relief_tool returns a
  // tool.
  ReliefTool& tool(ReliefKind kind) { return *relief_tool(canvas(), kind); }
  static QString row_id(ReliefKind kind) { return QString::fromUtf8(relief_row_id(kind)); }
  // A null entry becomes "null" rather than crashing, so a bad pick still shows in the compared
  // name list.
  static std::vector<QString> names(const std::vector<Point*>& list) {
    std::vector<QString> out;
    for (const Point* p : list) out.push_back(p ? p->name : QStringLiteral("null"));
    return out;
  }
  // The tool's menu with `choice` made (none: dismissed).
  void menu(std::optional<int> choice) {
    // The choice is queued before the right press because the menu that press opens takes its
    // answer from the front of menu_choices.
    prompts.menu_choices.push_back(choice);
    press(screen_of(25, 75).toPoint(), Qt::RightButton);
  }
  // Runs a script: point names are left presses, "far" a press 35 m from
  // every point, "undo", "continue", "finish" and "dismiss" menu choices.
  void run(const std::vector<const char*>& script) {
    // Steps run strictly in order; each one is a single press, so a menu step costs one queued
    // choice.
    for (const char* step : script) {
      const QString s = QString::fromUtf8(step);
      if (s == QLatin1String("undo"))
        menu(kUndo);
      else if (s == QLatin1String("continue"))
        menu(kContinue);
      else if (s == QLatin1String("finish"))
        menu(kFinish);
      else if (s == QLatin1String("dismiss"))
        menu(std::nullopt);
      else if (s == QLatin1String("far"))
        press(screen_of(25, 75).toPoint());
      else
        click(s);
    }
  }
};

}  // namespace

// Script trace for cliff: A, A (kept), far (no point near, ignored), B, A, then Finish moves to
// the lower edge with D, D, far, C. The slopes drop the second A of a row but keep A after B.
TEST_F(ReliefToolTest, CliffAndRockTakeAPointTwiceInARowTheSlopesSkipIt) {
  struct Case {
    ReliefKind kind;
    std::vector<QString> upper, lower;
  };
  const Case cases[] = {
      {ReliefKind::cliff, {"A", "A", "B", "A"}, {"D", "D", "C"}},
      {ReliefKind::rock, {"A", "A", "B", "A"}, {"D", "D", "C"}},
      {ReliefKind::slope, {"A", "B", "A"}, {"D", "C"}},
      {ReliefKind::slope_fortified, {"A", "B", "A"}, {"D", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(row_id(c.kind).toStdString());
    // Started through the command registry, as a menu entry would, not through
    // start_relief_symbol.
    window->commands().run(row_id(c.kind));
    ASSERT_TRUE(canvas().is_active(tool(c.kind).mode()));
    run({"A", "A", "far", "B", "A", "finish", "D", "D", "far", "C"});
    // Only one Finish was made, so the tool is still waiting on the lower edge.
    EXPECT_EQ(tool(c.kind).stage(), ReliefStage::lower);
    EXPECT_EQ(names(tool(c.kind).upper()), c.upper);
    EXPECT_EQ(names(tool(c.kind).lower()), c.lower);
    // Resetting with a lower edge half built must leave the model's relief list empty, checked
    // next.
    canvas()._deactivate_all_modes();
    EXPECT_FALSE(canvas().is_active(tool(c.kind).mode()));
    EXPECT_TRUE(model().relief(c.kind).empty());  // the reset stores nothing
  }
}

TEST_F(ReliefToolTest, TheMenuClosesTheUpperEdgeThenTheLowerOne) {
  struct Case {
    const char* what;
    std::vector<const char*> script;
    ReliefStage stage;
    std::vector<QString> upper, lower;
  };
  // Each script starts from a fresh tool; stage and pick lists are what remains after the last
  // step. Finish needs at least two picks on the current edge.
  const Case cases[] = {
      {"Finish with one upper pick does nothing", {"A", "finish", "B"}, ReliefStage::upper, {"A", "B"}, {}},
      {"Undo drops the last upper pick", {"A", "B", "undo"}, ReliefStage::upper, {"A"}, {}},
      {"Undo with no pick does nothing", {"undo", "A"}, ReliefStage::upper, {"A"}, {}},
      {"Continue and a dismissed menu do nothing",
       {"A", "continue", "dismiss", "B"},
       ReliefStage::upper,
       {"A", "B"},
       {}},
      {"after Finish presses go to the lower edge", {"A", "B", "finish", "D"}, ReliefStage::lower, {"A", "B"}, {"D"}},
      {"Undo never reopens the upper edge",
       {"A", "B", "finish", "D", "undo", "undo"},
       ReliefStage::lower,
       {"A", "B"},
       {}},
      {"Finish with one lower pick does nothing",
       {"A", "B", "finish", "D", "finish"},
       ReliefStage::lower,
       {"A", "B"},
       {"D"}},
      {"the same point on both edges", {"A", "E", "finish", "E", "D"}, ReliefStage::lower, {"A", "E"}, {"E", "D"}},
  };
  // Every case is run for every kind, restarting the tool with start_relief_symbol each time.
  for (ReliefKind kind : kReliefKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(row_id(kind).toStdString() + ": " + c.what);
      start_relief_symbol(window->context(), kind);
      // Cleared per case so the information-box count below covers this case's run alone.
      prompts.log.clear();
      run(c.script);
      EXPECT_TRUE(canvas().is_active(tool(kind).mode()));
      EXPECT_EQ(tool(kind).stage(), c.stage);
      EXPECT_EQ(names(tool(kind).upper()), c.upper);
      EXPECT_EQ(names(tool(kind).lower()), c.lower);
      EXPECT_TRUE(model().relief(kind).empty());
      // Only checked once the lower edge is open; the upper-edge prompt differs per kind.
      if (c.stage == ReliefStage::lower) {
        // The lower edge's prompt; cliff and rock also show it in a box.
        const bool box = kind == ReliefKind::cliff || kind == ReliefKind::rock;
        // The Russian-language form of the lower-edge prompt, the default language here.
        EXPECT_EQ(status(), QStringLiteral("Постройте нижнюю бровку. ПКМ — меню."));
        // One box for cliff and rock, none for the two slopes, since the log was cleared at the
        // case's start.
        EXPECT_EQ(prompts.of_kind(QStringLiteral("information")).size(), box ? 1u : 0u);
      }
    }
  }
  // The last menu opened in the loops above; its entries are checked against the kUndo, kContinue,
  // kFinish order.
  ASSERT_FALSE(prompts.menus_shown.empty());
  const std::vector<MenuEntry>& entries = prompts.menus_shown.back();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, QStringLiteral("Отменить"));
  EXPECT_EQ(entries[1].text, QStringLiteral("Продолжить"));
  EXPECT_EQ(entries[2].text, QStringLiteral("Завершить"));
}

TEST_F(ReliefToolTest, EntriesShowTheirPromptsAndBoxesInTheLanguageAndRecordRepeat) {
  struct Case {
    ReliefKind kind;
    const char* prompt_en;
    // Only the first character is tested below, so an empty title means the kind shows no box.
    const char* box_title_en;  // empty: no box
    const char* box_text_en;
  };
  const Case cases[] = {
      {ReliefKind::cliff, "Cliff mode: build upper edge. RMB — menu.", "Cliff",
       "Build the lower cliff edge: LMB to pick points, RMB menu (Undo/Continue/Finish). MMB to pan."},
      {ReliefKind::rock, "Rock mode: build upper edge. RMB — menu.", "Rock",
       "Build the lower rock edge: LMB to pick points, RMB menu (Undo/Continue/Finish). MMB to pan."},
      {ReliefKind::slope, "Slope mode: build upper edge. RMB — menu.", "", ""},
      {ReliefKind::slope_fortified, "Fortified slope mode: build upper edge. RMB — menu.", "", ""},
  };
  // Prompts and box texts follow this setting; it is switched back to Russian after the loop.
  window->language = kLanguageEn;
  for (const Case& c : cases) {
    SCOPED_TRACE(row_id(c.kind).toStdString());
    prompts.log.clear();
    window->commands().run(row_id(c.kind));
    EXPECT_EQ(status(), QString::fromUtf8(c.prompt_en));
    // Starting an entry records it as the command Repeat will run.
    EXPECT_EQ(window->last_command_id, row_id(c.kind));
    // Two upper picks and Finish open the lower edge, where the prompt and, for cliff and rock,
    // the box appear.
    run({"A", "B", "finish"});
    EXPECT_EQ(status(), QStringLiteral("Build lower edge. RMB — menu."));
    const std::vector<PromptRecord> boxes = prompts.of_kind(QStringLiteral("information"));
    if (*c.box_title_en) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].title, QString::fromUtf8(c.box_title_en));
      EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.box_text_en));
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    // Repeat starts the kind afresh: stage and picks from the start.
    window->last_command_function();
    EXPECT_EQ(tool(c.kind).stage(), ReliefStage::upper);
    EXPECT_TRUE(tool(c.kind).upper().empty());
    EXPECT_EQ(status(), QString::fromUtf8(c.prompt_en));
  }
  window->language = kLanguageRu;
  window->commands().run(row_id(ReliefKind::slope_fortified));
  EXPECT_EQ(status(), QStringLiteral("Режим Откос укрепленный: постройте верхнюю бровку. ПКМ — меню."));
  // Starting another tool stops this one and keeps nothing of it.
  click("A");
  window->commands().run(row_id(ReliefKind::cliff));
  // slope_fort_mode is the mode of the fortified slope started just before.
  EXPECT_FALSE(canvas().is_active(ToolMode::slope_fort_mode));
  EXPECT_TRUE(canvas().is_active(ToolMode::cliff_mode));

  // Without an open project: the warning alone, no mode, Repeat unchanged.
  canvas()._deactivate_all_modes();
  const QString last = window->last_command_id;
  model().project_name = kNoProjectName;
  prompts.log.clear();
  for (ReliefKind kind : kReliefKinds) window->commands().run(row_id(kind));
  EXPECT_FALSE(canvas().any_mode_active());
  EXPECT_EQ(window->last_command_id, last);
  // Four entries: one warning per kind run, and nothing else such as a status prompt or box.
  EXPECT_EQ(prompts.log.size(), 4u);
}

TEST_F(ReliefToolTest, FinishingTheLowerEdgeStoresTheSymbolAsOneUndoableStep) {
  for (ReliefKind kind : kReliefKinds) {
    SCOPED_TRACE(row_id(kind).toStdString());
    // Counted per kind, since the cliff iteration adds a structural line that later kinds keep.
    const std::size_t lines_before = model().structural_lines.size();
    window->commands().run(row_id(kind));
    // Upper edge D to C along the top of the square, lower edge A to B along the bottom, each 100
    // m long.
    run({"D", "C", "finish", "A", "B", "finish"});
    EXPECT_FALSE(canvas().is_active(tool(kind).mode()));
    EXPECT_EQ(status(), QString());  // the stop clears the status bar
    ASSERT_EQ(model().relief(kind).size(), 1u);
    const ReliefSymbol& s = model().relief(kind)[0];
    EXPECT_EQ(names(s.upper), (std::vector<QString>{"D", "C"}));
    EXPECT_EQ(names(s.lower), (std::vector<QString>{"A", "B"}));
    // 100 m at a 2 m spacing gives 100 / 2 = 50 intervals, so 51 strokes counting both ends.
    EXPECT_EQ(s.strokes.size(), 51u);  // 100 m every 2 m, both ends
    EXPECT_EQ(s.circles.size(), kind == ReliefKind::slope_fortified ? 25u : 0u);
    ASSERT_NE(window->history.top_undo(), nullptr);
    EXPECT_EQ(window->history.top_undo()->row_id, row_id(kind));
    EXPECT_TRUE(model().project_dirty);
    const bool cliff = kind == ReliefKind::cliff;
    // Only a cliff also adds a structural line, and its upper edge is the symbol's own.
    ASSERT_EQ(model().structural_lines.size(), lines_before + (cliff ? 1u : 0u));
    if (cliff) EXPECT_EQ(model().structural_lines.back().upper, s.upper);

    // One undo removes both the symbol and the cliff's structural line, so they are stored as a
    // single step; redo brings both back.
    ASSERT_TRUE(window->history.undo_last_action());
    EXPECT_TRUE(model().relief(kind).empty());
    EXPECT_EQ(model().structural_lines.size(), lines_before);
    ASSERT_TRUE(window->history.redo_last_action());
    ASSERT_EQ(model().relief(kind).size(), 1u);
    EXPECT_EQ(model().structural_lines.size(), lines_before + (cliff ? 1u : 0u));
  }
}

TEST_F(ReliefToolTest, EdgesThatGiveNoSymbolEndTheToolWithoutAStepOrAMessage) {
  // G lies 1 m from A, shorter than the 2 m stroke spacing, so an edge from A to G is too short
  // for any stroke.
  pts["G"] = add_point(window->model, QStringLiteral("G"), 1.0, 0.0, 10.0);  // 1 m from A
  model().touch(ModelList::points);
  struct Case {
    const char* what;
    ReliefKind kind;
    std::vector<const char*> script;
    std::size_t stored;
  };
  const Case cases[] = {
      {"cliff over a lower edge of no length", ReliefKind::cliff, {"D", "C", "finish", "A", "A", "finish"}, 0},
      {"rock over a lower edge of no length", ReliefKind::rock, {"D", "C", "finish", "A", "A", "finish"}, 0},
      {"rock with an upper edge under the spacing", ReliefKind::rock, {"A", "G", "finish", "D", "C", "finish"}, 0},
      {"cliff with an upper edge under the spacing: no strokes",
       ReliefKind::cliff,
       {"A", "G", "finish", "D", "C", "finish"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Relief list, history and log are reset per case so stored count, can_undo and messages
    // describe this case alone.
    model().relief(c.kind).clear();
    window->history.clear();
    prompts.log.clear();
    window->commands().run(row_id(c.kind));
    // Each case here is a cliff or rock, so the lower edge's information box always appears
    // exactly once, and no other message may follow.
    const std::size_t boxes = 1;  // the lower edge's box of cliff and rock is the one message
    run(c.script);
    EXPECT_FALSE(canvas().is_active(tool(c.kind).mode()));
    ASSERT_EQ(model().relief(c.kind).size(), c.stored);
    EXPECT_EQ(window->history.can_undo(), c.stored == 1);
    std::size_t messages = 0;
    // Menu records come from the scripted Finish choices; every other record counts as a message.
    for (const PromptRecord& r : prompts.log) messages += r.kind != QLatin1String("popup_menu");
    EXPECT_EQ(messages, boxes);
    // The stored cliff's upper edge is 1 m long, under the spacing, so it has no strokes.
    if (c.stored) EXPECT_TRUE(model().relief(c.kind)[0].strokes.empty());
  }
}

// The pick radius is a distance, not a per-axis bound: (-15, 15) is sqrt(15² + 15²) ≈ 21.2 px off
// and is missed.
TEST_F(ReliefToolTest, PressesWithoutASurveyPointWithin15PxAreIgnored) {
  const QPoint a = screen_of("A");
  struct Case {
    const char* what;
    QPoint at;
    bool picked;
  };
  const Case cases[] = {
      {"14 px off", a + QPoint(14, 0), true},
      {"16 px off", a + QPoint(16, 0), false},
      {"15 px down and right (21 px)", a + QPoint(-15, 15), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restarted for each case so the upper list begins empty and its size shows whether this press
    // picked.
    start_relief_symbol(window->context(), ReliefKind::slope);
    press(c.at);
    EXPECT_EQ(tool(ReliefKind::slope).upper().size(), c.picked ? 1u : 0u);
  }
  // With no survey points at all nothing is picked and nothing fails.
  canvas()._deactivate_all_modes();
  // Points are removed and the list touched; the press at A's old screen place must find nothing
  // and leave the tool running.
  model().points.clear();
  model().touch(ModelList::points);
  start_relief_symbol(window->context(), ReliefKind::cliff);
  press(a);
  EXPECT_TRUE(tool(ReliefKind::cliff).upper().empty());
  EXPECT_TRUE(canvas().is_active(ToolMode::cliff_mode));
}

TEST_F(ReliefToolTest, StoredSymbolsComeBackFromAProjectFile) {
  for (ReliefKind kind : {ReliefKind::cliff, ReliefKind::slope_fortified}) {
    window->commands().run(row_id(kind));
    // Both kinds take upper edge D, E, C and lower edge A, F, B; rock and slope stay empty and
    // must reopen empty.
    run({"D", "E", "C", "finish", "A", "F", "B", "finish"});
  }
  const std::string text = build_project_document(model(), DocumentForm::save, default_view_settings(), {},
                                                  std::chrono::system_clock::now());
  PlanModel opened;
  // Read into a fresh model so nothing carries over from the one that was saved.
  read_project_document(text, QDir::currentPath(), opened);
  // All kinds are compared, the empty ones included, so a list the file invents would fail the
  // size check.
  for (ReliefKind kind : kReliefKinds) {
    SCOPED_TRACE(relief_list_name(kind));
    const std::vector<ReliefSymbol>& want = model().relief(kind);
    const std::vector<ReliefSymbol>& got = opened.relief(kind);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(names(got[i].upper), names(want[i].upper));
      EXPECT_EQ(names(got[i].lower), names(want[i].lower));
      ASSERT_EQ(got[i].strokes.size(), want[i].strokes.size());
      for (std::size_t j = 0; j < got[i].strokes.size(); ++j) {
        EXPECT_EQ(got[i].strokes[j].e2, want[i].strokes[j].e2);  // bit for bit
        EXPECT_EQ(got[i].strokes[j].n2, want[i].strokes[j].n2);
      }
      ASSERT_EQ(got[i].circles.size(), want[i].circles.size());
      // Circles are compared on their east value only.
      for (std::size_t j = 0; j < got[i].circles.size(); ++j) EXPECT_EQ(got[i].circles[j].e, want[i].circles[j].e);
    }
  }
  // The cliff's record reopens as an empty line.
  ASSERT_EQ(opened.structural_lines.size(), 1u);
  // Only the cliff adds a structural line, hence exactly one after reopening, and its base comes
  // back empty.
  EXPECT_TRUE(opened.structural_lines[0].base.empty());
}
