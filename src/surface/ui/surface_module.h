#pragma once
// The surface subsystem's commands: structural lines, boundaries and the TIN.
#include <memory>

namespace karvel {

struct LocalTinState;

class AppContext;
class CommandRegistry;

void register_surface(AppContext& context, CommandRegistry& commands);

// The menu handlers; Repeat runs them again after a canvas tool recorded them.
void create_structural_line(AppContext& ctx);
void delete_structural_line(AppContext& ctx);
void create_boundary_manually(AppContext& ctx);
void create_boundary_automatically(AppContext& ctx);
void build_tin_surface(AppContext& ctx);
// The full build the automatic TIN update runs when a point removal cannot
// be refilled locally: Build TIN with its questions and messages, but the
// contours are kept wherever the triangles stay.
void build_tin_surface_keeping_contours(AppContext& ctx);
void edit_tin_edge(AppContext& ctx);
void delete_boundary(AppContext& ctx);
void delete_tin_in_boundary(AppContext& ctx);

// Sets the history's after-execute hook to the automatic local TIN update
// (register_surface calls it); returns the update's index and contour boxes.
std::shared_ptr<LocalTinState> install_local_tin_update(AppContext& ctx);

}  // namespace karvel
