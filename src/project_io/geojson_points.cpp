#include "project_io/geojson_points.h"

#include <cmath>
#include <optional>

#include "core/errors.h"
#include "core/json_text.h"
#include "core/numbers.h"

namespace karvel {

namespace {

// A coordinate as a number: numbers, numeric text and flags convert. A value
// that is not finite ("NaN", "Infinity", 1e999) places no point.
std::optional<double> coordinate(const Json& v) {
  std::optional<double> value;
  if (v.is_number())
    value = v.get<double>();
  else if (v.is_boolean())
    value = v.get<bool>() ? 1.0 : 0.0;
  else if (v.is_string())
    value = parse_double(v.get_ref<const std::string&>());
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

class Collector {
 public:
  explicit Collector(std::size_t existing_count) : next_number_(existing_count + 1) {}

  // One position [x, y, z?]; skipped when a coordinate does not convert.
  void add_position(const Json& position) {
    if (!position.is_array() || position.size() < 2) return;
    const auto x = coordinate(position[0]);
    const auto y = coordinate(position[1]);
    if (!x || !y) return;
    double z = 0.0;
    const bool has_height = position.size() > 2 && !position[2].is_null();
    if (has_height) {
      const auto value = coordinate(position[2]);
      if (!value) return;
      z = *value;
    }
    result.points.emplace_back(QString::number(next_number_++), *y, *x, z);
    if (has_height) ++result.with_height;
  }

  void add_feature(const Json& feature) {
    if (!feature.is_object()) throw FileFormatError("a feature is not an object");
    const auto geometry = feature.find("geometry");
    if (geometry == feature.end() || !geometry->is_object()) return;
    const auto type = geometry->find("type");
    if (type == geometry->end() || !type->is_string()) return;
    const auto coordinates = geometry->find("coordinates");
    const Json none;
    const Json& coords = coordinates == geometry->end() ? none : *coordinates;
    if (*type == "Point") {
      add_position(coords);
    } else if (*type == "MultiPoint") {
      if (!coords.is_array()) throw FileFormatError("MultiPoint coordinates are not a list");
      for (const Json& position : coords) add_position(position);
    }
  }

  GeoJsonPoints result;

 private:
  std::size_t next_number_;
};

}  // namespace

GeoJsonPoints parse_geojson_points(std::string_view text, std::size_t existing_count) {
  const Json doc = parse_json_text(text);
  Collector collector(existing_count);
  const auto features = doc.is_object() ? doc.find("features") : doc.end();
  if (!doc.is_object() || features == doc.end() || features->is_null()) {
    collector.result.has_features = false;
    return std::move(collector.result);
  }
  if (!features->is_array()) throw FileFormatError("features is not a list");
  for (const Json& feature : *features) collector.add_feature(feature);
  return std::move(collector.result);
}

}  // namespace karvel
