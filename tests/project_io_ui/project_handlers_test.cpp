// The main window's project handlers: Save, Save As, Open, Close, New,
// Project properties, autosave and the three point imports.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <functional>

#include "app/main_window.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "core/project_name.h"
#include "gui/dialogs/project_properties_dialog.h"
#include "project_io/project_document.h"
#include "project_io/ui/project_io_module.h"
#include "test_support.h"
#include "window_test.h"

using namespace karvel;
using karvel::testing::fixture_path;
using karvel::testing::read_file;

namespace {

// Scripted prompts that can also act while a box is up, as a timer tick
// inside the box's event loop would.
class HookedPrompts : public ScriptedPrompts {
 public:
  // When set, this runs before every message or question is passed on to the scripted base. If it
  // throws, the base is never called, so that box is neither logged nor given a scripted answer.
  std::function<void()> while_asking;
  // The hook runs first, so work done inside it, such as an autosave, sees the same state a real
  // box's event loop would.
  void message(QWidget* parent, MessageKind kind, const QString& title, const QString& text) override {
    if (while_asking) while_asking();
    ScriptedPrompts::message(parent, kind, title, text);
  }
  // The same ordering holds as for messages. A throw from the hook leaves the scripted answers
  // untouched for the next question.
  Answer question(QWidget* parent, const QString& title, const QString& text, const std::vector<Answer>& buttons,
                  Answer default_button) override {
    if (while_asking) while_asking();
    return ScriptedPrompts::question(parent, title, text, buttons, default_button);
  }
};

// Runs `step` on the project properties dialog once it is shown; a dialog
// the step leaves open is cancelled, so no test can hang on it.
void when_properties_dialog_opens(std::function<void(ProjectPropertiesDialog&)> step) {
  // The zero-delay shot runs only once an event loop spins, which here is the modal loop of the
  // handler the test calls next. So this must be called before that handler, and the step finds
  // the dialog already shown.
  QTimer::singleShot(0, [step] {
    // The cast gives null when the topmost modal widget is some other box, and that is reported as
    // a test failure.
    auto* dialog = qobject_cast<ProjectPropertiesDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      ADD_FAILURE() << "no project properties dialog is open";
      // Closing whatever modal widget is up lets the handler's loop return instead of waiting for
      // input that never comes.
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
      return;
    }
    step(*dialog);
    // A step that neither accepts nor rejects still ends the dialog here, so the handler under
    // test always gets control back.
    if (dialog->isVisible()) dialog->reject();
  });
}

// Makes writes beyond `bytes` fail for as long as it lives (as root, file
// permissions do not stop a write; a size limit does).
class FileSizeLimit {
 public:
  // SIGXFSZ would end the process when a write passes the limit. Ignoring it makes the write fail
  // with an error the save code can report instead.
  explicit FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    // The old limits are kept for the destructor. Only the soft limit is lowered and the hard
    // limit is copied over unchanged, so raising the soft limit back is allowed.
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Only the size limit is restored; SIGXFSZ stays ignored for the rest of the test run.
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  // This is zero-initialised so the destructor restores a defined value even if getrlimit had
  // failed.
  rlimit old_{};
};

// Each test gets a window whose prompts are HookedPrompts, so it can script answers and chosen
// files and act from inside an open box. Every file goes into the fixture's temporary folder.
class ProjectHandlersTest : public karvel::testing::WindowTestWith<HookedPrompts> {
 protected:
  QString folder() const { return dir.path(); }
  QString path_of(const QString& name) const { return dir.filePath(name); }

