#include "contouring/contour_generation.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>

#include "contouring/contour_levels.h"
#include "contouring/level_crossings.h"
#include "core/large_buffer.h"
#include "core/run_shares.h"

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

struct Seg {
  Vec2 a, b;
};

struct LevelBin {
  std::vector<Seg> segs;
  std::vector<Vec2> verts;                // on-level vertices, once per triangle that reports them
  std::vector<std::size_t> no_area_segs;  // the segments given by triangles of no area
  int seg_order = -1;                     // when the level first received a segment
  int vert_order = -1;                    // when it first received an on-level vertex
};

inline double length(double x, double y) {
  return std::sqrt(x * x + y * y);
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

// ---------------------------------------------------------------------------
// The on-level vertices of one level in a tree of nested boxes, each box
// tight round its own vertices (split at the median of its longer side).
// Every search near an on-level vertex goes through it; the exact tests
// decide afterwards, so a search only has to be conservative. A uniform
// grid fails the levels that matter most here: vertices crowded along one
// line across a wide level (an imported line, a flat TIN) fill a few cells
// with thousands of vertices, and a long segment crosses cells by the
// hundred. The tree costs the same whatever the spread, and a segment only
// looks into the boxes it passes close to.
// The vertices are kept in the tree's order: a search hands out places
// (vertex ids are given by `id`), and whatever is kept per vertex by place
// is read in the order of the leaves, mostly from memory already at hand.
class VertexTree {
 public:
  explicit VertexTree(const std::vector<Vec2>& points) {
    const std::size_t n = points.size();
    ids_.resize(n);
    double scale = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
      ids_[i] = static_cast<int>(i);
      scale = std::max({scale, std::fabs(points[i].x), std::fabs(points[i].y)});
    }
    // Far beyond any rounding of a coordinate difference at this size.
    slack_ = 1e-10 * scale;
    nodes_.reserve(2 * (n / kLeafSize) + 1);
    leaf_of_.resize(n);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    if (n > 0) build(points, 0, n, Cell{-kInf, -kInf, kInf, kInf}, 0);
    at_.resize(n);
    place_.resize(n);
    for (std::size_t t = 0; t < n; ++t) {
      at_[t] = points[static_cast<std::size_t>(ids_[t])];
      place_[static_cast<std::size_t>(ids_[t])] = static_cast<int>(t);
    }
  }

  // The vertices by place, the vertex id at a place, and the place of an id.
  const std::vector<Vec2>& points() const { return at_; }
  const Vec2& at(int t) const { return at_[static_cast<std::size_t>(t)]; }
  int id(int t) const { return ids_[static_cast<std::size_t>(t)]; }
  int place(int id) const { return place_[static_cast<std::size_t>(id)]; }

  // At least `want` subtrees (fewer when the tree has fewer leaves) that
  // share the vertices out between them: work on each can go its own way.
  std::vector<std::uint32_t> parts(std::size_t want) const {
    std::vector<std::uint32_t> parts;
    if (nodes_.empty()) return parts;
    parts.push_back(0);
    for (bool split = true; split && parts.size() < want;) {
      split = false;
      std::vector<std::uint32_t> next;
      for (std::uint32_t k : parts) {
        if (nodes_[k].right == 0 || parts.size() + next.size() >= 2 * want) {
          next.push_back(k);
          continue;
        }
        next.push_back(k + 1);
        next.push_back(nodes_[k].right);
        split = true;
      }
      parts.swap(next);
    }
    return parts;
  }

  // Whether a search for segment a-b within `reach` can meet the subtree of
  // node k at all.
  bool may_reach(std::uint32_t k, const Vec2& a, const Vec2& b, double reach) const {
    const Node& box = nodes_[k];
    const double r = reach * (1.0 + 1e-6) + slack_;
    return !(box.x0 > std::max(a.x, b.x) + r || box.x1 < std::min(a.x, b.x) - r || box.y0 > std::max(a.y, b.y) + r ||
             box.y1 < std::min(a.y, b.y) - r);
  }

  // The leaf that holds the vertex at place t: a finger to start a search
  // near that vertex from.
  std::uint32_t leaf_of(int t) const { return leaf_of_[static_cast<std::size_t>(t)]; }

  // Calls f(t) for the place of every vertex in the leaves whose box meets
  // the box [xmin, xmax] x [ymin, ymax]. A search starts from the node
  // `finger` (0: the root) and leaves it at the node it searched from: the
  // smallest subtree about the finger that holds the whole box. Most
  // searches are a few centimetres wide and follow the one before, so they
  // read their leaf and its neighbours, not the path from the root.
  template <typename F>
  void for_box(double xmin, double ymin, double xmax, double ymax, std::uint32_t& finger, F&& f) const {
    xmin -= slack_;
    ymin -= slack_;
    xmax += slack_;
    ymax += slack_;
    visit(
        start(finger, xmin, ymin, xmax, ymax),
        [&](const Node& b) { return b.x0 <= xmax && b.x1 >= xmin && b.y0 <= ymax && b.y1 >= ymin; },
        [&](const Vec2& p) { return p.x <= xmax && p.x >= xmin && p.y <= ymax && p.y >= ymin; }, f);
  }

  // Calls f(t) for every vertex that may lie within `reach` of segment a-b:
  // it lies in the segment's box grown by the reach, and no farther from its
  // line; so do the boxes searched. Only vertices in the subtree of `top`
  // (the root: all) are searched, the finger being one of its nodes.
  template <typename F>
  void for_segment(const Vec2& a, const Vec2& b, double reach, std::uint32_t& finger, F&& f,
                   std::uint32_t top = 0) const {
    const double r = reach * (1.0 + 1e-6) + slack_;
    const double xmin = std::min(a.x, b.x) - r, xmax = std::max(a.x, b.x) + r;
    const double ymin = std::min(a.y, b.y) - r, ymax = std::max(a.y, b.y) + r;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = length(dx, dy);
    const bool across = len > r;  // a short segment: its box alone decides
    const double nx = across ? -dy / len : 0.0, ny = across ? dx / len : 0.0;
    visit(
        start(finger, xmin, ymin, xmax, ymax, top),
        [&](const Node& box) {
          if (box.x0 > xmax || box.x1 < xmin || box.y0 > ymax || box.y1 < ymin) return false;
          if (!across) return true;
          const double cx = 0.5 * (box.x0 + box.x1) - a.x, cy = 0.5 * (box.y0 + box.y1) - a.y;
          const double half = 0.5 * ((box.x1 - box.x0) * std::fabs(nx) + (box.y1 - box.y0) * std::fabs(ny));
          return std::fabs(cx * nx + cy * ny) <= half + r;
        },
        [&](const Vec2& p) {
          if (p.x > xmax || p.x < xmin || p.y > ymax || p.y < ymin) return false;
          return !across || std::fabs((p.x - a.x) * nx + (p.y - a.y) * ny) <= r;
        },
        f);
  }

 private:
  static constexpr std::size_t kLeafSize = 16;
  // A node's box is tight round its vertices.
  struct Node {
    double x0, y0, x1, y1;
    std::uint32_t lo, hi;  // its vertices: places [lo, hi)
    std::uint32_t right;   // the second child (the first is the next node); 0 for a leaf
  };
  // A node's cell: the part of the plane its splits give it, with the split
  // lines themselves shared (equal coordinates fall on either side).
  struct Cell {
    double x0, y0, x1, y1;
  };

  std::uint32_t build(const std::vector<Vec2>& points, std::size_t lo, std::size_t hi, const Cell& cell,
                      std::uint32_t parent) {
    const auto k = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back({});
    cells_.push_back(cell);
    parents_.push_back(parent);
    Node box{points[static_cast<std::size_t>(ids_[lo])].x,
             points[static_cast<std::size_t>(ids_[lo])].y,
             points[static_cast<std::size_t>(ids_[lo])].x,
             points[static_cast<std::size_t>(ids_[lo])].y,
             static_cast<std::uint32_t>(lo),
             static_cast<std::uint32_t>(hi),
             0};
    for (std::size_t i = lo + 1; i < hi; ++i) {
      const Vec2& p = points[static_cast<std::size_t>(ids_[i])];
      box.x0 = std::min(box.x0, p.x);
      box.x1 = std::max(box.x1, p.x);
      box.y0 = std::min(box.y0, p.y);
      box.y1 = std::max(box.y1, p.y);
    }
    if (hi - lo > kLeafSize) {
      const std::size_t mid = lo + (hi - lo) / 2;
      const bool by_x = box.x1 - box.x0 >= box.y1 - box.y0;
      std::nth_element(ids_.begin() + static_cast<std::ptrdiff_t>(lo), ids_.begin() + static_cast<std::ptrdiff_t>(mid),
                       ids_.begin() + static_cast<std::ptrdiff_t>(hi), [&](int u, int v) {
                         const Vec2 &p = points[static_cast<std::size_t>(u)], &q = points[static_cast<std::size_t>(v)];
                         return by_x ? p.x < q.x : p.y < q.y;
                       });
      const Vec2& m = points[static_cast<std::size_t>(ids_[mid])];
      Cell first = cell, second = cell;
      (by_x ? first.x1 : first.y1) = by_x ? m.x : m.y;
      (by_x ? second.x0 : second.y0) = by_x ? m.x : m.y;
      build(points, lo, mid, first, k);
      box.right = build(points, mid, hi, second, k);
    } else {
      for (std::size_t t = lo; t < hi; ++t) leaf_of_[t] = k;
    }
    nodes_[k] = box;
    return k;
  }

  // The node to search [xmin, xmax] x [ymin, ymax] from: up from the
  // finger to the first node whose cell holds the box strictly inside, so
  // that no vertex in the box lies outside its subtree, then down while a
  // child's cell does. The finger moves there.
  // A search within the subtree of `top` climbs no higher.
  std::uint32_t start(std::uint32_t& finger, double xmin, double ymin, double xmax, double ymax,
                      std::uint32_t top = 0) const {
    if (nodes_.empty()) return 0;
    auto holds = [&](std::uint32_t k) {
      const Cell& c = cells_[k];
      return c.x0 < xmin && xmax < c.x1 && c.y0 < ymin && ymax < c.y1;
    };
    std::uint32_t k = finger < nodes_.size() ? finger : top;
    while (k != top && !holds(k)) k = parents_[k];
    while (nodes_[k].right != 0) {
      if (holds(k + 1)) {
        k = k + 1;
      } else if (holds(nodes_[k].right)) {
        k = nodes_[k].right;
      } else {
        break;
      }
    }
    finger = k;
    return k;
  }

  template <typename Near, typename NearPoint, typename F>
  void visit(std::uint32_t from, Near&& near, NearPoint&& near_point, F&& f) const {
    if (nodes_.empty()) return;
    // Each level of the (balanced) tree leaves one node on the stack.
    std::uint32_t stack[128];
    std::size_t top = 0;
    stack[top++] = from;
    while (top > 0) {
      const std::uint32_t k = stack[--top];
      const Node& box = nodes_[k];
      if (!near(box)) continue;
      if (box.right == 0) {
        for (std::uint32_t t = box.lo; t < box.hi; ++t)
          if (near_point(at_[t])) f(static_cast<int>(t));
        continue;
      }
      stack[top++] = box.right;
      stack[top++] = k + 1;
    }
  }

  double slack_ = 0.0;
  std::vector<int> ids_;  // by place
  std::vector<Node> nodes_;
  std::vector<Cell> cells_;             // by node
  std::vector<std::uint32_t> parents_;  // by node
  std::vector<std::uint32_t> leaf_of_;  // by place
  std::vector<Vec2> at_;                // by place
  std::vector<int> place_;              // by id
};

