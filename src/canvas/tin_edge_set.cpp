#include "canvas/tin_edge_set.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/seeded_hash.h"

namespace karvel {

namespace {
constexpr int kEdgeKeyDecimals = 6;
// Cell entries a question about the triangles near a box may read.
constexpr std::size_t kNearCellLimit = std::size_t{1} << 18;
// How far (metres) a box for the triangles holding an edge reaches past the
// edge: ends that agree to 6 decimals differ by less.
constexpr double kKeySlack = 1e-5;

using EndKey = std::pair<long long, long long>;

// Key of an edge end: east and north rounded to 6 decimals.
EndKey vertex_key(double east, double north) {
  const double f = std::pow(10.0, kEdgeKeyDecimals);
  return {std::llround(east * f), std::llround(north * f)};
}

struct EdgeKey {
  EndKey a, b;
  bool operator==(const EdgeKey& o) const { return a == o.a && b == o.b; }
  bool operator<(const EdgeKey& o) const { return a != o.a ? a < o.a : b < o.b; }
};

EdgeKey edge_key(double ae, double an, double be, double bn) {
  EdgeKey k{vertex_key(ae, an), vertex_key(be, bn)};
  if (k.b < k.a) std::swap(k.a, k.b);
  return k;
}

bool complete(const TinTriangle& t) {
  return t.v[0] && t.v[1] && t.v[2];
}

bool finite(const Vec2& v) {
  return std::isfinite(v.x) && std::isfinite(v.y);
}

bool meets(const QRectF& box, double x0, double y0, double x1, double y1) {
  return std::min(x0, x1) <= box.right() && std::max(x0, x1) >= box.left() && std::min(y0, y1) <= box.bottom() &&
         std::max(y0, y1) >= box.top();
}

// The marks of `count` triangles (`at(t)`: the triangle, or null for none).
template <typename At>
std::vector<std::uint8_t> mark_edges(std::size_t count, const At& at) {
  // Walk the edges in triangle order and mark each one the first time its
  // rounded end keys appear; an open-addressing table of the keys seen
  // keeps this linear. The keys are coordinates from files: the hash starts
  // from a seed drawn once per process, so no file can be made to crowd
  // its edges into one run of slots.
  static const std::uint64_t seed = [] {
    const char words[] = "tin edges";
    return seeded_hash(words, sizeof words - 1);
  }();
  auto mix = [](std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
  };
  auto hash = [&mix](const EdgeKey& k) {
    return mix(static_cast<std::uint64_t>(k.a.first) ^
               mix(static_cast<std::uint64_t>(k.a.second) ^
                   mix(static_cast<std::uint64_t>(k.b.first) ^ mix(static_cast<std::uint64_t>(k.b.second) ^ seed))));
  };
  std::vector<std::uint8_t> marks(count, 0);
  std::size_t capacity = 16;
  while (capacity < count * 3) capacity <<= 1;  // about twice the distinct edges
  // Each slot: the key's 32-bit fingerprint and 1 + the key's index (0 = free).
  std::vector<std::uint64_t> table(capacity, 0);
  std::vector<EdgeKey> keys;
  keys.reserve(count * 3 / 2 + 16);
  // A triangle's edges keyed and hashed a few triangles ahead of their
  // probes, their table slots and (further ahead) their corners asked
  // for early, so that the memory loads of a large TIN overlap instead of
  // queueing; the probes still run in triangle order.
  struct Ahead {
    bool complete = false;
    EdgeKey key[3];
    std::uint64_t hash[3];
  };
  constexpr std::size_t kSlotsAhead = 8, kKeysAhead = 4;
  std::array<Ahead, kSlotsAhead> ring;
  auto prepare = [&](const TinTriangle* tp, Ahead& a) {
    a.complete = tp && complete(*tp);
    if (!a.complete) return;
    const TinTriangle& t = *tp;
    for (int i = 0; i < 3; ++i) {
      const Point* p = t.v[i];
      const Point* q = t.v[(i + 1) % 3];
      a.key[i] = edge_key(p->east, p->north, q->east, q->north);
      a.hash[i] = hash(a.key[i]);
      __builtin_prefetch(&table[a.hash[i] & (capacity - 1)]);
    }
  };
  for (std::size_t t = 0; t < std::min(count, kSlotsAhead); ++t) prepare(at(t), ring[t]);
  for (std::size_t t = 0; t < count; ++t) {
    if (t + kCornersAhead < count)
      if (const TinTriangle* ahead = at(t + kCornersAhead)) prefetch_corners(*ahead);
    // Nearer ahead the slots have arrived: the key a slot names is asked for.
    if (t + kKeysAhead < count) {
      const Ahead& near = ring[(t + kKeysAhead) % kSlotsAhead];
      for (int i = 0; near.complete && i < 3; ++i) {
        const std::uint64_t there = table[near.hash[i] & (capacity - 1)];
        if (there) __builtin_prefetch(&keys[(there & 0xffffffffu) - 1]);
      }
    }
    const Ahead a = ring[t % kSlotsAhead];
    if (t + kSlotsAhead < count) prepare(at(t + kSlotsAhead), ring[t % kSlotsAhead]);
    if (!a.complete) continue;
    for (int i = 0; i < 3; ++i) {
      const EdgeKey& k = a.key[i];
      const std::uint64_t h = a.hash[i];
      const std::uint64_t fingerprint = h >> 32;
      std::size_t slot = h & (capacity - 1);
      bool seen = false;
      while (table[slot]) {
        if ((table[slot] >> 32) == fingerprint && keys[(table[slot] & 0xffffffffu) - 1] == k) {
          seen = true;
          break;
        }
        slot = (slot + 1) & (capacity - 1);
      }
      if (seen) continue;
      keys.push_back(k);
      marks[t] |= static_cast<std::uint8_t>(1u << i);
      table[slot] = (fingerprint << 32) | keys.size();
    }
  }
  return marks;
}
}  // namespace

TinEdgeSet TinEdgeSet::build(const PlanModel& model, const TriangleIndex* index) {
  TinEdgeSet set;
  if (index && index->current(model)) {
    set.generation_ = index->generation();
    set.marks_ = mark_edges(index->id_end(), [index](std::size_t id) -> const TinTriangle* {
      const auto i = static_cast<TriangleIndex::Id>(id);
      return index->alive(i) ? &index->triangle(i) : nullptr;
    });
  } else {
    const std::vector<TinTriangle>& list = model.tin_triangles;
    set.marks_ = mark_edges(list.size(), [&list](std::size_t t) { return &list[t]; });
  }
  return set;
}

bool TinEdgeSet::usable(const PlanModel& model, const TriangleIndex* index) const {
  if (!by_index()) return marks_.size() == model.tin_triangles.size();
  return index && index->generation() == generation_ && index->current(model) && marks_.size() >= index->id_end();
}

bool TinEdgeSet::near_ids(const TriangleIndex& index, const QRectF& box, std::vector<TriangleIndex::Id>& out) const {
  if (!index.in_box(box.left(), box.top(), box.right(), box.bottom(), kNearCellLimit, out)) return false;
  // The triangles no cell lists (a corner that is not finite, or a height)
  // still draw the edges whose ends are finite.
  const std::size_t placed = out.size();
  for (TriangleIndex::Id id : index.unplaced()) {
    const TinTriangle& t = index.triangle(id);
    if (!complete(t)) continue;
    for (int k = 0; k < 3; ++k) {
      const Point* a = t.v[k];
      const Point* b = t.v[(k + 1) % 3];
      if (finite({a->east, a->north}) && finite({b->east, b->north}) &&
          meets(box, a->east, a->north, b->east, b->north)) {
        out.push_back(id);
        break;
      }
    }
  }
  if (out.size() > placed)
    std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(placed), out.end());
  return true;
}

