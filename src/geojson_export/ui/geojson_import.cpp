// The GeoJSON layer import. The file is read into a staging model (new
// points by index, boundaries, contour groups, triangles, structural
// lines) and applied in one step only when the whole file was read: a
// failure half way shows its message and leaves the project as it was.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "canvas/drawing_widget.h"
#include "core/errors.h"
#include "core/json_cursor.h"
#include "core/json_text.h"
#include "core/large_buffer.h"
#include "core/numbers.h"
#include "core/plan_model.h"
#include "core/prompts.h"
#include "geojson_export/geojson_numbers.h"
#include "geojson_export/ui/geojson_handlers.h"
#include "gui/app_context.h"
#include "project_io/ui/project_ui_support.h"
#include "surface/side_limit.h"

namespace karvel {

namespace {

using geojson_internal::as_number;
using geojson_internal::round_to;

const char* const kRecognised[] = {"TIN",     "Grass",    "Index",      "Stones",
                                   "Contour", "Boundary", "Structural", "Vegetation"};

bool recognised(const std::string& layer) {
  for (const char* name : kRecognised)
    if (layer == name) return true;
  return false;
}

// The file is walked in place with the JSON cursor, without a tree of the
// whole document: one walk checks the whole text and finds the features
// and whether any names a known layer on the way, a second reads the
// features one by one. Numbers are read where they stand; only small
// values of other kinds (a name, a layer, a member of a position that is
// no number) are read as trees. Every value the second walk meets is text
// of the checked document, so it meets no malformed text. An absent member
// is an empty view.
using Raw = std::string_view;

constexpr Raw kNullText = "null";

JsonCursor::Kind kind_of(Raw v) {
  JsonCursor c(v);
  return c.peek();
}

Json tree_of(Raw v) {
  return parse_json_text(v);
}

// A finite number, or nothing.
std::optional<double> finite_number(const Json& v) {
  const std::optional<double> d = as_number(v);
  if (d && std::isfinite(*d)) return d;
  return std::nullopt;
}

// A value as text, as a name or a layer reads it.
QString text_of(const Json& v) {
  if (v.is_string()) return QString::fromStdString(v.get_ref<const std::string&>());
  if (v.is_number_float()) return QString::fromStdString(format_shortest(v.get<double>()));
  return QString::fromStdString(dump_json_text(v, -1));
}

// A value that is absent, null, false, zero or empty counts as not given.
bool given(const Json& v) {
  if (v.is_null()) return false;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0.0;
  return true;
}

// The same for a value left as text, without reading a list or a map whole.
bool given(Raw v) {
  if (v.empty()) return false;
  JsonCursor c(v);
  switch (c.peek()) {
    case JsonCursor::Kind::array:
      c.begin_array();
      return c.next_item();
    case JsonCursor::Kind::object: {
      c.begin_object();
      std::string key;
      return c.next_member(key);
    }
    default:
      return given(tree_of(v));
  }
}

// The items of a list, each as its text, in order.
template <class Fn>
void each_item(Raw list, Fn&& fn) {
  JsonCursor c(list);
  c.begin_array();
  while (c.next_item()) fn(c.raw_value());
}

// A position as the rules see it: whether it is a list, how many members
// it has, and its first three as finite numbers (nothing for one that does
// not convert). Its text serves a message.
struct PositionRead {
  Raw text;
  bool is_list = false;
  std::size_t size = 0;
  std::array<std::optional<double>, 3> member{};
};

// The member of a position at the cursor as a finite number, as its tree
// value converts: a number read in place, a flag or text through a small
// tree; a list or a map converts to no number.
std::optional<double> member_number(JsonCursor& c) {
  switch (c.peek()) {
    case JsonCursor::Kind::number: {
      const double d = c.read_number_value().as_double();
      if (std::isfinite(d)) return d;
      return std::nullopt;
    }
    case JsonCursor::Kind::array:
    case JsonCursor::Kind::object:
      c.skip_value();
      return std::nullopt;
    default:
      return finite_number(tree_of(c.raw_value()));
  }
}

// Reads the value at the cursor as a position.
PositionRead read_position_at(JsonCursor& c) {
  PositionRead p;
  const bool is_list = c.peek() == JsonCursor::Kind::array;
  const std::size_t start = c.position();
  if (!is_list) {
    c.skip_value();
  } else {
    p.is_list = true;
    c.begin_array();
    while (c.next_item()) {
      if (p.size < 3)
        p.member[p.size] = member_number(c);
      else
        c.skip_value();
      ++p.size;
    }
  }
  p.text = c.text().substr(start, c.position() - start);
  return p;
}

struct Position {
  double east = 0.0, north = 0.0, height = 0.0;
};

// East, north and height (0.0 when there is none) of a position; nothing
// when it is not a list of at least two members that read as numbers.
std::optional<Position> read_position(const PositionRead& p) {
  if (!p.is_list || p.size < 2 || !p.member[0] || !p.member[1]) return std::nullopt;
  double h = 0.0;
  if (p.size > 2) {
    if (!p.member[2]) return std::nullopt;
    h = *p.member[2];
  }
  return Position{*p.member[0], *p.member[1], h};
}

[[noreturn]] void not_numbers(const PositionRead& p) {
  throw FileFormatError(QStringLiteral("a position is not numbers: %1").arg(text_of(tree_of(p.text))));
}

// A position a rule needs: one that does not read stops the import.
Position required_position(const PositionRead& p) {
  const auto pos = read_position(p);
  if (!pos) not_numbers(p);
  return *pos;
}

// East and north of a position whose height no rule reads; a position
// without them stops the import.
Vec2 required_plan(const PositionRead& p) {
  if (!p.is_list || p.size < 2 || !p.member[0] || !p.member[1]) not_numbers(p);
  return {*p.member[0], *p.member[1]};
}

// One position sequence of a geometry: a list of positions, or the one
// position of a Point.
struct Sequence {
  Raw text;
  bool single = false;
};

template <class Fn>
void each_position(const Sequence& s, Fn&& fn) {
  JsonCursor c(s.text);
  if (s.single) {
    fn(read_position_at(c));
    return;
  }
  c.begin_array();
  while (c.next_item()) fn(read_position_at(c));
}

// The length of a sequence and its first and last positions.
struct SequenceEnds {
  std::size_t size = 0;
  PositionRead front, back;
};

SequenceEnds ends_of(const Sequence& s) {
  SequenceEnds e;
  each_position(s, [&](const PositionRead& p) {
    if (e.size++ == 0) e.front = p;
    e.back = p;
  });
  return e;
}

struct Feature {
  std::string type;  // the geometry's "type" when it is text
  Raw coordinates = kNullText;
  Json name, id;  // of the properties; null when absent
  std::string layer;
};

// The geometry's position sequences in order: a Point one sequence of its
// one position; LineString and MultiPoint one; Polygon and
// MultiLineString one per ring or line; MultiPolygon one per ring of each
// polygon; any other type none. Coordinates that are not lists where lists
// belong stop the import.
template <class Fn>
void coords_iter(const Feature& f, Fn&& fn) {
  const std::string& t = f.type;
  auto list = [](Raw v) {
    if (kind_of(v) != JsonCursor::Kind::array)
      throw FileFormatError(QStringLiteral("coordinates are not a list: %1").arg(text_of(tree_of(v))));
    return v;
  };
  const Raw c = f.coordinates;
  if (t == "Point") {
    fn(Sequence{c, true});
  } else if (t == "LineString" || t == "MultiPoint") {
    fn(Sequence{list(c), false});
  } else if (t == "Polygon" || t == "MultiLineString") {
    each_item(list(c), [&](Raw ring) { fn(Sequence{list(ring), false}); });
  } else if (t == "MultiPolygon") {
    each_item(list(c), [&](Raw polygon) {
      each_item(list(polygon), [&](Raw ring) { fn(Sequence{list(ring), false}); });
    });
  }
}

// Checks the whole geometry's form before a rule reads any of it, so that
// a malformed later ring fails the feature the same way whatever comes first.
void check_coordinates(const Feature& f) {
  coords_iter(f, [](const Sequence&) {});
}

// What the file adds, before any of it reaches the project.
class Staging {
 public:
  explicit Staging(const PlanModel& model) : existing_(model.points.size()) {
    for (const Point* p : model.points)
      if (p) extent_.add(*p);
  }