  // This opens a project by writing the model directly, bypassing the properties dialog. Points
  // are named from "1" upward with values that grow with the index; for example, i = 2 gives point
  // "3" with 102.0, 204.0 and 11.0. The menu state is then refreshed so that actions such as Save
  // follow the now-open project.
  void open_project(const QString& name, int points) {
    window->model.project_name = name;
    window->model.project_folder = folder();
    for (int i = 0; i < points; ++i)
      window->model.points.push_back(
          window->model.new_point(QString::number(i + 1), 100.0 + i, 200.0 + 2 * i, 10.0 + 0.5 * i));
    window->update_menu_state();
  }
  // This needs at least three points and builds one triangle from the first three, which is enough
  // for Save to make contour lines from it.
  void add_tin() {
    auto& m = window->model;
    m.tin_triangles = {TinTriangle(m.points[0], m.points[1], m.points[2])};
  }
  // EXPECT rather than ASSERT is used, so a file that cannot be opened fails the test but the
  // helper still returns the full path it tried.
  QString write_file(const QString& name, const QByteArray& bytes) {
    QFile f(path_of(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  }
  // This filters the prompt log by kind, one of "information", "warning", "critical" or
  // "question", in the order the boxes were shown.
  std::vector<PromptRecord> shown(const char* kind) const { return prompts.of_kind(QString::fromUtf8(kind)); }
};

}  // namespace

// With neither a project nor points, Save writes nothing, returns false and explains this in a
// single information box.
TEST_F(ProjectHandlersTest, SaveWithoutProjectOrPointsSaysSo) {
  EXPECT_FALSE(window->save_project());
  ASSERT_EQ(shown("information").size(), 1u);
  EXPECT_EQ(shown("information")[0].title, QStringLiteral("Сохранение"));
  EXPECT_TRUE(shown("information")[0].text.startsWith(QStringLiteral("Ни один проект еще не открыт.")));
}

// With points but no project, Save first opens the properties dialog. Rejecting it ends Save
// quietly, while accepting a name and folder lets Save write <folder>/<name>.json.
TEST_F(ProjectHandlersTest, SaveWithPointsButNoProjectAsksForTheProjectFirst) {
  window->model.points.push_back(window->model.new_point(QStringLiteral("1"), 1.0, 2.0, 3.0));
  when_properties_dialog_opens([](ProjectPropertiesDialog& d) { d.reject(); });
  EXPECT_FALSE(window->save_project());
  EXPECT_TRUE(prompts.log.empty());  // cancelled: nothing saved, nothing said
  when_properties_dialog_opens([&](ProjectPropertiesDialog& d) {
    d.name_input->setText(QStringLiteral("site"));
    d.folder_input->setText(folder());
    d.accept_dialog();
  });
  EXPECT_TRUE(window->save_project());
  EXPECT_TRUE(QFileInfo::exists(path_of(QStringLiteral("site.json"))));
}

// The first save finds no plan.json, so it writes without asking, clears the changed flag and
// reports the full path.
TEST_F(ProjectHandlersTest, SaveWritesAsksBeforeOverwritingAndGeneratesMissingContours) {
  open_project(QStringLiteral("plan"), 3);
  add_tin();
  window->model.project_dirty = true;
  // Unchecking the points action must be stored as show_points = false in the file's view
  // settings.
  window->action(QStringLiteral("action_points"))->setChecked(false);
  EXPECT_TRUE(window->save_project());
  const QString path = path_of(QStringLiteral("plan.json"));
  EXPECT_FALSE(window->model.project_dirty);
  EXPECT_EQ(shown("information").back().text, QStringLiteral("Проект успешно сохранен:\n") + path);
  const Json saved = parse_json_text(read_file(path).toStdString());
  EXPECT_EQ(saved["graphics"]["points"].size(), 3u);
  EXPECT_FALSE(saved["graphics"]["contour_lines"].empty());  // made from the TIN before writing
  EXPECT_FALSE(saved["view_settings"]["show_points"].get<bool>());
  // A plain Save stores no "settings" section; Save As does, as a later test checks.
  EXPECT_FALSE(saved.contains("settings"));

  // The second save asks; No writes nothing and keeps the project changed.
  window->model.project_dirty = true;
  // One point is dropped so that a write would be visible: the file must still hold three points
  // after No.
  window->model.points.pop_back();
  prompts.answers = {Answer::no};
  EXPECT_FALSE(window->save_project());
  // Only the overwrite question was asked, so the scripted No went to it.
  ASSERT_EQ(shown("question").size(), 1u);
  EXPECT_EQ(shown("question")[0].text, QStringLiteral("Файл 'plan.json' уже существует.\nПерезаписать?"));
  EXPECT_TRUE(window->model.project_dirty);
  EXPECT_EQ(parse_json_text(read_file(path).toStdString())["graphics"]["points"].size(), 3u);
}

// Two hundred points make the document larger than the 1024-byte limit, while the 13-byte old file
// fits under it. The write therefore fails part way, and the test checks that the old file
// survives byte for byte.
TEST_F(ProjectHandlersTest, AFailingWriteKeepsTheOldFileWhole) {
  open_project(QStringLiteral("plan"), 200);
  const QByteArray old_content = "{\"old\": true}";
  const QString path = write_file(QStringLiteral("plan.json"), old_content);
  window->model.project_dirty = true;
  // Yes is given to the overwrite question so that the write is actually attempted.
  prompts.answers = {Answer::yes};
  {
    // The limit is lifted at the closing brace, before the file is read back or any other file is
    // touched.
    const FileSizeLimit limit(1024);
    EXPECT_FALSE(window->save_project());
  }
  EXPECT_EQ(read_file(path), old_content);
  EXPECT_TRUE(window->model.project_dirty);
  ASSERT_EQ(shown("critical").size(), 1u);
  EXPECT_EQ(shown("critical")[0].title, QStringLiteral("Ошибка сохранения"));
  EXPECT_TRUE(shown("critical")[0].text.startsWith(QStringLiteral("Не удалось сохранить проект:\n")));
  // The plan.json* pattern would also match any sibling file the failed write left beside the
  // target; only the target itself may remain.
  EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("plan.json*")}, QDir::Files).size(), 1);  // no leftover
  // The write stopped part way: the box says why and how far it got.
  EXPECT_TRUE(shown("critical")[0].text.contains(QStringLiteral(": File too large (only 1024 of ")))
      << shown("critical")[0].text.toStdString();
  // The reported written count equals the limit, so the box shows both how far the write got and
  // the size it needed.
  EXPECT_TRUE(shown("critical")[0].text.endsWith(QStringLiteral(" bytes were written)")));

  // The autosave line says the same.
  ::testing::internal::CaptureStdout();
  {
    const FileSizeLimit limit(1024);
    // The autosave runs under the same limit and reports to the standard output rather than in a
    // box.
    window->perform_autosave();
  }
  const std::string line = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(line.find("File too large (only 1024 of "), std::string::npos) << line;
}

