#pragma once
// A polyline cut by a polygon: the parts of the line outside it, as GEOS's
// difference gives them, with GEOS handed only the stretch of the line near
// the polygon.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/records.h"
#include "geometry/geos_scope.h"

namespace karvel {

struct LineCut {
  bool hit = false;  // the line meets the polygon
  int type = -1;     // GEOS type of the difference
  std::vector<Polyline> parts;
  // The difference is the line itself, unchanged (`parts` is then left
  // empty and `type` is a LineString).
  bool unchanged = false;
};

// An axis-aligned box: min east, min north, max east, max north.
struct CutBox {
  double x0, y0, x1, y1;
};

// The first and the last segment of `line` whose box meets `box` (segment
// k joins vertices k and k + 1, borders count); false when none does. Only
// that stretch of a line can meet a polygon lying in `box`.
bool meeting_stretch(const Polyline& line, const CutBox& box, std::size_t& first, std::size_t& last);

// The cuts of lines that touch themselves and come nowhere near the
// polygon: GEOS splits them where they touch, which depends on the line
// alone, so a line met again (the same long line near edit after edit) is
// not noded again. Bounded: it forgets everything when it would hold more
// than a million vertices.
class LineCutCache {
 public:
  const LineCut* find(const Polyline& line) const;
  void put(const Polyline& line, const LineCut& cut);

 private:
  struct Entry {
    Polyline line;
    LineCut cut;
  };
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::size_t vertices_ = 0;
};

// The longest edge of the polygon's rings (0 for none).
double longest_edge(const GeosScope& g, const GeosScope::Geom& polygon);

// The polygon cut down to `box` grown by `reach` (at least its longest
// edge): every edge of the polygon that meets the box lies whole in the
// cut-down polygon, so a line inside the box meets it exactly where it
// meets the whole polygon, and GEOS's overlay of the two costs what lies
// near the line, not the whole outline. Null when the whole polygon should
// be used (the box reaches past it, or the cut-down polygon comes out empty
// or not valid).
GeosScope::Geom polygon_near(const GeosScope& g, const GeosScope::Geom& polygon, const CutBox& polygon_box,
                             double reach, const CutBox& box);

// The difference of the whole line and the polygon (`prepared` is it prepared).
LineCut cut_line_whole(const GeosScope& g, const GeosScope::Geom& polygon, const GeosScope::Prepared& prepared,
                       const Polyline& line);

// The same result, with GEOS cutting only the stretch from the first to the
// last segment whose box meets `polygon_box` (the polygon's bounding box).
// `simple` keeps whether the line may touch itself (-1: not known yet, found
// and stored here; 0: it may; 1: it does not), so an unchanged line is
// looked at once. `cache` (may be null) keeps the cuts of lines that touch
// themselves far from the polygon.
// With `reach` > 0 (the polygon's longest edge), GEOS gets the polygon cut
// down near the stretch (see `polygon_near`).
LineCut cut_line_outside(const GeosScope& g, const GeosScope::Geom& polygon, const GeosScope::Prepared& prepared,
                         const CutBox& polygon_box, const Polyline& line, std::int8_t& simple,
                         LineCutCache* cache = nullptr, double reach = 0.0);

}  // namespace karvel
