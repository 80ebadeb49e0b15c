// The repair's run: each region's refill made, footprints, the regions
// settled in levels side by side, and the whole run in order.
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

// A region's own triangulation and which of its triangles lie in it: it
// depends on the region alone, so it is made ahead, side by side with other
// work. What escapes is kept for the region's turn.
void OverlapRepair::make_refill(size_t ri, const GeosScope& geos) {
  try {
    const std::vector<size_t>& region_points = region_points_[ri];
    if (region_points.size() < 3) return;
    std::vector<Vec2> distinct;
    for (size_t i : region_points) {
      if (std::find(distinct.begin(), distinct.end(), coords_[i]) == distinct.end()) distinct.push_back(coords_[i]);
      if (distinct.size() >= 3) break;
    }
    if (distinct.size() < 3) return;
    refilled_[ri] = 1;
    local_refills_[ri] = local_refill(regions_[ri], region_points, geos);
  } catch (...) {
    refill_errors_[ri] = std::current_exception();
  }
}

// Where a region's work mostly reads and writes, known before it runs:
// its grown box and its removed triangles. Its own triangulation may reach
// further; a region that meets another of its level after all is settled
// again.
Box OverlapRepair::footprint(size_t ri) const {
  const Region& r = regions_[ri];
  Box box;
  box.add({r.box.min_x - r.growth, r.box.min_y - r.growth});
  box.add({r.box.max_x + r.growth, r.box.max_y + r.growth});
  for (const IndexTriple& t : removed_by_region_[ri])
    if (finite(t))
      for (size_t i : t) box.add(coords_[i]);
  return box;
}

