#include "contouring/overlap_contour_clip.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/seeded_hash.h"
#include "geometry/geos_scope.h"
#include "geometry/geos_tasks.h"

namespace karvel {

namespace {

constexpr double kLevelTolerance = 1e-6;
constexpr double kSameposition = 1e-7;
constexpr double kFlatDifference = 1e-12;
constexpr int kZoneQuadrantSegments = 16;
// Larger than the joining tolerance, so that two close ends always lie in the
// same or neighbouring cells; a power of two divides exactly.
constexpr double kJoinCell = 0.0625;

int sign_of(double s) {
  if (s > kLevelTolerance) return 1;
  if (s < -kLevelTolerance) return -1;
  return 0;
}

bool close(const Vec2& a, const Vec2& b) {
  return std::fabs(a.x - b.x) <= kClipJoinTolerance && std::fabs(a.y - b.y) <= kClipJoinTolerance;
}

bool finite_line(const Polyline& line) {
  for (const Vec2& v : line)
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
  return true;
}

// The lines of a cut or intersection: a single line, or each part of a
// multi-part result; other kinds give nothing.
void append_lines(const GeosScope& geos, const GEOSGeometry* g, std::vector<Polyline>& out) {
  const int type = GEOSGeomTypeId_r(geos.h(), g);
  if (type == GEOS_LINESTRING) {
    Polyline line = geos.coordinates_or_empty(g);
    if (line.size() >= 2) out.push_back(std::move(line));
  } else if (type == GEOS_MULTILINESTRING || type == GEOS_GEOMETRYCOLLECTION) {
    const int n = GEOSGetNumGeometries_r(geos.h(), g);
    for (int k = 0; k < n; ++k) {
      const GEOSGeometry* part = GEOSGetGeometryN_r(geos.h(), g, k);
      if (GEOSGeomTypeId_r(geos.h(), part) != GEOS_LINESTRING) continue;
      Polyline line = geos.coordinates_or_empty(part);
      if (line.size() >= 2) out.push_back(std::move(line));
    }
  }
}

struct CellKey {
  long long x = 0;
  long long y = 0;
  bool operator==(const CellKey& o) const { return x == o.x && y == o.y; }
};

struct CellHash {
  size_t operator()(const CellKey& k) const {
    const long long words[2] = {k.x, k.y};
    return static_cast<size_t>(seeded_hash(words, sizeof words));
  }
};

std::optional<CellKey> cell_of(const Vec2& v) {
  constexpr double kLimit = 4.0e18;
  const double x = std::floor(v.x / kJoinCell);
  const double y = std::floor(v.y / kJoinCell);
  if (!(std::fabs(x) < kLimit) || !(std::fabs(y) < kLimit)) return std::nullopt;
  return CellKey{static_cast<long long>(x), static_cast<long long>(y)};
}

// The segment ends by cell, each cell's entries in segment order, so that
// the first unused segment with an end near a position is found among a few
// entries instead of by a scan of the list.
class EndIndex {
 public:
  explicit EndIndex(const std::vector<std::array<Vec2, 2>>& segments) : segments_(segments), used_(segments.size()) {
    cells_.reserve(segments.size());
    for (size_t k = 0; k < segments.size(); ++k) {
      for (int end = 0; end < 2; ++end) {
        if (const auto key = cell_of(segments[k][static_cast<size_t>(end)])) cells_[*key].push_back(k);
      }
    }
  }
  bool used(size_t k) const { return used_[k]; }
  void use(size_t k) { used_[k] = true; }

