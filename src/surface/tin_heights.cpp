#include "surface/tin_heights.h"

#include <algorithm>
#include <cmath>

namespace karvel {
namespace {

constexpr double kSignBand = 1e-10;
constexpr double kDegenerateArea = 1e-10;
constexpr double kCellsPerTriangle = 1.0;  // aim: about one cell per triangle

struct Box {
  double emin, emax, nmin, nmax;
};
Box box_of(const TinTriangle& t) {
  const Point &a = *t.v[0], &b = *t.v[1], &c = *t.v[2];
  return {std::min({a.east, b.east, c.east}), std::max({a.east, b.east, c.east}), std::min({a.north, b.north, c.north}),
          std::max({a.north, b.north, c.north})};
}
bool in_box(const Box& b, double north, double east) {
  return !(east < b.emin || east > b.emax || north < b.nmin || north > b.nmax);
}

}  // namespace

double cross(double x1, double y1, double x2, double y2, double x3, double y3) {
  return (x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1);
}

bool point_in_triangle(double north, double east, const Point& a, const Point& b, const Point& c) {
  const double s[3] = {cross(a.east, a.north, b.east, b.north, east, north),
                       cross(b.east, b.north, c.east, c.north, east, north),
                       cross(c.east, c.north, a.east, a.north, east, north)};
  bool negative = false, positive = false;
  for (double v : s) {
    negative |= v < -kSignBand;
    positive |= v > kSignBand;
  }
  return !(negative && positive);
}

double barycentric_interpolation(double north, double east, const Point& a, const Point& b, const Point& c) {
  const double t = cross(a.east, a.north, b.east, b.north, c.east, c.north);
  if (std::fabs(t) < kDegenerateArea) return a.height;
  const double wa = std::fabs(cross(east, north, b.east, b.north, c.east, c.north)) / std::fabs(t);
  const double wb = std::fabs(cross(a.east, a.north, east, north, c.east, c.north)) / std::fabs(t);
  const double wc = std::fabs(cross(a.east, a.north, b.east, b.north, east, north)) / std::fabs(t);
  return wa * a.height + wb * b.height + wc * c.height;
}

void TinHeightLookup::reset() {
  last_triangle_.reset();
  built_for_ = nullptr;
  cell_start_.clear();
  cell_items_.clear();
}

void TinHeightLookup::ensure_index() {
  const auto& tin = model_.tin_triangles;
  if (built_for_ == tin.data() && built_size_ == tin.size() &&
      tin_revision_ == model_.revision(ModelList::tin_triangles) &&
      points_revision_ == model_.revision(ModelList::points) && !cell_start_.empty())
    return;
  built_for_ = tin.data();
  built_size_ = tin.size();
  tin_revision_ = model_.revision(ModelList::tin_triangles);
  points_revision_ = model_.revision(ModelList::points);

  std::vector<Box> boxes;
  boxes.reserve(tin.size());
  double emin = INFINITY, emax = -INFINITY, nmin = INFINITY, nmax = -INFINITY, span_sum = 0;
  for (const TinTriangle& t : tin) {
    const Box b = box_of(t);
    boxes.push_back(b);
    if (!(std::isfinite(b.emin) && std::isfinite(b.emax) && std::isfinite(b.nmin) && std::isfinite(b.nmax))) continue;
    emin = std::min(emin, b.emin);
    emax = std::max(emax, b.emax);
    nmin = std::min(nmin, b.nmin);
    nmax = std::max(nmax, b.nmax);
    span_sum += std::max(b.emax - b.emin, b.nmax - b.nmin);
  }
  x0_ = std::isfinite(emin) ? emin : 0.0;
  y0_ = std::isfinite(nmin) ? nmin : 0.0;
  const double w = std::isfinite(emax) ? emax - x0_ : 0.0, h = std::isfinite(nmax) ? nmax - y0_ : 0.0;
  // Cells about as large as a triangle, and not many more than triangles.
  const double n = std::max<double>(1.0, static_cast<double>(tin.size()) * kCellsPerTriangle);
  double cell = std::max({std::sqrt(w * h / n), std::max(w, h) / n, span_sum / std::max<double>(1.0, tin.size())});
  if (!(cell > 0.0) || !std::isfinite(cell)) cell = 1.0;
  inv_cell_ = 1.0 / cell;
  nx_ = static_cast<int>(std::min(n, std::floor(w * inv_cell_) + 1));
  ny_ = static_cast<int>(std::min(n, std::floor(h * inv_cell_) + 1));

  auto cell_range = [&](double lo, double hi, double origin, int count, int& a, int& b) {
    auto to_cell = [&](double v) {
      const double c = std::floor((v - origin) * inv_cell_);
      if (!(c >= 0.0)) return 0;
      return c >= count - 1 ? count - 1 : static_cast<int>(c);
    };
    a = to_cell(lo);
    b = to_cell(hi);
  };
  cell_start_.assign(static_cast<std::size_t>(nx_) * ny_ + 1, 0);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::uint32_t> fill;
    if (pass == 1) {
      for (std::size_t c = 1; c < cell_start_.size(); ++c) cell_start_[c] += cell_start_[c - 1];
      cell_items_.resize(cell_start_.back());
      fill.assign(cell_start_.begin(), cell_start_.end() - 1);
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const Box& b = boxes[i];
      if (std::isnan(b.emin) || std::isnan(b.emax) || std::isnan(b.nmin) || std::isnan(b.nmax)) continue;
      int x1, x2, y1, y2;
      cell_range(b.emin, b.emax, x0_, nx_, x1, x2);
      cell_range(b.nmin, b.nmax, y0_, ny_, y1, y2);
      for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
          const std::size_t c = static_cast<std::size_t>(y) * nx_ + x;
          if (pass == 0)
            ++cell_start_[c + 1];
          else
            cell_items_[fill[c]++] = static_cast<std::uint32_t>(i);
        }
    }
  }
}

