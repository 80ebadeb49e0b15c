#pragma once
// The plan's records, shared by every subsystem. Planar geometry uses
// x = east, y = north; every stored pair is (east, north) in metres.
#include <QString>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/point.h"

namespace karvel {

struct Vec2 {
  double x = 0.0;  // east
  double y = 0.0;  // north
  bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Vec2& o) const { return !(*this == o); }
};

using Polyline = std::vector<Vec2>;

// An arc: centre (east, north) and radius in metres, angles in degrees from
// east, counter-clockwise positive. The start lies in [0, 360); the end is the
// start plus the signed sweep, not reduced.
struct ArcGeometry {
  double cx = 0.0;
  double cy = 0.0;
  double radius = 0.0;
  double start_angle = 0.0;
  double end_angle = 0.0;
};

// One TIN triangle: three shared survey points, in their order.
struct TinTriangle {
  std::array<Point*, 3> v{};
  TinTriangle() = default;
  TinTriangle(Point* a, Point* b, Point* c) : v{a, b, c} {}
  Point* a() const { return v[0]; }
  Point* b() const { return v[1]; }
  Point* c() const { return v[2]; }
};

// The sorted pair of the names of a locked edge's two points.
using LockedEdge = std::pair<QString, QString>;
inline LockedEdge make_locked_edge(const QString& a, const QString& b) {
  return a <= b ? LockedEdge{a, b} : LockedEdge{b, a};
}

struct ElevationContour {
  double elevation = 0.0;
  std::vector<Polyline> polylines;  // closed when first and last pair coincide
  bool thick = false;               // index contour
};

// A break line: the picked points and the points generated along its
// segments (which also belong to `points`). A cliff symbol adds a record of
// type "cliff" carrying its two edges instead.
struct StructuralLine {
  std::vector<Point*> base;
  std::vector<Point*> generated;
  QString type;  // empty, or "cliff"
  std::vector<Point*> upper;
  std::vector<Point*> lower;
};

// A surface boundary: a ring of at least three points, first not repeated.
using SurfaceBoundary = std::vector<Point*>;

// The main window's mirror of a boundary: its points' names and when it was made.
struct SurfaceContourRecord {
  std::vector<QString> point_names;
  QString created;
};

struct TalusCircle {
  double x = 0.0;  // east
  double y = 0.0;  // north
  double radius = 0.0;
};

struct AreaSymbol {
  std::vector<Point*> contour;       // the picked outline, at least three points
  std::vector<TalusCircle> circles;  // talus areas only
};

struct HachureStroke {
  double e1 = 0.0, n1 = 0.0, e2 = 0.0, n2 = 0.0;
};

struct FortifiedCircle {
  double e = 0.0, n = 0.0, r = 0.0;
};

struct ReliefSymbol {
  std::vector<Point*> upper;
  std::vector<Point*> lower;
  std::vector<HachureStroke> strokes;
  std::vector<FortifiedCircle> circles;  // fortified slopes only
};

using GridNode = Vec2;

// A triangle as three (east, north, height) triples: how a TIN change
// describes its old and new triangles to the contour patch.
using TriangleCoords = std::array<std::array<double, 3>, 3>;

// Whether every coordinate of every corner is a finite number.
inline bool finite_corners(const TriangleCoords& t) {
  for (const auto& v : t)
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return false;
  return true;
}

}  // namespace karvel
