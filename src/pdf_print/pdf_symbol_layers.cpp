#include "pdf_print/pdf_symbol_layers.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "contouring/contour_smoothing.h"
#include "core/app_paths.h"
#include "symbols/area_patterns.h"
#include "symbols/pattern_files.h"

namespace karvel {

namespace {

QColor rgb255(int r, int g, int b) {
  return QColor::fromRgbF(r / 255.0, g / 255.0, b / 255.0);
}

const QColor kBlack = QColor::fromRgbF(0, 0, 0);
const QColor kBogGreen = QColor::fromRgbF(0, 0.5, 0);
const QColor kMaskWhite = rgb255(254, 254, 254);
const QColor kReliefBrown = rgb255(139, 69, 19);
const QColor kDarkBrown = rgb255(120, 72, 0);
const QColor kLandslideContour = rgb255(160, 100, 40);

// Outlines: 3 pt on, 2 pt off, starting afresh at every vertex; the lower
// edge of a relief symbol 6 on, 4 off.
const std::vector<double> kOutlineDash{3.0, 2.0};
const std::vector<double> kLowerEdgeDash{6.0, 4.0};

// The vegetation kinds whose patterns are built once per document.
constexpr std::array<AreaKind, 11> kBuiltKinds = {
    AreaKind::forest,   AreaKind::sparse_forest, AreaKind::forest_regrowth,
    AreaKind::windfall, AreaKind::clearcut,      AreaKind::grass,
    AreaKind::garden,   AreaKind::bog,           AreaKind::tall_grass,
    AreaKind::lawn,     AreaKind::bush};

bool usable(const Point* p) {
  return p && std::isfinite(p->east) && std::isfinite(p->north);
}

Polyline outline_of(const std::vector<Point*>& points) {
  Polyline out;
  out.reserve(points.size());
  for (const Point* p : points)
    if (usable(p)) out.push_back({p->east, p->north});
  return out;
}

WorldBox box_of(const Polyline& line) {
  WorldBox b;
  for (const Vec2& v : line) b.add(v.x, v.y);
  return b;
}

bool finite(double v) {
  return std::isfinite(v);
}

}  // namespace

struct PreparedArea {
  Polyline outline;  // the usable points as stored, not closed
  WorldBox box;
  SymbolGeometry pattern;            // the built kinds only
  std::vector<TalusCircle> circles;  // talus only
};

struct PreparedRelief {
  Polyline upper, lower;
  WorldBox box;  // both edges
  std::vector<HachureStroke> strokes;
  std::vector<FortifiedCircle> dots;
};

struct PreparedLine {
  bool thick = false;
  Polyline points;  // smoothed
  WorldBox box;
};

struct SymbolPlan {
  double scale_val = 1000;
  double k = 1;
  std::array<std::vector<PreparedArea>, kAreaKindCount> areas;
  std::array<std::vector<PreparedRelief>, kReliefKindCount> relief;
  std::vector<PreparedLine> landslide_contours;  // only when there are landslides

