/*
 * Drives the PDF print preview window over a real MainWindow and checks what it draws, how its
 * print commands behave and how the settings dialog manages it. Each test builds a plan through
 * the fixture's model, usually a rectangular boundary from add_boundary. It then opens a preview
 * with open() or through PdfPrintSettingsDialog::on_preview, and reads back the sheet grid, the
 * frames looked up by sheet number and the scene's items by type. Messages, typed answers and
 * chosen files all pass through ScriptedPrompts: a test queues answers in texts and files before a
 * print call and reads the log afterwards. Closed windows are destroyed only when posted deferred
 * deletions are sent, which several tests do themselves.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "app/main_window.h"
#include "cad_tools/draw_elements.h"
#include "core/prompts.h"
#include "gui/profile_graphics_view.h"
#include "pdf_print/ui/pdf_print_preview_window.h"
#include "pdf_print/ui/pdf_print_settings_dialog.h"
#include "surface/surface_fixtures.h"
#include "test_support.h"

using namespace karvel;

namespace {

class PrintPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    // MainWindow gets the scripted prompts, so every message, question and save dialog the preview
    // raises is recorded in prompts.log and answered from the queued texts and files.
    window = std::make_unique<MainWindow>(&prompts);
    model().project_name = QStringLiteral("Участок");
    // SheetListsAreParsedAgainstTheSheetsShown checks that refused sheet lists leave this
    // temporary folder with no file in it, and that the proposed file name comes from the project
    // name, Участок.pdf.
    model().project_folder = dir.path();
  }
  void TearDown() override {
    // Preview windows and settings dialogs can outlive a test as top-level widgets, for example a
    // preview left open after its dialog closed; deleting them here means each test starts with
    // none.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<PdfPrintPreviewWindow*>(w) || qobject_cast<PdfPrintSettingsDialog*>(w)) delete w;
    }
  }
  PlanModel& model() { return window->model; }
  AppContext& context() { return window->context(); }
  void add_boundary(double e0, double n0, double w, double h) {
    SurfaceBoundary ring;
    for (auto [e, n] : {std::pair{e0, n0}, {e0 + w, n0}, {e0 + w, n0 + h}, {e0, n0 + h}}) {
      // Corners go south-west, south-east, north-east, north-west, and each is named from the
      // ring's size before its push, b0 to b3; add_boundary(0, 0, 350, 200) gives the ring (0,0),
      // (350,0), (350,200), (0,200).
      ring.push_back(karvel::testing::add_point(model(), QStringLiteral("b%1").arg(ring.size()), e, n));
    }
    model().completed_contours.push_back(ring);
    model().touch_all();
  }
  // A4 portrait at 1:1000 with 10 mm margins and a 5 mm overlap: sheets of
  // 190 x 277 m that overlap by 10 m.
  static PdfPrintSettings settings(double overlap_mm = 5) {
    PdfPrintSettings s;
    // Only the overlap departs from the defaults; 5 mm at 1:1000 is the 5 m that overlap_m()
    // returns.
    s.overlap_mm = overlap_mm;
    return s;
  }
  // The window has no parent and is owned by the returned pointer; its grid and scene already
  // exist when this returns, since the tests read sheets() straight away.
  std::unique_ptr<PdfPrintPreviewWindow> open(const PdfPrintSettings& s = settings()) {
    return std::make_unique<PdfPrintPreviewWindow>(context(), s, nullptr);
  }
  template <typename T>
  static std::vector<T*> items(const QGraphicsScene& scene) {
    std::vector<T*> out;
    // Qt::AscendingOrder lists items by stacking order from the bottom, and the tests pair
    // labels[i] with grid.tiles[i] on the strength of that order.
    for (QGraphicsItem* item : scene.items(Qt::AscendingOrder)) {
      if (auto* t = dynamic_cast<T*>(item)) out.push_back(t);
    }
    return out;
  }

  QTemporaryDir dir;
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
};

TEST_F(PrintPreview, FramesShrinkByTheOverlapAndMeetWithTheirLabelsInside) {
  // 350 x 200 m is wider than one 190 m sheet, so the grid needs more than one tile.
  add_boundary(0, 0, 350, 200);
  auto w = open();
  const SheetGrid& grid = w->sheets();
  ASSERT_GT(grid.tiles.size(), 1u);
  const double o = settings().overlap_m();
  ASSERT_NEAR(o, 5.0, 1e-9);
  for (const SheetTile& t : grid.tiles) {
    const QRectF frame = w->frames().at(t.index);
    // Each frame is its tile inset by o on every side; tiles overlap by 2 x 5 = 10 m, so the
    // insets of two neighbours meet in the middle of their overlap.
    EXPECT_NEAR(frame.left(), t.x0 + o, 1e-9);
    EXPECT_NEAR(frame.right(), t.x1 - o, 1e-9);
    EXPECT_NEAR(frame.top(), -(t.y1 - o), 1e-9);  // north up: scene y = -north
    EXPECT_NEAR(frame.bottom(), -(t.y0 + o), 1e-9);
  }
  // Neighbours in a row meet edge to edge.
  EXPECT_NEAR(w->frames().at(1).right(), w->frames().at(2).left(), 1e-9);

  const auto rects = items<QGraphicsRectItem>(w->scene());
  // One black rectangle per sheet, drawn with a cosmetic pen, which keeps its width in pixels at
  // any zoom.
  ASSERT_EQ(rects.size(), grid.tiles.size());
  EXPECT_TRUE(rects[0]->pen().isCosmetic());
  EXPECT_EQ(rects[0]->pen().color(), QColor(0, 0, 0));
  const auto labels = items<QGraphicsSimpleTextItem>(w->scene());
  ASSERT_EQ(labels.size(), grid.tiles.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const QRectF frame = w->frames().at(grid.tiles[i].index);
    const QRectF box = labels[i]->sceneBoundingRect();
    EXPECT_EQ(labels[i]->text(), QStringLiteral("Лист %1").arg(grid.tiles[i].index));
    EXPECT_TRUE(labels[i]->font().bold());
    // Each label reads "Лист n" in bold, is 15% of the frame's height tall, is centred across the
    // frame and sits 2% of its height below its top; a 277 m sheet gives a 267 m frame, so the
    // label is 40.05 m tall and starts 5.34 m down.
    EXPECT_NEAR(box.height(), 0.15 * frame.height(), 1e-6);
    EXPECT_NEAR(box.center().x(), frame.center().x(), 1e-6);
    EXPECT_NEAR(box.top(), frame.top() + 0.02 * frame.height(), 1e-6);
  }
  const auto paths = items<QGraphicsPathItem>(w->scene());
  ASSERT_EQ(paths.size(), 1u);  // the outline
  EXPECT_EQ(paths[0]->pen().color(), QColor(220, 0, 0));
  EXPECT_EQ(paths[0]->pen().widthF(), 3.0);
  // North 0 to 200 maps to scene y -200 to 0, so the outline's box starts at y = -200.
  EXPECT_EQ(paths[0]->path().boundingRect(), QRectF(0, -200, 350, 200));
}

TEST_F(PrintPreview, TheSketchShowsFourKindsOfElementsAndTheIndexContours) {
  // Of the circle, line, text and arc, the text adds neither a line nor a circle to the sketch.
  model().draw_elements.push_back(make_circle_element({100, 100}, 25));
  model().draw_elements.push_back(make_line_element({0, 0}, {10, 0}));
  model().draw_elements.push_back(make_text_element({5, 5}, QStringLiteral("text"), 0));
  DrawElement arc(QStringLiteral("arc"),
                  {{"center", {50, 50}}, {"radius", 30.0}, {"start_angle", 0.0}, {"end_angle", 90.0}});
  model().draw_elements.push_back(arc);
  // draw = false keeps this line out of the sketch, which is why lines() holds only the first line
  // and the arc's chord.
  DrawElement hidden = make_line_element({0, 0}, {10, 10});
  hidden.draw = false;
  model().draw_elements.push_back(hidden);
  // Only the thick contour becomes a scene path; the plain one is not drawn.
  ElevationContour index, plain;
  index.thick = true;
  index.polylines = {{{0, 0}, {20, 20}, {40, 0}}};
  plain.polylines = {{{0, 5}, {20, 25}}};
  model().elevation_contours = {index, plain};
  model().touch_all();
  // Without boundaries: no frames, no outline, the sketch in world metres.
  auto w = open();
  EXPECT_TRUE(w->sheets().tiles.empty());
  EXPECT_TRUE(items<QGraphicsRectItem>(w->scene()).empty());
  // The elements' sketch: the line and the arc's chord, and the circle.
  const ElementSketchItem* sketch = w->sketch();
  ASSERT_NE(sketch, nullptr);
  EXPECT_EQ(sketch->pen().color(), QColor(100, 100, 100));
  EXPECT_EQ(sketch->pen().widthF(), 1.2);
  EXPECT_TRUE(sketch->pen().isCosmetic());
  ASSERT_EQ(sketch->circles().size(), 1u);
  EXPECT_EQ(sketch->circles()[0].center, QPointF(100, -100));
  EXPECT_EQ(sketch->circles()[0].radius, 10.0);  // a 25 m circle shows at 10 m
  ASSERT_EQ(sketch->lines().size(), 2u);
  EXPECT_EQ(sketch->lines()[0], QPolygonF(QVector<QPointF>{{0, 0}, {10, 0}}));
  // The arc is drawn at the same 10 m radius as the circle, as one chord from 0 to 90 degrees
  // about (50, -50), that is from (60, -50) to (50, -60).
  const QPolygonF chord = sketch->lines()[1];
  ASSERT_EQ(chord.size(), 2);
  EXPECT_NEAR(chord[0].x(), 60, 1e-9);
  EXPECT_NEAR(chord[1].y(), -60, 1e-9);
  // The box runs from the line's start at the origin to the circle's far edge, 100 + 10 = 110 on
  // each axis.
  EXPECT_EQ(sketch->boundingRect(), QRectF(QPointF(0, -110), QPointF(110, 0)));
  const auto paths = items<QGraphicsPathItem>(w->scene());
  ASSERT_EQ(paths.size(), 1u);  // the index contour
  EXPECT_EQ(paths[0]->pen().color(), QColor(180, 120, 80));
  // Three elements: the move to (0, 0) and the two segments of the index polyline.
  EXPECT_EQ(paths[0]->path().elementCount(), 3);

  // Print sheet(s) without sheets says so and asks nothing else.
  w->on_print_selected();
  // The only prompt is the notice that there are no sheets to print: no sheet list is asked for
  // and no file is chosen.
  ASSERT_EQ(prompts.log.size(), 1u);
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("Нет листов для печати.")));
}

TEST_F(PrintPreview, FittingOnOneSheetScalesTheSketchIntoItsFrame) {
  // A 400 x 100 m boundary away from the origin, with a line from its south-west to its north-east
  // corner, so the sketch can be checked against the fitted outline.
  add_boundary(1000, 2000, 400, 100);
  model().draw_elements.push_back(make_line_element({1000, 2000}, {1400, 2100}));
  model().touch_all();
  auto w = open();
  w->chk_fit_to_sheet->setChecked(true);  // renders again
  ASSERT_EQ(w->sheets().tiles.size(), 1u);
  // Fitting leaves a single tile, so the first entry of frames() is its only frame.
  const QRectF frame = w->frames().begin()->second;
  const auto paths = items<QGraphicsPathItem>(w->scene());
  ASSERT_EQ(paths.size(), 1u);
  const QRectF outline = paths[0]->path().boundingRect();
  EXPECT_TRUE(frame.contains(outline));
  // Inset by a few pixels' worth on the tighter side, centred.
  EXPECT_GT(outline.width(), 0.9 * frame.width());
  EXPECT_NEAR(outline.center().x(), frame.center().x(), 1e-6);
  EXPECT_NEAR(outline.center().y(), frame.center().y(), 1e-6);
  // The element follows the outline's transform: its ends are the outline's corners.
  ASSERT_NE(w->sketch(), nullptr);
  const QRectF line = w->sketch()->lines().at(0).boundingRect();
  // The line's start (1000, 2000) is the boundary's south-west corner, which with scene y = -north
  // is the left and bottom of both boxes.
  EXPECT_NEAR(line.left(), outline.left(), 1e-6);
  EXPECT_NEAR(line.bottom(), outline.bottom(), 1e-6);

  // A picture of the window for review, when asked for.
  const QString png_dir = qEnvironmentVariable("KARVEL_PREVIEW_PNG_DIR");
  // The window is shown and grabbed to a PNG only when KARVEL_PREVIEW_PNG_DIR is set.
  if (!png_dir.isEmpty()) {
    w->show();
    w->view().fit_all();
    w->grab().save(QDir(png_dir).filePath(QStringLiteral("pdf-print-preview.png")));
  }

  // A flat extent gives no sheet and nothing scaled.
  model().completed_contours.clear();
  add_boundary(0, 0, 100, 0);
  w->update_settings(settings());
  EXPECT_TRUE(w->sheets().tiles.empty());
  EXPECT_TRUE(w->frames().empty());
}

TEST_F(PrintPreview, SheetListsAreParsedAgainstTheSheetsShown) {
  add_boundary(0, 0, 500, 300);
  auto w = open();
  // 500 x 300 m needs at least three sheets, so shown + 1 lies beyond the range while "3-1" still
  // fits.
  const std::int64_t shown = static_cast<std::int64_t>(w->sheets().tiles.size());
  ASSERT_GE(shown, 3);
  // Refused lists: the parser's message, no file asked for.
  for (const QString& text : {QString(), QStringLiteral("0"), QString::number(shown + 1)}) {
    prompts.log.clear();
    prompts.texts.push_back(text);
    w->on_print_selected();
    ASSERT_EQ(prompts.of_kind(QStringLiteral("warning")).size(), 1u) << text.toStdString();
    EXPECT_TRUE(prompts.of_kind(QStringLiteral("save_file")).empty());
  }
  // The out-of-range warning names the sheet and the range 1..shown; it comes from the last
  // refused case.
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("Лист %1 вне диапазона 1..%2").arg(shown + 1).arg(shown)));
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

  // "3-1" prints sheets 1 to 3, without the layout diagram.
  prompts.log.clear();
  // A reversed range is accepted and prints its three sheets; texts answers the sheet-list
  // question and files answers the save dialog.
  prompts.texts.push_back(QStringLiteral("3-1"));
  const QString path = dir.filePath(QStringLiteral("three.pdf"));
  prompts.files.push_back(path);
  w->on_print_selected();
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("Листов: 3"))) << prompts.log.back().text.toStdString();
  EXPECT_TRUE(QFile::exists(path));
  const auto save = prompts.of_kind(QStringLiteral("save_file"));
  ASSERT_EQ(save.size(), 1u);
  EXPECT_TRUE(save[0].text.endsWith(QStringLiteral("Участок.pdf"))) << save[0].text.toStdString();
  EXPECT_EQ(prompts.overwrite_checks.back(), OverwriteCheck::dialog);

  // Print all with the centre box ticked: the diagram and every sheet.
  prompts.log.clear();
  // Ticking the centre box renders again, and the centred grid may hold a different number of
  // sheets, so the count is read afresh.
  w->chk_center->setChecked(true);
  const std::int64_t centred = static_cast<std::int64_t>(w->sheets().tiles.size());
  prompts.files.push_back(dir.filePath(QStringLiteral("all.pdf")));
  w->on_print_all();
  // Print all adds the layout diagram as one more page only when there is more than one sheet: 4
  // sheets report 5, and a single sheet reports 1.
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("Листов: %1").arg(centred + (centred > 1 ? 1 : 0))));
}

TEST_F(PrintPreview, AnOverlapTooLargeLeavesAnEmptySceneAndTheWindowOpen) {
  add_boundary(0, 0, 350, 200);
  auto w = open();
  ASSERT_FALSE(w->sheets().tiles.empty());
  // 95 mm at 1:1000 is 95 m per side, so neighbours would overlap by 190 m, a whole sheet's width;
  // the tiling is refused and reported as an unhandled error, and the scene and grid are left
  // empty while the window stays open.
  w->update_settings(settings(95));
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("Необработанная ошибка")));
  EXPECT_TRUE(w->scene().items().isEmpty());
  EXPECT_TRUE(w->sheets().tiles.empty());
  // The next good settings render again.
  w->update_settings(settings());
  EXPECT_FALSE(w->sheets().tiles.empty());

  // From the settings dialog the refused tiling opens no window at all.
  PdfPrintSettingsDialog dialog(context(), nullptr);
  dialog.spin_overlap->setValue(95);
  prompts.log.clear();
  dialog.on_preview();
  EXPECT_EQ(dialog.preview(), nullptr);
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("Необработанная ошибка")));
}

TEST_F(PrintPreview, TheDialogKeepsOneWindowAndHandsItNewSettings) {
  add_boundary(0, 0, 350, 200);
  PdfPrintSettingsDialog dialog(context(), nullptr);
  dialog.on_preview();
  PdfPrintPreviewWindow* first = dialog.preview();
  ASSERT_NE(first, nullptr);
  const std::size_t sheets = first->sheets().tiles.size();
  // At 1:500 each sheet covers half the ground, so the same boundary needs more sheets; on_preview
  // hands the new settings to the window it already has.
  dialog.spin_scale->setValue(500);
  dialog.on_preview();
  EXPECT_EQ(dialog.preview(), first);
  EXPECT_GT(first->sheets().tiles.size(), sheets);
  EXPECT_EQ(first->settings().scale_denom, 500);
  first->close();
  // Closing destroys the window through a deferred deletion; sending the posted deletions here
  // completes it before the check.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(dialog.preview(), nullptr);
}

// The window that has the focus once pending events are through.
QWidget* active_window() {
  // Activation changes arrive as events, so they are processed before the active window is read.
  QApplication::processEvents();
  return QApplication::activeWindow();
}

TEST_F(PrintPreview, ThePreviewComesForwardOnEveryPressAndClosingItReturnsToTheSettings) {
  add_boundary(0, 0, 350, 200);
  PdfPrintSettingsDialog dialog(context(), nullptr);
  dialog.show();
  EXPECT_EQ(active_window(), &dialog);
  dialog.on_preview();
  PdfPrintPreviewWindow* preview = dialog.preview();
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->isVisible());
  EXPECT_EQ(active_window(), preview);

  // Back in the settings with the preview still open behind them.
  dialog.activateWindow();
  ASSERT_EQ(active_window(), &dialog);
  dialog.spin_scale->setValue(500);
  dialog.on_preview();
  EXPECT_EQ(dialog.preview(), preview);
  EXPECT_EQ(preview->settings().scale_denom, 500);
  // Each press brings the existing preview forward, even when only its settings change.
  EXPECT_EQ(active_window(), preview);
  // Hidden: the press shows it again.
  preview->hide();
  dialog.on_preview();
  EXPECT_TRUE(preview->isVisible());

  // Closing the preview while another window has the focus.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_EQ(active_window(), &other);
  preview->close();
  EXPECT_EQ(dialog.preview(), nullptr);
  // After the preview closes, the focus goes to the settings dialog rather than back to the window
  // that had it.
  EXPECT_EQ(active_window(), &dialog);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(PrintPreview, ExitClosesThePreviewFirstAndTheTitleBarOnlyTheSettings) {
  add_boundary(0, 0, 350, 200);
  PdfPrintSettingsDialog dialog(context(), nullptr);
  dialog.show();
  dialog.on_preview();
  // QPointer turns null once the window is deleted, which the test checks after the deferred
  // deletions run.
  QPointer<PdfPrintPreviewWindow> preview = dialog.preview();
  ASSERT_FALSE(preview.isNull());
  bool settings_open_as_the_preview_closed = false;
  // Records whether the settings dialog was still visible at the moment the preview reported
  // closing.
  QObject::connect(preview, &PdfPrintPreviewWindow::closed,
                   [&] { settings_open_as_the_preview_closed = dialog.isVisible(); });
  // on_exit closes the preview while the dialog is still shown, and only then hides the dialog.
  dialog.on_exit();
  EXPECT_TRUE(settings_open_as_the_preview_closed);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.preview(), nullptr);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(preview.isNull());

  // Closed by its title bar, the settings window leaves the preview open.
  dialog.show();
  dialog.on_preview();
  preview = dialog.preview();
  ASSERT_FALSE(preview.isNull());
  // Closed by its title bar, unlike through on_exit, the dialog leaves the preview open and
  // undeleted, even after the posted deletions run.
  dialog.close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(preview.isNull());
  EXPECT_TRUE(preview->isVisible());
  preview->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
