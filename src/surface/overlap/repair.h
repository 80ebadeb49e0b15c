#pragma once
// The overlap repair's working class and what its stages share: the limits
// it works to, a region while it runs, and the repair itself. Only the
// repair's own files include it.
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
#include "surface/overlap_repair.h"
#include "surface/qhull_delaunay.h"

namespace karvel {
namespace overlap_detail {

// How the regions are settled (tests choose; see set_overlap_schedule).
extern std::atomic<OverlapSchedule> schedule;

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

inline QString pair_text(const std::pair<size_t, size_t>& pair) {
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

// Redraws the contours over triangles whose ground changed in place after a
// merge; why they were left as they were, when they were.
std::optional<QString> redraw_reheighted_ground(PlanModel& model, const std::vector<TinTriangle>& reheighted);

}  // namespace overlap_detail
}  // namespace karvel
