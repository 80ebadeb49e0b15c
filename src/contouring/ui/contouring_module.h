#pragma once
// The contour subsystem's commands: Surface > Settings and Smooth contour segment.
namespace karvel {

class AppContext;
class CommandRegistry;

void register_contouring(AppContext& context, CommandRegistry& commands);

// Surface > Settings: the number of smoothing passes of the shown contours.
void open_contour_settings(AppContext& ctx);

// Surface > Smooth contour segment: starts the smoothing tool when there are
// contours.
void smooth_contour_segment(AppContext& ctx);

}  // namespace karvel
