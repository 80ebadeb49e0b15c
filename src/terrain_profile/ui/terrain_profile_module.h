#pragma once
// The terrain profile subsystem: for now its line choice on the canvas.
namespace karvel {

class AppContext;
class CommandRegistry;

void register_terrain_profile(AppContext& context, CommandRegistry& commands);

}  // namespace karvel