// Save and the autosave say why a folder could not be made or written, in
// the system's words: a file where a folder should be, a folder that takes
// no file (sysfs refuses new files even to root, as a read-only disk does).
TEST_F(ProjectHandlersTest, FolderFailuresTellTheSystemsReason) {
  // A plain file used as a folder makes "blocker/plans" impossible to create, because one part of
  // the path is not a directory.
  const QString blocker = write_file(QStringLiteral("blocker"), "x");
  const struct {
    QString folder;
    QString reason;
  } cases[] = {
      {blocker + QStringLiteral("/plans"), QStringLiteral(": cannot create the folder (Not a directory)")},
      {QStringLiteral("/sys"), QStringLiteral(": the folder or disk cannot be written (Permission denied)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    // The log is cleared so that each case counts only its own boxes.
    prompts.log.clear();
    open_project(QStringLiteral("plan"), 3);
    // The folder is changed after open_project, which had set it to the temporary folder. The
    // autosave path points at the same place so the autosave meets the same failure.
    window->model.project_folder = c.folder;
    window->autosave_path = c.folder;
    EXPECT_FALSE(window->save_project());
    ASSERT_EQ(shown("critical").size(), 1u);
    EXPECT_TRUE(shown("critical")[0].text.endsWith(c.reason)) << shown("critical")[0].text.toStdString();
    // The stored failure text carries the same system reason as the box, which the autosave line
    // also reports.
    EXPECT_TRUE(window->last_save_failure.endsWith(c.reason)) << window->last_save_failure.toStdString();
    ::testing::internal::CaptureStdout();
    window->perform_autosave();
    const std::string line = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(line.find(c.reason.toStdString()), std::string::npos) << line;
  }
}

// Each chosen name is refused before any overwrite question, with the same text the name check
// gives. The project keeps its name and folder, and no file is written. The cases cover a colon, a
// question mark, a reserved device name, angle brackets and a U+202E control character.
TEST_F(ProjectHandlersTest, SaveAsRefusesNamesThatOpenWouldRefuse) {
  open_project(QStringLiteral("plan"), 3);
  const QString refused[] = {QStringLiteral("Site 3: north.json"), QStringLiteral("plan?.json"),
                             QStringLiteral("CON.json"), QStringLiteral("a<b>.json"),
                             QString("report") + QChar(0x202E) + QStringLiteral("nosj.exe.json")};
  for (const QString& name : refused) {
    prompts.log.clear();
    // The file chooser will return this path for Save As.
    prompts.files = {path_of(name)};
    EXPECT_FALSE(window->save_project_as()) << name.toStdString();
    ASSERT_EQ(shown("warning").size(), 1u) << name.toStdString();
    EXPECT_EQ(shown("warning")[0].text, invalid_project_name_text(Language::ru));
    EXPECT_TRUE(shown("question").empty());  // refused before asking to overwrite
    EXPECT_EQ(window->last_save_failure, invalid_project_name_text(Language::ru));
    EXPECT_EQ(window->model.project_name, QStringLiteral("plan"));
    EXPECT_EQ(window->model.project_folder, folder());
  }
  EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());  // nothing written
}

// Save As takes the project name from the chosen file's base name and the folder from its
// directory, whatever the extension, but writes to the chosen path itself: "sub/plan.txt" becomes
// project "plan" in "sub".
TEST_F(ProjectHandlersTest, SaveAsRenamesTheProjectToTheChosenFile) {
  open_project(QStringLiteral("old"), 3);
  window->model.completed_contours = {{window->model.points[0], window->model.points[1]}};  // too short for Save As
  const QString chosen = path_of(QStringLiteral("sub/plan.txt"));
  // The folder holding the chosen file must exist before Save As writes into it.
  QDir(folder()).mkpath(QStringLiteral("sub"));
  prompts.files = {chosen};
  EXPECT_TRUE(window->save_project_as());
  EXPECT_EQ(window->model.project_name, QStringLiteral("plan"));
  EXPECT_EQ(window->model.project_folder, path_of(QStringLiteral("sub")));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Karvel - Pelomir v.2.01 - plan"));
  EXPECT_EQ(window->project_label->text(), QStringLiteral("plan"));
  const Json saved = parse_json_text(read_file(chosen).toStdString());
  // Save As stores the current autosave path under "settings", unlike a plain Save.
  EXPECT_EQ(saved["settings"]["autosave_path"], window->autosave_path.toStdString());
  EXPECT_TRUE(saved["graphics"]["contours"].empty());
  // The next Save writes <folder>/plan.json beside it.
  EXPECT_TRUE(window->save_project());
  // The later Save uses the renamed project's folder and name, not the .txt path chosen before.
  EXPECT_TRUE(QFileInfo::exists(path_of(QStringLiteral("sub/plan.json"))));

  // Choosing an existing file asks before replacing it; No writes nothing.
  const QString other = write_file(QStringLiteral("other.json"), "{}");
  prompts.files = {other};
  prompts.answers = {Answer::no};
  EXPECT_FALSE(window->save_project_as());
  // Choosing an existing file leads to the window's own overwrite question, and the No answer
  // leaves that file untouched.
  EXPECT_EQ(shown("question").back().text, QStringLiteral("Файл 'other.json' уже существует.\nПерезаписать?"));
  // That question is the only one: the file chooser does not ask its own.
  EXPECT_EQ(prompts.overwrite_checks.back(), OverwriteCheck::caller);
  EXPECT_EQ(read_file(other), QByteArray("{}"));
  EXPECT_EQ(window->model.project_name, QStringLiteral("plan"));

  // A file that cannot be written: the name, folder and title stay.
  const QString title = window->windowTitle();
  // A directory with the file's name cannot be written as a file, so Save As fails after the
  // overwrite step. Name, folder and title stay as they were.
  QDir(folder()).mkpath(QStringLiteral("taken.json"));
  prompts.files = {path_of(QStringLiteral("taken.json"))};
  EXPECT_FALSE(window->save_project_as());
  EXPECT_EQ(window->model.project_name, QStringLiteral("plan"));
  EXPECT_EQ(window->windowTitle(), title);
  EXPECT_EQ(shown("critical").back().title, QStringLiteral("Ошибка сохранения"));
}

// Close on a changed project first tries to save. The scripted No declines the overwrite, so the
// save fails and Close asks, under a save-error title, whether to close without saving. A second
// No keeps the project, its points and its changed flag.
TEST_F(ProjectHandlersTest, CloseAfterADeclinedOverwriteAsksAndNoKeepsTheProject) {
  open_project(QStringLiteral("plan"), 3);
  write_file(QStringLiteral("plan.json"), "{}");
  window->model.project_dirty = true;
  prompts.answers = {Answer::no, Answer::no};  // no overwrite, then keep the project
  window->close_project();
  ASSERT_EQ(shown("question").size(), 2u);
  EXPECT_EQ(shown("question")[1].title, QStringLiteral("Ошибка сохранения"));
  EXPECT_TRUE(shown("question")[1].text.endsWith(QStringLiteral("\n\nЗакрыть проект без сохранения?")));
  EXPECT_TRUE(window->project_is_open());
  EXPECT_EQ(window->model.points.size(), 3u);
  EXPECT_TRUE(window->model.project_dirty);

  // Only Yes discards; Close leaves the changed flag as it was.
  prompts.answers = {Answer::no, Answer::yes};
  window->close_project();
  EXPECT_FALSE(window->project_is_open());
  EXPECT_TRUE(window->model.points.empty());
  EXPECT_TRUE(window->model.project_dirty);
}

// A directory in the file's place is not treated as a file to overwrite: no question is asked,
// Save fails with a critical box and the directory stays.
TEST_F(ProjectHandlersTest, AFolderInThePlaceOfTheFileIsNoFileToOverwrite) {
  open_project(QStringLiteral("plan"), 3);
  ASSERT_TRUE(QDir().mkpath(path_of(QStringLiteral("plan.json"))));
  EXPECT_FALSE(window->save_project());
  EXPECT_TRUE(shown("question").empty());
  ASSERT_EQ(shown("critical").size(), 1u);
  EXPECT_EQ(shown("critical")[0].title, QStringLiteral("Ошибка сохранения"));
  EXPECT_TRUE(QFileInfo(path_of(QStringLiteral("plan.json"))).isDir());
}

// The hook throws once, on the first box, which is Save's overwrite question. Since the base is
// skipped, that question is neither logged nor answered. The one logged question is therefore
// Close's own, carrying the exception's text.
TEST_F(ProjectHandlersTest, CloseAsksAlsoWhenSaveFailsWithAFailureItDoesNotHandle) {
  open_project(QStringLiteral("plan"), 3);
  write_file(QStringLiteral("plan.json"), "{}");
  // The failure comes up out of Save while its overwrite question is up.
  bool failed = false;
  prompts.while_asking = [&] {
    // The comma expression sets the flag before throwing, so every later box passes through the
    // hook without throwing.
    if (!failed) failed = true, throw PlanError("out of memory");
  };
  // The single scripted No goes to Close's question, because the question that threw never reached
  // the script.
  prompts.answers = {Answer::no};
  window->close_project();
  ASSERT_EQ(shown("question").size(), 1u);
  EXPECT_EQ(shown("question")[0].title, QStringLiteral("Ошибка сохранения"));
  EXPECT_EQ(shown("question")[0].text,
            QStringLiteral("Не удалось сохранить проект:\nout of memory\n\nЗакрыть проект без сохранения?"));
  EXPECT_TRUE(window->project_is_open());
  EXPECT_EQ(window->model.points.size(), 3u);
}

// Close on a project that has no file yet writes plan.json first, then empties every model
// collection, clears the undo history and resets the window's title, scale, label and actions.
TEST_F(ProjectHandlersTest, CloseEmptiesEverythingAndResetsTheWindow) {
  open_project(QStringLiteral("plan"), 3);
  add_tin();
  auto& m = window->model;
  m.completed_contours = {{m.points[0], m.points[1], m.points[2]}};
  m.structural_lines = {StructuralLine{}};
  m.elevation_contours = {{10.0, {}, false}};
  m.areas(AreaKind::forest) = {AreaSymbol{}};
  m.grid_nodes = std::vector<GridNode>{{1.0, 2.0}};
  m.draw_elements = {DrawElement{}};
  // One command is run so that undo is possible before Close; afterwards it must not be.
  window->execute_command(std::make_unique<Command>(QStringLiteral("step")));
  window->setWindowTitle(QStringLiteral("Karvel - Pelomir v.2.02 - plan"));
  // A non-default scale shows that Close puts the toolbar scale back to 1000.
  window->scale_input->setText(QStringLiteral("500"));
  window->close_project();  // no file yet: written, then closed
  EXPECT_TRUE(QFileInfo::exists(path_of(QStringLiteral("plan.json"))));
  EXPECT_EQ(m.project_name, QStringLiteral("Новый проект"));
  EXPECT_TRUE(m.points.empty() && m.tin_triangles.empty() && m.completed_contours.empty() &&
              m.structural_lines.empty() && m.elevation_contours.empty() && m.areas(AreaKind::forest).empty() &&
              m.draw_elements.empty());
  // The grid nodes stay engaged but empty after Close, rather than being reset to no value.
  ASSERT_TRUE(m.grid_nodes.has_value());
  EXPECT_TRUE(m.grid_nodes->empty());
  EXPECT_FALSE(window->can_undo());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Karvel - Pelomir v.2.02"));
  EXPECT_EQ(window->scale_input->text(), QStringLiteral("1000"));
  EXPECT_EQ(window->project_label->text(), QStringLiteral("Название проекта"));
  EXPECT_FALSE(window->action(QStringLiteral("file.close"))->isEnabled());
}

// Open takes the project's name and folder from the file's contents, not from where the copy lies.
// It clears the changed flag, restores the stored view settings and scale, and reports the file
// name with its point and contour counts.
TEST_F(ProjectHandlersTest, OpenReadsTheFileAndTellsWhatItLoaded) {
  write_file(QStringLiteral("copy.json"), read_file(fixture_path(QStringLiteral("project_io/project_save.json"))));
  // The grid is unchecked before opening to show that a setting the file does not hold stays as it
  // was.
  window->action(QStringLiteral("action_grid"))->setChecked(false);
  window->model.project_dirty = true;
  prompts.files = {path_of(QStringLiteral("copy.json"))};
  window->open_project();
  auto& m = window->model;
  // The stored name and folder hold, not where the file was opened from.
  EXPECT_EQ(m.project_name, QStringLiteral("Участок"));
  EXPECT_EQ(m.project_folder, QStringLiteral("/data/plans"));
  EXPECT_EQ(m.points.size(), 4u);
  EXPECT_EQ(m.tin_triangles.size(), 2u);
  EXPECT_FALSE(m.project_dirty);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Karvel - Pelomir v.2.02 - Участок"));
  EXPECT_EQ(window->project_label->text(), QStringLiteral("Участок"));
  EXPECT_EQ(window->scale_input->text(), QStringLiteral("500"));
  EXPECT_TRUE(window->action(QStringLiteral("action_point_height"))->isChecked());
  EXPECT_FALSE(window->action(QStringLiteral("action_grid"))->isChecked());  // not stored: as it was
  EXPECT_TRUE(window->action(QStringLiteral("file.save"))->isEnabled());
  ASSERT_EQ(shown("information").size(), 1u);
  EXPECT_EQ(shown("information")[0].title, QStringLiteral("Загрузка завершена"));
  EXPECT_EQ(shown("information")[0].text, QStringLiteral("Проект успешно загружен:\ncopy.json\nТочек: 4\nКонтуров: 2"));
}

// A file name holding %1 and %2 must appear unchanged in the loaded message, so the name is not
// itself run through placeholder substitution.
TEST_F(ProjectHandlersTest, PlaceMarkersInAFileNameStayAsTheyAre) {
  write_file(QStringLiteral("x%1y%2.json"), read_file(fixture_path(QStringLiteral("project_io/project_save.json"))));
  prompts.files = {path_of(QStringLiteral("x%1y%2.json"))};
  window->open_project();
  ASSERT_EQ(shown("information").size(), 1u);
  EXPECT_EQ(shown("information")[0].text,
            QStringLiteral("Проект успешно загружен:\nx%1y%2.json\nТочек: 4\nКонтуров: 2"));
}

// With a project open, Open first saves and closes it. The chooser then returns an empty path, as
// on Cancel, so nothing is open afterwards.
TEST_F(ProjectHandlersTest, OpenSavesAndClosesTheOpenProjectFirstEvenWhenCancelled) {
  open_project(QStringLiteral("plan"), 3);
  prompts.files = {QString()};
  window->open_project();
  EXPECT_TRUE(QFileInfo::exists(path_of(QStringLiteral("plan.json"))));
  EXPECT_FALSE(window->project_is_open());
  EXPECT_TRUE(window->model.points.empty());
}

// Each broken file must leave no project open, the name reset and the points empty, with one
// critical box whose text holds the case's error part. The cases are a non-numeric coordinate in
// the third point, a file with leading bytes before the JSON, a name that is a path, a GeoJSON
// collection and an empty object.
TEST_F(ProjectHandlersTest, AFailingOpenLeavesNothingOpen) {
  const struct {
    const char* file;
    QByteArray content;
    const char* error_part;
  } cases[] = {
      {"third_point.json",
       R"({"project_info": {"name": "broken", "folder": "/x"}, "graphics": {"points": [)"
       R"({"name": "1", "north": 1, "east": 2}, {"name": "2", "north": 3, "east": 4},)"
       R"({"name": "3", "north": "north", "east": 5}]}})",
       "could not convert string to float: 'north'"},
      {"bom.json", "\xEF\xBB\xBF{}", "JSON"},
      {"bad_name.json", R"({"project_info": {"name": "../escape", "folder": "/x"}})",
       "Имя проекта в файле не может быть именем файла: '../escape'"},
      {"features.json", R"({"type": "FeatureCollection", "features": []})", "Файл не является проектом"},
      {"empty_object.json", "{}", "Файл не является проектом"},
  };
  // The busy window has gone when the box shows.
  prompts.while_asking = [&] {
    // Whenever the error box shows, every progress dialog under the window must already be hidden.
    for (const QWidget* busy : window->findChildren<QProgressDialog*>()) EXPECT_FALSE(busy->isVisible());
  };
  for (const auto& c : cases) {
    // The log is cleared so that each case is checked on exactly one critical box.
    prompts.log.clear();
    prompts.files = {write_file(QString::fromUtf8(c.file), c.content)};
    window->open_project();
    EXPECT_FALSE(window->project_is_open()) << c.file;
    EXPECT_EQ(window->model.project_name, QStringLiteral("Новый проект")) << c.file;
    EXPECT_TRUE(window->model.points.empty()) << c.file;
    ASSERT_EQ(shown("critical").size(), 1u) << c.file;
    EXPECT_EQ(shown("critical")[0].title, QStringLiteral("Ошибка загрузки"));
    EXPECT_TRUE(shown("critical")[0].text.startsWith(QStringLiteral("Не удалось загрузить проект:\n")));
    EXPECT_TRUE(shown("critical")[0].text.contains(QString::fromUtf8(c.error_part))) << c.file;
  }
  // Nothing opened, so Close writes nothing into the folder of the foreign files.
  window->close_project();
  // Only the case files are in the folder, so the Close after the failed opens wrote no project
  // file there.
  EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("*.json")}, QDir::Files).size(), std::size(cases));
}

