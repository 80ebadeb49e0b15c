// The canvas's own menu: Repeat and Undo with localised command names.
#include <QStatusBar>

#include "canvas_fixture.h"
#include "core/diagnostic_log.h"
#include "test_support.h"

using namespace karvel;
using karvel::testing::CanvasTest;
using karvel::testing::ProbeCommand;

namespace {

// Each right press at (300, 300) on an idle canvas goes through the scripted prompts, which record
// the entries shown and answer with the next queued choice.
class ContextMenuTest : public CanvasTest {
 protected:
  // Opens the menu with a right press and answers it with `choice`.
  std::vector<MenuEntry> open_menu(std::optional<int> choice = std::nullopt) {
    // The answer is queued before the press because the menu is shown and answered during the
    // press itself; nullopt picks no entry.
    prompts.menu_choices.push_back(choice);
    press(Qt::RightButton, QPoint(300, 300));
    EXPECT_FALSE(prompts.menus_shown.empty());
    // An empty list is returned when nothing was shown, after the expectation above has already
    // failed.
    return prompts.menus_shown.empty() ? std::vector<MenuEntry>{} : prompts.menus_shown.back();
  }
  // A middle press, a 40 px move to the right with the middle button held, and a release make one
  // pan, which the history keeps as one undoable entry.
  void pan_once() {
    press(Qt::MiddleButton, QPoint(100, 100));
    move(QPoint(140, 100), Qt::MiddleButton);
    release(Qt::MiddleButton, QPoint(140, 100));
  }
};

TEST_F(ContextMenuTest, NothingDoneGivesTwoDisabledEntries) {
  const auto menu = open_menu();
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].text, QStringLiteral("Повторить: -"));
  EXPECT_FALSE(menu[0].enabled);
  EXPECT_EQ(menu[1].text, QStringLiteral("Отменить: -"));
  EXPECT_FALSE(menu[1].enabled);
}

TEST_F(ContextMenuTest, UndoOfAPanIsNamedInEachLanguage) {
  // The two points give the view content before the pan. The same history entry is then named anew
  // each time `window->language` changes. Repeat stays disabled because no command was recorded.
  add_point(0.0, 0.0);
  add_point(10.0, 10.0);
  pan_once();
  const struct {
    const QString& language;
    const char* repeat;
    const char* undo;
  } cases[] = {{kLanguageRu, "Повторить: -", "Отменить: панорамировать"},
               {kLanguageEn, "Repeat: -", "Undo: pan"},
               {kLanguageZh, "重做：-", "撤銷：平移"}};
  for (const auto& c : cases) {
    window->language = c.language;
    const auto menu = open_menu();
    EXPECT_EQ(menu[0].text, QString::fromUtf8(c.repeat));
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(menu[1].text, QString::fromUtf8(c.undo));
    EXPECT_TRUE(menu[1].enabled);
  }
  // Choosing Undo puts the view back.
  open_menu(1);
  EXPECT_DOUBLE_EQ(canvas->offset_x, 0.0);
  EXPECT_TRUE(window->history.undo_stack.empty());
}

// Each case clears the history, runs a probe command with the given row id and description, and
// then sets the last command id. The English Undo text comes from the row, and for
// surface.boundary it also depends on which command ran last.
TEST_F(ContextMenuTest, UndoNamesFollowTheCommandRows) {
  const struct {
    const char* row;
    const char* command;
    const char* last_command;
    const char* shown;
  } cases[] = {
      {"points.delete", "Удалить 3 выбранных точек", "", "Undo: Delete point"},
      {"surface.delete_boundary", "Удалить 2 контур(ов)", "", "Undo: Delete boundary"},
      {"surface.delete_tin", "Удалить TIN в контуре", "", "Undo: Delete TIN"},
      {"points.delete_in_contour", "Удалить 5 точек в контуре", "", "Undo: Delete points in contour"},
      {"points.create", "Создать точку 17", "", "Undo: Create new point"},
      {"surface.boundary", "Создать контур поверхности", "surface.boundary_manual", "Undo: Create boundary manually"},
      {"surface.boundary", "Создать контур поверхности", "surface.boundary_auto",
       "Undo: Create boundary automatically"},
      {"surface.boundary", "Создать контур поверхности", "points.create", "Undo: Create boundary"},
      {"map.pan", "Панорамирование", "", "Undo: pan"},
      // Without a row the name is shown as it is, whatever it looks like.
      {"", "Удалить 3 выбранных точек", "", "Undo: Удалить 3 выбранных точек"},
      {"", "Удалить треугольники TIN (точки удалены)", "", "Undo: Удалить треугольники TIN (точки удалены)"},
      {"", "", "", "Undo: -"},
  };
  window->language = kLanguageEn;
  for (const auto& c : cases) {
    window->history.clear();
    auto probe = std::make_unique<ProbeCommand>(QString::fromUtf8(c.command));
    probe->row_id = QString::fromUtf8(c.row);
    window->execute_command(std::move(probe));
    window->last_command_id = QString::fromUtf8(c.last_command);
    const auto menu = open_menu();
    // A command without a description is named after its class, which no row knows.
    if (*c.command) EXPECT_EQ(menu[1].text, QString::fromUtf8(c.shown)) << c.command;
    EXPECT_TRUE(menu[1].enabled);
  }
}

