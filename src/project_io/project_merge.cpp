#include "project_io/project_merge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "contouring/contour_levels.h"
#include "core/errors.h"
#include "core/json_cursor.h"
#include "core/json_text.h"
#include "core/large_buffer.h"
#include "core/numbers.h"
#include "core/run_shares.h"
#include "core/seeded_hash.h"
#include "project_io/project_reader.h"
#include "project_io/stored_values.h"

namespace karvel {

namespace {

// Cells much larger than the matching distance: the points that can match a
// vertex lie in at most two cells per axis around it, and mostly in one.
constexpr double kCellsPerMetre = 64.0;
// The cell range searched around a vertex reaches a little further than the
// matching distance, so that rounding never leaves a match outside it.
constexpr double kSearchReach = 0.0011;
// Beyond this, coordinates share the outermost cell (the strict test still
// decides); below it every cell number fits a 64-bit integer.
constexpr double kCellLimit = 1.0e15;
static_assert(2.0 * kSearchReach < 1.0 / kCellsPerMetre, "a lookup reads at most two cells per axis");
// A cell whose chain would be longer gets a tree.
constexpr std::size_t kCrowdedCell = 32;
// Below this many merged triangles per thread, looking for repeats on
// threads costs more than it saves.
constexpr std::size_t kLeastTrianglesPerPart = 16384;

long long cell_number(double v) {
  return static_cast<long long>(std::floor(std::clamp(v, -kCellLimit, kCellLimit) * kCellsPerMetre));
}

// A coordinate that is not finite is never within a millimetre of anything.
bool finite(const Point& p) {
  return std::isfinite(p.east) && std::isfinite(p.north);
}

// The filter's word and bits of a cell, from its hash (mixed once more, so
// that they do not follow the slot).
std::pair<std::size_t, std::uint64_t> filter_place(std::uint64_t hash, std::size_t words) {
  const std::uint64_t h = hash * 0x9E3779B97F4A7C15ULL;
  const std::uint64_t bits = (1ULL << (h & 63)) | (1ULL << ((h >> 6) & 63)) | (1ULL << ((h >> 12) & 63));
  return {static_cast<std::size_t>(h >> 32) & (words - 1), bits};
}

bool near(double a, double b) {
  return std::fabs(a - b) < kMergeMatchDistance;
}

bool matches(const Point& p, double north, double east) {
  return near(p.north, north) && near(p.east, east);
}

// Whether a stored vertex tied to `p` took another height than its own.
bool other_height(const Point& p, double stored) {
  return !(p.height == stored || (std::isnan(p.height) && std::isnan(stored)));
}

using PointTriple = std::array<const Point*, 3>;

PointTriple sorted_triple(const Point* a, const Point* b, const Point* c) {
  PointTriple t{a, b, c};
  std::sort(t.begin(), t.end(), std::less<const Point*>());
  return t;
}

// The corner triples of triangles, sorted: "the same three point objects in
// any order". Open addressing at most half full, one flat array of triples
// (an empty slot holds no first corner), under the process's hash key.
class TripleSet {
 public:
  explicit TripleSet(std::size_t expected) {
    std::size_t size = 16;
    while (size < 2 * expected) size *= 2;
    large_reserve(slots_, size);
    slots_.resize(size);
  }

  static std::uint64_t hash(const PointTriple& t) { return seeded_hash(t.data(), sizeof t); }

  // Whether the triple was not there yet; `h` is its hash.
  bool insert(const PointTriple& t, std::uint64_t h) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    PointTriple& slot = slots_[slot_of(t, h)];
    if (slot[0]) return false;
    slot = t;
    ++used_;
    return true;
  }

  bool contains(const PointTriple& t, std::uint64_t h) const { return slots_[slot_of(t, h)][0] != nullptr; }

  // Asks for the first slot of the triple of hash `h` to be brought into
  // the cache.
  void fetch(std::uint64_t h) const { __builtin_prefetch(&slots_[static_cast<std::size_t>(h) & (slots_.size() - 1)]); }

 private:
  std::size_t slot_of(const PointTriple& t, std::uint64_t h) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(h) & mask;
    while (slots_[i][0] && slots_[i] != t) i = (i + 1) & mask;
    return i;
  }

  void grow() {
    std::vector<PointTriple> old;
    large_reserve(old, slots_.size() * 2);
    old.resize(slots_.size() * 2);
    old.swap(slots_);
    for (const PointTriple& t : old)
      if (t[0]) slots_[slot_of(t, hash(t))] = t;
  }

  std::vector<PointTriple> slots_;
  std::size_t used_ = 0;
};

struct NodeHash {
  std::size_t operator()(const GridNode& n) const {
    // Equal values hash alike: 0.0 and -0.0 compare equal.
    const double words[2] = {n.x == 0.0 ? 0.0 : n.x, n.y == 0.0 ? 0.0 : n.y};
    return static_cast<std::size_t>(seeded_hash(words, sizeof words));
  }
};

struct NodeEqual {
  bool operator()(const GridNode& a, const GridNode& b) const { return a.x == b.x && a.y == b.y; }
};

// A stored vertex as read: its numbers, and its texts left where they stand
// in the file. Most vertices of a merge name a point that is already there,
// so a name becomes a QString only when a point is made of the entry.
struct VertexEntry {
  double north = 0.0;
  double east = 0.0;
  double height = 0.0;
  std::string_view name;  // the stored value (text or number); empty when missing
  std::string_view annotation;
};

// The stored value of a text member, checked as read_text would read it.
std::string_view raw_text(JsonCursor& in) {
  const JsonCursor::Kind kind = in.peek();
  if (kind != JsonCursor::Kind::string && kind != JsonCursor::Kind::number) in.fail("a text was expected");
  return in.raw_value();
}

VertexEntry read_vertex_entry(JsonCursor& in) {
  VertexEntry v;
  for_each_member(in, [&](std::string_view key) {
    if (key == "name")
      v.name = raw_text(in);
    else if (key == "north")
      v.north = read_float(in);
    else if (key == "east")
      v.east = read_float(in);
    else if (key == "height")
      v.height = read_float(in);
    else if (key == "annotation")
      v.annotation = raw_text(in);
    else
      in.skip_value();
  });
  return v;
}

