#include "contouring/line_cut.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/seeded_hash.h"

namespace karvel {

namespace {

bool boxes_meet(const CutBox& a, const CutBox& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

}  // namespace

bool meeting_stretch(const Polyline& line, const CutBox& box, std::size_t& first, std::size_t& last) {
  bool met = false;
  for (std::size_t k = 0; k + 1 < line.size(); ++k) {
    const Vec2& p = line[k];
    const Vec2& q = line[k + 1];
    const CutBox segment{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
    if (!boxes_meet(segment, box)) continue;
    if (!met) first = k;
    met = true;
    last = k;
  }
  return met;
}

namespace {

bool same_point(const Vec2& a, const Vec2& b) {
  return a.x == b.x && a.y == b.y;
}

// Vertices from..to hold no value that is not finite and no repeat of the
// one before (GEOS would reject or drop those).
bool plain_run(const Polyline& line, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k <= to; ++k) {
    if (!std::isfinite(line[k].x) || !std::isfinite(line[k].y)) return false;
    if (k > from && same_point(line[k], line[k - 1])) return false;
  }
  return true;
}

// Whether two segments may meet: a conservative test (a near miss within the
// rounding of the orientation products counts as meeting).
bool may_meet(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d) {
  if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
      std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
    return false;
  // The sign of the orientation of (p, q, r), 0 when rounding could flip it.
  auto side = [](const Vec2& p, const Vec2& q, const Vec2& r) {
    const double l = (q.x - p.x) * (r.y - p.y), m = (q.y - p.y) * (r.x - p.x);
    const double det = l - m;
    const double margin = 1e-12 * (std::abs(l) + std::abs(m));
    return det > margin ? 1 : (det < -margin ? -1 : 0);
  };
  const int s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
  return s1 * s2 <= 0 && s3 * s4 <= 0;
}

// Whether the line may touch or cross itself anywhere (other than where a
// ring closes): there GEOS would split it, also far from the polygon.
// Segments are binned in a grid of about their mean length, so this is
// linear in the vertices for a line of even steps; a line whose segments
// would fill too many cells counts as touching.
bool may_touch_itself(const Polyline& line) {
  const std::size_t n = line.size();
  if (n < 3) return false;
  const bool ring = same_point(line.front(), line.back());
  double total = 0.0;
  CutBox box{line[0].x, line[0].y, line[0].x, line[0].y};
  for (std::size_t k = 1; k < n; ++k) {
    total += std::abs(line[k].x - line[k - 1].x) + std::abs(line[k].y - line[k - 1].y);
    box = {std::min(box.x0, line[k].x), std::min(box.y0, line[k].y), std::max(box.x1, line[k].x),
           std::max(box.y1, line[k].y)};
  }
  const double cell = std::max(total / static_cast<double>(n - 1), 1e-9);
  const double inv = 1.0 / cell;
  struct Entry {
    std::uint64_t cell;
    std::uint32_t segment;
    bool operator<(const Entry& o) const { return cell != o.cell ? cell < o.cell : segment < o.segment; }
  };
  std::vector<Entry> entries;
  entries.reserve(2 * n);
  const double span_x = (box.x1 - box.x0) * inv, span_y = (box.y1 - box.y0) * inv;
  if (!(span_x < 1e9) || !(span_y < 1e9)) return true;
  const std::uint64_t columns = static_cast<std::uint64_t>(span_x) + 2;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const Vec2& p = line[k];
    const Vec2& q = line[k + 1];
    // A hair wider, so that boxes meeting at a cell border share a cell.
    const auto c0 = static_cast<std::uint64_t>(std::max(0.0, (std::min(p.x, q.x) - box.x0) * inv - 1e-6));
    const auto c1 = static_cast<std::uint64_t>((std::max(p.x, q.x) - box.x0) * inv + 1e-6);
    const auto r0 = static_cast<std::uint64_t>(std::max(0.0, (std::min(p.y, q.y) - box.y0) * inv - 1e-6));
    const auto r1 = static_cast<std::uint64_t>((std::max(p.y, q.y) - box.y0) * inv + 1e-6);
    if ((c1 - c0 + 1) * (r1 - r0 + 1) > 64) return true;
    for (std::uint64_t r = r0; r <= r1; ++r) {
      for (std::uint64_t c = c0; c <= c1; ++c) entries.push_back({r * columns + c, static_cast<std::uint32_t>(k)});
    }
  }
  std::sort(entries.begin(), entries.end());
  for (std::size_t i = 0; i < entries.size();) {
    std::size_t j = i;
    while (j < entries.size() && entries[j].cell == entries[i].cell) ++j;
    for (std::size_t a = i; a < j; ++a) {
      for (std::size_t b = a + 1; b < j; ++b) {
        const std::size_t s = entries[a].segment, t = entries[b].segment;  // s < t
        if (t == s + 1) {
          // Neighbours share a vertex; they overlap only when the line turns back.
          const Vec2& p = line[s];
          const Vec2& q = line[s + 1];
          const Vec2& r = line[t + 1];
          const double cross = (q.x - p.x) * (r.y - q.y) - (q.y - p.y) * (r.x - q.x);
          const double dot = (q.x - p.x) * (r.x - q.x) + (q.y - p.y) * (r.y - q.y);
          const double scale = std::abs(q.x - p.x) + std::abs(q.y - p.y) + std::abs(r.x - q.x) + std::abs(r.y - q.y);
          if (dot < 0 && std::abs(cross) <= 1e-9 * scale * scale) return true;
          continue;
        }
        if (ring && s == 0 && t + 2 == n) continue;  // the ring's closing vertex
        if (may_meet(line[s], line[s + 1], line[t], line[t + 1])) return true;
      }
    }
    i = j;
  }
  return false;
}

}  // namespace

namespace {

std::uint64_t line_key(const Polyline& line) {
  return seeded_hash(line.data(), line.size() * sizeof(Vec2));
}

bool same_line(const Polyline& a, const Polyline& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec2)) == 0);
}

