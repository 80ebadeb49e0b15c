#pragma once
// A survey point. A point is the same point only if it is the same object:
// triangles, boundaries, lines and symbols hold `Point*` into the project's
// PointStore, and a height edit changes the shared object in place.
#include <QString>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace karvel {

struct Point {
  QString name;
  double north = 0.0;
  double east = 0.0;
  double height = 0.0;
  QString annotation;

  Point() = default;
  Point(QString name_, double north_, double east_, double height_, QString annotation_ = {})
      : name(std::move(name_)), north(north_), east(east_), height(height_), annotation(std::move(annotation_)) {}
  // Coordinates given as text: blanks around a decimal number are ignored;
  // anything else throws ValueError.
  Point(QString name_, const QString& north_text, const QString& east_text, const QString& height_text,
        QString annotation_ = {});

  Point(const Point&) = default;
  Point& operator=(const Point&) = default;

  // "{name}: N={north}, E={east}, H={height}, Ann={annotation}"
  QString to_text() const;
};

// Reads a coordinate given as text; throws ValueError when it is not a number.
double coordinate_from_text(const QString& text);

// Owns every Point object of a project with stable addresses. Deleted points
// stay here until the project is closed, because triangles and undo commands
// may still refer to them.
class PointStore {
 public:
  template <typename... Args>
  Point* make(Args&&... args) {
    storage_.emplace_back(std::forward<Args>(args)...);
    return &storage_.back();
  }
  Point* copy_of(const Point& p) { return make(p); }
  size_t size() const;
  void clear() {
    storage_.clear();
    adopted_.clear();
  }
  // Takes over every point of `other`, whose addresses stay valid: a project
  // read into a model of its own is installed without copying its points.
  void adopt(PointStore&& other);

 private:
  std::deque<Point> storage_;
  std::vector<std::unique_ptr<std::deque<Point>>> adopted_;
};

}  // namespace karvel
