#include "surface/overlap_repair.h"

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
#include "surface/overlap/repair.h"
#include "surface/qhull_delaunay.h"

namespace karvel {

namespace {

using namespace overlap_detail;

// The pairs (i, j), i of `subset_a` and j of `subset_b`, i != j, that the
// loops "for each i, for each j" would take, each unordered pair at its
// first occurrence and in that order, less the pairs whose boundary boxes do
// not meet (their polygons share no area). The boxes are swept by their west
// edges, so the work follows the pairs that meet, not all pairs.
std::vector<std::pair<size_t, size_t>> pairs_with_meeting_boxes(const std::vector<SurfaceBoundary>& boundaries,
                                                                const std::vector<size_t>& subset_a,
                                                                const std::vector<size_t>& subset_b) {
  const size_t n = boundaries.size();
  // Each position's first place in each list.
  std::vector<size_t> rank_a(n, kNoIndex), rank_b(n, kNoIndex);
  for (size_t k = 0; k < subset_a.size(); ++k)
    if (subset_a[k] < n && rank_a[subset_a[k]] == kNoIndex) rank_a[subset_a[k]] = k;
  for (size_t k = 0; k < subset_b.size(); ++k)
    if (subset_b[k] < n && rank_b[subset_b[k]] == kNoIndex) rank_b[subset_b[k]] = k;

  struct Item {
    size_t position;
    Box box;
  };
  std::vector<Item> items;
  for (size_t position = 0; position < n; ++position) {
    if (rank_a[position] == kNoIndex && rank_b[position] == kNoIndex) continue;
    const Box box = boundary_box(boundaries[position]);
    if (box.min_x <= box.max_x) items.push_back({position, box});
  }
  std::sort(items.begin(), items.end(), [](const Item& l, const Item& r) { return l.box.min_x < r.box.min_x; });

  struct Found {
    size_t rank_i, rank_j, i, j;
    bool before(const Found& o) const { return rank_i != o.rank_i ? rank_i < o.rank_i : rank_j < o.rank_j; }
  };
  std::vector<Found> found;
  // The sweep meets each unordered pair once; of its two orders the loops
  // take the one they reach first (two distinct positions never share both
  // ranks).
  for (size_t k = 0; k < items.size(); ++k) {
    for (size_t l = k + 1; l < items.size() && items[l].box.min_x <= items[k].box.max_x; ++l) {
      if (!items[k].box.meets(items[l].box, 0.0)) continue;
      const size_t p = items[k].position, q = items[l].position;
      const Found pq{rank_a[p], rank_b[q], p, q}, qp{rank_a[q], rank_b[p], q, p};
      const bool pq_taken = pq.rank_i != kNoIndex && pq.rank_j != kNoIndex;
      const bool qp_taken = qp.rank_i != kNoIndex && qp.rank_j != kNoIndex;
      if (pq_taken && (!qp_taken || pq.before(qp)))
        found.push_back(pq);
      else if (qp_taken)
        found.push_back(qp);
    }
  }
  std::sort(found.begin(), found.end(), [](const Found& l, const Found& r) { return l.before(r); });
  std::vector<std::pair<size_t, size_t>> pairs;
  pairs.reserve(found.size());
  for (const Found& f : found) pairs.emplace_back(f.i, f.j);
  return pairs;
}

// The overlap parts of pairs of boundaries, the pairs side by side. Each
// boundary's polygon is made once, by one worker; as GEOS fills caches
// inside a geometry when it first reads it, each pair intersects copies of
// its two made in its worker's context.
class OverlapCollector {
 public:
  // The parts of one pair's overlap, as regions of the pair (min, max);
  // `shared` is false when either polygon is absent, the intersection fails
  // or the two share not even a point.
  struct PairParts {
    bool shared = false;
    std::vector<OverlapRegion> regions;
  };

  // The parts of each pair, in the pairs' order.
  static std::vector<PairParts> collect(const std::vector<SurfaceBoundary>& boundaries,
                                        const std::vector<std::pair<size_t, size_t>>& pairs) {
    std::vector<size_t> needed;
    {
      std::vector<char> used(boundaries.size(), 0);
      for (const auto& [i, j] : pairs) {
        if (i < used.size()) used[i] = 1;
        if (j < used.size()) used[j] = 1;
      }
      for (size_t position = 0; position < used.size(); ++position)
        if (used[position]) needed.push_back(position);
    }
    std::vector<PairParts> out(pairs.size());
    if (pairs.empty()) return out;
    GeosWorkers workers(std::max(needed.size(), pairs.size()));
    // A worker's scope is its own while its tasks run: what a task keeps
    // there stays until the workers end, read by the pairs after.
    const auto scope = [&workers](size_t worker) -> GeosScope& {
      return const_cast<GeosScope&>(workers.scope(worker));
    };
    std::vector<GEOSGeometry*> polygons(boundaries.size(), nullptr);
    workers.run(needed.size(), [&](size_t worker, size_t n) {
      polygons[needed[n]] = boundary_polygon(scope(worker), boundaries[needed[n]]);
    });
    workers.run(pairs.size(), [&](size_t worker, size_t k) {
      const auto [i, j] = pairs[k];
      if (i >= polygons.size() || j >= polygons.size() || !polygons[i] || !polygons[j]) return;
      out[k] = pair_parts(scope(worker), polygons[i], polygons[j], {std::min(i, j), std::max(i, j)});
    });
    return out;
  }

