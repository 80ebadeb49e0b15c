// Which sheet grid the print buttons print, on a plan whose padded and
// centred grids differ by a sheet: an 80 x 135 m boundary at 1:500 needs two
// padded sheets (135 m and two 5 m edges exceed a sheet's 138.5 m) but only
// one centred sheet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>

#include "app/main_window.h"
#include "core/prompts.h"
#include "gui/command_registry.h"
#include "pdf_print/ui/pdf_print_preview_window.h"
#include "pdf_print/ui/pdf_print_settings_dialog.h"
#include "surface/surface_fixtures.h"
#include "test_support.h"

using namespace karvel;

namespace {

// Each test starts from an 80 x 135 m boundary and a survey scale of 500, which the settings
// dialog takes as its starting scale.
class PrintGridChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(&prompts);
    PlanModel& m = window->model;
    m.project_name = QStringLiteral("Участок");
    m.project_folder = dir.path();
    m.survey_scale = QStringLiteral("500");
    SurfaceBoundary ring;
    for (auto [e, n] : {std::pair{0.0, 0.0}, {80.0, 0.0}, {80.0, 135.0}, {0.0, 135.0}})
      ring.push_back(karvel::testing::add_point(m, QStringLiteral("b%1").arg(ring.size()), e, n));
    m.completed_contours.push_back(ring);
    m.touch_all();
  }
  // The dialog is held by a QPointer, so this deletes it only if it still exists; delete on null
  // does nothing.
  void TearDown() override { delete dialog.data(); }
  // The pages of the file as pdfinfo counts them.
  static int pages_of(const QString& pdf) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    info.waitForFinished(60000);
    const auto m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  }
  // Queues the path as the answer to the next save dialog and returns it for the checks.
  QString print_to(const char* name) {
    const QString out = dir.filePath(QString::fromUtf8(name));
    prompts.files.push_back(out);
    return out;
  }

  QTemporaryDir dir;
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  QPointer<PdfPrintSettingsDialog> dialog;
};

TEST_F(PrintGridChoice, CreatePdfPrintsThePaddedGrid) {
  // Running the command opens the settings dialog; the visible one among the top-level widgets is
  // kept for the test and for TearDown.
  window->context().commands().run(QStringLiteral("file.print_pdf"));
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<PdfPrintSettingsDialog*>(w); found && found->isVisible()) dialog = found;
  PdfPrintSettingsDialog* d = dialog.data();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->spin_scale->value(), 500);
  const QString out = print_to("create.pdf");
  // Create prints the padded grid: the two sheets plus the layout diagram, three pages.
  d->btn_create->click();
  // The layout diagram and the two padded sheets.
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("Создан PDF: %1\nЛистов: 3").arg(out)));
  EXPECT_EQ(pages_of(out), 3);
}

TEST_F(PrintGridChoice, PrintAllFollowsTheCentreBox) {
  PdfPrintSettings s;
  s.scale_denom = 500;
  PdfPrintPreviewWindow w(window->context(), s, nullptr);
  const struct {
    bool centred;
    std::size_t shown;
    int pages;
  } cases[] = {{false, 2, 3}, {true, 1, 1}, {false, 2, 3}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.centred ? "centred" : "padded");
    w.chk_center->setChecked(c.centred);
    EXPECT_EQ(w.sheets().tiles.size(), c.shown);
    prompts.log.clear();
    // Each case writes its own file: all-0.pdf, all-1.pdf and all-2.pdf.
    const QString out = print_to(QStringLiteral("all-%1.pdf").arg(n++).toUtf8().constData());
    w.on_print_all();
    EXPECT_TRUE(prompts.saw_text(QStringLiteral("Создан PDF: %1\nЛистов: %2").arg(out).arg(c.pages)));
    EXPECT_EQ(pages_of(out), c.pages);
  }
}

}  // namespace
