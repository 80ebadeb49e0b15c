/*
 * Tests the settings dialog's texts, shown values, folder checks on OK and folder chooser, using
 * the fixture's main window and its scripted prompts. Every test builds a dialog from the window,
 * the window's prompts object and the window's language, and then calls the dialog's methods
 * directly. Prompt answers and chosen files are queued in prompts.answers and prompts.files. Each
 * prompt shown is appended to prompts.log, which the tests read afterwards. The log and the
 * answers are shared by all cases in a test, so a loop that reads the last prompt clears them
 * first.
 */
#include "gui/dialogs/settings_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "app/main_window.h"
#include "dialog_fixture.h"

using namespace karvel;

namespace {

// Adds nothing to DialogFixture; the tests rely on its window, prompts, temp directory and in_temp
// helper.
class SettingsDialogTest : public karvel::testing::DialogFixture {};

}  // namespace

// The three language constants, two other names that lead to the English and Chinese texts, and an
// unknown name that falls back to the Russian texts.
TEST_F(SettingsDialogTest, TextsFollowTheWindowsLanguage) {
  const struct {
    QString language;
    const char* title;
    const char* ok;
  } cases[] = {{kLanguageRu, "Настройки", "OK"},
               {kLanguageEn, "Settings", "OK"},
               {kLanguageZh, "設置", "確定"},
               {QStringLiteral("Английский"), "Settings", "OK"},
               {QStringLiteral("Китайский"), "設置", "確定"},
               {QStringLiteral("Klingon"), "Настройки", "OK"}};
  for (const auto& c : cases) {
    // Set before construction because the dialog takes the language as a constructor argument.
    window->language = c.language;
    SettingsDialog dialog(window.get(), &window->prompts(), window->language);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.title)) << c.language.toStdString();
    EXPECT_EQ(dialog.ok_button->text(), QString::fromUtf8(c.ok));
  }
  // With no window, prompts or language, the dialog still gets the Russian title and a 600 by 200
  // size.
  SettingsDialog orphan;
  EXPECT_EQ(orphan.windowTitle(), QStringLiteral("Настройки"));
  EXPECT_EQ(orphan.size(), QSize(600, 200));
}

// An interval of 0 shows 1 and 99 shows 60, so the shown value is kept within 1 to 60. An unknown
// language shows the Russian constant, and OK stores that same constant.
TEST_F(SettingsDialogTest, ShownValuesAreClampedAndOkStoresWhatIsShown) {
  const struct {
    int interval;
    QString language;
    int stored_interval;
    QString stored_language;
  } cases[] = {{0, kLanguageEn, 1, kLanguageEn},
               {99, kLanguageZh, 60, kLanguageZh},
               {15, QStringLiteral("Deutsch"), 15, kLanguageRu}};
  for (const auto& c : cases) {
    SettingsDialog dialog(window.get(), &window->prompts(), window->language);
    dialog.set_settings({{QStringLiteral("autosave_path"), temp.path()},
                         {QStringLiteral("autosave_interval"), c.interval},
                         {QStringLiteral("language"), c.language}});
    EXPECT_EQ(dialog.interval_input->value(), c.stored_interval);
    EXPECT_EQ(dialog.language_combo->currentText(), c.stored_language);
    dialog.accept_dialog();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const QVariantMap out = dialog.get_settings();
    EXPECT_EQ(out.value(QStringLiteral("autosave_interval")).toInt(), c.stored_interval);
    EXPECT_EQ(out.value(QStringLiteral("language")).toString(), c.stored_language);
    EXPECT_EQ(out.value(QStringLiteral("autosave_path")).toString(), temp.path());
  }
  EXPECT_TRUE(prompts.log.empty());
}

// A new dialog holds "AutoSave", 10 and Russian. Passing only the interval leaves the path and
// language untouched.
TEST_F(SettingsDialogTest, SetSettingsTouchesOnlyTheGivenKeys) {
  SettingsDialog dialog(window.get(), &window->prompts(), window->language);
  EXPECT_EQ(dialog.get_settings(), (QVariantMap{{QStringLiteral("autosave_path"), QStringLiteral("AutoSave")},
                                                {QStringLiteral("autosave_interval"), 10},
                                                {QStringLiteral("language"), kLanguageRu}}));
  dialog.set_settings({{QStringLiteral("autosave_interval"), 7}});
  EXPECT_EQ(dialog.path_input->text(), QStringLiteral("AutoSave"));
  EXPECT_EQ(dialog.get_settings().value(QStringLiteral("autosave_interval")).toInt(), 7);
  EXPECT_EQ(dialog.get_settings().value(QStringLiteral("language")).toString(), kLanguageRu);
}

