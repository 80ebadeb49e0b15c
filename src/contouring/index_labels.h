#pragma once
// Where index contours carry their elevation as text: the label text, the
// stations along the smoothed line, the point and direction at a station,
// and the half turn that makes the top of the text face uphill. The DXF and
// PDF writers place their labels with these; the canvas draws none.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "contouring/contour_smoothing.h"
#include "core/records.h"

namespace karvel {

struct PointTangent {
  double x = 0, y = 0;    // east, north
  double tx = 1, ty = 0;  // unit direction along the line
};

struct IndexLabelPlacement {
  double x = 0, y = 0;  // the label's reference point on the line (east, north)
  QString text;
  double angle = 0;  // degrees counter-clockwise from east, in (-180, 360]
};

// The elevation with two decimals, trailing zeros and point removed: 125.5,
// 125, 99.999 -> 100.
QString _format_index_contour_label(double z);

// Sum of the segment lengths; 0 for fewer than two points.
double _polyline_length_m(const Polyline& pts);

// The point max(0, dist_m) along the line and the direction of the segment
// holding it (segments of 1e-9 m or less are passed over); beyond the end,
// the last point with the last segment's direction ((1, 0) when that one has
// no length). Nothing for fewer than two points.
std::optional<PointTangent> _point_and_tangent_at_distance(const Polyline& pts, double dist_m);

// Stations along a line of length L at scale factor k: one at L / 2 below
// 150k; else 25k, 125k, 225k, ... while at most L - 25k. None for L <= 1e-6.
std::vector<double> _index_contour_label_distances(double length_m, double k);

// Height on the TIN at (north, east); nothing when it cannot be obtained.
using HeightLookup = std::function<std::optional<double>(double north, double east)>;

// The part of the plan a drawing shows, in world metres (east, north).
struct LabelWindow {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// The labels of every index contour at a level (`at_a_level`: a record at
// no number has no text to carry), in the order of levels, polylines and
// stations, on the lines smoothed with `chaikin_iterations` passes. The TIN's
// slope sampled max(0.5, 2k) m to either side turns a label by 180 degrees
// when the ground does not rise to the left of the line; it stays as it is
// where both samples are exactly 0 (no surface there) or one is missing.
// With a `window`, only the labels whose points it holds, found in one walk
// along each line that visits only the stations inside it, so that the work
// is bounded by what the drawing shows, not by the lines' lengths.
std::vector<IndexLabelPlacement> index_contour_label_placements(const std::vector<ElevationContour>& contours,
                                                                int chaikin_iterations, double k,
                                                                const HeightLookup& height_at,
                                                                const LabelWindow* window = nullptr);

// At least as many as the labels the index contours take (those at a level), counted from the
// lines' lengths before smoothing without placing any, and at most `cap`: a
// writer that places them all checks this first.
std::size_t index_contour_label_bound(const std::vector<ElevationContour>& contours, double k, std::size_t cap);

}  // namespace karvel
