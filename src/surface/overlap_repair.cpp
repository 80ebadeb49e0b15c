// The overlap repair's entries and its course: regions (overlap/regions.h),
// removal (overlap/removal.h), refill (overlap/refill.h), contours
// (overlap/contours.h).
#include "surface/overlap_repair.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "core/diagnostic_log.h"
#include "core/large_buffer.h"
#include "core/point_numbers.h"
#include "core/run_shares.h"
#include "surface/overlap/contours.h"
#include "surface/overlap/refill.h"
#include "surface/overlap/regions.h"
#include "surface/overlap/removal.h"
#include "surface/side_limit.h"

namespace karvel {

using overlap::kNone;
using overlap::Triple;

namespace {

// The removed triangles listed by the result line, at most.
constexpr size_t kRemovedNotesShown = 10;

QString pair_text(const std::pair<size_t, size_t>& pair) {
  return QStringLiteral("(%1, %2)").arg(pair.first).arg(pair.second);
}

// A refilled triangle must survive the reading of the saved project, which
// drops a triangle over the side limit of the survey points.
double side_limit(const std::vector<Vec2>& coords) {
  PointExtent extent;
  for (const Vec2& v : coords) extent.add(v.x, v.y);
  return tin_side_limit(extent);
}

// The points and the TIN by point numbers: an object's first place in the
// list is its number; a position held by several points is given by the
// first of them.
overlap::TinByNumbers number_tin(const PlanModel& model, size_t& non_finite) {
  overlap::TinByNumbers tin;
  const std::vector<Point*>& points = model.points;
  // An object's number is its place in the list's runs of adjacent objects;
  // a map keeps the first places only where an object stands twice.
  const PointRuns runs(points);
  std::unordered_map<const Point*, size_t> number_of;
  if (!runs.each_object_once()) {
    number_of.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) number_of.emplace(points[i], i);
  }
  const auto number = [&](const Point* p) {
    if (runs.each_object_once()) {
      const size_t n = runs.in_list(p);
      return n == PointRuns::kOutside ? kNone : n;
    }
    const auto it = number_of.find(p);
    return it == number_of.end() ? kNone : it->second;
  };
  tin.coords.reserve(points.size());
  non_finite = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    tin.coords.push_back({points[i]->east, points[i]->north});
    if (!overlap::finite(tin.coords.back())) ++non_finite;
  }
  std::vector<size_t> order;
  order.reserve(points.size());
  for (size_t i = 0; i < points.size(); ++i)
    if (overlap::finite(tin.coords[i])) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Vec2 &p = tin.coords[a], &q = tin.coords[b];
    return p.x != q.x ? p.x < q.x : p.y != q.y ? p.y < q.y : a < b;
  });
  tin.same.assign(points.size(), kNone);
  for (size_t k = 0; k < order.size(); ++k)
    tin.same[order[k]] = k > 0 && tin.coords[order[k]] == tin.coords[order[k - 1]] ? tin.same[order[k - 1]] : order[k];
  large_reserve(tin.triangles, model.tin_triangles.size());
  for (const TinTriangle& t : model.tin_triangles) {
    Triple n{kNone, kNone, kNone};
    for (size_t k = 0; k < 3; ++k)
      if (t.v[k]) n[k] = number(t.v[k]);
    tin.triangles.push_back(n);
  }
  return tin;
}

