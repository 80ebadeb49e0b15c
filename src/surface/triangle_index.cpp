#include "surface/triangle_index.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>

#include "core/run_shares.h"

namespace karvel {

namespace {
inline bool finite_vertex(const Point* p) {
  return p && std::isfinite(p->east) && std::isfinite(p->north) && std::isfinite(p->height);
}
// The passes over the whole list ask this of every triangle: kept inline.
inline bool finite_corners(const TinTriangle& t) {
  return finite_vertex(t.v[0]) && finite_vertex(t.v[1]) && finite_vertex(t.v[2]);
}
}  // namespace

bool finite_triangle(const TinTriangle& t) {
  return finite_corners(t);
}

namespace {

// Triangles enter every cell their bounding box, grown by this much and by
// a share of its size (cell_range), meets: a position that the -1e-9 weight
// tolerance still counts as inside may lie a hair outside the box. (A test
// that keeps to the box itself needs no slack: cells are found by the same
// monotone rounding.)
constexpr double kBoxSlack = 1e-6;

void insert_sorted(std::vector<TriangleIndex::Id>& list, TriangleIndex::Id id) {
  list.insert(std::lower_bound(list.begin(), list.end(), id), id);
}

void erase_sorted(std::vector<TriangleIndex::Id>& list, TriangleIndex::Id id) {
  const auto it = std::lower_bound(list.begin(), list.end(), id);
  if (it != list.end() && *it == id) list.erase(it);
}

}  // namespace

void IdLists::assign(std::vector<std::size_t> start, std::vector<Id> items) {
  clear();
  start_ = std::move(start);
  items_ = std::move(items);
  own_.assign(keys(), kFlat);
}

void IdLists::clear() {
  start_.clear();
  items_.clear();
  own_.clear();
  edited_.clear();
}

IdLists::Range IdLists::at(std::size_t key) const {
  if (own_[key] != kFlat) {
    const std::vector<Id>& list = edited_[own_[key]];
    return {list.data(), list.data() + list.size()};
  }
  return {items_.data() + start_[key], items_.data() + start_[key + 1]};
}

std::vector<IdLists::Id>& IdLists::edit(std::size_t key) {
  if (own_[key] == kFlat) {
    own_[key] = static_cast<std::uint32_t>(edited_.size());
    edited_.emplace_back(items_.begin() + static_cast<std::ptrdiff_t>(start_[key]),
                         items_.begin() + static_cast<std::ptrdiff_t>(start_[key + 1]));
  }
  return edited_[own_[key]];
}

bool TriangleIndex::current(const PlanModel& model) const {
  return built_ && revision_ == model.revision(ModelList::tin_triangles) && list_size_ == model.tin_triangles.size();
}

void TriangleIndex::note_current(const PlanModel& model) {
  revision_ = model.revision(ModelList::tin_triangles);
  list_size_ = model.tin_triangles.size();
}

void TriangleIndex::clear() {
  built_ = false;
  tri_.clear();
  alive_.clear();
  fenwick_.clear();
  cells_.clear();
  unplaced_.clear();
  numbers_ = PointRuns();
  listed_.clear();
  vertices_ready_ = false;
  by_number_.clear();
  by_other_vertex_.clear();
  living_ = 0;
}

namespace {

// Shares of at least this many triangles: below it, starting threads costs
// more than they save; the passes are bound by memory, so more than four
// gain little.
constexpr std::size_t kShareTriangles = std::size_t{1} << 16;
constexpr std::size_t kMaxShares = 4;

// Room kept in the index's arrays over the list for the triangles the
// first edits append: growing arrays this large would move them into fresh
// pages while the user waits.
std::size_t room_to_grow(std::size_t n) {
  return n / 4 + 64;
}

// The lists of `keys` keys laid out by counting: `each(t, f)` calls f(key)
// for every key item t (of [0, n)) goes under. Each share counts its own
// items per key, and a key's list takes the items of the first share, then
// of the second, and so on: shares are consecutive runs of items, so each
// list comes out ascending, the same for any number of threads, with no
// sort and no shared counters.
template <typename Each>
void lay_out(IdLists& lists, std::size_t keys, std::size_t n, std::size_t shares, const Each& each) {
  // Per share and key: a count, then where its next item goes.
  std::vector<std::vector<std::uint32_t>> next(shares);
  for (std::vector<std::uint32_t>& count : next) large_assign(count, keys, 0u);
  run_shares(n, shares, [&](std::size_t share, std::size_t t0, std::size_t t1) {
    std::vector<std::uint32_t>& count = next[share];
    for (std::size_t t = t0; t < t1; ++t) each(t, [&](std::size_t key) { ++count[key]; });
  });
  std::vector<std::size_t> start;
  large_assign(start, keys + 1, std::size_t{0});
  std::size_t at = 0;
  for (std::size_t k = 0; k < keys; ++k) {
    start[k] = at;
    for (std::vector<std::uint32_t>& count : next) {
      const std::size_t c = count[k];
      count[k] = static_cast<std::uint32_t>(at - start[k]);
      at += c;
    }
  }
  start[keys] = at;
  std::vector<TriangleIndex::Id> items;
  large_assign(items, at, TriangleIndex::Id{0});
  run_shares(n, shares, [&](std::size_t share, std::size_t t0, std::size_t t1) {
    std::vector<std::uint32_t>& place = next[share];
    for (std::size_t t = t0; t < t1; ++t)
      each(t, [&](std::size_t key) { items[start[key] + place[key]++] = static_cast<TriangleIndex::Id>(t); });
  });
  lists.assign(std::move(start), std::move(items));
}

}  // namespace

// A build of the list as it stood at `revision`, on a thread of its own.
struct TriangleIndex::Ahead {
  std::uint64_t revision = 0;
  std::size_t length = 0;
  std::vector<TinTriangle> list;
  std::vector<Point*> listed;
  std::atomic<bool> stop{false};
  TriangleIndex built;
  bool done = false;  // written by the thread, read after the join
  std::thread thread;