  // The first unused segment (in list order) with an end close to `p`.
  std::optional<size_t> first_near(const Vec2& p) {
    const auto centre = cell_of(p);
    if (!centre) return std::nullopt;
    // Of the cells around, those the tolerance reaches from `p` (with room
    // for the rounding of the test's difference): mostly two each way.
    const auto reach = [](double c) { return kClipJoinTolerance + 1e-6 + std::fabs(c) * 1e-12; };
    const auto low = cell_of({p.x - reach(p.x), p.y - reach(p.y)});
    const auto high = cell_of({p.x + reach(p.x), p.y + reach(p.y)});
    const long long x0 = low ? std::max(low->x, centre->x - 1) : centre->x - 1;
    const long long y0 = low ? std::max(low->y, centre->y - 1) : centre->y - 1;
    const long long x1 = high ? std::min(high->x, centre->x + 1) : centre->x + 1;
    const long long y1 = high ? std::min(high->y, centre->y + 1) : centre->y + 1;
    size_t best = std::numeric_limits<size_t>::max();
    for (long long x = x0; x <= x1; ++x) {
      for (long long y = y0; y <= y1; ++y) {
        const auto it = cells_.find({x, y});
        if (it == cells_.end()) continue;
        std::vector<size_t>& entries = it->second;
        size_t used_seen = 0;
        for (size_t k : entries) {
          if (k >= best) break;
          if (used_[k]) {
            ++used_seen;
            continue;
          }
          if (close(segments_[k][0], p) || close(segments_[k][1], p)) {
            best = k;
            break;
          }
        }
        // Used entries that a scan keeps meeting are dropped, so that a
        // crowded cell is not read again and again.
        if (2 * used_seen > entries.size())
          entries.erase(std::remove_if(entries.begin(), entries.end(), [&](size_t k) { return used_[k]; }),
                        entries.end());
      }
    }
    if (best == std::numeric_limits<size_t>::max()) return std::nullopt;
    return best;
  }