QString text_of(std::string_view stored) {
  if (stored.empty()) return QString();
  JsonCursor in(stored);
  return read_qtext(in);
}

bool is_blank(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The first place at or after `cut` where an object follows a comma and
// blanks, as an item of a list of objects after its first does; the end of
// the text when there is none. `from` is where the list's items begin.
std::size_t object_item_after(std::string_view text, std::size_t from, std::size_t cut) {
  std::size_t at = cut;
  while (at > from && is_blank(text[at - 1])) --at;
  if (at > from && text[at - 1] == ',') --at;
  while (const void* comma = std::memchr(text.data() + at, ',', text.size() - at)) {
    at = static_cast<std::size_t>(static_cast<const char*>(comma) - text.data()) + 1;
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at < text.size() && text[at] == '{' && at >= cut) return at;
  }
  return text.size();
}

std::size_t most_shares(const MergeSharing& sharing) {
  if (sharing.most_shares > 0) return sharing.most_shares;
  return std::max(1u, std::thread::hardware_concurrency());
}

// Reads the list of objects at `in` on several threads. Where the list
// ends is not known before it is read: the text after its opening bracket
// is cut into shares of `share_bytes`, which the threads take in order, one
// at a time, until a share reaches the end of the list. Each share reads
// `read_item(cursor, share)` for its items, from the first item after its
// cut until the next item would begin past the next cut or the list ends.
// A cut can fall inside a text or a nested list, where what looks like an
// item is none: the shares count only when each one began where the one
// before it stopped, up to the one that reached the end of the list. Their
// results are then appended to `shares` in list order, and `in` stands after
// the list. Otherwise (or when the list is too short to share, or anything
// failed) the result is false, `in` has not moved, and the list is to be
// read in one.
template <typename Share, typename ReadItem>
bool read_list_in_shares(JsonCursor& in, const MergeSharing& sharing, std::vector<Share>& shares,
                         const ReadItem& read_item) {
  try {
    JsonCursor start = in;
    start.begin_array();
    const std::string_view text = start.text();
    const std::size_t from = start.position();
    const std::size_t size = std::max<std::size_t>(1, sharing.share_bytes);
    const std::size_t threads = most_shares(sharing);
    if (threads < 2 || text.size() - from < 2 * size) return false;
    const std::size_t count = (text.size() - from + size - 1) / size;
    const auto cut = [&](std::size_t k) { return std::min(text.size(), from + k * size); };
    struct Run {
      Share share;
      std::optional<JsonCursor> cursor;  // after the list, in a share that reached its end
      std::size_t start = 0, stop = 0;   // where its first item began and where the next one would
      bool failed = false;
    };
    std::vector<Run> runs(count);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> end{count};  // no share from here on is needed
    run_shares(threads, threads, [&](std::size_t, std::size_t, std::size_t) {
      for (std::size_t k = next++; k < end.load(); k = next++) {
        Run& run = runs[k];
        try {
          JsonCursor c = k == 0 ? start : start.item_at(object_item_after(text, from, cut(k)));
          run.start = c.position();
          bool stopped = false;
          while (!stopped && c.next_item()) {
            if (c.position() >= cut(k + 1)) {
              run.stop = c.position();
              stopped = true;
            } else {
              read_item(c, run.share);
            }
          }
          if (stopped) continue;
          run.cursor = std::move(c);
          for (std::size_t e = end.load(); k + 1 < e && !end.compare_exchange_weak(e, k + 1);) {
          }
        } catch (...) {
          run.failed = true;
        }
      }
    });
    for (std::size_t k = 0; k < count; ++k) {
      Run& run = runs[k];
      if (run.failed || (k > 0 && run.start != runs[k - 1].stop)) break;
      shares.push_back(std::move(run.share));
      if (run.cursor) {
        in = std::move(*run.cursor);
        return true;
      }
    }
    shares.clear();
    return false;
  } catch (...) {
    shares.clear();
    return false;
  }
}

// A vertex entry read in a share: the position of the point it matched among
// those there before its list (and whether that point has another height),
// or else its place among the share's unmatched entries.
struct NotedVertex {
  std::size_t value;
  bool matched;
  bool reheighted;
};

// An entry that matched no point there before its list, with the texts a
// point made of it takes.
struct UnmatchedVertex {
  VertexEntry entry;
  QString name;
  QString annotation;
};

struct VertexShare {
  std::vector<NotedVertex> vertices;
  std::vector<UnmatchedVertex> unmatched;
};

// A triangle read in a share. Its vertices are noted in the order of the
// file, a corner repeated each time (each is resolved; the last counts).
struct NotedTriangle {
  std::size_t end;                    // of its vertices in the share
  std::array<std::size_t, 3> corner;  // the vertex each corner took
  // When all three corners matched, their longest side (NaN when a side
  // is; the side limit is only known in list order) and the hash of their
  // sorted triple.
  std::optional<double> longest;
  std::uint64_t hash;
};

struct TriangleShare : VertexShare {
  std::vector<NotedTriangle> triangles;
};

// A merged triangle within the side limit, whether its corners were all
// there before the merge (only then can it repeat one of the model's), and
// whether a corner took the height of a point of another height.
struct TriangleCandidate {
  std::array<Point*, 3> corners;
  std::uint64_t hash;  // of the sorted triple
  bool old_corners;
  bool reheighted;
};

// A triangle corner read in list order: its point's position, and whether
// that point has another height than the corner's stored one.
struct ResolvedCorner {
  std::size_t position;
  bool reheighted;
};

// Thrown inside the reading in file order when the file needs the reading
// in the order of the steps instead.
struct ReadInStepOrder {};

class MergeReader {
 public:
  MergeReader(std::string_view text, const PlanModel& model, const MergeSharing& sharing)
      : text_(text), model_(model), sharing_(sharing), matcher_(model.points), old_count_(model.points.size()) {
    for (const Point* p : model.points) extent_.add(*p);
  }

