#include "surface/tin_build.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/memory_tuning.h"
#include "core/point_numbers.h"
#include "core/run_shares.h"
#include "core/seeded_hash.h"
#include "surface/constrained_triangulation.h"
#include "surface/exact_orientation.h"
#include "surface/locked_edge_flips.h"
#include "surface/position_map.h"
#include "surface/ring_index.h"
#include "surface/ring_lookup.h"
#include "surface/side_limit.h"

namespace karvel {

namespace {

std::atomic<bool> g_constrained_available{true};

// The side search reaches as far as the crossing test's own tolerance.
constexpr double kSideSearchMargin = 1e-9;

// From this many points on, a build runs with a lean heap: the free room
// the heap keeps is handed back first (a model's load leaves 10 to 20 MB of
// it, which the build's blocks, laid out otherwise, do not all reuse), and
// no pad grows the heap beyond what the build asks for, so neither stacks
// on the build's peak. A smaller build keeps both: the faults of taking
// those pages in again would cost more than the few megabytes it could
// save.
constexpr std::size_t kGiveBackHeapFrom = 100000;

bool finite(Vec2 v) {
  return std::isfinite(v.x) && std::isfinite(v.y);
}

Polyline ring_of(const SurfaceBoundary& boundary) {
  Polyline ring;
  ring.reserve(boundary.size());
  for (const Point* p : boundary) ring.push_back(p ? Vec2{p->east, p->north} : Vec2{NAN, NAN});
  return ring;
}

// How many steps ahead the passes over millions of items ask for the
// memory an item will need (see `prefetch_corners`).
constexpr std::size_t kAhead = 8;

// The side limit measures its triangles in shares of at least this many.
constexpr std::size_t kTrianglesPerShare = std::size_t{1} << 16;
constexpr std::size_t kMostShares = 8;

// The planar straight-line graph of one boundary.
struct BoundaryGraph {
  std::vector<Vec2> vertices;
  std::vector<int> local_to_point;
  std::vector<VertexPair> segments;
  PositionMap at;
  std::set<VertexPair> segment_set;

  explicit BoundaryGraph(std::size_t expected) : at(expected) {}

