#pragma once
// The Profile menu: choosing the profile line in the plan or loading it from
// a TXT or DXF file. A loaded line becomes a polyline of the plan (one undo
// step) and the canvas's profile mode then waits for PK0 on it.
#include <QString>
#include <optional>
#include <vector>

#include "core/draw_element.h"
#include "core/records.h"

namespace karvel {

class AppContext;
struct Point;

// The loaded line's element: a "polyline" with `points`, `original_flags`
// and `source`. It is added by a `CreateDrawElementCommand` of the loader's
// row ("Загрузить линию профиля"); the delete tool's pending selection drops
// it by itself when an undo takes it out of the list, so a redo never brings
// it back selected.
DrawElement loaded_profile_line_element(const std::vector<Vec2>& points, const std::vector<bool>& flags,
                                        const QString& source);

// The columns of a TXT line checked against the survey: the line as read, or
// with east and north exchanged when that lays more vertices inside the
// survey's extent grown by max(100 m, a quarter of its span), or as many and
// its centre five times nearer the survey's centre.
struct AxisCheck {
  std::vector<Vec2> points;
  bool exchanged = false;
  bool outside = false;  // no vertex near the survey either way
};
// Nothing without a survey point of finite coordinates.
std::optional<AxisCheck> check_line_axes(const std::vector<Vec2>& line, const std::vector<Point*>& survey);

// The three Profile entries: project checked, the line chosen or read (the
// failure's box, or a warning for a file without a usable line), a loaded
// line added to the plan, the mode started and Repeat recorded.
void select_profile_line_in_model(AppContext& ctx);
void load_profile_line_from_dxf(AppContext& ctx);
void load_profile_line_from_txt(AppContext& ctx);

}  // namespace karvel