// ---------------------------------------------------------------------------
// The chains of vertices that on-level vertices are inserted into (split
// segments, or polylines), all in one set of arrays: each chain a linked
// list of nodes, so an insertion moves nothing. A chain's nodes are made
// when it is first touched. A segment is named by the node it starts at; a
// split leaves the first part with that name.
// The order of two nodes of one chain is asked for only when two of its
// segments lie exactly equally near a vertex; a chain that is asked gets a
// treap over its nodes in chain order, kept from then on, so that a
// node's place is found in logarithmic time.
class ChainNodes {
 public:
  // Gives the vertices of chain `id`.
  using Source = std::function<void(int id, std::vector<Vec2>& points)>;

  ChainNodes(std::size_t chain_count, Source source)
      : source_(std::move(source)), first_(chain_count, -1), length_(chain_count, 0) {}

  // Room for this many nodes in all, so that the arrays are laid out once.
  void reserve(std::size_t nodes) {
    nodes_.reserve(nodes);
    advise_huge_pages(nodes_.data(), nodes_.capacity() * sizeof(Node));
  }

  bool made(int id) const { return first_[static_cast<std::size_t>(id)] >= 0; }

  // Makes every chain not yet made, in order.
  void make_all() {
    for (std::size_t id = 0; id < first_.size(); ++id)
      if (first_[id] < 0) first_[id] = make_chain(static_cast<int>(id));
  }