  const std::vector<PreparedArea>& of(AreaKind kind) const { return areas[static_cast<std::size_t>(kind)]; }
};

std::shared_ptr<const SymbolPlan> prepare_symbol_layers(const PrintInput& input, double scale_val) {
  auto plan = std::make_shared<SymbolPlan>();
  const PlanModel& model = input.model;
  plan->scale_val = scale_val;
  plan->k = std::max(1.0, scale_val) / 1000.0;
  for (AreaKind kind : kAreaKindsFileOrder) {
    std::vector<PreparedArea>& out = plan->areas[static_cast<std::size_t>(kind)];
    const bool built = std::find(kBuiltKinds.begin(), kBuiltKinds.end(), kind) != kBuiltKinds.end();
    for (const AreaSymbol& area : model.areas(kind)) {
      PreparedArea a;
      a.outline = outline_of(area.contour);
      a.box = box_of(a.outline);
      if (built && a.outline.size() >= 2) a.pattern = build_area_pattern(kind, a.outline, plan->k);
      if (kind == AreaKind::talus) a.circles = area.circles;
      out.push_back(std::move(a));
    }
  }
  for (ReliefKind kind : kReliefKinds) {
    for (const ReliefSymbol& s : model.relief(kind)) {
      PreparedRelief r;
      r.upper = outline_of(s.upper);
      r.lower = outline_of(s.lower);
      r.box = box_of(r.upper);
      for (const Vec2& v : r.lower) r.box.add(v.x, v.y);
      r.strokes = s.strokes;
      r.dots = s.circles;
      plan->relief[static_cast<std::size_t>(kind)].push_back(std::move(r));
    }
  }
  // A landslide redraws the contours inside it, smoothed as the contour
  // layer smooths them, whether that layer is printed or not.
  if (!model.areas(AreaKind::landslide).empty()) {
    const int passes = std::clamp(input.chaikin_iterations, kMinChaikinIterations, kMaxChaikinIterations);
    for (const ElevationContour& contour : model.elevation_contours) {
      for (const Polyline& raw : contour.polylines) {
        Polyline kept;
        kept.reserve(raw.size());
        for (const Vec2& v : raw)
          if (finite(v.x) && finite(v.y)) kept.push_back(v);
        if (kept.size() < 2) continue;
        Polyline smooth = _smooth_contour_polyline(kept, passes);
        if (smooth.empty()) smooth = std::move(kept);
        PreparedLine line{contour.thick, std::move(smooth), {}};
        line.box = box_of(line.points);
        plan->landslide_contours.push_back(std::move(line));
      }
    }
  }
  return plan;
}

namespace {

// One page of the symbol step: the page, its mapping and window, and the
// drawing helpers every block shares.
class SymbolPage {
 public:
  SymbolPage(PageCanvas& c, const SymbolPlan& plan, const PageMap& m, const WorldWindow& win, const SymbolRules& rules)
      : c_(c), plan_(plan), m_(m), win_(win), rules_(rules), k_(plan.k) {}

  void draw();

 private:
  PageCanvas& c_;
  const SymbolPlan& plan_;
  const PageMap& m_;
  const WorldWindow& win_;
  const SymbolRules& rules_;
  const double k_;

  // The page length of `d` metres.
  double pt(double d) const { return std::abs(d * m_.p); }
  QPointF at(const Vec2& v) const { return m_(v.x, v.y); }
  QPointF at(double x, double y) const { return m_(x, y); }

  // A segment, left out when it cannot reach the sheet.
  void segment(const Vec2& a, const Vec2& b) {
    if (!win_.meets(a.x, a.y, b.x, b.y)) return;
    const QPointF pa = at(a), pb = at(b);
    c_.line(pa.x(), pa.y(), pb.x(), pb.y());
  }
  // Each edge of the open chain as a line of its own, so a dash starts
  // afresh at every vertex.
  void chain(const Polyline& line) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) segment(line[i], line[i + 1]);
  }
  // The closed outline edge by edge, the last vertex joined to the first
  // (not again when it repeats the first).
  void closed(const Polyline& outline) {
    if (outline.size() < 2) return;
    chain(outline);
    if (!(outline.back() == outline.front())) segment(outline.back(), outline.front());
  }
  // A circle of page radius `r_pt` at the world point; `reach` is its
  // radius on the ground where that may pass the symbols' reach.
  void circle(double x, double y, double r_pt, bool stroke, bool fill, double reach = 0.0) {
    if (!win_.near(x, y, reach)) return;
    const QPointF p = at(x, y);
    c_.circle(p.x(), p.y(), r_pt, stroke, fill);
  }
  QPainterPath closed_path(const Polyline& ring) const {
    QPainterPath path(at(ring.front()));
    for (std::size_t i = 1; i < ring.size(); ++i) path.lineTo(at(ring[i]));
    path.closeSubpath();
    return path;
  }
  void fill_polygon(const Polyline& ring) {
    if (ring.size() < 3) return;
    c_.path(closed_path(ring), false, true);
  }

  // The area pen and its outline; the pattern that follows is solid.
  void outline_pen(const QColor& colour, const std::vector<double>& dash) {
    c_.set_stroke(colour);
    c_.set_line_width(kSymbolLineWidthPt);
    c_.set_dash(dash);
  }
  // An area's pen: its own width only where the rules say so.
  void area_pen(const QColor& colour, const std::vector<double>& dash) {
    c_.set_stroke(colour);
    if (rules_.area_widths) c_.set_line_width(kSymbolLineWidthPt);
    c_.set_dash(dash);
  }
  void outlined(const PreparedArea& a, const QColor& colour, bool draw_outline = true) {
    area_pen(colour, kOutlineDash);
    if (draw_outline) closed(a.outline);
    c_.set_dash({});
  }
  bool visible(const PreparedArea& a) const { return win_.meets(a.box); }