  // _add_point: a new survey point at the end of the list.
  std::size_t add_point(QString name, double east, double north, double height) {
    points.emplace_back(std::move(name), north, east, height);
    extent_.add(east, north);
    return points.size() - 1;
  }
  // The name of the next point: its place in the list, counted from 1.
  QString next_name() const { return QString::number(existing_ + points.size() + 1); }

  // _make_contour_point: a boundary point that does not join the list.
  Point contour_point(const Position& p) const { return Point(next_name(), p.north, p.east, p.height); }

  // _ensure_point: the point this import made at the same rounded
  // position, else a new one.
  std::size_t ensure_point(const Position& p) {
    const Key key{round_to(p.east, 6), round_to(p.north, 6), round_to(p.height, 6)};
    const auto it = made_.find(key);
    if (it != made_.end()) return it->second;
    const std::size_t index = add_point(next_name(), p.east, p.north, p.height);
    made_.emplace(key, index);
    return index;
  }

  // The TIN's side limit over every point, those staged included.
  double side_limit() const { return tin_side_limit(extent_); }

  void add_contour(double z, Polyline line, bool index) {
    auto it = group_of_.find(z);
    if (it == group_of_.end()) {
      it = group_of_.emplace(z, groups.size()).first;
      groups.push_back(ElevationContour{z, {}, false});
    }
    ElevationContour& g = groups[it->second];
    g.polylines.push_back(std::move(line));
    if (index) g.thick = true;
  }

