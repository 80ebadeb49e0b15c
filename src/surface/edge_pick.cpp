#include "surface/edge_pick.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>

#include "core/large_buffer.h"
#include "core/point_numbers.h"
#include "core/run_shares.h"
#include "core/seeded_hash.h"

namespace karvel {

namespace {

constexpr std::uint32_t kNone = EdgePickSnapshot::kNone;
// An edge whose extent covers more cells than this goes to the wide list.
constexpr std::uint64_t kMaxCellsPerEdge = 1024;
// How many edges a pick measures between two looks at its cancel check.
constexpr std::size_t kCancelStride = 256;
// Shares of at least this many triangles when the build picks the number of
// threads: below it, starting threads costs more than they save.
constexpr std::size_t kShareTriangles = std::size_t{1} << 16;
// The passes are bound by memory more than by arithmetic: more threads than
// this gain little and lose much on a busy machine.
constexpr std::size_t kMaxShares = 4;
// How many items ahead a pass over scattered memory asks for what it will read.
constexpr std::size_t kAhead = 16;

bool finite(const Point* p) {
  return p && std::isfinite(p->east) && std::isfinite(p->north);
}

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

CellSpan span_of_edge(const EdgePickSnapshot& s, const EdgeCandidate& e) {
  const Vec2& a = s.keys[e.k0];
  const Vec2& b = s.keys[e.k1];
  return span_of(s, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
}

void build_grid(EdgePickSnapshot& s, std::size_t shares) {
  if (s.candidates.empty() || !shape_grid(s)) return;
  const std::size_t cells = std::size_t(s.columns) * s.rows;
  const std::size_t n = s.candidates.size();
  std::vector<CellSpan> spans;
  spans.reserve(n);
  advise_huge_pages(spans.data(), spans.capacity() * sizeof(CellSpan));
  spans.resize(n);
  std::vector<std::vector<std::uint32_t>> wide(shares);
  run_shares(n, shares, [&](std::size_t share, std::size_t c0, std::size_t c1) {
    for (std::size_t c = c0; c < c1; ++c) {
      if (c + kAhead < c1) {
        __builtin_prefetch(&s.keys[s.candidates[c + kAhead].k0]);
        __builtin_prefetch(&s.keys[s.candidates[c + kAhead].k1]);
      }
      spans[c] = span_of_edge(s, s.candidates[c]);
      if (spans[c].count() > kMaxCellsPerEdge) wide[share].push_back(static_cast<std::uint32_t>(c));
    }
  });
  for (const auto& w : wide) s.wide.insert(s.wide.end(), w.begin(), w.end());
  // Each share owns a band of rows and goes through every edge in order, so
  // each cell lists its edges in candidate order without a share waiting
  // for another.
  const std::size_t bands = std::min<std::size_t>(shares, s.rows);
  std::vector<std::uint32_t> counts(cells + 1, 0);
  const auto in_band = [&](std::size_t band, std::uint32_t& r0, std::uint32_t& r1) {
    r0 = static_cast<std::uint32_t>(s.rows * band / bands);
    r1 = static_cast<std::uint32_t>(s.rows * (band + 1) / bands);  // past the band's last row
  };
  run_shares(bands, bands, [&](std::size_t band, std::size_t, std::size_t) {
    std::uint32_t b0, b1;
    in_band(band, b0, b1);
    for (const CellSpan& span : spans) {
      if (span.r1 < b0 || span.r0 >= b1 || span.count() > kMaxCellsPerEdge) continue;
      for (std::uint32_t r = std::max(span.r0, b0); r <= span.r1 && r < b1; ++r)
        for (std::uint32_t col = span.c0; col <= span.c1; ++col) ++counts[std::size_t(r) * s.columns + col + 1];
    }
  });
  for (std::size_t i = 1; i <= cells; ++i) counts[i] += counts[i - 1];
  s.cell_start = counts;
  large_assign(s.cell_items, std::size_t{counts[cells]}, 0u);
  run_shares(bands, bands, [&](std::size_t band, std::size_t, std::size_t) {
    std::uint32_t b0, b1;
    in_band(band, b0, b1);
    for (std::uint32_t c = 0; c < n; ++c) {
      const CellSpan& span = spans[c];
      if (span.r1 < b0 || span.r0 >= b1 || span.count() > kMaxCellsPerEdge) continue;
      for (std::uint32_t r = std::max(span.r0, b0); r <= span.r1 && r < b1; ++r)
        for (std::uint32_t col = span.c0; col <= span.c1; ++col)
          s.cell_items[counts[std::size_t(r) * s.columns + col]++] = c;
    }
  });
  s.has_grid = true;
}

// Vertices and triangles. Each corner's object gets its number first; each
// object used is then looked at once, in number order (the list's order, so
// its memory is read front to back), its position through the seeded
// position hash. The point met last at a position stands for it; only
// positions that more than one object shares need that followed corner by
// corner.
void number_vertices(const PlanModel& model, EdgePickSnapshot& s, std::size_t shares) {
  constexpr std::uint32_t kUnused = kNone, kBad = kNone - 1, kShared = 0x80000000u;
  const auto& list = model.tin_triangles;
  if (model.points.size() >= kBad) throw std::length_error("too many points to pick from");
  PointNumbers numbers(model.points);
  const std::size_t corners = list.size() * 3;
  std::vector<std::uint32_t> corner_object;
  large_assign(corner_object, corners, kNone);
  // Objects in the list on threads; those outside it (marked kBad first)
  // here, in corner order, so their numbers do not depend on the shares.
  std::vector<std::vector<std::size_t>> outside(shares);
  run_shares(list.size(), shares, [&](std::size_t share, std::size_t t0, std::size_t t1) {
    for (std::size_t c = 3 * t0; c < 3 * t1; ++c) {
      const Point* p = list[c / 3].v[c % 3];
      if (!p) continue;
      const std::size_t n = numbers.in_list(p);
      if (n == PointNumbers::kOutside) {
        corner_object[c] = kBad;
        outside[share].push_back(c);
      } else {
        corner_object[c] = static_cast<std::uint32_t>(n);
      }
    }
  });
  for (const auto& cs : outside)
    for (std::size_t c : cs) corner_object[c] = static_cast<std::uint32_t>(numbers(list[c / 3].v[c % 3]));
  if (numbers.count() >= kBad) throw std::length_error("too many points to pick from");
  std::vector<std::uint32_t> vertex_of;
  large_assign(vertex_of, numbers.count(), kUnused);  // per object: vertex | kShared, or kBad
  for (std::uint32_t n : corner_object)
    if (n != kNone) vertex_of[n] = 0;
  const std::size_t used =
      vertex_of.size() - static_cast<std::size_t>(std::count(vertex_of.begin(), vertex_of.end(), kUnused));
  s.keys.reserve(used);
  advise_huge_pages(s.keys.data(), used * sizeof(Vec2));
  s.key_point.reserve(used);
  std::vector<std::size_t> object_of_key;  // per vertex: the first object's number
  std::vector<std::uint8_t> key_shared;
  // The used objects with finite positions and their hashes first, so that
  // each slot can be asked for a few objects ahead of its use.
  struct Pending {
    std::size_t number, hash;
  };
  std::vector<std::vector<Pending>> found(shares);
  run_shares(vertex_of.size(), shares, [&](std::size_t share, std::size_t n0, std::size_t n1) {
    for (std::size_t n = n0; n < n1; ++n) {
      if (vertex_of[n] == kUnused) continue;
      const Point* p = numbers.object(n);
      if (!finite(p)) {
        vertex_of[n] = kBad;
        continue;
      }
      found[share].push_back({n, PositionHash()(PositionKey{p->east, p->north})});
    }
  });
  std::vector<Pending> pending;
  pending.reserve(used);
  for (auto& f : found) {
    pending.insert(pending.end(), f.begin(), f.end());
    f = {};
  }
  FlatMap<PositionKey, PositionHash> by_position(used);
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (i + kAhead < pending.size()) by_position.prefetch(pending[i + kAhead].hash);
    const std::size_t n = pending[i].number;
    const Point* p = numbers.object(n);
    bool made = false;
    std::uint32_t v = by_position.find_or_insert_hashed(PositionKey{p->east, p->north}, pending[i].hash, [&] {
      made = true;
      if (s.keys.size() >= kShared) throw std::length_error("too many points to pick from");
      s.keys.push_back({p->east, p->north});
      s.key_point.push_back(const_cast<Point*>(p));
      object_of_key.push_back(n);
      key_shared.push_back(0);
      return static_cast<std::uint32_t>(s.keys.size() - 1);
    });
    if (!made) {
      // A second object at this position: every corner of either tells
      // which one was met last.
      if (!key_shared[v]) vertex_of[object_of_key[v]] |= kShared;
      key_shared[v] = 1;
      v |= kShared;
    }
    vertex_of[n] = v;
  }
  for (std::uint32_t v = 0; v < key_shared.size(); ++v)
    if (key_shared[v]) s.shared_keys.push_back(v);
  large_assign(s.tris, list.size(), {kNone, kNone, kNone});
  // The corners at shared positions, per share in corner order: the point
  // met last is set after the threads, share by share.
  std::vector<std::vector<std::size_t>> shared_corners(shares);
  run_shares(list.size(), shares, [&](std::size_t share, std::size_t t0, std::size_t t1) {
    for (std::size_t t = t0; t < t1; ++t) {
      if (t + kAhead < t1)
        for (int k = 0; k < 3; ++k)
          if (corner_object[3 * (t + kAhead) + k] != kNone)
            __builtin_prefetch(&vertex_of[corner_object[3 * (t + kAhead) + k]]);
      std::array<std::uint32_t, 3> ids{kNone, kNone, kNone};
      bool ok = true;
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t n = corner_object[3 * t + k];
        const std::uint32_t v = n == kNone ? kBad : vertex_of[n];
        if (v == kBad) {
          ok = false;
          break;
        }
        ids[k] = v & ~kShared;
        if (v & kShared) shared_corners[share].push_back(3 * t + k);
      }
      if (!ok || ids[0] == ids[1] || ids[1] == ids[2] || ids[0] == ids[2]) ids = {kNone, kNone, kNone};
      s.tris[t] = ids;
    }
  });
  for (const auto& cs : shared_corners)
    for (std::size_t c : cs) s.key_point[vertex_of[corner_object[c]] & ~kShared] = list[c / 3].v[c % 3];
}

// Interior edges in order of first occurrence. Half-edge h = 3 * triangle +
// side joins corners side and side + 1; the edge's key is its pair of
// vertices, lesser first. A counting sort by the lesser vertex and a sort of
// each small bucket by the other vertex, then the half-edge, bring each
// edge's half-edges together in half-edge order; an edge of exactly two is
// marked at its first half-edge with its second. One pass in half-edge
// order then lists the candidates.
void list_interior_edges(EdgePickSnapshot& s, std::size_t shares) {
  const std::size_t vertices = s.keys.size(), halves = s.tris.size() * 3;
  // Calls f(h, lesser vertex, other vertex) for every half-edge of a
  // triangle that can be picked, on the threads.
  const auto each_half_edge = [&](const auto& f) {
    run_shares(s.tris.size(), shares, [&](std::size_t, std::size_t t0, std::size_t t1) {
      for (std::size_t t = t0; t < t1; ++t) {
        const auto& tri = s.tris[t];
        if (tri[0] == kNone) continue;
        for (std::size_t side = 0; side < 3; ++side) {
          const std::uint32_t a = tri[side], b = tri[side == 2 ? 0 : side + 1];
          f(3 * t + side, std::min(a, b), std::max(a, b));
        }
      }
    });
  };
  // Counted and placed by threads: the places within a bucket then depend
  // on the threads, but each bucket is sorted by its whole values (no two
  // alike), which leaves the same order every time.
  const auto bump = [shares](std::uint32_t& n) {
    return shares > 1 ? __atomic_fetch_add(&n, 1u, __ATOMIC_RELAXED) : n++;
  };
  std::vector<std::uint32_t> bucket_start(vertices + 1, 0);
  each_half_edge([&](std::size_t, std::uint32_t lo, std::uint32_t) { bump(bucket_start[lo + 1]); });
  for (std::size_t v = 1; v <= vertices; ++v) bucket_start[v] += bucket_start[v - 1];
  std::vector<std::uint64_t> bucket;
  large_assign(bucket, bucket_start[vertices], std::uint64_t{0});  // other vertex << 32 | half-edge
  {
    std::vector<std::uint32_t> fill(bucket_start.begin(), bucket_start.end() - 1);
    each_half_edge([&](std::size_t h, std::uint32_t lo, std::uint32_t hi) {
      bucket[bump(fill[lo])] = (std::uint64_t(hi) << 32) | h;
    });
  }
  std::vector<std::uint32_t> second;
  large_assign(second, halves, kNone);  // at an interior edge's first half-edge
  std::vector<std::size_t> distinct(shares, 0), interior_of(shares, 0);
  run_shares(vertices, shares, [&](std::size_t share, std::size_t v0, std::size_t v1) {
    for (std::size_t v = v0; v < v1; ++v) {
      const auto b0 = bucket.begin() + bucket_start[v], b1 = bucket.begin() + bucket_start[v + 1];
      if (b1 - b0 <= 16) {
        for (auto i = b0 + 1; i < b1; ++i)  // insertion sort: a bucket holds a vertex's few edges
          for (auto j = i; j > b0 && *(j - 1) > *j; --j) std::iter_swap(j - 1, j);
      } else {
        std::sort(b0, b1);
      }
      for (auto i = b0; i < b1;) {
        auto j = i + 1;
        while (j < b1 && (*j >> 32) == (*i >> 32)) ++j;
        ++distinct[share];
        if (j - i == 2) {
          second[static_cast<std::uint32_t>(*i)] = static_cast<std::uint32_t>(*(i + 1));
          ++interior_of[share];
        }
        i = j;
      }
    }
  });
  bucket = {};
  std::size_t interior = 0;
  for (std::size_t share = 0; share < shares; ++share) {
    s.distinct_edges += distinct[share];
    interior += interior_of[share];
  }
  // Each share of the half-edges writes its interior edges from where the
  // shares before it end: counted first, with the share's last one.
  std::vector<std::size_t> start(shares + 1, 0), end(shares, 0);
  run_shares(halves, shares, [&](std::size_t share, std::size_t h0, std::size_t h1) {
    std::size_t n = 0;
    end[share] = h0;
    for (std::size_t h = h0; h < h1; ++h) {
      const bool first = second[h] != kNone;
      n += first;
      end[share] = first ? h + 1 : end[share];
    }
    start[share + 1] = n;
  });
  for (std::size_t share = 1; share <= shares; ++share) start[share] += start[share - 1];
  large_assign(s.candidates, interior, EdgeCandidate{});
  run_shares(halves, shares, [&](std::size_t share, std::size_t h0, std::size_t) {
    // Every half-edge up to the share's last interior one writes a
    // candidate, and only an interior edge's first moves on past it (no
    // branch on the data): what another writes is overwritten by the next.
    const std::size_t last = end[share];
    EdgeCandidate* out = s.candidates.data() + start[share];
    for (std::size_t h = h0; h < last; ++h) {
      if (h + kAhead < last && second[h + kAhead] != kNone) {
        const std::size_t ahead = h + kAhead;
        __builtin_prefetch(&s.tris[second[ahead] / 3]);
        __builtin_prefetch(&s.keys[s.tris[ahead / 3][ahead % 3]]);
        __builtin_prefetch(&s.keys[s.tris[ahead / 3][ahead % 3 == 2 ? 0 : ahead % 3 + 1]]);
      }
      const bool first = second[h] != kNone;
      const std::size_t h2 = first ? second[h] : h;
      const auto& t1 = s.tris[h / 3];
      const auto& t2 = s.tris[h2 / 3];
      const std::uint32_t a = t1[h % 3], b = t1[h % 3 == 2 ? 0 : h % 3 + 1];
      EdgeCandidate& e = *out;
      const bool a_first = first && key_less(s.keys[a], s.keys[b]);
      e.k0 = a_first ? a : b;
      e.k1 = a_first ? b : a;
      e.i1 = static_cast<std::uint32_t>(h / 3);
      e.i2 = static_cast<std::uint32_t>(h2 / 3);
      // The corner after a half-edge's two is the one off the edge.
      e.opp1 = t1[(h + 2) % 3];
      e.opp2 = t2[(h2 + 2) % 3];
      out += first;
    }
  });
}

}  // namespace

