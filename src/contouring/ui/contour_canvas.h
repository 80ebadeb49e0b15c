#pragma once
// The contour code on the canvas: the smoothed contour paths that the
// contour layer, the scene picture and the landslide symbols draw, and the
// contour segment smoothing tool.
namespace karvel {

class DrawingWidget;

void install_contour_canvas(DrawingWidget& canvas);

}  // namespace karvel
