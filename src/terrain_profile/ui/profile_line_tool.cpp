#include "terrain_profile/ui/profile_line_tool.h"

#include "canvas/drawing_widget.h"
#include "core/draw_element.h"

namespace karvel {

void ProfileLineTool::move_work(const QPoint& cursor) {
  const auto& find = canvas().hooks.find_nearest_draw_element;
  if (stage != kProfileStageSelectLine || !find) return;
  if (const DrawElement* e = find(cursor)) take_candidate(*e);
}

void ProfileLineTool::take_candidate(const DrawElement& element) {
  const QString type = element.element_type.isEmpty() ? QStringLiteral("line") : element.element_type;
  const Json& d = element.data.is_object() ? element.data : Json::object();
  auto pair_of = [](const Json& v) -> std::optional<Vec2> {
    if (!v.is_array() || v.size() < 2 || !v[0].is_number() || !v[1].is_number()) return std::nullopt;
    return Vec2{v[0].get<double>(), v[1].get<double>()};
  };
  auto end_of = [&](const char* key, const char* fallback) -> std::optional<Vec2> {
    if (d.contains(key) && !d[key].is_null() && !(d[key].is_array() && d[key].empty())) return pair_of(d[key]);
    return d.contains(fallback) ? pair_of(d[fallback]) : std::nullopt;
  };
  if (type == QLatin1String("line")) {
    const auto a = end_of("p1", "start");
    const auto b = end_of("p2", "end");
    if (a && b) {
      polyline_points = {*a, *b};
      original_flags = {true, true};
    }
  } else if (type == QLatin1String("polyline") && d.contains("points") && d["points"].is_array() &&
             d["points"].size() >= 2) {
    std::vector<Vec2> points;
    for (const Json& v : d["points"])
      if (auto p = pair_of(v)) points.push_back(*p);
    std::vector<bool> flags(points.size(), true);
    if (d.contains("original_flags") && d["original_flags"].is_array() && d["original_flags"].size() == points.size()) {
      std::size_t i = 0;
      for (const Json& f : d["original_flags"])
        flags[i++] = f.is_boolean() ? f.get<bool>() : f.is_number() && f.get<double>() != 0.0;
    }
    polyline_points = std::move(points);
    original_flags = std::move(flags);
  }
}

}  // namespace karvel
