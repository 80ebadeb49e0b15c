/*
 * Turns index contour records into label placements: text from the record's elevation, stations
 * along the smoothed line, the point and unit direction at each station, and an angle that may get
 * a half turn after sampling the TIN on both sides of the line. Station distances are 100, 25 and
 * 150 metre bases scaled by k. _index_contour_label_distances lists the stations for a whole line,
 * while stations_in_window reaches stations at first + n * spacing by clipping each segment to a
 * window, and both feed the place step. index_contour_label_bound counts stations by the same
 * rule, without placing any.
 */
#include "contouring/index_labels.h"

#include <algorithm>
#include <cmath>

#include "contouring/contour_levels.h"
#include "core/numbers.h"

namespace karvel {
namespace {

// Spacing and offsets are multiplied by k: at k = 2, labels stand 200 m apart from 50 m in, and a
// line shorter than 300 m gets one label at its middle.
constexpr int kLabelDecimals = 2;
constexpr double kMinSegment = 1e-9;
constexpr double kMinLabelledLength = 1e-6;
constexpr double kLabelSpacing = 100.0;      // metres at 1:1000
constexpr double kFirstLabelOffset = 25.0;   // metres at 1:1000
constexpr double kSingleLabelBelow = 150.0;  // metres at 1:1000
constexpr double kStationSlack = 1e-9;
constexpr double kMinSlopeSample = 0.5;     // metres
constexpr double kSlopeSampleFactor = 2.0;  // metres at 1:1000
constexpr double kRadToDeg = 180.0 / M_PI;

}  // namespace

QString _format_index_contour_label(double z) {
  if (std::isnan(z)) return QStringLiteral("nan");
  if (std::isinf(z)) return z > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  return QString::fromStdString(format_trimmed(z, kLabelDecimals));
}

double _polyline_length_m(const Polyline& pts) {
  double total = 0.0;
  for (std::size_t i = 1; i < pts.size(); ++i) total += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
  return total;
}

// Example: points (0,0), (3,0), (3,4) at distance 5: the first segment brings walked to 3, the
// second (length 4) holds it at t = 0.5, giving (3,2) with direction (0,1).
std::optional<PointTangent> _point_and_tangent_at_distance(const Polyline& pts, double dist_m) {
  if (pts.size() < 2) return std::nullopt;
  const double target = std::max(0.0, dist_m);
  double walked = 0.0;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const double dx = pts[i].x - pts[i - 1].x, dy = pts[i].y - pts[i - 1].y;
    const double len = std::hypot(dx, dy);
    // Skipped segments add nothing to walked and are never divided by their near-zero length.
    if (len <= kMinSegment) continue;
    if (walked + len >= target) {
      const double t = (target - walked) / len;
      return PointTangent{pts[i - 1].x + t * dx, pts[i - 1].y + t * dy, dx / len, dy / len};
    }
    walked += len;
  }
  const Vec2 &a = pts[pts.size() - 2], &b = pts.back();
  const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
  if (len <= kMinSegment) return PointTangent{b.x, b.y, 1.0, 0.0};
  return PointTangent{b.x, b.y, dx / len, dy / len};
}

std::vector<double> _index_contour_label_distances(double length_m, double k) {
  std::vector<double> out;
  // The negated test also gives no stations for a NaN length.
  if (!(length_m > kMinLabelledLength)) return out;
  const double spacing = kLabelSpacing * k, first = kFirstLabelOffset * k, threshold = kSingleLabelBelow * k;
  if (length_m < threshold) return {length_m / 2.0};
  // Example: L = 400, k = 1 gives last just over 375, so stations 25, 125, 225, 325.
  const double last = std::max(0.0, length_m - first) + kStationSlack;
  if (spacing > 0.0)
    for (double d = first; d <= last; d += spacing) out.push_back(d);
  // The list is empty only when spacing is not positive (k at or below zero); a middle label
  // stands in.
  if (out.empty()) out.push_back(length_m / 2.0);
  return out;
}

