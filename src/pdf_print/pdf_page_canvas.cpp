#include "pdf_print/pdf_page_canvas.h"

#include <QFont>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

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

// How far beyond the page, in points, geometry goes to the painter as it
// is. Qt's PDF engine writes numbers from 2^32 on wrongly, and readers
// refuse some of them; a shape reaching further than this is cut at this
// frame (or left out when it is a circle far larger), which changes
// nothing that can be seen: a stroke and its joins end well outside the
// page, and the frame lies 350 m of paper beyond it.
constexpr double kReachPt = 1e6;

bool finite(QPointF p) {
  return std::isfinite(p.x()) && std::isfinite(p.y());
}

QPointF clamped(QPointF p, const QRectF& box) {
  return {std::clamp(p.x(), box.left(), box.right()), std::clamp(p.y(), box.top(), box.bottom())};
}

// The part of a -> b inside `box` (Liang and Barsky), nothing when none. A
// segment whose extent a double cannot hold is left out.
std::optional<std::pair<QPointF, QPointF>> clip_segment(QPointF a, QPointF b, const QRectF& box) {
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  if (!finite(a) || !finite(b) || !std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
  double t0 = 0.0, t1 = 1.0;
  // The box's edge that cuts each end: 0 none, 1 and 2 the left and right
  // (x fixed), 3 and 4 the top and bottom (y fixed).
  int e0 = 0, e1 = 0;
  // p t <= q keeps the segment inside one edge.
  const auto edge = [&](double p, double q, int e) {
    if (p == 0.0) return q >= 0.0;
    const double r = q / p;
    if (p < 0.0 && r > t0) t0 = r, e0 = e;
    if (p > 0.0 && r < t1) t1 = r, e1 = e;
    return t0 <= t1;
  };
  if (!edge(-dx, a.x() - box.left(), 1) || !edge(dx, box.right() - a.x(), 2) || !edge(-dy, a.y() - box.top(), 3) ||
      !edge(dy, box.bottom() - a.y(), 4))
    return std::nullopt;
  // A cut point lies on its edge exactly; its other coordinate is taken
  // from the nearer endpoint, so that a far one costs no precision.
  const auto cut = [&](double t, int e) {
    if (e == 1 || e == 2) {
      const double x = e == 1 ? box.left() : box.right();
      const QPointF n = std::abs(x - a.x()) < std::abs(x - b.x()) ? a : b;
      return clamped(QPointF(x, n.y() + (x - n.x()) / dx * dy), box);
    }
    if (e == 3 || e == 4) {
      const double y = e == 3 ? box.top() : box.bottom();
      const QPointF n = std::abs(y - a.y()) < std::abs(y - b.y()) ? a : b;
      return clamped(QPointF(n.x() + (y - n.y()) / dy * dx, y), box);
    }
    return t == 0.0 ? a : b;
  };
  return std::pair{cut(t0, e0), cut(t1, e1)};
}

// The runs of a polyline inside `box`, each at least two points.
std::vector<QPolygonF> clip_polyline(const QPolygonF& line, const QRectF& box) {
  std::vector<QPolygonF> runs;
  for (int i = 1; i < line.size(); ++i) {
    const auto part = clip_segment(line[i - 1], line[i], box);
    if (!part) continue;
    if (runs.empty() || runs.back().back() != part->first || line[i - 1] != part->first)
      runs.push_back(QPolygonF(QVector<QPointF>{part->first}));
    runs.back().push_back(part->second);
  }
  return runs;
}

// A ring cut by the box (Sutherland and Hodgman, one side at a time): the
// same winding at every point inside the box, so the non-zero fill there is
// unchanged. A ring whose extent a double cannot hold is left out.
QPolygonF clip_ring(QPolygonF ring, const QRectF& box) {
  if (ring.isEmpty()) return ring;
  for (const QPointF& p : ring)
    if (!finite(p)) return {};
  const QRectF extent = ring.boundingRect();
  if (!std::isfinite(extent.width()) || !std::isfinite(extent.height())) return {};
  const auto side = [&ring](auto inside, auto cut) {
    QPolygonF out;
    for (int i = 0; i < ring.size(); ++i) {
      const QPointF a = ring[i], b = ring[(i + 1) % ring.size()];
      const bool in_a = inside(a), in_b = inside(b);
      if (in_a) out.push_back(a);
      if (in_a != in_b) out.push_back(cut(a, b));
    }
    ring = std::move(out);
  };
  // The point of a -> b where x (or y) is v, from the nearer end.
  const auto at_x = [](QPointF a, QPointF b, double v) {
    const QPointF n = std::abs(v - a.x()) < std::abs(v - b.x()) ? a : b;
    return QPointF(v, n.y() + (v - n.x()) / (b.x() - a.x()) * (b.y() - a.y()));
  };
  const auto at_y = [](QPointF a, QPointF b, double v) {
    const QPointF n = std::abs(v - a.y()) < std::abs(v - b.y()) ? a : b;
    return QPointF(n.x() + (v - n.y()) / (b.y() - a.y()) * (b.x() - a.x()), v);
  };
  side([&](QPointF p) { return p.x() >= box.left(); }, [&](QPointF a, QPointF b) { return at_x(a, b, box.left()); });
  side([&](QPointF p) { return p.x() <= box.right(); }, [&](QPointF a, QPointF b) { return at_x(a, b, box.right()); });
  side([&](QPointF p) { return p.y() >= box.top(); }, [&](QPointF a, QPointF b) { return at_y(a, b, box.top()); });
  side([&](QPointF p) { return p.y() <= box.bottom(); },
       [&](QPointF a, QPointF b) { return at_y(a, b, box.bottom()); });
  // Far corners leave the cut points only as exact as their own size allows.
  for (QPointF& p : ring) p = clamped(p, box);
  return ring;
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
  const double width_pt = writer_.pageLayout().fullRectPoints().width();
  reach_ = QRectF(-kReachPt, -kReachPt, width_pt + 2 * kReachPt, height_pt + 2 * kReachPt);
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

bool PdfPageCanvas::in_reach(QPointF page_pt) const {
  return page_pt.x() >= reach_.left() && page_pt.x() <= reach_.right() && page_pt.y() >= reach_.top() &&
         page_pt.y() <= reach_.bottom();
}

bool PdfPageCanvas::in_reach(const QRectF& page_box) const {
  return in_reach(page_box.topLeft()) && in_reach(page_box.bottomRight());
}

bool PdfPageCanvas::meets_reach(const QRectF& page_box) const {
  return page_box.right() >= reach_.left() && page_box.left() <= reach_.right() && page_box.bottom() >= reach_.top() &&
         page_box.top() <= reach_.bottom();
}

QRectF PdfPageCanvas::page_box(const QRectF& user_box) const {
  const QTransform& t = state().ctm;
  const QPointF corners[4] = {t.map(user_box.topLeft()), t.map(user_box.topRight()), t.map(user_box.bottomLeft()),
                              t.map(user_box.bottomRight())};
  double x0 = corners[0].x(), x1 = x0, y0 = corners[0].y(), y1 = y0;
  for (const QPointF& p : corners) {
    if (!finite(p)) return QRectF(QPointF(NAN, NAN), QPointF(NAN, NAN));
    x0 = std::min(x0, p.x()), x1 = std::max(x1, p.x()), y0 = std::min(y0, p.y()), y1 = std::max(y1, p.y());
  }
  return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

void PdfPageCanvas::draw_cut(const QList<QPolygonF>& rings, bool stroke, bool fill) {
  bool invertible = false;
  const QTransform back = state().ctm.inverted(&invertible);
  if (!invertible) return;
  if (fill) {
    QPainterPath area;
    area.setFillRule(Qt::WindingFill);
    for (const QPolygonF& ring : rings) {
      const QPolygonF cut = clip_ring(ring, reach_);
      if (cut.size() >= 3) area.addPolygon(back.map(cut));
    }
    sync(false, true);
    painter_.drawPath(area);
  }
  if (stroke) {
    QPainterPath outline;
    for (const QPolygonF& ring : rings) {
      const std::vector<QPolygonF> runs = clip_polyline(ring, reach_);
      for (const QPolygonF& run : runs) {
        outline.addPolygon(back.map(run));
        // A closed ring that is whole keeps its last join.
        if (runs.size() == 1 && run.size() == ring.size() && ring.isClosed()) outline.closeSubpath();
      }
    }
    sync(true, false);
    painter_.drawPath(outline);
  }
}

void PdfPageCanvas::line(double x1, double y1, double x2, double y2) {
  const QTransform& t = state().ctm;
  const QPointF a = t.map(QPointF(x1, y1)), b = t.map(QPointF(x2, y2));
  if (in_reach(a) && in_reach(b)) {
    sync(true, false);
    painter_.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    return;
  }
  draw_cut({QPolygonF(QVector<QPointF>{a, b})}, true, false);
}

void PdfPageCanvas::rect(double x, double y, double w, double h, bool stroke, bool fill) {
  if (!stroke && !fill) return;
  const QRectF box = page_box(QRectF(x, y, w, h));
  if (in_reach(box)) {
    sync(stroke, fill);
    painter_.drawRect(QRectF(x, y, w, h));
    return;
  }
  if (!meets_reach(box)) return;
  QPainterPath p;
  p.addRect(QRectF(x, y, w, h));
  draw_cut(p.toSubpathPolygons(state().ctm), stroke, fill);
}

void PdfPageCanvas::circle(double cx, double cy, double r, bool stroke, bool fill) {
  if (!stroke && !fill) return;
  const QRectF box = page_box(QRectF(cx - r, cy - r, 2 * r, 2 * r));
  if (!meets_reach(box)) return;
  const QTransform& t = state().ctm;
  const double radius = std::abs(r) * std::sqrt(std::abs(t.determinant()));
  // A circle that meets the frame and is no larger than it keeps its
  // numbers within three frames of the page.
  if (in_reach(box) || radius <= kReachPt) {
    sync(stroke, fill);
    painter_.drawEllipse(QPointF(cx, cy), r, r);
    return;
  }
  // Far larger than the page: its outline is left out; its fill covers the
  // frame when it holds all four corners, and is left out otherwise.
  if (!fill) return;
  const QPointF centre = t.map(QPointF(cx, cy));
  for (const QPointF& corner : {reach_.topLeft(), reach_.topRight(), reach_.bottomLeft(), reach_.bottomRight()})
    if (!(std::hypot(corner.x() - centre.x(), corner.y() - centre.y()) <= radius)) return;
  draw_cut({QPolygonF(reach_)}, false, true);
}

void PdfPageCanvas::path(const QPainterPath& path, bool stroke, bool fill) {
  if (!stroke && !fill) return;
  const QRectF box = page_box(path.controlPointRect());
  if (in_reach(box)) {
    sync(stroke, fill);
    QPainterPath p = path;
    p.setFillRule(Qt::WindingFill);
    painter_.drawPath(p);
    return;
  }
  if (!meets_reach(box)) return;
  draw_cut(path.toSubpathPolygons(state().ctm), stroke, fill);
}

void PdfPageCanvas::text(double x, double y, const QString& text) {
  const PagePen& pen = state().pen;
  if (text.isEmpty() || pen.font_family.isEmpty() || !(pen.font_size > 0)) return;
  if (!in_reach(state().ctm.map(QPointF(x, y)))) return;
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