  std::vector<Point> points;
  std::vector<std::vector<Point>> boundaries;
  std::vector<std::array<std::size_t, 3>> triangles;
  std::vector<std::vector<std::size_t>> structural;
  std::vector<ElevationContour> groups;
  std::size_t point_count = 0, contour_count = 0, triangle_count = 0, structural_count = 0;

 private:
  using Key = std::array<double, 3>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = 0;
      for (double v : k) h = h * 1000003u ^ std::hash<double>()(v == 0.0 ? 0.0 : v);
      return h;
    }
  };

  std::size_t existing_;
  PointExtent extent_;
  std::unordered_map<Key, std::size_t, KeyHash> made_;  // lives for this import only
  std::map<double, std::size_t> group_of_;
};

// A boundary of the positions of `s`, its closing repeat dropped; none
// when fewer than three remain (no ring has fewer).
std::optional<std::vector<Point>> boundary_of(Staging& st, const std::vector<Position>& positions) {
  std::vector<Point> ring;
  ring.reserve(positions.size());
  for (const Position& p : positions) ring.push_back(st.contour_point(p));
  if (ring.size() < 3) return std::nullopt;
  return ring;
}

// The feature at the cursor, read in one walk: its last "geometry" and
// "properties" count, and the members of a geometry are taken on the way.
Feature read_feature_at(JsonCursor& c) {
  if (c.peek() != JsonCursor::Kind::object) throw FileFormatError(QStringLiteral("a feature is not an object"));
  bool has_geometry = false;
  Raw not_object, type, coordinates, properties;  // not_object: a geometry that is no object
  std::string key;
  c.begin_object();
  while (c.next_member(key)) {
    if (key == "properties") {
      properties = c.raw_value();
    } else if (key != "geometry") {
      c.skip_value();
    } else {
      has_geometry = true;
      not_object = type = coordinates = Raw();
      if (c.peek() != JsonCursor::Kind::object) {
        not_object = c.raw_value();
        continue;
      }
      c.begin_object();
      while (c.next_member(key)) {
        if (key == "type")
          type = c.raw_value();
        else if (key == "coordinates")
          coordinates = c.raw_value();
        else
          c.skip_value();
      }
    }
  }
  Feature f;
  if (has_geometry) {
    if (!not_object.empty())
      throw FileFormatError(
          QStringLiteral("a feature's geometry is not an object: %1").arg(text_of(tree_of(not_object))));
    if (!type.empty() && kind_of(type) == JsonCursor::Kind::string) f.type = JsonCursor(type).read_string();
    if (!coordinates.empty()) f.coordinates = coordinates;
  }
  // Empty properties of any kind ([], "", 0, false) read as none.
  if (given(properties)) {
    if (kind_of(properties) != JsonCursor::Kind::object)
      throw FileFormatError(QStringLiteral("a feature's properties are not an object"));
    const auto [layer, name, id] = json_members<3>(properties, {"layer", "name", "id"});
    if (!layer.empty()) {
      const Json value = tree_of(layer);
      if (given(value)) f.layer = value.is_string() ? value.get<std::string>() : text_of(value).toStdString();
    }
    if (!name.empty()) f.name = tree_of(name);
    if (!id.empty()) f.id = tree_of(id);
  }
  return f;
}

