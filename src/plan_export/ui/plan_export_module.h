#pragma once
// The export subsystem's commands: File > Save DXF and Export KML.
namespace karvel {

class AppContext;
class CommandRegistry;

void register_plan_export(AppContext& context, CommandRegistry& commands);

}  // namespace karvel