  int vertex_for(Vec2 p, int point_index) {
    const int next = static_cast<int>(vertices.size());
    const int v = at.find_or_insert(p, next);
    if (v == next) {
      vertices.push_back(p);
      local_to_point.push_back(point_index);
    }
    return v;
  }
  void add_segment(int u, int v) {
    if (u == v) return;
    if (segment_set.insert({std::min(u, v), std::max(u, v)}).second) segments.emplace_back(u, v);
  }
};

// Whether the locked edge between graph vertices u and v may become a
// constraint: not a ring segment and crossing none. The test runs on the
// graph's own vertices, the ones the triangulation gets: an edge that
// crossed a segment there would meet it at an added vertex and the
// triangles around that vertex would be lost. Segments that share a vertex
// with the edge only touch it there and are not tested. `sides` is the ring
// list's polyline, side k running from ring_list[k] to the next entry.
bool locked_edge_fits_ring(const BoundaryGraph& graph, int u, int v, const std::vector<int>& ring_list,
                           const RingIndex& sides) {
  bool fits = true;
  const Vec2 p = graph.vertices[static_cast<std::size_t>(u)];
  const Vec2 q = graph.vertices[static_cast<std::size_t>(v)];
  const Vec2 lo{std::min(p.x, q.x), std::min(p.y, q.y)};
  const Vec2 hi{std::max(p.x, q.x), std::max(p.y, q.y)};
  sides.for_sides_near(lo, hi, kSideSearchMargin, [&](std::size_t k) {
    if (!fits) return;
    const int a = ring_list[k];
    const int b = ring_list[k + 1 == ring_list.size() ? 0 : k + 1];
    if ((u == a && v == b) || (u == b && v == a)) {
      fits = false;  // the edge is a ring side
      return;
    }
    if (u == a || u == b || v == a || v == b) return;
    if (segments_cross(p, q, sides.side_start(k), sides.side_end(k))) fits = false;
  });
  return fits;
}

// The locked edges become segments; `locked_sides` gathers them as sorted
// point-index pairs.
void add_locked_edge_segments(BoundaryGraph& graph, const std::vector<Vec2>& coords,
                              const QHash<QString, int>& last_of_name, const std::set<LockedEdge>& locked_edges,
                              const RingIndex& ring, const std::vector<int>& ring_list,
                              std::set<VertexPair>& locked_sides) {
  try {
    Polyline ring_path;
    ring_path.reserve(ring_list.size());
    for (int k : ring_list) ring_path.push_back(graph.vertices[static_cast<std::size_t>(k)]);
    const RingIndex sides(std::move(ring_path), 0.0);
    for (const LockedEdge& edge : locked_edges) {
      const auto a = last_of_name.find(edge.first);
      const auto b = last_of_name.find(edge.second);
      if (a == last_of_name.end() || b == last_of_name.end()) continue;
      const Vec2 p = coords[static_cast<std::size_t>(*a)];
      const Vec2 q = coords[static_cast<std::size_t>(*b)];
      if (!ring.contains(p) || !ring.contains(q)) continue;
      const int u = graph.at.find(p);
      const int v = graph.at.find(q);
      if (u < 0 || v < 0 || u == v) continue;
      if (!locked_edge_fits_ring(graph, u, v, ring_list, sides)) continue;
      graph.add_segment(u, v);
      const int from = graph.local_to_point[static_cast<std::size_t>(u)];
      const int to = graph.local_to_point[static_cast<std::size_t>(v)];
      locked_sides.insert({std::min(from, to), std::max(from, to)});
    }
  } catch (const std::exception&) {
    // The segments gathered so far stay; the boundary is still triangulated.
  }
}

// The finite points by the cells of a grid over their box, about two points
// a cell, each cell's points in list order: a boundary reads only the cells
// its own box touches, so many small boundaries side by side, in a row or in
// a column, cost their own points and not those of their neighbours.
class PointCells {
 public:
  explicit PointCells(const std::vector<Vec2>& coords) {
    bool any = false;
    for (const Vec2& c : coords) {
      if (!finite(c)) continue;
      if (!any) {
        x0_ = x1_ = c.x;
        y0_ = y1_ = c.y;
        any = true;
      }
      x0_ = std::min(x0_, c.x);
      x1_ = std::max(x1_, c.x);
      y0_ = std::min(y0_, c.y);
      y1_ = std::max(y1_, c.y);
    }
    const double w = x1_ - x0_, h = y1_ - y0_;
    const double wanted = std::max(1.0, static_cast<double>(coords.size()) / 2.0);
    // Cells about square: a long thin box gets a long thin grid.
    if (!(w > 0.0 && std::isfinite(w))) {
      nx_ = 1;
    } else if (!(h > 0.0 && std::isfinite(h))) {
      nx_ = static_cast<std::size_t>(wanted);
    } else {
      nx_ = static_cast<std::size_t>(std::clamp(std::sqrt(wanted * w / h), 1.0, wanted));
    }
    ny_ = std::max<std::size_t>(1, static_cast<std::size_t>(wanted / static_cast<double>(nx_)));
    sx_ = nx_ > 1 ? static_cast<double>(nx_) / w : 0.0;
    sy_ = ny_ > 1 ? static_cast<double>(ny_) / h : 0.0;
    start_.assign(nx_ * ny_ + 1, 0);
    for (const Vec2& c : coords)
      if (finite(c)) ++start_[cell(c) + 1];
    for (std::size_t k = 1; k < start_.size(); ++k) start_[k] += start_[k - 1];
    items_.resize(start_.back());
    std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < coords.size(); ++i)
      if (finite(coords[i])) items_[fill[cell(coords[i])]++] = static_cast<int>(i);
  }