// Whether a layer's rule reads geometries of this type: a layer without one
// never looks at the coordinates, so malformed ones there are no failure.
bool has_rule(const std::string& layer, const std::string& type) {
  if (type == "Point" && !recognised(layer)) return layer != "Grid";
  if (layer == "Boundary" || layer == "Contour" || layer == "Index") return true;
  return (layer == "TIN" && type == "Polygon") || (layer == "Structural" && type == "LineString");
}

void project_feature(Staging& st, const Feature& f) {
  if (!has_rule(f.layer, f.type)) return;
  check_coordinates(f);
  if (f.type == "Point" && !recognised(f.layer)) {
    JsonCursor c(f.coordinates);
    const auto p = read_position(read_position_at(c));
    if (!p) return;
    st.add_point(given(f.name) ? text_of(f.name) : st.next_name(), p->east, p->north, p->height);
    ++st.point_count;
    return;
  }
  if (f.layer == "Boundary") {
    coords_iter(f, [&](const Sequence& s) {
      const SequenceEnds ends = ends_of(s);
      if (ends.size < 3) return;
      std::vector<Position> positions;
      positions.reserve(ends.size);
      each_position(s, [&](const PositionRead& p) { positions.push_back(required_position(p)); });
      // The closing repeat: equal in every coordinate and in length.
      if (positions.front().east == positions.back().east && positions.front().north == positions.back().north &&
          positions.front().height == positions.back().height && ends.front.size == ends.back.size)
        positions.pop_back();
      if (auto ring = boundary_of(st, positions)) {
        st.boundaries.push_back(std::move(*ring));
        ++st.contour_count;
      }
    });
  } else if (f.layer == "Contour" || f.layer == "Index") {
    coords_iter(f, [&](const Sequence& s) {
      const SequenceEnds ends = ends_of(s);
      if (ends.size < 2) return;
      double z = 0.0;
      if (ends.front.is_list && ends.front.size > 2 && ends.front.member[2]) z = *ends.front.member[2];
      Polyline line;
      line.reserve(ends.size);
      each_position(s, [&](const PositionRead& p) { line.push_back(required_plan(p)); });
      st.add_contour(z, std::move(line), f.layer == "Index");
    });
  } else if (f.layer == "TIN" && f.type == "Polygon") {
    coords_iter(f, [&](const Sequence& s) {
      // The corners and the length in one reading; a ring of fewer than
      // four positions is passed over whatever its corners hold.
      std::array<PositionRead, 3> corner{};
      std::size_t size = 0;
      each_position(s, [&](const PositionRead& p) {
        if (size < 3) corner[size] = p;
        ++size;
      });
      if (size < 4) return;
      std::array<std::size_t, 3> t{};
      for (std::size_t i = 0; i < 3; ++i) t[i] = st.ensure_point(required_position(corner[i]));
      const double limit = st.side_limit();
      auto side = [&](std::size_t a, std::size_t b) {
        return std::hypot(st.points[a].east - st.points[b].east, st.points[a].north - st.points[b].north);
      };
      if (side(t[0], t[1]) <= limit && side(t[1], t[2]) <= limit && side(t[2], t[0]) <= limit) {
        st.triangles.push_back(t);
        ++st.triangle_count;
      }
    });
  } else if (f.layer == "Structural" && f.type == "LineString") {
    std::vector<std::size_t> base;
    coords_iter(f, [&](const Sequence& s) {
      each_position(s, [&](const PositionRead& p) { base.push_back(st.ensure_point(required_position(p))); });
    });
    if (!base.empty()) {
      st.structural.push_back(std::move(base));
      ++st.structural_count;
    }
  }
}

