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

// A landslide's contour is looked at by spans of this many edges, so a
// sheet walks only the spans that reach it.
constexpr std::size_t kSpanEdges = 32;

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

// The drawn radius of a talus circle on the ground.
double talus_radius(const TalusCircle& tc, double k) {
  return finite(tc.radius) ? tc.radius : 0.1 * k;
}

// The sheets' gravel grid reaches one step around the area's box.
constexpr double kGravelMargin = 1.0;

GridSteps gravel_grid(double k, double margin) {
  return grown_grid(5.0 * k, 5.0 * k, margin);
}

// The positions of `n` ascending ones from `v`, [first, last), whose span
// [v + lo, v + hi] may reach [a, b]: every position outside it misses.
using Range = std::pair<std::size_t, std::size_t>;
Range reaching(const double* v, std::size_t n, double lo, double hi, double a, double b) {
  const double* first = std::partition_point(v, v + n, [&](double x) { return x + hi < a; });
  const double* last = std::partition_point(first, v + n, [&](double x) { return x + lo <= b; });
  return {static_cast<std::size_t>(first - v), static_cast<std::size_t>(last - v)};
}

// The nodes of a grid inside an outline, column by column, each column south
// to north, laid out once per document; a node's place in `ys` is its count
// in the walk, which turns its shape.
struct InsideNodes {
  bool walkable = false;           // the grid is under the node cap
  std::vector<double> columns;     // columns holding inside nodes, west to east
  std::vector<std::size_t> start;  // column c holds ys[start[c]] .. ys[start[c + 1] - 1]
  std::vector<double> ys;

  InsideNodes() = default;
  InsideNodes(const StaggeredGrid& grid, const Polyline& outline) : walkable(grid.walkable()) {
    grid.for_each_inside(outline, [&](double x, double y) {
      if (columns.empty() || columns.back() != x) {
        columns.push_back(x);
        start.push_back(ys.size());
      }
      ys.push_back(y);
    });
    start.push_back(ys.size());
  }
};

// The talus circles by the cells of a square grid over their centres, so
// that a sheet looks only at the cells its window reaches. A circle wider
// than a cell is looked at on every sheet; one off the map on none (it is
// never drawn).
class CircleCells {
 public:
  CircleCells() = default;
  CircleCells(const std::vector<TalusCircle>& circles, double k) {
    WorldBox box;
    std::size_t n = 0;
    for (const TalusCircle& tc : circles) {
      if (!finite(tc.x) || !finite(tc.y)) continue;
      box.add(tc.x, tc.y);
      ++n;
    }
    if (n == 0) return;
    // About sixteen circles a cell where they cover the box evenly.
    const double side = std::max(1.0, std::floor(std::sqrt(static_cast<double>(n) / 16.0)));
    const double span = std::max(box.x1 - box.x0, box.y1 - box.y0);
    cell_ = span > 0.0 && finite(span) ? span / side : 1.0;
    x0_ = box.x0;
    y0_ = box.y0;
    nx_ = cell_of(box.x1, x0_, static_cast<std::size_t>(side)) + 1;
    ny_ = cell_of(box.y1, y0_, static_cast<std::size_t>(side)) + 1;
    std::vector<std::size_t> cell(circles.size(), kNone);
    start_.assign(nx_ * ny_ + 1, 0);
    for (std::size_t i = 0; i < circles.size(); ++i) {
      const TalusCircle& tc = circles[i];
      if (!finite(tc.x) || !finite(tc.y)) continue;
      const double reach = std::abs(talus_radius(tc, k));
      if (!(reach <= cell_)) {
        wide_.push_back(i);
        continue;
      }
      grow_ = std::max(grow_, reach);
      cell[i] = cell_of(tc.y, y0_, ny_ - 1) * nx_ + cell_of(tc.x, x0_, nx_ - 1);
      ++start_[cell[i] + 1];
    }
    for (std::size_t c = 0; c + 1 < start_.size(); ++c) start_[c + 1] += start_[c];
    items_.resize(start_.back());
    std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < circles.size(); ++i)
      if (cell[i] != kNone) items_[fill[cell[i]]++] = i;
  }

  // The circles that may reach `win` (a culling window), in stored order.
  void reaching(const WorldWindow& win, std::vector<std::size_t>& out) const {
    out.clear();
    if (nx_ > 0 && !(win.x1 + grow_ < x0_ || win.y1 + grow_ < y0_)) {
      const std::size_t cx0 = cell_of(win.x0 - grow_, x0_, nx_ - 1), cx1 = cell_of(win.x1 + grow_, x0_, nx_ - 1);
      const std::size_t cy0 = cell_of(win.y0 - grow_, y0_, ny_ - 1), cy1 = cell_of(win.y1 + grow_, y0_, ny_ - 1);
      for (std::size_t cy = cy0; cy <= cy1; ++cy) {
        const std::size_t row = cy * nx_;
        out.insert(out.end(), items_.begin() + static_cast<std::ptrdiff_t>(start_[row + cx0]),
                   items_.begin() + static_cast<std::ptrdiff_t>(start_[row + cx1 + 1]));
      }
    }
    out.insert(out.end(), wide_.begin(), wide_.end());
    std::sort(out.begin(), out.end());
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // The cell of the position `v` along an axis starting at `origin`, within
  // [0, last]; positions before the origin fall in the first cell.
  std::size_t cell_of(double v, double origin, std::size_t last) const {
    const double c = std::floor((v - origin) / cell_);
    if (!(c > 0.0)) return 0;
    return c >= static_cast<double>(last) ? last : static_cast<std::size_t>(c);
  }

  double x0_ = 0.0, y0_ = 0.0, cell_ = 1.0;
  std::size_t nx_ = 0, ny_ = 0;
  double grow_ = 0.0;               // the farthest reach of a circle held in a cell
  std::vector<std::size_t> start_;  // cell c holds items_[start_[c]] .. items_[start_[c + 1] - 1]
  std::vector<std::size_t> items_;
  std::vector<std::size_t> wide_;
};

}  // namespace

