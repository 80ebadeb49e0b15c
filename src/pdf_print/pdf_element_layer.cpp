/*
 * Draws a sheet's drawing elements in two passes. draw_element_strokes draws lines, arcs,
 * polylines with their rungs, and circles. draw_element_layer hands the rest to an ElementLayer,
 * which sorts texts, coordinate leaders, stationing marks and the floor, slope and water edge
 * marks into groups and draws them in a fixed order. Both passes build a WorldWindow from the
 * sheet's clip rectangle and test elements against it in world coordinates before drawing.
 */
#include "pdf_print/pdf_element_layer.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/errors.h"
#include "pdf_print/print_settings.h"
#include "pdf_print/world_window.h"

namespace karvel {

namespace {

constexpr double kLayerPenMm = 0.1;
constexpr double kMinTextPt = 4.0;
// Plain text is 2 mm high on paper at any valid scale: f = scale/1000 and element_pt_per_m =
// 1000/scale × PT_PER_MM. At 1:500 the height is 1 m and the size 1 × 5.67 = 5.67 pt.
constexpr double kPlainTextM = 2.0;       // times f
constexpr double kLeaderGapM = 0.5;       // times f
constexpr double kStationingTextM = 3.0;  // when the stored size is absent, zero or no number
// The water defaults, like the stationing default, are metres used as they are, not multiplied by
// f.
constexpr double kWaterCircleM = 0.6;     // when the layout gives none
constexpr double kWaterTextM = 1.8;
const QColor kWaterGreen = QColor::fromRgbF(0.0, 128 / 255.0, 0.0);

// Saves the page state and restores it however the block is left, so that
// a failure never leaves a turned text or mark behind.
class SavedState {
 public:
  explicit SavedState(PageCanvas& c) : c_(c) { c_.save_state(); }
  ~SavedState() { c_.restore_state(); }
  SavedState(const SavedState&) = delete;
  SavedState& operator=(const SavedState&) = delete;

 private:
  PageCanvas& c_;
};

QColor color_of(const std::optional<ElementRgb>& rgb) {
  if (!rgb) return Qt::black;
  // Channels are clamped to 0–255 before scaling, so a stored 300 draws at full intensity.
  return QColor::fromRgbF(std::clamp(rgb->r, 0, 255) / 255.0, std::clamp(rgb->g, 0, 255) / 255.0,
                          std::clamp(rgb->b, 0, 255) / 255.0);
}

double turn_of(const ElementRecord& r) {
  return std::isfinite(r.rotation) ? r.rotation : 0.0;
}

// A text or mark whose position is there but is no number cannot be placed:
// the page is refused rather than drawn without it.
void require_position(const ElementRecord& r) {
  // Only an unanchored element whose read failed as not-a-number throws; other unanchored elements
  // return silently from their callers.
  if (!r.anchored && r.failure == ReadFailure::not_a_number)
    throw ValueError(QStringLiteral("A drawing element's position is not a number."));
}

// A generous width for culling: no face draws a character wider than its
// size, plus a little.
double reach_pt(const QString& text, double size_pt) {
  // Ten characters at 6 pt reach (10 × 1.1 + 1) × 6 = 72 pt.
  return (text_characters(text) * 1.1 + 1.0) * size_pt;
}

class ElementLayer {
 public:
  // When the sheet map's scale is zero, negative or not finite, m_per_pt_ is zero, so every
  // culling reach shrinks to the anchor point alone.
  ElementLayer(PageCanvas& c, const PageMap& m, const ElementPageStyle& style, const WorldWindow& window)
      : c_(c),
        m_(m),
        style_(style),
        win_(window),
        pt_per_m_(element_pt_per_m(style.scale_val)),
        f_(style.scale_val / 1000.0),
        m_per_pt_(m.p > 0 && std::isfinite(m.p) ? 1.0 / m.p : 0.0) {}

