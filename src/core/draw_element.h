#pragma once
// A drawing or annotation element. `data` keeps its keys in insertion order,
// so what is read is written back in the same order; a coordinate pair is a
// two-element array (east, north).
#include <QString>

#include "core/json_text.h"

namespace karvel {

struct DrawElement {
  QString element_type;
  Json data = Json::object();
  QString layer = QStringLiteral("Draw");
  bool draw = true;  // writers skip an element whose flag is false

  DrawElement() = default;
  DrawElement(QString type, Json data_, QString layer_ = QStringLiteral("Draw"))
      : element_type(std::move(type)), data(std::move(data_)), layer(std::move(layer_)) {}

  // {element_type, data, layer, draw}
  Json to_dict() const;
  // Rebuilds an element from its stored map: a missing type reads as "line",
  // a missing layer as "Draw", a missing data as an empty map; `draw` is not
  // read (every element comes back drawable). Throws ValueError when the map
  // or its data is not a map.
  static DrawElement from_dict(const Json& stored);
};

}  // namespace karvel
