#include "core/draw_element.h"

#include "core/errors.h"

namespace karvel {

Json DrawElement::to_dict() const {
  Json out = Json::object();
  out["element_type"] = element_type.toStdString();
  out["data"] = data;
  out["layer"] = layer.toStdString();
  out["draw"] = draw;
  return out;
}

DrawElement DrawElement::from_dict(const Json& stored) {
  if (!stored.is_object()) throw ValueError("stored element is not a map");
  DrawElement e;
  const auto type_it = stored.find("element_type");
  e.element_type = type_it != stored.end() && type_it->is_string() ? QString::fromStdString(type_it->get<std::string>())
                                                                   : QStringLiteral("line");
  const auto layer_it = stored.find("layer");
  e.layer = layer_it != stored.end() && layer_it->is_string() ? QString::fromStdString(layer_it->get<std::string>())
                                                              : QStringLiteral("Draw");
  const auto data_it = stored.find("data");
  if (data_it == stored.end()) {
    e.data = Json::object();
  } else {
    if (!data_it->is_object()) throw ValueError("stored element data is not a map");
    // Pairs are stored as two-element arrays and stay arrays here, so every
    // restoration rule (pairs, point lists, hatching ends) keeps the value as
    // stored.
    e.data = *data_it;
  }
  e.draw = true;
  return e;
}

}  // namespace karvel