  // The usual way: one pass in the order of the file. The points, the
  // boundaries and the TIN, which make up nearly all of a large file, are
  // read where they stand while they stand in the order of the steps; the
  // contour lines, which name no points, wherever they stand. The other
  // members are noted and read after the pass, in the order of the steps.
  // Whatever is unusual (a member repeated, a failure) throws: the reading
  // in the order of the steps decides then.
  StagedMerge read_in_file_order() {
    JsonCursor in(text_);
    if (in.peek() != JsonCursor::Kind::object) throw ReadInStepOrder{};
    bool graphics_seen = false;
    bool project = false;
    for_each_member(in, [&](std::string_view key) {
      project = project || is_project_member(key);
      if (key != "graphics") {
        in.skip_value();
        return;
      }
      if (graphics_seen || in.peek() != JsonCursor::Kind::object) throw ReadInStepOrder{};
      graphics_seen = true;
      for_each_member(in, [&](std::string_view member) { read_where_it_stands(in, member); });
    });
    in.expect_end();
    if (!project) throw NotAProjectError();
    read_remaining_steps();
    return std::move(staged_);
  }

  // The whole text is checked and indexed first, then every step reads its
  // member; a repeated member keeps its last value.
  StagedMerge read_in_step_order() {
    index_graphics();
    read_remaining_steps();
    return std::move(staged_);
  }

 private:
  static constexpr std::array<const char*, 3> kChain = {"points", "contours", "tin_triangles"};

  void read_where_it_stands(JsonCursor& in, std::string_view member) {
    if (member == "contour_lines") {
      if (contour_lines_read_) throw ReadInStepOrder{};
      if (in.peek() != JsonCursor::Kind::array) throw ReadInStepOrder{};
      read_contour_lines(in);
      contour_lines_read_ = true;
      return;
    }
    const auto step = static_cast<std::size_t>(std::find(kChain.begin(), kChain.end(), member) - kChain.begin());
    if (step < kChain.size()) {
      if (step < chain_read_ || members_.count(std::string(member))) throw ReadInStepOrder{};  // a repeat
      if (step == chain_read_) {
        read_chain_step(step, in);
        ++chain_read_;
        return;
      }
    }
    members_[std::string(member)] = in.raw_value();
  }

  void read_chain_step(std::size_t step, JsonCursor& in) {
    if (in.peek() != JsonCursor::Kind::array) throw FileFormatError(std::string(kChain[step]) + " is not a list");
    if (step == 0) read_points(in);
    if (step == 1) read_boundaries(in);
    if (step == 2) read_triangles(in);
  }

  // Every step whose member was not read where it stands.
  void read_remaining_steps() {
    for (std::size_t step = chain_read_; step < kChain.size(); ++step) {
      within(kChain[step], [&] {
        if (auto in = member(kChain[step])) read_chain_step(step, *in);
      });
    }
    for (size_t k = 0; k < 5; ++k) guarded_area_list(kAreaKindsFileOrder[k]);
    for (ReliefKind kind : kReliefKinds) guarded_relief_list(kind);
    for (size_t k = 5; k < kAreaKindsFileOrder.size(); ++k) guarded_area_list(kAreaKindsFileOrder[k]);
    guarded("structural_lines", [&](JsonCursor& in) { read_structural_lines(in); });
    if (!contour_lines_read_) guarded("contour_lines", [&](JsonCursor& in) { read_contour_lines(in); });
    guarded("grid_nodes", [&](JsonCursor& in) { read_grid_nodes(in); });
    guarded("draw_elements", [&](JsonCursor& in) { read_draw_elements(in); });
  }

  template <typename F>
  static void within(const char* where, F&& step) {
    try {
      step();
    } catch (const NonFinitePointError&) {
      throw;  // it names the point itself
    } catch (const std::exception& e) {
      throw FileFormatError(std::string(where) + ": " + e.what());
    }
  }

  // The members of `graphics`; a repeated member keeps its last value.
  void index_graphics() {
    JsonCursor in(text_);
    if (in.peek() != JsonCursor::Kind::object) throw FileFormatError("the document is not a JSON object");
    std::optional<std::string_view> graphics;
    bool project = false;
    for_each_member(in, [&](std::string_view key) {
      project = project || is_project_member(key);
      if (key == "graphics")
        graphics = in.raw_value();
      else
        in.skip_value();
    });
    in.expect_end();
    // Open's test: a document that holds none of a project's members.
    if (!project) throw NotAProjectError();
    if (!graphics) return;
    JsonCursor g(*graphics);
    if (g.peek() != JsonCursor::Kind::object) throw FileFormatError("graphics is not an object");
    for_each_member(g, [&](std::string_view key) { members_[std::string(key)] = g.raw_value(); });
  }

  std::optional<JsonCursor> member(const char* name) const {
    const auto it = members_.find(std::string(name));
    if (it == members_.end()) return std::nullopt;
    return JsonCursor(it->second);
  }

  // A list merged under its own guard: a failure ends this list only.
  template <typename F>
  void guarded(const char* name, F&& read) {
    auto in = member(name);
    if (!in) return;
    try {
      if (in->peek() != JsonCursor::Kind::array) throw FileFormatError(std::string(name) + " is not a list");
      read(*in);
    } catch (const ElementNestingError&) {
      throw;  // the file is refused
    } catch (const NonFinitePointError&) {
      throw;  // the file is refused
    } catch (const std::exception&) {
      // What was read before the failure stays; the next member is merged.
    }
  }

  Point* make(const VertexEntry& v) { return make(v, text_of(v.name), text_of(v.annotation)); }

  Point* make(const VertexEntry& v, QString name, QString annotation) {
    if (!std::isfinite(v.east) || !std::isfinite(v.north)) throw NonFinitePointError(std::move(name), v.east, v.north);
    Point* made = staged_.store->make(std::move(name), v.north, v.east, v.height, std::move(annotation));
    staged_.new_points.push_back(made);
    matcher_.add(made);
    extent_.add(*made);
    return made;
  }

  // The rule every merged vertex goes through: the position of its point.
  std::size_t vertex_position(const VertexEntry& entry) {
    if (const auto found = matcher_.find(entry.north, entry.east)) return *found;
    make(entry);
    return old_count_ + staged_.new_points.size() - 1;
  }

  Point* find_or_create_point(JsonCursor& in) { return matcher_.at(vertex_position(read_vertex_entry(in))); }

  // In a share, on its thread (the matcher is only read): a vertex entry
  // looked up among the points there before its list.
  NotedVertex note_vertex(JsonCursor& in, VertexShare& share) const {
    const VertexEntry entry = read_vertex_entry(in);
    if (const auto found = matcher_.find(entry.north, entry.east))
      return {*found, true, other_height(*matcher_.at(*found), entry.height)};
    share.unmatched.push_back({entry, text_of(entry.name), text_of(entry.annotation)});
    return {share.unmatched.size() - 1, false, false};
  }

