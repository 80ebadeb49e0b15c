/*
 * Turns the plan model into PDF drawing in two stages. prepare_plan does the per-document work
 * once and stores it in a shared PreparedPlan: finite smoothed contours with a box per line, index
 * label places, element records, the symbol plan, the point font and the point text widths.
 * draw_plan_content or draw_single_page_content then draws each page from that plan. The sheet
 * path builds a WorldWindow for each layer from the clip, grown by how far that layer's marks
 * reach on paper, and each drawer skips segments, points or labels that cannot meet it. Several
 * PreparedPlan arrays are indexed in step with model.points, so the plan must come from the same
 * model the page draws. Drawers set only part of the pen, so the call order decides the width and
 * dash later layers inherit.
 */
#include "pdf_print/plan_renderer.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "contouring/contour_levels.h"
#include "contouring/contour_smoothing.h"
#include "core/numbers.h"
#include "pdf_print/pdf_element_layer.h"
#include "pdf_print/pdf_symbol_layers.h"
#include "pdf_print/print_settings.h"
#include "pdf_print/world_window.h"
#include "surface/tin_heights.h"

namespace karvel {

namespace {

const QColor kIndexContourColor = QColor::fromRgbF(120 / 255.0, 72 / 255.0, 0.0);
const QColor kContourColor = QColor::fromRgbF(160 / 255.0, 100 / 255.0, 40 / 255.0);
const QColor kNearWhite = QColor::fromRgbF(254 / 255.0, 254 / 255.0, 254 / 255.0);
const QColor kStructuralColor = QColor::fromRgbF(0.78, 0.08, 0.52);
const QColor kGridColor = QColor::fromRgbF(46 / 255.0, 125 / 255.0, 50 / 255.0);
const QColor kTinColor = QColor::fromRgbF(0.5, 0.5, 0.5);
const QColor kLabelColor = QColor::fromRgbF(120 / 255.0, 72 / 255.0, 0.0);
const QColor kSinglePageContourColor = QColor::fromRgbF(0.59, 0.29, 0.0);
// Largest gap in metres, on either axis, between a chain's first and last vertex for
// draw_white_fills to treat the chain as closed.
constexpr double kClosureTolM = 1e-6;
// The index label text height and the white mask padding around it, both in paper millimetres.
constexpr double kLabelTextMm = 1.8;
constexpr double kLabelMaskMm = 0.6;
// Horizontal shear factor for the label text, about 0.176, which gives the 10 degree slant.
const double kLabelSlant = std::tan(10.0 * M_PI / 180.0);

// Sheet point text is 1.6 mm on paper, never under 4 pt. Names are measured at this size in
// prepare_plan and rescaled in draw_points when another size is used.
double point_font_size() {
  return std::max(4.0, 1.6 * PT_PER_MM);
}

// A point's identity for "drawn already": name and coordinates to six decimals.
using PointKey = std::tuple<QString, long long, long long, long long>;
// Rounds to millionths, so values that differ by less than about 5e-7 share a key; for example,
// 12.3456789 becomes 12345679.
long long micro(double v) {
  return std::llround(v * 1e6);
}
// Full identity, height included, so a generated point at a model point's place but at another
// height is still drawn as an extra point.
PointKey key_of(const Point& p) {
  return {p.name, micro(p.east), micro(p.north), micro(p.height)};
}
using PlaceKey = std::tuple<QString, long long, long long>;
// Place without height, used to match a model point against a structural line's generated point.
PlaceKey place_of(const Point& p) {
  return {p.name, micro(p.east), micro(p.north)};
}

// Only the plan position is checked, so a point with a non-finite height can still be drawn.
bool usable(const Point* p) {
  return p && std::isfinite(p->east) && std::isfinite(p->north);
}

}  // namespace

// lines[i] and boxes[i] go together: each box bounds its smoothed line in world units, so a whole
// line can be culled at once. One PreparedContour is kept per model contour, even when every one
// of its polylines was dropped.
struct PreparedContour {
  bool thick = false;
  std::vector<Polyline> lines;  // smoothed
  std::vector<WorldBox> boxes;
};

struct PreparedPlan {
  std::vector<PreparedContour> contours;
  std::vector<IndexLabelPlacement> labels;
  double max_label_width_pt = 0;
  std::shared_ptr<const ElementRecordList> elements;
  FontRatios water_ratios;                    // measured once, when a water-edge mark is printed
  QString point_font;                         // empty when no font can be set
  // Always the same length as model.points, with 0 for null entries, so draw_points can look
  // widths up by index.
  std::vector<double> name_width_pt;          // per entry of `points`
  std::vector<char> generated_place;          // per entry of `points`: a structural line's generated point
  std::vector<const Point*> extra_generated;  // generated points not drawn among `points`
  // extra_name_width_pt[i] is the name width for extra_generated[i].
  std::vector<double> extra_name_width_pt;
  // The widest of any point's name, annotation or assumed height text, in page points;
  // draw_plan_content grows the points' window by it.
  double max_text_width_pt = 0;
  std::shared_ptr<const SymbolPlan> symbols;  // with the symbol layers printed
};

// Half the widest label, because a label is centred on its point, plus 3 mm of margin; for
// example, a 20 pt label reaches 10 pt + 3 mm.
double index_label_reach_pt(double max_label_width_pt) {
  return max_label_width_pt / 2 + 3 * PT_PER_MM;
}

std::shared_ptr<const PreparedPlan> prepare_plan(const PrintInput& input, const QString& font_name, double scale_val,
                                                 bool with_labels, const LabelWindowOf& label_window) {
  auto plan = std::make_shared<PreparedPlan>();
  const PlanModel& model = input.model;
  // Out-of-range smoothing counts are clamped, not rejected, and the same pass count is handed to
  // the label placement below.
  const int passes = std::clamp(input.chaikin_iterations, kMinChaikinIterations, kMaxChaikinIterations);

  if (input.layers.contours) {
    plan->contours.reserve(model.elevation_contours.size());
    for (const ElevationContour& contour : model.elevation_contours) {
      PreparedContour pc;
      pc.thick = contour.thick;
      for (const Polyline& raw : contour.polylines) {
        Polyline kept;
        kept.reserve(raw.size());
        // Non-finite vertices are dropped one by one; a polyline left with fewer than two vertices
        // is skipped.
        for (const Vec2& v : raw) {
          if (std::isfinite(v.x) && std::isfinite(v.y)) kept.push_back(v);
        }
        if (kept.size() < 2) continue;
        Polyline smooth = _smooth_contour_polyline(kept, passes);
        // An empty smoothing result falls back to the filtered, unsmoothed vertices.
        if (smooth.empty()) smooth = std::move(kept);
        WorldBox b;
        for (const Vec2& v : smooth) b.add(v.x, v.y);
        pc.boxes.push_back(b);
        pc.lines.push_back(std::move(smooth));
      }
      plan->contours.push_back(std::move(pc));
    }
  }
  if (input.layers.contours && with_labels) {
    TinHeightLookup heights(model);
    // The lookup grid is only built when there are triangles to index.
    if (!model.tin_triangles.empty()) heights.build_grid_now();
    // Label layout factor from the print scale, with the scale floored at 1: 1:500 gives 0.5, and
    // a scale of 0 gives 0.001.
    const double k = std::max(1.0, scale_val) / 1000.0;
    // The widest text first (one per level): it says how far beyond a sheet
    // a label's point may lie and still show, and so which labels to place
    // when the sheets are known; a line far longer than the sheets then
    // costs only the labels they show.
    const double size = kLabelTextMm * PT_PER_MM;
    for (const ElevationContour& level : model.elevation_contours) {
      // Only thick contours that pass at_a_level get labels, so only their texts are measured.
      if (level.thick && at_a_level(level))
        plan->max_label_width_pt =
            std::max(plan->max_label_width_pt,
                     measure_text_width(_format_index_contour_label(level.elevation), font_name, size));
    }
    // Without a label_window callback every label is placed. With one, the callback gets the
    // widest reach and returns the world box to place labels in.
    std::optional<LabelWindow> window;
    if (label_window) window = label_window(index_label_reach_pt(plan->max_label_width_pt));
    plan->labels = index_contour_label_placements(
        model.elevation_contours, passes, k,
        [&heights](double north, double east) -> std::optional<double> {
          return heights.interpolate_height_from_surface(north, east);
        },
        window ? &*window : nullptr);
  }

  plan->elements = shared_element_records(model);
  const auto& records = plan->elements->records;
  // Water-edge font ratios are measured only when a drawn water-edge mark exists; otherwise the
  // default FontRatios stay.
  if (std::any_of(records.begin(), records.end(),
                  [](const ElementRecord& r) { return r.drawn && r.kind == ElementKind::water_edge_mark; }))
    plan->water_ratios = measure_water_edge_font();
  // The symbol plan stays null when the symbols layer is off; draw_plan_content checks both the
  // toggle and the pointer.
  if (input.layers.symbols) plan->symbols = prepare_symbol_layers(input, scale_val);

  // Point texts: the font and the names' widths are the same on every sheet.
  plan->point_font = font_family_available(font_name) ? font_name : QStringLiteral("Helvetica");
  const double size = point_font_size();
  // Generated points of every structural line, matched later both by pointer and by name plus
  // position.
  std::set<const Point*> generated;
  std::set<PlaceKey> generated_places;
  for (const StructuralLine& line : model.structural_lines) {
    for (const Point* p : line.generated) {
      if (!p) continue;
      generated.insert(p);
      generated_places.insert(place_of(*p));
    }
  }
  // Widths are cached by name, so a name that repeats is measured once.
  QHash<QString, double> widths;
  const auto width_of = [&](const QString& name) {
    auto it = widths.constFind(name);
    if (it != widths.constEnd()) return *it;
    const double w = measure_text_width(name, plan->point_font, size);
    widths.insert(name, w);
    return w;
  };
  // The height text is not measured; its width is taken as eight times the font size.
  const auto text_reach = [&](const Point& p, double name_w) {
    double reach = name_w;
    if (!p.annotation.isEmpty()) reach = std::max(reach, measure_text_width(p.annotation, plan->point_font, size));
    reach = std::max(reach, size * 8);  // the height text
    plan->max_text_width_pt = std::max(plan->max_text_width_pt, reach);
  };
  std::set<PointKey> drawn;
  plan->name_width_pt.reserve(model.points.size());
  plan->generated_place.reserve(model.points.size());
  for (const Point* p : model.points) {
    // Null entries still push zeros so that name_width_pt and generated_place stay index-aligned
    // with model.points.
    if (!p) {
      plan->name_width_pt.push_back(0);
      plan->generated_place.push_back(0);
      continue;
    }
    // Hidden structural lines hide their generated points: the very object,
    // or a copy of it at the same place under the same name, never another
    // survey point that happens to share the name.
    plan->generated_place.push_back(generated.count(p) || generated_places.count(place_of(*p)));
    const double w = width_of(p->name);
    plan->name_width_pt.push_back(w);
    text_reach(*p, w);
    // Records each drawable point's full key so the generated-point loop below skips points
    // already drawn here.
    if (usable(p)) drawn.insert(key_of(*p));
  }
  for (const StructuralLine& line : model.structural_lines) {
    for (const Point* p : line.generated) {
      // insert().second is false for a key already present, which also drops a generated point
      // listed twice or shared by two lines.
      if (!usable(p) || !drawn.insert(key_of(*p)).second) continue;
      plan->extra_generated.push_back(p);
      const double w = width_of(p->name);
      plan->extra_name_width_pt.push_back(w);
      text_reach(*p, w);
    }
  }
  return plan;
}

// The first point starts the path and closeSubpath adds the edge back to it, so a ring is passed
// without a repeated closing vertex.
void draw_polygon(PageCanvas& c, const std::vector<QPointF>& pts, bool stroke, bool fill) {
  if (pts.size() < 3) return;
  QPainterPath path(pts.front());
  for (std::size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
  path.closeSubpath();
  c.path(path, stroke, fill);
}

void draw_index_contour_labels(PageCanvas& c, const std::vector<IndexLabelPlacement>& labels, const PageMap& to_page,
                               const QString& font_name, const QRectF* cull_world) {
  // Returns before touching the font, so an empty label list leaves the page state unchanged.
  if (labels.empty()) return;
  const double f = kLabelTextMm * PT_PER_MM;
  const double pad = kLabelMaskMm * PT_PER_MM;
  QString family;
  // If no font can be set, no label is drawn.
  if (!set_font_or_helvetica(c, font_name, f, family)) return;
  const FontMetrics m = c.font_metrics(family, f);
  // When the metrics report no ascent, 0.72 and -0.28 of the size are used for ascent and descent.
  const double a = m.ascent > 0 ? m.ascent : 0.72 * f;
  const double d = m.ascent > 0 ? m.descent : -0.28 * f;
  // Baseline offset that centres the ascent–descent span on the label point: with a = 0.72f and d
  // = -0.28f, y0 = -0.22f and the glyph box runs from -0.5f to 0.5f.
  const double y0 = -(a + d) / 2;
  for (const IndexLabelPlacement& label : labels) {
    // Culling tests only the label's anchor point against the grown world box.
    if (cull_world && !cull_world->contains(label.x, label.y)) continue;
    const QPointF at = to_page(label.x, label.y);
    const double w = c.text_width(label.text, family, f);
    // The translate and rotate happen inside a saved state, so each label's transform is undone
    // before the next label.
    c.save_state();
    c.translate(at.x(), at.y());
    c.rotate(label.angle);
    c.set_fill(Qt::white);
    c.set_stroke(Qt::white);
    c.set_dash({});
    // White mask: the text box grown by pad on every side, filled only, drawn under the text.
    c.rect(-w / 2 - pad, y0 + d - pad, w + 2 * pad, (a - d) + 2 * pad, false, true);
    c.set_fill(kLabelColor);
    c.save_state();
    // The inner save keeps the shear out of the rotated frame the box used; x' = x + slant·y
    // slants the glyphs.
    c.concat(1, 0, kLabelSlant, 1, 0, 0);
    c.text(-w / 2, y0, label.text);
    c.restore_state();
    c.restore_state();
  }
}

namespace {

// Red ring edges, each ring closed by pairing its last point with its first. An edge is skipped if
// either end is unusable or the edge misses the window.
void draw_boundaries(PageCanvas& c, const PlanModel& model, const PageMap& m, const WorldWindow& win) {
  c.set_stroke(QColor::fromRgbF(1, 0, 0));
  for (const SurfaceBoundary& ring : model.completed_contours) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Point* a = ring[i];
      const Point* b = ring[(i + 1) % n];
      if (!usable(a) || !usable(b) || !win.meets(a->east, a->north, b->east, b->north)) continue;
      const QPointF pa = m(a->east, a->north), pb = m(b->east, b->north);
      c.line(pa.x(), pa.y(), pb.x(), pb.y());
    }
  }
}

// Index contours are 0.3 mm wide and others 0.1 mm, with round caps and joins. Each polyline is
// first tested by its whole box, then segment by segment.
void draw_contours(PageCanvas& c, const PreparedPlan& plan, const PageMap& m, const WorldWindow& win) {
  c.set_line_cap(LineCap::round);
  c.set_line_join(LineJoin::round);
  for (const PreparedContour& contour : plan.contours) {
    c.set_stroke(contour.thick ? kIndexContourColor : kContourColor);
    c.set_line_width((contour.thick ? 0.3 : 0.1) * PT_PER_MM);
    c.set_dash({});
    for (std::size_t li = 0; li < contour.lines.size(); ++li) {
      if (!win.meets(contour.boxes[li])) continue;
      const Polyline& line = contour.lines[li];
      for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const Vec2& a = line[i];
        const Vec2& b = line[i + 1];
        if (!win.meets(a.x, a.y, b.x, b.y)) continue;
        const QPointF pa = m(a.x, a.y), pb = m(b.x, b.y);
        c.line(pa.x(), pa.y(), pb.x(), pb.y());
      }
    }
  }
}

