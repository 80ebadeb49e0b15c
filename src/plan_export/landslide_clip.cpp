/*
 * Cuts polylines into the runs that lie inside a polygon ring, either by testing every edge or
 * through PolygonRunClip, which sorts the ring's edges into north bands once and reuses them for
 * many polylines. Both paths feed the same segment walk and differ only in the point test,
 * crossing search and stretch skip they hand it. The constructor builds the bands and grown box
 * that inside, crossing and box_meets read. crossing keeps scratch state in mutable members, so
 * calls on one object must not overlap.
 */
#include "plan_export/landslide_clip.h"

#include <algorithm>
#include <cmath>

namespace karvel {

namespace {

// Whether the edge a-b counts for a point at north y and lies east of it.
bool edge_crossed(const Vec2& a, const Vec2& b, const Vec2& p) {
  // Counts an edge only when exactly one end lies north of p, so a vertex level with p counts for
  // just one of its two edges; then it compares p.x with the edge's east at p's north.
  return ((a.y > p.y) != (b.y > p.y)) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y + 1e-12) + a.x;
}

// Where segment p1-p2 meets edge q1-q2: the parameter along p1-p2, when both
// parameters lie within [0, 1].
bool segment_crossing(const Vec2& p1, const Vec2& p2, const Vec2& q1, const Vec2& q2, double& t) {
  // Cross products solve p1 + t·d = q1 + u·e, and parallel or collinear pairs report no crossing.
  // Example: p1 (0,0), p2 (2,0), q1 (1,-1), q2 (1,1) give den 4, t 0.5 and u 0.5.
  const double dx = p2.x - p1.x, dy = p2.y - p1.y;
  const double ex = q2.x - q1.x, ey = q2.y - q1.y;
  const double den = dx * ey - dy * ex;
  if (std::abs(den) < 1e-12) return false;
  const double wx = q1.x - p1.x, wy = q1.y - p1.y;
  t = (wx * ey - wy * ex) / den;
  const double u = (wx * dy - wy * dx) / den;
  return t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0;
}

// The walk over the segments, with the point test and the crossing search
// given: both the plain and the culled clip run it, so they cut alike.
template <class Inside, class Crossing, class Skip>
std::vector<Polyline> walk_runs(const Polyline& line, Inside&& inside, Crossing&& crossing, Skip&& skip_to) {
  std::vector<Polyline> runs;
  Polyline run;
  // known carries the shared vertex's inside result to the next segment, so each vertex is tested
  // once; a skip clears it because the vertex landed on was never tested.
  bool known = false, last_inside = false;
  std::size_t i = 0;
  while (i + 1 < line.size()) {
    const std::size_t next = skip_to(i);
    if (next != i) {
      // Segments with both ends outside: nothing changes.
      i = next;
      known = false;
      continue;
    }
    const Vec2& p1 = line[i];
    const Vec2& p2 = line[i + 1];
    const bool in1 = known ? last_inside : inside(p1);
    const bool in2 = inside(p2);
    known = true;
    last_inside = in2;
    Vec2 at;
    // Example: vertices out, in, in, out give {entry, v1}, then v2 appended, then the leaving
    // crossing appended and the run stored: one run of four points.
    if (in1 && in2) {
      if (run.empty()) run.push_back(p1);
      run.push_back(p2);
    } else if (in1) {
      if (run.empty()) run.push_back(p1);
      // true picks the smallest parameter, the crossing closest to the inside end p1.
      if (crossing(p1, p2, true, at)) {
        run.push_back(at);
        if (run.size() >= 2) runs.push_back(std::move(run));
        run.clear();
      }
    } else if (in2) {
      // false picks the largest parameter, nearest the inside end p2, and the run starts afresh
      // from there.
      if (crossing(p1, p2, false, at)) run = {at, p2};
    }
    ++i;
  }
  if (run.size() >= 2) runs.push_back(std::move(run));
  return runs;
}

}  // namespace