  void draw(const ElementRecordList& elements) {
    c_.set_line_cap(LineCap::round);
    c_.set_line_join(LineJoin::round);
    c_.set_line_width(kLayerPenMm * PT_PER_MM);
    c_.set_dash({});
    c_.set_stroke(Qt::black);
    c_.set_fill(Qt::black);

    std::vector<const ElementRecord*> texts, floors, slopes, waters, rest;
    for (const ElementRecord& r : elements.records) {
      if (!r.drawn) continue;
      switch (r.kind) {
        case ElementKind::text:
        case ElementKind::stationing_text:
          texts.push_back(&r);
          break;
        case ElementKind::floor_height_mark:
          floors.push_back(&r);
          break;
        case ElementKind::slope_height_mark:
          slopes.push_back(&r);
          break;
        case ElementKind::water_edge_mark:
          waters.push_back(&r);
          break;
        case ElementKind::coord_leader:
        case ElementKind::stationing_mark:
          rest.push_back(&r);
          break;
        default:
          break;  // the stroke pass draws lines, polylines, circles and arcs
      }
    }
    // The order sets the stacking: leader and stationing lines first, then texts, then the
    // leaders' coordinate texts, and the floor, slope and water marks last, on top.
    for (const ElementRecord* r : rest) rest_line(*r);
    for (const ElementRecord* r : texts) text(*r);
    for (const ElementRecord* r : rest)
      if (r->kind == ElementKind::coord_leader) leader_texts(*r);
    for (const ElementRecord* r : floors) floor_mark(*r);
    for (const ElementRecord* r : slopes) slope_mark(*r);
    for (const ElementRecord* r : waters) water_edge(*r);
  }

 private:
  double size_pt(double height_m) const { return std::max(kMinTextPt, height_m * pt_per_m_); }
  QPointF at(Vec2 v) const { return m_(v.x, v.y); }
  void line(Vec2 a, Vec2 b) {
    const QPointF pa = at(a), pb = at(b);
    c_.line(pa.x(), pa.y(), pb.x(), pb.y());
  }
  // Sets the document's font; the font in force stays when it cannot be set.
  void font(double size) { c_.set_font(style_.font_name, size); }

  void rest_line(const ElementRecord& r) {
    // Only two-point chains are drawn. The stroke is set back to black after a coloured stationing
    // mark so that later lines are not tinted.
    if (r.chain.size() != 2) return;
    const Vec2 a = r.chain[0], b = r.chain[1];
    if (!win_.meets(a.x, a.y, b.x, b.y)) return;
    if (r.kind == ElementKind::stationing_mark) {
      c_.set_stroke(color_of(r.color));
      line(a, b);
      c_.set_stroke(Qt::black);
    } else {
      line(a, b);
    }
  }

  void text(const ElementRecord& r) {
    if (r.text.isEmpty()) return;
    // The position check comes before the anchored test, so a position that is no number refuses
    // the page rather than skipping the text.
    require_position(r);
    if (!r.anchored) return;
    const bool stationing = r.kind == ElementKind::stationing_text;
    double height = kPlainTextM * f_;
    // A stationing text uses its stored height in metres when it is finite and non-zero, else 3 m;
    // neither is multiplied by f, and a negative stored height falls to the 4 pt floor.
    if (stationing) height = std::isfinite(r.font_m) && r.font_m != 0.0 ? r.font_m : kStationingTextM;
    const double size = size_pt(height);
    if (!win_.near(r.anchor.x, r.anchor.y, reach_pt(r.text, size) * m_per_pt_)) return;
    c_.set_fill(stationing ? color_of(r.color) : QColor(Qt::black));
    font(size);
    const QPointF p = at(r.anchor);
    // The fill and font are set before the save, so they stay in force after this text; only the
    // translation and turn are undone.
    SavedState saved(c_);
    c_.translate(p.x(), p.y());
    c_.rotate(-turn_of(r));
    c_.text(0, 0, r.text);
  }

  void leader_texts(const ElementRecord& r) {
    const QString north = r.text.trimmed(), east = r.text2.trimmed();
    if (!r.anchored || north.isEmpty() || east.isEmpty()) return;
    const double size = size_pt(kPlainTextM * f_);
    // The culling reach covers the wider of the two texts plus two text sizes, converted from
    // points to world metres.
    const double reach = (std::max(reach_pt(north, size), reach_pt(east, size)) + 2 * size) * m_per_pt_;
    if (!win_.near(r.anchor.x, r.anchor.y, reach + (kLeaderGapM + kPlainTextM) * f_)) return;
    font(size);
    const QString& family = c_.pen().font_family;
    double w = 0.0;
    if (!family.isEmpty()) {
      const double wn = c_.text_width(north, family, size), we = c_.text_width(east, family, size);
      // w stays 0 when no font is in force or a width is not finite, which leaves a line only as
      // long as the gap.
      if (std::isfinite(wn) && std::isfinite(we)) w = std::max(wn, we);
    }
    const double et = r.anchor.x, nt = r.anchor.y, gap = kLeaderGapM * f_;
    c_.set_stroke(Qt::black);
    c_.set_fill(Qt::black);
    // The line runs east from the anchor by the wider text's width, converted back from points to
    // metres, plus the gap. The north text sits a gap above the line, and the east text a gap and
    // one text height below it.
    line({et, nt}, {et + w / pt_per_m_ + gap, nt});
    const QPointF n = at({et + gap, nt + gap});
    c_.text(n.x(), n.y(), north);
    const QPointF e = at({et + gap, nt - gap - kPlainTextM * f_});
    c_.text(e.x(), e.y(), east);
  }

