#pragma once
// The GeoJSON handlers. No menu entry reaches them; they are finished
// handlers a menu entry can call.
namespace karvel {

class AppContext;

// Asks for a GeoJSON file and adds what it recognises to the open project:
// by the layer names of its features (project mode) when it uses any the
// import knows, else every position as a survey point (plain mode). The
// whole file is read first; nothing changes unless all of it was read.
void menu_file_import_geojson(AppContext& ctx);

// The File menu's GeoJSON export: does nothing (export_model_to_geojson is
// the finished writer).
void menu_file_export_geojson(AppContext& ctx);

}  // namespace karvel