  void tree_circles(AreaKind kind, double min_pt, bool with_outline = true);
  void sparse_forest();
  void strokes(AreaKind kind, const QColor& colour);
  void upright_strokes(AreaKind kind);
  void reed();
  void bushes();
  void lawn();
  void outlines_only(AreaKind kind);
  void fall_lines();
  void relief();
  void landslides();
  void stones();
  void turned_shapes(const PreparedArea& a, const GridSteps& steps, const Polyline& shape, double turn_deg,
                     double reach);
  void gravel();
  void boulders();
  void talus();
};

// Tree circles (forest, regrowth, garden): stroked, not filled, at least
// `min_pt` across the radius. On the sheets regrowth circles come before
// the relief masks and without their outline, which follows later.
void SymbolPage::tree_circles(AreaKind kind, double min_pt, bool with_outline) {
  for (const PreparedArea& a : plan_.of(kind)) {
    if (a.outline.size() < 3) continue;
    outlined(a, kBlack, with_outline);
    if (!visible(a)) continue;
    const double r = std::max(min_pt, pt(a.pattern.tree_radius));
    for (const Vec2& t : a.pattern.trees) circle(t.x, t.y, r, true, false);
  }
}

void SymbolPage::sparse_forest() {
  for (const PreparedArea& a : plan_.of(AreaKind::sparse_forest)) {
    if (a.outline.size() < 3) continue;
    outlined(a, kBlack);
    if (!visible(a)) continue;
    const double r = std::max(1.0, pt(a.pattern.tree_radius));
    // Node by node: the tree, then its tick.
    for (std::size_t i = 0; i < a.pattern.trees.size(); ++i) {
      circle(a.pattern.trees[i].x, a.pattern.trees[i].y, r, true, false);
      if (i < a.pattern.strokes.size()) segment(a.pattern.strokes[i].a, a.pattern.strokes[i].b);
    }
  }
}

// Patterns of plain strokes (bog), at the symbol line width on every page.
void SymbolPage::strokes(AreaKind kind, const QColor& colour) {
  for (const PreparedArea& a : plan_.of(kind)) {
    if (a.outline.size() < 3) continue;
    outlined(a, colour);
    c_.set_line_width(kSymbolLineWidthPt);
    if (!visible(a)) continue;
    for (const PatternSegment& s : a.pattern.strokes) segment(s.a, s.b);
  }
}

// Grass and tall grass: upright strokes about the node's page height, at
// least 1 pt above and below it.
void SymbolPage::upright_strokes(AreaKind kind) {
  for (const PreparedArea& a : plan_.of(kind)) {
    if (a.outline.size() < 3) continue;
    outlined(a, kBlack);
    if (!visible(a)) continue;
    for (const PatternSegment& s : a.pattern.strokes) {
      const double y = (s.a.y + s.b.y) / 2.0;
      if (!win_.holds(s.a.x, y)) continue;
      const double h = std::max(1.0, pt((s.b.y - s.a.y) / 2.0));
      const QPointF p = at(s.a.x, y);
      c_.line(p.x(), p.y() - h, p.x(), p.y() + h);
    }
  }
}

// Reed: the tuft file is read once for the page. Without it the outlines
// still print, only the tufts are missing.
void SymbolPage::reed() {
  const std::optional<ReedTuft> tuft = load_reed_pattern();
  for (const PreparedArea& a : plan_.of(AreaKind::reed)) {
    if (a.outline.size() < 3) continue;
    outlined(a, kBlack);
    if (!tuft) continue;
    const SymbolGeometry g = build_reed_geometry(a.outline, k_, tuft, rules_.reed);
    const bool blades =
        std::any_of(g.reed_blades.begin(), g.reed_blades.end(), [](const Polyline& b) { return b.size() >= 3; });
    if (g.reed_tufts.empty() || !blades) continue;
    // The pen of every filled blade, set also when none reaches the sheet.
    c_.set_fill(kBlack);
    c_.set_stroke(kBlack);
    c_.set_dash({});
    if (!visible(a)) continue;
    for (std::size_t t = 0; t < g.reed_tufts.size(); ++t) {
      if (!win_.holds(g.reed_tufts[t].x, g.reed_tufts[t].y)) continue;
      for (std::size_t blade = 0; blade < 3; ++blade)
        if (g.reed_blades[blade].size() >= 3) fill_polygon(reed_polygon(g, t, blade));
    }
  }
}