  // In list order: the position of a noted vertex's point, which is made
  // when none matches (it may match a point made since it was noted).
  std::size_t resolve(const NotedVertex& v, VertexShare& share) {
    if (v.matched) return v.value;
    UnmatchedVertex& u = share.unmatched[v.value];
    if (const auto found = matcher_.find(u.entry.north, u.entry.east)) return *found;
    make(u.entry, std::move(u.name), std::move(u.annotation));
    return old_count_ + staged_.new_points.size() - 1;
  }

  std::vector<Point*> read_vertices(JsonCursor& in) {
    std::vector<Point*> out;
    if (in.peek() == JsonCursor::Kind::null) {
      in.read_null();
      return out;
    }
    for_each_item(in, [&] { out.push_back(find_or_create_point(in)); });
    return out;
  }

  void read_points(JsonCursor& in) {
    std::vector<VertexShare> shares;
    const auto note = [this](JsonCursor& c, VertexShare& share) { share.vertices.push_back(note_vertex(c, share)); };
    if (read_list_in_shares(in, sharing_, shares, note)) {
      for (VertexShare& share : shares) {
        for (const NotedVertex& v : share.vertices) {
          const std::size_t made = staged_.new_points.size();
          resolve(v, share);
          staged_.points_added += staged_.new_points.size() - made;
        }
      }
      return;
    }
    for_each_item(in, [&] {
      const VertexEntry entry = read_vertex_entry(in);
      if (matcher_.find(entry.north, entry.east)) return;
      make(entry);
      ++staged_.points_added;
    });
  }

  void read_boundaries(JsonCursor& in) {
    for_each_item(in, [&] {
      SurfaceBoundary ring;
      for_each_member(in, [&](std::string_view key) {
        if (key == "points")
          ring = read_vertices(in);
        else
          in.skip_value();
      });
      if (!ring.empty()) staged_.boundaries.push_back(std::move(ring));
    });
  }

  void read_triangles(JsonCursor& in) {
    std::vector<TriangleCandidate> candidates;
    std::vector<TriangleShare> shares;
    if (read_list_in_shares(in, sharing_, shares, [this](JsonCursor& c, TriangleShare& s) { note_triangle(c, s); })) {
      std::size_t total = 0;
      for (const TriangleShare& share : shares) total += share.triangles.size();
      large_reserve(candidates, total);
      std::vector<std::size_t> positions;
      for (TriangleShare& share : shares) {
        std::size_t v = 0;
        for (const NotedTriangle& t : share.triangles) {
          const double limit = tin_side_limit(extent_);
          const std::size_t first = v;
          positions.clear();
          for (; v < t.end; ++v) positions.push_back(resolve(share.vertices[v], share));
          const std::array<std::size_t, 3> at = {positions[t.corner[0] - first], positions[t.corner[1] - first],
                                                 positions[t.corner[2] - first]};
          const std::array<Point*, 3> corners = {matcher_.at(at[0]), matcher_.at(at[1]), matcher_.at(at[2])};
          if (!(t.longest ? *t.longest <= limit : sides_within(corners, limit))) continue;
          const std::uint64_t h =
              t.longest ? t.hash : TripleSet::hash(sorted_triple(corners[0], corners[1], corners[2]));
          bool reheighted = false;
          for (std::size_t k = 0; k < 3; ++k) {
            const NotedVertex& noted = share.vertices[t.corner[k]];
            reheighted |=
                noted.matched ? noted.reheighted : other_height(*corners[k], share.unmatched[noted.value].entry.height);
          }
          candidates.push_back({corners, h, std::max({at[0], at[1], at[2]}) < old_count_, reheighted});
        }
      }
    } else {
      for_each_item(in, [&] {
        const double limit = tin_side_limit(extent_);
        const auto at = read_triangle_corners(in, [&](JsonCursor& c) -> std::optional<ResolvedCorner> {
          const VertexEntry entry = read_vertex_entry(c);
          const std::size_t position = vertex_position(entry);
          return ResolvedCorner{position, other_height(*matcher_.at(position), entry.height)};
        });
        const std::array<Point*, 3> corners = {matcher_.at(at[0]->position), matcher_.at(at[1]->position),
                                               matcher_.at(at[2]->position)};
        if (!sides_within(corners, limit)) return;
        candidates.push_back({corners, TripleSet::hash(sorted_triple(corners[0], corners[1], corners[2])),
                              std::max({at[0]->position, at[1]->position, at[2]->position}) < old_count_,
                              at[0]->reheighted || at[1]->reheighted || at[2]->reheighted});
      });
    }
    keep_new_triangles(candidates);
  }

  // In a share, on its thread.
  void note_triangle(JsonCursor& in, TriangleShare& share) const {
    const auto corner = read_triangle_corners(in, [&](JsonCursor& c) -> std::optional<std::size_t> {
      share.vertices.push_back(note_vertex(c, share));
      return share.vertices.size() - 1;
    });
    NotedTriangle t{share.vertices.size(), {*corner[0], *corner[1], *corner[2]}, std::nullopt, 0};
    const auto matched = [&](std::size_t k) { return share.vertices[*corner[k]].matched; };
    if (matched(0) && matched(1) && matched(2)) {
      const auto point = [&](std::size_t k) { return matcher_.at(share.vertices[*corner[k]].value); };
      t.longest = longest_side({point(0), point(1), point(2)});
      t.hash = TripleSet::hash(sorted_triple(point(0), point(1), point(2)));
    }
    share.triangles.push_back(t);
  }