  bool describes(const PlanModel& model) const {
    return revision == model.revision(ModelList::tin_triangles) && length == model.tin_triangles.size();
  }
  void run() {
    try {
      const std::size_t n = list.size();
      done = built.build(list, listed, share_count(n, kShareTriangles, kMaxShares), &list, &stop);
    } catch (...) {
      done = false;  // the next sync builds
    }
  }
  ~Ahead() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

TriangleIndex::TriangleIndex() = default;
TriangleIndex::~TriangleIndex() = default;
TriangleIndex::TriangleIndex(TriangleIndex&&) noexcept = default;
TriangleIndex& TriangleIndex::operator=(TriangleIndex&&) noexcept = default;

void TriangleIndex::sync(const PlanModel& model, std::size_t shares) {
  if (current(model)) return;
  if (take_ahead(model)) return;
  clear();
  ++generation_;
  ++builds_;
  build(model.tin_triangles, model.points,
        shares == 0 ? share_count(model.tin_triangles.size(), kShareTriangles, kMaxShares) : shares);
  built_ = true;
  note_current(model);
  built_at_ = revision_;
}

void TriangleIndex::build_ahead(const PlanModel& model) {
  if (current(model) || (ahead_ && ahead_->describes(model))) return;
  ahead_.reset();  // a build of another list
  // What the index holds describes an older list: its memory goes now.
  TriangleIndex emptied;
  emptied.generation_ = generation_;
  emptied.builds_ = builds_;
  emptied.builds_taken_ = builds_taken_;
  *this = std::move(emptied);
  auto job = std::make_unique<Ahead>();
  job->revision = model.revision(ModelList::tin_triangles);
  job->length = model.tin_triangles.size();
  large_copy(job->list, model.tin_triangles, room_to_grow(model.tin_triangles.size()));  // the index takes it
  large_copy(job->listed, model.points);
  Ahead* j = job.get();
  try {
    job->thread = std::thread([j] { j->run(); });
  } catch (...) {
    return;  // no thread (or no memory for one) to be had: the next sync builds
  }
  ahead_ = std::move(job);
}

void TriangleIndex::cancel_ahead() {
  ahead_.reset();
}

bool TriangleIndex::reading_ahead() const {
  return ahead_ && ahead_->thread.joinable();
}

void TriangleIndex::finish_ahead() {
  if (ahead_ && ahead_->thread.joinable()) ahead_->thread.join();
}

bool TriangleIndex::take_ahead(const PlanModel& model) {
  if (!ahead_) return false;
  const std::unique_ptr<Ahead> job = std::move(ahead_);
  if (!job->describes(model)) return false;  // stopped and dropped
  if (job->thread.joinable()) job->thread.join();
  if (!job->done) return false;
  const std::uint64_t generation = generation_ + 1;
  const int builds = builds_ + 1, taken = builds_taken_ + 1;
  *this = std::move(job->built);
  generation_ = generation;
  builds_ = builds;
  builds_taken_ = taken;
  built_ = true;
  note_current(model);
  built_at_ = revision_;
  return true;
}

bool TriangleIndex::build(const std::vector<TinTriangle>& list, const std::vector<Point*>& points, std::size_t shares,
                          std::vector<TinTriangle>* own, const std::atomic<bool>* stop) {
  // The passes go share by share over the list. Cell lists are laid out by
  // counting, share after share, so they are the same for any number of
  // threads. The vertex lists wait for their first use.
  const std::size_t n = list.size();
  shares_ = shares;
  living_ = n;
  const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
  // The index's own copies (the triangles, their living flags and counts,
  // the point list) need nothing the cells need: a thread of their own
  // makes them (when the build has several) while the passes below read
  // the list, which stays as it is until the build returns. A list the
  // index may take is taken after the passes instead.
  std::exception_ptr copy_failed;
  const auto copy = [&] {
    try {
      const std::size_t spare = room_to_grow(n);
      if (!own) large_copy(tri_, list, spare);
      alive_.clear();
      alive_.reserve(n + spare);
      alive_.assign(n, 1);
      fenwick_.clear();
      grow_fenwick(n + spare);
      large_copy(listed_, points);  // numbered when the vertex lists are first asked for
    } catch (...) {
      copy_failed = std::current_exception();
    }
  };
  struct Copier {
    std::thread thread;
    ~Copier() {
      if (thread.joinable()) thread.join();  // also when a pass below throws
    }
  } copier;
  if (shares > 1) {
    try {
      copier.thread = std::thread(copy);
    } catch (...) {
      copy();  // no thread (or no memory for one) to be had: the copies are made here
    }
  } else {
    copy();
  }

  // The extent of the finite triangles.
  struct Extent {
    double min_e = std::numeric_limits<double>::infinity(), min_n = min_e, max_e = -min_e, max_n = -min_e;
    std::size_t finite = 0;
  };
  std::vector<Extent> extents(shares);
  if (stopped()) return false;
  run_shares(n, shares, [&](std::size_t share, std::size_t t0, std::size_t t1) {
    Extent& x = extents[share];
    for (std::size_t t = t0; t < t1; ++t) {
      if (t + kCornersAhead < t1) prefetch_corners(list[t + kCornersAhead]);
      const TinTriangle& tri = list[t];
      if (!finite_corners(tri)) continue;
      ++x.finite;
      x.min_e = std::min({x.min_e, tri.v[0]->east, tri.v[1]->east, tri.v[2]->east});
      x.max_e = std::max({x.max_e, tri.v[0]->east, tri.v[1]->east, tri.v[2]->east});
      x.min_n = std::min({x.min_n, tri.v[0]->north, tri.v[1]->north, tri.v[2]->north});
      x.max_n = std::max({x.max_n, tri.v[0]->north, tri.v[1]->north, tri.v[2]->north});
    }
  });
  double min_e = std::numeric_limits<double>::infinity(), min_n = min_e;
  double max_e = -min_e, max_n = -min_e;
  std::size_t finite = 0;
  for (const Extent& x : extents) {
    finite += x.finite;
    min_e = std::min(min_e, x.min_e);
    max_e = std::max(max_e, x.max_e);
    min_n = std::min(min_n, x.min_n);
    max_n = std::max(max_n, x.max_n);
  }
  if (finite == 0) {
    min_e = min_n = 0.0;
    max_e = max_n = 1.0;
  }
  const double width = std::max(max_e - min_e, 1e-3), height = std::max(max_n - min_n, 1e-3);
  // About two triangles per cell, at most 4M cells.
  const double cells_wanted = std::clamp(static_cast<double>(finite) / 2.0, 1.0, 4.0e6);
  cell_ = std::max(std::sqrt(width * height / cells_wanted), 1e-3);
  inv_cell_ = 1.0 / cell_;
  x0_ = min_e;
  y0_ = min_n;
  nx_ = std::max(1, static_cast<int>(std::min(width * inv_cell_, 4.0e6)) + 1);
  ny_ = std::max(1, static_cast<int>(std::min(height * inv_cell_, 4.0e6)) + 1);

  // The cells each triangle enters; triangles that no cell lists gathered
  // per share in order.
  struct Span {
    int cx0 = -1, cy0 = 0, cx1 = 0, cy1 = 0;  // cx0 < 0 (left by cell_range): no cell
  };
  if (stopped()) return false;
  std::vector<Span> spans;
  large_assign(spans, n, Span{});
  std::vector<std::vector<Id>> unplaced(shares);
  run_shares(n, shares, [&](std::size_t share, std::size_t t0, std::size_t t1) {
    for (std::size_t t = t0; t < t1; ++t) {
      if (t + kCornersAhead < t1) prefetch_corners(list[t + kCornersAhead]);
      Span& sp = spans[t];
      if (!cell_range(list[t], sp.cx0, sp.cy0, sp.cx1, sp.cy1)) unplaced[share].push_back(static_cast<Id>(t));
    }
  });
  for (const auto& u : unplaced) unplaced_.insert(unplaced_.end(), u.begin(), u.end());
  if (stopped()) return false;
  lay_out(cells_, static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_), n, shares,
          [&](std::size_t t, const auto& f) {
            const Span& sp = spans[t];
            if (sp.cx0 < 0) return;
            for (int cy = sp.cy0; cy <= sp.cy1; ++cy)
              for (int cx = sp.cx0; cx <= sp.cx1; ++cx) f(cell_of(cx, cy));
          });
  if (copier.thread.joinable()) copier.thread.join();
  if (copy_failed) std::rethrow_exception(copy_failed);
  if (own) tri_ = std::move(*own);
  return !stopped();
}

void TriangleIndex::ensure_vertices() const {
  if (vertices_ready_) return;
  // From the living triangles as they stand, the same way as the cells:
  // corners numbered by the point list at build time, counted, placed and
  // each list sorted.
  numbers_ = PointRuns(listed_);
  listed_ = {};
  const std::size_t n = tri_.size();
  const std::size_t shares = shares_;
  constexpr std::uint32_t kOther = 0xffffffffu;  // null, or not in the list at build time
  std::vector<std::uint32_t> corner_number;
  large_assign(corner_number, 3 * n, kOther);
  std::vector<std::vector<std::size_t>> other_corners(shares);
  run_shares(n, shares, [&](std::size_t share, std::size_t t0, std::size_t t1) {
    for (std::size_t c = 3 * t0; c < 3 * t1; ++c) {
      const Point* p = tri_[c / 3].v[c % 3];
      if (!p || !alive_[c / 3]) continue;
      const std::size_t k = numbers_.in_list(p);
      if (k == PointRuns::kOutside) {
        other_corners[share].push_back(c);
      } else {
        corner_number[c] = static_cast<std::uint32_t>(k);
      }
    }
  });
  for (const auto& cs : other_corners)
    for (std::size_t c : cs) by_other_vertex_[tri_[c / 3].v[c % 3]].push_back(static_cast<Id>(c / 3));
  lay_out(by_number_, numbers_.count(), n, shares, [&](std::size_t t, const auto& f) {
    for (std::size_t c = 3 * t; c < 3 * t + 3; ++c)
      if (corner_number[c] != kOther) f(corner_number[c]);
  });
  vertices_ready_ = true;
}

inline int TriangleIndex::cell_x(double east) const {
  const double c = std::floor((east - x0_) * inv_cell_);
  return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(nx_ - 1)));
}

