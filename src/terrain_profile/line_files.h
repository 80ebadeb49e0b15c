#pragma once
// Profile lines read from files: a text file of coordinate rows or a DXF
// drawing whose longest line-like entity is taken. Both give one record, a
// planar polyline with a flag per vertex. Nothing here knows the project;
// the checks against the survey and every message belong to the caller.
#include <QString>
#include <string_view>
#include <vector>

#include "core/records.h"

namespace karvel {

struct DxfDrawing;

// (east, north) vertices in metres; a flag per vertex, true for a vertex read
// from the file and false for the midpoint inserted on a DXF arc. No two
// consecutive vertices coincide. Empty when the file held no usable line.
struct LoadedPolyline {
  std::vector<Vec2> points;
  std::vector<bool> original_flags;
  bool empty() const { return points.empty(); }
};

enum class LineFileEncoding { utf8, windows_1251, latin1 };

// The rows of a text file, one vertex per readable row (see line_files.cpp
// for the readings). Throws ValueError when a row of integer pieces joins
// into no number ("10 -5 20"): that fails the whole file.
LoadedPolyline load_polyline_from_txt(std::string_view utf8_text);

// The file decoded in the first of `encodings` that reads it (by default
// UTF-8, Windows-1251, Latin-1), a leading byte-order mark dropped. Throws
// IoError when the file cannot be read or decoded, ValueError as above.
LoadedPolyline load_polyline_from_txt_file(const QString& path, const std::vector<LineFileEncoding>& encodings = {});

// The longest line-like entity of model space (LINE, LWPOLYLINE, POLYLINE,
// ARC); the earlier one among equally long. Empty when there is none.
LoadedPolyline load_polyline_from_dxf(const DxfDrawing& drawing);
// Throws what read_dxf_file throws (IoError, FileFormatError).
LoadedPolyline load_polyline_from_dxf(const QString& path);

}  // namespace karvel