constexpr std::size_t kMostCachedVertices = 1000000;

}  // namespace

const LineCut* LineCutCache::find(const Polyline& line) const {
  const auto it = entries_.find(line_key(line));
  return it != entries_.end() && same_line(it->second.line, line) ? &it->second.cut : nullptr;
}

void LineCutCache::put(const Polyline& line, const LineCut& cut) {
  std::size_t size = line.size();
  for (const Polyline& part : cut.parts) size += part.size();
  if (size > kMostCachedVertices) return;
  if (vertices_ + size > kMostCachedVertices) {
    entries_.clear();
    vertices_ = 0;
  }
  Entry& e = entries_[line_key(line)];
  for (const Polyline& part : e.cut.parts) vertices_ -= part.size();
  vertices_ -= e.line.size();
  e.line = line;
  e.cut = cut;
  vertices_ += size;
}

namespace {

void ring_edges(const GeosScope& g, const GEOSGeometry* ring, double& longest) {
  const Polyline pts = g.coords(ring);
  for (std::size_t k = 1; k < pts.size(); ++k)
    longest = std::max(longest, std::hypot(pts[k].x - pts[k - 1].x, pts[k].y - pts[k - 1].y));
}

void polygon_edges(const GeosScope& g, const GEOSGeometry* geom, double& longest) {
  const int type = GEOSGeomTypeId_r(g.h(), geom);
  if (type == GEOS_POLYGON) {
    if (const GEOSGeometry* shell = GEOSGetExteriorRing_r(g.h(), geom)) ring_edges(g, shell, longest);
    const int holes = GEOSGetNumInteriorRings_r(g.h(), geom);
    for (int k = 0; k < holes; ++k) ring_edges(g, GEOSGetInteriorRingN_r(g.h(), geom, k), longest);
  } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
    const int n = GEOSGetNumGeometries_r(g.h(), geom);
    for (int k = 0; k < n; ++k) polygon_edges(g, GEOSGetGeometryN_r(g.h(), geom, k), longest);
  }
}

}  // namespace

double longest_edge(const GeosScope& g, const GeosScope::Geom& polygon) {
  double longest = 0.0;
  if (polygon) polygon_edges(g, polygon.get(), longest);
  return longest;
}

GeosScope::Geom polygon_near(const GeosScope& g, const GeosScope::Geom& polygon, const CutBox& polygon_box,
                             double reach, const CutBox& box) {
  GeosScope::Geom none{nullptr, {g.h()}};
  if (!(reach > 0.0) || !std::isfinite(reach)) return none;
  // A hair more than the longest edge, so that an edge meeting the box
  // cannot reach the cut.
  const double d = reach * (1.0 + 1e-9) + 1e-6;
  const CutBox r{box.x0 - d, box.y0 - d, box.x1 + d, box.y1 + d};
  if (r.x0 <= polygon_box.x0 && r.y0 <= polygon_box.y0 && r.x1 >= polygon_box.x1 && r.y1 >= polygon_box.y1) return none;
  GEOSGeometry* cut = GEOSClipByRect_r(g.h(), polygon.get(), r.x0, r.y0, r.x1, r.y1);
  if (!cut) return none;
  GeosScope::Geom near = g.own(cut);
  if (g.empty(near) || !g.valid(near)) return none;
  return near;
}

