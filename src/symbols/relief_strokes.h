#pragma once
// The hachure strokes (and the fortified slope's dots) of the four relief
// symbols, computed once from the picked edges, in world metres. Edges are
// plain (east, north) coordinates in the order picked; `k` is the scale
// factor (PlanModel::scale_factor()).
#include <cstddef>
#include <optional>
#include <vector>

#include "core/records.h"

namespace karvel {

// Sample spacing along the upper edge at 1:1000, metres (scaled by k).
constexpr double kReliefSpacing = 2.0;
// Gap below which an odd slope stroke is long and its dot close; absolute
// metres, not scaled.
constexpr double kSlopeGapThreshold = 2.0;
// Dot offset past an odd stroke's end when the gap is not below the
// threshold; absolute metres.
constexpr double kFortifiedLongOffset = 0.5;
// Dot radius at 1:1000, metres (scaled by k).
constexpr double kFortifiedRadius = 0.1;
// Fraction of the way to its lower-edge position a rock stroke covers.
constexpr double kRockStrokeFraction = 0.15;
// Fraction of the way to its target a cliff stroke covers.
constexpr double kCliffStrokeFactor = 0.75;
// How far the cliff targets lean from even spacing toward the normal hit.
constexpr double kCliffFanStrength = 0.8;

struct ReliefMarks {
  std::vector<HachureStroke> strokes;
  std::vector<FortifiedCircle> circles;
};

// Samples every `spacing` metres of path length from the edge's first point;
// the distance still to go carries over between segments, and a sample is
// placed while the rest of a segment is at least that distance less 1e-9 m.
std::vector<Vec2> sample_upper_edge(const std::vector<Vec2>& edge, double spacing);

// `count` positions spread evenly by path length over the edge, its end
// points first and last. `guarded` (the slope kinds) passes over segments of
// at most 1e-12 m, gives `count` copies of the first point for an edge of at
// most 1e-12 m and pads or cuts the result to `count`. Unguarded, an edge of
// zero length has no positions: nullopt.
std::optional<std::vector<Vec2>> even_edge_positions(const std::vector<Vec2>& edge, std::size_t count, bool guarded);

// Every result below is nullopt when no symbol is to be made; no result
// holds a coordinate that is not finite.

// Unfortified (`fortified` false) or fortified slope.
std::optional<ReliefMarks> slope_marks(const std::vector<Vec2>& upper, const std::vector<Vec2>& lower, double k,
                                       bool fortified);
// Rock: nullopt when the upper edge is shorter than the spacing or the
// lower edge has no length.
std::optional<ReliefMarks> rock_marks(const std::vector<Vec2>& upper, const std::vector<Vec2>& lower, double k);
// Cliff: no strokes when the upper edge is shorter than the spacing;
// nullopt when otherwise the lower edge has no length.
std::optional<ReliefMarks> cliff_marks(const std::vector<Vec2>& upper, const std::vector<Vec2>& lower, double k);

}  // namespace karvel
