/*
 * Maps each area kind and relief kind to the fixed ASCII names other code uses for it: the kind
 * word and its list name, and the relief symbol list name. Each area list name is the kind word
 * followed by _areas. Both area switches must keep that pairing when a kind is added or renamed.
 */
#include "core/area_kinds.h"

namespace karvel {

const char* area_kind_word(AreaKind kind) {
  // Every enumerator has its own case and there is no default, so a kind left out of the switch
  // falls through to the empty string at the end.
  switch (kind) {
    case AreaKind::forest:
      return "forest";
    case AreaKind::sparse_forest:
      return "sparse_forest";
    case AreaKind::forest_regrowth:
      return "forest_regrowth";
    case AreaKind::windfall:
      return "windfall";
    case AreaKind::clearcut:
      return "clearcut";
    case AreaKind::grass:
      return "grass";
    case AreaKind::garden:
      return "garden";
    case AreaKind::bog:
      return "bog";
    case AreaKind::tall_grass:
      return "tall_grass";
    case AreaKind::reed:
      return "reed";
    case AreaKind::lawn:
      return "lawn";
    case AreaKind::stone:
      return "stone";
    case AreaKind::gravel:
      return "gravel";
    case AreaKind::boulder:
      return "boulder";
    case AreaKind::talus:
      return "talus";
    case AreaKind::landslide:
      return "landslide";
    case AreaKind::bush:
      return "bush";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to AreaKind.
  return "";
}

// Uses the same kind order as area_kind_word, and each result is that word plus _areas.
const char* area_list_name(AreaKind kind) {
  switch (kind) {
    case AreaKind::forest:
      return "forest_areas";
    case AreaKind::sparse_forest:
      return "sparse_forest_areas";
    case AreaKind::forest_regrowth:
      return "forest_regrowth_areas";
    case AreaKind::windfall:
      return "windfall_areas";
    case AreaKind::clearcut:
      return "clearcut_areas";
    case AreaKind::grass:
      return "grass_areas";
    case AreaKind::garden:
      return "garden_areas";
    case AreaKind::bog:
      return "bog_areas";
    case AreaKind::tall_grass:
      return "tall_grass_areas";
    case AreaKind::reed:
      return "reed_areas";
    case AreaKind::lawn:
      return "lawn_areas";
    case AreaKind::stone:
      return "stone_areas";
    case AreaKind::gravel:
      return "gravel_areas";
    case AreaKind::boulder:
      return "boulder_areas";
    case AreaKind::talus:
      return "talus_areas";
    case AreaKind::landslide:
      return "landslide_areas";
    case AreaKind::bush:
      return "bush_areas";
  }
  return "";
}

// The relief names all end in _symbols; a value outside the enumerators gives the empty string.
const char* relief_list_name(ReliefKind kind) {
  switch (kind) {
    case ReliefKind::cliff:
      return "cliff_symbols";
    case ReliefKind::rock:
      return "rock_symbols";
    case ReliefKind::slope:
      return "slope_symbols";
    case ReliefKind::slope_fortified:
      return "slope_fortified_symbols";
  }
  return "";
}

}  // namespace karvel
