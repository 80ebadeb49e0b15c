#pragma once
// An index over the model's TIN that local edits keep current instead of
// rebuilding: which triangle contains a position (the first in list order),
// which triangles hold a vertex, which lie around a window, and where a
// triangle stands in the list. Every answer is the one a walk over
// `tin_triangles` in list order would give.
//
// Each triangle gets an id that grows with its place in the list: ids are
// handed out in list order when the index is built, appended triangles get
// fresh larger ids, and a triangle put back by an undo gets its old id back,
// so "first in list order" is "smallest id", and a position is the number of
// living ids below one (a Fenwick tree counts them).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/plan_model.h"
#include "core/point_numbers.h"

namespace karvel {

// Whether all three corners are there, with finite coordinates and heights:
// only such triangles take part in the index and in height lookups.
bool finite_triangle(const TinTriangle& t);

// A pass over the list reads each triangle's corners from wherever the store
// put them; asking for the corners this many triangles ahead keeps several
// reads from memory going at once, which makes such a pass several times
// faster.
constexpr std::size_t kCornersAhead = 16;
inline void prefetch_corners(const TinTriangle& t) {
  for (const Point* p : t.v)
    if (p) __builtin_prefetch(&p->east);
}

// Lists of ids, one per key, each ascending: laid out flat by a build (a
// few large arrays, however many keys) and copied out to a list of its own
// the first time an edit touches one.
class IdLists {
 public:
  using Id = std::uint32_t;
  struct Range {
    const Id* first = nullptr;
    const Id* last = nullptr;
    const Id* begin() const { return first; }
    const Id* end() const { return last; }
    std::size_t size() const { return static_cast<std::size_t>(last - first); }
    bool empty() const { return first == last; }
  };

  // `start` holds keys + 1 offsets into `items`.
  void assign(std::vector<std::size_t> start, std::vector<Id> items);
  void clear();
  std::size_t keys() const { return start_.empty() ? 0 : start_.size() - 1; }
  Range at(std::size_t key) const;
  // The key's list, to be changed (kept ascending by the caller).
  std::vector<Id>& edit(std::size_t key);

 private:
  static constexpr std::uint32_t kFlat = 0xffffffffu;
  std::vector<std::size_t> start_;
  std::vector<Id> items_;
  std::vector<std::uint32_t> own_;  // per key: its place in edited_, or kFlat
  std::vector<std::vector<Id>> edited_;
};

class TriangleIndex {
 public:
  using Id = std::uint32_t;

  TriangleIndex();
  ~TriangleIndex();  // stops a build ahead and waits for it
  TriangleIndex(TriangleIndex&&) noexcept;
  TriangleIndex& operator=(TriangleIndex&&) noexcept;

  // Whether the index describes the model's list as it stands (its revision
  // and length are those the index last saw).
  bool current(const PlanModel& model) const;
  // Builds the index again unless it is current, over `shares` threads (0:
  // as many as the TIN's size and the machine warrant); the index is the
  // same for any number.
  void sync(const PlanModel& model, std::size_t shares = 0);
  // Starts building the index of the list as it stands on a thread of its
  // own, from a copy of the list; the corners are read where they lie, so
  // the points must outlive the build (`cancel_ahead` before they go).
  // Nothing when the index is current or a build of this very list runs or
  // waits already; a build of another list is stopped first, and what the
  // index kept of an older list goes. The next `sync` takes the build
  // (waiting for its end) while the list's revision and length are those
  // the build found, as `current` keys the index (points keep their
  // places; a height edit can only make a corner finite, and whoever makes
  // it so stops the build first), so it is the index a build then would
  // make. Else it drops the build and builds itself.
  void build_ahead(const PlanModel& model);
  // Stops a build ahead and waits for its thread.
  void cancel_ahead();
  // Waits for a build ahead to end, keeping what it built for the next sync.
  void finish_ahead();
  // Whether a build ahead runs or waits to be taken.
  bool building_ahead() const { return ahead_ != nullptr; }
  // Whether a build ahead's thread may still be reading the points.
  bool reading_ahead() const;
  // Forgets everything (the next sync builds, or takes a build ahead).
  void clear();
  // After a change the index followed: the list as it stands is the one the
  // index describes.
  void note_current(const PlanModel& model);
  // Counts index builds (those taken from a build ahead too) and the builds
  // taken from ahead, for tests.
  int builds() const { return builds_; }
  int builds_taken() const { return builds_taken_; }

