/*
 * Drives ProjectPropertiesDialog on top of the fixture's MainWindow, whose ScriptedPrompts answers
 * questions and logs every message the dialog shows. The starting fields come from the window's
 * project name and a fixed timestamp, or from built-in defaults when neither is given. On OK the
 * checks run in a set order, and the first failure shows one message, keeps the dialog open and
 * leaves the results at their starting values. A successful OK hands back trimmed texts, creating
 * a missing folder after a yes. Messages follow the window's language.
 */
#include "gui/dialogs/project_properties_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include "app/main_window.h"
#include "dialog_fixture.h"

using namespace karvel;

namespace {

// A fixed moment makes the default name known exactly: "Project_" followed by the date and time
// run together, as the expected names show.
const QDateTime kNow(QDate(2025, 9, 7), QTime(14, 3, 5));

class ProjectPropertiesDialogTest : public karvel::testing::DialogFixture {
 protected:
  // A dialog whose fields hold the given texts.
  std::unique_ptr<ProjectPropertiesDialog> filled(const QString& name, const QString& folder,
                                                  const QString& scale = QStringLiteral("1000"),
                                                  const QString& height = QStringLiteral("0.5"),
                                                  const QString& step = QStringLiteral("5")) {
    // The dialog takes the window's prompts, language and project name. The fields are then
    // overwritten, so each test sets exactly what OK will check.
    auto dialog = std::make_unique<ProjectPropertiesDialog>(window.get(), &window->prompts(), window->language,
                                                            window->model.project_name, kNow);
    dialog->name_input->setText(name);
    dialog->folder_input->setText(folder);
    dialog->scale_input->setText(scale);
    dialog->height_input->setText(height);
    dialog->step_input->setText(step);
    return dialog;
  }
};

// What get_project_properties returns before a successful OK: an empty name and folder, and the
// default numbers as text.
const QMap<QString, QString> kStartingResults{{QStringLiteral("name"), QString()},
                                              {QStringLiteral("folder"), QString()},
                                              {QStringLiteral("scale"), QStringLiteral("1000")},
                                              {QStringLiteral("contour_height"), QStringLiteral("0.5")},
                                              {QStringLiteral("thick_contour_step"), QStringLiteral("5")}};

}  // namespace

TEST_F(ProjectPropertiesDialogTest, StartingFields) {
  // Every listed name but the last gives the stamped default, the blank one included; the last is
  // shown trimmed.
  const struct {
    QString project_name;
    QString shown;
  } cases[] = {{QStringLiteral("Новый проект"), QStringLiteral("Project_20250907_140305")},
               {QStringLiteral("New project"), QStringLiteral("Project_20250907_140305")},
               {QStringLiteral("新項目"), QStringLiteral("Project_20250907_140305")},
               {QStringLiteral("   "), QStringLiteral("Project_20250907_140305")},
               {QStringLiteral("  Карьер  "), QStringLiteral("Карьер")}};
  for (const auto& c : cases) {
    window->model.project_name = c.project_name;
    ProjectPropertiesDialog dialog(window.get(), &window->prompts(), window->language, window->model.project_name,
                                   kNow);
    EXPECT_EQ(dialog.name_input->text(), c.shown) << c.project_name.toStdString();
  }
  // With no timestamp the default name has no stamp, and the folder is a Project folder under the
  // home Documents path.
  ProjectPropertiesDialog unstamped(nullptr, QDateTime());
  EXPECT_EQ(unstamped.name_input->text(), QStringLiteral("Project"));
  EXPECT_EQ(unstamped.folder_input->text(),
            QDir(QDir::homePath()).filePath(QStringLiteral("Documents/Karvel/Project")));
  EXPECT_FALSE(QFileInfo::exists(unstamped.folder_input->text()));  // not created by opening
  EXPECT_EQ(unstamped.scale_input->text(), QStringLiteral("1000"));
  EXPECT_EQ(unstamped.height_input->text(), QStringLiteral("0.5"));
  EXPECT_EQ(unstamped.step_input->text(), QStringLiteral("5"));
  EXPECT_EQ(unstamped.size(), QSize(600, 240));
  // Nothing is stored until OK succeeds, so these are the values Cancel leaves.
  EXPECT_EQ(unstamped.get_project_properties(), kStartingResults);  // what Cancel leaves
}

