#pragma once
// The surface subsystem's commands: structural lines, boundaries and the TIN.
namespace karvel {

class AppContext;
class CommandRegistry;

void register_surface(AppContext& context, CommandRegistry& commands);

// The menu handlers; Repeat runs them again after a canvas tool recorded them.
void create_structural_line(AppContext& ctx);
void delete_structural_line(AppContext& ctx);
void create_boundary_manually(AppContext& ctx);
void create_boundary_automatically(AppContext& ctx);
void build_tin_surface(AppContext& ctx);
void delete_boundary(AppContext& ctx);
void delete_tin_in_boundary(AppContext& ctx);

// Sets the history's after-execute hook to the automatic local TIN update
// (register_surface calls it).
void install_local_tin_update(AppContext& ctx);

}  // namespace karvel
