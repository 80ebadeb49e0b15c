#pragma once
// What the COGO and drawing tools show while they collect picks: rings on
// the picks, base lines, rubber bands to the cursor and the dashed
// prediction of the point or element the next click creates. Drawn first in every paint (beneath every plan layer),
// in a fixed block order so that later tools lie over earlier ones.
namespace karvel {

class DrawingWidget;
struct PaintContext;

void draw_drawing_previews(DrawingWidget& canvas, const PaintContext& ctx);

}  // namespace karvel
