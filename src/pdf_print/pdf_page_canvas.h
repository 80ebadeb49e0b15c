#pragma once
// The PDF page through Qt's PDF writer: 1200 dots per inch, the full page
// without printer margins, y flipped so that page points run upward from the
// lower left corner (texts flipped back upright), flat caps and mitre joins
// as the page defaults, dash lengths in points (Qt counts them in pen
// widths), non-zero fills. Qt writes the page box in whole points, and
// numbers from 2^32 on wrongly: geometry reaching more than 1e6 pt beyond
// the page is cut there before it reaches the painter, circles far larger
// than that and texts anchored beyond it are left out.
#include <QPainter>
#include <QPdfWriter>
#include <memory>

#include "pdf_print/page_canvas.h"
#include "pdf_print/print_settings.h"

class QIODevice;

namespace karvel {

class PdfPageCanvas : public PageCanvas {
 public:
  // Starts a document on `device` (opened for writing) with its first page
  // of `first_page_pt`; throws IoError when the painter cannot start.
  PdfPageCanvas(QIODevice& device, SizeMm first_page_pt, const QString& title);
  ~PdfPageCanvas() override;

  // Ends the current page; the next one has `next_page_pt`.
  void new_page(SizeMm next_page_pt);
  // Ends the document; false when the writer failed.
  bool finish();

  void line(double x1, double y1, double x2, double y2) override;
  void rect(double x, double y, double w, double h, bool stroke, bool fill) override;
  void circle(double cx, double cy, double r, bool stroke, bool fill) override;
  void path(const QPainterPath& path, bool stroke, bool fill) override;
  void text(double x, double y, const QString& text) override;

 protected:
  void on_save() override;
  void on_restore() override;
  void on_clip(const QPainterPath& page_path) override;

 private:
  void set_page_size(SizeMm size_pt);
  void reset_page();
  // Brings the painter's pen, brush and transform in line with the state.
  void sync(bool stroke, bool fill, const QTransform* extra = nullptr);
  // Whether page points lie within the frame the painter is given as they
  // are; the bounding box in page points of a box in user space.
  bool in_reach(QPointF page_pt) const;
  bool in_reach(const QRectF& page_box) const;
  bool meets_reach(const QRectF& page_box) const;
  QRectF page_box(const QRectF& user_box) const;
  // Rings in page points, cut to the frame, filled and stroked in the
  // state's pen.
  void draw_cut(const QList<QPolygonF>& rings, bool stroke, bool fill);

  QPdfWriter writer_;
  QPainter painter_;
  QTransform page_;  // page points (y up) -> device dots
  QRectF reach_;     // page points: the page and 1e6 pt around it
  double dots_per_pt_ = 1200.0 / 72.0;
  // What the painter holds now, to skip setting it again for every line.
  PagePen applied_pen_;
  bool applied_stroke_ = false, applied_fill_ = false, pen_valid_ = false;
  QTransform applied_transform_;
  bool transform_valid_ = false;
  QString applied_font_family_;
  bool font_valid_ = false;
  bool finished_ = false;
};

}  // namespace karvel
