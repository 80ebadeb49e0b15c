/*
 * Builds the fill patterns of area symbols as world-coordinate primitives. Grid-walked kinds lay a
 * StaggeredGrid with k-scaled steps over the outline's box, keep the nodes inside the outline, and
 * add the kind's motif at each one. Stone, reed and landslide have builders of their own; gravel
 * and boulders only get their grids and shapes here. A grid over the node cap yields an empty
 * pattern with too_dense set. The remaining helpers place tile, blade and boulder shapes and keep
 * circles at least a pixel wide.
 */
#include "symbols/area_patterns.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace karvel {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Grids at 1:1000: column step, row step, column margin, row margin, lift.
// Grass, tall grass and reed space their tufts 12 apart with the columns at
// half of it; lawn columns lie 10 / 1.5 apart.
constexpr GridSteps kForestGrid{8.0, 12.0, 4.0, 6.0, 6.0};
constexpr GridSteps kRegrowthGrid{6.0, 6.0, 3.0, 3.0, 3.0};
constexpr GridSteps kFallGrid{8.0, 8.0, 4.0, 4.0, 4.0};
constexpr GridSteps kGrassGrid{6.0, 12.0, 6.0, 6.0, 6.0};
constexpr GridSteps kGardenGrid{6.0, 6.0, 3.0, 3.0, 0.0};
constexpr GridSteps kBushGrid{10.0, 10.0, 5.0, 5.0, 5.0};
constexpr GridSteps kLawnGrid{10.0 / 1.5, 10.0, 5.0, 5.0, 5.0};

// The stone tile: twelve triangles in tile units, in a box of
// kTileUnitsW x kTileUnitsH, laid out at kTileW x kTileH times k.
constexpr double kTileUnitsW = 15.328;
// These unit extents match the table below, whose x reaches 15.328 and y 8.048 from 0, so dividing
// by them maps the table onto the 16.5 by 8.9 tile.
constexpr double kTileUnitsH = 8.048;
constexpr double kTileW = kStoneTileWidth;
constexpr double kTileH = kStoneTileHeight;
// Seven values where the named grids give five: the margins appear twice, as grown_grid returns
// them, with a lift of half a tile height (4.45 at k = 1).
constexpr GridSteps kStoneGrid{kTileW, kTileH, 2 * kTileW, 2 * kTileH, kTileH / 2, 2 * kTileW, 2 * kTileH};
// Each entry holds one triangle's three vertices in tile units; entry i is bit i of the masks in
// build_stone_geometry.
constexpr std::array<std::array<Vec2, 3>, 12> kStoneTile = {{
    {{{1.598, 0.0}, {2.324, 1.406}, {1.336, 1.56}}},
    {{{1.582, 2.266}, {0.316, 3.216}, {0.0, 2.266}}},
    {{{2.294, 2.492}, {3.78, 1.952}, {3.808, 2.95}}},
    {{{4.786, 4.824}, {5.664, 4.346}, {5.942, 5.902}}},
    {{{4.96, 6.37}, {5.546, 7.18}, {4.038, 7.654}}},
    {{{6.064, 6.64}, {7.484, 7.336}, {6.782, 8.048}}},
    {{{11.818, 5.708}, {13.226, 6.428}, {11.668, 6.698}}},
    {{{13.328, 5.686}, {14.27, 4.416}, {14.278, 5.996}}},
    {{{13.758, 6.952}, {15.328, 7.146}, {14.898, 8.048}}},
    {{{8.604, 3.544}, {9.046, 2.026}, {7.782, 2.974}}},
    {{{9.632, 0.002}, {9.65, 1.584}, {10.584, 0.308}}},
    {{{10.366, 1.804}, {11.468, 2.936}, {9.906, 2.692}}},
}};

// Gravel and boulders: grids grown by two steps on every side, odd columns
// lifted by half a step.
GridSteps drawn_grid(double g) {
  // With margin 2 the grid reaches 2g beyond the box on each side: 10k for gravel (g = 5k), 14k
  // for boulders (g = 7k).
  return grown_grid(g, g, 2.0);
}