// "MERGE_REGION_POINTS" of each region: the points inside it (or on its
// outline), the corners of the triangles it took, and the corners of every
// triangle on one of those with a corner outside it.
QString region_lines(const std::vector<OverlapRegion>& entries, const std::vector<overlap::RegionShape>& shapes,
                     const overlap::TinByNumbers& tin, const overlap::Removal& removal) {
  const size_t points = tin.coords.size();
  // The triangles at each point.
  std::vector<size_t> first(points + 1, 0), uses;
  for (const Triple& t : tin.triangles)
    if (tin.usable(t))
      for (size_t i : t) ++first[i + 1];
  for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
  uses.assign(first.back(), 0);
  {
    std::vector<size_t> fill(first.begin(), first.end() - 1);
    for (size_t k = 0; k < tin.triangles.size(); ++k)
      if (tin.usable(tin.triangles[k]))
        for (size_t i : tin.triangles[k]) uses[fill[i]++] = k;
  }
  std::vector<std::vector<size_t>> boundary(entries.size());
  for (size_t k = 0; k < tin.triangles.size(); ++k)
    if (removal.owner[k] != kNone)
      for (size_t i : tin.triangles[k]) boundary[removal.owner[k]].push_back(i);
  std::vector<Vec2> finite_points;
  std::vector<size_t> finite_numbers;
  for (size_t i = 0; i < points; ++i)
    if (overlap::finite(tin.coords[i])) {
      finite_points.push_back(tin.coords[i]);
      finite_numbers.push_back(i);
    }
  std::vector<overlap::Box> point_boxes(finite_points.size());
  for (size_t n = 0; n < finite_points.size(); ++n) point_boxes[n].add(finite_points[n]);
  const overlap::BoxGrid point_grid(point_boxes);

  QString lines;
  overlap::RegionPlaces places(tin.coords);
  for (size_t r = 0; r < entries.size(); ++r) {
    const overlap::RegionShape& shape = shapes[r];
    places.start(shape);
    const auto outside = [&](size_t i) { return places.of(i) == overlap::Place::outside; };
    std::vector<size_t>& on = boundary[r];
    std::sort(on.begin(), on.end());
    on.erase(std::unique(on.begin(), on.end()), on.end());
    std::vector<size_t> neighbours;
    for (size_t b : on)
      for (size_t u = first[b]; u < first[b + 1]; ++u) {
        const Triple& t = tin.triangles[uses[u]];
        if (outside(t[0]) || outside(t[1]) || outside(t[2])) neighbours.insert(neighbours.end(), t.begin(), t.end());
      }
    std::sort(neighbours.begin(), neighbours.end());
    neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
    std::vector<size_t> inside;
    point_grid.visit(shape.box(), 0.0, [&](size_t n) {
      if (!outside(finite_numbers[n])) inside.push_back(finite_numbers[n]);
    });
    std::sort(inside.begin(), inside.end());
    std::vector<size_t> all, every;
    std::set_union(inside.begin(), inside.end(), on.begin(), on.end(), std::back_inserter(all));
    std::set_union(all.begin(), all.end(), neighbours.begin(), neighbours.end(), std::back_inserter(every));
    lines += tin_debug_line(QStringLiteral("MERGE_REGION_POINTS"),
                            QStringLiteral("pair=%1 inside=%2 boundary=%3 neighbors=%4 total=%5")
                                .arg(pair_text(entries[r].pair))
                                .arg(inside.size())
                                .arg(on.size())
                                .arg(neighbours.size())
                                .arg(every.size()));
  }
  return lines;
}

// The refill's input: the removed triangles, the kept ones over their
// ground, the survey points within the ground's box and the locked edges, by
// the first number at each position.
overlap::RefillInput refill_input(const PlanModel& model, const overlap::TinByNumbers& tin,
                                  const overlap::Removal& removal,
                                  const std::unordered_map<QString, size_t>& number_of_name) {
  overlap::RefillInput in;
  in.coords = &tin.coords;
  in.side_limit = side_limit(tin.coords);
  overlap::Box ground_box;
  for (size_t k = 0; k < tin.triangles.size(); ++k) {
    if (removal.gone[k] && !removal.dropped[k]) {
      in.removed.push_back(tin.same_corners(tin.triangles[k]));
      for (size_t i : in.removed.back()) ground_box.add(tin.coords[i]);
    } else if (removal.covering[k]) {
      in.covering.push_back(tin.same_corners(tin.triangles[k]));
    }
  }
  for (size_t i = 0; i < tin.coords.size(); ++i)
    if (tin.same[i] == i && ground_box.contains(tin.coords[i])) in.points.push_back(i);
  in.kept_corner.assign(tin.coords.size(), 0);
  for (size_t k = 0; k < tin.triangles.size(); ++k)
    if (!removal.gone[k] && tin.usable(tin.triangles[k]))
      for (size_t i : tin.same_corners(tin.triangles[k])) in.kept_corner[i] = 1;
  for (const LockedEdge& e : model.locked_edges) {
    const auto a = number_of_name.find(e.first), b = number_of_name.find(e.second);
    if (a == number_of_name.end() || b == number_of_name.end()) continue;
    const size_t sa = tin.same[a->second], sb = tin.same[b->second];
    if (sa != kNone && sb != kNone) in.locked.emplace_back(sa, sb);
  }
  return in;
}