// A project with no graphics section still opens, and both counts show zero.
TEST_F(ProjectHandlersTest, OpenOfAFileWithoutPointsCountsNone) {
  prompts.files = {write_file(QStringLiteral("empty.json"), R"({"project_info": {"name": "e", "folder": "/f"}})")};
  window->open_project();
  EXPECT_EQ(shown("information")[0].text,
            QStringLiteral("Проект успешно загружен:\nempty.json\nТочек: 0\nКонтуров: 0"));
  EXPECT_TRUE(window->project_is_open());
}

// The hook calls the autosave from inside each box, as a timer tick would. Two ticks prove that
// both Save and the import showed a box, and the missing autosave file proves that neither tick
// wrote.
TEST_F(ProjectHandlersTest, TheAutosaveWaitsWhileSaveOrAnImportShowsABox) {
  open_project(QStringLiteral("plan"), 3);
  // Autosave writes "<project name>.js$" into the autosave folder.
  const QString autosave = QDir(window->autosave_path).filePath(QStringLiteral("plan.js$"));
  int ticks = 0;
  prompts.while_asking = [&] {
    ++ticks;
    window->perform_autosave();
  };
  EXPECT_TRUE(window->save_project());
  prompts.files = {write_file(QStringLiteral("one.geojson"),
                              R"({"features": [{"geometry": {"type": "Point", "coordinates": [1, 2, 3]}}]})")};
  load_points_from_geojson(window->context());
  EXPECT_EQ(ticks, 2);
  EXPECT_FALSE(QFileInfo::exists(autosave));
  // The hook is cleared so that the direct autosave call below runs outside any box.
  prompts.while_asking = nullptr;
  window->perform_autosave();  // outside the handlers it writes
  EXPECT_TRUE(QFileInfo::exists(autosave));
}