inline int TriangleIndex::cell_y(double north) const {
  const double c = std::floor((north - y0_) * inv_cell_);
  return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(ny_ - 1)));
}

bool TriangleIndex::cell_range(const TinTriangle& t, int& cx0, int& cy0, int& cx1, int& cy1) const {
  if (!finite_corners(t)) return false;
  const double min_e = std::min({t.v[0]->east, t.v[1]->east, t.v[2]->east});
  const double max_e = std::max({t.v[0]->east, t.v[1]->east, t.v[2]->east});
  const double min_n = std::min({t.v[0]->north, t.v[1]->north, t.v[2]->north});
  const double max_n = std::max({t.v[0]->north, t.v[1]->north, t.v[2]->north});
  // Weights of at least -1e-9 grow a triangle about its centroid by 3e-9 of
  // itself: a corner moves out by up to 2e-9 of the box's width plus height,
  // micrometres for a triangle kilometres across.
  const double slack = kBoxSlack + 2e-9 * ((max_e - min_e) + (max_n - min_n));
  cx0 = cell_x(min_e - slack);
  cx1 = cell_x(max_e + slack);
  cy0 = cell_y(min_n - slack);
  cy1 = cell_y(max_n + slack);
  return true;
}

void TriangleIndex::add_to_cells(Id id) {
  int cx0, cy0, cx1, cy1;
  if (!cell_range(tri_[id], cx0, cy0, cx1, cy1)) {
    if (unplaced_.empty() || unplaced_.back() < id) {
      unplaced_.push_back(id);
    } else {
      insert_sorted(unplaced_, id);
    }
    return;
  }
  for (int cy = cy0; cy <= cy1; ++cy) {
    for (int cx = cx0; cx <= cx1; ++cx) {
      auto& cell = cells_.edit(cell_of(cx, cy));
      if (cell.empty() || cell.back() < id) {
        cell.push_back(id);
      } else {
        insert_sorted(cell, id);
      }
    }
  }
}