// Twice the area of a triangle by point numbers, when its corners are
// finite points.
long double doubled_area(const overlap::TinByNumbers& tin, const Triple& t) {
  if (!tin.usable(t)) return 0.0L;
  const overlap::Corners c = tin.corners(tin.same_corners(t));
  const long double ax = c[0].x, ay = c[0].y;
  return std::fabs((c[1].x - ax) * (c[2].y - ay) - (c[2].x - ax) * (c[1].y - ay));
}

// After a merge that added no point (`sides` set, and every point the
// project's): whether the TIN the repair would leave (the triangles not
// `gone`, and `added`) covers no more ground than the project's own
// triangles did, to a billionth of that ground. The TIN has no overlaps
// either way, so its area is its ground.
bool brings_no_ground(const overlap::TinByNumbers& tin, const overlap::MergedSides& sides,
                      const std::vector<char>& gone, const std::vector<Triple>& added) {
  const size_t n = tin.triangles.size();
  if (sides.first_file_triangle == kNone || sides.first_file_triangle > n || sides.first_file_point < tin.coords.size())
    return false;
  long double project = 0.0L, result = 0.0L;
  for (size_t k = 0; k < n; ++k) {
    const long double a = doubled_area(tin, tin.triangles[k]);
    if (k < sides.first_file_triangle) project += a;
    if (!gone[k]) result += a;
  }
  for (const Triple& t : added) result += doubled_area(tin, t);
  return result <= project * (1.0L + 1e-9L);
}

// The repair of one set of regions; see apply_overlap_region_entries.
class OverlapRepair {
 public:
  // `reach`: where boundaries can overlap, beyond the regions (see
  // overlap::shared_boxes).
  OverlapRepair(PlanModel& model, const std::vector<OverlapRegion>& entries, OverlapReason reason,
                const std::vector<TinTriangle>* reheighted = nullptr, const MergedContourLines* merged = nullptr,
                std::vector<overlap::Box> reach = {})
      : model_(model),
        entries_(entries),
        reason_(reason),
        reheighted_(reheighted),
        merged_(merged),
        reach_(std::move(reach)) {}

  bool run();
  const std::optional<QString>& contour_failure() const { return contour_failure_; }
  double bare_left_by_bounds() const { return bare_left_by_bounds_; }

 private:
  PlanModel& model_;
  const std::vector<OverlapRegion>& entries_;
  OverlapReason reason_;
  const std::vector<TinTriangle>* reheighted_;
  const MergedContourLines* merged_;
  std::vector<overlap::Box> reach_;
  std::optional<QString> contour_failure_;
  double bare_left_by_bounds_ = 0.0;
};

