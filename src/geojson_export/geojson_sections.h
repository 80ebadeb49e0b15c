#pragma once
// The sections of export_model_to_geojson, each appending its features to
// the writer in the model's order. Internal to this folder.
#include <QString>
#include <cstddef>

#include "core/plan_model.h"
#include "geojson_export/geojson_exporter.h"

namespace karvel::geojson_internal {

// Features of one section, with the shapes every section writes.
class FeatureSink {
 public:
  explicit FeatureSink(GeoJSONExporter& writer) : writer_(writer) {}

  GeoCoordinates& coords() { return c_; }
  // Writes the held coordinates as `geometry` and empties them.
  void emit(const char* geometry, const QString& layer, const QString& type = {},
            const GeoJSONExporter::Properties& properties = {});

  void point(double x, double y, double z, const QString& layer, const QString& type = {},
             const GeoJSONExporter::Properties& properties = {});
  void segment(double x1, double y1, double x2, double y2, const QString& layer, const QString& type,
               const GeoJSONExporter::Properties& properties = {});
  // A ring of `n` positions around (x, y) at radius r, closed by the first
  // again, at height 0.0.
  void circle(double x, double y, double r, int n, const QString& layer, const QString& type,
              const GeoJSONExporter::Properties& properties = {});

 private:
  GeoJSONExporter& writer_;
  GeoCoordinates c_;
};

void export_points(const PlanModel& model, FeatureSink& out);
void export_boundaries(const PlanModel& model, FeatureSink& out);
void export_elevation_contours(const PlanModel& model, FeatureSink& out);
void export_tin(const PlanModel& model, FeatureSink& out);
void export_structural_lines(const PlanModel& model, FeatureSink& out);
void export_draw_elements(const PlanModel& model, FeatureSink& out);
void export_vegetation(const PlanModel& model, FeatureSink& out, double k);
void export_ground_signs(const PlanModel& model, FeatureSink& out, double k);
void export_grid(const PlanModel& model, FeatureSink& out, double k);

}  // namespace karvel::geojson_internal
