#include "surface/edge_pick_near.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "core/run_shares.h"
#include "surface/edge_pick.h"

namespace karvel {

namespace {

// The gathered square is wider than the tolerance needs by this factor, so
// that rounding in the screen mapping never puts an edge within the
// tolerance outside it.
constexpr double kRadiusMargin = 1.25;
// A pass over the whole list goes in shares of at least this many
// triangles, on at most this many threads.
constexpr std::size_t kScanShare = std::size_t{1} << 17;
constexpr std::size_t kScanShares = 4;

bool same_key(const Vec2& a, const Vec2& b) {
  return a.x == b.x && a.y == b.y;
}

// Whether the triangle can be picked, with its corners' positions.
bool pickable(const TinTriangle& t, std::array<Vec2, 3>& corners) {
  for (int k = 0; k < 3; ++k) {
    const Point* p = t.v[k];
    if (!p || !std::isfinite(p->east) || !std::isfinite(p->north)) return false;
    corners[k] = {p->east, p->north};
  }
  return !same_key(corners[0], corners[1]) && !same_key(corners[1], corners[2]) && !same_key(corners[0], corners[2]);
}

bool box_meets(const Vec2& a, const Vec2& b, const Vec2& c, double e0, double n0, double e1, double n1) {
  return std::min({a.x, b.x, c.x}) <= e1 && std::max({a.x, b.x, c.x}) >= e0 && std::min({a.y, b.y, c.y}) <= n1 &&
         std::max({a.y, b.y, c.y}) >= n0;
}

// The least factor by which the transform's linear part stretches a
// length: a world distance is at most the screen distance over it.
double least_stretch(const QTransform& t) {
  const double a = t.m11(), b = t.m21(), c = t.m12(), d = t.m22();
  const double sum = a * a + b * b + c * c + d * d, det = a * d - b * c;
  const double root = std::sqrt(std::max(0.0, sum * sum - 4.0 * det * det));
  return std::sqrt(2.0 * det * det / (sum + root));
}

}  // namespace

EdgePickQuery make_edge_pick_query(const QPointF& click, const QTransform& to_screen, double tol_px) {
  EdgePickQuery q;
  q.click = click;
  q.to_screen = to_screen;
  q.tol_px = tol_px;
  const QTransform inverse = to_screen.inverted(&q.invertible);
  if (q.invertible) {
    q.world = inverse.map(click);
    double scale = (std::abs(to_screen.m11()) + std::abs(to_screen.m22())) / 2.0;
    if (scale == 0.0) scale = 1.0;
    q.world_tol = tol_px / std::max(1e-9, scale);
  }
  return q;
}

namespace {

// The square around the click that holds every edge within the tolerance
// with all its triangles: its centre and half-side into `out`, its sides
// into the rest. False when the transform gives none.
bool near_square(const EdgePickQuery& q, NearTriangles& out, double& e0, double& n0, double& e1, double& n1) {
  out = NearTriangles{};
  if (!q.invertible || !q.to_screen.isAffine()) return false;
  const double stretch = least_stretch(q.to_screen);
  const double tol = std::max(1.0, q.tol_px);
  out.centre = q.world;
  out.radius = kRadiusMargin * tol / stretch;
  if (!(stretch > 0) || !std::isfinite(out.radius) || !std::isfinite(q.world.x()) || !std::isfinite(q.world.y()))
    return false;
  e0 = q.world.x() - out.radius;
  e1 = q.world.x() + out.radius;
  n0 = q.world.y() - out.radius;
  n1 = q.world.y() + out.radius;
  return true;
}

}  // namespace

bool gather_near_triangles(const TriangleIndex& index, const EdgePickQuery& q, NearTriangles& out, std::size_t limit) {
  double e0, n0, e1, n1;
  if (!near_square(q, out, e0, n0, e1, n1)) return false;
  std::vector<TriangleIndex::Id> ids;
  if (!index.in_box(e0, n0, e1, n1, limit, ids)) return false;
  // Triangles no cell lists may still be picked (a height that is not
  // finite): they are few, and looked at one by one.
  const std::vector<TriangleIndex::Id>& unplaced = index.unplaced();
  if (unplaced.size() > limit) return false;
  const std::size_t placed = ids.size();
  std::array<Vec2, 3> c;
  for (TriangleIndex::Id id : unplaced)
    if (pickable(index.triangle(id), c) && box_meets(c[0], c[1], c[2], e0, n0, e1, n1)) ids.push_back(id);
  std::inplace_merge(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(placed), ids.end());
  out.position.reserve(ids.size());
  out.corners.reserve(ids.size());
  for (TriangleIndex::Id id : ids) {
    if (!pickable(index.triangle(id), c)) continue;
    out.position.push_back(index.position(id));
    out.corners.push_back(c);
  }
  return true;
}

bool gather_near_triangles(const std::vector<TinTriangle>& list, const EdgePickQuery& q, NearTriangles& out,
                           std::size_t limit) {
  double e0, n0, e1, n1;
  if (!near_square(q, out, e0, n0, e1, n1)) return false;
  const std::size_t shares = share_count(list.size(), kScanShare, kScanShares);
  std::vector<std::vector<std::size_t>> met(shares);
  run_shares(list.size(), shares, [&](std::size_t share, std::size_t t0, std::size_t t1) {
    std::array<Vec2, 3> c;
    std::vector<std::size_t>& mine = met[share];
    for (std::size_t t = t0; t < t1 && mine.size() <= limit; ++t) {
      if (t + kCornersAhead < t1) prefetch_corners(list[t + kCornersAhead]);
      if (pickable(list[t], c) && box_meets(c[0], c[1], c[2], e0, n0, e1, n1)) mine.push_back(t);
    }
  });
  std::size_t total = 0;
  for (const auto& m : met) total += m.size();
  if (total > limit) return false;
  out.position.reserve(total);
  out.corners.reserve(total);
  std::array<Vec2, 3> c;
  for (const auto& m : met)
    for (std::size_t t : m) {
      pickable(list[t], c);
      out.position.push_back(t);
      out.corners.push_back(c);
    }
  return true;
}

NearEdgePick pick_edge_near(const NearTriangles& near, const EdgePickQuery& q) {
  NearEdgePick answer;
  const double tol = std::max(1.0, q.tol_px);
  const double e0 = near.centre.x() - near.radius, e1 = near.centre.x() + near.radius;
  const double n0 = near.centre.y() - near.radius, n1 = near.centre.y() + near.radius;
  // Half-edge h = 3 * triangle + side joins corners side and side + 1;
  // sorted by the edge's ends (lesser first), then h, each edge's
  // half-edges come together in list order.
  struct Half {
    Vec2 lo, hi;
    std::size_t h;
  };
  std::vector<Half> halves;
  halves.reserve(near.corners.size() * 3);
  for (std::size_t t = 0; t < near.corners.size(); ++t) {
    const auto& c = near.corners[t];
    for (std::size_t side = 0; side < 3; ++side) {
      const Vec2 &a = c[side], &b = c[side == 2 ? 0 : side + 1];
      halves.push_back(key_less(a, b) ? Half{a, b, 3 * t + side} : Half{b, a, 3 * t + side});
    }
  }
  std::sort(halves.begin(), halves.end(), [](const Half& x, const Half& y) {
    return std::tie(x.lo.x, x.lo.y, x.hi.x, x.hi.y, x.h) < std::tie(y.lo.x, y.lo.y, y.hi.x, y.hi.y, y.h);
  });
  bool found = false, tie = false;
  std::size_t best_h = 0, best_g = 0;
  double best = 0.0;
  for (std::size_t i = 0; i < halves.size();) {
    std::size_t j = i + 1;
    while (j < halves.size() && same_key(halves[j].lo, halves[i].lo) && same_key(halves[j].hi, halves[i].hi)) ++j;
    const Half& e = halves[i];
    // Only an edge whose box meets the square has all its triangles here.
    const bool complete =
        e.lo.x <= e1 && e.hi.x >= e0 && std::min(e.lo.y, e.hi.y) <= n1 && std::max(e.lo.y, e.hi.y) >= n0;
    if (j - i == 2 && complete) {
      const QPointF a = q.to_screen.map(QPointF(e.lo.x, e.lo.y)), b = q.to_screen.map(QPointF(e.hi.x, e.hi.y));
      const QPointF& p = q.click;
      const bool in_box = p.x() >= std::min(a.x(), b.x()) - tol && p.x() <= std::max(a.x(), b.x()) + tol &&
                          p.y() >= std::min(a.y(), b.y()) - tol && p.y() <= std::max(a.y(), b.y()) + tol;
      const double d = in_box ? distance_to_segment(p, a, b) : tol + 1.0;
      if (d <= tol) {
        if (found && d == best) {
          tie = true;
        } else if (!found || d < best) {
          found = true;
          tie = false;
          best = d;
          best_h = e.h;
          best_g = halves[i + 1].h;
        }
      }
    }
    i = j;
  }
  if (!found) {
    answer.outcome = NearEdgePick::Outcome::none;
    return answer;
  }
  if (tie) return answer;
  const auto& c1 = near.corners[best_h / 3];
  const auto& c2 = near.corners[best_g / 3];
  const Vec2 &a = c1[best_h % 3], &b = c1[best_h % 3 == 2 ? 0 : best_h % 3 + 1];
  answer.k0 = key_less(a, b) ? a : b;
  answer.k1 = key_less(a, b) ? b : a;
  // The snapshot's query takes the edges whose cells meet its square; an
  // edge whose box meets that square is surely among them, another may
  // not be (a transform that stretches one way more than the other).
  if (!(std::min(answer.k0.x, answer.k1.x) <= q.world.x() + q.world_tol &&
        std::max(answer.k0.x, answer.k1.x) >= q.world.x() - q.world_tol &&
        std::min(answer.k0.y, answer.k1.y) <= q.world.y() + q.world_tol &&
        std::max(answer.k0.y, answer.k1.y) >= q.world.y() - q.world_tol))
    return answer;
  answer.outcome = NearEdgePick::Outcome::found;
  answer.distance = best;
  answer.i1 = near.position[best_h / 3];
  answer.i2 = near.position[best_g / 3];
  answer.opp1 = c1[(best_h + 2) % 3];
  answer.opp2 = c2[(best_g + 2) % 3];
  return answer;
}

}  // namespace karvel