  // Opens the mark's own frame: the origin at its position, turned by the
  // negated screen angle.
  void enter_mark(const ElementRecord& r) {
    const QPointF p = at(r.anchor);
    c_.translate(p.x(), p.y());
    c_.rotate(-turn_of(r));
  }

  // Meant for use after enter_mark: the frame supplies position and turn, so local metres only
  // need scaling to points.
  QPointF local(Vec2 v) const { return {v.x * pt_per_m_, v.y * pt_per_m_}; }

  // The reach is the larger of the body radius and the text's distance plus width, both in local
  // metres. Multiplying by pt_per_m_ gives page points, multiplying by m_per_pt_ gives world
  // metres, and one text size is added as margin.
  bool mark_reaches(const ElementRecord& r, double body_m, const QString& text, Vec2 text_at, double size) const {
    const double text_m = std::hypot(text_at.x, text_at.y) + reach_pt(text, size) / pt_per_m_;
    // Local metres are page lengths over pt_per_m; the world reach is page over p.
    const double reach = std::max(body_m, text_m) * pt_per_m_ * m_per_pt_ + size * m_per_pt_;
    return win_.near(r.anchor.x, r.anchor.y, reach);
  }

  void floor_mark(const ElementRecord& r) {
    require_position(r);
    const QString text = r.text.trimmed();
    // The position check runs before this early return, so a position that is no number throws
    // even for a mark with no text.
    if (!r.anchored || !r.has_triangle || text.isEmpty()) return;
    const double size = size_pt(kPlainTextM * f_);
    const Vec2 text_at = r.text_local.value_or(Vec2{0.0, 0.0});
    double body = 0.0;
    // The body radius is the farthest triangle vertex from the mark's origin; with has_triangle
    // set but no vertices, only the text is drawn.
    for (const Vec2& v : r.triangle) body = std::max(body, std::hypot(v.x, v.y));
    if (!mark_reaches(r, body, text, text_at, size)) return;
    SavedState saved(c_);
    enter_mark(r);
    c_.set_stroke(Qt::black);
    c_.set_fill(Qt::black);
    c_.set_line_width(kLayerPenMm * PT_PER_MM);
    if (!r.triangle.empty()) {
      QPainterPath path(local(r.triangle.front()));
      for (std::size_t i = 1; i < r.triangle.size(); ++i) path.lineTo(local(r.triangle[i]));
      path.closeSubpath();
      c_.path(path, true, true);
    }
    font(size);
    const QPointF t = local(text_at);
    c_.text(t.x(), t.y(), text);
  }

  void slope_mark(const ElementRecord& r) {
    require_position(r);
    const QString text = r.text.trimmed();
    if (!r.anchored || text.isEmpty() || !(r.ring_radius_m > 0.0) || !std::isfinite(r.ring_radius_m)) return;
    const double size = size_pt(kPlainTextM * f_);
    // Without a stored offset the text sits on the ring at local (radius, 0), before the turn.
    const Vec2 text_at = r.text_local.value_or(Vec2{r.ring_radius_m, 0.0});
    if (!mark_reaches(r, r.ring_radius_m, text, text_at, size)) return;
    SavedState saved(c_);
    enter_mark(r);
    c_.set_stroke(Qt::black);
    c_.set_fill(Qt::black);
    c_.set_line_width(kLayerPenMm * PT_PER_MM);
    c_.circle(0, 0, r.ring_radius_m * pt_per_m_, true, true);
    font(size);
    const QPointF t = local(text_at);
    c_.text(t.x(), t.y(), text);
  }

