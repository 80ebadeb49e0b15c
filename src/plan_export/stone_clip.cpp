/*
 * Cuts the stone pattern's tile triangles to one area's outline, trying GEOS first, then Clipper,
 * then the half-plane clipper. StoneClipper builds the GEOS shape once per outline in its
 * constructor. pieces asks geos_pieces first and moves on only when GEOS gives no answer: no shape
 * was built, a call returned its error code, or something threw. It then calls clipper_clip, and
 * fallback_clip_polygon when Clipper returns nothing. Every route yields pieces of at least three
 * vertices, rounded to six decimals and not closed.
 */
#include "plan_export/stone_clip.h"

#include <cmath>

#include "geometry/geos_scope.h"

#ifdef KARVEL_HAVE_CLIPPER
#include <polyclipping/clipper.hpp>
#endif

namespace karvel {

namespace {

// Used by merged for each coordinate: vertices 5e-10 apart in x and y collapse into one, but a gap
// of 2e-9 in either coordinate keeps both.
constexpr double kMergeTolerance = 1e-9;
// Clipper works on integers, so 1.2345678 becomes 1234568; its results lie on the same
// one-millionth grid that round6 snaps to.
constexpr double kClipperScale = 1e6;

// Snaps to six decimals: 2.0000004 gives 2.0 and 2.0000006 gives 2.000001.
double round6(double v) {
  return std::round(v * 1e6) / 1e6;
}

Polyline rounded(Polyline piece) {
  for (Vec2& v : piece) v = {round6(v.x), round6(v.y)};
  return piece;
}

// Consecutive vertices closer than the tolerance in both coordinates become one.
Polyline merged(const Polyline& ring) {
  Polyline out;
  out.reserve(ring.size());
  for (const Vec2& v : ring) {
    // Compares with the last kept vertex, not the last input, so a run of close vertices collapses
    // to its first; the first and last vertices are never compared with each other.
    if (!out.empty() && std::abs(v.x - out.back().x) < kMergeTolerance &&
        std::abs(v.y - out.back().y) < kMergeTolerance)
      continue;
    out.push_back(v);
  }
  return out;
}

}  // namespace

bool clipper_built_in() {
#ifdef KARVEL_HAVE_CLIPPER
  return true;
#else
  return false;
#endif
}

Polyline fallback_clip_polygon(const Polyline& subject, const Polyline& boundary) {
  if (subject.empty() || boundary.empty()) return {};
  const std::size_t n = boundary.size();
  // Shoelace sum, twice the signed area, positive for a counter-clockwise boundary: the square
  // (0,0),(1,0),(1,1),(0,1) gives 2.
  double twice_area = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2& a = boundary[i];
    const Vec2& b = boundary[(i + 1) % n];
    twice_area += a.x * b.y - b.x * a.y;
  }
  // A zero sum counts as clockwise.
  const bool ccw = twice_area > 0.0;
  Polyline output = subject, input;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 a = boundary[i];
    const Vec2 b = boundary[(i + 1) % n];
    auto inside = [&](const Vec2& p) {
      // Cross product of edge a-b with a-p, positive left of the edge: for edge (0,0)-(1,0) and
      // p=(0.5,0.5) it is 0.5. Points on the edge count as inside for either orientation.
      const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
      return ccw ? cross >= 0.0 : cross <= 0.0;
    };
    // Where the line s-e meets the edge's line; e itself when they are parallel.
    auto crossing = [&](const Vec2& s, const Vec2& e) {
      const double den = (s.x - e.x) * (a.y - b.y) - (s.y - e.y) * (a.x - b.x);
      if (std::abs(den) < 1e-12) return e;
      const double t = ((s.x - a.x) * (a.y - b.y) - (s.y - a.y) * (a.x - b.x)) / den;
      return Vec2{s.x + t * (e.x - s.x), s.y + t * (e.y - s.y)};
    };
    // Each boundary edge clips the previous edge's result; swapping reuses both buffers.
    input.swap(output);
    output.clear();
    // Starting from the last vertex treats the subject as closed, so its wrap-around edge is
    // clipped too.
    Vec2 s = input.back();
    for (const Vec2& e : input) {
      // Entering adds the crossing and then e, staying inside adds e, leaving adds only the
      // crossing, and staying outside adds nothing.
      if (inside(e)) {
        if (!inside(s)) output.push_back(crossing(s, e));
        output.push_back(e);
      } else if (inside(s)) {
        output.push_back(crossing(s, e));
      }
      s = e;
    }
    // Once nothing is left, later edges cannot bring anything back.
    if (output.empty()) return {};
  }
  return merged(output);
}

