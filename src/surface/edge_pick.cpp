#include "surface/edge_pick.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/seeded_hash.h"

namespace karvel {

namespace {

constexpr std::uint32_t kNone = EdgePickSnapshot::kNone;
// An edge whose extent covers more cells than this goes to the wide list.
constexpr std::uint64_t kMaxCellsPerEdge = 1024;
// How many edges a pick measures between two looks at its cancel check.
constexpr std::size_t kCancelStride = 256;

bool finite(const Point* p) {
  return p && std::isfinite(p->east) && std::isfinite(p->north);
}

// Open addressing over power-of-two capacities; grows at half load, so its
// size follows what was inserted, not a guess.
template <typename Key, typename Hash>
class FlatMap {
 public:
  explicit FlatMap(std::size_t expected) {
    std::size_t cap = 16;
    while (cap < expected * 2) cap *= 2;
    keys_.resize(cap);
    values_.assign(cap, kNone);
  }
  // The value under `key`, inserting `make()` when missing.
  template <typename Make>
  std::uint32_t find_or_insert(const Key& key, Make&& make) {
    if ((size_ + 1) * 2 > keys_.size()) grow();
    std::size_t mask = keys_.size() - 1;
    for (std::size_t i = Hash()(key) & mask;; i = (i + 1) & mask) {
      if (values_[i] == kNone) {
        keys_[i] = key;
        values_[i] = make();
        ++size_;
        return values_[i];
      }
      if (keys_[i] == key) return values_[i];
    }
  }

 private:
  void grow() {
    std::vector<Key> old_keys = std::move(keys_);
    std::vector<std::uint32_t> old_values = std::move(values_);
    keys_.assign(old_keys.size() * 2, Key{});
    values_.assign(old_keys.size() * 2, kNone);
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t j = 0; j < old_keys.size(); ++j) {
      if (old_values[j] == kNone) continue;
      std::size_t i = Hash()(old_keys[j]) & mask;
      while (values_[i] != kNone) i = (i + 1) & mask;
      keys_[i] = old_keys[j];
      values_[i] = old_values[j];
    }
  }
  std::vector<Key> keys_;
  std::vector<std::uint32_t> values_;
  std::size_t size_ = 0;
};

// Point objects are addresses the program chose, not the file: a
// multiplicative hash spreads them.
struct PointerHash {
  std::size_t operator()(const Point* p) const {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(p) >> 3) * 0x9E3779B97F4A7C15ull >> 16);
  }
};

// Positions come from files: their hash is seeded per process.
struct PositionKey {
  double east = 0, north = 0;
  bool operator==(const PositionKey& o) const { return east == o.east && north == o.north; }
};
struct PositionHash {
  std::size_t operator()(const PositionKey& k) const {
    double v[2] = {k.east == 0.0 ? 0.0 : k.east, k.north == 0.0 ? 0.0 : k.north};  // -0.0 is 0.0
    return static_cast<std::size_t>(seeded_hash(v, sizeof v));
  }
};

bool key_less(const Vec2& a, const Vec2& b) {
  return a.x < b.x || (a.x == b.x && a.y < b.y);
}

void check_cancel(std::size_t step, const CancelCheck& cancelled) {
  if (cancelled && step % kCancelStride == 0 && cancelled()) throw PickCancelled();
}

// The grid's shape: about target x target cells, at least eight columns.
// False for extents beyond the doubles' range (the picks then scan).
bool shape_grid(EdgePickSnapshot& s) {
  double width = s.max_east - s.min_east, height = s.max_north - s.min_north;
  if (!std::isfinite(width) || !std::isfinite(height)) return false;
  if (!(width > 0)) width = 1.0;
  if (!(height > 0)) height = 1.0;
  const double e = static_cast<double>(s.distinct_edges);
  const int target = std::max(64, std::min(512, static_cast<int>(4.0 * std::sqrt(e))));
  const double columns = std::max(8.0, std::floor(std::sqrt(width / height) * target));
  s.cell = width / columns;
  // Far from square, the rows (or columns) would grow without end: the
  // cells grow instead once there would be more than 16 x target^2.
  const double limit = 16.0 * target * target;
  const double cells = (width / s.cell + 1.0) * (height / s.cell + 1.0);
  if (!(cells <= limit)) {
    const double grown = s.cell * std::sqrt(cells / limit), least = std::max(width, height) / limit;
    s.cell = grown > least ? grown : least;  // `grown` may be no number
  }
  s.columns = static_cast<std::uint32_t>(std::floor(width / s.cell)) + 1;
  s.rows = static_cast<std::uint32_t>(std::floor(height / s.cell)) + 1;
  return true;
}

