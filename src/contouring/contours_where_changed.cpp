#include "contouring/contours_where_changed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"

namespace karvel {

namespace {

// Cells of the changed ground: about this many triangles a cell, and a
// triangle over more cells than this is looked at for every point instead.
constexpr double kTrianglesPerCell = 2.0;
constexpr std::int64_t kWideCells = 64;
constexpr std::int64_t kMaxCellsPerAxis = 4096;
// A stored segment that runs this far inside the changed ground goes: one
// that only ends on its outline (at a crossing of a side it shares with the
// ground kept) runs inside it for no more than rounding.
constexpr double kInsideLength = 1e-6;
// Rounds of the cut: each takes in the triangles a chain stepped into.
constexpr int kMaxCutRounds = 8;

struct Box {
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
  double max_x = -std::numeric_limits<double>::infinity(), max_y = max_x;
  void add(const Vec2& p) {
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  bool meets(const Box& o) const { return !(o.min_x > max_x || o.max_x < min_x || o.min_y > max_y || o.max_y < min_y); }
};

using Corners = std::array<Vec2, 3>;

Corners corners_of(const TriangleCoords& t) {
  return {Vec2{t[0][0], t[0][1]}, Vec2{t[1][0], t[1][1]}, Vec2{t[2][0], t[2][1]}};
}

bool finite(const Corners& c) {
  for (const Vec2& p : c)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

// The ground of some triangles, to ask whether a point lies on it (inside a
// triangle or on its sides), through a grid of their boxes.
class Ground {
 public:
  // Each triangle with its number, which `entered_by` reports.
  Ground(std::vector<Corners> triangles, std::vector<std::size_t> ids)
      : triangles_(std::move(triangles)), ids_(std::move(ids)) {
    for (const Corners& c : triangles_)
      for (const Vec2& p : c) box_.add(p);
    if (triangles_.empty()) return;
    const double w = box_.max_x - box_.min_x, h = box_.max_y - box_.min_y;
    const double area = std::max(w * h, 1e-12);
    cell_ = std::max({std::sqrt(area * kTrianglesPerCell / static_cast<double>(triangles_.size())),
                      w / static_cast<double>(kMaxCellsPerAxis), h / static_cast<double>(kMaxCellsPerAxis), 1e-9});
    nx_ = std::min(kMaxCellsPerAxis, static_cast<std::int64_t>(w / cell_) + 1);
    ny_ = std::min(kMaxCellsPerAxis, static_cast<std::int64_t>(h / cell_) + 1);
    // Counted, then filled: each triangle in the cells its box covers.
    first_.assign(static_cast<std::size_t>(nx_ * ny_ + 1), 0);
    const auto span = [&](const Corners& c, auto visit) {
      Box b;
      for (const Vec2& p : c) b.add(p);
      const std::int64_t x0 = cell_x(b.min_x), x1 = cell_x(b.max_x), y0 = cell_y(b.min_y), y1 = cell_y(b.max_y);
      if ((x1 - x0 + 1) * (y1 - y0 + 1) > kWideCells) return false;
      for (std::int64_t y = y0; y <= y1; ++y)
        for (std::int64_t x = x0; x <= x1; ++x) visit(static_cast<std::size_t>(y * nx_ + x));
      return true;
    };
    for (std::size_t k = 0; k < triangles_.size(); ++k)
      if (!span(triangles_[k], [&](std::size_t cell) { ++first_[cell + 1]; })) wide_.push_back(k);
    for (std::size_t i = 1; i < first_.size(); ++i) first_[i] += first_[i - 1];
    listed_.resize(first_.back());
    std::vector<std::size_t> fill(first_.begin(), first_.end() - 1);
    for (std::size_t k = 0; k < triangles_.size(); ++k)
      span(triangles_[k], [&](std::size_t cell) { listed_[fill[cell]++] = k; });
  }

  const Box& box() const { return box_; }

  // Whether the segment a-b runs inside a triangle for more than `length`
  // (its middle inside one, or a stretch clipped out of one): a segment
  // that only ends on the ground's outline does not.
  bool enters(const Vec2& a, const Vec2& b, double length) const {
    if (holds({(a.x + b.x) / 2.0, (a.y + b.y) / 2.0})) return true;
    bool any = false;
    entered_by(a, b, length, [&](std::size_t) { any = true; });
    return any;
  }

  // Calls `visit(id)` for each triangle a-b runs inside for more than
  // `length` (a triangle over several cells perhaps more than once).
  template <typename Visit>
  void entered_by(const Vec2& a, const Vec2& b, double length, Visit visit) const {
    Box s;
    s.add(a);
    s.add(b);
    if (triangles_.empty() || !s.meets(box_)) return;
    for (std::size_t k : wide_)
      if (inside_length(triangles_[k], a, b) > length) visit(ids_[k]);
    const std::int64_t x0 = cell_x(s.min_x), x1 = cell_x(s.max_x), y0 = cell_y(s.min_y), y1 = cell_y(s.max_y);
    for (std::int64_t y = y0; y <= y1; ++y)
      for (std::int64_t x = x0; x <= x1; ++x) {
        const std::size_t cell = static_cast<std::size_t>(y * nx_ + x);
        for (std::size_t i = first_[cell]; i < first_[cell + 1]; ++i)
          if (inside_length(triangles_[listed_[i]], a, b) > length) visit(ids_[listed_[i]]);
      }
  }

  bool holds(const Vec2& p) const {
    if (triangles_.empty() || !(p.x >= box_.min_x && p.x <= box_.max_x && p.y >= box_.min_y && p.y <= box_.max_y))
      return false;
    for (std::size_t k : wide_)
      if (inside(triangles_[k], p)) return true;
    const std::size_t cell = static_cast<std::size_t>(cell_y(p.y) * nx_ + cell_x(p.x));
    for (std::size_t i = first_[cell]; i < first_[cell + 1]; ++i)
      if (inside(triangles_[listed_[i]], p)) return true;
    return false;
  }

 private:
  static double turn(const Vec2& a, const Vec2& b, const Vec2& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  }
  // The length of a-b inside the triangle, by clipping its parameter to
  // the inner side of each side.
  static double inside_length(const Corners& c, const Vec2& a, const Vec2& b) {
    const double turn_all = turn(c[0], c[1], c[2]);
    if (turn_all == 0.0) return 0.0;
    double t0 = 0.0, t1 = 1.0;
    for (std::size_t k = 0; k < 3 && t0 < t1; ++k) {
      // Signed so that the inside is positive.
      const double fa = turn(c[k], c[(k + 1) % 3], a) * (turn_all > 0.0 ? 1.0 : -1.0);
      const double fb = turn(c[k], c[(k + 1) % 3], b) * (turn_all > 0.0 ? 1.0 : -1.0);
      if (fa < 0.0 && fb < 0.0) return 0.0;
      if (fa < 0.0) t0 = std::max(t0, fa / (fa - fb));
      if (fb < 0.0) t1 = std::min(t1, fa / (fa - fb));
    }
    return t1 > t0 ? (t1 - t0) * std::hypot(b.x - a.x, b.y - a.y) : 0.0;
  }
  static bool inside(const Corners& c, const Vec2& p) {
    const double d0 = turn(c[0], c[1], p), d1 = turn(c[1], c[2], p), d2 = turn(c[2], c[0], p);
    if (turn(c[0], c[1], c[2]) == 0.0) return false;
    return (d0 >= 0.0 && d1 >= 0.0 && d2 >= 0.0) || (d0 <= 0.0 && d1 <= 0.0 && d2 <= 0.0);
  }
  std::int64_t cell_x(double x) const {
    return std::clamp<std::int64_t>(static_cast<std::int64_t>((x - box_.min_x) / cell_), 0, nx_ - 1);
  }
  std::int64_t cell_y(double y) const {
    return std::clamp<std::int64_t>(static_cast<std::int64_t>((y - box_.min_y) / cell_), 0, ny_ - 1);
  }

  std::vector<Corners> triangles_;
  std::vector<std::size_t> ids_;
  Box box_;
  double cell_ = 1.0;
  std::int64_t nx_ = 0, ny_ = 0;
  std::vector<std::size_t> first_, listed_, wide_;
};

// A position as the key pieces meet at: its exact bits (-0.0 as 0.0).
struct Key {
  std::uint64_t x, y;
  bool operator==(const Key& o) const { return x == o.x && y == o.y; }
};
struct KeyHash {
  std::size_t operator()(const Key& k) const {
    std::uint64_t h = k.x * 0x9E3779B97F4A7C15ULL;
    h ^= (h >> 29) + k.y * 0xC2B2AE3D27D4EB4FULL;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};
Key key_of(const Vec2& p) {
  Key k{};
  const double x = p.x + 0.0, y = p.y + 0.0;
  std::memcpy(&k.x, &x, sizeof x);
  std::memcpy(&k.y, &y, sizeof y);
  return k;
}

// Joins pieces end to end where an end of one is the very point an end of
// another is, the earlier pieces first and each grown forward, then
// backward; a point where more than two ends meet joins the first two.
std::vector<Polyline> join_at_same_points(std::vector<Polyline> pieces) {
  std::unordered_map<Key, std::vector<std::pair<std::size_t, int>>, KeyHash> ends;
  ends.reserve(2 * pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    ends[key_of(pieces[i].front())].push_back({i, 0});
    ends[key_of(pieces[i].back())].push_back({i, 1});
  }
  std::vector<char> used(pieces.size(), 0);
  // The unused piece with an end at `p`, turned to start there; false for none.
  const auto next_at = [&](const Vec2& p, Polyline& out) {
    const auto it = ends.find(key_of(p));
    if (it == ends.end()) return false;
    for (const auto& [j, end] : it->second) {
      if (used[j]) continue;
      used[j] = 1;
      out = std::move(pieces[j]);
      if (end == 1) std::reverse(out.begin(), out.end());
      return true;
    }
    return false;
  };
  std::vector<Polyline> joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (used[i]) continue;
    used[i] = 1;
    Polyline line = std::move(pieces[i]);
    Polyline more;
    while (next_at(line.back(), more)) line.insert(line.end(), more.begin() + 1, more.end());
    Polyline before;
    while (next_at(line.front(), more)) {
      // `more` starts at the line's first point: it goes in front, reversed.
      std::reverse(more.begin(), more.end());
      more.pop_back();
      more.insert(more.end(), line.begin(), line.end());
      line = std::move(more);
      more = Polyline{};
    }
    joined.push_back(std::move(line));
  }
  return joined;
}

}  // namespace

void redraw_contours_where_changed(std::vector<ElevationContour>& contours, const std::vector<TriangleCoords>& tin,
                                   std::vector<char> standing, const std::vector<TriangleCoords>& removed, double step,
                                   double index_step) {
  if (contours.empty()) return;
  standing.resize(tin.size(), 0);
  std::vector<Corners> every;
  std::vector<std::size_t> every_id;
  every.reserve(tin.size());
  every_id.reserve(tin.size());
  std::vector<Corners> changed;
  std::vector<std::size_t> changed_id;
  for (std::size_t k = 0; k < tin.size(); ++k) {
    const Corners c = corners_of(tin[k]);
    if (!finite(c)) continue;
    every.push_back(c);
    every_id.push_back(k);
    if (standing[k]) {
      changed.push_back(c);
      changed_id.push_back(k);
    }
  }
  for (const TriangleCoords& t : removed) {
    const Corners c = corners_of(t);
    if (finite(c)) {
      changed.push_back(c);
      changed_id.push_back(tin.size());
    }
  }
  if (changed.empty()) return;
  // The TIN, to find the triangles kept that a cut segment also ran through
  // (a chain of the generator may step over a crossing close to another).
  const Ground whole(std::move(every), std::move(every_id));

  // The level of each record (the first record of a level when several
  // hold it); the polylines no cut has touched, by record, and the pieces
  // left by cuts, by level.
  std::unordered_map<double, std::size_t> record_of;
  record_of.reserve(contours.size());
  for (std::size_t r = 0; r < contours.size(); ++r) record_of.emplace(contours[r].elevation, r);
  std::vector<std::vector<Polyline>> whole_lines(contours.size()), loose(contours.size());
  for (std::size_t r = 0; r < contours.size(); ++r) whole_lines[r] = std::move(contours[r].polylines);

  // The cut, in rounds: a stored segment that runs on the changed ground
  // goes, and the runs of segments between stay as they are. A kept
  // triangle that a segment gone also ran through joins the changed ground
  // (its contours are drawn anew too), and the next round cuts at it.
  for (int round = 0; !changed.empty() && round < kMaxCutRounds; ++round) {
    const Ground ground(std::move(changed), std::move(changed_id));
    changed = {};
    changed_id = {};
    const auto gone_here = [&](const Vec2& a, const Vec2& b) {
      if (!ground.enters(a, b, kInsideLength)) return false;
      whole.entered_by(a, b, kInsideLength, [&](std::size_t k) {
        if (standing[k]) return;
        standing[k] = 1;
        changed.push_back(corners_of(tin[k]));
        changed_id.push_back(k);
      });
      return true;
    };
    // Cuts the line into `pieces`; false, leaving it, when nothing of it goes.
    const auto cut = [&](Polyline& line, std::vector<Polyline>& pieces) {
      Box box;
      for (const Vec2& p : line) box.add(p);
      if (line.size() < 2 || !box.meets(ground.box())) return false;
      std::vector<char> gone(line.size() - 1, 0);
      bool any = false;
      for (std::size_t k = 0; k + 1 < line.size(); ++k)
        if (gone_here(line[k], line[k + 1])) gone[k] = 1, any = true;
      if (!any) return false;
      for (std::size_t k = 0; k < gone.size();) {
        if (gone[k]) {
          ++k;
          continue;
        }
        std::size_t end = k;
        while (end < gone.size() && !gone[end]) ++end;
        pieces.emplace_back(line.begin() + static_cast<std::ptrdiff_t>(k),
                            line.begin() + static_cast<std::ptrdiff_t>(end) + 1);
        k = end;
      }
      return true;
    };
    for (std::size_t r = 0; r < contours.size(); ++r) {
      std::vector<Polyline> kept, runs;
      kept.reserve(whole_lines[r].size());
      for (Polyline& line : whole_lines[r])
        if (!cut(line, loose[record_of.at(contours[r].elevation)])) kept.push_back(std::move(line));
      whole_lines[r] = std::move(kept);
    }
    for (std::vector<Polyline>& pieces : loose) {
      std::vector<Polyline> again;
      for (Polyline& line : pieces)
        if (!cut(line, again)) again.push_back(std::move(line));
      pieces = std::move(again);
    }
  }
  for (std::size_t r = 0; r < contours.size(); ++r) contours[r].polylines = std::move(whole_lines[r]);

  // The level crossings of the triangles standing where the TIN changed,
  // each segment once (an edge on a level comes from both its triangles).
  double zmin = std::numeric_limits<double>::infinity(), zmax = -zmin;
  for (std::size_t k = 0; k < tin.size(); ++k)
    for (const auto& v : tin[k])
      if (standing[k] && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])) {
        zmin = std::min(zmin, v[2]);
        zmax = std::max(zmax, v[2]);
      }
  const std::vector<double> levels = zmin <= zmax ? contour_levels(zmin, zmax, step) : std::vector<double>{};
  const double eps = on_level_tolerance(step);
  std::vector<std::vector<std::array<Vec2, 2>>> fresh(contours.size());
  for (std::size_t k = 0; k < tin.size(); ++k) {
    if (!standing[k]) continue;
    const TriangleCoords& t = tin[k];
    const Vec2 p[3] = {{t[0][0], t[0][1]}, {t[1][0], t[1][1]}, {t[2][0], t[2][1]}};
    const double h[3] = {t[0][2], t[1][2], t[2][2]};
    if (!finite(corners_of(t)) || !std::isfinite(h[0] + h[1] + h[2])) continue;
    const double lo = std::min({h[0], h[1], h[2]}) - eps, hi = std::max({h[0], h[1], h[2]}) + eps;
    for (auto it = std::lower_bound(levels.begin(), levels.end(), lo); it != levels.end() && !(*it > hi); ++it) {
      std::array<Vec2, 2> segs[3];
      const int n = triangle_level_segments(p, h, *it, eps, segs);
      if (n == 0) continue;
      auto [at, fresh_level] = record_of.try_emplace(*it, contours.size());
      if (fresh_level) {
        contours.push_back({*it, {}, is_index_contour(*it, index_step)});
        loose.emplace_back();
        fresh.emplace_back();
      }
      for (int k = 0; k < n; ++k) fresh[at->second].push_back(segs[k]);
    }
  }

