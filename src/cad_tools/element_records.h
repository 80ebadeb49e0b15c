#pragma once
// Drawing elements as typed records: each stored element read once into its
// kind and its world geometry in doubles (x east, y north), with why it
// cannot be drawn when it cannot. Everything that draws, picks, highlights
// or writes elements reads these records; only the reader looks at the
// stored type names and keys.
//
// The element list is read once per revision into an `ElementRecordList`
// that every user shares (`shared_element_records`).
#include <QString>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cad_tools/annotations.h"
#include "core/draw_element_list.h"
#include "core/plan_model.h"
#include "core/records.h"

namespace karvel {

enum class ElementKind : unsigned char {
  line,
  polyline,  // also rectangles, stairs and polygons
  arc,
  circle,
  text,
  coord_leader,
  stationing_mark,
  stationing_text,
  floor_height_mark,
  slope_height_mark,
  water_edge_mark,
  unknown,  // a type this program does not know: kept in the list, never drawn
};

// Why a record cannot be drawn.
enum class ReadFailure : unsigned char {
  none,
  not_a_number,   // a number or a coordinate pair holds a text, NaN, infinity or another shape
  wrong_kind,     // the element's type is none this program knows (a value's: stored as no number)
  missing_key,    // a key the kind needs is absent, or the data are not a map
  missing_field,  // a key is present but holds nothing usable: an empty text, too few vertices, not a list
  short_pair,     // a coordinate pair that holds one value only
  other,          // readable but unusable: a radius not above 0, an arc its values give none of
};

// The stored type of a kind ("line", "polyline", ...); empty for `unknown`.
const char* element_kind_name(ElementKind kind);

struct ElementSegment {
  Vec2 a, b;
};

struct ElementBox {
  double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
  bool empty = true;
  void add(Vec2 v);
};

struct ElementRgb {
  int r = 0, g = 0, b = 0;
};

// One element as read. Which fields a kind fills:
// - line: `chain` = p1, p2.
// - stationing_mark: `chain` = start, end; `color`.
// - polyline: `chain` = its readable vertices as stored (a closed one ends
//   on its first vertex again); `rungs` = the stairs rungs; the flags.
// - arc: `anchor` = centre, `radius`, `start_deg`, `end_deg` (the sweep runs
//   from start to end, its sign the direction); `chain` = the positions the
//   canvas draws it by (`build_arc_points`).
// - circle: `anchor` = centre, `radius`.
// - text, stationing_text: `anchor` = position, the left end of the text's
//   baseline; `text`, `rotation` (screen degrees, clockwise, about the
//   anchor); a stationing text's `font_m` and `color`. Heights from
//   `plain_text_height_m` and `stationing_text_height_m`.
// - coord_leader: `anchor` = text position; `chain` = point, text position
//   when the point is readable; `text` = north text, `text2` = east text.
// - floor_height_mark, slope_height_mark: `anchor` = position, `text`,
//   `rotation`, `text_local` (the text anchor in the mark's turned frame,
//   metres, y up), a floor mark's stored `triangle` (local metres) and a
//   slope mark's stored `ring_radius_m`.
// - water_edge_mark: `anchor` = position, `text` = top, `text2` = bottom;
//   its layout from `water_edge_layout` (it needs the face's ratios).
// Texts are kept as stored (not trimmed); numbers the canvas takes as stored
// (`rotation`, `font_m`, `ring_radius_m`) may be non-finite, the picker uses
// their finite value or the default.
struct ElementRecord {
  DrawElementPtr element;
  ElementKind kind = ElementKind::unknown;
  ReadFailure failure = ReadFailure::none;
  // The numbers the canvas takes leniently (a text's or a mark's `rotation`,
  // a stationing text's `font_size`): `not_a_number` when one is stored as a
  // number that is not finite, `wrong_kind` when as something else. The
  // canvas draws such an element with its fallback; a writer leaves it out.
  ReadFailure value_failure = ReadFailure::none;
  bool drawn = true;  // the element's `draw` flag

  std::vector<Vec2> chain;
  std::vector<ElementSegment> rungs;
  Vec2 anchor;
  bool anchored = false;  // `anchor` was read (a text's position may be readable when the text is not)
  double radius = 0.0;
  double start_deg = 0.0, end_deg = 0.0;

