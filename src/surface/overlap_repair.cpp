#include "surface/overlap_repair.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/contours_where_changed.h"
#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "core/large_buffer.h"
#include "core/numbers.h"
#include "core/run_shares.h"
#include "core/seeded_hash.h"
#include "geometry/geos_scope.h"
#include "geometry/geos_tasks.h"
#include "surface/constrained_triangulation.h"
#include "surface/exact_orientation.h"
#include "surface/overlap/grids.h"
#include "surface/overlap/plane.h"
#include "surface/overlap/threads.h"
#include "surface/qhull_delaunay.h"

namespace karvel {

namespace {

using namespace overlap_detail;

std::atomic<OverlapSchedule> schedule{OverlapSchedule::footprints};

constexpr double kInsideRadius = 1e-7;
// Rounds of filling the gaps a region's result leaves between its triangles.
constexpr size_t kGapRounds = 4;
// The rounds of ears that close the gaps the regions leave between them.
constexpr size_t kFillRounds = 16;
// A point with many open sides (a fan of gaps) tries a bounded number of
// pairs of them for a gap's triangle.
constexpr size_t kMostOpenAtAPoint = 8;
// The most triangles a region may take out for its old triangles to be
// tried in place of a remake that leaves ground bare.
constexpr size_t kOldFirstMostRemoved = 10000;
constexpr double kGrowthFloor = 0.0001;
constexpr double kGrowthShareOfSide = 1e-6;
constexpr double kShareOfTriangle = 0.2;
// At most this many triangles taken out stay at ring crossings in one region,
// out of at most this many tried, each on a ring side crossed at most this
// many times: every try is checked against the crossings kept before it.
constexpr size_t kMostKeptAtCrossings = 64;
constexpr size_t kMostTriedAtCrossings = 4 * kMostKeptAtCrossings;
constexpr size_t kMostCrossingsOfASide = 8;
constexpr size_t kRemovedNotesShown = 10;
// How far from a threshold a clipped area must lie to settle a test without
// GEOS: far beyond the rounding of either computation.
constexpr double kSettledMargin = 1e-9;
constexpr double kSettledUlps = 64.0;
constexpr int kUnsettled = -1;
// Rings up to this many vertices are tested side by side before GEOS.
constexpr size_t kKernelRingMax = 64;

// How far off a boundary side's middle, as a share of its length, the
// remake looks for ground of no boundary.
constexpr double kSideProbe = 1e-4;
// The kept triangles within this of the changed ground are handed to the
// contour redraw after a merge: a contour piece running on the changed
// ground reaches no farther into those kept.
constexpr double kContourReach = 1.0;

QString pair_text(const std::pair<size_t, size_t>& pair) {
  return QStringLiteral("(%1, %2)").arg(pair.first).arg(pair.second);
}

// One region while the repair runs: its geometries, prepared forms, box,
// path and the cached answer per point index.
struct Region {
  const OverlapRegion* entry = nullptr;
  GEOSGeometry* poly = nullptr;
  GEOSGeometry* grown = nullptr;
  const GEOSPreparedGeometry* prepared = nullptr;
  const GEOSPreparedGeometry* prepared_grown = nullptr;
  Box box;
  double growth = kGrowthFloor;
  Polyline path;  // empty when the region has several parts
  // The grown region's ring, counter-clockwise, when it is one convex
  // polygon without holes: the area a triangle shares with it is then
  // clipped here, and GEOS asked only when the answer lies near a threshold.
  Polyline convex_grown;
  // The answers known, for the points within the box (those outside it are
  // never inside): a repair of thousands of regions must not hold an answer
  // per region and point.
  std::unordered_map<size_t, signed char> inside;
  std::vector<size_t> boundary_points;
};

class OverlapRepair {
 public:
  // `reheighted` (after a merge): triangles whose ground changed in place,
  // their contours redrawn with the changed ground's.
  OverlapRepair(PlanModel& model, const std::vector<OverlapRegion>& entries, OverlapReason reason,
                const std::vector<TinTriangle>* reheighted = nullptr)
      : model_(model), entries_(entries), reason_(reason), reheighted_(reheighted) {}

  bool run();
  // After a merge's run that changed the TIN: why the contours were left as
  // they were, when they were.
  const std::optional<QString>& contour_failure() const { return contour_failure_; }

 private:
  void prepare_points();
  void prepare_regions();
  // The region tests take the GEOS context to work in: the regions' own
  // work runs side by side, each region on one thread at a time.
  bool point_inside(Region& r, size_t index) { return point_inside(r, index, geos_); }
  bool point_inside(Region& r, size_t index, const GeosScope& geos);
  bool in_any_region(size_t index);
  static bool covers(const GeosScope& geos, const GEOSPreparedGeometry* prepared, const GEOSGeometry* plain,
                     const GEOSGeometry* g);
  bool triangle_inside(Region& r, const IndexTriple& t, const GeosScope& geos);
  int shares_enough_convex(const Region& r, const Vec2& a, const Vec2& b, const Vec2& c, double area,
                           bool one_corner_inside) const;
  IndexTriple indices_of(const TinTriangle& t) const;
  bool kept_by_locked_edge(const IndexTriple& t);
  // A region's own triangulation and which of its triangles lie in the
  // region: made for every region side by side before the regions are
  // settled (neither depends on what the regions before did).
  struct LocalRefill {
    std::vector<IndexTriangle> simplices;
    std::vector<char> inside;
  };
  LocalRefill local_refill(Region& r, const std::vector<size_t>& region_points, const GeosScope& geos);
  // A triangle of the TIN near a region: of the TIN before the repair
  // (`original`) or refilled for an earlier region (`added`).
  struct Near {
    IndexTriple t;
    size_t original;
    size_t added;
    bool locked;
  };
  // What settling a region makes of the TIN the regions settled before it
  // left: read only, so that regions whose work cannot meet are settled
  // side by side, and then applied in turn (`apply_settled`).
  struct Settled {
    std::vector<IndexTriple> triangles;  // the region's refill, or what replaced it
    bool remade = false;
    size_t refill_count = 0;    // of the refill a remake replaced
    std::vector<Near> dropped;  // triangles near taken out by the remake
    // The region's triangles taken out that the remake keeps at ring
    // crossings (also in `triangles`).
    std::vector<IndexTriple> at_crossings;
    // The region's triangles taken out that stay after all (by their place
    // in the TIN before the repair): the ground they hold nothing else fills.
    std::vector<size_t> restored;
    // Each of `triangles` as the list keeps it, and its box (empty when not
    // finite): made side by side, so that applying costs little.
    std::vector<IndexTriple> stored;
    std::vector<Box> boxes;
    QString lines;  // tin_debug.log lines of the remake
    Box reads;      // where what it read lies: grown by `read_margin_`
    std::exception_ptr error;
  };
  // The thread's own marks and lists while it settles regions.
  struct Scratch {
    std::vector<char> original_seen, added_seen;  // all 0 between uses
    std::vector<size_t> cells;
    std::vector<std::pair<std::int64_t, std::int64_t>> keys;
  };
  void refill(Region& r, const std::vector<size_t>& region_points, const LocalRefill& local, const GeosScope& geos,
              Settled& out);
  // `inside`, when given, holds each simplex's answer of `triangle_inside`.
  size_t offer(Region& r, const std::vector<IndexTriangle>& simplices, const std::vector<size_t>& to_global,
               bool require_all_inside, const std::vector<char>* inside, const GeosScope& geos, Settled& out);
  // A boundary's polygon, prepared, and its ring counter-clockwise when it
  // is one small ring without holes.
  struct Boundary {
    GEOSGeometry* poly = nullptr;
    const GEOSPreparedGeometry* prepared = nullptr;
    Polyline ccw;
    bool convex = false;  // `ccw` turns nowhere to the right
  };
  double side_limit() const;
  bool finite(const IndexTriple& t) const;
  Corners corners(const IndexTriple& t) const;
  Box box_of_triple(const IndexTriple& t) const;
  bool sides_within_limit(const IndexTriple& t) const;
  void prepare_boundaries();
  const Boundary& boundary_at(size_t position);
  bool within_one_boundary(const Corners& c);
  double area_outside_boundaries(const IndexTriple& t);
  std::vector<Near> near_triangles(const std::vector<Box>& boxes, Scratch& scratch) const;
  bool refill_is_sound(const std::vector<IndexTriple>& refill, const std::vector<IndexTriple>& removed,
                       const std::vector<Near>& near, const std::vector<size_t>& region_points);
  bool make_sound(std::vector<IndexTriple> removed, const std::vector<Near>& near,
                  const std::vector<size_t>& region_points, bool at_crossings, Settled& out);
  void keep_old_ground(size_t ri, const std::vector<Near>& near, Settled& out, bool newest_first = false);
  // What a settled region leaves undone: corners of the triangles taken
  // out that are a corner of nothing, and the ground taken out left bare.
  struct Leftover {
    size_t alone = 0;
    double bare = 0.0;
    bool operator<(const Leftover& o) const { return alone != o.alone ? alone < o.alone : bare < o.bare; }
  };
  Leftover leftover(size_t ri, const std::vector<Near>& near, const std::vector<Near>& taken_near, const Settled& out,
                    std::vector<Vec2>* alone_at = nullptr) const;
  std::vector<std::pair<size_t, IndexTriple>> kept_at_crossings(const std::vector<IndexTriple>& removed,
                                                                const std::vector<IndexTriple>& staying,
                                                                const std::vector<size_t>& region_points) const;
  void add_ring_sides(const std::vector<Vec2>& vertices, const std::vector<size_t>& point_of,
                      const PositionNumbers& number_of, std::vector<VertexPair>& segments);
  bool outside_every_boundary(const Vec2& p);
  Settled settle_region(size_t ri, Scratch& scratch, const GeosScope& geos);
  // Where applying a region wrote: a box, or everywhere when it wrote a
  // triangle every query reads.
  struct Written {
    Box box;
    bool everywhere = false;
  };
  Written apply_settled(size_t ri, const Settled& settled);
  std::vector<IndexTriple> fill_holes_left(const PointStrips& strips);
  void make_refill(size_t ri, const GeosScope& geos);
  Box footprint(size_t ri) const;
  void settle_all(GeosWorkers& workers);
  GeosScope::Geom triangle_geometry(const IndexTriple& t, double shrink = 0.0) const;
  void note_changed_ground(const std::vector<TinTriangle>& original);
  void update_contours();

  PlanModel& model_;
  const std::vector<OverlapRegion>& entries_;
  OverlapReason reason_;
  const std::vector<TinTriangle>* reheighted_;
  GeosScope geos_;
  std::vector<Vec2> coords_;
  std::unordered_map<const Point*, size_t> index_of_;
  std::vector<size_t> first_position_;  // of each point's object in the list
  std::vector<Region> regions_;
  TripleSet present_;
  std::vector<TinTriangle> added_;
  std::once_flag global_made_;
  std::vector<IndexTriangle> global_;  // of every point, made on the first region left empty
  std::vector<size_t> every_index_;

  // While the regions are settled: the state of each triangle of the TIN
  // before the repair, the refill's triangles by index, the region of each
  // and whether it stays, both in cells, and the boundaries.
  static constexpr char kKept = 0, kRemoved = 1, kKeptByLockedEdge = 2, kDropped = 3;
  double limit_ = 0.0;
  const std::vector<IndexTriple>* indexed_ = nullptr;
  const TriangleCells* original_cells_ = nullptr;
  std::vector<char> state_;
  std::vector<size_t> owner_;  // the region that takes out each triangle of the TIN before, or kNoIndex
  std::vector<IndexTriple> added_triples_;
  std::vector<char> added_alive_;
  std::vector<size_t> added_region_;
  std::vector<size_t> region_first_, region_added_;  // each region's triangles in `added_triples_`
  std::unique_ptr<GrowingCells> added_cells_;
  std::unique_ptr<TriangleCells> boundary_cells_;
  std::vector<Boundary> boundaries_;
  // The points each point is joined to by a side of a boundary ring:
  // those of point i are ring_neighbours_[ring_first_[i] .. ring_first_[i + 1]).
  std::vector<size_t> ring_first_, ring_neighbours_;
  std::unique_ptr<std::atomic<bool>[]> boundary_made_;
  std::mutex boundary_mutex_;  // makes the boundaries, and guards their GEOS forms
  bool any_boundary_ = false;
  // What each region's work reads lies within this much of its triangles
  // and boxes: the cells near a box reach about a cell of either grid
  // beyond it.
  double read_margin_ = 0.0;
  std::unique_ptr<ConflictGrid> conflicts_;
  // Per region: its removed triangles, its point set (and the counts its
  // log line gives), its own triangulation.
  std::vector<std::vector<IndexTriple>> removed_by_region_;
  std::vector<std::vector<size_t>> removed_at_by_region_;  // their places in the TIN before
  std::vector<std::vector<size_t>> region_points_;
  std::vector<LocalRefill> local_refills_;
  std::vector<char> refilled_;
  std::vector<std::exception_ptr> refill_errors_;
  size_t remade_regions_ = 0, refilled_before_remake_ = 0, remade_ = 0, also_removed_ = 0, restored_ = 0;
  std::vector<QString> region_lines_;  // tin_debug.log lines of each region, written after them
  // After a merge: the triangles the contours are redrawn from.
  std::vector<TriangleCoords> contour_tin_, contour_removed_;
  std::vector<char> contour_standing_;  // of each of `contour_tin_`
  std::optional<QString> contour_failure_;
};

void OverlapRepair::prepare_points() {
  const std::vector<Point*>& points = model_.points;
  coords_.reserve(points.size());
  index_of_.reserve(points.size());
  first_position_.reserve(points.size());
  size_t non_finite = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    coords_.push_back({points[i]->east, points[i]->north});
    // The first position of an object counts.
    first_position_.push_back(index_of_.emplace(points[i], i).first->second);
    if (!std::isfinite(points[i]->east) || !std::isfinite(points[i]->north)) ++non_finite;
  }
  // Such points take part in no refill (the triangulation leaves them out).
  if (non_finite > 0)
    log_tin_debug(QStringLiteral("OVERLAP_NONFINITE_POINTS"),
                  QStringLiteral("count=%1 reason=%2").arg(non_finite).arg(overlap_reason_text(reason_)));
}

void OverlapRepair::prepare_regions() {
  regions_.resize(entries_.size());
  for (size_t k = 0; k < entries_.size(); ++k) {
    Region& r = regions_[k];
    r.entry = &entries_[k];
    r.box = box_of(r.entry->poly);
    if (r.entry->poly.size() == 1) r.path = r.entry->poly.front().outer;
    r.poly = geos_.kept_polygons(r.entry->poly);
    if (!r.poly) continue;
    r.growth =
        std::max(kGrowthFloor, kGrowthShareOfSide * std::max(r.box.max_x - r.box.min_x, r.box.max_y - r.box.min_y));
  }
  // The grown copies, the costly part, side by side: each region's polygon
  // is read by one thread, and what it makes is kept here once all end.
  std::vector<GEOSGeometry*> grown(regions_.size(), nullptr);
  {
    GeosWorkers workers(regions_.size());
    workers.run(regions_.size(), [&](size_t worker, size_t k) {
      const Region& r = regions_[k];
      if (r.poly) grown[k] = GEOSBuffer_r(workers.scope(worker).h(), r.poly, r.growth, kQuadrantSegments);
    });
  }
  for (GEOSGeometry* g : grown) geos_.keep(g);
  for (size_t k = 0; k < regions_.size(); ++k) {
    Region& r = regions_[k];
    if (!r.poly) continue;
    r.prepared = geos_.keep(GEOSPrepare_r(geos_.h(), r.poly));
    r.grown = grown[k] && GEOSisEmpty_r(geos_.h(), grown[k]) == 0 ? grown[k] : r.poly;
    r.prepared_grown = geos_.keep(GEOSPrepare_r(geos_.h(), r.grown));
    r.convex_grown = convex_ring_of(geos_, r.grown);
  }
}

bool OverlapRepair::covers(const GeosScope& geos, const GEOSPreparedGeometry* prepared, const GEOSGeometry* plain,
                           const GEOSGeometry* g) {
  if (!plain || !g) return false;
  const char answer = prepared ? GEOSPreparedCovers_r(geos.h(), prepared, g) : GEOSCovers_r(geos.h(), plain, g);
  return answer == 1;  // 2 is a failed test: not covering
}

bool OverlapRepair::point_inside(Region& r, size_t index, const GeosScope& geos) {
  const Vec2& p = coords_[index];
  if (!(std::isfinite(p.x) && std::isfinite(p.y) && r.box.contains(p, kInsideRadius))) return false;
  const auto [known, fresh] = r.inside.try_emplace(index, 0);
  if (!fresh) return known->second == 1;
  const GeosScope::Geom point = geos.hold(GEOSGeom_createPointFromXY_r(geos.h(), p.x, p.y));
  const bool inside = covers(geos, r.prepared, r.poly, point.get()) ||
                      covers(geos, r.prepared_grown, r.grown, point.get()) ||
                      (!r.path.empty() && path_contains(r.path, p, kInsideRadius));
  known->second = inside ? 1 : 0;
  return inside;
}

bool OverlapRepair::in_any_region(size_t index) {
  if (index == kNoIndex) return false;
  for (Region& r : regions_)
    if (point_inside(r, index)) return true;
  return false;
}

// Whether the triangle (of `area` > 0) shares enough area with the grown
// region: any area when one corner is inside, else a fifth of its own. 1 or
// 0 when the clip against the convex ring settles it, kUnsettled when the
// region is not convex or the clipped area lies too near the threshold for
// rounding to be ruled out (GEOS then decides, as for any region).
int OverlapRepair::shares_enough_convex(const Region& r, const Vec2& a, const Vec2& b, const Vec2& c, double area,
                                        bool one_corner_inside) const {
  if (r.convex_grown.empty()) return kUnsettled;
  const Clipped shared_part = clipped_part(r.convex_grown, a, b, c);
  const double shared = shared_part.area;
  // GEOS works in the plain coordinates: each corner it computes may be off
  // by a few units in the last place of the largest of them, which moves the
  // area by at most that much times the perimeter; the margin is far wider.
  const double largest =
      std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y), std::fabs(c.x), std::fabs(c.y),
                std::fabs(r.box.min_x), std::fabs(r.box.max_x), std::fabs(r.box.min_y), std::fabs(r.box.max_y)});
  const double rounding = kSettledUlps * std::numeric_limits<double>::epsilon() * largest * shared_part.perimeter +
                          std::numeric_limits<double>::min();
  // Against a share of the triangle's area the margin grows with that area;
  // against zero (a corner inside) only rounding can make a shared part
  // that is not there, and a triangle touching the region at a corner
  // shares a sliver far smaller than its own area.
  const double margin = one_corner_inside ? rounding : kSettledMargin * area + rounding;
  const double threshold = one_corner_inside ? 0.0 : kShareOfTriangle * area;
  if (shared > threshold + margin) return 1;
  if (!one_corner_inside && shared < threshold - margin) return 0;
  return kUnsettled;
}

