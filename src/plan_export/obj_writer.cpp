#include "plan_export/obj_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/large_buffer.h"
#include "core/numbers.h"
#include "core/plan_model.h"
#include "core/seeded_hash.h"

namespace karvel {

namespace {

// A vertex by its numbers: the bits of east, north and height, -0.0 made
// 0.0 so that both zeros name one vertex.
using Triple = std::array<std::uint64_t, 3>;

std::uint64_t bits_of(double value) {
  value += 0.0;  // -0.0 + 0.0 is +0.0
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A vertex's east, north and height as its first record holds them.
using Position = std::array<double, 3>;

Triple triple_of(const Position& p) {
  return {bits_of(p[0]), bits_of(p[1]), bits_of(p[2])};
}

Triple triple_of(const Point& p) {
  return triple_of(Position{p.east, p.north, p.height});
}

// Slots in room of their own: a large TIN's tables are tens of megabytes,
// touched in huge pages rather than page by page.
template <typename Slot>
std::vector<Slot> empty_slots(std::size_t capacity) {
  std::vector<Slot> room;
  room.reserve(capacity);
  advise_huge_pages(room.data(), capacity * sizeof(Slot));
  room.resize(capacity);
  return room;
}

// Open addressing kept at most half full, so that a lookup is a few probes
// whatever the survey's size.
std::size_t capacity_for(std::size_t expected) {
  std::size_t capacity = 16;
  while (capacity / 2 < expected) capacity *= 2;
  return capacity;
}

// Triangles and records looked ahead: enough to cover a fetch from memory.
constexpr std::size_t kLookAhead = 16;
// The text goes to the file in pieces of about this size.
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
// Room past a full piece for the longest line: "v", three numbers, blanks.
constexpr std::size_t kLineBytes = 8 + 3 * kShortestBytes;

// A record's place in the order of first use, from its address. The
// project's own records lie in the store's blocks, so their places go in a
// plain array; a record from elsewhere goes through a small hash table.
// Place 0 means not met yet.
template <typename Index>
class RecordPlaces {
 public:
  explicit RecordPlaces(const PointStore& store) {
    auto blocks = store.blocks();
    std::sort(blocks.begin(), blocks.end(),
              [](const auto& a, const auto& b) { return address(a.first) < address(b.first); });
    std::size_t total = 0;
    for (const auto& [first, count] : blocks) {
      ranges_.push_back({address(first), address(first) + count * sizeof(Point), total});
      total += count;
    }
    places_ = empty_slots<Index>(total);
  }

  // The slot that holds the place of a record of the store; nullptr for a
  // record from elsewhere.
  Index* in_store(const Point* p) {
    const std::uintptr_t at = address(p);
    // The last block that begins at or before the record, found without
    // branches: a TIN's records lie all over the store, so a search that
    // guessed its way would guess wrong at about every other step.
    std::size_t at_or_before = 0;
    for (std::size_t n = ranges_.size(); n > 1;) {
      const std::size_t half = n / 2;
      at_or_before = ranges_[at_or_before + half].begin <= at ? at_or_before + half : at_or_before;
      n -= half;
    }
    if (ranges_.empty()) return nullptr;
    const Range& r = ranges_[at_or_before];
    if (at < r.begin || at >= r.end) return nullptr;
    return &places_[r.first + (at - r.begin) / sizeof(Point)];
  }

  // The slot of a record from elsewhere; slots of earlier such records may
  // move.
  Index& stray(const Point* p) {
    if (strays_.empty()) strays_.resize(16);
    if ((stray_count_ + 1) * 2 > strays_.size()) {
      std::vector<Stray> old(strays_.size() * 2);
      old.swap(strays_);
      for (const Stray& s : old)
        if (s.record) slot(s.record) = s;
    }
    Stray& s = slot(p);
    if (!s.record) {
      s.record = p;
      ++stray_count_;
    }
    return s.place;
  }

 private:
  struct Range {
    std::uintptr_t begin;
    std::uintptr_t end;
    std::size_t first;  // the place in `places_` of the block's first record
  };
  struct Stray {
    const Point* record = nullptr;
    Index place = 0;
  };

  static std::uintptr_t address(const Point* p) { return reinterpret_cast<std::uintptr_t>(p); }

  // Addresses come from the program, not from a file: a plain mix spreads them.
  Stray& slot(const Point* p) {
    std::uint64_t x = address(p);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    const std::size_t mask = strays_.size() - 1;
    std::size_t i = static_cast<std::size_t>(x) & mask;
    while (strays_[i].record && strays_[i].record != p) i = (i + 1) & mask;
    return strays_[i];
  }

  std::vector<Range> ranges_;
  std::vector<Index> places_;
  std::vector<Stray> strays_;
  std::size_t stray_count_ = 0;
};

// Vertex numbers by their numbers. A slot holds a vertex number and a part
// of the hash; the numbers themselves are read from the vertex's position.
// Coordinates come from files: the hash is keyed by the process's seed.
template <typename Index>
class VertexTable {
 public:
  VertexTable(std::size_t expected, const std::vector<Position>& positions)
      : slots_(empty_slots<Slot>(capacity_for(expected))), mask_(slots_.size() - 1), positions_(positions) {}

  static std::uint64_t hash(const Triple& key) { return seeded_hash(key.data(), sizeof key); }
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

  // The vertex number of `key`; a new key gets `fresh`, whose position
  // must be added to the positions before the next call.
  Index find_or_add(const Triple& key, std::uint64_t hash, Index fresh) {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    std::size_t i = hash & mask_;
    for (; slots_[i].number != 0; i = (i + 1) & mask_)
      if (slots_[i].tag == tag && triple_of(positions_[slots_[i].number - 1]) == key) return slots_[i].number;
    slots_[i] = {fresh, tag};
    return fresh;
  }

 private:
  struct Slot {
    Index number = 0;
    std::uint32_t tag = 0;
  };
  std::vector<Slot> slots_;
  std::size_t mask_;
  const std::vector<Position>& positions_;
};

bool finite(const Point& p) {
  return std::isfinite(p.east) && std::isfinite(p.north) && std::isfinite(p.height);
}

template <typename Index>
void write_obj(const PlanModel& model, const QString& path, const BlockWrite& write) {
  const std::vector<TinTriangle>& triangles = model.tin_triangles;
  // First the faces by the places of their records in the order of first
  // use: only addresses are looked at, the records are not read.
  std::vector<const Point*> records;
  std::vector<std::array<Index, 3>> faces;
  faces.reserve(triangles.size());
  advise_huge_pages(faces.data(), triangles.size() * sizeof faces[0]);
  {
    RecordPlaces<Index> places(model.point_store);
    records.reserve(std::min(model.points.size(), 3 * triangles.size()));
    // The slots of a triangle a few places ahead are found and fetched
    // before they are needed: the records lie all over the store.
    std::array<std::array<Index*, 3>, kLookAhead> ahead{};
    auto find_ahead = [&](std::size_t i) {
      if (i >= triangles.size()) return;
      for (std::size_t k = 0; k < 3; ++k) {
        const Point* p = triangles[i].v[k];
        Index* slot = p ? places.in_store(p) : nullptr;
        ahead[i % kLookAhead][k] = slot;
        if (slot) __builtin_prefetch(slot, 1);
      }
    };
    for (std::size_t i = 0; i < kLookAhead; ++i) find_ahead(i);
    for (std::size_t i = 0; i < triangles.size(); ++i) {
      const std::array<Index*, 3> found = ahead[i % kLookAhead];
      find_ahead(i + kLookAhead);
      const TinTriangle& t = triangles[i];
      if (!t.v[0] || !t.v[1] || !t.v[2]) continue;
      std::array<Index, 3> face{};
      for (std::size_t k = 0; k < 3; ++k) {
        Index& place = found[k] ? *found[k] : places.stray(t.v[k]);
        if (place == 0) {
          records.push_back(t.v[k]);
          place = static_cast<Index>(records.size());
        }
        face[k] = place;
      }
      faces.push_back(face);
    }
  }

  // Then the vertices: records with equal numbers share the vertex of the
  // first of them. The vertices' numbers are copied out in their order, so
  // that the text is laid out from one array read front to back, not from
  // records all over the store.
  std::vector<Index> vertex_of(records.size());
  std::vector<Position> positions;
  large_reserve(positions, records.size());
  {
    VertexTable<Index> table(records.size(), positions);
    std::array<std::uint64_t, kLookAhead> hashes{};
    auto ask = [&](std::size_t i) {
      if (i < records.size()) {
        hashes[i % kLookAhead] = VertexTable<Index>::hash(triple_of(*records[i]));
        table.prefetch(hashes[i % kLookAhead]);
      }
    };
    for (std::size_t i = 0; i < kLookAhead; ++i) ask(i);
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (i + 2 * kLookAhead < records.size()) __builtin_prefetch(records[i + 2 * kLookAhead]);
      const std::uint64_t hash = hashes[i % kLookAhead];
      ask(i + kLookAhead);
      const Point& p = *records[i];
      const auto fresh = static_cast<Index>(positions.size() + 1);
      const Index number = table.find_or_add(triple_of(p), hash, fresh);
      if (number == fresh) {
        // Refused before the file is opened: nothing is written.
        if (!finite(p))
          throw ValueError(QStringLiteral("vertex %1 (%2) is not a finite position")
                               .arg(QString::number(static_cast<qulonglong>(number)), point_position_text(p)));
        positions.push_back({p.east, p.north, p.height});
      }
      vertex_of[i] = number;
    }
  }
  records = {};

  AtomicFileWriter file(path, kMaxWriteBlock, write);
  std::string text(kPieceBytes + kLineBytes, '\0');
  char* const begin = text.data();
  char* at = begin;
  auto line_done = [&] {
    if (static_cast<std::size_t>(at - begin) < kPieceBytes) return;
    file.write(std::string_view(begin, static_cast<std::size_t>(at - begin)));
    at = begin;
  };
  static constexpr char kComment[] = "# OBJ exported by Karvel\n";
  std::memcpy(at, kComment, sizeof kComment - 1);
  at += sizeof kComment - 1;
  for (const Position& p : positions) {
    *at++ = 'v';
    for (double x : p) {
      *at++ = ' ';
      at = write_shortest(at, x);
    }
    *at++ = '\n';
    line_done();
  }
  for (const auto& face : faces) {
    *at++ = 'f';
    for (Index place : face) {
      *at++ = ' ';
      at = std::to_chars(at, at + 24, vertex_of[place - 1]).ptr;
    }
    *at++ = '\n';
    line_done();
  }
  file.write(std::string_view(begin, static_cast<std::size_t>(at - begin)));
  file.commit();
}

}  // namespace

void export_obj(const PlanModel& model, const QString& path, const BlockWrite& write) {
  // Record places and vertex numbers in 32 bits while they fit: the tables
  // of a large TIN are half the size.
  if (3 * model.tin_triangles.size() < std::numeric_limits<std::uint32_t>::max())
    write_obj<std::uint32_t>(model, path, write);
  else
    write_obj<std::uint64_t>(model, path, write);
}

}  // namespace karvel
