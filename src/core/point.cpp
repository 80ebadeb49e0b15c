#include "core/point.h"

#include "core/errors.h"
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
  size_t n = storage_.size();
  for (const auto& chunk : adopted_) n += chunk->size();
  return n;
}

void PointStore::adopt(PointStore&& other) {
  if (&other == this) return;
  // swap keeps every element where it is; a move might not promise that.
  auto chunk = std::make_unique<std::deque<Point>>();
  chunk->swap(other.storage_);
  adopted_.push_back(std::move(chunk));
  for (auto& c : other.adopted_) adopted_.push_back(std::move(c));
  other.adopted_.clear();
}

QString Point::to_text() const {
  return QStringLiteral("%1: N=%2, E=%3, H=%4, Ann=%5")
      .arg(name, QString::fromStdString(format_shortest(north)), QString::fromStdString(format_shortest(east)),
           QString::fromStdString(format_shortest(height)), annotation);
}

}  // namespace karvel