std::uint32_t clamp_cell(double v, std::uint32_t n) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= static_cast<double>(n - 1)) return n - 1;
  return static_cast<std::uint32_t>(v);
}

struct CellSpan {
  std::uint32_t c0, c1, r0, r1;
  std::uint64_t count() const { return std::uint64_t(c1 - c0 + 1) * (r1 - r0 + 1); }
};

CellSpan span_of(const EdgePickSnapshot& s, double e0, double n0, double e1, double n1) {
  return {clamp_cell(std::floor((e0 - s.min_east) / s.cell), s.columns),
          clamp_cell(std::floor((e1 - s.min_east) / s.cell), s.columns),
          clamp_cell(std::floor((n0 - s.min_north) / s.cell), s.rows),
          clamp_cell(std::floor((n1 - s.min_north) / s.cell), s.rows)};
}

void build_grid(EdgePickSnapshot& s) {
  if (s.candidates.empty() || !shape_grid(s)) return;
  const std::size_t cells = std::size_t(s.columns) * s.rows;
  std::vector<CellSpan> spans;
  spans.reserve(s.candidates.size());
  std::vector<std::uint32_t> counts(cells + 1, 0);
  for (std::uint32_t c = 0; c < s.candidates.size(); ++c) {
    const Vec2& a = s.keys[s.candidates[c].k0];
    const Vec2& b = s.keys[s.candidates[c].k1];
    const CellSpan span = span_of(s, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    spans.push_back(span);
    if (span.count() > kMaxCellsPerEdge) {
      s.wide.push_back(c);
      continue;
    }
    for (std::uint32_t r = span.r0; r <= span.r1; ++r)
      for (std::uint32_t col = span.c0; col <= span.c1; ++col) ++counts[std::size_t(r) * s.columns + col + 1];
  }
  for (std::size_t i = 1; i <= cells; ++i) counts[i] += counts[i - 1];
  s.cell_start = counts;
  s.cell_items.resize(counts[cells]);
  for (std::uint32_t c = 0; c < s.candidates.size(); ++c) {
    const CellSpan& span = spans[c];
    if (span.count() > kMaxCellsPerEdge) continue;
    for (std::uint32_t r = span.r0; r <= span.r1; ++r)
      for (std::uint32_t col = span.c0; col <= span.c1; ++col)
        s.cell_items[counts[std::size_t(r) * s.columns + col]++] = c;
  }
  s.has_grid = true;
}

// The position of the triangle vertex (in its own order) that is neither a nor b.
std::uint32_t opposite(const std::array<std::uint32_t, 3>& t, std::uint32_t a, std::uint32_t b) {
  for (std::uint32_t v : t)
    if (v != a && v != b) return v;
  return kNone;
}

}  // namespace

bool EdgePickSnapshot::describes(const PlanModel& model) const {
  return tin_revision == model.revision(ModelList::tin_triangles) && tin_size == model.tin_triangles.size();
}