 private:
  const std::vector<std::array<Vec2, 2>>& segments_;
  std::vector<bool> used_;
  std::unordered_map<CellKey, std::vector<size_t>, CellHash> cells_;
};

// Polygons below this many are united by GEOS in one call.
constexpr size_t kCascadeOnThreads = 256;
// The least polygons of a subtree worth a task of its own.
constexpr size_t kCascadeTaskPolygons = 64;
constexpr size_t kCascadeMostTasks = 32;
constexpr int kCascadeNodeCapacity = 10;

GEOSGeometry* unite_two(GEOSContextHandle_t h, const GEOSGeometry* a, const GEOSGeometry* b) {
  // With no grid, the robust overlay alone; GEOSUnion_r would put polygons
  // with apart boxes together without it, unlike the cascade.
  return GEOSUnionPrec_r(h, a, b, 0.0);
}

// The cascade of `polygons[first, last)` in one context: halves united
// after each is.
GEOSGeometry* cascade(GEOSContextHandle_t h, const std::vector<const GEOSGeometry*>& polygons, size_t first,
                      size_t last) {
  if (last - first <= 1) return GEOSGeom_clone_r(h, polygons[first]);
  if (last - first == 2) return unite_two(h, polygons[first], polygons[first + 1]);
  const size_t mid = (first + last) / 2;
  const GeosScope::Geom a(cascade(h, polygons, first, mid), GeosScope::Deleter{h});
  if (!a) return nullptr;
  const GeosScope::Geom b(cascade(h, polygons, mid, last), GeosScope::Deleter{h});
  if (!b) return nullptr;
  return unite_two(h, a.get(), b.get());
}

}  // namespace

bool level_segment(const TriangleCoords& triangle, double z, Vec2& from, Vec2& to) {
  const double lo = std::min({triangle[0][2], triangle[1][2], triangle[2][2]});
  const double hi = std::max({triangle[0][2], triangle[1][2], triangle[2][2]});
  if (z < lo - kLevelTolerance || z > hi + kLevelTolerance) return false;
  double s[3];
  int sign[3];
  for (int k = 0; k < 3; ++k) {
    s[k] = triangle[static_cast<size_t>(k)][2] - z;
    sign[k] = sign_of(s[k]);
  }
  Vec2 kept[3];
  int count = 0;
  const auto keep = [&](const Vec2& v) {
    for (int k = 0; k < count; ++k)
      if (!(std::fabs(kept[k].x - v.x) > kSameposition || std::fabs(kept[k].y - v.y) > kSameposition)) return;
    if (count < 3) kept[count] = v;
    ++count;
  };
  for (int p = 0; p < 3; ++p) {
    const int q = (p + 1) % 3;
    const Vec2 vp{triangle[static_cast<size_t>(p)][0], triangle[static_cast<size_t>(p)][1]};
    const Vec2 vq{triangle[static_cast<size_t>(q)][0], triangle[static_cast<size_t>(q)][1]};
    if (sign[p] == 0 && sign[q] == 0) continue;
    if (sign[p] == 0) {
      keep(vp);
    } else if (sign[q] == 0) {
      keep(vq);
    } else if (sign[p] != sign[q]) {
      const double d = s[q] - s[p];
      double t = std::fabs(d) <= kFlatDifference ? 0.5 : -s[p] / d;
      t = std::clamp(t, 0.0, 1.0);
      keep({vp.x + t * (vq.x - vp.x), vp.y + t * (vq.y - vp.y)});
    }
  }
  if (count != 2) return false;
  from = kept[0];
  to = kept[1];
  return true;
}

std::vector<Polyline> join_level_segments(const std::vector<std::array<Vec2, 2>>& segments) {
  std::vector<Polyline> paths;
  EndIndex index(segments);
  size_t next = 0;
  while (true) {
    while (next < segments.size() && index.used(next)) ++next;
    if (next == segments.size()) break;
    index.use(next);
    std::vector<Vec2> back{segments[next][0], segments[next][1]};
    // Grows at the end: the segment's first end is tried before its second.
    while (const auto k = index.first_near(back.back())) {
      index.use(*k);
      back.push_back(close(segments[*k][0], back.back()) ? segments[*k][1] : segments[*k][0]);
    }
    // Grows at the start: the second end is tried before the first. The
    // front is gathered in reverse and put before the path at the end.
    std::vector<Vec2> front;
    while (true) {
      const Vec2& start = front.empty() ? back.front() : front.back();
      const auto k = index.first_near(start);
      if (!k) break;
      index.use(*k);
      front.push_back(close(segments[*k][1], start) ? segments[*k][0] : segments[*k][1]);
    }
    Polyline path(front.rbegin(), front.rend());
    path.insert(path.end(), back.begin(), back.end());
    if (path.size() >= 2) paths.push_back(std::move(path));
  }
  return paths;
}

namespace {

// Triangles below this many draw their paths on the caller's thread: a
// thread would cost more than it saves.
constexpr size_t kBesideTriangles = 256;
// Lines a worker should have at least before another one is started.
constexpr size_t kLinesPerWorker = 64;
constexpr double kClearOfEdge = 1e-3;  // metres

// One line's GEOS work against the zone: the lines that replace it, or
// `replaced` false when it stays as it is.
struct ZoneWork {
  const Polyline* line = nullptr;
  std::vector<Polyline> out;
  bool replaced = false;
};

// The zone as one worker reads it: the zone, prepared, and the zone
// shrunk by a millimetre, prepared (null when there is none).
struct ZoneView {
  const GEOSGeometry* zone = nullptr;
  const GEOSPreparedGeometry* prepared = nullptr;
  const GEOSGeometry* inner_zone = nullptr;
  const GEOSPreparedGeometry* inner = nullptr;
};

// Runs `work(scope, view, item)` for every item, on workers each with its
// own copies of the zones (GEOS fills caches inside a geometry as it reads
// it); every item's result stays in the item, so the outcome is that of a
// run in order.
template <typename Work>
void on_zone(const GeosScope& geos, const ZoneView& view, std::vector<ZoneWork>& items, const Work& work) {
  if (items.empty()) return;
  GeosWorkers workers(items.size() / kLinesPerWorker);
  std::vector<GeosScope::Geom> copies;
  std::vector<GeosScope::Prepared> copies_prepared;
  std::vector<ZoneView> views{view};
  // A copy and, where the caller's is prepared, its preparation in the
  // worker's context.
  const auto copy_of = [&](const GeosScope& scope, const GEOSGeometry* g, bool prepare,
                           const GEOSPreparedGeometry*& prepared) {
    copies.push_back(geos.own(GEOSGeom_clone_r(geos.h(), g)));
    if (prepare) {
      copies_prepared.push_back(scope.prepare(copies.back()));
      prepared = copies_prepared.back().get();
    }
    return copies.back().get();
  };
  for (size_t w = 1; w < workers.size(); ++w) {
    const GeosScope& scope = workers.scope(w);
    ZoneView copy;
    copy.zone = copy_of(scope, view.zone, view.prepared != nullptr, copy.prepared);
    if (view.inner_zone) copy.inner_zone = copy_of(scope, view.inner_zone, view.inner != nullptr, copy.inner);
    views.push_back(copy);
  }
  workers.run(items.size(), [&](size_t w, size_t k) { work(workers.scope(w), views[w], items[k]); });
}

// Whether GEOS's overlay certainly leaves the path whole: no vertex
// repeated next to itself, no turn back along the last segment, and no two
// segments that are not neighbours with boxes that meet. A crowded path is
// given up on (it goes to GEOS) rather than checked at quadratic cost.
bool plain_path(const Polyline& path) {
  const size_t n = path.size();
  if (n < 2) return false;
  for (size_t i = 0; i + 1 < n; ++i)
    if (path[i] == path[i + 1]) return false;
  const auto turns_back = [](const Vec2& a, const Vec2& b, const Vec2& c) {
    const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
    if (ux * vx + uy * vy > 0.0) return false;
    return !(std::fabs(ux * vy - uy * vx) > 1e-9 * std::hypot(ux, uy) * std::hypot(vx, vy));
  };
  for (size_t i = 0; i + 2 < n; ++i)
    if (turns_back(path[i], path[i + 1], path[i + 2])) return false;
  const size_t segments = n - 1;
  const bool closed = n > 3 && path.front() == path.back();
  if (closed && turns_back(path[n - 2], path[0], path[1])) return false;
  struct Box {
    double x0, y0, x1, y1;
    size_t k;
  };
  std::vector<Box> boxes;
  boxes.reserve(segments);
  for (size_t k = 0; k < segments; ++k) {
    const Vec2& a = path[k];
    const Vec2& b = path[k + 1];
    boxes.push_back({std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y), k});
  }
  std::sort(boxes.begin(), boxes.end(),
            [](const Box& a, const Box& b) { return a.x0 < b.x0 || (a.x0 == b.x0 && a.k < b.k); });
  const auto neighbours = [&](size_t a, size_t b) {
    const size_t lo = std::min(a, b), hi = std::max(a, b);
    return hi - lo == 1 || (closed && lo == 0 && hi == segments - 1);
  };
  size_t budget = 16 * segments + 64;
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size() && boxes[j].x0 <= boxes[i].x1; ++j) {
      if (budget-- == 0) return false;
      if (neighbours(boxes[i].k, boxes[j].k)) continue;
      if (boxes[j].y0 <= boxes[i].y1 && boxes[i].y0 <= boxes[j].y1) return false;
    }
  }
  return true;
}

