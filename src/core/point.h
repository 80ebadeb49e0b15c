#pragma once
// A survey point. A point is the same point only if it is the same object:
// triangles, boundaries, lines and symbols hold `Point*` into the project's
// PointStore, and a height edit changes the shared object in place.
#include <QString>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/name_pool.h"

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

// How a message names a point and where it lies:
// "point "P7" at east 30.0, north 30.0, height NaN".
QString point_position_text(const Point& p);

// Reads a coordinate given as text; throws ValueError when it is not a number.
double coordinate_from_text(const QString& text);

// Owns every Point object of a project with stable addresses. Deleted points
// stay here until the project is closed, because triangles and undo commands
// may still refer to them. Points live in blocks that never grow past the
// room they were given, so a point never moves; the blocks grow with the
// store, so an import of a million points asks for memory a few hundred
// times rather than once per few points.
class PointStore {
 public:
  template <typename... Args>
  Point* make(Args&&... args) {
    if (blocks_.empty() || blocks_.back()->size() == blocks_.back()->capacity()) add_block();
    std::vector<Point>& block = *blocks_.back();
    block.emplace_back(std::forward<Args>(args)...);
    return &block.back();
  }
  Point* copy_of(const Point& p) { return make(p); }
  // Takes over a whole list of new points as they lie (an import's), without
  // moving them; returns their addresses in list order.
  std::vector<Point*> take(std::vector<Point>&& points);
  size_t size() const;
  // The blocks as they lie in memory, first record and count each: a writer
  // that numbers records tells a record's place from its address.
  std::vector<std::pair<const Point*, size_t>> blocks() const;
  void clear() {
    blocks_.clear();
    names_.release();
  }
  // Takes over every point of `other`, whose addresses stay valid: a project
  // read into a model of its own is installed without copying its points.
  // All or nothing: a failure leaves both stores as they were.
  void adopt(PointStore&& other);
  // The number of blocks; those adopted later come after them.
  size_t block_count() const { return blocks_.size(); }
  // Frees the blocks from `count` on (the points of an adoption taken back,
  // which nothing refers to any more). Their names stay in the pool until
  // it is released.
  void drop_blocks_from(size_t count) noexcept {
    if (count < blocks_.size()) blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(count), blocks_.end());
  }
  // Where the names of a large import are kept; they live as long as the
  // points do.
  NamePool& names() { return names_; }

 private:
  void add_block();

  // Declared before the points, so that it outlives their names.
  NamePool names_;

  // New points go into the last block while it has room; a block never
  // holds more than the room it was given.
  std::vector<std::unique_ptr<std::vector<Point>>> blocks_;
};

}  // namespace karvel
