// The chaining of one level's segments into polylines on the half-even key
// grid, a stage of the contour generation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "contouring/contour_generation_stages.h"
#include "contouring/level_crossings.h"

namespace karvel::contour_generation_detail {
namespace {

// ---------------------------------------------------------------------------
// The chaining of one level's segments on the half-even key grid.
class LevelChainer {
 public:
  explicit LevelChainer(const std::vector<Seg>& segs) : segs_(segs) {}

  std::vector<Polyline> run() {
    std::vector<Polyline> out;
    const std::size_t n = segs_.size();
    if (n == 0) return out;
    build_keys();
    taken_.assign(n, 0);
    // Each chain grows forward and backward in two scratch lines and is then
    // laid out once at its length, so the lines hold no room to spare.
    Polyline forward, back;
    for (std::size_t s = 0; s < n; ++s) {
      if (taken_[s]) continue;
      taken_[s] = 1;
      forward.assign({segs_[s].a, segs_[s].b});
      grow(forward, segs_[s].b, key_[2 * s + 1], {segs_[s].b.x - segs_[s].a.x, segs_[s].b.y - segs_[s].a.y});
      back.clear();
      grow(back, segs_[s].a, key_[2 * s], {segs_[s].a.x - segs_[s].b.x, segs_[s].a.y - segs_[s].b.y});
      Polyline chain;
      chain.reserve(back.size() + forward.size());
      chain.insert(chain.end(), back.rbegin(), back.rend());
      chain.insert(chain.end(), forward.begin(), forward.end());
      out.push_back(std::move(chain));
    }
    return out;
  }

 private:
  void build_keys() {
    const std::size_t n = segs_.size();
    double xmin = segs_[0].a.x, xmax = xmin, ymin = segs_[0].a.y, ymax = ymin;
    for (const auto& s : segs_) {
      for (const Vec2* p : {&s.a, &s.b}) {
        xmin = std::min(xmin, p->x);
        xmax = std::max(xmax, p->x);
        ymin = std::min(ymin, p->y);
        ymax = std::max(ymax, p->y);
      }
    }
    const double extent = std::max(xmax - xmin, ymax - ymin);
    const double tol = std::max(kKeyTolMin, std::min(kKeyTolMax, kKeyTolRelative * extent));

    // Open-addressing table from key to a dense key id, ids in first-seen
    // order; the keys themselves sit by id beside it. It grows with the
    // keys, so that ends crowded onto few keys (a flat TIN) do not pay for a
    // table sized by the ends.
    struct Key {
      std::uint64_t x, y;
    };
    std::vector<Key> keys;
    // Room at first for every end a key of its own at half load, up to a
    // million slots, growing beyond.
    std::size_t room = 16;
    while (room < 4 * n && room < (std::size_t{1} << 20)) room <<= 1;
    std::vector<int> slots(room, -1);
    std::size_t mask = slots.size() - 1;
    auto slot_of = [&](std::uint64_t bx, std::uint64_t by) {
      std::size_t h = mix_bits(bx * 0x9e3779b97f4a7c15ULL ^ by) & mask;
      while (slots[h] >= 0) {
        const Key& k = keys[static_cast<std::size_t>(slots[h])];
        if (k.x == bx && k.y == by) break;
        h = (h + 1) & mask;
      }
      return h;
    };
    key_.resize(2 * n);
    std::vector<int> count;
    for (std::size_t e = 0; e < 2 * n; ++e) {
      const Vec2& p = (e & 1) ? segs_[e >> 1].b : segs_[e >> 1].a;
      const std::uint64_t bx = bits_of(round_half_even_whole(p.x / tol) * tol);
      const std::uint64_t by = bits_of(round_half_even_whole(p.y / tol) * tol);
      std::size_t h = slot_of(bx, by);
      if (slots[h] < 0) {
        if (2 * (keys.size() + 1) > slots.size()) {
          slots.assign(2 * slots.size(), -1);
          mask = slots.size() - 1;
          for (std::size_t id = 0; id < keys.size(); ++id)
            slots[slot_of(keys[id].x, keys[id].y)] = static_cast<int>(id);
          h = slot_of(bx, by);
        }
        slots[h] = static_cast<int>(keys.size());
        keys.push_back({bx, by});
        count.push_back(0);
      }
      key_[e] = slots[h];
      ++count[static_cast<std::size_t>(slots[h])];
    }
    std::vector<int>().swap(slots);
    std::vector<Key>().swap(keys);
    start_.assign(count.size() + 1, 0);
    for (std::size_t k = 0; k < count.size(); ++k) start_[k + 1] = start_[k] + count[k];
    end_ = std::vector<int>(start_.begin() + 1, start_.end());
    entries_.resize(2 * n);
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    // Each end's entry holds the segment's other end as seen from its key:
    // the b end when the a end lies in the key (also when both do), else
    // the a end.
    for (std::size_t e = 0; e < 2 * n; ++e) {
      const std::size_t a_end = e & ~std::size_t{1};
      const int far = static_cast<int>(key_[a_end] == key_[e] ? a_end + 1 : a_end);
      entries_[fill[key_[e]]++] = far;
    }
  }

  // Extends the chain from point c (key ck) in direction prev, appending the
  // far ends of the chosen segments.
  void grow(Polyline& chain, Vec2 c, int ck, Vec2 prev) {
    for (;;) {
      int far_end = -1;
      if (!choose_next(c, ck, prev, far_end)) return;
      const Vec2& f = (far_end & 1) ? segs_[far_end >> 1].b : segs_[far_end >> 1].a;
      chain.push_back(f);
      prev = {f.x - c.x, f.y - c.y};
      c = f;
      ck = key_[far_end];
    }
  }

  bool choose_next(const Vec2& c, int ck, const Vec2& prev, int& far_end) {
    const double prev_len = length(prev.x, prev.y);
    double best = 0.0;
    int best_seg = -1;
    // Taken segments are dropped from the key's list as they are met, keeping
    // the order of the rest, so crowded keys are not scanned again and again.
    int write = start_[ck];
    for (int k = start_[ck]; k < end_[ck]; ++k) {
      const int far = entries_[k];
      const int s = far >> 1;
      if (taken_[s]) continue;
      entries_[write++] = far;
      const Vec2& f = (far & 1) ? segs_[s].b : segs_[s].a;
      const double vx = f.x - c.x, vy = f.y - c.y;
      const double len = length(vx, vy);
      if (len <= kMinStep) continue;
      double score;
      if (prev_len <= kMinDirection) {
        score = -len;
      } else {
        const double cos = (vx * prev.x + vy * prev.y) / (len * prev_len);
        if (cos < kMaxTurnCos) continue;
        score = cos - kStepLengthWeight * len;
      }
      if (best_seg < 0 || score > best) {
        best = score;
        best_seg = s;
        far_end = far;
      }
    }
    end_[ck] = write;
    if (best_seg < 0) return false;
    taken_[best_seg] = 1;
    return true;
  }

  const std::vector<Seg>& segs_;
  std::vector<int> key_;    // key id of every segment end (2 * segment + end)
  std::vector<int> start_;  // per key id: its entries, in segment order
  std::vector<int> end_;
  std::vector<int> entries_;  // per key: the far ends of its segments
  std::vector<char> taken_;
};

}  // namespace

std::vector<Polyline> chain_level(const std::vector<Seg>& segs) {
  return LevelChainer(segs).run();
}

}  // namespace karvel::contour_generation_detail
