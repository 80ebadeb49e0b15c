/*
 * Tests for the PDF print entry, each starting from a main window with scripted prompts and a
 * named project in a temporary folder. Each test runs the "file.print_pdf" command and picks out
 * the settings dialog it newly showed among the top-level widgets. The tests check the dialog's
 * starting fields and the settings it reads back. They also press its create button and read the
 * recorded prompts and the output file to see what printing reported and wrote.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "app/main_window.h"
#include "core/prompts.h"
#include "gui/command_registry.h"
#include "pdf_print/ui/pdf_print_settings_dialog.h"
#include "surface/surface_fixtures.h"
#include "test_support.h"

using namespace karvel;

namespace {

class PrintPdfEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window gets the scripted prompts, so every message and file chooser it raises is logged
    // and answered from queued replies instead of blocking.
    window = std::make_unique<MainWindow>(&prompts);
    model().project_name = QStringLiteral("Участок");
    // Pointing the project folder at the temporary directory keeps any written PDF inside it.
    model().project_folder = dir.path();
  }
  void TearDown() override {
    // Dialogs still visible when a test ends are deleted here so they do not outlast the window
    // they were opened from.
    for (PdfPrintSettingsDialog* d : open_dialogs()) delete d;
  }
  PlanModel& model() { return window->model; }
  static std::vector<PdfPrintSettingsDialog*> open_dialogs() {
    std::vector<PdfPrintSettingsDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // Only visible dialogs count, so a hidden one is never taken for a dialog the entry just
      // opened.
      if (auto* d = qobject_cast<PdfPrintSettingsDialog*>(w); d && d->isVisible()) out.push_back(d);
    }
    return out;
  }
  // The window the entry opened, or null.
  PdfPrintSettingsDialog* open() {
    // The snapshot taken before the run lets a second call return the newly opened dialog rather
    // than one already on screen; null means the command showed none, as with no project.
    const auto before = open_dialogs();
    window->context().commands().run(QStringLiteral("file.print_pdf"));
    for (PdfPrintSettingsDialog* d : open_dialogs()) {
      if (std::find(before.begin(), before.end(), d) == before.end()) return d;
    }
    return nullptr;
  }
  void add_boundary(double w, double h) {
    SurfaceBoundary ring;
    // Corners are named b0 to b3 from the ring size at each insert; touch_all afterwards updates
    // the model for the change.
    for (auto [e, n] : {std::pair{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}}) {
      ring.push_back(karvel::testing::add_point(model(), QStringLiteral("b%1").arg(ring.size()), e, n));
    }
    model().completed_contours.push_back(ring);
    model().touch_all();
  }

  QTemporaryDir dir;
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
};

TEST_F(PrintPdfEntry, NoProjectOpensNoWindow) {
  model().project_name = kNoProjectName;
  EXPECT_EQ(open(), nullptr);
  EXPECT_FALSE(prompts.of_kind(QStringLiteral("warning")).empty());
}

TEST_F(PrintPdfEntry, WindowStartsFromTheDefaultsAndTheSurveyScale) {
  struct Case {
    const char* survey_scale;
    int field;
  } cases[] = {{"500", 500}, {"abc", 1000}, {"2500000", 1000000}, {"-5", 1000}, {"1000.5", 1000}, {"1001.5", 1002}};
  for (const Case& c : cases) {
    model().survey_scale = QString::fromUtf8(c.survey_scale);
    PdfPrintSettingsDialog* d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->spin_scale->value(), c.field) << c.survey_scale;
    EXPECT_EQ(d->cmb_format->currentText(), QStringLiteral("A4"));
    EXPECT_EQ(d->cmb_orient->currentData().toString(), QStringLiteral("portrait"));
    EXPECT_EQ(d->spin_margin->value(), 10.0);
    EXPECT_EQ(d->spin_overlap->value(), 10.0);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Настройки печати PDF"));
    // Deleting each case's dialog keeps the later count of open dialogs at exactly the two opened
    // below.
    delete d;
  }
  // Each use of the entry opens a window of its own.
  PdfPrintSettingsDialog* first = open();
  PdfPrintSettingsDialog* second = open();
  EXPECT_NE(first, second);
  EXPECT_EQ(open_dialogs().size(), 2u);
}

TEST_F(PrintPdfEntry, CurrentSettingsReadTheFields) {
  PdfPrintSettingsDialog* d = open();
  ASSERT_NE(d, nullptr);
  d->cmb_format->setCurrentText(QStringLiteral("A2"));
  // Index 1 of the orientation list reads back as "landscape".
  d->cmb_orient->setCurrentIndex(1);
  d->spin_margin->setValue(5);
  d->spin_overlap->setValue(0);
  d->spin_scale->setValue(2000);
  const PdfPrintSettings s = d->current_settings();
  EXPECT_EQ(s.page_format, QStringLiteral("A2"));
  EXPECT_EQ(s.orientation, QStringLiteral("landscape"));
  EXPECT_EQ(s.margin_mm, 5);
  EXPECT_EQ(s.overlap_mm, 0);
  EXPECT_EQ(s.scale_denom, 2000);
  EXPECT_EQ(default_pdf_name(window->context()), QStringLiteral("Участок.pdf"));
}

TEST_F(PrintPdfEntry, CreatePdfReportsTheFailureAndWritesNothing) {
  PdfPrintSettingsDialog* d = open();
  ASSERT_NE(d, nullptr);
  const QString out = QDir(dir.path()).filePath(QStringLiteral("plan.pdf"));
  // The queued path answers the save chooser; without a boundary the export fails with one
  // critical message and creates no file.
  prompts.files.push_back(out);
  d->btn_create->click();
  const auto errors = prompts.of_kind(QStringLiteral("critical"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, QStringLiteral("Ошибка"));
  EXPECT_EQ(errors[0].text,
            QStringLiteral("Нет контуров поверхности для печати. Сначала создайте контур поверхности."));
  EXPECT_FALSE(QFile::exists(out));

  add_boundary(100, 100);
  // A 95 mm overlap leaves no step between sheets on A4 at this scale.
  d->spin_overlap->setValue(95);
  prompts.files.push_back(out);
  d->btn_create->click();
  EXPECT_EQ(prompts.of_kind(QStringLiteral("critical")).back().text,
            QStringLiteral("Перекрытие слишком большое для выбранного формата/масштаба."));
  EXPECT_FALSE(QFile::exists(out));

  // A cancelled file chooser does nothing.
  const std::size_t asked = prompts.log.size();
  // With nothing queued, the chooser is the only prompt logged, so the log grows by one.
  d->btn_create->click();
  EXPECT_EQ(prompts.log.size(), asked + 1);
}

TEST_F(PrintPdfEntry, CreatePdfPrintsEverySheetAndSaysHowManyPages) {
  // At the defaults, A4 at 1:1000, a 500 by 300 m boundary needs six sheets, plus the layout page,
  // giving seven.
  add_boundary(500, 300);
  PdfPrintSettingsDialog* d = open();
  ASSERT_NE(d, nullptr);
  const QString out = QDir(dir.path()).filePath(QStringLiteral("plan.pdf"));
  prompts.files.push_back(out);
  d->btn_create->click();
  const auto saves = prompts.of_kind(QStringLiteral("save_file"));
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].title, QStringLiteral("Сохранить PDF"));
  // The overwrite question is left to the save dialog alone, recorded once.
  EXPECT_EQ(prompts.overwrite_checks, std::vector<OverwriteCheck>{OverwriteCheck::dialog});
  const auto done = prompts.of_kind(QStringLiteral("information"));
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].title, QStringLiteral("Готово"));
  EXPECT_EQ(done[0].text, QStringLiteral("Создан PDF: %1\nЛистов: 7").arg(out));
  EXPECT_TRUE(QFile::exists(out));
  EXPECT_TRUE(d->isVisible());  // the window stays open
}

}  // namespace
