// The finishing of one level of the contour generation round its on-level
// vertices: they are made unique and put in a tree, segments are split at
// them and their ends snapped to them, and after the chaining the vertices
// are put into the polylines.
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "contouring/contour_generation_stages.h"
#include "contouring/level_crossings.h"
#include "core/large_buffer.h"
#include "core/run_shares.h"

namespace karvel::contour_generation_detail {
namespace {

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
    std::vector<Polyline> polylines = chain_level(bin_.segs);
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

}  // namespace

std::vector<Polyline> finish_level(LevelBin& bin, SizeTolerances& tolerances) {
  return LevelFinisher(bin, tolerances).run();
}

}  // namespace karvel::contour_generation_detail
