#include "terrain_profile/ui/profile_line_tool.h"

#include "cad_tools/annotations.h"
#include "cad_tools/element_records.h"
#include "canvas/drawing_widget.h"
#include "core/draw_element.h"

namespace karvel {

void ProfileLineTool::move_work(const QPoint& cursor) {
  const auto& find = canvas().hooks.find_nearest_draw_element;
  if (stage != kProfileStageSelectLine || !find) return;
  if (const DrawElement* e = find(cursor)) take_candidate(*e);
}

void ProfileLineTool::take_candidate(const DrawElement& element) {
  std::optional<std::vector<Vec2>> points = stationing_vertices(element);
  if (!points) return;
  std::vector<bool> flags(points->size(), true);
  const Json& d = element.data;
  const auto stored = d.find("original_flags");
  // A line's ends are always survey points; a polyline may say otherwise per vertex.
  if (read_element_kind(element) == ElementKind::polyline && stored != d.end() && stored->is_array() &&
      stored->size() == points->size()) {
    std::size_t i = 0;
    for (const Json& f : *stored) flags[i++] = f.is_boolean() ? f.get<bool>() : f.is_number() && f.get<double>() != 0.0;
  }
  polyline_points = std::move(*points);
  original_flags = std::move(flags);
}

}  // namespace karvel
