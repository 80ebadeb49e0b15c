#include "pdf_print/pdf_page_canvas.h"

#include <QFont>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>

#include "core/errors.h"

namespace karvel {

namespace {

constexpr int kDotsPerInch = 1200;
// Qt writes a font's size into the page in whole units. Texts are drawn
// with a font of this many units and scaled down to their size, so that the
// page gets the size exactly.
constexpr int kGlyphUnits = 1000;

Qt::PenCapStyle qt_cap(LineCap cap) {
  switch (cap) {
    case LineCap::round:
      return Qt::RoundCap;
    case LineCap::square:
      return Qt::SquareCap;
    default:
      return Qt::FlatCap;
  }
}

Qt::PenJoinStyle qt_join(LineJoin join) {
  switch (join) {
    case LineJoin::round:
      return Qt::RoundJoin;
    case LineJoin::bevel:
      return Qt::BevelJoin;
    default:
      return Qt::MiterJoin;
  }
}

bool same_pen(const PagePen& a, const PagePen& b) {
  return a.stroke == b.stroke && a.fill == b.fill && a.width == b.width && a.dash == b.dash && a.cap == b.cap &&
         a.join == b.join;
}

QPageLayout full_page(SizeMm size_pt) {
  QPageLayout layout(QPageSize(QSizeF(size_pt.w, size_pt.h), QPageSize::Point, QString(), QPageSize::ExactMatch),
                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
  layout.setMode(QPageLayout::FullPageMode);
  return layout;
}

}  // namespace

PdfPageCanvas::PdfPageCanvas(QIODevice& device, SizeMm first_page_pt, const QString& title) : writer_(&device) {
  writer_.setResolution(kDotsPerInch);
  writer_.setTitle(title);
  writer_.setCreator(QStringLiteral("Karvel"));
  set_page_size(first_page_pt);
  if (!painter_.begin(&writer_)) throw IoError(QStringLiteral("Не удалось начать документ PDF."));
  reset_page();
}

PdfPageCanvas::~PdfPageCanvas() {
  if (painter_.isActive()) painter_.end();
}

void PdfPageCanvas::set_page_size(SizeMm size_pt) {
  writer_.setPageLayout(full_page(size_pt));
}

void PdfPageCanvas::reset_page() {
  dots_per_pt_ = kDotsPerInch / 72.0;
  // The page box as Qt wrote it, in whole points: the flip runs from its
  // bottom edge, so page y = 0 is the box's lower edge.
  const double height_pt = writer_.pageLayout().fullRectPoints().height();
  page_ = QTransform(dots_per_pt_, 0, 0, -dots_per_pt_, 0, height_pt * dots_per_pt_);
  pen_valid_ = false;
  transform_valid_ = false;
  font_valid_ = false;
}

void PdfPageCanvas::new_page(SizeMm next_page_pt) {
  set_page_size(next_page_pt);
  if (!writer_.newPage()) throw IoError(QStringLiteral("Не удалось начать страницу PDF."));
  reset_page();
}

bool PdfPageCanvas::finish() {
  if (finished_) return true;
  finished_ = true;
  return painter_.end();
}

void PdfPageCanvas::sync(bool stroke, bool fill, const QTransform* extra) {
  const PagePen& pen = state().pen;
  if (!pen_valid_ || stroke != applied_stroke_ || fill != applied_fill_ || !same_pen(pen, applied_pen_)) {
    if (stroke) {
      QPen qpen(pen.stroke, pen.width);
      qpen.setCapStyle(qt_cap(pen.cap));
      qpen.setJoinStyle(qt_join(pen.join));
      qpen.setMiterLimit(10.0);  // the PDF default
      if (!pen.dash.empty()) {
        // Qt counts dash lengths in pen widths.
        const double unit = pen.width > 0 ? pen.width : 1.0;
        QVector<qreal> pattern;
        for (double v : pen.dash) pattern.push_back(v / unit);
        if (pattern.size() % 2) pattern += pattern;
        qpen.setDashPattern(pattern);
      }
      painter_.setPen(qpen);
    } else {
      painter_.setPen(Qt::NoPen);
    }
    painter_.setBrush(fill ? QBrush(pen.fill) : QBrush(Qt::NoBrush));
    applied_pen_ = pen;
    applied_stroke_ = stroke;
    applied_fill_ = fill;
    pen_valid_ = true;
  }
  const QTransform t = extra ? *extra * state().ctm * page_ : state().ctm * page_;
  if (!transform_valid_ || t != applied_transform_) {
    painter_.setWorldTransform(t);
    applied_transform_ = t;
    transform_valid_ = true;
  }
}

void PdfPageCanvas::line(double x1, double y1, double x2, double y2) {
  sync(true, false);
  painter_.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void PdfPageCanvas::rect(double x, double y, double w, double h, bool stroke, bool fill) {
  if (!stroke && !fill) return;
  sync(stroke, fill);
  painter_.drawRect(QRectF(x, y, w, h));
}

void PdfPageCanvas::circle(double cx, double cy, double r, bool stroke, bool fill) {
  if (!stroke && !fill) return;
  sync(stroke, fill);
  painter_.drawEllipse(QPointF(cx, cy), r, r);
}

void PdfPageCanvas::path(const QPainterPath& path, bool stroke, bool fill) {
  if (!stroke && !fill) return;
  sync(stroke, fill);
  QPainterPath p = path;
  p.setFillRule(Qt::WindingFill);
  painter_.drawPath(p);
}

void PdfPageCanvas::text(double x, double y, const QString& text) {
  const PagePen& pen = state().pen;
  if (text.isEmpty() || pen.font_family.isEmpty() || !(pen.font_size > 0)) return;
  // Upright glyphs on the flipped page, scaled from the drawing font's
  // units (page points) to the size.
  const double scale = pen.font_size / kGlyphUnits;
  const QTransform upright(scale, 0, 0, -scale, x, y);
  sync(false, false, &upright);
  if (!font_valid_ || pen.font_family != applied_font_family_) {
    QFont font(pen.font_family);
    font.setPixelSize(kGlyphUnits);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    painter_.setFont(font);
    applied_font_family_ = pen.font_family;
    font_valid_ = true;
  }
  painter_.setPen(QPen(pen.fill));
  pen_valid_ = false;
  painter_.drawText(QPointF(0, 0), text);
}

void PdfPageCanvas::on_save() {
  painter_.save();
}

void PdfPageCanvas::on_restore() {
  painter_.restore();
  pen_valid_ = false;
  transform_valid_ = false;
  font_valid_ = false;
}

void PdfPageCanvas::on_clip(const QPainterPath& page_path) {
  painter_.setWorldTransform(page_);
  transform_valid_ = false;
  QPainterPath p = page_path;
  p.setFillRule(Qt::WindingFill);
  painter_.setClipPath(p, Qt::IntersectClip);
}

}  // namespace karvel