void TriangleIndex::remove_from_cells(Id id) {
  int cx0, cy0, cx1, cy1;
  if (!cell_range(tri_[id], cx0, cy0, cx1, cy1)) {
    erase_sorted(unplaced_, id);
    return;
  }
  for (int cy = cy0; cy <= cy1; ++cy) {
    for (int cx = cx0; cx <= cx1; ++cx) {
      erase_sorted(cells_.edit(cell_of(cx, cy)), id);
    }
  }
}

void TriangleIndex::grow_fenwick(std::size_t needed) {
  if (needed + 1 <= fenwick_.size() && !fenwick_.empty()) return;
  const std::size_t capacity = std::max<std::size_t>(needed, fenwick_.size() * 2) + 1;
  // Linear build from the living flags.
  large_assign(fenwick_, capacity, 0);
  for (std::size_t i = 1; i < capacity; ++i) {
    if (i - 1 < alive_.size()) fenwick_[i] += alive_[i - 1];
    const std::size_t parent = i + (i & (~i + 1));
    if (parent < capacity) fenwick_[parent] += fenwick_[i];
  }
}

void TriangleIndex::fenwick_add(Id id, int delta) {
  for (std::size_t i = static_cast<std::size_t>(id) + 1; i < fenwick_.size(); i += i & (~i + 1)) fenwick_[i] += delta;
}