  // Appends the candidates, in their order, that repeat neither a triangle
  // of the model nor an earlier candidate. A candidate can repeat one of
  // the model's only when its corners were all there before the merge, so
  // only the model's triangles that such candidates repeat are looked for.
  void keep_new_triangles(const std::vector<TriangleCandidate>& candidates) {
    const auto triple = [](const TriangleCandidate& c) {
      return sorted_triple(c.corners[0], c.corners[1], c.corners[2]);
    };
    const std::size_t count = candidates.size();
    const std::size_t old_ones = static_cast<std::size_t>(
        std::count_if(candidates.begin(), candidates.end(), [](const TriangleCandidate& c) { return c.old_corners; }));
    std::vector<std::pair<PointTriple, std::uint64_t>> present;  // the model's triangles that candidates repeat
    if (old_ones > 0) {
      TripleSet wanted(old_ones);
      for (const TriangleCandidate& c : candidates)
        if (c.old_corners) wanted.insert(triple(c), c.hash);
      for (const TinTriangle& t : model_.tin_triangles) {
        const PointTriple known = sorted_triple(t.a(), t.b(), t.c());
        const std::uint64_t h = TripleSet::hash(known);
        if (wanted.contains(known, h)) {
          present.emplace_back(known, h);
          staged_.repeated.push_back(t);
        }
      }
    }
    // Equal triples have equal hashes: the triples are split by the top
    // bits of their hashes into parts, each looked at in list order on a
    // thread of its own, so that each part's table is small and the result
    // does not depend on the parts.
    const std::size_t parts = std::clamp<std::size_t>(count / kLeastTrianglesPerPart, 1, most_shares(sharing_));
    const auto part_of = [parts](std::uint64_t h) { return static_cast<std::size_t>((h >> 40) % parts); };
    std::vector<char> kept(count, 0);
    run_shares(parts, parts, [&](std::size_t part, std::size_t, std::size_t) {
      std::size_t mine = 0;
      for (const TriangleCandidate& c : candidates) mine += part_of(c.hash) == part;
      TripleSet seen(mine + present.size());
      for (const auto& [t, h] : present)
        if (part_of(h) == part) seen.insert(t, h);
      for (std::size_t i = 0; i < count; ++i) {
        const TriangleCandidate& c = candidates[i];
        if (part_of(c.hash) == part) kept[i] = seen.insert(triple(c), c.hash);
      }
    });
    large_reserve(staged_.triangles, count);
    for (std::size_t i = 0; i < count; ++i) {
      const auto& corners = candidates[i].corners;
      if (kept[i]) staged_.triangles.emplace_back(corners[0], corners[1], corners[2]);
      // A repeat stands on the ground of the triangle it repeats.
      if (candidates[i].reheighted) staged_.reheighted.emplace_back(corners[0], corners[1], corners[2]);
    }
  }

  void guarded_area_list(AreaKind kind) {
    std::vector<AreaSymbol>& out = staged_.areas[static_cast<size_t>(kind)];
    guarded(area_list_name(kind), [&](JsonCursor& in) {
      for_each_item(in, [&] {
        AreaSymbol area;
        for_each_member(in, [&](std::string_view key) {
          if (!read_area_member(in, key, kind, area, [&](JsonCursor& c) { return read_vertices(c); })) in.skip_value();
        });
        if (area.contour.size() >= 3) out.push_back(std::move(area));
      });
    });
  }

  void guarded_relief_list(ReliefKind kind) {
    std::vector<ReliefSymbol>& out = staged_.relief[static_cast<size_t>(kind)];
    guarded(relief_list_name(kind), [&](JsonCursor& in) {
      for_each_item(in, [&] {
        ReliefSymbol symbol;
        for_each_member(in, [&](std::string_view key) {
          if (!read_relief_member(in, key, kind, symbol, [&](JsonCursor& c) { return read_vertices(c); }))
            in.skip_value();
        });
        out.push_back(std::move(symbol));
      });
    });
  }

  void read_structural_lines(JsonCursor& in) {
    for_each_item(in, [&] {
      StructuralLine line;
      for_each_member(in, [&](std::string_view key) {
        if (key == "base")
          line.base = read_vertices(in);
        else if (key == "generated")
          line.generated = read_vertices(in);
        else
          in.skip_value();
      });
      staged_.structural_lines.push_back(std::move(line));
    });
  }

  void read_contour_lines(JsonCursor& in) {
    std::vector<std::vector<ElevationContour>> shares;
    const auto read = [](JsonCursor& c, std::vector<ElevationContour>& share) {
      share.push_back(read_contour_line(c));
    };
    if (read_list_in_shares(in, sharing_, shares, read)) {
      for (std::vector<ElevationContour>& share : shares)
        for (ElevationContour& line : share) staged_.contour_lines.push_back(std::move(line));
      return;
    }
    for_each_item(in, [&] { staged_.contour_lines.push_back(read_contour_line(in)); });
  }

  void read_grid_nodes(JsonCursor& in) {
    if (model_.grid_nodes && nodes_.empty()) {
      nodes_.reserve(model_.grid_nodes->size());
      nodes_.insert(model_.grid_nodes->begin(), model_.grid_nodes->end());
    }
    for (const GridNode& node : read_number_records(in, kGridNodeFields)) {
      if (nodes_.insert(node).second || std::isnan(node.x) || std::isnan(node.y)) staged_.grid_nodes.push_back(node);
    }
  }

  void read_draw_elements(JsonCursor& in) {
    std::size_t number = 0;
    for_each_item(in, [&] {
      const std::string_view entry = in.raw_value();
      try {
        staged_.draw_elements.push_back(read_draw_element(entry, ++number));
      } catch (const ElementNestingError&) {
        throw;
      } catch (const std::exception&) {
        // An element that cannot be rebuilt is left out; the others stay.
      }
    });
  }

  std::string_view text_;
  const PlanModel& model_;
  MergeSharing sharing_;
  std::unordered_map<std::string, std::string_view, SeededTextHash> members_;
  PointMatcher matcher_;
  std::size_t old_count_;  // of the model's points, which come first in the matcher
  PointExtent extent_;
  std::unordered_set<GridNode, NodeHash, NodeEqual> nodes_;
  std::size_t chain_read_ = 0;  // how many of kChain were read where they stand
  bool contour_lines_read_ = false;
  StagedMerge staged_;
};

}  // namespace

