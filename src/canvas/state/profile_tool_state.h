#pragma once
// Canvas state of the terrain profile's line choice.
#include <QString>
#include <optional>
#include <vector>

#include "canvas/state/canvas_types.h"

namespace karvel {

inline const QString kProfileStageSelectLine = QStringLiteral("select_line");
inline const QString kProfileStageSelectStart = QStringLiteral("select_start");

struct ProfileToolState {
  std::optional<QString> profile_stage;
  std::vector<Vec2> profile_polyline_points;  // (east, north)
  std::vector<bool> profile_original_flags;
  std::optional<Vec2> profile_pk0;
  QString profile_source_name;
};

}  // namespace karvel