void add_segment(std::vector<PatternSegment>& out, double x1, double y1, double x2, double y2) {
  out.push_back({{x1, y1}, {x2, y2}});
}

// The motif of a grid-walked kind at the node (x, y).
void add_motif(AreaKind kind, double x, double y, double k, SymbolGeometry& g) {
  // Each case appends exactly what reserve_motifs sized for it; kinds without a case add nothing.
  switch (kind) {
    case AreaKind::forest:
    case AreaKind::forest_regrowth:
    case AreaKind::garden:
      g.trees.push_back({x, y});
      break;
    case AreaKind::sparse_forest:
      g.trees.push_back({x, y});
      // A tick east along the bottom of the circle.
      add_segment(g.strokes, x, y - 1.0 * k, x + 1.5 * k, y - 1.0 * k);
      break;
    case AreaKind::windfall:
      // Windfall: a bar 1.6k wide and a diagonal from its west end rising 1.6k to above its east
      // end.
      add_segment(g.lines, x - 0.8 * k, y, x + 0.8 * k, y);
      add_segment(g.lines, x - 0.8 * k, y, x + 0.8 * k, y + 1.6 * k);
      break;
    case AreaKind::clearcut:
      // Clearcut: the same bar with an upright 1.6k tall at its west end.
      add_segment(g.lines, x - 0.9 * k, y, x + 0.9 * k, y);
      add_segment(g.lines, x - 0.9 * k, y, x - 0.9 * k, y + 1.6 * k);
      break;
    case AreaKind::grass:
      // Two upright strokes 0.8k apart, each 1.2k tall and centred on the node; tall grass below
      // adds a third and makes them 1.6k.
      for (double dx : {0.0, 0.8}) add_segment(g.strokes, x + dx * k, y - 0.6 * k, x + dx * k, y + 0.6 * k);
      break;
    case AreaKind::tall_grass:
      for (double dx : {0.0, 0.8, 1.6}) add_segment(g.strokes, x + dx * k, y - 0.8 * k, x + dx * k, y + 0.8 * k);
      break;
    case AreaKind::bush:
      // An open centre of 0.4k, then three arms 120 degrees apart, each with a filled dot of 0.3k
      // at 1.2k and one of 0.16k at 2.4k, for seven circles per node; the -12 degree arm's first
      // dot sits near (x + 1.174k, y - 0.249k).
      g.circles.push_back({x, y, 0.4 * k, false});
      for (double deg : {-12.0, 108.0, 228.0}) {
        const double a = deg * kPi / 180.0;
        g.circles.push_back({x + 1.2 * k * std::cos(a), y + 1.2 * k * std::sin(a), 0.3 * k, true});
        g.circles.push_back({x + 2.4 * k * std::cos(a), y + 2.4 * k * std::sin(a), 0.16 * k, true});
      }
      break;
    case AreaKind::lawn:
      // Two strokes of 1.2 at 60 and 120 degrees, opening north.
      add_segment(g.strokes, x, y, x + 0.6 * k, y + 1.0392 * k);
      add_segment(g.strokes, x, y, x - 0.6 * k, y + 1.0392 * k);
      // Two open dots of radius 0.1k lie 0.7k either side of the node.
      g.circles.push_back({x - 0.7 * k, y, 0.1 * k, false});
      g.circles.push_back({x + 0.7 * k, y, 0.1 * k, false});
      break;
    case AreaKind::bog:
      // Three east-west bars, longer to the north.
      add_segment(g.strokes, x - 0.4 * k, y, x + 0.4 * k, y);
      // The bars are 0.8k, 2.4k and 4k wide at 0, 1k and 2k north of the node.
      add_segment(g.strokes, x - 1.2 * k, y + 1.0 * k, x + 1.2 * k, y + 1.0 * k);
      add_segment(g.strokes, x - 2.0 * k, y + 2.0 * k, x + 2.0 * k, y + 2.0 * k);
      break;
    default:
      break;
  }
}