// Bushes: the open centre circle of radius R (at least 0.5 pt), then the
// six discs at 0.75 R and 0.4 R, filled and stroked.
void SymbolPage::bushes() {
  for (const PreparedArea& a : plan_.of(AreaKind::bush)) {
    if (a.outline.size() < 3) continue;
    outlined(a, kBlack);
    c_.set_fill(kBlack);
    if (!visible(a)) continue;
    const std::vector<PatternCircle>& circles = a.pattern.circles;
    double centre_r = 0.0, page_r = 0.0;
    for (const PatternCircle& pc : circles) {
      if (!pc.filled) {
        centre_r = pc.radius;
        page_r = std::max(0.5, pt(pc.radius));
        circle(pc.x, pc.y, page_r, true, false);
      } else {
        circle(pc.x, pc.y, page_r * pc.radius / centre_r, true, true);
      }
    }
  }
}

void SymbolPage::lawn() {
  for (const PreparedArea& a : plan_.of(AreaKind::lawn)) {
    if (a.outline.size() < 3) continue;
    outlined(a, kBlack);
    if (!visible(a)) continue;
    const std::vector<PatternSegment>& s = a.pattern.strokes;
    const std::vector<PatternCircle>& dots = a.pattern.circles;
    // Node by node: the two strokes, then the two dots.
    for (std::size_t i = 0; 2 * i + 1 < s.size() && 2 * i + 1 < dots.size(); ++i) {
      segment(s[2 * i].a, s[2 * i].b);
      segment(s[2 * i + 1].a, s[2 * i + 1].b);
      for (std::size_t d = 2 * i; d < 2 * i + 2; ++d)
        circle(dots[d].x, dots[d].y, std::max(0.5, pt(dots[d].radius)), true, false);
    }
  }
}

void SymbolPage::outlines_only(AreaKind kind) {
  for (const PreparedArea& a : plan_.of(kind))
    if (a.outline.size() >= 3) outlined(a, kBlack);
}

// Windfall and clearcut: drawn for outlines of two points and more (two
// points print there and back), their lines from the pattern builders.
void SymbolPage::fall_lines() {
  c_.set_stroke(kBlack);
  c_.set_line_width(kSymbolLineWidthPt);
  c_.set_dash(kOutlineDash);
  for (AreaKind kind : {AreaKind::windfall, AreaKind::clearcut}) {
    for (const PreparedArea& a : plan_.of(kind)) {
      if (a.outline.size() < 2) continue;
      c_.set_line_width(kSymbolLineWidthPt);
      closed(a.outline);
      c_.set_dash({});
      if (visible(a))
        for (const PatternSegment& s : a.pattern.lines) segment(s.a, s.b);
      c_.set_dash(kOutlineDash);
    }
  }
}

// Cliffs, rocks, slopes and fortified slopes, each with its mask, its
// solid upper and dashed lower edge, its strokes and (fortified) its dots.
void SymbolPage::relief() {
  for (ReliefKind kind : kReliefKinds) {
    const QColor colour = kind == ReliefKind::cliff || kind == ReliefKind::rock ? kReliefBrown : kBlack;
    for (const PreparedRelief& s : plan_.relief[static_cast<std::size_t>(kind)]) {
      const bool seen = win_.meets(s.box);
      if (s.upper.size() >= 2 && s.lower.size() >= 2) {
        c_.set_fill(kMaskWhite);
        c_.set_stroke(kMaskWhite);
        if (seen) {
          Polyline band = s.upper;
          band.insert(band.end(), s.lower.rbegin(), s.lower.rend());
          fill_polygon(band);
        }
      }
      if (s.upper.size() >= 2) {
        outline_pen(colour, {});
        chain(s.upper);
      }
      if (s.lower.size() >= 2) {
        outline_pen(colour, kLowerEdgeDash);
        chain(s.lower);
        c_.set_dash({});
      }
      if (!s.strokes.empty()) {
        outline_pen(colour, {});
        for (const HachureStroke& h : s.strokes)
          if (finite(h.e1) && finite(h.n1) && finite(h.e2) && finite(h.n2)) segment({h.e1, h.n1}, {h.e2, h.n2});
      }
      if (kind == ReliefKind::slope_fortified && !s.dots.empty()) {
        outline_pen(kBlack, {});
        for (const FortifiedCircle& d : s.dots) {
          if (!finite(d.e) || !finite(d.n) || !finite(d.r)) continue;
          const double r = pt(d.r);
          circle(d.e, d.n, r > 0.0 ? r : 0.5, true, false, std::abs(d.r));
        }
      }
    }
  }
}

