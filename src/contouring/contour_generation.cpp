#include "contouring/contour_generation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "contouring/contour_generation_stages.h"
#include "contouring/contour_levels.h"
#include "contouring/level_crossings.h"
#include "core/run_shares.h"

namespace karvel {

using namespace contour_generation_detail;

namespace {

// A TIN of this many triangles is passed over in shares side by side, on at
// most this many threads.
constexpr std::size_t kTrianglesPerShare = 250000;
constexpr std::size_t kMostPassShares = 8;

// The passes over the triangles wait mostly on the points they point to,
// scattered in memory: they ask for the points of a triangle this far ahead.
constexpr std::size_t kPrefetchAhead = 12;
inline void prefetch_vertices(const std::vector<TinTriangle>& triangles, std::size_t i) {
  if (i >= triangles.size()) return;
  for (const Point* p : triangles[i].v)
    if (p) __builtin_prefetch(&p->height);
}

// ---------------------------------------------------------------------------
// Triangle pass: the segments and on-level vertices of one triangle at one
// level, each edge crossed from its ends in one fixed order, so the two
// triangles of an edge, and the local patch, give the same point.
class TrianglePass {
 public:
  TrianglePass(double eps) : eps_(eps) {}

  __attribute__((always_inline)) void run(const Vec2 (&p)[3], const double (&h)[3], bool flat, double level,
                                          LevelBin& bin, int& seg_counter, int& vert_counter) {
    int sg[3];
    level_sides(h, level, eps_, sg);
    if (__builtin_expect(sg[0] != 0 && sg[1] != 0 && sg[2] != 0, 1)) {
      Vec2 s0, s1;
      if (plain_level_segment(p, h, sg, level, canonical_edge_crossing, s0, s1)) {
        if (bin.seg_order < 0) bin.seg_order = seg_counter++;
        if (__builtin_expect(flat, 0)) bin.no_area_segs.push_back(bin.segs.size());
        bin.segs.push_back({s0, s1});
      }
      return;
    }
    on_level(p, h, flat, sg, level, bin, seg_counter, vert_counter);
  }

 private:
  // A triangle with a vertex on the level.
  __attribute__((noinline)) void on_level(const Vec2 (&p)[3], const double (&h)[3], bool flat, const int (&sg)[3],
                                          double level, LevelBin& bin, int& seg_counter, int& vert_counter) {
    on_level_segments(
        p, h, sg, level, canonical_edge_crossing,
        [&](const Vec2& a, const Vec2& b) {
          if (bin.seg_order < 0) bin.seg_order = seg_counter++;
          if (flat) bin.no_area_segs.push_back(bin.segs.size());
          bin.segs.push_back({a, b});
        },
        [&](const Vec2& v) {
          if (bin.vert_order < 0) bin.vert_order = vert_counter++;
          bin.verts.push_back(v);
        });
  }

  double eps_;
};

// Levels that round to the same value share one bin, as they share a key:
// per level, the first level of its bin.
std::vector<int> level_bins(const std::vector<double>& levels) {
  std::vector<int> bin_of(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i)
    bin_of[i] = (i > 0 && levels[i] == levels[i - 1]) ? bin_of[i - 1] : static_cast<int>(i);
  return bin_of;
}

// The first of `levels` (ascending, `step` apart, not empty) not below
// `lo`, as a binary search finds it: guessed from the even spacing, then
// moved to the exact place.
inline std::size_t first_level_not_below(const std::vector<double>& levels, double step, double lo) {
  const std::size_t level_count = levels.size();
  const double guess = std::floor((lo - levels.front()) / step);
  std::size_t i = guess > 0.0 ? static_cast<std::size_t>(std::min(guess, static_cast<double>(level_count))) : 0;
  while (i > 0 && !(levels[i - 1] < lo)) --i;
  while (i < level_count && levels[i] < lo) ++i;
  return i;
}

// Record order: levels by their first segment, then levels that only have
// on-level vertices, by their first such vertex. `bins` hold `seg_order`
// and `vert_order`.
template <typename Bin>
std::vector<int> record_order(const std::vector<Bin>& bins) {
  std::vector<int> order;
  for (std::size_t i = 0; i < bins.size(); ++i)
    if (bins[i].seg_order >= 0 || bins[i].vert_order >= 0) order.push_back(static_cast<int>(i));
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const bool sa = bins[a].seg_order >= 0, sb = bins[b].seg_order >= 0;
    if (sa != sb) return sa;
    return sa ? bins[a].seg_order < bins[b].seg_order : bins[a].vert_order < bins[b].vert_order;
  });
  return order;
}

}  // namespace

