#include "contouring/contour_generation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>

#include "contouring/contour_levels.h"
#include "contouring/level_crossings.h"

namespace karvel {
namespace {

// ---- tolerances ----
constexpr double kOnLevelRelative = 1e-6;  // eps = max(1e-6, 1e-6 * |step|)
constexpr double kSplitTolMin = 0.01;      // split_tol = max(0.01, 1e-4 * extent)
constexpr double kSplitTolRelative = 1e-4;
constexpr double kEndTolMin = 0.005;  // end_tol = max(0.005, 1e-5 * extent)
constexpr double kEndTolRelative = 1e-5;
constexpr double kSnapTol = 0.01;    // segment ends and polylines meet on-level vertices
constexpr double kInnerTMin = 1e-6;  // a vertex splits a segment only strictly inside it
constexpr double kInnerTMax = 0.999999;
constexpr double kDegenerateLengthSq = 1e-18;
constexpr double kKeyTolMin = 0.001;  // chaining key grid: max(0.001, min(0.1, 0.001 * extent))
constexpr double kKeyTolMax = 0.1;
constexpr double kKeyTolRelative = 0.001;
constexpr double kMinStep = 1e-9;        // shorter steps do not extend a chain
constexpr double kMinDirection = 1e-12;  // a shorter previous direction prefers the shortest step
constexpr double kMaxTurnCos = -0.35;    // sharper turns (about 110.5 degrees) end a chain
constexpr double kStepLengthWeight = 0.1;
// The most cells of a level's vertex grid: a crowded level (a flat TIN lying
// on it) still finds a handful of vertices per cell.
constexpr std::size_t kMaxGridCells = std::size_t{1} << 20;

struct Seg {
  Vec2 a, b;
};

struct LevelBin {
  std::vector<Seg> segs;
  std::vector<Vec2> verts;  // on-level vertices, once per triangle that reports them
  int seg_order = -1;       // when the level first received a segment
  int vert_order = -1;      // when it first received an on-level vertex
};

inline double length(double x, double y) {
  return std::sqrt(x * x + y * y);
}

// Bits of a double for hashing; -0.0 and 0.0 give the same bits, as they
// compare equal.
inline std::uint64_t bits_of(double v) {
  v += 0.0;
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
inline std::uint64_t mix_bits(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// x rounded to the nearest whole number, ties to even, as nearbyint does in
// the default rounding mode but without a library call: adding 1.5 * 2^52
// leaves no fraction bits, so the addition itself rounds. Exact while
// |x| < 2^51; larger values take the library.
inline double round_half_even_whole(double x) {
  constexpr double kShift = 6755399441055744.0;       // 1.5 * 2^52
  constexpr double kExactBelow = 2251799813685248.0;  // 2^51
  if (!(std::fabs(x) < kExactBelow)) return std::nearbyint(x);
  return (x + kShift) - kShift;
}

// Projection of v on a->b: the clamped parameter t and the distance to the
// projected point; a segment of (almost) no length counts as its first end.
struct Projection {
  double t;
  double d;
};
inline Projection project(const Vec2& v, const Vec2& a, const Vec2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  if (l2 <= kDegenerateLengthSq) return {0.0, length(v.x - a.x, v.y - a.y)};
  double t = ((v.x - a.x) * dx + (v.y - a.y) * dy) / l2;
  t = std::clamp(t, 0.0, 1.0);
  return {t, length(v.x - (a.x + t * dx), v.y - (a.y + t * dy))};
}
inline bool inner(double t) {
  return t > kInnerTMin && t < kInnerTMax;
}
inline bool within_box(const Vec2& p, const Vec2& q, double tol) {
  return std::fabs(p.x - q.x) <= tol && std::fabs(p.y - q.y) <= tol;
}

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

  __attribute__((always_inline)) void run(const Vec2 (&p)[3], const double (&h)[3], double level, LevelBin& bin,
                                          int& seg_counter, int& vert_counter) {
    int sg[3];
    level_sides(h, level, eps_, sg);
    if (__builtin_expect(sg[0] != 0 && sg[1] != 0 && sg[2] != 0, 1)) {
      Vec2 s0, s1;
      if (plain_level_segment(p, h, sg, level, canonical_edge_crossing, s0, s1)) {
        if (bin.seg_order < 0) bin.seg_order = seg_counter++;
        bin.segs.push_back({s0, s1});
      }
      return;
    }
    on_level(p, h, sg, level, bin, seg_counter, vert_counter);
  }

 private:
  // A triangle with a vertex on the level.
  __attribute__((noinline)) void on_level(const Vec2 (&p)[3], const double (&h)[3], const int (&sg)[3], double level,
                                          LevelBin& bin, int& seg_counter, int& vert_counter) {
    on_level_segments(
        p, h, sg, level, canonical_edge_crossing,
        [&](const Vec2& a, const Vec2& b) {
          if (bin.seg_order < 0) bin.seg_order = seg_counter++;
          bin.segs.push_back({a, b});
        },
        [&](const Vec2& v) {
          if (bin.vert_order < 0) bin.vert_order = vert_counter++;
          bin.verts.push_back(v);
        });
  }

  double eps_;
};

// ---------------------------------------------------------------------------
// A coarse uniform grid over one level whose cells list the on-level vertices
// (by id, ascending) lying within `radius` of the cell. Every search near an
// on-level vertex goes through it; the exact tests decide afterwards, so the
// grid only has to be conservative.
class VertexGrid {
 public:
  VertexGrid(const std::vector<Vec2>& unique, double xmin, double ymin, double xmax, double ymax, double radius,
             std::size_t cell_target) {
    const double margin =
        radius * 1e-3 + 1e-9 * (std::fabs(xmin) + std::fabs(ymin) + std::fabs(xmax) + std::fabs(ymax) + 1.0);
    reach_ = radius + margin;
    x0_ = xmin - reach_;
    y0_ = ymin - reach_;
    const double w = (xmax - xmin) + 2 * reach_, h = (ymax - ymin) + 2 * reach_;
    const double target = static_cast<double>(std::clamp<std::size_t>(cell_target, 1, kMaxGridCells));
    // Cells at least as wide as a vertex's reach, and about `target` of them.
    double cell = std::max({std::sqrt(w * h / target), std::max(w, h) / target, 2 * reach_});
    if (!(cell > 0.0) || !std::isfinite(cell)) cell = 1.0;
    inv_ = 1.0 / cell;
    nx_ = static_cast<int>(std::min(target, std::floor(w * inv_) + 1));
    ny_ = static_cast<int>(std::min(target, std::floor(h * inv_) + 1));
    start_.assign(static_cast<std::size_t>(nx_) * ny_ + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<int> fill;
      if (pass == 1) {
        for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
        items_.resize(start_.back());
        fill.assign(start_.begin(), start_.end() - 1);
      }
      for (int u = 0; u < static_cast<int>(unique.size()); ++u) {
        const Vec2& v = unique[u];
        for_cells(v.x - reach_, v.y - reach_, v.x + reach_, v.y + reach_, [&](std::size_t c) {
          if (pass == 0)
            ++start_[c + 1];
          else
            items_[fill[c]++] = u;
        });
      }
    }
  }

  // Calls f(u) for every vertex listed in the cells that the box touches; a
  // vertex can come more than once.
  template <typename F>
  void for_box(double xmin, double ymin, double xmax, double ymax, F&& f) const {
    for_cells(xmin, ymin, xmax, ymax, [&](std::size_t c) {
      for (int k = start_[c]; k < start_[c + 1]; ++k) f(items_[k]);
    });
  }
  // Calls f(u) for every vertex listed in the cells that segment a-b passes
  // through (with half a cell to spare): the cells holding the vertices
  // within `radius` of the segment, without the rest of its box, which for a
  // long slanted segment is most of the level.
  template <typename F>
  void for_segment(const Vec2& a, const Vec2& b, F&& f) const {
    const double xmin = std::min(a.x, b.x), xmax = std::max(a.x, b.x);
    const double ymin = std::min(a.y, b.y), ymax = std::max(a.y, b.y);
    const int x1 = cx(xmin), x2 = cx(xmax), y1 = cy(ymin), y2 = cy(ymax);
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double cell = 1.0 / inv_;
    for (int y = y1; y <= y2; ++y) {
      int from = x1, to = x2;
      if (y1 < y2 && dy != 0.0) {
        // The part of the segment within this row, grown by half a cell.
        const double lo = y0_ + (y - 0.5) * cell, hi = y0_ + (y + 1.5) * cell;
        const double t0 = std::clamp((lo - a.y) / dy, 0.0, 1.0), t1 = std::clamp((hi - a.y) / dy, 0.0, 1.0);
        const double xa = a.x + t0 * dx, xb = a.x + t1 * dx;
        from = std::max(x1, cx(std::min(xa, xb) - 0.5 * cell));
        to = std::min(x2, cx(std::max(xa, xb) + 0.5 * cell));
      }
      for (int x = from; x <= to; ++x) {
        const std::size_t c = static_cast<std::size_t>(y) * nx_ + x;
        for (int k = start_[c]; k < start_[c + 1]; ++k) f(items_[k]);
      }
    }
  }
  template <typename F>
  void for_point(const Vec2& p, F&& f) const {
    const std::size_t c = static_cast<std::size_t>(cy(p.y)) * nx_ + cx(p.x);
    for (int k = start_[c]; k < start_[c + 1]; ++k) f(items_[k]);
  }

 private:
  int clamp_cell(double v, int n) const {
    const double c = std::floor(v);
    if (!(c >= 0.0)) return 0;  // also NaN
    if (c >= n - 1) return n - 1;
    return static_cast<int>(c);
  }
  int cx(double x) const { return clamp_cell((x - x0_) * inv_, nx_); }
  int cy(double y) const { return clamp_cell((y - y0_) * inv_, ny_); }
  template <typename F>
  void for_cells(double xmin, double ymin, double xmax, double ymax, F&& f) const {
    const int x1 = cx(xmin), x2 = cx(xmax), y1 = cy(ymin), y2 = cy(ymax);
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) f(static_cast<std::size_t>(y) * nx_ + x);
  }

  double x0_ = 0, y0_ = 0, inv_ = 1, reach_ = 0;
  int nx_ = 1, ny_ = 1;
  std::vector<int> start_;
  std::vector<int> items_;
};

// ---------------------------------------------------------------------------
// One chain of vertices while vertices are inserted into it: a linked list
// of nodes (the chain's own vertices first, inserted ones after them), so an
// insertion moves nothing, and a treap over the nodes in chain order, so a
// node's place in the chain is found in logarithmic time. A segment is
// named by the node it starts at; its version changes when it is split.
class LinkedChain {
 public:
  explicit LinkedChain(std::vector<Vec2>& points) : points_(&points), at_(points), original_(points.size()) {
    const int n = static_cast<int>(at_.size());
    next_.resize(at_.size());
    for (int i = 0; i < n; ++i) next_[static_cast<std::size_t>(i)] = i + 1 < n ? i + 1 : -1;
    version_.assign(at_.size(), 0);
    left_.assign(at_.size(), -1);
    right_.assign(at_.size(), -1);
    parent_.assign(at_.size(), -1);
    size_.assign(at_.size(), 1);
    // The treap of the nodes in order, built along its right spine.
    std::vector<int> spine;
    for (int i = 0; i < n; ++i) {
      int last = -1;
      while (!spine.empty() && priority(spine.back()) < priority(i)) {
        last = spine.back();
        spine.pop_back();
      }
      left_[static_cast<std::size_t>(i)] = last;
      if (last >= 0) parent_[static_cast<std::size_t>(last)] = i;
      if (!spine.empty()) {
        right_[static_cast<std::size_t>(spine.back())] = i;
        parent_[static_cast<std::size_t>(i)] = spine.back();
      }
      spine.push_back(i);
    }
    // Sizes bottom up: a node's parent comes after it in this order.
    std::vector<int> order;
    order.reserve(at_.size());
    if (!spine.empty()) order.push_back(spine.front());
    for (std::size_t k = 0; k < order.size(); ++k) {
      for (int c : {left_[static_cast<std::size_t>(order[k])], right_[static_cast<std::size_t>(order[k])]})
        if (c >= 0) order.push_back(c);
    }
    for (std::size_t k = order.size(); k-- > 0;) {
      const int x = order[k];
      size_[static_cast<std::size_t>(x)] =
          1 + size_of(left_[static_cast<std::size_t>(x)]) + size_of(right_[static_cast<std::size_t>(x)]);
    }
  }