bool EdgePickSnapshot::describes(const PlanModel& model) const {
  return tin_revision == model.revision(ModelList::tin_triangles) && tin_size == model.tin_triangles.size();
}

std::shared_ptr<const EdgePickSnapshot> make_edge_pick_snapshot(const PlanModel& model, std::size_t shares) {
  if (shares == 0) shares = share_count(model.tin_triangles.size(), kShareTriangles, kMaxShares);
  auto s = std::make_shared<EdgePickSnapshot>();
  s->tin_revision = model.revision(ModelList::tin_triangles);
  const auto& list = model.tin_triangles;
  s->tin_size = list.size();
  // Half-edges are numbered in 32 bits.
  if (list.size() >= kNone / 3) throw std::length_error("too many triangles to pick from");
  number_vertices(model, *s, shares);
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
  list_interior_edges(*s, shares);
  build_grid(*s, shares);
  return s;
}

namespace {

// The side of `tri` joining vertices a and b (corners side and side + 1),
// or 3.
std::uint32_t side_of(const std::array<std::uint32_t, 3>& tri, std::uint32_t a, std::uint32_t b) {
  for (std::uint32_t k = 0; k < 3; ++k) {
    const std::uint32_t x = tri[k], y = tri[k == 2 ? 0 : k + 1];
    if ((x == a && y == b) || (x == b && y == a)) return k;
  }
  return 3;
}

// A candidate's place in the order of first occurrence: its first half-edge.
std::uint64_t first_half_edge(const EdgePickSnapshot& s, const EdgeCandidate& e) {
  return 3 * std::uint64_t{e.i1} + side_of(s.tris[e.i1], e.k0, e.k1);
}

// The candidate of the edge joining half-edges h and g (in any order).
EdgeCandidate candidate_of(const EdgePickSnapshot& s, std::uint64_t h, std::uint64_t g) {
  if (g < h) std::swap(h, g);
  const auto& t1 = s.tris[h / 3];
  const auto& t2 = s.tris[g / 3];
  const std::uint32_t a = t1[h % 3], b = t1[h % 3 == 2 ? 0 : h % 3 + 1];
  EdgeCandidate e;
  e.k0 = key_less(s.keys[a], s.keys[b]) ? a : b;
  e.k1 = e.k0 == a ? b : a;
  e.i1 = static_cast<std::uint32_t>(h / 3);
  e.i2 = static_cast<std::uint32_t>(g / 3);
  e.opp1 = t1[(h + 2) % 3];
  e.opp2 = t2[(g + 2) % 3];
  return e;
}

// The number of the candidate joining vertices a and b that has a triangle
// at place t1 or t2, or kNone. Through the grid: an edge is listed in
// the first cell of its span, or among the wide ones.
std::uint32_t find_candidate(const EdgePickSnapshot& s, std::uint32_t a, std::uint32_t b, std::uint32_t t1,
                             std::uint32_t t2) {
  const auto matches = [&](std::uint32_t c) {
    const EdgeCandidate& e = s.candidates[c];
    return ((e.k0 == a && e.k1 == b) || (e.k0 == b && e.k1 == a)) &&
           (e.i1 == t1 || e.i1 == t2 || e.i2 == t1 || e.i2 == t2);
  };
  if (!s.has_grid) {
    for (std::uint32_t c = 0; c < s.candidates.size(); ++c)
      if (matches(c)) return c;
    return kNone;
  }
  EdgeCandidate probe;
  probe.k0 = a;
  probe.k1 = b;
  const CellSpan span = span_of_edge(s, probe);
  if (span.count() > kMaxCellsPerEdge) {
    for (std::uint32_t c : s.wide)
      if (matches(c)) return c;
    return kNone;
  }
  const std::size_t cell_no = std::size_t(span.r0) * s.columns + span.c0;
  for (std::uint32_t i = s.cell_start[cell_no]; i < s.cell_start[cell_no + 1]; ++i)
    if (matches(s.cell_items[i])) return s.cell_items[i];
  return kNone;
}

// The vertex numbers of `after`, whose objects must be corners of the two
// triangles before (`ids` their vertices); false when one is not.
bool vertices_of(const TinTriangle& after, const TinFlip& f, const std::array<std::uint32_t, 3>& ids1,
                 const std::array<std::uint32_t, 3>& ids2, std::array<std::uint32_t, 3>& out) {
  for (int k = 0; k < 3; ++k) {
    out[k] = kNone;
    for (int j = 0; j < 3; ++j) {
      if (after.v[k] && after.v[k] == f.before1.v[j]) out[k] = ids1[j];
      if (after.v[k] && after.v[k] == f.before2.v[j]) out[k] = ids2[j];
    }
    if (out[k] == kNone) return false;
  }
  return out[0] != out[1] && out[1] != out[2] && out[0] != out[2];
}

bool holds_vertex(const std::array<std::uint32_t, 3>& t, std::uint32_t v) {
  return t[0] == v || t[1] == v || t[2] == v;
}

// A copy of a snapshot held elsewhere. Its arrays over the whole TIN run to
// tens of megabytes each, larger than the heap lends from its free room:
// each lies in fresh memory, advised for huge pages, whose first touch
// would otherwise cost more than the copy itself.
std::shared_ptr<EdgePickSnapshot> copy_of(const EdgePickSnapshot& from) {
  auto to = std::make_shared<EdgePickSnapshot>();
  to->tin_revision = from.tin_revision;
  to->tin_size = from.tin_size;
  large_copy(to->keys, from.keys);
  large_copy(to->key_point, from.key_point);
  to->shared_keys = from.shared_keys;
  large_copy(to->tris, from.tris);
  to->distinct_edges = from.distinct_edges;
  large_copy(to->candidates, from.candidates);
  to->has_grid = from.has_grid;
  to->min_east = from.min_east;
  to->min_north = from.min_north;
  to->max_east = from.max_east;
  to->max_north = from.max_north;
  to->cell = from.cell;
  to->columns = from.columns;
  to->rows = from.rows;
  large_copy(to->cell_start, from.cell_start);
  large_copy(to->cell_items, from.cell_items);
  to->wide = from.wide;
  return to;
}

// A candidate the flip changes: its number and first half-edge before it.
struct Changed {
  std::uint32_t number;
  std::uint64_t key;
};

// An outer edge of the flipped quadrilateral that is interior: its ends and
// its triangle off the quadrilateral.
struct Around {
  std::uint32_t a, b, outside;
};

// What a flip of two triangles changes in a snapshot, read off it before:
// the triangles' new vertex numbers, the corners off the old diagonal and
// its ends, and the candidates that go.
struct FlipPlan {
  std::uint32_t t1 = kNone, t2 = kNone;
  std::array<std::uint32_t, 3> new1{}, new2{};
  std::uint32_t o1 = kNone, o2 = kNone;
  std::array<std::uint32_t, 2> pq{};
  std::vector<Changed> removed;
  std::vector<Around> around;
};

// The plan of `f` on `old`; none where only a full build follows it.
std::optional<FlipPlan> plan_flip(const EdgePickSnapshot& old, const TinFlip& f) {
  if (old.tin_revision != f.revision_before || f.i1 == f.i2 || f.i1 >= old.tris.size() || f.i2 >= old.tris.size())
    return std::nullopt;
  FlipPlan plan;
  const auto t1 = static_cast<std::uint32_t>(f.i1), t2 = static_cast<std::uint32_t>(f.i2);
  plan.t1 = t1;
  plan.t2 = t2;
  const std::array<std::uint32_t, 3> ids1 = old.tris[t1], ids2 = old.tris[t2];
  if (ids1[0] == kNone || ids2[0] == kNone) return std::nullopt;
  // The record's triangles before must be the ones the snapshot holds.
  for (int k = 0; k < 3; ++k) {
    const Point *a = f.before1.v[k], *b = f.before2.v[k];
    const Vec2 &ka = old.keys[ids1[k]], &kb = old.keys[ids2[k]];
    if (!a || !b || a->east != ka.x || a->north != ka.y || b->east != kb.x || b->north != kb.y) return std::nullopt;
  }
  std::array<std::uint32_t, 3>&new1 = plan.new1, &new2 = plan.new2;
  if (!vertices_of(f.after1, f, ids1, ids2, new1) || !vertices_of(f.after2, f, ids1, ids2, new2)) return std::nullopt;
  // The shared edge p-q, the corners o1 (before at t1) and o2 (at t2) off it.
  std::uint32_t &o1 = plan.o1, &o2 = plan.o2;
  for (std::uint32_t v : ids1)
    if (!holds_vertex(ids2, v)) o1 = v;
  for (std::uint32_t v : ids2)
    if (!holds_vertex(ids1, v)) o2 = v;
  if (o1 == kNone || o2 == kNone || o1 == o2) return std::nullopt;
  std::array<std::uint32_t, 2>& pq = plan.pq;
  int shared = 0;
  for (std::uint32_t v : ids1)
    if (holds_vertex(ids2, v)) pq[shared++ & 1] = v;
  if (shared != 2) return std::nullopt;
  // After: each triangle holds o1, o2 and one of p, q, not the same one.
  const auto other_diagonal = [&](const std::array<std::uint32_t, 3>& t) {
    return holds_vertex(t, o1) && holds_vertex(t, o2);
  };
  if (!other_diagonal(new1) || !other_diagonal(new2) || (holds_vertex(new1, pq[0]) == holds_vertex(new2, pq[0])))
    return std::nullopt;
  // Several objects at one position: which one stands for it depends on the
  // order of all their corners.
  for (std::uint32_t v : {o1, o2, pq[0], pq[1]})
    if (std::binary_search(old.shared_keys.begin(), old.shared_keys.end(), v)) return std::nullopt;
  // The other diagonal must be no edge yet, else its count of triangles
  // changes in ways only a full build follows.
  for (std::size_t t = 0; t < old.tris.size(); ++t)
    if (t != t1 && t != t2 && holds_vertex(old.tris[t], o1) && holds_vertex(old.tris[t], o2)) return std::nullopt;

  // The candidates that change: the replaced edge, and each of the four
  // around it that is interior. Their first half-edges before the flip.
  const std::uint32_t diagonal = find_candidate(old, pq[0], pq[1], t1, t2);
  if (diagonal == kNone) return std::nullopt;
  {
    const EdgeCandidate& d = old.candidates[diagonal];
    if (!((d.i1 == t1 && d.i2 == t2) || (d.i1 == t2 && d.i2 == t1))) return std::nullopt;
  }
  plan.removed.push_back({diagonal, first_half_edge(old, old.candidates[diagonal])});
  for (std::uint32_t o : {o1, o2}) {
    for (std::uint32_t p : pq) {
      const std::uint32_t c = find_candidate(old, o, p, t1, t2);
      if (c == kNone) continue;
      const EdgeCandidate& e = old.candidates[c];
      const std::uint32_t outside = e.i1 == t1 || e.i1 == t2 ? e.i2 : e.i1;
      if (outside == t1 || outside == t2 || side_of(old.tris[outside], o, p) == 3 ||
          (side_of(new1, o, p) < 3) == (side_of(new2, o, p) < 3))
        return std::nullopt;
      plan.removed.push_back({c, first_half_edge(old, e)});
      plan.around.push_back({o, p, outside});
    }
  }
  std::sort(plan.removed.begin(), plan.removed.end(),
            [](const Changed& x, const Changed& y) { return x.number < y.number; });
  return plan;
}

// Where the changed candidates went in the list: the stretch [from, to)
// that moved, and each added one's number now.
struct CandidateMove {
  std::vector<Changed> removed;            // by number
  std::vector<std::uint32_t> goes_before;  // per added, a place in the list before the change
  std::vector<std::uint32_t> added_numbers;
  std::uint32_t from = 0, to = 0;

