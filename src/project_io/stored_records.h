#pragma once
// The stored forms of the small records that are nothing but named numbers
// (hachure strokes, fortified-slope circles, talus circles, grid nodes): one
// table per record serves both the writer and the reader.
#include <array>

#include "core/records.h"

namespace karvel {

template <typename Record>
struct NumberField {
  const char* key;
  double Record::*member;
};

template <typename Record, std::size_t N>
using NumberFields = std::array<NumberField<Record>, N>;

inline constexpr NumberFields<HachureStroke, 4> kStrokeFields = {
    {{"e1", &HachureStroke::e1}, {"n1", &HachureStroke::n1}, {"e2", &HachureStroke::e2}, {"n2", &HachureStroke::n2}}};
inline constexpr NumberFields<FortifiedCircle, 3> kFortifiedCircleFields = {
    {{"e", &FortifiedCircle::e}, {"n", &FortifiedCircle::n}, {"r", &FortifiedCircle::r}}};
inline constexpr NumberFields<TalusCircle, 3> kTalusCircleFields = {
    {{"x", &TalusCircle::x}, {"y", &TalusCircle::y}, {"radius", &TalusCircle::radius}}};
inline constexpr NumberFields<GridNode, 2> kGridNodeFields = {{{"east", &GridNode::x}, {"north", &GridNode::y}}};

}  // namespace karvel