// The paths of the added triangles at each level of `levels` (by index;
// none for a level that is no finite number).
std::vector<std::vector<Polyline>> level_paths(const std::vector<double>& levels,
                                               const std::vector<TriangleCoords>& triangles) {
  // The levels in ascending order, for each triangle to visit only the
  // levels it spans.
  std::vector<size_t> by_level;
  by_level.reserve(levels.size());
  for (size_t k = 0; k < levels.size(); ++k)
    if (std::isfinite(levels[k])) by_level.push_back(k);
  std::stable_sort(by_level.begin(), by_level.end(), [&](size_t a, size_t b) { return levels[a] < levels[b]; });
  std::vector<std::vector<std::array<Vec2, 2>>> segments(levels.size());
  for (const TriangleCoords& t : triangles) {
    const double lo = std::min({t[0][2], t[1][2], t[2][2]}) - kLevelTolerance;
    const double hi = std::max({t[0][2], t[1][2], t[2][2]}) + kLevelTolerance;
    if (!(lo <= hi)) continue;
    auto it = std::lower_bound(by_level.begin(), by_level.end(), lo, [&](size_t k, double v) { return levels[k] < v; });
    for (; it != by_level.end() && levels[*it] <= hi; ++it) {
      Vec2 a, b;
      if (level_segment(t, levels[*it], a, b)) segments[*it].push_back({a, b});
    }
  }
  // The levels' joinings, each on its own, go to whichever worker is free
  // (their contexts stay unused).
  std::vector<size_t> held;
  for (size_t k = 0; k < levels.size(); ++k)
    if (!segments[k].empty()) held.push_back(k);
  std::vector<std::vector<Polyline>> paths(levels.size());
  GeosWorkers workers(triangles.size() >= kBesideTriangles ? held.size() : 1);
  workers.run(held.size(), [&](size_t, size_t i) { paths[held[i]] = join_level_segments(segments[held[i]]); });
  return paths;
}

}  // namespace