// Fills closed drawing polylines near-white, masking the contours drawn earlier. A chain qualifies
// if it is a polygon, has a hatching key or has exactly five vertices; it must also have at least
// four vertices and end within kClosureTolM of its start.
void draw_white_fills(PageCanvas& c, const PreparedPlan& plan, const PageMap& m, const WorldWindow& win) {
  bool pen_set = false;
  for (const ElementRecord& r : plan.elements->records) {
    if (!r.drawn || !r.ok() || r.kind != ElementKind::polyline || r.chain.size() < 2) continue;
    if (!(r.polygon || r.hatching_key || r.chain.size() == 5)) continue;
    if (r.chain.size() < 4) continue;
    const Vec2& first = r.chain.front();
    const Vec2& last = r.chain.back();
    if (std::abs(first.x - last.x) > kClosureTolM || std::abs(first.y - last.y) > kClosureTolM) continue;
    WorldBox b;
    for (const Vec2& v : r.chain) b.add(v.x, v.y);
    // The pen is set on the first qualifying chain even if that chain is then culled, so the pen
    // state that follows is the same with or without culling.
    if (!pen_set) {
      c.set_fill(kNearWhite);
      c.set_stroke(kNearWhite);
      pen_set = true;
    }
    if (!win.meets(b)) continue;
    std::vector<QPointF> ring;
    ring.reserve(r.chain.size() - 1);
    // The repeated closing vertex is left out; draw_polygon closes the ring.
    for (std::size_t i = 0; i + 1 < r.chain.size(); ++i) ring.push_back(m(r.chain[i].x, r.chain[i].y));
    draw_polygon(c, ring, false, true);
  }
}