bool OverlapRepair::triangle_inside(Region& r, const IndexTriple& t, const GeosScope& geos) {
  int inside = 0;
  Box box;
  for (size_t i : t) {
    if (point_inside(r, i, geos)) ++inside;
    box.add(coords_[i]);
  }
  if (inside >= 2) return true;
  // Every further test needs the triangle to reach the grown region.
  if (!r.box.meets(box, r.growth + kInsideRadius)) return false;
  const Vec2& a = coords_[t[0]];
  const Vec2& b = coords_[t[1]];
  const Vec2& c = coords_[t[2]];
  const Vec2 centroid{(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0};
  if (r.poly) {
    const GEOSContextHandle_t h = geos.h();
    GEOSGeometry* shell = geos.new_ring({a, b, c});
    // Takes the shell, also when it fails (it frees it then).
    const GeosScope::Geom triangle = geos.hold(shell ? GEOSGeom_createPolygon_r(h, shell, nullptr, 0) : nullptr);
    // A triangle that does not reach the grown region passes none of the
    // area tests; the intersects test is far cheaper than an intersection.
    const bool reaches =
        triangle && r.prepared_grown && GEOSPreparedIntersects_r(h, r.prepared_grown, triangle.get()) != 0;
    if (reaches) {
      if (covers(geos, r.prepared, r.poly, triangle.get())) return true;
      const GeosScope::Geom middle = geos.hold(GEOSGeom_createPointFromXY_r(h, centroid.x, centroid.y));
      if (covers(geos, r.prepared_grown, r.grown, middle.get())) return true;
      double area = std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
      const int settled = area > 0.0 ? shares_enough_convex(r, a, b, c, area, inside == 1) : kUnsettled;
      if (settled == 1) return true;
      if (settled == kUnsettled) {
        const GeosScope::Geom common = geos.hold(GEOSIntersection_r(h, triangle.get(), r.grown));
        const double shared = common ? geos.area_or_zero(common.get()) : 0.0;
        if (shared > 0.0) {
          if (area == 0.0) area = 1.0;
          if (inside == 1 || shared >= kShareOfTriangle * area) return true;
        }
      }
    }
  }
  return !r.path.empty() && path_contains(r.path, centroid, kInsideRadius);
}

IndexTriple OverlapRepair::indices_of(const TinTriangle& t) const {
  IndexTriple out{kNoIndex, kNoIndex, kNoIndex};
  for (int k = 0; k < 3; ++k) {
    const auto it = index_of_.find(t.v[k]);
    if (it != index_of_.end()) out[k] = it->second;
  }
  return out;
}

// A triangle inside a region stays when one of its edges is a locked edge
// whose ends both lie outside every region: the edge was drawn on purpose
// and nothing of the refill would bring it back.
bool OverlapRepair::kept_by_locked_edge(const IndexTriple& t) {
  const auto& locked = model_.locked_edges;
  if (locked.empty()) return false;
  for (int k = 0; k < 3; ++k) {
    const Point* p = model_.points[t[k]];
    const Point* q = model_.points[t[(k + 1) % 3]];
    if (p->name.isEmpty() || q->name.isEmpty()) continue;
    if (!locked.count(make_locked_edge(p->name, q->name))) continue;
    if (!in_any_region(t[k]) && !in_any_region(t[(k + 1) % 3])) return true;
  }
  return false;
}

size_t OverlapRepair::offer(Region& r, const std::vector<IndexTriangle>& simplices,
                            const std::vector<size_t>& to_global, bool require_all_inside,
                            const std::vector<char>* inside, const GeosScope& geos, Settled& out) {
  size_t count = 0;
  for (size_t n = 0; n < simplices.size(); ++n) {
    const IndexTriangle& s = simplices[n];
    const IndexTriple t{to_global[static_cast<size_t>(s[0])], to_global[static_cast<size_t>(s[1])],
                        to_global[static_cast<size_t>(s[2])]};
    // The answer made ahead first: most simplices lie outside the region,
    // and the set costs a cache miss.
    if (inside && !(*inside)[n]) continue;
    if (present_.contains(sorted(t))) continue;
    if (require_all_inside &&
        !(point_inside(r, t[0], geos) && point_inside(r, t[1], geos) && point_inside(r, t[2], geos)))
      continue;
    if (!inside && !triangle_inside(r, t, geos)) continue;
    out.triangles.push_back(t);
    ++count;
  }
  return count;
}

OverlapRepair::LocalRefill OverlapRepair::local_refill(Region& r, const std::vector<size_t>& region_points,
                                                       const GeosScope& geos) {
  std::vector<Vec2> local;
  local.reserve(region_points.size());
  for (size_t i : region_points) local.push_back(coords_[i]);
  std::vector<QhullRejection> rejections;
  LocalRefill made;
  made.simplices = qhull_delaunay_with_attempts(local, rejections);
  made.inside.reserve(made.simplices.size());
  for (const IndexTriangle& s : made.simplices) {
    const IndexTriple t{region_points[static_cast<size_t>(s[0])], region_points[static_cast<size_t>(s[1])],
                        region_points[static_cast<size_t>(s[2])]};
    made.inside.push_back(triangle_inside(r, t, geos) ? 1 : 0);
  }
  return made;
}

void OverlapRepair::refill(Region& r, const std::vector<size_t>& region_points, const LocalRefill& local,
                           const GeosScope& geos, Settled& out) {
  if (offer(r, local.simplices, region_points, false, &local.inside, geos, out) > 0) return;
  std::call_once(global_made_, [this] {
    std::vector<QhullRejection> ignored;
    global_ = qhull_delaunay_with_attempts(coords_, ignored);
    every_index_.resize(coords_.size());
    for (size_t i = 0; i < every_index_.size(); ++i) every_index_[i] = i;
  });
  if (global_.empty()) return;
  offer(r, global_, every_index_, true, nullptr, geos, out);
}

// The reader of project files drops a triangle with a side longer than
// 0.3 of the diagonal of the survey points' extent (at least 50 m); a
// refilled triangle must survive it, so the refill measures the same way.
double OverlapRepair::side_limit() const {
  double min_e = std::numeric_limits<double>::infinity(), max_e = -min_e, min_n = min_e, max_n = -min_e;
  bool any = false;
  for (const Point* p : model_.points) {
    if (!std::isfinite(p->east) || !std::isfinite(p->north)) continue;
    min_e = std::min(min_e, p->east);
    max_e = std::max(max_e, p->east);
    min_n = std::min(min_n, p->north);
    max_n = std::max(max_n, p->north);
    any = true;
  }
  const double diagonal = any ? std::hypot(max_e - min_e, max_n - min_n) : 0.0;
  return std::max(kSideFloorM, kSideFactor * diagonal);
}

bool OverlapRepair::finite(const IndexTriple& t) const {
  if (!complete(t)) return false;
  for (size_t i : t)
    if (!std::isfinite(coords_[i].x) || !std::isfinite(coords_[i].y)) return false;
  return true;
}

Corners OverlapRepair::corners(const IndexTriple& t) const {
  return {coords_[t[0]], coords_[t[1]], coords_[t[2]]};
}

// The box of a triangle's corners; empty for a triangle without three.
Box OverlapRepair::box_of_triple(const IndexTriple& t) const {
  Box box;
  if (complete(t))
    for (size_t i : t) box.add(coords_[i]);
  return box;
}

bool OverlapRepair::sides_within_limit(const IndexTriple& t) const {
  for (size_t k = 0; k < 3; ++k) {
    const Vec2& p = coords_[t[k]];
    const Vec2& q = coords_[t[(k + 1) % 3]];
    if (!(std::hypot(p.x - q.x, p.y - q.y) <= limit_)) return false;
  }
  return true;
}

// The boundaries' polygons, made when first asked for, with their boxes in
// cells: a refilled triangle is looked up among the few boundaries near it.
void OverlapRepair::prepare_boundaries() {
  const std::vector<SurfaceBoundary>& boundaries = model_.completed_contours;
  std::vector<Box> boxes(boundaries.size());
  std::vector<char> usable(boundaries.size(), 0);
  for (size_t k = 0; k < boundaries.size(); ++k) {
    boxes[k] = boundary_box(boundaries[k]);
    usable[k] = boxes[k].min_x <= boxes[k].max_x ? 1 : 0;
    if (usable[k]) any_boundary_ = true;
  }
  boundary_cells_ = std::make_unique<TriangleCells>(boxes, usable);
  boundaries_.resize(boundaries.size());
  // The rings' sides by point, counted first and then filled.
  std::vector<std::pair<size_t, size_t>> sides;
  for (const SurfaceBoundary& ring : boundaries) {
    for (size_t k = 0; k < ring.size() && ring.size() >= 2; ++k) {
      const auto a = index_of_.find(ring[k]);
      const auto b = index_of_.find(ring[(k + 1) % ring.size()]);
      if (a == index_of_.end() || b == index_of_.end() || a->second == b->second) continue;
      sides.emplace_back(a->second, b->second);
    }
  }
  ring_first_.assign(coords_.size() + 1, 0);
  for (const auto& [a, b] : sides) {
    ++ring_first_[a + 1];
    ++ring_first_[b + 1];
  }
  for (size_t i = 0; i < coords_.size(); ++i) ring_first_[i + 1] += ring_first_[i];
  ring_neighbours_.resize(ring_first_.back());
  std::vector<size_t> fill(ring_first_.begin(), ring_first_.end() - 1);
  for (const auto& [a, b] : sides) {
    ring_neighbours_[fill[a]++] = b;
    ring_neighbours_[fill[b]++] = a;
  }
  boundary_made_ = std::make_unique<std::atomic<bool>[]>(boundaries.size());
}

// Made once, by whichever region's thread first asks; read by all after.
const OverlapRepair::Boundary& OverlapRepair::boundary_at(size_t position) {
  Boundary& b = boundaries_[position];
  if (boundary_made_[position].load(std::memory_order_acquire)) return b;
  const std::lock_guard<std::mutex> lock(boundary_mutex_);
  if (boundary_made_[position].load(std::memory_order_relaxed)) return b;
  struct Made {
    std::atomic<bool>& flag;
    ~Made() { flag.store(true, std::memory_order_release); }
  } made{boundary_made_[position]};
  b.poly = boundary_polygon(geos_, model_.completed_contours[position]);
  if (!b.poly) return b;
  b.prepared = geos_.keep(GEOSPrepare_r(geos_.h(), b.poly));
  const GEOSContextHandle_t h = geos_.h();
  if (GEOSGeomTypeId_r(h, b.poly) != GEOS_POLYGON || GEOSGetNumInteriorRings_r(h, b.poly) != 0) return b;
  const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(h, GEOSGetExteriorRing_r(h, b.poly));
  unsigned int size = 0;
  if (!seq || GEOSCoordSeq_getSize_r(h, seq, &size) == 0 || size < 4 || size > kKernelRingMax + 1) return b;
  Polyline ring(size - 1);
  for (unsigned int k = 0; k + 1 < size; ++k)
    if (GEOSCoordSeq_getXY_r(h, seq, k, &ring[k].x, &ring[k].y) == 0) return b;
  double twice = 0.0;
  for (size_t k = 0; k < ring.size(); ++k) twice += twice_area(ring[0], ring[k], ring[(k + 1) % ring.size()]);
  if (!(twice != 0.0)) return b;
  if (twice < 0.0) std::reverse(ring.begin(), ring.end());
  b.convex = true;
  for (size_t k = 0; k < ring.size() && b.convex; ++k)
    if (orientation(ring[k], ring[(k + 1) % ring.size()], ring[(k + 2) % ring.size()]) < 0) b.convex = false;
  b.ccw = std::move(ring);
  return b;
}

// The area of the triangle outside every boundary. A triangle whose corners
// all lie on the inner side of every side of one boundary lies in that
// boundary (in the part of it that sees its whole outline); otherwise GEOS
// decides, against one boundary and then the union of those near.
bool OverlapRepair::within_one_boundary(const Corners& c) {
  thread_local std::vector<size_t> near;
  boundary_cells_->collect(box_of_corners(c), 0.0, near);
  for (size_t k : near) {
    const Polyline& ring = boundary_at(k).ccw;
    if (ring.empty()) continue;
    bool inside = true;
    for (size_t e = 0; e < ring.size() && inside; ++e)
      for (const Vec2& v : c)
        if (orientation(ring[e], ring[(e + 1) % ring.size()], v) < 0) inside = false;
    if (inside) return true;
  }
  return false;
}

double OverlapRepair::area_outside_boundaries(const IndexTriple& t) {
  const Corners c = corners(t);
  if (within_one_boundary(c)) return 0.0;
  std::vector<size_t> candidates;
  boundary_cells_->collect(box_of_corners(c), 0.0, candidates);
  // Convex boundaries as fans of triangles: the triangle less each.
  std::vector<Corners> fans;
  bool all_convex = true;
  for (size_t k : candidates) {
    const Boundary& b = boundary_at(k);  // each made before the lock below
    if (!b.poly) continue;
    if (!b.convex) all_convex = false;
    if (all_convex)
      for (size_t e = 1; e + 1 < b.ccw.size(); ++e) fans.push_back({b.ccw[0], b.ccw[e], b.ccw[e + 1]});
  }
  if (all_convex) return uncovered_area(c, fans);
  // GEOS fills caches inside a geometry as it reads it: the boundaries'
  // forms are read by one thread at a time.
  const std::lock_guard<std::mutex> lock(boundary_mutex_);
  const GeosScope::Geom whole = triangle_geometry(t);
  if (!whole) return 0.0;
  std::vector<GeosScope::Geom> parts;
  for (size_t k : candidates) {
    const Boundary& b = boundaries_[k];
    if (!b.poly) continue;
    if (GEOSPreparedCovers_r(geos_.h(), b.prepared, whole.get()) == 1) return 0.0;
    parts.push_back(geos_.hold(GEOSGeom_clone_r(geos_.h(), b.poly)));
  }
  const double area = std::fabs(twice_area(c[0], c[1], c[2])) / 2.0;
  if (parts.empty()) return area;
  return geos_.area(geos_.difference(whole, geos_.unite(std::move(parts))));
}

// The TIN's triangles, as the regions before have left it, whose boxes may
// meet `box`: those kept of the TIN before the repair and those refilled for
// earlier regions.
std::vector<OverlapRepair::Near> OverlapRepair::near_triangles(const std::vector<Box>& boxes, Scratch& scratch) const {
  std::vector<Near> near;
  std::vector<char>& original_seen = scratch.original_seen;
  std::vector<char>& added_seen = scratch.added_seen;
  original_seen.resize(state_.size(), 0);
  added_seen.resize(added_triples_.size(), 0);
  // The cells of all boxes first, each read once: the boxes of one region
  // mostly share their cells.
  std::vector<size_t>& cells = scratch.cells;
  std::vector<GrowingCells::Key>& keys = scratch.keys;
  cells.clear();
  keys.clear();
  for (const Box& box : boxes) {
    original_cells_->cells_of(box, kInsideRadius, cells);
    added_cells_->cells_of(box, kInsideRadius, keys);
  }
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  original_cells_->visit_cells_unmarked(cells, [&](size_t k) {
    if (original_seen[k] || (state_[k] != kKept && state_[k] != kKeptByLockedEdge)) return;
    const IndexTriple& t = (*indexed_)[k];
    if (!finite(t)) return;
    original_seen[k] = 1;
    near.push_back({t, k, kNoIndex, state_[k] == kKeptByLockedEdge});
  });
  added_cells_->visit_cells_unmarked(keys, [&](size_t k) {
    if (added_seen[k] || !added_alive_[k] || !finite(added_triples_[k])) return;
    added_seen[k] = 1;
    near.push_back({added_triples_[k], kNoIndex, k, false});
  });
  for (const Near& n : near) {
    if (n.original != kNoIndex) original_seen[n.original] = 0;
    if (n.added != kNoIndex) added_seen[n.added] = 0;
  }
  // In list order, whatever order the cells gave: the remake numbers its
  // vertices from this list. The refill comes region by region, in the
  // order each region made it, whatever order the regions were settled in.
  std::sort(near.begin(), near.end(), [this](const Near& a, const Near& b) {
    if (a.original != b.original) return a.original < b.original;
    if (added_region_[a.added] != added_region_[b.added]) return added_region_[a.added] < added_region_[b.added];
    return a.added < b.added;
  });
  return near;
}

// Whether the region's refill makes one sound surface with the TIN
// near it: every side within the
// reader's limit, no two triangles over each other, the ground its removed
// triangles covered still covered, and no refilled triangle outside every
// boundary. Areas are clipped triangle by triangle; tiny amounts of the
// order of rounding are no fault.
bool OverlapRepair::refill_is_sound(const std::vector<IndexTriple>& refill, const std::vector<IndexTriple>& removed,
                                    const std::vector<Near>& near, const std::vector<size_t>& region_points) {
  std::vector<IndexTriple> after;
  after.reserve(refill.size() + near.size());
  for (const IndexTriple& t : refill) {
    if (!finite(t) || !sides_within_limit(t)) return false;
    after.push_back(t);
  }
  const size_t own = after.size();
  for (const Near& n : near) after.push_back(n.t);
  double sum = 0.0;
  for (const IndexTriple& t : after) sum += std::fabs(twice_area(coords_[t[0]], coords_[t[1]], coords_[t[2]])) / 2.0;
  const double tolerance = kMinOverlapArea + 1e-9 * sum;

  const TriangleCells cells(after, coords_);
  double over = 0.0;
  for (size_t a = 0; a < after.size(); ++a) {
    const Corners p = corners(after[a]);
    cells.visit(box_of_corners(p), 0.0, [&](size_t b) {
      if (b <= a) return;
      const Corners q = corners(after[b]);
      if (interiors_overlap(p, q)) over += shared_area(p, q);
    });
    if (over > tolerance) return false;
  }
  double lost = 0.0;
  for (const IndexTriple& t : removed) {
    if (!finite(t)) continue;
    const Corners p = corners(t);
    double covered = 0.0;
    cells.visit(box_of_corners(p), 0.0, [&](size_t b) { covered += shared_area(p, corners(after[b])); });
    lost += std::max(0.0, std::fabs(twice_area(p[0], p[1], p[2])) / 2.0 - covered);
    if (lost > tolerance) return false;
  }
  // Every point of the region is a corner where it lies in a triangle.
  for (size_t i : region_points) {
    const Vec2& p = coords_[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    Box at;
    at.add(p);
    bool held = false;
    cells.visit(at, 0.0, [&](size_t b) {
      if (!held && holds_off_corner(corners(after[b]), p)) held = true;
    });
    if (held) return false;
  }
  // Without any boundary polygon (regions given directly) there is no
  // outside to keep clear of.
  double outside = 0.0;
  for (size_t a = 0; a < own && any_boundary_; ++a) {
    outside += area_outside_boundaries(after[a]);
    if (outside > tolerance) return false;
  }
  return true;
}

// The triangle as a polygon, shrunk towards its centroid by the share
// `shrink` (so that touching its neighbours along a side is no contact);
// null for a flat or broken one.
GeosScope::Geom OverlapRepair::triangle_geometry(const IndexTriple& t, double shrink) const {
  const Vec2& a = coords_[t[0]];
  const Vec2& b = coords_[t[1]];
  const Vec2& c = coords_[t[2]];
  if (!(std::isfinite(a.x + a.y + b.x + b.y + c.x + c.y)) || twice_area(a, b, c) == 0.0) return geos_.hold(nullptr);
  const Vec2 m{(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0};
  const auto in = [&](const Vec2& p) { return Vec2{p.x + (m.x - p.x) * shrink, p.y + (m.y - p.y) * shrink}; };
  GEOSGeometry* shell = geos_.new_ring({in(a), in(b), in(c)});
  if (!shell) return geos_.hold(nullptr);
  // Takes the shell, also when it fails (it frees it then).
  return geos_.hold(GEOSGeom_createPolygon_r(geos_.h(), shell, nullptr, 0));
}

// Triangulates the region's ground anew so that the TIN is one sound
// surface there: triangles near that lie over each other are taken out too
// (not those a locked edge keeps), then a constrained triangulation of the
// region's points and the corners near, with every side of the triangles
// staying as a segment, gives the triangles that lie in the ground taken
// out, clear of those staying, within a boundary and within the side limit.
// They replace the region's refill in `out`, and the triangles near taken
// out are listed there. Returns false (and changes nothing) when the
// triangulation fails.
bool OverlapRepair::make_sound(std::vector<IndexTriple> removed, const std::vector<Near>& near,
                               const std::vector<size_t>& region_points, bool at_crossings, Settled& out) {
  std::vector<IndexTriple> near_triples;
  near_triples.reserve(near.size());
  for (const Near& n : near) near_triples.push_back(n.t);
  std::vector<char> drop(near.size(), 0);
  {
    const TriangleCells cells(near_triples, coords_);
    for (size_t a = 0; a < near.size(); ++a) {
      const Corners p = corners(near_triples[a]);
      cells.visit(box_of_corners(p), 0.0, [&](size_t b) {
        if (b <= a || !interiors_overlap(p, corners(near_triples[b]))) return;
        if (!near[a].locked) drop[a] = 1;
        if (!near[b].locked) drop[b] = 1;
      });
    }
    // So does one that holds a point of the region off its corners: the
    // point must become a corner of the TIN.
    for (size_t i : region_points) {
      const Vec2& p = coords_[i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      Box at;
      at.add(p);
      cells.visit(at, 0.0, [&](size_t a) {
        if (!drop[a] && !near[a].locked && holds_off_corner(corners(near_triples[a]), p)) drop[a] = 1;
      });
    }
  }
  std::vector<IndexTriple> staying;
  std::vector<size_t> near_of(removed.size(), kNoIndex);  // of each triangle taken out, in `near`
  for (size_t a = 0; a < near.size(); ++a) {
    if (drop[a]) {
      removed.push_back(near_triples[a]);
      near_of.push_back(a);
    } else {
      staying.push_back(near_triples[a]);
    }
  }
  // The triangles taken out that keep the ground at a ring crossing stay as
  // they were: the region's own come back as made, those near are not
  // taken out.
  std::vector<IndexTriple> made_triples;
  const std::vector<std::pair<size_t, IndexTriple>> kept =
      at_crossings ? kept_at_crossings(removed, staying, region_points) : std::vector<std::pair<size_t, IndexTriple>>{};
  for (const auto& [k, piece] : kept) {
    staying.push_back(piece);
    if (near_of[k] != kNoIndex && piece == removed[k])
      drop[near_of[k]] = 0;
    else
      made_triples.push_back(piece);
  }
  out.at_crossings = made_triples;
  if (!removed.empty()) {
    // The vertices by position (the first point at a position stands for it).
    std::vector<Vec2> vertices;
    std::vector<size_t> point_of;
    PositionNumbers number_of;
    number_of.reserve(region_points.size() + 3 * (removed.size() + staying.size()));
    const auto vertex = [&](size_t i) -> int {
      const Vec2& p = coords_[i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return -1;
      const auto [it, fresh] = number_of.try_emplace({p.x, p.y}, static_cast<int>(vertices.size()));
      if (fresh) {
        vertices.push_back(p);
        point_of.push_back(i);
      }
      return it->second;
    };
    if (region_points.size() + 3 * (removed.size() + staying.size()) + 4 >=
        static_cast<size_t>(std::numeric_limits<int>::max()))
      return false;
    for (size_t i : region_points) vertex(i);
    // The removed triangles by their vertex numbers: one the triangulation
    // gives back lies in the ground taken out as it is.
    std::vector<IndexTriple> removed_as_made;
    for (const IndexTriple& t : removed) {
      int v[3];
      for (int k = 0; k < 3; ++k) v[k] = vertex(t[static_cast<size_t>(k)]);
      if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0)
        removed_as_made.push_back(
            sorted({static_cast<size_t>(v[0]), static_cast<size_t>(v[1]), static_cast<size_t>(v[2])}));
    }
    std::vector<VertexPair> sides;
    // The staying triangles by their vertex numbers: the triangulation
    // gives most of them back as they are.
    std::vector<IndexTriple> staying_as_made;
    for (const IndexTriple& t : staying) {
      int v[3];
      for (int k = 0; k < 3; ++k) v[k] = vertex(t[static_cast<size_t>(k)]);
      if (v[0] >= 0 && v[1] >= 0 && v[2] >= 0)
        staying_as_made.push_back(
            sorted({static_cast<size_t>(v[0]), static_cast<size_t>(v[1]), static_cast<size_t>(v[2])}));
      for (int k = 0; k < 3; ++k) {
        const int a = v[k], b = v[(k + 1) % 3];
        if (a >= 0 && b >= 0 && a != b) sides.push_back({std::min(a, b), std::max(a, b)});
      }
    }
    const size_t survey_vertices = vertices.size();
    if (survey_vertices < 3) return false;
    Box box;
    for (const Vec2& v : vertices) box.add(v);
    const double reach = std::max(box.max_x - box.min_x, box.max_y - box.min_y) + 1.0;
    // Looked up by binary search; the segments each once, ascending.
    const auto sort_unique = [](auto& list) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    };
    sort_unique(removed_as_made);
    sort_unique(staying_as_made);
    sort_unique(sides);
    const auto made_before = [](const std::vector<IndexTriple>& list, const IndexTriple& key) {
      return std::binary_search(list.begin(), list.end(), key);
    };
    std::vector<VertexPair> segments = std::move(sides);
    add_ring_sides(vertices, point_of, number_of, segments);

    try {
      // Every triangle is judged below, so none is dropped for lying
      // outside the segments: no frame is needed to enclose them, and so no
      // corner far out can take the place of a thin triangle on a ring.
      const std::vector<IndexTriangle> cdt = constrained_triangulation(vertices, segments, Faces::all);
      const double grow = std::max(1e-6, 1e-9 * reach);
      std::vector<IndexTriple> taken;
      for (const IndexTriple& t : removed)
        if (finite(t)) taken.push_back(t);
      const TriangleCells taken_cells(taken, coords_);
      const TriangleCells staying_cells(staying, coords_);
      std::vector<Corners> cover;
      const auto within_taken = [&](const Corners& c) {
        cover.clear();
        taken_cells.visit(box_of_corners(c), 0.0, [&](size_t k) { cover.push_back(corners(taken[k])); });
        if (cover.empty()) return false;
        // The centroid lies in the ground taken out (within rounding) or
        // the triangle does not.
        const Vec2 middle{(c[0].x + c[1].x + c[2].x) / 3.0, (c[0].y + c[1].y + c[2].y) / 3.0};
        bool middle_in = false;
        for (const Corners& q : cover) {
          const double turn = twice_area(q[0], q[1], q[2]);
          bool in = turn != 0.0;
          for (int e = 0; e < 3 && in; ++e) {
            const Vec2& u = q[static_cast<size_t>(e)];
            const Vec2& v = q[static_cast<size_t>((e + 1) % 3)];
            const double side = twice_area(u, v, middle) * (turn > 0.0 ? 1.0 : -1.0);
            // The slack is never negative: only a side below zero needs it.
            if (!(side < 0.0)) continue;
            // The slack grows with the distance, which lies well within
            // half and twice the larger offset even as rounded, so those
            // bounds settle most sides without the distance itself.
            const double length = std::fabs(v.x - u.x) + std::fabs(v.y - u.y);
            const double dx = std::fabs(middle.x - u.x), dy = std::fabs(middle.y - u.y);
            const double larger = std::max(dx, dy);
            const auto slack = [&](double distance) { return -1e-9 * length * (grow + distance); };
            if (side >= slack(0.5 * larger)) continue;
            if (side < slack(2.0 * larger) || side < slack(std::hypot(dx, dy))) in = false;
          }
          if (in) {
            middle_in = true;
            break;
          }
        }
        return middle_in && uncovered_area(c, cover) <= grow * perimeter_of(c);
      };
      for (const IndexTriangle& s : cdt) {
        const IndexTriple t{point_of[static_cast<size_t>(s[0])], point_of[static_cast<size_t>(s[1])],
                            point_of[static_cast<size_t>(s[2])]};
        const IndexTriple made_key =
            sorted({static_cast<size_t>(s[0]), static_cast<size_t>(s[1]), static_cast<size_t>(s[2])});
        if (made_before(staying_as_made, made_key)) continue;
        if (!sides_within_limit(t)) continue;
        const Corners c = corners(t);
        if (orientation(c[0], c[1], c[2]) == 0) continue;
        const Box box_t = box_of_corners(c);
        // Within the ground taken out.
        if (!made_before(removed_as_made, made_key) && !within_taken(c)) continue;
        // Clear of every triangle staying.
        bool clear = true;
        staying_cells.visit(box_t, 0.0, [&](size_t k) {
          if (clear && interiors_overlap(c, corners(staying[k]))) clear = false;
        });
        if (!clear) continue;
        // Within a boundary.
        if (any_boundary_ && !(area_outside_boundaries(t) <= grow * perimeter_of(c))) continue;
        made_triples.push_back(t);
      }
    } catch (const std::exception& e) {
      out.lines += tin_debug_line(QStringLiteral("OVERLAP_REFILL_REMAKE_ERROR"), error_message(e));
      return false;
    }
  }

  out.dropped.clear();
  for (size_t a = 0; a < near.size(); ++a)
    if (drop[a]) out.dropped.push_back(near[a]);
  out.refill_count = out.triangles.size();
  out.triangles = std::move(made_triples);
  out.remade = true;
  return true;
}

// Where a side of one ring crosses a side of another at no survey point,
// the ground inside both right at the crossing is covered only by a
// triangle that stands on one of the two sides: the crossing is no corner
// any triangle can have. Each survey's TIN had one there; a remake holds
// neither side when each lies mostly within the other ring. Of the
// triangles taken out (`removed`) that stand on a ring side another ring's
// side crosses, one for each crossing stays, in their order: the triangle
// itself or, where it holds points of the region off its corners, its
// piece on that side once split at them. It must lie over no triangle
// staying nor one kept before, and leave the crossing side's end beyond it
// a corner to be: not when that end's other side crosses it too, so that
// every triangle there would reach over it. Returns each kept triangle or
// piece with its position in `removed`.
std::vector<std::pair<size_t, IndexTriple>> OverlapRepair::kept_at_crossings(
    const std::vector<IndexTriple>& removed, const std::vector<IndexTriple>& staying,
    const std::vector<size_t>& region_points) const {
  std::vector<std::pair<size_t, IndexTriple>> kept;
  const auto usable = [&](size_t i) {
    return i < coords_.size() && std::isfinite(coords_[i].x) && std::isfinite(coords_[i].y);
  };
  // The rings' sides at the corners of the triangles taken out and at the
  // region's points.
  std::vector<std::pair<size_t, size_t>> ring;
  const auto sides_at = [&](size_t i) {
    if (!usable(i)) return;
    for (size_t k = ring_first_[i]; k < ring_first_[i + 1]; ++k)
      if (usable(ring_neighbours_[k])) ring.push_back(std::minmax(i, ring_neighbours_[k]));
  };
  for (const IndexTriple& t : removed)
    for (size_t i : t) sides_at(i);
  for (size_t i : region_points) sides_at(i);
  std::sort(ring.begin(), ring.end());
  ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
  if (ring.empty()) return kept;
  std::vector<Box> boxes(ring.size());
  for (size_t k = 0; k < ring.size(); ++k) {
    boxes[k].add(coords_[ring[k].first]);
    boxes[k].add(coords_[ring[k].second]);
  }
  const TriangleCells ring_cells(boxes, std::vector<char>(ring.size(), 1));
  const auto same = [&](size_t i, size_t j) { return coords_[i].x == coords_[j].x && coords_[i].y == coords_[j].y; };
  const auto ring_side = [&](size_t u, size_t v) {
    for (size_t k = ring_first_[u]; k < ring_first_[u + 1]; ++k)
      if (same(ring_neighbours_[k], v)) return true;
    return false;
  };
  const auto crossing = [](const Vec2& a, const Vec2& b, const Vec2& p, const Vec2& q) {
    return orientation(a, b, p) * orientation(a, b, q) < 0 && orientation(p, q, a) * orientation(p, q, b) < 0;
  };
  // A crossing by the positions of the two sides' ends.
  using Side = std::array<double, 4>;
  using Crossing = std::pair<Side, Side>;
  const auto side_of = [&](size_t i, size_t j) {
    Side a{coords_[i].x, coords_[i].y, coords_[j].x, coords_[j].y};
    if (std::make_pair(a[2], a[3]) < std::make_pair(a[0], a[1])) a = {a[2], a[3], a[0], a[1]};
    return a;
  };
  std::set<Crossing> covered;
  std::vector<Crossing> crossings;
  std::vector<Corners> kept_corners;
  std::vector<Box> point_boxes(region_points.size());
  for (size_t n = 0; n < region_points.size(); ++n)
    if (usable(region_points[n])) point_boxes[n].add(coords_[region_points[n]]);
  std::unique_ptr<TriangleCells> point_cells, staying_cells;
  std::vector<size_t> held, far_ends, across;
  SplitTree split;
  // Each candidate is checked against every triangle kept before it, so a
  // region keeps a bounded number: rings that cross each other thousands
  // of times in one region must not make this grow with their square.
  size_t tried = 0;
  for (size_t k = 0; k < removed.size() && kept.size() < kMostKeptAtCrossings && tried < kMostTriedAtCrossings; ++k) {
    const IndexTriple& t = removed[k];
    if (!usable(t[0]) || !usable(t[1]) || !usable(t[2])) continue;
    const Corners c = corners(t);
    if (orientation(c[0], c[1], c[2]) == 0) continue;
    for (size_t e = 0; e < 3; ++e) {
      const size_t u = t[e], v = t[(e + 1) % 3];
      if (!ring_side(u, v)) continue;
      // The other ring's sides that cross this one.
      across.clear();
      Box box;
      box.add(coords_[u]);
      box.add(coords_[v]);
      ring_cells.visit(box, 0.0, [&](size_t s) {
        if (crossing(coords_[u], coords_[v], coords_[ring[s].first], coords_[ring[s].second])) across.push_back(s);
      });
      crossings.clear();
      for (size_t s : across) {
        const Side x = side_of(u, v), y = side_of(ring[s].first, ring[s].second);
        crossings.push_back(x < y ? Crossing{x, y} : Crossing{y, x});
      }
      bool needed = false;
      for (const Crossing& x : crossings)
        if (!covered.count(x)) needed = true;
      if (!needed || across.size() > kMostCrossingsOfASide) continue;
      if (tried++ == kMostTriedAtCrossings) break;
      if (!staying_cells) {
        staying_cells = std::make_unique<TriangleCells>(staying, coords_);
        point_cells = std::make_unique<TriangleCells>(point_boxes, std::vector<char>(point_boxes.size(), 1));
      }
      held.clear();
      point_cells->visit(box_of_corners(c), 0.0, [&](size_t j) {
        if (usable(region_points[j]) && holds_off_corner(c, coords_[region_points[j]]))
          held.push_back(region_points[j]);
      });
      IndexTriple piece = t;
      if (!held.empty()) {
        split.reset(t);
        for (size_t i : held) split.split_at(i, coords_);
        piece = {kNoIndex, kNoIndex, kNoIndex};
        split.each_piece([&](const IndexTriple& p) {
          for (size_t f = 0; f < 3; ++f)
            if (std::minmax(p[f], p[(f + 1) % 3]) == std::minmax(u, v)) piece = p;
        });
        if (piece[0] == kNoIndex) continue;
      }
      const Corners pc = corners(piece);
      const size_t apex = piece[0] != u && piece[0] != v   ? piece[0]
                          : piece[1] != u && piece[1] != v ? piece[1]
                                                           : piece[2];
      bool clear = true;
      // The crossing sides' ends on the far side of the piece: each must
      // keep a ring side that crosses no piece kept, or every triangle on
      // it would reach over one.
      const size_t far_before = far_ends.size();
      for (size_t s : across) {
        const auto [p, q] = ring[s];
        far_ends.push_back(
            orientation(coords_[u], coords_[v], coords_[p]) == orientation(coords_[u], coords_[v], coords_[apex]) ? q
                                                                                                                  : p);
      }
      kept_corners.push_back(pc);
      for (size_t w : far_ends) {
        bool open = false;
        for (size_t n = ring_first_[w]; n < ring_first_[w + 1] && !open; ++n) {
          const size_t x = ring_neighbours_[n];
          if (!usable(x)) continue;
          bool cut = false;
          for (const Corners& o : kept_corners)
            for (size_t f = 0; f < 3 && !cut; ++f)
              if (crossing(o[f], o[(f + 1) % 3], coords_[w], coords_[x])) cut = true;
          if (!cut) open = true;
        }
        if (!open) clear = false;
      }
      kept_corners.pop_back();
      staying_cells->visit(box_of_corners(pc), 0.0, [&](size_t j) {
        if (clear && interiors_overlap(pc, corners(staying[j]))) clear = false;
      });
      for (const Corners& o : kept_corners)
        if (clear && interiors_overlap(pc, o)) clear = false;
      if (!clear) {
        far_ends.resize(far_before);
        continue;
      }
      kept.emplace_back(k, piece);
      kept_corners.push_back(pc);
      covered.insert(crossings.begin(), crossings.end());
    }
  }
  return kept;
}

// The rings' sides between the vertices (numbered in `number_of`, each
// standing for the point `point_of` gives), added to `segments` (ascending,
// each once) so that a remake keeps them as
// edges and so the triangles that stand on them, however thin: the sides
// on the outline of the boundaries' ground, not those within another
// boundary. Of sides that cross, only the first is held (a side crossing a
// staying triangle's side is left free): held both, their crossing would
// take a vertex that no survey point gives.
void OverlapRepair::add_ring_sides(const std::vector<Vec2>& vertices, const std::vector<size_t>& point_of,
                                   const PositionNumbers& number_of, std::vector<VertexPair>& segments) {
  std::vector<VertexPair> ring;
  for (size_t n = 0; n < point_of.size(); ++n) {
    const size_t i = point_of[n];
    for (size_t k = ring_first_[i]; k < ring_first_[i + 1]; ++k) {
      const Vec2& q = coords_[ring_neighbours_[k]];
      const auto m = number_of.find({q.x, q.y});
      const int a = static_cast<int>(n);
      if (m != number_of.end() && m->second != a) ring.push_back({std::min(a, m->second), std::max(a, m->second)});
    }
  }
  std::sort(ring.begin(), ring.end());
  ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
  if (ring.empty()) return;
  const std::vector<Vec2>& at = vertices;
  std::vector<VertexPair> all = segments;
  const size_t held = all.size();
  for (const VertexPair& r : ring) {
    if (std::binary_search(segments.begin(), segments.end(), r)) continue;
    // A side within another boundary's ground is no edge of the surface:
    // just off its middle, on one hand or the other, lies no boundary.
    const Vec2& a = at[static_cast<size_t>(r.first)];
    const Vec2& b = at[static_cast<size_t>(r.second)];
    const Vec2 middle{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    const Vec2 off{-(b.y - a.y) * kSideProbe, (b.x - a.x) * kSideProbe};
    if (outside_every_boundary({middle.x + off.x, middle.y + off.y}) ||
        outside_every_boundary({middle.x - off.x, middle.y - off.y}))
      all.push_back(r);
  }
  std::vector<Box> boxes(all.size());
  for (size_t k = 0; k < all.size(); ++k) {
    boxes[k].add(at[static_cast<size_t>(all[k].first)]);
    boxes[k].add(at[static_cast<size_t>(all[k].second)]);
  }
  const TriangleCells cells(boxes, std::vector<char>(all.size(), 1));
  const auto cross = [&](const VertexPair& s, const VertexPair& t) {
    const Vec2 &a = at[static_cast<size_t>(s.first)], &b = at[static_cast<size_t>(s.second)];
    const Vec2 &c = at[static_cast<size_t>(t.first)], &d = at[static_cast<size_t>(t.second)];
    return orientation(a, b, c) * orientation(a, b, d) < 0 && orientation(c, d, a) * orientation(c, d, b) < 0;
  };
  // In their order, each side held unless it crosses one held already: of
  // two sides that cross, one stays held.
  std::vector<char> holding(all.size(), 0);
  std::fill(holding.begin(), holding.begin() + static_cast<std::ptrdiff_t>(held), 1);
  for (size_t k = held; k < all.size(); ++k) {
    bool free = false;
    cells.visit(boxes[k], 0.0, [&](size_t other) {
      if (!free && holding[other] && cross(all[k], all[other])) free = true;
    });
    if (free) continue;
    holding[k] = 1;
    segments.push_back(all[k]);
  }
  std::sort(segments.begin(), segments.end());
}

// Whether the point lies outside every boundary, on none's outline.
bool OverlapRepair::outside_every_boundary(const Vec2& p) {
  thread_local std::vector<size_t> near;
  Box at;
  at.add(p);
  boundary_cells_->collect(at, 0.0, near);
  for (size_t k : near) boundary_at(k);  // each made before the lock below
  const std::lock_guard<std::mutex> lock(boundary_mutex_);
  const GeosScope::Geom point = geos_.hold(GEOSGeom_createPointFromXY_r(geos_.h(), p.x, p.y));
  if (!point) return false;
  for (size_t k : near) {
    const Boundary& b = boundaries_[k];
    if (b.prepared && GEOSPreparedIntersects_r(geos_.h(), b.prepared, point.get()) != 0) return false;
  }
  return true;
}

// Refills the region and keeps the refill where it is sound, else remakes
// it, reading the TIN as the regions applied so far left it and changing
// nothing. What escapes is handed back in `error`.
OverlapRepair::Settled OverlapRepair::settle_region(size_t ri, Scratch& scratch, const GeosScope& geos) {
  Settled out;
  try {
    if (refill_errors_[ri]) std::rethrow_exception(refill_errors_[ri]);
    Region& r = regions_[ri];
    const std::vector<IndexTriple>& removed = removed_by_region_[ri];
    Box grown = r.box;
    grown.min_x -= r.growth;
    grown.min_y -= r.growth;
    grown.max_x += r.growth;
    grown.max_y += r.growth;
    // What it reads: whether the refill's triangles are in the TIN already
    // (a refill of every point offers only triangles in the region), and
    // the triangles near the boxes below.
    out.reads.add_box(grown);
    if (refilled_[ri]) {
      const LocalRefill& local = local_refills_[ri];
      const std::vector<size_t>& points = region_points_[ri];
      for (size_t n = 0; n < local.simplices.size(); ++n)
        if (local.inside[n])
          for (int k : local.simplices[n]) out.reads.add(coords_[points[static_cast<size_t>(k)]]);
      refill(r, points, local, geos, out);
    }
    if (removed.empty() && out.triangles.empty()) return out;
    // The TIN near the region: the triangles whose boxes meet the region's
    // or one of its removed or refilled triangles'.
    std::vector<Box> boxes{grown};
    for (const IndexTriple& t : removed)
      if (finite(t)) boxes.push_back(box_of_triple(t));
    for (const IndexTriple& t : out.triangles)
      if (finite(t)) boxes.push_back(box_of_triple(t));
    for (const Box& box : boxes) out.reads.add_box(box);
    const std::vector<Near> near = near_triangles(boxes, scratch);
    if (!refill_is_sound(out.triangles, removed, near, region_points_[ri])) {
      // A refill that cannot be made sound gives way to none at all, and
      // either way the old triangles keep the ground the result leaves
      // where they lie over nothing of it.
      const auto remake = [&](Settled out, bool at_crossings) {
        if (!make_sound(removed, near, region_points_[ri], at_crossings, out)) out.triangles.clear();
        const std::vector<Near> taken_near = out.dropped;
        Settled old_first = out;
        keep_old_ground(ri, near, out);
        // Where two rings cross, a remake may hold one survey's side and
        // leave the other's thin triangles bare beyond it, or a corner of a
        // triangle taken out a corner of nothing. The old triangles
        // themselves, each kept where it lies over nothing kept before it
        // (in the TIN's order: after a merge the open project's first; or
        // the other way round) and split at the points they hold, may do
        // better: the one of the three that leaves fewer corners alone, then
        // less ground bare, wins. Each way of keeping the old triangles
        // costs as much again as the remake, and over a large region (where
        // the crossings are a small part of it) it leaves more bare, so only
        // smaller regions try them. Only they, and a remake that kept
        // triangles at crossings (for the points left beside them), need
        // the remake's leftover.
        std::vector<Vec2> alone_at;
        const bool may_try = out.remade && removed.size() <= kOldFirstMostRemoved;
        Leftover left =
            may_try || !out.at_crossings.empty() ? leftover(ri, near, taken_near, out, &alone_at) : Leftover{};
        if (may_try && (left.alone > 0 || left.bare > kMinOverlapArea)) {
          old_first.triangles = old_first.at_crossings;
          Settled newest_first = old_first;
          keep_old_ground(ri, near, old_first);
          keep_old_ground(ri, near, newest_first, true);
          std::vector<Vec2> alone2, alone3;
          const Leftover l2 = leftover(ri, near, taken_near, old_first, &alone2),
                         l3 = leftover(ri, near, taken_near, newest_first, &alone3);
          // Whichever is taken, what all three read decides whether it is
          // settled again.
          Box reads = out.reads;
          reads.add_box(old_first.reads);
          reads.add_box(newest_first.reads);
          if (l3 < l2 && l3 < left) {
            out = std::move(newest_first);
            left = l3;
            alone_at = std::move(alone3);
          } else if (l2 < left) {
            out = std::move(old_first);
            left = l2;
            alone_at = std::move(alone2);
          }
          out.reads = reads;
        }
        return std::make_pair(std::move(out), std::move(alone_at));
      };
      // The triangles kept at ring crossings may leave a point in a ring
      // beside them a corner of nothing; then the remake without them is
      // taken where it leaves fewer such points. Like the old triangles'
      // alternatives, this is for smaller regions: over a large one the
      // leftover it needs costs more than the whole remake.
      auto [made, alone] = remake(out, removed.size() <= kOldFirstMostRemoved);
      std::vector<Box> kept_boxes;
      for (const IndexTriple& t : made.at_crossings) {
        kept_boxes.push_back(box_of_triple(t));
        Box& box = kept_boxes.back();
        const double size = std::max(box.max_x - box.min_x, box.max_y - box.min_y);
        box.add({box.min_x - size, box.min_y - size});
        box.add({box.max_x + size, box.max_y + size});
      }
      const auto beside_kept = [&](const std::vector<Vec2>& points) {
        size_t count = 0;
        for (const Vec2& p : points)
          if (std::any_of(kept_boxes.begin(), kept_boxes.end(), [&](const Box& b) { return b.contains(p, 0.0); }) &&
              !outside_every_boundary(p))
            ++count;
        return count;
      };
      const size_t beside = beside_kept(alone);
      if (beside > 0) {
        auto [plain, plain_alone] = remake(out, false);
        made.reads.add_box(plain.reads);
        if (beside_kept(plain_alone) < beside) {
          plain.reads = made.reads;
          made = std::move(plain);
        }
      }
      out = std::move(made);
    }
    out.stored.reserve(out.triangles.size());
    out.boxes.reserve(out.triangles.size());
    for (const IndexTriple& t : out.triangles) {
      // A refilled triangle by the first position of each point's object,
      // as `indices_of` reads it back.
      out.stored.push_back(
          out.remade ? t : IndexTriple{first_position_[t[0]], first_position_[t[1]], first_position_[t[2]]});
      out.boxes.push_back(finite(out.stored.back()) ? box_of_triple(out.stored.back()) : Box{});
    }
  } catch (...) {
    out.error = std::current_exception();
  }
  return out;
}

// The sides of one triangle only, by their ends (the lower first),
// ascending.
std::vector<std::pair<size_t, size_t>> single_sides(const std::vector<IndexTriple>& triangles) {
  std::vector<std::pair<size_t, size_t>> sides;
  sides.reserve(3 * triangles.size());
  for (const IndexTriple& t : triangles)
    for (size_t e = 0; e < 3; ++e) sides.push_back(std::minmax(t[e], t[(e + 1) % 3]));
  std::sort(sides.begin(), sides.end());
  size_t kept = 0;
  for (size_t i = 0; i < sides.size();) {
    size_t j = i + 1;
    while (j < sides.size() && sides[j] == sides[i]) ++j;
    if (j == i + 1) sides[kept++] = sides[i];
    i = j;
  }
  sides.resize(kept);
  return sides;
}

// Keeps the ground the region's triangles taken out covered where the
// result leaves it bare. Of those and of the triangles near that the remake
// took out, each that lies over no triangle of the result (nor over one kept
// so before it) stays: nothing of the result covers any of its ground. One
// that holds points of the region off its corners cannot stay as it is; it
// is split at those points and each piece that lies over nothing comes in.
void OverlapRepair::keep_old_ground(size_t ri, const std::vector<Near>& near, Settled& out, bool newest_first) {
  const std::vector<IndexTriple>& removed = removed_by_region_[ri];
  const std::vector<size_t>& removed_at = removed_at_by_region_[ri];
  enum class Kind { result, near, removed, dropped, piece };
  struct Item {
    IndexTriple t;
    Kind kind;
    size_t ref;  // in `near`, `removed` or `out.dropped`
    bool alive;
  };
  std::vector<std::pair<size_t, size_t>> dropped_keys;
  dropped_keys.reserve(out.dropped.size());
  for (const Near& n : out.dropped) dropped_keys.emplace_back(n.original, n.added);
  std::sort(dropped_keys.begin(), dropped_keys.end());
  const auto was_dropped = [&](const Near& n) {
    return std::binary_search(dropped_keys.begin(), dropped_keys.end(), std::make_pair(n.original, n.added));
  };
  std::vector<Item> items;
  items.reserve(out.triangles.size() + near.size() + removed.size() + out.dropped.size());
  for (const IndexTriple& t : out.triangles)
    if (finite(t)) items.push_back({t, Kind::result, kNoIndex, true});
  for (size_t n = 0; n < near.size(); ++n)
    if (!was_dropped(near[n])) items.push_back({near[n].t, Kind::near, n, true});
  for (size_t k = 0; k < removed.size(); ++k) {
    const size_t n = newest_first ? removed.size() - 1 - k : k;
    if (finite(removed[n])) items.push_back({removed[n], Kind::removed, n, false});
  }
  for (size_t n = 0; n < out.dropped.size(); ++n) items.push_back({out.dropped[n].t, Kind::dropped, n, false});

  // Most ground taken out is covered again: only the candidates whose
  // ground the result leaves partly bare are looked at further. Those alive
  // lie over no other, so the ground they cover of a triangle is the sum of
  // what each shares with it.
  std::vector<char> relevant(items.size(), 0);
  std::vector<Corners> cover;
  const auto bare_ground = [&](const TriangleCells& cells, size_t k) {
    const Corners c = corners(items[k].t);
    double covered = 0.0;
    cover.clear();
    cells.visit(box_of_corners(c), 0.0, [&](size_t j) {
      if (j >= items.size() || !items[j].alive) return;
      cover.push_back(corners(items[j].t));
      covered += shared_area(c, cover.back());
    });
    const double area = std::fabs(twice_area(c[0], c[1], c[2])) / 2.0;
    constexpr double kBare = kMinOverlapArea * 1e-3;
    if (area - covered > kBare) return true;
    // More than all of it covered: those near lie over each other (the two
    // surveys' triangles round the region), so the bare rest is clipped.
    return covered > area + kBare && uncovered_area(c, cover) > kBare;
  };
  {
    std::vector<IndexTriple> triples;
    triples.reserve(items.size());
    for (const Item& item : items) triples.push_back(item.t);
    const TriangleCells cells(triples, coords_);
    // So are those with a corner that is a corner of nothing alive.
    std::unordered_map<size_t, char> cornered;
    for (const Item& item : items)
      if (item.alive)
        for (size_t i : item.t) cornered[i] = 1;
    bool any = false;
    for (size_t k = 0; k < items.size(); ++k) {
      if (items[k].alive) continue;
      const IndexTriple& t = items[k].t;
      if (!cornered.count(t[0]) || !cornered.count(t[1]) || !cornered.count(t[2]) || bare_ground(cells, k)) {
        relevant[k] = 1;
        any = true;
      }
    }
    if (!any) return;
  }

  // The points of the region each candidate holds off its corners.
  std::vector<std::vector<size_t>> held(items.size());
  {
    std::vector<IndexTriple> triples;
    triples.reserve(items.size());
    for (size_t k = 0; k < items.size(); ++k)
      triples.push_back(relevant[k] ? items[k].t : IndexTriple{kNoIndex, kNoIndex, kNoIndex});
    const TriangleCells cells(triples, coords_);
    for (size_t i : region_points_[ri]) {
      const Vec2& p = coords_[i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      Box at;
      at.add(p);
      cells.visit(at, 0.0, [&](size_t k) {
        if (holds_off_corner(corners(items[k].t), p)) held[k].push_back(i);
      });
    }
  }
  // A candidate that holds points is split at them, one after another:
  // a point inside a piece makes three of it, one on its side two. The
  // point splits the first piece in the order they were made (of those not
  // split yet) that holds it; the pieces come in that order.
  const size_t candidates = items.size();
  SplitTree split;
  for (size_t k = 0; k < candidates; ++k) {
    if (held[k].empty()) continue;
    split.reset(items[k].t);
    for (size_t i : held[k]) split.split_at(i, coords_);
    split.each_piece([&](const IndexTriple& piece) { items.push_back({piece, Kind::piece, kNoIndex, false}); });
  }
  held.resize(items.size());
  relevant.resize(items.size(), 1);

  std::vector<IndexTriple> triples;
  triples.reserve(items.size());
  for (const Item& item : items) triples.push_back(item.t);
  const TriangleCells cells(triples, coords_);
  // The alive triangles over a candidate, or none when it is alive or flat.
  const auto over = [&](size_t k) {
    std::vector<size_t> found;
    const Corners c = corners(items[k].t);
    if (orientation(c[0], c[1], c[2]) == 0) return found;
    cells.visit(box_of_corners(c), 0.0, [&](size_t j) {
      if (items[j].alive && interiors_overlap(c, corners(items[j].t))) found.push_back(j);
    });
    return found;
  };
  const auto bring_back = [&]() {
    for (size_t k = 0; k < items.size(); ++k) {
      Item& item = items[k];
      if (item.alive || !relevant[k] || !held[k].empty() || item.kind == Kind::result || item.kind == Kind::near)
        continue;
      const Corners c = corners(item.t);
      if (orientation(c[0], c[1], c[2]) != 0 && over(k).empty()) item.alive = true;
    }
  };
  bring_back();
  // A point of the region that was a corner of a triangle taken out (or is
  // one of a piece of such a triangle split at it) must stay a corner:
  // where nothing alive has it, that triangle or piece comes back
  // and the triangles over that one go, unless one is kept by a locked edge
  // or its going leaves a point of its own a corner of nothing; their
  // ground is filled below.
  {
    std::unordered_map<size_t, size_t> cornered;
    for (const Item& item : items)
      if (item.alive)
        for (size_t i : item.t) ++cornered[i];
    std::unordered_map<size_t, char> inside_ring;  // of the points asked
    for (size_t k = 0; k < items.size(); ++k) {
      const Item& item = items[k];
      if (item.alive || !relevant[k] || !held[k].empty() ||
          (item.kind != Kind::removed && item.kind != Kind::dropped && item.kind != Kind::piece))
        continue;
      if (cornered[item.t[0]] && cornered[item.t[1]] && cornered[item.t[2]]) continue;
      bool keep = false;
      for (size_t i : item.t) {
        if (cornered[i]) continue;
        const auto [at, fresh] = inside_ring.try_emplace(i, 0);
        if (fresh) at->second = outside_every_boundary(coords_[i]) ? 0 : 1;
        if (at->second) keep = true;
      }
      if (!keep) continue;
      const std::vector<size_t> found = over(k);
      bool free = !found.empty();
      std::unordered_map<size_t, size_t> left;
      for (size_t j : found) {
        if (items[j].kind == Kind::near && near[items[j].ref].locked) free = false;
        // Nor does one kept at a ring crossing: nothing else covers the
        // ground there.
        if (items[j].kind == Kind::result &&
            std::find(out.at_crossings.begin(), out.at_crossings.end(), items[j].t) != out.at_crossings.end())
          free = false;
        for (size_t i : items[j].t) ++left[i];
      }
      for (const auto& [i, uses] : left)
        if (uses >= cornered[i] && std::find(item.t.begin(), item.t.end(), i) == item.t.end()) free = false;
      if (!free) continue;
      for (size_t j : found) {
        items[j].alive = false;
        for (size_t i : items[j].t) --cornered[i];
        // The ground it covered may now be bare.
        cells.visit(box_of_triple(items[j].t), 0.0, [&](size_t n) { relevant[n] = 1; });
      }
      items[k].alive = true;
      for (size_t i : item.t) ++cornered[i];
    }
  }
  bring_back();
  // Ground still bare between triangles that stay: where two sides that
  // border it meet at a point, the triangle across them lies in the ground
  // taken out (or other ground the TIN covered before that a region before
  // took out), over nothing and holding no point, it fills that gap.
  std::vector<size_t> bare;
  for (size_t k = 0; k < candidates; ++k) {
    if (items[k].alive || !relevant[k] || items[k].kind == Kind::result) continue;
    // Ground the repair made itself (a refilled triangle gone) need not stay.
    if (items[k].kind == Kind::near && near[items[k].ref].original == kNoIndex) continue;
    if (bare_ground(cells, k)) bare.push_back(k);
  }
  if (!bare.empty()) {
    // What lies near the bare ground: only there are gaps filled.
    std::vector<char> met(items.size(), 0);
    std::vector<IndexTriple> local;
    std::vector<Box> gap_boxes;
    for (size_t k : bare) {
      // The bare triangle's box grown by its size: a gap's sides may end
      // beyond it.
      Box box = box_of_triple(items[k].t);
      const double grow = std::max(box.max_x - box.min_x, box.max_y - box.min_y);
      box.add({box.min_x - grow, box.min_y - grow});
      box.add({box.max_x + grow, box.max_y + grow});
      gap_boxes.push_back(box);
      cells.visit(gap_boxes.back(), 0.0, [&](size_t j) {
        if (!met[j] && items[j].alive) local.push_back(items[j].t);
        met[j] = 1;
      });
    }
    const TriangleCells gap_cells(gap_boxes, std::vector<char>(gap_boxes.size(), 1));
    const auto in_gap = [&](const Vec2& p) {
      Box at;
      at.add(p);
      bool in = false;
      gap_cells.visit(at, 0.0, [&](size_t j) { in = in || gap_boxes[j].contains(p, 0.0); });
      return in;
    };
    std::vector<Box> point_boxes;
    for (size_t i : region_points_[ri]) {
      point_boxes.emplace_back();
      point_boxes.back().add(coords_[i]);
    }
    const TriangleCells point_cells(point_boxes, std::vector<char>(point_boxes.size(), 1));
    const size_t made_before = items.size();  // the gaps filled follow
    // The gaps filled, by cells of about the size of the triangles near.
    GrowingCells fills(cells.cell_size());
    std::vector<GrowingCells::Key> fill_keys, added_keys;
    std::vector<size_t> before_near, near_original, near_added;
    for (const Near& n : near) {
      if (n.original != kNoIndex) near_original.push_back(n.original);
      if (n.added != kNoIndex) near_added.push_back(n.added);
    }
    std::sort(near_original.begin(), near_original.end());
    std::sort(near_added.begin(), near_added.end());
    for (size_t round = 0; round < kGapRounds; ++round) {
      std::map<size_t, std::vector<size_t>> open_at;
      for (const auto& side : single_sides(local))
        if (in_gap(coords_[side.first]) || in_gap(coords_[side.second])) {
          open_at[side.first].push_back(side.second);
          open_at[side.second].push_back(side.first);
        }
      size_t added = 0;
      for (const auto& [v, ends] : open_at)
        for (size_t a = 0, last = std::min(ends.size(), kMostOpenAtAPoint); a < last; ++a)
          for (size_t b = a + 1; b < last; ++b) {
            const IndexTriple t{ends[a], v, ends[b]};
            const Corners c = corners(t);
            if (orientation(c[0], c[1], c[2]) == 0 || !sides_within_limit(t)) continue;
            bool clear = true;
            const Box box = box_of_corners(c);
            cover.clear();
            cells.visit(box, 0.0, [&](size_t j) {
              if (j >= made_before) return;
              if (items[j].kind != Kind::result) cover.push_back(corners(items[j].t));
              if (clear && items[j].alive && interiors_overlap(c, corners(items[j].t))) clear = false;
            });
            fill_keys.clear();
            fills.cells_of(box, 0.0, fill_keys);
            fills.visit_cells_unmarked(fill_keys, [&](size_t j) {
              if (clear && interiors_overlap(c, corners(items[j].t))) clear = false;
            });
            point_cells.visit(box, 0.0, [&](size_t j) {
              if (clear && holds_off_corner(c, coords_[region_points_[ri][j]])) clear = false;
            });
            if (!clear) continue;
            // Within the ground taken out.
            const double perimeter = perimeter_of(c);
            if (!(uncovered_area(c, cover) <= 1e-6 * perimeter)) {
              // Or with ground the TIN covered before that a region before
              // this one took out: the triangle that held it is no longer
              // near. The fill then reaches beyond the triangles near and
              // must lie over none of the TIN there either.
              out.reads.add_box(box);
              bool more = false;
              original_cells_->collect(box, 0.0, before_near);
              for (size_t j : before_near) {
                const IndexTriple& o = (*indexed_)[j];
                if (!finite(o)) continue;
                const bool standing = state_[j] == kKept || state_[j] == kKeptByLockedEdge;
                if (standing && !std::binary_search(near_original.begin(), near_original.end(), j) &&
                    interiors_overlap(c, corners(o)))
                  clear = false;
                if ((owner_[j] != kNoIndex && owner_[j] < ri) || state_[j] == kDropped) {
                  cover.push_back(corners(o));
                  more = true;
                }
              }
              if (!clear || !more) continue;
              added_keys.clear();
              added_cells_->cells_of(box, 0.0, added_keys);
              added_cells_->visit_cells_unmarked(added_keys, [&](size_t j) {
                if (clear && added_alive_[j] && !std::binary_search(near_added.begin(), near_added.end(), j) &&
                    finite(added_triples_[j]) && interiors_overlap(c, corners(added_triples_[j])))
                  clear = false;
              });
              if (!clear || !(uncovered_area(c, cover) <= 1e-6 * perimeter)) continue;
            }
            local.push_back(t);
            fills.insert(items.size(), box);
            items.push_back({t, Kind::piece, kNoIndex, true});
            ++added;
          }
      if (added == 0) break;
    }
  }
  std::vector<Near> still_dropped;
  out.triangles.clear();
  for (const Item& item : items) {
    if (item.kind == Kind::result && item.alive) out.triangles.push_back(item.t);
    if (item.kind == Kind::near && !item.alive) still_dropped.push_back(near[item.ref]);
    if (item.kind == Kind::removed && item.alive) out.restored.push_back(removed_at[item.ref]);
    if (item.kind == Kind::dropped && !item.alive) still_dropped.push_back(out.dropped[item.ref]);
    if (item.kind == Kind::piece && item.alive) out.triangles.push_back(item.t);
  }
  out.dropped = std::move(still_dropped);
}

// The corners of the triangles taken out (those of the region and those
// near that the remake took out, `taken_near`) that no triangle of `out`,
// kept or near has for a corner, and the ground the region's triangles taken out
// and the triangles near that the remake took out (`taken_near`) covered
// that `out` leaves bare: each of those less what the result, the
// triangles staying and those of them before it cover, so ground they
// shared counts once.
OverlapRepair::Leftover OverlapRepair::leftover(size_t ri, const std::vector<Near>& near,
                                                const std::vector<Near>& taken_near, const Settled& out,
                                                std::vector<Vec2>* alone_at) const {
  const std::vector<IndexTriple>& removed = removed_by_region_[ri];
  const std::vector<size_t>& removed_at = removed_at_by_region_[ri];
  std::vector<std::pair<size_t, size_t>> gone;
  gone.reserve(out.dropped.size());
  for (const Near& n : out.dropped) gone.emplace_back(n.original, n.added);
  std::sort(gone.begin(), gone.end());
  std::vector<size_t> restored = out.restored;
  std::sort(restored.begin(), restored.end());
  std::vector<IndexTriple> after;
  after.reserve(out.triangles.size() + near.size() + restored.size());
  for (const IndexTriple& t : out.triangles)
    if (finite(t)) after.push_back(t);
  for (const Near& n : near)
    if (finite(n.t) && !std::binary_search(gone.begin(), gone.end(), std::make_pair(n.original, n.added)))
      after.push_back(n.t);
  std::vector<IndexTriple> before;
  before.reserve(removed.size() + taken_near.size());
  for (size_t n = 0; n < removed.size(); ++n) {
    if (!finite(removed[n])) continue;
    if (std::binary_search(restored.begin(), restored.end(), removed_at[n]))
      after.push_back(removed[n]);
    else
      before.push_back(removed[n]);
  }
  for (const Near& n : taken_near)
    if (finite(n.t) && std::binary_search(gone.begin(), gone.end(), std::make_pair(n.original, n.added)))
      before.push_back(n.t);
  const size_t staying = after.size();
  Leftover left;
  {
    // By position: another point standing there may be the corner.
    using Position = std::pair<double, double>;
    std::vector<Position> cornered, were;
    cornered.reserve(3 * after.size());
    for (const IndexTriple& t : after)
      for (size_t i : t) cornered.emplace_back(coords_[i].x, coords_[i].y);
    for (const IndexTriple& t : before)
      for (size_t i : t) were.emplace_back(coords_[i].x, coords_[i].y);
    std::sort(cornered.begin(), cornered.end());
    std::sort(were.begin(), were.end());
    were.erase(std::unique(were.begin(), were.end()), were.end());
    for (const Position& p : were)
      if (!std::binary_search(cornered.begin(), cornered.end(), p)) {
        ++left.alone;
        if (alone_at) alone_at->push_back({p.first, p.second});
      }
  }
  after.insert(after.end(), before.begin(), before.end());
  const TriangleCells cells(after, coords_);
  std::vector<Corners> cover;
  constexpr double kBare = kMinOverlapArea * 1e-3;
  for (size_t k = 0; k < before.size(); ++k) {
    const Corners c = corners(before[k]);
    // Most are covered once over by what stays: the shared areas settle
    // those; the rest are clipped.
    double covered = 0.0;
    cover.clear();
    cells.visit(box_of_corners(c), 0.0, [&](size_t j) {
      if (j >= staying + k) return;
      cover.push_back(corners(after[j]));
      if (j < staying) covered += shared_area(c, cover.back());
    });
    const double area = std::fabs(twice_area(c[0], c[1], c[2])) / 2.0;
    if (std::fabs(area - covered) <= kBare) continue;
    left.bare += uncovered_area(c, cover);
  }
  return left;
}

// Applies what settling the region made: the triangles near it taken out,
// its own added after those of the regions applied before. Returns where
// it wrote, or that it wrote a triangle every query reads.
OverlapRepair::Written OverlapRepair::apply_settled(size_t ri, const Settled& settled) {
  Written written;
  const auto wrote = [&](const Box& box, bool wide) {
    if (wide) {
      written.everywhere = true;
      return;
    }
    written.box.add_box(box);
  };
  for (const Near& n : settled.dropped) {
    ++also_removed_;
    present_.erase(sorted(n.t));
    const Box box = box_of_triple(n.t);
    if (n.original != kNoIndex) {
      state_[n.original] = kDropped;
      wrote(box, original_cells_->offered_to_all(n.original));
    } else {
      added_alive_[n.added] = 0;
      wrote(box, added_cells_->wide(box));
    }
  }
  for (size_t k : settled.restored) {
    ++restored_;
    state_[k] = kKept;
    const IndexTriple& t = (*indexed_)[k];
    present_.insert(sorted(t));
    wrote(box_of_triple(t), original_cells_->offered_to_all(k));
  }
  if (settled.remade) {
    ++remade_regions_;
    refilled_before_remake_ += settled.refill_count;
    remade_ += settled.triangles.size();
  }
  region_first_[ri] = added_triples_.size();
  region_added_[ri] = settled.triangles.size();
  for (size_t n = 0; n < settled.triangles.size(); ++n) {
    const size_t k = added_triples_.size();
    const Box& box = settled.boxes[n];
    added_triples_.push_back(settled.stored[n]);
    added_alive_.push_back(1);
    added_region_.push_back(ri);
    present_.insert(sorted(settled.triangles[n]));
    added_cells_->insert(k, box);
    wrote(box, added_cells_->wide(box));
  }
  return written;
}

// Where the regions' work leaves a gap in ground the TIN covered before (a
// hole all round or a bay between triangles, each region having settled
// only what it saw), a triangle on two sides of the gap that meet at a
// survey point closes it: one over no triangle of the TIN, holding no
// survey point, within the ground covered before and within a boundary.
// The gaps are closed ear by ear, round by round. Returns the triangles
// that close them, in the order they were found.
std::vector<IndexTriple> OverlapRepair::fill_holes_left(const PointStrips& strips) {
  std::vector<IndexTriple> fills;
  const std::vector<IndexTriple>& indexed = *indexed_;
  const auto standing = [&](size_t k) { return state_[k] == kKept || state_[k] == kKeptByLockedEdge; };
  // The points the repair touched: corners of what it took out or added.
  std::vector<char> touched(coords_.size(), 0);
  const auto touch = [&](const IndexTriple& t) {
    if (!finite(t)) return;
    for (size_t i : t) touched[i] = 1;
  };
  for (size_t k = 0; k < indexed.size(); ++k)
    if (owner_[k] != kNoIndex || state_[k] == kDropped) touch(indexed[k]);
  for (size_t k = 0; k < added_triples_.size(); ++k)
    if (added_alive_[k]) touch(added_triples_[k]);
  // The open sides: those of one triangle only among the triangles at a
  // touched point, of the sides at one (both triangles on such a side use
  // that point, so a side met once is open).
  std::vector<IndexTriple> local;
  const auto near_change = [&](const IndexTriple& t) {
    if (finite(t) && (touched[t[0]] || touched[t[1]] || touched[t[2]])) local.push_back(t);
  };
  for (size_t k = 0; k < indexed.size(); ++k)
    if (standing(k)) near_change(indexed[k]);
  for (size_t k = 0; k < added_triples_.size(); ++k)
    if (added_alive_[k]) near_change(added_triples_[k]);
  std::set<std::pair<size_t, size_t>> open;
  for (const auto& side : single_sides(local))
    if (side.first != side.second && (touched[side.first] || touched[side.second])) open.insert(side);
  if (open.empty()) return fills;
  GrowingCells filled(added_cells_->cell_size());
  std::vector<size_t> near;
  std::vector<GrowingCells::Key> keys;
  std::vector<Corners> cover;
  // Closes the gap between the open sides p-v and v-q with the triangle
  // p, v, q where it is sound; false where it is not.
  const auto close = [&](size_t p, size_t v, size_t q) {
    const IndexTriple t{p, v, q};
    if (!finite(t) || p == q || !sides_within_limit(t)) return false;
    const Corners c = corners(t);
    if (orientation(c[0], c[1], c[2]) == 0) return false;
    // With its middle in ground covered before, first: a gap in the TIN's
    // outline where nothing was ends here without a look at the whole box.
    {
      const Vec2 middle{(c[0].x + c[1].x + c[2].x) / 3.0, (c[0].y + c[1].y + c[2].y) / 3.0};
      Box at;
      at.add(middle);
      bool covered = false;
      original_cells_->visit(at, 0.0, [&](size_t j) {
        if (!covered && finite(indexed[j]) && holds_closed(corners(indexed[j]), middle)) covered = true;
      });
      if (!covered) return false;
    }
    const Box box = box_of_corners(c);
    bool clear = true;
    original_cells_->collect(box, 0.0, near);
    cover.clear();
    for (size_t j : near) {
      if (!finite(indexed[j])) continue;
      const Corners o = corners(indexed[j]);
      cover.push_back(o);
      if (clear && standing(j) && interiors_overlap(c, o)) clear = false;
    }
    if (!clear) return false;
    keys.clear();
    added_cells_->cells_of(box, 0.0, keys);
    added_cells_->visit_cells_unmarked(keys, [&](size_t j) {
      if (clear && added_alive_[j] && finite(added_triples_[j]) && interiors_overlap(c, corners(added_triples_[j])))
        clear = false;
    });
    keys.clear();
    filled.cells_of(box, 0.0, keys);
    filled.visit_cells_unmarked(keys, [&](size_t j) {
      if (clear && interiors_overlap(c, corners(fills[j]))) clear = false;
    });
    if (!clear) return false;
    strips.each_near(box, 0.0, [&](size_t, const Vec2& at) {
      if (clear && holds_off_corner(c, at)) clear = false;
    });
    if (!clear) return false;
    const double perimeter = perimeter_of(c);
    if (!(uncovered_area(c, cover) <= 1e-6 * perimeter)) return false;
    if (any_boundary_ && !(area_outside_boundaries(t) <= 1e-6 * perimeter)) return false;
    filled.insert(fills.size(), box);
    fills.push_back(t);
    // Each side of the triangle now has one triangle more.
    open.erase(std::minmax(p, v));
    open.erase(std::minmax(v, q));
    if (!open.erase(std::minmax(p, q))) open.insert(std::minmax(p, q));
    return true;
  };
  for (size_t round = 0; round < kFillRounds; ++round) {
    std::vector<std::pair<size_t, size_t>> ends;  // (point, the other end of an open side there)
    ends.reserve(2 * open.size());
    for (const auto& [u, v] : open) {
      ends.emplace_back(u, v);
      ends.emplace_back(v, u);
    }
    std::sort(ends.begin(), ends.end());
    size_t added = 0;
    for (size_t n = 0; n < ends.size();) {
      size_t m = n;
      while (m < ends.size() && ends[m].first == ends[n].first) ++m;
      const size_t v = ends[n].first, last = std::min(m, n + kMostOpenAtAPoint);
      for (size_t a = n; a < last; ++a)
        for (size_t b = a + 1; b < last; ++b) {
          const size_t p = ends[a].second, q = ends[b].second;
          // Both sides still open: an ear closed before may have shut one.
          if (open.count(std::minmax(p, v)) && open.count(std::minmax(q, v)) && close(p, v, q)) ++added;
        }
      n = m;
    }
    if (added == 0) break;
  }
  return fills;
}

// A region's own triangulation and which of its triangles lie in it: it
// depends on the region alone, so it is made ahead, side by side with other
// work. What escapes is kept for the region's turn.
void OverlapRepair::make_refill(size_t ri, const GeosScope& geos) {
  try {
    const std::vector<size_t>& region_points = region_points_[ri];
    if (region_points.size() < 3) return;
    std::vector<Vec2> distinct;
    for (size_t i : region_points) {
      if (std::find(distinct.begin(), distinct.end(), coords_[i]) == distinct.end()) distinct.push_back(coords_[i]);
      if (distinct.size() >= 3) break;
    }
    if (distinct.size() < 3) return;
    refilled_[ri] = 1;
    local_refills_[ri] = local_refill(regions_[ri], region_points, geos);
  } catch (...) {
    refill_errors_[ri] = std::current_exception();
  }
}

// Where a region's work mostly reads and writes, known before it runs:
// its grown box and its removed triangles. Its own triangulation may reach
// further; a region that meets another of its level after all is settled
// again.
Box OverlapRepair::footprint(size_t ri) const {
  const Region& r = regions_[ri];
  Box box;
  box.add({r.box.min_x - r.growth, r.box.min_y - r.growth});
  box.add({r.box.max_x + r.growth, r.box.max_y + r.growth});
  for (const IndexTriple& t : removed_by_region_[ri])
    if (finite(t))
      for (size_t i : t) box.add(coords_[i]);
  return box;
}

// Settles every region as if one after another in list order. A region
// reads the TIN near it as the regions before it left it, so regions whose
// footprints lie apart give the same triangles in any order: they are put
// in levels, each region one level above the highest region before it
// whose footprint comes near its own, and each level is settled side by
// side, then applied in list order. A region whose reads a region applied
// before it in the same level wrote after all (a footprint can fall short)
// is settled again before it is applied. A region whose footprint covers a
// large share of the survey has a level of its own.
void OverlapRepair::settle_all(GeosWorkers& workers) {
  const size_t n = regions_.size();
  const ConflictGrid& grid = *conflicts_;
  const double margin = read_margin_;
  // Footprints are drawn with half the reads' margin: a region that comes
  // nearer than that to one before it in its level is settled again.
  const double level_margin = margin / 2.0;
  std::vector<size_t> level(n, 0);
  size_t highest = 0;
  {
    std::vector<size_t> top(grid.size(), 0);  // the highest level of a footprint over each cell
    const size_t alone = std::max<size_t>(1, grid.size() / 4);
    size_t floor = 0;  // every later region lies above this level
    const OverlapSchedule way = schedule.load();
    for (size_t ri = 0; ri < n && way != OverlapSchedule::footprints; ++ri) {
      level[ri] = way == OverlapSchedule::one_level ? 1 : ri + 1;
      highest = std::max(highest, level[ri]);
    }
    for (size_t ri = 0; ri < n && way == OverlapSchedule::footprints; ++ri) {
      const Box f = footprint(ri);
      const size_t span = grid.span(f, level_margin);
      const bool own_level = span == 0 || span > alone;
      size_t l = own_level ? highest : floor;
      if (!own_level) grid.for_each_cell(f, level_margin, [&](size_t c) { l = std::max(l, top[c]); });
      ++l;
      if (own_level)
        floor = l;
      else
        grid.for_each_cell(f, level_margin, [&](size_t c) { top[c] = l; });
      level[ri] = l;
      highest = std::max(highest, l);
    }
  }
  // The regions by level, each level in list order.
  std::vector<size_t> start(highest + 2, 0);
  for (size_t ri = 0; ri < n; ++ri) ++start[level[ri] + 1];
  for (size_t l = 1; l < start.size(); ++l) start[l] += start[l - 1];
  std::vector<size_t> by_level(n);
  {
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t ri = 0; ri < n; ++ri) by_level[fill[level[ri]]++] = ri;
  }

  // The regions' own triangulations are made ahead, in the order the
  // regions are settled, by the threads a level leaves idle.
  std::vector<size_t> place(n);  // of each region in `by_level`
  for (size_t j = 0; j < n; ++j) place[by_level[j]] = j;
  Rounds rounds(workers.size(), n, [&](size_t worker, size_t j) { make_refill(by_level[j], workers.scope(worker)); });
  const auto refill_ready = [&](size_t worker, size_t ri) {
    if (rounds.claim(place[ri])) {
      make_refill(ri, workers.scope(worker));
      rounds.made(place[ri]);
    } else {
      rounds.wait_made(place[ri]);
    }
  };
  std::vector<Scratch> scratch(workers.size());
  std::vector<size_t> written(grid.size(), 0);  // the last level that wrote each cell
  size_t failed = kNoIndex;                     // the first region in list order whose work threw
  std::exception_ptr failure;
  std::vector<Settled> settled;
  for (size_t l = 1; l <= highest; ++l) {
    const size_t first = start[l], count = start[l + 1] - start[l];
    settled.assign(count, Settled{});
    rounds.run(count, [&](size_t worker, size_t k) {
      const size_t ri = by_level[first + k];
      refill_ready(worker, ri);
      if (ri < failed) settled[k] = settle_region(ri, scratch[worker], workers.scope(worker));
    });
    bool everywhere = false, any = false;
    for (size_t k = 0; k < count; ++k) {
      const size_t ri = by_level[first + k];
      if (ri > failed) continue;
      Settled& s = settled[k];
      bool stale = everywhere || (any && !ConflictGrid::finite(s.reads, margin));
      if (!stale) grid.for_each_cell(s.reads, margin, [&](size_t c) { stale = stale || written[c] == l; });
      if (stale) s = settle_region(ri, scratch.front(), workers.scope(0));
      if (s.error) {
        failed = ri;
        failure = s.error;
        continue;
      }
      region_lines_[ri] += s.lines;
      const Written w = apply_settled(ri, s);
      any = true;
      // The box is empty (nothing written) or finite: only finite
      // triangles are near, and a refilled one that is not is wide.
      if (w.everywhere)
        everywhere = true;
      else
        grid.for_each_cell(w.box, 0.0, [&](size_t c) { written[c] = l; });
    }
    for (size_t k = 0; k < count; ++k) local_refills_[by_level[first + k]] = LocalRefill{};
  }
  if (failure) {
    region_lines_.resize(failed + 1);
    std::rethrow_exception(failure);
  }
}

bool OverlapRepair::run() {
  if (entries_.empty() || model_.points.size() < 3) return false;
  prepare_points();

  const std::vector<TinTriangle>& original = model_.tin_triangles;
  std::vector<IndexTriple> indexed;
  large_assign(indexed, original.size(), IndexTriple{kNoIndex, kNoIndex, kNoIndex});
  std::vector<IndexTriple> kept_indices;  // of the kept triangles with three indices
  large_reserve(kept_indices, original.size());
  run_shares(original.size(), share_count(original.size(), kTrianglesForThread, 8),
             [&](size_t, size_t from, size_t to) {
               for (size_t k = from; k < to; ++k) {
                 const TinTriangle& t = original[k];
                 if (t.v[0] && t.v[1] && t.v[2]) indexed[k] = indices_of(t);
               }
             });
  // Each triangle belongs to the first region, in list order, that holds
  // it. A region can hold only triangles whose boxes reach its grown box,
  // so each region asks about the triangles whose boxes meet that (the
  // regions side by side, each answer depending on its region alone), and
  // then each triangle goes to the first region that holds it. The regions
  // are made and tested on a thread beside what the TIN and the points
  // alone give: the TIN's cells, the triangles using each point, the
  // points in strips.
  std::vector<size_t> owner_of;
  large_assign(owner_of, original.size(), kNoIndex);
  GeosWorkers workers(entries_.size());
  GeosJob region_tests(
      [&](const GeosScope&) {
        prepare_regions();
        std::vector<Box> boxes(regions_.size());
        std::vector<double> margins(regions_.size());
        for (size_t ri = 0; ri < regions_.size(); ++ri) {
          boxes[ri] = regions_[ri].box;
          margins[ri] = regions_[ri].growth + kInsideRadius;
        }
        owner_of = first_holders(triangles_meeting(boxes, margins, indexed, coords_), indexed.size(), workers,
                                 [&](size_t worker, size_t ri, size_t k) {
                                   return triangle_inside(regions_[ri], indexed[k], workers.scope(worker));
                                 });
      },
      original.size() >= kTrianglesForThread);
  // The TIN's cells on this thread, and beside it the triangles using each
  // point and the points in strips.
  std::optional<TriangleCells> cells_made;
  std::vector<size_t> first, uses;
  std::optional<PointStrips> strips_made;
  run_shares(2, original.size() >= kTrianglesForThread ? 2 : 1, [&](size_t, size_t from, size_t to) {
    for (size_t part = from; part < to; ++part) {
      if (part == 0) {
        cells_made.emplace(indexed, coords_);
        continue;
      }
      // Which triangles of the TIN before the removal use each point.
      large_assign(first, coords_.size() + 1, size_t{0});
      for (const IndexTriple& t : indexed) {
        if (t[0] == kNoIndex || t[1] == kNoIndex || t[2] == kNoIndex) continue;
        for (size_t i : t) ++first[i + 1];
      }
      for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
      large_assign(uses, first.back(), size_t{0});
      std::vector<size_t> fill(first.begin(), first.end() - 1);
      for (size_t k = 0; k < indexed.size(); ++k) {
        const IndexTriple& t = indexed[k];
        if (t[0] == kNoIndex || t[1] == kNoIndex || t[2] == kNoIndex) continue;
        for (size_t i : t) uses[fill[i]++] = k;
      }
      strips_made.emplace(coords_);
    }
  });
  const TriangleCells& original_cells = *cells_made;
  const PointStrips& point_strips = *strips_made;
  region_tests.wait();

  state_.assign(original.size(), kKept);
  std::vector<std::vector<IndexTriple>> removed_by_region(regions_.size());
  removed_at_by_region_.assign(regions_.size(), {});
  size_t removed = 0;
  for (size_t k = 0; k < original.size(); ++k) {
    const TinTriangle& t = original[k];
    if (!t.v[0] || !t.v[1] || !t.v[2]) continue;
    const IndexTriple idx = indexed[k];
    Region* owner = owner_of[k] == kNoIndex ? nullptr : &regions_[owner_of[k]];
    if (!owner) {
      if (idx[0] != kNoIndex && idx[1] != kNoIndex && idx[2] != kNoIndex) kept_indices.push_back(idx);
      continue;
    }
    owner->boundary_points.insert(owner->boundary_points.end(), idx.begin(), idx.end());
    if (kept_by_locked_edge(idx)) {
      state_[k] = kKeptByLockedEdge;
      kept_indices.push_back(idx);
      continue;
    }
    state_[k] = kRemoved;
    removed_by_region[owner_of[k]].push_back(idx);
    removed_at_by_region_[owner_of[k]].push_back(k);
    ++removed;
  }
  owner_ = owner_of;

  // The point sets of the regions first: a refill only makes triangles of
  // those points, so only the kept triangles made of them can be met again.
  struct RegionPoints {
    size_t inside = 0, boundary = 0, neighbours = 0;
    std::vector<size_t> all;
  };
  std::vector<RegionPoints> region_sets(regions_.size());
  std::vector<char> in_some_set(coords_.size(), 0);
  workers.run(regions_.size(), [&](size_t worker, size_t ri) {
    const GeosScope& geos = workers.scope(worker);
    Region& r = regions_[ri];
    std::vector<size_t>& boundary = r.boundary_points;
    std::sort(boundary.begin(), boundary.end());
    boundary.erase(std::unique(boundary.begin(), boundary.end()), boundary.end());
    std::vector<size_t> neighbours;
    for (size_t b : boundary) {
      for (size_t u = first[b]; u < first[b + 1]; ++u) {
        const IndexTriple& t = indexed[uses[u]];
        if (!point_inside(r, t[0], geos) || !point_inside(r, t[1], geos) || !point_inside(r, t[2], geos))
          neighbours.insert(neighbours.end(), t.begin(), t.end());
      }
    }
    std::sort(neighbours.begin(), neighbours.end());
    neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());

    // A point outside the box is inside no region: only those in it are asked.
    std::vector<size_t> inside;
    point_strips.each_near(r.box, kInsideRadius, [&](size_t i, const Vec2& at) {
      if (r.box.contains(at, kInsideRadius) && point_inside(r, i, geos)) inside.push_back(i);
    });
    std::sort(inside.begin(), inside.end());
    std::vector<size_t> all;
    all.reserve(inside.size() + boundary.size() + neighbours.size());
    std::set_union(inside.begin(), inside.end(), boundary.begin(), boundary.end(), std::back_inserter(all));
    RegionPoints& set = region_sets[ri];
    set.all.reserve(all.size() + neighbours.size());
    std::set_union(all.begin(), all.end(), neighbours.begin(), neighbours.end(), std::back_inserter(set.all));
    set.inside = inside.size();
    set.boundary = boundary.size();
    set.neighbours = neighbours.size();
  });
  for (const RegionPoints& set : region_sets)
    for (size_t i : set.all) in_some_set[i] = 1;
  removed_by_region_ = std::move(removed_by_region);
  region_points_.resize(regions_.size());
  for (size_t ri = 0; ri < regions_.size(); ++ri) region_points_[ri] = std::move(region_sets[ri].all);
  local_refills_.resize(regions_.size());
  refilled_.assign(regions_.size(), 0);
  refill_errors_.resize(regions_.size());
  present_.reserve(kept_indices.size());
  for (const IndexTriple& t : kept_indices)
    if (in_some_set[t[0]] && in_some_set[t[1]] && in_some_set[t[2]]) present_.insert(sorted(t));

  // Each region is refilled, then its refill checked against the TIN near
  // it and, where it makes no sound surface, remade.
  limit_ = side_limit();
  indexed_ = &indexed;
  original_cells_ = &original_cells;
  {
    Box points_box;
    for (const Vec2& v : coords_)
      if (std::isfinite(v.x) && std::isfinite(v.y)) points_box.add(v);
    const double area = (points_box.max_x - points_box.min_x) * (points_box.max_y - points_box.min_y);
    added_cells_ = std::make_unique<GrowingCells>(std::sqrt(area / static_cast<double>(original.size() + 1)));
    const double cell = std::max(original_cells.cell_size(), added_cells_->cell_size());
    conflicts_ = std::make_unique<ConflictGrid>(points_box, cell);
    // The cells near a box reach a cell of either grid beyond it, and a
    // triangle met there reaches further; rounding may move a cell by one.
    read_margin_ = kInsideRadius + 2.0 * cell;
  }
  prepare_boundaries();
  region_first_.assign(regions_.size(), 0);
  region_added_.assign(regions_.size(), 0);
  region_lines_.resize(regions_.size());
  for (size_t ri = 0; ri < regions_.size(); ++ri)
    region_lines_[ri] = tin_debug_line(QStringLiteral("MERGE_REGION_POINTS"),
                                       QStringLiteral("pair=%1 inside=%2 boundary=%3 neighbors=%4 total=%5")
                                           .arg(pair_text(regions_[ri].entry->pair))
                                           .arg(region_sets[ri].inside)
                                           .arg(region_sets[ri].boundary)
                                           .arg(region_sets[ri].neighbours)
                                           .arg(region_points_[ri].size()));
  // The regions' log lines in one write, in list order, also when a region
  // fails: a line costs far less than opening the log.
  struct Flush {
    std::vector<QString>& lines;
    ~Flush() {
      QString all;
      for (const QString& line : lines) all += line;
      lines.clear();
      if (all.isEmpty()) return;
      try {
        append_log(kTinLog, all);
      } catch (...) {
      }
    }
  };
  {
    const Flush flush{region_lines_};
    settle_all(workers);
  }
  // The refill region by region, in list order.
  added_.reserve(added_triples_.size());
  for (size_t ri = 0; ri < regions_.size(); ++ri)
    for (size_t k = region_first_[ri]; k < region_first_[ri] + region_added_[ri]; ++k)
      if (added_alive_[k]) {
        const IndexTriple& t = added_triples_[k];
        added_.emplace_back(model_.points[t[0]], model_.points[t[1]], model_.points[t[2]]);
      }
  // Then the holes the regions left between them over ground the TIN
  // covered before.
  for (const IndexTriple& t : fill_holes_left(point_strips))
    added_.emplace_back(model_.points[t[0]], model_.points[t[1]], model_.points[t[2]]);
  removed -= restored_;
  if (restored_ > 0)
    log_tin_debug(QStringLiteral("OVERLAP_OLD_TRIANGLES_KEPT"),
                  QStringLiteral("count=%1 reason=%2").arg(restored_).arg(overlap_reason_text(reason_)));
  if (remade_regions_ > 0) {
    removed += also_removed_;
    log_tin_debug(QStringLiteral("OVERLAP_REFILL_REMADE"),
                  QStringLiteral("regions=%1 refill=%2 remade=%3 also_removed=%4 reason=%5")
                      .arg(remade_regions_)
                      .arg(refilled_before_remake_)
                      .arg(remade_)
                      .arg(also_removed_)
                      .arg(overlap_reason_text(reason_)));
  }
  if (reason_ == OverlapReason::merge) note_changed_ground(original);
  std::vector<TinTriangle> kept;
  large_reserve(kept, original.size());
  for (size_t k = 0; k < original.size(); ++k)
    if (state_[k] == kKept || state_[k] == kKeptByLockedEdge) kept.push_back(original[k]);

  const QString reason = overlap_reason_text(reason_);
  if (removed == 0 && added_.empty()) {
    log_tin_debug(QStringLiteral("MERGE_OVERLAP_NO_CHANGES"), QStringLiteral("reason=%1").arg(reason));
    return false;
  }
  // The triangles taken out for good, in list order (not those that
  // stayed after all to keep their ground).
  QStringList notes;
  for (size_t k = 0; k < state_.size() && static_cast<size_t>(notes.size()) < kRemovedNotesShown; ++k)
    if (state_[k] == kRemoved)
      notes << QStringLiteral("tri(%1,%2,%3)").arg(indexed[k][0]).arg(indexed[k][1]).arg(indexed[k][2]);
  const size_t initial = original.size();
  const size_t added = added_.size();
  kept.insert(kept.end(), added_.begin(), added_.end());
  // The logs before the new list goes in: a log that cannot be written
  // fails the repair, and that leaves the TIN as it was.
  const size_t final_count = kept.size();
  log_tin_debug(QStringLiteral("MERGE_OVERLAP_RESULT"),
                QStringLiteral("initial=%1 removed=%2 added=%3 final=%4 reason=%5")
                    .arg(initial)
                    .arg(removed)
                    .arg(added)
                    .arg(final_count)
                    .arg(reason));
  QString summary = QStringLiteral("  Overlap processing result: initial=%1, removed=%2, added=%3, final=%4\n")
                        .arg(initial)
                        .arg(removed)
                        .arg(added)
                        .arg(final_count);
  if (removed >= 1 && removed <= kRemovedNotesShown)
    summary +=
        QStringLiteral("  Removed triangles (first 10): ") + notes.join(QStringLiteral(", ")) + QLatin1Char('\n');
  append_log(kTinOverlapLog, summary);

  model_.tin_triangles = std::move(kept);
  model_.touch(ModelList::tin_triangles);
  update_contours();
  model_.project_dirty = true;
  return true;
}

// Triangles by their corners' point objects, in any order.
class TrianglesByCorners {
 public:
  explicit TrianglesByCorners(const std::vector<TinTriangle>& triangles) {
    triples_.reserve(triangles.size());
    for (const TinTriangle& t : triangles) triples_.push_back(sorted_corners(t));
    std::sort(triples_.begin(), triples_.end(), before);
    triples_.erase(std::unique(triples_.begin(), triples_.end()), triples_.end());
  }
  bool empty() const { return triples_.empty(); }
  bool holds(const TinTriangle& t) const {
    return !triples_.empty() && std::binary_search(triples_.begin(), triples_.end(), sorted_corners(t), before);
  }

 private:
  using Triple = std::array<const Point*, 3>;
  static Triple sorted_corners(const TinTriangle& t) {
    Triple c{t.v[0], t.v[1], t.v[2]};
    std::sort(c.begin(), c.end(), std::less<const Point*>());
    return c;
  }
  static bool before(const Triple& a, const Triple& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), std::less<const Point*>());
  }
  std::vector<Triple> triples_;
};

// The stored index step as it reads: "0" or a negative step marks no index
// contour; only text that is no number falls back to the default.
double stored_index_step(const PlanModel& model) {
  return parse_double(model.thick_contour_step.toStdString()).value_or(kDefaultThickContourStep);
}

// The contours after a merge redrawn where the TIN changed (see
// redraw_contours_where_changed). A failure leaves them as they were; it is
// logged and its text given back.
std::optional<QString> redraw_merged_contours(PlanModel& model, const std::vector<TriangleCoords>& tin,
                                              std::vector<char> standing, const std::vector<TriangleCoords>& removed) {
  std::optional<QString> failure;
  try {
    redraw_contours_where_changed(model.elevation_contours, tin, std::move(standing), removed,
                                  model.contour_height_value(), stored_index_step(model));
  } catch (const std::exception& e) {
    failure = error_message(e);
    log_tin_debug(QStringLiteral("MERGE_CONTOURS_CLIP_ERROR"), *failure);
  }
  model.touch(ModelList::elevation_contours);
  return failure;
}

// After a merge whose overlaps changed no triangle: the contours redrawn on
// the ground of the TIN's triangles that `reheighted` holds, with the
// triangles within reach of them as their surroundings.
std::optional<QString> redraw_reheighted_ground(PlanModel& model, const std::vector<TinTriangle>& reheighted) {
  const TrianglesByCorners changed_in_place(reheighted);
  const std::vector<TinTriangle>& tin = model.tin_triangles;
  std::vector<char> standing(tin.size(), 0);
  Box changed;
  size_t count = 0;
  for (size_t k = 0; k < tin.size(); ++k) {
    if (!changed_in_place.holds(tin[k])) continue;
    standing[k] = 1;
    ++count;
    for (const Point* v : tin[k].v)
      if (v && std::isfinite(v->east) && std::isfinite(v->north)) changed.add({v->east, v->north});
  }
  if (count == 0 || !(changed.min_x <= changed.max_x)) return std::nullopt;
  std::vector<TriangleCoords> near;
  std::vector<char> near_standing;
  for (size_t k = 0; k < tin.size(); ++k) {
    Box box;
    for (const Point* v : tin[k].v)
      if (v && std::isfinite(v->east) && std::isfinite(v->north)) box.add({v->east, v->north});
    if (!standing[k] && !(box.min_x <= box.max_x && box.meets(changed, kContourReach))) continue;
    near.push_back(coords_of(tin[k]));
    near_standing.push_back(standing[k]);
  }
  log_tin_debug(QStringLiteral("MERGE_CONTOURS_REHEIGHTED"), QStringLiteral("triangles=%1").arg(count));
  return redraw_merged_contours(model, near, std::move(near_standing), {});
}

// What the contours after a merge are redrawn from: the triangles taken
// out, and the triangles of the TIN near them and the added ones, each
// noted whether it stands where the TIN changed: the added ones, the kept
// ones that lay over ground a removed one covered and the kept ones whose
// ground the merge changed in place (`reheighted_`). Kept triangles
// farther than a metre from all that are left out; no contour there
// changes.
void OverlapRepair::note_changed_ground(const std::vector<TinTriangle>& original) {
  std::vector<char> touched(original.size(), 0);
  contour_tin_.reserve(added_.size());
  contour_standing_.reserve(added_.size());
  Box changed;
  for (size_t k = 0; k < original.size(); ++k) {
    if (state_[k] != kRemoved && state_[k] != kDropped) continue;
    contour_removed_.push_back(coords_of(original[k]));
    const IndexTriple& t = (*indexed_)[k];
    if (!finite(t)) continue;
    const Corners p = corners(t);
    changed.add_box(box_of_corners(p));
    original_cells_->visit(box_of_corners(p), 0.0, [&](size_t j) {
      if (touched[j] || (state_[j] != kKept && state_[j] != kKeptByLockedEdge) || !finite((*indexed_)[j])) return;
      if (!interiors_overlap(p, corners((*indexed_)[j]))) return;
      touched[j] = 1;
      // It reaches past the removed ones: its neighbours too must be near.
      changed.add_box(box_of_corners(corners((*indexed_)[j])));
    });
  }
  if (reheighted_ && !reheighted_->empty()) {
    const TrianglesByCorners changed_in_place(*reheighted_);
    for (size_t k = 0; k < original.size(); ++k) {
      if ((state_[k] != kKept && state_[k] != kKeptByLockedEdge) || !finite((*indexed_)[k]) ||
          !changed_in_place.holds(original[k]))
        continue;
      touched[k] = 1;
      changed.add_box(box_of_corners(corners((*indexed_)[k])));
    }
  }
  for (const TinTriangle& t : added_) {
    contour_tin_.push_back(coords_of(t));
    contour_standing_.push_back(1);
    for (const Point* v : t.v)
      if (v && std::isfinite(v->east) && std::isfinite(v->north)) changed.add({v->east, v->north});
  }
  if (!(changed.min_x <= changed.max_x)) return;
  std::vector<size_t> near;
  original_cells_->collect(changed, kContourReach, near);
  for (size_t k : near)
    if (state_[k] == kKept || state_[k] == kKeptByLockedEdge) {
      contour_tin_.push_back(coords_of(original[k]));
      contour_standing_.push_back(touched[k]);
    }
}

void OverlapRepair::update_contours() {
  const QString reason = overlap_reason_text(reason_);
  if (reason_ == OverlapReason::merge) {
    log_tin_debug(QStringLiteral("MERGE_CONTOURS_CLIP_OVERLAP"),
                  QStringLiteral("regions=%1 new_tris=%2").arg(entries_.size()).arg(added_.size()));
    contour_failure_ = redraw_merged_contours(model_, contour_tin_, std::move(contour_standing_), contour_removed_);
    return;
  }
  if (model_.tin_triangles.empty()) return;
  try {
    // Made whole aside: a failure on the way leaves the contours as they were.
    std::vector<ElevationContour> contours =
        generate_elevation_contours(model_.tin_triangles, model_.contour_height_value());
    log_tin_debug(QStringLiteral("OVERLAP_CONTOURS_FULL_REGEN"),
                  QStringLiteral("count=%1 reason=%2").arg(contours.size()).arg(reason));
    apply_index_flags(contours, stored_index_step(model_));
    model_.elevation_contours = std::move(contours);
    model_.touch(ModelList::elevation_contours);
  } catch (const std::exception& e) {
    log_tin_debug(QStringLiteral("OVERLAP_CONTOURS_REGEN_ERROR"), error_message(e));
  }
}

// The pairs (i, j), i of `subset_a` and j of `subset_b`, i != j, that the
// loops "for each i, for each j" would take, each unordered pair at its
// first occurrence and in that order, less the pairs whose boundary boxes do
// not meet (their polygons share no area). The boxes are swept by their west
// edges, so the work follows the pairs that meet, not all pairs.
std::vector<std::pair<size_t, size_t>> pairs_with_meeting_boxes(const std::vector<SurfaceBoundary>& boundaries,
                                                                const std::vector<size_t>& subset_a,
                                                                const std::vector<size_t>& subset_b) {
  const size_t n = boundaries.size();
  // Each position's first place in each list.
  std::vector<size_t> rank_a(n, kNoIndex), rank_b(n, kNoIndex);
  for (size_t k = 0; k < subset_a.size(); ++k)
    if (subset_a[k] < n && rank_a[subset_a[k]] == kNoIndex) rank_a[subset_a[k]] = k;
  for (size_t k = 0; k < subset_b.size(); ++k)
    if (subset_b[k] < n && rank_b[subset_b[k]] == kNoIndex) rank_b[subset_b[k]] = k;

  struct Item {
    size_t position;
    Box box;
  };
  std::vector<Item> items;
  for (size_t position = 0; position < n; ++position) {
    if (rank_a[position] == kNoIndex && rank_b[position] == kNoIndex) continue;
    const Box box = boundary_box(boundaries[position]);
    if (box.min_x <= box.max_x) items.push_back({position, box});
  }
  std::sort(items.begin(), items.end(), [](const Item& l, const Item& r) { return l.box.min_x < r.box.min_x; });

  struct Found {
    size_t rank_i, rank_j, i, j;
    bool before(const Found& o) const { return rank_i != o.rank_i ? rank_i < o.rank_i : rank_j < o.rank_j; }
  };
  std::vector<Found> found;
  // The sweep meets each unordered pair once; of its two orders the loops
  // take the one they reach first (two distinct positions never share both
  // ranks).
  for (size_t k = 0; k < items.size(); ++k) {
    for (size_t l = k + 1; l < items.size() && items[l].box.min_x <= items[k].box.max_x; ++l) {
      if (!items[k].box.meets(items[l].box, 0.0)) continue;
      const size_t p = items[k].position, q = items[l].position;
      const Found pq{rank_a[p], rank_b[q], p, q}, qp{rank_a[q], rank_b[p], q, p};
      const bool pq_taken = pq.rank_i != kNoIndex && pq.rank_j != kNoIndex;
      const bool qp_taken = qp.rank_i != kNoIndex && qp.rank_j != kNoIndex;
      if (pq_taken && (!qp_taken || pq.before(qp)))
        found.push_back(pq);
      else if (qp_taken)
        found.push_back(qp);
    }
  }
  std::sort(found.begin(), found.end(), [](const Found& l, const Found& r) { return l.before(r); });
  std::vector<std::pair<size_t, size_t>> pairs;
  pairs.reserve(found.size());
  for (const Found& f : found) pairs.emplace_back(f.i, f.j);
  return pairs;
}

// The overlap parts of pairs of boundaries, the pairs side by side. Each
// boundary's polygon is made once, by one worker; as GEOS fills caches
// inside a geometry when it first reads it, each pair intersects copies of
// its two made in its worker's context.
class OverlapCollector {
 public:
  // The parts of one pair's overlap, as regions of the pair (min, max);
  // `shared` is false when either polygon is absent, the intersection fails
  // or the two share not even a point.
  struct PairParts {
    bool shared = false;
    std::vector<OverlapRegion> regions;
  };

  // The parts of each pair, in the pairs' order.
  static std::vector<PairParts> collect(const std::vector<SurfaceBoundary>& boundaries,
                                        const std::vector<std::pair<size_t, size_t>>& pairs) {
    std::vector<size_t> needed;
    {
      std::vector<char> used(boundaries.size(), 0);
      for (const auto& [i, j] : pairs) {
        if (i < used.size()) used[i] = 1;
        if (j < used.size()) used[j] = 1;
      }
      for (size_t position = 0; position < used.size(); ++position)
        if (used[position]) needed.push_back(position);
    }
    std::vector<PairParts> out(pairs.size());
    if (pairs.empty()) return out;
    GeosWorkers workers(std::max(needed.size(), pairs.size()));
    // A worker's scope is its own while its tasks run: what a task keeps
    // there stays until the workers end, read by the pairs after.
    const auto scope = [&workers](size_t worker) -> GeosScope& {
      return const_cast<GeosScope&>(workers.scope(worker));
    };
    std::vector<GEOSGeometry*> polygons(boundaries.size(), nullptr);
    workers.run(needed.size(), [&](size_t worker, size_t n) {
      polygons[needed[n]] = boundary_polygon(scope(worker), boundaries[needed[n]]);
    });
    workers.run(pairs.size(), [&](size_t worker, size_t k) {
      const auto [i, j] = pairs[k];
      if (i >= polygons.size() || j >= polygons.size() || !polygons[i] || !polygons[j]) return;
      out[k] = pair_parts(scope(worker), polygons[i], polygons[j], {std::min(i, j), std::max(i, j)});
    });
    return out;
  }

 private:
  static PairParts pair_parts(GeosScope& geos, const GEOSGeometry* a, const GEOSGeometry* b,
                              const std::pair<size_t, size_t>& pair) {
    const GEOSContextHandle_t h = geos.h();
    PairParts out;
    const GeosScope::Geom own_a = geos.hold(GEOSGeom_clone_r(h, a));
    const GeosScope::Geom own_b = geos.hold(GEOSGeom_clone_r(h, b));
    if (!own_a || !own_b) return out;
    const GeosScope::Geom common = geos.hold(GEOSIntersection_r(h, own_a.get(), own_b.get()));
    if (!common || GEOSisEmpty_r(h, common.get()) != 0) return out;
    out.shared = true;
    for (const GEOSGeometry* part : parts_of(geos, common.get())) {
      if (geos.area_or_zero(part) < kMinOverlapArea) continue;
      GeosScope::Geom repaired;
      if (GEOSisValid_r(h, part) != 1) {
        repaired = geos.hold(GEOSBuffer_r(h, part, 0.0, kQuadrantSegments));
        part = repaired.get();
        if (!part || geos.area_or_zero(part) < kMinOverlapArea) continue;
      }
      OverlapRegion region;
      geos.collect_polygons(part, region.poly);
      if (region.poly.empty()) continue;
      region.pair = pair;
      out.regions.push_back(std::move(region));
    }
    return out;
  }
};

}  // namespace