  // The node at place j of chain `id`.
  int node(int id, int j) {
    int& first = first_[static_cast<std::size_t>(id)];
    if (first < 0) first = make_chain(id);
    return first + j;
  }

  // Asks for node x, then for the node after it, ahead of reading them: a
  // vertex's candidates lie scattered over the arena, and asked for all at
  // once, their reads overlap.
  void prefetch(int x) const { __builtin_prefetch(&nodes_[at(x)]); }
  void prefetch_end(int x) const { __builtin_prefetch(&nodes_[at(nodes_[at(x)].next)]); }

  const Vec2& start(int x) const { return nodes_[at(x)].at; }
  int next(int x) const { return nodes_[at(x)].next; }
  const Vec2& end(int x) const { return nodes_[at(nodes_[at(x)].next)].at; }
  int chain_of(int x) const { return nodes_[at(x)].chain; }

  // The place of the node in its chain, counted from 0.
  std::size_t rank(int x) {
    if (!ordered(chain_of(x))) order(chain_of(x));
    std::size_t r = size_of(treap_[x].left);
    for (int p = treap_[x].parent; p >= 0; x = p, p = treap_[p].parent)
      if (treap_[p].right == x) r += size_of(treap_[p].left) + 1;
    return r;
  }

  // Inserts v after node a (splitting a's segment); returns v's node.
  int insert_after(int a, const Vec2& v) {
    const int x = static_cast<int>(nodes_.size());
    const std::size_t ua = at(a);
    const int id = nodes_[ua].chain;
    ++length_[static_cast<std::size_t>(id)];
    nodes_.push_back({v, nodes_[ua].next, id});
    nodes_[ua].next = x;
    if (ordered(id)) {
      treap_[x] = TreapNode{};
      treap_insert_after(a, x);
    }
    return x;
  }

  // Calls done(id, points) for every chain that was touched, with its
  // vertices in order.
  template <typename Done>
  void finish(Done&& done) const {
    for (int id : made_) {
      std::vector<Vec2> out;
      out.reserve(length_[static_cast<std::size_t>(id)]);
      for (int k = first_[static_cast<std::size_t>(id)]; k >= 0; k = nodes_[at(k)].next)
        out.push_back(nodes_[at(k)].at);
      done(id, std::move(out));
    }
  }