  void water_edge(const ElementRecord& r) {
    // No layout means no mark; unlike the other marks, this one makes no position check.
    const std::optional<WaterEdgeGeometry> g = water_edge_layout(r, style_.survey_scale, style_.water_ratios);
    if (!g) return;
    const double radius = g->circle_radius != 0.0 ? g->circle_radius : kWaterCircleM;
    const double height = g->text_height != 0.0 ? g->text_height : kWaterTextM;
    const double size = size_pt(height);
    const QString top = r.text.trimmed(), bottom = r.text2.trimmed();
    double extent = std::abs(radius);
    // The extent is the farthest of the line ends and text positions from the centre, or the
    // radius if that is larger.
    for (const Vec2& v : {g->line_start, g->line_end, g->top_text_pos, g->bottom_text_pos})
      extent = std::max(extent, std::hypot(v.x - g->center.x, v.y - g->center.y));
    const double text_reach = (std::max(reach_pt(top, size), reach_pt(bottom, size)) + size) * m_per_pt_;
    if (!win_.near(g->center.x, g->center.y, extent + text_reach)) return;
    c_.set_line_width(kLayerPenMm * PT_PER_MM);
    c_.set_fill(Qt::white);
    c_.set_stroke(kWaterGreen);
    const QPointF center = at(g->center);
    // The circle is filled white and stroked green, so it hides what lies beneath it; the line and
    // texts that follow are black and unturned.
    c_.circle(center.x(), center.y(), radius * pt_per_m_, true, true);
    c_.set_stroke(Qt::black);
    line(g->line_start, g->line_end);
    font(size);
    c_.set_fill(Qt::black);
    if (!top.isEmpty()) {
      const QPointF p = at(g->top_text_pos);
      c_.text(p.x(), p.y(), top);
    }
    if (!bottom.isEmpty()) {
      const QPointF p = at(g->bottom_text_pos);
      c_.text(p.x(), p.y(), bottom);
    }
  }

  PageCanvas& c_;
  const PageMap& m_;
  const ElementPageStyle& style_;
  const WorldWindow& win_;
  const double pt_per_m_;
  const double f_;
  const double m_per_pt_;  // world metres per page point of the sheet's map
};

}  // namespace

double element_pt_per_m(double scale_val) {
  // At 1:500 this gives 1000/500 × 2.835 ≈ 5.67 pt per metre; a scale that is not a positive
  // finite number falls back to PT_PER_MM, the value for 1:1000.
  if (!(scale_val > 0) || !std::isfinite(scale_val)) return PT_PER_MM;
  return 1000.0 / scale_val * PT_PER_MM;
}

void draw_element_layer(PageCanvas& c, const ElementRecordList& elements, const PageMap& to_page,
                        const ElementPageStyle& style, const QRectF& clip_pt, bool cull) {
  if (elements.records.empty()) return;
  const WorldWindow window = window_of(clip_pt, to_page, 0.0, cull);
  ElementLayer(c, to_page, style, window).draw(elements);
}

void draw_element_strokes(PageCanvas& c, const ElementRecordList& elements, const PageMap& to_page,
                          const QRectF& clip_pt, bool cull) {
  // A line reaches beyond its ends by its round cap only.
  const WorldWindow win = window_of(clip_pt, to_page, 2 * PT_PER_MM, cull);
  const auto segment = [&](Vec2 a, Vec2 b) {
    if (!win.meets(a.x, a.y, b.x, b.y)) return;
    const QPointF pa = to_page(a.x, a.y), pb = to_page(b.x, b.y);
    c.line(pa.x(), pa.y(), pb.x(), pb.y());
  };
  for (const ElementRecord& r : elements.records) {
    // Unlike the element layer, this pass also drops records that are not ok(). A record's box,
    // when present, culls the whole element before its segments are tested.
    if (!r.drawn || !r.ok()) continue;
    if (!r.box.empty && !win.meets(r.box.min_x, r.box.min_y, r.box.max_x, r.box.max_y)) continue;
    switch (r.kind) {
      case ElementKind::line:
      case ElementKind::arc:
        for (std::size_t i = 0; i + 1 < r.chain.size(); ++i) segment(r.chain[i], r.chain[i + 1]);
        break;
      case ElementKind::polyline:
        // Stairs rungs belong to their outline: without two vertices neither is drawn.
        if (r.chain.size() < 2) break;
        for (std::size_t i = 0; i + 1 < r.chain.size(); ++i) segment(r.chain[i], r.chain[i + 1]);
        for (const ElementSegment& s : r.rungs) segment(s.a, s.b);
        break;
      case ElementKind::circle: {
        const QPointF center = to_page(r.anchor.x, r.anchor.y);
        // The page radius comes from a point one radius east of the centre and is made positive;
        // circles are culled only by their box.
        const double radius = std::abs(to_page(r.anchor.x + r.radius, r.anchor.y).x() - center.x());
        c.circle(center.x(), center.y(), radius, true, false);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace karvel