bool TinEdgeSet::follow(const LocalEdit& edit, const TriangleIndex& index) {
  auto refuse = [this] {
    marks_.clear();
    generation_ = 0;
    return false;
  };
  if (edit.index_generation == 0 || edit.index_generation != index.generation()) return refuse();
  if (!by_index()) {
    // Marks by position are marks by id when that index was built from the
    // very list the set shows (its ids were the positions then).
    if (edit.index_built_at != edit.tin_before || marks_.size() > index.id_end()) return refuse();
    generation_ = edit.index_generation;
  } else if (generation_ != edit.index_generation) {
    return refuse();
  }
  if (marks_.size() < index.id_end()) marks_.resize(index.id_end(), 0);

  // Only the edges of the triangles that went or came can change hands.
  struct Touched {
    EdgeKey key;
    Vec2 a, b;
  };
  std::vector<Touched> touched;
  auto collect = [&touched](const std::array<Vec2, 3>& c) {
    for (int k = 0; k < 3; ++k) {
      const Vec2& a = c[k];
      const Vec2& b = c[(k + 1) % 3];
      if (!finite(a) || !finite(b)) return false;
      touched.push_back({edge_key(a.x, a.y, b.x, b.y), a, b});
    }
    return true;
  };
  for (std::uint32_t id : edit.removed_ids)
    if (id < marks_.size()) marks_[id] = 0;
  for (std::uint32_t id : edit.added_ids) {
    if (id >= marks_.size()) return refuse();
    marks_[id] = 0;
  }
  for (const auto& c : edit.removed)
    if (!collect(c)) return refuse();
  for (const auto& c : edit.added)
    if (!collect(c)) return refuse();
  std::sort(touched.begin(), touched.end(), [](const Touched& x, const Touched& y) { return x.key < y.key; });
  touched.erase(
      std::unique(touched.begin(), touched.end(), [](const Touched& x, const Touched& y) { return x.key == y.key; }),
      touched.end());

  // Each such edge is drawn by the first living triangle (by id, so in
  // list order) that has it, from the corner it has first.
  std::vector<TriangleIndex::Id> ids;
  for (const Touched& e : touched) {
    const QRectF box(QPointF(std::min(e.a.x, e.b.x) - kKeySlack, std::min(e.a.y, e.b.y) - kKeySlack),
                     QPointF(std::max(e.a.x, e.b.x) + kKeySlack, std::max(e.a.y, e.b.y) + kKeySlack));
    if (!near_ids(index, box, ids)) return refuse();
    bool owned = false;
    for (TriangleIndex::Id id : ids) {
      const TinTriangle& t = index.triangle(id);
      if (!complete(t) || id >= marks_.size()) continue;
      for (int k = 0; k < 3; ++k) {
        const Point* p = t.v[k];
        const Point* q = t.v[(k + 1) % 3];
        if (!(edge_key(p->east, p->north, q->east, q->north) == e.key)) continue;
        const auto bit = static_cast<std::uint8_t>(1u << k);
        if (owned)
          marks_[id] &= static_cast<std::uint8_t>(~bit);
        else
          marks_[id] |= bit;
        owned = true;
      }
    }
  }
  return true;
}

}  // namespace karvel