// Room for the motifs of `nodes` nodes, so that a large area's lists are
// allocated once.
void reserve_motifs(AreaKind kind, std::size_t nodes, SymbolGeometry& g) {
  // These counts must match the pushes per node in add_motif: bush 1 + 3 x 2 = 7 circles, windfall
  // and clearcut two lines each.
  switch (kind) {
    case AreaKind::forest:
    case AreaKind::forest_regrowth:
    case AreaKind::garden:
      g.trees.reserve(nodes);
      break;
    case AreaKind::sparse_forest:
      g.trees.reserve(nodes);
      g.strokes.reserve(nodes);
      break;
    case AreaKind::windfall:
    case AreaKind::clearcut:
      g.lines.reserve(2 * nodes);
      break;
    case AreaKind::grass:
      g.strokes.reserve(2 * nodes);
      break;
    case AreaKind::tall_grass:
    case AreaKind::bog:
      g.strokes.reserve(3 * nodes);
      break;
    case AreaKind::bush:
      g.circles.reserve(7 * nodes);
      break;
    case AreaKind::lawn:
      g.strokes.reserve(2 * nodes);
      g.circles.reserve(2 * nodes);
      break;
    default:
      break;
  }
}

// Radii at 1:1000, which build_area_pattern multiplies by k (forest at k = 2 gives 2.0); kinds
// without trees get 0.
double tree_radius_of(AreaKind kind) {
  switch (kind) {
    case AreaKind::forest:
    case AreaKind::sparse_forest:
      return 1.0;
    case AreaKind::forest_regrowth:
      return 0.4;
    case AreaKind::garden:
      return 0.75;
    default:
      return 0.0;
  }
}

// The kind's grid nodes inside the outline; none, and the pattern marked,
// when the grid is over the cap.
std::vector<Vec2> pattern_nodes(const Polyline& outline, const GridSteps& steps, double k, SymbolGeometry& g) {
  // The grid covers the outline's box; inside_nodes then keeps only the nodes within the outline
  // itself.
  const StaggeredGrid grid(GridBox::of(outline), steps.scaled(k));
  if (!grid.walkable()) {
    // too_dense is set only when the grid has nodes; a grid that is not walkable with a count of 0
    // just gives no nodes.
    g.too_dense = grid.node_count() > 0.0;
    return {};
  }
  return grid.inside_nodes(outline);
}

}  // namespace

bool has_pattern_builder(AreaKind kind) {
  // Stone, reed and landslide count as having a builder even though pattern_grid gives them no
  // grid.
  return kind != AreaKind::gravel && kind != AreaKind::boulder && kind != AreaKind::talus;
}

std::optional<GridSteps> pattern_grid(AreaKind kind) {
  switch (kind) {
    case AreaKind::forest:
    case AreaKind::sparse_forest:
      return kForestGrid;
    case AreaKind::forest_regrowth:
      return kRegrowthGrid;
    case AreaKind::windfall:
    case AreaKind::clearcut:
      return kFallGrid;
    case AreaKind::grass:
    case AreaKind::tall_grass:
    case AreaKind::reed:
      return kGrassGrid;
    case AreaKind::garden:
      return kGardenGrid;
    case AreaKind::bush:
    case AreaKind::bog:
      return kBushGrid;
    case AreaKind::lawn:
      return kLawnGrid;
    default:
      return std::nullopt;
  }
}

