#pragma once
// How the plan is cut into sheets under the current print settings: the
// sheet frames (shrunk by the overlap, so neighbours meet edge to edge) with
// their numbers, the union of the surface boundaries, and a light sketch of
// the drawing elements and index contours, in metres (x east, y = -north)
// with cosmetic pens. Two check boxes centre the grid or fit the whole plan
// onto one sheet; Print all and Print sheet(s) write the PDF. The window
// reads the model and changes nothing; it deletes itself when closed.
#include <QGraphicsItem>
#include <QMainWindow>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <map>
#include <vector>

#include "pdf_print/print_settings.h"

class QCheckBox;
class QGraphicsScene;
class QPushButton;

namespace karvel {

class AppContext;
class ProfileGraphicsView;

// The drawing elements' sketch as one scene item: their lines and circles
// under one cosmetic pen. As many items as elements would cost the scene
// its upkeep per item on every rendering and every clear; one item draws
// the same picture.
class ElementSketchItem : public QGraphicsItem {
 public:
  struct Circle {
    QPointF center;
    double radius = 0.0;
  };
  explicit ElementSketchItem(const QPen& pen) : pen_(pen) {}
  void add_line(QPolygonF line);
  void add_circle(QPointF center, double radius);
  const std::vector<QPolygonF>& lines() const { return lines_; }
  const std::vector<Circle>& circles() const { return circles_; }
  const QPen& pen() const { return pen_; }
  bool empty() const { return lines_.empty() && circles_.empty(); }

  QRectF boundingRect() const override { return bounds_; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  QPen pen_;
  std::vector<QPolygonF> lines_;
  std::vector<Circle> circles_;
  QRectF bounds_;
};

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
  // The elements' sketch; null when no element shows.
  const ElementSketchItem* sketch() const { return sketch_; }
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
  ElementSketchItem* sketch_ = nullptr;
};

}  // namespace karvel