std::vector<ElevationContour> generate_elevation_contours(const std::vector<TinTriangle>& triangles, double step) {
  std::vector<ElevationContour> result;
  if (triangles.empty() || !(step > 0.0) || !std::isfinite(step)) return result;

  auto usable = [](const TinTriangle& t) {
    for (const Point* p : t.v)
      if (!p || !std::isfinite(p->east) || !std::isfinite(p->north) || !std::isfinite(p->height)) return false;
    return true;
  };

  // The height range over all vertices. A non-finite height (h - h is not
  // 0) is only noted here, without branching, and sends the passes to the
  // careful loops that leave its triangle out. Only heights are read: this
  // pass touches every vertex once more and is bound by memory.
  double zmin = std::numeric_limits<double>::infinity(), zmax = -zmin;
  bool all_finite = true;
  const std::size_t triangle_count = triangles.size();
  for (std::size_t ti = 0; ti < triangle_count; ++ti) {
    prefetch_vertices(triangles, ti + kPrefetchAhead);
    const TinTriangle& t = triangles[ti];
    if (!t.v[0] || !t.v[1] || !t.v[2]) {
      all_finite = false;
      continue;
    }
    for (const Point* p : t.v) {
      zmin = std::min(zmin, p->height);
      zmax = std::max(zmax, p->height);
      all_finite &= p->height - p->height == 0.0;
    }
  }
  auto heights_usable = [](const TinTriangle& t) {
    for (const Point* p : t.v)
      if (!p || !std::isfinite(p->height)) return false;
    return true;
  };
  if (!all_finite) {
    zmin = std::numeric_limits<double>::infinity();
    zmax = -zmin;
    for (const TinTriangle& t : triangles) {
      if (!heights_usable(t)) continue;
      for (const Point* p : t.v) {
        zmin = std::min(zmin, p->height);
        zmax = std::max(zmax, p->height);
      }
    }
  }
  const std::vector<double> levels = contour_levels(zmin, zmax, step);
  if (levels.empty()) return result;

  const std::vector<int> bin_of = level_bins(levels);
  std::vector<LevelBin> bins(levels.size());

  const double eps = on_level_tolerance(step);
  const std::size_t level_count = levels.size();
  auto first_level_from = [&](double lo) { return first_level_not_below(levels, step, lo); };
  // The pass over triangles [from, to) into `own` bins, counting the levels
  // as they receive their first segment and their first vertex.
  auto pass_over = [&](std::size_t from, std::size_t to, std::vector<LevelBin>& own, int& seg_counter,
                       int& vert_counter) {
    TrianglePass pass(eps);
    std::vector<LevelBin*> bin_at(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) bin_at[i] = &own[static_cast<std::size_t>(bin_of[i])];
    for (std::size_t ti = from; ti < to; ++ti) {
      prefetch_vertices(triangles, ti + kPrefetchAhead);
      const TinTriangle& t = triangles[ti];
      if (!all_finite && !heights_usable(t)) continue;
      const Point &a = *t.v[0], &b = *t.v[1], &c = *t.v[2];
      const double h[3] = {a.height, b.height, c.height};
      const double lo = std::min({h[0], h[1], h[2]}) - eps;
      const double hi = std::max({h[0], h[1], h[2]}) + eps;
      std::size_t i = first_level_from(lo);
      if (i >= level_count || levels[i] > hi) continue;
      const Vec2 p[3] = {{a.east, a.north}, {b.east, b.north}, {c.east, c.north}};
      if (!(p[0].x - p[0].x == 0.0 && p[1].x - p[1].x == 0.0 && p[2].x - p[2].x == 0.0 && p[0].y - p[0].y == 0.0 &&
            p[1].y - p[1].y == 0.0 && p[2].y - p[2].y == 0.0))
        continue;  // a non-finite coordinate: no part in the contours
      const bool flat = no_area(p[0], p[1], p[2], kNoAreaWidth);
      for (; i < level_count && !(levels[i] > hi); ++i)
        pass.run(p, h, flat, levels[i], *bin_at[i], seg_counter, vert_counter);
    }
  };
  const std::size_t shares = share_count(triangle_count, kTrianglesPerShare, kMostPassShares);
  if (shares == 1) {
    int seg_counter = 0, vert_counter = 0;
    pass_over(0, triangle_count, bins, seg_counter, vert_counter);
  } else {
    // Consecutive shares of the triangles side by side, each into bins of
    // its own, joined after in share order: every bin lists its segments
    // and vertices in triangle order, and the levels keep the order of their
    // first segment and of their first vertex.
    std::vector<std::vector<LevelBin>> own(shares, std::vector<LevelBin>(levels.size()));
    std::vector<int> seg_counters(shares, 0), vert_counters(shares, 0);
    run_shares(triangle_count, shares, [&](std::size_t share, std::size_t from, std::size_t to) {
      pass_over(from, to, own[share], seg_counters[share], vert_counters[share]);
    });
    int seg_base = 0, vert_base = 0;
    for (std::size_t share = 0; share < shares; ++share) {
      for (std::size_t b = 0; b < levels.size(); ++b) {
        const LevelBin& from = own[share][b];
        LevelBin& to = bins[b];
        if (from.seg_order >= 0 && to.seg_order < 0) to.seg_order = seg_base + from.seg_order;
        if (from.vert_order >= 0 && to.vert_order < 0) to.vert_order = vert_base + from.vert_order;
      }
      seg_base += seg_counters[share];
      vert_base += vert_counters[share];
    }
    // Each bin's lists joined in share order, laid out once.
    auto join = [&](std::size_t b, auto member) {
      std::size_t total = 0, holding = 0;
      for (std::size_t share = 0; share < shares; ++share) {
        total += (own[share][b].*member).size();
        holding += (own[share][b].*member).empty() ? 0 : 1;
      }
      auto& to = bins[b].*member;
      if (holding == 0) return;
      if (holding > 1) to.reserve(total);
      for (std::size_t share = 0; share < shares; ++share) {
        auto& from = own[share][b].*member;
        if (from.empty()) continue;
        if (holding == 1) {
          to.swap(from);
          return;
        }
        to.insert(to.end(), from.begin(), from.end());
        std::remove_reference_t<decltype(from)>().swap(from);
      }
    };
    for (std::size_t b = 0; b < levels.size(); ++b) {
      // The places of the segments of no area, in the joined list.
      std::size_t before = 0;
      for (std::size_t share = 0; share < shares; ++share) {
        const LevelBin& from = own[share][b];
        for (std::size_t s : from.no_area_segs) bins[b].no_area_segs.push_back(before + s);
        before += from.segs.size();
      }
      join(b, &LevelBin::segs);
      join(b, &LevelBin::verts);
    }
  }

  SizeTolerances tolerances([&] {
    double emin = std::numeric_limits<double>::infinity(), emax = -emin, nmin = emin, nmax = -emin;
    for (const TinTriangle& t : triangles) {
      if (!usable(t)) continue;
      for (const Point* p : t.v) {
        emin = std::min(emin, p->east);
        emax = std::max(emax, p->east);
        nmin = std::min(nmin, p->north);
        nmax = std::max(nmax, p->north);
      }
    }
    return std::max(emax - emin, nmax - nmin);
  });

  const std::vector<int> order = record_order(bins);
  result.reserve(order.size());
  for (int i : order) {
    ElevationContour rec;
    rec.elevation = levels[i];
    rec.polylines = finish_level(bins[i], tolerances);
    bins[i] = LevelBin{};
    result.push_back(std::move(rec));
  }
  return result;
}

