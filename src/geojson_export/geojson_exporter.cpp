/*
 * Collects features for one GeoJSON FeatureCollection and streams the document into a file.
 * Coordinates come either as nested Json or from a flat GeoCoordinates builder. Both paths check
 * the shape, round the numbers to the exporter's precision and store everything flat: numbers go
 * in large blocks, each position records its member count and each array level records its length.
 * A Feature then holds only offsets into that shared storage. Consecutive features with equal
 * properties share one property set, and export_to replays the stored layout through
 * JsonTextWriter into an AtomicFileWriter.
 */
#include "geojson_export/geojson_exporter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>

#include "core/json_writer.h"
#include "core/numbers.h"
#include "core/save_file.h"
#include "geojson_export/geojson_numbers.h"

namespace karvel {

using geojson_internal::as_number;
using geojson_internal::round_to;

namespace {

// The file receives the text in pieces of this size.
constexpr std::size_t kPieceBytes = std::size_t{1} << 16;

bool is_number(const Json& v) {
  return v.is_number();  // booleans are not numbers here
}

// Extra members past the second are allowed here, but add_json stores only the first three.
bool valid_position(const Json& p) {
  return p.is_array() && p.size() >= 2 && is_number(p[0]) && is_number(p[1]);
}

bool valid_line(const Json& line, std::size_t min_positions) {
  if (!line.is_array() || line.size() < min_positions) return false;
  for (const Json& p : line)
    if (!valid_position(p)) return false;
  return true;
}

// A polygon needs at least one ring and each ring at least three positions; whether a ring is
// closed is not checked.
bool valid_rings(const Json& rings) {
  if (!rings.is_array() || rings.empty()) return false;
  for (const Json& ring : rings)
    if (!valid_line(ring, 3)) return false;
  return true;
}

std::string utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A stored value; a number that is not finite has no JSON form and is
// written as null.
void write_value(JsonTextWriter& out, const Json& v) {
  // Floats and integers get their own writer calls; strings, booleans, null and any other kind are
  // handed to out.json as they are.
  switch (v.type()) {
    case Json::value_t::array:
      out.begin_array();
      for (const Json& item : v) write_value(out, item);
      out.end_array();
      return;
    case Json::value_t::object:
      out.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        out.key(it.key());
        write_value(out, it.value());
      }
      out.end_object();
      return;
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      if (std::isfinite(d))
        out.number(d);
      else
        out.null();
      return;
    }
    case Json::value_t::number_integer:
      out.integer(v.get<long long>());
      return;
    default:
      out.json(v);
      return;
  }
}

// Local time in ISO 8601 without a zone, microseconds when not zero.
std::string created_now() {
  // The fraction is the time past the whole second, in microseconds. The 64 bytes hold the 19
  // characters strftime writes for a four-digit year plus the seven of the fraction.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto micro =
      std::chrono::duration_cast<std::chrono::microseconds>(now - std::chrono::system_clock::from_time_t(seconds))
          .count();
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  if (micro > 0) n += static_cast<std::size_t>(std::snprintf(text + n, sizeof text - n, ".%06lld", (long long)micro));
  return std::string(text, n);
}

}  // namespace

// Each position records its member count, so positions with and without a height can mix in one
// geometry.
void GeoCoordinates::add_position(double east, double north, double height, bool has_height) {
  values_.push_back(east);
  values_.push_back(north);
  if (has_height) values_.push_back(height);
  dims_.push_back(has_height ? 3 : 2);
}

// A ring end is the number of positions so far, and end_polygon records the number of rings so
// far; both are running ends, not sizes.
void GeoCoordinates::end_ring() {
  ring_ends_.push_back(dims_.size());
}

void GeoCoordinates::end_polygon() {
  polygon_ends_.push_back(ring_ends_.size());
}

void GeoCoordinates::clear() {
  values_.clear();
  dims_.clear();
  ring_ends_.clear();
  polygon_ends_.clear();
}

GeoJSONExporter::GeoJSONExporter(std::optional<QString> author, int coordinate_precision, std::optional<QString> crs)
    : author_(std::move(author)), precision_(coordinate_precision), crs_(std::move(crs)) {}

std::optional<GeoJSONExporter::Geometry> GeoJSONExporter::geometry_of(std::string_view type) {
  if (type == "Point") return Geometry::point;
  if (type == "LineString") return Geometry::line_string;
  if (type == "Polygon") return Geometry::polygon;
  if (type == "MultiPolygon") return Geometry::multi_polygon;
  return std::nullopt;
}

