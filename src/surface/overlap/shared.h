#pragma once
// What the overlap repair's entries and its stages share: the regions the
// repair works on, the lines a merge brought in, and the repair's log.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/plan_model.h"
#include "geometry/region_polygon.h"

namespace karvel {

// Smallest area that counts as a polygon or an overlap region, m² (for the
// regions and their log lines: triangles overlapping by less go all the
// same).
constexpr double kMinOverlapArea = 0.0001;

// One polygonal part of the intersection of two boundaries.
struct OverlapRegion {
  std::vector<PlanePolygon> poly;            // one part; several only where a repair by buffer split it
  std::pair<std::size_t, std::size_t> pair;  // the two boundary positions in completed_contours, ascending
};

// "[TIN][{tag}] {message}" in tin_debug.log.
QString tin_debug_line(const QString& tag, const QString& message);
void log_tin_debug(const QString& tag, const QString& message);

// The contour lines a merge brought in: from the first record of each pair
// (a record the project held), its polylines from the second on; and every
// record from `first_fresh_record` on whole (levels the project lacked).
// They run on the triangles the merge appended, from
// `first_merged_triangle` on.
struct MergedContourLines {
  std::vector<std::pair<std::size_t, std::size_t>> records;
  std::size_t first_fresh_record = SIZE_MAX;
  std::size_t first_merged_triangle = SIZE_MAX;
  // The points the project had before the merge are those before this one.
  std::size_t first_merged_point = SIZE_MAX;
  // The project's triangles the file repeats: kept once by the repair, and
  // the file's lines on them cut like those on the removed ground.
  std::vector<TinTriangle> repeated;
};

}  // namespace karvel