  // Calls visit(i) for every point in the cells that the box touches.
  template <typename Visit>
  void for_box(double x_lo, double y_lo, double x_hi, double y_hi, Visit visit) const {
    const std::size_t cx0 = column(x_lo), cx1 = std::isnan(x_hi) ? nx_ - 1 : column(x_hi);
    const std::size_t cy0 = row(y_lo), cy1 = std::isnan(y_hi) ? ny_ - 1 : row(y_hi);
    for (std::size_t cy = cy0; cy <= cy1; ++cy)
      for (std::size_t k = start_[cy * nx_ + cx0]; k < start_[cy * nx_ + cx1 + 1]; ++k) visit(items_[k]);
  }

 private:
  static std::size_t band(double v, double origin, double scale, std::size_t count) {
    const double f = std::floor((v - origin) * scale);
    if (!(f > 0.0)) return 0;  // also NaN
    return f >= static_cast<double>(count - 1) ? count - 1 : static_cast<std::size_t>(f);
  }
  std::size_t column(double x) const { return band(x, x0_, sx_, nx_); }
  std::size_t row(double y) const { return band(y, y0_, sy_, ny_); }
  std::size_t cell(Vec2 c) const { return row(c.y) * nx_ + column(c.x); }

  double x0_ = 0.0, x1_ = 0.0, y0_ = 0.0, y1_ = 0.0, sx_ = 0.0, sy_ = 0.0;
  std::size_t nx_ = 1, ny_ = 1;
  std::vector<std::size_t> start_;
  std::vector<int> items_;
};

struct BuildContext {
  const std::vector<Point*>& points;
  const std::vector<Vec2>& coords;
  const std::set<LockedEdge>& locked_edges;
  QHash<QString, int> last_of_name;   // for the locked edges' names only
  std::set<VertexPair> locked_sides;  // the locked edges that became segments, as sorted point indices
  RingPointFinder ring_points;
  std::unique_ptr<PointCells> cells;  // with several boundaries
};

// The constrained way for one boundary: its triangles as sorted point-index
// triples appended to `gathered`; false when the boundary is skipped.
bool triangulate_boundary(BuildContext& ctx, const SurfaceBoundary& boundary, const RingIndex& ring,
                          std::vector<IndexTriangle>& gathered) {
  std::vector<int> inside;
  if (!ctx.cells) {
    for (std::size_t i = 0; i < ctx.coords.size(); ++i) {
      if (ring.contains(ctx.coords[i])) inside.push_back(static_cast<int>(i));
    }
  } else {
    ctx.cells->for_box(ring.east_low(), ring.north_low(), ring.east_high(), ring.north_high(), [&](int i) {
      if (ring.contains(ctx.coords[static_cast<std::size_t>(i)])) inside.push_back(i);
    });
    std::sort(inside.begin(), inside.end());  // in list order
  }
  // Room for every vertex at once: growing the position map step by step
  // would move a million entries a dozen times.
  const std::size_t expected = inside.size() + boundary.size();
  BoundaryGraph graph(expected);
  large_reserve(graph.vertices, expected);
  large_reserve(graph.local_to_point, expected);
  std::vector<int> ring_list;
  for (int index : ctx.ring_points.resolve(boundary)) {
    if (index < 0) continue;
    const Vec2 p = ctx.coords[static_cast<std::size_t>(index)];
    if (!finite(p)) continue;
    ring_list.push_back(graph.vertex_for(p, index));
  }
  if (ring_list.size() < 3) return false;
  for (std::size_t k = 0; k < ring_list.size(); ++k)
    graph.add_segment(ring_list[k], ring_list[(k + 1) % ring_list.size()]);

  for (std::size_t k = 0; k < inside.size(); ++k) {
    if (k + kAhead < inside.size()) graph.at.prefetch(ctx.coords[static_cast<std::size_t>(inside[k + kAhead])]);
    graph.vertex_for(ctx.coords[static_cast<std::size_t>(inside[k])], inside[k]);
  }
  if (!ctx.locked_edges.empty())
    add_locked_edge_segments(graph, ctx.coords, ctx.last_of_name, ctx.locked_edges, ring, ring_list, ctx.locked_sides);
  if (graph.vertices.size() < 3) return false;
  // The lookups are done: their memory goes back before the triangulation
  // takes its own.
  graph.at = PositionMap();
  std::vector<int>().swap(inside);

  std::vector<IndexTriangle> local;
  try {
    local = constrained_triangulation(graph.vertices, graph.segments, Faces::enclosed, &graph.local_to_point);
  } catch (const std::exception&) {
    return false;
  }
  if (local.empty()) return false;
  // In place: the first boundary's list becomes the gathered list itself,
  // without a second list of millions of triangles to fill.
  for (IndexTriangle& t : local) {
    int a = t[0], b = t[1], c = t[2];
    // Three compare-exchanges sort the corners.
    if (b < a) std::swap(a, b);
    if (c < b) std::swap(b, c);
    if (b < a) std::swap(a, b);
    t = {a, b, c};
  }
  if (gathered.empty())
    gathered = std::move(local);
  else
    gathered.insert(gathered.end(), local.begin(), local.end());
  return true;
}

void gather_by_centroid(const std::vector<Vec2>& coords, const std::vector<IndexTriangle>& delaunay,
                        const RingIndex& ring, std::vector<IndexTriangle>& gathered) {
  for (const IndexTriangle& t : delaunay) {
    const Vec2 a = coords[static_cast<std::size_t>(t[0])];
    const Vec2 b = coords[static_cast<std::size_t>(t[1])];
    const Vec2 c = coords[static_cast<std::size_t>(t[2])];
    if (ring.contains({(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0})) gathered.push_back(t);
  }
}

double max_side_length_of(const std::vector<Vec2>& coords) {
  PointExtent extent;
  for (const Vec2& c : coords) extent.add(c.x, c.y);
  return tin_side_limit(extent);
}

// The triangles lie in the triangulation's order, their corners anywhere
// in the point lists: the corners of a triangle a few steps ahead are asked
// for early, so that their loads overlap.
template <typename T>
void prefetch_corners(const std::vector<T>& of_point, const IndexTriangle& t) {
  for (int v : t) __builtin_prefetch(&of_point[static_cast<std::size_t>(v)]);
}

struct SideHash {
  std::size_t operator()(const VertexPair& side) const {
    const std::int32_t words[2] = {side.first, side.second};
    return static_cast<std::size_t>(seeded_hash(words, sizeof words));
  }
};

// Drops the triangles with a side longer than `max_side`. A triangle on a
// locked edge that the triangulation kept as a segment stays: the surveyor
// joined those two points, however far apart, and dropping the triangles on
// both sides would lose the edge and leave a hole in the ring. So does a
// triangle across a long side from a triangle that stays: a long break line
// makes the triangles beside it long too, where the points alone would have
// made short ones, and dropping them would leave the hole all the same.
void keep_within_side_limit(const std::vector<Vec2>& coords, std::vector<IndexTriangle>& triangles, double max_side,
                            const std::set<VertexPair>& locked_sides) {
  auto too_long = [&](int i, int j) {
    const Vec2 a = coords[static_cast<std::size_t>(i)];
    const Vec2 b = coords[static_cast<std::size_t>(j)];
    return plan_length(a.x - b.x, a.y - b.y) > max_side;
  };
  // The corners are sorted: each side is a sorted pair.
  auto sides_of = [](const IndexTriangle& t) {
    return std::array<VertexPair, 3>{VertexPair{t[0], t[1]}, VertexPair{t[1], t[2]}, VertexPair{t[0], t[2]}};
  };
  // Which triangles the limit would drop, and which of them stay after all:
  // those on a locked edge, then those reached from them across long sides.
  // First each triangle's sides over the limit, a bit each in `sides_of`
  // order: millions of lengths, measured in consecutive shares side by side.
  std::vector<std::uint8_t> long_sides(triangles.size(), 0);
  const std::size_t shares = share_count(triangles.size(), kTrianglesPerShare, kMostShares);
  run_shares(triangles.size(), shares, [&](std::size_t, std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k) {
      if (k + kAhead < last) prefetch_corners(coords, triangles[k + kAhead]);
      const std::array<VertexPair, 3> sides = sides_of(triangles[k]);
      for (std::size_t s = 0; s < sides.size(); ++s)
        if (too_long(sides[s].first, sides[s].second)) long_sides[k] |= static_cast<std::uint8_t>(1u << s);
    }
  });
  std::vector<char> keep(triangles.size(), 1);
  std::vector<std::size_t> reached;
  std::unordered_map<VertexPair, std::vector<std::size_t>, SideHash> across;
  for (std::size_t k = 0; k < triangles.size(); ++k) {
    if (long_sides[k] == 0) continue;
    const std::array<VertexPair, 3> sides = sides_of(triangles[k]);
    bool on_locked = false;
    for (std::size_t s = 0; s < sides.size(); ++s) {
      if (!(long_sides[k] & (1u << s)) || locked_sides.empty()) continue;
      on_locked = on_locked || locked_sides.count(sides[s]) > 0;
      across[sides[s]].push_back(k);
    }
    keep[k] = on_locked ? 1 : 0;
    if (on_locked) reached.push_back(k);
  }
  while (!reached.empty()) {
    const std::size_t k = reached.back();
    reached.pop_back();
    for (const VertexPair& side : sides_of(triangles[k])) {
      const auto it = across.find(side);
      if (it == across.end()) continue;
      for (std::size_t other : it->second) {
        if (keep[other]) continue;
        keep[other] = 1;
        reached.push_back(other);
      }
    }
  }
  // In place, the kept ones in their order.
  std::size_t out = 0;
  for (std::size_t k = 0; k < triangles.size(); ++k)
    if (keep[k]) triangles[out++] = triangles[k];
  triangles.resize(out);
}

// A ring that cannot be made a polygon is only left out of the overlap step.
void add_region_polygon(std::vector<RegionPolygon>& polygons, int number, std::size_t position, Polyline ring) {
  if (ring_forms_polygon(ring)) polygons.push_back({number, position, std::move(ring)});
}

QHash<QString, int> last_places(const NamedPlaces& named) {
  QHash<QString, int> last;
  last.reserve(named.size());
  for (auto it = named.begin(); it != named.end(); ++it) last.insert(it.key(), it.value().back());
  return last;
}

}  // namespace

