#pragma once
// Reading the stored values of a project file through the pull reader: the
// conversions every reader of project text shares (Open, Merge).
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/area_kinds.h"
#include "core/draw_element.h"
#include "core/errors.h"
#include "core/json_cursor.h"
#include "core/point.h"
#include "core/records.h"
#include "project_io/project_reader.h"
#include "project_io/stored_records.h"
#include "surface/side_limit.h"

namespace karvel {

// Member names are compared as views: most are short literals.
template <typename F>
void for_each_member(JsonCursor& in, F&& on_member) {
  in.begin_object();
  std::string key;
  while (in.next_member(key)) on_member(std::string_view(key));
}

template <typename F>
void for_each_item(JsonCursor& in, F&& on_item) {
  in.begin_array();
  while (in.next_item()) on_item();
}

// A stored value converted to floating point: numbers, numeric text and flags
// convert; anything else fails.
double read_float(JsonCursor& in);
// A stored value as text: text as it is, a number as its shortest text.
std::string read_text(JsonCursor& in);
QString read_qtext(JsonCursor& in);
// The stored truth of a value, as a flag: false, null, 0 and empty values are false.
bool read_truth(JsonCursor& in);
// The polylines of a contour line: lists of (east, north) pairs.
std::vector<Polyline> read_polylines(JsonCursor& in);

// A list of records of named numbers; a missing number reads as 0.0.
template <typename Record, std::size_t N>
std::vector<Record> read_number_records(JsonCursor& in, const StoredNumbers<Record, N>& fields) {
  std::vector<Record> records;
  for_each_item(in, [&] {
    Record r{};
    for_each_member(in, [&](std::string_view key) {
      for (const auto& f : fields) {
        if (key == f.key) {
          r.*f.member = read_float(in);
          return;
        }
      }
      in.skip_value();
    });
    records.push_back(r);
  });
  return records;
}

// One member of a stored area or relief symbol, its vertex lists read by
// `read_vertices` (each reader resolves vertices its own way). False for a
// member the symbol does not have, which the caller skips.
template <typename ReadVertices>
bool read_area_member(JsonCursor& in, std::string_view key, AreaKind kind, AreaSymbol& area,
                      ReadVertices&& read_vertices) {
  if (key == "contour")
    area.contour = read_vertices(in);
  else if (key == "circles" && kind == AreaKind::talus)
    area.circles = read_number_records(in, kTalusCircleFields);
  else
    return false;
  return true;
}

template <typename ReadVertices>
bool read_relief_member(JsonCursor& in, std::string_view key, ReliefKind kind, ReliefSymbol& symbol,
                        ReadVertices&& read_vertices) {
  if (key == "upper")
    symbol.upper = read_vertices(in);
  else if (key == "lower")
    symbol.lower = read_vertices(in);
  else if (key == "strokes")
    symbol.strokes = read_number_records(in, kStrokeFields);
  else if (key == "circles" && kind == ReliefKind::slope_fortified)
    symbol.circles = read_number_records(in, kFortifiedCircleFields);
  else
    return false;
  return true;
}

// A stored point entry: name, north, east, height and annotation; a missing
// number reads 0, a missing text reads empty.
Point read_point_entry(JsonCursor& in);
// A stored contour line: elevation, polylines and the index flag.
ElevationContour read_contour_line(JsonCursor& in);

// The three corners of a stored triangle, each resolved by `resolve` (called
// with the cursor on the corner's entry) in the order they stand. A missing
// corner fails.
template <typename Resolve>
auto read_triangle_corners(JsonCursor& in, Resolve&& resolve) {
  static const char* const kCorners[3] = {"point_a", "point_b", "point_c"};
  std::array<std::invoke_result_t<Resolve&, JsonCursor&>, 3> corners{};
  for_each_member(in, [&](std::string_view key) {
    for (std::size_t i = 0; i < 3; ++i) {
      if (key == kCorners[i]) {
        corners[i] = resolve(in);
        return;
      }
    }
    in.skip_value();
  });
  for (std::size_t i = 0; i < 3; ++i)
    if (!corners[i]) throw FileFormatError(std::string("a triangle has no ") + kCorners[i]);
  return corners;
}

// The longest horizontal side of the triangle; NaN when a side is.
double longest_side(const std::array<Point*, 3>& corners);
// Whether every horizontal side of the triangle is at most `limit` long.
inline bool sides_within(const std::array<Point*, 3>& corners, double limit) {
  return longest_side(corners) <= limit;
}

// The drawing element stored as `entry`, the `number`-th of its list. Throws
// ElementNestingError for data nested too deep, and whatever else fails.
DrawElement read_draw_element(std::string_view entry, std::size_t number);

}  // namespace karvel