// `own_pen` false: the width and dash in force are kept (the single page).
void draw_structural_lines(PageCanvas& c, const PlanModel& model, const PageMap& m, const WorldWindow& win,
                           bool own_pen = true) {
  // The colour is always set; with own_pen false, the width and dash in force are kept. Only
  // consecutive base points are joined, and the line is not closed.
  c.set_stroke(kStructuralColor);
  if (own_pen) {
    c.set_line_width(0.1 * PT_PER_MM);
    c.set_dash({});
  }
  for (const StructuralLine& line : model.structural_lines) {
    for (std::size_t i = 0; i + 1 < line.base.size(); ++i) {
      const Point* a = line.base[i];
      const Point* b = line.base[i + 1];
      if (!usable(a) || !usable(b) || !win.meets(a->east, a->north, b->east, b->north)) continue;
      const QPointF pa = m(a->east, a->north), pb = m(b->east, b->north);
      c.line(pa.x(), pa.y(), pb.x(), pb.y());
    }
  }
}

// Each cross has 3 mm half-arms on paper: half = 3·scale/1000 metres, which is 1.5 m at 1:500,
// converted to page points through the map on each axis.
void draw_grid_crosses(PageCanvas& c, const PlanModel& model, const PageMap& m, double scale_val,
                       const WorldWindow& win, bool own_pen = true) {
  c.set_stroke(kGridColor);
  if (own_pen) {
    c.set_line_width(0.1 * PT_PER_MM);
    c.set_dash({});
  }
  const double half = 3.0 * scale_val / 1000.0;
  for (const GridNode& node : *model.grid_nodes) {
    // A node is culled by its centre only; the caller's 6 mm window reach covers the arms.
    if (!std::isfinite(node.x) || !std::isfinite(node.y) || !win.holds(node.x, node.y)) continue;
    const QPointF p = m(node.x, node.y);
    double hx = std::abs(m(node.x + half, node.y).x() - p.x());
    double hy = std::abs(m(node.x, node.y + half).y() - p.y());
    // A zero half-arm becomes 1 pt, so the cross still shows.
    if (hx == 0) hx = 1;
    if (hy == 0) hy = 1;
    c.line(p.x() - hx, p.y(), p.x() + hx, p.y());
    c.line(p.x(), p.y() - hy, p.x(), p.y() + hy);
  }
}

