#pragma once
// Annotations of the plan: coordinate crosses and leaders, stationing along a
// line, floor- and slope-height marks and water-edge marks. How each is built
// from what the user picked, the water-edge layout every reader of a stored
// mark derives, the nearest-position index the grid-node and the stationing
// searches share, and the command that adds several elements as one step.
//
// Sizes are metres at 1:1000 times k = survey scale / 1000.
#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/command.h"
#include "core/draw_element_list.h"
#include "core/plan_model.h"
#include "core/records.h"

namespace karvel {

// A coordinate with exactly two decimals, the nearest value, a point as
// separator: 12.256 -> "12.26", 7.5 -> "7.50".
QString two_decimals(double value);

// ---- coordinate cross and leader ----
// The north value (horizontal, above and right of the node) and the east
// value (turned 90°, below and right of it) of a grid node, 1.0·k off it.
std::pair<DrawElement, DrawElement> coord_cross_elements(Vec2 node, double k);
// A leader from a survey point (east, north) to the label position.
DrawElement coord_leader_element(Vec2 point, Vec2 text_position);

// ---- stationing ----
// The vertices of a line or polyline element that stationing and the
// terrain profile walk along:
// `p1`/`p2` (else `start`/`end`) of a line, the readable entries of a
// polyline's `points`. Nothing for other types, or when fewer than two remain.
std::optional<std::vector<Vec2>> stationing_vertices(const DrawElement& element);
// "ПК 3", "ПК 3+47.25", "ПК 3+07.25": whole hundreds and the remainder. The
// chainage is rounded to centimetres before it is split, so 399.996 m is
// "ПК 4", never "ПК 3+100.00".
QString chainage_label(double chainage);
// Every element of one stationing in command order: per station its text
// and tick, the vertex labels, then the text and tick of each inner vertex
// that has no station within 0.1 m. `start` picks the end chainage 0 lies at
// (the first vertex when it is at least as near as the last). Linear in the
// vertices plus the stations, up to the index searches. A line longer than
// 100,000 km is refused with std::length_error.
std::vector<DrawElement> stationing_elements(const std::vector<Vec2>& vertices, Vec2 start, double k);

// ---- height marks ----
// `rotation` in screen degrees, clockwise positive; the text is stored trimmed.
DrawElement floor_height_element(Vec2 position, const QString& text, double rotation, double k);
DrawElement slope_height_element(Vec2 position, const QString& text, double rotation, double k);

// ---- water edge ----
// Ascent and descent of the mark's face as fractions of the text height.
struct FontRatios {
  double ascent = 0.78;
  double descent = 0.22;
};
// Measures "Arial Narrow" italic (or the system's substitute) at 100 px:
// the clamped ratios, or 0.78 / 0.22 when the face gives no metrics.
FontRatios measure_water_edge_font();

// The derived geometry of a water-edge mark, in plan metres (x east, y north).
struct WaterEdgeGeometry {
  Vec2 center;
  double circle_radius = 0.0;
  double line_gap = 0.0;
  double text_height = 0.0;
  double text_offset = 0.0;
  double text_ascent = 0.0;
  double text_descent = 0.0;
  double top_text_width = 0.0;
  double bottom_text_width = 0.0;
  double line_length = 0.0;
  Vec2 line_start;
  Vec2 line_end;
  Vec2 top_text_pos;  // left ends of the baselines
  Vec2 bottom_text_pos;
};
// k for the layout: survey scale / 1000, or 1 when the scale is not above 0.
double water_edge_k(double survey_scale);
// The estimated width of a text h high: 0 when blank, else
// max(0.4·h, characters × 0.6·h).
double water_edge_text_width(const QString& text, double height);
WaterEdgeGeometry compute_water_edge_layout(Vec2 position, const QString& top_text, const QString& bottom_text,
                                            double survey_scale, FontRatios ratios);
// The layout of a stored mark: nothing when its data hold no position.
// Every reader of stored marks goes through here (canvas, picker, writers).
std::optional<WaterEdgeGeometry> water_edge_layout_from_data(const Json& data, double survey_scale, FontRatios ratios);
DrawElement water_edge_element(Vec2 position, const QString& top_text, const QString& bottom_text);

// ---- nearest position ----
// A 2-d tree over a fixed set of positions: the nearest one to a query
// within a radius, the earliest given on equal distances. Built in
// O(n log n); a query visits O(log n) nodes on spread data.
class NearestIndex {
 public:
  NearestIndex() = default;
  // Positions that are not finite are left out.
  explicit NearestIndex(const std::vector<Vec2>& positions);
  // The index (into the given positions) of the nearest within `radius`.
  std::optional<std::size_t> nearest(Vec2 query, double radius) const;
  bool empty() const { return order_.empty(); }

 private:
  // A position with its index, kept together so the tree reads one array.
  struct Node {
    Vec2 at;
    std::size_t index = 0;
  };
  void build(std::size_t lo, std::size_t hi, int depth);
  void search(std::size_t lo, std::size_t hi, int depth, Vec2 q, double& best_d2,
              std::optional<std::size_t>& best) const;
  std::vector<Node> order_;
};

// ---- command ----
// Appends several elements in order as one step; undo takes those very
// elements out in one pass; redo appends them again.
class CreateDrawElementsCommand : public Command {
 public:
  CreateDrawElementsCommand(PlanModel& model, std::vector<DrawElement> elements, RowName row);
  void execute() override;
  void undo() override;

  PlanModel& model;
  std::vector<DrawElementPtr> elements;
};

}  // namespace karvel
