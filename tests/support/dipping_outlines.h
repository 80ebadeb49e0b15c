#pragma once
// Outlines that overlap a 10 m square [0, 10] x [0, 10] by less than the
// smallest area an overlap region counts, as one fence surveyed twice
// leaves them: for the overlap repair after a build and after a merge.
#include <vector>

#include "core/records.h"

namespace karvel::testing {

struct DippingOutline {
  const char* name;
  Polyline ring;            // the other outline
  std::vector<Vec2> inner;  // its survey points inside it
  Vec2 origin;              // where both lie: every position is moved by it
};

// The square's points inside it.
inline std::vector<Vec2> square_inner_points() {
  return {{2.0, 2.5}, {7.5, 3.0}, {5.0, 6.0}, {2.5, 8.0}, {8.0, 8.5}};
}

inline Polyline the_square() {
  return {{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}};
}

// A side dipping a millimetre into the square at one point, a corner two
// millimetres inside its corner (the merge takes a point within one as the
// same), sides along its side a micrometre over it; and the dipping side at
// survey coordinates.
inline std::vector<DippingOutline> dipping_outlines() {
  const Polyline dipping_side{{-2.0, 10.0}, {4.95, 10.0}, {5.0, 9.999}, {5.05, 10.0},
                              {12.0, 10.0}, {12.0, 20.0}, {-2.0, 20.0}};
  const std::vector<Vec2> above{{1.0, 12.0}, {5.0, 15.0}, {9.0, 13.0}, {3.0, 18.5}};
  return {
      {"a side dipping 1 mm into the square", dipping_side, above, {}},
      {"a corner 2 mm inside the square's corner",
       {{9.998, 9.998}, {20.0, 9.998}, {20.0, 20.0}, {9.998, 20.0}},
       {{12.0, 12.0}, {15.0, 17.0}, {18.0, 11.0}},
       {}},
      {"sides along sides 1 um over each other",
       {{10.0 - 1e-6, -3.0}, {20.0, -3.0}, {20.0, 13.0}, {10.0 - 1e-6, 13.0}},
       {{12.0, 2.0}, {15.0, 7.0}, {18.0, 4.0}, {11.0, 8.5}},
       {}},
      {"the dipping side at E 512,345.678 / N 6,123,456.789", dipping_side, above, {512345.678, 6123456.789}},
  };
}

}  // namespace karvel::testing