// A triangle is skipped whole if any vertex is unusable. Edges are drawn per triangle, so an edge
// shared by two triangles is stroked once by each.
void draw_tin_edges(PageCanvas& c, const PlanModel& model, const PageMap& m, const WorldWindow& win,
                    bool own_pen = true) {
  c.set_stroke(kTinColor);
  if (own_pen) {
    c.set_line_width(0.1 * PT_PER_MM);
    c.set_dash({});
  }
  for (const TinTriangle& t : model.tin_triangles) {
    if (!usable(t.v[0]) || !usable(t.v[1]) || !usable(t.v[2])) continue;
    for (int i = 0; i < 3; ++i) {
      const Point* a = t.v[i];
      const Point* b = t.v[(i + 1) % 3];
      if (!win.meets(a->east, a->north, b->east, b->north)) continue;
      const QPointF pa = m(a->east, a->north), pb = m(b->east, b->north);
      c.line(pa.x(), pa.y(), pb.x(), pb.y());
    }
  }
}

// Which texts to print and their offsets from the point, in world metres.
struct PointTexts {
  bool name, height, desc;
  double side, lift, drop;  // world metres
};

// The name ends `side` metres west of the point, right-aligned by its measured width. The height
// sits `side` east and `lift` north with two decimals; the annotation sits `side` east and `drop`
// south.
void draw_one_point(PageCanvas& c, const Point& p, double name_width, const PageMap& m, const PointTexts& t) {
  const QPointF at = m(p.east, p.north);
  c.circle(at.x(), at.y(), kPointMarkerRadiusPt, true, false);
  if (t.name) {
    const QPointF end = m(p.east - t.side, p.north);
    c.text(end.x() - name_width, end.y(), p.name);
  }
  if (t.height) {
    const QPointF h = m(p.east + t.side, p.north + t.lift);
    c.text(h.x(), h.y(), QString::fromStdString(format_fixed(p.height, 2)));
  }
  if (t.desc && !p.annotation.isEmpty()) {
    const QPointF d = m(p.east + t.side, p.north - t.drop);
    c.text(d.x(), d.y(), p.annotation);
  }
}

