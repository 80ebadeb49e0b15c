#include "project_io/geojson_points.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "core/errors.h"
#include "core/json_cursor.h"
#include "core/json_text.h"
#include "core/numbers.h"

namespace karvel {

namespace {

// The document is walked in place with the JSON cursor, after one check of
// its whole text, so no tree of it is built: numbers are read where they
// stand, other members of a position as (small) trees.
using Raw = std::string_view;

JsonCursor::Kind kind_of(Raw v) {
  JsonCursor c(v);
  return c.peek();
}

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

  // One position [x, y, z?] at the cursor; skipped when a coordinate does
  // not convert. Lists and maps among its members convert to nothing.
  void add_position(JsonCursor& c) {
    if (c.peek() != JsonCursor::Kind::array) {
      c.skip_value();
      return;
    }
    std::optional<double> xyz[3];
    bool null_height = false;
    std::size_t size = 0;
    c.begin_array();
    while (c.next_item()) {
      const JsonCursor::Kind k = c.peek();
      if (size < 3 && k == JsonCursor::Kind::number) {
        // Read in place, as the member's tree value converts.
        const double value = c.read_number_value().as_double();
        if (std::isfinite(value)) xyz[size] = value;
      } else if (size < 3 && k != JsonCursor::Kind::array && k != JsonCursor::Kind::object) {
        const Json member = parse_json_text(c.raw_value());
        xyz[size] = coordinate(member);
        if (size == 2) null_height = member.is_null();
      } else {
        c.skip_value();
      }
      ++size;
    }
    if (size < 2 || !xyz[0] || !xyz[1]) return;
    const bool has_height = size > 2 && !null_height;
    if (has_height && !xyz[2]) return;
    result.points.emplace_back(QString::number(next_number_++), *xyz[1], *xyz[0], has_height ? *xyz[2] : 0.0);
    if (has_height) ++result.with_height;
  }

  void add_feature(Raw feature) {
    if (kind_of(feature) != JsonCursor::Kind::object) throw FileFormatError("a feature is not an object");
    const Raw geometry = json_members<1>(feature, {"geometry"})[0];
    if (geometry.empty() || kind_of(geometry) != JsonCursor::Kind::object) return;
    const auto [type_text, coordinates] = json_members<2>(geometry, {"type", "coordinates"});
    if (type_text.empty() || kind_of(type_text) != JsonCursor::Kind::string) return;
    const std::string type = JsonCursor(type_text).read_string();
    JsonCursor coords(coordinates.empty() ? Raw("null") : coordinates);
    if (type == "Point") {
      add_position(coords);
    } else if (type == "MultiPoint") {
      if (coords.peek() != JsonCursor::Kind::array) throw FileFormatError("MultiPoint coordinates are not a list");
      coords.begin_array();
      while (coords.next_item()) add_position(coords);
    }
  }

  GeoJsonPoints result;

 private:
  std::size_t next_number_;
};

}  // namespace

GeoJsonPoints parse_geojson_points(std::string_view text, std::size_t existing_count) {
  // The whole text is checked first, as a parse would: malformed text fails
  // before any feature is read.
  {
    JsonCursor check(text);
    check.skip_value();
    check.expect_end();
  }
  Collector collector(existing_count);
  const Raw features = kind_of(text) == JsonCursor::Kind::object ? json_members<1>(text, {"features"})[0] : Raw();
  if (features.empty() || kind_of(features) == JsonCursor::Kind::null) {
    collector.result.has_features = false;
    return std::move(collector.result);
  }
  if (kind_of(features) != JsonCursor::Kind::array) throw FileFormatError("features is not a list");
  JsonCursor c(features);
  c.begin_array();
  while (c.next_item()) collector.add_feature(c.raw_value());
  return std::move(collector.result);
}

}  // namespace karvel
