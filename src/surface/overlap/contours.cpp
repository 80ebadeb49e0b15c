#include "surface/overlap/contours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <limits>
#include <unordered_set>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/contour_patch.h"
#include "contouring/contours_where_changed.h"
#include "core/errors.h"
#include "core/large_buffer.h"
#include "core/numbers.h"
#include "core/run_shares.h"
#include "geometry/segment_distance.h"
#include "surface/overlap/plane.h"
#include "surface/overlap/shared.h"

namespace karvel::overlap {

namespace {

// The kept triangles within this of a reheighted one are handed to the
// redraw with it: a contour piece running on the changed ground reaches no
// farther into those kept.
constexpr double kContourReach = 1.0;

// A TIN of this many triangles and more is passed over in shares side by
// side, on at most this many threads.
constexpr size_t kTrianglesPerShare = 50000;
constexpr size_t kMostShares = 8;

// The stored index step as it reads: "0" or a negative step marks no index
// contour; only text that is no number falls back to the default.
double stored_index_step(const PlanModel& model) {
  return parse_double(model.thick_contour_step.toStdString()).value_or(kDefaultThickContourStep);
}

// A triangle's corners in the plane.
Corners plane_corners(const TriangleCoords& t) {
  return {Vec2{t[0][0], t[0][1]}, Vec2{t[1][0], t[1][1]}, Vec2{t[2][0], t[2][1]}};
}

// The corners counter-clockwise, when they are finite and span an area.
std::optional<Corners> usable_corners(const TriangleCoords& t) {
  const Corners c = plane_corners(t);
  if (!finite(c[0]) || !finite(c[1]) || !finite(c[2]) || turn_of(c) == 0) return std::nullopt;
  return counter_clockwise(c);
}

// The box of a triangle's finite corners.
Box box_of_coords(const TriangleCoords& t) {
  Box b;
  for (const auto& c : t)
    if (std::isfinite(c[0]) && std::isfinite(c[1])) b.add({c[0], c[1]});
  return b;
}

std::optional<QString> logged_failure(const std::exception& e) {
  const QString failure = error_message(e);
  log_tin_debug(QStringLiteral("MERGE_CONTOURS_CLIP_ERROR"), failure);
  return failure;
}

// A polyline's coordinates, bit for bit.
struct PolylineBits {
  size_t operator()(const Polyline& line) const {
    size_t h = line.size();
    for (const Vec2& v : line) {
      h = h * 1000003u ^ std::hash<double>()(v.x);
      h = h * 1000003u ^ std::hash<double>()(v.y);
    }
    return h;
  }
};

// Triangles asked whether they hold a point; one of no area, or with a
// corner that is no finite number, holds nothing.
TriangleCover cover_of(const std::vector<TriangleCoords>& tin) {
  std::vector<Corners> corners;
  large_reserve(corners, tin.size());
  for (const TriangleCoords& t : tin) corners.push_back(plane_corners(t));
  return TriangleCover(corners);
}

// How far beside its survey's outline a line may run and still be that
// survey's line of its outer side: a line along a side on its level, bent
// outward by hand or by rounding, lies up to this far outside the TIN.
constexpr double kBesideOutline = 1e-3;

// Pieces below this (m²) are rounding where two sides run along each other.
constexpr double kLeastPiece = 1e-10;

// The ground of `triangles` outside every triangle of `own`, as triangles
// (the heights on each one's plane): a survey's lines are cut on it.
std::vector<TriangleCoords> outside_own(const std::vector<TriangleCoords>& triangles,
                                        const std::vector<TriangleCoords>& own) {
  const TriangleCover own_cover = cover_of(own);
  std::vector<TriangleCoords> out;
  for (const TriangleCoords& t : triangles) {
    const std::optional<Corners> c = usable_corners(t);
    if (!c) {
      out.push_back(t);
      continue;
    }
    std::vector<size_t> over;
    own_cover.grid().visit(box_of(*c), 0.0, [&](size_t i) {
      if (interiors_overlap(*c, own_cover.corners(i))) over.push_back(i);
    });
    if (over.empty()) {
      out.push_back(t);
      continue;
    }
    std::sort(over.begin(), over.end());
    // Each piece less each own triangle over it: the parts beyond each of
    // its sides in turn, within those before.
    std::vector<Convex> pieces{Convex{(*c)[0], (*c)[1], (*c)[2]}};
    for (size_t i : over) {
      const Corners& k = own_cover.corners(i);
      std::vector<Convex> next;
      for (const Convex& piece : pieces) {
        Convex inside = piece;
        for (size_t e = 0; e < 3 && inside.size() >= 3; ++e) {
          const Vec2 &a = k[e], &b = k[(e + 1) % 3];
          Convex beyond = clipped(inside, b, a);
          if (beyond.size() >= 3 && area_of(beyond) > kLeastPiece) next.push_back(std::move(beyond));
          inside = clipped(inside, a, b);
        }
      }
      pieces = std::move(next);
    }
    // Heights on the triangle's plane.
    const Vec2 p0{t[0][0], t[0][1]}, p1{t[1][0], t[1][1]}, p2{t[2][0], t[2][1]};
    const double det = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
    const auto height = [&](const Vec2& p) {
      const double u = ((p.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p.y - p0.y)) / det;
      const double v = ((p1.x - p0.x) * (p.y - p0.y) - (p.x - p0.x) * (p1.y - p0.y)) / det;
      return t[0][2] + u * (t[1][2] - t[0][2]) + v * (t[2][2] - t[0][2]);
    };
    const auto corner = [&](const Vec2& p) { return std::array<double, 3>{p.x, p.y, height(p)}; };
    for (const Convex& piece : pieces)
      for (size_t k = 1; k + 1 < piece.size(); ++k)
        if (area_of(Convex{piece[0], piece[k], piece[k + 1]}) > kLeastPiece)
          out.push_back({corner(piece[0]), corner(piece[k]), corner(piece[k + 1])});
  }
  return out;
}

// Lines cut on `taken`, nothing new drawn, by the contour patch's rule.
// `cover`: the ground whose lines these are, as it is now.
void cut_lines(std::vector<ElevationContour>& lines, const std::vector<TriangleCoords>& taken,
               const TriangleCover& cover, double interval, double index_step) {
  if (taken.empty()) return;
  ContourCutZone zone(taken);
  if (zone.empty()) return;
  ContourRewrite rewrite = rewrite_contours(lines, zone, {}, interval, index_step);
  std::unordered_set<Polyline, PolylineBits> uncut;
  for (const ElevationContour& c : lines) uncut.insert(c.polylines.begin(), c.polylines.end());
  apply_contour_rewrite(lines, rewrite);
  // A piece the cut made stays only where it runs over a triangle of its
  // own survey off the cut ground (the middle of one of its segments
  // there): the cut keeps a line shaped by hand its own course between two
  // cut ends, and the generator's chaining steps a line across a gap
  // between triangles; on the cut ground, off the TIN, or over the other
  // survey's ground (whose own lines run there), such a piece would be left
  // alone. So goes a piece of a merged line whose points were matched up
  // to a millimetre away, running that far past the TIN's outline beside
  // the cut ground; one that runs on over its survey's own ground stays
  // whole, a stretch of it past the outline too. So does one that runs
  // along its survey's outline, up to `kBesideOutline` outside it, away
  // from the cut ground: a line of an outer side on its level, bent
  // outward, on ground that is still its survey's.
  const TriangleCover cut_ground = cover_of(taken);
  const auto stays = [&](const Polyline& l) {
    for (size_t k = 0; k + 1 < l.size(); ++k) {
      const Vec2 middle{(l[k].x + l[k + 1].x) / 2.0, (l[k].y + l[k + 1].y) / 2.0};
      if (cut_ground.holds(middle)) continue;
      if (cover.holds(middle)) return true;
      if (cover.within(middle, kBesideOutline) && !cut_ground.within(middle, kBesideOutline)) return true;
    }
    return false;
  };
  for (ElevationContour& c : lines)
    c.polylines.erase(std::remove_if(c.polylines.begin(), c.polylines.end(),
                                     [&](const Polyline& l) { return !uncut.count(l) && !stays(l); }),
                      c.polylines.end());
}

// After a merge each survey's lines are cut, nothing new drawn, the
// project's on `project_cut` and the file's on `file_cut`. In each record
// the project's lines come first, then the file's (`merged` says where
// those begin); records from `first_fresh_record` on are the file's. A
// line of the file that its record holds already, either way round, brings
// nothing: one lying along the outer side, a rounding outside it, lies over
// no triangle, so no cut reaches it, and the same file merged again would
// add it a second time.
void cut_each_surveys_lines(std::vector<ElevationContour>& contours, const MergedContourLines& merged,
                            const std::vector<TriangleCoords>& project_cut, const std::vector<TriangleCoords>& file_cut,
                            const std::vector<TriangleCoords>& project_own, const std::vector<TriangleCoords>& file_own,
                            bool file_brings_nothing, double interval, double index_step) {
  if (project_cut.empty() && file_cut.empty() && !file_brings_nothing) return;
  const size_t records = contours.size();
  const size_t first_fresh = std::min(merged.first_fresh_record, records);
  std::vector<size_t> file_from(records, 0);  // where the file's lines begin
  for (size_t r = 0; r < first_fresh; ++r) file_from[r] = contours[r].polylines.size();
  for (const auto& [record, first] : merged.records)
    if (record < first_fresh) file_from[record] = std::min(first, contours[record].polylines.size());
  std::vector<ElevationContour> own(records), brought(records);
  for (size_t r = 0; r < records; ++r) {
    std::vector<Polyline>& all = contours[r].polylines;
    const auto split = all.begin() + static_cast<std::ptrdiff_t>(file_from[r]);
    for (ElevationContour* part : {&own[r], &brought[r]}) {
      part->elevation = contours[r].elevation;
      part->thick = contours[r].thick;
    }
    own[r].polylines.assign(std::make_move_iterator(all.begin()), std::make_move_iterator(split));
    brought[r].polylines.assign(std::make_move_iterator(split), std::make_move_iterator(all.end()));
    all.clear();
  }
  cut_lines(own, project_cut, cover_of(project_own), interval, index_step);
  if (file_brings_nothing) {
    for (ElevationContour& c : brought) c.polylines.clear();
  } else {
    cut_lines(brought, file_cut, cover_of(file_own), interval, index_step);
  }
  for (size_t r = 0; r < records; ++r) {
    std::vector<Polyline>& lines = contours[r].polylines;
    lines = std::move(own[r].polylines);
    if (!lines.empty() && !brought[r].polylines.empty()) {
      const std::unordered_set<Polyline, PolylineBits> held(lines.begin(), lines.end());
      std::vector<Polyline>& mine = brought[r].polylines;
      mine.erase(std::remove_if(mine.begin(), mine.end(),
                                [&](const Polyline& l) {
                                  return held.count(l) > 0 || held.count(Polyline(l.rbegin(), l.rend())) > 0;
                                }),
                 mine.end());
    }
    std::move(brought[r].polylines.begin(), brought[r].polylines.end(), std::back_inserter(lines));
  }
}

}  // namespace

TriangleCoords coords_of(const TinTriangle& t) {
  constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
  TriangleCoords c{};
  for (size_t k = 0; k < 3; ++k)
    c[k] = t.v[k] ? std::array<double, 3>{t.v[k]->east, t.v[k]->north, t.v[k]->height}
                  : std::array<double, 3>{kMissing, kMissing, kMissing};
  return c;
}

std::optional<QString> redraw_after_merge(PlanModel& model, const std::vector<TinTriangle>& removed,
                                          size_t project_removed, size_t project_kept, size_t first_added,
                                          const std::vector<TinTriangle>& reheighted, const MergedContourLines& merged,
                                          const std::vector<TinTriangle>& brought_nothing, bool file_brings_nothing) {
  std::optional<QString> failure;
  try {
    std::vector<ElevationContour> contours = model.elevation_contours;
    const std::vector<TinTriangle>& tin = model.tin_triangles;
    first_added = std::min(first_added, tin.size());
    std::vector<TriangleCoords> coords, old_ground;
    large_reserve(coords, tin.size());
    for (const TinTriangle& t : tin) coords.push_back(coords_of(t));
    large_reserve(old_ground, removed.size());
    for (const TinTriangle& t : removed) old_ground.push_back(coords_of(t));
    // Only the refill's triangles can differ from the removed ones: every
    // other triangle was kept as it stood. One that comes back as it was is
    // unchanged.
    const std::vector<TriangleCoords> refilled(coords.begin() + static_cast<std::ptrdiff_t>(first_added), coords.end());
    TinDifference d = tin_difference(old_ground, refilled);
    const bool marked = merged.first_merged_triangle != SIZE_MAX;
    // When the merge says which lines are whose, each survey's lines are cut
    // on the ground of the triangles that went and did not come back less
    // its own ground now: a kept triangle keeps its survey's lines, whatever
    // of the other survey's went under it. Only the refill's triangles that
    // differ, and those the merge gave new heights in place, are drawn anew.
    std::vector<TriangleCoords> project_cut, file_cut, project_own, file_own;
    std::vector<TinTriangle> file_only = merged.repeated;
    file_only.insert(file_only.end(), brought_nothing.begin(), brought_nothing.end());
    if (marked) {
      project_removed = std::min(project_removed, old_ground.size());
      project_kept = std::min(project_kept, first_added);
      const auto part = [](const std::vector<TriangleCoords>& list, size_t from, size_t to) {
        return std::vector<TriangleCoords>(list.begin() + static_cast<std::ptrdiff_t>(from),
                                           list.begin() + static_cast<std::ptrdiff_t>(to));
      };
      const std::vector<TriangleCoords> project_taken = part(old_ground, 0, project_removed);
      const std::vector<TriangleCoords> file_taken = part(old_ground, project_removed, old_ground.size());
      const std::vector<TriangleCoords> project_gone = tin_difference(project_taken, refilled).removed;
      const std::vector<TriangleCoords> file_gone = tin_difference(file_taken, refilled).removed;
      // Each survey's own ground now: its kept triangles and those of its
      // that came back.
      project_own = part(coords, 0, project_kept);
      for (const TriangleCoords& t : tin_difference(project_taken, project_gone).removed) project_own.push_back(t);
      file_own = part(coords, project_kept, first_added);
      for (const TriangleCoords& t : tin_difference(file_taken, file_gone).removed) file_own.push_back(t);
      // The project's lines go where a triangle went and did not come back;
      // the file's where any went (its lines run over the project's ground
      // too, a rounding past its outline) and where the project held the
      // ground already (the project's own line runs there). Neither loses
      // anything over its own ground.
      std::vector<TriangleCoords> gone_all = project_gone;
      gone_all.insert(gone_all.end(), file_gone.begin(), file_gone.end());
      project_cut = outside_own(gone_all, project_own);
      std::vector<TriangleCoords> file_ground_gone = old_ground;
      for (const TinTriangle& t : file_only) file_ground_gone.push_back(coords_of(t));
      file_cut = outside_own(file_ground_gone, file_own);
    }
    // The triangles drawn anew: the refill's that differ, the kept ones
    // whose points the merge gave new heights (their points hold those
    // already: they compare as unchanged), and, when the lines are not told
    // apart by survey, any other lying over ground a removed one that did
    // not come back covered: the lines there are cut with that one's,
    // whichever survey drew them. Where only the file's lines are cut
    // (ground the project held), the project's own stay: they were drawn on
    // its heights.
    const TrianglesByCorners file_ground(file_only);
    std::vector<TinTriangle> redrawn_in_place;
    for (const TinTriangle& t : reheighted)
      if (!file_ground.holds(t)) redrawn_in_place.push_back(t);
    const TrianglesByCorners changed_in_place(redrawn_in_place);
    const TriangleCover gone = cover_of(marked ? std::vector<TriangleCoords>{} : d.removed);
    // Over a large TIN in shares side by side.
    std::vector<char> standing(tin.size(), 0);
    run_shares(tin.size(), share_count(tin.size(), kTrianglesPerShare, kMostShares),
               [&](size_t, size_t from, size_t to) {
                 for (size_t k = from; k < to; ++k) {
                   if ((k >= first_added && d.added[k - first_added]) || changed_in_place.holds(tin[k])) {
                     standing[k] = 1;
                   } else if (const std::optional<Corners> c = usable_corners(coords[k]); c && !marked) {
                     standing[k] = gone.meets_inside(*c);
                   }
                 }
               });
    // The changed ground (the ground the lines are cut on) and the
    // triangles within reach of it: contours farther off stay as they are,
    // so the rest of the TIN is not needed.
    std::vector<Box> changed_boxes;
    const auto cut_on = marked ? std::vector<const std::vector<TriangleCoords>*>{&project_cut, &file_cut}
                               : std::vector<const std::vector<TriangleCoords>*>{&d.removed};
    for (const std::vector<TriangleCoords>* list : cut_on)
      for (const TriangleCoords& t : *list) changed_boxes.push_back(box_of_coords(t));
    for (size_t k = 0; k < tin.size(); ++k)
      if (standing[k]) changed_boxes.push_back(box_of_coords(coords[k]));
    Box changed_all;
    for (const Box& b : changed_boxes) changed_all.add_box(b);
    // The other triangles that may come within reach, in a grid each
    // changed box asks: far fewer than the changed boxes after a large
    // merge.
    std::vector<size_t> others;
    std::vector<Box> other_boxes;
    for (size_t k = 0; k < tin.size(); ++k) {
      if (standing[k]) continue;
      const Box b = box_of_coords(coords[k]);
      if (!changed_all.meets(b, kContourReach)) continue;
      others.push_back(k);
      other_boxes.push_back(b);
    }
    std::vector<char> within = standing;
    const BoxGrid other_grid(other_boxes);
    for (const Box& c : changed_boxes)
      other_grid.visit(c, kContourReach, [&](size_t i) {
        if (!within[others[i]] && c.meets(other_boxes[i], kContourReach)) within[others[i]] = 1;
      });
    const size_t near_count = static_cast<size_t>(std::count(within.begin(), within.end(), 1));
    std::vector<TriangleCoords> near;
    std::vector<char> near_standing;
    large_reserve(near, near_count);
    near_standing.reserve(near_count);
    for (size_t k = 0; k < tin.size(); ++k) {
      if (!within[k]) continue;
      near.push_back(coords[k]);
      near_standing.push_back(standing[k]);
    }
    if (marked)
      cut_each_surveys_lines(contours, merged, project_cut, file_cut, project_own, file_own, file_brings_nothing,
                             model.contour_height_value(), stored_index_step(model));
    const std::vector<TriangleCoords> redraw_removed = marked ? std::vector<TriangleCoords>{} : d.removed;
    if (!redraw_removed.empty() || std::find(near_standing.begin(), near_standing.end(), 1) != near_standing.end())
      redraw_contours_where_changed(contours, near, std::move(near_standing), redraw_removed,
                                    model.contour_height_value(), stored_index_step(model));
    model.elevation_contours = std::move(contours);
  } catch (const std::exception& e) {
    failure = logged_failure(e);
  }
  model.touch(ModelList::elevation_contours);
  return failure;
}

std::optional<QString> redraw_reheighted_ground(PlanModel& model, const std::vector<TinTriangle>& reheighted) {
  const TrianglesByCorners changed_in_place(reheighted);
  const std::vector<TinTriangle>& tin = model.tin_triangles;
  std::vector<char> standing(tin.size(), 0);
  Box changed;
  size_t count = 0;
  for (size_t k = 0; k < tin.size(); ++k) {
    if (!changed_in_place.holds(tin[k])) continue;
    standing[k] = 1;
    ++count;
    changed.add_box(box_of_coords(coords_of(tin[k])));
  }
  if (count == 0 || changed.empty()) return std::nullopt;
  std::vector<TriangleCoords> near;
  std::vector<char> near_standing;
  for (size_t k = 0; k < tin.size(); ++k) {
    const TriangleCoords c = coords_of(tin[k]);
    const Box box = box_of_coords(c);
    if (!standing[k] && !(!box.empty() && box.meets(changed, kContourReach))) continue;
    near.push_back(c);
    near_standing.push_back(standing[k]);
  }
  log_tin_debug(QStringLiteral("MERGE_CONTOURS_REHEIGHTED"), QStringLiteral("triangles=%1").arg(count));
  std::optional<QString> failure;
  try {
    redraw_contours_where_changed(model.elevation_contours, near, std::move(near_standing), {},
                                  model.contour_height_value(), stored_index_step(model));
  } catch (const std::exception& e) {
    failure = logged_failure(e);
  }
  model.touch(ModelList::elevation_contours);
  return failure;
}

std::optional<std::vector<ElevationContour>> regenerated_contours(const PlanModel& model,
                                                                  const std::vector<TinTriangle>& tin,
                                                                  const QString& reason) {
  if (tin.empty()) return std::nullopt;
  try {
    std::vector<ElevationContour> contours = generate_elevation_contours(tin, model.contour_height_value());
    apply_index_flags(contours, stored_index_step(model));
    log_tin_debug(QStringLiteral("OVERLAP_CONTOURS_FULL_REGEN"),
                  QStringLiteral("count=%1 reason=%2").arg(contours.size()).arg(reason));
    return contours;
  } catch (const std::exception& e) {
    try {
      log_tin_debug(QStringLiteral("OVERLAP_CONTOURS_REGEN_ERROR"), error_message(e));
    } catch (...) {
      // Not logged: the contours stay as they were all the same.
    }
  }
  return std::nullopt;
}

}  // namespace karvel::overlap
