#pragma once
// Survey points from the vertices of a DXF drawing's model space.
#include <QString>
#include <vector>

#include "core/point.h"
#include "project_io/dxf_reader.h"

namespace karvel {

// The accepted vertices of the drawing's model-space entities, named 1, 2,
// 3, ... in drawing order: flat content at elevation 0 yields nothing, while
// 3D faces and meshes yield their corners at any height. Throws
// FileFormatError when an entity's coordinates cannot be read.
std::vector<Point> points_from_dxf(const DxfDrawing& drawing);

// The points of the file at `path`; an empty list when the file cannot be
// read, with the line "Error parsing DXF file: ..." on the standard output.
std::vector<Point> parse_points_from_dxf(const QString& path);

}  // namespace karvel
