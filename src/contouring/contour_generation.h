#pragma once
// The full contour generator: from TIN triangles and a contour interval to
// one record per reached level, each level's segments chained into
// polylines. Pure: it reads its arguments only and returns fresh records.
#include <array>
#include <functional>
#include <vector>

#include "core/records.h"

namespace karvel {

// Records come in the order in which the triangle pass first gave a level a
// segment (triangles in input order, levels ascending within a triangle),
// followed by the levels that only touch TIN vertices, with no polylines.
// Records carry no index flag (`thick` is false); callers set it. Empty for
// no triangles or a step that is not a finite number greater than 0.
// Triangles with a non-finite coordinate or height take no part.
std::vector<ElevationContour> generate_elevation_contours(const std::vector<TinTriangle>& triangles, double step);

// The levels of the records `generate_elevation_contours` gives for
// `triangles` (as TinTriangles with these corners) among those `wanted`
// accepts, in its record order: a triangle crosses the level or a corner
// lies on it. No line is drawn.
std::vector<double> generated_levels(const std::vector<TriangleCoords>& triangles, double step,
                                     const std::function<bool(double)>& wanted);

// A height within this of a level lies on it.
double on_level_tolerance(double step);

// The segments where one triangle (corners `p`, heights `h`) meets `level`,
// as the generator makes them; returns their number (at most three).
int triangle_level_segments(const Vec2 (&p)[3], const double (&h)[3], double level, double eps,
                            std::array<Vec2, 2> (&out)[3]);

}  // namespace karvel