// Landslides: a near-white smoothed patch with its dashed border, then the
// contours redrawn dashed inside the outline as picked, whether the contour
// layer prints or not.
void SymbolPage::landslides() {
  const std::vector<PreparedArea>& areas = plan_.of(AreaKind::landslide);
  if (areas.empty()) return;
  const double f = plan_.scale_val != 0.0 ? plan_.scale_val / 1000.0 : 1.0;
  const double border = std::max(1.0, pt(0.5 * f));
  const std::vector<double> inside_dash{std::max(1.0, pt(3.0 * f)), std::max(1.0, pt(1.0 * f))};
  for (const PreparedArea& a : areas) {
    if (a.outline.size() < 3) continue;
    Polyline smooth = smooth_landslide_outline(a.outline);
    if (smooth.size() < 3) smooth = a.outline;
    if (!(smooth.back() == smooth.front())) smooth.push_back(smooth.front());
    WorldBox reach = a.box;
    for (const Vec2& v : smooth) reach.add(v.x, v.y);
    if (!win_.meets(reach)) continue;
    c_.save_state();
    c_.set_fill(kMaskWhite);
    fill_polygon(smooth);
    outline_pen(kReliefBrown, {border, border});
    chain(smooth);
    c_.clip_path(closed_path(a.outline));
    c_.set_line_cap(LineCap::round);
    c_.set_line_join(LineJoin::round);
    c_.set_dash(inside_dash);
    for (const PreparedLine& line : plan_.landslide_contours) {
      c_.set_stroke(line.thick ? kDarkBrown : kLandslideContour);
      c_.set_line_width((line.thick ? 0.2 : 0.1) * PT_PER_MM);
      const WorldBox& b = line.box;
      if (b.x1 < a.box.x0 || b.x0 > a.box.x1 || b.y1 < a.box.y0 || b.y0 > a.box.y1 || !win_.meets(b)) continue;
      QPainterPath path(at(line.points.front()));
      for (std::size_t i = 1; i < line.points.size(); ++i) path.lineTo(at(line.points[i]));
      c_.path(path, true, false);
    }
    c_.restore_state();
  }
}

void SymbolPage::stones() {
  const double w = kStoneTileWidth * k_;
  const double h = kStoneTileHeight * k_;
  // One step around the box: the column at the box's west edge is the
  // second, mirrored and lifted by half a row.
  const GridSteps steps = grown_grid(w, h, 1.0);
  for (const PreparedArea& a : plan_.of(AreaKind::stone)) {
    if (a.outline.size() < 3) continue;
    outlined(a, kBlack);
    if (!visible(a)) continue;
    // Twelve triangles stand for each node under the cap.
    const StaggeredGrid grid(GridBox::of(a.outline), steps, kMaxGridNodes, 12.0);
    if (!grid.walkable()) continue;
    c_.save_state();
    c_.clip_path(closed_path(a.outline));
    c_.set_fill(kBlack);
    grid.for_each_node([&](double x, double y, std::size_t column, std::size_t) {
      if (!win_.meets(x, y, x + w, y + h)) return;
      for (const std::array<Vec2, 3>& t : stone_tile(x, y, (column & 1U) != 0, k_)) fill_polygon({t[0], t[1], t[2]});
    });
    c_.restore_state();
  }
}

// Gravel and boulders: `shape` at every inside node of the grid, turned
// `turn_deg` further at each one placed, filled under a clip to the outline.
// `reach` is how far the shape lies from its node, metres.
void SymbolPage::turned_shapes(const PreparedArea& a, const GridSteps& steps, const Polyline& shape, double turn_deg,
                               double reach) {
  const StaggeredGrid grid(GridBox::of(a.outline), steps);
  if (!grid.walkable()) return;
  c_.save_state();
  c_.clip_path(closed_path(a.outline));
  std::size_t n = 0;
  grid.for_each_inside(a.outline, [&](double x, double y) {
    const double turn = turn_deg * static_cast<double>(n++);
    if (win_.near(x, y, reach)) fill_polygon(place_turned(shape, turn, {x, y}));
  });
  c_.restore_state();
}

