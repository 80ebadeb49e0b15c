#pragma once
// The CAD tools subsystem on the canvas: one tool object per mode it owns,
// installed once by install_cad_tools_canvas after the window built the canvas.
namespace karvel {

class DrawingWidget;

void install_cad_tools_canvas(DrawingWidget& canvas);

}  // namespace karvel
