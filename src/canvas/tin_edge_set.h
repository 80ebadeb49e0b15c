#pragma once
// The TIN's edges as the canvas draws them: each distinct edge once (its
// ends keyed by their positions to 6 decimals), drawn with the first
// triangle in list order that has it, from that triangle's corner to the
// next. The set is a mark per triangle of the edges it draws, so a local
// edit changes the marks of the few triangles around it and nothing else.
//
// Built from the list, the marks stand by list position; once the set has
// followed a local edit they stand by the triangle index's ids (which grow
// with the list position), and the set is valid only with that index build.
#include <QRectF>
#include <cstdint>
#include <vector>

#include "core/plan_model.h"
#include "surface/local_edit_journal.h"
#include "surface/triangle_index.h"

namespace karvel {

class TinEdgeSet {
 public:
  // The edges of the list as it stands: by id when `index` is current, else
  // by list position.
  static TinEdgeSet build(const PlanModel& model, const TriangleIndex* index);

  // Follows one journal entry that starts from the list this set shows;
  // false (the set is then unusable) when it cannot, so the caller builds.
  bool follow(const LocalEdit& edit, const TriangleIndex& index);

  // Whether the set can be drawn for the list as it stands: built from it,
  // or following `index` (current, of the set's build).
  bool usable(const PlanModel& model, const TriangleIndex* index) const;
  bool by_index() const { return generation_ != 0; }

  // Calls f(a, b) for every edge in draw order (`index` as `usable` asked).
  template <typename F>
  void for_each(const std::vector<TinTriangle>& list, const TriangleIndex* index, F&& f) const;
  // Calls f(a, b), in draw order, for the edges of the triangles whose box
  // meets the world box (x east, y north); false when the set does not
  // follow the index or the box reads too many cells.
  template <typename F>
  bool for_each_near(const TriangleIndex& index, const QRectF& box, F&& f) const;

 private:
  bool near_ids(const TriangleIndex& index, const QRectF& box, std::vector<TriangleIndex::Id>& out) const;

  std::uint64_t generation_ = 0;     // 0: marks by list position
  std::vector<std::uint8_t> marks_;  // bit k: the edge from corner k to corner k + 1
};

namespace tin_edges_detail {
template <typename F>
inline void visit_marked(const TinTriangle& t, std::uint8_t marks, F& f) {
  for (int k = 0; k < 3; ++k)
    if (marks & (1u << k)) {
      const Point* a = t.v[k];
      const Point* b = t.v[(k + 1) % 3];
      f(Vec2{a->east, a->north}, Vec2{b->east, b->north});
    }
}
}  // namespace tin_edges_detail

template <typename F>
void TinEdgeSet::for_each(const std::vector<TinTriangle>& list, const TriangleIndex* index, F&& f) const {
  if (!by_index()) {
    const std::size_t n = std::min(list.size(), marks_.size());
    for (std::size_t t = 0; t < n; ++t) {
      if (t + kCornersAhead < n) prefetch_corners(list[t + kCornersAhead]);
      if (marks_[t]) tin_edges_detail::visit_marked(list[t], marks_[t], f);
    }
    return;
  }
  if (!index) return;
  const std::size_t n = std::min(index->id_end(), marks_.size());
  for (std::size_t id = 0; id < n; ++id) {
    if (id + kCornersAhead < n) prefetch_corners(index->triangle(static_cast<TriangleIndex::Id>(id + kCornersAhead)));
    const auto i = static_cast<TriangleIndex::Id>(id);
    if (marks_[id] && index->alive(i)) tin_edges_detail::visit_marked(index->triangle(i), marks_[id], f);
  }
}

template <typename F>
bool TinEdgeSet::for_each_near(const TriangleIndex& index, const QRectF& box, F&& f) const {
  std::vector<TriangleIndex::Id> ids;
  if (!near_ids(index, box, ids)) return false;
  for (TriangleIndex::Id id : ids)
    if (id < marks_.size() && marks_[id]) tin_edges_detail::visit_marked(index.triangle(id), marks_[id], f);
  return true;
}

}  // namespace karvel
