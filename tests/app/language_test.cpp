/*
 * Checks how the main window picks, cycles and applies its interface language. It covers choosing
 * text and a two-letter code from a language name, stepping English, Chinese, Russian and saving
 * each step to the settings file, and marking only an open project changed. It also covers
 * retitling menus, toolbar, inputs and status bar, naming commands for the undo entry, and Qt's
 * own dialog buttons. Each test gets a fresh MainWindow from the fixture. The test then sets
 * `language` directly or calls cycle_language or update_ui_language, and reads the widgets back.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include "app/main_window.h"
#include "core/json_text.h"
#include "test_support.h"

using namespace karvel;

namespace {

// Each test gets a new window wired to ScriptedPrompts, so anything the window reports lands in
// the prompts object the tests can inspect; the window is destroyed with the fixture.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override { window = std::make_unique<MainWindow>(&prompts); }
  // A real name and an existing folder are what the other tests treat as an open project; the name
  // 'Site' then appears at the end of the window title.
  void open_project() {
    window->model.project_name = QStringLiteral("Site");
    window->model.project_folder = QDir::currentPath();
  }
  // Scans toolbar_buttons, which pairs each action with its command id, and matches the icon key
  // of that id's command row. It returns nullptr when no row uses the key, so callers that
  // dereference the result rely on the key existing.
  QAction* toolbar_action(const QString& icon_key) const {
    for (const auto& [action, id] : window->toolbar_buttons)
      if (window->commands().row(id)->icon == icon_key) return action;
    return nullptr;
  }
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
};

}  // namespace

// Russian is the fallback: the empty name and an unknown one such as 'Deutsch' both give ru/RU.
// Surrounding spaces are ignored (' English ' counts as English), and a language named in another
// language is still recognised.
TEST_F(LanguageTest, LanguageNamesChooseTextAndCode) {
  const struct {
    const char* name;
    const char* text;
    const char* code;
  } cases[] = {
      {"Русский", "ru", "RU"}, {"Russian", "ru", "RU"},    {"", "ru", "RU"},
      {"English", "en", "EN"}, {"  English ", "en", "EN"}, {"Английский", "en", "EN"},
      {"中國人", "zh", "ZH"},  {"Китайский", "zh", "ZH"},  {"Deutsch", "ru", "RU"},
  };
  for (const auto& c : cases) {
    window->language = QString::fromUtf8(c.name);
    // _tr returns one of its three arguments, so comparing against the literal argument shows
    // which branch was chosen.
    EXPECT_EQ(window->_tr("ru", "en", "zh"), QString::fromUtf8(c.text)) << c.name;
    EXPECT_EQ(window->_lang_code(), QString::fromUtf8(c.code)) << c.name;
  }
}

// From the default Russian, three cycles go English, Chinese, then back to Russian. After each
// step the code label and the settings file must already show the new language, so cycle_language
// has written the file by the time it returns.
TEST_F(LanguageTest, CyclingGoesForwardAndSavesEachStep) {
  const QString expected[] = {kLanguageEn, kLanguageZh, kLanguageRu};
  const QString codes[] = {QStringLiteral("EN"), QStringLiteral("ZH"), QStringLiteral("RU")};
  for (int i = 0; i < 3; ++i) {
    window->cycle_language();
    EXPECT_EQ(window->language, expected[i]);
    EXPECT_EQ(window->lang_code_label->text(), codes[i]);
    // Parses the whole settings file and reads the value under global_settings.language.
    const Json saved = parse_json_text(karvel::testing::read_file(window->_settings_file_path).toStdString());
    EXPECT_EQ(QString::fromStdString(saved["global_settings"]["language"].get<std::string>()), expected[i]);
  }
  window->language = QStringLiteral("Russian");  // not one of the three names: counts as the first
  window->cycle_language();
  EXPECT_EQ(window->language, kLanguageEn);
}

// With the kNoProjectName placeholder, cycling leaves the dirty flag false and the title without a
// project part. After open_project the same call sets the flag and appends ' - Site' to the title.
TEST_F(LanguageTest, CyclingMarksOnlyAnOpenProjectChanged) {
  window->model.project_name = kNoProjectName;
  window->model.project_folder = QDir::currentPath();
  window->cycle_language();
  EXPECT_FALSE(window->model.project_dirty);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Karvel - Pelomir v.2.02"));

  open_project();
  window->cycle_language();
  EXPECT_TRUE(window->model.project_dirty);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Karvel - Pelomir v.2.02 - Site"));
}

// The typed scale and the coordinates are set first, so retitling can be shown to keep typed text
// and to rewrite the North/East prefixes. The coordinate labels are expected to read zeros after
// retitling. no_member is captured once, so each language must retitle that same existing entry in
// place.
TEST_F(LanguageTest, ReTitlingReachesMenusToolbarInputsAndStatusBar) {
  window->scale_input->setText(QStringLiteral("2000"));
  window->update_statusbar_coords(1.0, 2.0);
  QAction* no_member = window->menu(QStringLiteral("points"))->actions().last();
  const struct {
    const QString language;
    const char* file;
    const char* delete_in_contour;
    const char* reed;
    const char* zoom_window_tip;
    const char* scale_label;
    const char* north;
    const char* east;
  } cases[] = {
      {kLanguageEn, "File", "Delete in contour", "Reed", "Zoom to window selection", " Scale 1:", "North: 0.000",
       "East: 0.000"},
      {kLanguageZh, "文件", "在框內刪除", "蘆葦", "框選縮放", " 比例 1:", "北: 0.000", "東: 0.000"},
      {kLanguageRu, "Файл", "Удалить в контуре", "Заросли камыша, тростника", "Показать область в рамке",
       " М 1:", "Север: 0.000", "Восток: 0.000"},
  };
  for (const auto& c : cases) {
    window->language = c.language;
    window->update_ui_language();
    EXPECT_EQ(window->menu(QStringLiteral("file"))->title(), QString::fromUtf8(c.file));
    EXPECT_EQ(no_member->text(), QString::fromUtf8(c.delete_in_contour));
    EXPECT_EQ(window->action(QStringLiteral("symbols.reed"))->text(), QString::fromUtf8(c.reed));
    // Toolbar tooltips are retranslated together with menu texts; the button is found through its
    // command's icon key.
    EXPECT_EQ(toolbar_action("zoom_in_box")->toolTip(), QString::fromUtf8(c.zoom_window_tip));
    EXPECT_EQ(window->scale_label->text(), QString::fromUtf8(c.scale_label));
    EXPECT_EQ(window->nord_label->text(), QString::fromUtf8(c.north));
    EXPECT_EQ(window->east_label->text(), QString::fromUtf8(c.east));
    EXPECT_EQ(window->scale_input->text(), QStringLiteral("2000"));  // typed values stay
  }
}

// With English chosen, the menu bar must hold exactly these nine titles in this order. No menu
// entry, toolbar text or tooltip may keep a character from the Cyrillic block U+0400 to U+04FF,
// which catches any string left untranslated.
TEST_F(LanguageTest, EveryMenuIsTitledInEnglish) {
  window->language = kLanguageEn;
  window->update_ui_language();
  QStringList titles;
  for (QAction* a : window->menu_bar->actions()) titles << a->text();
  EXPECT_EQ(titles,
            QStringList({"File", "Points", "Surface", "CAD Tools", "Symbols", "Profile", "Map", "View", "About"}));
  // No entry anywhere keeps a Cyrillic text.
  const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
  // findChildren searches recursively, so menus nested below the bar are checked as well as the
  // top-level ones.
  for (QMenu* menu : window->menu_bar->findChildren<QMenu*>())
    for (QAction* a : menu->actions()) EXPECT_FALSE(a->text().contains(cyrillic)) << a->text().toStdString();
  for (const auto& [action, id] : window->toolbar_buttons) {
    EXPECT_FALSE(action->text().contains(cyrillic)) << id.toStdString();
    EXPECT_FALSE(action->toolTip().contains(cyrillic)) << id.toStdString();
  }
}

// Values are rounded to three decimals: 12.3456 shows 12.346, and -0.0004 shows -0.000 with its
// sign kept. A missing value on either axis blanks both labels to 0.000. The East label's width is
// the advance of 'East: 9999999.999' in its own font plus 10 pixels.
TEST_F(LanguageTest, StatusCoordinatesShowThreeDecimals) {
  window->update_statusbar_coords(12.3456, -0.0004);
  EXPECT_EQ(window->nord_label->text(), QStringLiteral("Север: 12.346"));
  EXPECT_EQ(window->east_label->text(), QStringLiteral("Восток: -0.000"));
  window->update_statusbar_coords(7654321.5, std::nullopt);  // one value alone shows zeros in both
  EXPECT_EQ(window->nord_label->text(), QStringLiteral("Север: 0.000"));
  EXPECT_EQ(window->east_label->text(), QStringLiteral("Восток: 0.000"));

  window->language = kLanguageEn;
  window->update_statusbar_coords(1.0, 2.0);
  EXPECT_EQ(window->east_label->width(),
            QFontMetrics(window->east_label->font()).horizontalAdvance(QStringLiteral("East: 9999999.999")) + 10);
}

// undo_phrase maps a command's Russian name and a Language to the undo entry text. English and
// Chinese give translations, and Russian gives the name in lower case. The ё and е spellings are
// both accepted. A name with no entry comes back unchanged even in English, and an empty name
// gives an empty string.
TEST_F(LanguageTest, CommandNamesForTheUndoEntry) {
  const struct {
    const QString language;
    const char* name;
    const char* phrase;
  } cases[] = {
      {kLanguageEn, "Показать в рамке", "zoom window"},
      {kLanguageZh, "Построить/Перестроить TIN-поверхность", "構建/重建 TIN 表面"},
      {kLanguageRu, "Удалить откос укреплённый", "удалить откос укреплённый"},
      {kLanguageRu, "Удалить откос укрепленный", "удалить откос укрепленный"},
      {kLanguageEn, "Создать откос укрепленный", "create fortified slope"},
      {kLanguageEn, "Лес", "Лес"},
  };
  for (const auto& c : cases) {
    window->language = c.language;
    // The language is passed explicitly, converted from the display name by language_from_name.
    EXPECT_EQ(window->commands().undo_phrase(QString::fromUtf8(c.name), language_from_name(c.language)),
              QString::fromUtf8(c.phrase))
        << c.name;
  }
  EXPECT_EQ(window->commands().undo_phrase(QString(), Language::en), QString());
}

// Standard QMessageBox button texts come from Qt's own translations, so they must follow the
// interface language from the first window onward and change on every cycle. Chinese is checked
// only through its Cancel text and by Yes no longer being English.
TEST_F(LanguageTest, QtsOwnButtonsSpeakTheInterfaceLanguageFromTheStartAndAfterEachChange) {
  // A new box is built for each reading, so the texts reflect the translation current at that
  // moment.
  const auto button_texts = [] {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    return QStringList{box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
                       box.button(QMessageBox::Cancel)->text()};
  };
  // The window starts in Russian.
  EXPECT_EQ(button_texts(), (QStringList{QStringLiteral("&Да"), QStringLiteral("&Нет"), QStringLiteral("Отмена")}));
  window->cycle_language();  // English
  EXPECT_EQ(button_texts(), (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No"), QStringLiteral("Cancel")}));
  window->cycle_language();  // Chinese, in traditional characters
  EXPECT_EQ(button_texts().last(), QStringLiteral("取消"));
  EXPECT_NE(button_texts().first(), QStringLiteral("&Yes"));
  // The third cycle wraps back to Russian.
  window->cycle_language();
  EXPECT_EQ(button_texts().last(), QStringLiteral("Отмена"));
}
