// File > Save DXF in Russian: the busy window's texts in the writer's order,
// and the success box under the busy window's title, not the file dialog's.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "app/main_window.h"
#include "test_support.h"

using namespace karvel;

namespace {

TEST(SaveDxfProgress, TheBusyWindowNamesEachStepAndTheBoxTheSave) {
  QTemporaryDir dir;
  ScriptedPrompts prompts;
  // The window is held by pointer so it can be destroyed at the end, before its settings file is
  // removed.
  auto window = std::make_unique<MainWindow>(&prompts);
  // Autosave goes into the temporary folder, which is deleted along with it.
  window->autosave_path = dir.filePath(QStringLiteral("autosave"));
  window->language = QStringLiteral("Русский");
  PlanModel& m = window->model;
  m.project_name = QStringLiteral("plan");
  m.project_folder = dir.path();
  // One point gives the export something to write.
  m.points.push_back(m.new_point(QStringLiteral("1"), 10.0, 20.0, 5.0));
  window->update_menu_state();

  // Every time the busy window lets events through, note its text.
  QStringList labels;
  // A zero interval makes the timer fire on each pass of the event loop, so it samples the busy
  // window whenever the save lets events through.
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QProgressDialog* busy : window->findChildren<QProgressDialog*>()) {
      // A label is recorded only when it differs from the last one seen, so many ticks on one step
      // give one entry: ticks showing A, A, B yield A, B.
      if (busy->isVisible() && (labels.isEmpty() || labels.back() != busy->labelText()))
        labels.push_back(busy->labelText());
    }
  });
  watch.start();
  const QString path = dir.filePath(QStringLiteral("plan.dxf"));
  prompts.files.push_back(path);
  prompts.selected_filters.push_back(QStringLiteral("DXF файлы 2010 (*.dxf)"));
  // The trigger returns after the whole save, with the file dialog answered from the queued path
  // and the Russian 2010 filter.
  window->action(QStringLiteral("file.save_dxf"))->trigger();
  watch.stop();

  const QStringList steps{QStringLiteral("Сохранение DXF..."),
                          QStringLiteral("Инициализация DXF..."),
                          QStringLiteral("Экспорт горизонталей..."),
                          QStringLiteral("Экспорт заливок..."),
                          QStringLiteral("Экспорт линий и текстов..."),
                          QStringLiteral("Экспорт треугольников TIN..."),
                          QStringLiteral("Экспорт контуров поверхности..."),
                          QStringLiteral("Экспорт точек..."),
                          QStringLiteral("Сохранение файла...")};
  // Compared as one joined string, so a mismatch prints both sequences whole and in order.
  EXPECT_EQ(labels.join(QLatin1Char('\n')).toStdString(), steps.join(QLatin1Char('\n')).toStdString());
  const auto dialogs = prompts.of_kind(QStringLiteral("save_file"));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title.toStdString(), "Сохранить DXF");
  const auto info = prompts.of_kind(QStringLiteral("information"));
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].title.toStdString(), "Сохранение DXF");
  EXPECT_EQ(info[0].text, QStringLiteral("Файл успешно сохранён:\n") + path);
  EXPECT_TRUE(QFile::exists(path));

  // The settings path is read before reset because the window is gone afterwards; the file is
  // removed once the window is destroyed.
  const QString settings = window->_settings_file_path;
  window.reset();
  QFile::remove(settings);
}

}  // namespace
