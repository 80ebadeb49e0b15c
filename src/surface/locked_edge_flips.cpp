/*
 * Restores locked edges, each a pair of point names, in a triangle list by flipping the shared
 * diagonal of two neighbouring triangles. places_of_locked_names finds, in shares read side by
 * side, the places of the points that bear a locked name; restore_locked_edges hands them to a
 * Flipper and runs at most kLockedEdgeFlipPasses passes over the edges, stopping after a pass with
 * no flip. The Flipper keeps an Incidence index from points to triangles, first for the named
 * points only, then for every point before it looks for a flip, and updates it after each flip. A
 * NearPositions grid lets triangles touch by position as well as by point index. An exception ends
 * the work, and the flips made so far stay in `triangles`.
 */
#include "surface/locked_edge_flips.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <unordered_map>

#include "core/run_shares.h"
#include "core/seeded_hash.h"
#include "surface/ring_index.h"

namespace karvel {

namespace {

// Which triangles use each point, kept current while diagonals flip. Built
// for the points `wanted` marks, or for every point when it is empty.
class Incidence {
 public:
  // Builds a compressed layout: a point's triangles sit in list_ from start_[p] up to end_[p]. For
  // triangles {0,1,2} and {1,2,3} over four points, the counts give start_ = [0,1,3,5,6], so point
  // 1 holds slots 1 and 2. Each index in `triangles` must be below point_count, and below
  // wanted.size() when `wanted` is not empty.
  Incidence(std::size_t point_count, const std::vector<IndexTriangle>& triangles, const std::vector<bool>& wanted = {})
      : start_(point_count + 1, 0) {
    auto listed = [&wanted](std::size_t p) { return wanted.empty() || wanted[p]; };
    for (const IndexTriangle& t : triangles) {
      for (int v : t)
        if (listed(static_cast<std::size_t>(v))) ++start_[static_cast<std::size_t>(v) + 1];
    }
    // Prefix sums turn the count stored at p+1 into the start of point p.
    for (std::size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
    list_.resize(start_.back());
    // The next free slot of each point, starting at its start_ entry.
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
      for (int v : triangles[t]) {
        // A triangle lists a point once even when it names it twice.
        const std::size_t p = static_cast<std::size_t>(v);
        if (!listed(p)) continue;
        // The same triangle was just written for this point, so a repeated corner is skipped. This
        // is why end_ can fall short of start_[p+1].
        if (fill[p] > start_[p] && list_[fill[p] - 1] == t) continue;
        list_[fill[p]++] = static_cast<std::uint32_t>(t);
      }
    }
    // Each list is in rising triangle order, because triangles are visited in order. replace()
    // relies on this for lower_bound.
    end_ = std::move(fill);
  }

  template <typename Visit>
  void for_each(int point, Visit visit) const {
    // After a flip, the point's list in changed_ replaces its compressed range.
    const auto it = changed_.find(point);
    if (it != changed_.end()) {
      for (std::uint32_t t : it->second) visit(t);
      return;
    }
    const std::size_t p = static_cast<std::size_t>(point);
    for (std::uint32_t k = start_[p]; k < end_[p]; ++k) visit(list_[k]);
  }

  // Copies the point's current list into changed_ the first time it changes, then keeps that copy
  // sorted. Adding a triangle that is already there, or removing one that is not, leaves the list
  // as it was.
  void replace(int point, std::uint32_t triangle, bool present) {
    auto it = changed_.find(point);
    if (it == changed_.end()) {
      std::vector<std::uint32_t> current;
      for_each(point, [&](std::uint32_t t) { current.push_back(t); });
      it = changed_.emplace(point, std::move(current)).first;
    }
    auto& list = it->second;
    const auto pos = std::lower_bound(list.begin(), list.end(), triangle);
    const bool there = pos != list.end() && *pos == triangle;
    if (present && !there) list.insert(pos, triangle);
    if (!present && there) list.erase(pos);
  }