std::shared_ptr<const EdgePickSnapshot> make_edge_pick_snapshot(const PlanModel& model) {
  auto s = std::make_shared<EdgePickSnapshot>();
  s->tin_revision = model.revision(ModelList::tin_triangles);
  const auto& list = model.tin_triangles;
  s->tin_size = list.size();
  if (list.size() >= kNone) throw std::length_error("too many triangles to pick from");

  // Vertices: each point object once through its address, each position
  // once through the seeded position hash.
  const std::size_t expected_points = std::min(list.size() * 3, model.points.size() + 16);
  FlatMap<const Point*, PointerHash> by_object(expected_points);
  FlatMap<PositionKey, PositionHash> by_position(expected_points);
  s->tris.resize(list.size());
  for (std::size_t t = 0; t < list.size(); ++t) {
    std::array<std::uint32_t, 3> ids{kNone, kNone, kNone};
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) {
      Point* p = list[t].v[k];
      if (!finite(p)) {
        ok = false;
        break;
      }
      ids[k] = by_object.find_or_insert(p, [&] {
        return by_position.find_or_insert(PositionKey{p->east, p->north}, [&] {
          s->keys.push_back({p->east, p->north});
          s->key_point.push_back(p);
          return static_cast<std::uint32_t>(s->keys.size() - 1);
        });
      });
      s->key_point[ids[k]] = p;  // the point met last at a position stands for it
    }
    if (!ok || ids[0] == ids[1] || ids[1] == ids[2] || ids[0] == ids[2]) ids = {kNone, kNone, kNone};
    s->tris[t] = ids;
  }
  if (!s->keys.empty()) {
    s->min_east = s->max_east = s->keys[0].x;
    s->min_north = s->max_north = s->keys[0].y;
    for (const Vec2& k : s->keys) {
      s->min_east = std::min(s->min_east, k.x);
      s->max_east = std::max(s->max_east, k.x);
      s->min_north = std::min(s->min_north, k.y);
      s->max_north = std::max(s->max_north, k.y);
    }
  }

  // Edges: half-edges h = 3 * triangle + side bucketed by their lesser
  // vertex (a counting sort), then grouped by the other vertex inside each
  // bucket. Each edge is marked at its first half-edge, so one pass in
  // half-edge order lists the edges in order of first occurrence.
  const std::size_t vertices = s->keys.size();
  std::vector<std::uint32_t> bucket_start(vertices + 1, 0);
  auto ends = [&](std::size_t h, std::uint32_t& lo, std::uint32_t& hi) {
    const auto& t = s->tris[h / 3];
    const std::uint32_t a = t[h % 3], b = t[(h + 1) % 3];
    lo = std::min(a, b);
    hi = std::max(a, b);
  };
  const std::size_t halves = list.size() * 3;
  for (std::size_t h = 0; h < halves; ++h) {
    if (s->tris[h / 3][0] == kNone) continue;
    std::uint32_t lo, hi;
    ends(h, lo, hi);
    ++bucket_start[lo + 1];
  }
  for (std::size_t v = 1; v <= vertices; ++v) bucket_start[v] += bucket_start[v - 1];
  std::vector<std::uint32_t> fill(bucket_start.begin(), bucket_start.end() - 1);
  std::vector<std::uint64_t> bucket(bucket_start[vertices]);  // (other vertex << 32 | triangle), h order
  for (std::size_t h = 0; h < halves; ++h) {
    if (s->tris[h / 3][0] == kNone) continue;
    std::uint32_t lo, hi;
    ends(h, lo, hi);
    bucket[fill[lo]++] = (std::uint64_t(hi) << 32) | (h / 3);
  }
  fill.clear();
  fill.shrink_to_fit();
  // At its first half-edge: the candidate number of an interior edge.
  std::vector<std::uint32_t> first_mark(halves, kNone);
  std::vector<EdgeCandidate> found;
  std::vector<std::uint64_t> group;
  for (std::size_t v = 0; v < vertices; ++v) {
    const std::uint32_t b0 = bucket_start[v], b1 = bucket_start[v + 1];
    if (b0 == b1) continue;
    // Sorting by (other vertex, triangle) keeps half-edge order within each
    // edge, since a triangle holds an edge at most once.
    std::sort(bucket.begin() + b0, bucket.begin() + b1);
    for (std::uint32_t i = b0; i < b1;) {
      std::uint32_t j = i + 1;
      while (j < b1 && (bucket[j] >> 32) == (bucket[i] >> 32)) ++j;
      ++s->distinct_edges;
      if (j - i == 2) {
        const std::uint32_t hi = static_cast<std::uint32_t>(bucket[i] >> 32);
        const std::uint32_t t1 = static_cast<std::uint32_t>(bucket[i]), t2 = static_cast<std::uint32_t>(bucket[i + 1]);
        EdgeCandidate c;
        const bool lo_first = key_less(s->keys[v], s->keys[hi]);
        c.k0 = lo_first ? static_cast<std::uint32_t>(v) : hi;
        c.k1 = lo_first ? hi : static_cast<std::uint32_t>(v);
        c.i1 = t1;
        c.i2 = t2;
        c.opp1 = opposite(s->tris[t1], c.k0, c.k1);
        c.opp2 = opposite(s->tris[t2], c.k0, c.k1);
        // The edge first occurs in the earlier triangle, at the side it holds there.
        std::size_t first_h = std::size_t(t1) * 3;
        for (int side = 0; side < 3; ++side) {
          std::uint32_t lo2, hi2;
          ends(std::size_t(t1) * 3 + side, lo2, hi2);
          if (lo2 == v && hi2 == hi) {
            first_h = std::size_t(t1) * 3 + side;
            break;
          }
        }
        first_mark[first_h] = static_cast<std::uint32_t>(found.size());
        found.push_back(c);
      }
      i = j;
    }
  }
  bucket.clear();
  bucket.shrink_to_fit();
  s->candidates.reserve(found.size());
  for (std::size_t h = 0; h < halves; ++h)
    if (first_mark[h] != kNone) s->candidates.push_back(found[first_mark[h]]);
  build_grid(*s);
  return s;
}

