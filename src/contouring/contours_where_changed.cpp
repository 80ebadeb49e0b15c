#include "contouring/contours_where_changed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/contour_patch.h"
#include "core/diagnostic_log.h"
#include "core/run_shares.h"

namespace karvel {

namespace {

constexpr std::size_t kNoRecord = std::numeric_limits<std::size_t>::max();

using Segment = std::array<Vec2, 2>;

bool finite_corners(const TriangleCoords& t) {
  for (const auto& v : t)
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return false;
  return true;
}

// A level as the records of one level share it: to a millionth, as levels
// are stored.
double level_key(double z) {
  const double k = std::round(z * 1e6);
  return std::isfinite(k) ? k : z;
}

// Each segment once, whichever way round, in the order first met: the two
// triangles of an edge that lies on the level both give it.
void drop_repeats(std::vector<Segment>& segments) {
  for (Segment& s : segments)
    if (std::make_pair(s[1].x, s[1].y) < std::make_pair(s[0].x, s[0].y)) std::swap(s[0], s[1]);
  std::vector<std::size_t> order(segments.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto as_tuple = [&](std::size_t i) {
    return std::make_tuple(segments[i][0].x, segments[i][0].y, segments[i][1].x, segments[i][1].y);
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return as_tuple(a) < as_tuple(b); });
  std::vector<char> repeat(segments.size(), 0);
  for (std::size_t i = 1; i < order.size(); ++i)
    if (as_tuple(order[i]) == as_tuple(order[i - 1])) repeat[order[i]] = 1;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (!repeat[i]) segments[kept++] = segments[i];
  segments.resize(kept);
}

// A record's new list, made aside: the joined lines in place, and empty
// places for the lines it keeps, which move in once everything is made.
struct Rewrite {
  std::size_t record = 0;
  std::vector<Polyline> lines;
  std::vector<std::pair<std::size_t, std::size_t>> kept;  // (place in `lines`, position in the record)
};

Rewrite rewrite_of(std::size_t record, std::size_t line_count, LevelSplice& s) {
  Rewrite w;
  w.record = record;
  w.lines.reserve(line_count + s.made.size());
  std::size_t next = 0;
  const auto made_until = [&](std::size_t k) {
    for (; next < s.made.size() && s.made_from[next] <= k; ++next) w.lines.push_back(std::move(s.made[next]));
  };
  for (std::size_t k = 0; k < line_count; ++k) {
    if (s.gone[k]) {
      made_until(k);
      continue;
    }
    w.kept.emplace_back(w.lines.size(), k);
    w.lines.emplace_back();
  }
  made_until(kNoRecord);
  return w;
}

std::vector<ContourBoxes::Box> boxes_of(const std::vector<Polyline>& lines) {
  std::vector<ContourBoxes::Box> out;
  out.reserve(lines.size());
  for (const Polyline& l : lines) out.push_back(ContourBoxes::box_of(l));
  return out;
}

}  // namespace

void redraw_contours_where_changed(std::vector<ElevationContour>& contours, const std::vector<TriangleCoords>& tin,
                                   std::vector<char> standing, const std::vector<TriangleCoords>& removed, double step,
                                   double index_step) {
  if (contours.empty()) return;
  standing.resize(tin.size(), 0);
  std::vector<TriangleCoords> changed;
  changed.reserve(removed.size() + static_cast<std::size_t>(
                                       std::count_if(standing.begin(), standing.end(), [](char s) { return s != 0; })));
  changed.assign(removed.begin(), removed.end());
  for (std::size_t k = 0; k < tin.size(); ++k)
    if (standing[k]) changed.push_back(tin[k]);
  // The changed ground and the ground round it, each of a hundred thousand
  // triangles and more after a large merge, gridded side by side.
  std::optional<ContourCutZone> zone, ground;
  run_shares(2, 2, [&](std::size_t share, std::size_t, std::size_t) {
    if (share == 0)
      zone.emplace(changed);
    else
      ground.emplace(tin);
  });
  if (zone->empty()) return;
  const bool refilled = changed.size() > removed.size();

  // The first record of each level; a record whose elevation is no number
  // is left alone (its level cannot be drawn, and its lines stay).
  std::unordered_map<double, std::size_t> first_of;
  first_of.reserve(contours.size());
  std::size_t unusable = 0;
  for (std::size_t r = 0; r < contours.size(); ++r) {
    if (std::isfinite(contours[r].elevation))
      first_of.emplace(level_key(contours[r].elevation), r);
    else
      ++unusable;
  }
  if (unusable > 0)
    append_log(kTinLog, QStringLiteral("[TIN][MERGE_CONTOURS_LEVEL_SKIPPED] records=%1 (elevation no finite number; "
                                       "their lines are kept as they are)\n")
                            .arg(unusable));

  // The levels drawn: every record's, and the multiples of the interval
  // that the standing triangles reach.
  double zmin = std::numeric_limits<double>::infinity(), zmax = -zmin;
  for (std::size_t k = 0; k < tin.size(); ++k)
    if (standing[k] && finite_corners(tin[k]))
      for (const auto& v : tin[k]) {
        zmin = std::min(zmin, v[2]);
        zmax = std::max(zmax, v[2]);
      }
  if (!(zmin <= zmax)) zmin = zmax = 0.0;
  std::vector<std::pair<double, std::size_t>> levels;  // level, its first record or kNoRecord
  levels.reserve(first_of.size());
  for (const auto& [key, r] : first_of) levels.emplace_back(contours[r].elevation, r);
  for (double z : contour_levels(zmin, zmax, step))
    if (!first_of.count(level_key(z))) levels.emplace_back(z, kNoRecord);
  std::sort(levels.begin(), levels.end());

  const double eps = on_level_tolerance(step);
  std::vector<std::vector<Segment>> segments(levels.size());
  for (std::size_t k = 0; k < tin.size(); ++k) {
    if (!standing[k] || !finite_corners(tin[k])) continue;
    const TriangleCoords& t = tin[k];
    const Vec2 p[3] = {{t[0][0], t[0][1]}, {t[1][0], t[1][1]}, {t[2][0], t[2][1]}};
    const double h[3] = {t[0][2], t[1][2], t[2][2]};
    const double lo = std::min({h[0], h[1], h[2]}) - eps, hi = std::max({h[0], h[1], h[2]}) + eps;
    auto it = std::lower_bound(levels.begin(), levels.end(), std::make_pair(lo, std::size_t{0}));
    for (; it != levels.end() && !(it->first > hi); ++it) {
      Segment found[3];
      const int n = triangle_level_segments(p, h, it->first, eps, found);
      std::vector<Segment>& out = segments[static_cast<std::size_t>(it - levels.begin())];
      out.insert(out.end(), found, found + n);
    }
  }

  // Every record spliced, aside.
  std::vector<std::size_t> level_of(contours.size(), kNoRecord);
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (levels[i].second != kNoRecord) level_of[levels[i].second] = i;
  for (std::vector<Segment>& s : segments) drop_repeats(s);
  const std::vector<Segment> none;
  std::vector<Rewrite> rewrites;
  for (std::size_t r = 0; r < contours.size(); ++r) {
    const ElevationContour& c = contours[r];
    if (!std::isfinite(c.elevation)) continue;
    const std::vector<Segment>& fresh = level_of[r] == kNoRecord ? none : segments[level_of[r]];
    LevelSplice s =
        splice_level(c.polylines, boxes_of(c.polylines), *zone, fresh, c.elevation, eps, &*ground, refilled);
    if (s.changed) rewrites.push_back(rewrite_of(r, c.polylines.size(), s));
  }
  std::vector<ElevationContour> added;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i].second != kNoRecord || segments[i].empty()) continue;
    LevelSplice s = splice_level({}, {}, *zone, segments[i], levels[i].first, eps);
    added.push_back({levels[i].first, std::move(s.made), is_index_contour(levels[i].first, index_step)});
  }

  // In whole; nothing below throws once the room is there.
  contours.reserve(contours.size() + added.size());
  for (Rewrite& w : rewrites) {
    std::vector<Polyline>& old = contours[w.record].polylines;
    for (const auto& [place, k] : w.kept) w.lines[place] = std::move(old[k]);
    old = std::move(w.lines);
  }
  for (ElevationContour& c : added) contours.push_back(std::move(c));
}

