#include "project_io/dxf_points.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/errors.h"
#include "core/large_buffer.h"
#include "core/point_numbers.h"

namespace karvel {

namespace {

// DXF group codes of the first to fourth corner of a face or solid.
constexpr int kCornerCodes[4] = {10, 11, 12, 13};
constexpr int kLocationCode = 10;
constexpr int kLineEndCode = 11;
constexpr int kElevationCode = 38;

enum class VertexKind {
  plain,  // taken only at a height other than 0
  solid,  // 3D faces and meshes: taken at any height
};

struct Candidate {
  DxfPoint point;
  VertexKind kind;
};

void add_corners(const DxfEntity& e, VertexKind kind, std::vector<Candidate>& out) {
  for (int code : kCornerCodes)
    if (auto p = e.point(code)) out.push_back({*p, kind});
}

void add_all(const std::vector<DxfPoint>& points, VertexKind kind, std::vector<Candidate>& out) {
  for (const DxfPoint& p : points) out.push_back({p, kind});
}

// The vertices an entity offers, in its own order.
std::vector<Candidate> candidates_of(const DxfEntity& e) {
  std::vector<Candidate> out;
  const std::string_view t = e.type;
  if (t == "POINT" || t == "CIRCLE" || t == "ARC" || t == "ELLIPSE") {
    if (auto p = e.point(kLocationCode)) out.push_back({*p, VertexKind::plain});
  } else if (t == "LINE") {
    for (int code : {kLocationCode, kLineEndCode})
      if (auto p = e.point(code)) out.push_back({*p, VertexKind::plain});
  } else if (t == "LWPOLYLINE") {
    const double elevation = e.number(kElevationCode, 0.0);
    for (DxfPoint p : e.points(kLocationCode)) {
      p.z = elevation;
      out.push_back({p, VertexKind::plain});
    }
  } else if (t == "POLYLINE") {
    for (const DxfEntity& vertex : e.children)
      if (auto p = vertex.point(kLocationCode)) out.push_back({*p, VertexKind::plain});
  } else if (t == "3DFACE") {
    add_corners(e, VertexKind::solid, out);
  } else if (t == "MESH") {
    add_all(e.points(kLocationCode), VertexKind::solid, out);
  } else if (t == "SPLINE") {
    add_all(e.points(kLocationCode), VertexKind::plain, out);
  } else if (t == "SOLID") {
    add_corners(e, VertexKind::plain, out);
  }
  return out;
}

bool accepted(const Candidate& c) {
  if (!c.point.z) return false;
  // "nan" and "inf" read as numbers, but no point can stand there.
  if (!std::isfinite(c.point.x) || !std::isfinite(c.point.y) || !std::isfinite(*c.point.z)) return false;
  return c.kind == VertexKind::solid || *c.point.z != 0.0;
}

// Appends the points a model-space entity gives.
void add_points_of(const DxfEntity& e, std::vector<Point>& points) {
  for (const Candidate& c : candidates_of(e)) {
    if (!accepted(c)) continue;
    // The list doubles as the standard one does, each new room advised for
    // huge pages: a drawing of millions of points moves through hundreds of
    // megabytes of fresh memory.
    if (points.size() == points.capacity()) large_reserve(points, std::max<std::size_t>(64, 2 * points.capacity()));
    points.emplace_back(QString::number(points.size() + 1), c.point.y, c.point.x, *c.point.z);
  }
}

}  // namespace

std::vector<Point> points_from_dxf(const DxfDrawing& drawing) {
  std::vector<Point> points;
  for (const DxfEntity* e : drawing.model_space()) add_points_of(*e, points);
  return points;
}

std::vector<Point> parse_points_from_dxf(const QString& path) {
  try {
    // Entity by entity: the group pairs of a large drawing are never all held.
    const FileText file(path);
    std::vector<Point> points;
    for_each_dxf_entity(file.text(), [&points](const DxfEntity& e) {
      if (!e.in_paper_space()) add_points_of(e, points);
    });
    return points;
  } catch (const std::exception& e) {
    std::printf("Error parsing DXF file: %s\n", e.what());
    std::fflush(stdout);
    return {};
  }
}

}  // namespace karvel