// Without a named project the autosave does not even create its folder. With one, it writes only
// the points with autosave = true and no graphics section, so the triangle added here is not
// stored.
TEST_F(ProjectHandlersTest, AutosaveWritesThePointsOfANamedProjectOnly) {
  window->perform_autosave();
  EXPECT_FALSE(QDir(window->autosave_path).exists());
  open_project(QStringLiteral("plan"), 12);
  add_tin();
  window->perform_autosave();
  const Json doc =
      parse_json_text(read_file(QDir(window->autosave_path).filePath(QStringLiteral("plan.js$"))).toStdString());
  EXPECT_EQ(doc["points"].size(), 12u);
  EXPECT_TRUE(doc["autosave"].get<bool>());
  EXPECT_FALSE(doc.contains("graphics"));

  // A folder that cannot be made: one line on the standard output, no box.
  window->autosave_path = write_file(QStringLiteral("blocker"), "x") + QStringLiteral("/autosave");
  ::testing::internal::CaptureStdout();
  window->perform_autosave();
  // rfind with position 0 only matches at the start, so this checks that the output begins with
  // the failure prefix.
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Autosave failed: ", 0), 0u);
  EXPECT_TRUE(prompts.log.empty());

  // The argument is in minutes: 10 gives 10 × 60 × 1000 = 600000 ms.
  window->setup_autosave_timer(10);
  EXPECT_EQ(window->autosave_timer->interval(), 10 * 60 * 1000);
}

