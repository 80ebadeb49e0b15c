#pragma once
// Finding a boundary's points again among the survey points. A ring made by
// the tools holds the very objects of `points`; a ring read from a project
// file or imported holds objects of its own, found again by position and,
// failing that, by name.
#include <QHash>
#include <QString>
#include <unordered_map>
#include <vector>

#include "core/point.h"
#include "core/point_numbers.h"

namespace karvel {

constexpr double kRingScanToleranceM = 1e-6;

// For each ring point, the index in `points` of its point, or -1. Rules, the
// first that finds one wins: the same object (its first place in the list);
// the last point whose east and north rounded to 6 decimals equal the ring
// point's; the first point within 1e-6 m in east and in north; the last point
// of the same non-empty name. Names come last because they are not unique.
// Positions match only where both are finite.
std::vector<int> resolve_ring_points(const std::vector<Point*>& points, const std::vector<Point*>& ring);

// The same answers for many rings over one point list. Each object's first
// place is indexed once, so a ring of the list's own objects (as the tools
// make them) costs its own length. The first ring point that is no object of
// the list has the positions and names indexed once more, so that every ring
// point after it costs a few logarithmic searches, never a pass over the
// points: thousands of loaded rings cost no more than their points.
class RingPointFinder {
 public:
  explicit RingPointFinder(const std::vector<Point*>& points) : points_(points) {}
  std::vector<int> resolve(const std::vector<Point*>& ring);

 private:
  // A finite survey position; `index` is its place in the list.
  struct Spot {
    double east, north;
    int index;
  };
  struct Rounded {
    double east, north;  // rounded to 6 decimals, zero without a sign
    int index;
  };
  int first_place(const Point* p) const;
  int by_position_or_name(const Point& r);
  int last_rounded_equal(const Point& r) const;
  int first_within_scan(const Point& r) const;
  void index_positions();
  void build_tree(std::size_t lo, std::size_t hi, bool by_east);
  void search_tree(std::size_t lo, std::size_t hi, bool by_east, const Point& r, double east_lo, double east_hi,
                   double north_lo, double north_hi, int& best) const;

  const std::vector<Point*>& points_;
  // Each object's first place, made on the first ring: found from its run
  // of adjacent objects, or, when an object stands twice in the list, from
  // a table of every object.
  bool places_indexed_ = false;
  PointRuns runs_;
  std::unordered_map<const Point*, int> first_place_;
  bool positions_indexed_ = false;
  std::vector<Rounded> rounded_;  // sorted by position, then index
  // A k-d tree over the finite positions, each subtree [lo, hi) with its
  // median at the middle and the lowest index of the subtree stored there.
  std::vector<Spot> tree_;
  std::vector<int> lowest_index_;
  double east_min_ = 0.0, east_max_ = 0.0, north_min_ = 0.0, north_max_ = 0.0;
  bool names_indexed_ = false;
  QHash<QString, int> last_of_name_;
};

}  // namespace karvel
