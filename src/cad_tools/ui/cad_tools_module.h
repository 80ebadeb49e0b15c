#pragma once
// The CAD tools subsystem's commands: the point tools and the COGO
// constructions (and, as they come, the drawing tools).
namespace karvel {

class AppContext;
class CommandRegistry;

void register_cad_tools(AppContext& context, CommandRegistry& commands);

// The menu handlers: each starts its canvas tool and records itself for
// Repeat; the tools call them again when they record their command.
void create_new_point(AppContext& ctx);
void delete_points(AppContext& ctx);
void edit_point_height(AppContext& ctx);
void delete_points_in_contour(AppContext& ctx);
void cogo_fourth_from_three(AppContext& ctx);
void cogo_perpendicular(AppContext& ctx);
void cogo_linear_intersection(AppContext& ctx);
void cogo_polar(AppContext& ctx);
void cogo_line(AppContext& ctx);
void cogo_line_intersection(AppContext& ctx);

}  // namespace karvel