  const Vec2& start(int node) const { return at_[static_cast<std::size_t>(node)]; }
  const Vec2& end(int node) const { return at_[static_cast<std::size_t>(next_[static_cast<std::size_t>(node)])]; }
  std::uint32_t version(int node) const { return version_[static_cast<std::size_t>(node)]; }

  // The place of the node in the chain, counted from 0.
  std::size_t rank(int x) const {
    std::size_t r = size_of(left_[static_cast<std::size_t>(x)]);
    for (int p = parent_[static_cast<std::size_t>(x)]; p >= 0; x = p, p = parent_[static_cast<std::size_t>(p)])
      if (right_[static_cast<std::size_t>(p)] == x) r += size_of(left_[static_cast<std::size_t>(p)]) + 1;
    return r;
  }

  // Inserts v after node a (splitting a's segment); returns v's node.
  int insert_after(int a, const Vec2& v) {
    const int x = static_cast<int>(at_.size());
    const auto ua = static_cast<std::size_t>(a);
    at_.push_back(v);
    next_.push_back(next_[ua]);
    next_[ua] = x;
    ++version_[ua];
    version_.push_back(0);
    left_.push_back(-1);
    right_.push_back(-1);
    size_.push_back(1);
    // Right after a in order: a's right child, or the leftmost below it.
    int below = a;
    if (right_[ua] >= 0) {
      below = right_[ua];
      while (left_[static_cast<std::size_t>(below)] >= 0) below = left_[static_cast<std::size_t>(below)];
      left_[static_cast<std::size_t>(below)] = x;
    } else {
      right_[ua] = x;
    }
    parent_.push_back(below);
    for (int p = below; p >= 0; p = parent_[static_cast<std::size_t>(p)]) ++size_[static_cast<std::size_t>(p)];
    while (parent_[static_cast<std::size_t>(x)] >= 0 && priority(x) > priority(parent_[static_cast<std::size_t>(x)]))
      rotate_up(x);
    return x;
  }

