#include "surface/ring_lookup.h"

#include <QHash>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>

#include "core/numbers.h"
#include "core/seeded_hash.h"

namespace karvel {

namespace {

// Cells of this size hold the ring points near which a survey point may
// match by position; each ring point is entered in every cell its match box
// touches, so a survey point looks in one cell only.
constexpr double kCellM = 1e-5;
constexpr double kMatchBoxM = 2e-6;

using CellKey = std::pair<std::int64_t, std::int64_t>;

bool cell_of(double x, double y, CellKey& key) {
  const double fx = std::floor(x / kCellM);
  const double fy = std::floor(y / kCellM);
  constexpr double kLimit = 9.0e18;
  if (!(std::fabs(fx) < kLimit && std::fabs(fy) < kLimit)) return false;
  key = {static_cast<std::int64_t>(fx), static_cast<std::int64_t>(fy)};
  return true;
}

struct Candidates {
  int rounded = -1;  // last point with equal rounded position
  int scanned = -1;  // first point within the scan tolerance
  int named = -1;    // last point of the same name
};

class PositionMatcher {
 public:
  PositionMatcher(const std::vector<Point*>& ring, const std::vector<int>& open) : ring_(ring) {
    for (int slot : open) {
      const Point* r = ring[static_cast<std::size_t>(slot)];
      CellKey lo, hi;
      if (!cell_of(r->east - kMatchBoxM, r->north - kMatchBoxM, lo) ||
          !cell_of(r->east + kMatchBoxM, r->north + kMatchBoxM, hi)) {
        continue;
      }
      for (std::int64_t cx = lo.first; cx <= hi.first; ++cx) {
        for (std::int64_t cy = lo.second; cy <= hi.second; ++cy) cells_[{cx, cy}].push_back(slot);
      }
    }
  }

  template <typename Visit>
  void visit_near(const Point& p, Visit visit) const {
    if (cells_.empty()) return;
    CellKey key;
    if (!cell_of(p.east, p.north, key)) return;
    const auto it = cells_.find(key);
    if (it == cells_.end()) return;
    for (int slot : it->second) visit(slot, *ring_[static_cast<std::size_t>(slot)]);
  }

 private:
  const std::vector<Point*>& ring_;
  std::unordered_map<CellKey, std::vector<int>, SeededCellHash> cells_;
};

bool same_rounded(const Point& a, const Point& b) {
  return round_half_even(a.east, 6) == round_half_even(b.east, 6) &&
         round_half_even(a.north, 6) == round_half_even(b.north, 6);
}

bool within_scan(const Point& a, const Point& b) {
  return std::fabs(a.east - b.east) < kRingScanToleranceM && std::fabs(a.north - b.north) < kRingScanToleranceM;
}

}  // namespace

std::vector<int> resolve_ring_points(const std::vector<Point*>& points, const std::vector<Point*>& ring) {
  std::vector<int> found(ring.size(), -1);
  QHash<const Point*, QVector<int>> by_object;
  for (std::size_t k = 0; k < ring.size(); ++k) {
    if (ring[k]) by_object[ring[k]].push_back(static_cast<int>(k));
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto it = by_object.find(points[i]);
    if (it == by_object.end()) continue;
    for (int slot : *it) {
      if (found[static_cast<std::size_t>(slot)] < 0) found[static_cast<std::size_t>(slot)] = static_cast<int>(i);
    }
  }

  std::vector<int> open;
  QHash<QString, QVector<int>> by_name;
  for (std::size_t k = 0; k < ring.size(); ++k) {
    if (found[k] >= 0 || !ring[k]) continue;
    open.push_back(static_cast<int>(k));
    if (!ring[k]->name.isEmpty()) by_name[ring[k]->name].push_back(static_cast<int>(k));
  }
  if (open.empty()) return found;

  std::vector<Candidates> candidates(ring.size());
  const PositionMatcher matcher(ring, open);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& p = *points[i];
    const int index = static_cast<int>(i);
    matcher.visit_near(p, [&](int slot, const Point& r) {
      Candidates& c = candidates[static_cast<std::size_t>(slot)];
      if (same_rounded(p, r)) c.rounded = index;
      if (c.scanned < 0 && within_scan(p, r)) c.scanned = index;
    });
    if (!by_name.isEmpty()) {
      const auto it = by_name.find(p.name);
      if (it != by_name.end()) {
        for (int slot : *it) candidates[static_cast<std::size_t>(slot)].named = index;
      }
    }
  }
  for (int slot : open) {
    const Candidates& c = candidates[static_cast<std::size_t>(slot)];
    found[static_cast<std::size_t>(slot)] = c.rounded >= 0 ? c.rounded : c.scanned >= 0 ? c.scanned : c.named;
  }
  return found;
}

std::vector<int> RingPointFinder::resolve(const std::vector<Point*>& ring) {
  if (first_place_.empty() && !points_.empty()) {
    first_place_.reserve(points_.size());
    for (std::size_t i = 0; i < points_.size(); ++i) first_place_.emplace(points_[i], static_cast<int>(i));
  }
  std::vector<int> found(ring.size(), -1);
  for (std::size_t k = 0; k < ring.size(); ++k) {
    const auto it = ring[k] ? first_place_.find(ring[k]) : first_place_.end();
    if (it == first_place_.end()) return resolve_ring_points(points_, ring);
    found[k] = it->second;
  }
  return found;
}

}  // namespace karvel