 private:
  static std::size_t at(int node) { return static_cast<std::size_t>(node); }
  static std::uint64_t priority(int node) {
    std::uint64_t z = static_cast<std::uint64_t>(node) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t size_of(int node) const { return node < 0 ? 0 : treap_.at(node).size; }
  bool ordered(int id) const { return !ordered_.empty() && ordered_[static_cast<std::size_t>(id)]; }

  // Appends the chain's nodes, linked in order; returns the first.
  int make_chain(int id) {
    scratch_.clear();
    source_(id, scratch_);
    const int first = static_cast<int>(nodes_.size());
    const int n = static_cast<int>(scratch_.size());
    for (int i = 0; i < n; ++i) {
      nodes_.push_back({scratch_[static_cast<std::size_t>(i)], i + 1 < n ? first + i + 1 : -1, id});
    }
    made_.push_back(id);
    length_[static_cast<std::size_t>(id)] = static_cast<std::uint32_t>(n);
    return first;
  }

  // The treap of the chain's nodes in order, built along its right spine.
  void order(int id) {
    if (ordered_.empty()) {
      ordered_.assign(first_.size(), 0);
      treap_.cover(nodes_.capacity());
    }
    ordered_[static_cast<std::size_t>(id)] = 1;
    std::vector<int>& spine = spine_;
    spine.clear();
    for (int x = first_[static_cast<std::size_t>(id)]; x >= 0; x = nodes_[at(x)].next) {
      int last = -1;
      while (!spine.empty() && priority(spine.back()) < priority(x)) {
        last = spine.back();
        spine.pop_back();
      }
      treap_[x].left = last;
      if (last >= 0) treap_[last].parent = x;
      if (!spine.empty()) {
        treap_[spine.back()].right = x;
        treap_[x].parent = spine.back();
      }
      spine.push_back(x);
    }
    // Sizes bottom up: in breadth-first order a parent comes before its
    // children.
    std::vector<int>& bfs = bfs_;
    bfs.clear();
    if (!spine.empty()) bfs.push_back(spine.front());
    for (std::size_t k = 0; k < bfs.size(); ++k) {
      for (int c : {treap_[bfs[k]].left, treap_[bfs[k]].right})
        if (c >= 0) bfs.push_back(c);
    }
    for (std::size_t k = bfs.size(); k-- > 0;) {
      const int x = bfs[k];
      treap_[x].size = static_cast<std::uint32_t>(1 + size_of(treap_[x].left) + size_of(treap_[x].right));
    }
  }

  // Node x, just linked in after a, takes its place in a's treap.
  void treap_insert_after(int a, int x) {
    // Right after a in order: a's right child, or the leftmost below it.
    int below = a;
    if (treap_[a].right >= 0) {
      below = treap_[a].right;
      while (treap_[below].left >= 0) below = treap_[below].left;
      treap_[below].left = x;
    } else {
      treap_[a].right = x;
    }
    treap_[x].parent = below;
    for (int p = below; p >= 0; p = treap_[p].parent) ++treap_[p].size;
    while (treap_[x].parent >= 0 && priority(x) > priority(treap_[x].parent)) rotate_up(x);
  }

  void rotate_up(int x) {
    const int p = treap_[x].parent;
    const int g = treap_[p].parent;
    if (treap_[p].left == x) {
      treap_[p].left = treap_[x].right;
      if (treap_[x].right >= 0) treap_[treap_[x].right].parent = p;
      treap_[x].right = p;
    } else {
      treap_[p].right = treap_[x].left;
      if (treap_[x].left >= 0) treap_[treap_[x].left].parent = p;
      treap_[x].left = p;
    }
    treap_[p].parent = x;
    treap_[x].parent = g;
    if (g >= 0) (treap_[g].left == p ? treap_[g].left : treap_[g].right) = x;
    treap_[p].size = static_cast<std::uint32_t>(1 + size_of(treap_[p].left) + size_of(treap_[p].right));
    treap_[x].size = static_cast<std::uint32_t>(1 + size_of(treap_[x].left) + size_of(treap_[x].right));
  }

  Source source_;
  std::vector<int> first_;             // per chain: its first node, -1 until made
  std::vector<std::uint32_t> length_;  // per chain: its nodes, once made
  std::vector<int> made_;              // chains in the order they were made
  // A node: its vertex, the next node of its chain (-1: none) and its chain;
  // together, as a search reads them together.
  struct Node {
    Vec2 at;
    int next;
    int chain;
  };
  std::vector<Node> nodes_;
  // The treaps, none until a chain is first ordered.
  std::vector<char> ordered_;  // per chain
  // A treap node, kept only for the nodes of ordered chains.
  struct TreapNode {
    int left = -1, right = -1, parent = -1;
    std::uint32_t size = 1;
  };
  // The treap nodes by arena node: an index over the arena, laid out when
  // the first chain is ordered, and the nodes of ordered chains alone. A
  // flat table, as a level lying flat orders chains by the hundred thousand.
  class TreapNodes {
   public:
    // The node of x, made at the first ask.
    TreapNode& operator[](int x) {
      const auto ux = static_cast<std::size_t>(x);
      if (ux >= index_.size()) index_.resize(ux + 1, -1);
      int& i = index_[ux];
      if (i < 0) {
        i = static_cast<int>(nodes_.size());
        nodes_.emplace_back();
      }
      return nodes_[static_cast<std::size_t>(i)];
    }
    const TreapNode& at(int x) const { return nodes_[static_cast<std::size_t>(index_[static_cast<std::size_t>(x)])]; }
    // Room in the index for this many arena nodes.
    void cover(std::size_t arena) {
      if (index_.capacity() < arena) index_.reserve(arena);
    }

   private:
    std::vector<int> index_;
    std::vector<TreapNode> nodes_;
  };
  TreapNodes treap_;
  std::vector<Vec2> scratch_;
  std::vector<int> spine_, bfs_;  // for ordering a chain
};

// For each on-level vertex (by its place in the tree), the chain segments
// it may be inserted into (by their first node): every segment within
// `reach` with the projection strictly inside, and perhaps others, which
// the exact test passes over. A vertex is offered a segment when the
// segment is made; a split offers the second part to the vertices near it,
// and the first part, which keeps its node, only to those that were not
// near the whole segment, as those hold the node already. So an insertion
// costs its neighbourhood, not the chain's length nor the number of
// vertices near the chain. Only vertices still to be inserted (`wanted`)
// are offered anything, a vertex's list sheds the segments no longer near
// it when it would grow, and the list goes once the vertex is done, so
// memory follows the live candidates.
class InsertionCandidates {
 public:
  InsertionCandidates(const VertexTree& tree, double reach, ChainNodes& chains)
      : points_(tree.points()), tree_(tree), reach_(reach), chains_(chains), pairs_(points_.size()) {}

  // Offers segment j (a -> b) of chain `id` to the vertices near it for which
  // `wanted(u)` holds, before any insertion; the search starts from
  // `finger`, and leaves it at b's leaf when a vertex lies exactly at b
  // (which the search passes on its way).
  template <typename Wanted>
  void offer(int id, int j, const Vec2& a, const Vec2& b, std::uint32_t& finger, Wanted&& wanted) {
    int node = -1, at_b = -1;
    tree_.for_segment(a, b, reach_, finger, [&](int u) {
      const Vec2& v = points_[static_cast<std::size_t>(u)];
      if (v == b) at_b = u;
      if (!wanted(u) || !qualifies(v, a, b)) return;
      if (node < 0) node = chains_.node(id, j);
      add_pair(u, node);
    });
    if (at_b >= 0) finger = tree_.leaf_of(at_b);
  }

  // Offers segment j (a -> b) of a chain already made, whose first node is
  // `first`, to every vertex near it in the subtree of `top`; searches for
  // different subtrees may run side by side, as each vertex's list is its
  // own. Returns whether any vertex was offered it.
  bool offer_within(std::uint32_t top, int node, const Vec2& a, const Vec2& b, std::uint32_t& finger) {
    bool offered = false;
    tree_.for_segment(
        a, b, reach_, finger,
        [&](int u) {
          if (!qualifies(points_[static_cast<std::size_t>(u)], a, b)) return;
          add_pair(u, node, false);
          offered = true;
        },
        top);
    return offered;
  }
  void note_offered() { any_ = true; }

  bool any() const { return any_; }