  bool is_removed(std::uint32_t c) const {
    for (const Changed& r : removed)
      if (r.number == c) return true;
    return false;
  }
  // The new number of the kept candidate c: c less the removed before it
  // plus the added before it.
  std::uint32_t renumber(std::uint32_t c) const {
    if (c < from || c >= to) return c;
    std::uint32_t n = c;
    for (const Changed& r : removed) n -= r.number < c;
    for (std::uint32_t g : goes_before) n += g <= c;
    return n;
  }
  bool dropped(std::uint32_t c) const { return c >= from && c < to && is_removed(c); }
};

// Puts the changed candidates of the flipped snapshot `s` at their places:
// each before the first one whose first half-edge is greater. As many go as
// come, so only the stretch between the first and the last place moves.
CandidateMove move_candidates(EdgePickSnapshot& s, const FlipPlan& plan) {
  const std::uint32_t t1 = plan.t1, t2 = plan.t2;
  // The changed candidates as they stand now, with their first half-edges.
  std::vector<std::pair<std::uint64_t, EdgeCandidate>> added;
  const auto add = [&](std::uint64_t h, std::uint64_t g) { added.emplace_back(std::min(h, g), candidate_of(s, h, g)); };
  add(3ull * t1 + side_of(plan.new1, plan.o1, plan.o2), 3ull * t2 + side_of(plan.new2, plan.o1, plan.o2));
  for (const Around& e : plan.around) {
    const std::uint32_t inside = side_of(plan.new1, e.a, e.b) < 3 ? t1 : t2;
    add(3ull * e.outside + side_of(s.tris[e.outside], e.a, e.b), 3ull * inside + side_of(s.tris[inside], e.a, e.b));
  }
  std::sort(added.begin(), added.end(), [](const auto& x, const auto& y) { return x.first < y.first; });

  CandidateMove move;
  move.removed = plan.removed;
  auto& list = s.candidates;
  const auto key_at = [&](std::uint32_t c) {
    for (const Changed& r : move.removed)
      if (r.number == c) return r.key;
    return first_half_edge(s, list[c]);
  };
  for (const auto& a : added) {
    std::uint32_t lo = 0, hi = static_cast<std::uint32_t>(list.size());
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      if (key_at(mid) < a.first)
        lo = mid + 1;
      else
        hi = mid;
    }
    move.goes_before.push_back(lo);
  }
  move.from = std::min(move.removed.front().number, move.goes_before.front());
  move.to = std::max(move.removed.back().number + 1, move.goes_before.back());
  {
    std::vector<EdgeCandidate> stretch(list.begin() + move.from, list.begin() + move.to);
    std::size_t out = move.from, next_added = 0;
    for (std::uint32_t c = move.from; c < move.to; ++c) {
      while (next_added < added.size() && move.goes_before[next_added] <= c) list[out++] = added[next_added++].second;
      if (!move.is_removed(c)) list[out++] = stretch[c - move.from];
    }
    while (next_added < added.size()) list[out++] = added[next_added++].second;
  }
  // The numbers the changed edges have now: the kept ones before each, and
  // the added before it.
  for (std::size_t i = 0; i < added.size(); ++i) {
    std::uint32_t removed_before = 0;
    for (const Changed& r : move.removed) removed_before += r.number < move.goes_before[i];
    move.added_numbers.push_back(move.goes_before[i] - removed_before + static_cast<std::uint32_t>(i));
  }
  return move;
}

