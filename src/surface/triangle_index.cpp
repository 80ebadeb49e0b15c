#include "surface/triangle_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace karvel {

namespace {
bool finite_vertex(const Point* p) {
  return p && std::isfinite(p->east) && std::isfinite(p->north) && std::isfinite(p->height);
}
}  // namespace

bool finite_triangle(const TinTriangle& t) {
  return finite_vertex(t.v[0]) && finite_vertex(t.v[1]) && finite_vertex(t.v[2]);
}

namespace {

// Triangles enter every cell their bounding box, grown by this much, meets:
// a position that the -1e-9 weight tolerance still counts as inside may lie
// a hair outside the box. (A test that keeps to the box itself needs no
// slack: cells are found by the same monotone rounding.)
constexpr double kBoxSlack = 1e-6;

void insert_sorted(std::vector<TriangleIndex::Id>& list, TriangleIndex::Id id) {
  list.insert(std::lower_bound(list.begin(), list.end(), id), id);
}

void erase_sorted(std::vector<TriangleIndex::Id>& list, TriangleIndex::Id id) {
  const auto it = std::lower_bound(list.begin(), list.end(), id);
  if (it != list.end() && *it == id) list.erase(it);
}

}  // namespace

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
  by_vertex_.clear();
  living_ = 0;
}

void TriangleIndex::sync(const PlanModel& model) {
  if (current(model)) return;
  clear();
  ++generation_;
  ++builds_;
  const auto& list = model.tin_triangles;
  tri_ = list;
  alive_.assign(list.size(), 1);
  living_ = list.size();
  fenwick_.assign(list.size() + 1, 0);
  grow_fenwick(list.size() + list.size() / 4 + 64);

  double min_e = std::numeric_limits<double>::infinity(), min_n = min_e;
  double max_e = -min_e, max_n = -min_e;
  std::size_t finite = 0;
  for (const TinTriangle& t : list) {
    if (!finite_triangle(t)) continue;
    ++finite;
    for (const Point* p : t.v) {
      min_e = std::min(min_e, p->east);
      max_e = std::max(max_e, p->east);
      min_n = std::min(min_n, p->north);
      max_n = std::max(max_n, p->north);
    }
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
  cells_.assign(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_), {});
  by_vertex_.reserve(list.size() / 2 + 1);
  for (Id id = 0; id < list.size(); ++id) {
    add_to_cells(id);
    for (const Point* p : tri_[id].v) {
      if (p) by_vertex_[p].push_back(id);
    }
  }
  built_ = true;
  note_current(model);
}

int TriangleIndex::cell_x(double east) const {
  const double c = std::floor((east - x0_) * inv_cell_);
  return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(nx_ - 1)));
}

int TriangleIndex::cell_y(double north) const {
  const double c = std::floor((north - y0_) * inv_cell_);
  return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(ny_ - 1)));
}

bool TriangleIndex::cell_range(const TinTriangle& t, int& cx0, int& cy0, int& cx1, int& cy1) const {
  if (!finite_triangle(t)) return false;
  const double min_e = std::min({t.v[0]->east, t.v[1]->east, t.v[2]->east}) - kBoxSlack;
  const double max_e = std::max({t.v[0]->east, t.v[1]->east, t.v[2]->east}) + kBoxSlack;
  const double min_n = std::min({t.v[0]->north, t.v[1]->north, t.v[2]->north}) - kBoxSlack;
  const double max_n = std::max({t.v[0]->north, t.v[1]->north, t.v[2]->north}) + kBoxSlack;
  cx0 = cell_x(min_e);
  cx1 = cell_x(max_e);
  cy0 = cell_y(min_n);
  cy1 = cell_y(max_n);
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
      auto& cell = cells_[static_cast<std::size_t>(cy) * static_cast<std::size_t>(nx_) + static_cast<std::size_t>(cx)];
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
      erase_sorted(cells_[static_cast<std::size_t>(cy) * static_cast<std::size_t>(nx_) + static_cast<std::size_t>(cx)],
                   id);
    }
  }
}

void TriangleIndex::grow_fenwick(std::size_t needed) {
  if (needed + 1 <= fenwick_.size() && !fenwick_.empty()) return;
  const std::size_t capacity = std::max<std::size_t>(needed, fenwick_.size() * 2) + 1;
  // Linear build from the living flags.
  fenwick_.assign(capacity, 0);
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

const std::vector<TriangleIndex::Id>& TriangleIndex::candidates_at(double east, double north) const {
  static const std::vector<Id> none;
  if (!built_ || cells_.empty() || !std::isfinite(east) || !std::isfinite(north)) return none;
  return cells_[static_cast<std::size_t>(cell_y(north)) * static_cast<std::size_t>(nx_) +
                static_cast<std::size_t>(cell_x(east))];
}

bool TriangleIndex::in_box(double min_e, double min_n, double max_e, double max_n, std::size_t limit,
                           std::vector<Id>& out) const {
  out.clear();
  if (!built_ || cells_.empty()) return true;
  if (!std::isfinite(min_e) || !std::isfinite(min_n) || !std::isfinite(max_e) || !std::isfinite(max_n)) return false;
  const int qx0 = cell_x(min_e), qx1 = cell_x(max_e), qy0 = cell_y(min_n), qy1 = cell_y(max_n);
  std::size_t read = (static_cast<std::size_t>(qx1 - qx0) + 1) * (static_cast<std::size_t>(qy1 - qy0) + 1);
  if (read > limit) return false;  // empty cells cost a look each too
  for (int cy = qy0; cy <= qy1; ++cy) {
    for (int cx = qx0; cx <= qx1; ++cx) {
      const auto& cell =
          cells_[static_cast<std::size_t>(cy) * static_cast<std::size_t>(nx_) + static_cast<std::size_t>(cx)];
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
  const auto it = by_vertex_.find(p);
  return it == by_vertex_.end() ? std::vector<Id>{} : it->second;
}

std::vector<TriangleIndex::Id> TriangleIndex::centroids_in(double min_e, double min_n, double max_e,
                                                           double max_n) const {
  std::vector<Id> out;
  if (!built_ || cells_.empty()) return out;
  // A centroid lies inside its triangle's box, so the triangle sits in the
  // centroid's cell; taking it only there visits each once.
  const int cx0 = cell_x(min_e), cx1 = cell_x(max_e), cy0 = cell_y(min_n), cy1 = cell_y(max_n);
  for (int cy = cy0; cy <= cy1; ++cy) {
    for (int cx = cx0; cx <= cx1; ++cx) {
      for (Id id :
           cells_[static_cast<std::size_t>(cy) * static_cast<std::size_t>(nx_) + static_cast<std::size_t>(cx)]) {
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
  for (const Point* p : tri_[id].v) {
    const auto it = by_vertex_.find(p);
    if (it == by_vertex_.end()) continue;
    erase_sorted(it->second, id);
    if (it->second.empty()) by_vertex_.erase(it);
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
    for (const Point* p : t.v) {
      if (p) by_vertex_[p].push_back(id);  // the largest id so far: the list stays ascending
    }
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
  for (const Point* p : triangle.v) {
    if (p) insert_sorted(by_vertex_[p], id);
  }
}

void TriangleIndex::revive(const std::vector<Id>& ids) {
  for (Id id : ids) {
    if (id >= alive_.size() || alive_[id]) continue;
    alive_[id] = 1;
    ++living_;
    fenwick_add(id, 1);
    add_to_cells(id);
    for (const Point* p : tri_[id].v) {
      if (p) insert_sorted(by_vertex_[p], id);
    }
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
