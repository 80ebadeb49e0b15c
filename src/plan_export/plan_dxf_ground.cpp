// The plan DXF's ground area symbols: stones, landslides, gravel, talus and
// boulders.
#include <algorithm>
#include <cmath>
#include <optional>

#include "contouring/contour_smoothing.h"
#include "core/diagnostic_log.h"
#include "plan_export/landslide_clip.h"
#include "plan_export/plan_dxf_sections.h"
#include "plan_export/plan_dxf_symbol_parts.h"
#include "plan_export/stone_clip.h"
#include "symbols/area_patterns.h"
#include "symbols/pattern_files.h"
#include "symbols/talus_circles.h"

namespace karvel::plan_dxf_internal {

namespace {

// Stone pieces per HATCH.
constexpr std::size_t kStoneBatch = 1200;
// Landslide outline: ten samples a span, and a span of its own across the seam.
constexpr int kLandslideSamples = 10;
constexpr double kLandslideLineweightMm = 0.13;
constexpr double kGroundDashAt1000 = 0.1;  // gravel and boulder outlines' line-type scale, times k
constexpr double kTalusMinDashScale = 0.1;

// The SOLID fan of a piece from its first vertex; a failure ends the fan.
void solid_fan(DxfWriter& dxf, const DxfLook& look, const Polyline& piece) {
  guarded([&] {
    for (std::size_t i = 1; i + 1 < piece.size(); ++i) dxf.solid(look, piece[0], piece[i], piece[i + 1], piece[i + 1]);
  });
}

// The pieces of one stone area in HATCHes of at most kStoneBatch paths. The
// file holds, as if each HATCH were made at its first piece and filled as
// the pieces come: the first piece's SOLIDs, the HATCH, the other pieces'
// SOLIDs. So a batch is held back until it is full or the area ends.
class StoneBatch {
 public:
  explicit StoneBatch(DxfWriter& dxf) : dxf_(dxf) { pieces_.reserve(kStoneBatch); }
  void add(Polyline piece) {
    pieces_.push_back(std::move(piece));
    if (pieces_.size() == kStoneBatch) flush();
  }
  void flush() {
    if (pieces_.empty()) return;
    solid_fan(dxf_, solid_, pieces_[0]);
    try {
      dxf_.solid_hatch(hatch_, pieces_, kMaskHatchStyle);
    } catch (const IoError&) {
      throw;
    } catch (const std::exception&) {
      // A piece the HATCH cannot take: each on its own, else as a closed outline.
      for (const Polyline& piece : pieces_) {
        try {
          dxf_.solid_hatch(hatch_, {piece}, kMaskHatchStyle);
        } catch (const IoError&) {
          throw;
        } catch (const std::exception&) {
          guarded([&] { dxf_.lwpolyline(solid_, closed_copy(piece), 0.0); });
        }
      }
    }
    for (std::size_t i = 1; i < pieces_.size(); ++i) solid_fan(dxf_, solid_, pieces_[i]);
    pieces_.clear();
  }

