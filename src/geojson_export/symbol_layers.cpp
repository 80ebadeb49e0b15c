// The area and relief symbols: each area its outline polygon and then its
// pattern, laid out on this writer's own grids (which end at the outline's
// box for some kinds where the canvas goes on) through the symbols
// engine's grid walker and shapes. Pattern features are not clipped: only
// their anchor is tested against the outline.
#include <cmath>
#include <stdexcept>

#include "geojson_export/geojson_sections.h"
#include "symbols/area_patterns.h"
#include "symbols/grid_walker.h"
#include "symbols/pattern_shapes.h"

namespace karvel::geojson_internal {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Gravel triangles turn by this much more with every one placed (the
// canvas turns them by less).
constexpr double kGravelTurnStepDeg = -42.0;

// The colour property given to outlines and motifs whose kind draws them black.
const GeoJSONExporter::Properties kBlack = {{"color", Json("#000000")}};
const GeoJSONExporter::Properties kNone = {};

// One row per vegetation kind: the outline's layer and type, whether the outline gets kBlack, and
// the grid for its motifs before scaling by k.
struct VegetationKind {
  AreaKind kind;
  const char* layer;
  const char* type;
  bool black_outline;
  GridSteps grid;  // at 1:1000
};

// In writing order. Grids: column step, row step, column margin, row
// margin, odd-column lift.
const VegetationKind kVegetation[] = {
    {AreaKind::forest, "Vegetation", "forest", true, {8.0, 12.0, 0.0, 0.0, 6.0}},
    {AreaKind::sparse_forest, "Vegetation", "sparse_forest", true, {8.0, 12.0, 4.0, 6.0, 6.0}},
    {AreaKind::garden, "Vegetation", "garden", true, {6.0, 6.0, 3.0, 3.0, 0.0}},
    {AreaKind::forest_regrowth, "Vegetation", "forest_regrowth", true, {6.0, 6.0, 3.0, 3.0, 3.0}},
    {AreaKind::bush, "Vegetation", "bush", false, {10.0, 10.0, 0.0, 0.0, 5.0}},
    {AreaKind::lawn, "Vegetation", "lawn", true, {10.0 / 1.5, 10.0, 0.0, 0.0, 5.0}},
    {AreaKind::windfall, "Vegetation", "windfall", false, {8.0, 8.0, 4.0, 4.0, 4.0}},
    {AreaKind::clearcut, "Vegetation", "clearcut", false, {8.0, 8.0, 4.0, 4.0, 4.0}},
    {AreaKind::bog, "Vegetation", "bog", false, {6.0, 6.0, 3.0, 3.0, 3.0}},
    {AreaKind::grass, "Grass", "grass", false, {6.0, 6.0, 3.0, 3.0, 3.0}},
    {AreaKind::tall_grass, "TallGrass", "tall_grass", false, {2.5, 5.0, 2.5, 2.5, 2.5}},
    {AreaKind::reed, "Reed", "reed", false, {6.0, 12.0, 6.0, 6.0, 6.0}},
};

// Gravel grid before scaling, in the GridSteps order listed above kVegetation.
const GridSteps kGravelGrid{5.0, 5.0, 0.0, 0.0, 2.5};
const GridSteps kTalusGrid{1.55, 1.55, 0.775, 0.775, 0.775};

// A two-dimensional copy of the outline for grid and containment tests; it throws on a null point,
// so callers run it before outline, which reads every point unchecked.
Polyline plan_outline(const std::vector<Point*>& contour) {
  Polyline out;
  out.reserve(contour.size());
  for (const Point* p : contour) {
    if (!p) throw std::runtime_error("an outline point is missing");
    out.push_back({p->east, p->north});
  }
  return out;
}

// The outline as a ring of [east, north, height], closed when its last
// point is not its first.
void outline(FeatureSink& out, const std::vector<Point*>& contour, const QString& layer, const QString& type,
             const GeoJSONExporter::Properties& props) {
  for (const Point* p : contour) out.coords().add(p->east, p->north, p->height);
  const Point& a = *contour.front();
  const Point& b = *contour.back();
  // Contour A, B, C is written as A, B, C, A; a contour already ending in A keeps its four
  // positions.
  if (a.east != b.east || a.north != b.north || a.height != b.height) out.coords().add(a.east, a.north, a.height);
  out.emit("Polygon", layer, type, props);
}

// A shape placed in the plan as a closed ring at height 0.0.
void shape(FeatureSink& out, const Polyline& ring, const QString& layer, const QString& type,
           const GeoJSONExporter::Properties& props = kNone) {
  for (const Vec2& v : ring) out.coords().add(v.x, v.y, 0.0);
  // Closed only when needed, so a ring already ending on its first point is not doubled.
  if (!ring.empty() && ring.front() != ring.back()) out.coords().add(ring.front().x, ring.front().y, 0.0);
  out.emit("Polygon", layer, type, props);
}

template <std::size_t N>
Polyline polyline_of(const std::array<Vec2, N>& shape) {
  // Copies a fixed-size shape into a Polyline for the shape builders.
  return Polyline(shape.begin(), shape.end());
}

// One motif at grid node (x, y), sized by k; plan is used only by bush, to test its side circles.
void motif(const VegetationKind& v, const Polyline& plan, double x, double y, double k, FeatureSink& out) {
  const QString layer = QString::fromLatin1(v.layer);
  // c60 is 0.5 and s60 about 0.866; for lawn at k = 1 from (0, 0) the blades end at (0.6, 1.039)
  // and (-0.6, 1.039).
  const double c60 = std::cos(kPi / 3.0), s60 = std::sin(kPi / 3.0);
  switch (v.kind) {
    case AreaKind::forest:
      out.circle(x, y, 1.0 * k, 32, layer, QStringLiteral("tree"), kBlack);
      break;
    case AreaKind::sparse_forest:
      out.circle(x, y, 1.0 * k, 32, layer, QStringLiteral("sparse_forest_tree"), kBlack);
      out.segment(x, y - k, x + 1.5 * k, y - k, layer, QStringLiteral("sparse_forest_stroke"), kBlack);
      break;
    case AreaKind::garden:
      out.circle(x, y, 0.75 * k, 32, layer, QStringLiteral("garden_tree"), kBlack);
      break;
    case AreaKind::forest_regrowth:
      out.circle(x, y, 0.4 * k, 32, layer, QStringLiteral("sapling"), kBlack);
      break;
    case AreaKind::bush:
      // The centre circle is always written; bush motifs carry no colour property.
      out.circle(x, y, 0.4 * k, 64, layer, QStringLiteral("bush_circle"));
      for (double deg : {-12.0, 108.0}) {
        const double a = deg * kPi / 180.0;
        const double bx = x + 0.5 * k * std::cos(a), by = y + 0.5 * k * std::sin(a);
        // The two side circles, 0.5 k from the node, are written only when outline_contains
        // accepts their centre.
        if (outline_contains(plan, bx, by)) out.circle(bx, by, 0.4 * k, 64, layer, QStringLiteral("bush_circle"));
      }
      break;
    case AreaKind::lawn:
      out.segment(x, y, x + 1.2 * k * c60, y + 1.2 * k * s60, layer, QStringLiteral("lawn_blade"), kBlack);
      out.segment(x, y, x - 1.2 * k * c60, y + 1.2 * k * s60, layer, QStringLiteral("lawn_blade"), kBlack);
      out.circle(x - 0.7 * k, y, 0.1 * k, 32, layer, QStringLiteral("lawn_dot"), kBlack);
      out.circle(x + 0.7 * k, y, 0.1 * k, 32, layer, QStringLiteral("lawn_dot"), kBlack);
      break;
    case AreaKind::windfall:
      out.segment(x - 0.8 * k, y, x + 0.8 * k, y, layer, QStringLiteral("windfall_horizontal"));
      // Runs from the left end of the horizontal stroke up to (x + 0.8 k, y + 1.6 k).
      out.segment(x - 0.8 * k, y, x + 0.8 * k, y + 1.6 * k, layer, QStringLiteral("windfall_diagonal"));
      break;
    case AreaKind::clearcut:
      out.segment(x - 0.9 * k, y, x + 0.9 * k, y, layer, QStringLiteral("clearcut_horizontal"));
      out.segment(x, y - 0.8 * k, x, y + 0.8 * k, layer, QStringLiteral("clearcut_vertical"));
      break;
    case AreaKind::bog:
      out.segment(x, y, x + 1.5 * k * c60, y + 1.5 * k * s60, layer, QStringLiteral("bog_stroke"));
      break;
    case AreaKind::grass:
      out.segment(x, y, x + 1.2 * k * c60, y + 1.2 * k * s60, layer, QStringLiteral("grass_stroke"));
      break;
    case AreaKind::tall_grass:
      // Three vertical strokes, each 2 k tall, at x, x + 0.5 k and x + k.
      for (double dx : {0.0, 0.5, 1.0})
        out.segment(x + dx * k, y - k, x + dx * k, y + k, layer, QStringLiteral("tall_grass_stroke"));
      break;
    // Reed is routed to reed_area before motif is reached; any other unlisted kind writes nothing.
    default:
      break;
  }
}

// The inside nodes of the kind's grid, in walk order; nothing when the grid
// would hold more nodes than any pattern may (the area keeps its outline).
template <class Visit>
void for_each_inside(const Polyline& plan, const GridSteps& steps, Visit&& visit) {
  // The grid spans the outline's box; only nodes inside the outline are visited.
  const StaggeredGrid grid(GridBox::of(plan), steps);
  if (grid.walkable()) grid.for_each_inside(plan, visit);
}

void reed_area(const Polyline& plan, double k, FeatureSink& out) {
  // Built once, on the first call, from the three blade shapes.
  static const ReedTuft kTuft = {polyline_of(kReedBlade1), polyline_of(kReedBlade2), polyline_of(kReedBlade3)};
  const SymbolGeometry g = build_reed_geometry(plan, k, kTuft);
  const QString layer = QStringLiteral("Reed");
  const GeoJSONExporter::Properties fill = {{"fill", Json("black")}};
  // Three polygons per tuft, each with the black fill property.
  for (std::size_t t = 0; t < g.reed_tufts.size(); ++t)
    for (std::size_t b = 0; b < 3; ++b) shape(out, reed_polygon(g, t, b), layer, QStringLiteral("reed_pattern"), fill);
}

// Per symbol: a fill polygon, the upper edge, the dashed lower edge, the hachure strokes, and for
// fortified slopes the circles.
void relief(const std::vector<ReliefSymbol>& symbols, ReliefKind kind, const QString& layer, const QString& prefix,
            FeatureSink& out) {
  const GeoJSONExporter::Properties fill_rgb = {{"fill_rgb", Json::array({254, 254, 254})}};
  const GeoJSONExporter::Properties dashed = {{"linetype", Json("DASHED")}};
  auto edge = [&](const std::vector<Point*>& points, const QString& type, const GeoJSONExporter::Properties& props) {
    for (const Point* p : points) {
      if (!p) throw std::runtime_error("an edge point is missing");
      out.coords().add(p->east, p->north, p->height);
    }
    out.emit("LineString", layer, type, props);
  };
  for (const ReliefSymbol& s : symbols) {
    if (s.upper.size() >= 2 && s.lower.size() >= 2) {
      // Upper edge in order, then lower edge reversed: upper U1, U2 and lower L1, L2 give U1, U2,
      // L2, L1, closed below by U1 for five positions.
      std::vector<const Point*> ring(s.upper.begin(), s.upper.end());
      ring.insert(ring.end(), s.lower.rbegin(), s.lower.rend());
      for (const Point* p : ring) {
        if (!p) throw std::runtime_error("an edge point is missing");
        // The fill ring is written in two dimensions, without heights.
        out.coords().add(p->east, p->north);
      }
      const Point& a = *ring.front();
      const Point& b = *ring.back();
      if (a.east != b.east || a.north != b.north || a.height != b.height) out.coords().add(a.east, a.north);
      out.emit("Polygon", layer, prefix + QStringLiteral("_fill"), fill_rgb);
    }
    // Each edge is written on its own when it has two points, even if the fill was skipped.
    if (s.upper.size() >= 2) edge(s.upper, prefix + QStringLiteral("_upper"), kNone);
    if (s.lower.size() >= 2) edge(s.lower, prefix + QStringLiteral("_lower"), dashed);
    // Hachure strokes are plain segments at height 0.0.
    for (const HachureStroke& h : s.strokes)
      out.segment(h.e1, h.n1, h.e2, h.n2, layer, prefix + QStringLiteral("_stroke"));
    // Circles are written as points carrying their radius, not as rings.
    if (kind == ReliefKind::slope_fortified)
      for (const FortifiedCircle& c : s.circles)
        out.point(c.e, c.n, 0.0, layer, QStringLiteral("slope_fortified_circle"), {{"radius_m", Json(c.r)}});
  }
}

}  // namespace

// Rows run in table order, so all forest areas come before all sparse forest areas, and so on;
// each area writes its outline before its pattern.
void export_vegetation(const PlanModel& model, FeatureSink& out, double k) {
  for (const VegetationKind& v : kVegetation) {
    const QString layer = QString::fromLatin1(v.layer);
    const QString type = QString::fromLatin1(v.type);
    for (const AreaSymbol& area : model.areas(v.kind)) {
      // Areas with fewer than three points give neither outline nor pattern.
      if (area.contour.size() < 3) continue;
      // Run first so a null point throws before any feature of this area is written.
      const Polyline plan = plan_outline(area.contour);
      outline(out, area.contour, layer, type, v.black_outline ? kBlack : kNone);
      // Reed tufts come from build_reed_geometry instead of the kind's grid.
      if (v.kind == AreaKind::reed)
        reed_area(plan, k, out);
      else
        for_each_inside(plan, v.grid.scaled(k), [&](double x, double y) { motif(v, plan, x, y, k, out); });
    }
  }
}

void export_ground_signs(const PlanModel& model, FeatureSink& out, double k) {
  const QString ground = QStringLiteral("Ground");
  for (const AreaSymbol& area : model.areas(AreaKind::stone)) {
    if (area.contour.size() < 3) continue;
    const Polyline plan = plan_outline(area.contour);
    outline(out, area.contour, QStringLiteral("Stones"), QStringLiteral("stones"), kNone);
    // Each stone triangle is closed back to its first corner.
    for (const auto& t : build_stone_geometry(plan, k).triangles)
      shape(out, {t[0], t[1], t[2], t[0]}, QStringLiteral("Stones"), QStringLiteral("stone_triangle"));
  }
  // One triangle shape, built once for all gravel areas.
  const auto triangle = gravel_triangle(k);
  const Polyline gravel(triangle.begin(), triangle.end());
  for (const AreaSymbol& area : model.areas(AreaKind::gravel)) {
    if (area.contour.size() < 3) continue;
    const Polyline plan = plan_outline(area.contour);
    outline(out, area.contour, QStringLiteral("Gravel"), QStringLiteral("gravel"), kNone);
    // The turn count starts again for each area: the first triangle is unturned, the third (i = 2)
    // is turned by -84 degrees.
    std::size_t i = 0;
    for_each_inside(plan, kGravelGrid.scaled(k), [&](double x, double y) {
      shape(out, place_turned(gravel, kGravelTurnStepDeg * double(i++), {x, y}), QStringLiteral("Gravel"),
            QStringLiteral("gravel_triangle"));
    });
  }
  // The boulder shape is centred and scaled once for all boulder areas.
  const Polyline boulder = centred_boulder(polyline_of(kBoulderOutline), k);
  for (const AreaSymbol& area : model.areas(AreaKind::boulder)) {
    if (area.contour.size() < 3) continue;
    const Polyline plan = plan_outline(area.contour);
    outline(out, area.contour, ground, QStringLiteral("boulder"), kNone);
    std::size_t i = 0;
    // boulder_grid takes k itself, unlike the other grids, which are scaled here.
    for_each_inside(plan, boulder_grid(k), [&](double x, double y) {
      shape(out, place_turned(boulder, kBoulderTurnDeg * double(i++), {x, y}), ground,
            QStringLiteral("boulder_pattern"));
    });
  }
  for (const AreaSymbol& area : model.areas(AreaKind::talus)) {
    if (area.contour.size() < 3) continue;
    const Polyline plan = plan_outline(area.contour);
    outline(out, area.contour, ground, QStringLiteral("talus"), kNone);
    const QString circle = QStringLiteral("talus_circle");
    // Stored circles are written as they are; only when none exist does the talus grid place
    // points of radius 0.1 k, for example 0.2 at k = 2.
    if (!area.circles.empty()) {
      for (const TalusCircle& c : area.circles) out.point(c.x, c.y, 0.0, ground, circle, {{"radius", Json(c.radius)}});
    } else {
      const GeoJSONExporter::Properties radius = {{"radius", Json(0.1 * k)}};
      for_each_inside(plan, kTalusGrid.scaled(k),
                      [&](double x, double y) { out.point(x, y, 0.0, ground, circle, radius); });
    }
  }
  // Slope and fortified slope share layer "Slope" and differ only by the type prefix.
  relief(model.relief(ReliefKind::cliff), ReliefKind::cliff, QStringLiteral("Cliff"), QStringLiteral("cliff"), out);
  relief(model.relief(ReliefKind::rock), ReliefKind::rock, QStringLiteral("Rock"), QStringLiteral("rock"), out);
  relief(model.relief(ReliefKind::slope), ReliefKind::slope, QStringLiteral("Slope"), QStringLiteral("slope"), out);
  relief(model.relief(ReliefKind::slope_fortified), ReliefKind::slope_fortified, QStringLiteral("Slope"),
         QStringLiteral("slope_fortified"), out);
  for (const AreaSymbol& area : model.areas(AreaKind::landslide)) {
    if (area.contour.size() < 3) continue;
    // The result is discarded; the call only throws on a null point before outline reads every
    // point unchecked.
    plan_outline(area.contour);  // every point present
    outline(out, area.contour, ground, QStringLiteral("landslide"), kNone);
  }
}

}  // namespace karvel::geojson_internal
