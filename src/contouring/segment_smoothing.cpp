/*
 * Plans and stores the replacement of a stretch of one elevation contour by a circular arc.
 * plan_segment_smoothing checks the picks, builds the arc with smoothing_arc, smooths the polyline
 * as drawn, splices the arc in with splice_arc and uses SweptZone to find other pieces of the
 * level the arc covers. When the picks lie on different polylines, merge_contour_chain first joins
 * them end to end by a breadth-first search over an EndIndex built with chain_tolerance. The
 * result is one of two commands: SmoothContourSegmentCommand swaps a single polyline,
 * SmoothContourMergeCommand the level's whole list. Both find the level again by its stored
 * elevation and throw PlanError when the contours no longer hold what they replace.
 */
#include "contouring/segment_smoothing.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <limits>
#include <tuple>

#include "contouring/contour_levels.h"
#include "contouring/contour_smoothing.h"
#include "core/errors.h"
#include "core/plan_model.h"
#include "geometry/arc_geometry.h"

namespace karvel {
namespace {

constexpr double kRingGap = 0.5;            // a smoothed polyline whose ends lie closer is a ring
constexpr double kClosingGap = 1e-6;        // ends farther apart than this are closed by a copy
constexpr double kZoneGrowth = 0.15;        // of the larger side of the replaced stretch's box
constexpr double kZoneMargin = 0.001;       // metres, on top of the growth
// Slightly negative so that points on the line a-b, such as a and b themselves, still count as
// being on h's side despite rounding in the cross product.
constexpr double kSideTolerance = -1e-6;    // cross product, square metres
constexpr double kMinChainTolerance = 0.5;  // metres
// A level 2 km across gives a 2 m tolerance; below 500 m across, the 0.5 m minimum holds.
constexpr double kChainShare = 0.001;       // of the level's extent

double distance(Vec2 p, Vec2 q) {
  return std::hypot(p.x - q.x, p.y - q.y);
}

double cross(Vec2 o, Vec2 p, Vec2 q) {
  return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x);
}

bool finite(Vec2 p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

// The first point of `s` nearest to p.
std::size_t nearest_index(const Polyline& s, Vec2 p) {
  // Squared distances are enough for comparing. The strict comparison keeps the first of equally
  // near points, and an empty polyline yields index 0.
  std::size_t best = 0;
  double best_d = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double dx = s[i].x - p.x, dy = s[i].y - p.y;
    const double d = dx * dx + dy * dy;
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

double path_length(const Polyline& s) {
  double total = 0.0;
  for (std::size_t i = 1; i < s.size(); ++i) total += distance(s[i - 1], s[i]);
  return total;
}

void append(Polyline& out, Polyline::const_iterator first, Polyline::const_iterator last) {
  out.insert(out.end(), first, last);
}

}  // namespace

Polyline smoothed_or_stored(const Polyline& polyline, int passes) {
  Polyline smoothed;
  try {
    // Any exception from smoothing, or a result of fewer than two points, falls back to the stored
    // polyline.
    smoothed = _smooth_contour_polyline(polyline, passes);
  } catch (const std::exception&) {
    smoothed.clear();  // drawn as stored, as the contour layer does
  }
  return smoothed.size() < 2 ? polyline : smoothed;
}

std::vector<Vec2> smoothing_arc(Vec2 a, Vec2 h, Vec2 b) {
  // Without arc geometry, or with fewer than two arc points, the pick and the two snaps stand in
  // as a three-point chain.
  if (const std::optional<ArcGeometry> g = compute_arc_geometry(a, h, b)) {
    std::vector<Vec2> points = build_arc_points(*g);
    if (points.size() >= 2) return points;
  }
  return {a, h, b};
}

ArcSplice splice_arc(const Polyline& s, Vec2 a, Vec2 b, const std::vector<Vec2>& arc) {
  // `s` has at least two points, so `last` is at least 1.
  const std::size_t last = s.size() - 1;
  const std::size_t ia = nearest_index(s, a);
  const std::size_t ib = nearest_index(s, b);
  const std::size_t lo = std::min(ia, ib);
  std::size_t hi = std::max(ia, ib);
  // Both snaps nearest the same point: the stretch is widened to the next point, e.g. ia = ib = 3
  // gives lo 3, hi 4.
  if (hi <= lo) hi = std::min(lo + 1, last);
  const auto at = [&s](std::size_t i) { return s.begin() + static_cast<std::ptrdiff_t>(i); };

  // forward is points lo..hi inclusive; other is the rest of a ring from hi+1 round past the seam
  // to lo-1. With 10 points, lo 2 and hi 5, forward is 2..5 and other is 6..9 then 0..1.
  Polyline forward(at(lo), at(hi + 1));
  Polyline other(at(hi + 1), s.end());
  append(other, s.begin(), at(lo));

  ArcSplice out;
  // Whether `s` is a ring is judged from its own ends, not from where the snaps fall.
  const bool ring = s.size() >= 3 && distance(s.front(), s.back()) < kRingGap;
  const bool lo_to_hi = ia <= ib;  // the arc as built runs from the lo end to the hi end
  // An open polyline always takes this branch; on a ring it is taken when forward is no longer
  // than the way round, ties included.
  if (!ring || path_length(forward) <= path_length(other)) {
    // Reserves room for the lo points before the stretch, the arc, and the last-hi points after
    // it.
    out.line.reserve(lo + arc.size() + (last - hi));
    append(out.line, s.begin(), at(lo));
    // The arc runs from a to b; it is reversed when b's point has the lower index, so it always
    // starts at the lo end.
    if (lo_to_hi)
      append(out.line, arc.begin(), arc.end());
    else
      out.line.insert(out.line.end(), arc.rbegin(), arc.rend());
    append(out.line, at(hi + 1), s.end());
    // A stretch that reaches the ring's seam moves one end of the ring: it
    // must still close, or it is drawn open with a gap at the seam.
    if (distance(s.front(), s.back()) <= kClosingGap && distance(out.line.front(), out.line.back()) > kClosingGap)
      out.line.push_back(out.line.front());
    out.replaced = std::move(forward);
  } else {
    // The way round is shorter: forward is kept, and the arc closes it by running from the hi end
    // back to the lo end. This is the opposite direction to the first branch, hence the swapped
    // insert order.
    out.line = forward;
    out.line.reserve(forward.size() + arc.size() + 1);
    if (lo_to_hi)
      out.line.insert(out.line.end(), arc.rbegin(), arc.rend());
    else
      append(out.line, arc.begin(), arc.end());
    if (distance(out.line.front(), out.line.back()) > kClosingGap) out.line.push_back(out.line.front());
    out.replaced = std::move(other);
  }
  return out;
}

SweptZone::SweptZone(const Polyline& replaced, Vec2 a, Vec2 b, Vec2 h) : a_(a), b_(b) {
  // Sign of h relative to the directed line a to b; h on the line gives -1.
  side_ = cross(a, b, h) > 0.0 ? 1.0 : -1.0;
  if (replaced.empty()) return;
  min_x_ = max_x_ = replaced.front().x;
  min_y_ = max_y_ = replaced.front().y;
  for (const Vec2& p : replaced) {
    min_x_ = std::min(min_x_, p.x);
    max_x_ = std::max(max_x_, p.x);
    min_y_ = std::min(min_y_, p.y);
    max_y_ = std::max(max_y_, p.y);
  }
  // A replaced stretch whose box is 10 m by 4 m grows by 0.15 × 10 + 0.001 = 1.501 m on each side.
  const double grow = kZoneGrowth * std::max(max_x_ - min_x_, max_y_ - min_y_) + kZoneMargin;
  min_x_ -= grow;
  min_y_ -= grow;
  max_x_ += grow;
  max_y_ += grow;
}

bool SweptZone::covers(const Polyline& polyline) const {
  if (polyline.empty()) return false;
  for (const Vec2& p : polyline) {
    // The comparisons are negated so that a NaN coordinate fails the test.
    if (!(p.x >= min_x_ && p.x <= max_x_ && p.y >= min_y_ && p.y <= max_y_)) return false;
    if (!(side_ * cross(a_, b_, p) >= kSideTolerance)) return false;
  }
  return true;
}

double chain_tolerance(const std::vector<Polyline>& polylines) {
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
  double max_x = -min_x, max_y = -min_x;
  bool any = false;
  for (const Polyline& line : polylines) {
    // Polylines of fewer than two points and non-finite points are ignored. Without any usable
    // point the extent is taken as 1, giving the 0.5 m minimum.
    if (line.size() < 2) continue;
    for (const Vec2& p : line) {
      if (!finite(p)) continue;
      any = true;
      min_x = std::min(min_x, p.x);
      max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y);
      max_y = std::max(max_y, p.y);
    }
  }
  const double extent = any ? std::max({max_x - min_x, max_y - min_y, 1.0}) : 1.0;
  return std::max(kMinChainTolerance, kChainShare * extent);
}

namespace {

// The ends of a level's polylines in cells of the chain tolerance, sorted by
// cell: the neighbours of an end are found in its own and the eight
// surrounding cells, never by comparing all pairs.
class EndIndex {
 public:
  // The origin is the lowest x and y over all usable ends, so cell offsets are never negative.
  EndIndex(const std::vector<Polyline>& polylines, double tolerance) : lines_(polylines), tol_(tolerance) {
    bool any = false;
    for (const Polyline& line : polylines)
      if (usable(line))
        for (const Vec2& p : {line.front(), line.back()}) {
          origin_ = any ? Vec2{std::min(origin_.x, p.x), std::min(origin_.y, p.y)} : p;
          any = true;
        }
    for (std::size_t i = 0; i < polylines.size(); ++i)
      if (usable(polylines[i]))
        for (const Vec2& p : {polylines[i].front(), polylines[i].back()})
          ends_.push_back({cell(p.y - origin_.y), cell(p.x - origin_.x), i});
    // Sorting by (cy, cx, line) places a row's cells next to each other, so the three cells of a
    // row form one contiguous run.
    std::sort(ends_.begin(), ends_.end());
  }

