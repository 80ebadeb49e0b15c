#pragma once
// How the plan is cut into sheets under the current print settings: the
// sheet frames (shrunk by the overlap, so neighbours meet edge to edge) with
// their numbers, the union of the surface boundaries, and a light sketch of
// the drawing elements and index contours, in metres (x east, y = -north)
// with cosmetic pens. Two check boxes centre the grid or fit the whole plan
// onto one sheet; Print all and Print sheet(s) write the PDF. The window
// reads the model and changes nothing; it deletes itself when closed.
#include <QMainWindow>
#include <QRectF>
#include <map>

#include "pdf_print/print_settings.h"

class QCheckBox;
class QGraphicsScene;
class QPushButton;

namespace karvel {

class AppContext;
class ProfileGraphicsView;

class PdfPrintPreviewWindow : public QMainWindow {
  Q_OBJECT

 public:
  PdfPrintPreviewWindow(AppContext& context, const PdfPrintSettings& settings, QWidget* parent);

  // Keeps the normalised settings and renders again; the boxes keep their state.
  void update_settings(const PdfPrintSettings& settings);

  const PdfPrintSettings& settings() const { return settings_; }
  const SheetGrid& sheets() const { return grid_; }
  // The frame of each sheet shown, in scene coordinates.
  const std::map<std::int64_t, QRectF>& frames() const { return frames_; }
  QGraphicsScene& scene() const { return *scene_; }
  ProfileGraphicsView& view() const { return *view_; }

  QCheckBox* chk_center = nullptr;
  QCheckBox* chk_fit_to_sheet = nullptr;
  QPushButton* btn_print_all = nullptr;
  QPushButton* btn_print_selected = nullptr;
  QPushButton* btn_exit = nullptr;

 public slots:
  void on_print_all();
  void on_print_selected();

 signals:
  void closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void render();
  void render_guarded();
  void compute_tiles();

  AppContext& context_;
  PdfPrintSettings settings_;
  SheetGrid grid_;
  std::map<std::int64_t, QRectF> frames_;
  QGraphicsScene* scene_ = nullptr;
  ProfileGraphicsView* view_ = nullptr;
};

}  // namespace karvel