struct PreparedArea {
  Polyline outline;  // the usable points as stored, not closed
  WorldBox box;
  SymbolGeometry pattern;            // the built kinds only
  std::vector<TalusCircle> circles;  // talus only
  CircleCells circle_cells;          // talus only
  Polyline smooth;                   // landslides: the smoothed patch, closed
  WorldBox reach;                    // landslides: the box of the outline and the patch
  StaggeredGrid stone_grid{GridBox{}, GridSteps{}};
  InsideNodes inside;  // gravel and boulders: the nodes their shapes stand on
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
  std::vector<WorldBox> spans;  // the boxes of kSpanEdges edges each, in line order
};

struct SymbolPlan {
  double scale_val = 1000;
  double k = 1;
  std::array<std::vector<PreparedArea>, kAreaKindCount> areas;
  std::array<std::vector<PreparedRelief>, kReliefKindCount> relief;
  std::vector<PreparedLine> landslide_contours;  // only when there are landslides

  const std::vector<PreparedArea>& of(AreaKind kind) const { return areas[static_cast<std::size_t>(kind)]; }
};

namespace {

// What the ground kinds' pages walk, laid out once: the landslide's patch,
// the stone grid, the gravel and boulder nodes inside their outlines.
void prepare_ground(AreaKind kind, PreparedArea& a, double k) {
  if (kind == AreaKind::landslide) {
    a.smooth = smooth_landslide_outline(a.outline);
    if (a.smooth.size() < 3) a.smooth = a.outline;
    if (!(a.smooth.back() == a.smooth.front())) a.smooth.push_back(a.smooth.front());
    a.reach = a.box;
    for (const Vec2& v : a.smooth) a.reach.add(v.x, v.y);
  } else if (kind == AreaKind::stone) {
    // One step around the box; twelve triangles stand for each node under
    // the cap.
    const GridSteps steps = grown_grid(kStoneTileWidth * k, kStoneTileHeight * k, 1.0);
    a.stone_grid = StaggeredGrid(GridBox::of(a.outline), steps, kMaxGridNodes, 12.0);
  } else if (kind == AreaKind::gravel || kind == AreaKind::boulder) {
    const GridSteps steps = kind == AreaKind::gravel ? gravel_grid(k, kGravelMargin) : boulder_grid(k);
    a.inside = InsideNodes(StaggeredGrid(GridBox::of(a.outline), steps), a.outline);
  }
}

}  // namespace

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
      if (kind == AreaKind::talus) {
        a.circles = area.circles;
        a.circle_cells = CircleCells(a.circles, plan->k);
      }
      if (a.outline.size() >= 3) prepare_ground(kind, a, plan->k);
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
        PreparedLine line{contour.thick, std::move(smooth), {}, {}};
        line.box = box_of(line.points);
        const Polyline& p = line.points;
        for (std::size_t i = 0; i + 1 < p.size(); i += kSpanEdges) {
          WorldBox span;
          for (std::size_t j = i; j < std::min(p.size(), i + kSpanEdges + 1); ++j) span.add(p[j].x, p[j].y);
          line.spans.push_back(span);
        }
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
  std::vector<std::size_t> picked_;  // the talus circles of one area that may reach the sheet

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
  // The ascending east positions `v` whose span [v + lo, v + hi] may reach
  // the window; the north positions likewise.
  Range east_of(const double* v, std::size_t n, double lo, double hi) const {
    return win_.all ? Range{0, n} : reaching(v, n, lo, hi, win_.x0, win_.x1);
  }
  Range north_of(const double* v, std::size_t n, double lo, double hi) const {
    return win_.all ? Range{0, n} : reaching(v, n, lo, hi, win_.y0, win_.y1);
  }
  // A landslide's contour from its start to the last edge that reaches the
  // sheet. The dashes run from the start of the line, so the line is cut
  // only behind the sheet: a piece starting further on would need the
  // dash phase there, which the viewer works out from the written
  // coordinates and a sum of ours would miss by a hair.
  void contour_head(const PreparedLine& line);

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
  void turned_shapes(const PreparedArea& a, const InsideNodes& nodes, const Polyline& shape, double turn_deg,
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
    if (!win_.meets(a.reach)) continue;
    c_.save_state();
    c_.set_fill(kMaskWhite);
    fill_polygon(a.smooth);
    outline_pen(kReliefBrown, {border, border});
    chain(a.smooth);
    c_.clip_path(closed_path(a.outline));
    c_.set_line_cap(LineCap::round);
    c_.set_line_join(LineJoin::round);
    c_.set_dash(inside_dash);
    for (const PreparedLine& line : plan_.landslide_contours) {
      c_.set_stroke(line.thick ? kDarkBrown : kLandslideContour);
      c_.set_line_width((line.thick ? 0.2 : 0.1) * PT_PER_MM);
      const WorldBox& b = line.box;
      if (b.x1 < a.box.x0 || b.x0 > a.box.x1 || b.y1 < a.box.y0 || b.y0 > a.box.y1 || !win_.meets(b)) continue;
      contour_head(line);
    }
    c_.restore_state();
  }
}