PointMatcher::PointMatcher(const std::vector<Point*>& points) : points_(points), next_(points.size(), kNone) {
  std::size_t slots = 16;
  while (slots < 2 * points.size()) slots *= 2;
  resize_slots(slots);
  // Consecutive points fall into slots all over a table this large, each a
  // cache miss: the cells of the points a little ahead are hashed and their
  // slots fetched while the present one is placed.
  constexpr std::size_t kAhead = 16;
  std::array<CellKey, kAhead> ahead{};
  const auto prepare = [&](std::size_t k) {
    if (!finite(*points_[k])) return;
    const CellKey& key = ahead[k % kAhead] = key_of(*points_[k]);
    fetch(key);
    __builtin_prefetch(&filter_[filter_place(key.hash, filter_.size()).first]);
  };
  for (std::size_t k = 0; k < std::min(kAhead, points_.size()); ++k) prepare(k);
  std::vector<std::size_t> chained_heads;
  for (std::size_t k = 0; k < points_.size(); ++k) {
    const CellKey key = ahead[k % kAhead];
    if (k + kAhead < points_.size()) prepare(k + kAhead);
    if (finite(*points_[k]) && place(k, key)) chained_heads.push_back(slots_[slot_of(key)].head);
  }
  build_trees(chained_heads);
}

namespace {

// Cells come from files: their hash is a multiply-add under multipliers
// drawn once per process (two cells agree in all its 64 bits only by a
// rare chance a file cannot steer), then mixed so that every bit of it
// reaches the bits the slot is taken from. No file can choose cells that
// crowd one run of slots, and a cell costs a few multiplications.
struct CellMultipliers {
  std::uint64_t x, y, add;
};

const CellMultipliers& cell_multipliers() {
  static const CellMultipliers m = [] {
    const char words[] = "point cells!";
    return CellMultipliers{seeded_hash(words, 4) | 1u, seeded_hash(words + 4, 4) | 1u, seeded_hash(words + 8, 4)};
  }();
  return m;
}

}  // namespace

PointMatcher::CellKey PointMatcher::key_of(long long x, long long y) {
  static const CellMultipliers& m = cell_multipliers();
  std::uint64_t h = static_cast<std::uint64_t>(x) * m.x + static_cast<std::uint64_t>(y) * m.y + m.add;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return CellKey{x, y, h};
}

PointMatcher::CellKey PointMatcher::key_of(const Point& p) {
  return key_of(cell_number(p.east), cell_number(p.north));
}

std::size_t PointMatcher::slot_of(const CellKey& key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(key.hash) & mask;
  // A slot's cell is that of its head, whose coordinates it holds.
  while (slots_[i].head != kNone && (cell_number(slots_[i].east) != key.x || cell_number(slots_[i].north) != key.y))
    i = (i + 1) & mask;
  return i;
}

void PointMatcher::fetch(const CellKey& key) const {
  __builtin_prefetch(&slots_[static_cast<std::size_t>(key.hash) & (slots_.size() - 1)]);
}

bool PointMatcher::may_hold(const CellKey& key) const {
  const auto [word, bits] = filter_place(key.hash, filter_.size());
  return (filter_[word] & bits) == bits;
}

void PointMatcher::resize_slots(std::size_t size) {
  // A table for a million points is tens of megabytes, touched at random.
  std::vector<Slot> fresh;
  fresh.reserve(size);
  advise_huge_pages(fresh.data(), size * sizeof(Slot));
  fresh.resize(size);
  slots_.swap(fresh);
  filter_.assign(std::max<std::size_t>(1, size / 32), 0);
}

void PointMatcher::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  resize_slots(old.size() * 2);
  for (const Slot& s : old) {
    if (s.head == kNone) continue;
    const CellKey key = key_of(cell_number(s.east), cell_number(s.north));
    slots_[slot_of(key)] = s;
    const auto [word, bits] = filter_place(key.hash, filter_.size());
    filter_[word] |= bits;
  }
}

void PointMatcher::add(Point* p) {
  points_.push_back(p);
  next_.push_back(kNone);
  if (!finite(*p)) return;
  if (2 * (used_ + 1) > slots_.size()) grow();
  place(points_.size() - 1, key_of(*p));
}

bool PointMatcher::place(std::size_t position, const CellKey& key) {
  const Point& p = *points_[position];
  Slot& slot = slots_[slot_of(key)];
  if (slot.head == kNone) {
    slot = Slot{p.east, p.north, position, position};
    ++used_;
    const auto [word, bits] = filter_place(key.hash, filter_.size());
    filter_[word] |= bits;
    return false;
  }
  // A point at the very place of the last one in its cell is never the
  // first match: that one always is.
  const auto same_place = [&](std::size_t k) { return points_[k]->east == p.east && points_[k]->north == p.north; };
  if (slot.tail == kTreed) {
    std::vector<std::size_t>& later = tree_of(slot.head).later;
    if (later.empty() || !same_place(later.back())) later.push_back(position);
    return false;
  }
  if (same_place(slot.tail)) return false;
  const bool second = slot.tail == slot.head;
  next_[slot.tail] = position;
  slot.tail = position;
  return second;
}

// Only a cell that chains several points can be crowded.
void PointMatcher::build_trees(const std::vector<std::size_t>& chained_heads) {
  // The crowded cells, counted first so that their nodes fill one block.
  std::vector<std::size_t> crowded;
  std::size_t total = 0;
  for (const std::size_t head : chained_heads) {
    std::size_t length = 0;
    for (std::size_t k = head; k != kNone; k = next_[k]) ++length;
    if (length <= kCrowdedCell) continue;
    crowded.push_back(head);
    total += length;
  }
  nodes_.reserve(total);
  for (const std::size_t head : crowded) {
    Tree tree{head, nodes_.size(), 0, {}};
    for (std::size_t k = head; k != kNone; k = next_[k]) {
      const Point& p = *points_[k];
      nodes_.push_back({p.east, p.north, k, k, Box{p.east, p.east, p.north, p.north}});
    }
    tree.end = nodes_.size();
    build_tree(tree.begin, tree.end, false);
    trees_.push_back(std::move(tree));
    slots_[slot_of(key_of(*points_[head]))].tail = kTreed;
  }
  std::sort(trees_.begin(), trees_.end(), [](const Tree& a, const Tree& b) { return a.head < b.head; });
}