 private:
  std::vector<std::uint32_t> start_, end_, list_;
  std::unordered_map<int, std::vector<std::uint32_t>> changed_;
};

// Points at the same position within the flip tolerance, by cells of that
// size (a point is compared with the cells around its own).
class NearPositions {
 public:
  explicit NearPositions(const std::vector<Point*>& points) : points_(points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      Key k;
      if (key_of(*points[i], 0, 0, k)) cells_[k].push_back(static_cast<int>(i));
    }
  }
  // Calls visit(i) for each point within the tolerance of `p` (itself included).
  template <typename Visit>
  void for_each(int p, Visit visit) const {
    const Point& a = *points_[static_cast<std::size_t>(p)];
    bool self_seen = false;
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        Key k;
        if (!key_of(a, dx, dy, k)) continue;
        const auto it = cells_.find(k);
        if (it == cells_.end()) continue;
        for (int i : it->second) {
          const Point& b = *points_[static_cast<std::size_t>(i)];
          if (std::fabs(a.east - b.east) <= kFlipPositionToleranceM &&
              std::fabs(a.north - b.north) <= kFlipPositionToleranceM) {
            self_seen = self_seen || i == p;
            visit(i);
          }
        }
      }
    }
    // A point whose key could not be formed is in no cell, yet it is still handed to `visit` once.
    if (!self_seen) visit(p);
  }

 private:
  using Key = std::pair<std::int64_t, std::int64_t>;
  // Points within the tolerance lie in the same cell or a neighbouring one. With a 1e-9 tolerance,
  // east 0.5e-9 falls in cell 0 and east 1.4e-9 in cell 1; they are 0.9e-9 apart and are found
  // through dx = 1.
  static bool key_of(const Point& p, int dx, int dy, Key& key) {
    const double fx = std::floor(p.east / kFlipPositionToleranceM);
    const double fy = std::floor(p.north / kFlipPositionToleranceM);
    // Coordinates that are not finite, or too large for int64, get no cell, so the cast never
    // overflows.
    if (!(std::fabs(fx) < 9.0e18 && std::fabs(fy) < 9.0e18)) return false;
    key = {static_cast<std::int64_t>(fx) + dx, static_cast<std::int64_t>(fy) + dy};
    return true;
  }

  const std::vector<Point*>& points_;
  std::unordered_map<Key, std::vector<int>, SeededCellHash> cells_;
};

struct SharedEdge {
  // s0 and s1 are the ends of the shared edge. opp1 is the corner of the first triangle off that
  // edge, and opp2 the corner of the second.
  int s0, s1, opp1, opp2;
};

class Flipper {
 public:
  Flipper(const std::vector<Point*>& points, std::vector<IndexTriangle>& triangles, const NamedPlaces& named)
      : points_(points), triangles_(triangles), named_(named) {
    std::vector<bool> named_point(points.size(), false);
    for (const QVector<int>& places : named)
      for (int i : places) named_point[static_cast<std::size_t>(i)] = true;
    // Until the first flip only the named points' triangles are asked for;
    // most locked edges are in the triangulation already, and then the
    // incidence of every point is never built.
    incidence_.emplace(points.size(), triangles, named_point);
  }

  // One attempt for one locked edge; true when it flipped a diagonal.
  bool restore(const LockedEdge& edge) {
    const auto a = named_.find(edge.first);
    const auto b = named_.find(edge.second);
    if (a == named_.end() || b == named_.end()) return false;
    if (edge_exists(edge)) return false;
    // The edge is missing, so a flip may follow: the index is rebuilt for every point, because
    // reindex() and neighbours_after() touch points that have no name.
    if (!all_points_listed_) {
      incidence_.emplace(points_.size(), triangles_);
      all_points_listed_ = true;
    }
    // Of the two triangles to flip, the earlier one has a named corner (opp1 or opp2), so it is on
    // this list. Looking only at later neighbours finds each pair once.
    for (std::uint32_t i : triangles_with_any_of(*a, *b)) {
      for (std::uint32_t j : neighbours_after(i)) {
        const std::optional<SharedEdge> shared = first_shared_edge(triangles_[i], triangles_[j]);
        if (!shared || !strictly_convex(*shared)) continue;
        const QString& n1 = name(shared->opp1);
        const QString& n2 = name(shared->opp2);
        // Names are compared either way round. A point is matched by its name, so any point that
        // bears the name can serve as the corner.
        if ((n1 == edge.first && n2 == edge.second) || (n1 == edge.second && n2 == edge.first)) {
          flip(i, j, *shared);
          return true;
        }
      }
    }
    return false;
  }

