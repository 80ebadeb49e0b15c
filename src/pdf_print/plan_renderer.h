#pragma once
// The plan on a PDF page: surface boundaries, contours with their index
// labels, white fills of closed polylines, the symbol layers, structural
// lines, the element layers, grid crosses, TIN edges and survey points, in
// that order, each under its View toggle, with the page pen carrying over
// from layer to layer. What is the same on every sheet (smoothed contours,
// label places, point text widths) is worked out once per document in a
// `PreparedPlan`; each sheet then skips the calls that cannot reach its clip.
#include <QString>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "cad_tools/element_records.h"
#include "contouring/index_labels.h"
#include "core/language.h"
#include "core/plan_model.h"
#include "pdf_print/page_canvas.h"

namespace karvel {

// The View toggles that choose the printed layers.
struct PrintLayers {
  bool surface_contours = true;
  bool contours = true;
  bool draw = true;
  bool symbols = true;
  bool structure_lines = true;
  bool grid = true;
  bool tin_surface = true;
  bool points = true;
  bool point_name = true;
  bool point_height = true;
  bool point_desc = true;
};

// What a print reads: the model at the moment of writing, the toggles, the
// interface language and the contour smoothing passes.
struct PrintInput {
  const PlanModel& model;
  PrintLayers layers;
  Language language = Language::ru;
  int chaikin_iterations = 2;
};

// World (east, north) in metres -> page points: x = ox + (east - e0)·p.
struct PageMap {
  double ox = 0, oy = 0, e0 = 0, n0 = 0, p = 1;
  QPointF operator()(double east, double north) const { return {ox + (east - e0) * p, oy + (north - n0) * p}; }
};

constexpr double kStartLineWidthPt = 0.5;
constexpr double kSymbolLineWidthPt = 0.1 * 72.0 / 25.4;
constexpr double kPointMarkerRadiusPt = 0.7;
constexpr double kElementStrokeWidthPt = 0.13 * 72.0 / 25.4;

struct PreparedPlan;

// How far in page points a label reaches from its point, for the widest.
double index_label_reach_pt(double max_label_width_pt);

// The world box whose index labels a document shows, given how far (in
// page points) the widest label reaches from its point.
using LabelWindowOf = std::function<LabelWindow(double label_reach_pt)>;

// Works out once what every sheet of one document shares. `font_name` is the
// document's font; `scale_val` the print scale (the labels' stations depend
// on it). Without `with_labels` the index labels are not placed; with a
// `label_window`, only those it holds are.
std::shared_ptr<const PreparedPlan> prepare_plan(const PrintInput& input, const QString& font_name, double scale_val,
                                                 bool with_labels = true, const LabelWindowOf& label_window = {});

// Draws the plan onto the page, inside the caller's clip `clip_pt` (page
// points). With `cull`, calls that cannot reach the clip are left out; the
// page looks the same either way.
void draw_plan_content(PageCanvas& c, const PrintInput& input, const PreparedPlan& plan, const PageMap& to_page,
                       double scale_val, const QString& font_name, const QRectF& clip_pt, bool cull = true);

// The whole plan on the single fitted page, in its own order: boundaries,
// contours (one colour, widths in points, no labels), TIN, structural lines,
// points with texts sized from the survey scale, grid crosses; the TIN,
// structural lines, points and crosses keep the width the layer before left;
// the symbols last, by the single page's own rules (SymbolRules). No white
// fills, drawing elements or annotations.
void draw_single_page_content(PageCanvas& c, const PrintInput& input, const PreparedPlan& plan, const PageMap& to_page,
                              double survey_scale);

// One closed polygon through page points; nothing for fewer than three.
void draw_polygon(PageCanvas& c, const std::vector<QPointF>& pts, bool stroke = true, bool fill = false);

// The index-contour labels on the page: each a white box with the brown
// elevation slanted 10 degrees, its top facing uphill.
void draw_index_contour_labels(PageCanvas& c, const std::vector<IndexLabelPlacement>& labels, const PageMap& to_page,
                               const QString& font_name, const QRectF* cull_world = nullptr);

}  // namespace karvel
