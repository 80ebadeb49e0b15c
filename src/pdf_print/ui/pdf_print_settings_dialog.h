#pragma once
// The print settings window: paper, orientation, margins, overlap and scale,
// with buttons for the preview, Exit and Create PDF (every sheet of the
// padded grid). Modeless; it reads the model and changes nothing.
#include <QDialog>
#include <QPointer>

#include "pdf_print/plan_renderer.h"
#include "pdf_print/print_settings.h"
#include "pdf_print/tiled_pdf.h"

class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class QPushButton;

namespace karvel {

class AppContext;
class PdfPrintPreviewWindow;

// What a print reads of the window: the model, the View toggles, the
// language and the contour smoothing.
PrintInput print_input_of(AppContext& context);

// The project's name (or "project") with ".pdf".
QString default_pdf_name(AppContext& context);
// Asks where the PDF goes, starting in the initial folder with the default
// name; empty when the user cancels.
QString ask_pdf_save_path(AppContext& context, QWidget* parent);
// Writes the PDF under a busy window that counts the sheets (shown after
// `min_duration_ms`), then reports "Готово" with the pages written or the
// failure's own text.
void write_pdf_reporting(AppContext& context, QWidget* parent, const QString& path, const PdfPrintSettings& settings,
                         TiledPdfOptions options, int min_duration_ms);

class PdfPrintSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  PdfPrintSettingsDialog(AppContext& context, QWidget* parent);

  PdfPrintSettings current_settings() const;
  // The preview window while it is open.
  PdfPrintPreviewWindow* preview() const;

  QComboBox* cmb_format = nullptr;
  QComboBox* cmb_orient = nullptr;
  QDoubleSpinBox* spin_margin = nullptr;
  QDoubleSpinBox* spin_overlap = nullptr;
  QSpinBox* spin_scale = nullptr;
  QPushButton* btn_preview = nullptr;
  QPushButton* btn_exit = nullptr;
  QPushButton* btn_create = nullptr;

 public slots:
  // Opens the preview window, or hands the open one the settings; either
  // way it comes to the front.
  void on_preview();
  // Forgets the preview and brings this window to the front.
  void on_preview_closed();
  // Closes the preview window first, then this one.
  void on_exit();
  void on_create_pdf();

 private:
  void build_ui();
  void load_defaults_from_model();

  AppContext& context_;
  QPointer<PdfPrintPreviewWindow> preview_;
};

}  // namespace karvel
