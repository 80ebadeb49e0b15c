#pragma once
// Small TINs for tests: triangles given as (east, north, height) corners.
// Corners with equal coordinates and height are one shared point.
#include <map>
#include <tuple>
#include <vector>

#include "core/plan_model.h"

namespace karvel::testing {

struct Corner {
  double east, north, height;
};

class TinBuilder {
 public:
  explicit TinBuilder(PointStore& store) : store_(store) {}

  Point* point(const Corner& c) {
    auto key = std::make_tuple(c.east, c.north, c.height);
    auto it = points_.find(key);
    if (it != points_.end()) return it->second;
    Point* p = store_.make(QString::number(points_.size() + 1), c.north, c.east, c.height);
    points_.emplace(key, p);
    order_.push_back(p);
    return p;
  }
  TinBuilder& add(const Corner& a, const Corner& b, const Corner& c) {
    triangles.emplace_back(point(a), point(b), point(c));
    return *this;
  }
  const std::vector<Point*>& points() const { return order_; }

  std::vector<TinTriangle> triangles;

 private:
  PointStore& store_;
  std::map<std::tuple<double, double, double>, Point*> points_;
  std::vector<Point*> order_;
};

}  // namespace karvel::testing