  // Writes the chain back into its list when anything was inserted.
  void finish() const {
    if (at_.size() == original_) return;
    std::vector<Vec2> out;
    out.reserve(at_.size());
    for (int k = 0; k >= 0; k = next_[static_cast<std::size_t>(k)]) out.push_back(at_[static_cast<std::size_t>(k)]);
    *points_ = std::move(out);
  }

 private:
  static std::uint64_t priority(int node) {
    std::uint64_t z = static_cast<std::uint64_t>(node) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t size_of(int node) const { return node < 0 ? 0 : size_[static_cast<std::size_t>(node)]; }

  void rotate_up(int x) {
    const auto ux = static_cast<std::size_t>(x);
    const int p = parent_[ux];
    const auto up = static_cast<std::size_t>(p);
    const int g = parent_[up];
    if (left_[up] == x) {
      left_[up] = right_[ux];
      if (right_[ux] >= 0) parent_[static_cast<std::size_t>(right_[ux])] = p;
      right_[ux] = p;
    } else {
      right_[up] = left_[ux];
      if (left_[ux] >= 0) parent_[static_cast<std::size_t>(left_[ux])] = p;
      left_[ux] = p;
    }
    parent_[up] = x;
    parent_[ux] = g;
    if (g >= 0) {
      const auto ug = static_cast<std::size_t>(g);
      (left_[ug] == p ? left_[ug] : right_[ug]) = x;
    }
    size_[up] = 1 + size_of(left_[up]) + size_of(right_[up]);
    size_[ux] = 1 + size_of(left_[ux]) + size_of(right_[ux]);
  }

  std::vector<Vec2>* points_;
  std::vector<Vec2> at_;
  std::size_t original_;
  std::vector<int> next_;
  std::vector<std::uint32_t> version_;
  std::vector<int> left_, right_, parent_;
  std::vector<std::size_t> size_;
};

// Chains of vertices (a split segment, or a polyline) and, for each on-level
// vertex, the chain segments it may be inserted into: those within `reach`
// with the projection strictly inside. A split leaves the pairs of the old
// segment behind as stale (its version moved on) and offers the two new
// segments to the vertices near them, so an insertion costs its
// neighbourhood, not the chain's length nor the number of vertices near the
// chain. `finish` writes the chains back.
class InsertionCandidates {
 public:
  using ChainAccess = std::function<std::vector<Vec2>&(int)>;

