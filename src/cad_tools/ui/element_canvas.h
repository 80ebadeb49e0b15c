#pragma once
// The drawing elements on the canvas: the element layer and the fills of
// closed polylines as paint steps, the arc services and the element picker
// the canvas asks for.
#include <QPoint>

#include "cad_tools/element_picker.h"

namespace karvel {

class DrawingWidget;
struct PointTransform;

void install_element_canvas(DrawingWidget& canvas);

// Waits until the picture the element layer draws off the GUI thread (after
// a view move) is done; the next paint shows it. False when none is drawn.
bool finish_element_picture(DrawingWidget& canvas);

// The pick view of the canvas's point-bounds transform; none without survey points.
std::optional<PickView> canvas_pick_view(DrawingWidget& canvas);
// The pick view of a point-bounds transform.
PickView pick_view_of(const PointTransform& t);

// The element under a screen position (whole pixels), by the picker's rules.
DrawElementPtr pick_element_at(DrawingWidget& canvas, const QPoint& screen);

}  // namespace karvel
