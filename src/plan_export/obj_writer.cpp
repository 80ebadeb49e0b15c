#include "plan_export/obj_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "core/plan_model.h"
#include "core/seeded_hash.h"

namespace karvel {

namespace {

// Open addressing from a key to a vertex number (0: empty slot), kept at most
// half full, so a lookup is a few probes whatever the survey's size.
template <typename Key, typename Hash>
class NumberTable {
 public:
  explicit NumberTable(std::size_t expected) { resize(capacity_for(expected)); }

  // The number stored under `key`, 0 when none is.
  std::size_t find(const Key& key) const {
    for (std::size_t i = Hash{}(key)&mask_; slots_[i].number != 0; i = (i + 1) & mask_)
      if (slots_[i].key == key) return slots_[i].number;
    return 0;
  }

  // Stores `number` (not 0) under a key not yet stored.
  void add(const Key& key, std::size_t number) {
    std::size_t i = Hash{}(key)&mask_;
    while (slots_[i].number != 0) i = (i + 1) & mask_;
    slots_[i] = {key, number};
    if (++used_ * 2 > slots_.size()) resize(slots_.size() * 2);
  }

 private:
  struct Slot {
    Key key{};
    std::size_t number = 0;
  };

  static std::size_t capacity_for(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity / 2 < expected) capacity *= 2;
    return capacity;
  }

  void resize(std::size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    mask_ = capacity - 1;
    for (const Slot& s : old) {
      if (s.number == 0) continue;
      std::size_t i = Hash{}(s.key) & mask_;
      while (slots_[i].number != 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

// Point addresses come from the program, not from a file: a plain mix spreads them.
struct AddressHash {
  std::size_t operator()(const Point* p) const {
    std::uint64_t x = reinterpret_cast<std::uintptr_t>(p);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x);
  }
};

// A corner by its numbers: the bits of the three values, -0.0 made 0.0 so
// that both zeros name one vertex.
using Triple = std::array<std::uint64_t, 3>;

std::uint64_t bits_of(double value) {
  value += 0.0;  // -0.0 + 0.0 is +0.0
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Coordinates come from files: the key is hashed under the process's seed.
struct TripleHash {
  std::size_t operator()(const Triple& t) const { return static_cast<std::size_t>(seeded_hash(t.data(), sizeof t)); }
};

void append_number(std::string& out, std::size_t n) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, n).ptr;
  out.append(text, static_cast<std::size_t>(end - text));
}

}  // namespace

void export_obj(const PlanModel& model, const QString& path, const BlockWrite& write) {
  const std::vector<TinTriangle>& triangles = model.tin_triangles;
  // Most corners repeat a point record already met: its address answers
  // before its numbers are looked at.
  NumberTable<const Point*, AddressHash> by_point(model.points.size());
  NumberTable<Triple, TripleHash> by_numbers(model.points.size());
  std::vector<const Point*> vertices;
  std::vector<std::array<std::size_t, 3>> faces;
  faces.reserve(triangles.size());
  for (const TinTriangle& t : triangles) {
    if (!t.v[0] || !t.v[1] || !t.v[2]) continue;
    std::array<std::size_t, 3> face{};
    for (std::size_t k = 0; k < 3; ++k) {
      const Point* p = t.v[k];
      std::size_t number = by_point.find(p);
      if (number == 0) {
        // A record not met before: its numbers may still be those of another.
        const Triple key{bits_of(p->east), bits_of(p->north), bits_of(p->height)};
        number = by_numbers.find(key);
        if (number == 0) {
          vertices.push_back(p);
          number = vertices.size();
          by_numbers.add(key, number);
        }
        by_point.add(p, number);
      }
      face[k] = number;
    }
    faces.push_back(face);
  }

  std::string text = "# OBJ exported by Karvel\n";
  // About 20 characters a number and 8 a vertex number: the text is laid
  // out once, without growing and copying as it goes.
  text.reserve(text.size() + vertices.size() * 64 + faces.size() * 32);
  for (const Point* p : vertices) {
    text += "v ";
    append_shortest(text, p->east);
    text += ' ';
    append_shortest(text, p->north);
    text += ' ';
    append_shortest(text, p->height);
    text += '\n';
  }
  for (const auto& face : faces) {
    text += "f ";
    append_number(text, face[0]);
    text += ' ';
    append_number(text, face[1]);
    text += ' ';
    append_number(text, face[2]);
    text += '\n';
  }
  write_file_atomically(path, text, kMaxWriteBlock, write);
}

}  // namespace karvel