  // The nearest qualifying chain segment for vertex u (by the node it
  // starts at), the first of equally near ones in (chain, place in the
  // chain) order.
  // The list keeps only the candidates that qualify now: a segment that no
  // longer does is offered again should a split make it qualify.
  bool nearest(int u, int& node) {
    double best = std::numeric_limits<double>::infinity();
    bool found = false;
    const Vec2& v = points_[static_cast<std::size_t>(u)];
    std::vector<int>& list = pairs_[static_cast<std::size_t>(u)];
    for (const int candidate : list) chains_.prefetch(candidate);
    for (const int candidate : list) chains_.prefetch_end(candidate);
    std::size_t kept = 0;
    for (const int candidate : list) {
      if (found && candidate == node) continue;
      const Projection pr = project(v, chains_.start(candidate), chains_.end(candidate));
      if (!(pr.d <= reach_ && inner(pr.t))) continue;
      list[kept++] = candidate;
      bool first = !found || pr.d < best;
      if (!first && pr.d == best) {
        const int a = chains_.chain_of(candidate), b = chains_.chain_of(node);
        first = a < b || (a == b && chains_.rank(candidate) < chains_.rank(node));
      }
      if (first) {
        best = pr.d;
        node = candidate;
        found = true;
      }
    }
    list.resize(kept);
    return found;
  }

  // Inserts vertex u after node `node`, and offers the two segments it
  // makes to the vertices near them.
  template <typename Wanted>
  void insert(int u, int node, Wanted&& wanted) {
    const Vec2 a = chains_.start(node), b = chains_.end(node);
    const Vec2 v = points_[static_cast<std::size_t>(u)];
    const int added = chains_.insert_after(node, v);
    std::uint32_t finger = tree_.leaf_of(u);
    tree_.for_segment(a, v, reach_, finger, [&](int w) {
      const Vec2& p = points_[static_cast<std::size_t>(w)];
      if (wanted(w) && qualifies(p, a, v) && !qualifies(p, a, b)) add_pair(w, node);
    });
    finger = tree_.leaf_of(u);
    tree_.for_segment(v, b, reach_, finger, [&](int w) {
      if (wanted(w) && qualifies(points_[static_cast<std::size_t>(w)], v, b)) add_pair(w, added);
    });
  }

  // Vertex u will not be asked about again.
  void release(int u) { std::vector<int>().swap(pairs_[static_cast<std::size_t>(u)]); }

  // No vertex will be asked about again.
  void drop() { std::vector<std::vector<int>>().swap(pairs_); }

