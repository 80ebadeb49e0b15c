#include "surface/ring_index.h"

#include <algorithm>
#include <cmath>

namespace karvel {

namespace {

constexpr std::size_t kMaxBands = 1u << 16;
// How many band entries a side gets on average, beyond the bands its two
// ends fall in.
constexpr double kEntriesPerSide = 4.0;
constexpr double kCrossingTolerance = 1e-9;
// Bands of more sides than this are crowded: a point in them is looked up
// among the corners before the band is read.
constexpr std::size_t kCrowdedBand = 64;

int sign_of(double v) {
  if (v > kCrossingTolerance) return 1;
  if (v < -kCrossingTolerance) return -1;
  return 0;
}

bool east_then_north(Vec2 a, Vec2 b) {
  return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// r lies on segment a-b, given that a, b, r are collinear within tolerance.
bool on_segment(Vec2 a, Vec2 b, Vec2 r) {
  return std::min(a.x, b.x) - kCrossingTolerance <= r.x && r.x <= std::max(a.x, b.x) + kCrossingTolerance &&
         std::min(a.y, b.y) - kCrossingTolerance <= r.y && r.y <= std::max(a.y, b.y) + kCrossingTolerance;
}

}  // namespace

RingIndex::RingIndex(Polyline ring, double radius) : ring_(std::move(ring)), radius_(radius) {
  if (ring_.empty()) return;
  min_x_ = max_x_ = ring_[0].x;
  min_y_ = max_y_ = ring_[0].y;
  for (const Vec2& v : ring_) {
    min_x_ = std::min(min_x_, v.x);
    max_x_ = std::max(max_x_, v.x);
    min_y_ = std::min(min_y_, v.y);
    max_y_ = std::max(max_y_, v.y);
  }
  rows_ = make_bands(min_y_, max_y_, [](Vec2 v) { return v.y; });
  columns_ = make_bands(min_x_, max_x_, [](Vec2 v) { return v.x; });
  seen_.assign(ring_.size(), 0);
}

bool RingIndex::on_corner(Vec2 p) const {
  if (!corners_made_) {
    corners_made_ = true;
    corners_.reserve(ring_.size());
    for (std::size_t i = 0; i < ring_.size(); ++i) {
      const Vec2 a = side_start(i), c = side_end(i);
      if (std::isfinite(c.x - a.x) && std::isfinite(c.y - a.y)) corners_.push_back(a);
    }
    std::sort(corners_.begin(), corners_.end(), east_then_north);
  }
  const auto corner = std::lower_bound(corners_.begin(), corners_.end(), p, east_then_north);
  return corner != corners_.end() && corner->x == p.x && corner->y == p.y;
}

template <typename Axis>
RingIndex::Bands RingIndex::make_bands(double low, double high, Axis axis) const {
  Bands bands;
  bands.origin = low;
  const double height = high - low;
  bands.count = std::clamp<std::size_t>(ring_.size(), 1, kMaxBands);
  // A side lands in every band its extent touches, so the bands are sized
  // from the sides' extents, not from the box alone: a ring of long sides
  // (a zigzag, a star of spikes) gets fewer, wider bands, and the index
  // holds at most a few entries per side whatever the ring's shape.
  double total_span = 0.0;
  for (std::size_t i = 0; i < ring_.size(); ++i) {
    const double a = axis(side_start(i)), b = axis(side_end(i));
    const double span = std::min(std::max(a, b) + radius_, high) - std::max(std::min(a, b) - radius_, low);
    total_span += std::isfinite(span) ? std::max(span, 0.0) : height;
  }
  const double affordable = kEntriesPerSide * static_cast<double>(ring_.size()) * height / total_span;
  if (affordable < static_cast<double>(bands.count))
    bands.count = std::max<std::size_t>(1, static_cast<std::size_t>(affordable));
  if (!(height > 0.0) || !std::isfinite(height)) bands.count = 1;
  bands.width = bands.count > 1 ? height / static_cast<double>(bands.count) : 1.0;

  // Counting pass, then filling pass: each side lands in every band its
  // extent (grown by the radius) touches.
  std::vector<std::uint32_t> counts(bands.count + 1, 0);
  auto span = [&](std::size_t i) {
    const double a = axis(side_start(i)), b = axis(side_end(i));
    return std::pair<std::size_t, std::size_t>{bands.of(std::min(a, b) - radius_), bands.of(std::max(a, b) + radius_)};
  };
  for (std::size_t i = 0; i < ring_.size(); ++i) {
    const auto [lo, hi] = span(i);
    for (std::size_t b = lo; b <= hi; ++b) ++counts[b + 1];
  }
  bands.start.assign(bands.count + 1, 0);
  for (std::size_t b = 0; b < bands.count; ++b) bands.start[b + 1] = bands.start[b] + counts[b + 1];
  bands.sides.resize(bands.start.back());
  std::vector<std::uint32_t> fill(bands.start.begin(), bands.start.end() - 1);
  for (std::size_t i = 0; i < ring_.size(); ++i) {
    const auto [lo, hi] = span(i);
    for (std::size_t b = lo; b <= hi; ++b) bands.sides[fill[b]++] = static_cast<std::uint32_t>(i);
  }
  return bands;
}

std::size_t RingIndex::Bands::of(double v) const {
  if (count == 1) return 0;
  const double f = std::floor((v - origin) / width);
  if (!(f > 0.0)) return 0;
  if (f >= static_cast<double>(count - 1)) return count - 1;
  return static_cast<std::size_t>(f);
}

bool RingIndex::contains(Vec2 p) const {
  if (ring_.empty()) return false;
  if (!(p.x >= min_x_ - radius_ && p.x <= max_x_ + radius_ && p.y >= min_y_ - radius_ && p.y <= max_y_ + radius_)) {
    return false;
  }
  const std::size_t along_rows = rows_.size_at(p.y), along_columns = columns_.size_at(p.x);
  if (std::min(along_rows, along_columns) > kCrowdedBand && on_corner(p)) return true;
  // A side whose box, grown by the radius and far more than any rounding of
  // the distance, leaves the point out is farther than the radius: the
  // distance itself is then not needed.
  const double slack =
      radius_ + 1e-9 * (1.0 + std::max({std::fabs(min_x_), std::fabs(max_x_), std::fabs(min_y_), std::fabs(max_y_)}));
  auto near = [&](Vec2 a, Vec2 c) {
    const bool far = std::min(a.x, c.x) - p.x > slack || p.x - std::max(a.x, c.x) > slack ||
                     std::min(a.y, c.y) - p.y > slack || p.y - std::max(a.y, c.y) > slack;
    return !far && distance_to_segment(p, a, c) <= radius_;
  };
  // The even-odd rule over one band's sides, with a ray from p that runs
  // along `along` (east for a row, north for a column); `across` is the
  // coordinate the bands divide.
  auto parity = [&](const Bands& bands, auto across, auto along) {
    const std::size_t b = bands.of(across(p));
    bool inside = false;
    for (std::uint32_t k = bands.start[b]; k < bands.start[b + 1]; ++k) {
      const std::size_t i = bands.sides[k];
      const Vec2 a = side_start(i);
      const Vec2 c = side_end(i);
      if (near(a, c)) return true;
      if ((across(a) > across(p)) != (across(c) > across(p))) {
        const double meet = along(a) + (across(p) - across(a)) * (along(c) - along(a)) / (across(c) - across(a));
        if (along(p) < meet) inside = !inside;
      }
    }
    return inside;
  };
  const auto east = [](Vec2 v) { return v.x; };
  const auto north = [](Vec2 v) { return v.y; };
  return along_rows <= along_columns ? parity(rows_, north, east) : parity(columns_, east, north);
}

bool segments_cross(Vec2 p, Vec2 q, Vec2 e0, Vec2 e1) {
  const double o1 = orientation(p, q, e0);
  const double o2 = orientation(p, q, e1);
  const double o3 = orientation(e0, e1, p);
  const double o4 = orientation(e0, e1, q);
  const int s1 = sign_of(o1), s2 = sign_of(o2), s3 = sign_of(o3), s4 = sign_of(o4);
  if (s1 == 0 && on_segment(p, q, e0)) return true;
  if (s2 == 0 && on_segment(p, q, e1)) return true;
  if (s3 == 0 && on_segment(e0, e1, p)) return true;
  if (s4 == 0 && on_segment(e0, e1, q)) return true;
  return s1 != s2 && s3 != s4;
}

}  // namespace karvel