LineCut cut_line_whole(const GeosScope& g, const GeosScope::Geom& polygon, const GeosScope::Prepared& prepared,
                       const Polyline& line) {
  LineCut out;
  const GeosScope::Geom ln = g.line(line);
  out.hit = g.prepared_intersects(prepared, ln);
  const GeosScope::Geom diff = g.difference(ln, polygon);
  bool other = false;
  if (!g.empty(diff)) out.parts = g.line_parts(diff.get(), other);
  out.type = GEOSGeomTypeId_r(g.h(), diff.get());
  return out;
}

// The vertices before and after the stretch lie outside the polygon's box,
// so cutting the whole line gives them back on its first and last part;
// they are put there again. A long line crossing a small polygon then costs
// GEOS the few segments near it. The whole line goes to GEOS when a vertex
// kept aside is one GEOS would drop or reject, when the line may touch
// itself (GEOS splits it there too), or when the stretch's parts do not
// start and end where the stretch does.
LineCut cut_line_outside(const GeosScope& g, const GeosScope::Geom& polygon, const GeosScope::Prepared& prepared,
                         const CutBox& polygon_box, const Polyline& line, std::int8_t& simple, LineCutCache* cache,
                         double reach) {
  const std::size_t n = line.size();
  if (n < 2) return cut_line_whole(g, polygon, prepared, line);
  for (const Vec2& p : line) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return cut_line_whole(g, polygon, prepared, line);
  }
  // GEOS drops a repeated vertex before it looks for touches.
  bool repeats = false;
  for (std::size_t k = 1; k < n && !repeats; ++k) repeats = same_point(line[k], line[k - 1]);
  auto without_repeats = [&] {
    Polyline out;
    out.reserve(n);
    for (const Vec2& p : line) {
      if (out.empty() || !same_point(out.back(), p)) out.push_back(p);
    }
    return out;
  };
  auto touches_itself = [&] {
    if (simple < 0) simple = (repeats ? may_touch_itself(without_repeats()) : may_touch_itself(line)) ? 0 : 1;
    return simple == 0;
  };
  std::size_t first = n, last = 0;
  if (!meeting_stretch(line, polygon_box, first, last)) {
    // No segment comes near: GEOS gives the line back whole, without its
    // repeated vertices (a line that collapses to a point is dropped).
    if (touches_itself()) {
      if (cache) {
        if (const LineCut* known = cache->find(line)) return *known;
      }
      LineCut out = cut_line_whole(g, polygon, prepared, line);
      if (cache) cache->put(line, out);
      return out;
    }
    LineCut out;
    out.type = GEOS_LINESTRING;
    if (!repeats) {
      out.unchanged = true;
      return out;
    }
    Polyline kept = without_repeats();
    if (kept.size() < 2) return cut_line_whole(g, polygon, prepared, line);
    out.parts.push_back(std::move(kept));
    return out;
  }
  const std::size_t end = last + 1;  // the stretch's last vertex
  if (first == 0 && end + 1 == n) return cut_line_whole(g, polygon, prepared, line);
  if (!plain_run(line, 0, first) || !plain_run(line, end, n - 1) || touches_itself())
    return cut_line_whole(g, polygon, prepared, line);
  const Polyline stretch(line.begin() + static_cast<std::ptrdiff_t>(first),
                         line.begin() + static_cast<std::ptrdiff_t>(end) + 1);
  CutBox stretch_box{stretch[0].x, stretch[0].y, stretch[0].x, stretch[0].y};
  for (const Vec2& p : stretch)
    stretch_box = {std::min(stretch_box.x0, p.x), std::min(stretch_box.y0, p.y), std::max(stretch_box.x1, p.x),
                   std::max(stretch_box.y1, p.y)};
  const GeosScope::Geom near = polygon_near(g, polygon, polygon_box, reach, stretch_box);
  LineCut out = cut_line_whole(g, near ? near : polygon, prepared, stretch);
  if (out.parts.empty() || (first > 0 && !same_point(out.parts.front().front(), line[first])) ||
      (end + 1 < n && !same_point(out.parts.back().back(), line[end])))
    return cut_line_whole(g, polygon, prepared, line);
  if (first > 0) {
    Polyline& head = out.parts.front();
    head.insert(head.begin(), line.begin(), line.begin() + static_cast<std::ptrdiff_t>(first));
  }
  if (end + 1 < n) {
    Polyline& tail = out.parts.back();
    tail.insert(tail.end(), line.begin() + static_cast<std::ptrdiff_t>(end) + 1, line.end());
  }
  return out;
}

}  // namespace karvel