void SymbolPage::contour_head(const PreparedLine& line) {
  const Polyline& p = line.points;
  // The last edge that reaches the sheet, found span by span from the end.
  std::size_t last = p.size() - 1;
  if (!win_.all) {
    last = 0;
    for (std::size_t s = line.spans.size(); s-- > 0 && last == 0;) {
      if (!win_.meets(line.spans[s])) continue;
      for (std::size_t i = std::min(p.size() - 1, (s + 1) * kSpanEdges); i-- > s * kSpanEdges;) {
        if (win_.meets(p[i].x, p[i].y, p[i + 1].x, p[i + 1].y)) {
          last = i + 1;
          break;
        }
      }
    }
    if (last == 0) return;
  }
  QPainterPath path(at(p.front()));
  for (std::size_t i = 1; i <= last; ++i) path.lineTo(at(p[i]));
  c_.path(path, true, false);
}

// Stones: the tile at every node of a grid one step around the box, so the
// column at the box's west edge is the second, mirrored and lifted by half a
// row; only the columns and rows whose tiles reach the sheet are walked.
void SymbolPage::stones() {
  const double w = kStoneTileWidth * k_;
  const double h = kStoneTileHeight * k_;
  for (const PreparedArea& a : plan_.of(AreaKind::stone)) {
    if (a.outline.size() < 3) continue;
    outlined(a, kBlack);
    if (!visible(a)) continue;
    const StaggeredGrid& grid = a.stone_grid;
    if (!grid.walkable()) continue;
    c_.save_state();
    c_.clip_path(closed_path(a.outline));
    c_.set_fill(kBlack);
    const std::vector<double>& xs = grid.columns();
    const auto [c0, c1] = east_of(xs.data(), xs.size(), 0.0, w);
    for (std::size_t column = c0; column < c1; ++column) {
      const std::vector<double>& ys = grid.rows(column);
      const auto [r0, r1] = north_of(ys.data(), ys.size(), 0.0, h);
      for (std::size_t r = r0; r < r1; ++r) {
        const double x = xs[column], y = ys[r];
        if (!win_.meets(x, y, x + w, y + h)) continue;
        for (const std::array<Vec2, 3>& t : stone_tile(x, y, (column & 1U) != 0, k_)) fill_polygon({t[0], t[1], t[2]});
      }
    }
    c_.restore_state();
  }
}