 private:
  static PairParts pair_parts(GeosScope& geos, const GEOSGeometry* a, const GEOSGeometry* b,
                              const std::pair<size_t, size_t>& pair) {
    const GEOSContextHandle_t h = geos.h();
    PairParts out;
    const GeosScope::Geom own_a = geos.hold(GEOSGeom_clone_r(h, a));
    const GeosScope::Geom own_b = geos.hold(GEOSGeom_clone_r(h, b));
    if (!own_a || !own_b) return out;
    const GeosScope::Geom common = geos.hold(GEOSIntersection_r(h, own_a.get(), own_b.get()));
    if (!common || GEOSisEmpty_r(h, common.get()) != 0) return out;
    out.shared = true;
    for (const GEOSGeometry* part : parts_of(geos, common.get())) {
      if (geos.area_or_zero(part) < kMinOverlapArea) continue;
      GeosScope::Geom repaired;
      if (GEOSisValid_r(h, part) != 1) {
        repaired = geos.hold(GEOSBuffer_r(h, part, 0.0, kQuadrantSegments));
        part = repaired.get();
        if (!part || geos.area_or_zero(part) < kMinOverlapArea) continue;
      }
      OverlapRegion region;
      geos.collect_polygons(part, region.poly);
      if (region.poly.empty()) continue;
      region.pair = pair;
      out.regions.push_back(std::move(region));
    }
    return out;
  }
};

}  // namespace

namespace overlap_detail {
std::atomic<OverlapSchedule> schedule{OverlapSchedule::footprints};
}  // namespace overlap_detail

void set_overlap_schedule(OverlapSchedule way) {
  schedule.store(way);
}

QString overlap_reason_text(OverlapReason reason) {
  switch (reason) {
    case OverlapReason::merge:
      return QStringLiteral("merge");
    case OverlapReason::build_tin:
      return QStringLiteral("build_tin");
    case OverlapReason::user:
      break;
  }
  return QStringLiteral("user");
}

QString tin_debug_line(const QString& tag, const QString& message) {
  return QStringLiteral("[TIN][%1] %2\n").arg(tag, message);
}

void log_tin_debug(const QString& tag, const QString& message) {
  append_log(kTinLog, tin_debug_line(tag, message));
}

std::vector<OverlapRegion> collect_overlap_regions(const PlanModel& model, const std::vector<size_t>& subset_a,
                                                   const std::vector<size_t>& subset_b) {
  std::vector<OverlapRegion> regions;
  if (model.completed_contours.size() < 2) return regions;
  const std::vector<std::pair<size_t, size_t>> pairs =
      pairs_with_meeting_boxes(model.completed_contours, subset_a, subset_b);
  for (OverlapCollector::PairParts& parts : OverlapCollector::collect(model.completed_contours, pairs))
    std::move(parts.regions.begin(), parts.regions.end(), std::back_inserter(regions));
  log_tin_debug(QStringLiteral("MERGE_OVERLAP_REGIONS"), QStringLiteral("count=%1").arg(regions.size()));
  return regions;
}

bool apply_overlap_region_entries(PlanModel& model, const std::vector<OverlapRegion>& regions, OverlapReason reason) {
  return OverlapRepair(model, regions, reason).run();
}

MergeRepair resolve_overlap_regions_after_merge(PlanModel& model, size_t previous_count,
                                                const std::vector<TinTriangle>& reheighted) {
  MergeRepair result;
  const size_t total = model.completed_contours.size();
  if (total > 0 && previous_count > 0 && previous_count < total) {
    std::vector<size_t> old_ones(previous_count);
    std::vector<size_t> new_ones(total - previous_count);
    for (size_t i = 0; i < old_ones.size(); ++i) old_ones[i] = i;
    for (size_t i = 0; i < new_ones.size(); ++i) new_ones[i] = previous_count + i;
    const std::vector<OverlapRegion> regions = collect_overlap_regions(model, old_ones, new_ones);
    if (regions.empty()) {
      log_tin_debug(QStringLiteral("MERGE_OVERLAP_SKIP"), QStringLiteral("no_regions"));
    } else {
      OverlapRepair repair(model, regions, OverlapReason::merge, &reheighted);
      result.rebuilt = repair.run();
      // Its redraw took in the ground changed in place.
      if (result.rebuilt) {
        result.contour_failure = repair.contour_failure();
        return result;
      }
    }
  }
  if (!reheighted.empty()) result.contour_failure = redraw_reheighted_ground(model, reheighted);
  return result;
}

bool repair_boundary_overlaps(PlanModel& model, const std::vector<RegionPolygon>& contour_polygons) {
  // Each pair of regions in order (the first, then the second), each one's
  // region count logged; pairs whose polygons do not even touch have nothing
  // to log, and pairs whose boxes do not meet are never intersected.
  std::vector<OverlapRegion> regions;
  std::vector<size_t> positions;
  positions.reserve(contour_polygons.size());
  for (const RegionPolygon& p : contour_polygons) positions.push_back(p.boundary_position);
  if (model.completed_contours.size() >= 2) {
    const std::vector<std::pair<size_t, size_t>> pairs =
        pairs_with_meeting_boxes(model.completed_contours, positions, positions);
    // The lines of all pairs in one write: a pair costs far less than
    // opening the log.
    QString lines;
    for (OverlapCollector::PairParts& parts : OverlapCollector::collect(model.completed_contours, pairs)) {
      if (!parts.shared) continue;
      lines +=
          tin_debug_line(QStringLiteral("MERGE_OVERLAP_REGIONS"), QStringLiteral("count=%1").arg(parts.regions.size()));
      std::move(parts.regions.begin(), parts.regions.end(), std::back_inserter(regions));
    }
    if (!lines.isEmpty()) append_log(kTinLog, lines);
  }
  if (regions.empty()) return false;
  const bool changed = apply_overlap_region_entries(model, regions, OverlapReason::build_tin);
  if (changed)
    append_log(kTinOverlapLog,
               QStringLiteral("  Overlap regions processed after TIN build: %1 regions\n").arg(regions.size()));
  return changed;
}

}  // namespace karvel
