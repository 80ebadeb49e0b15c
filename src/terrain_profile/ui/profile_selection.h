#pragma once
// What the profile's line choice hands to the settings dialog: the line as
// stored, one flag per vertex (false for a point put in for an arc), PK0 and
// where the line came from ("Model", "DXF" or "TXT"; nothing reads it).
#include <QString>
#include <vector>

#include "core/records.h"

namespace karvel {

struct ProfileSelection {
  std::vector<Vec2> polyline_points;  // (east, north)
  std::vector<bool> original_flags;
  Vec2 start_click_world;
  QString source_name;
};

}  // namespace karvel