// Gravel and boulders: `shape` at every inside node of the grid, turned
// `turn_deg` further at each one placed, filled under a clip to the outline.
// `reach` is how far the shape lies from its node, metres; only the nodes
// whose shapes reach the sheet are walked, each turned by its count.
void SymbolPage::turned_shapes(const PreparedArea& a, const InsideNodes& nodes, const Polyline& shape, double turn_deg,
                               double reach) {
  if (!nodes.walkable) return;
  c_.save_state();
  c_.clip_path(closed_path(a.outline));
  const auto [c0, c1] = east_of(nodes.columns.data(), nodes.columns.size(), -reach, reach);
  for (std::size_t column = c0; column < c1; ++column) {
    const double* column_ys = nodes.ys.data() + nodes.start[column];
    const auto [r0, r1] = north_of(column_ys, nodes.start[column + 1] - nodes.start[column], -reach, reach);
    for (std::size_t r = r0; r < r1; ++r) {
      const double x = nodes.columns[column], y = column_ys[r];
      const double turn = turn_deg * static_cast<double>(nodes.start[column] + r);
      if (win_.near(x, y, reach)) fill_polygon(place_turned(shape, turn, {x, y}));
    }
  }
  c_.restore_state();
}

// Gravel: on the sheets the nodes prepared for the document, a grid one step
// around the box; a page with a wider margin (the single page reaches two
// steps, as the DXF does) walks its own grid, once.
void SymbolPage::gravel() {
  const std::array<Vec2, 3> base = gravel_triangle(k_);
  const Polyline triangle(base.begin(), base.end());
  const bool prepared = rules_.gravel_margin == kGravelMargin;
  for (const PreparedArea& a : plan_.of(AreaKind::gravel)) {
    if (a.outline.size() < 3) continue;
    outlined(a, kReliefBrown);
    c_.set_fill(kReliefBrown);
    if (!visible(a)) continue;
    if (prepared) {
      turned_shapes(a, a.inside, triangle, kGravelTurnDeg, 0.0);
    } else {
      const InsideNodes own(StaggeredGrid(GridBox::of(a.outline), gravel_grid(k_, rules_.gravel_margin)), a.outline);
      turned_shapes(a, own, triangle, kGravelTurnDeg, 0.0);
    }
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
  for (const PreparedArea& a : plan_.of(AreaKind::boulder)) {
    if (a.outline.size() < 3) continue;
    outlined(a, kDarkBrown);
    c_.set_fill(kDarkBrown);
    if (!shape.empty() && visible(a)) turned_shapes(a, a.inside, shape, kBoulderTurnDeg, reach);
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
    const auto draw = [&](const TalusCircle& tc) {
      if (!finite(tc.x) || !finite(tc.y)) return;
      const double r = talus_radius(tc, k_);
      circle(tc.x, tc.y, std::max(0.5, r * m_.p), true, true, std::abs(r));
    };
    if (win_.all) {
      for (const TalusCircle& tc : a.circles) draw(tc);
      continue;
    }
    a.circle_cells.reaching(win_, picked_);
    for (std::size_t i : picked_) draw(a.circles[i]);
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
