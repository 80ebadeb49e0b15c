#include "plan_export/obj_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

Triple triple_of(const Point& p) {
  return {bits_of(p.east), bits_of(p.north), bits_of(p.height)};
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
// whatever the survey's size. Vertex number 0 marks an empty slot.
std::size_t capacity_for(std::size_t expected) {
  std::size_t capacity = 16;
  while (capacity / 2 < expected) capacity *= 2;
  return capacity;
}

// Point record -> vertex number. Addresses come from the program, not from
// a file: a plain mix spreads them.
class RecordTable {
 public:
  explicit RecordTable(std::size_t expected) : slots_(empty_slots<Slot>(capacity_for(expected))) {
    mask_ = slots_.size() - 1;
  }

  // Asks for the slot where a lookup of `p` starts, ahead of the lookup.
  void prefetch(const Point* p) const { __builtin_prefetch(&slots_[start(p)]); }

  // The number stored for `p`, 0 when none is.
  std::size_t find(const Point* p) const {
    for (std::size_t i = start(p); slots_[i].number != 0; i = (i + 1) & mask_)
      if (slots_[i].record == p) return slots_[i].number;
    return 0;
  }

  void add(const Point* p, std::size_t number) {
    std::size_t i = start(p);
    while (slots_[i].number != 0) i = (i + 1) & mask_;
    slots_[i] = {p, number};
    if (++used_ * 2 > slots_.size()) grow();
  }

 private:
  struct Slot {
    const Point* record = nullptr;
    std::size_t number = 0;
  };

  std::size_t start(const Point* p) const {
    std::uint64_t x = reinterpret_cast<std::uintptr_t>(p);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x) & mask_;
  }

  void grow() {
    std::vector<Slot> old = empty_slots<Slot>(slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    used_ = 0;
    for (const Slot& s : old)
      if (s.number != 0) add(s.record, s.number);
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

// Numbers -> vertex number. A slot holds the number alone; the values are
// those of the vertex list. Coordinates come from files: the hash is keyed
// by the process's seed.
class VertexTable {
 public:
  VertexTable(std::size_t expected, const std::vector<Triple>& vertices)
      : slots_(empty_slots<std::size_t>(capacity_for(expected))), vertices_(vertices) {
    mask_ = slots_.size() - 1;
  }

  std::size_t find(const Triple& key) const {
    for (std::size_t i = start(key); slots_[i] != 0; i = (i + 1) & mask_)
      if (vertices_[slots_[i] - 1] == key) return slots_[i];
    return 0;
  }

  void add(const Triple& key, std::size_t number) {
    std::size_t i = start(key);
    while (slots_[i] != 0) i = (i + 1) & mask_;
    slots_[i] = number;
    if (++used_ * 2 > slots_.size()) grow();
  }

 private:
  std::size_t start(const Triple& key) const {
    return static_cast<std::size_t>(seeded_hash(key.data(), sizeof key)) & mask_;
  }

  void grow() {
    std::vector<std::size_t> old = empty_slots<std::size_t>(slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    used_ = 0;
    for (std::size_t number : old)
      if (number != 0) add(vertices_[number - 1], number);
  }

  std::vector<std::size_t> slots_;
  const std::vector<Triple>& vertices_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

// Triangles looked ahead: enough to cover a fetch from memory.
constexpr std::size_t kLookAhead = 8;
// The text goes to the file in pieces of about this size.
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;

void append_number(std::string& out, std::size_t n) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, n).ptr;
  out.append(text, static_cast<std::size_t>(end - text));
}

// The text laid out piece by piece into the file.
class PieceWriter {
 public:
  explicit PieceWriter(AtomicFileWriter& file) : file_(file) { text.reserve(kPieceBytes + 256); }
  void piece_done() {
    if (text.size() >= kPieceBytes) flush();
  }
  void flush() {
    file_.write(text);
    text.clear();
  }
  std::string text;

 private:
  AtomicFileWriter& file_;
};

}  // namespace

void export_obj(const PlanModel& model, const QString& path, const BlockWrite& write) {
  AtomicFileWriter file(path, kMaxWriteBlock, write);
  PieceWriter out(file);
  out.text += "# OBJ exported by Karvel\n";

  const std::vector<TinTriangle>& triangles = model.tin_triangles;
  const std::size_t expected = std::min(model.points.size(), 3 * triangles.size());
  // Vertex lines go out as their vertices are first met; the faces wait for
  // all of them. Most corners repeat a point record already met: its address
  // answers before its numbers are looked at.
  std::vector<Triple> vertices;
  RecordTable by_record(expected);
  VertexTable by_numbers(expected, vertices);
  std::vector<std::array<std::size_t, 3>> faces;
  faces.reserve(triangles.size());
  advise_huge_pages(faces.data(), triangles.size() * sizeof faces[0]);
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    // The corners lie all over memory: the slots and the records of a
    // triangle a few steps ahead are fetched while this one is looked up.
    if (i + kLookAhead < triangles.size()) {
      for (const Point* p : triangles[i + kLookAhead].v) {
        if (!p) continue;
        by_record.prefetch(p);
        __builtin_prefetch(p);
      }
    }
    const TinTriangle& t = triangles[i];
    if (!t.v[0] || !t.v[1] || !t.v[2]) continue;
    std::array<std::size_t, 3> face{};
    for (std::size_t k = 0; k < 3; ++k) {
      const Point* p = t.v[k];
      std::size_t number = by_record.find(p);
      if (number == 0) {
        // A record not met before: its numbers may still be another's.
        const Triple key = triple_of(*p);
        number = by_numbers.find(key);
        if (number == 0) {
          vertices.push_back(key);
          number = vertices.size();
          by_numbers.add(key, number);
          out.text += "v ";
          append_shortest(out.text, p->east);
          out.text += ' ';
          append_shortest(out.text, p->north);
          out.text += ' ';
          append_shortest(out.text, p->height);
          out.text += '\n';
          out.piece_done();
        }
        by_record.add(p, number);
      }
      face[k] = number;
    }
    faces.push_back(face);
  }
  for (const auto& face : faces) {
    out.text += "f ";
    append_number(out.text, face[0]);
    out.text += ' ';
    append_number(out.text, face[1]);
    out.text += ' ';
    append_number(out.text, face[2]);
    out.text += '\n';
    out.piece_done();
  }
  out.flush();
  file.commit();
}

}  // namespace karvel