void set_overlap_schedule(OverlapSchedule way) {
  schedule.store(way);
}

QString overlap_reason_text(OverlapReason reason) {
  switch (reason) {
    case OverlapReason::merge:
      return QStringLiteral("merge");
    case OverlapReason::build_tin:
      return QStringLiteral("build_tin");
    case OverlapReason::user:
      break;
  }
  return QStringLiteral("user");
}

QString tin_debug_line(const QString& tag, const QString& message) {
  return QStringLiteral("[TIN][%1] %2\n").arg(tag, message);
}

void log_tin_debug(const QString& tag, const QString& message) {
  append_log(kTinLog, tin_debug_line(tag, message));
}

std::vector<OverlapRegion> collect_overlap_regions(const PlanModel& model, const std::vector<size_t>& subset_a,
                                                   const std::vector<size_t>& subset_b) {
  std::vector<OverlapRegion> regions;
  if (model.completed_contours.size() < 2) return regions;
  const std::vector<std::pair<size_t, size_t>> pairs =
      pairs_with_meeting_boxes(model.completed_contours, subset_a, subset_b);
  for (OverlapCollector::PairParts& parts : OverlapCollector::collect(model.completed_contours, pairs))
    std::move(parts.regions.begin(), parts.regions.end(), std::back_inserter(regions));
  log_tin_debug(QStringLiteral("MERGE_OVERLAP_REGIONS"), QStringLiteral("count=%1").arg(regions.size()));
  return regions;
}