// Each row is built so the check it expects is the first to fail. The first row has every field
// wrong, yet only the name warning appears, so later checks never run.
TEST_F(ProjectPropertiesDialogTest, ChecksRunInOrderAndKeepTheDialogOpen) {
  const QString dir = temp.path();
  // "1 000" with "0,5" shows the scale is checked before the height. nan and inf are refused as
  // numbers, zero and negatives as not above zero, and a plain file as folder is reported as
  // critical.
  const struct {
    QString name, folder, scale, height, step;
    const char* kind;
    const char* text;
  } cases[] = {
      {QStringLiteral("   "), QStringLiteral(""), QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"),
       "warning", "Введите имя проекта"},
      {QStringLiteral("a/b"), dir, QStringLiteral("1000"), QStringLiteral("0.5"), QStringLiteral("5"), "warning",
       "Имя проекта не подходит для имени файла"},
      {QStringLiteral(".."), dir, QStringLiteral("1000"), QStringLiteral("0.5"), QStringLiteral("5"), "warning",
       "Имя проекта не подходит для имени файла"},
      {QStringLiteral("Site"), QStringLiteral("  "), QStringLiteral("x"), QStringLiteral("0.5"), QStringLiteral("5"),
       "warning", "Выберите папку проекта"},
      {QStringLiteral("Site"), in_temp(QStringLiteral("plain.txt")), QStringLiteral("x"), QStringLiteral("0.5"),
       QStringLiteral("5"), "critical", "Путь '"},
      {QStringLiteral("Site"), dir, QStringLiteral("1 000"), QStringLiteral("0,5"), QStringLiteral("5"), "warning",
       "Масштаб съемки должен быть числом"},
      {QStringLiteral("Site"), dir, QStringLiteral("nan"), QStringLiteral("0.5"), QStringLiteral("5"), "warning",
       "Масштаб съемки должен быть числом"},
      {QStringLiteral("Site"), dir, QStringLiteral("-1000"), QStringLiteral("0.5"), QStringLiteral("5"), "warning",
       "Масштаб съемки должен быть больше 0"},
      {QStringLiteral("Site"), dir, QStringLiteral("1000"), QStringLiteral("0,5"), QStringLiteral("5"), "warning",
       "Высота сечения должна быть числом"},
      {QStringLiteral("Site"), dir, QStringLiteral("1000"), QStringLiteral("inf"), QStringLiteral("5"), "warning",
       "Высота сечения должна быть числом"},
      {QStringLiteral("Site"), dir, QStringLiteral("1000"), QStringLiteral("0"), QStringLiteral("5"), "warning",
       "Высота сечения должна быть больше 0"},
      {QStringLiteral("Site"), dir, QStringLiteral("1000"), QStringLiteral("0.5"), QStringLiteral(""), "warning",
       "Шаг утолщенных горизонталей должен быть числом"},
      {QStringLiteral("Site"), dir, QStringLiteral("1000"), QStringLiteral("0.5"), QStringLiteral("-5"), "warning",
       "Шаг утолщенных горизонталей должен быть больше 0"},
  };
  for (const auto& c : cases) {
    // Each case starts with an empty log, so exactly one message can be counted.
    prompts.log.clear();
    auto dialog = filled(c.name, c.folder, c.scale, c.height, c.step);
    dialog->accept_dialog();
    const std::string label = (c.name + '|' + c.folder + '|' + c.scale + '|' + c.height + '|' + c.step).toStdString();
    EXPECT_NE(dialog->result(), QDialog::Accepted) << label;
    ASSERT_EQ(prompts.log.size(), 1u) << label;
    EXPECT_EQ(prompts.log[0].kind, QString::fromUtf8(c.kind)) << label;
    EXPECT_TRUE(prompts.log[0].text.startsWith(QString::fromUtf8(c.text)))
        << label << " got " << prompts.log[0].text.toStdString();
    // A failed OK neither stores the texts nor clears what the user typed.
    EXPECT_EQ(dialog->get_project_properties(), kStartingResults) << label;
    EXPECT_EQ(dialog->scale_input->text(), c.scale) << label;  // the user's entries stay
  }
}

