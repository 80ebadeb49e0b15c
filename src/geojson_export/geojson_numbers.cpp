/*
 * Rounds coordinates half to even and reads JSON members as numbers for the GeoJSON writer and the
 * layer import.
 */
#include "geojson_export/geojson_numbers.h"

#include "core/numbers.h"

namespace karvel::geojson_internal {

double round_to(double value, int digits) {
  return round_half_even(value, digits);
}

std::optional<double> as_number(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  // Text goes to parse_double, and its answer, possibly nothing, is returned as it stands.
  if (v.is_string()) return parse_double(v.get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace karvel::geojson_internal