std::vector<Polyline> clipper_clip(const std::array<Vec2, 3>& triangle, const Polyline& ring) {
#ifdef KARVEL_HAVE_CLIPPER
  using namespace ClipperLib;
  // Clipper's own limit on coordinates.
  constexpr double kRange = 4.0e18;
  bool fits = true;
  // Stops at the first vertex out of Clipper's range and clears fits; a NaN coordinate fails the
  // test too.
  auto path_of = [&](const Vec2* v, std::size_t count) {
    Path path;
    path.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const double x = std::round(v[i].x * kClipperScale), y = std::round(v[i].y * kClipperScale);
      if (!(std::abs(x) < kRange) || !(std::abs(y) < kRange)) {
        fits = false;
        return path;
      }
      path.push_back(IntPoint(static_cast<cInt>(x), static_cast<cInt>(y)));
    }
    return path;
  };
  const Path subject = path_of(triangle.data(), triangle.size());
  const Path clip = path_of(ring.data(), ring.size());
  // One flag covers both paths, so either one out of range gives an empty result.
  if (!fits) return {};
  std::vector<Polyline> out;
  try {
    Clipper c;
    c.AddPath(subject, ptSubject, true);
    c.AddPath(clip, ptClip, true);
    PolyTree tree;
    if (!c.Execute(ctIntersection, tree, pftEvenOdd, pftEvenOdd)) return {};
    // Depth first: a contour, then what lies inside it.
    std::vector<const PolyNode*> stack;
    // Pushing in reverse makes the first child pop first, so pieces come out in the tree's order.
    for (auto it = tree.Childs.rbegin(); it != tree.Childs.rend(); ++it) stack.push_back(*it);
    while (!stack.empty()) {
      const PolyNode* node = stack.back();
      stack.pop_back();
      if (node->Contour.size() >= 3) {
        Polyline piece;
        piece.reserve(node->Contour.size());
        for (const IntPoint& p : node->Contour)
          piece.push_back({static_cast<double>(p.X) / kClipperScale, static_cast<double>(p.Y) / kClipperScale});
        out.push_back(std::move(piece));
      }
      for (auto it = node->Childs.rbegin(); it != node->Childs.rend(); ++it) stack.push_back(*it);
    }
  } catch (const std::exception&) {
    // An empty result lets pieces try the fallback clipper.
    return {};
  }
  return out;
#else
  (void)triangle;
  (void)ring;
  return {};
#endif
}

// The outline as GEOS holds it for one area: the polygon (repaired when not
// valid) and its prepared form.
struct StoneClipper::GeosShape {
  GeosScope scope;
  GEOSGeometry* shape = nullptr;
  const GEOSPreparedGeometry* prepared = nullptr;
};

// Each failing step returns with geos_ still empty, so geos_pieces then answers false for every
// triangle.
StoneClipper::StoneClipper(const Polyline& outline, StoneClipChoice choice)
    : outline_(outline), clipper_(choice.clipper && clipper_built_in()) {
  if (!choice.geos) return;
  auto g = std::make_unique<GeosShape>();
  GEOSContextHandle_t h = g->scope.h();
  if (!h) return;
  GEOSGeometry* polygon = g->scope.kept_polygon(outline);
  if (!polygon) return;
  // GEOS predicates return 2 on an error, 1 for true and 0 for false.
  const char valid = GEOSisValid_r(h, polygon);
  if (valid == 2) return;
  // A zero-width buffer rebuilds an invalid outline, such as a self-crossing one, into a valid
  // polygon.
  if (valid == 0) polygon = g->scope.keep(GEOSBuffer_r(h, polygon, 0.0, 8));
  if (!polygon) return;
  g->prepared = g->scope.keep(GEOSPrepare_r(h, polygon));
  if (!g->prepared) return;
  // The shape is set and moved in only after every step has succeeded.
  g->shape = polygon;
  geos_ = std::move(g);
}

