#include "surface/ring_lookup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <tuple>

#include "core/numbers.h"

namespace karvel {

namespace {

bool finite(const Point& p) {
  return std::isfinite(p.east) && std::isfinite(p.north);
}

// One axis of the scan rule. Since v - c rounds monotonically in v, the
// values near c form one run, c among them: a box of the tree whose two ends
// are near lies wholly near, and one whose end on c's side is not near lies
// wholly apart. So the tree answers exactly as the test of every point would.
bool near(double v, double c) {
  return std::fabs(v - c) < kRingScanToleranceM;
}
bool wholly_near(double lo, double hi, double c) {
  return near(lo, c) && near(hi, c);
}
bool wholly_apart(double lo, double hi, double c) {
  return (hi < c && !near(hi, c)) || (lo > c && !near(lo, c));
}

// Rounded to 6 decimals, -0 as 0 so that equal keys compare equal bitwise
// and in order alike.
double rounded(double v) {
  return round_half_even(v, 6) + 0.0;
}

}  // namespace

std::vector<int> resolve_ring_points(const std::vector<Point*>& points, const std::vector<Point*>& ring) {
  return RingPointFinder(points).resolve(ring);
}

std::vector<int> RingPointFinder::resolve(const std::vector<Point*>& ring) {
  if (!places_indexed_) {
    runs_ = PointRuns(points_);
    if (!runs_.each_object_once()) {
      first_place_.reserve(points_.size());
      for (std::size_t i = 0; i < points_.size(); ++i) first_place_.emplace(points_[i], static_cast<int>(i));
    }
    places_indexed_ = true;
  }
  std::vector<int> found(ring.size(), -1);
  for (std::size_t k = 0; k < ring.size(); ++k) {
    if (!ring[k]) continue;
    const int place = first_place(ring[k]);
    found[k] = place >= 0 ? place : by_position_or_name(*ring[k]);
  }
  return found;
}

int RingPointFinder::first_place(const Point* p) const {
  if (runs_.each_object_once()) {
    const std::size_t n = runs_.in_list(p);
    return n == PointRuns::kOutside ? -1 : static_cast<int>(n);
  }
  const auto it = first_place_.find(p);
  return it != first_place_.end() ? it->second : -1;
}

int RingPointFinder::by_position_or_name(const Point& r) {
  if (finite(r)) {
    if (!positions_indexed_) index_positions();
    const int at_rounded = last_rounded_equal(r);
    if (at_rounded >= 0) return at_rounded;
    const int within = first_within_scan(r);
    if (within >= 0) return within;
  }
  if (r.name.isEmpty()) return -1;
  if (!names_indexed_) {
    names_indexed_ = true;
    last_of_name_.reserve(static_cast<int>(std::min<std::size_t>(points_.size(), INT_MAX)));
    for (std::size_t i = 0; i < points_.size(); ++i) last_of_name_.insert(points_[i]->name, static_cast<int>(i));
  }
  return last_of_name_.value(r.name, -1);
}

void RingPointFinder::index_positions() {
  positions_indexed_ = true;
  std::size_t count = 0;
  for (const Point* p : points_) count += finite(*p) ? 1 : 0;
  tree_.reserve(count);
  rounded_.reserve(count);
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const Point& p = *points_[i];
    if (!finite(p)) continue;
    const int index = static_cast<int>(i);
    tree_.push_back({p.east, p.north, index});
    rounded_.push_back({rounded(p.east), rounded(p.north), index});
  }
  std::sort(rounded_.begin(), rounded_.end(), [](const Rounded& a, const Rounded& b) {
    return std::tie(a.east, a.north, a.index) < std::tie(b.east, b.north, b.index);
  });
  if (tree_.empty()) return;
  east_min_ = east_max_ = tree_[0].east;
  north_min_ = north_max_ = tree_[0].north;
  for (const Spot& s : tree_) {
    east_min_ = std::min(east_min_, s.east);
    east_max_ = std::max(east_max_, s.east);
    north_min_ = std::min(north_min_, s.north);
    north_max_ = std::max(north_max_, s.north);
  }
  lowest_index_.assign(tree_.size(), 0);
  build_tree(0, tree_.size(), true);
}

// The median by one axis at the middle of [lo, hi), the halves below and
// above it split by the other axis in turn.
void RingPointFinder::build_tree(std::size_t lo, std::size_t hi, bool by_east) {
  if (lo >= hi) return;
  const std::size_t mid = lo + (hi - lo) / 2;
  std::nth_element(tree_.begin() + static_cast<std::ptrdiff_t>(lo), tree_.begin() + static_cast<std::ptrdiff_t>(mid),
                   tree_.begin() + static_cast<std::ptrdiff_t>(hi), [by_east](const Spot& a, const Spot& b) {
                     const double u = by_east ? a.east : a.north, v = by_east ? b.east : b.north;
                     return u < v || (u == v && a.index < b.index);
                   });
  build_tree(lo, mid, !by_east);
  build_tree(mid + 1, hi, !by_east);
  int lowest = tree_[mid].index;
  if (mid > lo) lowest = std::min(lowest, lowest_index_[lo + (mid - lo) / 2]);
  if (hi > mid + 1) lowest = std::min(lowest, lowest_index_[mid + 1 + (hi - mid - 1) / 2]);
  lowest_index_[mid] = lowest;
}

int RingPointFinder::last_rounded_equal(const Point& r) const {
  const Rounded key{rounded(r.east), rounded(r.north), INT_MAX};
  const auto after = std::upper_bound(rounded_.begin(), rounded_.end(), key, [](const Rounded& a, const Rounded& b) {
    return std::tie(a.east, a.north, a.index) < std::tie(b.east, b.north, b.index);
  });
  if (after == rounded_.begin()) return -1;
  const Rounded& last = *std::prev(after);
  return last.east == key.east && last.north == key.north ? last.index : -1;
}

int RingPointFinder::first_within_scan(const Point& r) const {
  int best = INT_MAX;
  search_tree(0, tree_.size(), true, r, east_min_, east_max_, north_min_, north_max_, best);
  return best == INT_MAX ? -1 : best;
}

// Lowers `best` to the lowest index within the scan tolerance of r in the
// subtree [lo, hi), whose positions lie in the given box; a subtree that
// cannot hold a lower index is not entered.
void RingPointFinder::search_tree(std::size_t lo, std::size_t hi, bool by_east, const Point& r, double east_lo,
                                  double east_hi, double north_lo, double north_hi, int& best) const {
  if (lo >= hi) return;
  const std::size_t mid = lo + (hi - lo) / 2;
  if (lowest_index_[mid] >= best) return;
  if (wholly_apart(east_lo, east_hi, r.east) || wholly_apart(north_lo, north_hi, r.north)) return;
  if (wholly_near(east_lo, east_hi, r.east) && wholly_near(north_lo, north_hi, r.north)) {
    best = lowest_index_[mid];
    return;
  }
  const Spot& s = tree_[mid];
  if (near(s.east, r.east) && near(s.north, r.north)) best = std::min(best, s.index);
  if (by_east) {
    search_tree(lo, mid, false, r, east_lo, s.east, north_lo, north_hi, best);
    search_tree(mid + 1, hi, false, r, s.east, east_hi, north_lo, north_hi, best);
  } else {
    search_tree(lo, mid, true, r, east_lo, east_hi, north_lo, s.north, best);
    search_tree(mid + 1, hi, true, r, east_lo, east_hi, s.north, north_hi, best);
  }
}

}  // namespace karvel
