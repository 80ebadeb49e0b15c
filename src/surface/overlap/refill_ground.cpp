#include "surface/overlap/refill_ground.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "core/run_shares.h"

namespace karvel::overlap::refill_detail {

std::optional<Ground> find_ground(const RefillInput& in) {
  const std::vector<Vec2>& coords = *in.coords;
  const std::vector<Triple>& removed = in.removed;
  const std::vector<Triple>& covering = in.covering;

  // Survey points by position, to find those on a side running on through
  // a crossing.
  std::vector<Box> point_boxes;
  point_boxes.reserve(in.points.size());
  for (std::size_t i : in.points) {
    Box b;
    b.add(coords[i]);
    point_boxes.push_back(b);
  }
  // The outlines' arrangement is made while the points and both sets of
  // triangles are gridded beside it, and the points put in the order they
  // are located in it.
  BoxGrid point_grid;
  auto arrangement = std::make_unique<Arrangement>();
  std::optional<TriangleCover> removed_grid, covering_grid;
  SortedPositions located;
  run_shares(3, 3, [&](std::size_t share, std::size_t, std::size_t) {
    if (share == 0) {
      arrangement->build(removed, covering, coords);
    } else if (share == 1) {
      removed_grid.emplace(removed, coords);
    } else {
      covering_grid.emplace(covering, coords);
      point_grid = BoxGrid(point_boxes);
      std::vector<Vec2> positions;
      positions.reserve(in.points.size());
      for (std::size_t i : in.points) positions.push_back(coords[i]);
      located = sorted_positions(positions);
    }
  });
  if (arrangement->cdt.dimension() < 2) return {};
  const TriangleCover &removed_cover = *removed_grid, &covering_cover = *covering_grid;
  arrangement->classify(removed_cover, covering_cover);
  Cdt& cdt = arrangement->cdt;

  // The survey points in the ground. One on an outline side splits it, so
  // that the outline's sides hold no point between their ends.
  std::vector<char> in_ground(coords.size(), 0);
  std::vector<Vec2> on_outline;
  std::vector<std::size_t> on_outline_ids;
  {
    Face hint;
    for (std::size_t n : located.order) {
      const std::size_t id = in.points[n];
      Cdt::Locate_type lt;
      int li = 0;
      const Face f = cdt.locate(located.points[n], lt, li, hint);
      if (f != Face()) hint = f;
      switch (lt) {
        case Cdt::VERTEX: {
          const Vertex v = f->vertex(li);
          // A crossing that falls on a survey point is that point.
          if (v->info().id == kNone) v->info().id = id;
          if (v->info().id == id && arrangement->touches_ground(v)) in_ground[id] = 1;
          break;
        }
        case Cdt::FACE:
          if (Arrangement::state(f) == 1) in_ground[id] = 1;
          break;
        case Cdt::EDGE: {
          const int a = Arrangement::state(f), b = Arrangement::state(f->neighbor(li));
          if (a == 1 || b == 1) in_ground[id] = 1;
          if (a != b && cdt.is_constrained(Cdt::Edge(f, li))) {
            on_outline.push_back(coords[id]);
            on_outline_ids.push_back(id);
          }
          break;
        }
        default:
          break;
      }
    }
  }
  if (!on_outline.empty()) {
    insert_sorted(cdt, on_outline, on_outline_ids);
    arrangement->classify(removed_cover, covering_cover);
  }

  // The outline, its crossings numbered after the survey points.
  std::size_t next_temporary = coords.size();
  std::vector<std::pair<std::size_t, std::size_t>> outline;
  std::vector<Vec2> crossing_at;
  arrangement->outline([&](const Vertex& a, const Vertex& b) {
    for (const Vertex& v : {a, b})
      if (v->info().id == kNone) {
        v->info().id = next_temporary++;
        crossing_at.push_back(at(v));
      }
    outline.emplace_back(std::min(a->info().id, b->info().id), std::max(a->info().id, b->info().id));
  });
  if (outline.empty()) return {};
  // Where an outline side crosses a side inside the ground, the outline
  // runs straight on: that crossing is no corner, and the side is whole.
  const std::size_t n = coords.size();
  {
    std::vector<std::vector<std::size_t>> next_to(crossing_at.size());
    for (const auto& [a, b] : outline) {
      if (a >= n) next_to[a - n].push_back(b);
      if (b >= n) next_to[b - n].push_back(a);
    }
    const auto where = [&](std::size_t id) { return id < n ? coords[id] : crossing_at[id - n]; };
    std::vector<char> through(crossing_at.size(), 0);
    for (std::size_t k = 0; k < crossing_at.size(); ++k)
      through[k] = next_to[k].size() == 2 && next_to[k][0] != next_to[k][1] &&
                   near_side(where(next_to[k][0]), where(next_to[k][1]), crossing_at[k]);
    const auto is_through = [&](std::size_t id) { return id >= n && through[id - n]; };
    std::vector<std::pair<std::size_t, std::size_t>> joined;
    joined.reserve(outline.size());
    for (const auto& [a, b] : outline) {
      if (is_through(a) && is_through(b)) continue;  // within a run, given by its ends
      std::size_t from = is_through(a) ? b : a, to = is_through(a) ? a : b, before = from;
      for (std::size_t steps = 0; is_through(to) && steps <= crossing_at.size(); ++steps) {
        const std::vector<std::size_t>& next = next_to[to - n];
        const std::size_t after = next[0] == before ? next[1] : next[0];
        before = to;
        to = after;
      }
      if (is_through(to)) throw std::runtime_error("refill: an outline without a corner");
      joined.emplace_back(std::min(from, to), std::max(from, to));
    }
    outline = std::move(joined);
    for (std::size_t k = 0; k < crossing_at.size(); ++k)
      if (through[k]) crossing_at[k] = {std::numeric_limits<double>::quiet_NaN(), 0.0};
  }
  std::vector<Vec2> positions;
  std::vector<std::size_t> ids;
  for (const auto& [a, b] : outline)
    for (std::size_t id : {a, b})
      if (id < coords.size()) in_ground[id] = 1;
  for (std::size_t i = 0; i < coords.size(); ++i)
    if (in_ground[i]) {
      positions.push_back(coords[i]);
      ids.push_back(i);
    }
  for (std::size_t k = 0; k < crossing_at.size(); ++k)
    if (finite(crossing_at[k])) {
      positions.push_back(crossing_at[k]);
      ids.push_back(n + k);
    }
  return Ground{std::move(point_grid),  std::move(removed_grid), std::move(in_ground), std::move(outline),
                std::move(crossing_at), std::move(positions),    std::move(ids)};
}

Crossings crossing_options(const RefillInput& in, const Ground& ground) {
  const std::vector<Vec2>& coords = *in.coords;
  const std::vector<Triple>& removed = in.removed;
  const std::size_t n = coords.size();
  const std::vector<Vec2>& crossing_at = ground.crossing_at;
  const std::vector<char>& in_ground = ground.in_ground;
  const TriangleCover& removed_cover = *ground.removed_cover;
  const BoxGrid& point_grid = ground.point_grid;
  // At a crossing, the ground on one hand of one of the two crossing sides
  // can be covered up to that side by triangles on survey points, the side
  // running on through the crossing as an edge; only the other side's
  // corner then stays bare. The sides at each crossing are ranked: first
  // those whose far end lies in the other side's triangle (the bare corner
  // then stays within that triangle), and whose other side's end keeps
  // ground off the triangles on the crossing (else it would be a corner of
  // no triangle); then by the bare corner, the triangle from the crossing
  // to the far ends of the two sides. Each is kept as the vertex it runs on
  // to, best first.
  std::vector<std::vector<std::size_t>> options(crossing_at.size());
  // At each crossing, the two wedges between one side's part inside the
  // other survey's ground and the other side's part outside it: the ground
  // there is a corner no triangle on survey points may reach all of.
  std::vector<std::vector<Convex>> wedges(crossing_at.size());
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> option_sides(crossing_at.size());  // by ends
  std::vector<std::size_t> removed_at_point(coords.size(), 0);
  for (const Triple& t : removed)
    for (std::size_t i : t) ++removed_at_point[i];
  for (std::size_t k = 0; k < crossing_at.size(); ++k) {
    const Vec2 x = crossing_at[k];
    if (!finite(x)) continue;
    struct Through {
      std::size_t u, v, apex;  // the side and its triangle's third corner
    };
    std::vector<Through> sides;
    Box around;
    around.add(x);
    removed_cover.grid().visit(around, 0.0, [&](std::size_t r) {
      const Triple& t = removed_cover.ids(r);
      for (std::size_t e = 0; e < 3; ++e)
        if (near_side(coords[t[e]], coords[t[(e + 1) % 3]], x)) sides.push_back({t[e], t[(e + 1) % 3], t[(e + 2) % 3]});
    });
    for (std::size_t ci = 0; ci < sides.size(); ++ci)
      for (std::size_t oi = ci + 1; oi < sides.size(); ++oi) {
        const Through &c = sides[ci], &o = sides[oi];
        const Vec2 &u = coords[c.u], &v = coords[c.v], &a = coords[o.u], &b = coords[o.v];
        const int su = orientation_sign(a, b, u), sv = orientation_sign(a, b, v);
        const int sa = orientation_sign(u, v, a), sb = orientation_sign(u, v, b);
        if (su == sv || su == 0 || sv == 0 || sa == sb || sa == 0 || sb == 0) continue;  // not crossing
        const int o_in = orientation_sign(a, b, coords[o.apex]), c_in = orientation_sign(u, v, coords[c.apex]);
        const Vec2 &c_inside = su == o_in ? u : v, &c_outside = su == o_in ? v : u;
        const Vec2 &o_inside = sa == c_in ? a : b, &o_outside = sa == c_in ? b : a;
        for (const auto& w : {Corners{x, c_inside, o_outside}, Corners{x, c_outside, o_inside}})
          if (turn_of(w) != 0) {
            const Corners ccw = counter_clockwise(w);
            wedges[k].push_back(Convex(ccw.begin(), ccw.end()));
          }
      }
    // (score, bare corner, far end, side)
    std::vector<std::tuple<int, double, std::size_t, std::size_t>> ranked;
    for (std::size_t ci = 0; ci < sides.size(); ++ci) {
      const Through& c = sides[ci];
      const Vec2 &u = coords[c.u], &v = coords[c.v];
      std::tuple<int, double, std::size_t, std::size_t> best{4, 0.0, kNone, ci};
      for (const Through& o : sides) {
        const Vec2 &a = coords[o.u], &b = coords[o.v], &apex = coords[o.apex];
        const int su = orientation_sign(a, b, u), sv = orientation_sign(a, b, v);
        if (su == sv || su == 0 || sv == 0) continue;  // not crossing this one
        const std::size_t far = su == orientation_sign(a, b, apex) ? c.u : c.v;
        const int own = orientation_sign(u, v, coords[c.apex]);
        const std::size_t off_id = orientation_sign(u, v, a) == own ? o.v : o.u;
        const Vec2& off = coords[off_id];
        const Vec2& f = coords[far];
        const double wedge = std::abs((f.x - x.x) * (off.y - x.y) - (f.y - x.y) * (off.x - x.x)) / 2.0;
        int beyond = holds_closed(counter_clockwise({a, b, apex}), f) ? 0 : 1;
        // The other side's end is left in no triangle where all its ground
        // lies in triangles standing on the crossing.
        std::size_t at_crossing = 0;
        for (const Through& w : sides) at_crossing += w.u == off_id || w.v == off_id || w.apex == off_id;
        if (at_crossing >= removed_at_point[off_id]) beyond += 2;
        best = std::min(best, std::make_tuple(beyond, wedge, far, ci));
      }
      if (std::get<2>(best) != kNone) ranked.push_back(best);
    }
    std::sort(ranked.begin(), ranked.end());
    for (const auto& entry : ranked) {
      // Named apart: a lambda below needs them.
      const std::size_t far = std::get<2>(entry), ci = std::get<3>(entry);
      // The edge runs to the nearest vertex along the side: a survey point
      // on it, another crossing on it, or its far end.
      const std::size_t u = sides[ci].u, v = sides[ci].v;
      const Vec2 f = coords[far];
      const auto ahead = [&](const Vec2& p) { return (p.x - x.x) * (f.x - x.x) + (p.y - x.y) * (f.y - x.y); };
      std::size_t to = far;
      double nearest = ahead(f);
      Box span;
      span.add(x);
      span.add(f);
      point_grid.visit(span, 0.0, [&](std::size_t m) {
        const std::size_t id = in.points[m];
        const Vec2& p = coords[id];
        if (id == far || !in_ground[id] || orientation_sign(coords[u], coords[v], p) != 0) return;
        const double d = ahead(p);
        if (d > 0.0 && d < nearest) nearest = d, to = id;
      });
      for (std::size_t j = 0; j < crossing_at.size(); ++j) {
        if (j == k || !finite(crossing_at[j]) || !near_side(coords[u], coords[v], crossing_at[j])) continue;
        const double d = ahead(crossing_at[j]);
        if (d > 0.0 && d < nearest) nearest = d, to = n + j;
      }
      if (to < n && !in_ground[to]) continue;
      if (std::find(options[k].begin(), options[k].end(), to) == options[k].end()) {
        options[k].push_back(to);
        option_sides[k].emplace_back(u, v);
      }
    }
  }
  return Crossings{std::move(options), std::move(wedges), std::move(option_sides)};
}

}  // namespace karvel::overlap::refill_detail