  // The polylines with an end within the tolerance of an end of `line`,
  // ascending, `line` itself left out.
  std::vector<std::size_t> neighbours(std::size_t line) const {
    std::vector<std::size_t> out;
    const Polyline& own = lines_[line];
    if (!usable(own)) return out;
    for (const Vec2& p : {own.front(), own.back()}) {
      // Cells are as wide as the tolerance, so any end within it lies in the 3 × 3 block of cells
      // around p.
      const std::int64_t cx = cell(p.x - origin_.x), cy = cell(p.y - origin_.y);
      // Per row of cells, one search finds the three cells round the end.
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        const End lo{cy + dy, cx - 1, 0};
        for (auto it = std::lower_bound(ends_.begin(), ends_.end(), lo);
             it != ends_.end() && it->cy == lo.cy && it->cx <= cx + 1; ++it) {
          if (it->line == line) continue;
          const Polyline& other = lines_[it->line];
          // A block's cells reach up to about 2.8 tolerances from p, so the true distance is still
          // tested.
          if (distance(p, other.front()) <= tol_ || distance(p, other.back()) <= tol_) out.push_back(it->line);
        }
      }
    }
    // Both ends of `line`, or both ends of another line, can find the same neighbour: sorting and
    // unique give ascending, distinct positions.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

