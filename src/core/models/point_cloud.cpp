/*
 * Builds points whose coordinates must be finite numbers, and keeps them in an ordered collection.
 * Each change marks a cached N x 4 array stale, and to_numpy rebuilds that array on its next call.
 * Bounds and the nearest-point search look only at visible points, while filter_by_elevation tests
 * every point. Indices are checked before use, and bad indices raise IndexError.
 */
#include "core/models/point_cloud.h"

#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/numbers.h"

namespace karvel::models {

namespace {

double checked_coordinate(double value, const char* axis) {
  // NaN or an infinity would poison every bound, distance and area after it.
  if (!std::isfinite(value)) throw TypeError(QStringLiteral("Координата %1 должна быть числом").arg(axis));
  return value;
}

double coordinate_from(const Json& value, const char* axis) {
  // The type is checked before finiteness, so a text or a flag gets the same message as a NaN.
  if (!value.is_number()) throw TypeError(QStringLiteral("Координата %1 должна быть числом").arg(axis));
  return checked_coordinate(value.get<double>(), axis);
}

QString fixed3(double v) {
  return QString::fromStdString(format_fixed(v, 3));
}

}  // namespace

Point3D::Point3D(double x_, double y_, double z_, QString name_, QString description_, bool is_visible_)
    : x(checked_coordinate(x_, "X")),
      y(checked_coordinate(y_, "Y")),
      z(checked_coordinate(z_, "Z")),
      name(std::move(name_)),
      description(std::move(description_)),
      is_visible(is_visible_) {}

Point3D Point3D::from_values(const Json& x, const Json& y, const Json& z, QString name, QString description,
                             bool is_visible) {
  // The axes are converted X, Y, then Z, so the first bad axis is the one reported.
  const double vx = coordinate_from(x, "X");
  const double vy = coordinate_from(y, "Y");
  const double vz = coordinate_from(z, "Z");
  return Point3D(vx, vy, vz, std::move(name), std::move(description), is_visible);
}

double Point3D::distance_to(const Point3D& other) const {
  const double dx = x - other.x, dy = y - other.y, dz = z - other.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double Point3D::distance_2d_to(const Point3D& other) const {
  // std::hypot computes the planar distance without overflow in the intermediate squares.
  return std::hypot(x - other.x, y - other.y);
}

QString Point3D::to_string() const {
  // Each coordinate is written with three decimals, so 1.5 appears as "1.500".
  QString text = QStringLiteral("Point3D(%1, %2, %3)").arg(fixed3(x), fixed3(y), fixed3(z));
  if (!name.isEmpty()) text += QStringLiteral(" (%1)").arg(name);
  return text;
}

// Coordinates are compared as exact doubles, with no tolerance.
bool Point3D::operator==(const Point3D& o) const {
  return x == o.x && y == o.y && z == o.z && name == o.name && description == o.description &&
         is_visible == o.is_visible;
}

std::size_t PointCollection::checked_index(std::ptrdiff_t index) const {
  // Negative indices are refused rather than counted from the end.
  if (index < 0 || static_cast<std::size_t>(index) >= points_.size())
    throw IndexError(QStringLiteral("Индекс точки вне диапазона"));
  return static_cast<std::size_t>(index);
}

void PointCollection::add_point(const Point3D& point) {
  points_.push_back(point);
  invalidate();
}

void PointCollection::add_points(const std::vector<Point3D>& points) {
  points_.insert(points_.end(), points.begin(), points.end());
  invalidate();
}

Point3D PointCollection::remove_point(std::ptrdiff_t index) {
  const std::size_t i = checked_index(index);
  // The point is copied before erase moves the later points down into its slot.
  Point3D removed = points_[i];
  points_.erase(points_.begin() + static_cast<std::ptrdiff_t>(i));
  invalidate();
  return removed;
}

const Point3D& PointCollection::get_point(std::ptrdiff_t index) const {
  return points_[checked_index(index)];
}

void PointCollection::update_point(std::ptrdiff_t index, const Point3D& point) {
  points_[checked_index(index)] = point;
  invalidate();
}

std::vector<Point3D> PointCollection::remove_points_in_bounds(double min_x, double min_y, double max_x, double max_y) {
  auto inside = [&](const Point3D& p) { return min_x <= p.x && p.x <= max_x && min_y <= p.y && p.y <= max_y; };
  std::vector<Point3D> removed, kept;
  // A single pass splits the points, and each part keeps the collection's order.
  for (const auto& p : points_) (inside(p) ? removed : kept).push_back(p);
  // When nothing was removed, the cached array stays valid.
  if (!removed.empty()) {
    points_ = std::move(kept);
    invalidate();
  }
  return removed;
}

void PointCollection::clear() {
  points_.clear();
  invalidate();
}

std::vector<PointRow> PointCollection::to_numpy() const {
  // The array is rebuilt only after a change, and the copy is returned while the cache is kept.
  if (!array_valid_) {
    array_.clear();
    array_.reserve(points_.size());
    for (const auto& p : points_) array_.push_back({p.x, p.y, p.z, p.is_visible ? 1.0 : 0.0});
    array_valid_ = true;
  }
  return array_;
}

std::vector<Point3D> PointCollection::get_visible_points() const {
  std::vector<Point3D> out;
  for (const auto& p : points_)
    if (p.is_visible) out.push_back(p);
  return out;
}

std::optional<Bounds3D> PointCollection::get_bounds() const {
  std::optional<Bounds3D> b;
  for (const auto& p : points_) {
    // Invisible points are skipped, and the first visible point seeds both the minima and the
    // maxima.
    if (!p.is_visible) continue;
    if (!b) {
      b = Bounds3D{p.x, p.y, p.z, p.x, p.y, p.z};
      continue;
    }
    b->min_x = std::min(b->min_x, p.x);
    b->min_y = std::min(b->min_y, p.y);
    b->min_z = std::min(b->min_z, p.z);
    b->max_x = std::max(b->max_x, p.x);
    b->max_y = std::max(b->max_y, p.y);
    b->max_z = std::max(b->max_z, p.z);
  }
  return b;
}

std::optional<BoundsXY> PointCollection::get_xy_bounds() const {
  const auto b = get_bounds();
  if (!b) return std::nullopt;
  return BoundsXY{b->min_x, b->min_y, b->max_x, b->max_y};
}

std::vector<Point3D> PointCollection::filter_by_elevation(double min_z, double max_z) const {
  std::vector<Point3D> out;
  for (const auto& p : points_)
    if (min_z <= p.z && p.z <= max_z) out.push_back(p);
  return out;
}

std::optional<NearestPoint> PointCollection::find_nearest_point(double x, double y,
                                                                std::optional<double> max_distance) const {
  std::optional<std::size_t> best;
  double best_distance = 0.0;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const Point3D& p = points_[i];
    if (!p.is_visible) continue;
    // Only the plan distance counts, and z is ignored.
    const double d = std::hypot(p.x - x, p.y - y);
    // A point is skipped only when it is strictly farther than the limit, so a point exactly at
    // max_distance still counts.
    if (max_distance && d > *max_distance) continue;
    // The strict < keeps the earliest of several equally near points. The index stored is the
    // point's position among all points, invisible ones included.
    if (!best || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  if (!best) return std::nullopt;
  return NearestPoint{points_[*best], *best};
}

}  // namespace karvel::models
