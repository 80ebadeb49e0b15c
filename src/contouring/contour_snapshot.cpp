// The undo data of a contour patch: each rewritten record's former list
// spelled from the list the patch left, sealed with a fingerprint, and the
// restore that puts it back whole or not at all.
#include "contouring/contour_snapshot.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "contouring/contour_boxes.h"
#include "core/seeded_hash.h"

namespace karvel {

namespace {

// A vertex by its bits, so that a restored line is the former one exactly.
struct VertexBits {
  std::uint64_t x, y;
  bool operator==(const VertexBits& o) const { return x == o.x && y == o.y; }
};
VertexBits bits_of(const Vec2& p) {
  VertexBits b;
  std::memcpy(&b.x, &p.x, sizeof b.x);
  std::memcpy(&b.y, &p.y, sizeof b.y);
  return b;
}
bool same_vertex(const Vec2& a, const Vec2& b) {
  return bits_of(a) == bits_of(b);
}

// Where each vertex of the new and changed polylines of a list stands: the
// places of one vertex are chained from the first, in list order. An open
// table of place numbers (probed from a hash keyed per process) finds a
// vertex's first place without an allocation per vertex.
class VertexPlaces {
 public:
  struct Place {
    std::size_t line, offset, next;
  };
  static constexpr std::size_t kNone = ~std::size_t{0};

  VertexPlaces(const std::vector<Polyline>& now, const std::vector<std::int64_t>& former_of) : now_(now) {
    std::size_t total = 0;
    for (std::size_t j = 0; j < now.size(); ++j) {
      if (j >= former_of.size() || former_of[j] < 0) total += now[j].size();
    }
    places_.reserve(total);
    std::size_t slots = 16;
    while (slots < 2 * total) slots *= 2;
    mask_ = slots - 1;
    heads_.assign(slots, kNone);
    std::vector<std::size_t> tails(slots, kNone);
    std::vector<std::uint8_t> lengths(slots, 0);
    for (std::size_t j = 0; j < now.size(); ++j) {
      if (j < former_of.size() && former_of[j] >= 0) continue;
      const Polyline& l = now[j];
      for (std::size_t k = 0; k < l.size(); ++k) {
        const std::size_t slot = find_slot(l[k]);
        if (heads_[slot] == kNone) {
          heads_[slot] = tails[slot] = places_.size();
          lengths[slot] = 1;
        } else {
          // A vertex met many times (a line running over itself) is looked
          // up only at its first few places: the chains stay short.
          if (lengths[slot] >= kMostPlaces) continue;
          places_[tails[slot]].next = places_.size();
          tails[slot] = places_.size();
          ++lengths[slot];
        }
        places_.push_back({j, k, kNone});
      }
    }
  }
  // The first place of the vertex, or kNone; `at(i).next` follows the chain.
  std::size_t first(const Vec2& p) const { return heads_[find_slot(p)]; }
  const Place& at(std::size_t i) const { return places_[i]; }

 private:
  static constexpr int kMostPlaces = 4;
  // The slot holding the vertex, or the empty slot where it would go.
  std::size_t find_slot(const Vec2& p) const {
    const VertexBits key = bits_of(p);
    for (std::size_t slot = static_cast<std::size_t>(seeded_hash(&key, sizeof key)) & mask_;;
         slot = (slot + 1) & mask_) {
      const std::size_t head = heads_[slot];
      if (head == kNone) return slot;
      const Place& place = places_[head];
      if (bits_of(now_[place.line][place.offset]) == key) return slot;
    }
  }