  InsertionCandidates(const std::vector<Vec2>& unique, const VertexGrid& grid, double reach, ChainAccess chain)
      : unique_(unique),
        grid_(grid),
        reach_(reach),
        chain_(std::move(chain)),
        pairs_(unique.size()),
        seen_(unique.size(), -1) {}

  // Offers segment j (a -> b) of chain `id` to the vertices near it for which
  // `wanted(u)` holds, before any insertion.
  template <typename Wanted>
  void offer(int id, int j, const Vec2& a, const Vec2& b, Wanted&& wanted) {
    ++stamp_;
    grid_.for_segment(a, b, [&](int u) {
      if (seen_[u] == stamp_ || !wanted(u)) return;
      seen_[u] = stamp_;
      if (qualifies(unique_[u], a, b)) add_pair(u, id, j, 0);
    });
  }

  bool any() const { return any_; }

  // The nearest qualifying chain segment for vertex u, the first of equally
  // near ones in (chain, place in the chain) order.
  bool nearest(int u, int& id, int& node) {
    double best = std::numeric_limits<double>::infinity();
    bool found = false;
    for (const Pair& pair : pairs_[u]) {
      const LinkedChain& ch = chain(pair.id);
      if (ch.version(pair.node) != pair.version) continue;
      const Projection pr = project(unique_[u], ch.start(pair.node), ch.end(pair.node));
      if (!(pr.d <= reach_ && inner(pr.t))) continue;
      const bool first = !found || pr.d < best ||
                         (pr.d == best && (pair.id < id || (pair.id == id && ch.rank(pair.node) < ch.rank(node))));
      if (first) {
        best = pr.d;
        id = pair.id;
        node = pair.node;
        found = true;
      }
    }
    return found;
  }

