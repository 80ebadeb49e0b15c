/*
 * Gathers the print settings and starts the PDF work. The dialog builds its fields, seeds the
 * scale from the model's survey scale and turns the fields into normalised settings for the
 * preview window or for a direct write. print_input_of collects what a print reads from the
 * application: the model, the View layer toggles, the language and the contour smoothing.
 * ask_pdf_save_path and write_pdf_reporting are the steps every write takes: pick a path, then
 * write under a progress window and report the outcome. The dialog keeps at most one preview
 * window, held through a QPointer so that it reads null once that window is gone.
 */
#include "pdf_print/ui/pdf_print_settings_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "contouring/contour_smoothing.h"
#include "core/errors.h"
#include "core/plan_model.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"
#include "gui/failure_guard.h"
#include "pdf_print/tiled_pdf.h"
#include "pdf_print/ui/pdf_print_preview_window.h"

namespace karvel {

// The smoothing starts at kDefaultChaikinIterations and is then replaced by the count from the
// contour display settings. Each layer flag is the visibility of the View action with that object
// name.
PrintInput print_input_of(AppContext& context) {
  PrintInput input{context.model(), {}, context.language(), kDefaultChaikinIterations};
  PrintLayers& l = input.layers;
  const auto on = [&context](const char* name) { return context.layer_visible(QString::fromLatin1(name)); };
  l.surface_contours = on("action_surface_contours");
  l.contours = on("action_contours");
  l.draw = on("action_draw");
  l.symbols = on("action_symbols");
  l.structure_lines = on("action_structure_lines");
  l.grid = on("action_grid");
  l.tin_surface = on("action_tin_surface");
  l.points = on("action_points");
  l.point_name = on("action_point_name");
  l.point_height = on("action_point_height");
  l.point_desc = on("action_point_desc");
  input.chaikin_iterations = _contour_chaikin_iterations(&context.contour_display_settings());
  return input;
}

// build_ui must run first, because load_defaults_from_model writes into spin_scale, which build_ui
// creates.
PdfPrintSettingsDialog::PdfPrintSettingsDialog(AppContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  build_ui();
  load_defaults_from_model();
}

void PdfPrintSettingsDialog::build_ui() {
  const AppContext& c = context_;
  setWindowTitle(c.tr(QStringLiteral("Настройки печати PDF"), QStringLiteral("PDF Print Settings"),
                      QStringLiteral("PDF 打印設置")));
  resize(520, 260);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);
  auto* grid = new QGridLayout();
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  // Puts one label-and-field row into the grid. Column 1 stretches, so the fields take the spare
  // width.
  const auto row = [&](int r, const QString& label, QWidget* field) {
    grid->addWidget(new QLabel(label, this), r, 0);
    grid->addWidget(field, r, 1);
  };

  cmb_format = new QComboBox(this);
  // The combo lists the paper formats in the order of PAGE_SIZES_MM. current_settings reads the
  // shown name back as the format key.
  for (const PaperFormat& f : PAGE_SIZES_MM()) cmb_format->addItem(QLatin1String(f.name));
  row(0, c.tr(QStringLiteral("Формат листа:"), QStringLiteral("Paper size:"), QStringLiteral("紙張尺寸：")),
      cmb_format);

  cmb_orient = new QComboBox(this);
  // Each item carries a fixed key ("portrait" or "landscape") as its data, so the settings do not
  // depend on the language of the shown text.
  cmb_orient->addItem(c.tr(QStringLiteral("Книжная"), QStringLiteral("Portrait"), QStringLiteral("縱向")),
                      QStringLiteral("portrait"));
  cmb_orient->addItem(c.tr(QStringLiteral("Альбомная"), QStringLiteral("Landscape"), QStringLiteral("橫向")),
                      QStringLiteral("landscape"));
  row(1, c.tr(QStringLiteral("Ориентация:"), QStringLiteral("Orientation:"), QStringLiteral("方向：")), cmb_orient);

