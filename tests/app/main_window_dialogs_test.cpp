/*
 * Drives the window's dialog handlers end to end: the Settings dialog on OK and on Cancel, the
 * toolbar parameter inputs feeding the plan model, and both About boxes in each language. It also
 * covers the About fallback used when showing the rich-text box fails. The dialog is answered by a
 * step registered through when_settings_dialog_opens before open_settings is called, and messages
 * are read from the ScriptedPrompts log. The fixture deletes the settings file after the window is
 * gone, so every test starts from the defaults.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "app/main_window.h"
#include "dialog_support.h"
#include "gui/dialogs/settings_dialog.h"
#include "test_support.h"
#include "utils/light_theme.h"

using namespace karvel;

namespace {

// Narrows the generic helper to SettingsDialog; every step here ends by accepting or rejecting the
// dialog it is given.
void when_settings_dialog_opens(std::function<void(SettingsDialog&)> step) {
  karvel::testing::when_dialog_opens<SettingsDialog>(std::move(step));
}

// Prompts that fail to show the About boxes themselves.
class FailingRichTextPrompts : public ScriptedPrompts {
 public:
  // Throws only for the plain kind the About boxes use, so the window's fallback runs. Every other
  // kind is passed on and recorded, which is how the fallback's information message reaches the
  // log.
  void message(QWidget* parent, MessageKind kind, const QString& title, const QString& text) override {
    if (kind == MessageKind::plain) throw std::runtime_error("no rich text");
    ScriptedPrompts::message(parent, kind, title, text);
  }
};

class DialogHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override { window = std::make_unique<MainWindow>(&prompts); }
  // The path is read while the window still exists, and the file is removed after the window is
  // destroyed, so no saved settings carry into the next test.
  void TearDown() override {
    const QString settings = window->_settings_file_path;
    window.reset();
    QFile::remove(settings);
  }
  QByteArray settings_file() const { return karvel::testing::read_file(window->_settings_file_path); }

  // Scratch folder given to the dialog as the autosave path; QTemporaryDir deletes it with the
  // fixture.
  QTemporaryDir temp;
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
};

}  // namespace

// OK applies path, interval and language and restarts the autosave timer at interval minutes, so 7
// gives 420000 ms. It writes both values to the settings file, shows one 'Settings saved' message
// and retitles the interface. The dialog must show light although the window is dark, and the
// language change must not mark the project dirty.
TEST_F(DialogHandlersTest, SettingsOkStoresRestartsSavesConfirmsAndRetitles) {
  window->autosave_interval = 5;
  window->autosave_timer->start(60 * 1000);
  bool shown_light = false;
  window->is_dark_theme = true;
  when_settings_dialog_opens([&](SettingsDialog& d) {
    // Captured inside the step because the dialog only exists while it is open.
    shown_light = d.styleSheet() == STYLESHEET_DIALOG && d.palette().color(QPalette::Window) == QColor(240, 240, 240);
    EXPECT_EQ(d.interval_input->value(), 5);
    d.path_input->setText(temp.path());
    d.interval_input->setValue(7);
    d.language_combo->setCurrentText(kLanguageEn);
    d.accept_dialog();
  });
  window->open_settings();

  EXPECT_TRUE(shown_light);
  EXPECT_EQ(window->autosave_path, temp.path());
  EXPECT_EQ(window->autosave_interval, 7);
  EXPECT_EQ(window->language, kLanguageEn);
  EXPECT_EQ(window->autosave_timer->interval(), 7 * 60 * 1000);
  EXPECT_TRUE(window->autosave_timer->isActive());
  const QString file = QString::fromUtf8(settings_file());
  EXPECT_TRUE(file.contains(QStringLiteral("\"autosave_interval\": 7")));
  EXPECT_TRUE(file.contains(QStringLiteral("\"language\": \"English\"")));
  ASSERT_EQ(prompts.log.size(), 1u);
  EXPECT_EQ(prompts.log[0].kind, QStringLiteral("information"));
  EXPECT_EQ(prompts.log[0].title, QStringLiteral("Settings"));
  EXPECT_EQ(prompts.log[0].text, QStringLiteral("Settings saved"));
  EXPECT_EQ(window->file_menu->title(), QStringLiteral("File"));
  EXPECT_EQ(window->lang_code_label->text(), QStringLiteral("EN"));
  EXPECT_FALSE(window->model.project_dirty);
}

// OK with nothing changed still takes effect: the file, removed beforehand, is written again, one
// confirmation appears, and the timer restarts from the full interval instead of firing.
TEST_F(DialogHandlersTest, SettingsOkWithoutChangesStillRestartsAndSaves) {
  window->autosave_path = temp.path();
  QFile::remove(window->_settings_file_path);
  window->autosave_timer->start(10);  // about to fire: OK must start the countdown afresh
  when_settings_dialog_opens([](SettingsDialog& d) { d.accept_dialog(); });
  window->open_settings();
  // More than a minute remaining proves a restart, since the 10 ms timer alone would have under 10
  // ms left.
  EXPECT_GT(window->autosave_timer->remainingTime(), 60 * 1000);
  EXPECT_FALSE(settings_file().isEmpty());
  EXPECT_EQ(prompts.of_kind("information").size(), 1u);
}

// Cancel after editing discards the edits. The interval stays at its default 5 and the language at
// Russian, the file is byte-for-byte unchanged and no message appears. The timer is not restarted,
// so its remaining time can only have gone down.
TEST_F(DialogHandlersTest, SettingsCancelChangesNothing) {
  window->autosave_path = temp.path();
  // Saved first so there is a file to compare against.
  window->save_settings();
  const QByteArray before = settings_file();
  const int remaining_before = window->autosave_timer->remainingTime();
  when_settings_dialog_opens([](SettingsDialog& d) {
    d.interval_input->setValue(42);
    d.language_combo->setCurrentText(kLanguageZh);
    d.reject();
  });
  window->open_settings();
  EXPECT_EQ(window->autosave_interval, 5);
  EXPECT_EQ(window->language, kLanguageRu);
  EXPECT_EQ(settings_file(), before);
  EXPECT_LE(window->autosave_timer->remainingTime(), remaining_before);
  EXPECT_TRUE(prompts.log.empty());
}

// Each text change updates the model field at once, but a change to blank text keeps the previous
// value. Backspacing 1000 four times leaves '1', the last non-blank text, while deleting the whole
// selection in one step keeps '1000'. The table shows text is trimmed (' 0.25 ' becomes '0.25')
// but not checked for being a number, and none of these edits marks the project dirty.
TEST_F(DialogHandlersTest, ParameterInputsKeepTheLastNonBlankText) {
  QLineEdit* scale = window->scale_input;
  ASSERT_NE(scale, nullptr);
  scale->setText(QStringLiteral("1000"));
  // end(false) puts the cursor at the end without selecting, so each backspace removes one
  // character from the right.
  scale->end(false);
  for (int i = 0; i < 4; ++i) scale->backspace();
  EXPECT_EQ(window->model.survey_scale, QStringLiteral("1"));

  scale->setText(QStringLiteral("1000"));
  scale->selectAll();
  scale->del();
  EXPECT_EQ(window->model.survey_scale, QStringLiteral("1000"));

  const struct {
    QLineEdit* input;
    QString typed;
    // A pointer to member lets one table check different PlanModel fields.
    QString PlanModel::*field;
    QString stored;
  } cases[] = {{window->scale_input, QStringLiteral("abc"), &PlanModel::survey_scale, QStringLiteral("abc")},
               {window->height_input, QStringLiteral(" 0.25 "), &PlanModel::contour_height, QStringLiteral("0.25")},
               {window->height_input, QStringLiteral("   "), &PlanModel::contour_height, QStringLiteral("0.25")},
               {window->step_input, QStringLiteral("2,5"), &PlanModel::thick_contour_step, QStringLiteral("2,5")}};
  for (const auto& c : cases) {
    c.input->setText(c.typed);
    EXPECT_EQ(window->model.*c.field, c.stored) << c.typed.toStdString();
  }
  EXPECT_FALSE(window->model.project_dirty);
  // Whoever needs the number falls back on the default.
  EXPECT_EQ(window->model.survey_scale_value(), 1000.0);
}

// Each language gets its own titles and body text. The description must have ten '<br><br>'
// separators, that is eleven sections. The help text carries fixed inline colour and font styling
// in every language.
TEST_F(DialogHandlersTest, AboutBoxesInEachLanguage) {
  const struct {
    QString language;
    const char* description_title;
    const char* description_start;
    const char* help_title;
    const char* version_line;
  } cases[] = {
      {kLanguageRu, "Описание", "<b>Karvel</b> — инструмент для создания TIN\u2011поверхностей", "Справка",
       "Топографический редактор - версия 2.01<br>Дата: 07.09.2025"},
      {kLanguageEn, "Description", "<b>Karvel</b> — a tool for creating TIN surfaces", "Help",
       "Topographic editor - version 2.01<br>Date: 07.09.2025"},
      {kLanguageZh, "說明", "<b>Karvel</b>——用於創建 TIN 表面與製圖。<br><br><b>項目：</b><br>", "幫助",
       "地形編輯器 - 版本 2.01<br>日期：07.09.2025"},
  };
  for (const auto& c : cases) {
    // Cleared on each round so indices 0 and 1 are this round's description and help.
    prompts.log.clear();
    window->language = c.language;
    window->show_about_description();
    window->show_about_help();
    ASSERT_EQ(prompts.log.size(), 2u);
    const PromptRecord& description = prompts.log[0];
    const PromptRecord& help = prompts.log[1];
    EXPECT_EQ(description.kind, QStringLiteral("plain"));
    EXPECT_EQ(description.title, QString::fromUtf8(c.description_title));
    EXPECT_TRUE(description.text.startsWith(QString::fromUtf8(c.description_start))) << description.text.toStdString();
    EXPECT_EQ(description.text.count(QStringLiteral("<br><br>")), 10);  // eleven sections
    EXPECT_EQ(help.kind, QStringLiteral("plain"));
    EXPECT_EQ(help.title, QString::fromUtf8(c.help_title));
    EXPECT_TRUE(help.text.contains(QStringLiteral("<span style=\"color:#000000;\">Karvel - Pelomir</span>")));
    EXPECT_TRUE(help.text.contains(QString::fromUtf8(c.version_line))) << help.text.toStdString();
    EXPECT_TRUE(help.text.contains(QStringLiteral("color:#2e7d32;")));
    EXPECT_TRUE(help.text.contains(QStringLiteral("font-family: Arial, Helvetica, sans-serif; font-size: 10pt;")));
  }
  // Rich text: "&" of a heading is written as an entity.
  window->language = kLanguageEn;
  // In the rich text a literal ampersand in a heading is written as the &amp; entity.
  window->show_about_description();
  EXPECT_TRUE(prompts.log.back().text.contains(QStringLiteral("<b>Save &amp; Export:</b><br>project (JSON)")));
}

// When the plain box throws, each About box falls back to an information message in a fixed
// language, not the interface's. With Chinese chosen, the description fallback is in Russian and
// the help fallback in English.
TEST_F(DialogHandlersTest, AboutFallbacksKeepTheirOwnLanguage) {
  FailingRichTextPrompts failing;
  window->set_prompts(&failing);
  window->language = kLanguageZh;
  window->show_about_description();
  window->show_about_help();
  ASSERT_EQ(failing.log.size(), 2u);
  EXPECT_EQ(failing.log[0].kind, QStringLiteral("information"));
  EXPECT_EQ(failing.log[0].title, QStringLiteral("Описание"));
  EXPECT_EQ(failing.log[0].text, QStringLiteral("Краткое описание недоступно."));
  EXPECT_EQ(failing.log[1].title, QStringLiteral("Help"));
  EXPECT_EQ(failing.log[1].text, QStringLiteral("Help is not available."));
  // Points the window back at the fixture's prompts before the local FailingRichTextPrompts is
  // destroyed, so the window never keeps a pointer to it.
  window->set_prompts(&prompts);
}