// The sheets' points: texts 1.6 mm high, offsets from the print scale.
// The single page: its own text size and offsets from the survey scale, the
// width and dash in force, no stand-in font.
struct PointLayerStyle {
  double size_pt = point_font_size();
  bool sheet = true;
};

// Relies on plan being prepared from input.model, since name_width_pt and generated_place are
// indexed by position in model.points.
void draw_points(PageCanvas& c, const PrintInput& input, const PreparedPlan& plan, const PageMap& m, double scale_val,
                 const WorldWindow& win, const PointLayerStyle& style = {}) {
  c.set_stroke(Qt::black);
  const double size = style.size_pt;
  if (style.sheet) {
    c.set_fill(Qt::black);
    c.set_dash({});
    // If the prepared font cannot be set, Helvetica is tried; the single page sets its font once,
    // with no fallback.
    if (!c.set_font(plan.point_font, size)) c.set_font(QStringLiteral("Helvetica"), size);
  } else {
    c.set_font(plan.point_font, size);
  }
  // Names were measured at the sheets' size; a face's widths grow with its size.
  const double width_scale = size / point_font_size();
  // Offsets in metres that come out as millimetres on paper: at 1:500, side = 0.5 m = 1 mm, lift
  // is 0.5 mm and drop is 1 mm.
  const double f = scale_val / 1000.0;
  const PointTexts t{
      input.layers.point_name, input.layers.point_height, input.layers.point_desc, 1.0 * f, 0.5 * f, 1.0 * f};
  const std::vector<Point*>& points = input.model.points;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point* p = points[i];
    if (!usable(p)) continue;
    // With structural lines hidden, points that match a generated point are hidden too.
    if (!input.layers.structure_lines && plan.generated_place[i]) continue;
    if (!win.holds(p->east, p->north)) continue;
    draw_one_point(c, *p, plan.name_width_pt[i] * width_scale, m, t);
  }
  // Extra generated points are drawn only when structural lines are shown; prepare_plan already
  // kept only usable ones.
  if (!input.layers.structure_lines) return;
  for (std::size_t i = 0; i < plan.extra_generated.size(); ++i) {
    const Point* p = plan.extra_generated[i];
    if (win.holds(p->east, p->north)) draw_one_point(c, *p, plan.extra_name_width_pt[i] * width_scale, m, t);
  }
}

}  // namespace