// The cells of `s` after `move`: each list renumbered, the removed dropped,
// the added put in the cells of their spans at their places.
void move_cells(EdgePickSnapshot& s, const CandidateMove& move) {
  const std::size_t cells = std::size_t(s.columns) * s.rows;
  std::vector<CellSpan> spans;
  std::vector<std::uint32_t> wide_added;
  for (std::uint32_t n : move.added_numbers) {
    spans.push_back(span_of_edge(s, s.candidates[n]));
    if (spans.back().count() > kMaxCellsPerEdge) wide_added.push_back(n);
  }
  const auto in_span = [](const CellSpan& sp, std::uint32_t r, std::uint32_t c) {
    return sp.count() <= kMaxCellsPerEdge && r >= sp.r0 && r <= sp.r1 && c >= sp.c0 && c <= sp.c1;
  };
  std::size_t grown = 0;
  for (const CellSpan& sp : spans)
    if (sp.count() <= kMaxCellsPerEdge) grown += sp.count();
  std::vector<std::uint32_t> items;
  items.reserve(s.cell_items.size() + grown);
  advise_huge_pages(items.data(), items.capacity() * sizeof(std::uint32_t));
  std::vector<std::uint32_t> cell_start(cells + 1, 0);
  std::vector<std::uint32_t> here;
  for (std::size_t cell = 0; cell < cells; ++cell) {
    cell_start[cell] = static_cast<std::uint32_t>(items.size());
    const std::uint32_t r = static_cast<std::uint32_t>(cell / s.columns),
                        col = static_cast<std::uint32_t>(cell % s.columns);
    here.clear();
    for (std::size_t i = 0; i < spans.size(); ++i)
      if (in_span(spans[i], r, col)) here.push_back(move.added_numbers[i]);
    const std::size_t start = items.size();
    for (std::uint32_t i = s.cell_start[cell]; i < s.cell_start[cell + 1]; ++i) {
      const std::uint32_t c = s.cell_items[i];
      if (!move.dropped(c)) items.push_back(move.renumber(c));
    }
    if (here.empty()) continue;
    items.insert(items.end(), here.begin(), here.end());
    std::sort(items.begin() + static_cast<std::ptrdiff_t>(start), items.end());
  }
  cell_start[cells] = static_cast<std::uint32_t>(items.size());
  s.cell_items = std::move(items);
  s.cell_start = std::move(cell_start);
  std::vector<std::uint32_t> wide;
  for (std::uint32_t c : s.wide)
    if (!move.dropped(c)) wide.push_back(move.renumber(c));
  wide.insert(wide.end(), wide_added.begin(), wide_added.end());
  std::sort(wide.begin(), wide.end());
  s.wide = std::move(wide);
}

}  // namespace

std::shared_ptr<const EdgePickSnapshot> patch_edge_pick_snapshot(std::shared_ptr<const EdgePickSnapshot> snapshot,
                                                                 const TinFlip& f) {
  if (!snapshot) return nullptr;
  const std::optional<FlipPlan> plan = plan_flip(*snapshot, f);
  if (!plan) return nullptr;
  // Changed in place when nobody else holds the snapshot.
  std::shared_ptr<EdgePickSnapshot> s =
      snapshot.use_count() == 1 ? std::const_pointer_cast<EdgePickSnapshot>(snapshot) : copy_of(*snapshot);
  snapshot.reset();
  s->tris[plan->t1] = plan->new1;
  s->tris[plan->t2] = plan->new2;
  s->tin_revision = f.revision_after;
  const CandidateMove move = move_candidates(*s, *plan);
  if (s->has_grid) move_cells(*s, move);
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
