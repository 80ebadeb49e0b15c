#pragma once
// Names of new survey points: one more than the largest whole-number name in
// use. Names are compared as digit strings, so no length overflows.
#include <QString>
#include <cstdint>
#include <string>

#include "core/plan_model.h"

namespace karvel {

// The significant digits of a name that counts as a whole number above 0:
// trimmed, an optional ASCII sign and one or more ASCII digits. Empty for
// every other name, and for zero and negative numbers, which never raise the
// next name.
std::string positive_name_digits(const QString& name);

// The decimal digit string one above `digits` ("" counts as 0).
std::string next_digits(const std::string& digits);

// The next free numeric name of a model's points: "1" without a positive
// whole-number name, else the largest plus one, without leading zeros.
// The namer remembers how far it read the list: when every change since was
// an append (`PlanModel::touch_appended`) it reads just the new points;
// after any other change it reads them all again.
class PointNamer {
 public:
  explicit PointNamer(const PlanModel& model) : model_(model) {}

  QString generate_unique_point_name();

 private:
  void bring_up_to_date();

  const PlanModel& model_;
  std::string largest_;  // significant digits, "" for none above 0
  std::size_t read_ = 0;
  std::uint64_t revision_ = 0;
  bool has_read_ = false;
};

}  // namespace karvel
