#pragma once
// The stored forms of the small records that are nothing but named numbers
// (hachure strokes, fortified-slope circles, talus circles, grid nodes): one
// table per record serves both the writer and the reader.
#include <array>

#include "core/records.h"

namespace karvel {

// One stored number of a record: its key in the file and the member it fills.
template <typename Record>
struct StoredNumber {
  const char* key;
  double Record::*member;
};

template <typename Record, std::size_t N>
using StoredNumbers = std::array<StoredNumber<Record>, N>;

inline constexpr StoredNumbers<HachureStroke, 4> kStrokeFields = {
    {{"e1", &HachureStroke::e1}, {"n1", &HachureStroke::n1}, {"e2", &HachureStroke::e2}, {"n2", &HachureStroke::n2}}};
inline constexpr StoredNumbers<FortifiedCircle, 3> kFortifiedCircleFields = {
    {{"e", &FortifiedCircle::e}, {"n", &FortifiedCircle::n}, {"r", &FortifiedCircle::r}}};
inline constexpr StoredNumbers<TalusCircle, 3> kTalusCircleFields = {
    {{"x", &TalusCircle::x}, {"y", &TalusCircle::y}, {"radius", &TalusCircle::radius}}};
inline constexpr StoredNumbers<GridNode, 2> kGridNodeFields = {{{"east", &GridNode::x}, {"north", &GridNode::y}}};

}  // namespace karvel