// Each layer gets its own window, built by window_of from the clip grown by how far that layer's
// marks reach; the window does no culling when cull is false.
void draw_plan_content(PageCanvas& c, const PrintInput& input, const PreparedPlan& plan, const PageMap& to_page,
                       double scale_val, const QString& font_name, const QRectF& clip_pt, bool cull) {
  const PrintLayers& on = input.layers;
  const PlanModel& model = input.model;
  // A line reaches at most a few millimetres beyond its ends (its width,
  // round caps); texts and crosses reach further.
  const double line_reach = 2 * PT_PER_MM;
  const WorldWindow lines = window_of(clip_pt, to_page, line_reach, cull);
  // Start width before the first layer; layers that do not set their own width inherit it.
  c.set_line_width(kStartLineWidthPt);
  if (on.surface_contours) draw_boundaries(c, model, to_page, lines);
  if (on.contours) {
    draw_contours(c, plan, to_page, lines);
    const double label_reach = index_label_reach_pt(plan.max_label_width_pt);
    const WorldWindow w = window_of(clip_pt, to_page, label_reach, cull);
    // When w.all is set, nothing is culled, so the labels get no box.
    const QRectF world(QPointF(w.x0, w.y0), QPointF(w.x1, w.y1));
    draw_index_contour_labels(c, plan.labels, to_page, font_name, w.all ? nullptr : &world);
  }
  // White fills come after the contours but before symbols and structural lines, so they mask only
  // what was drawn earlier.
  if (on.draw) draw_white_fills(c, plan, to_page, lines);
  if (on.symbols && plan.symbols)
    draw_symbol_layers(c, *plan.symbols, to_page, window_of(clip_pt, to_page, kSymbolReachPt, cull));
  if (on.structure_lines) draw_structural_lines(c, model, to_page, lines);
  if (on.draw) {
    ElementPageStyle style;
    style.scale_val = scale_val;
    style.survey_scale = model.survey_scale_value();
    style.water_ratios = plan.water_ratios;
    style.font_name = font_name;
    draw_element_layer(c, *plan.elements, to_page, style, clip_pt, cull);
  }
  // Crosses need a non-null, non-empty node list, because draw_grid_crosses dereferences it.
  if (on.grid && model.grid_nodes && !model.grid_nodes->empty()) {
    // Cross half-arms are 3 mm, so a 6 mm reach covers them with margin.
    const double cross_reach = 6 * PT_PER_MM;
    draw_grid_crosses(c, model, to_page, scale_val, window_of(clip_pt, to_page, cross_reach, cull));
  }
  if (on.tin_surface) draw_tin_edges(c, model, to_page, lines);
  // Element strokes are drawn in black, at the element width and with no dash, so they lie above
  // the fills, symbols, grid and TIN.
  if (on.draw) {
    c.set_stroke(Qt::black);
    c.set_line_width(kElementStrokeWidthPt);
    c.set_dash({});
    draw_element_strokes(c, *plan.elements, to_page, clip_pt, cull);
  }
  if (on.points) {
    // The widest prepared text plus 4 mm, beyond the 1 mm text offset.
    const double text_reach = plan.max_text_width_pt + 4 * PT_PER_MM;
    draw_points(c, input, plan, to_page, scale_val, window_of(clip_pt, to_page, text_reach, cull));
  }
}

