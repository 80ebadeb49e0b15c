// The GeoJSON layer import. The file is read into a staging model (new
// points by index, boundaries, contour groups, triangles, structural
// lines) and applied in one step only when the whole file was read: a
// failure half way shows its message and leaves the project as it was.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "canvas/drawing_widget.h"
#include "core/errors.h"
#include "core/large_buffer.h"
#include "core/numbers.h"
#include "core/plan_model.h"
#include "core/prompts.h"
#include "geojson_export/geojson_numbers.h"
#include "geojson_export/ui/geojson_handlers.h"
#include "gui/app_context.h"
#include "project_io/ui/project_ui_support.h"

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
bool given(const Json* v) {
  if (!v || v->is_null()) return false;
  if (v->is_string()) return !v->get_ref<const std::string&>().empty();
  if (v->is_array() || v->is_object()) return !v->empty();
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0.0;
  return true;
}

const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

struct Position {
  double east = 0.0, north = 0.0, height = 0.0;
};

// East, north and height (0.0 when there is none) of a position; nothing
// when it is not a list of at least two members that read as numbers.
std::optional<Position> read_position(const Json& p) {
  if (!p.is_array() || p.size() < 2) return std::nullopt;
  const auto e = finite_number(p[0]);
  const auto n = finite_number(p[1]);
  if (!e || !n) return std::nullopt;
  double h = 0.0;
  if (p.size() > 2) {
    const auto z = finite_number(p[2]);
    if (!z) return std::nullopt;
    h = *z;
  }
  return Position{*e, *n, h};
}

// A position a rule needs: one that does not read stops the import.
Position required_position(const Json& p) {
  const auto pos = read_position(p);
  if (!pos) throw FileFormatError(QStringLiteral("a position is not numbers: %1").arg(text_of(p)));
  return *pos;
}

// East and north of a position whose height no rule reads; a position
// without them stops the import.
Vec2 required_plan(const Json& p) {
  const auto e = p.is_array() && p.size() >= 2 ? finite_number(p[0]) : std::nullopt;
  const auto n = e ? finite_number(p[1]) : std::nullopt;
  if (!n) throw FileFormatError(QStringLiteral("a position is not numbers: %1").arg(text_of(p)));
  return {*e, *n};
}

using Sequence = std::vector<const Json*>;

// The geometry's position sequences in order: a Point one sequence of its
// one position; LineString and MultiPoint one; Polygon and
// MultiLineString one per ring or line; MultiPolygon one per ring of each
// polygon; any other type none.
std::vector<Sequence> coords_iter(const Json& geometry) {
  std::vector<Sequence> out;
  if (!geometry.is_object()) return out;
  const Json* type = member(geometry, "type");
  if (!type || !type->is_string()) return out;
  const std::string& t = type->get_ref<const std::string&>();
  static const Json kNull;
  const Json* coords = member(geometry, "coordinates");
  const Json& c = coords ? *coords : kNull;
  auto list = [](const Json& v) -> const Json& {
    if (!v.is_array()) throw FileFormatError(QStringLiteral("coordinates are not a list: %1").arg(text_of(v)));
    return v;
  };
  auto sequence = [&](const Json& v) {
    Sequence s;
    for (const Json& p : list(v)) s.push_back(&p);
    out.push_back(std::move(s));
  };
  if (t == "Point") {
    out.push_back({&c});
  } else if (t == "LineString" || t == "MultiPoint") {
    sequence(c);
  } else if (t == "Polygon" || t == "MultiLineString") {
    for (const Json& ring : list(c)) sequence(ring);
  } else if (t == "MultiPolygon") {
    for (const Json& polygon : list(c))
      for (const Json& ring : list(polygon)) sequence(ring);
  }
  return out;
}

// What the file adds, before any of it reaches the project.
class Staging {
 public:
  explicit Staging(const PlanModel& model) : existing_(model.points.size()) {
    for (const Point* p : model.points)
      if (p) grow_box(p->east, p->north);
  }

