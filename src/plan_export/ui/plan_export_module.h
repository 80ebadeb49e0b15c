#pragma once
// The export subsystem's commands: File > Save DXF and Export KML.
namespace karvel {

class AppContext;
class CommandRegistry;

void register_plan_export(AppContext& context, CommandRegistry& commands);

// File > Save DXF: the target and version from the save dialog, the plan
// written behind a busy window, the result or the failure in a box.
void save_plan_dxf(AppContext& context);

}  // namespace karvel
