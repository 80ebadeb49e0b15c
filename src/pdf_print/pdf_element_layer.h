#pragma once
// The drawing elements on a PDF page, in two passes. The element layer
// (drawn after the structural lines) holds the leader lines, stationing
// marks, texts, the leaders' coordinate texts and the floor-height,
// slope-height and water-edge marks, with a 0.1 mm pen. The stroke pass
// (drawn over the grid and the TIN) holds lines, polylines with their
// stairs hatching, circles and arcs in black at 0.13 mm.
//
// Plain and leader texts and the height marks' texts keep their size on
// paper (2 mm at any print scale); stationing texts, the marks' triangles
// and circles and the whole water-edge mark keep their size in the world.
// No text is smaller than 4 pt. Turned texts and marks show turned
// clockwise by their stored screen angle, as on the canvas.
#include <QRectF>
#include <QString>

#include "cad_tools/annotations.h"
#include "cad_tools/element_records.h"
#include "pdf_print/page_canvas.h"
#include "pdf_print/plan_renderer.h"

namespace karvel {

// What the element layer reads besides the records.
struct ElementPageStyle {
  double scale_val = 1000;     // the print scale N: sizes on paper
  double survey_scale = 1000;  // the water-edge layout follows the survey scale
  FontRatios water_ratios;     // the water-edge face's ascent and descent
  QString font_name;           // the document's font
};

// Page points per world metre at the print scale N: 1000 / N mm, or 1 mm
// when N cannot be used.
double element_pt_per_m(double scale_val);

// The element layer. Nothing is drawn, and the pen is left as it was, when
// the list is empty. Throws ValueError when a text or a height mark holds a
// position that is no number: the page cannot be drawn as the plan stands.
// With `cull`, elements that cannot reach `clip_pt` are left out; the page
// looks the same either way.
void draw_element_layer(PageCanvas& c, const ElementRecordList& elements, const PageMap& to_page,
                        const ElementPageStyle& style, const QRectF& clip_pt, bool cull);

// The stroke pass, with the pen in force (the caller sets black at 0.13 mm).
// An element that cannot be read is left out.
void draw_element_strokes(PageCanvas& c, const ElementRecordList& elements, const PageMap& to_page,
                          const QRectF& clip_pt, bool cull);

}  // namespace karvel
