#pragma once
// What the plan DXF's area and relief sections share: outlines read from
// their points, closed copies, the symbol looks. Not for other callers.
#include <cmath>
#include <vector>

#include "core/errors.h"
#include "core/records.h"
#include "plan_export/dxf_writer.h"

namespace karvel::plan_dxf_internal {

// Masks of the landslides and relief symbols: near-white, ACI 9 in R2000.
constexpr DxfRgb kNearWhite{254, 254, 254};
constexpr DxfRgb kGroundBrown{120, 72, 0};
constexpr DxfRgb kTalusBrown{139, 69, 19};
constexpr double kOutlineDashScale = 0.05;
constexpr double kPatternLineweightMm = 0.10;
constexpr int kMaskHatchStyle = 2;
constexpr int kDiscSides = 32;

// (east, north) of the points; a missing point ends the export.
inline Polyline plan_points(const std::vector<Point*>& points) {
  Polyline out;
  out.reserve(points.size() + 1);
  for (const Point* p : points) {
    if (!p) throw ValueError(QStringLiteral("a point of a symbol is missing"));
    out.push_back({p->east, p->north});
  }
  return out;
}

// The outline with its first point repeated at the end when the last differs.
inline Polyline closed_copy(Polyline ring) {
  if (!ring.empty() && ring.back() != ring.front()) ring.push_back(ring.front());
  return ring;
}

// A closed n-gon of the circle, first vertex due east, not repeated.
inline Polyline disc_polygon(double cx, double cy, double r) {
  Polyline ring;
  ring.reserve(kDiscSides);
  for (int j = 0; j < kDiscSides; ++j) {
    const double a = 2.0 * M_PI * j / kDiscSides;
    ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return ring;
}

inline DxfLook symbol_look(const char* layer, int aci, double lineweight_mm = -1.0, const char* linetype = "",
                           double linetype_scale = 1.0) {
  DxfLook l;
  l.layer = layer;
  l.aci = aci;
  if (lineweight_mm >= 0.0) l.lineweight = dxf_lineweight(lineweight_mm);
  l.linetype = linetype;
  l.linetype_scale = linetype_scale;
  return l;
}

// The near-white mask of a landslide or relief symbol.
inline DxfLook mask_look(const DxfWriter& dxf) {
  DxfLook l;
  l.layer = "Relief";
  if (dxf.version() == DxfVersion::r2000) {
    l.aci = 9;
  } else {
    l.aci = 7;
    l.true_color = kNearWhite;
  }
  return l;
}

}  // namespace karvel::plan_dxf_internal