// A default-constructed WorldWindow is passed to every layer, and the contours are drawn with no
// window test at all.
void draw_single_page_content(PageCanvas& c, const PrintInput& input, const PreparedPlan& plan, const PageMap& to_page,
                              double survey_scale) {
  const PrintLayers& on = input.layers;
  const PlanModel& model = input.model;
  const WorldWindow all;
  // Survey-scale factor: at 1:500, f = 0.5.
  const double f = survey_scale / 1000.0;
  c.set_line_width(kStartLineWidthPt);
  if (on.surface_contours) draw_boundaries(c, model, to_page, all);
  if (on.contours) {
    c.set_stroke(kSinglePageContourColor);
    for (const PreparedContour& contour : plan.contours) {
      // These widths are 0.3 and 0.15 page points, not millimetres. No dash or cap is set, and no
      // labels are drawn.
      c.set_line_width(contour.thick ? 0.3 : 0.15);
      for (const Polyline& line : contour.lines) {
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
          const QPointF pa = to_page(line[i].x, line[i].y), pb = to_page(line[i + 1].x, line[i + 1].y);
          c.line(pa.x(), pa.y(), pb.x(), pb.y());
        }
      }
    }
  }
  // With false, the TIN keeps the width the contours left.
  if (on.tin_surface) draw_tin_edges(c, model, to_page, all, false);
  if (on.structure_lines) draw_structural_lines(c, model, to_page, all, false);
  if (on.points) {
    PointLayerStyle style;
    // Text 4·f mm high, never under 4 pt: 2 mm at 1:500.
    style.size_pt = std::max(4.0, 4.0 * f * PT_PER_MM);
    style.sheet = false;
    draw_points(c, input, plan, to_page, survey_scale, all, style);
  }
  if (on.grid && model.grid_nodes && !model.grid_nodes->empty())
    draw_grid_crosses(c, model, to_page, survey_scale, all, false);
  // The symbols last, over the points and their texts, with k from the
  // survey scale and the single page's own rules.
  if (on.symbols && plan.symbols) draw_symbol_layers(c, *plan.symbols, to_page, all, SymbolRules::single_page());
}

}  // namespace karvel
