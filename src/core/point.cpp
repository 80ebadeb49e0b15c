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

QString Point::to_text() const {
  return QStringLiteral("%1: N=%2, E=%3, H=%4, Ann=%5")
      .arg(name, QString::fromStdString(format_shortest(north)), QString::fromStdString(format_shortest(east)),
           QString::fromStdString(format_shortest(height)), annotation);
}

}  // namespace karvel
