#pragma once
// One PDF page as the print layers see it: page points, y upward, origin at
// the lower left corner. The pen carries over from one call to the next
// (stroke and fill colour, width, dash in points, caps, joins, font) until a
// layer changes it; save and restore keep the pen, the transform and the
// clip together. Two implementations: the PDF page (pdf_page_canvas.h) and a
// recorder for the tests (page_recorder.h).
#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QTransform>
#include <vector>

namespace karvel {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct PagePen {
  QColor stroke = Qt::black;
  QColor fill = Qt::black;
  double width = 1.0;           // points
  std::vector<double> dash;     // on, off, ... in points; empty = solid
  LineCap cap = LineCap::butt;  // the PDF page defaults
  LineJoin join = LineJoin::miter;
  QString font_family;  // empty until a layer sets one
  double font_size = 0.0;
};

// Ascent above and descent below the baseline (descent negative), points.
struct FontMetrics {
  double ascent = 0.0;
  double descent = 0.0;
};

class PageCanvas {
 public:
  virtual ~PageCanvas() = default;

  const PagePen& pen() const { return state_.pen; }
  // The transform from the current user space to page points.
  const QTransform& transform() const { return state_.ctm; }

  void set_stroke(const QColor& c) { state_.pen.stroke = c; }
  void set_fill(const QColor& c) { state_.pen.fill = c; }
  void set_line_width(double pt) { state_.pen.width = pt; }
  void set_dash(std::vector<double> on_off) { state_.pen.dash = std::move(on_off); }
  void set_line_cap(LineCap cap) { state_.pen.cap = cap; }
  void set_line_join(LineJoin join) { state_.pen.join = join; }
  // False (and the font in force kept) when the family is not available.
  bool set_font(const QString& family, double size_pt);

  void save_state();
  void restore_state();  // an unmatched restore does nothing
  void translate(double dx, double dy);
  void rotate(double degrees);  // counter-clockwise
  // Multiplies the current transform by (a b c d e f) as PDF writes it.
  void concat(double a, double b, double c, double d, double e, double f);
  void clip_rect(double x, double y, double w, double h);
  void clip_path(const QPainterPath& path);

  virtual void line(double x1, double y1, double x2, double y2) = 0;
  virtual void rect(double x, double y, double w, double h, bool stroke, bool fill) = 0;
  virtual void circle(double cx, double cy, double r, bool stroke, bool fill) = 0;
  // A path in user space, filled with the non-zero rule.
  virtual void path(const QPainterPath& path, bool stroke, bool fill) = 0;
  // A text starting at the left end of its baseline, in the current font
  // and fill colour.
  virtual void text(double x, double y, const QString& text) = 0;

  // Width of `text` in the family at the size; metrics of the family.
  virtual double text_width(const QString& text, const QString& family, double size_pt) const;
  virtual FontMetrics font_metrics(const QString& family, double size_pt) const;
  // Whether a family can be set.
  virtual bool has_font(const QString& family) const;

 protected:
  struct State {
    PagePen pen;
    QTransform ctm;
    bool clipped = false;
  };
  const State& state() const { return state_; }
  virtual void on_save() {}
  virtual void on_restore() {}
  // The clip, already in page points.
  virtual void on_clip(const QPainterPath& page_path) = 0;

 private:
  State state_;
  std::vector<State> saved_;
};

// Sets `font_name`, else Helvetica; false when neither can be set. `family`
// gets the one set.
bool set_font_or_helvetica(PageCanvas& c, const QString& font_name, double size_pt, QString& family);

// The font metrics both implementations use, so that a recorded page and a
// written one place texts alike.
double measure_text_width(const QString& text, const QString& family, double size_pt);
FontMetrics measure_font(const QString& family, double size_pt);
bool font_family_available(const QString& family);

}  // namespace karvel