  QString text, text2;
  double rotation = 0.0;
  double font_m = 0.0;
  std::optional<ElementRgb> color;  // none when the stored colour is no colour
  std::optional<Vec2> text_local;
  std::vector<Vec2> triangle;
  bool has_triangle = false;  // the floor mark stores a non-empty triangle list
  double ring_radius_m = 0.0;

  // polyline flags
  bool closed = false;        // three or more vertices, the last within 1e-6 m of the first
  bool filled = false;        // painted with the background first (`is_filled_polyline`)
  bool regular = false;       // drawn with the polyline tool
  bool polygon = false;       // drawn with the polygon tool
  bool hatching_key = false;  // stores a `hatching` list, even an empty one

  // The world box of what the canvas draws of a line, stationing mark,
  // polyline, arc, circle or leader line; empty for the others.
  ElementBox box;

  bool ok() const { return failure == ReadFailure::none; }
};

// Reads one element. The "no type means line" rule lives here.
ElementRecord read_element(const DrawElementPtr& element);
// The same for an element held elsewhere: the record does not keep it alive.
ElementRecord read_element(const DrawElement& element);
ElementKind read_element_kind(const DrawElement& element);

// Plain texts and leader texts: 2 m at 1:1000, times k.
double plain_text_height_m(double k);
// A stationing text's height (not times k): its stored size when finite, else 3 m.
double stationing_text_height_m(const ElementRecord& r);
// A number the picker takes finite: the value, or `fallback`.
inline double finite_or(double v, double fallback) {
  return std::isfinite(v) ? v : fallback;
}

// The layout of a water-edge mark; none for another kind or without position.
std::optional<WaterEdgeGeometry> water_edge_layout(const ElementRecord& r, double survey_scale, FontRatios ratios);

// Characters of a text, not UTF-16 units.
double text_characters(const QString& text);

// The whole list read in list order; `records[i]` belongs to `handles()[i]`.
// What a pick needs to pass over a record far from the click, kept apart
// from the records so that a pick reads a few bytes per element: the world
// box and how far beyond it the record's limit reaches.
struct ElementPickBox {
  enum Reach : unsigned char {
    never,       // not drawn or unreadable
    tolerance,   // the plain pick tolerance
    plain_text,  // max(tolerance, text_m · k · scale)
    text,        // max(tolerance, text_m · scale)
    always,      // no box: measured every time (leaders and marks, few)
  };
  double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
  double text_m = 0.0;
  Reach reach = never;
};
ElementPickBox element_pick_box(const ElementRecord& r);

struct ElementRecordList {
  std::vector<ElementRecord> records;
  std::vector<ElementPickBox> pick_boxes;  // one per record, when read by `read_element_list`
  // (element address, record position), sorted: `find` answers in log time,
  // so a highlight or a partner search needs no pass over the list.
  std::vector<std::pair<const DrawElement*, std::size_t>> by_element;

  // The record of `element`, or none when it is not in the list read.
  const ElementRecord* find(const DrawElement* element) const;
};
ElementRecordList read_element_list(const DrawElementList& elements);

// The records of the model's element list, read again only when the list
// changed (its revision, storage or size). Shared by every user of the
// list on the GUI thread; a holder keeps its copy alive across a re-read.
std::shared_ptr<const ElementRecordList> shared_element_records(const PlanModel& model);

// ---- picking ----
// The world-to-screen map of the pick: x = x0 + (east - origin east)·scale,
// y = y0 - (north - origin north)·scale (north up).
struct PickView {
  double scale = 1.0;  // pixels per metre
  double origin_east = 0.0;
  double origin_north = 0.0;
  double x0 = 0.0;
  double y0 = 0.0;

  Vec2 to_screen(Vec2 world) const {
    return {x0 + (world.x - origin_east) * scale, y0 - (world.y - origin_north) * scale};
  }
};

constexpr double kPickTolerancePx = 30.0;

// A record's distance from a click in pixels and the distance it is picked
// within; none when the picker passes it over (not drawn, unreadable, or a
// water-edge mark without the face's ratios).
struct PickMeasure {
  double d = 0.0;
  double limit = kPickTolerancePx;
};
std::optional<PickMeasure> pick_distance(const ElementRecord& r, const PickView& view, Vec2 click, double k,
                                         const std::optional<FontRatios>& water_edge_ratios);

}  // namespace karvel