  for (std::size_t r = 0; r < contours.size(); ++r) {
    std::vector<std::array<Vec2, 2>>& segments = fresh[r];
    // Each segment once, whichever way round.
    for (std::array<Vec2, 2>& s : segments)
      if (std::make_pair(s[1].x, s[1].y) < std::make_pair(s[0].x, s[0].y)) std::swap(s[0], s[1]);
    std::vector<std::size_t> order(segments.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto as_tuple = [&](std::size_t i) {
      return std::make_tuple(segments[i][0].x, segments[i][0].y, segments[i][1].x, segments[i][1].y);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return as_tuple(a) < as_tuple(b); });
    std::vector<char> repeat(segments.size(), 0);
    for (std::size_t i = 1; i < order.size(); ++i)
      if (as_tuple(order[i]) == as_tuple(order[i - 1])) repeat[order[i]] = 1;
    std::vector<Polyline>& pieces = loose[r];
    for (std::size_t i = 0; i < segments.size(); ++i)
      if (!repeat[i]) pieces.push_back({segments[i][0], segments[i][1]});
    if (pieces.empty()) continue;
    for (Polyline& line : join_at_same_points(std::move(pieces)))
      if (line.size() >= 2) contours[r].polylines.push_back(std::move(line));
  }
}

}  // namespace karvel
