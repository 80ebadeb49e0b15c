#pragma once
// Drawing elements: how the drawing tools build them, how readers take their
// values, and the commands that add and remove them. Elements are kept by
// identity (`DrawElementPtr`); an element is never changed after creation.
#include <QString>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/command.h"
#include "core/draw_element_list.h"
#include "core/plan_model.h"
#include "core/records.h"

namespace karvel {

// Sizes in metres at survey scale 1:1000 (times k = survey scale / 1000).
constexpr double kElementTextHeightM = 2.0;  // plain texts and leader texts
constexpr double kStationingFontM = 3.0;     // a stationing text without its own size (not times k)
constexpr double kLeaderGapM = 0.5;          // leader texts from the underline and its overhang

// ---- reading element data ----
// A pair: an array of at least two finite numbers, or a map with finite
// `east` and `north`. Texts, NaN and other shapes are no pair.
std::optional<Vec2> element_pair(const Json& v);
std::optional<Vec2> element_pair(const Json& data, const char* key);
// A finite number under `key`; none when absent or not a number.
std::optional<double> element_number(const Json& data, const char* key);
// The text under `key`; empty when absent or not a text.
QString element_text(const Json& data, const char* key);
bool element_flag(const Json& data, const char* key);

// A polyline that the fill pass paints with the background: closed (at least
// 4 vertices, first and last within 1e-6 m), not drawn with the polyline
// tool, and a polygon, a stairs element (any `hatching` key) or of exactly
// five vertices.
bool is_filled_polyline(const DrawElement& e);

// ---- building elements (layer "Draw", drawn) ----
DrawElement make_line_element(Vec2 p1, Vec2 p2);
DrawElement make_polyline_element(const std::vector<Vec2>& points);
// The picks, then the first one again.
DrawElement make_polygon_element(const std::vector<Vec2>& points);
DrawElement make_circle_element(Vec2 center, double radius);
DrawElement make_arc_element(Vec2 start, Vec2 through, Vec2 end, const ArcGeometry& g);
DrawElement make_text_element(Vec2 position, const QString& text, double rotation);

// The rectangle on the side A->B: C = B + w·n and D = A + w·n, n the unit
// normal of AB to the chosen side. None when AB is shorter than 1e-9 m or a
// value is not finite.
struct RectangleCorners {
  Vec2 a, b, c, d;
};
std::optional<RectangleCorners> rectangle_corners(Vec2 a, Vec2 b, double width, bool right_side);
DrawElement make_rectangle_element(const RectangleCorners& r);

// Whole steps of `step` along a side of `length`. A side that is a whole
// number of steps long keeps its last step although the division rounds
// just below (0.6 / 0.2): 1 µm lies below survey precision and above the
// rounding of coordinates up to 10^7 m. 0 for a step that is not above 0.
long stairs_step_count(double length, double step);
// The rungs of a stairs element: with s steps along AB, s + 1 segments from
// the point at i/s on A->B to the point at i/s on D->C; none when s is 0.
std::vector<std::pair<Vec2, Vec2>> stairs_rungs(const RectangleCorners& r, double step);
DrawElement make_stairs_element(const RectangleCorners& r, double step);

// Names of the two new corners of a rectangle or stairs: "P{k}" with the
// smallest k >= 1 that no survey point has (names compared exactly), the
// first for the corner beside the second pick, the second after it.
std::pair<QString, QString> corner_point_names(const PlanModel& model);

// ---- commands ----
// Appends one element; undo takes that very element out wherever it stands;
// redo appends it again at the end.
class CreateDrawElementCommand : public Command {
 public:
  CreateDrawElementCommand(PlanModel& model, DrawElement element, RowName row);
  void execute() override;
  void undo() override;

  PlanModel& model;
  DrawElementPtr element;
};

// Removes the given elements that are still in the list (by identity) in one
// pass; undo appends those not in the list at the end, in the given order.
class DeleteDrawElementsCommand : public Command {
 public:
  DeleteDrawElementsCommand(PlanModel& model, std::vector<DrawElementPtr> elements);
  void execute() override;
  void undo() override;

  PlanModel& model;
  std::vector<DrawElementPtr> elements;
};

// Addresses of a set of elements, for membership in one look-up each.
using DrawElementSet = std::unordered_set<const DrawElement*>;
DrawElementSet element_set(const std::vector<DrawElementPtr>& elements);

}  // namespace karvel