std::size_t TriangleIndex::position(Id id) const {
  std::int64_t sum = 0;
  for (std::size_t i = static_cast<std::size_t>(id); i > 0; i -= i & (~i + 1)) sum += fenwick_[i];
  return static_cast<std::size_t>(sum);
}

TriangleIndex::Id TriangleIndex::id_at(std::size_t pos) const {
  // The smallest id with pos + 1 living ids at or below it.
  std::size_t index = 0;
  std::size_t step = 1;
  while (step * 2 < fenwick_.size()) step *= 2;
  std::int64_t remaining = static_cast<std::int64_t>(pos) + 1;
  for (; step > 0; step /= 2) {
    const std::size_t next = index + step;
    if (next < fenwick_.size() && fenwick_[next] < remaining) {
      index = next;
      remaining -= fenwick_[next];
    }
  }
  return static_cast<Id>(index);
}

bool TriangleIndex::locate(double east, double north, Id& found) const {
  for (Id id : candidates_at(east, north)) {
    const TinTriangle& t = tri_[id];
    const Point& a = *t.v[0];
    const Point& b = *t.v[1];
    const Point& c = *t.v[2];
    const double d = (b.north - c.north) * (a.east - c.east) + (c.east - b.east) * (a.north - c.north);
    if (std::abs(d) < 1e-12) continue;
    const double u = ((b.north - c.north) * (east - c.east) + (c.east - b.east) * (north - c.north)) / d;
    const double v = ((c.north - a.north) * (east - c.east) + (a.east - c.east) * (north - c.north)) / d;
    const double w = 1.0 - u - v;
    if (u >= -1e-9 && v >= -1e-9 && w >= -1e-9) {
      found = id;
      return true;
    }
  }
  return false;
}