TEST_F(ContextMenuTest, RepeatRunsTheRecordedCommandOnlyAfterTheMenuHasClosed) {
  // The recorded handler belongs to symbols.forest, but the id is then overwritten. So the Repeat
  // text follows last_command_id (Grass), while running still reaches the recorded handler.
  int runs = 0;
  window->set_last_command(QStringLiteral("symbols.forest"), [&runs] { ++runs; });
  window->last_command_id = QStringLiteral("symbols.grass");
  window->language = kLanguageEn;
  auto menu = open_menu(0);
  EXPECT_EQ(menu[0].text, QStringLiteral("Repeat: Grass"));
  EXPECT_TRUE(menu[0].enabled);
  EXPECT_EQ(runs, 0);  // not while the menu is open
  // The run is deferred: it happens only once queued events are delivered after the menu has
  // closed.
  flush();
  EXPECT_EQ(runs, 1);

  // An id no row knows stays as it is; without a handler the entry is disabled.
  window->set_last_command(QStringLiteral("cloud.import"), nullptr);
  menu = open_menu(0);
  EXPECT_EQ(menu[0].text, QStringLiteral("Repeat: cloud.import"));
  EXPECT_FALSE(menu[0].enabled);
  flush();
  EXPECT_EQ(runs, 1);
}

TEST_F(ContextMenuTest, RepeatRunsTheRowOfARowRunCommand) {
  // When the recorded id's row has its own handler in the command registry, Repeat runs that
  // handler, not the one given to set_last_command. With the default language the entry shows the
  // row's Russian name.
  int by_row = 0;
  int recorded = 0;
  window->commands().set_handler(QStringLiteral("symbols.forest"), [&by_row] { ++by_row; });
  window->set_last_command(QStringLiteral("symbols.forest"), [&recorded] { ++recorded; });
  auto menu = open_menu(0);
  EXPECT_EQ(menu[0].text, QStringLiteral("Повторить: Лес"));
  flush();
  EXPECT_EQ(by_row, 1);
  EXPECT_EQ(recorded, 0);

  // A row without a handler: Repeat offers it and the row answers.
  window->commands().set_handler(QStringLiteral("symbols.forest"), nullptr);
  window->set_last_command(QStringLiteral("symbols.forest"), nullptr);
  // The log is cleared so the check below finds only the message raised by this Repeat.
  prompts.log.clear();
  menu = open_menu(0);
  EXPECT_TRUE(menu[0].enabled);
  flush();
  const auto not_available = [this] {
    for (const auto& entry : prompts.log)
      if (entry.text == QStringLiteral("Эта функция пока недоступна.")) return true;
    return false;
  };
  EXPECT_TRUE(not_available());
}

// Prompts whose popup fails, as a broken menu would.
class FailingMenuPrompts : public ScriptedPrompts {
 public:
  std::optional<int> popup_menu(QWidget*, const std::vector<MenuEntry>&, const QPoint&, MenuStyle) override {
    throw std::runtime_error("no menu today");
  }
};

// The context menu log is removed first, so its content starts with this failure. The error
// reaches the log and the status bar, and the failing prompts' own log stays empty, so no message
// box was raised.
TEST_F(ContextMenuTest, AFailingMenuIsLoggedAndReportedWithoutABox) {
  karvel::testing::remove_file(kContextMenuLog);
  FailingMenuPrompts failing;
  window->set_prompts(&failing);
  press(Qt::RightButton, QPoint(300, 300));
  const QString log = QString::fromUtf8(karvel::testing::read_file(kContextMenuLog));
  EXPECT_TRUE(log.startsWith(QStringLiteral("[CTX][ERR] ")));
  EXPECT_TRUE(log.contains(QStringLiteral("no menu today")));
  EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Ошибка контекстного меню"));
  EXPECT_TRUE(failing.log.empty());
  // The fixture's prompts are put back before `failing` goes out of scope, since the window keeps
  // the prompts pointer it is given.
  window->set_prompts(&prompts);
}

}  // namespace
