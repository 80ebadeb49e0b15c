#pragma once
// The profile sheet as a flat list of primitives in millimetres of paper:
// x to the right along the chainage, y upwards, x = 0 at the profile start
// and y = 0 at the frame's bottom level; the stamp lies below and to the left
// (negative coordinates). The preview draws these primitives and the DXF
// output writes them, so the sheet is laid out once. The sheet's texts are
// Russian whatever the interface language.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/language.h"
#include "terrain_profile/profile_core.h"

namespace karvel {

// "Real_Relief" holds the ground line, "Section" everything else.
enum class ProfileLayer { real_relief, section };
const char* profile_layer_name(ProfileLayer layer);

struct ProfileLinePrim {
  ProfileLayer layer = ProfileLayer::section;
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
  double lw_mm = 0.1;
};

struct ProfilePolylinePrim {
  ProfileLayer layer = ProfileLayer::section;
  std::vector<Vec2> points;  // (x, y) millimetres
  bool closed = false;
  double lw_mm = 0.1;
};

// Lower-left corner and a positive size; a filled rectangle is solid black.
struct ProfileRectPrim {
  ProfileLayer layer = ProfileLayer::section;
  double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
  double lw_mm = 0.1;
  bool filled = false;
};

enum class ProfileTextAlign { left, center, right };

// The anchor is the point of the baseline at the text's left end, centre or
// right end, as `align` says.
struct ProfileTextPrim {
  ProfileLayer layer = ProfileLayer::section;
  double x = 0.0, y = 0.0;
  QString text;
  double height_mm = 2.5;
  double rotation_deg = 0.0;  // counter-clockwise
  ProfileTextAlign align = ProfileTextAlign::left;
};

struct ProfileCirclePrim {
  ProfileLayer layer = ProfileLayer::section;
  double cx = 0.0, cy = 0.0, r = 0.0;
  double lw_mm = 0.1;
};

using ProfilePrimitive =
    std::variant<ProfileLinePrim, ProfilePolylinePrim, ProfileRectPrim, ProfileTextPrim, ProfileCirclePrim>;

struct ProfileSheetBox {
  double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
};

struct ProfileDrawing {
  std::vector<ProfilePrimitive> primitives;  // in drawing order
  ProfileSheetBox bbox;                      // the sheet, the preview's scene extent
};

struct ProfileDrawingSettings {
  QString profile_name;     // trimmed; "Продольный профиль" when empty
  double h_scale = 1000.0;  // horizontal scale denominator; <= 0 counts as 1000
  double v_scale = 200.0;   // vertical scale denominator; <= 0 counts as 200
  double bottom_level_m = 0.0;
  double top_level_m = 0.0;
  double ordinate_step_m = 0.0;  // how the caller chose the ordinates; not read here
};

// The frame is 10 mm per level division; more than this many (100 m of
// paper) is refused.
constexpr std::int64_t kMaxProfileLevelDivisions = 10000;
// The frame's level divisions for these settings (at least 1).
std::int64_t profile_level_divisions(const ProfileDrawingSettings& settings);
// The warning for a frame of more than kMaxProfileLevelDivisions divisions,
// nothing when the frame is fine. The caller shows it and builds nothing.
std::optional<TextTriple> profile_frame_refusal(const ProfileDrawingSettings& settings);

// The longest profile a sheet takes at these settings: 100 m of paper at the
// horizontal scale, and never more than 10,000 stations of 100 m (1,000 km),
// each station being a tick and a label of its own.
constexpr double kMaxProfileSheetLengthMm = 100000.0;
constexpr double kMaxProfileLengthM = 1000000.0;
double profile_length_limit_m(const ProfileDrawingSettings& settings);
// The warning for a profile `length_m` long (its last chainage) that is
// longer than the limit, or not a finite length, naming both; nothing when
// it fits. The caller shows it and builds nothing.
std::optional<TextTriple> profile_length_refusal(double length_m, const ProfileDrawingSettings& settings);

// The sheet for the profile points and the chosen ordinates (indices outside
// the list dropped, duplicates removed). Fewer than 2 points, or a frame or a
// length that profile_frame_refusal or profile_length_refusal refuses, give
// the empty drawing with bbox (0, 0, 0, 0).
ProfileDrawing build_profile_drawing(const std::vector<ProfilePoint>& points,
                                     const std::vector<std::size_t>& ordinate_indices,
                                     const ProfileDrawingSettings& settings);

// "ПК2", "ПК2+57.30": the chainage rounded to centimetres (halves to even)
// and split into whole hundreds of metres and the rest.
QString profile_station_label(double chainage_m);

}  // namespace karvel