GeosScope::Geom cascaded_union(const GeosScope& geos, const GEOSGeometry* collection) {
  const GEOSContextHandle_t h = geos.h();
  const auto plain = [&] { return geos.hold(GEOSUnaryUnion_r(h, collection)); };
  // The polygons as the union takes them: the parts of each member in turn.
  std::vector<const GEOSGeometry*> polygons;
  const int members = GEOSGetNumGeometries_r(h, collection);
  for (int m = 0; m < members; ++m) {
    const GEOSGeometry* member = GEOSGetGeometryN_r(h, collection, m);
    const int type = member ? GEOSGeomTypeId_r(h, member) : -1;
    if (type == GEOS_POLYGON) {
      polygons.push_back(member);
    } else if (type == GEOS_MULTIPOLYGON) {
      const int n = GEOSGetNumGeometries_r(h, member);
      for (int k = 0; k < n; ++k) polygons.push_back(GEOSGetGeometryN_r(h, member, k));
    } else {
      return plain();
    }
  }
  // Another GEOS may cascade otherwise: there the union is its own.
  static const bool known_cascade = std::strncmp(GEOSversion(), "3.11.", 5) == 0;
  if (!known_cascade || GEOSGeomTypeId_r(h, collection) != GEOS_GEOMETRYCOLLECTION ||
      polygons.size() < kCascadeOnThreads)
    return plain();
  for (const GEOSGeometry* p : polygons)
    if (!p || GEOSisEmpty_r(h, p) != 0) return plain();

  // Their order in the tree (a query builds it).
  std::vector<const GEOSGeometry*> order;
  order.reserve(polygons.size());
  {
    const std::unique_ptr<GEOSSTRtree, std::function<void(GEOSSTRtree*)>> tree(
        GEOSSTRtree_create_r(h, kCascadeNodeCapacity), [h](GEOSSTRtree* t) {
          if (t) GEOSSTRtree_destroy_r(h, t);
        });
    if (!tree) return plain();
    for (const GEOSGeometry*& p : polygons) GEOSSTRtree_insert_r(h, tree.get(), p, static_cast<void*>(&p));
    const GeosScope::Geom at = geos.hold(GEOSGeom_createPointFromXY_r(h, 0.0, 0.0));
    if (!at) return plain();
    GEOSSTRtree_query_r(
        h, tree.get(), at.get(), [](void*, void*) {}, nullptr);
    GEOSSTRtree_iterate_r(
        h, tree.get(),
        [](void* item, void* out) {
          static_cast<std::vector<const GEOSGeometry*>*>(out)->push_back(*static_cast<const GEOSGeometry**>(item));
        },
        &order);
  }
  if (order.size() != polygons.size()) return plain();

  // The halving down to subtrees of some tens of polygons, each a task; a
  // union above them is a task once both its halves are done. The workers
  // take the unions above first, so that the cascade's top is not left to
  // the end.
  struct Node {
    size_t first = 0, last = 0;
    size_t left = 0, right = 0, parent = 0;
    int waiting = 0;  // halves not yet united
    bool leaf = false;
    GeosScope::Geom result;
  };
  std::vector<Node> nodes;
  std::deque<size_t> ready;
  size_t depth_limit = 0;
  while ((size_t{2} << depth_limit) * kCascadeTaskPolygons <= order.size() &&
         (size_t{2} << depth_limit) <= kCascadeMostTasks)
    ++depth_limit;
  const std::function<size_t(size_t, size_t, size_t, size_t)> add = [&](size_t first, size_t last, size_t depth,
                                                                        size_t parent) {
    const size_t k = nodes.size();
    nodes.push_back({first, last, 0, 0, parent, 0, false, GeosScope::Geom(nullptr, GeosScope::Deleter{h})});
    if (depth == depth_limit || last - first <= 2) {
      nodes[k].leaf = true;
      ready.push_back(k);
      return k;
    }
    const size_t mid = (first + last) / 2;
    const size_t left = add(first, mid, depth + 1, k);
    const size_t right = add(mid, last, depth + 1, k);
    nodes[k].left = left;
    nodes[k].right = right;
    nodes[k].waiting = 2;
    return k;
  };
  add(0, order.size(), 0, 0);
  std::mutex mutex;
  std::condition_variable wake;
  size_t left_to_do = nodes.size();
  std::exception_ptr failure;
  GeosWorkers workers(ready.size());
  workers.run(workers.size(), [&](size_t w, size_t) {
    const GEOSContextHandle_t wh = workers.scope(w).h();
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      wake.wait(lock, [&] { return !ready.empty() || left_to_do == 0; });
      if (left_to_do == 0) return;
      const size_t k = ready.front();
      ready.pop_front();
      lock.unlock();
      Node& node = nodes[k];
      try {
        if (node.leaf) {
          node.result.reset(cascade(wh, order, node.first, node.last));
        } else {
          Node& left = nodes[node.left];
          Node& right = nodes[node.right];
          if (left.result && right.result) node.result.reset(unite_two(wh, left.result.get(), right.result.get()));
          left.result.reset();
          right.result.reset();
        }
      } catch (...) {
        node.result.reset();
        lock.lock();
        if (!failure) failure = std::current_exception();
        lock.unlock();
      }
      lock.lock();
      --left_to_do;
      if (k != 0 && --nodes[node.parent].waiting == 0) ready.push_front(node.parent);
      wake.notify_all();
    }
  });
  if (failure) std::rethrow_exception(failure);
  return std::move(nodes.front().result);
}

