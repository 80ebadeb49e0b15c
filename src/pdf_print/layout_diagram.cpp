/*
 * Draws the sheet layout diagram. block_of takes the world bounds of all sheet tiles, and box_mm
 * carves the drawing box out of a page of a given size. diagram_mapping fits the block into that
 * box with one uniform scale, centred. determine_cartogram_page_format chooses the page from the
 * same block and boxes. draw_sheet_layout_diagram draws each sheet's rectangle and label, then the
 * boundary outline, the elements and the thick contours through that one mapping, and last the
 * page title.
 */
#include "pdf_print/layout_diagram.h"

#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace karvel {

namespace {

constexpr double kMarginMm = 10;
constexpr double kInsetXMm = 10;
constexpr double kInsetYMm = 50;
constexpr double kTitleMm = 7;
constexpr double kTitleSpaceMm = kTitleMm + 10;
constexpr double kLabelMm = 5;

struct Block {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double w() const { return x1 - x0; }
  double h() const { return y1 - y0; }
};

// An empty list gives the all-zero block, which determine_cartogram_page_format and
// draw_sheet_layout_diagram reject by its zero width; otherwise the block is the union of the
// tiles' bounds.
Block block_of(const std::vector<SheetTile>& tiles) {
  if (tiles.empty()) return {};
  Block b{tiles[0].x0, tiles[0].y0, tiles[0].x1, tiles[0].y1};
  for (const SheetTile& t : tiles) {
    b.x0 = std::min(b.x0, t.x0);
    b.y0 = std::min(b.y0, t.y0);
    b.x1 = std::max(b.x1, t.x1);
    b.y1 = std::max(b.y1, t.y1);
  }
  return b;
}

SizeMm page_mm(const QString& format, const QString& orientation) {
  PdfPrintSettings s;
  s.page_format = format;
  s.orientation = orientation;
  return s.page_size_mm();
}

// The diagram box on the page, millimetres: left, bottom, width, height.
QRectF box_mm(SizeMm page) {
  // For A4 portrait, 210×297 mm, this gives left 20, bottom 77, width 170 and height 160; for A4
  // landscape it gives width 257 and height 73.
  return {kMarginMm + kInsetXMm, kMarginMm + kTitleSpaceMm + kInsetYMm, page.w - 2 * kMarginMm - 2 * kInsetXMm,
          page.h - kTitleSpaceMm - 2 * kMarginMm - 2 * kInsetYMm};
}

void draw_outline(PageCanvas& c, const PrintInput& input, const PageMap& m) {
  QPainterPath region;
  region.setFillRule(Qt::WindingFill);
  // Every ring with three or more usable points is united into one winding-rule region, so
  // overlapping boundaries draw as a single outline; null or non-finite points are dropped from
  // their ring.
  for (const SurfaceBoundary& ring : input.model.completed_contours) {
    QPolygonF poly;
    for (const Point* p : ring) {
      if (p && std::isfinite(p->east) && std::isfinite(p->north)) poly << m(p->east, p->north);
    }
    if (poly.size() < 3) continue;
    QPainterPath one;
    one.setFillRule(Qt::WindingFill);
    one.addPolygon(poly);
    one.closeSubpath();
    region = region.isEmpty() ? one : region.united(one);
  }
  if (region.isEmpty()) return;
  c.set_stroke(QColor(220, 0, 0));
  c.set_line_width(1.0 * PT_PER_MM);
  c.set_dash({});
  const auto draw_polygons = [&c](const QList<QPolygonF>& polys) {
    int drawn = 0;
    for (const QPolygonF& poly : polys) {
      if (poly.size() < 3) continue;
      draw_polygon(c, std::vector<QPointF>(poly.begin(), poly.end()), true, false);
      ++drawn;
    }
    return drawn;
  };
  // Falls back step by step: the fill polygons first, then the subpath polygons. Only when neither
  // yields a polygon of three points are the region's elements rejoined as straight lines and
  // drawn as one path.
  if (draw_polygons(region.toFillPolygons()) > 0) return;
  if (draw_polygons(region.toSubpathPolygons()) > 0) return;
  QPainterPath elements;
  for (int i = 0; i < region.elementCount(); ++i) {
    const QPainterPath::Element e = region.elementAt(i);
    if (i == 0 || e.isMoveTo()) {
      elements.moveTo(e);
    } else {
      elements.lineTo(e);
    }
  }
  c.path(elements, true, false);
}

void draw_elements(PageCanvas& c, const PrintInput& input, const PageMap& m) {
  c.set_stroke(QColor(100, 100, 100));
  c.set_line_width(0.3 * PT_PER_MM);
  c.set_dash({});
  const auto records = shared_element_records(input.model);
  for (const ElementRecord& r : records->records) {
    if (!r.drawn || !r.ok()) continue;
    if (r.kind == ElementKind::line || r.kind == ElementKind::polyline) {
      for (std::size_t i = 0; i + 1 < r.chain.size(); ++i) {
        const QPointF a = m(r.chain[i].x, r.chain[i].y), b = m(r.chain[i + 1].x, r.chain[i + 1].y);
        c.line(a.x(), a.y(), b.x(), b.y());
      }
    } else if (r.kind == ElementKind::circle && r.radius > 0) {
      const QPointF centre = m(r.anchor.x, r.anchor.y);
      // The page radius is the page x distance to a point one radius east of the centre, so it
      // follows the mapping's scale.
      const double radius = m(r.anchor.x + r.radius, r.anchor.y).x() - centre.x();
      if (radius > 0) c.circle(centre.x(), centre.y(), radius, true, false);
    }
  }
}

void draw_index_contours(PageCanvas& c, const PrintInput& input, const PageMap& m) {
  c.set_stroke(QColor(180, 120, 80));
  c.set_line_width(0.2 * PT_PER_MM);
  c.set_dash({});
  for (const ElevationContour& contour : input.model.elevation_contours) {
    // Only thick contours are drawn. A segment with a non-finite end is skipped on its own, which
    // leaves a gap instead of dropping the whole polyline.
    if (!contour.thick) continue;
    for (const Polyline& line : contour.polylines) {
      for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const Vec2& a = line[i];
        const Vec2& b = line[i + 1];
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
        const QPointF pa = m(a.x, a.y), pb = m(b.x, b.y);
        c.line(pa.x(), pa.y(), pb.x(), pb.y());
      }
    }
  }
}

}  // namespace

