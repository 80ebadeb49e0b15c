#pragma once
// A payload kept under the key it was built from, rebuilt only when the key
// changes. Keys are made of the model's per-list revision counters (and the
// length and parameter texts a layer depends on), so any change to a list,
// even one that keeps its length, rebuilds the layer.
#include <QRectF>
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace karvel {

// The key of a cache: revision and length of a list, and an optional text
// (the survey scale as stored) and number (a kind's own marker).
struct CacheKey {
  std::uint64_t revision = 0;
  std::size_t length = 0;
  QString text;
  int extra = 0;
  bool operator==(const CacheKey& o) const {
    return revision == o.revision && length == o.length && text == o.text && extra == o.extra;
  }
  bool operator!=(const CacheKey& o) const { return !(*this == o); }
};

template <typename Payload, typename Handle = CacheKey>
class LayerCache {
 public:
  void invalidate() {
    handle_.reset();
    payload_ = Payload{};
  }

  // The payload for `handle`, built by `builder` when the stored key differs.
  // A builder that throws leaves the entry empty, so the next call tries
  // again instead of serving the old payload under the new key.
  template <typename Builder>
  const Payload& update(const Handle& handle, Builder&& builder) {
    if (!handle_ || !(*handle_ == handle)) {
      invalidate();
      Payload built = builder();
      payload_ = std::move(built);
      handle_ = handle;
      ++builds_;
    }
    return payload_;
  }

  // Brings a payload kept under another key to `handle` through
  // `patcher(payload, kept_handle)`, which says whether it could; when it
  // could not (or threw) the entry is dropped, so `update` builds. Whether
  // a payload stands under `handle` now.
  template <typename Patcher>
  bool follow(const Handle& handle, Patcher&& patcher) {
    if (!handle_) return false;
    if (*handle_ == handle) return true;
    bool followed = false;
    try {
      followed = patcher(payload_, *handle_);
    } catch (...) {
      invalidate();
      throw;
    }
    if (!followed) {
      invalidate();
      return false;
    }
    handle_ = handle;
    ++follows_;
    return true;
  }

  const std::optional<Handle>& handle() const { return handle_; }
  const Payload& payload() const { return payload_; }
  // Payloads built so far: how tests see what a paint rebuilt.
  std::size_t builds() const { return builds_; }
  // Changes followed without a build.
  std::size_t follows() const { return follows_; }

 private:
  std::optional<Handle> handle_;
  Payload payload_{};
  std::size_t builds_ = 0;
  std::size_t follows_ = 0;
};

// Where a layer's data changed between two of its revisions: world boxes
// (x east, y north) that hold every change, and pairs of boxes whose
// contents are now drawn in the other order (a line rewritten in part and
// moved in the draw order, and a line it now passes the other way), so
// that pixels both of them may reach can blend differently.
struct ChangedPlaces {
  std::vector<QRectF> boxes;
  std::vector<std::pair<QRectF, QRectF>> reordered;
};

// Where a layer's data changed, step by step from one revision to the
// next, so that a raster of an older revision is drawn again only there.
class ChangeTrail {
 public:
  void add(std::uint64_t before, std::uint64_t after, std::vector<QRectF> boxes) {
    add(before, after, ChangedPlaces{std::move(boxes), {}});
  }
  void add(std::uint64_t before, std::uint64_t after, ChangedPlaces places) {
    steps_.push_back({before, after, std::move(places)});
    while (steps_.size() > kKept) steps_.pop_front();
  }
  void clear() { steps_.clear(); }
  // The places of the steps that lead from `from` to `to`; none when no
  // chain of kept steps does.
  std::optional<ChangedPlaces> places(std::uint64_t from, std::uint64_t to) const {
    ChangedPlaces out;
    std::size_t next = 0;
    while (from != to) {
      while (next < steps_.size() && steps_[next].before != from) ++next;
      if (next == steps_.size()) return std::nullopt;
      const ChangedPlaces& p = steps_[next].places;
      out.boxes.insert(out.boxes.end(), p.boxes.begin(), p.boxes.end());
      out.reordered.insert(out.reordered.end(), p.reordered.begin(), p.reordered.end());
      from = steps_[next].after;
    }
    return out;
  }
  // The boxes alone, for a layer whose steps reorder nothing (none when
  // one did: the caller cannot draw the reordered places again).
  std::optional<std::vector<QRectF>> boxes(std::uint64_t from, std::uint64_t to) const {
    std::optional<ChangedPlaces> p = places(from, to);
    if (!p || !p->reordered.empty()) return std::nullopt;
    return std::move(p->boxes);
  }

 private:
  struct Step {
    std::uint64_t before, after;
    ChangedPlaces places;
  };
  static constexpr std::size_t kKept = 64;
  std::deque<Step> steps_;
};

}  // namespace karvel
