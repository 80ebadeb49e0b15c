#pragma once
// A payload kept under the key it was built from, rebuilt only when the key
// changes. Keys are made of the model's per-list revision counters (and the
// length and parameter texts a layer depends on), so any change to a list,
// even one that keeps its length, rebuilds the layer.
#include <QString>
#include <cstdint>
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

  const std::optional<Handle>& handle() const { return handle_; }
  const Payload& payload() const { return payload_; }
  // Payloads built so far: how tests see what a paint rebuilt.
  std::size_t builds() const { return builds_; }

 private:
  std::optional<Handle> handle_;
  Payload payload_{};
  std::size_t builds_ = 0;
};

}  // namespace karvel