std::vector<Polyline> clip_polyline_to_polygon(const Polyline& polyline, const Polyline& polygon) {
  if (polyline.size() < 2 || polygon.size() < 3) return {};
  const std::size_t n = polygon.size();
  auto inside = [&](const Vec2& p) {
    bool odd = false;
    for (std::size_t i = 0; i < n; ++i) odd ^= edge_crossed(polygon[i], polygon[(i + 1) % n], p);
    return odd;
  };
  auto crossing = [&](const Vec2& a, const Vec2& b, bool nearest_a, Vec2& at) {
    bool found = false;
    double best = 0.0, t = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!segment_crossing(a, b, polygon[i], polygon[(i + 1) % n], t)) continue;
      // Strict comparison keeps the earliest edge among equal parameters.
      if (!found || (nearest_a ? t < best : t > best)) best = t;
      found = true;
    }
    if (found) at = {a.x + best * (b.x - a.x), a.y + best * (b.y - a.y)};
    return found;
  };
  return walk_runs(polyline, inside, crossing, [](std::size_t i) { return i; });
}

PolygonRunClip::PolygonRunClip(const Polyline& polygon) : polygon_(polygon) {
  const std::size_t n = polygon_.size();
  if (n < 3) return;
  min_x_ = max_x_ = polygon_[0].x;
  min_y_ = max_y_ = polygon_[0].y;
  double extent_sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2& p = polygon_[i];
    min_x_ = std::min(min_x_, p.x);
    max_x_ = std::max(max_x_, p.x);
    min_y_ = std::min(min_y_, p.y);
    max_y_ = std::max(max_y_, p.y);
    extent_sum += std::abs(polygon_[(i + 1) % n].y - p.y);
  }
  ring_min_y_ = min_y_;
  ring_max_y_ = max_y_;
  const double height = max_y_ - min_y_;
  // As many bands as edges, fewer when the edges are long in north, so that
  // the band lists hold at most about twice the edges.
  double bands = static_cast<double>(n);
  // Example: a square of side 10 has n 4, height 10 and extent_sum 20, so min(4, max(1, 4·10/20))
  // gives 2 bands; its two north-running sides sit in both bands and the others in one, six
  // entries in all.
  if (extent_sum > 0.0 && height > 0.0) bands = std::min(bands, std::max(1.0, n * height / extent_sum));
  if (!(height > 0.0) || !std::isfinite(height)) bands = 1.0;
  const std::size_t nb = static_cast<std::size_t>(bands);
  band_height_ = nb > 1 ? height / static_cast<double>(nb) : 1.0;
  // band_of reads band_start_'s size and band_height_, so both are set before span runs.
  band_start_.assign(nb + 1, 0);
  auto span = [&](std::size_t i) {
    const double a = polygon_[i].y, b = polygon_[(i + 1) % n].y;
    return std::pair{band_of(std::min(a, b)), band_of(std::max(a, b))};
  };
  for (std::size_t i = 0; i < n; ++i) {
    const auto [b0, b1] = span(i);
    // Counting sort: counts go one slot up, prefix sums turn them into starts, and filling in
    // index order lists each band's edges in ascending order.
    for (std::size_t b = b0; b <= b1; ++b) ++band_start_[b + 1];
  }
  for (std::size_t b = 0; b < nb; ++b) band_start_[b + 1] += band_start_[b];
  band_edges_.resize(band_start_.back());
  std::vector<std::size_t> fill(band_start_.begin(), band_start_.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const auto [b0, b1] = span(i);
    for (std::size_t b = b0; b <= b1; ++b) band_edges_[fill[b]++] = i;
  }
  // search_ is raised before each use, so no edge starts out seen.
  seen_.assign(n, 0);
  // Rounding in the crossing formulas stays far inside this margin.
  const double margin = 1e-9 * (1.0 + std::abs(min_x_) + std::abs(max_x_) + std::abs(min_y_) + std::abs(max_y_));
  // Only the box grows; ring_min_y_ and ring_max_y_ keep the exact range that inside and band_of
  // use.
  min_x_ -= margin;
  max_x_ += margin;
  min_y_ -= margin;
  max_y_ += margin;
}

std::size_t PolygonRunClip::band_of(double y) const {
  const std::size_t nb = band_start_.empty() ? 1 : band_start_.size() - 1;
  const double at = (y - ring_min_y_) / band_height_;
  // A negative or NaN position goes to band 0, and a y at or past the ring's north end goes to the
  // last band.
  if (!(at > 0.0)) return 0;
  if (at >= static_cast<double>(nb)) return nb - 1;
  return static_cast<std::size_t>(at);
}