  // Inserts vertex u into chain `id` after node `node`, and offers the two
  // segments it makes to the vertices near them.
  template <typename Wanted>
  void insert(int u, int id, int node, Wanted&& wanted) {
    LinkedChain& ch = chain(id);
    const int added = ch.insert_after(node, unique_[u]);
    for (int k : {node, added}) {
      ++stamp_;
      const Vec2 a = ch.start(k), b = ch.end(k);
      const std::uint32_t version = ch.version(k);
      grid_.for_segment(a, b, [&](int w) {
        if (seen_[w] == stamp_ || !wanted(w)) return;
        seen_[w] = stamp_;
        if (qualifies(unique_[w], a, b)) add_pair(w, id, k, version);
      });
    }
  }

  void finish() const {
    for (const auto& entry : chains_) entry.second.finish();
  }

 private:
  struct Pair {
    int id;
    int node;
    std::uint32_t version;
  };
  LinkedChain& chain(int id) {
    auto it = chains_.find(id);
    if (it == chains_.end()) it = chains_.emplace(id, LinkedChain(chain_(id))).first;
    return it->second;
  }
  bool qualifies(const Vec2& v, const Vec2& a, const Vec2& b) const {
    const Projection pr = project(v, a, b);
    return pr.d <= reach_ && inner(pr.t);
  }
  void add_pair(int u, int id, int node, std::uint32_t version) {
    pairs_[u].push_back({id, node, version});
    any_ = true;
  }

  const std::vector<Vec2>& unique_;
  const VertexGrid& grid_;
  double reach_;
  ChainAccess chain_;
  std::unordered_map<int, LinkedChain> chains_;
  std::vector<std::vector<Pair>> pairs_;
  std::vector<int> seen_;
  int stamp_ = 0;
  bool any_ = false;
};

// ---------------------------------------------------------------------------
// The chaining of one level's segments on the half-even key grid.
class LevelChainer {
 public:
  explicit LevelChainer(const std::vector<Seg>& segs) : segs_(segs) {}

  std::vector<Polyline> run() {
    std::vector<Polyline> out;
    const std::size_t n = segs_.size();
    if (n == 0) return out;
    build_keys();
    taken_.assign(n, 0);
    Polyline back;
    for (std::size_t s = 0; s < n; ++s) {
      if (taken_[s]) continue;
      taken_[s] = 1;
      Polyline chain{segs_[s].a, segs_[s].b};
      grow(chain, segs_[s].b, key_[2 * s + 1], {segs_[s].b.x - segs_[s].a.x, segs_[s].b.y - segs_[s].a.y});
      back.clear();
      grow(back, segs_[s].a, key_[2 * s], {segs_[s].a.x - segs_[s].b.x, segs_[s].a.y - segs_[s].b.y});
      if (!back.empty()) {
        std::reverse(back.begin(), back.end());
        back.insert(back.end(), chain.begin(), chain.end());
        chain.swap(back);
      }
      out.push_back(std::move(chain));
    }
    return out;
  }

 private:
  void build_keys() {
    const std::size_t n = segs_.size();
    double xmin = segs_[0].a.x, xmax = xmin, ymin = segs_[0].a.y, ymax = ymin;
    for (const auto& s : segs_) {
      for (const Vec2* p : {&s.a, &s.b}) {
        xmin = std::min(xmin, p->x);
        xmax = std::max(xmax, p->x);
        ymin = std::min(ymin, p->y);
        ymax = std::max(ymax, p->y);
      }
    }
    const double extent = std::max(xmax - xmin, ymax - ymin);
    const double tol = std::max(kKeyTolMin, std::min(kKeyTolMax, kKeyTolRelative * extent));

    // Open-addressing table from key to a dense key id, ids in first-seen order.
    std::size_t cap = 16;
    while (cap < 4 * n) cap <<= 1;
    std::vector<std::uint64_t> kx(cap), ky(cap);
    std::vector<int> slot_id(cap, -1);
    key_.resize(2 * n);
    std::vector<int> count;
    for (std::size_t e = 0; e < 2 * n; ++e) {
      const Vec2& p = (e & 1) ? segs_[e >> 1].b : segs_[e >> 1].a;
      const std::uint64_t bx = bits_of(round_half_even_whole(p.x / tol) * tol);
      const std::uint64_t by = bits_of(round_half_even_whole(p.y / tol) * tol);
      std::size_t h = mix_bits(bx * 0x9e3779b97f4a7c15ULL ^ by) & (cap - 1);
      while (slot_id[h] >= 0 && !(kx[h] == bx && ky[h] == by)) h = (h + 1) & (cap - 1);
      if (slot_id[h] < 0) {
        slot_id[h] = static_cast<int>(count.size());
        kx[h] = bx;
        ky[h] = by;
        count.push_back(0);
      }
      key_[e] = slot_id[h];
      ++count[slot_id[h]];
    }
    start_.assign(count.size() + 1, 0);
    for (std::size_t k = 0; k < count.size(); ++k) start_[k + 1] = start_[k] + count[k];
    end_ = std::vector<int>(start_.begin() + 1, start_.end());
    entries_.resize(2 * n);
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for (std::size_t e = 0; e < 2 * n; ++e) entries_[fill[key_[e]]++] = static_cast<int>(e);
  }