bool apply_overlap_region_entries(PlanModel& model, const std::vector<OverlapRegion>& regions, OverlapReason reason) {
  return OverlapRepair(model, regions, reason).run();
}

MergeRepair resolve_overlap_regions_after_merge(PlanModel& model, size_t previous_count,
                                                const std::vector<TinTriangle>& reheighted) {
  MergeRepair result;
  const size_t total = model.completed_contours.size();
  if (total > 0 && previous_count > 0 && previous_count < total) {
    std::vector<size_t> old_ones(previous_count);
    std::vector<size_t> new_ones(total - previous_count);
    for (size_t i = 0; i < old_ones.size(); ++i) old_ones[i] = i;
    for (size_t i = 0; i < new_ones.size(); ++i) new_ones[i] = previous_count + i;
    const std::vector<OverlapRegion> regions = collect_overlap_regions(model, old_ones, new_ones);
    if (regions.empty()) {
      log_tin_debug(QStringLiteral("MERGE_OVERLAP_SKIP"), QStringLiteral("no_regions"));
    } else {
      OverlapRepair repair(model, regions, OverlapReason::merge, &reheighted);
      result.rebuilt = repair.run();
      // Its redraw took in the ground changed in place.
      if (result.rebuilt) {
        result.contour_failure = repair.contour_failure();
        return result;
      }
    }
  }
  if (!reheighted.empty()) result.contour_failure = redraw_reheighted_ground(model, reheighted);
  return result;
}