// New saves and closes the open project before asking for the new one. Cancelling leaves no
// project, the default name in English and nothing for the autosave to write.
TEST_F(ProjectHandlersTest, NewCancelledInEnglishLeavesNoProject) {
  window->language = kLanguageEn;
  open_project(QStringLiteral("plan"), 3);
  when_properties_dialog_opens([](ProjectPropertiesDialog& d) { d.reject(); });
  window->new_project();
  EXPECT_TRUE(QFileInfo::exists(path_of(QStringLiteral("plan.json"))));
  EXPECT_EQ(window->model.project_name, QStringLiteral("New project"));
  EXPECT_FALSE(window->project_is_open());
  EXPECT_TRUE(window->model.points.empty());
  window->perform_autosave();
  EXPECT_FALSE(QDir(window->autosave_path).exists());
}

// The dialog opens with the toolbar's scale. On accept, the trimmed name, the folder and the scale
// go into the model and the toolbar, and the project is open and unchanged.
TEST_F(ProjectHandlersTest, PropertiesTakeTheDialogsTrimmedValues) {
  window->scale_input->setText(QStringLiteral("750"));
  when_properties_dialog_opens([&](ProjectPropertiesDialog& d) {
    EXPECT_EQ(d.scale_input->text(), QStringLiteral("750"));
    d.name_input->setText(QStringLiteral("  plan  "));
    d.folder_input->setText(folder());
    d.scale_input->setText(QStringLiteral("500"));
    d.accept_dialog();
  });
  window->project_properties();
  EXPECT_EQ(window->model.project_name, QStringLiteral("plan"));
  EXPECT_EQ(window->model.project_folder, folder());
  EXPECT_EQ(window->model.survey_scale, QStringLiteral("500"));
  EXPECT_EQ(window->scale_input->text(), QStringLiteral("500"));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Karvel - Pelomir v.2.01 - plan"));
  EXPECT_TRUE(window->project_is_open());
  EXPECT_FALSE(window->model.project_dirty);

  // Cancel: the parameters still take the toolbar's texts.
  window->height_input->setText(QStringLiteral("2"));
  window->model.contour_height = QStringLiteral("0.5");
  when_properties_dialog_opens([](ProjectPropertiesDialog& d) { d.reject(); });
  window->project_properties();
  EXPECT_EQ(window->model.contour_height, QStringLiteral("2"));
  EXPECT_EQ(window->model.project_name, QStringLiteral("plan"));
}