std::vector<std::uint32_t> EdgePickSnapshot::candidates_near(double east, double north, double world_tol) const {
  std::vector<std::uint32_t> out;
  if (!has_grid || !std::isfinite(east) || !std::isfinite(north) || !(world_tol >= 0)) return out;
  const CellSpan span = span_of(*this, east - world_tol, north - world_tol, east + world_tol, north + world_tol);
  const std::uint64_t span_columns = span.c1 - span.c0 + 1;
  const auto visit_of = [&](std::uint32_t r, std::uint32_t c) { return (r - span.r0) * span_columns + (c - span.c0); };
  // (cell visit, candidate) of each edge at its first visited cell: the
  // cell lists give them in this order already.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> listed;
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t r = span.r0; r <= span.r1; ++r) {
    for (std::uint32_t col = span.c0; col <= span.c1; ++col) {
      const std::size_t cell_no = std::size_t(r) * columns + col;
      for (std::uint32_t i = cell_start[cell_no]; i < cell_start[cell_no + 1]; ++i)
        if (seen.insert(cell_items[i]).second) listed.emplace_back(visit_of(r, col), cell_items[i]);
    }
  }
  // Wide edges meeting the square take the place their first visited cell
  // would have given them.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> wide_met;
  for (std::uint32_t c : wide) {
    const Vec2& a = keys[candidates[c].k0];
    const Vec2& b = keys[candidates[c].k1];
    const CellSpan own = span_of(*this, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    if (own.c1 < span.c0 || own.c0 > span.c1 || own.r1 < span.r0 || own.r0 > span.r1) continue;
    wide_met.emplace_back(visit_of(std::max(own.r0, span.r0), std::max(own.c0, span.c0)), c);
  }
  std::sort(wide_met.begin(), wide_met.end());
  std::vector<std::pair<std::uint64_t, std::uint32_t>> merged(listed.size() + wide_met.size());
  std::merge(listed.begin(), listed.end(), wide_met.begin(), wide_met.end(), merged.begin());
  out.reserve(merged.size());
  for (const auto& m : merged) out.push_back(m.second);
  return out;
}

double distance_to_segment(const QPointF& c, const QPointF& a, const QPointF& b) {
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double len2 = dx * dx + dy * dy;
  if (len2 == 0.0) return std::hypot(c.x() - a.x(), c.y() - a.y());
  const double t = ((c.x() - a.x()) * dx + (c.y() - a.y()) * dy) / len2;
  if (t <= 0.0) return std::hypot(c.x() - a.x(), c.y() - a.y());
  if (t >= 1.0) return std::hypot(c.x() - b.x(), c.y() - b.y());
  return std::hypot(c.x() - (a.x() + t * dx), c.y() - (a.y() + t * dy));
}

