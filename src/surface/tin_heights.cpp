#include "surface/tin_heights.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <system_error>

#include "core/large_buffer.h"
#include "core/run_shares.h"
#include "surface/triangle_index.h"

namespace karvel {
namespace {

constexpr double kSignBand = 1e-10;
constexpr double kDegenerateArea = 1e-10;
// Cells about twice as wide as a typical triangle: most triangles meet one
// to four cells, and a cell lists a handful.
constexpr double kCellPerSpan = 1.0;
constexpr double kUnitsPerCell = 65535.0;
// Queries after a change that scan the list before the grid is built: a
// grid costs about as much as a dozen scans, so a lone query (a point placed
// by a tool) never pays for it, and a run of queries (labels) soon has it.
constexpr int kScansBeforeGrid = 8;

struct Box {
  double emin, emax, nmin, nmax;
};
template <typename V>
Box box_of(const V& a, const V& b, const V& c) {
  return {std::min({a.east, b.east, c.east}), std::max({a.east, b.east, c.east}), std::min({a.north, b.north, c.north}),
          std::max({a.north, b.north, c.north})};
}
bool in_box(const Box& b, double north, double east) {
  return !(east < b.emin || east > b.emax || north < b.nmin || north > b.nmax);
}
bool finite_box(const Box& b) {
  return std::isfinite(b.emin) && std::isfinite(b.emax) && std::isfinite(b.nmin) && std::isfinite(b.nmax);
}

int cell_of(double v, double origin, double inv, int count) {
  const double c = std::floor((v - origin) * inv);
  if (!(c >= 0.0)) return 0;  // also NaN
  return c >= count - 1 ? count - 1 : static_cast<int>(c);
}

// A coordinate offset within a cell in units of 1/65535 cell, one unit wider
// than the rounding on the side asked for, clipped to the cell.
std::uint16_t units_below(double offset, double inv_cell) {
  const double u = std::floor(offset * inv_cell * kUnitsPerCell) - 1.0;
  return static_cast<std::uint16_t>(std::clamp(u, 0.0, kUnitsPerCell));
}
std::uint16_t units_above(double offset, double inv_cell) {
  const double u = std::ceil(offset * inv_cell * kUnitsPerCell) + 1.0;
  return static_cast<std::uint16_t>(std::clamp(u, 0.0, kUnitsPerCell));
}

double cross_of(double x1, double y1, double x2, double y2, double x3, double y3) {
  return (x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1);
}

// The containment test and the interpolation on anything with east, north
// and height: the TIN's points, or the grid's copies of them.
template <typename V>
bool contains(double north, double east, const V& a, const V& b, const V& c) {
  const double s[3] = {cross_of(a.east, a.north, b.east, b.north, east, north),
                       cross_of(b.east, b.north, c.east, c.north, east, north),
                       cross_of(c.east, c.north, a.east, a.north, east, north)};
  bool negative = false, positive = false;
  for (double v : s) {
    negative |= v < -kSignBand;
    positive |= v > kSignBand;
  }
  return !(negative && positive);
}

template <typename V>
double interpolate(double north, double east, const V& a, const V& b, const V& c) {
  const double t = cross_of(a.east, a.north, b.east, b.north, c.east, c.north);
  if (std::fabs(t) < kDegenerateArea) return a.height;
  const double wa = std::fabs(cross_of(east, north, b.east, b.north, c.east, c.north)) / std::fabs(t);
  const double wb = std::fabs(cross_of(a.east, a.north, east, north, c.east, c.north)) / std::fabs(t);
  const double wc = std::fabs(cross_of(a.east, a.north, b.east, b.north, east, north)) / std::fabs(t);
  return wa * a.height + wb * b.height + wc * c.height;
}

constexpr std::uint32_t kNoVertex = 0xffffffffu;

// The height in one listed triangle, when it takes part and contains the
// position: what the scan, the grid's copies and the kept index all test.
bool listed_triangle_answers(const TinTriangle& t, double north, double east, double& height) {
  if (!t.v[0] || !t.v[1] || !t.v[2]) return false;
  const Point &a = *t.v[0], &b = *t.v[1], &c = *t.v[2];
  if (!in_box(box_of(a, b, c), north, east) || !finite_triangle(t) || !contains(north, east, a, b, c)) return false;
  height = interpolate(north, east, a, b, c);
  return true;
}

}  // namespace

double cross(double x1, double y1, double x2, double y2, double x3, double y3) {
  return cross_of(x1, y1, x2, y2, x3, y3);
}

bool point_in_triangle(double north, double east, const Point& a, const Point& b, const Point& c) {
  return contains(north, east, a, b, c);
}

double barycentric_interpolation(double north, double east, const Point& a, const Point& b, const Point& c) {
  return interpolate(north, east, a, b, c);
}

void TinHeightLookup::reset() {
  last_triangle_.reset();
  built_key_ = {};
  scan_key_ = {};
  scans_ = 0;
  // The buffers keep their memory for the next build.
  vertices_.clear();
  corners_.clear();
  cell_start_.clear();
  cell_entries_.clear();
}

void TinHeightLookup::build_grid_now() {
  if (!index_current()) build_index();
}

TinHeightLookup::TinKey TinHeightLookup::current_key() const {
  const auto& tin = model_.tin_triangles;
  // Points only appended leave every vertex as it was: the grid stays.
  return {tin.data(), tin.size(), model_.revision(ModelList::tin_triangles),
          model_.reshaped_revision(ModelList::points)};
}

namespace {

// Keeps a buffer's memory for the next build when it is large enough and not
// more than twice what is needed: touching fresh memory costs more than the
// build writes into it, and the grid is rebuilt after every TIN change.
template <typename T>
void fit_buffer(std::vector<T>& buffer, std::size_t size) {
  if (buffer.capacity() < size || buffer.capacity() / 2 > size) std::vector<T>().swap(buffer);
  buffer.resize(size);
}

// Shares of at least this many triangles: below it, starting threads costs
// more than they save.
constexpr std::size_t kShareTriangles = 1u << 16;

// Point -> vertex number table slots: addresses, not file content, pick them.
std::size_t hash_of_point(const Point* p) {
  std::size_t h = (reinterpret_cast<std::uintptr_t>(p) >> 3) * 0x9e3779b97f4a7c15ULL;
  return h ^ (h >> 29);
}

// The extent and the spans of the finite triangle boxes size the grid's cells.
template <typename Extent>
void add_box(Extent& e, const Box& b) {
  if (!finite_box(b)) return;
  e.emin = std::min(e.emin, b.emin);
  e.emax = std::max(e.emax, b.emax);
  e.nmin = std::min(e.nmin, b.nmin);
  e.nmax = std::max(e.nmax, b.nmax);
  e.span_sum += std::max(b.emax - b.emin, b.nmax - b.nmin);
  ++e.finite;
}

}  // namespace

void TinHeightLookup::build_index() {
  const auto& tin = model_.tin_triangles;
  built_key_ = current_key();
  ++grid_builds_;

  const Extent extent = copy_vertices();
  const std::size_t count = tin.size();
  // A triangle's box, from its copied corners (close together in memory).
  // Triangles with a height that is not finite take no part either.
  auto box_at = [this](std::size_t i, Box& b) {
    const auto& k = corners_[i];
    if (k[0] == kNoVertex) return false;
    b = box_of(vertices_[k[0]], vertices_[k[1]], vertices_[k[2]]);
    return finite_box(b) && std::isfinite(vertices_[k[0]].height) && std::isfinite(vertices_[k[1]].height) &&
           std::isfinite(vertices_[k[2]].height);
  };
  const std::size_t finite = extent.finite;
  x0_ = finite ? extent.emin : 0.0;
  y0_ = finite ? extent.nmin : 0.0;
  const double w = finite ? extent.emax - x0_ : 0.0, h = finite ? extent.nmax - y0_ : 0.0;
  // Not many more cells than triangles, whatever the spans.
  const double n = std::max<double>(1.0, static_cast<double>(finite));
  double cell = std::max({std::sqrt(w * h / n), std::max(w, h) / n, kCellPerSpan * extent.span_sum / n});
  if (!(cell > 0.0) || !std::isfinite(cell)) cell = 1.0;
  cell_ = cell;
  inv_cell_ = 1.0 / cell;
  nx_ = static_cast<int>(std::min(n, std::floor(w * inv_cell_) + 1));
  ny_ = static_cast<int>(std::min(n, std::floor(h * inv_cell_) + 1));

  // A counting sort of (cell, triangle) pairs: count per cell, then place
  // each triangle's entries in list order, so every cell lists its triangles
  // in list order without a list of its own.
  struct CellRange {
    int x1, x2, y1, y2;
  };
  auto range_of = [this](const Box& b) {
    return CellRange{cell_of(b.emin, x0_, inv_cell_, nx_), cell_of(b.emax, x0_, inv_cell_, nx_),
                     cell_of(b.nmin, y0_, inv_cell_, ny_), cell_of(b.nmax, y0_, inv_cell_, ny_)};
  };
  const std::size_t cells = static_cast<std::size_t>(nx_) * ny_ + 1;
  // The list is cut into consecutive shares, each counted and placed by a
  // thread of its own: per cell, share after share, so every cell still
  // lists its triangles in list order. Each share counts into its own row;
  // the rows then become each share's first free entry per cell.
  const std::size_t shares = share_count(count, kShareTriangles, 8);
  fit_buffer(share_next_, shares * cells);
  std::uint32_t* const rows = share_next_.data();
  run_shares(count, shares, [&](std::size_t share, std::size_t first, std::size_t last) {
    std::uint32_t* const row = rows + share * cells;
    std::fill(row, row + cells, 0u);
    for (std::size_t i = first; i < last; ++i) {
      Box b;
      if (!box_at(i, b)) continue;
      const CellRange r = range_of(b);
      for (int y = r.y1; y <= r.y2; ++y)
        for (int x = r.x1; x <= r.x2; ++x) ++row[static_cast<std::size_t>(y) * nx_ + x];
    }
  });
  if (cell_start_.capacity() < cells || cell_start_.capacity() / 2 > cells)
    std::vector<std::uint32_t>().swap(cell_start_);
  cell_start_.resize(cells);
  std::uint32_t total = 0;
  for (std::size_t c = 0; c + 1 < cells; ++c) {
    cell_start_[c] = total;
    for (std::size_t share = 0; share < shares; ++share) {
      std::uint32_t& slot = rows[share * cells + c];
      const std::uint32_t n = slot;
      slot = total;
      total += n;
    }
  }
  cell_start_[cells - 1] = total;
  fit_buffer(cell_entries_, total);  // every entry is written below
  advise_huge_pages(cell_entries_.data(), cell_entries_.size() * sizeof(CellEntry));
  const int nx = nx_, ny = ny_;
  const double x0 = x0_, y0 = y0_, cell_size = cell_, inv_cell = inv_cell_;
  CellEntry* const entries = cell_entries_.data();
  run_shares(count, shares, [&](std::size_t share, std::size_t first, std::size_t last) {
    std::uint32_t* const next = rows + share * cells;
    for (std::size_t i = first; i < last; ++i) {
      Box b;
      if (!box_at(i, b)) continue;
      const CellRange r = range_of(b);
      const std::array<std::uint32_t, 3> corners = corners_[i];
      for (int y = r.y1; y <= r.y2; ++y) {
        for (int x = r.x1; x <= r.x2; ++x) {
          const std::size_t c = static_cast<std::size_t>(y) * nx + x;
          // The last row and column hold everything beyond them too.
          const double ce = x0 + x * cell_size, cn = y0 + y * cell_size;
          CellEntry& e = entries[next[c]++];
          e.emin = units_below(b.emin - ce, inv_cell);
          e.emax = x == nx - 1 ? static_cast<std::uint16_t>(kUnitsPerCell) : units_above(b.emax - ce, inv_cell);
          e.nmin = units_below(b.nmin - cn, inv_cell);
          e.nmax = y == ny - 1 ? static_cast<std::uint16_t>(kUnitsPerCell) : units_above(b.nmax - cn, inv_cell);
          e.corners = corners;
        }
      }
    }
  });
}

TinHeightLookup::Extent TinHeightLookup::copy_vertices() {
  const auto& tin = model_.tin_triangles;
  // Distinct vertices are at most the project's points (more only when the
  // TIN holds points no longer listed; the table then grows).
  const std::size_t expected = std::min(model_.points.size(), 3 * tin.size());
  vertices_.clear();
  if (vertices_.capacity() < expected || vertices_.capacity() / 2 > expected) {
    std::vector<Vertex>().swap(vertices_);
    vertices_.reserve(expected);
  }
  fit_buffer(corners_, tin.size());
  // Point -> vertex number, open addressing, at most half full.
  std::size_t capacity = 1024;
  while (capacity < 2 * (expected + 1)) capacity <<= 1;
  if (vertex_slots_.capacity() < capacity || vertex_slots_.capacity() / 2 > capacity)
    std::vector<VertexSlot>().swap(vertex_slots_);
  vertex_slots_.assign(capacity, VertexSlot{});
  const auto& hash_of = hash_of_point;
  auto slot_of = [this, &hash_of](const Point* p) {
    const std::size_t mask = vertex_slots_.size() - 1;
    std::size_t i = hash_of(p) & mask;
    while (vertex_slots_[i].point && vertex_slots_[i].point != p) i = (i + 1) & mask;
    return i;
  };
  // A large TIN is numbered in shares of the list, a thread each. A share
  // claims a point's free table entry by an atomic exchange and lists the
  // points it claimed; the lists, share after share, become the vertices.
  // Which share claims a point shared between two decides only where its
  // copy lies, never what it holds, so the answers are those of the list.
  const std::size_t shares = share_count(tin.size(), kShareTriangles, 8);
  if (shares > 1 && expected < (std::size_t{1} << 28)) {
    Extent extent;
    if (number_in_shares(shares, extent)) return extent;
    // More points than listed filled the table: number them one by one,
    // with a table that grows.
    vertex_slots_.assign(vertex_slots_.size(), VertexSlot{});
    vertices_.clear();
  }
  // The points and table slots of a triangle a few places ahead are asked
  // for early, so that their memory loads overlap instead of queueing.
  Extent extent;
  constexpr std::size_t kAhead = 12;
  for (std::size_t t = 0; t < tin.size(); ++t) {
    corners_[t] = {kNoVertex, kNoVertex, kNoVertex};
    if (t + kAhead < tin.size()) {
      for (const Point* p : tin[t + kAhead].v) {
        if (!p) continue;
        __builtin_prefetch(&p->north);
        __builtin_prefetch(&vertex_slots_[hash_of(p) & (vertex_slots_.size() - 1)]);
      }
    }
    const TinTriangle& tri = tin[t];
    if (!tri.v[0] || !tri.v[1] || !tri.v[2]) continue;
    for (int k = 0; k < 3; ++k) {
      const Point* p = tri.v[k];
      std::size_t i = slot_of(p);
      if (!vertex_slots_[i].point) {
        if (2 * (vertices_.size() + 1) > vertex_slots_.size()) {
          std::vector<VertexSlot> old(vertex_slots_.size() * 2);
          old.swap(vertex_slots_);
          for (const VertexSlot& s : old)
            if (s.point) vertex_slots_[slot_of(s.point)] = s;
          i = slot_of(p);
        }
        vertex_slots_[i] = {p, static_cast<std::uint32_t>(vertices_.size())};
        vertices_.push_back({p->east, p->north, p->height});
      }
      corners_[t][k] = vertex_slots_[i].number;
    }
    const auto& k = corners_[t];
    add_box(extent, box_of(vertices_[k[0]], vertices_[k[1]], vertices_[k[2]]));
  }
  return extent;
}

bool TinHeightLookup::number_in_shares(std::size_t shares, Extent& extent) {
  const auto& tin = model_.tin_triangles;
  // A claimed entry's number: the share in the top bits, its place in the
  // share's list below.
  constexpr unsigned kLocalBits = 29;
  constexpr std::uint32_t kLocalMask = (std::uint32_t{1} << kLocalBits) - 1;
  VertexSlot* const table = vertex_slots_.data();
  const std::size_t mask = vertex_slots_.size() - 1;
  const std::size_t limit = vertex_slots_.size() / 4 * 3;
  std::atomic<std::size_t> claimed{0};
  std::atomic<bool> full{false};
  std::vector<std::vector<Vertex>> lists(shares);
  // First each corner finds or claims its point's entry and holds the
  // entry's place for now.
  run_shares(tin.size(), shares, [&](std::size_t share, std::size_t first, std::size_t last) {
    std::vector<Vertex>& list = lists[share];
    list.reserve(vertices_.capacity() / shares);
    std::size_t unreported = 0;
    constexpr std::size_t kAhead = 12;
    for (std::size_t t = first; t < last; ++t) {
      if (full.load(std::memory_order_relaxed)) return;
      if (t + kAhead < last) {
        for (const Point* p : tin[t + kAhead].v) {
          if (!p) continue;
          __builtin_prefetch(&p->north);
          __builtin_prefetch(&table[hash_of_point(p) & mask]);
        }
      }
      corners_[t] = {kNoVertex, kNoVertex, kNoVertex};
      const TinTriangle& tri = tin[t];
      if (!tri.v[0] || !tri.v[1] || !tri.v[2]) continue;
      std::array<std::uint32_t, 3> places;
      for (int k = 0; k < 3; ++k) {
        const Point* p = tri.v[k];
        std::size_t i = hash_of_point(p) & mask;
        for (std::size_t probes = 0;; ++probes, i = (i + 1) & mask) {
          if (probes > mask) {
            full.store(true, std::memory_order_relaxed);
            return;
          }
          const Point* there = __atomic_load_n(&table[i].point, __ATOMIC_ACQUIRE);
          if (!there &&
              __atomic_compare_exchange_n(&table[i].point, &there, p, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            // Only the claiming share writes the number; it is read once all
            // shares are done.
            table[i].number = static_cast<std::uint32_t>(share << kLocalBits) | static_cast<std::uint32_t>(list.size());
            list.push_back({p->east, p->north, p->height});
            if (++unreported == 1024) {
              if (claimed.fetch_add(unreported, std::memory_order_relaxed) + unreported > limit)
                full.store(true, std::memory_order_relaxed);
              unreported = 0;
            }
            break;
          }
          if (there == p) break;
        }
        places[k] = static_cast<std::uint32_t>(i);
      }
      corners_[t] = places;
    }
  });
  if (full.load()) return false;
  std::vector<std::size_t> base(shares + 1, 0);
  for (std::size_t share = 0; share < shares; ++share) base[share + 1] = base[share] + lists[share].size();
  vertices_.resize(base[shares]);
  // Then the lists are placed share after share and each corner's entry
  // becomes its vertex number.
  run_shares(tin.size(), shares, [&](std::size_t share, std::size_t first, std::size_t last) {
    std::copy(lists[share].begin(), lists[share].end(), vertices_.begin() + static_cast<std::ptrdiff_t>(base[share]));
    std::vector<Vertex>().swap(lists[share]);
    for (std::size_t t = first; t < last; ++t) {
      auto& k = corners_[t];
      if (k[0] == kNoVertex) continue;
      for (std::uint32_t& c : k) {
        const std::uint32_t number = table[c].number;
        c = static_cast<std::uint32_t>(base[number >> kLocalBits] + (number & kLocalMask));
      }
    }
  });
  // The boxes read vertices of every share: measured once all are placed.
  std::vector<Extent> extents(shares);
  run_shares(tin.size(), shares, [&](std::size_t share, std::size_t first, std::size_t last) {
    for (std::size_t t = first; t < last; ++t) {
      const auto& k = corners_[t];
      if (k[0] != kNoVertex) add_box(extents[share], box_of(vertices_[k[0]], vertices_[k[1]], vertices_[k[2]]));
    }
  });
  // In share order, so that the same shares always give the same cells.
  for (const Extent& e : extents) {
    extent.emin = std::min(extent.emin, e.emin);
    extent.emax = std::max(extent.emax, e.emax);
    extent.nmin = std::min(extent.nmin, e.nmin);
    extent.nmax = std::max(extent.nmax, e.nmax);
    extent.span_sum += e.span_sum;
    extent.finite += e.finite;
  }
  return true;
}

bool TinHeightLookup::answers(const std::array<std::uint32_t, 3>& k, double north, double east, double& height) const {
  if (k[0] == kNoVertex) return false;
  const Vertex &a = vertices_[k[0]], &b = vertices_[k[1]], &c = vertices_[k[2]];
  if (!in_box(box_of(a, b, c), north, east) || !contains(north, east, a, b, c)) return false;
  height = interpolate(north, east, a, b, c);
  return true;
}

bool TinHeightLookup::cached_answers(double north, double east, double& height) const {
  if (!last_triangle_) return false;
  if (last_triangle_->from_grid) return index_current() && answers(last_triangle_->corners, north, east, height);
  const auto& tin = model_.tin_triangles;
  if (last_triangle_->index >= tin.size() || tin[last_triangle_->index].v != last_triangle_->v) return false;
  return listed_triangle_answers(tin[last_triangle_->index], north, east, height);
}

const TriangleIndex* TinHeightLookup::current_triangle_index() const {
  if (!index_source_) return nullptr;
  const TriangleIndex* index = index_source_();
  return index && index->current(model_) ? index : nullptr;
}

double TinHeightLookup::interpolate_height_from_surface(double north, double east) {
  if (model_.tin_triangles.empty() || !std::isfinite(north) || !std::isfinite(east)) return 0.0;
  double height = 0.0;
  if (const TriangleIndex* index = current_triangle_index()) {
    // The cell lists every triangle whose box holds the position, in list
    // order: the first that answers is the one a scan of the list finds.
    for (TriangleIndex::Id id : index->candidates_at(east, north))
      if (listed_triangle_answers(index->triangle(id), north, east, height)) return height;
    return 0.0;
  }
  if (cached_answers(north, east, height)) return height;
  if (!index_current()) {
    const TinKey key = current_key();
    if (!(scan_key_ == key)) {
      scan_key_ = key;
      scans_ = 0;
    }
    if (scans_ < kScansBeforeGrid) {
      ++scans_;
      return scan(north, east);
    }
    build_index();
  }
  return grid_query(north, east);
}

std::vector<double> TinHeightLookup::interpolate_heights_from_surface(
    const std::vector<std::pair<double, double>>& positions) {
  std::vector<double> heights;
  heights.reserve(positions.size());
  if (current_triangle_index() || index_current()) {
    for (const auto& [north, east] : positions) heights.push_back(interpolate_height_from_surface(north, east));
    return heights;
  }
  // The walk stands in for the scans and the grid: the remembered triangle
  // still answers first, as it would one query after another.
  const std::vector<std::size_t> first = first_containing(positions);
  const auto& tin = model_.tin_triangles;
  for (std::size_t q = 0; q < positions.size(); ++q) {
    const auto [north, east] = positions[q];
    double height = 0.0;
    if (tin.empty() || !std::isfinite(north) || !std::isfinite(east) || cached_answers(north, east, height)) {
      heights.push_back(height);
      continue;
    }
    last_triangle_.reset();
    if (first[q] < tin.size() && listed_triangle_answers(tin[first[q]], north, east, height))
      last_triangle_ = CachedTriangle{false, {}, first[q], tin[first[q]].v};
    heights.push_back(height);
  }
  return heights;
}

// Per position, the first triangle of the list that answers there (the
// list's length where none does). The finite positions are sorted into a
// grid of their own, about one per cell; the list is cut into shares, each
// walked in order by a thread, and the earliest share's find wins.
std::vector<std::size_t> TinHeightLookup::first_containing(
    const std::vector<std::pair<double, double>>& positions) const {
  const auto& tin = model_.tin_triangles;
  const std::size_t none = tin.size();
  std::vector<std::size_t> first(positions.size(), none);
  Box extent{INFINITY, -INFINITY, INFINITY, -INFINITY};
  std::size_t finite = 0;
  for (const auto& [north, east] : positions) {
    if (!std::isfinite(north) || !std::isfinite(east)) continue;
    extent = {std::min(extent.emin, east), std::max(extent.emax, east), std::min(extent.nmin, north),
              std::max(extent.nmax, north)};
    ++finite;
  }
  if (finite == 0 || tin.empty()) return first;
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(finite))));
  const double w = extent.emax - extent.emin, h = extent.nmax - extent.nmin;
  const double inv_e = w > 0.0 ? side / w : 0.0, inv_n = h > 0.0 ? side / h : 0.0;
  const std::size_t cells = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
  auto cell_at = [&](double north, double east) {
    return static_cast<std::size_t>(cell_of(north, extent.nmin, inv_n, side)) * static_cast<std::size_t>(side) +
           static_cast<std::size_t>(cell_of(east, extent.emin, inv_e, side));
  };
  // A counting sort of the positions by cell.
  std::vector<std::size_t> cell_start(cells + 1, 0), in_cell(finite);
  for (const auto& [north, east] : positions)
    if (std::isfinite(north) && std::isfinite(east)) ++cell_start[cell_at(north, east) + 1];
  for (std::size_t c = 0; c < cells; ++c) cell_start[c + 1] += cell_start[c];
  {
    std::vector<std::size_t> next(cell_start.begin(), cell_start.end() - 1);
    for (std::size_t q = 0; q < positions.size(); ++q) {
      const auto [north, east] = positions[q];
      if (std::isfinite(north) && std::isfinite(east)) in_cell[next[cell_at(north, east)]++] = q;
    }
  }
  const std::size_t shares = share_count(tin.size(), kShareTriangles, 8);
  std::vector<std::vector<std::size_t>> found(shares);
  run_shares(tin.size(), shares, [&](std::size_t share, std::size_t begin, std::size_t end) {
    std::vector<std::size_t>& mine = found[share];
    mine.assign(positions.size(), none);
    std::size_t left = finite;
    constexpr std::size_t kAhead = 12;
    double height = 0.0;
    for (std::size_t t = begin; t < end && left > 0; ++t) {
      if (t + kAhead < end) {
        for (const Point* p : tin[t + kAhead].v)
          if (p) __builtin_prefetch(&p->north);
      }
      const TinTriangle& tri = tin[t];
      if (!tri.v[0] || !tri.v[1] || !tri.v[2]) continue;
      const Box b = box_of(*tri.v[0], *tri.v[1], *tri.v[2]);
      if (b.emax < extent.emin || b.emin > extent.emax || b.nmax < extent.nmin || b.nmin > extent.nmax) continue;
      const int x1 = cell_of(b.emin, extent.emin, inv_e, side), x2 = cell_of(b.emax, extent.emin, inv_e, side);
      const int y1 = cell_of(b.nmin, extent.nmin, inv_n, side), y2 = cell_of(b.nmax, extent.nmin, inv_n, side);
      for (int y = y1; y <= y2; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(side);
        for (std::size_t i = cell_start[row + x1]; i < cell_start[row + x2 + 1]; ++i) {
          const std::size_t q = in_cell[i];
          if (mine[q] != none || !listed_triangle_answers(tri, positions[q].first, positions[q].second, height))
            continue;
          mine[q] = t;
          --left;
        }
      }
    }
  });
  for (std::size_t q = 0; q < positions.size(); ++q) {
    for (const std::vector<std::size_t>& mine : found) {
      if (mine[q] == none) continue;
      first[q] = mine[q];
      break;
    }
  }
  return first;
}