void clip_contours_in_overlap(std::vector<ElevationContour>& contours,
                              const std::vector<std::vector<PlanePolygon>>& regions,
                              const std::vector<TriangleCoords>& added_triangles) {
  if (contours.empty()) return;
  GeosScope geos;
  const GEOSContextHandle_t h = geos.h();
  std::vector<GEOSGeometry*> parts;
  for (const auto& region : regions) {
    if (region.empty()) continue;
    GEOSGeometry* g = geos.kept_polygons(region);
    if (g && GEOSisEmpty_r(h, g) == 0) parts.push_back(GEOSGeom_clone_r(h, g));
  }
  if (parts.empty()) return;

  // The new pieces' paths do not depend on the zone: they are drawn and
  // joined beside its union.
  std::vector<double> levels;
  levels.reserve(contours.size());
  for (const ElevationContour& record : contours) levels.push_back(record.elevation);
  std::vector<std::vector<Polyline>> paths(contours.size());
  GeosJob paths_job([&](const GeosScope&) { paths = level_paths(levels, added_triangles); },
                    added_triangles.size() >= kBesideTriangles);

  GEOSGeometry* all = geos.keep(
      GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, parts.data(), static_cast<unsigned int>(parts.size())));
  GEOSGeometry* united = all ? geos.keep(cascaded_union(geos, all).release()) : nullptr;
  if (!united || GEOSisEmpty_r(h, united) != 0) return;
  GEOSGeometry* zone = geos.keep(GEOSBuffer_r(h, united, kOverlapClipMargin, kZoneQuadrantSegments));
  if (!zone || GEOSisEmpty_r(h, zone) != 0) return;
  const GEOSPreparedGeometry* prepared = geos.keep(GEOSPrepare_r(h, zone));
  double zx0 = 0, zy0 = 0, zx1 = 0, zy1 = 0;
  if (!GEOSGeom_getXMin_r(h, zone, &zx0) || !GEOSGeom_getYMin_r(h, zone, &zy0) || !GEOSGeom_getXMax_r(h, zone, &zx1) ||
      !GEOSGeom_getYMax_r(h, zone, &zy1))
    return;
  // Lines a millimetre (more for far coordinates) inside the zone's edge
  // are clear of GEOS's snapping and rounding there: the overlay's answer
  // for them is known without it.
  const double far = std::max({std::fabs(zx0), std::fabs(zy0), std::fabs(zx1), std::fabs(zy1)});
  GEOSGeometry* inner = geos.keep(GEOSBuffer_r(h, zone, -(kClearOfEdge + 1e-9 * far), kZoneQuadrantSegments));
  if (inner && GEOSisEmpty_r(h, inner) != 0) inner = nullptr;
  const ZoneView view{zone, prepared, inner, inner ? geos.keep(GEOSPrepare_r(h, inner)) : nullptr};

  // The cut: the lines that may reach the zone go to GEOS, each on its own.
  std::vector<ZoneWork> cuts;
  for (const ElevationContour& record : contours) {
    for (const Polyline& line : record.polylines) {
      if (line.size() < 2 || !finite_line(line)) continue;
      double x0 = line[0].x, x1 = x0, y0 = line[0].y, y1 = y0;
      for (const Vec2& v : line) {
        x0 = std::min(x0, v.x);
        x1 = std::max(x1, v.x);
        y0 = std::min(y0, v.y);
        y1 = std::max(y1, v.y);
      }
      if (x1 < zx0 || x0 > zx1 || y1 < zy0 || y0 > zy1) continue;
      cuts.push_back({&line, {}, false});
    }
  }
  on_zone(geos, view, cuts, [](const GeosScope& g, const ZoneView& v, ZoneWork& work) {
    const GeosScope::Geom line = g.hold(g.new_line(*work.line));
    if (!line) return;
    // Wholly inside, a millimetre clear of the edge: GEOS would
    // leave nothing of it.
    if (v.inner && GEOSPreparedContainsProperly_r(g.h(), v.inner, line.get()) == 1) {
      work.replaced = true;
      return;
    }
    if (v.prepared && GEOSPreparedIntersects_r(g.h(), v.prepared, line.get()) == 0) return;
    const GeosScope::Geom rest = g.hold(GEOSDifference_r(g.h(), line.get(), v.zone));
    if (!rest) return;
    append_lines(g, rest.get(), work.out);
    work.replaced = true;
  });
  size_t next_cut = 0;
  for (ElevationContour& record : contours) {
    if (record.polylines.empty()) continue;
    std::vector<Polyline> pieces;
    for (Polyline& line : record.polylines) {
      if (line.size() < 2) continue;
      if (next_cut < cuts.size() && cuts[next_cut].line == &line) {
        ZoneWork& work = cuts[next_cut++];
        if (work.replaced) {
          for (Polyline& piece : work.out) pieces.push_back(std::move(piece));
          continue;
        }
      }
      pieces.push_back(std::move(line));
    }
    record.polylines = std::move(pieces);
  }
  if (added_triangles.empty()) return;

  // The new pieces: each path clipped to the zone.
  paths_job.wait();
  std::vector<ZoneWork> clips;
  for (const std::vector<Polyline>& level : paths)
    for (const Polyline& path : level) clips.push_back({&path, {}, false});
  on_zone(geos, view, clips, [](const GeosScope& g, const ZoneView& v, ZoneWork& work) {
    const GeosScope::Geom line = g.hold(finite_line(*work.line) ? g.new_line(*work.line) : nullptr);
    // A plain path wholly inside, a millimetre clear of the edge:
    // GEOS would give it back as it is.
    if (line && v.inner && plain_path(*work.line) && GEOSPreparedContainsProperly_r(g.h(), v.inner, line.get()) == 1)
      return;
    const GeosScope::Geom inside = g.hold(line ? GEOSIntersection_r(g.h(), line.get(), v.zone) : nullptr);
    if (!inside) return;
    append_lines(g, inside.get(), work.out);
    work.replaced = true;
  });
  size_t next_clip = 0;
  for (size_t k = 0; k < contours.size(); ++k) {
    if (paths[k].empty()) continue;
    std::vector<Polyline>& lines = contours[k].polylines;
    for (Polyline& path : paths[k]) {
      ZoneWork& work = clips[next_clip++];
      if (!work.replaced) {
        lines.push_back(std::move(path));
        continue;
      }
      for (Polyline& piece : work.out) lines.push_back(std::move(piece));
    }
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const Polyline& l) { return l.size() < 2; }),
                lines.end());
  }
}

}  // namespace karvel
