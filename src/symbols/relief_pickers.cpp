/*
 * Finds which relief symbol of one kind a click lands on, in screen pixels. relief_pick_rule gives
 * each kind its band test, dot use and tolerance. pick_relief walks the list with
 * relief_band_contains and relief_symbol_distance. Both project edge points, stroke ends and dot
 * centres through the PickView. relief_edge_box gives the world box of all edge points.
 */
#include "symbols/relief_pickers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "symbols/outline_parity.h"
#include "symbols/relief_segment_index.h"

namespace karvel {

ReliefPickRule relief_pick_rule(ReliefKind kind) {
  switch (kind) {
    case ReliefKind::cliff:
      // Cliff: no band test and 30 px. The rock skips dots and allows 48 px. The slopes below, and
      // any value outside the enumerators, take band, dots and 64 px.
      return {false, true, 30.0, true};
    case ReliefKind::rock:
      return {true, false, 48.0, false};
    case ReliefKind::slope:
    case ReliefKind::slope_fortified:
      break;
  }
  return {true, true, 64.0, true};
}

std::optional<ReliefEdgeBox> relief_edge_box(const std::vector<ReliefSymbol>& symbols) {
  std::optional<ReliefEdgeBox> box;
  const auto take = [&box](const std::vector<Point*>& edge) {
    for (const Point* p : edge) {
      // Non-finite positions are skipped; the first finite one seeds the box, and the rest widen
      // it.
      if (!std::isfinite(p->east) || !std::isfinite(p->north)) continue;
      if (!box) {
        box = ReliefEdgeBox{p->east, p->east, p->north, p->north};
        continue;
      }
      box->min_east = std::min(box->min_east, p->east);
      box->max_east = std::max(box->max_east, p->east);
      box->min_north = std::min(box->min_north, p->north);
      box->max_north = std::max(box->max_north, p->north);
    }
  };
  for (const ReliefSymbol& s : symbols) {
    take(s.upper);
    take(s.lower);
  }
  return box;
}

namespace {

Vec2 screen_of(const Point* p, const PickView& view) {
  return view.to_screen({p->east, p->north});
}

// The nearest of the edge's segments; a single point has none.
double edge_distance(const std::vector<Point*>& edge, const PickView& view, Vec2 click) {
  double best = std::numeric_limits<double>::infinity();
  if (edge.size() < 2) return best;
  Vec2 a = screen_of(edge.front(), view);
  for (std::size_t j = 1; j < edge.size(); ++j) {
    const Vec2 b = screen_of(edge[j], view);
    best = std::min(best, distance_to_segment(click, a, b));
    a = b;
  }
  return best;
}

}  // namespace

double relief_symbol_distance(const ReliefSymbol& symbol, bool circles, const PickView& view, Vec2 click) {
  // std::min keeps the kept value when a NaN comes second, so a position that
  // is not a number never wins.
  double best = std::min(edge_distance(symbol.upper, view, click), edge_distance(symbol.lower, view, click));
  for (const HachureStroke& s : symbol.strokes)
    best = std::min(best, distance_to_segment(click, view.to_screen({s.e1, s.n1}), view.to_screen({s.e2, s.n2})));
  if (circles) {
    for (const FortifiedCircle& c : symbol.circles) {
      if (!std::isfinite(c.e) || !std::isfinite(c.n) || !std::isfinite(c.r)) continue;
      const Vec2 centre = view.to_screen({c.e, c.n});
      // The radius is scaled by view.scale into pixels, like the projected positions.
      const double radius = c.r * view.scale;
      const double d = std::hypot(click.x - centre.x, click.y - centre.y);
      // A click inside the disc counts as distance 0; outside it, the distance is the gap to the
      // rim. For example, a click 10 px from the centre of a 4 px disc gives 6.
      best = std::min(best, d <= radius ? 0.0 : d - radius);
    }
  }
  return best;
}

bool relief_band_contains(const ReliefSymbol& symbol, const PickView& view, Vec2 click) {
  if (symbol.upper.size() < 2 || symbol.lower.size() < 2) return false;
  std::vector<Vec2> band;
  band.reserve(symbol.upper.size() + symbol.lower.size());
  for (const Point* p : symbol.upper) band.push_back(screen_of(p, view));
  // The lower edge is added backwards, so the outline runs along the upper edge and back along the
  // lower, joining end to end.
  for (auto it = symbol.lower.rbegin(); it != symbol.lower.rend(); ++it) band.push_back(screen_of(*it, view));
  return outline_contains(band, click);
}

std::optional<std::size_t> pick_relief(const std::vector<ReliefSymbol>& symbols, const ReliefPickRule& rule,
                                       const PickView& view, Vec2 click) {
  double best = std::numeric_limits<double>::infinity();
  std::optional<std::size_t> nearest;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    // A band hit returns at once, even over an earlier symbol that is nearer by distance.
    if (rule.band && relief_band_contains(symbols[i], view, click)) return i;
    const double d = relief_symbol_distance(symbols[i], rule.circles, view, click);
    // Only a strictly nearer symbol replaces the kept one: the earlier wins ties.
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  // The nearest symbol must still lie within tolerance: a slope 70 px away is not picked against
  // 64 px.
  if (nearest && best <= rule.tolerance_px) return nearest;
  return std::nullopt;
}

}  // namespace karvel