// Without a project the import only warns and never asks for a file, so the scripted file list
// keeps its one entry.
TEST_F(ProjectHandlersTest, TxtImportIsOneUndoableStep) {
  prompts.files = {QStringLiteral("never asked")};
  load_points_from_txt(window->context());  // no project: only the warning
  EXPECT_EQ(shown("warning").size(), 1u);
  EXPECT_EQ(prompts.files.size(), 1u);

  open_project(QStringLiteral("plan"), 0);
  // The second line's extra trailing word does not stop the line from being read, so each import
  // adds two points.
  const QString file = write_file(QStringLiteral("pts.txt"), "1 100 200 10\n2 110 210 11 well\n");
  prompts.log.clear();
  // Two copies are queued: one for the direct call and one for the menu action.
  prompts.files = {file, file};
  load_points_from_txt(window->context());
  window->action(QStringLiteral("points.load_txt"))->trigger();  // the menu entry runs the same import
  auto& m = window->model;
  ASSERT_EQ(m.points.size(), 4u);
  EXPECT_EQ(shown("information").back().text, QStringLiteral("Успешно загружено 2 точек"));
  EXPECT_EQ(window->nord_label->text(), QStringLiteral("Север: 100.000"));
  EXPECT_EQ(window->last_command_id, QStringLiteral("points.load_txt"));
  EXPECT_TRUE(m.project_dirty);
  // Undo is checked against the same point objects as before, compared by pointer, so it removes
  // only the second import's two points.
  const std::vector<Point*> first_copy(m.points.begin(), m.points.begin() + 2);
  window->undo_last_action();
  EXPECT_EQ(m.points, first_copy);
  window->redo_last_action();
  EXPECT_EQ(m.points.size(), 4u);

  // A comment line and a line without enough numbers give no points, so a warning is shown. A
  // missing file gives a critical error, and the point count is unchanged by both.
  prompts.files = {write_file(QStringLiteral("none.txt"), "# nothing\nA 1 2\n")};
  load_points_from_txt(window->context());
  EXPECT_EQ(shown("warning").back().text, QStringLiteral("Не удалось загрузить точки из файла"));
  prompts.files = {path_of(QStringLiteral("missing.txt"))};
  load_points_from_txt(window->context());
  EXPECT_EQ(shown("critical").back().title, QStringLiteral("Ошибка"));
  EXPECT_EQ(m.points.size(), 4u);
}