std::pair<QString, QString> determine_cartogram_page_format(const std::vector<SheetTile>& tiles) {
  const Block b = block_of(tiles);
  const std::pair<QString, QString> portrait{QStringLiteral("A4"), QStringLiteral("portrait")};
  if (!(b.w() > 0) || !(b.h() > 0)) return portrait;
  std::pair<QString, QString> chosen = portrait;
  double box_w = 0, box_h = 0;
  // The portrait choice is the first listed format whose box has any room; its box sizes decide
  // whether landscape is tried.
  for (const PaperFormat& f : PAGE_SIZES_MM()) {
    const QRectF box = box_mm(page_mm(QLatin1String(f.name), QStringLiteral("portrait")));
    if (box.width() > 0 && box.height() > 0) {
      chosen = {QLatin1String(f.name), QStringLiteral("portrait")};
      box_w = box.width();
      box_h = box.height();
      break;
    }
  }
  // Landscape is tried only when width limits the scale. For a 170×160 mm portrait box and a 400
  // by 200 m block, 170/400 = 0.425 is below 160/200 = 0.8. A 257×73 mm landscape box then gives
  // 257/400 = 0.64 ≥ 73/200 = 0.365, so landscape wins. If no listed format passes, portrait
  // stays.
  if (box_w / b.w() < box_h / b.h()) {
    for (const PaperFormat& f : PAGE_SIZES_MM()) {
      const QRectF box = box_mm(page_mm(QLatin1String(f.name), QStringLiteral("landscape")));
      if (box.width() > 0 && box.height() > 0 && box.width() / b.w() >= box.height() / b.h()) {
        return {QLatin1String(f.name), QStringLiteral("landscape")};
      }
    }
  }
  return chosen;
}

