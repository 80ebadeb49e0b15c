/*
 * Turns the open project into JSON text in three ways: whole into a string, streamed in pieces to
 * a file written atomically, or as a short autosave document of identity and points.
 * write_project_document drives one JsonTextWriter through project_info, graphics, view_settings
 * and, for save_as alone, settings. Save and save_as differ in vertex form, in which short
 * boundaries and empty grid lists are left out, and in the order of the relief, grid and draw
 * lists. Vertex entries and contour pairs, the bulk of the text, go through EntryLayout, which
 * builds each one in a reused buffer and hands it to the writer whole. The view toggle table gives
 * both the stored keys and the defaults.
 */
#include "project_io/project_document.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/json_text.h"
#include "core/json_writer.h"
#include "core/large_buffer.h"
#include "core/numbers.h"
#include "core/save_file.h"
#include "project_io/stored_records.h"

namespace karvel {

// Entry i stands for flag i of ViewSettings: its key names the member under view_settings, in this
// order, and default_on is the value a fresh ViewSettings takes.
const std::array<StoredViewToggle, kStoredViewToggleCount> kStoredViewToggles = {{
    {"show_points", "action_points", true},
    {"show_point_names", "action_point_name", true},
    {"show_point_heights", "action_point_height", false},
    {"show_point_descriptions", "action_point_desc", false},
    {"show_structure_lines", "action_structure_lines", true},
    {"show_surface_contours", "action_surface_contours", true},
    {"show_tin_surface", "action_tin_surface", true},
    {"show_contours", "action_contours", true},
    {"show_symbols", "action_symbols", true},
}};

// Each flag takes the default of the toggle at its own index, so this table and ViewSettings must
// keep one order.
ViewSettings default_view_settings() {
  ViewSettings v{};
  for (int i = 0; i < kStoredViewToggleCount; ++i)
    v[static_cast<size_t>(i)] = kStoredViewToggles[static_cast<size_t>(i)].default_on;
  return v;
}

QString project_file_name(const QString& project_name) {
  return project_name + QStringLiteral(".json");
}
// The two names differ only in extension: "survey" gives "survey.json" and "survey.js$".
QString autosave_file_name(const QString& project_name) {
  return project_name + QStringLiteral(".js$");
}

namespace {

// localtime_r is the reentrant POSIX form: it fills this local tm rather than a static one shared
// between calls.
std::tm local_tm(Clock::time_point t) {
  const std::time_t seconds = Clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

// How a reference to a point is stored.
enum class VertexForm {
  plain,            // name, north, east, height
  with_annotation,  // the same and annotation
  north_first,      // north, east, height, name (boundaries, as Save writes them)
};

// The member-by-member path, used when the writer does not indent; its member order per form is
// the one EntryLayout reproduces.
void write_vertex_members(JsonTextWriter& w, const Point& p, VertexForm form) {
  w.begin_object();
  if (form == VertexForm::north_first) {
    w.member("north", p.north);
    w.member("east", p.east);
    w.member("height", p.height);
    w.member("name", p.name);
  } else {
    w.member("name", p.name);
    w.member("north", p.north);
    w.member("east", p.east);
    w.member("height", p.height);
    if (form == VertexForm::with_annotation) w.member("annotation", p.annotation);
  }
  w.end_object();
}

// Vertex entries and contour vertices are nearly all of a large project's
// text. Each is laid out whole in a buffer kept from one to the next, with
// the numbers written in place, and handed to the writer at once; the text
// is the one the writer's member-by-member steps give.
class EntryLayout {
 public:
  // A writer with indent below zero writes compactly, which this layout does not build, so it
  // falls back. Otherwise the name and annotation are escaped first so that their lengths can size
  // the buffer; five items is the most members any form writes.
  void vertex(JsonTextWriter& w, const Point& p, VertexForm form) {
    if (w.indent() < 0) return write_vertex_members(w, p, form);
    name_.clear();
    append_json_string(name_, p.name);
    annotation_.clear();
    if (form == VertexForm::with_annotation) append_json_string(annotation_, p.annotation);
    start(w, '{', name_.size() + annotation_.size() + 3 * kShortestBytes, 5);
    if (form == VertexForm::north_first) {
      number("\"north\": ", p.north);
      number("\"east\": ", p.east);
      number("\"height\": ", p.height);
      text("\"name\": ", name_);
    } else {
      text("\"name\": ", name_);
      number("\"north\": ", p.north);
      number("\"east\": ", p.east);
      number("\"height\": ", p.height);
      if (form == VertexForm::with_annotation) text("\"annotation\": ", annotation_);
    }
    finish(w, '}');
  }

  // [x, y], as a contour line stores a vertex.
  void pair(JsonTextWriter& w, const Vec2& v) {
    // The compact case again goes through the writer's own array steps.
    if (w.indent() < 0) {
      w.begin_array();
      w.number(v.x);
      w.number(v.y);
      w.end_array();
      return;
    }
    start(w, '[', 2 * kShortestBytes, 2);
    number({}, v.x);
    number({}, v.y);
    finish(w, ']');
  }

 private:
  // Opens a container of `items` members with `value_bytes` of values at
  // the writer's depth, with room for all of it.
  void start(const JsonTextWriter& w, char bracket, std::size_t value_bytes, std::size_t items) {
    // outer_ is the indentation of the closing bracket and inner_ one step deeper, for the
    // members. Room covers the bracket, the values, a comma, newline, indentation and up to 24
    // bytes of key for each item, and the closing line. Example: depth 3, indent 4 gives outer 12
    // and inner 16, so five items take 5 × 40 = 200 bytes beyond the values.
    outer_ = w.depth() * static_cast<std::size_t>(w.indent());
    inner_ = outer_ + static_cast<std::size_t>(w.indent());
    const std::size_t room = 8 + value_bytes + items * (inner_ + 24) + outer_;
    // The buffer at least doubles when it grows, so a long list resizes it only a few times. at_
    // is set after the resize because resizing may move the data.
    if (buffer_.size() < room) buffer_.resize(std::max(room, 2 * buffer_.size()));
    at_ = buffer_.data();
    *at_++ = bracket;
    opening_ = true;
  }
  // Every item but the first is preceded by a comma, and each sits on its own line at the inner
  // indentation, as the writer's own steps lay it out.
  void item(std::string_view key) {
    if (!opening_) *at_++ = ',';
    opening_ = false;
    *at_++ = '\n';
    std::memset(at_, ' ', inner_);
    at_ += inner_;
    if (!key.empty()) {  // an array's item has no key, and its data may be null
      std::memcpy(at_, key.data(), key.size());
      at_ += key.size();
    }
  }
  // write_shortest writes in place and returns the new end, relying on the room start reserved.
  void number(std::string_view key, double value) {
    item(key);
    at_ = write_shortest(at_, value);
  }
  void text(std::string_view key, const std::string& json) {
    item(key);
    std::memcpy(at_, json.data(), json.size());
    at_ += json.size();
  }
  // The closing bracket goes on its own line at the outer indentation; the writer then takes the
  // whole entry in one call.
  void finish(JsonTextWriter& w, char bracket) {
    *at_++ = '\n';
    std::memset(at_, ' ', outer_);
    at_ += outer_;
    *at_++ = bracket;
    w.laid_out(std::string_view(buffer_.data(), static_cast<std::size_t>(at_ - buffer_.data())));
  }

  // Kept from one entry to the next so that a long list does not allocate once per entry.
  std::string buffer_;
  // The escaped JSON text of the current entry's name and annotation.
  std::string name_;
  std::string annotation_;
  // The write position in buffer_, meaningful only between start and finish.
  char* at_ = nullptr;
  std::size_t inner_ = 0;
  std::size_t outer_ = 0;
  bool opening_ = true;
};

// One layout serves the whole list, so its buffer is reused for every entry.
void write_vertices(JsonTextWriter& w, const std::vector<Point*>& points, VertexForm form) {
  EntryLayout layout;
  w.begin_array();
  for (const Point* p : points) layout.vertex(w, *p, form);
  w.end_array();
}

// A list of records of named numbers under `key`.
template <typename Record, std::size_t N>
void write_number_records(JsonTextWriter& w, const char* key, const std::vector<Record>& records,
                          const StoredNumbers<Record, N>& fields) {
  // Each field pairs a key with a pointer to a member, so every record is written with the same
  // members in the field table's order.
  w.key(key);
  w.begin_array();
  for (const Record& r : records) {
    w.begin_object();
    for (const auto& f : fields) w.member(f.key, r.*f.member);
    w.end_object();
  }
  w.end_array();
}

// A symbol list under its own name, each symbol an object; left out when empty.
template <typename Symbol, typename F>
void write_symbol_list(JsonTextWriter& w, const char* key, const std::vector<Symbol>& list, F&& write_members) {
  // An empty list writes no key at all, unlike points, contours and the other lists graphics
  // always writes.
  if (list.empty()) return;
  w.key(key);
  w.begin_array();
  for (const Symbol& s : list) {
    w.begin_object();
    write_members(s);
    w.end_object();
  }
  w.end_array();
}

void write_points(JsonTextWriter& w, const PlanModel& model) {
  w.key("points");
  write_vertices(w, model.points, VertexForm::with_annotation);
}

// save_as leaves out rings of fewer than three vertices, while save keeps them; save writes each
// vertex north first, save_as name first.
void write_boundaries(JsonTextWriter& w, const PlanModel& model, DocumentForm form) {
  w.key("contours");
  w.begin_array();
  for (const SurfaceBoundary& ring : model.completed_contours) {
    if (form == DocumentForm::save_as && ring.size() < 3) continue;
    w.begin_object();
    w.key("points");
    write_vertices(w, ring, form == DocumentForm::save ? VertexForm::north_first : VertexForm::plain);
    w.end_object();
  }
  w.end_array();
}

// Each corner is written as a full vertex entry; save adds the annotation. One layout is reused
// across all corners of all triangles.
void write_triangles(JsonTextWriter& w, const PlanModel& model, DocumentForm form) {
  const VertexForm vertex = form == DocumentForm::save ? VertexForm::with_annotation : VertexForm::plain;
  static const char* const kCorners[3] = {"point_a", "point_b", "point_c"};
  EntryLayout layout;
  w.key("tin_triangles");
  w.begin_array();
  for (const TinTriangle& t : model.tin_triangles) {
    w.begin_object();
    for (int i = 0; i < 3; ++i) {
      w.key(kCorners[i]);
      layout.vertex(w, *t.v[static_cast<size_t>(i)], vertex);
    }
    w.end_object();
  }
  w.end_array();
}

// Each contour stores its elevation, its polylines as arrays of [x, y] pairs, and its thick flag,
// in that order.
void write_contour_lines(JsonTextWriter& w, const PlanModel& model) {
  EntryLayout layout;
  w.key("contour_lines");
  w.begin_array();
  for (const ElevationContour& c : model.elevation_contours) {
    w.begin_object();
    w.member("elevation", c.elevation);
    w.key("polylines");
    w.begin_array();
    for (const Polyline& line : c.polylines) {
      w.begin_array();
      for (const Vec2& v : line) layout.pair(w, v);
      w.end_array();
    }
    w.end_array();
    w.key("thick");
    w.boolean(c.thick);
    w.end_object();
  }
  w.end_array();
}

void write_structural_lines(JsonTextWriter& w, const PlanModel& model) {
  // A cliff record carries no base or generated points: two empty arrays.
  write_symbol_list(w, "structural_lines", model.structural_lines, [&](const StructuralLine& line) {
    w.key("base");
    write_vertices(w, line.base, VertexForm::plain);
    w.key("generated");
    write_vertices(w, line.generated, VertexForm::plain);
  });
}

void write_relief_lists(JsonTextWriter& w, const PlanModel& model) {
  // Each relief kind goes under its own list name; only fortified slopes add circles after the
  // strokes.
  for (ReliefKind kind : kReliefKinds) {
    write_symbol_list(w, relief_list_name(kind), model.relief(kind), [&](const ReliefSymbol& s) {
      w.key("upper");
      write_vertices(w, s.upper, VertexForm::plain);
      w.key("lower");
      write_vertices(w, s.lower, VertexForm::plain);
      write_number_records(w, "strokes", s.strokes, kStrokeFields);
      if (kind == ReliefKind::slope_fortified) write_number_records(w, "circles", s.circles, kFortifiedCircleFields);
    });
  }
}

// No grid at all writes nothing; an empty grid is written as an empty list by save and left out by
// save_as.
void write_grid_nodes(JsonTextWriter& w, const PlanModel& model, DocumentForm form) {
  if (!model.grid_nodes) return;
  if (form == DocumentForm::save_as && model.grid_nodes->empty()) return;
  write_number_records(w, "grid_nodes", *model.grid_nodes, kGridNodeFields);
}

void write_draw_elements(JsonTextWriter& w, const PlanModel& model) {
  if (model.draw_elements.empty()) return;
  w.key("draw_elements");
  w.begin_array();
  // The stored map of each element, member by member: its data is laid out
  // where it lies, not copied into a map of its own first.
  for (const DrawElement& e : model.draw_elements) {
    w.begin_object();
    w.key("element_type");
    // The temporary std::string from toStdString lives to the end of the statement, long enough
    // for the writer to take the view.
    w.string(std::string_view(e.element_type.toStdString()));
    w.key("data");
    w.json(e.data);
    w.key("layer");
    w.string(std::string_view(e.layer.toStdString()));
    w.key("draw");
    w.boolean(e.draw);
    w.end_object();
  }
  w.end_array();
}

// Areas go in kAreaKindsFileOrder; only talus adds its circles after the contour.
void write_area_lists(JsonTextWriter& w, const PlanModel& model) {
  for (AreaKind kind : kAreaKindsFileOrder) {
    write_symbol_list(w, area_list_name(kind), model.areas(kind), [&](const AreaSymbol& a) {
      w.key("contour");
      write_vertices(w, a.contour, VertexForm::plain);
      if (kind == AreaKind::talus) write_number_records(w, "circles", a.circles, kTalusCircleFields);
    });
  }
}

// Name, folder and the three parameters, as both documents hold them.
void write_project_identity(JsonTextWriter& w, const PlanModel& model) {
  w.member("name", model.project_name);
  w.member("folder", model.project_folder);
  w.member("survey_scale", model.survey_scale);
  w.member("contour_height", model.contour_height);
  w.member("thick_contour_step", model.thick_contour_step);
}

// Created and modified both take the same stamp of `now`, and the version is always "1.0".
void write_project_info(JsonTextWriter& w, const PlanModel& model, Clock::time_point now) {
  const QString stamp = QString::fromStdString(local_time_text(now));
  w.key("project_info");
  w.begin_object();
  write_project_identity(w, model);
  w.member("created_date", stamp);
  w.member("modified_date", stamp);
  w.member("version", QStringLiteral("1.0"));
  w.end_object();
}

// The older members are written between the points and the boundaries, so that position stays as
// the layout had it.
void write_graphics(JsonTextWriter& w, const PlanModel& model, DocumentForm form) {
  w.key("graphics");
  w.begin_object();
  write_points(w, model);
  // Members of an older layout: always empty, never read.
  for (const char* unused : {"lines", "polylines", "polygons", "arcs", "circles", "fills", "texts"}) {
    w.key(unused);
    w.begin_array();
    w.end_array();
  }
  write_boundaries(w, model, form);
  write_triangles(w, model, form);
  write_contour_lines(w, model);
  write_structural_lines(w, model);
  // Save and save_as write the same three lists but in different orders: draw elements last for
  // save, first for save_as.
  if (form == DocumentForm::save) {
    write_relief_lists(w, model);
    write_grid_nodes(w, model, form);
    write_draw_elements(w, model);
  } else {
    write_draw_elements(w, model);
    write_relief_lists(w, model);
    write_grid_nodes(w, model, form);
  }
  write_area_lists(w, model);
  w.end_object();
}

void write_view_settings(JsonTextWriter& w, const ViewSettings& view) {
  w.key("view_settings");
  w.begin_object();
  for (size_t i = 0; i < kStoredViewToggles.size(); ++i) {
    w.key(kStoredViewToggles[i].key);
    w.boolean(view[i]);
  }
  w.end_object();
}

void write_app_settings(JsonTextWriter& w, const StoredAppSettings& settings) {
  w.key("settings");
  w.begin_object();
  w.member("autosave_path", settings.autosave_path);
  w.key("autosave_interval");
  w.integer(settings.autosave_interval);
  w.key("cursor_size");
  w.integer(settings.cursor_size);
  w.member("language", settings.language);
  w.end_object();
}

// Room for the text, from what the model holds: every vertex entry and
// every contour vertex takes at least its indentation, brackets and member
// names, so the reservation never exceeds what is written; the rare rest
// grows the buffer.
size_t reserved_size(const PlanModel& model) {
  // Example: 1000 points and 500 triangles with no other lists give 2500 vertex entries, so 4096 +
  // 2500 × 150 = 379096 bytes are reserved.
  constexpr size_t kVertexEntryBytes = 150;    // an indented vertex entry with the shortest values
  constexpr size_t kContourVertexBytes = 110;  // an indented [east, north] pair of "0.0"
  size_t vertices = model.points.size() + 3 * model.tin_triangles.size();
  for (const auto& ring : model.completed_contours) vertices += ring.size();
  for (const auto& line : model.structural_lines) vertices += line.base.size() + line.generated.size();
  size_t contour_vertices = 0;
  for (const auto& c : model.elevation_contours)
    for (const auto& line : c.polylines) contour_vertices += line.size();
  return 4096 + vertices * kVertexEntryBytes + contour_vertices * kContourVertexBytes;
}

}  // namespace

std::string local_time_text(Clock::time_point t) {
  const std::tm tm = local_tm(t);
  char buf[32];
  // The format gives 19 characters, well inside the 32-byte buffer.
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

std::string local_iso_time_text(Clock::time_point t) {
  const std::tm tm = local_tm(t);
  char buf[48];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  // The remainder takes the sign of the count, so a time before the epoch gives a negative one,
  // which is moved into 0..999999: −250000 becomes 750000.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() % 1000000;
  const long long fraction = micros < 0 ? micros + 1000000 : micros;
  // Whole seconds get no fraction; any other time gets a point and six digits.
  if (fraction != 0) n += static_cast<size_t>(std::snprintf(buf + n, sizeof buf - n, ".%06lld", fraction));
  return std::string(buf, n);
}

namespace {

// project_info comes first and settings, written by save_as alone, last.
void write_project_document(JsonTextWriter& w, const PlanModel& model, DocumentForm form, const ViewSettings& view,
                            const StoredAppSettings& settings, Clock::time_point now) {
  w.begin_object();
  write_project_info(w, model, now);
  write_graphics(w, model, form);
  write_view_settings(w, view);
  if (form == DocumentForm::save_as) write_app_settings(w, settings);
  w.end_object();
}

// Large enough that the system's writes cost nothing beside the layout.
constexpr std::size_t kSavePieceBytes = std::size_t{4} << 20;

}  // namespace

std::string build_project_document(const PlanModel& model, DocumentForm form, const ViewSettings& view,
                                   const StoredAppSettings& settings, Clock::time_point now) {
  // The reservation from reserved_size is meant to keep a whole document from regrowing the string
  // as it is built.
  std::string out = large_string(reserved_size(model));
  JsonTextWriter w(out);
  write_project_document(w, model, form, view, settings, now);
  return out;
}

void save_project_document(const QString& path, const PlanModel& model, DocumentForm form, const ViewSettings& view,
                           const StoredAppSettings& settings, Clock::time_point now) {
  // Unlike build_project_document, the text never exists whole: the writer hands each piece to the
  // file once it passes kSavePieceBytes and reuses the same string.
  AtomicFileWriter file(path);
  std::string piece;
  // Room for a full piece and the longest line that may follow it.
  piece.reserve(kSavePieceBytes + (std::size_t{1} << 20));
  // The writer is given an indent of 4 here and the piece size at which it passes text on.
  JsonTextWriter w(
      piece, 4, [&file](std::string_view text) { file.write(text); }, kSavePieceBytes);
  write_project_document(w, model, form, view, settings, now);
  // flush passes on the last partial piece; the file is committed only after the whole document
  // has been written.
  w.flush();
  file.commit();
}

void write_document(const QString& path, const std::string& text) {
  write_file_atomically(path, std::string_view(text));
}

std::string build_autosave_document(const PlanModel& model, Clock::time_point now) {
  std::string out;
  // Only the points are counted, since the document holds nothing else of size: the identity, the
  // points, an ISO time stamp and the autosave flag.
  out.reserve(1024 + model.points.size() * 100);  // an entry takes at least this much
  JsonTextWriter w(out);
  w.begin_object();
  write_project_identity(w, model);
  write_points(w, model);
  w.member("created", QString::fromStdString(local_iso_time_text(now)));
  w.key("autosave");
  w.boolean(true);
  w.end_object();
  return out;
}

}  // namespace karvel
