#include "symbols/outline_parity.h"

#include <algorithm>
#include <cmath>

namespace karvel {

bool outline_contains(const std::vector<Vec2>& outline, Vec2 p) {
  bool inside = false;
  const std::size_t n = outline.size();
  for (std::size_t i = 0; i < n; ++i)
    if (edge_flips(outline[i], outline[i + 1 == n ? 0 : i + 1], p)) inside = !inside;
  return inside;
}

OutlineParity::OutlineParity(std::vector<Vec2> outline) : outline_(std::move(outline)) {
  const std::size_t n = outline_.size();
  if (n == 0) return;
  double max_y = outline_[0].y;
  min_y_ = outline_[0].y;
  for (const Vec2& v : outline_) {
    min_y_ = std::min(min_y_, v.y);
    max_y = std::max(max_y, v.y);
  }
  // About one band per edge: a band then holds a few edges for any outline
  // whose edges are not all long.
  bands_ = std::max<std::size_t>(1, n);
  const double span = max_y - min_y_;
  band_height_ = span > 0.0 && std::isfinite(span) ? span / static_cast<double>(bands_) : 1.0;
  if (!(span > 0.0) || !std::isfinite(span)) bands_ = 1;
  const auto band_of = [&](double y) {
    const double b = std::floor((y - min_y_) / band_height_);
    if (!(b > 0.0)) return std::size_t{0};
    if (b >= static_cast<double>(bands_ - 1)) return bands_ - 1;  // also an infinite north
    return static_cast<std::size_t>(b);
  };
  // Two passes: count the edges of every band, then place them.
  std::vector<std::pair<std::size_t, std::size_t>> spans(n);
  start_.assign(bands_ + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 a = outline_[i];
    const Vec2 b = outline_[i + 1 == n ? 0 : i + 1];
    spans[i] = {band_of(std::min(a.y, b.y)), band_of(std::max(a.y, b.y))};
    for (std::size_t k = spans[i].first; k <= spans[i].second; ++k) ++start_[k + 1];
  }
  for (std::size_t k = 0; k < bands_; ++k) start_[k + 1] += start_[k];
  edges_.resize(start_[bands_]);
  std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = spans[i].first; k <= spans[i].second; ++k) edges_[fill[k]++] = i;
}

bool OutlineParity::contains(Vec2 p) const {
  if (bands_ == 0 || !std::isfinite(p.y)) return bands_ != 0 && outline_contains(outline_, p);
  const double b = std::floor((p.y - min_y_) / band_height_);
  if (b < 0.0 || b >= static_cast<double>(bands_)) {
    // Below the lowest vertex no edge spans p; at or above the top only
    // rounding could place p, so the plain scan answers.
    return b >= static_cast<double>(bands_) && outline_contains(outline_, p);
  }
  const std::size_t band = static_cast<std::size_t>(b);
  const std::size_t n = outline_.size();
  bool inside = false;
  for (std::size_t k = start_[band]; k < start_[band + 1]; ++k) {
    const std::size_t i = edges_[k];
    if (edge_flips(outline_[i], outline_[i + 1 == n ? 0 : i + 1], p)) inside = !inside;
  }
  return inside;
}

}  // namespace karvel