// Settles every region as if one after another in list order. A region
// reads the TIN near it as the regions before it left it, so regions whose
// footprints lie apart give the same triangles in any order: they are put
// in levels, each region one level above the highest region before it
// whose footprint comes near its own, and each level is settled side by
// side, then applied in list order. A region whose reads a region applied
// before it in the same level wrote after all (a footprint can fall short)
// is settled again before it is applied. A region whose footprint covers a
// large share of the survey has a level of its own.
void OverlapRepair::settle_all(GeosWorkers& workers) {
  const size_t n = regions_.size();
  const ConflictGrid& grid = *conflicts_;
  const double margin = read_margin_;
  // Footprints are drawn with half the reads' margin: a region that comes
  // nearer than that to one before it in its level is settled again.
  const double level_margin = margin / 2.0;
  std::vector<size_t> level(n, 0);
  size_t highest = 0;
  {
    std::vector<size_t> top(grid.size(), 0);  // the highest level of a footprint over each cell
    const size_t alone = std::max<size_t>(1, grid.size() / 4);
    size_t floor = 0;  // every later region lies above this level
    const OverlapSchedule way = schedule.load();
    for (size_t ri = 0; ri < n && way != OverlapSchedule::footprints; ++ri) {
      level[ri] = way == OverlapSchedule::one_level ? 1 : ri + 1;
      highest = std::max(highest, level[ri]);
    }
    for (size_t ri = 0; ri < n && way == OverlapSchedule::footprints; ++ri) {
      const Box f = footprint(ri);
      const size_t span = grid.span(f, level_margin);
      const bool own_level = span == 0 || span > alone;
      size_t l = own_level ? highest : floor;
      if (!own_level) grid.for_each_cell(f, level_margin, [&](size_t c) { l = std::max(l, top[c]); });
      ++l;
      if (own_level)
        floor = l;
      else
        grid.for_each_cell(f, level_margin, [&](size_t c) { top[c] = l; });
      level[ri] = l;
      highest = std::max(highest, l);
    }
  }
  // The regions by level, each level in list order.
  std::vector<size_t> start(highest + 2, 0);
  for (size_t ri = 0; ri < n; ++ri) ++start[level[ri] + 1];
  for (size_t l = 1; l < start.size(); ++l) start[l] += start[l - 1];
  std::vector<size_t> by_level(n);
  {
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t ri = 0; ri < n; ++ri) by_level[fill[level[ri]]++] = ri;
  }

  // The regions' own triangulations are made ahead, in the order the
  // regions are settled, by the threads a level leaves idle.
  std::vector<size_t> place(n);  // of each region in `by_level`
  for (size_t j = 0; j < n; ++j) place[by_level[j]] = j;
  Rounds rounds(workers.size(), n, [&](size_t worker, size_t j) { make_refill(by_level[j], workers.scope(worker)); });
  const auto refill_ready = [&](size_t worker, size_t ri) {
    if (rounds.claim(place[ri])) {
      make_refill(ri, workers.scope(worker));
      rounds.made(place[ri]);
    } else {
      rounds.wait_made(place[ri]);
    }
  };
  std::vector<Scratch> scratch(workers.size());
  std::vector<size_t> written(grid.size(), 0);  // the last level that wrote each cell
  size_t failed = kNoIndex;                     // the first region in list order whose work threw
  std::exception_ptr failure;
  std::vector<Settled> settled;
  for (size_t l = 1; l <= highest; ++l) {
    const size_t first = start[l], count = start[l + 1] - start[l];
    settled.assign(count, Settled{});
    rounds.run(count, [&](size_t worker, size_t k) {
      const size_t ri = by_level[first + k];
      refill_ready(worker, ri);
      if (ri < failed) settled[k] = settle_region(ri, scratch[worker], workers.scope(worker));
    });
    bool everywhere = false, any = false;
    for (size_t k = 0; k < count; ++k) {
      const size_t ri = by_level[first + k];
      if (ri > failed) continue;
      Settled& s = settled[k];
      bool stale = everywhere || (any && !ConflictGrid::finite(s.reads, margin));
      if (!stale) grid.for_each_cell(s.reads, margin, [&](size_t c) { stale = stale || written[c] == l; });
      if (stale) s = settle_region(ri, scratch.front(), workers.scope(0));
      if (s.error) {
        failed = ri;
        failure = s.error;
        continue;
      }
      region_lines_[ri] += s.lines;
      const Written w = apply_settled(ri, s);
      any = true;
      // The box is empty (nothing written) or finite: only finite
      // triangles are near, and a refilled one that is not is wide.
      if (w.everywhere)
        everywhere = true;
      else
        grid.for_each_cell(w.box, 0.0, [&](size_t c) { written[c] = l; });
    }
    for (size_t k = 0; k < count; ++k) local_refills_[by_level[first + k]] = LocalRefill{};
  }
  if (failure) {
    region_lines_.resize(failed + 1);
    std::rethrow_exception(failure);
  }
}