  const std::vector<Polyline>& now_;
  std::vector<Place> places_;
  std::vector<std::size_t> heads_;  // per slot: the first place of its vertex
  std::size_t mask_ = 0;
};

// Runs shorter than this are cheaper kept as vertices.
constexpr std::size_t kShortestRun = 3;

}  // namespace

namespace {

const Polyline& line_of(const Polyline& line) {
  return line;
}
const Polyline& line_of(const Polyline* line) {
  return *line;
}

// `encode` over copies held by value (the patch's) or by pointer into the
// list a restore is about to replace (it spells its inverse before it
// changes anything).
template <typename Copies>
ContourSnapshot::FormerList encode_former(const std::vector<Polyline>& now, const std::vector<std::int64_t>& former_of,
                                          std::size_t former_count, const Copies& copies) {
  using Changed = ContourSnapshot::Changed;
  using Kept = ContourSnapshot::Kept;
  using Piece = ContourSnapshot::Piece;
  ContourSnapshot::FormerList out;
  out.count = former_count;
  for (std::size_t j = 0; j < former_of.size() && j < now.size(); ++j) {
    if (former_of[j] < 0) continue;
    const std::size_t f = static_cast<std::size_t>(former_of[j]);
    if (!out.kept.empty()) {
      Kept& last = out.kept.back();
      if (last.former + last.count == f && last.current + last.count == j) {
        ++last.count;
        continue;
      }
    }
    out.kept.push_back({f, j, 1});
  }
  if (copies.empty()) return out;
  const VertexPlaces places(now, former_of);
  out.changed.reserve(copies.size());
  for (const auto& [f, copy] : copies) {
    const Polyline& line = line_of(copy);
    Changed c;
    c.former = f;
    auto literal = [&](const Vec2& p) {
      if (c.pieces.empty() || c.pieces.back().source >= 0) c.pieces.push_back({-1, out.literals.size(), 0, false});
      out.literals.push_back(p);
      ++c.pieces.back().count;
    };
    std::size_t i = 0;
    while (i < line.size()) {
      // The longest run from here among the vertex's places, forwards or
      // backwards (the first place wins ties).
      Piece best{-1, 0, 0, false};
      for (std::size_t at = places.first(line[i]); at != VertexPlaces::kNone; at = places.at(at).next) {
        const auto& place = places.at(at);
        const Polyline& l = now[place.line];
        std::size_t fwd = 1;
        while (i + fwd < line.size() && place.offset + fwd < l.size() &&
               same_vertex(line[i + fwd], l[place.offset + fwd]))
          ++fwd;
        std::size_t back = 1;
        while (i + back < line.size() && back <= place.offset && same_vertex(line[i + back], l[place.offset - back]))
          ++back;
        const bool reversed = back > fwd;
        const std::size_t run = reversed ? back : fwd;
        if (run > best.count) best = {static_cast<std::int64_t>(place.line), place.offset, run, reversed};
      }
      if (best.count >= kShortestRun) {
        c.pieces.push_back(best);
        i += best.count;
      } else {
        literal(line[i]);
        ++i;
      }
    }
    out.changed.push_back(std::move(c));
  }
  out.literals.shrink_to_fit();
  return out;
}

}  // namespace

ContourSnapshot::FormerList ContourSnapshot::encode(const std::vector<Polyline>& now,
                                                    const std::vector<std::int64_t>& former_of,
                                                    std::size_t former_count,
                                                    const std::map<std::size_t, Polyline>& copies) {
  return encode_former(now, former_of, former_count, copies);
}

namespace {

// A fingerprint of the records the undo data reads or drops: their levels,
// flags and every vertex by its bits. Two lanes keep the multiplications
// from waiting on each other; this is no defence against a crafted list,
// only against lines changed by other code.
std::uint64_t written_fingerprint(const std::vector<ElevationContour>& contours,
                                  const std::map<std::size_t, ContourSnapshot::FormerList>& records,
                                  std::size_t record_count) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t a = 0x243F6A8885A308D3ull, b = 0x13198A2E03707344ull;
  auto word = [](double v) {
    std::uint64_t w;
    std::memcpy(&w, &v, sizeof w);
    return w;
  };
  auto mix = [&](std::uint64_t& lane, std::uint64_t w) {
    lane = (lane ^ w) * kMul;
    lane ^= lane >> 29;
  };
  auto record = [&](std::size_t i) {
    const ElevationContour& c = contours[i];
    mix(a, i);
    mix(b, word(c.elevation) ^ (c.thick ? 1u : 0u));
    mix(a, c.polylines.size());
    for (const Polyline& l : c.polylines) {
      mix(b, l.size());
      for (const Vec2& p : l) {
        mix(a, word(p.x));
        mix(b, word(p.y));
      }
    }
  };
  for (const auto& entry : records) {
    if (entry.first < contours.size()) record(entry.first);
  }
  for (std::size_t i = record_count; i < contours.size(); ++i) record(i);
  return a ^ (b * kMul);
}

}  // namespace