void plain_feature(Staging& st, const Feature& f) {
  const QString base = given(f.name) ? text_of(f.name) : given(f.id) ? text_of(f.id) : st.next_name();
  check_coordinates(f);
  coords_iter(f, [&](const Sequence& s) {
    const SequenceEnds ends = ends_of(s);
    if (ends.size == 0) return;
    auto plan_readable = [](const PositionRead& p) { return p.is_list && p.size >= 2 && p.member[0] && p.member[1]; };
    if (!plan_readable(ends.front) || !plan_readable(ends.back)) return;
    const double e0 = *ends.front.member[0], n0 = *ends.front.member[1];
    if (ends.size == 1) {
      st.add_point(base, e0, n0, required_position(ends.front).height);
      ++st.point_count;
      return;
    }
    const double e1 = *ends.back.member[0], n1 = *ends.back.member[1];
    const bool closed = std::abs(e0 - e1) <= 1e-9 && std::abs(n0 - n1) <= 1e-9;
    // A ring: its positions but the closing one, when all of them read.
    std::vector<Position> ring;
    bool whole = true;
    std::size_t i = 0;
    each_position(s, [&](const PositionRead& p) {
      const std::optional<Position> pos = read_position(p);
      ++i;
      if (closed && i < ends.size) {
        whole = whole && pos.has_value();
        if (pos) ring.push_back(*pos);
      }
      if (!pos) return;
      st.add_point(base + QLatin1Char('_') + QString::number(i), pos->east, pos->north, pos->height);
      ++st.point_count;
    });
    if (!closed || !whole) return;
    if (auto b = boundary_of(st, ring)) {
      st.boundaries.push_back(std::move(*b));
      ++st.contour_count;
    }
  });
}

// What the check of the whole text finds on its way: the document's
// "features" (the last such member; empty when the document is no object
// or has none) and whether a feature of it names a known layer, which
// reads the file in project mode.
struct DocumentOutline {
  Raw features;
  bool project_mode = false;
};

// Opens the value at the cursor when it is of `kind` (an object or a
// list); a value of any other kind is skipped, checked as a skip checks it.
bool open_or_skip(JsonCursor& c, JsonCursor::Kind kind) {
  if (c.peek() != kind) {
    c.skip_value();
    return false;
  }
  if (kind == JsonCursor::Kind::object)
    c.begin_object();
  else
    c.begin_array();
  return true;
}

// Whether the properties at the cursor name a known layer; the last
// "layer" counts.
bool names_known_layer(JsonCursor& c) {
  if (!open_or_skip(c, JsonCursor::Kind::object)) return false;
  bool known = false;
  std::string key;
  while (c.next_member(key)) {
    if (key != "layer") {
      c.skip_value();
      continue;
    }
    const Raw layer = c.raw_value();
    known = kind_of(layer) == JsonCursor::Kind::string && recognised(JsonCursor(layer).read_string());
  }
  return known;
}

// Skips the features at the cursor, checking them as a skip would, and
// tells whether one of them names a known layer in its last "properties".
bool skip_features_noting_layers(JsonCursor& c) {
  if (!open_or_skip(c, JsonCursor::Kind::array)) return false;
  bool known = false;
  std::string key;
  while (c.next_item()) {
    if (!open_or_skip(c, JsonCursor::Kind::object)) continue;
    bool feature_known = false;
    while (c.next_member(key)) {
      if (key == "properties")
        feature_known = names_known_layer(c);
      else
        c.skip_value();
    }
    known = known || feature_known;
  }
  return known;
}

// Checks the whole text, as a parse would (a byte-order mark or any
// malformed part fails before a feature is read), and outlines it.
DocumentOutline outline_document(Raw text) {
  DocumentOutline out;
  JsonCursor c(text);
  if (open_or_skip(c, JsonCursor::Kind::object)) {
    std::string key;
    while (c.next_member(key)) {
      if (key != "features") {
        c.skip_value();
        continue;
      }
      c.peek();
      const std::size_t start = c.position();
      out.project_mode = skip_features_noting_layers(c);
      out.features = text.substr(start, c.position() - start);
    }
  }
  c.expect_end();
  return out;
}