bool repair_boundary_overlaps(PlanModel& model, const std::vector<RegionPolygon>& contour_polygons) {
  // Each pair of regions in order (the first, then the second), each one's
  // region count logged; pairs whose polygons do not even touch have nothing
  // to log, and pairs whose boxes do not meet are never intersected.
  std::vector<OverlapRegion> regions;
  std::vector<size_t> positions;
  positions.reserve(contour_polygons.size());
  for (const RegionPolygon& p : contour_polygons) positions.push_back(p.boundary_position);
  if (model.completed_contours.size() >= 2) {
    const std::vector<std::pair<size_t, size_t>> pairs =
        pairs_with_meeting_boxes(model.completed_contours, positions, positions);
    // The lines of all pairs in one write: a pair costs far less than
    // opening the log.
    QString lines;
    for (OverlapCollector::PairParts& parts : OverlapCollector::collect(model.completed_contours, pairs)) {
      if (!parts.shared) continue;
      lines +=
          tin_debug_line(QStringLiteral("MERGE_OVERLAP_REGIONS"), QStringLiteral("count=%1").arg(parts.regions.size()));
      std::move(parts.regions.begin(), parts.regions.end(), std::back_inserter(regions));
    }
    if (!lines.isEmpty()) append_log(kTinLog, lines);
  }
  if (regions.empty()) return false;
  const bool changed = apply_overlap_region_entries(model, regions, OverlapReason::build_tin);
  if (changed)
    append_log(kTinOverlapLog,
               QStringLiteral("  Overlap regions processed after TIN build: %1 regions\n").arg(regions.size()));
  return changed;
}

}  // namespace karvel