PageMap diagram_mapping(const std::vector<SheetTile>& tiles, const QString& format, const QString& orientation) {
  const Block b = block_of(tiles);
  const QRectF box = box_mm(page_mm(format, orientation));
  const double bw = box.width() * PT_PER_MM, bh = box.height() * PT_PER_MM;
  // One scale for both axes keeps the diagram undistorted. For a 481.9×453.5 pt box and a 400 by
  // 200 m block, s = min(1.205, 2.268) = 1.205, which leaves 453.5 − 241 = 212.6 pt spare
  // vertically.
  const double s = std::min(bw / b.w(), bh / b.h());
  PageMap m;
  m.p = s;
  m.e0 = b.x0;
  m.n0 = b.y0;
  m.ox = box.left() * PT_PER_MM + (bw - b.w() * s) / 2;
  // The spare length is split evenly, here 106.3 pt; box.top() holds the lower edge, since box_mm
  // fills the rectangle's y with the bottom.
  m.oy = box.top() * PT_PER_MM + (bh - b.h() * s) / 2;
  return m;
}

void draw_sheet_layout_diagram(PageCanvas& c, const PrintInput& input, const PdfPrintSettings& settings,
                               const std::vector<SheetTile>& tiles, const QString& font_name, const QString& format,
                               const QString& orientation) {
  const Block b = block_of(tiles);
  if (tiles.empty() || !(b.w() > 0) || !(b.h() > 0)) return;
  const PageMap m = diagram_mapping(tiles, format, orientation);
  const SizeMm page = page_mm(format, orientation);
  const double overlap = settings.overlap_m();
  const Language lang = input.language;

  c.set_stroke(Qt::black);
  c.set_fill(Qt::black);
  c.set_line_width(0.2 * PT_PER_MM);
  c.set_dash({});
  const double label_size = kLabelMm * PT_PER_MM;
  for (const SheetTile& t : tiles) {
    // Each rectangle is inset by the overlap on every side, so it shows the sheet without its
    // overlap margin.
    const QPointF lo = m(t.x0 + overlap, t.y0 + overlap);
    const QPointF hi = m(t.x1 - overlap, t.y1 - overlap);
    c.rect(lo.x(), lo.y(), hi.x() - lo.x(), hi.y() - lo.y(), true, false);
    QString family;
    if (!set_font_or_helvetica(c, font_name, label_size, family)) continue;
    const QString label =
        pick_text(lang, QStringLiteral("Лист %1"), QStringLiteral("Sheet %1"), QStringLiteral("圖幅 %1")).arg(t.index);
    const FontMetrics fm = c.font_metrics(family, label_size);
    const double ascent = fm.ascent > 0 ? fm.ascent : 0.72 * label_size;
    // The label is centred and hung below the rectangle's top edge. Its baseline sits one ascent
    // plus a gap below that edge; the gap is at least 1 mm, or 2% of the rectangle's height when
    // that is larger. An ascent of zero or less is replaced by 0.72 of the size.
    const double gap = std::max(1.0 * PT_PER_MM, 0.02 * (hi.y() - lo.y()));
    const double w = c.text_width(label, family, label_size);
    c.text((lo.x() + hi.x()) / 2 - w / 2, hi.y() - gap - ascent, label);
  }

  draw_outline(c, input, m);
  draw_elements(c, input, m);
  draw_index_contours(c, input, m);

  c.set_fill(Qt::black);
  const double title_size = kTitleMm * PT_PER_MM;
  QString family;
  if (set_font_or_helvetica(c, font_name, title_size, family)) {
    const QString title = pick_text(lang, QStringLiteral("Картограмма расположения листов"),
                                    QStringLiteral("Sheet Layout Diagram"), QStringLiteral("圖幅佈置圖"));
    const double w = c.text_width(title, family, title_size);
    // The title's baseline is the margin plus the title height below the page's top edge, and the
    // title is centred across the page.
    c.text(page.w * PT_PER_MM / 2 - w / 2, (page.h - kMarginMm - kTitleMm) * PT_PER_MM, title);
  }
}

}  // namespace karvel
