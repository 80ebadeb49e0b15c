// File > Export KML only tells the user that the export will come later: one
// information box in the interface language, no file anywhere, nothing
// changed in the project.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include "app/main_window.h"
#include "test_support.h"

using namespace karvel;

namespace {

// Every file under `folder` with its size.
QStringList files_under(const QString& folder) {
  QStringList found;
  // Lists files recursively, hidden and system ones included, so a stray dotfile written by the
  // export would also show up.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    // Each entry is the path plus the size, so a file rewritten with a different size counts as a
    // change, not only files that are added or removed.
    found << it.filePath() + QLatin1Char(' ') + QString::number(it.fileInfo().size());
  }
  // Iteration order is not fixed, so sorting lets two snapshots be compared with plain equality.
  found.sort();
  return found;
}

// One expected box: the language constant to switch to, and the title and text as UTF-8 literals
// that are converted with fromUtf8 when compared.
struct KmlBox {
  const QString& language;
  const char* title;
  const char* text;
};

const KmlBox kBoxes[] = {
    {kLanguageRu, "Экспорт KML", "Функция экспорта KML будет реализована в будущем."},
    {kLanguageEn, "Export KML", "KML export functionality will be implemented in the future."},
    {kLanguageZh, "導出 KML", "KML 導出功能將在未來實現。"},
};

}  // namespace

TEST(ExportKmlEntry, ShowsItsBoxInEachLanguageAndWritesNothing) {
  ScriptedPrompts prompts;
  MainWindow window(&prompts);
  QAction* entry = window.action(QStringLiteral("file.export_kml"));
  ASSERT_NE(entry, nullptr);
  // Menu enablement is checked only after update_menu_state has run, here with no project named
  // yet.
  window.update_menu_state();
  EXPECT_FALSE(entry->isEnabled());  // no project open

  QTemporaryDir project;
  window.model.project_name = QStringLiteral("Site");
  window.model.project_folder = project.path();
  Point* a = window.model.new_point(QStringLiteral("1"), 5400000.0, 300000.0, 10.0);
  Point* b = window.model.new_point(QStringLiteral("2"), 5400010.0, 300000.0, 11.0);
  Point* c = window.model.new_point(QStringLiteral("3"), 5400000.0, 300010.0, 12.0);
  window.model.points = {a, b, c};
  window.model.tin_triangles.emplace_back(a, b, c);
  // With a name, a folder, three points and one triangle the entry must turn on, since trigger
  // does nothing on a disabled action.
  window.update_menu_state();
  ASSERT_TRUE(entry->isEnabled());

  // Snapshots are taken before any trigger; the working directory is included because a relative
  // path would land there.
  const QStringList project_files = files_under(project.path());
  const QStringList working_files = files_under(QDir::currentPath());
  for (const KmlBox& box : kBoxes) {
    window.language = box.language;
    // The language is applied before triggering, so the handler builds its box in that language.
    window.update_ui_language();
    // The log is cleared for each language, so the size check sees only this trigger's prompts.
    prompts.log.clear();
    entry->trigger();
    ASSERT_EQ(prompts.log.size(), 1u) << box.title;
    EXPECT_EQ(prompts.log[0].kind, QStringLiteral("information"));
    EXPECT_EQ(prompts.log[0].title, QString::fromUtf8(box.title));
    EXPECT_EQ(prompts.log[0].text, QString::fromUtf8(box.text));
  }
  // Checked after all three triggers: no file added, removed or resized, the project not marked
  // dirty and the triangle still there.
  EXPECT_EQ(files_under(project.path()), project_files);
  EXPECT_EQ(files_under(QDir::currentPath()), working_files);
  EXPECT_FALSE(window.model.project_dirty);
  EXPECT_EQ(window.model.tin_triangles.size(), 1u);
}