IdLists::Range TriangleIndex::candidates_at(double east, double north) const {
  if (!built_ || cells_.keys() == 0 || !std::isfinite(east) || !std::isfinite(north)) return {};
  return cells_.at(cell_of(cell_x(east), cell_y(north)));
}

bool TriangleIndex::in_box(double min_e, double min_n, double max_e, double max_n, std::size_t limit,
                           std::vector<Id>& out) const {
  out.clear();
  if (!built_ || cells_.keys() == 0) return true;
  if (!std::isfinite(min_e) || !std::isfinite(min_n) || !std::isfinite(max_e) || !std::isfinite(max_n)) return false;
  const int qx0 = cell_x(min_e), qx1 = cell_x(max_e), qy0 = cell_y(min_n), qy1 = cell_y(max_n);
  std::size_t read = (static_cast<std::size_t>(qx1 - qx0) + 1) * (static_cast<std::size_t>(qy1 - qy0) + 1);
  if (read > limit) return false;  // empty cells cost a look each too
  for (int cy = qy0; cy <= qy1; ++cy) {
    for (int cx = qx0; cx <= qx1; ++cx) {
      const IdLists::Range cell = cells_.at(cell_of(cx, cy));
      read += cell.size();
      if (read > limit) return false;
      for (Id id : cell) {
        const TinTriangle& t = tri_[id];
        const double e0 = std::min({t.v[0]->east, t.v[1]->east, t.v[2]->east});
        const double e1 = std::max({t.v[0]->east, t.v[1]->east, t.v[2]->east});
        const double n0 = std::min({t.v[0]->north, t.v[1]->north, t.v[2]->north});
        const double n1 = std::max({t.v[0]->north, t.v[1]->north, t.v[2]->north});
        if (e0 <= max_e && e1 >= min_e && n0 <= max_n && n1 >= min_n) out.push_back(id);
      }
    }
  }
  // A triangle spanning several cells was met in each.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return true;
}

std::vector<TriangleIndex::Id> TriangleIndex::triangles_of(const Point* p) const {
  ensure_vertices();
  const std::size_t k = numbers_.in_list(p);
  if (k != PointRuns::kOutside) {
    const IdLists::Range r = by_number_.at(k);
    return std::vector<Id>(r.begin(), r.end());
  }
  const auto it = by_other_vertex_.find(p);
  return it == by_other_vertex_.end() ? std::vector<Id>{} : it->second;
}