  // Extends the chain from point c (key ck) in direction prev, appending the
  // far ends of the chosen segments.
  void grow(Polyline& chain, Vec2 c, int ck, Vec2 prev) {
    for (;;) {
      int far_end = -1;
      if (!choose_next(c, ck, prev, far_end)) return;
      const Vec2& f = (far_end & 1) ? segs_[far_end >> 1].b : segs_[far_end >> 1].a;
      chain.push_back(f);
      prev = {f.x - c.x, f.y - c.y};
      c = f;
      ck = key_[far_end];
    }
  }

  bool choose_next(const Vec2& c, int ck, const Vec2& prev, int& far_end) {
    const double prev_len = length(prev.x, prev.y);
    double best = 0.0;
    int best_seg = -1;
    // Taken segments are dropped from the key's list as they are met, keeping
    // the order of the rest, so crowded keys are not scanned again and again.
    int write = start_[ck];
    for (int k = start_[ck]; k < end_[ck]; ++k) {
      const int e = entries_[k];
      const int s = e >> 1;
      if (taken_[s]) continue;
      entries_[write++] = e;
      int far;
      if (key_[2 * s] == ck)
        far = 2 * s + 1;
      else if (key_[2 * s + 1] == ck)
        far = 2 * s;
      else
        continue;
      const Vec2& f = (far & 1) ? segs_[s].b : segs_[s].a;
      const double vx = f.x - c.x, vy = f.y - c.y;
      const double len = length(vx, vy);
      if (len <= kMinStep) continue;
      double score;
      if (prev_len <= kMinDirection) {
        score = -len;
      } else {
        const double cos = (vx * prev.x + vy * prev.y) / (len * prev_len);
        if (cos < kMaxTurnCos) continue;
        score = cos - kStepLengthWeight * len;
      }
      if (best_seg < 0 || score > best) {
        best = score;
        best_seg = s;
        far_end = far;
      }
    }
    end_[ck] = write;
    if (best_seg < 0) return false;
    taken_[best_seg] = 1;
    return true;
  }

  const std::vector<Seg>& segs_;
  std::vector<int> key_;    // key id of every segment end (2 * segment + end)
  std::vector<int> start_;  // per key id: its entries, in segment order
  std::vector<int> end_;
  std::vector<int> entries_;
  std::vector<char> taken_;
};

// ---------------------------------------------------------------------------
// The size-based tolerances of the split step. They need the extent of all
// triangle vertices, which costs a pass over every point; most TINs never
// need them (every on-level vertex is a segment end), so they are worked out
// on first use.
class SizeTolerances {
 public:
  explicit SizeTolerances(std::function<double()> extent) : extent_(std::move(extent)) {}
  double split_tol() {
    ensure();
    return split_tol_;
  }
  double end_tol() {
    ensure();
    return end_tol_;
  }

 private:
  void ensure() {
    if (known_) return;
    const double extent = extent_();
    split_tol_ = std::max(kSplitTolMin, kSplitTolRelative * extent);
    end_tol_ = std::max(kEndTolMin, kEndTolRelative * extent);
    known_ = true;
  }
  std::function<double()> extent_;
  bool known_ = false;
  double split_tol_ = kSplitTolMin, end_tol_ = kEndTolMin;
};

// ---------------------------------------------------------------------------
// Steps after the triangle pass, for one level.
class LevelFinisher {
 public:
  LevelFinisher(LevelBin& bin, SizeTolerances& tolerances) : bin_(bin), tolerances_(tolerances) {}

