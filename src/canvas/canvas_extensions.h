#pragma once
// Where the subsystems plug into the canvas.
//
// The canvas calls install_canvas_extensions once, at the end of its
// construction. Each subsystem that draws a layer or owns tool modes has one
// installer in its own files and one line in canvas_extensions.cpp; the
// installer fills the canvas's `hooks` (paint steps, overlays, geometry
// services, cache drops) and the `mode_handlers` of its modes (stop, press,
// Enter, move). See docs/architecture.md, section "Canvas".
namespace karvel {

class DrawingWidget;

void install_canvas_extensions(DrawingWidget& canvas);

// The canvas's own view tools (the zoom window) and the move and Enter rules
// that read only the tools' declared state.
void install_canvas_view_modes(DrawingWidget& canvas);

}  // namespace karvel
