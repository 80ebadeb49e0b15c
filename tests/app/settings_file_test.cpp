/*
 * Checks where the main window finds, reads, repairs and writes its JSON settings file: beside the
 * program first, then a per-user folder, then the working folder. The fixture removes all three
 * candidate files before and after each test and restores the executable folder, so each test
 * starts from nothing and leaves nothing behind. start() builds a fresh MainWindow each time, so
 * calling it again acts as a restart that reads whatever the previous window saved. Settings are
 * written by hand as raw JSON text, which reaches cases the program itself would not write.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/main_window.h"
#include "core/app_paths.h"
#include "core/json_text.h"
#include "test_support.h"

using namespace karvel;
using karvel::testing::read_file;

namespace {

// The one file name shared by all three candidate locations; only the folder differs.
const QString kName = QStringLiteral("karvel_settings.json");

// The per-user candidate sits in a Karvel subfolder of the user data folder, not directly in it.
QString per_user_file() {
  return QDir(AppPaths::user_data_dir()).filePath(QStringLiteral("Karvel/") + kName);
}
// The working-folder candidate, which is expected to lose to the per-user file when both exist.
QString working_file() {
  return QDir(AppPaths::working_dir()).filePath(kName);
}

// Missing parent folders are created first, so a per-user path works on a clean machine. Truncate
// makes a shorter text fully replace a longer one, which the loops that rewrite the same file rely
// on.
void write_text(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // A failed ASSERT in a void helper ends only this helper, not the calling test, which then runs
  // on with whatever file was there.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
}

// Parses what the program saved, so tests compare values rather than exact formatting.
Json read_json(const QString& path) {
  return parse_json_text(read_file(path).toStdString());
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The executable folder is saved before anything else, because one test points it elsewhere
    // and TearDown must put it back.
    saved_executable_dir_ = AppPaths::executable_dir();
    for (const QString& f : {program_file(), per_user_file(), working_file()}) QFile::remove(f);
  }
  void TearDown() override {
    // The window is destroyed before the files are removed. The executable folder is restored
    // before program_file() is evaluated, so the removal targets the usual folder even after a
    // test changed it.
    window.reset();
    AppPaths::set_executable_dir(saved_executable_dir_);
    for (const QString& f : {program_file(), per_user_file(), working_file()}) QFile::remove(f);
  }
  // Computed on each call from the current executable folder, so it follows set_executable_dir.
  QString program_file() const { return QDir(AppPaths::executable_dir()).filePath(kName); }
  // The expected fallback autosave folder: AutoSave inside the downloads folder.
  QString default_autosave() const { return QDir(AppPaths::downloads_dir()).filePath(QStringLiteral("AutoSave")); }
  // make_unique builds the new window before the assignment destroys the old one. Each call
  // therefore acts as a fresh program start that reads the files as they are now.
  MainWindow& start() {
    window = std::make_unique<MainWindow>(&prompts);
    return *window;
  }
  // A settings file beside the program holding `global` as its global section.
  void write_global(const std::string& global, const std::string& rest = R"("application": {"dark_theme": true})") {
    // Example: write_global(R"({"_customized": true})") writes {"application": {"dark_theme":
    // true}, "global_settings": {"_customized": true}}. The dark-theme default shows whether a bad
    // global section still lets the application section be read.
    write_text(program_file(), QByteArray::fromStdString("{" + rest + ", \"global_settings\": " + global + "}"));
  }

  // Scripted answers plus a log of the prompts the window raised; tests check that the log stays
  // empty where damage must be handled silently.
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  QString saved_executable_dir_;
};

}  // namespace

// With no file anywhere, the window writes the full defaults beside the program, in exactly this
// text and indentation, and writes nothing to the per-user folder.
TEST_F(SettingsFileTest, FirstStartWritesTheDefaultsBesideTheProgram) {
  start();
  ASSERT_TRUE(QFileInfo(program_file()).isFile());
  EXPECT_EQ(window->_settings_file_path, program_file());
  const QString expected = QStringLiteral(
                               "{\n"
                               "    \"application\": {\n"
                               "        \"dark_theme\": false\n"
                               "    },\n"
                               "    \"global_settings\": {\n"
                               "        \"autosave_path\": \"%1\",\n"
                               "        \"autosave_interval\": 5,\n"
                               "        \"language\": \"Русский\",\n"
                               "        \"_customized\": true\n"
                               "    },\n"
                               "    \"ui\": {}\n"
                               "}")
                               .arg(default_autosave());
  EXPECT_EQ(QString::fromUtf8(read_file(program_file())), expected);
  // The file written with defaults carries _customized true, so the normal cursor size of 24
  // applies rather than the 50 given to a file that is not yet customized.
  EXPECT_EQ(window->cross_cursor_size, 24);
  EXPECT_FALSE(QFileInfo::exists(per_user_file()));
}

TEST_F(SettingsFileTest, UnwritableProgramFolderFallsBackToThePerUserFolder) {
  // Running as root, a folder is made unwritable by a file standing where it would be.
  const QString blocker = QDir(AppPaths::working_dir()).filePath(QStringLiteral("blocker"));
  write_text(blocker, "not a folder");
  AppPaths::set_executable_dir(QDir(blocker).filePath(QStringLiteral("program")));

  start();
  EXPECT_EQ(window->_settings_file_path, per_user_file());
  ASSERT_TRUE(QFileInfo(per_user_file()).isFile());

  // Changing the language and restarting proves that the per-user file is both written and read
  // back, not merely created.
  window->language = kLanguageEn;
  window->save_settings();
  start();  // the next start finds the file in the per-user folder
  EXPECT_EQ(window->_settings_file_path, per_user_file());
  EXPECT_EQ(window->language, kLanguageEn);
  // The blocker lives in the working folder, which the fixture does not clean, so the test removes
  // it itself.
  QFile::remove(blocker);
}

TEST_F(SettingsFileTest, ThePerUserFileWinsOverTheWorkingFolder) {
  // The two files name different languages, which shows which location was read.
  write_text(per_user_file(), R"({"global_settings": {"language": "English", "_customized": true}})");
  write_text(working_file(), R"({"global_settings": {"language": "中國人", "_customized": true}})");
  start();
  EXPECT_EQ(window->_settings_file_path, per_user_file());
  EXPECT_EQ(window->language, kLanguageEn);
}

TEST_F(SettingsFileTest, ValuesOfTheWrongKindFallBackToTheirDefaults) {
  const QString autosave = default_autosave();
  // Each case gives a global section and the interval, language and autosave path expected after
  // loading it. Intervals 0 and -3 give 1 and 600 gives 60, so the range is 1 to 60; 12.5 is cut
  // down to 12. A string, null, boolean or NaN gives the default of 5.
  const struct {
    const char* global;
    int interval;
    QString language;
    QString path;
  } cases[] = {
      {R"({"autosave_interval": 0, "_customized": true})", 1, kLanguageRu, autosave},
      {R"({"autosave_interval": -3, "_customized": true})", 1, kLanguageRu, autosave},
      {R"({"autosave_interval": 600, "_customized": true})", 60, kLanguageRu, autosave},
      {R"({"autosave_interval": 12.5, "_customized": true})", 12, kLanguageRu, autosave},
      {R"({"autosave_interval": "10", "_customized": true})", 5, kLanguageRu, autosave},
      {R"({"autosave_interval": null, "_customized": true})", 5, kLanguageRu, autosave},
      {R"({"autosave_interval": true, "_customized": true})", 5, kLanguageRu, autosave},
      {R"({"autosave_interval": NaN, "_customized": true})", 5, kLanguageRu, autosave},
      {R"({"autosave_interval": 15, "language": "English", "_customized": true})", 15, kLanguageEn, autosave},
      {R"({"language": "Klingon", "_customized": true})", 5, kLanguageRu, autosave},
      {R"({"language": 2, "_customized": true})", 5, kLanguageRu, autosave},
      {R"({"autosave_path": "/srv/auto", "_customized": true})", 5, kLanguageRu, QStringLiteral("/srv/auto")},
      {R"({"autosave_path": 12, "_customized": true})", 5, kLanguageRu, autosave},
      {R"({"autosave_path": null, "_customized": true})", 5, kLanguageRu, autosave},
      {R"({"autosave_path": "AutoSave", "_customized": true})", 5, kLanguageRu, autosave},
      {R"({"autosave_path": " autosave ", "_customized": true})", 5, kLanguageRu, autosave},
      {R"({"autosave_path": "", "_customized": true})", 5, kLanguageRu, autosave},
  };
  // The only path kept here is the absolute /srv/auto. A number, null, empty string, bare relative
  // name or blank-padded name gives the default folder. Every case also expects the dark theme
  // from write_global's application section, showing that a bad global value does not spoil the
  // rest of the file.
  for (const auto& c : cases) {
    write_global(c.global);
    start();
    EXPECT_EQ(window->autosave_interval, c.interval) << c.global;
    EXPECT_EQ(window->language, c.language) << c.global;
    EXPECT_EQ(window->autosave_path, c.path) << c.global;
    EXPECT_TRUE(window->is_dark_theme) << c.global;
  }
  // A theme given as a string or as the number 1, rather than a JSON boolean, does not count as
  // dark.
  for (const char* theme : {R"("application": {"dark_theme": "yes"})", R"("application": {"dark_theme": 1})"}) {
    write_global(R"({"_customized": true})", theme);
    start();
    EXPECT_FALSE(window->is_dark_theme) << theme;
  }
}

TEST_F(SettingsFileTest, AFileNotYetCustomizedKeepsOnlyThemeAndToolbars) {
  // A _customized flag that is absent, false, 0, empty string, empty array or null is not true.
  // The stored language, interval and path then give way to the defaults, while the theme is kept
  // and the cursor size is 50.
  for (const char* flag : {"", R"(, "_customized": false)", R"(, "_customized": 0)", R"(, "_customized": "")",
                           R"(, "_customized": [])", R"(, "_customized": null)"}) {
    // The flag text is spliced in before the global section's closing brace, so the empty-string
    // case leaves the flag out entirely.
    write_text(program_file(), QByteArray("{\"application\": {\"dark_theme\": true}, \"global_settings\": "
                                          "{\"autosave_path\": \"/srv/auto\", \"autosave_interval\": 30, "
                                          "\"language\": \"English\"") +
                                   flag + "}, \"ui\": {\"toolbar_blocks_state\": \"not a layout\"}}");
    start();
    EXPECT_EQ(window->language, kLanguageRu) << flag;
    EXPECT_EQ(window->autosave_interval, 5) << flag;
    EXPECT_EQ(window->autosave_path, default_autosave()) << flag;
    EXPECT_EQ(window->cross_cursor_size, 50) << flag;
    EXPECT_TRUE(window->is_dark_theme) << flag;
  }
  // The save marks the file as this program's own; the next start uses the normal cursor.
  window->save_settings();
  // The save writes _customized as a real JSON boolean true.
  EXPECT_TRUE(read_json(program_file())["global_settings"]["_customized"].get<bool>());
  start();
  EXPECT_EQ(window->cross_cursor_size, 24);
}

TEST_F(SettingsFileTest, ADamagedFileIsReportedOnceAndRewrittenByTheNextSave) {
  // Unparsable text, an application section of the wrong shape, and a top-level array are each
  // expected to give one stdout line with the error prefix. They also give defaults in memory, no
  // prompt, and a file left untouched.
  for (const char* text : {"{not json", R"({"application": [1, 2]})", "[]"}) {
    write_text(program_file(), text);
    ::testing::internal::CaptureStdout();
    start();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // rfind from position 0 can only match at the start, so this checks that the output begins
    // with the prefix.
    EXPECT_EQ(out.rfind("Error loading settings: ", 0), 0u) << out;
    // Exactly one newline means the error is printed once, not repeated.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(window->language, kLanguageRu);
    EXPECT_FALSE(window->is_dark_theme);
    EXPECT_EQ(read_file(program_file()), QByteArray(text));  // left as it was until a save
    EXPECT_TRUE(prompts.log.empty());
  }
  // Only a save replaces the damaged text, here with the defaults in force.
  window->save_settings();
  EXPECT_EQ(read_json(program_file())["global_settings"]["language"], "Русский");
}

// After the file vanishes while the window runs, a save must write every section, including the
// current toolbar layout, not only the changed theme.
TEST_F(SettingsFileTest, AFileDeletedWhileRunningIsRecreatedWhole) {
  start();
  window->show();
  QFile::remove(program_file());
  window->is_dark_theme = true;
  window->save_settings();
  const Json saved = read_json(program_file());
  EXPECT_TRUE(saved["application"]["dark_theme"].get<bool>());
  ASSERT_TRUE(saved.contains("ui"));
  // The window was shown before saving, and the stored toolbar state is expected to be non-empty
  // and equal to _pending_toolbar_state.
  EXPECT_FALSE(saved["ui"]["toolbar_blocks_state"].get<std::string>().empty());
  EXPECT_EQ(QString::fromStdString(saved["ui"]["toolbar_blocks_state"].get<std::string>()),
            window->_pending_toolbar_state);
}

// Two toolbars are moved to other docking areas, saved and restarted to check that they come back
// there. An empty _pending_toolbar_state after start shows the stored layout was applied.
TEST_F(SettingsFileTest, ToolbarArrangementSurvivesARestart) {
  start();
  auto* symbols = window->findChild<QToolBar*>(QStringLiteral("toolbar_block_symbols"));
  auto* cogo = window->findChild<QToolBar*>(QStringLiteral("toolbar_block_cogo_tools"));
  ASSERT_TRUE(symbols && cogo);
  window->addToolBar(Qt::RightToolBarArea, symbols);
  window->addToolBar(Qt::TopToolBarArea, cogo);
  window->save_settings();

  start();
  EXPECT_EQ(window->toolBarArea(window->findChild<QToolBar*>(QStringLiteral("toolbar_block_symbols"))),
            Qt::RightToolBarArea);
  EXPECT_EQ(window->toolBarArea(window->findChild<QToolBar*>(QStringLiteral("toolbar_block_cogo_tools"))),
            Qt::TopToolBarArea);
  EXPECT_TRUE(window->_pending_toolbar_state.isEmpty());  // applied

  // Moving blocks without a save leaves the file as it was.
  window->addToolBar(Qt::LeftToolBarArea, window->findChild<QToolBar*>(QStringLiteral("toolbar_block_symbols")));
  // Restarting without a save reads the file from the earlier save, so the symbols toolbar is back
  // on the right.
  start();
  EXPECT_EQ(window->toolBarArea(window->findChild<QToolBar*>(QStringLiteral("toolbar_block_symbols"))),
            Qt::RightToolBarArea);
}

TEST_F(SettingsFileTest, ADamagedArrangementGivesTheDefaultOneSilently) {
  // Toolbar states that are not base64, or that do not restore a layout, must give the default
  // docking areas without any prompt.
  for (const char* state : {"not base64 at all!", "AAAA", "aGVsbG8="}) {
    write_global(R"({"_customized": true})", std::string(R"("ui": {"toolbar_blocks_state": ")") + state + "\"}");
    start();
    EXPECT_EQ(window->toolBarArea(window->findChild<QToolBar*>(QStringLiteral("toolbar_block_drawing_tools"))),
              Qt::LeftToolBarArea)
        << state;
    EXPECT_EQ(window->toolBarArea(window->findChild<QToolBar*>(QStringLiteral("toolbar_block_utility"))),
              Qt::TopToolBarArea)
        << state;
    EXPECT_TRUE(prompts.log.empty());
  }
}

// An existing project folder is returned as is. Once it is deleted, the result falls back to a
// Project folder under the program folder, and that folder is expected to exist afterwards.
TEST_F(SettingsFileTest, StartFolderFallsBackToTheProgramsProjectFolder) {
  start();
  const QString gone = QDir(AppPaths::working_dir()).filePath(QStringLiteral("gone"));
  QDir().mkpath(gone);
  window->model.project_folder = gone;
  EXPECT_EQ(window->get_initial_directory(), gone);
  QDir(gone).removeRecursively();
  EXPECT_EQ(window->get_initial_directory(), QDir(AppPaths::program_dir()).filePath(QStringLiteral("Project")));
  EXPECT_TRUE(QFileInfo(QDir(AppPaths::program_dir()).filePath(QStringLiteral("Project"))).isDir());
}