// For each path typed, OK either accepts or refuses after a prompt, and a refused OK keeps the
// stored path at the default "AutoSave". A blank entry warns, a regular file is a critical error,
// and a missing folder asks a question. Answering No refuses, and answering Yes under a regular
// file fails to create the folder. With Yes and surrounding spaces, the folder is created and
// stored trimmed while the line edit keeps the spaces.
TEST_F(SettingsDialogTest, FolderChecksOnOk) {
  // Three levels deep. The "missing, No" case must run before "missing, Yes", which creates the
  // folder, or the question would not be asked.
  const QString missing = in_temp(QStringLiteral("a/b/c"));
  const struct {
    const char* label;
    QString typed;
    std::deque<Answer> answers;
    const char* prompt_kind;  // the last prompt shown, or empty
    const char* prompt_start;
    bool accepted;
    QString stored;
  } cases[] = {
      {"blank", QStringLiteral("   "), {}, "warning", "Выберите папку для автосохранения", false, {}},
      {"a regular file", in_temp(QStringLiteral("plain.txt")), {}, "critical", "Путь '", false, {}},
      {"missing, No", missing, {Answer::no}, "question", "Папка '", false, {}},
      {"cannot be created",
       in_temp(QStringLiteral("plain.txt/sub")),
       {Answer::yes},
       "critical",
       "Не удалось создать папку:\n",
       false,
       {}},
      {"missing, Yes",
       QStringLiteral("  ") + missing + QStringLiteral(" "),
       {Answer::yes},
       "question",
       "Папка '",
       true,
       missing},
      {"existing", temp.path(), {}, "", "", true, temp.path()},
  };
  for (const auto& c : cases) {
    // Clearing the log makes log.back() this case's prompt, and replacing the answers keeps an
    // unused answer from reaching the next case.
    prompts.log.clear();
    prompts.answers = c.answers;
    SettingsDialog dialog(window.get(), &window->prompts(), window->language);
    dialog.path_input->setText(c.typed);
    dialog.accept_dialog();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.label;
    EXPECT_EQ(dialog.path_input->text(), c.typed) << c.label;  // the user's entry stays
    // An empty kind marks the existing-folder case, which must show no prompt at all.
    if (*c.prompt_kind) {
      ASSERT_FALSE(prompts.log.empty()) << c.label;
      EXPECT_EQ(prompts.log.back().kind, QString::fromUtf8(c.prompt_kind)) << c.label;
      EXPECT_TRUE(prompts.log.back().text.startsWith(QString::fromUtf8(c.prompt_start))) << c.label;
    } else {
      EXPECT_TRUE(prompts.log.empty()) << c.label;
    }
    EXPECT_EQ(dialog.get_settings().value(QStringLiteral("autosave_path")).toString(),
              c.accepted ? c.stored : QStringLiteral("AutoSave"))
        << c.label;
  }
  // The Yes case created all three levels, not just the last.
  EXPECT_TRUE(QFileInfo(missing).isDir());
}

// A chooser that returns an empty string leaves the entry unchanged. The second call's log entry
// shows that the chooser receives the current entry "/start" as its text.
TEST_F(SettingsDialogTest, BrowseReplacesTheFolderOnlyWhenOneIsChosen) {
  SettingsDialog dialog(window.get(), &window->prompts(), window->language);
  dialog.path_input->setText(QStringLiteral("/start"));
  prompts.files = {QString()};
  dialog.browse_folder();
  EXPECT_EQ(dialog.path_input->text(), QStringLiteral("/start"));
  window->language = kLanguageEn;  // the chooser's title stays Russian
  prompts.files = {temp.path()};
  dialog.browse_folder();
  EXPECT_EQ(dialog.path_input->text(), temp.path());
  ASSERT_EQ(prompts.log.size(), 2u);
  EXPECT_EQ(prompts.log[1].title, QStringLiteral("Выберите папку для автосохранения"));
  EXPECT_EQ(prompts.log[1].text, QStringLiteral("/start"));
}
