#include "core/name_pool.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "core/large_buffer.h"

namespace karvel {

namespace {

constexpr std::size_t kWord = sizeof(std::uint64_t);
// Blocks double from a small first one, so a ten-point import takes little.
constexpr std::size_t kFirstBlockWords = 512;                               // 4 KB
constexpr std::size_t kLargestBlockWords = (std::size_t{8} << 20) / kWord;  // 8 MB
// A longer name gets a heap block of its own: text in a block is only given
// back with the whole block.
constexpr std::size_t kLongestPooledName = 1024;  // UTF-16 units

static_assert(alignof(QStringData) <= alignof(std::uint64_t), "a name header lies on a word");

std::size_t record_words(std::size_t length) {
  return (sizeof(QStringData) + (length + 1) * sizeof(ushort) + kWord - 1) / kWord;
}

// Whether no QString refers to any name of the block: the pool's own
// reference is the only one left on each. A name nobody holds cannot gain a
// holder, so the answer stays true once it is true.
bool unused(const NameBlock& block) {
  for (std::size_t at = 0; at < block.used;) {
    const auto* d = reinterpret_cast<const QStringData*>(block.words.get() + at);
    if (d->ref.atomic.loadAcquire() != 1) return false;
    at += record_words(static_cast<std::size_t>(d->size));
  }
  return true;
}

// Blocks let go of while some of their names were still held, over every pool.
struct WaitingBlocks {
  std::mutex lock;
  std::vector<NameBlock> blocks;
};

WaitingBlocks& waiting() {
  static WaitingBlocks* w = new WaitingBlocks;  // never destroyed: names may outlive static destruction
  return *w;
}

}  // namespace

NamePool::NamePool(NamePool&& other) noexcept : blocks_(std::move(other.blocks_)) {
  other.blocks_.clear();
}

NamePool& NamePool::operator=(NamePool&& other) noexcept {
  if (&other != this) {
    release();
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
  }
  return *this;
}

QStringData* NamePool::place(std::size_t length) {
  const std::size_t words = record_words(length);
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < words) {
    const std::size_t last = blocks_.empty() ? 0 : blocks_.back().capacity;
    NameBlock block;
    block.capacity = std::max(words, std::clamp(2 * last, kFirstBlockWords, kLargestBlockWords));
    block.words.reset(new std::uint64_t[block.capacity]);
    advise_huge_pages(block.words.get(), block.capacity * kWord);
    blocks_.push_back(std::move(block));
  }
  NameBlock& block = blocks_.back();
  auto* d = ::new (static_cast<void*>(block.words.get() + block.used)) QStringData;
  block.used += words;
  // One reference for the QString made from it, one the pool keeps.
  d->ref.atomic.storeRelaxed(2);
  d->size = static_cast<int>(length);
  d->alloc = static_cast<uint>(length + 1);
  d->capacityReserved = 0;
  d->offset = sizeof(QStringData);
  d->data()[length] = 0;
  return d;
}

QString NamePool::ascii(std::string_view bytes) {
  if (bytes.empty()) return QString();
  if (bytes.size() > kLongestPooledName) return QString::fromLatin1(bytes.data(), static_cast<int>(bytes.size()));
  QStringData* d = place(bytes.size());
  ushort* out = d->data();
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return QString(QStringDataPtr{d});
}

QString NamePool::copy(const QString& text) {
  const auto length = static_cast<std::size_t>(text.size());
  if (length == 0 || length > kLongestPooledName) return text;
  QStringData* d = place(length);
  std::memcpy(d->data(), text.utf16(), length * sizeof(ushort));
  return QString(QStringDataPtr{d});
}

void NamePool::adopt(NamePool&& other) {
  if (&other == this) return;
  // The blocks keep their places: names handed out stay where they are.
  // New names go on after the last block taken over. The room first, so
  // that the pool takes all of them or none.
  blocks_.reserve(blocks_.size() + other.blocks_.size());
  for (NameBlock& block : other.blocks_) blocks_.push_back(std::move(block));
  other.blocks_.clear();
}

void NamePool::release() {
  if (blocks_.empty()) return;
  WaitingBlocks& w = waiting();
  const std::lock_guard<std::mutex> hold(w.lock);
  w.blocks.erase(std::remove_if(w.blocks.begin(), w.blocks.end(), unused), w.blocks.end());
  for (NameBlock& block : blocks_)
    if (!unused(block)) w.blocks.push_back(std::move(block));
  blocks_.clear();
}

std::size_t NamePool::waiting_blocks() {
  WaitingBlocks& w = waiting();
  const std::lock_guard<std::mutex> hold(w.lock);
  w.blocks.erase(std::remove_if(w.blocks.begin(), w.blocks.end(), unused), w.blocks.end());
  return w.blocks.size();
}

}  // namespace karvel