namespace {

bool box_holds(const QPointF& c, double tol, std::initializer_list<QPointF> corners) {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const QPointF& p : corners) {
    x0 = std::min(x0, p.x());
    x1 = std::max(x1, p.x());
    y0 = std::min(y0, p.y());
    y1 = std::max(y1, p.y());
  }
  return c.x() >= x0 - tol && c.x() <= x1 + tol && c.y() >= y0 - tol && c.y() <= y1 + tol;
}

// The full scan: per triangle whether it is near the click (computed once),
// then every interior edge in order with one of its triangles near.
template <typename Map>
std::optional<EdgePickResult> scan_all(const EdgePickSnapshot& s, const QPointF& click, Map&& map, double tol,
                                       const CancelCheck& cancelled) {
  std::vector<std::uint8_t> near(s.tris.size(), 0);
  for (std::size_t t = 0; t < s.tris.size(); ++t) {
    check_cancel(t, cancelled);
    const auto& tri = s.tris[t];
    if (tri[0] == kNone) continue;
    const std::optional<QPointF> a = map(s.keys[tri[0]]), b = map(s.keys[tri[1]]), c = map(s.keys[tri[2]]);
    if (a && b && c && box_holds(click, tol, {*a, *b, *c})) near[t] = 1;
  }
  std::optional<EdgePickResult> best;
  for (std::size_t i = 0; i < s.candidates.size(); ++i) {
    check_cancel(i, cancelled);
    const EdgeCandidate& e = s.candidates[i];
    if (!near[e.i1] && !near[e.i2]) continue;
    const std::optional<QPointF> a = map(s.keys[e.k0]), b = map(s.keys[e.k1]);
    if (!a || !b) continue;
    const double d = distance_to_segment(click, *a, *b);
    if (d <= tol && (!best || d < best->distance)) best = EdgePickResult{d, e};
  }
  return best;
}

}  // namespace

std::optional<EdgePickResult> pick_edge(const EdgePickSnapshot& s, const QPointF& click, const QTransform& to_screen,
                                        double tol_px, const std::vector<std::uint32_t>* candidates,
                                        const CancelCheck& cancelled) {
  const double tol = std::max(1.0, tol_px);
  const auto map = [&to_screen](const Vec2& k) -> std::optional<QPointF> { return to_screen.map(QPointF(k.x, k.y)); };
  if (!candidates || candidates->empty()) return scan_all(s, click, map, tol, cancelled);
  std::optional<EdgePickResult> best;
  std::size_t step = 0;
  for (std::uint32_t c : *candidates) {
    check_cancel(step++, cancelled);
    if (c >= s.candidates.size()) continue;
    const EdgeCandidate& e = s.candidates[c];
    const QPointF a = to_screen.map(QPointF(s.keys[e.k0].x, s.keys[e.k0].y));
    const QPointF b = to_screen.map(QPointF(s.keys[e.k1].x, s.keys[e.k1].y));
    if (!box_holds(click, tol, {a, b})) continue;
    const double d = distance_to_segment(click, a, b);
    if (d <= tol && (!best || d < best->distance)) best = EdgePickResult{d, e};
  }
  return best;
}

std::optional<EdgePickResult> pick_edge_scanning(const EdgePickSnapshot& s, const QPointF& click,
                                                 const ScreenMap& to_screen, double tol_px) {
  return scan_all(s, click, to_screen, std::max(1.0, tol_px), {});
}

double orient(const Vec2& a, const Vec2& b, const Vec2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool flip_is_convex(const Vec2& p1, const Vec2& p2, const Vec2& opp1, const Vec2& opp2) {
  const double o1 = orient(p1, p2, opp1), o2 = orient(p1, p2, opp2);
  const double o3 = orient(opp1, opp2, p1), o4 = orient(opp1, opp2, p2);
  // Signs, not products: a product of two tiny values may round to zero.
  const auto strictly_apart = [](double u, double v) { return (u < 0 && v > 0) || (u > 0 && v < 0); };
  return strictly_apart(o1, o2) && strictly_apart(o3, o4);
}

}  // namespace karvel
