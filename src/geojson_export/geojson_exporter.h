#pragma once
// GeoJSONExporter: collects features in memory and writes them, in the order
// added, as one FeatureCollection in UTF-8. Positions are plane coordinates
// of the project's survey system in metres, [east, north] or
// [east, north, height]; nothing is transformed, whatever "crs" says.
//
// Features are kept as plain coordinate arrays (one shared array of numbers
// and one of nesting counts), not as JSON trees: a plan with dense patterns
// gives hundreds of thousands of small polygons. The document is laid out
// by JsonTextWriter and handed to the file piece by piece.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_text.h"

namespace karvel {

class JsonTextWriter;

// Coordinates for the typed entry: positions one after another, the
// nesting given by where each line or ring ends and each polygon ends.
class GeoCoordinates {
 public:
  void add(double east, double north) { add_position(east, north, 0.0, false); }
  void add(double east, double north, double height) { add_position(east, north, height, true); }
  // Ends the current line or ring (LineString, Polygon, MultiPolygon).
  void end_ring();
  // Ends the current polygon (MultiPolygon only).
  void end_polygon();
  void clear();

  const std::vector<double>& values() const { return values_; }
  const std::vector<std::uint8_t>& dims() const { return dims_; }
  const std::vector<std::size_t>& ring_ends() const { return ring_ends_; }
  const std::vector<std::size_t>& polygon_ends() const { return polygon_ends_; }
  std::size_t position_count() const { return dims_.size(); }

 private:
  void add_position(double east, double north, double height, bool has_height);

  std::vector<double> values_;
  std::vector<std::uint8_t> dims_;         // 2 or 3 per position
  std::vector<std::size_t> ring_ends_;     // position count at the end of each ring
  std::vector<std::size_t> polygon_ends_;  // ring count at the end of each polygon
};

class GeoJSONExporter {
 public:
  // Extra properties, in their order; a key "layer", "type" or "name"
  // replaces that value in its place.
  using Properties = std::vector<std::pair<std::string, Json>>;

  explicit GeoJSONExporter(std::optional<QString> author = std::nullopt, int coordinate_precision = 6,
                           std::optional<QString> crs = QStringLiteral("EPSG:4326"));

  // Checks, rounds and appends one feature; false (and nothing appended)
  // for a geometry type other than Point, LineString, Polygon and
  // MultiPolygon, a nesting those types do not have, a position whose first
  // two members are not numbers, or a coordinate that is not finite. A
  // position keeps at most three members. When a member cannot be read as
  // a number (a null height), the coordinates are kept exactly as given.
  bool add_feature(std::string_view geometry_type, const Json& coordinates, const QString& layer,
                   const QString& type_name = {}, const QString& name = {}, const Properties& properties = {});
  // The same for coordinates already held as numbers.
  bool add_feature(std::string_view geometry_type, const GeoCoordinates& coordinates, const QString& layer,
                   const QString& type_name = {}, const QString& name = {}, const Properties& properties = {});

  // Writes the document, replacing the file; false on any failure, and the
  // earlier file is then left whole. The features stay, so the writer may
  // export again. Never throws.
  bool export_to(const QString& filepath) const;

  void clear();
  std::size_t get_feature_count() const { return features_.size(); }

 private:
  enum class Geometry : std::uint8_t { point, line_string, polygon, multi_polygon };
  struct Feature {
    Geometry geometry = Geometry::point;
    std::size_t first_position = 0;  // into dims_
    const double* values = nullptr;  // the rounded numbers, in a block of value_blocks_
    std::size_t first_count = 0;     // into counts_
    std::size_t property_set = 0;    // into property_sets_
    std::ptrdiff_t raw = -1;         // into raw_: coordinates kept as given
  };
  struct Property {
    std::string key;
    Json value;
    bool operator==(const Property& o) const { return key == o.key && value == o.value; }
  };

  static std::optional<Geometry> geometry_of(std::string_view type);
  double rounded(double value) const;
  void add_properties(const QString& layer, const QString& type_name, const QString& name,
                      const Properties& properties);
  // Room for `n` numbers at the end of the last block (a new block when it
  // has none left).
  double* value_room(std::size_t n);
  bool add_json(Geometry geometry, const Json& coordinates);
  void write_document(JsonTextWriter& out) const;
  void write_geometry(JsonTextWriter& out, const Feature& f) const;

  std::optional<QString> author_;
  int precision_ = 6;
  std::optional<QString> crs_;

  std::deque<Feature> features_;  // a deque: adding one never moves the others
  // The rounded numbers of all features, in blocks that never grow past
  // their room: adding a feature never moves those held.
  std::vector<std::vector<double>> value_blocks_;
  std::vector<std::uint8_t> dims_;
  // Per feature: LineString its position count; Polygon its ring count then
  // each ring's position count; MultiPolygon its polygon count, then per
  // polygon its ring count and each ring's position count.
  std::vector<std::size_t> counts_;
  // Property maps, each kept once for a run of features that share it (a
  // section writes thousands of features with the same layer and type).
  std::vector<std::vector<Property>> property_sets_;
  struct LastProperties {
    QString layer, type_name, name;
    Properties properties;
  };
  std::optional<LastProperties> last_properties_;
  std::vector<Json> raw_;
};

}  // namespace karvel