bool PolygonRunClip::inside(const Vec2& p) const {
  // No edge has exactly one end north of a point south of or level with the
  // whole ring's north end, or south of its south end.
  if (!(p.y >= ring_min_y_ && p.y < ring_max_y_)) return false;
  const std::size_t n = polygon_.size();
  // Any edge crossing p's north spans p.y, so it is listed in this band.
  const std::size_t b = band_of(p.y);
  bool odd = false;
  for (std::size_t k = band_start_[b]; k < band_start_[b + 1]; ++k) {
    const std::size_t i = band_edges_[k];
    odd ^= edge_crossed(polygon_[i], polygon_[(i + 1) % n], p);
  }
  return odd;
}

bool PolygonRunClip::crossing(const Vec2& a, const Vec2& b, bool nearest_a, Vec2& at) const {
  const std::size_t n = polygon_.size();
  // The box margin, recovered from the grown max_y_, widens the search window by the same amount.
  const double margin = max_y_ - ring_max_y_;
  const double y0 = std::min(a.y, b.y) - margin, y1 = std::max(a.y, b.y) + margin;
  const double x0 = std::min(a.x, b.x) - margin, x1 = std::max(a.x, b.x) + margin;
  ++search_;
  candidates_.clear();
  for (std::size_t band = band_of(y0), last = band_of(y1); band <= last; ++band) {
    for (std::size_t k = band_start_[band]; k < band_start_[band + 1]; ++k) {
      const std::size_t i = band_edges_[k];
      // An edge listed in several bands is tested once per search, without clearing seen_.
      if (seen_[i] == search_) continue;
      seen_[i] = search_;
      const Vec2& q1 = polygon_[i];
      const Vec2& q2 = polygon_[(i + 1) % n];
      if (std::max(q1.x, q2.x) < x0 || std::min(q1.x, q2.x) > x1 || std::max(q1.y, q2.y) < y0 ||
          std::min(q1.y, q2.y) > y1)
        continue;
      candidates_.push_back(i);
    }
  }
  // In edge order, so that equal parameters resolve as in the plain search.
  std::sort(candidates_.begin(), candidates_.end());
  bool found = false;
  double best = 0.0, t = 0.0;
  for (std::size_t i : candidates_) {
    if (!segment_crossing(a, b, polygon_[i], polygon_[(i + 1) % n], t)) continue;
    if (!found || (nearest_a ? t < best : t > best)) best = t;
    found = true;
  }
  if (found) at = {a.x + best * (b.x - a.x), a.y + best * (b.y - a.y)};
  return found;
}

std::vector<GridBox> chunk_boxes(const Polyline& line) {
  std::vector<GridBox> boxes;
  if (line.size() < 2) return boxes;
  // One box per stretch: 33 points (32 segments) give 1 box, and 34 points give 2.
  boxes.reserve((line.size() - 2) / kRunChunk + 1);
  for (std::size_t at = 0; at + 1 < line.size(); at += kRunChunk) {
    const std::size_t end = std::min(at + kRunChunk, line.size() - 1);
    GridBox box;
    box.valid = true;
    box.min_x = box.max_x = line[at].x;
    box.min_y = box.max_y = line[at].y;
    for (std::size_t j = at + 1; j <= end; ++j) {
      box.min_x = std::min(box.min_x, line[j].x);
      box.max_x = std::max(box.max_x, line[j].x);
      box.min_y = std::min(box.min_y, line[j].y);
      box.max_y = std::max(box.max_y, line[j].y);
    }
    boxes.push_back(box);
  }
  return boxes;
}

std::vector<Polyline> PolygonRunClip::runs(const Polyline& line) const {
  return runs(line, chunk_boxes(line));
}

std::vector<Polyline> PolygonRunClip::runs(const Polyline& line, const std::vector<GridBox>& chunks) const {
  if (line.size() < 2 || polygon_.size() < 3) return {};
  // Stretches whose box misses the polygon's: every segment there has both
  // ends outside.
  auto skip_to = [&](std::size_t i) {
    std::size_t at = i;
    // Acts only at a stretch start, passing over stretches whose box misses the polygon's. No run
    // is open then: its last vertex would be inside, and that stretch's box would meet the
    // polygon's.
    while (at % kRunChunk == 0 && at + 1 < line.size()) {
      const GridBox& b = chunks[at / kRunChunk];
      if (box_meets(b.min_x, b.min_y, b.max_x, b.max_y)) break;
      at = std::min(at + kRunChunk, line.size() - 1);
    }
    return at;
  };
  return walk_runs(
      line, [&](const Vec2& p) { return inside(p); },
      [&](const Vec2& a, const Vec2& b, bool nearest_a, Vec2& at) { return crossing(a, b, nearest_a, at); }, skip_to);
}

}  // namespace karvel
