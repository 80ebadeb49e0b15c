#pragma once
// The seventeen area-symbol kinds. Their kind words form every name of the
// kind: the list `<kind>_areas`, the outline mode, the pickers.
#include <array>

namespace karvel {

enum class AreaKind {
  forest,
  sparse_forest,
  forest_regrowth,
  windfall,
  clearcut,
  grass,
  garden,
  bog,
  tall_grass,
  reed,
  lawn,
  stone,
  gravel,
  boulder,
  talus,
  landslide,
  bush,
};

constexpr int kAreaKindCount = 17;

// In the order the project file writes the area lists.
constexpr std::array<AreaKind, kAreaKindCount> kAreaKindsFileOrder = {
    AreaKind::forest,    AreaKind::sparse_forest, AreaKind::forest_regrowth,
    AreaKind::windfall,  AreaKind::clearcut,      AreaKind::grass,
    AreaKind::garden,    AreaKind::bog,           AreaKind::tall_grass,
    AreaKind::reed,      AreaKind::lawn,          AreaKind::stone,
    AreaKind::gravel,    AreaKind::boulder,       AreaKind::talus,
    AreaKind::landslide, AreaKind::bush};

const char* area_kind_word(AreaKind kind);  // "forest"
const char* area_list_name(AreaKind kind);  // "forest_areas"

enum class ReliefKind { cliff, rock, slope, slope_fortified };
constexpr int kReliefKindCount = 4;
constexpr std::array<ReliefKind, kReliefKindCount> kReliefKinds = {ReliefKind::cliff, ReliefKind::rock,
                                                                   ReliefKind::slope, ReliefKind::slope_fortified};
const char* relief_list_name(ReliefKind kind);  // "cliff_symbols"

}  // namespace karvel
