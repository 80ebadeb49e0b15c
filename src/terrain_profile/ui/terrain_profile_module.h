#pragma once
// The terrain profile subsystem: the Profile menu, the line choice on the
// canvas with its preview, the settings dialog and the preview window.
namespace karvel {

class AppContext;
class CommandRegistry;

void register_terrain_profile(AppContext& context, CommandRegistry& commands);

}  // namespace karvel