bool OverlapRepair::run() {
  // Without a region only two triangles lying over each other can go.
  if (model_.points.size() < 3 || (entries_.empty() && (reach_.empty() || model_.tin_triangles.size() < 2)))
    return false;
  const QString reason = overlap_reason_text(reason_);
  size_t non_finite = 0;
  const overlap::TinByNumbers tin = number_tin(model_, non_finite);
  // Such points take part in no refill.
  if (non_finite > 0)
    log_tin_debug(QStringLiteral("OVERLAP_NONFINITE_POINTS"),
                  QStringLiteral("count=%1 reason=%2").arg(non_finite).arg(reason));

  std::vector<overlap::RegionShape> shapes;
  shapes.reserve(entries_.size());
  for (const OverlapRegion& r : entries_) shapes.emplace_back(r.poly);

  // Locked edges by point numbers (the first point of each name).
  std::unordered_map<QString, size_t> number_of_name;
  if (!model_.locked_edges.empty())
    for (size_t i = model_.points.size(); i-- > 0;)
      if (!model_.points[i]->name.isEmpty()) number_of_name[model_.points[i]->name] = i;
  const auto locked = [&](size_t a, size_t b) {
    if (model_.locked_edges.empty()) return false;  // most surveys lock none: no names compared
    const QString &p = model_.points[a]->name, &q = model_.points[b]->name;
    return !p.isEmpty() && !q.isEmpty() && model_.locked_edges.count(make_locked_edge(p, q)) > 0;
  };
  // After a merge, which triangles are whose; the project's triangles the
  // merged file repeats stay, once.
  overlap::MergedSides sides;
  if (merged_ && merged_->first_merged_triangle != SIZE_MAX) {
    sides.first_file_triangle = merged_->first_merged_triangle;
    sides.first_file_point = merged_->first_merged_point == SIZE_MAX ? 0 : merged_->first_merged_point;
    if (!merged_->repeated.empty()) {
      const overlap::TrianglesByCorners repeats(merged_->repeated);
      const size_t own = std::min(merged_->first_merged_triangle, model_.tin_triangles.size());
      sides.repeated.assign(own, 0);
      for (size_t k = 0; k < own; ++k) sides.repeated[k] = repeats.holds(model_.tin_triangles[k]);
    }
  }
  const overlap::Removal removal = overlap::choose_removed(tin, shapes, locked, sides, reach_);
  // Without a region only triangles lying over each other go; where none
  // does, nothing is repaired and nothing logged beyond the regions' count.
  if (entries_.empty() && std::find(removal.gone.begin(), removal.gone.end(), 1) == removal.gone.end()) return false;
  // The refill, made aside, and beside it the region lines: those read the
  // regions, the refill only its input.
  overlap::RefillResult refill;
  std::exception_ptr refill_failure;
  QString lines;
  run_shares(2, 2, [&](size_t share, size_t, size_t) {
    if (share == 1) {
      lines = region_lines(entries_, shapes, tin, removal);
      return;
    }
    try {
      const overlap::RefillInput in = refill_input(model_, tin, removal, number_of_name);
      if (!in.removed.empty()) refill = overlap::refill_ground(in);
    } catch (...) {
      refill_failure = std::current_exception();
    }
  });
  // The lines come first, also before a failed refill's exception.
  if (!lines.isEmpty()) append_log(kTinLog, lines);
  if (refill_failure) std::rethrow_exception(refill_failure);

  // A merged file that brings no point, and whose refill covers no ground
  // the project's TIN did not, changes the surface nowhere: the project's
  // triangles stay as they were, and the file's go with all its lines (a
  // second merge of the same file then leaves the TIN and the contours
  // alone). The removal kept every triangle of the project already, so the
  // refill covered only the file's ground beyond them.
  std::vector<char> gone = removal.gone;
  const bool project_stays = brings_no_ground(tin, sides, gone, refill.added);
  if (project_stays) {
    for (size_t k = 0; k < gone.size(); ++k) gone[k] = k >= sides.first_file_triangle;
    refill.added.clear();
    refill.bare_crossings = refill.long_sides = 0;
    refill.bare_left_by_bounds = 0.0;
  }
  const std::vector<TinTriangle>& original = model_.tin_triangles;
  std::vector<TinTriangle> result;
  large_reserve(result, original.size() + refill.added.size());
  size_t removed = 0;
  QStringList notes;
  // After a merge, the triangles taken out: the contours are redrawn where
  // one does not come back, and the merged file's lines cut on all of them.
  std::vector<TinTriangle> taken_out;
  size_t project_taken_out = 0;  // those at the front the project's
  size_t project_kept = 0;       // the kept triangles at the front of the result the project's
  // The file's triangles that brought nothing: only the file's lines on
  // them go, as on those it repeats.
  std::vector<TinTriangle> brought_nothing;
  for (size_t k = 0; k < original.size(); ++k) {
    if (!gone[k]) {
      result.push_back(original[k]);
      if (k < sides.first_file_triangle) project_kept = result.size();
      continue;
    }
    ++removed;
    if (reason_ == OverlapReason::merge) {
      (removal.dropped[k] || project_stays ? brought_nothing : taken_out).push_back(original[k]);
      if (k < sides.first_file_triangle) project_taken_out = taken_out.size();
    }
    if (static_cast<size_t>(notes.size()) < kRemovedNotesShown) {
      const Triple& t = tin.triangles[k];
      notes << QStringLiteral("tri(%1,%2,%3)").arg(t[0]).arg(t[1]).arg(t[2]);
    }
  }
  for (const Triple& t : refill.added)
    result.emplace_back(model_.points[t[0]], model_.points[t[1]], model_.points[t[2]]);
  const size_t added = refill.added.size();
  if (refill.bare_crossings > 0 || refill.long_sides > 0)
    log_tin_debug(QStringLiteral("OVERLAP_CROSSINGS"), QStringLiteral("bare=%1 long_sides=%2 reason=%3")
                                                           .arg(refill.bare_crossings)
                                                           .arg(refill.long_sides)
                                                           .arg(reason));
  bare_left_by_bounds_ = refill.bare_left_by_bounds;
  if (bare_left_by_bounds_ > 0.0)
    log_tin_debug(QStringLiteral("OVERLAP_BOUNDS"),
                  QStringLiteral("bare_m2=%1 reason=%2").arg(bare_left_by_bounds_, 0, 'f', 6).arg(reason));
  if (removed == 0 && added == 0) {
    log_tin_debug(QStringLiteral("MERGE_OVERLAP_NO_CHANGES"), QStringLiteral("reason=%1").arg(reason));
    return false;
  }

  const size_t initial = original.size();
  const size_t first_added = result.size() - added;
  // Everything that can fail comes before the TIN is put in: the log
  // lines, and after a build the contours of the new TIN (made aside; a
  // failure there keeps the old ones).
  const size_t final_count = result.size();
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
  if (reason_ == OverlapReason::merge) {
    log_tin_debug(QStringLiteral("MERGE_CONTOURS_CLIP_OVERLAP"),
                  QStringLiteral("regions=%1 new_tris=%2").arg(entries_.size()).arg(added));
    model_.tin_triangles = std::move(result);
    model_.touch(ModelList::tin_triangles);
    // Its failure leaves the contours as they were and is given back: the
    // merge then takes itself back whole.
    static const std::vector<TinTriangle> none;
    static const MergedContourLines no_lines;
    contour_failure_ = overlap::redraw_after_merge(model_, taken_out, project_taken_out, project_kept, first_added,
                                                   reheighted_ ? *reheighted_ : none, merged_ ? *merged_ : no_lines,
                                                   brought_nothing, project_stays);
  } else {
    std::optional<std::vector<ElevationContour>> contours = overlap::regenerated_contours(model_, result, reason);
    model_.tin_triangles = std::move(result);
    model_.touch(ModelList::tin_triangles);
    if (contours) {
      model_.elevation_contours = std::move(*contours);
      model_.touch(ModelList::elevation_contours);
    }
  }
  model_.project_dirty = true;
  return true;
}

}  // namespace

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