 private:
  bool qualifies(const Vec2& v, const Vec2& a, const Vec2& b) const {
    const Projection pr = project(v, a, b);
    return pr.d <= reach_ && inner(pr.t);
  }
  void add_pair(int u, int node, bool note = true) {
    std::vector<int>& list = pairs_[static_cast<std::size_t>(u)];
    if (list.size() == list.capacity() && list.size() >= kCompactFrom) {
      const Vec2& v = points_[static_cast<std::size_t>(u)];
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](int x) { return !qualifies(v, chains_.start(x), chains_.end(x)); }),
                 list.end());
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
      // Mostly live: grow now, so the next look comes only after as many
      // more pairs.
      if (list.size() > list.capacity() / 2) list.reserve(2 * list.capacity());
    }
    list.push_back(node);
    if (note) any_ = true;
  }

  static constexpr std::size_t kCompactFrom = 8;
  const std::vector<Vec2>& points_;
  const VertexTree& tree_;
  double reach_;
  ChainNodes& chains_;
  std::vector<std::vector<int>> pairs_;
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
    // Each chain grows forward and backward in two scratch lines and is then
    // laid out once at its length, so the lines hold no room to spare.
    Polyline forward, back;
    for (std::size_t s = 0; s < n; ++s) {
      if (taken_[s]) continue;
      taken_[s] = 1;
      forward.assign({segs_[s].a, segs_[s].b});
      grow(forward, segs_[s].b, key_[2 * s + 1], {segs_[s].b.x - segs_[s].a.x, segs_[s].b.y - segs_[s].a.y});
      back.clear();
      grow(back, segs_[s].a, key_[2 * s], {segs_[s].a.x - segs_[s].b.x, segs_[s].a.y - segs_[s].b.y});
      Polyline chain;
      chain.reserve(back.size() + forward.size());
      chain.insert(chain.end(), back.rbegin(), back.rend());
      chain.insert(chain.end(), forward.begin(), forward.end());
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

    // Open-addressing table from key to a dense key id, ids in first-seen
    // order; the keys themselves sit by id beside it. It grows with the
    // keys, so that ends crowded onto few keys (a flat TIN) do not pay for a
    // table sized by the ends.
    struct Key {
      std::uint64_t x, y;
    };
    std::vector<Key> keys;
    // Room at first for every end a key of its own at half load, up to a
    // million slots, growing beyond.
    std::size_t room = 16;
    while (room < 4 * n && room < (std::size_t{1} << 20)) room <<= 1;
    std::vector<int> slots(room, -1);
    std::size_t mask = slots.size() - 1;
    auto slot_of = [&](std::uint64_t bx, std::uint64_t by) {
      std::size_t h = mix_bits(bx * 0x9e3779b97f4a7c15ULL ^ by) & mask;
      while (slots[h] >= 0) {
        const Key& k = keys[static_cast<std::size_t>(slots[h])];
        if (k.x == bx && k.y == by) break;
        h = (h + 1) & mask;
      }
      return h;
    };
    key_.resize(2 * n);
    std::vector<int> count;
    for (std::size_t e = 0; e < 2 * n; ++e) {
      const Vec2& p = (e & 1) ? segs_[e >> 1].b : segs_[e >> 1].a;
      const std::uint64_t bx = bits_of(round_half_even_whole(p.x / tol) * tol);
      const std::uint64_t by = bits_of(round_half_even_whole(p.y / tol) * tol);
      std::size_t h = slot_of(bx, by);
      if (slots[h] < 0) {
        if (2 * (keys.size() + 1) > slots.size()) {
          slots.assign(2 * slots.size(), -1);
          mask = slots.size() - 1;
          for (std::size_t id = 0; id < keys.size(); ++id)
            slots[slot_of(keys[id].x, keys[id].y)] = static_cast<int>(id);
          h = slot_of(bx, by);
        }
        slots[h] = static_cast<int>(keys.size());
        keys.push_back({bx, by});
        count.push_back(0);
      }
      key_[e] = slots[h];
      ++count[static_cast<std::size_t>(slots[h])];
    }
    std::vector<int>().swap(slots);
    std::vector<Key>().swap(keys);
    start_.assign(count.size() + 1, 0);
    for (std::size_t k = 0; k < count.size(); ++k) start_[k + 1] = start_[k] + count[k];
    end_ = std::vector<int>(start_.begin() + 1, start_.end());
    entries_.resize(2 * n);
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    // Each end's entry holds the segment's other end as seen from its key:
    // the b end when the a end lies in the key (also when both do), else
    // the a end.
    for (std::size_t e = 0; e < 2 * n; ++e) {
      const std::size_t a_end = e & ~std::size_t{1};
      const int far = static_cast<int>(key_[a_end] == key_[e] ? a_end + 1 : a_end);
      entries_[fill[key_[e]]++] = far;
    }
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
      const int far = entries_[k];
      const int s = far >> 1;
      if (taken_[s]) continue;
      entries_[write++] = far;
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
  std::vector<int> entries_;  // per key: the far ends of its segments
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
  static constexpr std::size_t kBeforeReports = std::numeric_limits<std::size_t>::max();
  // Levels with this many polyline vertices make their first offers side by
  // side, on at most this many threads.
  static constexpr std::size_t kOffersSideBySideFrom = 200000;
  static constexpr std::size_t kMostShares = 8;
  // Ends looked at by one share of the scan, at the least.
  static constexpr std::size_t kEndsPerShare = 200000;

 public:
  LevelFinisher(LevelBin& bin, SizeTolerances& tolerances) : bin_(bin), tolerances_(tolerances) {}

  std::vector<Polyline> run() {
    drop_repeated_no_area_pieces();
    if (!bin_.verts.empty() && !bin_.segs.empty()) {
      prepare_vertices();
      std::vector<Vec2>().swap(bin_.verts);  // now in unique_ and uid_
      build_tree();
      std::vector<int>().swap(uid_);  // now in report_place_
      std::vector<int> targets;
      if (!scan_ends(targets)) {
        split_tol_ = tolerances_.split_tol();
        end_tol_ = tolerances_.end_tol();
        if (split_segments()) scan_ends(targets);
      }
      snap_ends(targets);
    }
    std::vector<Polyline> polylines = LevelChainer(bin_.segs).run();
    // The segments live on in the polylines; what follows needs room more.
    std::vector<Seg>().swap(bin_.segs);
    if (!unique_.empty() && !polylines.empty()) insert_vertices(polylines);
    return polylines;
  }

 private:
  static constexpr int kOnVertex = -3;  // an end on vertex u is noted as kOnVertex - u

  // A piece that triangles of no area give twice (two on one edge) is
  // drawn once, the first in triangle order.
  void drop_repeated_no_area_pieces() {
    if (bin_.no_area_segs.size() < 2) return;
    NoAreaPieces pieces;
    std::vector<char> drop(bin_.segs.size(), 0);
    std::size_t dropped = 0;
    for (std::size_t s : bin_.no_area_segs) {
      if (pieces.first(bin_.segs[s].a, bin_.segs[s].b)) continue;
      drop[s] = 1;
      ++dropped;
    }
    std::vector<std::size_t>().swap(bin_.no_area_segs);
    if (dropped == 0) return;
    std::size_t write = 0;
    for (std::size_t s = 0; s < bin_.segs.size(); ++s) {
      if (!drop[s]) bin_.segs[write++] = bin_.segs[s];
    }
    bin_.segs.resize(write);
  }

  // The distinct on-level vertices in first-report order and, for every
  // report, the id of its vertex. The table that finds a vertex by its
  // position stays for the later steps.
  void prepare_vertices() {
    slots_.assign(16, -1);
    uid_.reserve(bin_.verts.size());
    for (const Vec2& v : bin_.verts) {
      std::size_t h = slot_of(v);
      if (slots_[h] < 0) {
        if (2 * (unique_.size() + 1) > slots_.size()) {
          slots_.assign(2 * slots_.size(), -1);
          for (std::size_t u = 0; u < unique_.size(); ++u) slots_[slot_of(unique_[u])] = static_cast<int>(u);
          h = slot_of(v);
        }
        slots_[h] = static_cast<int>(unique_.size());
        unique_.push_back(v);
      }
      uid_.push_back(slots_[h]);
    }
  }
  std::size_t slot_of(const Vec2& v) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t h = mix_bits(bits_of(v.x) * 0x9e3779b97f4a7c15ULL ^ bits_of(v.y)) & mask;
    while (slots_[h] >= 0 && !(unique_[static_cast<std::size_t>(slots_[h])] == v)) h = (h + 1) & mask;
    return h;
  }
  // The id of the on-level vertex at exactly this position, or -1.
  int vertex_at(const Vec2& v) const { return slots_[slot_of(v)]; }

  // The tree, each report's vertex by its place in it, and each place's
  // last report.
  void build_tree() {
    tree_ = std::make_unique<VertexTree>(unique_);
    report_place_.resize(uid_.size());
    last_report_.assign(unique_.size(), 0);
    for (std::size_t r = 0; r < uid_.size(); ++r) {
      const int t = tree_->place(uid_[r]);
      report_place_[r] = t;
      last_report_[static_cast<std::size_t>(t)] = r;
    }
  }

  // Whether the vertex at place t has a report after the one at `report`.
  bool pending(int t, std::size_t report) const {
    return report == kBeforeReports || last_report_[static_cast<std::size_t>(t)] > report;
  }

  // Whether the level has on-level vertices in numbers near its segments
  // (a TIN lying flat on it), so that many ends fall on each vertex and
  // looking an end up among them pays; on other levels ends are mostly
  // edge crossings, which only the search can place.
  bool crowded() const { return 4 * unique_.size() >= bin_.segs.size(); }

  // The place of the on-level vertex at exactly this position, or -1.
  int place_at(const Vec2& v) const {
    const int u = vertex_at(v);
    return u < 0 ? -1 : tree_->place(u);
  }

  // The first-reported vertex within `tol` of e in east and in north, or -1.
  // `at_e(u)` hears of a vertex lying exactly at e, which the search meets.
  template <typename AtE>
  int first_within(const Vec2& e, double tol, std::uint32_t& finger, AtE&& at_e) const {
    int first = -1;
    tree_->for_box(e.x - tol, e.y - tol, e.x + tol, e.y + tol, finger, [&](int t) {
      const int u = tree_->id(t);
      const Vec2& p = tree_->at(t);
      if (p == e) at_e(u);
      if ((first < 0 || u < first) && within_box(p, e, tol)) first = u;
    });
    return first;
  }

  // One look at every segment end: whether every on-level vertex is exactly
  // a segment end (then no vertex can split a segment, whatever the
  // tolerances), and the vertex each end snaps to: the first-reported one
  // within 0.01 m in east and in north (-1: none). Ends fall on the same
  // vertex many times over (every edge of a flat TIN, twice), so the answer
  // for a vertex's position is worked out once.
  bool scan_ends(std::vector<int>& targets) const {
    const std::size_t ends = 2 * bin_.segs.size();
    const bool ends_on_vertices = crowded();
    targets.assign(ends, -1);
    // Ends on a vertex are only noted on the first look (as kOnVertex - id)
    // and get the vertex's answer once every vertex's answer is known.
    // Shares of the ends are looked at side by side, each marking the
    // vertices it finds in a list of its own; every answer depends only on
    // its end, so the result is that of one pass.
    const std::size_t shares = share_count(ends, kEndsPerShare, kMostShares);
    std::vector<std::vector<char>> marked(shares);
    run_shares(ends, shares, [&](std::size_t share, std::size_t from, std::size_t to) {
      std::vector<char>& is_end = marked[share];
      is_end.assign(unique_.size(), 0);
      auto mark_end = [&](int w) { is_end[static_cast<std::size_t>(w)] = 1; };
      std::uint32_t finger = 0;
      for (std::size_t k = from; k < to; ++k) {
        const Vec2& e = (k & 1) ? bin_.segs[k >> 1].b : bin_.segs[k >> 1].a;
        const int u = ends_on_vertices ? vertex_at(e) : -1;
        if (u < 0) {
          targets[k] = first_within(e, kSnapTol, finger, mark_end);
        } else {
          mark_end(u);
          targets[k] = kOnVertex - u;
        }
      }
    });
    std::vector<char> is_end = std::move(marked[0]);
    for (std::size_t share = 1; share < shares; ++share) {
      for (std::size_t u = 0; u < is_end.size(); ++u) is_end[u] |= marked[share][u];
      std::vector<char>().swap(marked[share]);
    }
    const auto count = static_cast<std::size_t>(std::count(is_end.begin(), is_end.end(), 1));
    if (ends_on_vertices) {
      std::vector<int> target_at(unique_.size(), -1);
      const std::size_t vertex_shares = share_count(unique_.size(), kEndsPerShare, kMostShares);
      run_shares(unique_.size(), vertex_shares, [&](std::size_t, std::size_t from, std::size_t to) {
        for (std::size_t u = from; u < to; ++u) {
          if (!is_end[u]) continue;
          std::uint32_t at_u = tree_->leaf_of(tree_->place(static_cast<int>(u)));
          target_at[u] = first_within(unique_[u], kSnapTol, at_u, [](int) {});
        }
      });
      for (int& t : targets)
        if (t <= kOnVertex) t = target_at[static_cast<std::size_t>(kOnVertex - t)];
    }
    return count == unique_.size();
  }

  // Each on-level vertex that is not already (close to) a segment end splits
  // the nearest segment passing close by it.
  bool split_segments() {
    const VertexTree& tree = *tree_;
    std::uint32_t finger = 0;
    std::vector<char> has_end(unique_.size(), 0);       // by place
    std::vector<char> marked_round(unique_.size(), 0);  // by id: an end here has marked its neighbours
    const bool ends_on_vertices = crowded();
    auto mark_ends_near = [&](const Vec2& e) {
      const int u = ends_on_vertices ? vertex_at(e) : -1;
      if (u >= 0) {
        if (marked_round[static_cast<std::size_t>(u)]) return;
        marked_round[static_cast<std::size_t>(u)] = 1;
      }
      std::uint32_t at_u = u < 0 ? 0 : tree.leaf_of(tree.place(u));
      tree.for_box(e.x - end_tol_, e.y - end_tol_, e.x + end_tol_, e.y + end_tol_, u < 0 ? finger : at_u, [&](int t) {
        if (within_box(tree.at(t), e, end_tol_)) has_end[static_cast<std::size_t>(t)] = 1;
      });
    };
    for (const Seg& s : bin_.segs) {
      mark_ends_near(s.a);
      mark_ends_near(s.b);
    }
    if (std::all_of(has_end.begin(), has_end.end(), [](char c) { return c != 0; })) return false;

    // Each segment is a chain of two vertices until split.
    ChainNodes nodes(bin_.segs.size(), [&](int id, std::vector<Vec2>& points) {
      points.assign({bin_.segs[static_cast<std::size_t>(id)].a, bin_.segs[static_cast<std::size_t>(id)].b});
    });
    std::size_t report = kBeforeReports;
    auto wanted = [&](int t) { return !has_end[static_cast<std::size_t>(t)] && pending(t, report); };
    InsertionCandidates cand(tree, split_tol_, nodes);
    for (int i = 0; i < static_cast<int>(bin_.segs.size()); ++i) {
      const Seg& s = bin_.segs[static_cast<std::size_t>(i)];
      cand.offer(i, 0, s.a, s.b, finger, wanted);
    }
    if (!cand.any()) return false;
    for (report = 0; report < report_place_.size(); ++report) {
      const int t = report_place_[report];
      if (!has_end[static_cast<std::size_t>(t)]) {
        int node;
        if (cand.nearest(t, node)) {
          cand.insert(t, node, wanted);
          mark_ends_near(tree.at(t));
        }
      }
      if (!pending(t, report)) cand.release(t);
    }
    std::unordered_map<int, std::vector<Vec2>> chains;  // split segments as vertex chains
    nodes.finish([&](int id, std::vector<Vec2> points) {
      if (points.size() > 2) chains.emplace(id, std::move(points));  // split at least once
    });
    if (chains.empty()) return false;
    std::vector<Seg> out;
    out.reserve(bin_.segs.size() + report_place_.size());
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
      e = unique_[static_cast<std::size_t>(targets[k])];
    }
  }

  // On-level vertices that lie close to the inside of a polyline segment
  // become polyline vertices.
  void insert_vertices(std::vector<Polyline>& polylines) {
    // A touched polyline moves into the chains (once all its segments have
    // been offered), and comes back at the end.
    ChainNodes nodes(polylines.size(),
                     [&](int id, std::vector<Vec2>& points) { points = polylines[static_cast<std::size_t>(id)]; });
    std::size_t report = kBeforeReports;
    auto wanted = [&](int t) { return pending(t, report); };
    // Room for every polyline vertex and every insertion, laid out once: a
    // doubling arena would hold up to twice that.
    std::size_t nodes_at_most = report_place_.size();
    for (const Polyline& pl : polylines) nodes_at_most += pl.size();
    nodes.reserve(nodes_at_most);
    InsertionCandidates cand(*tree_, kSnapTol, nodes);
    if (nodes_at_most - report_place_.size() >= kOffersSideBySideFrom) {
      offer_side_by_side(polylines, nodes, cand);
    } else {
      std::uint32_t finger = 0;
      for (int id = 0; id < static_cast<int>(polylines.size()); ++id) {
        const auto& pl = polylines[static_cast<std::size_t>(id)];
        if (!pl.empty()) {
          const int at_start = place_at(pl[0]);
          if (at_start >= 0) finger = tree_->leaf_of(at_start);
        }
        for (int j = 0; j + 1 < static_cast<int>(pl.size()); ++j)
          cand.offer(id, j, pl[static_cast<std::size_t>(j)], pl[static_cast<std::size_t>(j) + 1], finger, wanted);
        if (nodes.made(id)) Polyline().swap(polylines[static_cast<std::size_t>(id)]);
      }
    }
    // The chains made for the offers go back as they were, should nothing
    // be inserted.
    auto write_back = [&] {
      nodes.finish(
          [&](int id, std::vector<Vec2> points) { polylines[static_cast<std::size_t>(id)] = std::move(points); });
    };
    if (!cand.any()) {
      write_back();
      return;
    }
    // Positions are looked up no more: the room goes to the insertions.
    std::vector<int>().swap(slots_);
    std::vector<Vec2>().swap(unique_);
    // The polylines now live in the chains. Their blocks, freed amid live
    // ones, would stay resident until the lines are written back: a large
    // level hands those pages back now.
    if (nodes_at_most >= kOffersSideBySideFrom) malloc_trim(0);
    for (report = 0; report < report_place_.size(); ++report) {
      const int t = report_place_[report];
      int node;
      if (cand.nearest(t, node)) cand.insert(t, node, wanted);
      if (!pending(t, report)) cand.release(t);
    }
    // The chains come back as polylines while the search structures go.
    cand.drop();
    tree_.reset();
    std::vector<int>().swap(report_place_);
    std::vector<std::size_t>().swap(last_report_);
    write_back();
  }

  // The first offers of a large level, before any report, when every
  // vertex is still wanted: the vertices are shared out by subtrees and each
  // share, on a thread of its own, offers every polyline segment that comes
  // near its subtree to its own vertices. The lists come out as the plain
  // loop would make them but for their order, which no choice depends on.
  void offer_side_by_side(std::vector<Polyline>& polylines, ChainNodes& nodes, InsertionCandidates& cand) {
    nodes.make_all();
    std::vector<int> first(polylines.size());
    for (std::size_t id = 0; id < polylines.size(); ++id) {
      first[id] = nodes.node(static_cast<int>(id), 0);
      Polyline().swap(polylines[id]);
    }
    const std::size_t threads = share_count(std::size_t{1} << 20, 1, kMostShares);
    const std::vector<std::uint32_t> parts = tree_->parts(threads);
    std::vector<char> offered(parts.size(), 0);
    run_shares(parts.size(), std::min(threads, parts.size()), [&](std::size_t, std::size_t from, std::size_t to) {
      for (std::size_t p = from; p < to; ++p) {
        const std::uint32_t top = parts[p];
        std::uint32_t finger = top;
        for (std::size_t id = 0; id < first.size(); ++id) {
          for (int x = first[id]; nodes.next(x) >= 0; x = nodes.next(x)) {
            const Vec2 &a = nodes.start(x), &b = nodes.end(x);
            if (!tree_->may_reach(top, a, b, kSnapTol)) continue;
            if (cand.offer_within(top, x, a, b, finger)) offered[p] = 1;
          }
        }
      }
    });
    if (std::find(offered.begin(), offered.end(), 1) != offered.end()) cand.note_offered();
  }

  LevelBin& bin_;
  SizeTolerances& tolerances_;
  double split_tol_ = kSplitTolMin, end_tol_ = kEndTolMin;
  std::vector<Vec2> unique_;  // by id
  std::vector<int> uid_;      // by report: the id, until the tree is built
  std::vector<int> slots_;    // position table: ids
  std::unique_ptr<VertexTree> tree_;
  std::vector<int> report_place_;         // by report: the place
  std::vector<std::size_t> last_report_;  // by place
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
    rec.polylines = LevelFinisher(bins[i], tolerances).run();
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