std::vector<TriangleIndex::Id>* TriangleIndex::vertex_list(const Point* p, bool make) {
  const std::size_t k = numbers_.in_list(p);
  if (k != PointRuns::kOutside) return &by_number_.edit(k);
  if (make) return &by_other_vertex_[p];
  const auto it = by_other_vertex_.find(p);
  return it == by_other_vertex_.end() ? nullptr : &it->second;
}

void TriangleIndex::link_vertices(Id id) {
  if (!vertices_ready_) return;  // made from the triangles when first asked for
  for (const Point* p : tri_[id].v) {
    if (!p) continue;
    std::vector<Id>& list = *vertex_list(p, true);
    if (list.empty() || list.back() <= id) {
      list.push_back(id);
    } else {
      insert_sorted(list, id);
    }
  }
}

std::vector<TriangleIndex::Id> TriangleIndex::centroids_in(double min_e, double min_n, double max_e,
                                                           double max_n) const {
  std::vector<Id> out;
  if (!built_ || cells_.keys() == 0) return out;
  // A centroid lies inside its triangle's box, so the triangle sits in the
  // centroid's cell; taking it only there visits each once.
  const int cx0 = cell_x(min_e), cx1 = cell_x(max_e), cy0 = cell_y(min_n), cy1 = cell_y(max_n);
  for (int cy = cy0; cy <= cy1; ++cy) {
    for (int cx = cx0; cx <= cx1; ++cx) {
      for (Id id : cells_.at(cell_of(cx, cy))) {
        const TinTriangle& t = tri_[id];
        const double ce = (t.v[0]->east + t.v[1]->east + t.v[2]->east) / 3.0;
        const double cn = (t.v[0]->north + t.v[1]->north + t.v[2]->north) / 3.0;
        if (cell_x(ce) != cx || cell_y(cn) != cy) continue;
        if (ce >= min_e && ce <= max_e && cn >= min_n && cn <= max_n) out.push_back(id);
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

void TriangleIndex::remove(const std::vector<Id>& ids) {
  for (Id id : ids) {
    if (id >= alive_.size() || !alive_[id]) continue;
    alive_[id] = 0;
    --living_;
    fenwick_add(id, -1);
    remove_from_cells(id);
    unlink_vertices(id);
  }
}

void TriangleIndex::unlink_vertices(Id id) {
  if (!vertices_ready_) return;
  for (const Point* p : tri_[id].v) {
    if (!p) continue;
    if (std::vector<Id>* list = vertex_list(p, false)) erase_sorted(*list, id);
  }
}

std::vector<TriangleIndex::Id> TriangleIndex::append(const std::vector<TinTriangle>& triangles) {
  std::vector<Id> ids;
  ids.reserve(triangles.size());
  grow_fenwick(tri_.size() + triangles.size());
  for (const TinTriangle& t : triangles) {
    const Id id = static_cast<Id>(tri_.size());
    tri_.push_back(t);
    alive_.push_back(1);
    ++living_;
    fenwick_add(id, 1);
    add_to_cells(id);
    link_vertices(id);
    ids.push_back(id);
  }
  return ids;
}

void TriangleIndex::replace(Id id, const TinTriangle& triangle) {
  if (id >= alive_.size() || !alive_[id]) return;
  remove_from_cells(id);
  unlink_vertices(id);
  tri_[id] = triangle;
  add_to_cells(id);
  link_vertices(id);
}

void TriangleIndex::revive(const std::vector<Id>& ids) {
  for (Id id : ids) {
    if (id >= alive_.size() || alive_[id]) continue;
    alive_[id] = 1;
    ++living_;
    fenwick_add(id, 1);
    add_to_cells(id);
    link_vertices(id);
  }
}

void TriangleIndex::write_list(std::vector<TinTriangle>& list) const {
  list.clear();
  list.reserve(living_);
  for (std::size_t id = 0; id < tri_.size(); ++id) {
    if (alive_[id]) list.push_back(tri_[id]);
  }
}

}  // namespace karvel
