// The plan DXF's vegetation area symbols and relief symbols; the ground
// kinds are in plan_dxf_ground.cpp.
#include <optional>

#include "plan_export/plan_dxf_sections.h"
#include "plan_export/plan_dxf_symbol_parts.h"
#include "symbols/area_patterns.h"
#include "symbols/pattern_files.h"
#include "symbols/relief_strokes.h"

namespace karvel::plan_dxf_internal {

namespace {

// Bushes: the centre circle, then per direction a disc of 0.3k and one of 0.16k.
constexpr std::size_t kBushCircles = 7;

// One vegetation kind: per area its dashed outline, then the pattern from
// the symbols engine, node by node. Tree circles of the forest kinds go to
// `queued` instead of the drawing. A grid over the node cap leaves the
// area its outline.
void write_vegetation(DxfWriter& dxf, const std::vector<AreaSymbol>& areas, AreaKind kind, double k,
                      const std::optional<ReedTuft>& reed, std::vector<PatternCircle>* queued) {
  const int aci = kind == AreaKind::bog ? kGreen : kBlack;
  const DxfLook outline_look = symbol_look("Vegetation", aci, kPatternLineweightMm, kDashedLinetype, kOutlineDashScale);
  const DxfLook look = symbol_look("Vegetation", aci);
  auto line = [&](const PatternSegment& s) { dxf.line(look, {s.a.x, s.a.y, 0.0}, {s.b.x, s.b.y, 0.0}); };
  auto circle = [&](const PatternCircle& c) { dxf.circle(look, {c.x, c.y, 0.0}, c.radius); };
  for (const AreaSymbol& area : areas) {
    const Polyline outline = plan_points(area.contour);
    if (outline.size() < 3) continue;
    dxf.lwpolyline(outline_look, closed_copy(outline), 0.0);
    const SymbolGeometry g = build_area_pattern(kind, outline, k, reed);
    switch (kind) {
      case AreaKind::forest:
      case AreaKind::forest_regrowth:
        for (const Vec2& t : g.trees) queued->push_back({t.x, t.y, g.tree_radius, false});
        break;
      case AreaKind::sparse_forest:
        for (std::size_t i = 0; i < g.trees.size(); ++i) {
          queued->push_back({g.trees[i].x, g.trees[i].y, g.tree_radius, false});
          guarded([&] { line(g.strokes[i]); });
        }
        break;
      case AreaKind::garden:
        for (const Vec2& t : g.trees) guarded([&] { circle({t.x, t.y, g.tree_radius, false}); });
        break;
      case AreaKind::windfall:
      case AreaKind::clearcut:
        for (const PatternSegment& s : g.lines) guarded([&] { line(s); });
        break;
      case AreaKind::bog:
        for (const PatternSegment& s : g.strokes) guarded([&] { line(s); });
        break;
      case AreaKind::grass:
      case AreaKind::tall_grass: {
        // A node's strokes stand or fall together.
        const std::size_t per_node = kind == AreaKind::grass ? 2 : 3;
        for (std::size_t i = 0; i + per_node <= g.strokes.size(); i += per_node)
          guarded([&] {
            for (std::size_t j = 0; j < per_node; ++j) line(g.strokes[i + j]);
          });
        break;
      }
      case AreaKind::lawn:
        for (std::size_t i = 0; 2 * i + 1 < g.strokes.size() && 2 * i + 1 < g.circles.size(); ++i)
          guarded([&] {
            line(g.strokes[2 * i]);
            line(g.strokes[2 * i + 1]);
            circle(g.circles[2 * i]);
            circle(g.circles[2 * i + 1]);
          });
        break;
      case AreaKind::reed:
        for (std::size_t t = 0; t < g.reed_tufts.size(); ++t)
          for (std::size_t b = 0; b < g.reed_blades.size(); ++b) {
            if (g.reed_blades[b].size() < 3) continue;
            guarded([&] { dxf.solid_hatch(look, {closed_copy(reed_polygon(g, t, b))}); });
          }
        break;
      case AreaKind::bush:
        for (std::size_t i = 0; i + kBushCircles <= g.circles.size(); i += kBushCircles) {
          guarded([&] { circle(g.circles[i]); });
          for (std::size_t j = i + 1; j < i + kBushCircles; ++j) {
            const PatternCircle& c = g.circles[j];
            try {
              dxf.solid_hatch(look, {disc_polygon(c.x, c.y, c.radius)});
            } catch (const IoError&) {
              throw;
            } catch (const std::exception&) {
              guarded([&] { circle(c); });
            }
          }
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

void PlanDxf::forest_areas() {
  std::vector<PatternCircle> trees;
  for (AreaKind kind : {AreaKind::forest, AreaKind::sparse_forest, AreaKind::forest_regrowth, AreaKind::windfall})
    write_vegetation(dxf_, model_.areas(kind), kind, scale_.k, std::nullopt, &trees);
  fills_to_export_.reserve(fills_to_export_.size() + trees.size());
  for (const PatternCircle& t : trees) {
    FillEntry e;
    e.kind = FillEntry::Kind::circle;
    e.layer = "Vegetation";
    e.color = kBlack;
    e.center = {t.x, t.y};
    e.radius = t.radius;
    fills_to_export_.push_back(std::move(e));
  }
}

void PlanDxf::open_ground_areas() {
  // Read once per export; without a readable file reed areas keep their outlines.
  std::optional<ReedTuft> reed;
  if (!model_.areas(AreaKind::reed).empty())
    reed = load_reed_pattern(options_.pattern_folders ? *options_.pattern_folders : pattern_folders());
  for (AreaKind kind : {AreaKind::clearcut, AreaKind::grass, AreaKind::garden, AreaKind::bog, AreaKind::tall_grass,
                        AreaKind::reed, AreaKind::lawn})
    write_vegetation(dxf_, model_.areas(kind), kind, scale_.k, reed, nullptr);
}

void PlanDxf::bush_areas() {
  write_vegetation(dxf_, model_.areas(AreaKind::bush), AreaKind::bush, scale_.k, std::nullopt, nullptr);
}

namespace {

int relief_colour(ReliefKind kind) {
  return kind == ReliefKind::cliff || kind == ReliefKind::rock ? kBrown : kBlack;
}

void write_strokes(DxfWriter& dxf, const ReliefSymbol& symbol, const DxfLook& look) {
  for (const HachureStroke& s : symbol.strokes) guarded([&] { dxf.line(look, {s.e1, s.n1, 0.0}, {s.e2, s.n2, 0.0}); });
}

}  // namespace

// Per symbol: the near-white mask between its edges, the upper edge solid,
// the lower edge dashed, its strokes (the rocks' wait for rock_hachures) and
// the fortified slopes' dots.
void PlanDxf::relief_symbols() {
  const DxfLook mask = mask_look(dxf_);
  for (ReliefKind kind : kReliefKinds) {
    const int aci = relief_colour(kind);
    const DxfLook upper_look = symbol_look("Relief", aci, kPatternLineweightMm);
    const DxfLook lower_look = symbol_look("Relief", aci, kPatternLineweightMm, kDashedLinetype, kOutlineDashScale);
    const DxfLook dot_look = symbol_look("Relief", kBlack, kPatternLineweightMm);
    for (const ReliefSymbol& symbol : model_.relief(kind)) {
      const Polyline upper = plan_points(symbol.upper);
      const Polyline lower = plan_points(symbol.lower);
      if (upper.size() >= 2 && lower.size() >= 2) {
        guarded([&] {
          Polyline band = upper;
          band.insert(band.end(), lower.rbegin(), lower.rend());
          dxf_.solid_hatch(mask, {band}, kMaskHatchStyle);
        });
      }
      if (upper.size() >= 2) dxf_.lwpolyline(upper_look, upper, 0.0);
      if (lower.size() >= 2) dxf_.lwpolyline(lower_look, lower, 0.0);
      if (kind == ReliefKind::rock) continue;
      write_strokes(dxf_, symbol, upper_look);
      if (kind != ReliefKind::slope_fortified) continue;
      for (const FortifiedCircle& c : symbol.circles) {
        // A dot stored without a radius reads 0: it gets the default.
        const double r = c.r > 0.0 ? c.r : kFortifiedRadius * scale_.k;
        guarded([&] { dxf_.circle(dot_look, {c.e, c.n, 0.0}, r); });
      }
    }
  }
}

// After every fortified slope, so that the rock strokes lie over all masks.
void PlanDxf::rock_hachures() {
  const DxfLook look = symbol_look("Relief", kBrown, kPatternLineweightMm);
  for (const ReliefSymbol& symbol : model_.relief(ReliefKind::rock)) write_strokes(dxf_, symbol, look);
}

}  // namespace karvel::plan_dxf_internal