// The whole list in order, as it stands.
double TinHeightLookup::scan(double north, double east) {
  const auto& tin = model_.tin_triangles;
  double height = 0.0;
  for (std::size_t i = 0; i < tin.size(); ++i) {
    if (!listed_triangle_answers(tin[i], north, east, height)) continue;
    last_triangle_ = CachedTriangle{false, {}, i, tin[i].v};
    return height;
  }
  last_triangle_.reset();
  return 0.0;
}

double TinHeightLookup::grid_query(double north, double east) {
  double height = 0.0;
  const int cx = cell_of(east, x0_, inv_cell_, nx_), cy = cell_of(north, y0_, inv_cell_, ny_);
  const std::size_t c = static_cast<std::size_t>(cy) * nx_ + cx;
  // The position in cell units; outside the grid it is clamped to the cell's
  // side, where the exact test decides.
  const double ue = std::clamp((east - (x0_ + cx * cell_)) * inv_cell_ * kUnitsPerCell, 0.0, kUnitsPerCell);
  const double un = std::clamp((north - (y0_ + cy * cell_)) * inv_cell_ * kUnitsPerCell, 0.0, kUnitsPerCell);
  const bool compact_test = std::isfinite(ue) && std::isfinite(un);
  // The cell lists triangles in list order, so the first that contains the
  // position is the one a scan of the whole list would find. The triangles
  // that pass the compact test are gathered first and their corners asked
  // for together, so that their memory loads overlap.
  constexpr int kBatch = 16;
  const CellEntry* batch[kBatch];
  std::uint32_t i = cell_start_[c];
  const std::uint32_t end = cell_start_[c + 1];
  while (i < end) {
    int n = 0;
    for (; i < end && n < kBatch; ++i) {
      const CellEntry& e = cell_entries_[i];
      if (compact_test && (ue < e.emin || ue > e.emax || un < e.nmin || un > e.nmax)) continue;
      batch[n++] = &e;
      for (std::uint32_t v : e.corners) __builtin_prefetch(&vertices_[v]);
    }
    for (int j = 0; j < n; ++j) {
      if (!answers(batch[j]->corners, north, east, height)) continue;
      last_triangle_ = CachedTriangle{true, batch[j]->corners, 0, {}};
      return height;
    }
  }
  last_triangle_.reset();
  return 0.0;
}

}  // namespace karvel