void ContourSnapshot::seal(const std::vector<ElevationContour>& contours) {
  if (!taken) return;
  sealed = true;
  count_after = contours.size();
  fingerprint = written_fingerprint(contours, records, record_count);
}

bool ContourSnapshot::holds_what_was_written(const std::vector<ElevationContour>& contours) const {
  if (!taken || !sealed) return true;
  return contours.size() == count_after && written_fingerprint(contours, records, record_count) == fingerprint;
}

std::optional<std::set<std::size_t>> ContourSnapshot::restore(std::vector<ElevationContour>& contours,
                                                              ContourBoxes* boxes, ContourSnapshot* inverse) const {
  if (!taken || !holds_what_was_written(contours)) {
    if (inverse) *inverse = ContourSnapshot{};
    if (!taken) return std::set<std::size_t>{};
    return std::nullopt;
  }
  // Everything that can fail is made aside first: the former lists with
  // their boxes, the records to append, the positions rewritten and the
  // record that takes the restore back. Then only moves follow, which cannot
  // fail, so memory running out on the way leaves the contours, their boxes
  // and `inverse` as they were.
  using Box = ContourBoxes::Box;
  const std::size_t kept_records = std::min(contours.size(), record_count);
  const std::size_t final_count = kept_records + appended.size();
  contours.reserve(final_count);  // moves the records, and so first of all

  // The boxes of the records rewritten are taken out for the while; should
  // anything below fail they go back. A box list that must grow to hold the
  // appended records grows here; after a failure it only no longer matches
  // the list, so the next sync measures it afresh.
  struct TakenBoxes {
    ContourBoxes* boxes = nullptr;
    std::vector<std::pair<std::size_t, std::vector<Box>>> taken;
    bool kept = false;
    ~TakenBoxes() {
      if (kept || !boxes) return;
      for (auto& [record, list] : taken) {
        if (!list.empty()) boxes->set(record, std::move(list));  // a record it had: no allocation
      }
    }
  } held;
  if (boxes) {
    held.boxes = boxes;
    held.taken.reserve(records.size());
    if (final_count > 0) boxes->set(final_count - 1, boxes->take(final_count - 1));
  }

  struct Back {
    std::size_t record = 0;
    std::vector<Polyline> lines;          // the changed ones; the kept ones come at the swap
    std::vector<std::int64_t> former_of;  // per former line: its place now when kept, else -1
    std::vector<Box> boxes;
  };
  std::vector<Back> backs;
  backs.reserve(records.size());
  std::set<std::size_t> rewritten;
  ContourSnapshot undo;
  undo.taken = true;
  for (const auto& [i, former] : records) {
    if (i >= kept_records) continue;
    const std::vector<Polyline>& now = contours[i].polylines;
    Back& back = backs.emplace_back();
    back.record = i;
    std::vector<Polyline>& lines = back.lines;
    lines.resize(former.count);
    // The changed ones are read from the list as the patch left it.
    for (const Changed& c : former.changed) {
      if (c.former >= lines.size()) continue;
      Polyline& l = lines[c.former];
      std::size_t total = 0;
      for (const Piece& p : c.pieces) total += p.count;
      l.reserve(total);
      for (const Piece& p : c.pieces) {
        if (p.source < 0) {
          if (p.start + p.count <= former.literals.size())
            l.insert(l.end(), former.literals.begin() + static_cast<std::ptrdiff_t>(p.start),
                     former.literals.begin() + static_cast<std::ptrdiff_t>(p.start + p.count));
          continue;
        }
        const std::size_t s = static_cast<std::size_t>(p.source);
        if (s >= now.size()) continue;
        const Polyline& from = now[s];
        for (std::size_t k = 0; k < p.count; ++k) {
          const std::size_t at = p.reversed ? p.start - k : p.start + k;
          if (at < from.size()) l.push_back(from[at]);
        }
      }
    }
    back.former_of.assign(lines.size(), -1);
    for (const Kept& k : former.kept) {
      for (std::size_t n = 0; n < k.count; ++n) {
        if (k.former + n >= lines.size() || k.current + n >= now.size()) continue;
        back.former_of[k.former + n] = static_cast<std::int64_t>(k.current + n);
      }
    }
    const auto line_after = [&](std::size_t f) -> const Polyline& {
      return back.former_of[f] >= 0 ? now[static_cast<std::size_t>(back.former_of[f])] : lines[f];
    };
    // The boxes follow: the kept lines carry theirs, the changed ones are
    // measured.
    if (boxes) {
      std::vector<Box>& was = held.taken.emplace_back(i, boxes->take(i)).second;
      if (was.size() == now.size()) {
        back.boxes.resize(lines.size());
        for (std::size_t f = 0; f < lines.size(); ++f) {
          if (back.former_of[f] >= 0) back.boxes[f] = was[static_cast<std::size_t>(back.former_of[f])];
        }
        for (const Changed& c : former.changed) {
          if (c.former < lines.size()) back.boxes[c.former] = ContourBoxes::box_of(lines[c.former]);
        }
      } else {
        back.boxes.reserve(lines.size());
        for (std::size_t f = 0; f < lines.size(); ++f) back.boxes.push_back(ContourBoxes::box_of(line_after(f)));
      }
    }
    if (inverse) {
      // The list it replaces, spelled from the list it makes: the lines
      // kept are found by position (so their slots, empty until the swap,
      // are not read), the rest by runs of vertices.
      std::vector<bool> moved(now.size(), false);
      for (const std::int64_t at : back.former_of) {
        if (at >= 0) moved[static_cast<std::size_t>(at)] = true;
      }
      std::vector<std::pair<std::size_t, const Polyline*>> copies;
      for (std::size_t j = 0; j < now.size(); ++j) {
        if (!moved[j]) copies.emplace_back(j, &now[j]);
      }
      undo.records[i] = encode_former(lines, back.former_of, now.size(), copies);
    }
    rewritten.insert(i);
  }
  std::vector<ElevationContour> adding = appended;
  std::vector<std::vector<Box>> adding_boxes;
  if (boxes) {
    adding_boxes.reserve(adding.size());
    for (const ElevationContour& r : adding) {
      std::vector<Box>& b = adding_boxes.emplace_back();
      b.reserve(r.polylines.size());
      for (const Polyline& l : r.polylines) b.push_back(ContourBoxes::box_of(l));
    }
  }
  for (std::size_t k = 0; k < adding.size(); ++k) rewritten.insert(kept_records + k);
  if (inverse) undo.appended.reserve(contours.size() - kept_records);

  // The swap: moves alone from here on.
  held.kept = true;
  if (inverse) {
    for (std::size_t i = kept_records; i < contours.size(); ++i) undo.appended.push_back(std::move(contours[i]));
  }
  contours.erase(contours.begin() + static_cast<std::ptrdiff_t>(kept_records), contours.end());
  for (Back& back : backs) {
    std::vector<Polyline>& now = contours[back.record].polylines;
    for (std::size_t f = 0; f < back.lines.size(); ++f) {
      if (back.former_of[f] >= 0) back.lines[f] = std::move(now[static_cast<std::size_t>(back.former_of[f])]);
    }
    now = std::move(back.lines);
    if (boxes) boxes->set(back.record, std::move(back.boxes));
  }
  for (std::size_t k = 0; k < adding.size(); ++k) {
    if (boxes) boxes->set(contours.size(), std::move(adding_boxes[k]));
    contours.push_back(std::move(adding[k]));
  }
  if (inverse) {
    // Records it appended are dropped by the inverse, as a patch's own
    // record drops the levels the patch added.
    undo.record_count = kept_records;
    undo.seal(contours);
    *inverse = std::move(undo);
  }
  return std::optional<std::set<std::size_t>>(std::move(rewritten));
}

}  // namespace karvel