  // A millimetre field from 0 to `max` with one decimal, starting at 10.
  const auto decimal = [this](double max) {
    auto* spin = new QDoubleSpinBox(this);
    spin->setRange(0.0, max);
    spin->setDecimals(1);
    spin->setSingleStep(1.0);
    spin->setValue(10.0);
    return spin;
  };
  spin_margin = decimal(100.0);
  row(2, c.tr(QStringLiteral("Поля (мм):"), QStringLiteral("Margins (mm):"), QStringLiteral("頁邊距 (mm)：")),
      spin_margin);
  spin_overlap = decimal(200.0);
  row(3, c.tr(QStringLiteral("Перекрытие (мм):"), QStringLiteral("Overlap (mm):"), QStringLiteral("重疊 (mm)：")),
      spin_overlap);
  spin_scale = new QSpinBox(this);
  spin_scale->setRange(1, 1000000);
  spin_scale->setSingleStep(50);
  spin_scale->setValue(1000);
  row(4, c.tr(QStringLiteral("Масштаб (1:):"), QStringLiteral("Scale (1:):"), QStringLiteral("比例 (1:)：")),
      spin_scale);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  btn_preview = new QPushButton(
      c.tr(QStringLiteral("Окно просмотра"), QStringLiteral("Preview window"), QStringLiteral("預覽窗口")), this);
  btn_exit = new QPushButton(c.tr(QStringLiteral("Выход"), QStringLiteral("Exit"), QStringLiteral("退出")), this);
  btn_create = new QPushButton(
      c.tr(QStringLiteral("Создать PDF"), QStringLiteral("Create PDF"), QStringLiteral("生成 PDF")), this);
  // With auto-default off, Enter in a field presses none of the three buttons.
  for (QPushButton* b : {btn_preview, btn_exit, btn_create}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  connect(btn_preview, &QPushButton::clicked, this, &PdfPrintSettingsDialog::on_preview);
  connect(btn_exit, &QPushButton::clicked, this, &PdfPrintSettingsDialog::on_exit);
  connect(btn_create, &QPushButton::clicked, this, &PdfPrintSettingsDialog::on_create_pdf);
}

void PdfPrintSettingsDialog::load_defaults_from_model() {
  bool ok = false;
  // The survey scale is text in the model. For example, "500" gives 500 and "2500.5" rounds to
  // 2500. "abc", "0" or "-5" fall back to 1000, and 5e7 is cut to the field's maximum of 1000000.
  const double scale = context_.model().survey_scale.trimmed().toDouble(&ok);
  // Half-way values go to the even neighbour; the field brings the value into its range.
  double value = ok && std::isfinite(scale) ? std::nearbyint(scale) : 0.0;
  if (!(value > 0)) value = 1000;
  spin_scale->setValue(static_cast<int>(std::min(value, static_cast<double>(spin_scale->maximum()))));
}

PdfPrintSettings PdfPrintSettingsDialog::current_settings() const {
  PdfPrintSettings s;
  // The format name is trimmed and upper-cased, then normalized() settles the final values of
  // every field.
  s.page_format = cmb_format->currentText().trimmed().toUpper();
  const QVariant orient = cmb_orient->currentData();
  s.orientation = orient.isValid() ? orient.toString() : QStringLiteral("portrait");
  s.margin_mm = spin_margin->value();
  s.overlap_mm = spin_overlap->value();
  s.scale_denom = spin_scale->value();
  return s.normalized();
}

QString default_pdf_name(AppContext& context) {
  const QString name = context.model().project_name.trimmed();
  return (name.isEmpty() ? QStringLiteral("project") : name) + QStringLiteral(".pdf");
}

QString ask_pdf_save_path(AppContext& c, QWidget* parent) {
  const QString dir = c.initial_directory();
  // Without an initial folder the dialog opens on the bare file name, and the save dialog picks
  // the folder.
  const QString start = dir.isEmpty() ? default_pdf_name(c) : QDir(dir).filePath(default_pdf_name(c));
  return c.prompts().save_file(
      parent, c.tr(QStringLiteral("Сохранить PDF"), QStringLiteral("Save PDF"), QStringLiteral("保存 PDF")), start,
      c.tr(QStringLiteral("PDF файлы (*.pdf)"), QStringLiteral("PDF files (*.pdf)"),
           QStringLiteral("PDF 文件 (*.pdf)")));
}

void write_pdf_reporting(AppContext& c, QWidget* parent, const QString& path, const PdfPrintSettings& settings,
                         TiledPdfOptions options, int min_duration_ms) {
  // A range of 0..0 shows a busy bar until the first progress call sets the real maximum. There is
  // no cancel button. Auto-close and auto-reset are off, so the window stays up until the explicit
  // close after the write.
  auto progress = std::make_unique<QProgressDialog>(
      c.tr(QStringLiteral("Создание PDF..."), QStringLiteral("Creating PDF..."), QStringLiteral("正在生成 PDF…")),
      QString(), 0, 0, parent);
  progress->setCancelButton(nullptr);
  progress->setWindowTitle(c.tr(QStringLiteral("Печать PDF"), QStringLiteral("PDF print"), QStringLiteral("PDF 打印")));
  progress->setWindowModality(Qt::WindowModal);
  progress->setMinimumWidth(450);
  progress->setMinimumDuration(min_duration_ms);
  progress->setAutoClose(false);
  progress->setAutoReset(false);
  progress->setValue(0);
  progress->show();

  QProgressDialog* window = progress.get();
  // For a list of sheets the label counts the sheets written, so that it
  // never names a sheet beyond the count ("sheet 7 of 2").
  const bool listed = options.selected_sheets && !options.selected_sheets->empty();
  // Counts above INT_MAX are cut to fit QProgressDialog's int range. processEvents lets the modal
  // window repaint while the export runs on this thread.
  options.progress = [window, &c, listed](std::int64_t done, std::int64_t total, std::int64_t sheet) {
    if (total > 0 && window->maximum() != total)
      window->setMaximum(static_cast<int>(std::min<std::int64_t>(total, INT_MAX)));
    window->setValue(static_cast<int>(std::min<std::int64_t>(done, INT_MAX)));
    const std::int64_t shown = listed ? done : sheet;
    if (total > 0 && shown > 0) {
      window->setLabelText(c.tr(QStringLiteral("Создание PDF... Лист %1 из %2"),
                                QStringLiteral("Creating PDF... Sheet %1 of %2"),
                                QStringLiteral("正在生成 PDF… 第 %1 / %2 張"))
                               .arg(shown)
                               .arg(total));
    }
    QApplication::processEvents();
    return true;
  };
  // A failure from the export, or from the success message, becomes a critical message with
  // error_message's text. The progress window is closed after the try either way.
  try {
    const std::int64_t pages = export_tiled_pdf(print_input_of(c), path, settings, options);
    c.prompts().message(parent, MessageKind::information,
                        c.tr(QStringLiteral("Готово"), QStringLiteral("Done"), QStringLiteral("完成")),
                        c.tr(QStringLiteral("Создан PDF: %1\nЛистов: %2"),
                             QStringLiteral("PDF created: %1\nSheets: %2"), QStringLiteral("已生成 PDF：%1\n頁數：%2"))
                            .arg(path)
                            .arg(pages));
  } catch (const std::exception& e) {
    c.prompts().message(parent, MessageKind::critical,
                        c.tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                        error_message(e));
  }
  progress->close();
}

PdfPrintPreviewWindow* PdfPrintSettingsDialog::preview() const {
  return preview_;
}

void PdfPrintSettingsDialog::on_preview() {
  guarded(
      [this] {
        // preview_ is a QPointer, so it is null again once the preview window has deleted itself.
        // The settings are normalised anew on each press.
        if (preview_) {
          preview_->update_settings(current_settings());
        } else {
          auto* window = new PdfPrintPreviewWindow(context_, current_settings(), context_.window_widget());
          // The closed signal clears preview_ and brings this dialog back to the front.
          connect(window, &PdfPrintPreviewWindow::closed, this, &PdfPrintSettingsDialog::on_preview_closed);
          preview_ = window;
        }
        preview_->show();
        preview_->raise();
        preview_->activateWindow();
      },
      context_.prompts());
}

void PdfPrintSettingsDialog::on_preview_closed() {
  preview_ = nullptr;
  raise();
  activateWindow();
}

// The preview is closed and forgotten before this dialog closes, so no preview window outlives it.
void PdfPrintSettingsDialog::on_exit() {
  if (preview_) {
    preview_->close();
    preview_ = nullptr;
  }
  close();
}

// Empty options write every sheet. A minimum duration of 0 shows the progress window at once.
void PdfPrintSettingsDialog::on_create_pdf() {
  const QString path = ask_pdf_save_path(context_, this);
  if (path.isEmpty()) return;
  write_pdf_reporting(context_, this, path, current_settings(), {}, 0);
}

}  // namespace karvel
