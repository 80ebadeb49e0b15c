#pragma once
// Number rules the GeoJSON writer and the layer import share. Internal to
// this subsystem.
#include <optional>

#include "core/json_text.h"

namespace karvel::geojson_internal {

// `value` rounded to `digits` decimals, ties to even, decided on the exact
// stored double (round_half_even's answer, fast for values far from a tie).
double round_to(double value, int digits);

// A member as a number the way a float conversion takes it: numbers, flags
// and numeric text; nothing for null, lists, maps and other text.
std::optional<double> as_number(const Json& v);

}  // namespace karvel::geojson_internal
