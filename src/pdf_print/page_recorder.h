#pragma once
// A page canvas that keeps every drawing call with the pen in force and its
// points mapped to page points, so that tests can ask what a layer drew,
// where and with which pen.
#include <vector>

#include "pdf_print/page_canvas.h"

namespace karvel {

struct RecordedOp {
  enum Kind { line, rect, circle, path, text_run, clip, page } kind = line;
  std::vector<QPointF> pts;  // page points: ends, corners, centre (+ a point on the circle), or the text origin
  double radius = 0.0;       // a circle's radius in user space
  bool stroke = false, fill = false;
  QString text;  // a text run's text
  PagePen pen;
  QTransform ctm;
};

class PageRecorder : public PageCanvas {
 public:
  std::vector<RecordedOp> ops;
  // Families that `set_font` refuses, to test the fallbacks.
  QStringList unavailable_fonts;

  void line(double x1, double y1, double x2, double y2) override;
  void rect(double x, double y, double w, double h, bool stroke, bool fill) override;
  void circle(double cx, double cy, double r, bool stroke, bool fill) override;
  void path(const QPainterPath& path, bool stroke, bool fill) override;
  void text(double x, double y, const QString& text) override;
  bool has_font(const QString& family) const override;
  // Marks the start of a new page, for writers that draw several.
  void mark_page() { push(RecordedOp::page, {}); }

  std::vector<const RecordedOp*> of_kind(RecordedOp::Kind kind) const;
  std::vector<const RecordedOp*> texts(const QString& text) const;

 protected:
  void on_clip(const QPainterPath& page_path) override;

 private:
  RecordedOp& push(RecordedOp::Kind kind, std::vector<QPointF> user_pts);
};

}  // namespace karvel