// Gravel: on the sheets a grid one step around the box (the DXF's reaches
// two, as does the single page's).
void SymbolPage::gravel() {
  const GridSteps steps = grown_grid(5.0 * k_, 5.0 * k_, rules_.gravel_margin);
  const std::array<Vec2, 3> base = gravel_triangle(k_);
  const Polyline triangle(base.begin(), base.end());
  for (const PreparedArea& a : plan_.of(AreaKind::gravel)) {
    if (a.outline.size() < 3) continue;
    outlined(a, kReliefBrown);
    c_.set_fill(kReliefBrown);
    if (visible(a)) turned_shapes(a, steps, triangle, kGravelTurnDeg, 0.0);
  }
}

// Boulders: the outline file is read once for the page, on the sheets from
// the program's folder alone. Without it the outlines still print, only the
// boulders are missing.
void SymbolPage::boulders() {
  const std::optional<Polyline> file =
      load_boulder_pattern(rules_.boulders_from_zev ? pattern_folders() : QStringList{AppPaths::program_dir()});
  const Polyline shape = file ? centred_boulder(*file, k_) : Polyline();
  double reach = 0.0;
  for (const Vec2& v : shape) reach = std::max(reach, std::hypot(v.x, v.y));
  const GridSteps steps = boulder_grid(k_);
  for (const PreparedArea& a : plan_.of(AreaKind::boulder)) {
    if (a.outline.size() < 3) continue;
    outlined(a, kDarkBrown);
    c_.set_fill(kDarkBrown);
    if (!shape.empty() && visible(a)) turned_shapes(a, steps, shape, kBoulderTurnDeg, reach);
  }
}

// Talus: the outline dashed 2.83k on and off (points), then the stored
// circles stroked and filled, at least 0.5 pt across the radius.
void SymbolPage::talus() {
  const double dash = 2.83 * k_;
  for (const PreparedArea& a : plan_.of(AreaKind::talus)) {
    if (a.outline.size() < 3) continue;
    area_pen(kReliefBrown, {dash, dash});
    closed(a.outline);
    c_.set_fill(kReliefBrown);
    area_pen(kReliefBrown, {});
    for (const TalusCircle& tc : a.circles) {
      if (!finite(tc.x) || !finite(tc.y)) continue;
      const double r = finite(tc.radius) ? tc.radius : 0.1 * k_;
      circle(tc.x, tc.y, std::max(0.5, r * m_.p), true, true, std::abs(r));
    }
  }
}

void SymbolPage::draw() {
  const bool sheet = !rules_.single_page_order;
  if (sheet) tree_circles(AreaKind::forest_regrowth, 0.5, false);
  relief();
  if (sheet) landslides();
  tree_circles(AreaKind::forest, 1.0);
  sparse_forest();
  tree_circles(AreaKind::garden, 1.0);
  strokes(AreaKind::bog, kBogGreen);
  if (sheet)
    outlines_only(AreaKind::forest_regrowth);
  else
    tree_circles(AreaKind::forest_regrowth, 0.5);
  upright_strokes(AreaKind::grass);
  upright_strokes(AreaKind::tall_grass);
  reed();
  bushes();
  stones();
  gravel();
  boulders();
  talus();
  lawn();
  if (sheet) fall_lines();
}

}  // namespace

void draw_symbol_layers(PageCanvas& c, const SymbolPlan& plan, const PageMap& to_page, const WorldWindow& win,
                        const SymbolRules& rules) {
  SymbolPage(c, plan, to_page, win, rules).draw();
}

SymbolRules SymbolRules::single_page() {
  SymbolRules r;
  r.single_page_order = true;
  r.area_widths = false;
  r.gravel_margin = 2.0;
  r.boulders_from_zev = true;
  // The blades as the file draws them, on a grid of 6k by 12k from the
  // box's south-west corner to its north-east one.
  r.reed = {true, GridSteps{6.0, 12.0, 0.0, 0.0, 6.0}};
  return r;
}

}  // namespace karvel