SymbolGeometry build_area_pattern(AreaKind kind, const Polyline& outline, double k,
                                  const std::optional<ReedTuft>& reed) {
  // Stone and reed return before the common path and apply their own empty-outline checks.
  if (kind == AreaKind::stone) return build_stone_geometry(outline, k);
  if (kind == AreaKind::reed) return build_reed_geometry(outline, k, reed);
  SymbolGeometry g;
  // Landslide only smooths the outline and uses no grid.
  if (kind == AreaKind::landslide) {
    g.smooth_contour = smooth_landslide_outline(outline);
    return g;
  }
  const std::optional<GridSteps> steps = pattern_grid(kind);
  // A kind with no grid or an outline with no vertices returns the default geometry: empty lists,
  // tree_radius 0, too_dense false.
  if (!steps || outline.empty()) return g;
  // This is set before the walk, so a too-dense forest still carries its radius.
  g.tree_radius = tree_radius_of(kind) * k;
  const std::vector<Vec2> nodes = pattern_nodes(outline, *steps, k, g);
  reserve_motifs(kind, nodes.size(), g);
  for (const Vec2& n : nodes) add_motif(kind, n.x, n.y, k, g);
  return g;
}

SymbolGeometry build_stone_geometry(const Polyline& outline, double k) {
  SymbolGeometry g;
  if (outline.empty()) return g;
  // Twelve centroid tests stand for each tile position.
  const StaggeredGrid grid(GridBox::of(outline), kStoneGrid.scaled(k), kMaxGridNodes, double(kStoneTile.size()));
  if (!grid.walkable()) {
    g.too_dense = grid.node_count() > 0.0;
    return g;
  }
  auto centroid = [](const std::array<Vec2, 3>& t) {
    return Vec2{(t[0].x + t[1].x + t[2].x) / 3.0, (t[0].y + t[1].y + t[2].y) / 3.0};
  };
  // Parity comes from the column index, not from x; odd columns get the mirrored tile.
  auto place = [&](double x, double y, std::size_t column) { return stone_tile(x, y, (column & 1U) != 0, k); };
  // The centroids' north values repeat in every column of a parity: they
  // are the rows whose crossings are computed once.
  std::vector<double> rows;
  // A centroid's y depends only on the node's y, since mirroring changes x alone, so placing each
  // parity's rows at x = 0 gives every y the tests will need.
  for (std::size_t parity = 0; parity < 2; ++parity)
    for (double y : grid.rows(parity))
      for (const auto& t : place(0.0, y, parity)) rows.push_back(centroid(t).y);
  const OutlineRows inside(outline, std::move(rows));
  // Which triangles of each tile are kept, then the list at its size.
  std::vector<std::uint16_t> kept;
  std::size_t count = 0;
  grid.for_each_node([&](double x, double y, std::size_t column, std::size_t) {
    const auto tile = place(x, y, column);
    std::uint16_t mask = 0;
    for (std::size_t i = 0; i < tile.size(); ++i) {
      const Vec2 c = centroid(tile[i]);
      if (inside.contains(c.x, c.y)) {
        // Bit i stands for kStoneTile[i], and twelve bits fit in the 16-bit mask; only triangles 0
        // and 3 inside gives 0b1001 = 9.
        mask = static_cast<std::uint16_t>(mask | (1U << i));
        ++count;
      }
    }
    kept.push_back(mask);
  });
  g.triangles.reserve(count);
  std::size_t at = 0;
  grid.for_each_node([&](double x, double y, std::size_t column, std::size_t) {
    const std::uint16_t mask = kept[at++];
    // Tiles with no kept triangle are not placed a second time.
    if (mask == 0) return;
    const auto tile = place(x, y, column);
    for (std::size_t i = 0; i < tile.size(); ++i)
      if (mask & (1U << i)) g.triangles.push_back(tile[i]);
  });
  return g;
}

GridSteps stone_grid(double k) {
  return kStoneGrid.scaled(k);
}