  // ---- queries (index current) ----
  // The first triangle in list order whose barycentric weights at (east,
  // north) are all at least -1e-9 (a triangle with |d| < 1e-12 or a value
  // that is not finite contains nothing); its id, or none.
  bool locate(double east, double north, Id& found) const;
  // The ids of the living triangles holding `p`, ascending (list order).
  std::vector<Id> triangles_of(const Point* p) const;
  // The ids of the living triangles with finite corners whose centroid
  // lies in the box (borders included), ascending.
  std::vector<Id> centroids_in(double min_e, double min_n, double max_e, double max_n) const;
  // The ids of the cell holding (east, north), ascending (list order):
  // every living triangle with finite corners whose bounding box holds the
  // position is among them. Empty for a position that is not finite.
  IdLists::Range candidates_at(double east, double north) const;
  // The ids of the living triangles with finite corners whose bounding box
  // meets the box (borders included), ascending, into `out`; false (and
  // `out` left partial) when more than `limit` cell entries would be read.
  bool in_box(double min_e, double min_n, double max_e, double max_n, std::size_t limit, std::vector<Id>& out) const;
  // The ids of the living triangles that no cell lists (a missing corner,
  // a coordinate or height that is not finite), ascending.
  const std::vector<Id>& unplaced() const { return unplaced_; }
  const TinTriangle& triangle(Id id) const { return tri_[id]; }
  std::size_t position(Id id) const;  // place in the list of a living id
  Id id_at(std::size_t position) const;
  std::size_t size() const { return living_; }
  // Ids run from 0 to id_end(); the living ones, ascending, are the list.
  std::size_t id_end() const { return tri_.size(); }
  bool alive(Id id) const { return id < alive_.size() && alive_[id]; }

  // ---- edits the caller applies to the list at the same time ----
  // Takes living triangles out (the list drops them in one pass).
  void remove(const std::vector<Id>& ids);
  // Appends triangles at the end of the list; returns their new ids.
  std::vector<Id> append(const std::vector<TinTriangle>& triangles);
  // Puts another triangle in a living triangle's place (same id, same
  // position in the list).
  void replace(Id id, const TinTriangle& triangle);
  // Brings back triangles taken out earlier, each with its old id; valid
  // only while every change since their removal has been undone.
  void revive(const std::vector<Id>& ids);
  // Writes the living triangles into `list` in list order (for a caller
  // that edited only the index for a while).
  void write_list(std::vector<TinTriangle>& list) const;
  // Which build the ids belong to; ids of an older build mean nothing.
  std::uint64_t generation() const { return generation_; }
  // The list revision this build was made from (its ids were the positions then).
  std::uint64_t built_at() const { return built_at_; }

 private:
  struct Ahead;
  // Builds from `list` and the model's point list `points`; takes `own`
  // (the list itself) for its copy when given. False, with the index
  // incomplete, when `stop` was set between passes.
  bool build(const std::vector<TinTriangle>& list, const std::vector<Point*>& points, std::size_t shares,
             std::vector<TinTriangle>* own = nullptr, const std::atomic<bool>* stop = nullptr);
  bool take_ahead(const PlanModel& model);
  void ensure_vertices() const;
  void add_to_cells(Id id);
  void remove_from_cells(Id id);
  void link_vertices(Id id);    // adds the id to its vertices' lists
  void unlink_vertices(Id id);  // drops the id from its vertices' lists
  std::vector<Id>* vertex_list(const Point* p, bool make);
  void fenwick_add(Id id, int delta);
  void grow_fenwick(std::size_t needed);
  bool cell_range(const TinTriangle& t, int& cx0, int& cy0, int& cx1, int& cy1) const;
  std::size_t cell_of(int cx, int cy) const {
    return static_cast<std::size_t>(cy) * static_cast<std::size_t>(nx_) + static_cast<std::size_t>(cx);
  }
  int cell_x(double east) const;
  int cell_y(double north) const;

  std::uint64_t revision_ = ~0ull;
  std::size_t list_size_ = 0;
  bool built_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t built_at_ = 0;
  int builds_ = 0;
  int builds_taken_ = 0;
  std::unique_ptr<Ahead> ahead_;

  std::vector<TinTriangle> tri_;  // by id
  std::vector<std::uint8_t> alive_;
  std::vector<std::int32_t> fenwick_;  // 1-based over ids
  std::size_t living_ = 0;

  double x0_ = 0, y0_ = 0, cell_ = 1, inv_cell_ = 1;
  int nx_ = 0, ny_ = 0;
  IdLists cells_;             // per cell
  std::vector<Id> unplaced_;  // ascending
  std::size_t shares_ = 1;    // the build's threads
  // Which triangles hold a vertex: the points of the model's list when the
  // index was built by their number then, any other by its address. Made
  // from the living triangles when first asked for (a pick or a flip never
  // needs them), then kept through every edit; the index is used by one
  // thread at a time.
  mutable std::vector<Point*> listed_;  // the model's point list at build time, until then
  mutable PointRuns numbers_;
  mutable bool vertices_ready_ = false;
  mutable IdLists by_number_;
  mutable std::unordered_map<const Point*, std::vector<Id>> by_other_vertex_;
};

}  // namespace karvel
