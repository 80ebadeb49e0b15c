#pragma once
// The whole plan as one GeoJSON file: survey points, surface boundaries,
// contours, TIN, structural lines, drawing elements, the area and relief
// symbols with their patterns, and the grid crosses, each on its layer.
#include <QString>

namespace karvel {

class PlanModel;

// Reads the model and changes nothing in it; true when the file was
// written. A section that meets a record it cannot read stops there and the
// next section runs. Never throws.
bool export_model_to_geojson(const PlanModel& model, const QString& filepath);

}  // namespace karvel