 private:
  const QString& name(int p) const { return points_[static_cast<std::size_t>(p)]->name; }
  Vec2 at(int p) const {
    return {points_[static_cast<std::size_t>(p)]->east, points_[static_cast<std::size_t>(p)]->north};
  }

  // Looks at the edges of every triangle that holds a point bearing the first name, and compares
  // the names at both ends.
  bool edge_exists(const LockedEdge& edge) const {
    bool found = false;
    for (int p : named_.value(edge.first)) {
      incidence_->for_each(p, [&](std::uint32_t t) {
        const IndexTriangle& tri = triangles_[t];
        for (int k = 0; k < 3 && !found; ++k) {
          const QString& x = name(tri[static_cast<std::size_t>(k)]);
          const QString& y = name(tri[static_cast<std::size_t>((k + 1) % 3)]);
          found = (x == edge.first && y == edge.second) || (x == edge.second && y == edge.first);
        }
      });
      if (found) return true;
    }
    return false;
  }

  std::vector<std::uint32_t> triangles_with_any_of(const QVector<int>& a, const QVector<int>& b) const {
    std::vector<std::uint32_t> out;
    for (const QVector<int>* group : {&a, &b}) {
      for (int p : *group) incidence_->for_each(p, [&](std::uint32_t t) { out.push_back(t); });
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // Triangles after i in the list that touch one of its corners (by object
  // or by position): every triangle that can share an edge with it.
  std::vector<std::uint32_t> neighbours_after(std::uint32_t i) {
    // The position grid is built on first use, only when a flip is actually sought.
    if (!near_) near_.emplace(points_);
    std::vector<std::uint32_t> out;
    for (int corner : triangles_[i]) {
      near_->for_each(corner, [&](int p) {
        incidence_->for_each(p, [&](std::uint32_t t) {
          if (t > i) out.push_back(t);
        });
      });
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // Two ends are one when they are the same object, or when they lie within the tolerance on each
  // axis, so duplicate points at one spot still share an edge.
  bool same_end(int u, int v) const {
    if (points_[static_cast<std::size_t>(u)] == points_[static_cast<std::size_t>(v)]) return true;
    const Vec2 a = at(u), b = at(v);
    return std::fabs(a.x - b.x) <= kFlipPositionToleranceM && std::fabs(a.y - b.y) <= kFlipPositionToleranceM;
  }

  // The first matching edge, edges of i taken (a,b), (b,c), (c,a) against
  // those of j taken (d,e), (e,f), (f,d), either direction.
  std::optional<SharedEdge> first_shared_edge(const IndexTriangle& ti, const IndexTriangle& tj) const {
    // The three edges of ti are tried in order against the three edges of tj, so the first
    // matching pair decides.
    for (int ei = 0; ei < 3; ++ei) {
      const int s0 = ti[static_cast<std::size_t>(ei)], s1 = ti[static_cast<std::size_t>((ei + 1) % 3)];
      for (int ej = 0; ej < 3; ++ej) {
        const int d = tj[static_cast<std::size_t>(ej)], e = tj[static_cast<std::size_t>((ej + 1) % 3)];
        if ((same_end(s0, d) && same_end(s1, e)) || (same_end(s0, e) && same_end(s1, d))) {
          return SharedEdge{s0, s1, ti[static_cast<std::size_t>((ei + 2) % 3)],
                            tj[static_cast<std::size_t>((ej + 2) % 3)]};
        }
      }
    }
    return std::nullopt;
  }

  bool strictly_convex(const SharedEdge& s) const {
    const double o1 = orientation(at(s.s0), at(s.s1), at(s.opp1));
    const double o2 = orientation(at(s.s0), at(s.s1), at(s.opp2));
    const double o3 = orientation(at(s.opp1), at(s.opp2), at(s.s0));
    const double o4 = orientation(at(s.opp1), at(s.opp2), at(s.s1));
    // The diagonal s0–s1 must separate opp1 from opp2, and opp1–opp2 must separate s0 from s1. A
    // zero product, where three of the points are collinear, is rejected.
    return o1 * o2 < 0.0 && o3 * o4 < 0.0;
  }

  // The two triangles keep their slots i and j, so the list keeps its size and every other index
  // stays valid.
  void flip(std::uint32_t i, std::uint32_t j, const SharedEdge& s) {
    const IndexTriangle old_i = triangles_[i], old_j = triangles_[j];
    triangles_[i] = {s.opp1, s.s0, s.opp2};
    triangles_[j] = {s.opp1, s.opp2, s.s1};
    reindex(i, old_i);
    reindex(j, old_j);
  }

  // Removes t from the corners it lost, then adds it to all its corners now; adding a corner it
  // already listed changes nothing.
  void reindex(std::uint32_t t, const IndexTriangle& old) {
    const IndexTriangle& now = triangles_[t];
    for (int p : old) {
      if (std::find(now.begin(), now.end(), p) == now.end()) incidence_->replace(p, t, false);
    }
    for (int p : now) incidence_->replace(p, t, true);
  }

  const std::vector<Point*>& points_;
  std::vector<IndexTriangle>& triangles_;
  // Optional, so that the constructor and restore() can rebuild the index in place.
  std::optional<Incidence> incidence_;
  bool all_points_listed_ = false;
  const NamedPlaces& named_;
  std::optional<NearPositions> near_;
};

}  // namespace

NamedPlaces places_of_locked_names(const std::vector<Point*>& points, const std::set<LockedEdge>& locked_edges) {
  NamedPlaces named;
  // No locked edges means no names to look for, and the point list is not read.
  if (locked_edges.empty()) return named;
  QSet<QString> names;
  for (const LockedEdge& e : locked_edges) {
    names.insert(e.first);
    names.insert(e.second);
  }
  // Hashing a million names is most of the work: consecutive shares of the
  // list are read side by side, and their places go in in list order.
  constexpr std::size_t kPointsPerShare = std::size_t{1} << 16, kMostShares = 8;
  const std::size_t shares = share_count(points.size(), kPointsPerShare, kMostShares);
  std::vector<std::vector<int>> found(shares);
  // Each share writes only to its own slot in `found` and only reads `names`, so the shares touch
  // no common state.
  run_shares(points.size(), shares, [&](std::size_t share, std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i)
      if (names.contains(points[i]->name)) found[share].push_back(static_cast<int>(i));
  });
  // Merging the shares in order keeps each name's places rising.
  for (const std::vector<int>& places : found)
    for (int i : places) named[points[static_cast<std::size_t>(i)]->name].push_back(i);
  return named;
}

int restore_locked_edges(const std::vector<Point*>& points, std::vector<IndexTriangle>& triangles,
                         const std::set<LockedEdge>& locked_edges) {
  // Finding the places can throw too; no flip has been made by then, so the result is 0.
  try {
    return restore_locked_edges(points, triangles, locked_edges, places_of_locked_names(points, locked_edges));
  } catch (const std::exception&) {
    return 0;  // no flip was made
  }
}

int restore_locked_edges(const std::vector<Point*>& points, std::vector<IndexTriangle>& triangles,
                         const std::set<LockedEdge>& locked_edges, const NamedPlaces& named) {
  int flips = 0;
  try {
    Flipper flipper(points, triangles, named);
    // A flip in one pass can make another locked edge restorable, so a further pass is tried. Each
    // edge flips at most one diagonal per pass.
    for (int pass = 0; pass < kLockedEdgeFlipPasses; ++pass) {
      int changed = 0;
      for (const LockedEdge& edge : locked_edges) changed += flipper.restore(edge) ? 1 : 0;
      flips += changed;
      if (changed == 0) break;
    }
  } catch (const std::exception&) {
    // The flips already made stay.
  }
  return flips;
}

}  // namespace karvel