StoneClipper::~StoneClipper() = default;

bool StoneClipper::geos_pieces(const std::array<Vec2, 3>& triangle, std::vector<Polyline>& out) const {
  if (!geos_) return false;
  const GeosScope& scope = geos_->scope;
  GEOSContextHandle_t h = scope.h();
  try {
    const TriangleCoords coords = {{{triangle[0].x, triangle[0].y, 0.0},
                                    {triangle[1].x, triangle[1].y, 0.0},
                                    {triangle[2].x, triangle[2].y, 0.0}}};
    const GeosScope::Geom t = scope.triangle(coords);
    const char within = GEOSPreparedContains_r(h, geos_->prepared, t.get());
    if (within == 2) return false;
    if (within == 1) {
      out.push_back(rounded({triangle[0], triangle[1], triangle[2]}));
      return true;
    }
    const char touches = GEOSPreparedIntersects_r(h, geos_->prepared, t.get());
    if (touches == 2) return false;
    // Wholly outside counts as an answer with no pieces, so the other clippers are not tried.
    if (touches == 0) return true;
    const GeosScope::Geom cut = scope.own(GEOSIntersection_r(h, geos_->shape, t.get()));
    std::vector<Polyline> found;
    auto add_polygon = [&](const GEOSGeometry* polygon) {
      const GEOSGeometry* ring = GEOSGetExteriorRing_r(h, polygon);
      if (!ring) throw std::runtime_error("GEOS ring failed");
      Polyline piece = scope.coords(ring);
      // GEOS rings repeat their first vertex at the end.
      if (!piece.empty()) piece.pop_back();  // the closing vertex
      if (piece.size() >= 3) found.push_back(rounded(std::move(piece)));
    };
    const int type = GEOSGeomTypeId_r(h, cut.get());
    const char empty = GEOSisEmpty_r(h, cut.get());
    if (empty == 2) return false;
    if (empty == 1) return true;
    // Any other type, such as a line where the triangle only touches the outline, adds nothing and
    // still counts as an answer.
    if (type == GEOS_POLYGON) {
      add_polygon(cut.get());
    } else if (type == GEOS_MULTIPOLYGON) {
      const int parts = GEOSGetNumGeometries_r(h, cut.get());
      for (int i = 0; i < parts; ++i) add_polygon(GEOSGetGeometryN_r(h, cut.get(), i));
    }
    // Pieces reach out only after every part has been read, so a throw above leaves out untouched
    // for the fallbacks.
    for (Polyline& p : found) out.push_back(std::move(p));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<Polyline> StoneClipper::pieces(const std::array<Vec2, 3>& triangle) const {
  std::vector<Polyline> out;
  if (geos_pieces(triangle, out)) return out;
  std::vector<Polyline> candidates;
  if (clipper_) candidates = clipper_clip(triangle, outline_);
  // The fallback also runs when Clipper answered with no pieces.
  if (candidates.empty()) {
    Polyline cut = fallback_clip_polygon({triangle[0], triangle[1], triangle[2]}, outline_);
    if (!cut.empty()) candidates.push_back(std::move(cut));
  }
  for (const Polyline& c : candidates) {
    if (c.size() < 3) continue;
    // Only Clipper's and the fallback's pieces are merged; GEOS pieces are only rounded.
    Polyline piece = merged(c);
    if (piece.size() >= 3) out.push_back(rounded(std::move(piece)));
  }
  return out;
}

}  // namespace karvel