namespace {

// A triangle's corners as bits, in one order whatever order it lists them
// in, so that equal triangles have equal keys.
using TriangleKey = std::array<std::uint64_t, 9>;

TriangleKey key_of(const TriangleCoords& t) {
  std::array<std::array<std::uint64_t, 3>, 3> c{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) std::memcpy(&c[i][j], &t[i][j], sizeof(double));
  std::sort(c.begin(), c.end());
  TriangleKey k{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) k[i * 3 + j] = c[i][j];
  return k;
}

struct TriangleKeyHash {
  std::size_t operator()(const TriangleKey& k) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (std::uint64_t w : k) {
      h ^= w + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
      h *= 0xff51afd7ed558ccdull;
    }
    return static_cast<std::size_t>(h ^ (h >> 33));
  }
};

}  // namespace

TinDifference tin_difference(const std::vector<TriangleCoords>& before, const std::vector<TriangleCoords>& after) {
  // How many times each triangle of before is still to be matched.
  std::unordered_map<TriangleKey, std::size_t, TriangleKeyHash> open;
  open.reserve(before.size());
  for (const TriangleCoords& t : before) ++open[key_of(t)];
  TinDifference d;
  d.added.assign(after.size(), 0);
  for (std::size_t k = 0; k < after.size(); ++k) {
    const auto it = open.find(key_of(after[k]));
    if (it == open.end() || it->second == 0)
      d.added[k] = 1;
    else
      --it->second;
  }
  // The triangles of before left unmatched, in their order.
  for (const TriangleCoords& t : before) {
    const auto it = open.find(key_of(t));
    if (it->second == 0) continue;
    --it->second;
    d.removed.push_back(t);
  }
  return d;
}

void redraw_contours_after_tin_change(std::vector<ElevationContour>& contours,
                                      const std::vector<TriangleCoords>& before,
                                      const std::vector<TriangleCoords>& after, double step, double index_step) {
  TinDifference d = tin_difference(before, after);
  if (d.removed.empty() && std::find(d.added.begin(), d.added.end(), 1) == d.added.end()) return;
  redraw_contours_where_changed(contours, after, std::move(d.added), d.removed, step, index_step);
}

}  // namespace karvel
