#pragma once
// The CAD tools subsystem's commands: the point tools and the COGO
// constructions (and, as they come, the drawing tools).
namespace karvel {

class AppContext;
class CommandRegistry;

void register_cad_tools(AppContext& context, CommandRegistry& commands);

}  // namespace karvel