bool TinHeightLookup::cached_answers(double north, double east, double& height) {
  if (!last_triangle_) return false;
  const auto& tin = model_.tin_triangles;
  // Only while the triangle is still that entry of the TIN.
  if (last_triangle_->index >= tin.size() || tin[last_triangle_->index].v != last_triangle_->v) return false;
  const TinTriangle& t = tin[last_triangle_->index];
  if (!in_box(box_of(t), north, east) || !point_in_triangle(north, east, *t.v[0], *t.v[1], *t.v[2])) return false;
  height = barycentric_interpolation(north, east, *t.v[0], *t.v[1], *t.v[2]);
  return true;
}

double TinHeightLookup::interpolate_height_from_surface(double north, double east) {
  const auto& tin = model_.tin_triangles;
  if (tin.empty()) return 0.0;
  double height = 0.0;
  if (cached_answers(north, east, height)) return height;
  ensure_index();
  auto to_cell = [](double v, double origin, double inv, int count) {
    const double c = std::floor((v - origin) * inv);
    if (!(c >= 0.0)) return 0;
    return c >= count - 1 ? count - 1 : static_cast<int>(c);
  };
  const std::size_t c =
      static_cast<std::size_t>(to_cell(north, y0_, inv_cell_, ny_)) * nx_ + to_cell(east, x0_, inv_cell_, nx_);
  // The cell lists triangles in list order, so the first that contains the
  // position is the one a scan of the whole list would find.
  for (std::uint32_t k = cell_start_[c]; k < cell_start_[c + 1]; ++k) {
    const TinTriangle& t = tin[cell_items_[k]];
    if (!in_box(box_of(t), north, east)) continue;
    if (!point_in_triangle(north, east, *t.v[0], *t.v[1], *t.v[2])) continue;
    last_triangle_ = CachedTriangle{cell_items_[k], t.v};
    return barycentric_interpolation(north, east, *t.v[0], *t.v[1], *t.v[2]);
  }
  last_triangle_.reset();
  return 0.0;
}

}  // namespace karvel
