#pragma once
// Contour levels and the index-contour rule, shared by the contour generator,
// its fallbacks and every caller that stores contours.
#include <cmath>
#include <vector>

#include "core/records.h"

namespace karvel {

// The most levels one contouring makes: a TIN spanning more intervals gets
// the lowest ones only.
constexpr int kMaxContourLevels = 10000;
// Tolerance that keeps the top level when the highest height is a multiple of
// the interval up to rounding.
constexpr double kLevelTopSlack = 1e-9;
// Levels are stored rounded to this many decimals: a level is the key of its
// segments and the elevation of its record.
constexpr int kLevelDecimals = 6;
// An elevation this close to a multiple of the index step is an index contour.
constexpr double kIndexContourTolerance = 1e-6;

// Floor division and floor modulo of doubles with the results Python gives
// (the quotient from the remainder, the remainder with the divisor's sign), so
// that the first level and the index flags agree with stored projects.
double floor_quotient(double a, double b);
double floor_remainder(double a, double b);

// The ascending levels between zmin and zmax: from the floor multiple of
// `step` at or below zmin, up by `step` while the running value stays at most
// zmax + 1e-9, each rounded to 6 decimals, at most 10,000. Empty unless step
// is a finite number greater than 0 and zmin, zmax are finite.
std::vector<double> contour_levels(double zmin, double zmax, double step);

// Whether a record stands at a level: its elevation is a finite number. A
// file may hold a record at no number (a merge keeps it); it keeps its lines
// as stored and is drawn, but nothing finds, compares, labels or edits it by
// its elevation.
inline bool at_a_level(const ElevationContour& c) {
  return std::isfinite(c.elevation);
}

// Whether `elevation` is an index contour for `index_step`: its floor
// remainder lies within 1e-6 of 0 or of the step. Never for a step <= 0 or
// an elevation that is no finite number.
bool is_index_contour(double elevation, double index_step);
// Sets the index flag of every record at a level; the others keep theirs.
void apply_index_flags(std::vector<ElevationContour>& contours, double index_step);

}  // namespace karvel