TEST_F(ProjectPropertiesDialogTest, OkHandsBackTheTrimmedTexts) {
  // Two levels are missing, so creating the folder must make its parent as well.
  const QString folder = in_temp(QStringLiteral("new/deeper"));
  // The scripted yes answers the question whether to create the folder.
  prompts.answers = {Answer::yes};
  auto dialog = filled(QStringLiteral(" Участок 1 "), QStringLiteral("  ") + folder + QStringLiteral(" "),
                       QStringLiteral(" 500 "), QStringLiteral("+.25"), QStringLiteral("1e1"));
  dialog->accept_dialog();
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(QFileInfo(folder).isDir());
  ASSERT_EQ(prompts.log.size(), 1u);
  EXPECT_EQ(prompts.log[0].kind, QStringLiteral("question"));
  EXPECT_EQ(prompts.log[0].title, QStringLiteral("Создать папку?"));
  EXPECT_EQ(prompts.log[0].text, QStringLiteral("Папка '%1' не существует.\nСоздать новую папку?").arg(folder));
  // Only the outer spaces go: "+.25" and "1e1" come back as typed, not normalised.
  EXPECT_EQ(dialog->get_project_properties(),
            (QMap<QString, QString>{{QStringLiteral("name"), QStringLiteral("Участок 1")},
                                    {QStringLiteral("folder"), folder},
                                    {QStringLiteral("scale"), QStringLiteral("500")},
                                    {QStringLiteral("contour_height"), QStringLiteral("+.25")},
                                    {QStringLiteral("thick_contour_step"), QStringLiteral("1e1")}}));
}

TEST_F(ProjectPropertiesDialogTest, FolderCreatedOnYesStaysWhenALaterCheckFails) {
  const QString folder = in_temp(QStringLiteral("kept"));
  prompts.answers = {Answer::yes};
  auto dialog = filled(QStringLiteral("Site"), folder, QStringLiteral("abc"));
  dialog->accept_dialog();
  EXPECT_NE(dialog->result(), QDialog::Accepted);
  // The folder made after the yes stays, even though the scale check then fails.
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(prompts.log.back().text, QStringLiteral("Масштаб съемки должен быть числом"));

  prompts.log.clear();  // now it exists: no question the second time
  dialog->scale_input->setText(QStringLiteral("2000"));
  dialog->accept_dialog();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(prompts.log.empty());
}

TEST_F(ProjectPropertiesDialogTest, MessagesInTheWindowsLanguage) {
  window->language = kLanguageEn;
  // Each dialog takes the window's language as it is set just before that dialog is built.
  auto english = filled(QStringLiteral(""), temp.path());
  EXPECT_EQ(english->windowTitle(), QStringLiteral("Project Properties"));
  english->accept_dialog();
  window->language = kLanguageZh;
  // A scale of 0 passes the number check and fails the greater-than-zero one.
  auto chinese = filled(QStringLiteral("Site"), temp.path(), QStringLiteral("0"));
  EXPECT_EQ(chinese->windowTitle(), QStringLiteral("項目屬性"));
  chinese->accept_dialog();
  // An empty scripted choice for the folder picker, whose title is logged as the third entry.
  prompts.files = {QString()};
  chinese->browse_folder();
  ASSERT_EQ(prompts.log.size(), 3u);
  EXPECT_EQ(prompts.log[0].title, QStringLiteral("Warning"));
  EXPECT_EQ(prompts.log[0].text, QStringLiteral("Enter project name"));
  EXPECT_EQ(prompts.log[1].title, QStringLiteral("警告"));
  EXPECT_EQ(prompts.log[1].text, QStringLiteral("測量比例必須大於 0"));
  EXPECT_EQ(prompts.log[2].title, QStringLiteral("選擇項目資料夾"));
}
