#pragma once
// Merging another project file into the open project. The whole file is read
// and every record resolved against the current points (plus the points this
// merge has created so far) before anything is added: the model changes in
// one step, or not at all when the file cannot be merged.
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/plan_model.h"

namespace karvel {

constexpr double kMergeMatchDistance = 0.001;  // per axis, metres

// Finds the survey point a stored vertex belongs to: the first point in list
// order whose north and east each differ from the vertex's by less than
// 1 mm. Points are kept by grid cell in one open-addressing table (a cell
// holds its first point's coordinates in place and chains the rest in list
// order), so a lookup reads one or two cells around the vertex instead of
// the whole list. A cell that the points given at the start crowd (a file
// can put any number of distinct points within a millimetre) gets a k-d
// tree of them instead of its chain, so that no lookup walks a long list.
// Points added later are those that matched nothing: at most a few hundred
// fit in one cell, and they are chained.
class PointMatcher {
 public:
  explicit PointMatcher(const std::vector<Point*>& points);
  // The position in the list (the points given plus those added) of the
  // match, if any.
  std::optional<std::size_t> find(double north, double east) const;
  // Appends a point at the end of the list.
  void add(Point* p);
  Point* at(std::size_t position) const { return points_[position]; }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // In place of a chain's last position: the cell has a tree.
  static constexpr std::size_t kTreed = kNone - 1;
  struct Slot {
    double east = 0.0;  // of the head, whose cell is the slot's
    double north = 0.0;
    std::size_t head = kNone;  // kNone: an empty slot
    std::size_t tail = kNone;
  };
  struct Box {
    double east_low, east_high, north_low, north_high;
  };
  // A node of a cell's tree: a point, and the least position and the box of
  // the points in its subtree.
  struct TreeNode {
    double east;
    double north;
    std::size_t position;
    std::size_t least;
    Box box;
  };
  struct Tree {
    std::size_t head;                // of its cell
    std::size_t begin, end;          // its nodes in `nodes_`
    std::vector<std::size_t> later;  // positions added after it was built
  };
  // A cell and its hash.
  struct CellKey {
    long long x, y;
    std::uint64_t hash;
  };
  static CellKey key_of(long long x, long long y);
  static CellKey key_of(const Point& p);
  std::size_t slot_of(const CellKey& key) const;
  // Asks for the cell's first slot to be brought into the cache.
  void fetch(const CellKey& key) const;
  // False when the cell is surely not in the table.
  bool may_hold(const CellKey& key) const;
  void resize_slots(std::size_t size);
  void grow();
  // Puts the point at `position` in its cell; true when the cell held one
  // point and now chains two.
  bool place(std::size_t position, const CellKey& key);
  void build_trees(const std::vector<std::size_t>& chained_heads);
  void build_tree(std::size_t begin, std::size_t end, bool by_north);
  void search_tree(std::size_t begin, std::size_t end, double north, double east, std::size_t& best) const;
  Tree& tree_of(std::size_t head);
  const Tree& tree_of(std::size_t head) const;
  std::size_t find_in_cell(const Slot& slot, double north, double east, std::size_t best) const;

  std::vector<Point*> points_;
  std::vector<std::size_t> next_;  // per position: the next one in its cell
  std::vector<Slot> slots_;        // a power of two, at most half full
  // A filter of the cells in the table: three bits of one word per cell, two
  // bits for each slot, small enough to stay in the cache while the table
  // does not. Most cells a lookup reads hold no point, and the filter keeps
  // most of those from costing a visit to the table.
  std::vector<std::uint64_t> filter_;
  std::size_t used_ = 0;
  std::vector<TreeNode> nodes_;
  std::vector<Tree> trees_;  // by head
};

// Everything a merge adds, read and resolved but not yet in the model.
struct StagedMerge {
  std::unique_ptr<PointStore> store = std::make_unique<PointStore>();  // the points the merge creates
  std::vector<Point*> new_points;                                      // appended to `points`, in the order made
  std::size_t points_added = 0;                                        // from the `points` member only
  std::vector<SurfaceBoundary> boundaries;
  std::vector<TinTriangle> triangles;
  // The merged triangles (appended, or repeating one there) with a corner
  // tied to a point of another height than the file gives it: the point
  // keeps its height, so the file's contour lines there, drawn from the
  // file's heights, no longer follow the ground.
  std::vector<TinTriangle> reheighted;
  // The model's triangles the file repeats (the same three points): both
  // surveys hold them, so an overlap keeps them once.
  std::vector<TinTriangle> repeated;
  std::array<std::vector<AreaSymbol>, kAreaKindCount> areas;
  std::array<std::vector<ReliefSymbol>, kReliefKindCount> relief;
  std::vector<StructuralLine> structural_lines;
  std::vector<ElevationContour> contour_lines;
  std::vector<GridNode> grid_nodes;
  std::vector<DrawElement> draw_elements;
};

// How the long lists of a merged file (its points, TIN and contour lines)
// are shared out among threads: in parts of `share_bytes` of text, read by
// at most `most_shares` threads at a time (0: as many as the machine has);
// a list shorter than two parts is read in one. The result is the same
// however they are shared.
struct MergeSharing {
  std::size_t most_shares = 0;
  std::size_t share_bytes = std::size_t{1} << 20;
};

// A point the merge would make lies at no finite position (an east or north
// of Infinity or NaN, or a number too large for a double): every plane
// computation after the merge would collapse on it, so the file is refused,
// whichever list names the point.
class NonFinitePointError : public FileFormatError {
 public:
  NonFinitePointError(QString name, double east, double north);
  const char* kind() const noexcept override { return "NonFinitePointError"; }
  QString name;
  double east;
  double north;
};

// Reads the project text `text` against `model` (which it does not change).
// Throws FileFormatError when the text is no JSON (a byte-order mark counts
// as none), NotAProjectError when it is no project (as Open decides),
// NonFinitePointError for a point at no finite position, or
// FileFormatError when its points, boundaries or TIN cannot be read; a
// failure inside any other list ends only that list.
StagedMerge stage_project_merge(std::string_view text, const PlanModel& model, const MergeSharing& sharing = {});

// What the model held before a merge was added: enough to take the merge
// back whole (withdraw_merge), as every list only grew.
struct MergeMark {
  std::size_t points = 0;
  std::size_t point_blocks = 0;  // of the point store
  std::size_t boundaries = 0;
  std::size_t triangles = 0;
  std::array<std::size_t, kAreaKindCount> areas{};
  std::array<std::size_t, kReliefKindCount> relief{};
  std::size_t structural_lines = 0;
  std::size_t contour_records = 0;
  // The records of levels the project held that took merged polylines:
  // each record's place and its former number of polylines.
  std::vector<std::pair<std::size_t, std::size_t>> contour_polylines;
  bool had_grid_nodes = false;
  std::size_t grid_nodes = 0;
  std::size_t draw_elements = 0;
};

// Adds what was staged to the model and touches the lists. All or nothing:
// the room is made first, so a failure (memory running out) reaches the
// caller with the model as it was. Returns what takes it back.
MergeMark apply_staged_merge(PlanModel& model, StagedMerge staged);

// Takes an applied merge back: every list cut to what it held at `mark`
// (the triangle list too, which the caller restores itself when something
// has rewritten it since), the merged points freed. Touches the lists.
void withdraw_merge(PlanModel& model, const MergeMark& mark) noexcept;

}  // namespace karvel