  // _add_point: a new survey point at the end of the list.
  std::size_t add_point(QString name, double east, double north, double height) {
    points.emplace_back(std::move(name), north, east, height);
    grow_box(east, north);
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

  // 0.3 times the diagonal of the box of every point, those staged
  // included, but at least 50; 500 without points.
  double side_limit() const {
    if (existing_ + points.size() == 0 || !has_box_) return 500.0;
    return std::max(50.0, 0.3 * std::hypot(max_e_ - min_e_, max_n_ - min_n_));
  }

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

  void grow_box(double e, double n) {
    if (!std::isfinite(e) || !std::isfinite(n)) return;
    if (!has_box_) {
      min_e_ = max_e_ = e;
      min_n_ = max_n_ = n;
      has_box_ = true;
      return;
    }
    min_e_ = std::min(min_e_, e);
    max_e_ = std::max(max_e_, e);
    min_n_ = std::min(min_n_, n);
    max_n_ = std::max(max_n_, n);
  }

  std::size_t existing_;
  bool has_box_ = false;
  double min_e_ = 0.0, max_e_ = 0.0, min_n_ = 0.0, max_n_ = 0.0;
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

struct Feature {
  const Json* geometry = nullptr;
  const Json* properties = nullptr;
  std::string layer;
};

Feature read_feature(const Json& feature) {
  static const Json kEmpty = Json::object();
  if (!feature.is_object()) throw FileFormatError(QStringLiteral("a feature is not an object"));
  Feature f;
  const Json* geometry = member(feature, "geometry");
  if (geometry && !geometry->is_object())
    throw FileFormatError(QStringLiteral("a feature's geometry is not an object: %1").arg(text_of(*geometry)));
  f.geometry = geometry ? geometry : &kEmpty;
  // Empty properties of any kind ([], "", 0, false) read as none.
  const Json* properties = member(feature, "properties");
  if (given(properties) && !properties->is_object())
    throw FileFormatError(QStringLiteral("a feature's properties are not an object"));
  f.properties = properties && properties->is_object() ? properties : &kEmpty;
  const Json* layer = member(*f.properties, "layer");
  if (given(layer)) f.layer = layer->is_string() ? layer->get<std::string>() : text_of(*layer).toStdString();
  return f;
}

std::string geometry_type(const Json& geometry) {
  const Json* type = member(geometry, "type");
  return type && type->is_string() ? type->get<std::string>() : std::string();
}

// Whether a layer's rule reads geometries of this type: a layer without one
// never looks at the coordinates, so malformed ones there are no failure.
bool has_rule(const std::string& layer, const std::string& type) {
  if (type == "Point" && !recognised(layer)) return layer != "Grid";
  if (layer == "Boundary" || layer == "Contour" || layer == "Index") return true;
  return (layer == "TIN" && type == "Polygon") || (layer == "Structural" && type == "LineString");
}

void project_feature(Staging& st, const Json& feature) {
  const Feature f = read_feature(feature);
  const std::string type = geometry_type(*f.geometry);
  if (!has_rule(f.layer, type)) return;
  const std::vector<Sequence> sequences = coords_iter(*f.geometry);
  if (type == "Point") {
    if (f.layer == "Vegetation" || f.layer == "Grid") return;
    if (!recognised(f.layer)) {
      if (sequences.empty() || sequences.front().empty()) return;
      const auto p = read_position(*sequences.front().front());
      if (!p) return;
      const Json* name = member(*f.properties, "name");
      st.add_point(given(name) ? text_of(*name) : st.next_name(), p->east, p->north, p->height);
      ++st.point_count;
      return;
    }
  }
  if (f.layer == "Boundary") {
    for (const Sequence& s : sequences) {
      if (s.size() < 3) continue;
      std::vector<Position> positions;
      for (const Json* p : s) positions.push_back(required_position(*p));
      if (*s.front() == *s.back() ||
          (positions.front().east == positions.back().east && positions.front().north == positions.back().north &&
           positions.front().height == positions.back().height && s.front()->size() == s.back()->size()))
        positions.pop_back();
      if (auto ring = boundary_of(st, positions)) {
        st.boundaries.push_back(std::move(*ring));
        ++st.contour_count;
      }
    }
  } else if (f.layer == "Contour" || f.layer == "Index") {
    for (const Sequence& s : sequences) {
      if (s.size() < 2) continue;
      const Json& first = *s.front();
      double z = 0.0;
      if (first.is_array() && first.size() > 2)
        if (const auto h = finite_number(first[2])) z = *h;
      Polyline line;
      line.reserve(s.size());
      for (const Json* p : s) line.push_back(required_plan(*p));
      st.add_contour(z, std::move(line), f.layer == "Index");
    }
  } else if (f.layer == "TIN" && type == "Polygon") {
    for (const Sequence& s : sequences) {
      if (s.size() < 4) continue;
      std::array<std::size_t, 3> t{};
      for (std::size_t i = 0; i < 3; ++i) t[i] = st.ensure_point(required_position(*s[i]));
      const double limit = st.side_limit();
      auto side = [&](std::size_t a, std::size_t b) {
        return std::hypot(st.points[a].east - st.points[b].east, st.points[a].north - st.points[b].north);
      };
      if (side(t[0], t[1]) <= limit && side(t[1], t[2]) <= limit && side(t[2], t[0]) <= limit) {
        st.triangles.push_back(t);
        ++st.triangle_count;
      }
    }
  } else if (f.layer == "Structural" && type == "LineString") {
    std::vector<std::size_t> base;
    for (const Sequence& s : sequences)
      for (const Json* p : s) base.push_back(st.ensure_point(required_position(*p)));
    if (!base.empty()) {
      st.structural.push_back(std::move(base));
      ++st.structural_count;
    }
  }
}

void plain_feature(Staging& st, const Json& feature) {
  const Feature f = read_feature(feature);
  const Json* name = member(*f.properties, "name");
  const Json* id = member(*f.properties, "id");
  const QString base = given(name) ? text_of(*name) : given(id) ? text_of(*id) : st.next_name();
  for (const Sequence& s : coords_iter(*f.geometry)) {
    if (s.empty()) continue;
    auto plan_readable = [](const Json& p) {
      return p.is_array() && p.size() >= 2 && finite_number(p[0]) && finite_number(p[1]);
    };
    if (!plan_readable(*s.front()) || !plan_readable(*s.back())) continue;
    if (s.size() == 1) {
      st.add_point(base, *finite_number((*s.front())[0]), *finite_number((*s.front())[1]),
                   required_position(*s.front()).height);
      ++st.point_count;
      continue;
    }
    std::vector<std::optional<Position>> positions;
    positions.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      positions.push_back(read_position(*s[i]));
      if (!positions.back()) continue;
      st.add_point(base + QLatin1Char('_') + QString::number(i + 1), positions.back()->east, positions.back()->north,
                   positions.back()->height);
      ++st.point_count;
    }
    const double e0 = *finite_number((*s.front())[0]), n0 = *finite_number((*s.front())[1]);
    const double e1 = *finite_number((*s.back())[0]), n1 = *finite_number((*s.back())[1]);
    if (std::abs(e0 - e1) <= 1e-9 && std::abs(n0 - n1) <= 1e-9) {
      // A ring: its positions but the closing one, when all of them read.
      std::vector<Position> ring;
      bool whole = true;
      for (std::size_t i = 0; i + 1 < positions.size(); ++i) {
        whole = whole && positions[i].has_value();
        if (positions[i]) ring.push_back(*positions[i]);
      }
      if (!whole) continue;
      if (auto b = boundary_of(st, ring)) {
        st.boundaries.push_back(std::move(*b));
        ++st.contour_count;
      }
    }
  }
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
    // A byte-order mark is no JSON: the parse refuses it.
    const Json doc = parse_json_text(file.text());
    const Json* features = doc.is_object() ? member(doc, "features") : nullptr;
    if (!features || features->is_null()) {
      prompts.message(parent, MessageKind::warning, title,
                      ctx.tr(QStringLiteral("Некорректный GeoJSON"), QStringLiteral("Invalid GeoJSON"),
                             QStringLiteral("無效的 GeoJSON")));
      return;
    }
    if (!features->is_array()) throw FileFormatError(QStringLiteral("\"features\" is not a list"));
    for (const Json& feature : *features) {
      if (!feature.is_object()) continue;
      const Json* properties = member(feature, "properties");
      if (!properties || !properties->is_object()) continue;
      const Json* layer = member(*properties, "layer");
      if (layer && layer->is_string() && recognised(layer->get_ref<const std::string&>())) {
        project_mode = true;
        break;
      }
    }
    for (const Json& feature : *features) {
      if (project_mode)
        project_feature(st, feature);
      else
        plain_feature(st, feature);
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