double GeoJSONExporter::rounded(double value) const {
  return round_to(value, precision_);
}

void GeoJSONExporter::add_properties(const QString& layer, const QString& type_name, const QString& name,
                                     const Properties& properties) {
  // Only the previous call's values are compared, so only features added one after another share a
  // property set.
  const bool same = last_properties_ && last_properties_->layer == layer && last_properties_->type_name == type_name &&
                    last_properties_->name == name && last_properties_->properties == properties;
  if (!same) {
    std::vector<Property> set;
    set.push_back({"layer", Json(utf8(layer))});
    if (!type_name.isEmpty()) set.push_back({"type", Json(utf8(type_name))});
    if (!name.isEmpty()) set.push_back({"name", Json(utf8(name))});
    // An extra key equal to layer, type or name replaces that value in place; any other key is
    // appended.
    for (const auto& [key, value] : properties) {
      bool replaced = false;
      for (Property& p : set)
        if (!replaced && p.key == key) {
          p.value = value;
          replaced = true;
        }
      if (!replaced) set.push_back({key, value});
    }
    property_sets_.push_back(std::move(set));
    last_properties_ = LastProperties{layer, type_name, name, properties};
  }
  // This must run after the feature has been pushed onto features_, since it labels the last
  // feature.
  features_.back().property_set = property_sets_.size() - 1;
}

// Hands out n contiguous doubles that never move. A new block is started when the last one lacks
// room, sized for 1<<20 values or n if that is larger. Because a block never grows past its
// reserve, features can keep raw pointers into it.
double* GeoJSONExporter::value_room(std::size_t n) {
  constexpr std::size_t kBlockValues = std::size_t{1} << 20;
  if (value_blocks_.empty() || value_blocks_.back().capacity() - value_blocks_.back().size() < n) {
    value_blocks_.emplace_back();
    value_blocks_.back().reserve(std::max(n, kBlockValues));
  }
  std::vector<double>& block = value_blocks_.back();
  const std::size_t at = block.size();
  block.resize(at + n);  // within its room: the block's numbers stay where they are
  return block.data() + at;
}

bool GeoJSONExporter::add_json(Geometry geometry, const Json& c) {
  bool nested_ok = false;
  // The shape is checked before anything is stored, so a refused geometry leaves no trace.
  switch (geometry) {
    case Geometry::point:
      nested_ok = valid_position(c);
      break;
    case Geometry::line_string:
      nested_ok = valid_line(c, 2);
      break;
    case Geometry::polygon:
      nested_ok = valid_rings(c);
      break;
    case Geometry::multi_polygon:
      nested_ok = c.is_array() && !c.empty();
      if (nested_ok)
        for (const Json& polygon : c) nested_ok = nested_ok && valid_rings(polygon);
      break;
  }
  if (!nested_ok) return false;

  // The positions in order, as lists of positions per line or ring.
  std::vector<const Json*> positions;
  // There is one count per array level, in writing order. A Polygon first stores its ring count
  // and then each ring's position count, and a MultiPolygon puts its polygon count before all of
  // that. For example, one polygon with rings of 5 and 4 positions gives counts 2, 5, 4.
  std::vector<std::size_t> counts;
  auto take_line = [&](const Json& line) {
    counts.push_back(line.size());
    for (const Json& p : line) positions.push_back(&p);
  };
  auto take_rings = [&](const Json& rings) {
    counts.push_back(rings.size());
    for (const Json& ring : rings) take_line(ring);
  };
  switch (geometry) {
    case Geometry::point:
      positions.push_back(&c);
      break;
    case Geometry::line_string:
      take_line(c);
      break;
    case Geometry::polygon:
      take_rings(c);
      break;
    case Geometry::multi_polygon:
      counts.push_back(c.size());
      for (const Json& polygon : c) take_rings(polygon);
      break;
  }

  // Every member read first: a member that does not convert keeps the
  // whole geometry as given; a value that is not finite refuses it.
  std::vector<double> values;
  std::vector<std::uint8_t> dims;
  values.reserve(positions.size() * 3);
  dims.reserve(positions.size());
  bool converted = true;
  for (const Json* p : positions) {
    // Members past the third are dropped and never written.
    const std::size_t members = std::min<std::size_t>(p->size(), 3);
    for (std::size_t i = 0; i < members; ++i) {
      const std::optional<double> v = as_number((*p)[i]);
      // A member that cannot be read does not end the loop, so a non-finite value later in the
      // geometry still refuses the whole geometry.
      if (!v) {
        converted = false;
        continue;
      }
      if (!std::isfinite(*v)) return false;
      values.push_back(*v);
    }
    dims.push_back(static_cast<std::uint8_t>(members));
  }

  Feature f;
  f.geometry = geometry;
  f.first_position = dims_.size();
  f.first_count = counts_.size();
  if (!converted) {
    // The geometry is kept as a Json copy and written back as it was given; its offsets into dims_
    // and counts_ go unused.
    f.raw = static_cast<std::ptrdiff_t>(raw_.size());
    raw_.push_back(c);
  } else {
    // Values are rounded as they are stored, so the writer outputs them as they stand.
    double* out = value_room(values.size());
    for (double v : values) *out++ = rounded(v);
    // At this point out has moved past the copied values; stepping back by their number gives this
    // feature's start.
    f.values = out - values.size();
    dims_.insert(dims_.end(), dims.begin(), dims.end());
    counts_.insert(counts_.end(), counts.begin(), counts.end());
  }
  features_.push_back(f);
  return true;
}