 private:
  DxfWriter& dxf_;
  const DxfLook solid_ = symbol_look("Ground", kBlack);
  const DxfLook hatch_ = symbol_look("Ground", kBlack);
  std::vector<Polyline> pieces_;
};

// The boulder file, read once per export: nothing when it is missing or
// cannot be read, and boulder areas keep their outlines.
std::optional<Polyline> boulder_pattern(const PlanDxfOptions& options) {
  return load_boulder_pattern(options.pattern_folders ? *options.pattern_folders : program_pattern_folders());
}

// The gravel and boulder areas: the outline, then (with `pattern`) a shape
// turned a step further at each inside node.
template <class Place>
void turned_shapes(DxfWriter& dxf, const std::vector<AreaSymbol>& areas, const GridSteps& grid, double k, bool pattern,
                   Place&& place) {
  const DxfLook outline_look = [&] {
    DxfLook l = symbol_look("Ground", kBrown, kPatternLineweightMm, kDashedLinetype, kGroundDashAt1000 * k);
    l.true_color = kGroundBrown;
    return l;
  }();
  for (const AreaSymbol& area : areas) {
    const Polyline outline = plan_points(area.contour);
    if (outline.size() < 3) continue;
    dxf.lwpolyline(outline_look, closed_copy(outline), 0.0);
    if (!pattern) continue;
    const StaggeredGrid nodes(GridBox::of(outline), grid);
    std::size_t n = 0;
    nodes.for_each_inside(outline, [&](double x, double y) { place(Vec2{x, y}, n++); });
  }
}

}  // namespace

void PlanDxf::stone_areas() {
  const double k = scale_.k;
  const DxfLook outline_look = symbol_look("Ground", kBlack, kPatternLineweightMm, kDashedLinetype, kOutlineDashScale);
  // The columns start at the outline's west edge.
  GridSteps steps = stone_grid(k);
  steps.west_margin = 0.0;
  StoneClipChoice choice;
  choice.geos = options_.stone_clip_geos;
  choice.clipper = options_.stone_clip_clipper;
  for (const AreaSymbol& area : model_.areas(AreaKind::stone)) {
    const Polyline outline = plan_points(area.contour);
    if (outline.size() < 3) continue;
    dxf_.lwpolyline(outline_look, closed_copy(outline), 0.0);
    const StaggeredGrid grid(GridBox::of(outline), steps, kMaxGridNodes, double(kStoneTileTriangles));
    if (!grid.walkable()) continue;
    const StoneClipper clipper(outline, choice);
    StoneBatch batch(dxf_);
    grid.for_each_node([&](double x, double y, std::size_t column, std::size_t) {
      for (const auto& triangle : stone_tile(x, y, (column & 1U) != 0, k))
        for (Polyline& piece : clipper.pieces(triangle)) batch.add(std::move(piece));
    });
    batch.flush();
  }
}

void PlanDxf::landslide_areas() {
  const auto& areas = model_.areas(AreaKind::landslide);
  if (areas.empty()) return;
  const DxfLook mask = mask_look(dxf_);
  DxfLook outline_look = symbol_look("Relief", kBrown, kLandslideLineweightMm, kDashedLinetype, kOutlineDashScale);
  const double dash_scale = 3.0 * scale_.s / 18.0;
  const DxfLook index_look = symbol_look("Relief", kBrown, kIndexLineweightMm, kDashedLinetype, dash_scale);
  const DxfLook thin_look = symbol_look("Relief", kBrown, kPatternLineweightMm, kDashedLinetype, dash_scale);
  // Every contour polyline with its box; smoothed once, when a landslide
  // first reaches it. Smoothing keeps a line within its vertices' box.
  struct Line {
    const ElevationContour* contour;
    const Polyline* raw;
    GridBox box;
    std::optional<Polyline> smoothed;
    std::vector<GridBox> chunks;
  };
  std::vector<Line> lines;
  for (const ElevationContour& c : model_.elevation_contours)
    for (const Polyline& p : c.polylines)
      if (p.size() >= 2) lines.push_back({&c, &p, GridBox::of(p), std::nullopt, {}});
  for (const AreaSymbol& area : areas) {
    const Polyline outline = plan_points(area.contour);
    if (outline.size() < 3) continue;
    Polyline path = smooth_landslide_outline(outline, kLandslideSamples, true);
    if (path.size() < 3) path = closed_copy(outline);
    guarded([&] { dxf_.solid_hatch(mask, {path}, kMaskHatchStyle); });
    dxf_.lwpolyline(outline_look, path, 0.0, true, true);
    guarded([&] {
      const PolygonRunClip clip(Polyline(path.begin(), path.end() - 1));
      for (Line& line : lines) {
        if (!clip.box_meets(line.box.min_x, line.box.min_y, line.box.max_x, line.box.max_y)) continue;
        if (!line.smoothed) {
          Polyline smoothed;
          guarded([&] { smoothed = _smooth_contour_polyline(*line.raw, options_.chaikin_iterations); });
          line.smoothed = smoothed.empty() ? *line.raw : std::move(smoothed);
          line.chunks = chunk_boxes(*line.smoothed);
        }
        const DxfLook& look = line.contour->thick ? index_look : thin_look;
        for (const Polyline& run : clip.runs(*line.smoothed, line.chunks))
          guarded([&] { dxf_.lwpolyline(look, run, line.contour->elevation, false, true); });
      }
    });
  }
}

void PlanDxf::gravel_areas() {
  const double k = scale_.k;
  DxfLook look = symbol_look("Ground", kBrown);
  look.true_color = kGroundBrown;
  const std::array<Vec2, 3> base = gravel_triangle(k);
  const Polyline shape(base.begin(), base.end());
  turned_shapes(dxf_, model_.areas(AreaKind::gravel), gravel_grid(k), k, true, [&](Vec2 at, std::size_t n) {
    const Polyline t = place_turned(shape, kGravelTurnDeg * static_cast<double>(n), at);
    guarded([&] { dxf_.solid(look, t[0], t[1], t[2], t[2]); });
    guarded([&] { dxf_.solid_hatch(look, {closed_copy(t)}); });
  });
}

void PlanDxf::talus_areas() {
  const double k = scale_.k;
  DxfLook outline_look =
      symbol_look("Ground", kBrown, kPatternLineweightMm, kTalusLinetype, std::max(k, kTalusMinDashScale));
  outline_look.true_color = kTalusBrown;
  DxfLook fill = symbol_look("Ground", kBrown);
  fill.true_color = kTalusBrown;
  DxfLook ring = symbol_look("Ground", kBrown, kPatternLineweightMm);
  ring.true_color = kTalusBrown;
  const auto& areas = model_.areas(AreaKind::talus);
  auto log_failure = [](const char* what, std::size_t index, const std::exception& e) {
    append_log(kEdgeFlipLog, QStringLiteral("[DXF][Talus][%1][%2] %3\n")
                                 .arg(QLatin1String(what))
                                 .arg(static_cast<qulonglong>(index))
                                 .arg(QString::fromStdString(describe_error(e))));
  };
  for (std::size_t index = 0; index < areas.size(); ++index) {
    try {
      const Polyline outline = plan_points(areas[index].contour);
      if (outline.size() < 3) continue;
      dxf_.lwpolyline(outline_look, closed_copy(outline), 0.0, true);
      for (const TalusCircle& c : areas[index].circles) {
        try {
          const double r = c.radius > 0.0 ? c.radius : kTalusRadius * k;
          dxf_.solid_hatch(fill, {disc_polygon(c.x, c.y, r)});
          dxf_.circle(ring, {c.x, c.y, 0.0}, r);
        } catch (const IoError&) {
          throw;
        } catch (const std::exception& e) {
          log_failure("Circle", index, e);
        }
      }
    } catch (const IoError&) {
      throw;
    } catch (const std::exception& e) {
      log_failure("Area", index, e);
    }
  }
}

void PlanDxf::boulder_areas() {
  const auto& areas = model_.areas(AreaKind::boulder);
  if (areas.empty()) return;
  const double k = scale_.k;
  const std::optional<Polyline> pattern = boulder_pattern(options_);
  const Polyline shape = pattern ? centred_boulder(*pattern, k) : Polyline{};
  DxfLook look = symbol_look("Ground", kBrown);
  look.true_color = kGroundBrown;
  turned_shapes(dxf_, areas, boulder_grid(k), k, !shape.empty(), [&](Vec2 at, std::size_t n) {
    guarded([&] { dxf_.solid_hatch(look, {closed_copy(place_turned(shape, kBoulderTurnDeg * double(n), at))}); });
  });
}

}  // namespace karvel::plan_dxf_internal