// The node in the middle of [begin, end) splits the others by east or north
// and knows the least position and the box of the points below it.
void PointMatcher::build_tree(std::size_t begin, std::size_t end, bool by_north) {
  if (begin >= end) return;
  const std::size_t mid = begin + (end - begin) / 2;
  std::nth_element(
      nodes_.begin() + static_cast<std::ptrdiff_t>(begin), nodes_.begin() + static_cast<std::ptrdiff_t>(mid),
      nodes_.begin() + static_cast<std::ptrdiff_t>(end),
      [by_north](const TreeNode& a, const TreeNode& b) { return by_north ? a.north < b.north : a.east < b.east; });
  build_tree(begin, mid, !by_north);
  build_tree(mid + 1, end, !by_north);
  TreeNode& node = nodes_[mid];
  const auto take = [&node](const TreeNode& child) {
    node.least = std::min(node.least, child.least);
    node.box =
        Box{std::min(node.box.east_low, child.box.east_low), std::max(node.box.east_high, child.box.east_high),
            std::min(node.box.north_low, child.box.north_low), std::max(node.box.north_high, child.box.north_high)};
  };
  if (mid > begin) take(nodes_[begin + (mid - begin) / 2]);
  if (end > mid + 1) take(nodes_[mid + 1 + (end - mid - 1) / 2]);
}

// Rounding keeps the order of differences, so a box of points lies wholly
// within a millimetre of the vertex when its corners do, and wholly outside
// when one of its sides does.
void PointMatcher::search_tree(std::size_t begin, std::size_t end, double north, double east, std::size_t& best) const {
  if (begin >= end) return;
  const std::size_t mid = begin + (end - begin) / 2;
  const TreeNode& node = nodes_[mid];
  if (node.least >= best) return;
  const Box& box = node.box;
  if (box.east_high - east <= -kMergeMatchDistance || box.east_low - east >= kMergeMatchDistance ||
      box.north_high - north <= -kMergeMatchDistance || box.north_low - north >= kMergeMatchDistance)
    return;
  if (near(box.east_low, east) && near(box.east_high, east) && near(box.north_low, north) &&
      near(box.north_high, north)) {
    best = node.least;
    return;
  }
  if (node.position < best && near(node.north, north) && near(node.east, east)) best = node.position;
  search_tree(begin, mid, north, east, best);
  search_tree(mid + 1, end, north, east, best);
}

PointMatcher::Tree& PointMatcher::tree_of(std::size_t head) {
  return *std::lower_bound(trees_.begin(), trees_.end(), head, [](const Tree& t, std::size_t h) { return t.head < h; });
}

const PointMatcher::Tree& PointMatcher::tree_of(std::size_t head) const {
  return *std::lower_bound(trees_.begin(), trees_.end(), head, [](const Tree& t, std::size_t h) { return t.head < h; });
}

// The least position below `best` matching in the cell, else `best`.
std::size_t PointMatcher::find_in_cell(const Slot& slot, double north, double east, std::size_t best) const {
  if (near(slot.north, north) && near(slot.east, east)) return slot.head;
  if (slot.tail != kTreed) {
    for (std::size_t k = next_[slot.head]; k != kNone && k < best; k = next_[k])
      if (matches(*points_[k], north, east)) return k;
    return best;
  }
  const Tree& tree = tree_of(slot.head);
  search_tree(tree.begin, tree.end, north, east, best);
  for (std::size_t k : tree.later) {
    if (k >= best) break;
    if (matches(*points_[k], north, east)) return k;
  }
  return best;
}

std::optional<std::size_t> PointMatcher::find(double north, double east) const {
  if (!std::isfinite(north) || !std::isfinite(east)) return std::nullopt;
  const long long x0 = cell_number(east - kSearchReach), x1 = cell_number(east + kSearchReach);
  const long long y0 = cell_number(north - kSearchReach), y1 = cell_number(north + kSearchReach);
  // Cells are wider than twice the reach: at most two per axis. The slots
  // of those the filter lets pass are fetched together rather than one miss
  // after the other.
  std::array<CellKey, 4> cells;
  std::size_t count = 0;
  for (long long x = x0; x <= x1; ++x) {
    for (long long y = y0; y <= y1; ++y) {
      const CellKey key = key_of(x, y);
      if (!may_hold(key)) continue;
      fetch(key);
      cells[count++] = key;
    }
  }
  std::size_t best = kNone;
  for (std::size_t c = 0; c < count; ++c) {
    const Slot& slot = slots_[slot_of(cells[c])];
    if (slot.head != kNone && slot.head < best) best = find_in_cell(slot, north, east, best);
  }
  if (best == kNone) return std::nullopt;
  return best;
}

NonFinitePointError::NonFinitePointError(QString point_name, double point_east, double point_north)
    : FileFormatError("the point '" + point_name.toStdString() + "' lies at no finite position (east " +
                      format_shortest(point_east) + ", north " + format_shortest(point_north) + ")"),
      name(std::move(point_name)),
      east(point_east),
      north(point_north) {}

StagedMerge stage_project_merge(std::string_view text, const PlanModel& model, const MergeSharing& sharing) {
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0)
    throw FileFormatError("Unexpected UTF-8 BOM (decode using utf-8-sig)");
  try {
    return MergeReader(text, model, sharing).read_in_file_order();
  } catch (const ReadInStepOrder&) {
  } catch (const std::exception&) {
    // A failure where a member stands may be a member that a repeat later in
    // the file replaces: only the reading in the order of the steps decides.
  }
  return MergeReader(text, model, sharing).read_in_step_order();
}

