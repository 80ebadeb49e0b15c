/*
 * Walks the plan model section by section and turns its survey points, boundaries, contours, TIN
 * triangles, structural lines, drawing elements and grid crosses into features of one
 * GeoJSONExporter. FeatureSink is the path every feature takes: a section fills its
 * GeoCoordinates, then emit hands them with layer, type and properties to add_feature and empties
 * them for the next feature. export_model_to_geojson runs the sections in a fixed order, each in
 * its own try block, and writes the file only after all have run. A null point pointer throws out
 * of its section, so that section stops while the rest still run.
 */
#include "geojson_export/model_geojson.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "cad_tools/element_records.h"
#include "geojson_export/geojson_sections.h"

namespace karvel {

namespace geojson_internal {

namespace {

constexpr double kPi = 3.14159265358979323846;

const QString kAnnotations = QStringLiteral("Annotations");

// Turns a null point into an exception so that the guard around the section ends only that
// section.
const Point& point_of(const Point* p) {
  if (!p) throw std::runtime_error("a point of the model is missing");
  return *p;
}

}  // namespace

void FeatureSink::emit(const char* geometry, const QString& layer, const QString& type,
                       const GeoJSONExporter::Properties& properties) {
  writer_.add_feature(geometry, c_, layer, type, {}, properties);
  // Cleared even when add_feature rejects the feature (for example a non-finite coordinate); that
  // feature is then simply absent from the file.
  c_.clear();
}

void FeatureSink::point(double x, double y, double z, const QString& layer, const QString& type,
                        const GeoJSONExporter::Properties& properties) {
  // Only point keeps a height; segment and circle always put 0.0.
  c_.add(x, y, z);
  emit("Point", layer, type, properties);
}

void FeatureSink::segment(double x1, double y1, double x2, double y2, const QString& layer, const QString& type,
                          const GeoJSONExporter::Properties& properties) {
  c_.add(x1, y1, 0.0);
  c_.add(x2, y2, 0.0);
  emit("LineString", layer, type, properties);
}

void FeatureSink::circle(double x, double y, double r, int n, const QString& layer, const QString& type,
                         const GeoJSONExporter::Properties& properties) {
  for (int j = 0; j < n; ++j) {
    // With n = 32, j = 8 gives a = pi/2, the position (x, y + r); the ring holds n + 1 positions.
    const double a = 2.0 * kPi * j / n;
    c_.add(x + r * std::cos(a), y + r * std::sin(a), 0.0);
  }
  // Equal to the j = 0 position in every bit, since x + r * 1.0 is x + r and y + r * 0.0 is y, so
  // the ring closes exactly.
  c_.add(x + r, y, 0.0);  // the first again (cos 0 = 1, sin 0 = 0)
  emit("Polygon", layer, type, properties);
}

void export_points(const PlanModel& model, FeatureSink& out) {
  const QString layer = QStringLiteral("Points");
  for (const Point* p : model.points) {
    const Point& pt = point_of(p);
    out.coords().add(pt.east, pt.north, pt.height);
    GeoJSONExporter::Properties props;
    // An empty name or annotation leaves its key out rather than writing an empty string.
    if (!pt.name.isEmpty()) props.emplace_back("name", Json(pt.name.toStdString()));
    if (!pt.annotation.isEmpty()) props.emplace_back("description", Json(pt.annotation.toStdString()));
    out.emit("Point", layer, {}, props);
  }
}

void export_boundaries(const PlanModel& model, FeatureSink& out) {
  const QString layer = QStringLiteral("Boundary");
  for (const SurfaceBoundary& ring : model.completed_contours) {
    // A LineString needs two positions, so shorter rings are skipped; a null point inside a ring
    // throws, and the guard clears the half-filled coordinates.
    if (ring.size() < 2) continue;
    for (const Point* p : ring) out.coords().add(point_of(p).east, point_of(p).north, point_of(p).height);
    out.emit("LineString", layer);
  }
}

void export_elevation_contours(const PlanModel& model, FeatureSink& out) {
  const QString contour = QStringLiteral("Contour");
  const QString index = QStringLiteral("Index");
  for (const ElevationContour& c : model.elevation_contours)
    for (const Polyline& line : c.polylines) {
      if (line.size() < 2) continue;
      // Every vertex of the polyline takes the contour's elevation as its height.
      for (const Vec2& v : line) out.coords().add(v.x, v.y, c.elevation);
      out.emit("LineString", c.thick ? index : contour);
    }
}

void export_tin(const PlanModel& model, FeatureSink& out) {
  const QString layer = QStringLiteral("TIN_surface");
  // All triangles share this one property list, so the exporter can keep it once for the whole
  // run.
  const GeoJSONExporter::Properties color = {{"color", Json("#808080")}};
  for (const TinTriangle& t : model.tin_triangles) {
    // A triangle with a missing corner is skipped, not thrown, so the rest of the TIN is still
    // written.
    if (!t.a() || !t.b() || !t.c()) continue;
    for (const Point* p : {t.a(), t.b(), t.c(), t.a()}) out.coords().add(p->east, p->north, p->height);
    out.emit("Polygon", layer, {}, color);
  }
}

// Null points in a base line are skipped here, unlike in other sections; n counts only those
// written.
void export_structural_lines(const PlanModel& model, FeatureSink& out) {
  const QString layer = QStringLiteral("Structural");
  for (const StructuralLine& line : model.structural_lines) {
    if (line.base.size() < 2) continue;
    std::size_t n = 0;
    for (const Point* p : line.base)
      if (p) {
        out.coords().add(p->east, p->north, p->height);
        ++n;
      }
    // With fewer than two present points the gathered coordinates are dropped, so they cannot
    // become the start of the next line.
    if (n >= 2)
      out.emit("LineString", layer);
    else
      out.coords().clear();
  }
}

void export_draw_elements(const PlanModel& model, FeatureSink& out) {
  // The record list is held through this shared pointer for the whole loop.
  const std::shared_ptr<const ElementRecordList> list = shared_element_records(model);
  for (const ElementRecord& r : list->records) {
    if (!r.drawn) continue;
    // A coordinate that is no number ends the section, as any unreadable
    // record of a section does; what it wrote before stays.
    if (r.failure == ReadFailure::not_a_number) return;
    // An element with no layer of its own goes to layer "Draw".
    const QString own_layer = r.element->layer.isEmpty() ? QStringLiteral("Draw") : r.element->layer;
    GeoJSONExporter::Properties props = {{"element_type", Json(element_kind_name(r.kind))}};
    // Writes the record's chain as one LineString only when it has at least min_points points;
    // otherwise the record gives nothing.
    auto chain = [&](const QString& layer, std::size_t min_points) {
      if (r.chain.size() < min_points) return;
      for (const Vec2& v : r.chain) out.coords().add(v.x, v.y, 0.0);
      out.emit("LineString", layer, {}, props);
    };
    switch (r.kind) {
      case ElementKind::line:
      case ElementKind::polyline:
      case ElementKind::arc:
        chain(own_layer, 2);
        break;
      case ElementKind::stationing_mark:
      case ElementKind::coord_leader:
        chain(kAnnotations, 2);
        break;
      case ElementKind::circle:
        // Needs an anchor and a positive radius; 32 steps give a closed ring of 33 positions.
        if (r.anchored && r.radius > 0.0) out.circle(r.anchor.x, r.anchor.y, r.radius, 32, own_layer, {}, props);
        break;
      case ElementKind::text:
      case ElementKind::stationing_text:
        // Texts without an anchor are skipped; ordinary text keeps its own layer, stationing text
        // goes to Annotations.
        if (!r.anchored) break;
        props.emplace_back("text", Json(r.text.toStdString()));
        props.emplace_back("rotation", Json(r.rotation));
        out.point(r.anchor.x, r.anchor.y, 0.0, r.kind == ElementKind::text ? own_layer : kAnnotations, {}, props);
        break;
      case ElementKind::floor_height_mark:
      case ElementKind::slope_height_mark:
      case ElementKind::water_edge_mark:
        if (r.anchored) out.point(r.anchor.x, r.anchor.y, 0.0, kAnnotations, {}, props);
        break;
      case ElementKind::unknown:
        break;
    }
  }
}

void export_grid(const PlanModel& model, FeatureSink& out, double k) {
  if (!model.grid_nodes) return;
  const QString layer = QStringLiteral("Grid");
  const GeoJSONExporter::Properties symbol = {{"symbol", Json("grid_cross")}};
  // Half arm length; with k = 1 a node at (100, 200) gives segments (97, 200) to (103, 200) and
  // (100, 197) to (100, 203).
  const double h = 3.0 * k;
  for (const GridNode& n : *model.grid_nodes) {
    // Each cross is two separate LineStrings sharing the one symbol property list.
    out.segment(n.x - h, n.y, n.x + h, n.y, layer, {}, symbol);
    out.segment(n.x, n.y - h, n.x, n.y + h, layer, {}, symbol);
  }
}

}  // namespace geojson_internal

bool export_model_to_geojson(const PlanModel& model, const QString& filepath) {
  using namespace geojson_internal;
  try {
    // The default crs string is only a label; positions stay plan coordinates.
    GeoJSONExporter writer(QStringLiteral("Karvel"));
    FeatureSink out(writer);
    // Computed once and passed to every section that sizes symbols.
    const double k = model.scale_factor();
    // Each section under its own guard: one that fails keeps what it
    // wrote, and the next runs.
    auto guarded = [&](auto&& section) {
      try {
        // Only std::exception is caught here; any other exception ends the whole export through
        // the outer catch.
        section();
      } catch (const std::exception&) {
      }
      // Drops coordinates a section left behind when it threw midway, so they cannot leak into the
      // next section's first feature.
      out.coords().clear();
    };
    // The order of these calls is the order of the features in the file.
    guarded([&] { export_points(model, out); });
    guarded([&] { export_boundaries(model, out); });
    guarded([&] { export_elevation_contours(model, out); });
    guarded([&] { export_tin(model, out); });
    guarded([&] { export_structural_lines(model, out); });
    guarded([&] { export_draw_elements(model, out); });
    guarded([&] { export_vegetation(model, out, k); });
    guarded([&] { export_ground_signs(model, out, k); });
    guarded([&] { export_grid(model, out, k); });
    // Sections that stopped early do not make this false; only the file write decides.
    return writer.export_to(filepath);
  } catch (...) {
    return false;
  }
}

}  // namespace karvel