StoneTile stone_tile(double x, double y, bool mirrored, double k) {
  // At k = 1 one x unit is 16.5 / 15.328, about 1.076 m, and one y unit is 8.9 / 8.048, about
  // 1.106 m.
  const double w = kTileW * k;
  const double h = kTileH * k;
  StoneTile tile;
  for (std::size_t i = 0; i < kStoneTile.size(); ++i) {
    for (std::size_t v = 0; v < 3; ++v) {
      const Vec2 t = kStoneTile[i][v];
      // The reflection happens inside the unit box, so a mirrored tile covers the same extent: x =
      // 1.598 becomes 13.73.
      const double tx = mirrored ? kTileUnitsW - t.x : t.x;
      tile[i][v] = {x + tx / kTileUnitsW * w, y + t.y / kTileUnitsH * h};
    }
  }
  return tile;
}

SymbolGeometry build_reed_geometry(const Polyline& outline, double k, const std::optional<ReedTuft>& reed,
                                   const ReedLayout& layout) {
  SymbolGeometry g;
  if (!reed || outline.empty()) return g;
  // This is the bounding box over every blade point; with no points, min stays above max and the
  // geometry comes back empty.
  double min_x = HUGE_VAL, max_x = -HUGE_VAL, min_y = HUGE_VAL, max_y = -HUGE_VAL;
  for (const Polyline& blade : *reed)
    for (const Vec2& p : blade) {
      min_x = std::min(min_x, p.x);
      max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y);
      max_y = std::max(max_y, p.y);
    }
  if (min_x > max_x) return g;
  // A point's offset from the box middle becomes its offset from the node. By default (dx, dy)
  // turns to (-dy, dx) times k, so a point 2 east of the centre lands 2k north of the node.
  const double cx = (min_x + max_x) / 2.0;
  const double cy = (min_y + max_y) / 2.0;
  // By default a quarter turn counter-clockwise about the centre: the
  // blades, along +x in the file, point north on the plan.
  for (std::size_t i = 0; i < 3; ++i)
    for (const Vec2& p : (*reed)[i])
      g.reed_blades[i].push_back(layout.as_in_file ? Vec2{p.x - cx, p.y - cy} : Vec2{-(p.y - cy) * k, (p.x - cx) * k});
  // Tufts use the grass grid unless the layout gives one; a too-dense grid leaves no tufts and
  // sets too_dense while the blades stay filled.
  g.reed_tufts = pattern_nodes(outline, layout.grid.value_or(kGrassGrid), k, g);
  return g;
}

Polyline reed_polygon(const SymbolGeometry& g, std::size_t tuft, std::size_t blade) {
  // The indices are not checked here: tuft must be below reed_tufts.size() and blade below 3.
  const Vec2 at = g.reed_tufts[tuft];
  Polyline placed;
  placed.reserve(g.reed_blades[blade].size());
  for (const Vec2& o : g.reed_blades[blade]) placed.push_back({o.x + at.x, o.y + at.y});
  return placed;
}

Polyline smooth_landslide_outline(const Polyline& outline, int samples, bool closing_span) {
  const std::size_t n = outline.size();
  if (n < 3) return outline;
  samples = std::max(1, samples);
  Polyline out;
  // This leaves room for one span of samples points per side plus the closing span, the first
  // point and the closing copy.
  out.reserve(static_cast<std::size_t>(samples) * (n + 1) + 1);
  out.push_back(outline[0]);
  constexpr double kTension = 0.5;
  // With tension 0.5 the handles are a twelfth of the neighbour chord: p0 = (0, 0) and p2 = (12,
  // 0) put c1 1 east of p1. j starts at 1 because p1 is already in out.
  auto span = [&](Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3) {
    const Vec2 c1{p1.x + (p2.x - p0.x) * kTension / 6.0, p1.y + (p2.y - p0.y) * kTension / 6.0};
    const Vec2 c2{p2.x - (p3.x - p1.x) * kTension / 6.0, p2.y - (p3.y - p1.y) * kTension / 6.0};
    for (int j = 1; j <= samples; ++j) {
      const double t = static_cast<double>(j) / samples;
      const double u = 1.0 - t;
      // These are the cubic Bernstein weights; at j = samples, t = 1 and the span ends exactly at
      // p2.
      const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
      out.push_back({b0 * p1.x + b1 * c1.x + b2 * c2.x + b3 * p2.x, b0 * p1.y + b1 * c1.y + b2 * c2.y + b3 * p2.y});
    }
  };
  // At each end the missing neighbour is replaced by the endpoint itself, which gives the
  // one-sided tangents.
  for (std::size_t i = 0; i + 1 < n; ++i)
    span(i == 0 ? outline[i] : outline[i - 1], outline[i], outline[i + 1],
         i + 2 == n ? outline[i + 1] : outline[i + 2]);
  const Vec2 first = outline.front(), last = outline.back();
  // The 1e-3 test keeps an already closed outline from getting a zero-length closing span.
  if (closing_span && std::hypot(last.x - first.x, last.y - first.y) >= 1e-3)
    span(outline[n - 2], last, first, outline[1]);
  // Without a closing span, appending the first point makes the straight closing segment; a path
  // already ending on it gets no duplicate.
  if (out.back() != out.front()) out.push_back(out.front());
  return out;
}

