// The plan DXF's drawing elements, their fills and the annotations.
//
// Elements come as the typed records every drawing of the list reads; an
// element whose `draw` flag is false is left out of every section. In the
// drawing-element and annotation sections an element whose values cannot be
// read is left out and the next one is written, except that a coordinate
// pair of one value ends the drawing-element section (the frame's guard
// keeps what was written and goes on with the next section).
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "cad_tools/element_records.h"
#include "plan_export/plan_dxf_sections.h"

namespace karvel::plan_dxf_internal {

namespace {

constexpr DxfRgb kFillNearWhite{254, 254, 254};
constexpr int kFillHatchStyle = 2;  // ignore: the fill covers islands too
constexpr double kClosedTolM = 1e-6;
constexpr double kLeaderGap = 0.5;       // times s
constexpr double kCharWidth = 0.6;       // of the text height, the estimate of a character's width
constexpr double kFloorSide = 1.2;       // times s
constexpr double kSlopeRadius = 0.4;     // times s
constexpr double kMarkTextGap = 0.5;     // times s
constexpr double kWaterTextDrop = 0.33;  // times k
constexpr int kSlopeDiscCorners = 32, kWaterDiscCorners = 64;

bool is_drawing_kind(ElementKind kind) {
  return kind == ElementKind::line || kind == ElementKind::polyline || kind == ElementKind::text ||
         kind == ElementKind::circle || kind == ElementKind::arc;
}

// A polyline closed by its repeated first vertex: four vertices at least
// (three corners and the first again).
bool closed_ring(const ElementRecord& r) {
  const std::vector<Vec2>& c = r.chain;
  return c.size() >= 4 && std::abs(c.front().x - c.back().x) <= kClosedTolM &&
         std::abs(c.front().y - c.back().y) <= kClosedTolM;
}

// Drawn over a near-white fill: a closed polygon, stairs (a `hatching` key,
// even an empty list) or any closed polyline of five vertices (the
// rectangle's ring). Unlike on the canvas, the polyline tool's flag does not
// keep a ring unfilled.
bool gets_fill(const ElementRecord& r) {
  return closed_ring(r) && (r.polygon || r.hatching_key || r.chain.size() == 5);
}

// `local` (x east, y north) turned counter-clockwise by `degrees` and moved to `origin`.
Vec2 placed(Vec2 origin, Vec2 local, double degrees) {
  const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  return {origin.x + local.x * c - local.y * s, origin.y + local.x * s + local.y * c};
}

// The polygon of `corners` vertices inscribed in the circle, the first at east.
Polyline inscribed(Vec2 centre, double radius, int corners) {
  Polyline ring;
  ring.reserve(static_cast<std::size_t>(corners));
  for (int j = 0; j < corners; ++j) {
    const double a = 2.0 * M_PI * j / corners;
    ring.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
  }
  return ring;
}

DxfVec3 at(Vec2 v) {
  return {v.x, v.y, 0.0};
}

FontRatios water_edge_font(const PlanDxfOptions& options) {
  if (options.water_edge_font) return *options.water_edge_font;
  // The face is measured through the GUI's font database; without it the
  // face's usual shares stand.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return measure_water_edge_font();
  return {};
}

}  // namespace

void PlanDxf::queue_element_fills() {
  const int color = dxf_.version() == DxfVersion::r2000 ? kNearWhiteR2000 : kBlack;
  const auto elements = shared_element_records(model_);
  for (const ElementRecord& r : elements->records) {
    if (!r.drawn || r.kind != ElementKind::polyline || !r.ok() || !gets_fill(r)) continue;
    FillEntry fill;
    fill.kind = FillEntry::Kind::hatch;
    fill.layer = "Draw";
    fill.color = color;
    fill.ring.assign(r.chain.begin(), r.chain.end() - 1);
    fills_to_export_.push_back(std::move(fill));
  }
}

void PlanDxf::flush_fills() {
  const bool true_colour = dxf_.version() != DxfVersion::r2000;
  std::vector<Polyline> paths(1);
  auto write = [&](const FillEntry& fill) {
    guarded([&] {
      DxfLook l = look(fill.layer, fill.color);
      if (fill.kind == FillEntry::Kind::circle) return dxf_.circle(l, at(fill.center), fill.radius);
      if (true_colour && std::strcmp(fill.layer, "Draw") == 0) l.true_color = kFillNearWhite;
      paths[0] = fill.ring;
      dxf_.solid_hatch(l, paths, kFillHatchStyle);
    });
  };
  // The drawing's own fills first, so that every tree circle lies over them.
  for (const FillEntry& fill : fills_to_export_)
    if (std::strcmp(fill.layer, "Draw") == 0) write(fill);
  for (const FillEntry& fill : fills_to_export_)
    if (std::strcmp(fill.layer, "Draw") != 0) write(fill);
}

void PlanDxf::draw_elements() {
  const DxfLook draw = look("Draw", kBlack);
  const double text_height = plain_text_height_m(scale_.k);
  const auto elements = shared_element_records(model_);
  for (const ElementRecord& r : elements->records) {
    if (!r.drawn || !is_drawing_kind(r.kind)) continue;
    if (r.failure == ReadFailure::short_pair)
      throw ValueError(QStringLiteral("a drawing element holds a coordinate pair of one value"));
    if (!r.ok() || r.value_failure != ReadFailure::none) continue;
    switch (r.kind) {
      case ElementKind::line:
        dxf_.line(draw, at(r.chain[0]), at(r.chain[1]));
        break;
      case ElementKind::polyline:
        if (r.chain.size() < 2) break;
        dxf_.lwpolyline(draw, r.chain, 0.0, closed_ring(r));
        for (const ElementSegment& rung : r.rungs) dxf_.line(draw, at(rung.a), at(rung.b));
        break;
      case ElementKind::text:
        texts_to_write_.push_back({r.text, r.anchor, r.rotation, text_height});
        break;
      case ElementKind::circle:
        dxf_.circle(draw, at(r.anchor), r.radius);
        break;
      case ElementKind::arc:
        // As the chords of the chain the canvas draws, not as a DXF arc.
        if (!(std::abs(r.end_deg - r.start_deg) > 0.001)) break;
        for (std::size_t i = 1; i < r.chain.size(); ++i)
          guarded([&] { dxf_.line(draw, at(r.chain[i - 1]), at(r.chain[i])); });
        break;
      default:
        break;
    }
  }
}

void PlanDxf::queued_texts() {
  const DxfLook draw = look("Draw", kBlack);
  DxfText t;
  t.style = kTextStyle;
  for (const QueuedText& queued : texts_to_write_) {
    t.text = queued.text;
    t.at = at(queued.position);
    t.height = queued.height;
    // The stored angle turns clockwise on the screen; DXF's turn counter-clockwise.
    t.rotation = -queued.rotation;
    dxf_.text(draw, t);
  }
}

void PlanDxf::annotations() {
  const DxfLook mark = look("Annotations", kBlack);
  const double s = scale_.s, k = scale_.k, t = plain_text_height_m(k);
  const bool r2000 = dxf_.version() == DxfVersion::r2000;
  std::optional<FontRatios> water_font;
  std::vector<Polyline> paths(1);
  auto disc = [&](const DxfLook& l, Polyline ring) {
    guarded([&] {
      paths[0] = std::move(ring);
      dxf_.solid_hatch(l, paths);
    });
  };
  auto text = [&](Vec2 where, const QString& value, double height, double rotation) {
    DxfText x;
    x.at = at(where);
    x.text = value;
    x.height = height;
    x.rotation = rotation;
    x.style = kTextStyle;
    dxf_.text(mark, x);
  };
  const auto elements = shared_element_records(model_);
  for (const ElementRecord& r : elements->records) {
    if (!r.drawn || is_drawing_kind(r.kind) || !r.ok() || r.value_failure != ReadFailure::none) continue;
    switch (r.kind) {
      case ElementKind::coord_leader: {
        const Vec2 tp = r.anchor;
        if (r.chain.size() == 2) dxf_.line(mark, at(r.chain[0]), at(tp));
        if (r.text.isEmpty() || r.text2.isEmpty()) break;
        const double w = std::max(text_characters(r.text), text_characters(r.text2)) * t * kCharWidth;
        const double g = kLeaderGap * s;
        dxf_.line(mark, at(tp), {tp.x + w + g, tp.y, 0.0});
        text({tp.x + g, tp.y + g}, r.text, t, 0.0);
        text({tp.x + g, tp.y - g - t}, r.text2, t, 0.0);
        break;
      }
      case ElementKind::stationing_text:
        // Its size in metres as stored, whatever the scale.
        text(r.anchor, r.text, r.font_m, -r.rotation);
        break;
      case ElementKind::stationing_mark:
        dxf_.line(mark, at(r.chain[0]), at(r.chain[1]));
        break;
      case ElementKind::floor_height_mark: {
        if (r.text.isEmpty()) break;
        // A triangle standing on its apex, e/3 below the position.
        const double a = kFloorSide * s, e = a * std::sqrt(3.0) / 2.0, turn = -r.rotation;
        const Vec2 c0 = placed(r.anchor, {0.0, -e / 3.0}, turn), c1 = placed(r.anchor, {-a / 2.0, 2.0 * e / 3.0}, turn),
                   c2 = placed(r.anchor, {a / 2.0, 2.0 * e / 3.0}, turn);
        dxf_.lwpolyline(mark, Polyline{c0, c1, c2, c0}, 0.0, true);
        disc(mark, {c0, c1, c2});
        text(placed(r.anchor, {a / 2.0 + kMarkTextGap * s, 0.0}, turn), r.text, t, turn);
        break;
      }
      case ElementKind::slope_height_mark: {
        if (r.text.isEmpty()) break;
        const double radius = kSlopeRadius * s, turn = -r.rotation;
        dxf_.circle(mark, at(r.anchor), radius);
        disc(mark, inscribed(r.anchor, radius, kSlopeDiscCorners));
        text(placed(r.anchor, {radius + kMarkTextGap * s, 0.0}, turn), r.text, t, turn);
        break;
      }
      case ElementKind::water_edge_mark: {
        if (!water_font) water_font = water_edge_font(options_);
        const std::optional<WaterEdgeGeometry> g = water_edge_layout(r, scale_.survey_scale, *water_font);
        if (!g) break;
        // A white disc under the ring; R2000 has no true colour, and its
        // ACI 7 would draw a black disc there.
        DxfLook white = look("Annotations", r2000 ? kNearWhiteR2000 : kBlack);
        white.true_color = kMaskWhite;
        disc(white, inscribed(g->center, g->circle_radius, kWaterDiscCorners));
        dxf_.circle(look("Annotations", kGreen), at(g->center), g->circle_radius);
        dxf_.line(mark, at(g->line_start), at(g->line_end));
        const double drop = kWaterTextDrop * k;
        const QString top = r.text.trimmed(), bottom = r.text2.trimmed();
        if (!top.isEmpty()) text({g->top_text_pos.x, g->top_text_pos.y - drop}, top, g->text_height, 0.0);
        if (!bottom.isEmpty()) text({g->bottom_text_pos.x, g->bottom_text_pos.y - drop}, bottom, g->text_height, 0.0);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace karvel::plan_dxf_internal