// Everything staged goes into the project at once.
void apply(PlanModel& model, Staging& st, bool project_mode) {
  std::vector<Point*> made = model.point_store.take(std::move(st.points));
  if (!made.empty()) {
    model.points.insert(model.points.end(), made.begin(), made.end());
    model.touch_appended(ModelList::points);
  }
  for (std::vector<Point>& ring : st.boundaries) {
    SurfaceBoundary boundary;
    boundary.reserve(ring.size());
    for (Point& p : ring) boundary.push_back(model.point_store.make(std::move(p)));
    model.completed_contours.push_back(std::move(boundary));
  }
  if (!st.boundaries.empty()) model.touch_appended(ModelList::completed_contours);
  for (const auto& t : st.triangles) model.tin_triangles.emplace_back(made[t[0]], made[t[1]], made[t[2]]);
  if (!st.triangles.empty()) model.touch_appended(ModelList::tin_triangles);
  for (const auto& line : st.structural) {
    StructuralLine record;
    record.base.reserve(line.size());
    for (std::size_t i : line) record.base.push_back(made[i]);
    model.structural_lines.push_back(std::move(record));
  }
  if (!st.structural.empty()) model.touch_appended(ModelList::structural_lines);
  if (project_mode && !st.groups.empty()) {
    model.elevation_contours = std::move(st.groups);
    model.touch(ModelList::elevation_contours);
  }
}

}  // namespace

void menu_file_import_geojson(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  const AutosaveBlock block(ctx);
  Prompts& prompts = ctx.prompts();
  QWidget* parent = ctx.window_widget();
  const QString title =
      ctx.tr(QStringLiteral("Импорт GeoJSON"), QStringLiteral("Import GeoJSON"), QStringLiteral("導入 GeoJSON"));
  const QString path = prompts.open_file(
      parent, title, ctx.initial_directory(),
      ctx.tr(QStringLiteral("GeoJSON файлы (*.geojson *.json)"), QStringLiteral("GeoJSON files (*.geojson *.json)"),
             QStringLiteral("GeoJSON 文件 (*.geojson *.json)")));
  if (path.isEmpty()) return;
  PlanModel& model = ctx.model();
  Staging st(model);
  bool project_mode = false;
  try {
    const FileText file(path);
    const DocumentOutline outline = outline_document(file.text());
    const Raw features = outline.features;
    if (features.empty() || kind_of(features) == JsonCursor::Kind::null) {
      prompts.message(parent, MessageKind::warning, title,
                      ctx.tr(QStringLiteral("Некорректный GeoJSON"), QStringLiteral("Invalid GeoJSON"),
                             QStringLiteral("無效的 GeoJSON")));
      return;
    }
    if (kind_of(features) != JsonCursor::Kind::array)
      throw FileFormatError(QStringLiteral("\"features\" is not a list"));
    project_mode = outline.project_mode;
    JsonCursor c(features);
    c.begin_array();
    while (c.next_item()) {
      const Feature f = read_feature_at(c);
      if (project_mode)
        project_feature(st, f);
      else
        plain_feature(st, f);
    }
  } catch (const std::exception& e) {
    prompts.message(
        parent, MessageKind::critical, title,
        ctx.tr(QStringLiteral("Ошибка импорта: %1"), QStringLiteral("Import error: %1"), QStringLiteral("導入錯誤：%1"))
            .arg(error_message(e)));
    return;
  }
  apply(model, st, project_mode);
  model.project_dirty = true;
  if (DrawingWidget* canvas = ctx.canvas()) canvas->refresh_view();
  if (project_mode)
    prompts.message(parent, MessageKind::information, title,
                    ctx.tr(QStringLiteral("Импорт выполнен. Точек: %1. Контуров: %2. Треугольников TIN: %3. "
                                          "Структурных линий: %4."),
                           QStringLiteral("Import done. Points: %1. Contours: %2. TIN triangles: %3. Structural "
                                          "lines: %4."),
                           QStringLiteral("導入完成。點：%1。邊界：%2。TIN 三角形：%3。結構線：%4。"))
                        .arg(st.point_count)
                        .arg(st.contour_count)
                        .arg(st.triangle_count)
                        .arg(st.structural_count));
  else
    prompts.message(
        parent, MessageKind::information, title,
        ctx.tr(QStringLiteral("Импорт выполнен. Точек: %1. Контуров: %2."),
               QStringLiteral("Import done. Points: %1. Contours: %2."), QStringLiteral("導入完成。點：%1。邊界：%2。"))
            .arg(st.point_count)
            .arg(st.contour_count));
}

void menu_file_export_geojson(AppContext&) {}

}  // namespace karvel