namespace {

template <typename T>
void make_room(std::vector<T>& list, std::size_t more) {
  list.reserve(list.size() + more);
}

// Appends into room made before: moves that cannot fail.
template <typename T>
void append_into_room(std::vector<T>& list, std::vector<T>& more) {
  static_assert(std::is_nothrow_move_constructible<T>::value, "a move into the room made must not fail");
  list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

template <typename T>
void cut(std::vector<T>& list, std::size_t size) {
  if (size < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(size), list.end());
}

}  // namespace

MergeMark apply_staged_merge(PlanModel& model, StagedMerge staged) {
  MergeMark mark;
  mark.points = model.points.size();
  mark.point_blocks = model.point_store.block_count();
  mark.boundaries = model.completed_contours.size();
  mark.triangles = model.tin_triangles.size();
  for (std::size_t k = 0; k < kAreaKindCount; ++k) mark.areas[k] = model.area_lists[k].size();
  for (std::size_t k = 0; k < kReliefKindCount; ++k) mark.relief[k] = model.relief_lists[k].size();
  mark.structural_lines = model.structural_lines.size();
  mark.contour_records = model.elevation_contours.size();
  mark.had_grid_nodes = model.grid_nodes.has_value();
  mark.grid_nodes = model.grid_nodes ? model.grid_nodes->size() : 0;
  mark.draw_elements = model.draw_elements.size();

  // Everything that can fail comes first and changes no list's content:
  // the room in every list, the plan of the contour records, the element
  // objects, and last the points' store (which takes all or none).
  make_room(model.points, staged.new_points.size());
  make_room(model.completed_contours, staged.boundaries.size());
  make_room(model.tin_triangles, staged.triangles.size());
  for (std::size_t k = 0; k < kAreaKindCount; ++k) make_room(model.area_lists[k], staged.areas[k].size());
  for (std::size_t k = 0; k < kReliefKindCount; ++k) make_room(model.relief_lists[k], staged.relief[k].size());
  make_room(model.structural_lines, staged.structural_lines.size());

  // One record per level: a level the project holds takes the merged
  // polylines into its record, which keeps its index flag; so does the
  // first merged record of a level new to it. A record at no level (its
  // elevation no finite number) is no key: it comes as a record of its own.
  std::vector<std::size_t> record_of_line(staged.contour_lines.size());
  std::size_t fresh_records = 0;
  {
    std::unordered_map<double, std::size_t> record_of;
    record_of.reserve(model.elevation_contours.size() + staged.contour_lines.size());
    for (std::size_t r = 0; r < model.elevation_contours.size(); ++r)
      if (at_a_level(model.elevation_contours[r])) record_of.emplace(model.elevation_contours[r].elevation, r);
    // Polylines each record takes beyond its own, by record.
    std::unordered_map<std::size_t, std::size_t> more;
    std::unordered_map<std::size_t, std::size_t> first_line;  // of a fresh record
    for (std::size_t i = 0; i < staged.contour_lines.size(); ++i) {
      if (!at_a_level(staged.contour_lines[i])) {
        record_of_line[i] = mark.contour_records + fresh_records++;
        continue;
      }
      const auto [at, fresh] =
          record_of.try_emplace(staged.contour_lines[i].elevation, mark.contour_records + fresh_records);
      record_of_line[i] = at->second;
      if (fresh) {
        first_line.emplace(at->second, i);
        ++fresh_records;
      } else {
        more[at->second] += staged.contour_lines[i].polylines.size();
      }
    }
    make_room(model.elevation_contours, fresh_records);
    mark.contour_polylines.reserve(more.size());
    for (const auto& [record, count] : more) {
      if (record < mark.contour_records) {
        make_room(model.elevation_contours[record].polylines, count);
        mark.contour_polylines.emplace_back(record, model.elevation_contours[record].polylines.size());
      } else {
        make_room(staged.contour_lines[first_line.at(record)].polylines, count);
      }
    }
  }

  std::vector<GridNode> fresh_nodes;
  make_room(model.grid_nodes ? *model.grid_nodes : fresh_nodes, staged.grid_nodes.size());
  // Each merged element becomes an object of its own in the list.
  std::vector<DrawElementPtr> elements;
  elements.reserve(staged.draw_elements.size());
  for (DrawElement& e : staged.draw_elements) elements.push_back(std::make_shared<DrawElement>(std::move(e)));
  model.draw_elements.reserve(model.draw_elements.size() + elements.size());
  model.point_store.adopt(std::move(*staged.store));

  // From here on nothing fails.
  append_into_room(model.points, staged.new_points);
  model.touch_appended(ModelList::points);
  append_into_room(model.completed_contours, staged.boundaries);
  model.touch(ModelList::completed_contours);
  append_into_room(model.tin_triangles, staged.triangles);
  model.touch(ModelList::tin_triangles);
  for (std::size_t k = 0; k < kAreaKindCount; ++k) append_into_room(model.area_lists[k], staged.areas[k]);
  model.touch(ModelList::area_symbols);
  for (std::size_t k = 0; k < kReliefKindCount; ++k) append_into_room(model.relief_lists[k], staged.relief[k]);
  model.touch(ModelList::relief_symbols);
  append_into_room(model.structural_lines, staged.structural_lines);
  model.touch(ModelList::structural_lines);
  for (std::size_t i = 0; i < staged.contour_lines.size(); ++i) {
    ElevationContour& c = staged.contour_lines[i];
    const std::size_t record = record_of_line[i];
    if (record == model.elevation_contours.size())
      model.elevation_contours.push_back(std::move(c));
    else
      append_into_room(model.elevation_contours[record].polylines, c.polylines);
  }
  model.touch(ModelList::elevation_contours);
  if (!model.grid_nodes) model.grid_nodes.emplace(std::move(fresh_nodes));
  append_into_room(*model.grid_nodes, staged.grid_nodes);
  model.touch(ModelList::grid_nodes);
  for (DrawElementPtr& e : elements) model.draw_elements.push_back(std::move(e));
  model.touch(ModelList::draw_elements);
  return mark;
}

void withdraw_merge(PlanModel& model, const MergeMark& mark) noexcept {
  cut(model.points, mark.points);
  model.point_store.drop_blocks_from(mark.point_blocks);
  cut(model.completed_contours, mark.boundaries);
  cut(model.tin_triangles, mark.triangles);
  for (std::size_t k = 0; k < kAreaKindCount; ++k) cut(model.area_lists[k], mark.areas[k]);
  for (std::size_t k = 0; k < kReliefKindCount; ++k) cut(model.relief_lists[k], mark.relief[k]);
  cut(model.structural_lines, mark.structural_lines);
  cut(model.elevation_contours, mark.contour_records);
  for (const auto& [record, count] : mark.contour_polylines)
    if (record < model.elevation_contours.size()) cut(model.elevation_contours[record].polylines, count);
  if (!mark.had_grid_nodes)
    model.grid_nodes.reset();
  else if (model.grid_nodes)
    cut(*model.grid_nodes, mark.grid_nodes);
  cut(model.draw_elements.handles(), mark.draw_elements);
  for (ModelList list : {ModelList::points, ModelList::completed_contours, ModelList::tin_triangles,
                         ModelList::area_symbols, ModelList::relief_symbols, ModelList::structural_lines,
                         ModelList::elevation_contours, ModelList::grid_nodes, ModelList::draw_elements})
    model.touch(list);
}

}  // namespace karvel