  std::vector<Polyline> run() {
    if (!bin_.verts.empty() && !bin_.segs.empty()) {
      prepare_vertices();
      build_grid(kSnapTol);
      std::vector<int> targets;
      if (!scan_ends(targets)) {
        split_tol_ = tolerances_.split_tol();
        end_tol_ = tolerances_.end_tol();
        if (split_tol_ > kSnapTol) build_grid(split_tol_);
        if (split_segments()) scan_ends(targets);
      }
      snap_ends(targets);
    }
    std::vector<Polyline> polylines = LevelChainer(bin_.segs).run();
    if (!bin_.verts.empty() && !polylines.empty()) insert_vertices(polylines);
    return polylines;
  }

 private:
  // The distinct on-level vertices in first-report order, and for every
  // report the id of its vertex.
  void prepare_vertices() {
    std::size_t cap = 16;
    while (cap < 2 * bin_.verts.size()) cap <<= 1;
    std::vector<int> slot(cap, -1);
    uid_.reserve(bin_.verts.size());
    for (const Vec2& v : bin_.verts) {
      std::size_t h = mix_bits(bits_of(v.x) * 0x9e3779b97f4a7c15ULL ^ bits_of(v.y)) & (cap - 1);
      while (slot[h] >= 0 && !(unique_[slot[h]] == v)) h = (h + 1) & (cap - 1);
      if (slot[h] < 0) {
        slot[h] = static_cast<int>(unique_.size());
        unique_.push_back(v);
      }
      uid_.push_back(slot[h]);
    }
  }

  // The grid of on-level vertices over the level, each listed within `reach`.
  void build_grid(double reach) {
    double xmin = unique_[0].x, xmax = xmin, ymin = unique_[0].y, ymax = ymin;
    auto grow = [&](const Vec2& p) {
      xmin = std::min(xmin, p.x);
      xmax = std::max(xmax, p.x);
      ymin = std::min(ymin, p.y);
      ymax = std::max(ymax, p.y);
    };
    for (const Vec2& v : unique_) grow(v);
    for (const Seg& s : bin_.segs) {
      grow(s.a);
      grow(s.b);
    }
    grid_ = std::make_unique<VertexGrid>(unique_, xmin, ymin, xmax, ymax, reach, bin_.segs.size() + unique_.size());
  }

  // One look at every segment end: whether every on-level vertex is exactly
  // a segment end (then no vertex can split a segment, whatever the
  // tolerances), and the vertex each end snaps to: the first-reported one
  // within 0.01 m in east and in north (-1: none).
  bool scan_ends(std::vector<int>& targets) const {
    std::vector<char> is_end(unique_.size(), 0);
    std::size_t count = 0;
    targets.assign(2 * bin_.segs.size(), -1);
    for (std::size_t k = 0; k < 2 * bin_.segs.size(); ++k) {
      const Vec2& e = (k & 1) ? bin_.segs[k >> 1].b : bin_.segs[k >> 1].a;
      int first = -1;
      grid_->for_point(e, [&](int u) {
        if (!is_end[u] && unique_[u] == e) {
          is_end[u] = 1;
          ++count;
        }
        if ((first < 0 || u < first) && within_box(unique_[u], e, kSnapTol)) first = u;
      });
      targets[k] = first;
    }
    return count == unique_.size();
  }

  // Each on-level vertex that is not already (close to) a segment end splits
  // the nearest segment passing close by it.
  bool split_segments() {
    std::vector<char> has_end(unique_.size(), 0);
    auto mark_ends_near = [&](const Vec2& e) {
      grid_->for_point(e, [&](int u) {
        if (within_box(unique_[u], e, end_tol_)) has_end[u] = 1;
      });
    };
    for (const Seg& s : bin_.segs) {
      mark_ends_near(s.a);
      mark_ends_near(s.b);
    }
    if (std::all_of(has_end.begin(), has_end.end(), [](char c) { return c != 0; })) return false;

    std::unordered_map<int, std::vector<Vec2>> chains;  // split segments as vertex chains
    auto chain = [&](int id) -> std::vector<Vec2>& {
      auto it = chains.find(id);
      if (it == chains.end()) it = chains.emplace(id, std::vector<Vec2>{bin_.segs[id].a, bin_.segs[id].b}).first;
      return it->second;
    };
    auto wanted = [&](int u) { return !has_end[u]; };
    InsertionCandidates cand(unique_, *grid_, split_tol_, chain);
    for (int i = 0; i < static_cast<int>(bin_.segs.size()); ++i)
      cand.offer(i, 0, bin_.segs[i].a, bin_.segs[i].b, wanted);
    if (!cand.any()) return false;
    for (int u : uid_) {
      if (has_end[u]) continue;
      int id, j;
      if (!cand.nearest(u, id, j)) continue;
      cand.insert(u, id, j, wanted);
      mark_ends_near(unique_[u]);
    }
    cand.finish();
    if (chains.empty()) return false;
    std::vector<Seg> out;
    out.reserve(bin_.segs.size() + uid_.size());
    for (int i = 0; i < static_cast<int>(bin_.segs.size()); ++i) {
      auto it = chains.find(i);
      if (it == chains.end()) {
        out.push_back(bin_.segs[i]);
        continue;
      }
      for (std::size_t k = 0; k + 1 < it->second.size(); ++k) out.push_back({it->second[k], it->second[k + 1]});
    }
    bin_.segs.swap(out);
    return true;
  }

