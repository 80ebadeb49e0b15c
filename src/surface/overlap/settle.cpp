// Settling one region: the triangles kept where its ring crosses the TIN,
// the ring's sides, and the region's settled result.
#include <QStringList>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/contours_where_changed.h"
#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "core/large_buffer.h"
#include "core/numbers.h"
#include "core/run_shares.h"
#include "core/seeded_hash.h"
#include "geometry/geos_scope.h"
#include "geometry/geos_tasks.h"
#include "surface/constrained_triangulation.h"
#include "surface/exact_orientation.h"
#include "surface/overlap/grids.h"
#include "surface/overlap/plane.h"
#include "surface/overlap/repair.h"
#include "surface/overlap/threads.h"
#include "surface/qhull_delaunay.h"

namespace karvel {
namespace overlap_detail {

// Where a side of one ring crosses a side of another at no survey point,
// the ground inside both right at the crossing is covered only by a
// triangle that stands on one of the two sides: the crossing is no corner
// any triangle can have. Each survey's TIN had one there; a remake holds
// neither side when each lies mostly within the other ring. Of the
// triangles taken out (`removed`) that stand on a ring side another ring's
// side crosses, one for each crossing stays, in their order: the triangle
// itself or, where it holds points of the region off its corners, its
// piece on that side once split at them. It must lie over no triangle
// staying nor one kept before, and leave the crossing side's end beyond it
// a corner to be: not when that end's other side crosses it too, so that
// every triangle there would reach over it. Returns each kept triangle or
// piece with its position in `removed`.
std::vector<std::pair<size_t, IndexTriple>> OverlapRepair::kept_at_crossings(
    const std::vector<IndexTriple>& removed, const std::vector<IndexTriple>& staying,
    const std::vector<size_t>& region_points) const {
  std::vector<std::pair<size_t, IndexTriple>> kept;
  const auto usable = [&](size_t i) {
    return i < coords_.size() && std::isfinite(coords_[i].x) && std::isfinite(coords_[i].y);
  };
  // The rings' sides at the corners of the triangles taken out and at the
  // region's points.
  std::vector<std::pair<size_t, size_t>> ring;
  const auto sides_at = [&](size_t i) {
    if (!usable(i)) return;
    for (size_t k = ring_first_[i]; k < ring_first_[i + 1]; ++k)
      if (usable(ring_neighbours_[k])) ring.push_back(std::minmax(i, ring_neighbours_[k]));
  };
  for (const IndexTriple& t : removed)
    for (size_t i : t) sides_at(i);
  for (size_t i : region_points) sides_at(i);
  std::sort(ring.begin(), ring.end());
  ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
  if (ring.empty()) return kept;
  std::vector<Box> boxes(ring.size());
  for (size_t k = 0; k < ring.size(); ++k) {
    boxes[k].add(coords_[ring[k].first]);
    boxes[k].add(coords_[ring[k].second]);
  }
  const TriangleCells ring_cells(boxes, std::vector<char>(ring.size(), 1));
  const auto same = [&](size_t i, size_t j) { return coords_[i].x == coords_[j].x && coords_[i].y == coords_[j].y; };
  const auto ring_side = [&](size_t u, size_t v) {
    for (size_t k = ring_first_[u]; k < ring_first_[u + 1]; ++k)
      if (same(ring_neighbours_[k], v)) return true;
    return false;
  };
  const auto crossing = [](const Vec2& a, const Vec2& b, const Vec2& p, const Vec2& q) {
    return orientation(a, b, p) * orientation(a, b, q) < 0 && orientation(p, q, a) * orientation(p, q, b) < 0;
  };
  // A crossing by the positions of the two sides' ends.
  using Side = std::array<double, 4>;
  using Crossing = std::pair<Side, Side>;
  const auto side_of = [&](size_t i, size_t j) {
    Side a{coords_[i].x, coords_[i].y, coords_[j].x, coords_[j].y};
    if (std::make_pair(a[2], a[3]) < std::make_pair(a[0], a[1])) a = {a[2], a[3], a[0], a[1]};
    return a;
  };
  std::set<Crossing> covered;
  std::vector<Crossing> crossings;
  std::vector<Corners> kept_corners;
  std::vector<Box> point_boxes(region_points.size());
  for (size_t n = 0; n < region_points.size(); ++n)
    if (usable(region_points[n])) point_boxes[n].add(coords_[region_points[n]]);
  std::unique_ptr<TriangleCells> point_cells, staying_cells;
  std::vector<size_t> held, far_ends, across;
  SplitTree split;
  // Each candidate is checked against every triangle kept before it, so a
  // region keeps a bounded number: rings that cross each other thousands
  // of times in one region must not make this grow with their square.
  size_t tried = 0;
  for (size_t k = 0; k < removed.size() && kept.size() < kMostKeptAtCrossings && tried < kMostTriedAtCrossings; ++k) {
    const IndexTriple& t = removed[k];
    if (!usable(t[0]) || !usable(t[1]) || !usable(t[2])) continue;
    const Corners c = corners(t);
    if (orientation(c[0], c[1], c[2]) == 0) continue;
    for (size_t e = 0; e < 3; ++e) {
      const size_t u = t[e], v = t[(e + 1) % 3];
      if (!ring_side(u, v)) continue;
      // The other ring's sides that cross this one.
      across.clear();
      Box box;
      box.add(coords_[u]);
      box.add(coords_[v]);
      ring_cells.visit(box, 0.0, [&](size_t s) {
        if (crossing(coords_[u], coords_[v], coords_[ring[s].first], coords_[ring[s].second])) across.push_back(s);
      });
      crossings.clear();
      for (size_t s : across) {
        const Side x = side_of(u, v), y = side_of(ring[s].first, ring[s].second);
        crossings.push_back(x < y ? Crossing{x, y} : Crossing{y, x});
      }
      bool needed = false;
      for (const Crossing& x : crossings)
        if (!covered.count(x)) needed = true;
      if (!needed || across.size() > kMostCrossingsOfASide) continue;
      if (tried++ == kMostTriedAtCrossings) break;
      if (!staying_cells) {
        staying_cells = std::make_unique<TriangleCells>(staying, coords_);
        point_cells = std::make_unique<TriangleCells>(point_boxes, std::vector<char>(point_boxes.size(), 1));
      }
      held.clear();
      point_cells->visit(box_of_corners(c), 0.0, [&](size_t j) {
        if (usable(region_points[j]) && holds_off_corner(c, coords_[region_points[j]]))
          held.push_back(region_points[j]);
      });
      IndexTriple piece = t;
      if (!held.empty()) {
        split.reset(t);
        for (size_t i : held) split.split_at(i, coords_);
        piece = {kNoIndex, kNoIndex, kNoIndex};
        split.each_piece([&](const IndexTriple& p) {
          for (size_t f = 0; f < 3; ++f)
            if (std::minmax(p[f], p[(f + 1) % 3]) == std::minmax(u, v)) piece = p;
        });
        if (piece[0] == kNoIndex) continue;
      }
      const Corners pc = corners(piece);
      const size_t apex = piece[0] != u && piece[0] != v   ? piece[0]
                          : piece[1] != u && piece[1] != v ? piece[1]
                                                           : piece[2];
      bool clear = true;
      // The crossing sides' ends on the far side of the piece: each must
      // keep a ring side that crosses no piece kept, or every triangle on
      // it would reach over one.
      const size_t far_before = far_ends.size();
      for (size_t s : across) {
        const auto [p, q] = ring[s];
        far_ends.push_back(
            orientation(coords_[u], coords_[v], coords_[p]) == orientation(coords_[u], coords_[v], coords_[apex]) ? q
                                                                                                                  : p);
      }
      kept_corners.push_back(pc);
      for (size_t w : far_ends) {
        bool open = false;
        for (size_t n = ring_first_[w]; n < ring_first_[w + 1] && !open; ++n) {
          const size_t x = ring_neighbours_[n];
          if (!usable(x)) continue;
          bool cut = false;
          for (const Corners& o : kept_corners)
            for (size_t f = 0; f < 3 && !cut; ++f)
              if (crossing(o[f], o[(f + 1) % 3], coords_[w], coords_[x])) cut = true;
          if (!cut) open = true;
        }
        if (!open) clear = false;
      }
      kept_corners.pop_back();
      staying_cells->visit(box_of_corners(pc), 0.0, [&](size_t j) {
        if (clear && interiors_overlap(pc, corners(staying[j]))) clear = false;
      });
      for (const Corners& o : kept_corners)
        if (clear && interiors_overlap(pc, o)) clear = false;
      if (!clear) {
        far_ends.resize(far_before);
        continue;
      }
      kept.emplace_back(k, piece);
      kept_corners.push_back(pc);
      covered.insert(crossings.begin(), crossings.end());
    }
  }
  return kept;
}

// The rings' sides between the vertices (numbered in `number_of`, each
// standing for the point `point_of` gives), added to `segments` (ascending,
// each once) so that a remake keeps them as
// edges and so the triangles that stand on them, however thin: the sides
// on the outline of the boundaries' ground, not those within another
// boundary. Of sides that cross, only the first is held (a side crossing a
// staying triangle's side is left free): held both, their crossing would
// take a vertex that no survey point gives.
void OverlapRepair::add_ring_sides(const std::vector<Vec2>& vertices, const std::vector<size_t>& point_of,
                                   const PositionNumbers& number_of, std::vector<VertexPair>& segments) {
  std::vector<VertexPair> ring;
  for (size_t n = 0; n < point_of.size(); ++n) {
    const size_t i = point_of[n];
    for (size_t k = ring_first_[i]; k < ring_first_[i + 1]; ++k) {
      const Vec2& q = coords_[ring_neighbours_[k]];
      const auto m = number_of.find({q.x, q.y});
      const int a = static_cast<int>(n);
      if (m != number_of.end() && m->second != a) ring.push_back({std::min(a, m->second), std::max(a, m->second)});
    }
  }
  std::sort(ring.begin(), ring.end());
  ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
  if (ring.empty()) return;
  const std::vector<Vec2>& at = vertices;
  std::vector<VertexPair> all = segments;
  const size_t held = all.size();
  for (const VertexPair& r : ring) {
    if (std::binary_search(segments.begin(), segments.end(), r)) continue;
    // A side within another boundary's ground is no edge of the surface:
    // just off its middle, on one hand or the other, lies no boundary.
    const Vec2& a = at[static_cast<size_t>(r.first)];
    const Vec2& b = at[static_cast<size_t>(r.second)];
    const Vec2 middle{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    const Vec2 off{-(b.y - a.y) * kSideProbe, (b.x - a.x) * kSideProbe};
    if (outside_every_boundary({middle.x + off.x, middle.y + off.y}) ||
        outside_every_boundary({middle.x - off.x, middle.y - off.y}))
      all.push_back(r);
  }
  std::vector<Box> boxes(all.size());
  for (size_t k = 0; k < all.size(); ++k) {
    boxes[k].add(at[static_cast<size_t>(all[k].first)]);
    boxes[k].add(at[static_cast<size_t>(all[k].second)]);
  }
  const TriangleCells cells(boxes, std::vector<char>(all.size(), 1));
  const auto cross = [&](const VertexPair& s, const VertexPair& t) {
    const Vec2 &a = at[static_cast<size_t>(s.first)], &b = at[static_cast<size_t>(s.second)];
    const Vec2 &c = at[static_cast<size_t>(t.first)], &d = at[static_cast<size_t>(t.second)];
    return orientation(a, b, c) * orientation(a, b, d) < 0 && orientation(c, d, a) * orientation(c, d, b) < 0;
  };
  // In their order, each side held unless it crosses one held already: of
  // two sides that cross, one stays held.
  std::vector<char> holding(all.size(), 0);
  std::fill(holding.begin(), holding.begin() + static_cast<std::ptrdiff_t>(held), 1);
  for (size_t k = held; k < all.size(); ++k) {
    bool free = false;
    cells.visit(boxes[k], 0.0, [&](size_t other) {
      if (!free && holding[other] && cross(all[k], all[other])) free = true;
    });
    if (free) continue;
    holding[k] = 1;
    segments.push_back(all[k]);
  }
  std::sort(segments.begin(), segments.end());
}

// Whether the point lies outside every boundary, on none's outline.
bool OverlapRepair::outside_every_boundary(const Vec2& p) {
  thread_local std::vector<size_t> near;
  Box at;
  at.add(p);
  boundary_cells_->collect(at, 0.0, near);
  for (size_t k : near) boundary_at(k);  // each made before the lock below
  const std::lock_guard<std::mutex> lock(boundary_mutex_);
  const GeosScope::Geom point = geos_.hold(GEOSGeom_createPointFromXY_r(geos_.h(), p.x, p.y));
  if (!point) return false;
  for (size_t k : near) {
    const Boundary& b = boundaries_[k];
    if (b.prepared && GEOSPreparedIntersects_r(geos_.h(), b.prepared, point.get()) != 0) return false;
  }
  return true;
}

// Refills the region and keeps the refill where it is sound, else remakes
// it, reading the TIN as the regions applied so far left it and changing
// nothing. What escapes is handed back in `error`.
OverlapRepair::Settled OverlapRepair::settle_region(size_t ri, Scratch& scratch, const GeosScope& geos) {
  Settled out;
  try {
    if (refill_errors_[ri]) std::rethrow_exception(refill_errors_[ri]);
    Region& r = regions_[ri];
    const std::vector<IndexTriple>& removed = removed_by_region_[ri];
    Box grown = r.box;
    grown.min_x -= r.growth;
    grown.min_y -= r.growth;
    grown.max_x += r.growth;
    grown.max_y += r.growth;
    // What it reads: whether the refill's triangles are in the TIN already
    // (a refill of every point offers only triangles in the region), and
    // the triangles near the boxes below.
    out.reads.add_box(grown);
    if (refilled_[ri]) {
      const LocalRefill& local = local_refills_[ri];
      const std::vector<size_t>& points = region_points_[ri];
      for (size_t n = 0; n < local.simplices.size(); ++n)
        if (local.inside[n])
          for (int k : local.simplices[n]) out.reads.add(coords_[points[static_cast<size_t>(k)]]);
      refill(r, points, local, geos, out);
    }
    if (removed.empty() && out.triangles.empty()) return out;
    // The TIN near the region: the triangles whose boxes meet the region's
    // or one of its removed or refilled triangles'.
    std::vector<Box> boxes{grown};
    for (const IndexTriple& t : removed)
      if (finite(t)) boxes.push_back(box_of_triple(t));
    for (const IndexTriple& t : out.triangles)
      if (finite(t)) boxes.push_back(box_of_triple(t));
    for (const Box& box : boxes) out.reads.add_box(box);
    const std::vector<Near> near = near_triangles(boxes, scratch);
    if (!refill_is_sound(out.triangles, removed, near, region_points_[ri])) {
      // A refill that cannot be made sound gives way to none at all, and
      // either way the old triangles keep the ground the result leaves
      // where they lie over nothing of it.
      const auto remake = [&](Settled out, bool at_crossings) {
        if (!make_sound(removed, near, region_points_[ri], at_crossings, out)) out.triangles.clear();
        const std::vector<Near> taken_near = out.dropped;
        Settled old_first = out;
        keep_old_ground(ri, near, out);
        // Where two rings cross, a remake may hold one survey's side and
        // leave the other's thin triangles bare beyond it, or a corner of a
        // triangle taken out a corner of nothing. The old triangles
        // themselves, each kept where it lies over nothing kept before it
        // (in the TIN's order: after a merge the open project's first; or
        // the other way round) and split at the points they hold, may do
        // better: the one of the three that leaves fewer corners alone, then
        // less ground bare, wins. Each way of keeping the old triangles
        // costs as much again as the remake, and over a large region (where
        // the crossings are a small part of it) it leaves more bare, so only
        // smaller regions try them. Only they, and a remake that kept
        // triangles at crossings (for the points left beside them), need
        // the remake's leftover.
        std::vector<Vec2> alone_at;
        const bool may_try = out.remade && removed.size() <= kOldFirstMostRemoved;
        Leftover left =
            may_try || !out.at_crossings.empty() ? leftover(ri, near, taken_near, out, &alone_at) : Leftover{};
        if (may_try && (left.alone > 0 || left.bare > kMinOverlapArea)) {
          old_first.triangles = old_first.at_crossings;
          Settled newest_first = old_first;
          keep_old_ground(ri, near, old_first);
          keep_old_ground(ri, near, newest_first, true);
          std::vector<Vec2> alone2, alone3;
          const Leftover l2 = leftover(ri, near, taken_near, old_first, &alone2),
                         l3 = leftover(ri, near, taken_near, newest_first, &alone3);
          // Whichever is taken, what all three read decides whether it is
          // settled again.
          Box reads = out.reads;
          reads.add_box(old_first.reads);
          reads.add_box(newest_first.reads);
          if (l3 < l2 && l3 < left) {
            out = std::move(newest_first);
            left = l3;
            alone_at = std::move(alone3);
          } else if (l2 < left) {
            out = std::move(old_first);
            left = l2;
            alone_at = std::move(alone2);
          }
          out.reads = reads;
        }
        return std::make_pair(std::move(out), std::move(alone_at));
      };
      // The triangles kept at ring crossings may leave a point in a ring
      // beside them a corner of nothing; then the remake without them is
      // taken where it leaves fewer such points. Like the old triangles'
      // alternatives, this is for smaller regions: over a large one the
      // leftover it needs costs more than the whole remake.
      auto [made, alone] = remake(out, removed.size() <= kOldFirstMostRemoved);
      std::vector<Box> kept_boxes;
      for (const IndexTriple& t : made.at_crossings) {
        kept_boxes.push_back(box_of_triple(t));
        Box& box = kept_boxes.back();
        const double size = std::max(box.max_x - box.min_x, box.max_y - box.min_y);
        box.add({box.min_x - size, box.min_y - size});
        box.add({box.max_x + size, box.max_y + size});
      }
      const auto beside_kept = [&](const std::vector<Vec2>& points) {
        size_t count = 0;
        for (const Vec2& p : points)
          if (std::any_of(kept_boxes.begin(), kept_boxes.end(), [&](const Box& b) { return b.contains(p, 0.0); }) &&
              !outside_every_boundary(p))
            ++count;
        return count;
      };
      const size_t beside = beside_kept(alone);
      if (beside > 0) {
        auto [plain, plain_alone] = remake(out, false);
        made.reads.add_box(plain.reads);
        if (beside_kept(plain_alone) < beside) {
          plain.reads = made.reads;
          made = std::move(plain);
        }
      }
      out = std::move(made);
    }
    out.stored.reserve(out.triangles.size());
    out.boxes.reserve(out.triangles.size());
    for (const IndexTriple& t : out.triangles) {
      // A refilled triangle by the first position of each point's object,
      // as `indices_of` reads it back.
      out.stored.push_back(
          out.remade ? t : IndexTriple{first_position_[t[0]], first_position_[t[1]], first_position_[t[2]]});
      out.boxes.push_back(finite(out.stored.back()) ? box_of_triple(out.stored.back()) : Box{});
    }
  } catch (...) {
    out.error = std::current_exception();
  }
  return out;
}

}  // namespace overlap_detail
}  // namespace karvel
