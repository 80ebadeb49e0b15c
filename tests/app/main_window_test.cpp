/*
 * Covers the main window's basic life cycle: its starting state and title, which file actions are
 * enabled, and the warning shown while no project is open. It also covers command execution with a
 * report, installing tool subsystems on the canvas, and the repeat-last-command record. On close
 * it checks the save questions, the failed-save path and stopping worker threads, plus the
 * last-resort handler for uncaught exceptions. Close is simulated by sending a QCloseEvent and
 * reading whether it was accepted, and the prompt answers queued in ScriptedPrompts.answers are
 * used in order.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QThread>

#include "app/application.h"
#include "canvas/drawing_widget.h"
#include "core/diagnostic_log.h"
#include "test_support.h"

using namespace karvel;
using karvel::testing::ProbeCommand;

namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The diagnostic log is deleted before the window is built, so a test finds only its own
    // entries there.
    karvel::testing::remove_file(kEdgeFlipLog);
    window = std::make_unique<MainWindow>(&prompts);
  }
  // Names the project and uses the current folder, adds count points at (i, 2i, 3) named by their
  // index, and refreshes the menu state so enabled actions match.
  void open_project_with_points(int count) {
    window->model.project_name = QStringLiteral("Site");
    window->model.project_folder = QDir::currentPath();
    for (int i = 0; i < count; ++i)
      window->model.points.push_back(window->model.new_point(QString::number(i), 1.0 * i, 2.0 * i, 3.0));
    window->update_menu_state();
  }
  // sendEvent delivers the event synchronously; true means the window agreed to close.
  bool close_window() {
    QCloseEvent event;
    QCoreApplication::sendEvent(window.get(), &event);
    return event.isAccepted();
  }
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
};

}  // namespace

// The model's defaults are strings, as the toolbar inputs hold them; the project name is the
// Russian placeholder, the canvas is the central widget and the first toolbar block is 'file'.
TEST_F(MainWindowTest, StartsWithTheTitleAndNoProject) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Karvel - Pelomir v.2.02"));
  EXPECT_FALSE(window->project_is_open());
  EXPECT_EQ(window->model.project_name, QStringLiteral("Новый проект"));
  EXPECT_EQ(window->model.survey_scale, QStringLiteral("1000"));
  EXPECT_EQ(window->model.contour_height, QStringLiteral("0.5"));
  EXPECT_EQ(window->model.thick_contour_step, QStringLiteral("5"));
  ASSERT_NE(window->drawing_widget, nullptr);
  EXPECT_EQ(window->centralWidget(), window->drawing_widget);
  EXPECT_EQ(window->toolbar->objectName(), QStringLiteral("toolbar_block_file"));
  EXPECT_EQ(window->contour_display_settings.at(QStringLiteral("chaikin_iterations")), 2);
}

// Save As needs only points, while Save and Close need an open project, so a point without a
// project enables Save As alone.
TEST_F(MainWindowTest, MenuStateFollowsTheProject) {
  EXPECT_FALSE(window->action(QStringLiteral("file.save"))->isEnabled());
  EXPECT_FALSE(window->action(QStringLiteral("file.save_as"))->isEnabled());
  EXPECT_FALSE(window->action(QStringLiteral("file.close"))->isEnabled());
  window->model.points.push_back(window->model.new_point(QStringLiteral("1"), 0.0, 0.0, 0.0));
  window->update_menu_state();
  EXPECT_TRUE(window->action(QStringLiteral("file.save_as"))->isEnabled());
  EXPECT_FALSE(window->action(QStringLiteral("file.save"))->isEnabled());
  open_project_with_points(0);
  EXPECT_TRUE(window->action(QStringLiteral("file.save"))->isEnabled());
  EXPECT_TRUE(window->action(QStringLiteral("file.close"))->isEnabled());
}

// A project counts as open only with a name other than the placeholder and non-empty name and
// folder; each failing case raises exactly one warning. The warning's title and text follow the
// interface language.
TEST_F(MainWindowTest, ProjectGuardWarnsUntilAProjectIsOpen) {
  const struct {
    const char* name;
    const char* folder;
    bool open;
  } cases[] = {{"Новый проект", "/tmp", false}, {"Site", "", false}, {"", "/tmp", false}, {"Site", "/tmp", true}};
  for (const auto& c : cases) {
    prompts.log.clear();
    window->model.project_name = QString::fromUtf8(c.name);
    window->model.project_folder = QString::fromUtf8(c.folder);
    EXPECT_EQ(window->check_project_exists(), c.open) << c.name << " " << c.folder;
    EXPECT_EQ(prompts.of_kind("warning").size(), c.open ? 0u : 1u);
  }
  window->language = kLanguageEn;
  window->model.project_folder.clear();
  prompts.log.clear();
  window->check_project_exists();
  ASSERT_EQ(prompts.log.size(), 1u);
  EXPECT_EQ(prompts.log[0].title, QStringLiteral("Project not open"));
  EXPECT_TRUE(prompts.log[0].text.startsWith(QStringLiteral("You need to create a new project")));
}

// A command that runs gives true, an information message and a dirty project. A ProbeCommand built
// with true fails and gives false and a single warning reading 'execute failed'.
TEST_F(MainWindowTest, ExecuteAndReportTellsSuccessOnlyWhenTheCommandRan) {
  EXPECT_TRUE(window->context().execute_and_report(std::make_unique<ProbeCommand>(QStringLiteral("ok")), "T", "done"));
  ASSERT_EQ(prompts.log.size(), 1u);
  EXPECT_EQ(prompts.log[0].kind, QStringLiteral("information"));
  EXPECT_TRUE(window->model.project_dirty);

  prompts.log.clear();
  EXPECT_FALSE(
      window->context().execute_and_report(std::make_unique<ProbeCommand>(QStringLiteral("bad"), true), "T", "done"));
  ASSERT_EQ(prompts.log.size(), 1u);
  EXPECT_EQ(prompts.log[0].kind, QStringLiteral("warning"));
  EXPECT_EQ(prompts.log[0].text, QStringLiteral("execute failed"));
}

// Subsystems registered before the canvas existed must have installed real tools, not HandlerTool
// placeholders, for these four modes, plus the contour_paths hook. A callback added afterwards
// through on_canvas_ready runs at once with the same canvas.
TEST_F(MainWindowTest, SubsystemsInstallOnTheCanvasTheWindowBuilt) {
  // Asked for by the register functions before the canvas existed.
  DrawingWidget& canvas = *window->drawing_widget;
  for (ToolMode mode : {ToolMode::contour_selection_mode, ToolMode::struct_line_active, ToolMode::edit_edge_mode,
                        ToolMode::profile_mode_active})
    EXPECT_TRUE(canvas.tool(mode) && !dynamic_cast<HandlerTool*>(canvas.tool(mode))) << mode_spec(mode).flag_name;
  EXPECT_TRUE(canvas.hooks.contour_paths);
  // Asked for later: runs at once.
  DrawingWidget* seen = nullptr;
  window->context().on_canvas_ready([&seen](DrawingWidget& c) { seen = &c; });
  EXPECT_EQ(seen, &canvas);
}

// The id and the callable are stored together. Passing nullptr keeps the id but leaves no
// function, so callers must test last_command_function before calling it.
TEST_F(MainWindowTest, RepeatRecordKeepsNameAndCallableHandler) {
  int calls = 0;
  window->set_last_command(QStringLiteral("points.create"), [&] { ++calls; });
  ASSERT_TRUE(window->last_command_function);
  window->last_command_function();
  EXPECT_EQ(calls, 1);
  window->set_last_command(QStringLiteral("points.delete"), nullptr);
  EXPECT_EQ(window->last_command_id, QStringLiteral("points.delete"));
  EXPECT_FALSE(window->last_command_function);
}

// A dirty project without points closes without any question, so the save question needs points
// and not only the dirty flag.
TEST_F(MainWindowTest, CloseAsksNothingWithoutChangedPointsOfAnOpenProject) {
  open_project_with_points(0);
  window->model.project_dirty = true;  // changed, but no points
  EXPECT_TRUE(close_window());
  EXPECT_TRUE(prompts.of_kind("question").empty());
}

// Cancel refuses the close and No accepts it without saving. The question's title is in Russian by
// default and its text quotes the project name.
TEST_F(MainWindowTest, SaveQuestionOnClose) {
  open_project_with_points(3);
  window->model.project_dirty = true;

  prompts.answers = {Answer::cancel};
  EXPECT_FALSE(close_window());
  ASSERT_EQ(prompts.of_kind("question").size(), 1u);
  EXPECT_EQ(prompts.of_kind("question")[0].title, QStringLiteral("Сохранить изменения?"));
  EXPECT_TRUE(prompts.of_kind("question")[0].text.contains(QStringLiteral("'Site'")));

  prompts.log.clear();
  prompts.answers = {Answer::no};
  EXPECT_TRUE(close_window());
}

// The answers are used in order: Yes to saving, No to overwriting the existing Site.json, then the
// failed-save question. No there keeps the window open, while Yes closes it and discards the
// changes.
TEST_F(MainWindowTest, FailedSaveOnCloseAsksBeforeDiscarding) {
  open_project_with_points(3);
  window->model.project_dirty = true;
  // The project's file exists and the overwrite is declined, so the save
  // writes nothing: Yes leads to the failed-save question.
  QFile existing(QDir::current().filePath(QStringLiteral("Site.json")));
  // An empty file with the project's name makes the save ask before overwriting.
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  prompts.answers = {Answer::yes, Answer::no, Answer::no};
  EXPECT_FALSE(close_window());
  const auto questions = prompts.of_kind("question");
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_EQ(questions[2].title, QStringLiteral("Ошибка сохранения"));

  prompts.log.clear();
  prompts.answers = {Answer::yes, Answer::no, Answer::yes};
  EXPECT_TRUE(close_window());
  QFile::remove(existing.fileName());
}

TEST_F(MainWindowTest, WorkerThreadsAreStoppedAtClose) {
  // A thread parented to the window stands for any worker: closing must stop it and set the
  // canvas's _closing flag.
  auto* thread = new QThread(window.get());
  thread->start();
  ASSERT_TRUE(thread->isRunning());
  EXPECT_TRUE(close_window());
  EXPECT_FALSE(thread->isRunning());
  EXPECT_TRUE(window->drawing_widget->_closing);
}

// guarded runs the callable and catches what it throws. The failure appears as a critical Russian
// message containing the exception text, and the diagnostic log gets an [UNCAUGHT] line naming the
// exception type and message.
TEST(LastResortHandler, LogsAndShowsTheFailure) {
  karvel::testing::remove_file(kEdgeFlipLog);
  ScriptedPrompts prompts;
  guarded([] { throw std::runtime_error("boom"); }, &prompts);
  ASSERT_EQ(prompts.log.size(), 1u);
  EXPECT_EQ(prompts.log[0].kind, QStringLiteral("critical"));
  EXPECT_EQ(prompts.log[0].title, QStringLiteral("Ошибка"));
  EXPECT_EQ(prompts.log[0].text, QStringLiteral("Необработанная ошибка: boom"));
  EXPECT_TRUE(QString::fromUtf8(karvel::testing::read_file(kEdgeFlipLog))
                  .contains(QStringLiteral("\n[UNCAUGHT] runtime_error('boom')\n")));
}