std::vector<OverlapRegion> collect_overlap_regions(const PlanModel& model, const std::vector<size_t>& subset_a,
                                                   const std::vector<size_t>& subset_b) {
  std::vector<OverlapRegion> regions;
  if (model.completed_contours.size() < 2) return regions;
  const std::vector<std::pair<size_t, size_t>> pairs =
      overlap::pairs_with_meeting_boxes(model.completed_contours, subset_a, subset_b);
  for (overlap::PairParts& parts : overlap::collect_pair_parts(model.completed_contours, pairs))
    std::move(parts.regions.begin(), parts.regions.end(), std::back_inserter(regions));
  log_tin_debug(QStringLiteral("MERGE_OVERLAP_REGIONS"), QStringLiteral("count=%1").arg(regions.size()));
  return regions;
}

bool apply_overlap_region_entries(PlanModel& model, const std::vector<OverlapRegion>& regions, OverlapReason reason) {
  return OverlapRepair(model, regions, reason).run();
}

MergeRepair resolve_overlap_regions_after_merge(PlanModel& model, size_t previous_count,
                                                const std::vector<TinTriangle>& reheighted,
                                                const MergedContourLines& merged) {
  MergeRepair result;
  const size_t total = model.completed_contours.size();
  if (total > 0 && previous_count > 0 && previous_count < total) {
    std::vector<size_t> old_ones(previous_count);
    std::vector<size_t> new_ones(total - previous_count);
    for (size_t i = 0; i < old_ones.size(); ++i) old_ones[i] = i;
    for (size_t i = 0; i < new_ones.size(); ++i) new_ones[i] = previous_count + i;
    const std::vector<OverlapRegion> regions = collect_overlap_regions(model, old_ones, new_ones);
    if (regions.empty()) log_tin_debug(QStringLiteral("MERGE_OVERLAP_SKIP"), QStringLiteral("no_regions"));
    // Also without a region: triangles may still overlap by less than the
    // smallest area a region counts, where the boundaries' boxes meet.
    OverlapRepair repair(
        model, regions, OverlapReason::merge, &reheighted, &merged,
        overlap::shared_boxes(model.completed_contours,
                              overlap::pairs_with_meeting_boxes(model.completed_contours, old_ones, new_ones)));
    result.rebuilt = repair.run();
    result.bare_left_by_bounds = repair.bare_left_by_bounds();
    // Its redraw took in the ground changed in place.
    if (result.rebuilt) {
      result.contour_failure = repair.contour_failure();
      return result;
    }
  }
  // Where the file repeats the project's triangles its lines go even when
  // the TIN stays as it was: the project's own run there.
  if (!merged.repeated.empty() && merged.first_merged_triangle != SIZE_MAX)
    result.contour_failure = overlap::redraw_after_merge(model, {}, 0, model.tin_triangles.size(),
                                                         model.tin_triangles.size(), reheighted, merged);
  else if (!reheighted.empty())
    result.contour_failure = overlap::redraw_reheighted_ground(model, reheighted);
  return result;
}

