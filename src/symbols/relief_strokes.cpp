/*
 * Computes hachure strokes and fortified-slope dots from an upper and a lower edge in metres.
 * sample_upper_edge places samples at even path spacing along the upper edge, and
 * even_edge_positions spreads as many targets along the lower edge. Each stroke starts at a sample
 * and runs part of the way to its target. Slopes and rocks pair samples with targets by index. The
 * cliff blends those even places with where each sample's normal meets the lower edge, using
 * SegmentIndex lookups. Every result passes finite_only.
 */
#include "symbols/relief_strokes.h"

#include <algorithm>
#include <cmath>

#include "symbols/relief_segment_index.h"

namespace karvel {

namespace {

// Tolerances of the walks, metres.
constexpr double kWalkSlack = 1e-9;
constexpr double kNoLength = 1e-12;
// Least rise between successive cliff targets along the lower edge, metres.
constexpr double kMonotoneStep = 1e-6;

Vec2 lerp(const Vec2& a, const Vec2& b, double f) {
  return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
}
double distance(const Vec2& a, const Vec2& b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}

std::vector<double> segment_lengths(const std::vector<Vec2>& edge) {
  std::vector<double> lengths;
  for (std::size_t i = 1; i < edge.size(); ++i) lengths.push_back(distance(edge[i - 1], edge[i]));
  return lengths;
}

double sum(const std::vector<double>& values) {
  double total = 0.0;
  for (double v : values) total += v;
  return total;
}

// A stroke from `from` covering `fraction` of the way to `to`.
HachureStroke stroke_toward(const Vec2& from, const Vec2& to, double fraction) {
  const Vec2 end = lerp(from, to, fraction);
  return {from.x, from.y, end.x, end.y};
}

// Strokes or dots computed from finite edges can still be out of range in
// pathological input; a symbol never carries them.
std::optional<ReliefMarks> finite_only(ReliefMarks marks) {
  for (const HachureStroke& s : marks.strokes)
    if (!std::isfinite(s.e1) || !std::isfinite(s.n1) || !std::isfinite(s.e2) || !std::isfinite(s.n2))
      return std::nullopt;
  for (const FortifiedCircle& c : marks.circles)
    if (!std::isfinite(c.e) || !std::isfinite(c.n) || !std::isfinite(c.r)) return std::nullopt;
  return marks;
}

}  // namespace

std::vector<Vec2> sample_upper_edge(const std::vector<Vec2>& edge, double spacing) {
  std::vector<Vec2> samples;
  if (edge.empty() || !(spacing > 0.0)) return samples;
  samples.push_back(edge.front());
  // remaining is the path length still to go before the next sample, carried across vertices.
  // Example: (0,0)-(3,0)-(5,0) at spacing 2 gives samples at x = 0, 2 and 4; the end at 5 is not
  // sampled.
  double remaining = spacing;
  for (std::size_t i = 1; i < edge.size(); ++i) {
    const Vec2& a = edge[i - 1];
    const Vec2& b = edge[i];
    const double length = distance(a, b);
    double walked = 0.0;
    // A zero-length segment never takes a sample: the distance still to go
    // is always more than the slack here.
    while (length - walked >= remaining - kWalkSlack) {
      walked += remaining;
      samples.push_back(lerp(a, b, walked / length));
      remaining = spacing;
    }
    remaining -= length - walked;
  }
  return samples;
}

std::optional<std::vector<Vec2>> even_edge_positions(const std::vector<Vec2>& edge, std::size_t count, bool guarded) {
  if (edge.empty()) return std::nullopt;
  if (count == 0) return std::vector<Vec2>{};
  const std::vector<double> lengths = segment_lengths(edge);
  const double total = sum(lengths);
  // Guarded, a lower edge with no length gives every target at its start.
  if (guarded && total <= kNoLength) return std::vector<Vec2>(count, edge.front());
  // Unguarded, a target on a zero-length edge has no position along it.
  if (!guarded && !(total > 0.0)) return std::nullopt;

  std::vector<Vec2> positions{edge.front()};
  // Targets lie step apart along the path, the first at the start and the last at the end:
  // (0,0)-(10,0) with count 3 gives x = 0, 5 and 10.
  const double step = count > 1 ? total / static_cast<double>(count - 1) : 0.0;
  std::size_t segment = 0;
  double start = 0.0;
  for (std::size_t j = 1; j + 1 < count; ++j) {
    const double target = static_cast<double>(j) * step;
    while (segment < lengths.size() &&
           ((guarded && lengths[segment] <= kNoLength) || start + lengths[segment] < target - kWalkSlack)) {
      start += lengths[segment];
      ++segment;
    }
    // Rounding can run past the last segment; the loop then stops, and the end point follows.
    if (segment == lengths.size()) break;
    // A zero-length segment (a point picked twice) is its own position.
    const double f = lengths[segment] > 0.0 ? (target - start) / lengths[segment] : 0.0;
    positions.push_back(lerp(edge[segment], edge[segment + 1], f));
  }
  positions.push_back(edge.back());
  // Guarded, the list is padded with the end point to exactly count; unguarded, it may come out
  // shorter, which rock_marks allows for.
  if (guarded) positions.resize(count, positions.back());
  return positions;
}

std::optional<ReliefMarks> slope_marks(const std::vector<Vec2>& upper, const std::vector<Vec2>& lower, double k,
                                       bool fortified) {
  if (upper.empty() || lower.empty()) return std::nullopt;
  std::vector<Vec2> samples = sample_upper_edge(upper, kReliefSpacing * k);
  // An upper edge shorter than the spacing still gets two strokes, from its two ends.
  if (samples.size() < 2) samples = {upper.front(), upper.back()};
  const std::vector<Vec2> targets = *even_edge_positions(lower, samples.size(), true);
  ReliefMarks marks;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Vec2& u = samples[i];
    const Vec2& t = targets[i];
    const double gap = distance(u, t);
    // No stroke, but the sample still counts in the alternation.
    if (gap <= kNoLength) continue;
    const bool odd = i % 2 == 1;
    const bool narrow = gap < kSlopeGapThreshold;
    // Even samples draw long strokes of 0.9 of the gap. Odd ones draw half the gap when it is
    // narrow, and a fifth otherwise.
    const double fraction = !odd ? 0.9 : (narrow ? 0.5 : 0.2);
    const HachureStroke stroke = stroke_toward(u, t, fraction);
    marks.strokes.push_back(stroke);
    if (fortified && odd) {
      // The dot sits past the odd stroke's end in the same direction: with a narrow gap g, the
      // stroke ends at 0.5 g and the dot centre lies at 0.75 g.
      const double offset = narrow ? 0.25 * gap : kFortifiedLongOffset;
      const double ue = (t.x - u.x) / gap, un = (t.y - u.y) / gap;
      marks.circles.push_back({stroke.e2 + ue * offset, stroke.n2 + un * offset, kFortifiedRadius * k});
    }
  }
  return finite_only(std::move(marks));
}

