// Keeping old ground and filling gaps: the old triangles tried in place of a
// remake that leaves ground bare, what is left over, and the holes filled.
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

namespace {

// The sides of one triangle only, by their ends (the lower first),
// ascending.
std::vector<std::pair<size_t, size_t>> single_sides(const std::vector<IndexTriple>& triangles) {
  std::vector<std::pair<size_t, size_t>> sides;
  sides.reserve(3 * triangles.size());
  for (const IndexTriple& t : triangles)
    for (size_t e = 0; e < 3; ++e) sides.push_back(std::minmax(t[e], t[(e + 1) % 3]));
  std::sort(sides.begin(), sides.end());
  size_t kept = 0;
  for (size_t i = 0; i < sides.size();) {
    size_t j = i + 1;
    while (j < sides.size() && sides[j] == sides[i]) ++j;
    if (j == i + 1) sides[kept++] = sides[i];
    i = j;
  }
  sides.resize(kept);
  return sides;
}

}  // namespace

// Keeps the ground the region's triangles taken out covered where the
// result leaves it bare. Of those and of the triangles near that the remake
// took out, each that lies over no triangle of the result (nor over one kept
// so before it) stays: nothing of the result covers any of its ground. One
// that holds points of the region off its corners cannot stay as it is; it
// is split at those points and each piece that lies over nothing comes in.
void OverlapRepair::keep_old_ground(size_t ri, const std::vector<Near>& near, Settled& out, bool newest_first) {
  const std::vector<IndexTriple>& removed = removed_by_region_[ri];
  const std::vector<size_t>& removed_at = removed_at_by_region_[ri];
  enum class Kind { result, near, removed, dropped, piece };
  struct Item {
    IndexTriple t;
    Kind kind;
    size_t ref;  // in `near`, `removed` or `out.dropped`
    bool alive;
  };
  std::vector<std::pair<size_t, size_t>> dropped_keys;
  dropped_keys.reserve(out.dropped.size());
  for (const Near& n : out.dropped) dropped_keys.emplace_back(n.original, n.added);
  std::sort(dropped_keys.begin(), dropped_keys.end());
  const auto was_dropped = [&](const Near& n) {
    return std::binary_search(dropped_keys.begin(), dropped_keys.end(), std::make_pair(n.original, n.added));
  };
  std::vector<Item> items;
  items.reserve(out.triangles.size() + near.size() + removed.size() + out.dropped.size());
  for (const IndexTriple& t : out.triangles)
    if (finite(t)) items.push_back({t, Kind::result, kNoIndex, true});
  for (size_t n = 0; n < near.size(); ++n)
    if (!was_dropped(near[n])) items.push_back({near[n].t, Kind::near, n, true});
  for (size_t k = 0; k < removed.size(); ++k) {
    const size_t n = newest_first ? removed.size() - 1 - k : k;
    if (finite(removed[n])) items.push_back({removed[n], Kind::removed, n, false});
  }
  for (size_t n = 0; n < out.dropped.size(); ++n) items.push_back({out.dropped[n].t, Kind::dropped, n, false});

  // Most ground taken out is covered again: only the candidates whose
  // ground the result leaves partly bare are looked at further. Those alive
  // lie over no other, so the ground they cover of a triangle is the sum of
  // what each shares with it.
  std::vector<char> relevant(items.size(), 0);
  std::vector<Corners> cover;
  const auto bare_ground = [&](const TriangleCells& cells, size_t k) {
    const Corners c = corners(items[k].t);
    double covered = 0.0;
    cover.clear();
    cells.visit(box_of_corners(c), 0.0, [&](size_t j) {
      if (j >= items.size() || !items[j].alive) return;
      cover.push_back(corners(items[j].t));
      covered += shared_area(c, cover.back());
    });
    const double area = std::fabs(twice_area(c[0], c[1], c[2])) / 2.0;
    constexpr double kBare = kMinOverlapArea * 1e-3;
    if (area - covered > kBare) return true;
    // More than all of it covered: those near lie over each other (the two
    // surveys' triangles round the region), so the bare rest is clipped.
    return covered > area + kBare && uncovered_area(c, cover) > kBare;
  };
  {
    std::vector<IndexTriple> triples;
    triples.reserve(items.size());
    for (const Item& item : items) triples.push_back(item.t);
    const TriangleCells cells(triples, coords_);
    // So are those with a corner that is a corner of nothing alive.
    std::unordered_map<size_t, char> cornered;
    for (const Item& item : items)
      if (item.alive)
        for (size_t i : item.t) cornered[i] = 1;
    bool any = false;
    for (size_t k = 0; k < items.size(); ++k) {
      if (items[k].alive) continue;
      const IndexTriple& t = items[k].t;
      if (!cornered.count(t[0]) || !cornered.count(t[1]) || !cornered.count(t[2]) || bare_ground(cells, k)) {
        relevant[k] = 1;
        any = true;
      }
    }
    if (!any) return;
  }

  // The points of the region each candidate holds off its corners.
  std::vector<std::vector<size_t>> held(items.size());
  {
    std::vector<IndexTriple> triples;
    triples.reserve(items.size());
    for (size_t k = 0; k < items.size(); ++k)
      triples.push_back(relevant[k] ? items[k].t : IndexTriple{kNoIndex, kNoIndex, kNoIndex});
    const TriangleCells cells(triples, coords_);
    for (size_t i : region_points_[ri]) {
      const Vec2& p = coords_[i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      Box at;
      at.add(p);
      cells.visit(at, 0.0, [&](size_t k) {
        if (holds_off_corner(corners(items[k].t), p)) held[k].push_back(i);
      });
    }
  }
  // A candidate that holds points is split at them, one after another:
  // a point inside a piece makes three of it, one on its side two. The
  // point splits the first piece in the order they were made (of those not
  // split yet) that holds it; the pieces come in that order.
  const size_t candidates = items.size();
  SplitTree split;
  for (size_t k = 0; k < candidates; ++k) {
    if (held[k].empty()) continue;
    split.reset(items[k].t);
    for (size_t i : held[k]) split.split_at(i, coords_);
    split.each_piece([&](const IndexTriple& piece) { items.push_back({piece, Kind::piece, kNoIndex, false}); });
  }
  held.resize(items.size());
  relevant.resize(items.size(), 1);

  std::vector<IndexTriple> triples;
  triples.reserve(items.size());
  for (const Item& item : items) triples.push_back(item.t);
  const TriangleCells cells(triples, coords_);
  // The alive triangles over a candidate, or none when it is alive or flat.
  const auto over = [&](size_t k) {
    std::vector<size_t> found;
    const Corners c = corners(items[k].t);
    if (orientation(c[0], c[1], c[2]) == 0) return found;
    cells.visit(box_of_corners(c), 0.0, [&](size_t j) {
      if (items[j].alive && interiors_overlap(c, corners(items[j].t))) found.push_back(j);
    });
    return found;
  };
  const auto bring_back = [&]() {
    for (size_t k = 0; k < items.size(); ++k) {
      Item& item = items[k];
      if (item.alive || !relevant[k] || !held[k].empty() || item.kind == Kind::result || item.kind == Kind::near)
        continue;
      const Corners c = corners(item.t);
      if (orientation(c[0], c[1], c[2]) != 0 && over(k).empty()) item.alive = true;
    }
  };
  bring_back();
  // A point of the region that was a corner of a triangle taken out (or is
  // one of a piece of such a triangle split at it) must stay a corner:
  // where nothing alive has it, that triangle or piece comes back
  // and the triangles over that one go, unless one is kept by a locked edge
  // or its going leaves a point of its own a corner of nothing; their
  // ground is filled below.
  {
    std::unordered_map<size_t, size_t> cornered;
    for (const Item& item : items)
      if (item.alive)
        for (size_t i : item.t) ++cornered[i];
    std::unordered_map<size_t, char> inside_ring;  // of the points asked
    for (size_t k = 0; k < items.size(); ++k) {
      const Item& item = items[k];
      if (item.alive || !relevant[k] || !held[k].empty() ||
          (item.kind != Kind::removed && item.kind != Kind::dropped && item.kind != Kind::piece))
        continue;
      if (cornered[item.t[0]] && cornered[item.t[1]] && cornered[item.t[2]]) continue;
      bool keep = false;
      for (size_t i : item.t) {
        if (cornered[i]) continue;
        const auto [at, fresh] = inside_ring.try_emplace(i, 0);
        if (fresh) at->second = outside_every_boundary(coords_[i]) ? 0 : 1;
        if (at->second) keep = true;
      }
      if (!keep) continue;
      const std::vector<size_t> found = over(k);
      bool free = !found.empty();
      std::unordered_map<size_t, size_t> left;
      for (size_t j : found) {
        if (items[j].kind == Kind::near && near[items[j].ref].locked) free = false;
        // Nor does one kept at a ring crossing: nothing else covers the
        // ground there.
        if (items[j].kind == Kind::result &&
            std::find(out.at_crossings.begin(), out.at_crossings.end(), items[j].t) != out.at_crossings.end())
          free = false;
        for (size_t i : items[j].t) ++left[i];
      }
      for (const auto& [i, uses] : left)
        if (uses >= cornered[i] && std::find(item.t.begin(), item.t.end(), i) == item.t.end()) free = false;
      if (!free) continue;
      for (size_t j : found) {
        items[j].alive = false;
        for (size_t i : items[j].t) --cornered[i];
        // The ground it covered may now be bare.
        cells.visit(box_of_triple(items[j].t), 0.0, [&](size_t n) { relevant[n] = 1; });
      }
      items[k].alive = true;
      for (size_t i : item.t) ++cornered[i];
    }
  }
  bring_back();
  // Ground still bare between triangles that stay: where two sides that
  // border it meet at a point, the triangle across them lies in the ground
  // taken out (or other ground the TIN covered before that a region before
  // took out), over nothing and holding no point, it fills that gap.
  std::vector<size_t> bare;
  for (size_t k = 0; k < candidates; ++k) {
    if (items[k].alive || !relevant[k] || items[k].kind == Kind::result) continue;
    // Ground the repair made itself (a refilled triangle gone) need not stay.
    if (items[k].kind == Kind::near && near[items[k].ref].original == kNoIndex) continue;
    if (bare_ground(cells, k)) bare.push_back(k);
  }
  if (!bare.empty()) {
    // What lies near the bare ground: only there are gaps filled.
    std::vector<char> met(items.size(), 0);
    std::vector<IndexTriple> local;
    std::vector<Box> gap_boxes;
    for (size_t k : bare) {
      // The bare triangle's box grown by its size: a gap's sides may end
      // beyond it.
      Box box = box_of_triple(items[k].t);
      const double grow = std::max(box.max_x - box.min_x, box.max_y - box.min_y);
      box.add({box.min_x - grow, box.min_y - grow});
      box.add({box.max_x + grow, box.max_y + grow});
      gap_boxes.push_back(box);
      cells.visit(gap_boxes.back(), 0.0, [&](size_t j) {
        if (!met[j] && items[j].alive) local.push_back(items[j].t);
        met[j] = 1;
      });
    }
    const TriangleCells gap_cells(gap_boxes, std::vector<char>(gap_boxes.size(), 1));
    const auto in_gap = [&](const Vec2& p) {
      Box at;
      at.add(p);
      bool in = false;
      gap_cells.visit(at, 0.0, [&](size_t j) { in = in || gap_boxes[j].contains(p, 0.0); });
      return in;
    };
    std::vector<Box> point_boxes;
    for (size_t i : region_points_[ri]) {
      point_boxes.emplace_back();
      point_boxes.back().add(coords_[i]);
    }
    const TriangleCells point_cells(point_boxes, std::vector<char>(point_boxes.size(), 1));
    const size_t made_before = items.size();  // the gaps filled follow
    // The gaps filled, by cells of about the size of the triangles near.
    GrowingCells fills(cells.cell_size());
    std::vector<GrowingCells::Key> fill_keys, added_keys;
    std::vector<size_t> before_near, near_original, near_added;
    for (const Near& n : near) {
      if (n.original != kNoIndex) near_original.push_back(n.original);
      if (n.added != kNoIndex) near_added.push_back(n.added);
    }
    std::sort(near_original.begin(), near_original.end());
    std::sort(near_added.begin(), near_added.end());
    for (size_t round = 0; round < kGapRounds; ++round) {
      std::map<size_t, std::vector<size_t>> open_at;
      for (const auto& side : single_sides(local))
        if (in_gap(coords_[side.first]) || in_gap(coords_[side.second])) {
          open_at[side.first].push_back(side.second);
          open_at[side.second].push_back(side.first);
        }
      size_t added = 0;
      for (const auto& [v, ends] : open_at)
        for (size_t a = 0, last = std::min(ends.size(), kMostOpenAtAPoint); a < last; ++a)
          for (size_t b = a + 1; b < last; ++b) {
            const IndexTriple t{ends[a], v, ends[b]};
            const Corners c = corners(t);
            if (orientation(c[0], c[1], c[2]) == 0 || !sides_within_limit(t)) continue;
            bool clear = true;
            const Box box = box_of_corners(c);
            cover.clear();
            cells.visit(box, 0.0, [&](size_t j) {
              if (j >= made_before) return;
              if (items[j].kind != Kind::result) cover.push_back(corners(items[j].t));
              if (clear && items[j].alive && interiors_overlap(c, corners(items[j].t))) clear = false;
            });
            fill_keys.clear();
            fills.cells_of(box, 0.0, fill_keys);
            fills.visit_cells_unmarked(fill_keys, [&](size_t j) {
              if (clear && interiors_overlap(c, corners(items[j].t))) clear = false;
            });
            point_cells.visit(box, 0.0, [&](size_t j) {
              if (clear && holds_off_corner(c, coords_[region_points_[ri][j]])) clear = false;
            });
            if (!clear) continue;
            // Within the ground taken out.
            const double perimeter = perimeter_of(c);
            if (!(uncovered_area(c, cover) <= 1e-6 * perimeter)) {
              // Or with ground the TIN covered before that a region before
              // this one took out: the triangle that held it is no longer
              // near. The fill then reaches beyond the triangles near and
              // must lie over none of the TIN there either.
              out.reads.add_box(box);
              bool more = false;
              original_cells_->collect(box, 0.0, before_near);
              for (size_t j : before_near) {
                const IndexTriple& o = (*indexed_)[j];
                if (!finite(o)) continue;
                const bool standing = state_[j] == kKept || state_[j] == kKeptByLockedEdge;
                if (standing && !std::binary_search(near_original.begin(), near_original.end(), j) &&
                    interiors_overlap(c, corners(o)))
                  clear = false;
                if ((owner_[j] != kNoIndex && owner_[j] < ri) || state_[j] == kDropped) {
                  cover.push_back(corners(o));
                  more = true;
                }
              }
              if (!clear || !more) continue;
              added_keys.clear();
              added_cells_->cells_of(box, 0.0, added_keys);
              added_cells_->visit_cells_unmarked(added_keys, [&](size_t j) {
                if (clear && added_alive_[j] && !std::binary_search(near_added.begin(), near_added.end(), j) &&
                    finite(added_triples_[j]) && interiors_overlap(c, corners(added_triples_[j])))
                  clear = false;
              });
              if (!clear || !(uncovered_area(c, cover) <= 1e-6 * perimeter)) continue;
            }
            local.push_back(t);
            fills.insert(items.size(), box);
            items.push_back({t, Kind::piece, kNoIndex, true});
            ++added;
          }
      if (added == 0) break;
    }
  }
  std::vector<Near> still_dropped;
  out.triangles.clear();
  for (const Item& item : items) {
    if (item.kind == Kind::result && item.alive) out.triangles.push_back(item.t);
    if (item.kind == Kind::near && !item.alive) still_dropped.push_back(near[item.ref]);
    if (item.kind == Kind::removed && item.alive) out.restored.push_back(removed_at[item.ref]);
    if (item.kind == Kind::dropped && !item.alive) still_dropped.push_back(out.dropped[item.ref]);
    if (item.kind == Kind::piece && item.alive) out.triangles.push_back(item.t);
  }
  out.dropped = std::move(still_dropped);
}

// The corners of the triangles taken out (those of the region and those
// near that the remake took out, `taken_near`) that no triangle of `out`,
// kept or near has for a corner, and the ground the region's triangles taken out
// and the triangles near that the remake took out (`taken_near`) covered
// that `out` leaves bare: each of those less what the result, the
// triangles staying and those of them before it cover, so ground they
// shared counts once.
OverlapRepair::Leftover OverlapRepair::leftover(size_t ri, const std::vector<Near>& near,
                                                const std::vector<Near>& taken_near, const Settled& out,
                                                std::vector<Vec2>* alone_at) const {
  const std::vector<IndexTriple>& removed = removed_by_region_[ri];
  const std::vector<size_t>& removed_at = removed_at_by_region_[ri];
  std::vector<std::pair<size_t, size_t>> gone;
  gone.reserve(out.dropped.size());
  for (const Near& n : out.dropped) gone.emplace_back(n.original, n.added);
  std::sort(gone.begin(), gone.end());
  std::vector<size_t> restored = out.restored;
  std::sort(restored.begin(), restored.end());
  std::vector<IndexTriple> after;
  after.reserve(out.triangles.size() + near.size() + restored.size());
  for (const IndexTriple& t : out.triangles)
    if (finite(t)) after.push_back(t);
  for (const Near& n : near)
    if (finite(n.t) && !std::binary_search(gone.begin(), gone.end(), std::make_pair(n.original, n.added)))
      after.push_back(n.t);
  std::vector<IndexTriple> before;
  before.reserve(removed.size() + taken_near.size());
  for (size_t n = 0; n < removed.size(); ++n) {
    if (!finite(removed[n])) continue;
    if (std::binary_search(restored.begin(), restored.end(), removed_at[n]))
      after.push_back(removed[n]);
    else
      before.push_back(removed[n]);
  }
  for (const Near& n : taken_near)
    if (finite(n.t) && std::binary_search(gone.begin(), gone.end(), std::make_pair(n.original, n.added)))
      before.push_back(n.t);
  const size_t staying = after.size();
  Leftover left;
  {
    // By position: another point standing there may be the corner.
    using Position = std::pair<double, double>;
    std::vector<Position> cornered, were;
    cornered.reserve(3 * after.size());
    for (const IndexTriple& t : after)
      for (size_t i : t) cornered.emplace_back(coords_[i].x, coords_[i].y);
    for (const IndexTriple& t : before)
      for (size_t i : t) were.emplace_back(coords_[i].x, coords_[i].y);
    std::sort(cornered.begin(), cornered.end());
    std::sort(were.begin(), were.end());
    were.erase(std::unique(were.begin(), were.end()), were.end());
    for (const Position& p : were)
      if (!std::binary_search(cornered.begin(), cornered.end(), p)) {
        ++left.alone;
        if (alone_at) alone_at->push_back({p.first, p.second});
      }
  }
  after.insert(after.end(), before.begin(), before.end());
  const TriangleCells cells(after, coords_);
  std::vector<Corners> cover;
  constexpr double kBare = kMinOverlapArea * 1e-3;
  for (size_t k = 0; k < before.size(); ++k) {
    const Corners c = corners(before[k]);
    // Most are covered once over by what stays: the shared areas settle
    // those; the rest are clipped.
    double covered = 0.0;
    cover.clear();
    cells.visit(box_of_corners(c), 0.0, [&](size_t j) {
      if (j >= staying + k) return;
      cover.push_back(corners(after[j]));
      if (j < staying) covered += shared_area(c, cover.back());
    });
    const double area = std::fabs(twice_area(c[0], c[1], c[2])) / 2.0;
    if (std::fabs(area - covered) <= kBare) continue;
    left.bare += uncovered_area(c, cover);
  }
  return left;
}

// Applies what settling the region made: the triangles near it taken out,
// its own added after those of the regions applied before. Returns where
// it wrote, or that it wrote a triangle every query reads.
OverlapRepair::Written OverlapRepair::apply_settled(size_t ri, const Settled& settled) {
  Written written;
  const auto wrote = [&](const Box& box, bool wide) {
    if (wide) {
      written.everywhere = true;
      return;
    }
    written.box.add_box(box);
  };
  for (const Near& n : settled.dropped) {
    ++also_removed_;
    present_.erase(sorted(n.t));
    const Box box = box_of_triple(n.t);
    if (n.original != kNoIndex) {
      state_[n.original] = kDropped;
      wrote(box, original_cells_->offered_to_all(n.original));
    } else {
      added_alive_[n.added] = 0;
      wrote(box, added_cells_->wide(box));
    }
  }
  for (size_t k : settled.restored) {
    ++restored_;
    state_[k] = kKept;
    const IndexTriple& t = (*indexed_)[k];
    present_.insert(sorted(t));
    wrote(box_of_triple(t), original_cells_->offered_to_all(k));
  }
  if (settled.remade) {
    ++remade_regions_;
    refilled_before_remake_ += settled.refill_count;
    remade_ += settled.triangles.size();
  }
  region_first_[ri] = added_triples_.size();
  region_added_[ri] = settled.triangles.size();
  for (size_t n = 0; n < settled.triangles.size(); ++n) {
    const size_t k = added_triples_.size();
    const Box& box = settled.boxes[n];
    added_triples_.push_back(settled.stored[n]);
    added_alive_.push_back(1);
    added_region_.push_back(ri);
    present_.insert(sorted(settled.triangles[n]));
    added_cells_->insert(k, box);
    wrote(box, added_cells_->wide(box));
  }
  return written;
}

// Where the regions' work leaves a gap in ground the TIN covered before (a
// hole all round or a bay between triangles, each region having settled
// only what it saw), a triangle on two sides of the gap that meet at a
// survey point closes it: one over no triangle of the TIN, holding no
// survey point, within the ground covered before and within a boundary.
// The gaps are closed ear by ear, round by round. Returns the triangles
// that close them, in the order they were found.
std::vector<IndexTriple> OverlapRepair::fill_holes_left(const PointStrips& strips) {
  std::vector<IndexTriple> fills;
  const std::vector<IndexTriple>& indexed = *indexed_;
  const auto standing = [&](size_t k) { return state_[k] == kKept || state_[k] == kKeptByLockedEdge; };
  // The points the repair touched: corners of what it took out or added.
  std::vector<char> touched(coords_.size(), 0);
  const auto touch = [&](const IndexTriple& t) {
    if (!finite(t)) return;
    for (size_t i : t) touched[i] = 1;
  };
  for (size_t k = 0; k < indexed.size(); ++k)
    if (owner_[k] != kNoIndex || state_[k] == kDropped) touch(indexed[k]);
  for (size_t k = 0; k < added_triples_.size(); ++k)
    if (added_alive_[k]) touch(added_triples_[k]);
  // The open sides: those of one triangle only among the triangles at a
  // touched point, of the sides at one (both triangles on such a side use
  // that point, so a side met once is open).
  std::vector<IndexTriple> local;
  const auto near_change = [&](const IndexTriple& t) {
    if (finite(t) && (touched[t[0]] || touched[t[1]] || touched[t[2]])) local.push_back(t);
  };
  for (size_t k = 0; k < indexed.size(); ++k)
    if (standing(k)) near_change(indexed[k]);
  for (size_t k = 0; k < added_triples_.size(); ++k)
    if (added_alive_[k]) near_change(added_triples_[k]);
  std::set<std::pair<size_t, size_t>> open;
  for (const auto& side : single_sides(local))
    if (side.first != side.second && (touched[side.first] || touched[side.second])) open.insert(side);
  if (open.empty()) return fills;
  GrowingCells filled(added_cells_->cell_size());
  std::vector<size_t> near;
  std::vector<GrowingCells::Key> keys;
  std::vector<Corners> cover;
  // Closes the gap between the open sides p-v and v-q with the triangle
  // p, v, q where it is sound; false where it is not.
  const auto close = [&](size_t p, size_t v, size_t q) {
    const IndexTriple t{p, v, q};
    if (!finite(t) || p == q || !sides_within_limit(t)) return false;
    const Corners c = corners(t);
    if (orientation(c[0], c[1], c[2]) == 0) return false;
    // With its middle in ground covered before, first: a gap in the TIN's
    // outline where nothing was ends here without a look at the whole box.
    {
      const Vec2 middle{(c[0].x + c[1].x + c[2].x) / 3.0, (c[0].y + c[1].y + c[2].y) / 3.0};
      Box at;
      at.add(middle);
      bool covered = false;
      original_cells_->visit(at, 0.0, [&](size_t j) {
        if (!covered && finite(indexed[j]) && holds_closed(corners(indexed[j]), middle)) covered = true;
      });
      if (!covered) return false;
    }
    const Box box = box_of_corners(c);
    bool clear = true;
    original_cells_->collect(box, 0.0, near);
    cover.clear();
    for (size_t j : near) {
      if (!finite(indexed[j])) continue;
      const Corners o = corners(indexed[j]);
      cover.push_back(o);
      if (clear && standing(j) && interiors_overlap(c, o)) clear = false;
    }
    if (!clear) return false;
    keys.clear();
    added_cells_->cells_of(box, 0.0, keys);
    added_cells_->visit_cells_unmarked(keys, [&](size_t j) {
      if (clear && added_alive_[j] && finite(added_triples_[j]) && interiors_overlap(c, corners(added_triples_[j])))
        clear = false;
    });
    keys.clear();
    filled.cells_of(box, 0.0, keys);
    filled.visit_cells_unmarked(keys, [&](size_t j) {
      if (clear && interiors_overlap(c, corners(fills[j]))) clear = false;
    });
    if (!clear) return false;
    strips.each_near(box, 0.0, [&](size_t, const Vec2& at) {
      if (clear && holds_off_corner(c, at)) clear = false;
    });
    if (!clear) return false;
    const double perimeter = perimeter_of(c);
    if (!(uncovered_area(c, cover) <= 1e-6 * perimeter)) return false;
    if (any_boundary_ && !(area_outside_boundaries(t) <= 1e-6 * perimeter)) return false;
    filled.insert(fills.size(), box);
    fills.push_back(t);
    // Each side of the triangle now has one triangle more.
    open.erase(std::minmax(p, v));
    open.erase(std::minmax(v, q));
    if (!open.erase(std::minmax(p, q))) open.insert(std::minmax(p, q));
    return true;
  };
  for (size_t round = 0; round < kFillRounds; ++round) {
    std::vector<std::pair<size_t, size_t>> ends;  // (point, the other end of an open side there)
    ends.reserve(2 * open.size());
    for (const auto& [u, v] : open) {
      ends.emplace_back(u, v);
      ends.emplace_back(v, u);
    }
    std::sort(ends.begin(), ends.end());
    size_t added = 0;
    for (size_t n = 0; n < ends.size();) {
      size_t m = n;
      while (m < ends.size() && ends[m].first == ends[n].first) ++m;
      const size_t v = ends[n].first, last = std::min(m, n + kMostOpenAtAPoint);
      for (size_t a = n; a < last; ++a)
        for (size_t b = a + 1; b < last; ++b) {
          const size_t p = ends[a].second, q = ends[b].second;
          // Both sides still open: an ear closed before may have shut one.
          if (open.count(std::minmax(p, v)) && open.count(std::minmax(q, v)) && close(p, v, q)) ++added;
        }
      n = m;
    }
    if (added == 0) break;
  }
  return fills;
}

}  // namespace overlap_detail
}  // namespace karvel
