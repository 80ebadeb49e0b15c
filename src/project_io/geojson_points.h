#pragma once
// Survey points from a GeoJSON file: the positions of its Point and
// MultiPoint features, x as east, y as north and z, when given, as height.
#include <QString>
#include <string_view>
#include <vector>

#include "core/point.h"

namespace karvel {

struct GeoJsonPoints {
  bool has_features = true;  // false: not an object with a non-null "features"
  std::vector<Point> points;
  std::size_t with_height = 0;  // points whose position gave a height
};

// Reads the whole document. Points are named by the list position they will
// take: `existing_count` + 1, + 2, ... Throws FileFormatError when the text is
// not UTF-8 JSON or a feature cannot be read (a feature that is not an
// object, MultiPoint coordinates that are not a list); a position that does
// not convert is skipped silently.
GeoJsonPoints parse_geojson_points(std::string_view text, std::size_t existing_count);

}  // namespace karvel