// The model's refresh throws during each import. Both the text and DXF imports show the
// exception's text as a warning, show no success box and record no command to repeat.
TEST_F(ProjectHandlersTest, AnImportWhoseRunFailsReportsTheFailureAndNoSuccess) {
  open_project(QStringLiteral("plan"), 0);
  window->model.on_refresh_requested = [] { throw PlanError("the view is gone"); };
  prompts.files = {write_file(QStringLiteral("pts.txt"), "1 100 200 10\n"),
                   fixture_path(QStringLiteral("dxf/points_r2000.dxf"))};
  load_points_from_txt(window->context());
  load_points_from_dxf(window->context());
  window->model.on_refresh_requested = nullptr;
  EXPECT_TRUE(shown("information").empty());
  ASSERT_EQ(shown("warning").size(), 2u);
  for (const PromptRecord& box : shown("warning")) EXPECT_EQ(box.text, QStringLiteral("the view is gone"));
  EXPECT_TRUE(window->last_command_id.isEmpty());
}

// Each DXF import names its points from "1" again, so the second copy's first point is also "1".
// Repeat runs the same import with the next scripted file.
TEST_F(ProjectHandlersTest, DxfImportsNumberEachFileFromOne) {
  open_project(QStringLiteral("plan"), 0);
  const QString file = fixture_path(QStringLiteral("dxf/points_r2000.dxf"));
  prompts.files = {file, file};
  load_points_from_dxf(window->context());
  ASSERT_TRUE(window->last_command_function);
  window->last_command_function();  // Repeat
  ASSERT_EQ(window->model.points.size(), 12u);
  EXPECT_EQ(window->model.points[0]->name, QStringLiteral("1"));
  EXPECT_EQ(window->model.points[6]->name, QStringLiteral("1"));
  EXPECT_EQ(shown("information").back().text, QStringLiteral("Успешно загружено 6 точек из DXF файла"));
  EXPECT_EQ(window->last_command_id, QStringLiteral("points.load_dxf"));

  // This fixture yields no points with a Z value, so the import warns.
  prompts.files = {fixture_path(QStringLiteral("dxf/flat_lines_r2000.dxf"))};
  load_points_from_dxf(window->context());
  EXPECT_EQ(shown("warning").back().text,
            QStringLiteral("Не удалось загрузить точки из DXF файла или файл не содержит точек с координатой Z"));
}

// The import appends either every point of a file or none. A feature that is not an object fails
// the whole file without marking the project changed.
TEST_F(ProjectHandlersTest, GeoJsonImportAppendsAWholeFileOrNothing) {
  open_project(QStringLiteral("plan"), 40);
  auto& m = window->model;
  // The second feature fails: nothing of the file is appended.
  prompts.files = {write_file(QStringLiteral("bad.geojson"),
                              R"({"features": [{"geometry": {"type": "Point", "coordinates": [1, 2, 3]}}, 5]})")};
  load_points_from_geojson(window->context());
  EXPECT_EQ(m.points.size(), 40u);
  EXPECT_FALSE(m.project_dirty);
  EXPECT_EQ(shown("critical").back().title, QStringLiteral("Загрузить из GeoJSON"));
  EXPECT_TRUE(shown("critical").back().text.startsWith(QStringLiteral("Ошибка загрузки: ")));

  // New points are named after the existing ones, from 41 on, unlike the DXF import. The import
  // marks the project changed but adds no undo step.
  prompts.files = {fixture_path(QStringLiteral("geojson/mixed_features.geojson"))};
  load_points_from_geojson(window->context());
  ASSERT_EQ(m.points.size(), 44u);
  EXPECT_EQ(m.points[40]->name, QStringLiteral("41"));
  EXPECT_EQ(shown("information").back().text, QStringLiteral("Загружено точек: 4\nТочек с высотами: 3"));
  EXPECT_TRUE(m.project_dirty);
  EXPECT_FALSE(window->can_undo());

  // Each case's box is checked by kind and text start. Only the two-coordinate point is added,
  // giving the final count of 45.
  const struct {
    QByteArray content;
    const char* kind;
    const char* text_start;
  } outcomes[] = {
      {R"({"features": [{"geometry": {"type": "Point", "coordinates": [30.5, 60.25]}}]})", "warning",
       "Загружено точек: 1\n\nВнимание:"},
      {read_file(fixture_path(QStringLiteral("geojson/line_features.geojson"))), "information", "Точек не найдено"},
      {R"({"type": "FeatureCollection"})", "warning", "Некорректный GeoJSON"},
  };
  for (const auto& o : outcomes) {
    prompts.files = {write_file(QStringLiteral("case.geojson"), o.content)};
    load_points_from_geojson(window->context());
    EXPECT_TRUE(shown(o.kind).back().text.startsWith(QString::fromUtf8(o.text_start))) << o.text_start;
  }
  EXPECT_EQ(m.points.size(), 45u);
}
