#include "core/point.h"

#include <algorithm>

#include "core/errors.h"
#include "core/large_buffer.h"
#include "core/numbers.h"

namespace karvel {

double coordinate_from_text(const QString& text) {
  const std::string utf8 = text.toStdString();
  auto value = parse_double(utf8);
  if (!value) throw ValueError("could not convert string to float: '" + utf8 + "'");
  return *value;
}

Point::Point(QString name_, const QString& north_text, const QString& east_text, const QString& height_text,
             QString annotation_)
    : name(std::move(name_)),
      north(coordinate_from_text(north_text)),
      east(coordinate_from_text(east_text)),
      height(coordinate_from_text(height_text)),
      annotation(std::move(annotation_)) {}

size_t PointStore::size() const {
  size_t n = 0;
  for (const auto& block : blocks_) n += block->size();
  return n;
}

std::vector<std::pair<const Point*, size_t>> PointStore::blocks() const {
  std::vector<std::pair<const Point*, size_t>> out;
  out.reserve(blocks_.size());
  for (const auto& block : blocks_)
    if (!block->empty()) out.emplace_back(block->data(), block->size());
  return out;
}

void PointStore::add_block() {
  // Blocks double from a small first one up to a fixed size: little room is
  // left unused in a small project, and a large one needs few blocks.
  constexpr size_t kFirstBlock = 64;
  constexpr size_t kLargestBlock = 16384;
  const size_t points = blocks_.empty() ? 0 : blocks_.back()->capacity();
  auto block = std::make_unique<std::vector<Point>>();
  block->reserve(std::clamp(points * 2, kFirstBlock, kLargestBlock));
  blocks_.push_back(std::move(block));
}

std::vector<Point*> PointStore::take(std::vector<Point>&& points) {
  std::vector<Point*> taken;
  taken.reserve(points.size());
  advise_huge_pages(taken.data(), points.size() * sizeof(Point*));
  if (points.empty()) return taken;
  // The list becomes a block before the last, so that points made later
  // still go into the store's own blocks.
  auto block = std::make_unique<std::vector<Point>>(std::move(points));
  for (Point& p : *block) taken.push_back(&p);
  blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(block));
  return taken;
}

void PointStore::adopt(PointStore&& other) {
  if (&other == this) return;
  // The room first: after it nothing can fail.
  blocks_.reserve(blocks_.size() + other.blocks_.size());
  names_.adopt(std::move(other.names_));
  // The blocks move as they are, so every point keeps its address.
  for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
  other.blocks_.clear();
}

QString point_position_text(const Point& p) {
  return QStringLiteral("point \"%1\" at east %2, north %3, height %4")
      .arg(p.name, QString::fromStdString(format_shortest(p.east)), QString::fromStdString(format_shortest(p.north)),
           QString::fromStdString(format_shortest(p.height)));
}

QString Point::to_text() const {
  return QStringLiteral("%1: N=%2, E=%3, H=%4, Ann=%5")
      .arg(name, QString::fromStdString(format_shortest(north)), QString::fromStdString(format_shortest(east)),
           QString::fromStdString(format_shortest(height)), annotation);
}

}  // namespace karvel