bool OverlapRepair::run() {
  if (entries_.empty() || model_.points.size() < 3) return false;
  prepare_points();

  const std::vector<TinTriangle>& original = model_.tin_triangles;
  std::vector<IndexTriple> indexed;
  large_assign(indexed, original.size(), IndexTriple{kNoIndex, kNoIndex, kNoIndex});
  std::vector<IndexTriple> kept_indices;  // of the kept triangles with three indices
  large_reserve(kept_indices, original.size());
  run_shares(original.size(), share_count(original.size(), kTrianglesForThread, 8),
             [&](size_t, size_t from, size_t to) {
               for (size_t k = from; k < to; ++k) {
                 const TinTriangle& t = original[k];
                 if (t.v[0] && t.v[1] && t.v[2]) indexed[k] = indices_of(t);
               }
             });
  // Each triangle belongs to the first region, in list order, that holds
  // it. A region can hold only triangles whose boxes reach its grown box,
  // so each region asks about the triangles whose boxes meet that (the
  // regions side by side, each answer depending on its region alone), and
  // then each triangle goes to the first region that holds it. The regions
  // are made and tested on a thread beside what the TIN and the points
  // alone give: the TIN's cells, the triangles using each point, the
  // points in strips.
  std::vector<size_t> owner_of;
  large_assign(owner_of, original.size(), kNoIndex);
  GeosWorkers workers(entries_.size());
  GeosJob region_tests(
      [&](const GeosScope&) {
        prepare_regions();
        std::vector<Box> boxes(regions_.size());
        std::vector<double> margins(regions_.size());
        for (size_t ri = 0; ri < regions_.size(); ++ri) {
          boxes[ri] = regions_[ri].box;
          margins[ri] = regions_[ri].growth + kInsideRadius;
        }
        owner_of = first_holders(triangles_meeting(boxes, margins, indexed, coords_), indexed.size(), workers,
                                 [&](size_t worker, size_t ri, size_t k) {
                                   return triangle_inside(regions_[ri], indexed[k], workers.scope(worker));
                                 });
      },
      original.size() >= kTrianglesForThread);
  // The TIN's cells on this thread, and beside it the triangles using each
  // point and the points in strips.
  std::optional<TriangleCells> cells_made;
  std::vector<size_t> first, uses;
  std::optional<PointStrips> strips_made;
  run_shares(2, original.size() >= kTrianglesForThread ? 2 : 1, [&](size_t, size_t from, size_t to) {
    for (size_t part = from; part < to; ++part) {
      if (part == 0) {
        cells_made.emplace(indexed, coords_);
        continue;
      }
      // Which triangles of the TIN before the removal use each point.
      large_assign(first, coords_.size() + 1, size_t{0});
      for (const IndexTriple& t : indexed) {
        if (t[0] == kNoIndex || t[1] == kNoIndex || t[2] == kNoIndex) continue;
        for (size_t i : t) ++first[i + 1];
      }
      for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
      large_assign(uses, first.back(), size_t{0});
      std::vector<size_t> fill(first.begin(), first.end() - 1);
      for (size_t k = 0; k < indexed.size(); ++k) {
        const IndexTriple& t = indexed[k];
        if (t[0] == kNoIndex || t[1] == kNoIndex || t[2] == kNoIndex) continue;
        for (size_t i : t) uses[fill[i]++] = k;
      }
      strips_made.emplace(coords_);
    }
  });
  const TriangleCells& original_cells = *cells_made;
  const PointStrips& point_strips = *strips_made;
  region_tests.wait();

  state_.assign(original.size(), kKept);
  std::vector<std::vector<IndexTriple>> removed_by_region(regions_.size());
  removed_at_by_region_.assign(regions_.size(), {});
  size_t removed = 0;
  for (size_t k = 0; k < original.size(); ++k) {
    const TinTriangle& t = original[k];
    if (!t.v[0] || !t.v[1] || !t.v[2]) continue;
    const IndexTriple idx = indexed[k];
    Region* owner = owner_of[k] == kNoIndex ? nullptr : &regions_[owner_of[k]];
    if (!owner) {
      if (idx[0] != kNoIndex && idx[1] != kNoIndex && idx[2] != kNoIndex) kept_indices.push_back(idx);
      continue;
    }
    owner->boundary_points.insert(owner->boundary_points.end(), idx.begin(), idx.end());
    if (kept_by_locked_edge(idx)) {
      state_[k] = kKeptByLockedEdge;
      kept_indices.push_back(idx);
      continue;
    }
    state_[k] = kRemoved;
    removed_by_region[owner_of[k]].push_back(idx);
    removed_at_by_region_[owner_of[k]].push_back(k);
    ++removed;
  }
  owner_ = owner_of;

  // The point sets of the regions first: a refill only makes triangles of
  // those points, so only the kept triangles made of them can be met again.
  struct RegionPoints {
    size_t inside = 0, boundary = 0, neighbours = 0;
    std::vector<size_t> all;
  };
  std::vector<RegionPoints> region_sets(regions_.size());
  std::vector<char> in_some_set(coords_.size(), 0);
  workers.run(regions_.size(), [&](size_t worker, size_t ri) {
    const GeosScope& geos = workers.scope(worker);
    Region& r = regions_[ri];
    std::vector<size_t>& boundary = r.boundary_points;
    std::sort(boundary.begin(), boundary.end());
    boundary.erase(std::unique(boundary.begin(), boundary.end()), boundary.end());
    std::vector<size_t> neighbours;
    for (size_t b : boundary) {
      for (size_t u = first[b]; u < first[b + 1]; ++u) {
        const IndexTriple& t = indexed[uses[u]];
        if (!point_inside(r, t[0], geos) || !point_inside(r, t[1], geos) || !point_inside(r, t[2], geos))
          neighbours.insert(neighbours.end(), t.begin(), t.end());
      }
    }
    std::sort(neighbours.begin(), neighbours.end());
    neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());

    // A point outside the box is inside no region: only those in it are asked.
    std::vector<size_t> inside;
    point_strips.each_near(r.box, kInsideRadius, [&](size_t i, const Vec2& at) {
      if (r.box.contains(at, kInsideRadius) && point_inside(r, i, geos)) inside.push_back(i);
    });
    std::sort(inside.begin(), inside.end());
    std::vector<size_t> all;
    all.reserve(inside.size() + boundary.size() + neighbours.size());
    std::set_union(inside.begin(), inside.end(), boundary.begin(), boundary.end(), std::back_inserter(all));
    RegionPoints& set = region_sets[ri];
    set.all.reserve(all.size() + neighbours.size());
    std::set_union(all.begin(), all.end(), neighbours.begin(), neighbours.end(), std::back_inserter(set.all));
    set.inside = inside.size();
    set.boundary = boundary.size();
    set.neighbours = neighbours.size();
  });
  for (const RegionPoints& set : region_sets)
    for (size_t i : set.all) in_some_set[i] = 1;
  removed_by_region_ = std::move(removed_by_region);
  region_points_.resize(regions_.size());
  for (size_t ri = 0; ri < regions_.size(); ++ri) region_points_[ri] = std::move(region_sets[ri].all);
  local_refills_.resize(regions_.size());
  refilled_.assign(regions_.size(), 0);
  refill_errors_.resize(regions_.size());
  present_.reserve(kept_indices.size());
  for (const IndexTriple& t : kept_indices)
    if (in_some_set[t[0]] && in_some_set[t[1]] && in_some_set[t[2]]) present_.insert(sorted(t));

  // Each region is refilled, then its refill checked against the TIN near
  // it and, where it makes no sound surface, remade.
  limit_ = side_limit();
  indexed_ = &indexed;
  original_cells_ = &original_cells;
  {
    Box points_box;
    for (const Vec2& v : coords_)
      if (std::isfinite(v.x) && std::isfinite(v.y)) points_box.add(v);
    const double area = (points_box.max_x - points_box.min_x) * (points_box.max_y - points_box.min_y);
    added_cells_ = std::make_unique<GrowingCells>(std::sqrt(area / static_cast<double>(original.size() + 1)));
    const double cell = std::max(original_cells.cell_size(), added_cells_->cell_size());
    conflicts_ = std::make_unique<ConflictGrid>(points_box, cell);
    // The cells near a box reach a cell of either grid beyond it, and a
    // triangle met there reaches further; rounding may move a cell by one.
    read_margin_ = kInsideRadius + 2.0 * cell;
  }
  prepare_boundaries();
  region_first_.assign(regions_.size(), 0);
  region_added_.assign(regions_.size(), 0);
  region_lines_.resize(regions_.size());
  for (size_t ri = 0; ri < regions_.size(); ++ri)
    region_lines_[ri] = tin_debug_line(QStringLiteral("MERGE_REGION_POINTS"),
                                       QStringLiteral("pair=%1 inside=%2 boundary=%3 neighbors=%4 total=%5")
                                           .arg(pair_text(regions_[ri].entry->pair))
                                           .arg(region_sets[ri].inside)
                                           .arg(region_sets[ri].boundary)
                                           .arg(region_sets[ri].neighbours)
                                           .arg(region_points_[ri].size()));
  // The regions' log lines in one write, in list order, also when a region
  // fails: a line costs far less than opening the log.
  struct Flush {
    std::vector<QString>& lines;
    ~Flush() {
      QString all;
      for (const QString& line : lines) all += line;
      lines.clear();
      if (all.isEmpty()) return;
      try {
        append_log(kTinLog, all);
      } catch (...) {
      }
    }
  };
  {
    const Flush flush{region_lines_};
    settle_all(workers);
  }
  // The refill region by region, in list order.
  added_.reserve(added_triples_.size());
  for (size_t ri = 0; ri < regions_.size(); ++ri)
    for (size_t k = region_first_[ri]; k < region_first_[ri] + region_added_[ri]; ++k)
      if (added_alive_[k]) {
        const IndexTriple& t = added_triples_[k];
        added_.emplace_back(model_.points[t[0]], model_.points[t[1]], model_.points[t[2]]);
      }
  // Then the holes the regions left between them over ground the TIN
  // covered before.
  for (const IndexTriple& t : fill_holes_left(point_strips))
    added_.emplace_back(model_.points[t[0]], model_.points[t[1]], model_.points[t[2]]);
  removed -= restored_;
  if (restored_ > 0)
    log_tin_debug(QStringLiteral("OVERLAP_OLD_TRIANGLES_KEPT"),
                  QStringLiteral("count=%1 reason=%2").arg(restored_).arg(overlap_reason_text(reason_)));
  if (remade_regions_ > 0) {
    removed += also_removed_;
    log_tin_debug(QStringLiteral("OVERLAP_REFILL_REMADE"),
                  QStringLiteral("regions=%1 refill=%2 remade=%3 also_removed=%4 reason=%5")
                      .arg(remade_regions_)
                      .arg(refilled_before_remake_)
                      .arg(remade_)
                      .arg(also_removed_)
                      .arg(overlap_reason_text(reason_)));
  }
  if (reason_ == OverlapReason::merge) note_changed_ground(original);
  std::vector<TinTriangle> kept;
  large_reserve(kept, original.size());
  for (size_t k = 0; k < original.size(); ++k)
    if (state_[k] == kKept || state_[k] == kKeptByLockedEdge) kept.push_back(original[k]);

  const QString reason = overlap_reason_text(reason_);
  if (removed == 0 && added_.empty()) {
    log_tin_debug(QStringLiteral("MERGE_OVERLAP_NO_CHANGES"), QStringLiteral("reason=%1").arg(reason));
    return false;
  }
  // The triangles taken out for good, in list order (not those that
  // stayed after all to keep their ground).
  QStringList notes;
  for (size_t k = 0; k < state_.size() && static_cast<size_t>(notes.size()) < kRemovedNotesShown; ++k)
    if (state_[k] == kRemoved)
      notes << QStringLiteral("tri(%1,%2,%3)").arg(indexed[k][0]).arg(indexed[k][1]).arg(indexed[k][2]);
  const size_t initial = original.size();
  const size_t added = added_.size();
  kept.insert(kept.end(), added_.begin(), added_.end());
  // The logs before the new list goes in: a log that cannot be written
  // fails the repair, and that leaves the TIN as it was.
  const size_t final_count = kept.size();
  log_tin_debug(QStringLiteral("MERGE_OVERLAP_RESULT"),
                QStringLiteral("initial=%1 removed=%2 added=%3 final=%4 reason=%5")
                    .arg(initial)
                    .arg(removed)
                    .arg(added)
                    .arg(final_count)
                    .arg(reason));
  QString summary = QStringLiteral("  Overlap processing result: initial=%1, removed=%2, added=%3, final=%4\n")
                        .arg(initial)
                        .arg(removed)
                        .arg(added)
                        .arg(final_count);
  if (removed >= 1 && removed <= kRemovedNotesShown)
    summary +=
        QStringLiteral("  Removed triangles (first 10): ") + notes.join(QStringLiteral(", ")) + QLatin1Char('\n');
  append_log(kTinOverlapLog, summary);

  model_.tin_triangles = std::move(kept);
  model_.touch(ModelList::tin_triangles);
  update_contours();
  model_.project_dirty = true;
  return true;
}

}  // namespace overlap_detail
}  // namespace karvel
