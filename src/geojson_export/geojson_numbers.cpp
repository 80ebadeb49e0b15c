#include "geojson_export/geojson_numbers.h"

#include <cmath>

#include "core/numbers.h"

namespace karvel::geojson_internal {

namespace {
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
}  // namespace

// Most values lie far from a tie: scaled, rounded to an integer and scaled
// back they give the very double the correctly rounded decimal text reads
// as (an integer below 2^53 divided by an exact power of ten is correctly
// rounded). Values near a tie, or too large for that, take the text route.
double round_to(double value, int digits) {
  if (digits >= 0 && digits < 16) {
    const double p = kPowersOfTen[digits];
    const double y = value * p;
    if (std::abs(y) < 4.0e15) {
      const double r = std::nearbyint(y);
      // y lies within half an ulp of the exact product; 1e-15·|y| is several ulps.
      if (0.5 - std::abs(y - r) > std::abs(y) * 1e-15 + 1e-300) return r / p;
    }
  }
  return round_half_even(value, digits);
}

std::optional<double> as_number(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_string()) return parse_double(v.get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace karvel::geojson_internal