namespace {

// The stations of a line `length` long whose points the window holds, each
// with the point and direction _point_and_tangent_at_distance gives for it,
// in station order. One walk along the segments; on each, only the stations
// of its stretch inside the window are looked at.
template <typename Emit>
void stations_in_window(const Polyline& pts, double length, double k, const LabelWindow& w, Emit emit) {
  const double spacing = kLabelSpacing * k, first = kFirstLabelOffset * k, threshold = kSingleLabelBelow * k;
  const double last = std::max(0.0, length - first) + kStationSlack;
  // With L = 400, k = 1 this is floor(350 / 100) = 3, so n runs 0..3, the same stations as the
  // whole-line list.
  const double n_last = std::floor((last - first) / spacing);  // station n stands at first + n * spacing
  // These cases mirror _index_contour_label_distances, and a NaN n_last also falls back to the
  // middle point, placed only if the window holds it.
  if (length < threshold || !(spacing > 0.0) || !(n_last >= 0.0)) {
    const auto at = _point_and_tangent_at_distance(pts, length / 2.0);
    if (at && w.holds(at->x, at->y)) emit(*at);
    return;
  }
  double walked = 0.0;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const Vec2 a = pts[i - 1];
    const double dx = pts[i].x - a.x, dy = pts[i].y - a.y;
    const double len = std::hypot(dx, dy);
    if (len <= kMinSegment) continue;
    // The segment's stretch inside the window (Liang and Barsky).
    double t0 = 0.0, t1 = 1.0;
    // Each call narrows [t0, t1] to the part of the segment on the inner side of one window edge;
    // a parallel segment (p == 0) is kept only when it starts inside.
    const auto edge = [&](double p, double q) {
      if (p == 0.0) return q >= 0.0;
      if (p < 0.0)
        t0 = std::max(t0, q / p);
      else
        t1 = std::min(t1, q / p);
      return t0 <= t1;
    };
    if (edge(-dx, a.x - w.x0) && edge(dx, w.x1 - a.x) && edge(-dy, a.y - w.y0) && edge(dy, w.y1 - a.y)) {
      // A station belongs to the first segment whose end reaches it; one
      // more on either side of the stretch makes up for rounding.
      const double n0 = std::max(0.0, std::ceil((walked + t0 * len - first) / spacing) - 1.0);
      // Station numbers come from the clipped stretch's distances, so a long line crossing a small
      // window visits only the stations near it.
      const double n1 = std::min(n_last, std::floor((walked + t1 * len - first) / spacing) + 1.0);
      for (double n = n0; n <= n1; ++n) {
        const double d = first + n * spacing;
        // The half-open range (walked, walked + len] gives each station to one segment only, the
        // one _point_and_tangent_at_distance picks, so the padding of one station cannot duplicate
        // a label.
        if (!(d > walked && d <= walked + len)) continue;
        const double t = (d - walked) / len;
        const PointTangent at{a.x + t * dx, a.y + t * dy, dx / len, dy / len};
        if (w.holds(at.x, at.y)) emit(at);
      }
    }
    walked += len;
  }
}

}  // namespace

std::vector<IndexLabelPlacement> index_contour_label_placements(const std::vector<ElevationContour>& contours,
                                                                int chaikin_iterations, double k,
                                                                const HeightLookup& height_at,
                                                                const LabelWindow* window) {
  std::vector<IndexLabelPlacement> out;
  // At k = 0.1 the sample is max(0.5, 0.2) = 0.5 m; at k = 1 it is 2 m.
  const double sample = std::max(kMinSlopeSample, kSlopeSampleFactor * k);
  for (const ElevationContour& level : contours) {
    if (!level.thick || !at_a_level(level)) continue;
    const QString text = _format_index_contour_label(level.elevation);
    if (text.isEmpty()) continue;
    const auto place = [&](const PointTangent& at) {
      double angle = (at.tx == 0.0 && at.ty == 0.0) ? 0.0 : std::atan2(at.ty, at.tx) * kRadToDeg;
      // The tangent turned a quarter turn counter-clockwise; height_at takes north first, hence y
      // before x.
      const double nx = -at.ty, ny = at.tx;  // left of the line
      const auto left = height_at(at.y + sample * ny, at.x + sample * nx);
      const auto right = height_at(at.y - sample * ny, at.x - sample * nx);
      if (left && right && !(*left == 0.0 && *right == 0.0)) {
        // u points across the line towards the higher sample, and to the right when the samples
        // are equal.
        const double ux = *left > *right ? nx : -nx, uy = *left > *right ? ny : -ny;
        const double a = angle / kRadToDeg;
        // (-sin a, cos a) is the text's up direction. Example: heading east with higher ground to
        // the south gives u = (0, -1), a dot of -1, and angle 180.
        if (-std::sin(a) * ux + std::cos(a) * uy < 0.0) angle += 180.0;
      }
      out.push_back({at.x, at.y, text, angle});
    };
    for (const Polyline& raw : level.polylines) {
      if (raw.size() < 2) continue;
      const Polyline pts = _smooth_contour_polyline(raw, chaikin_iterations);
      const double length = _polyline_length_m(pts);
      if (length <= kMinLabelledLength) continue;
      if (window) {
        stations_in_window(pts, length, k, *window, place);
        continue;
      }
      for (double d : _index_contour_label_distances(length, k)) {
        if (const auto at = _point_and_tangent_at_distance(pts, d)) place(*at);
      }
    }
  }
  return out;
}

std::size_t index_contour_label_bound(const std::vector<ElevationContour>& contours, double k, std::size_t cap) {
  const double spacing = kLabelSpacing * k, first = kFirstLabelOffset * k, threshold = kSingleLabelBelow * k;
  double count = 0.0;
  for (const ElevationContour& level : contours) {
    if (!level.thick || !at_a_level(level) || _format_index_contour_label(level.elevation).isEmpty()) continue;
    for (const Polyline& raw : level.polylines) {
      if (raw.size() < 2) continue;
      // Cutting corners only shortens a line: its stations before smoothing
      // are at least as many.
      const double length = _polyline_length_m(raw);
      if (!(length > kMinLabelledLength)) continue;
      const double last = std::max(0.0, length - first) + kStationSlack;
      // L = 400, k = 1 gives floor(350 / 100) + 1 = 4, as the placements do.
      const double stations = length < threshold || !(spacing > 0.0) ? 1.0 : std::floor((last - first) / spacing) + 1.0;
      // A NaN count counts as one label, and every counted line adds at least one.
      count += std::isnan(stations) ? 1.0 : std::max(1.0, stations);
      if (count >= static_cast<double>(cap)) return cap;
    }
  }
  return static_cast<std::size_t>(count);
}

}  // namespace karvel