std::vector<PlanePolygon> RegionPolygon::area() const {
  try {
    std::optional<std::vector<PlanePolygon>> parts = region_polygon_of(ring);
    if (parts) return std::move(*parts);
  } catch (const std::exception&) {
    // A ring GEOS fails on encloses nothing it can tell.
  }
  return {};
}

bool constrained_triangulation_available() {
  return g_constrained_available.load();
}
void set_constrained_triangulation_available(bool available) {
  g_constrained_available.store(available);
}

TinBuildResult build_tin_triangles(const std::vector<Point*>& points, const std::vector<SurfaceBoundary>& boundaries,
                                   const std::set<LockedEdge>& locked_edges, TinWay way) {
  std::optional<LeanHeap> lean;
  if (points.size() >= kGiveBackHeapFrom) lean.emplace();
  TinBuildResult result;
  std::vector<Vec2> coords;
  large_reserve(coords, points.size());
  for (const Point* p : points) coords.push_back({p->east, p->north});

  // The constrained way uses the all-points Delaunay triangulation only as a
  // gate: the build ends when no triangulation of the points exists. That is
  // answered exactly in one pass; Qhull runs (and its rejections end the
  // build as on the centroid way) only when the answer is no, and should it
  // accept after all, the build goes on.
  std::vector<IndexTriangle> delaunay;
  if (way == TinWay::centroid || !spans_a_triangle(coords)) {
    delaunay = qhull_delaunay_with_attempts(coords, result.rejections);
    if (result.rejections.size() == kQhullAttempts.size()) {
      result.outcome = TinBuildResult::Outcome::qhull_rejected;
      return result;
    }
    if (way == TinWay::constrained) std::vector<IndexTriangle>().swap(delaunay);
  }

  for (const SurfaceBoundary& b : boundaries) {
    if (b.size() >= 3) ++result.region_count;
  }

  BuildContext ctx{points, coords, locked_edges, {}, {}, RingPointFinder(points), {}};
  if (way == TinWay::constrained && boundaries.size() > 1) ctx.cells = std::make_unique<PointCells>(coords);
  // The places of the locked edges' names, read once for the segments and
  // the flips.
  const NamedPlaces named = places_of_locked_names(points, locked_edges);
  if (way == TinWay::constrained) ctx.last_of_name = last_places(named);
  std::vector<IndexTriangle> gathered;
  int boundary_number = 0;
  for (size_t position = 0; position < boundaries.size(); ++position) {
    const SurfaceBoundary& boundary = boundaries[position];
    if (boundary.size() < 3) continue;
    const RingIndex ring(ring_of(boundary), kContainmentRadius);
    if (way == TinWay::centroid) {
      gather_by_centroid(coords, delaunay, ring, gathered);
    } else if (triangulate_boundary(ctx, boundary, ring, gathered)) {
      add_region_polygon(result.contour_polygons, boundary_number, position, ring_of(boundary));
      ++boundary_number;
    }
  }
  if (gathered.empty()) {
    result.outcome = TinBuildResult::Outcome::nothing_inside;
    return result;
  }

  result.max_side_length = max_side_length_of(coords);
  std::vector<IndexTriangle> kept = std::move(gathered);
  keep_within_side_limit(coords, kept, result.max_side_length, ctx.locked_sides);
  if (!locked_edges.empty() && !kept.empty()) result.flips = restore_locked_edges(points, kept, locked_edges, named);

  large_reserve(result.new_triangles, kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k + kAhead < kept.size()) prefetch_corners(points, kept[k + kAhead]);
    const IndexTriangle& t = kept[k];
    result.new_triangles.emplace_back(points[static_cast<std::size_t>(t[0])], points[static_cast<std::size_t>(t[1])],
                                      points[static_cast<std::size_t>(t[2])]);
  }
  return result;
}