 private:
  struct End {
    std::int64_t cy = 0;  // rows first: a row's cells lie side by side
    std::int64_t cx = 0;
    std::size_t line = 0;
    bool operator<(const End& o) const { return std::tie(cy, cx, line) < std::tie(o.cy, o.cx, o.line); }
  };
  static bool usable(const Polyline& line) { return line.size() >= 2 && finite(line.front()) && finite(line.back()); }
  // The tolerance is at least a thousandth of the extent, so cells stay few.
  std::int64_t cell(double offset) const { return static_cast<std::int64_t>(std::floor(offset / tol_)); }

  const std::vector<Polyline>& lines_;
  double tol_;
  Vec2 origin_;
  std::vector<End> ends_;
};

}  // namespace

std::optional<MergedChain> merge_contour_chain(const std::vector<Polyline>& polylines, int from, int to) {
  const auto count = polylines.size();
  if (from < 0 || to < 0 || static_cast<std::size_t>(from) >= count || static_cast<std::size_t>(to) >= count)
    return std::nullopt;
  const auto start = static_cast<std::size_t>(from), goal = static_cast<std::size_t>(to);
  const double tol = chain_tolerance(polylines);

  // Breadth-first from `from`: the first chain found has the fewest polylines.
  std::vector<std::size_t> chain;
  // A chain of one polyline needs no index.
  if (start == goal) {
    chain.push_back(start);
  } else {
    const EndIndex ends(polylines, tol);
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> parent(count, kNone);
    // The start is its own parent: this marks it visited and ends the walk back from the goal.
    parent[start] = start;
    std::deque<std::size_t> queue{start};
    // The search stops as soon as the goal has a parent.
    while (!queue.empty() && parent[goal] == kNone) {
      const std::size_t u = queue.front();
      queue.pop_front();
      for (std::size_t v : ends.neighbours(u))
        if (parent[v] == kNone) {
          parent[v] = u;
          queue.push_back(v);
        }
    }
    if (parent[goal] == kNone) return std::nullopt;
    // Walks parents from the goal back to the start, then reverses so the chain begins at `from`.
    for (std::size_t v = goal; v != start; v = parent[v]) chain.push_back(v);
    chain.push_back(start);
    std::reverse(chain.begin(), chain.end());
  }

  const auto near = [tol](Vec2 p, Vec2 q) { return distance(p, q) <= tol; };
  MergedChain out;
  std::size_t total = 1;
  // Each polyline adds its points less the one shared at a joint, plus 1 overall: polylines of 5
  // and 4 points give 1 + 4 + 3 = 8.
  for (std::size_t v : chain) total += std::max<std::size_t>(polylines[v].size(), 1) - 1;  // joints once
  out.line.reserve(total);
  out.line = polylines[chain.front()];
  if (chain.size() > 1) {
    const Polyline& second = polylines[chain[1]];
    // The first polyline is oriented so that its back meets the second; it is reversed when only
    // its front does.
    if (near(out.line.back(), second.front()) || near(out.line.back(), second.back())) {
      // as stored
    } else if (near(out.line.front(), second.front()) || near(out.line.front(), second.back())) {
      std::reverse(out.line.begin(), out.line.end());
    } else {
      return std::nullopt;
    }
  }
  for (std::size_t k = 1; k < chain.size(); ++k) {
    const Polyline& next = polylines[chain[k]];
    // Each following polyline drops its joint point (its first, or its last when taken reversed),
    // so the earlier polyline's point stays. A front match is tried first.
    if (near(out.line.back(), next.front()))
      out.line.insert(out.line.end(), next.begin() + 1, next.end());
    else if (near(out.line.back(), next.back()))
      out.line.insert(out.line.end(), next.rbegin() + 1, next.rend());
    else
      return std::nullopt;
  }
  for (std::size_t v : chain) out.members.push_back(static_cast<int>(v));
  // Sorted so the planner can look members up with binary_search.
  std::sort(out.members.begin(), out.members.end());
  return out;
}

SegmentSmoothing plan_segment_smoothing(PlanModel& model, const ContourPick& a, const ContourPick& b, Vec2 h,
                                        int passes) {
  SegmentSmoothing out;
  auto& levels = model.elevation_contours;
  if (a.contour != b.contour || a.contour < 0 || static_cast<std::size_t>(a.contour) >= levels.size() ||
      !at_a_level(levels[static_cast<std::size_t>(a.contour)]))
    return out;
  const std::vector<Polyline>& lines = levels[static_cast<std::size_t>(a.contour)].polylines;
  const auto in_range = [&lines](int i) { return i >= 0 && static_cast<std::size_t>(i) < lines.size(); };
  if (!in_range(a.polyline)) return out;
  // One arc from the two snaps serves both the single-polyline and the chain case.
  const std::vector<Vec2> arc = smoothing_arc(a.snap, h, b.snap);

  // The pieces of the level, other than `skip`, that the arc sweeps over.
  const auto swept = [&](const Polyline& replaced, const std::vector<int>& skip) {
    std::vector<bool> gone(lines.size(), false);
    bool any = false;
    // A replaced stretch of fewer than two points sweeps nothing.
    if (replaced.size() < 2) return std::make_pair(any, gone);
    const SweptZone zone(replaced, a.snap, b.snap, h);
    for (std::size_t j = 0; j < lines.size(); ++j) {
      if (std::find(skip.begin(), skip.end(), static_cast<int>(j)) != skip.end()) continue;
      if (zone.covers(lines[j])) gone[j] = any = true;
    }
    return std::make_pair(any, gone);
  };

  if (a.polyline == b.polyline) {
    const Polyline& stored = lines[static_cast<std::size_t>(a.polyline)];
    const Polyline s = smoothed_or_stored(stored, passes);
    if (s.size() < 2) return out;
    ArcSplice splice = splice_arc(s, a.snap, b.snap, arc);
    const auto [any, gone] =
        lines.size() > 1 ? swept(splice.replaced, {a.polyline}) : std::make_pair(false, std::vector<bool>());
    out.outcome = SegmentSmoothing::Outcome::command;
    if (!any) {
      // Stores the stored line rather than the smoothed one as the old line: put finds it by
      // equality, and undo brings back exactly what was stored.
      out.command =
          std::make_unique<SmoothContourSegmentCommand>(model, a.contour, a.polyline, stored, std::move(splice.line));
      return out;
    }
    std::vector<Polyline> next;
    // Keeps the list order: the spliced line stays at its position and swept pieces are dropped.
    for (std::size_t j = 0; j < lines.size(); ++j) {
      if (static_cast<int>(j) == a.polyline)
        next.push_back(std::move(splice.line));
      else if (!gone[j])
        next.push_back(lines[j]);
    }
    out.command = std::make_unique<SmoothContourMergeCommand>(model, a.contour, lines, std::move(next));
    return out;
  }

  std::optional<MergedChain> chain = merge_contour_chain(lines, a.polyline, b.polyline);
  if (!chain) {
    out.outcome = SegmentSmoothing::Outcome::not_connected;
    return out;
  }
  // The merged chain is smoothed as a whole, like one polyline as drawn.
  const Polyline s = smoothed_or_stored(chain->line, passes);
  ArcSplice splice = splice_arc(s, a.snap, b.snap, arc);
  const auto [any, gone] = swept(splice.replaced, chain->members);
  // Always a merge command, since the chain's members leave the list whether or not anything is
  // swept.
  static_cast<void>(any);
  std::vector<Polyline> next;
  // Drops chain members and swept pieces; the joined line goes to the end of the list.
  for (std::size_t j = 0; j < lines.size(); ++j)
    if (!gone[j] && !std::binary_search(chain->members.begin(), chain->members.end(), static_cast<int>(j)))
      next.push_back(lines[j]);
  next.push_back(std::move(splice.line));
  out.outcome = SegmentSmoothing::Outcome::command;
  out.command = std::make_unique<SmoothContourMergeCommand>(model, a.contour, lines, std::move(next));
  return out;
}

// ---------------------------------------------------------------- commands

namespace {

const char* const kLineChanged = "Сглаженный участок горизонтали не найден: горизонтали изменились.";

// NaN for a position out of range. NaN equals no elevation, so level_of then throws.
double elevation_at(const PlanModel& model, int contour) {
  if (contour < 0 || static_cast<std::size_t>(contour) >= model.elevation_contours.size())
    return std::numeric_limits<double>::quiet_NaN();
  return model.elevation_contours[static_cast<std::size_t>(contour)].elevation;
}

// The level the command was made on: at its place while that holds the same
// elevation, else the first record of that elevation.
ElevationContour* level_of(PlanModel& model, int contour, double elevation) {
  auto& levels = model.elevation_contours;
  if (contour >= 0 && static_cast<std::size_t>(contour) < levels.size() &&
      levels[static_cast<std::size_t>(contour)].elevation == elevation)
    return &levels[static_cast<std::size_t>(contour)];
  for (ElevationContour& level : levels) {
    if (level.elevation == elevation) return &level;
  }
  throw PlanError(kLineChanged);
}

void announce(PlanModel& model) {
  model.touch(ModelList::elevation_contours);
  model.request_refresh();
}
}  // namespace

SmoothContourSegmentCommand::SmoothContourSegmentCommand(PlanModel& model, int contour, int polyline,
                                                         Polyline old_polyline, Polyline new_polyline)
    : Command(RowName{"surface.smooth_contour"}),
      model_(model),
      contour_(contour),
      elevation_(elevation_at(model, contour)),
      polyline_(polyline),
      old_(std::move(old_polyline)),
      new_(std::move(new_polyline)) {}

void SmoothContourSegmentCommand::execute() {
  put(old_, new_);
}

void SmoothContourSegmentCommand::undo() {
  put(new_, old_);
}

void SmoothContourSegmentCommand::put(const Polyline& from, const Polyline& to) {
  std::vector<Polyline>& lines = level_of(model_, contour_, elevation_)->polylines;
  // Negative positions are clamped before the cast; the line at the stored position is used only
  // when it equals `from`, otherwise the first equal line in the level.
  std::size_t at = static_cast<std::size_t>(std::max(polyline_, 0));
  if (polyline_ < 0 || at >= lines.size() || lines[at] != from) {
    at = static_cast<std::size_t>(std::find(lines.begin(), lines.end(), from) - lines.begin());
    // Throws before anything changes, so a failed execute or undo leaves the model as it was.
    if (at == lines.size()) throw PlanError(kLineChanged);
  }
  lines[at] = to;
  announce(model_);
}

SmoothContourMergeCommand::SmoothContourMergeCommand(PlanModel& model, int contour, std::vector<Polyline> old_polylines,
                                                     std::vector<Polyline> new_polylines)
    : Command(RowName{"surface.smooth_contour", 1}),
      model_(model),
      contour_(contour),
      elevation_(elevation_at(model, contour)),
      old_(std::move(old_polylines)),
      new_(std::move(new_polylines)) {}

void SmoothContourMergeCommand::execute() {
  put(old_, new_);
}

void SmoothContourMergeCommand::undo() {
  put(new_, old_);
}

void SmoothContourMergeCommand::put(const std::vector<Polyline>& from, const std::vector<Polyline>& to) {
  ElevationContour* level = level_of(model_, contour_, elevation_);
  // The whole list must match what was planned against; any change since then throws before
  // assignment.
  if (level->polylines != from) throw PlanError(kLineChanged);
  level->polylines = to;
  announce(model_);
}

}  // namespace karvel
