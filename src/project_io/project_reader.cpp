#include "project_io/project_reader.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <unordered_map>

#include "core/json_cursor.h"
#include "core/large_buffer.h"
#include "core/numbers.h"
#include "core/project_name.h"
#include "core/seeded_hash.h"
#include "project_io/stored_records.h"
#include "project_io/stored_values.h"

namespace karvel {

namespace {

const QString kUnnamedProject = QStringLiteral("Безымянный проект");
constexpr size_t kMinPointBatch = 100;
constexpr size_t kPointBatchesPerFile = 20;
constexpr const char* kProjectMembers[] = {"project_info", "graphics", "view_settings", "settings"};

// The members of one object: their names and the text of their values. A
// repeated name keeps its last value, as the tree reader does. The names
// come from the file: the index hashes them under the process's key.
class MemberIndex {
 public:
  void set(std::string_view name, std::string_view value) { members_[std::string(name)] = value; }
  std::optional<std::string_view> find(std::string_view name) const {
    const auto it = members_.find(std::string(name));
    if (it == members_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::string_view, SeededTextHash> members_;
};

[[noreturn]] void fail_in(std::string_view where, const std::exception& e) {
  throw FileFormatError(std::string(where) + ": " + e.what());
}

// Runs `step` and names `where` in a failure.
template <typename F>
void within(std::string_view where, F&& step) {
  try {
    step();
  } catch (const StoredProjectNameError&) {
    throw;
  } catch (const std::exception& e) {
    fail_in(where, e);
  }
}

// A stored parameter: text only.
QString read_parameter(JsonCursor& in, const char* name) {
  if (in.peek() != JsonCursor::Kind::string) throw FileFormatError(std::string(name) + " is not text");
  return QString::fromStdString(in.read_string());
}

// Whether a member holds anything: an empty list or map, null, false, 0 or
// an empty text count as nothing stored. Only a list's first item is
// looked at; the cursor stays where it was.
bool holds_records(const JsonCursor& in) {
  JsonCursor probe = in;
  switch (probe.peek()) {
    case JsonCursor::Kind::array:
      probe.begin_array();
      return probe.next_item();
    case JsonCursor::Kind::object: {
      probe.begin_object();
      std::string key;
      return probe.next_member(key);
    }
    default:
      return read_truth(probe);
  }
}

// A vertex entry as stored.
struct StoredVertex {
  std::string name;
  double north = 0.0;
  double east = 0.0;
  double height = 0.0;
  bool has_north = false;
  bool has_east = false;
};

StoredVertex read_vertex(JsonCursor& in) {
  StoredVertex v;
  for_each_member(in, [&](std::string_view key) {
    if (key == "name") {
      v.name = read_text(in);
    } else if (key == "north") {
      v.north = read_float(in);
      v.has_north = true;
    } else if (key == "east") {
      v.east = read_float(in);
      v.has_east = true;
    } else if (key == "height") {
      v.height = read_float(in);
    } else {
      in.skip_value();
    }
  });
  return v;
}

// A vertex that is resolved through the lookup needs both coordinates.
StoredVertex read_located_vertex(JsonCursor& in) {
  StoredVertex v = read_vertex(in);
  if (!v.has_north) throw FileFormatError("a vertex has no north");
  if (!v.has_east) throw FileFormatError("a vertex has no east");
  return v;
}

// Keyed, because a file can choose its coordinates to collide under any
// fixed hash.
struct KeyHash {
  size_t operator()(const MillimetreKey& k) const {
    const long long words[2] = {k.east, k.north};
    return static_cast<size_t>(seeded_hash(words, sizeof words));
  }
};

// Thrown inside the reading in file order when the document needs the
// reading in the order of the steps instead (a member repeated, or the TIN
// stored before the points).
struct ReadInStepOrder {};

// Which step entered a point in the lookup: a boundary sees only the stored
// points, a triangle also the points earlier triangles added, a structural
// line all of them. So the result does not depend on the order in which
// the members stand in the file.
enum class LookupSource : char { points, triangles, lines };

struct LookupEntry {
  Point* point;
  LookupSource source;
  bool shared = false;  // several stored points round to this millimetre
};

// A stored point at a millimetre that several stored points share. Sorted by
// key, name and file order, these let a vertex find the point of its own
// name there in logarithmic time, whatever the file holds.
struct SharedPosition {
  MillimetreKey key;
  std::string name;
  size_t order;
  Point* point;
};

bool operator<(const SharedPosition& a, const SharedPosition& b) {
  return std::tie(a.key.east, a.key.north, a.name, a.order) < std::tie(b.key.east, b.key.north, b.name, b.order);
}

class ProjectReader {
 public:
  ProjectReader(std::string_view text, const QString& file_folder, PlanModel& model, const ReadObserver& observer)
      : text_(text), file_folder_(file_folder), model_(model), observer_(observer) {}

  ViewSettings run() {
    // The lists kept when the document holds none of their records.
    const auto seeded_rings = model_.completed_contours;
    const auto seeded_triangles = model_.tin_triangles;
    const auto seeded_contours = model_.elevation_contours;
    stage(ReadObserver::Stage::loading_data);
    bool read = false;
    try {
      read_in_file_order();
      read = true;
    } catch (const ReadInStepOrder&) {
    } catch (const FileFormatError&) {
      // A member read where it stands may be repeated later in the file, the
      // repeat replacing it: only the reading in the order of the steps,
      // which sees the last of each member, decides.
    }
    if (!read) {
      model_.completed_contours = seeded_rings;
      model_.tin_triangles = seeded_triangles;
      model_.elevation_contours = seeded_contours;
      reset();
      read_in_step_order();
    }
    ViewSettings view = default_view_settings();
    within("view_settings", [&] { view = read_view_settings(); });
    within("project_info", [&] { read_project_info(); });
    return view;
  }

 private:
  void stage(ReadObserver::Stage s) const {
    if (observer_.on_stage) observer_.on_stage(s);
  }

  void reset() {
    top_ = MemberIndex();
    graphics_ = MemberIndex();
    lookup_.clear();
    shared_.clear();
    unkeyed_.clear();
    extent_ = PointExtent();
    points_read_ = triangles_read_ = contour_lines_read_ = false;
    deferred_triangles_.reset();
  }

  // The usual way: one pass in the order of the file. The points, the TIN
  // and the contour lines, which make up nearly all of a large file, are
  // read where they stand; the other members are noted and read after the
  // pass, in the order of the steps.
  void read_in_file_order() {
    JsonCursor in(text_);
    if (in.peek() != JsonCursor::Kind::object) throw FileFormatError("the document is not a JSON object");
    bool graphics_seen = false;
    within("document", [&] {
      for_each_member(in, [&](std::string_view key) {
        if (key != "graphics") {
          top_.set(key, in.raw_value());
          return;
        }
        if (graphics_seen) throw ReadInStepOrder{};
        graphics_seen = true;
        if (in.peek() != JsonCursor::Kind::object) throw FileFormatError("graphics is not an object");
        for_each_member(in, [&](std::string_view member) { read_graphics_member(in, member); });
      });
      in.expect_end();
    });
    if (!graphics_seen) require_project_member();
    if (!points_read_) read_points_member(nullptr);
    if (deferred_triangles_) {
      JsonCursor triangles(*deferred_triangles_);
      within("tin_triangles", [&] { read_triangles(triangles); });
    }
    read_remaining_steps();
  }

  void read_graphics_member(JsonCursor& in, std::string_view member) {
    if (member == "points") {
      if (points_read_) throw ReadInStepOrder{};
      read_points_member(&in);
    } else if (member == "tin_triangles") {
      if (triangles_read_ || deferred_triangles_) throw ReadInStepOrder{};
      if (!points_read_) {
        deferred_triangles_ = in.raw_value();
        return;
      }
      within("tin_triangles", [&] { read_triangles(in); });
      triangles_read_ = true;
    } else if (member == "contour_lines") {
      if (contour_lines_read_) throw ReadInStepOrder{};
      within("contour_lines", [&] { read_contour_lines(in); });
      contour_lines_read_ = true;
    } else {
      graphics_.set(member, in.raw_value());
    }
  }

  // The fallback: the whole text is checked and indexed first, then every
  // step reads its member, in the order of the steps.
  void read_in_step_order() {
    JsonCursor in(text_);
    if (in.peek() != JsonCursor::Kind::object) throw FileFormatError("the document is not a JSON object");
    within("document", [&] {
      for_each_member(in, [&](std::string_view key) {
        if (key == "graphics" && in.peek() == JsonCursor::Kind::object) {
          graphics_ = MemberIndex();
          const size_t start = in.position();
          for_each_member(in, [&](std::string_view member) { graphics_.set(member, in.raw_value()); });
          top_.set(key, text_.substr(start, in.position() - start));
        } else {
          top_.set(key, in.raw_value());
        }
      });
      in.expect_end();
    });
    require_project_member();
    if (auto g = top_.find("graphics"); g && JsonCursor(*g).peek() != JsonCursor::Kind::object)
      throw FileFormatError("graphics is not an object");
    if (auto points = graphics_.find("points")) {
      JsonCursor c(*points);
      read_points_member(&c);
    } else {
      read_points_member(nullptr);
    }
    if (auto triangles = graphics_.find("tin_triangles")) {
      JsonCursor c(*triangles);
      within("tin_triangles", [&] { read_triangles(c); });
    }
    if (auto contours = graphics_.find("contour_lines")) {
      JsonCursor c(*contours);
      within("contour_lines", [&] { read_contour_lines(c); });
    }
    read_remaining_steps();
  }

  void require_project_member() const {
    for (const char* member : kProjectMembers)
      if (top_.find(member)) return;
    throw NotAProjectError();
  }

  // Everything after the points and the TIN, in the order of the steps.
  void read_remaining_steps() {
    within("contours", [&] { read_boundaries(); });
    for (AreaKind kind :
         {AreaKind::forest, AreaKind::sparse_forest, AreaKind::forest_regrowth, AreaKind::windfall, AreaKind::clearcut})
      read_area_list(kind);
    for (ReliefKind kind : kReliefKinds) read_relief_list(kind);
    read_draw_elements();
    read_grid_nodes();
    for (AreaKind kind :
         {AreaKind::grass, AreaKind::garden, AreaKind::bog, AreaKind::tall_grass, AreaKind::reed, AreaKind::lawn,
          AreaKind::stone, AreaKind::gravel, AreaKind::boulder, AreaKind::talus, AreaKind::landslide, AreaKind::bush})
      read_area_list(kind);
    within("structural_lines", [&] { read_structural_lines(); });
  }

  void read_project_info() {
    QString name = kUnnamedProject;
    QString folder = file_folder_;
    QString scale = QStringLiteral("1000");
    QString height = QStringLiteral("0.5");
    QString step = QStringLiteral("5");
    if (auto info = top_.find("project_info")) {
      JsonCursor in(*info);
      for_each_member(in, [&](std::string_view key) {
        if (key == "name")
          name = read_parameter(in, "name");
        else if (key == "folder")
          folder = read_parameter(in, "folder");
        else if (key == "survey_scale")
          scale = read_parameter(in, "survey_scale");
        else if (key == "contour_height")
          height = read_parameter(in, "contour_height");
        else if (key == "thick_contour_step")
          step = read_parameter(in, "thick_contour_step");
        else
          in.skip_value();
      });
    }
    if (!is_valid_project_name(name)) throw StoredProjectNameError(name);
    model_.project_name = name;
    model_.project_folder = folder;
    model_.survey_scale = scale;
    model_.contour_height = height;
    model_.thick_contour_step = step;
  }

  // The points replace the model's points (none when `in` is null); the
  // lookup is built over them.
  void read_points_member(JsonCursor* in) {
    stage(ReadObserver::Stage::loading_points);
    if (in)
      within("points", [&] { read_points(*in); });
    else
      model_.points.clear();
    points_read_ = true;
    build_lookup();
  }

  void read_points(JsonCursor& in) {
    size_t total = 0;
    {
      JsonCursor counter = in;
      for_each_item(counter, [&] {
        ++total;
        counter.skip_value();
      });
    }
    std::vector<Point*> points;
    points.reserve(total);
    const size_t batch = point_batch_size(total);
    for_each_item(in, [&] {
      Point p = read_point_entry(in);
      points.push_back(model_.point_store.make(std::move(p)));
      if (points.size() % batch == 0 && observer_.on_points_progress)
        observer_.on_points_progress(static_cast<int>(points.size() * 100 / total));
    });
    model_.points = std::move(points);
  }

  void build_lookup() {
    lookup_.reserve(model_.points.size() * 2);
    for (Point* p : model_.points) {
      enter(p, LookupSource::points);
      extent_.add(*p);
    }
    index_shared_positions();
  }

  void enter(Point* p, LookupSource source) {
    const auto key = millimetre_key(p->east, p->north);
    if (!key) {
      unkeyed_[unkeyed_key(p->name.toStdString(), p->east, p->north)] = {p, source};
      return;
    }
    const auto [it, added] = lookup_.try_emplace(*key, LookupEntry{p, source});
    if (added) return;
    const bool shared = it->second.shared || (source == LookupSource::points && it->second.source == source);
    it->second = {p, source, shared};
  }

  // A point whose coordinates give no millimetre (not finite, or beyond any
  // survey) is found by its name and its exact coordinates instead, so that
  // reading the file again finds it among the points Save wrote.
  static std::string unkeyed_key(const std::string& name, double east, double north) {
    std::string key(2 * sizeof(double), '\0');
    for (int i = 0; i < 2; ++i) {
      double value = i == 0 ? east : north;
      if (std::isnan(value)) value = std::numeric_limits<double>::quiet_NaN();
      std::memcpy(&key[static_cast<size_t>(i) * sizeof(double)], &value, sizeof(double));
    }
    return key + name;
  }

  // Points less than a millimetre apart (a wall's top and foot) share a key;
  // the TIN and the boundaries name the one they were built on.
  void index_shared_positions() {
    shared_.clear();
    for (size_t i = 0; i < model_.points.size(); ++i) {
      Point* p = model_.points[i];
      const auto key = millimetre_key(p->east, p->north);
      if (key && lookup_.find(*key)->second.shared) shared_.push_back({*key, p->name.toStdString(), i, p});
    }
    std::sort(shared_.begin(), shared_.end());
  }

  // The point stored at the vertex's millimetre, among the points that
  // `reader` may see: where several are stored there, the last one of the
  // vertex's name, else the last one.
  Point* find(const StoredVertex& v, LookupSource reader) const {
    const auto key = millimetre_key(v.east, v.north);
    if (!key) {
      const auto it = unkeyed_.find(unkeyed_key(v.name, v.east, v.north));
      if (it == unkeyed_.end() || it->second.source > reader) return nullptr;
      return it->second.point;
    }
    const auto it = lookup_.find(*key);
    if (it == lookup_.end() || it->second.source > reader) return nullptr;
    if (it->second.shared) {
      const SharedPosition probe{*key, v.name, std::numeric_limits<size_t>::max(), nullptr};
      const auto after = std::upper_bound(shared_.begin(), shared_.end(), probe);
      if (after != shared_.begin()) {
        const SharedPosition& named = *std::prev(after);
        if (named.key == *key && named.name == v.name) return named.point;
      }
    }
    return it->second.point;
  }

  Point* new_point(const StoredVertex& v) {
    return model_.point_store.make(QString::fromStdString(v.name), v.north, v.east, v.height);
  }

  // A vertex found by its coordinates, else a point of its own; `append`
  // adds a new one to the survey points and the lookup.
  Point* resolve(const StoredVertex& v, LookupSource reader, bool append) {
    if (Point* p = find(v, reader)) return p;
    Point* p = new_point(v);
    if (append) {
      model_.points.push_back(p);
      enter(p, reader);
      extent_.add(*p);
    }
    return p;
  }

  std::vector<Point*> read_resolved_vertices(JsonCursor& in, LookupSource reader, bool append) {
    std::vector<Point*> out;
    for_each_item(in, [&] { out.push_back(resolve(read_located_vertex(in), reader, append)); });
    return out;
  }

  // Vertices of symbols: always points of their own, outside the survey points.
  std::vector<Point*> read_own_vertices(JsonCursor& in) {
    std::vector<Point*> out;
    for_each_item(in, [&] { out.push_back(new_point(read_vertex(in))); });
    return out;
  }

  // Replaces the boundaries when the member holds one.
  void read_boundaries() {
    const auto stored = graphics_.find("contours");
    if (!stored) return;
    JsonCursor in(*stored);
    if (!holds_records(in)) {
      in.skip_value();
      return;
    }
    std::vector<SurfaceBoundary> rings;
    for_each_item(in, [&] {
      SurfaceBoundary ring;
      for_each_member(in, [&](std::string_view key) {
        if (key == "points")
          ring = read_resolved_vertices(in, LookupSource::points, false);
        else
          in.skip_value();
      });
      if (!ring.empty()) rings.push_back(std::move(ring));
    });
    model_.completed_contours = std::move(rings);
  }

  // Replaces the TIN when the member holds a triangle.
  void read_triangles(JsonCursor& in) {
    if (!holds_records(in)) {
      in.skip_value();
      return;
    }
    std::vector<TinTriangle> triangles;
    for_each_item(in, [&] {
      const std::array<Point*, 3> corners = read_triangle_corners(
          in, [&](JsonCursor& c) { return resolve(read_located_vertex(c), LookupSource::triangles, true); });
      if (sides_within(corners, tin_side_limit(extent_))) triangles.emplace_back(corners[0], corners[1], corners[2]);
    });
    model_.tin_triangles = std::move(triangles);
  }

  // Replaces a symbol list by its member, one symbol per stored object;
  // `keep` says whether a symbol read enters the list. A failure ends only
  // this list, which keeps the symbols read before it.
  template <typename Symbol, typename ReadMember, typename Keep>
  void read_symbol_list(std::vector<Symbol>& list, const char* key, ReadMember&& read_member, Keep&& keep) {
    list.clear();
    const auto stored = graphics_.find(key);
    if (!stored) return;
    try {
      JsonCursor in(*stored);
      for_each_item(in, [&] {
        Symbol symbol;
        for_each_member(in, [&](std::string_view member) {
          if (!read_member(in, member, symbol)) in.skip_value();
        });
        if (keep(symbol)) list.push_back(std::move(symbol));
      });
    } catch (const std::exception&) {
      // The other lists are read all the same.
    }
  }

  void read_area_list(AreaKind kind) {
    read_symbol_list(
        model_.areas(kind), area_list_name(kind),
        [&](JsonCursor& in, std::string_view key, AreaSymbol& area) {
          return read_area_member(in, key, kind, area, [&](JsonCursor& c) { return read_own_vertices(c); });
        },
        [](const AreaSymbol& area) { return area.contour.size() >= 3; });
  }

  void read_relief_list(ReliefKind kind) {
    read_symbol_list(
        model_.relief(kind), relief_list_name(kind),
        [&](JsonCursor& in, std::string_view key, ReliefSymbol& symbol) {
          return read_relief_member(in, key, kind, symbol, [&](JsonCursor& c) { return read_own_vertices(c); });
        },
        [](const ReliefSymbol&) { return true; });
  }

  void read_draw_elements() {
    model_.draw_elements.clear();
    const auto stored = graphics_.find("draw_elements");
    if (!stored) return;
    JsonCursor in(*stored);
    if (in.peek() != JsonCursor::Kind::array) return;  // cannot be walked: no elements
    std::size_t number = 0;
    for_each_item(in, [&] {
      const std::string_view entry = in.raw_value();
      try {
        model_.draw_elements.push_back(read_draw_element(entry, ++number));
      } catch (const ElementNestingError&) {
        throw;
      } catch (const std::exception&) {
        // An element that cannot be rebuilt is left out; the others stay.
      }
    });
  }

  void read_grid_nodes() {
    std::vector<GridNode> nodes;
    if (const auto stored = graphics_.find("grid_nodes")) {
      try {
        JsonCursor in(*stored);
        nodes = read_number_records(in, kGridNodeFields);
      } catch (const std::exception&) {
        nodes.clear();
      }
    }
    model_.grid_nodes = std::move(nodes);
  }

  void read_structural_lines() {
    std::vector<StructuralLine> lines;
    if (const auto stored = graphics_.find("structural_lines")) {
      JsonCursor in(*stored);
      for_each_item(in, [&] {
        StructuralLine line;
        for_each_member(in, [&](std::string_view key) {
          // A generated point is stored among the points too: it comes back
          // as that one object. A missing one joins the survey points.
          if (key == "base")
            line.base = read_resolved_vertices(in, LookupSource::lines, false);
          else if (key == "generated")
            line.generated = read_resolved_vertices(in, LookupSource::lines, true);
          else
            in.skip_value();
        });
        lines.push_back(std::move(line));
      });
    }
    model_.structural_lines = std::move(lines);
  }

  // Replaces the contour lines when the member holds one.
  void read_contour_lines(JsonCursor& in) {
    if (!holds_records(in)) {
      in.skip_value();
      return;
    }
    std::vector<ElevationContour> contours;
    for_each_item(in, [&] { contours.push_back(read_contour_line(in)); });
    model_.elevation_contours = std::move(contours);
  }

  ViewSettings read_view_settings() {
    ViewSettings view = default_view_settings();
    const auto stored = top_.find("view_settings");
    if (!stored) return view;
    JsonCursor in(*stored);
    for_each_member(in, [&](std::string_view key) {
      for (size_t i = 0; i < kStoredViewToggles.size(); ++i) {
        if (key == kStoredViewToggles[i].key) {
          view[i] = read_truth(in);
          return;
        }
      }
      in.skip_value();
    });
    return view;
  }

  std::string_view text_;
  QString file_folder_;
  PlanModel& model_;
  const ReadObserver& observer_;
  MemberIndex top_;
  MemberIndex graphics_;
  std::unordered_map<MillimetreKey, LookupEntry, KeyHash> lookup_;
  std::vector<SharedPosition> shared_;
  std::unordered_map<std::string, LookupEntry, SeededTextHash> unkeyed_;
  PointExtent extent_;
  bool points_read_ = false;
  bool triangles_read_ = false;
  bool contour_lines_read_ = false;
  std::optional<std::string_view> deferred_triangles_;
};

}  // namespace

bool is_project_member(std::string_view key) {
  for (const char* member : kProjectMembers)
    if (key == member) return true;
  return false;
}

std::optional<MillimetreKey> millimetre_key(double east, double north) {
  constexpr double kLimit = 9.2e18;  // within a 64-bit integer
  const double e = std::nearbyint(east * 1000.0);
  const double n = std::nearbyint(north * 1000.0);
  if (!(std::fabs(e) < kLimit) || !(std::fabs(n) < kLimit)) return std::nullopt;
  return MillimetreKey{static_cast<long long>(e), static_cast<long long>(n)};
}

size_t point_batch_size(size_t point_count) {
  return std::max(kMinPointBatch, point_count / kPointBatchesPerFile);
}

ViewSettings read_project_document(std::string_view text, const QString& file_folder, PlanModel& model,
                                   const ReadObserver& observer) {
  return ProjectReader(text, file_folder, model, observer).run();
}

ViewSettings read_project_file(const QString& path, PlanModel& model, const ReadObserver& observer) {
  const FileText file(path);
  return read_project_document(file.text(), QFileInfo(path).absolutePath(), model, observer);
}

}  // namespace karvel