std::optional<ReliefMarks> rock_marks(const std::vector<Vec2>& upper, const std::vector<Vec2>& lower, double k) {
  const std::vector<Vec2> samples = sample_upper_edge(upper, kReliefSpacing * k);
  // Fewer than two samples means the upper edge is shorter than the spacing, so no rock is made.
  if (samples.size() < 2) return std::nullopt;
  const std::optional<std::vector<Vec2>> targets = even_edge_positions(lower, samples.size(), false);
  if (!targets || targets->empty()) return std::nullopt;
  ReliefMarks marks;
  for (std::size_t i = 0; i < samples.size(); ++i)
    marks.strokes.push_back(
        stroke_toward(samples[i], (*targets)[std::min(i, targets->size() - 1)], kRockStrokeFraction));
  return finite_only(std::move(marks));
}

namespace {

// Where the normal from sample u meets the lower edge: the first lower
// segment its ray crosses, else the nearest lower vertex.
Vec2 normal_hit(const Vec2& u, const std::vector<Vec2>& upper, const SegmentIndex& upper_segments,
                const std::vector<Vec2>& orient, const SegmentIndex& orient_points, const std::vector<Vec2>& lower,
                const SegmentIndex& lower_segments, const SegmentIndex& lower_points) {
  Vec2 direction{0.0, 0.0};
  // The direction comes from the upper segment nearest the sample. A zero-length segment leaves it
  // zero; the ray then crosses nothing, and the nearest lower vertex is used.
  const std::size_t s = upper_segments.nearest(u);
  if (s < upper_segments.size()) {
    const Vec2& a = upper[s];
    const Vec2& b = upper[s + 1];
    const double length = distance(a, b);
    if (length > 0.0) direction = {(b.x - a.x) / length, (b.y - a.y) / length};
  }
  // The left normal is flipped when needed to point toward the nearest even lower target; a dot
  // product of exactly 0 leaves it as is.
  Vec2 normal{-direction.y, direction.x};
  const Vec2& toward = orient[orient_points.nearest(u)];
  if (normal.x * (toward.x - u.x) + normal.y * (toward.y - u.y) < 0.0) normal = {-normal.x, -normal.y};

  const std::size_t crossed = lower_segments.first_crossed(u, normal);
  if (crossed < lower_segments.size()) {
    const Vec2& a = lower[crossed];
    const Vec2& b = lower[crossed + 1];
    const Vec2 seg{b.x - a.x, b.y - a.y};
    const Vec2 w{a.x - u.x, a.y - u.y};
    const double det = normal.x * seg.y - normal.y * seg.x;
    // The same solve as in first_crossed; with a unit normal, t is the distance from the sample to
    // the hit.
    const double t = (w.x * seg.y - w.y * seg.x) / det;
    return {u.x + t * normal.x, u.y + t * normal.y};
  }
  return lower[lower_points.nearest(u)];
}

// Path length along the lower edge at the clamped projection of h on its
// nearest segment (the first on ties).
double arc_position(const Vec2& h, const std::vector<Vec2>& lower, const SegmentIndex& lower_segments,
                    const std::vector<double>& starts, const std::vector<double>& lengths) {
  const std::size_t s = lower_segments.nearest(h);
  const Vec2& a = lower[s];
  const Vec2& b = lower[s + 1];
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  // A zero-length segment (a point picked twice) projects onto its point.
  const double f = len2 > 0.0 ? std::clamp(((h.x - a.x) * dx + (h.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  return starts[s] + f * lengths[s];
}

}  // namespace

std::optional<ReliefMarks> cliff_marks(const std::vector<Vec2>& upper, const std::vector<Vec2>& lower, double k) {
  const std::vector<Vec2> samples = sample_upper_edge(upper, kReliefSpacing * k);
  // An upper edge shorter than the spacing yields a cliff with no strokes, not a failure.
  if (samples.size() < 2) return ReliefMarks{};
  const std::size_t count = samples.size();
  const std::optional<std::vector<Vec2>> orient = even_edge_positions(lower, count, false);
  // Unguarded even targets: a lower edge with no length gives no cliff. These targets also orient
  // each normal.
  if (!orient || orient->empty()) return std::nullopt;

  const std::vector<double> lengths = segment_lengths(lower);
  std::vector<double> starts;
  double total = 0.0;
  for (double length : lengths) {
    starts.push_back(total);
    total += length;
  }
  const SegmentIndex upper_segments = SegmentIndex::of_polyline(upper);
  const SegmentIndex orient_points = SegmentIndex::of_points(*orient);
  const SegmentIndex lower_segments = SegmentIndex::of_polyline(lower);
  const SegmentIndex lower_points = SegmentIndex::of_points(lower);

  // The normal hits weigh at most 0.25, so the even spread always keeps at least three quarters.
  const double alpha = std::min(0.25, 0.25 * kCliffFanStrength);
  std::vector<double> marks_along(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Vec2 hit =
        normal_hit(samples[i], upper, upper_segments, *orient, orient_points, lower, lower_segments, lower_points);
    const double even = static_cast<double>(i) * total / static_cast<double>(count - 1);
    const double along = arc_position(hit, lower, lower_segments, starts, lengths);
    // Example with weight 0.25: an even place of 50 and a hit at 70 give 0.75 * 50 + 0.25 * 70 =
    // 55.
    double m = std::clamp((1.0 - alpha) * even + alpha * along, 0.0, total);
    // Each mark is pushed to at least kMonotoneStep past the previous one. This can lift the last
    // marks above total, and the clamp below brings them back.
    if (i > 0 && m < marks_along[i - 1] + kMonotoneStep) m = marks_along[i - 1] + kMonotoneStep;
    marks_along[i] = m;
  }

  ReliefMarks marks;
  std::size_t segment = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double m = std::clamp(marks_along[i], 0.0, total);
    // The targets rise, so the segment walk only goes forward.
    while (segment < lengths.size() && starts[segment] + lengths[segment] < m - kNoLength) ++segment;
    // A mark beyond every segment after the walk targets the lower edge's end point.
    Vec2 target = lower.back();
    if (segment < lengths.size()) {
      const double f = lengths[segment] > 0.0 ? (m - starts[segment]) / lengths[segment] : 0.0;
      target = lerp(lower[segment], lower[segment + 1], f);
    }
    marks.strokes.push_back(stroke_toward(samples[i], target, kCliffStrokeFactor));
  }
  return finite_only(std::move(marks));
}

}  // namespace karvel