bool GeoJSONExporter::add_feature(std::string_view geometry_type, const Json& coordinates, const QString& layer,
                                  const QString& type_name, const QString& name, const Properties& properties) {
  // Exceptions raised while parsing or allocating turn into a false return.
  try {
    const std::optional<Geometry> geometry = geometry_of(geometry_type);
    if (!geometry || !add_json(*geometry, coordinates)) return false;
    add_properties(layer, type_name, name, properties);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool GeoJSONExporter::add_feature(std::string_view geometry_type, const GeoCoordinates& c, const QString& layer,
                                  const QString& type_name, const QString& name, const Properties& properties) {
  const std::optional<Geometry> geometry = geometry_of(geometry_type);
  if (!geometry) return false;
  const std::size_t n = c.position_count();
  // Every value is checked before anything is stored.
  for (double v : c.values())
    if (!std::isfinite(v)) return false;
  // An unended last ring or polygon ends with the coordinates.
  std::vector<std::size_t> ring_ends = c.ring_ends();
  // For example, three positions with no end_ring call give ring_ends {3}, and a ring already
  // ended at 3 is not ended a second time.
  if (ring_ends.empty() || ring_ends.back() != n) ring_ends.push_back(n);
  std::vector<std::size_t> polygon_ends = c.polygon_ends();
  if (polygon_ends.empty() || polygon_ends.back() != ring_ends.size()) polygon_ends.push_back(ring_ends.size());
  auto ring_size = [&](std::size_t r) { return ring_ends[r] - (r == 0 ? 0 : ring_ends[r - 1]); };

  // Counts are pushed while validation runs and are cut back to this size on failure, so a refused
  // geometry leaves counts_ as it was.
  const std::size_t first_count = counts_.size();
  bool ok = true;
  switch (*geometry) {
    case Geometry::point:
      // A Point needs exactly one position, and no count is stored for it.
      ok = n == 1;
      break;
    case Geometry::line_string:
      ok = ring_ends.size() == 1 && n >= 2;
      if (ok) counts_.push_back(n);
      break;
    case Geometry::polygon:
      // Rings are still counted after ok has become false; those counts are dropped with the rest.
      ok = polygon_ends.size() == 1;
      counts_.push_back(ring_ends.size());
      for (std::size_t r = 0; r < ring_ends.size(); ++r) {
        ok = ok && ring_size(r) >= 3;
        counts_.push_back(ring_size(r));
      }
      break;
    case Geometry::multi_polygon:
      counts_.push_back(polygon_ends.size());
      for (std::size_t p = 0; p < polygon_ends.size(); ++p) {
        const std::size_t from = p == 0 ? 0 : polygon_ends[p - 1];
        // A polygon with no rings since the previous end is refused.
        ok = ok && polygon_ends[p] > from;
        counts_.push_back(polygon_ends[p] - from);
        for (std::size_t r = from; r < polygon_ends[p]; ++r) {
          ok = ok && ring_size(r) >= 3;
          counts_.push_back(ring_size(r));
        }
      }
      break;
  }
  if (!ok) {
    counts_.resize(first_count);
    return false;
  }
  Feature f;
  f.geometry = *geometry;
  f.first_position = dims_.size();
  f.first_count = first_count;
  double* out = value_room(c.values().size());
  f.values = out;
  for (double v : c.values()) *out++ = rounded(v);
  // Member counts come straight from the builder, so each position keeps the 2 or 3 members it was
  // given.
  dims_.insert(dims_.end(), c.dims().begin(), c.dims().end());
  features_.push_back(f);
  add_properties(layer, type_name, name, properties);
  return true;
}

void GeoJSONExporter::clear() {
  features_.clear();
  // Freeing the blocks leaves every feature's value pointer dangling, which is why features_ is
  // cleared along with them.
  value_blocks_.clear();
  dims_.clear();
  counts_.clear();
  property_sets_.clear();
  last_properties_.reset();
  raw_.clear();
}

// Position, value and count cursors start at the feature's offsets and advance in the order the
// add methods stored them, so writing must walk the levels exactly as storing did.
void GeoJSONExporter::write_geometry(JsonTextWriter& out, const Feature& f) const {
  if (f.raw >= 0) {
    write_value(out, raw_[static_cast<std::size_t>(f.raw)]);
    return;
  }
  std::size_t position = f.first_position;
  const double* value = f.values;
  std::size_t count = f.first_count;
  auto write_position = [&] {
    out.begin_array();
    const std::size_t members = dims_[position++];
    for (std::size_t i = 0; i < members; ++i) out.number(*value++);
    out.end_array();
  };
  auto write_line = [&] {
    const std::size_t n = counts_[count++];
    out.begin_array();
    for (std::size_t i = 0; i < n; ++i) write_position();
    out.end_array();
  };
  auto write_rings = [&] {
    const std::size_t n = counts_[count++];
    out.begin_array();
    for (std::size_t i = 0; i < n; ++i) write_line();
    out.end_array();
  };
  switch (f.geometry) {
    case Geometry::point:
      write_position();
      break;
    case Geometry::line_string:
      write_line();
      break;
    case Geometry::polygon:
      write_rings();
      break;
    case Geometry::multi_polygon: {
      const std::size_t n = counts_[count++];
      out.begin_array();
      for (std::size_t i = 0; i < n; ++i) write_rings();
      out.end_array();
      break;
    }
  }
}

void GeoJSONExporter::write_document(JsonTextWriter& out) const {
  // This list is indexed by the Geometry value, so its order must follow the enumeration.
  static const char* const kTypeNames[] = {"Point", "LineString", "Polygon", "MultiPolygon"};
  out.begin_object();
  out.key("type");
  out.string(std::string_view("FeatureCollection"));
  out.key("features");
  out.begin_array();
  for (const Feature& f : features_) {
    out.begin_object();
    out.key("type");
    out.string(std::string_view("Feature"));
    out.key("geometry");
    out.begin_object();
    out.key("type");
    out.string(std::string_view(kTypeNames[static_cast<std::size_t>(f.geometry)]));
    out.key("coordinates");
    write_geometry(out, f);
    out.end_object();
    out.key("properties");
    out.begin_object();
    for (const Property& p : property_sets_[f.property_set]) {
      out.key(p.key);
      write_value(out, p.value);
    }
    out.end_object();
    out.end_object();
  }
  out.end_array();
  out.key("metadata");
  out.begin_object();
  out.key("author");
  // An author that is absent or empty falls back to a fixed name.
  out.string(author_ && !author_->isEmpty() ? *author_ : QStringLiteral("Karvel"));
  out.key("created");
  // The time is taken when the file is written, so two exports of the same features differ here.
  out.string(created_now());
  out.key("crs");
  if (crs_)
    out.string(*crs_);
  else
    out.null();
  out.end_object();
  out.end_object();
}

bool GeoJSONExporter::export_to(const QString& filepath) const {
  try {
    AtomicFileWriter file(filepath);
    std::string buffer;
    // The text reaches the file in pieces through the callback; flush must come before commit, or
    // the last piece would not reach the file.
    JsonTextWriter out(
        buffer, 2, [&file](std::string_view piece) { file.write(piece); }, kPieceBytes);
    write_document(out);
    out.flush();
    file.commit();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace karvel