bool repair_boundary_overlaps(PlanModel& model, const std::vector<RegionPolygon>& contour_polygons) {
  // Each pair of regions in order (the first, then the second), each one's
  // region count logged; pairs whose polygons do not even touch have nothing
  // to log, and pairs whose boxes do not meet are never intersected.
  std::vector<OverlapRegion> regions;
  std::vector<overlap::Box> reach;  // where pairs of boundaries that share a point can overlap
  std::vector<size_t> positions;
  positions.reserve(contour_polygons.size());
  for (const RegionPolygon& p : contour_polygons) positions.push_back(p.boundary_position);
  if (model.completed_contours.size() >= 2) {
    const std::vector<std::pair<size_t, size_t>> pairs =
        overlap::pairs_with_meeting_boxes(model.completed_contours, positions, positions);
    // The lines of all pairs in one write: a pair costs far less than
    // opening the log.
    QString lines;
    std::vector<overlap::PairParts> all_parts = overlap::collect_pair_parts(model.completed_contours, pairs);
    std::vector<std::pair<size_t, size_t>> sharing;
    for (size_t k = 0; k < all_parts.size(); ++k)
      if (all_parts[k].shared) sharing.push_back(pairs[k]);
    reach = overlap::shared_boxes(model.completed_contours, sharing);
    for (overlap::PairParts& parts : all_parts) {
      if (!parts.shared) continue;
      lines +=
          tin_debug_line(QStringLiteral("MERGE_OVERLAP_REGIONS"), QStringLiteral("count=%1").arg(parts.regions.size()));
      std::move(parts.regions.begin(), parts.regions.end(), std::back_inserter(regions));
    }
    if (!lines.isEmpty()) append_log(kTinLog, lines);
  }
  // Boundaries that share a point may overlap by less than a region's
  // smallest area: the repair then takes out the triangles lying over
  // each other.
  if (reach.empty()) return false;
  const bool changed = OverlapRepair(model, regions, OverlapReason::build_tin, nullptr, nullptr, reach).run();
  if (changed)
    append_log(kTinOverlapLog,
               QStringLiteral("  Overlap regions processed after TIN build: %1 regions\n").arg(regions.size()));
  return changed;
}

}  // namespace karvel