double ensure_min_radius(double radius, double pixels_per_metre, bool valid_view) {
  // !(radius > 0.0) also rejects NaN.
  if (!valid_view || !(radius > 0.0)) return 0.0;
  // This keeps the division below away from a zero or negative scale.
  const double s = std::max(pixels_per_metre, 1e-9);
  // A radius of 0.1 m at 5 px/m is 0.5 px, so 1 / 5 = 0.2 m is drawn instead; at 20 px/m it is 2
  // px and is kept.
  return radius * s >= 1.0 ? radius : 1.0 / s;
}

GridSteps grown_grid(double column_step, double row_step, double margin) {
  const double w = margin * column_step;
  const double h = margin * row_step;
  // Margins count in steps: margin 2 on a 5 by 5 grid reaches 10 beyond the box, and the lift is
  // half a row.
  return {column_step, row_step, w, h, row_step / 2, w, h};
}

GridSteps gravel_grid(double k) {
  return drawn_grid(5.0 * k);
}
GridSteps boulder_grid(double k) {
  return drawn_grid(7.0 * k);
}

std::array<Vec2, 3> gravel_triangle(double k) {
  // The height on the 0.8 side of a triangle with sides 1.45, 1.25 and 0.8
  // (Heron's formula).
  const double a = 1.45, b = 1.25, c = 0.8;
  const double s = (a + b + c) / 2.0;
  // Here s = 1.75 and h is about 1.248k; the 0.8k base sits h/2 south of the node and the apex h/2
  // north of it.
  const double h = 2.0 * std::sqrt(s * (s - a) * (s - b) * (s - c)) / c * k;
  return {{{-0.4 * k, -h / 2.0}, {0.4 * k, -h / 2.0}, {0.0, h / 2.0}}};
}

Polyline centred_boulder(const Polyline& pattern, double k) {
  const GridBox box = GridBox::of(pattern);
  Polyline out;
  // A box that is not valid gives an empty shape.
  if (!box.valid) return out;
  const double cx = (box.min_x + box.max_x) / 2.0;
  const double cy = (box.min_y + box.max_y) / 2.0;
  out.reserve(pattern.size());
  // The shape is centred on its box middle, not on the mean of its vertices, and then scaled by k.
  for (const Vec2& p : pattern) out.push_back({(p.x - cx) * k, (p.y - cy) * k});
  return out;
}

Polyline place_turned(const Polyline& shape, double degrees, Vec2 at) {
  const double a = degrees * kPi / 180.0;
  const double ca = std::cos(a), sa = std::sin(a);
  Polyline out;
  out.reserve(shape.size());
  // This is a counter-clockwise turn for positive degrees with y north, so kGravelTurnDeg's -25
  // turns clockwise on the map.
  for (const Vec2& p : shape) out.push_back({at.x + p.x * ca - p.y * sa, at.y + p.x * sa + p.y * ca});
  return out;
}

}  // namespace karvel