QString qhull_failure_log_text(const std::vector<QhullRejection>& rejections) {
  QString text = QStringLiteral("[TIN][QHULL][FAIL] attempts=%1\n").arg(rejections.size());
  for (const QhullRejection& r : rejections) {
    // Qhull's text runs over several lines; the log keeps one per attempt.
    text += QStringLiteral("  opts=\"%1\": %2\n").arg(r.options, r.error.simplified());
  }
  return text;
}

QString tin_build_record_text(const TinBuildResult& result, TinWay way, const QString& stamp) {
  const QString constrained = way == TinWay::constrained ? QStringLiteral("True") : QStringLiteral("False");
  const QString polygon_line = QStringLiteral("polygon_library_available: True");
  const QString count_line = QStringLiteral("contour_polygons count: %1").arg(result.contour_polygons.size());
  const QString constrained_line = QStringLiteral("constrained_triangulation_available: ") + constrained;
  QString text = QStringLiteral("\n[%1] TIN Build Debug:\n").arg(stamp);
  text += QStringLiteral("  ") + polygon_line + QStringLiteral("\n");
  text += QStringLiteral("  ") + count_line + QStringLiteral("\n");
  text += QStringLiteral("  ") + constrained_line + QStringLiteral("\n");
  text += QStringLiteral("  can_process_overlaps: False\n");
  text += QStringLiteral("  Overlap processing skipped:\n");
  text += QStringLiteral("    ") + polygon_line + QStringLiteral("\n");
  text += QStringLiteral("    ") + count_line + QStringLiteral("\n");
  text += QStringLiteral("    ") + constrained_line + QStringLiteral("\n");
  return text;
}

QString local_time_with_microseconds(bool iso) {
  const auto now = std::chrono::system_clock::now();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  const QDateTime local = QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(now));
  const QString format = iso ? QStringLiteral("yyyy-MM-ddTHH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss");
  return local.toString(format) + QStringLiteral(".%1").arg(micros, 6, 10, QLatin1Char('0'));
}

}  // namespace karvel
