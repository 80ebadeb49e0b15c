#pragma once
// The project_io subsystem's commands: the point imports and the merge. The project's own
// lifecycle (New, Open, Close, Save, Save As, autosave) stays with the window.
namespace karvel {

class AppContext;
class CommandRegistry;

void register_project_io(AppContext& context, CommandRegistry& commands);

// Points > Load from TXT, DXF and GeoJSON; Repeat runs them again.
void load_points_from_txt(AppContext& ctx);
void load_points_from_dxf(AppContext& ctx);
void load_points_from_geojson(AppContext& ctx);

}  // namespace karvel