  // Segment ends move onto the vertex `scan_ends` chose for them.
  void snap_ends(const std::vector<int>& targets) {
    for (std::size_t k = 0; k < targets.size(); ++k) {
      if (targets[k] < 0) continue;
      Vec2& e = (k & 1) ? bin_.segs[k >> 1].b : bin_.segs[k >> 1].a;
      e = unique_[targets[k]];
    }
  }

  // On-level vertices that lie close to the inside of a polyline segment
  // become polyline vertices.
  void insert_vertices(std::vector<Polyline>& polylines) {
    auto chain = [&](int id) -> std::vector<Vec2>& { return polylines[id]; };
    auto all = [](int) { return true; };
    InsertionCandidates cand(unique_, *grid_, kSnapTol, chain);
    for (int id = 0; id < static_cast<int>(polylines.size()); ++id) {
      const auto& pl = polylines[id];
      for (int j = 0; j + 1 < static_cast<int>(pl.size()); ++j) cand.offer(id, j, pl[j], pl[j + 1], all);
    }
    if (!cand.any()) return;
    for (int u : uid_) {
      int id, node;
      if (cand.nearest(u, id, node)) cand.insert(u, id, node, all);
    }
    cand.finish();
  }

  LevelBin& bin_;
  SizeTolerances& tolerances_;
  double split_tol_ = kSplitTolMin, end_tol_ = kEndTolMin;
  std::vector<Vec2> unique_;
  std::vector<int> uid_;
  std::unique_ptr<VertexGrid> grid_;
};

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

  // Levels that round to the same value share one bin, as they share a key.
  std::vector<int> bin_of(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i)
    bin_of[i] = (i > 0 && levels[i] == levels[i - 1]) ? bin_of[i - 1] : static_cast<int>(i);
  std::vector<LevelBin> bins(levels.size());
  std::vector<LevelBin*> bin_at(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) bin_at[i] = &bins[bin_of[i]];

  const double eps = on_level_tolerance(step);
  TrianglePass pass(eps);
  // The first level not below `lo`, as a binary search finds it: guessed
  // from the even spacing, then moved to the exact place.
  const double first_level = levels.front();
  const std::size_t level_count = levels.size();
  auto first_level_from = [&](double lo) {
    const double guess = std::floor((lo - first_level) / step);
    std::size_t i = guess > 0.0 ? static_cast<std::size_t>(std::min(guess, static_cast<double>(level_count))) : 0;
    while (i > 0 && !(levels[i - 1] < lo)) --i;
    while (i < level_count && levels[i] < lo) ++i;
    return i;
  };
  int seg_counter = 0, vert_counter = 0;
  for (std::size_t ti = 0; ti < triangle_count; ++ti) {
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
    for (; i < level_count && !(levels[i] > hi); ++i) pass.run(p, h, levels[i], *bin_at[i], seg_counter, vert_counter);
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

  // Record order: levels by their first segment, then levels that only have
  // on-level vertices, by their first such vertex.
  std::vector<int> order;
  for (std::size_t i = 0; i < bins.size(); ++i)
    if (bins[i].seg_order >= 0 || bins[i].vert_order >= 0) order.push_back(static_cast<int>(i));
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const bool sa = bins[a].seg_order >= 0, sb = bins[b].seg_order >= 0;
    if (sa != sb) return sa;
    return sa ? bins[a].seg_order < bins[b].seg_order : bins[a].vert_order < bins[b].vert_order;
  });
  result.reserve(order.size());
  for (int i : order) {
    ElevationContour rec;
    rec.elevation = levels[i];
    rec.polylines = LevelFinisher(bins[i], tolerances).run();
    bins[i] = LevelBin{};
    result.push_back(std::move(rec));
  }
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
