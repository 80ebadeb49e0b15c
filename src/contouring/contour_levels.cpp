/*
 * Contour levels for a height range and the index-contour test, both resting on floor division and
 * remainder that give Python's results, so the first level and the index flags agree with stored
 * projects.
 */
#include "contouring/contour_levels.h"

#include <cmath>

#include "core/numbers.h"

namespace karvel {

double floor_remainder(double a, double b) {
  double mod = std::fmod(a, b);
  if (mod != 0.0) {
    // fmod takes a's sign and adding b gives b's: floor_remainder(-1, 3) has fmod -1, then 2.
    if ((b < 0) != (mod < 0)) mod += b;
  } else {
    mod = std::copysign(0.0, b);
  }
  return mod;
}

double floor_quotient(double a, double b) {
  // The quotient is taken from the exact remainder, not from floor(a / b):
  // 1 // 0.1 is 9, because 0.1 is slightly more than a tenth.
  double mod = std::fmod(a, b);
  double div = (a - mod) / b;
  if (mod != 0.0 && ((b < 0) != (mod < 0))) div -= 1.0;
  if (div == 0.0) return std::copysign(0.0, a / b);
  double floordiv = std::floor(div);
  // (a - mod) / b is an integer up to rounding, so 2.9999999 floors to 2 and is lifted back to 3.
  if (div - floordiv > 0.5) floordiv += 1.0;
  return floordiv;
}

std::vector<double> contour_levels(double zmin, double zmax, double step) {
  std::vector<double> levels;
  if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(zmin) || !std::isfinite(zmax)) return levels;
  double z = floor_quotient(zmin, step) * step;
  // The product can round above zmin; one step down keeps zmin at or above the first level.
  if (z > zmin) z -= step;
  while (z <= zmax + kLevelTopSlack && static_cast<int>(levels.size()) < kMaxContourLevels) {
    levels.push_back(round_half_even(z, kLevelDecimals));
    z += step;
  }
  return levels;
}

bool is_index_contour(double elevation, double index_step) {
  if (!(index_step > 0.0) || !std::isfinite(elevation)) return false;
  const double r = floor_remainder(elevation, index_step);
  // For a positive step r lies in [0, step); a multiple missed below by rounding leaves r near the
  // step, as 99.9999999 over 10 gives 9.9999999.
  return r < kIndexContourTolerance || std::fabs(r - index_step) < kIndexContourTolerance;
}

void apply_index_flags(std::vector<ElevationContour>& contours, double index_step) {
  for (auto& c : contours) {
    if (at_a_level(c)) c.thick = is_index_contour(c.elevation, index_step);
  }
}

}  // namespace karvel