std::vector<double> generated_levels(const std::vector<TriangleCoords>& triangles, double step,
                                     const std::function<bool(double)>& wanted) {
  std::vector<double> result;
  if (triangles.empty() || !(step > 0.0) || !std::isfinite(step)) return result;
  auto heights_usable = [](const TriangleCoords& t) {
    return std::isfinite(t[0][2]) && std::isfinite(t[1][2]) && std::isfinite(t[2][2]);
  };
  // The height range as the generator takes it: every height when all are
  // numbers, else those of the triangles whose heights all are.
  double zmin = std::numeric_limits<double>::infinity(), zmax = -zmin;
  bool all_finite = true;
  for (const TriangleCoords& t : triangles)
    for (const auto& v : t) {
      zmin = std::min(zmin, v[2]);
      zmax = std::max(zmax, v[2]);
      all_finite &= v[2] - v[2] == 0.0;
    }
  if (!all_finite) {
    zmin = std::numeric_limits<double>::infinity();
    zmax = -zmin;
    for (const TriangleCoords& t : triangles) {
      if (!heights_usable(t)) continue;
      for (const auto& v : t) {
        zmin = std::min(zmin, v[2]);
        zmax = std::max(zmax, v[2]);
      }
    }
  }
  const std::vector<double> levels = contour_levels(zmin, zmax, step);
  if (levels.empty()) return result;
  const std::vector<int> bin_of = level_bins(levels);
  // Per bin: whether it is asked about, and when it first got a segment and
  // a vertex, counted over the bins asked about only (their order among
  // themselves is the generator's).
  struct Reached {
    bool wanted = false;
    int seg_order = -1, vert_order = -1;
  };
  std::vector<Reached> bins(levels.size());
  bool any_wanted = false;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (bin_of[i] != static_cast<int>(i)) continue;
    bins[i].wanted = wanted(levels[i]);
    any_wanted = any_wanted || bins[i].wanted;
  }
  if (!any_wanted) return result;
  const double eps = on_level_tolerance(step);
  int seg_counter = 0, vert_counter = 0;
  for (const TriangleCoords& t : triangles) {
    if (!heights_usable(t)) continue;
    const double h[3] = {t[0][2], t[1][2], t[2][2]};
    const double lo = std::min({h[0], h[1], h[2]}) - eps;
    const double hi = std::max({h[0], h[1], h[2]}) + eps;
    std::size_t i = first_level_not_below(levels, step, lo);
    if (i >= levels.size() || levels[i] > hi) continue;
    const Vec2 p[3] = {{t[0][0], t[0][1]}, {t[1][0], t[1][1]}, {t[2][0], t[2][1]}};
    if (!(std::isfinite(p[0].x) && std::isfinite(p[1].x) && std::isfinite(p[2].x) && std::isfinite(p[0].y) &&
          std::isfinite(p[1].y) && std::isfinite(p[2].y)))
      continue;
    for (; i < levels.size() && !(levels[i] > hi); ++i) {
      Reached& bin = bins[static_cast<std::size_t>(bin_of[i])];
      if (!bin.wanted || bin.seg_order >= 0) continue;
      bool segment = false, vertex = false;
      int sg[3];
      level_sides(h, levels[i], eps, sg);
      if (sg[0] != 0 && sg[1] != 0 && sg[2] != 0) {
        Vec2 s0, s1;
        segment = plain_level_segment(p, h, sg, levels[i], canonical_edge_crossing, s0, s1);
      } else {
        on_level_segments(
            p, h, sg, levels[i], canonical_edge_crossing, [&](const Vec2&, const Vec2&) { segment = true; },
            [&](const Vec2&) { vertex = true; });
      }
      if (segment) bin.seg_order = seg_counter++;
      if (vertex && bin.vert_order < 0) bin.vert_order = vert_counter++;
    }
  }
  for (int i : record_order(bins)) result.push_back(levels[static_cast<std::size_t>(i)]);
  return result;
}

double on_level_tolerance(double step) {
  return std::max(kOnLevelRelative, kOnLevelRelative * std::fabs(step));
}

int triangle_level_segments(const Vec2 (&p)[3], const double (&h)[3], double level, double eps,
                            std::array<Vec2, 2> (&out)[3]) {
  int sg[3];
  level_sides(h, level, eps, sg);
  int n = 0;
  if (sg[0] != 0 && sg[1] != 0 && sg[2] != 0) {
    Vec2 s0, s1;
    if (plain_level_segment(p, h, sg, level, canonical_edge_crossing, s0, s1)) out[n++] = {s0, s1};
    return n;
  }
  on_level_segments(
      p, h, sg, level, canonical_edge_crossing,
      [&](const Vec2& a, const Vec2& b) {
        out[n++] = {a, b};
      },
      [](const Vec2&) {});
  return n;
}

}  // namespace karvel
