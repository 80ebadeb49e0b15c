#pragma once
// Plain survey points for the standalone model package: a 3-D point and an
// ordered collection of them with bounds, filtering and a nearest-point
// search. No window code; the main window's own lists do not use it.
#include <QString>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/json_text.h"

namespace karvel::models {

struct Point3D {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  QString name;
  QString description;
  bool is_visible = true;

  // Refuses a coordinate that is not a finite number (TypeError), X first.
  Point3D(double x, double y, double z, QString name = {}, QString description = {}, bool is_visible = true);
  // The same from loosely typed values, as they arrive from a map: a text, a
  // flag or an empty value in a coordinate is refused with the same failure.
  static Point3D from_values(const Json& x, const Json& y, const Json& z, QString name = {}, QString description = {},
                             bool is_visible = true);

  std::array<double, 3> coordinates() const { return {x, y, z}; }
  std::array<double, 2> xy() const { return {x, y}; }
  double distance_to(const Point3D& other) const;
  double distance_2d_to(const Point3D& other) const;
  // "Point3D(1.000, 2.000, 3.000) (name)"
  QString to_string() const;

  bool operator==(const Point3D& other) const;
  bool operator!=(const Point3D& other) const { return !(*this == other); }
};

struct Bounds3D {
  double min_x, min_y, min_z, max_x, max_y, max_z;
};
struct BoundsXY {
  double min_x, min_y, max_x, max_y;
};

// One row of `to_numpy`: x, y, z and 1.0 for a visible point, 0.0 otherwise.
using PointRow = std::array<double, 4>;

struct NearestPoint {
  Point3D point;
  std::size_t index;  // position in the collection, invisible points counted
};

class PointCollection {
 public:
  using const_iterator = std::vector<Point3D>::const_iterator;

  void add_point(const Point3D& point);
  // All or nothing: either every point is appended or none.
  void add_points(const std::vector<Point3D>& points);
  Point3D remove_point(std::ptrdiff_t index);
  const Point3D& get_point(std::ptrdiff_t index) const;
  void update_point(std::ptrdiff_t index, const Point3D& point);
  // Removes the points inside the closed rectangle; both parts keep their order.
  std::vector<Point3D> remove_points_in_bounds(double min_x, double min_y, double max_x, double max_y);
  void clear();

  // N x 4 rows in collection order; built once per change, returned as a copy.
  std::vector<PointRow> to_numpy() const;
  std::vector<Point3D> get_visible_points() const;
  // Over the visible points only; nothing when none is visible.
  std::optional<Bounds3D> get_bounds() const;
  std::optional<BoundsXY> get_xy_bounds() const;
  std::vector<Point3D> filter_by_elevation(double min_z, double max_z) const;
  // The nearest visible point in plan; the first of equally near ones wins,
  // and a point exactly at `max_distance` counts.
  std::optional<NearestPoint> find_nearest_point(double x, double y,
                                                 std::optional<double> max_distance = std::nullopt) const;

  std::size_t size() const { return points_.size(); }
  bool empty() const { return points_.empty(); }
  explicit operator bool() const { return !points_.empty(); }
  const Point3D& operator[](std::size_t i) const { return points_[i]; }
  const_iterator begin() const { return points_.begin(); }
  const_iterator end() const { return points_.end(); }

 private:
  std::size_t checked_index(std::ptrdiff_t index) const;
  void invalidate() { array_valid_ = false; }

  std::vector<Point3D> points_;
  mutable std::vector<PointRow> array_;
  mutable bool array_valid_ = false;
};

}  // namespace karvel::models
