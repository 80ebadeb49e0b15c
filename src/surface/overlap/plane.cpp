#include "surface/overlap/plane.h"

namespace karvel::overlap {

namespace {

// An item over more cells than this is offered to every question instead.
constexpr std::size_t kWideCells = 64;
// The grid's side in cells at most, so that its offsets stay small.
constexpr double kMostCellsAlong = 2048.0;

}  // namespace

BoxGrid::BoxGrid(const std::vector<Box>& boxes) : items_(boxes.size()) {
  Box all;
  for (const Box& b : boxes) all.add_box(b);
  seen_.assign(items_, 0);
  if (items_ == 0 || all.empty()) {
    first_.assign(2, 0);
    for (std::size_t k = 0; k < items_; ++k)
      if (!boxes[k].empty()) wide_.push_back(k);
    return;
  }
  origin_ = {all.min_x, all.min_y};
  const double w = all.max_x - all.min_x, h = all.max_y - all.min_y;
  const double n = static_cast<double>(items_);
  size_ = std::sqrt(w * h / n);
  if (!(size_ > 0.0) || !std::isfinite(size_)) size_ = std::max(w, h) / n;
  size_ = std::max({size_, w / kMostCellsAlong, h / kMostCellsAlong});
  if (!(size_ > 0.0) || !std::isfinite(size_)) size_ = 1.0;
  nx_ = static_cast<std::size_t>(std::min(kMostCellsAlong, std::floor(w / size_) + 1.0));
  ny_ = static_cast<std::size_t>(std::min(kMostCellsAlong, std::floor(h / size_) + 1.0));
  // Counted first, then laid out in place.
  first_.assign(nx_ * ny_ + 1, 0);
  const auto each_cell = [&](const Box& b, const auto& fn) {
    const std::size_t x0 = cell(b.min_x, origin_.x, nx_), x1 = cell(b.max_x, origin_.x, nx_);
    const std::size_t y0 = cell(b.min_y, origin_.y, ny_), y1 = cell(b.max_y, origin_.y, ny_);
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > kWideCells) return false;
    for (std::size_t y = y0; y <= y1; ++y)
      for (std::size_t x = x0; x <= x1; ++x) fn(y * nx_ + x);
    return true;
  };
  std::vector<char> wide(items_, 0);
  for (std::size_t k = 0; k < items_; ++k) {
    if (boxes[k].empty()) continue;
    if (!each_cell(boxes[k], [&](std::size_t c) { ++first_[c + 1]; })) wide[k] = 1;
  }
  for (std::size_t c = 1; c < first_.size(); ++c) first_[c] += first_[c - 1];
  list_.assign(first_.back(), 0);
  std::vector<std::size_t> fill(first_.begin(), first_.end() - 1);
  for (std::size_t k = 0; k < items_; ++k) {
    if (boxes[k].empty()) continue;
    if (wide[k]) {
      wide_.push_back(k);
      continue;
    }
    each_cell(boxes[k], [&](std::size_t c) { list_[fill[c]++] = k; });
  }
}

bool interiors_overlap(const Corners& p, const Corners& q) {
  // Boxes whose interiors are apart settle most pairs before the exact sides.
  const auto apart = [](double p0, double p1, double p2, double q0, double q1, double q2) {
    return std::max({p0, p1, p2}) <= std::min({q0, q1, q2}) || std::max({q0, q1, q2}) <= std::min({p0, p1, p2});
  };
  if (apart(p[0].x, p[1].x, p[2].x, q[0].x, q[1].x, q[2].x) || apart(p[0].y, p[1].y, p[2].y, q[0].y, q[1].y, q[2].y))
    return false;
  const auto separated_by = [](const Corners& s, const Corners& t) {
    const int turn = turn_of(s);
    if (turn == 0) return true;
    for (std::size_t k = 0; k < 3; ++k) {
      const Vec2& u = s[k];
      const Vec2& v = s[(k + 1) % 3];
      bool all_outside = true;
      for (const Vec2& w : t)
        if (orientation_sign(u, v, w) * turn > 0) all_outside = false;
      if (all_outside) return true;
    }
    return false;
  };
  return !separated_by(p, q) && !separated_by(q, p);
}

// The part of `poly` on the left of the line a -> b (or on it).
Convex clipped(const Convex& poly, const Vec2& a, const Vec2& b) {
  Convex out;
  const auto side = [&](const Vec2& p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const Vec2 &p = poly[i], &q = poly[(i + 1) % poly.size()];
    const double sp = side(p), sq = side(q);
    if (sp >= 0.0) out.push_back(p);
    if ((sp > 0.0 && sq < 0.0) || (sp < 0.0 && sq > 0.0)) {
      const double t = sp / (sp - sq);
      out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
    }
  }
  return out;
}

// A fan from the first corner: the products then stay as small as the
// polygon, where from the plan's origin they would be as large as its
// coordinates and their rounding larger than a sliver's area.
double area_of(const Convex& poly) {
  if (poly.size() < 3) return 0.0;
  const Vec2& o = poly[0];
  double twice = 0.0;
  for (std::size_t i = 1; i + 1 < poly.size(); ++i) {
    const double px = poly[i].x - o.x, py = poly[i].y - o.y;
    const double qx = poly[i + 1].x - o.x, qy = poly[i + 1].y - o.y;
    twice += px * qy - qx * py;
  }
  return std::abs(twice) / 2.0;
}

}  // namespace karvel::overlap
