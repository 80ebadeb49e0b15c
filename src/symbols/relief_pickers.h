#pragma once
// Which relief symbol of one kind lies under a click, measured in screen
// pixels. A symbol whose band (the upper edge, then the lower edge back,
// closed) holds the click wins at once, the first such in list order; else
// the symbol nearest to the click by its edges, strokes and dots, when that
// distance is within the kind's tolerance (the earlier symbol on ties). The
// cliff has no band test: its two edges may lie far apart, and a click
// between them should not take the whole cliff.
#include <optional>
#include <vector>

#include "cad_tools/element_records.h"
#include "core/area_kinds.h"
#include "core/records.h"

namespace karvel {

struct ReliefPickRule {
  bool band = false;     // a band that holds the click wins at once
  bool circles = false;  // the dots count as part of the symbol
  double tolerance_px = 0.0;
  // Without survey points the view may be fitted to the kind's own edges
  // (cliffs and slopes); the rock is then never picked.
  bool fits_own_edges = false;
};

ReliefPickRule relief_pick_rule(ReliefKind kind);

// The box of every finite position of the upper and lower edges of all
// symbols; none when there is no such position.
struct ReliefEdgeBox {
  double min_east, max_east, min_north, max_north;
};
std::optional<ReliefEdgeBox> relief_edge_box(const std::vector<ReliefSymbol>& symbols);

// The pixel distance from `click` to the symbol's edges, strokes and (with
// `circles`) dots; infinity when it has none of them.
double relief_symbol_distance(const ReliefSymbol& symbol, bool circles, const PickView& view, Vec2 click);

// Whether the symbol's band holds the click; a symbol with fewer than two
// points on either edge has no band.
bool relief_band_contains(const ReliefSymbol& symbol, const PickView& view, Vec2 click);

// The place in `symbols` of the picked symbol, or none.
std::optional<std::size_t> pick_relief(const std::vector<ReliefSymbol>& symbols, const ReliefPickRule& rule,
                                       const PickView& view, Vec2 click);

}  // namespace karvel
