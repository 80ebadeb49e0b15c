#include "surface/overlap/piece_covering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace karvel::overlap::refill_detail {

void PieceCovering::gather() {
  for (const Vertex& v : corners) {
    if (!survey(v)) continue;
    bool all_bare = true;
    auto f = refill.incident_faces(v), done = f;
    do {
      all_bare = all_bare && (refill.is_infinite(f) || f->info().state != 1);
    } while (++f != done);
    if (all_bare) alone.push_back(v);
  }
  // The survey points of the piece near each: those within two steps
  // of it, and the nearest within reach, the nearest kept. Through a
  // crossing every point of its fan is two steps from every other, so
  // the steps alone could give a number growing with the cube of the
  // piece's; the nearest alone could miss a point beyond a crossing on
  // the side running on through it.
  std::vector<Vertex> survey_corners;
  std::vector<Box> corner_boxes;
  for (const Vertex& v : corners)
    if (survey(v)) {
      survey_corners.push_back(v);
      corner_boxes.emplace_back();
      corner_boxes.back().add(where(v));
    }
  const BoxGrid corner_grid(corner_boxes);
  Box piece_box;
  for (const Box& b : corner_boxes) piece_box.add_box(b);
  const double first_reach = survey_corners.empty() ? 0.0
                                                    : 2.0 * std::sqrt((piece_box.max_x - piece_box.min_x) *
                                                                      (piece_box.max_y - piece_box.min_y) /
                                                                      static_cast<double>(survey_corners.size()));
  std::vector<std::vector<Vertex>> near_of;
  for (const Vertex& a : survey_corners) {
    const Vec2 pa = where(a);
    std::vector<Vertex> near;
    for (const Vertex& b : neighbours(a)) {
      near.push_back(b);
      for (const Vertex& c : neighbours(b)) near.push_back(c);
    }
    Box at_a;
    at_a.add(pa);
    std::size_t found = 0;
    for (double reach = std::max(first_reach, 1e-3);; reach *= 2.0) {
      const double r = std::min(reach, in.side_limit);
      const bool last = !(r < in.side_limit) || !std::isfinite(reach);
      found = 0;
      corner_grid.visit(at_a, r, [&](std::size_t) { ++found; });
      if (found > kMostNear || last) {
        corner_grid.visit(at_a, r, [&](std::size_t m) { near.push_back(survey_corners[m]); });
        break;
      }
    }
    std::sort(near.begin(), near.end(), by_id);
    near.erase(std::unique(near.begin(), near.end()), near.end());
    near.erase(std::remove_if(near.begin(), near.end(), [&](const Vertex& v) { return !survey(v) || !by_id(a, v); }),
               near.end());
    const auto squared = [&](const Vertex& v) {
      const Vec2 p = where(v);
      return (p.x - pa.x) * (p.x - pa.x) + (p.y - pa.y) * (p.y - pa.y);
    };
    if (near.size() > kMostNear) {
      std::nth_element(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(kMostNear), near.end(),
                       [&](const Vertex& x, const Vertex& y) {
                         const double dx = squared(x), dy = squared(y);
                         return dx != dy ? dx < dy : by_id(x, y);
                       });
      near.resize(kMostNear);
      std::sort(near.begin(), near.end(), by_id);
    }
    near.insert(near.begin(), a);  // first: the corner they are near
    near_of.push_back(std::move(near));
  }
  for (std::vector<Vertex>& with_corner : near_of) {
    const Vertex a = with_corner.front();
    const std::vector<Vertex> near(with_corner.begin() + 1, with_corner.end());
    for (std::size_t i = 0; i < near.size(); ++i)
      for (std::size_t j = i + 1; j < near.size(); ++j) {
        std::array<Vertex, 3> t{a, near[i], near[j]};
        const int turn = orientation_sign(where(t[0]), where(t[1]), where(t[2]));
        if (turn == 0) continue;
        if (turn < 0) std::swap(t[1], t[2]);
        const Vec2 p0 = where(t[0]), p1 = where(t[1]), p2 = where(t[2]);
        const bool at_alone = std::binary_search(alone.begin(), alone.end(), t[0], by_id) ||
                              std::binary_search(alone.begin(), alone.end(), t[1], by_id) ||
                              std::binary_search(alone.begin(), alone.end(), t[2], by_id);
        candidates.push_back({at_alone, std::abs((p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x)), t});
      }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
    if (x.at_alone != y.at_alone) return x.at_alone;
    if (x.area != y.area) return x.area > y.area;
    return std::lexicographical_compare(x.v.begin(), x.v.end(), y.v.begin(), y.v.end(), by_id);
  });
}

bool PieceCovering::fits(const Vertex& a, const Vertex& b, const Vertex& c) {
  const Vec2 pa = where(a), pb = where(b), pc = where(c);
  if (!within_limit({a->info().id, b->info().id, c->info().id})) return false;
  const Corners t{pa, pb, pc};
  // Its sides through crossings: a crossing is placed only to the
  // rounding of its construction, so one on a side counts as inside
  // but where the side through it runs straight on and the ground
  // missing at it lies off the triangle's hand.
  std::array<bool, 3> straight_side{};
  for (const Vertex& v : corners) {
    if (v == a || v == b || v == c) continue;
    const Vec2 p = where(v);
    if (!survey(v)) {
      bool on = false;
      for (std::size_t e = 0; e < 3; ++e)
        if (near_side(t[e], t[(e + 1) % 3], p)) on = true, straight_side[e] = true;
      if (on) continue;
    }
    if (holds_closed(t, p)) return false;
  }
  for (const auto& [u, w] : outline_sides) {
    const bool u_end = u == a || u == b || u == c, w_end = w == a || w == b || w == c;
    if (u_end && w_end) continue;
    const Vec2 pu = where(u), pw = where(w);
    bool touching = false;
    for (std::size_t e = 0; e < 3; ++e) {
      const Vec2 &s0 = t[e], &s1 = t[(e + 1) % 3], &apex = t[(e + 2) % 3];
      const bool u_on = !survey(u) && straight_side[e] && near_side(s0, s1, pu);
      const bool w_on = !survey(w) && straight_side[e] && near_side(s0, s1, pw);
      if (!u_on && !w_on) continue;
      touching = true;
      const int hand = orientation_sign(s0, s1, apex);
      if ((u_on && !w_on && orientation_sign(s0, s1, pw) == hand) ||
          (w_on && !u_on && orientation_sign(s0, s1, pu) == hand))
        return false;
    }
    if (touching || u_end || w_end) {
      // A side from a corner of the triangle must not run into it.
      if (u_end != w_end) {
        const Vertex& end = u_end ? u : w;
        const Vec2 other = u_end ? pw : pu;
        const std::size_t k = end == a ? 0 : end == b ? 1 : 2;
        const Vec2 &prev = t[(k + 2) % 3], &here = t[k], &next = t[(k + 1) % 3];
        const Vertex& far_end = u_end ? w : u;
        const bool along = !survey(far_end) && (near_side(here, next, other) || near_side(prev, here, other));
        if (!along && orientation_sign(here, next, other) > 0 && orientation_sign(prev, here, other) > 0) return false;
      }
      continue;
    }
    for (std::size_t e = 0; e < 3; ++e)
      if (cross_properly(t[e], t[(e + 1) % 3], pu, pw)) return false;
  }
  // Nor, while the ears round crossings are taken, may it cross a
  // side running on through a crossing to another: the triangle on
  // that side comes first.
  for (const auto& [q0, q1] : running_on)
    for (std::size_t e = 0; e < 3; ++e) {
      const Vec2 &s0 = t[e], &s1 = t[(e + 1) % 3];
      if (near_side(s0, s1, q0) || near_side(s0, s1, q1)) continue;
      if (cross_properly(s0, s1, q0, q1)) return false;
    }
  // Walked from a face at a corner: from nowhere in particular the
  // walk crosses the whole refill, along a long border every time.
  Cdt::Locate_type lt;
  int li = 0;
  const Face f = refill.locate(CgalPoint((pa.x + pb.x + pc.x) / 3.0, (pa.y + pb.y + pc.y) / 3.0), lt, li, a->face());
  // Its middle on a side between two faces: both in the piece.
  if (lt == Cdt::EDGE) return in_piece(f) && in_piece(f->neighbor(li));
  return lt == Cdt::FACE && in_piece(f);
}

bool PieceCovering::take(const Vertex& a, const Vertex& b, const Vertex& c) {
  const Corners t{where(a), where(b), where(c)};
  for (const Corners& o : taken)
    if (interiors_overlap(t, o)) return false;
  if (!fits(a, b, c)) return false;
  taken.push_back(t);
  bare -= area_of(t[0], t[1], t[2]);
  out.added.push_back({a->info().id, b->info().id, c->info().id});
  return true;
}

void PieceCovering::ears() {
  // Going round each crossing, the tips of the chain of points
  // round it that lie beyond the line between their neighbours on it:
  // what is left then bends towards the crossing everywhere, the least
  // a crossing leaves bare on its hand.
  for (const Vertex& x : corners) {
    if (survey(x)) continue;
    std::vector<Face> around;
    auto f = refill.incident_faces(x), done = f;
    do {
      around.push_back(f);
    } while (++f != done);
    const std::size_t m = around.size();
    std::size_t first = m;
    for (std::size_t i = 0; i < m && first == m; ++i)
      if (in_piece(around[i]) && !in_piece(around[(i + m - 1) % m])) first = i;
    if (first == m) first = 0;
    const Vec2 px = where(x);
    const std::size_t straight_end = runs_to[crossing_of(x)];
    running_on.clear();
    if (straight_end != kNone && straight_end >= n) running_on.emplace_back(px, crossing_at[straight_end - n]);
    std::vector<Vertex> stack;
    const auto next = [&](const Vertex& q) {
      if (!survey(q)) return;  // another crossing: whether an ear may pass it, the ear's fit tells
      while (stack.size() >= 2) {
        const Vertex &s2 = stack[stack.size() - 2], &s1 = stack.back();
        if (s1->info().id == straight_end) break;  // the side running on stays whole
        const Vec2 p2 = where(s2), p1 = where(s1), pq = where(q);
        if (orientation_sign(p2, p1, pq) <= 0) break;
        if (orientation_sign(px, p2, pq) <= 0 && !near_side(p2, pq, px)) break;
        if (!take(s2, s1, q)) break;
        stack.pop_back();
      }
      stack.push_back(q);
    };
    for (std::size_t i = 0; i < m; ++i) {
      const Face& g = around[(first + i) % m];
      if (!in_piece(g)) {
        stack.clear();
        continue;
      }
      const int j = g->index(x);
      if (stack.empty()) next(g->vertex(Cdt::ccw(j)));
      next(g->vertex(Cdt::cw(j)));
    }
  }
  running_on.clear();
  // Where the side a crossing runs on along meets another crossing
  // before a survey point, the ears round the crossing cannot reach
  // along it: on each hand, the triangle standing on that side
  // between the survey points of the piece on it nearest the
  // crossing, where one fits, covers that hand up to the side.
  for (const Vertex& x : corners) {
    if (survey(x)) continue;
    const auto [u, v] = runs_along[crossing_of(x)];
    if (u == kNone || runs_to[crossing_of(x)] < n) continue;
    const Vec2 px = where(x), pu = coords[u], pv = coords[v];
    const Vec2 along{pv.x - pu.x, pv.y - pu.y};
    Vertex ends[2];
    double nearest[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    std::vector<Vertex> off_line;
    for (const Vertex& w : corners) {
      if (!survey(w)) continue;
      const Vec2 p = where(w);
      if (orientation_sign(pu, pv, p) != 0) {
        off_line.push_back(w);
        continue;
      }
      const double d = (p.x - px.x) * along.x + (p.y - px.y) * along.y;
      const int e = d > 0 ? 1 : 0;
      if (d != 0.0 && std::abs(d) < nearest[e]) nearest[e] = std::abs(d), ends[e] = w;
    }
    if (ends[0] == Vertex() || ends[1] == Vertex()) continue;
    const Vec2 p0 = where(ends[0]), p1 = where(ends[1]);
    const auto height = [&](const Vertex& w) {
      const Vec2 p = where(w);
      return std::abs((p1.x - p0.x) * (p.y - p0.y) - (p1.y - p0.y) * (p.x - p0.x));
    };
    std::sort(off_line.begin(), off_line.end(), [&](const Vertex& a, const Vertex& b) {
      const double ha = height(a), hb = height(b);
      return ha != hb ? ha < hb : by_id(a, b);
    });
    for (const int hand : {1, -1})
      for (const Vertex& w : off_line) {
        if (orientation_sign(p0, p1, where(w)) != hand) continue;
        if (hand > 0 ? take(ends[0], ends[1], w) : take(ends[1], ends[0], w)) break;
      }
  }
}

void PieceCovering::own_triangles() {
  // The piece's survey points triangulated among themselves, the
  // piece's outline sides between them kept: what stays bare then lies
  // between that triangulation and the crossings (a long piece, whose
  // crossing's fan reaches far, is covered as the ground round it is).
  // Each of its triangles that fits is taken.
  {
    std::vector<Vec2> positions;
    std::vector<std::size_t> ids;
    std::vector<Vertex> of;  // by place: the piece's vertex
    for (const Vertex& v : corners)
      if (survey(v)) {
        positions.push_back(where(v));
        ids.push_back(v->info().id);
        of.push_back(v);
      }
    if (positions.size() >= 3) {
      Cdt own;
      const std::vector<Vertex> handles = insert_sorted(own, positions, ids);
      // The place of each point number among them.
      std::vector<std::pair<std::size_t, std::size_t>> place(ids.size());
      for (std::size_t i = 0; i < ids.size(); ++i) place[i] = {ids[i], i};
      std::sort(place.begin(), place.end());
      const auto place_of = [&](std::size_t id) {
        const auto it = std::lower_bound(place.begin(), place.end(), std::make_pair(id, std::size_t{0}));
        return it != place.end() && it->first == id ? it->second : kNone;
      };
      for (const auto& [u, w] : outline_sides) {
        const std::size_t a = place_of(u->info().id), b = place_of(w->info().id);
        if (a != kNone && b != kNone && handles[a] != handles[b]) own.insert_constraint(handles[a], handles[b]);
      }
      for (auto f = own.finite_faces_begin(); f != own.finite_faces_end(); ++f) {
        const std::size_t a = place_of(f->vertex(0)->info().id), b = place_of(f->vertex(1)->info().id),
                          c = place_of(f->vertex(2)->info().id);
        if (a != kNone && b != kNone && c != kNone) take(of[a], of[b], of[c]);
      }
    }
  }
}

void PieceCovering::largest() {
  for (const Candidate& c : candidates) {
    const Corners t{where(c.v[0]), where(c.v[1]), where(c.v[2])};
    bool clear = true;
    for (const Corners& o : taken) clear = clear && !interiors_overlap(t, o);
    if (!clear || !fits(c.v[0], c.v[1], c.v[2])) continue;
    taken.push_back(t);
    bare -= area_of(t[0], t[1], t[2]);
    out.added.push_back({c.v[0]->info().id, c.v[1]->info().id, c.v[2]->info().id});
  }
}

void PieceCovering::every_triple(const std::vector<Vertex>& points) {
  if (points.size() < 3) return;
  if (points.size() > kMostEveryTriple) {
    bounded = true;
    return;
  }
  const std::size_t triples = points.size() * (points.size() - 1) * (points.size() - 2) / 6;
  const std::size_t work = triples * (corners.size() + outline_sides.size() + taken.size() + 1);
  if (work > kEveryTripleWork - every_triple_work) {
    bounded = true;
    return;
  }
  every_triple_work += work;
  std::vector<Candidate> all;
  for (std::size_t i = 0; i < points.size(); ++i)
    for (std::size_t j = i + 1; j < points.size(); ++j)
      for (std::size_t k = j + 1; k < points.size(); ++k) {
        std::array<Vertex, 3> t{points[i], points[j], points[k]};
        const int turn = orientation_sign(where(t[0]), where(t[1]), where(t[2]));
        if (turn == 0) continue;
        if (turn < 0) std::swap(t[1], t[2]);
        all.push_back({false, area_of(where(t[0]), where(t[1]), where(t[2])), t});
      }
  std::sort(all.begin(), all.end(), [](const Candidate& x, const Candidate& y) {
    if (x.area != y.area) return x.area > y.area;
    return std::lexicographical_compare(x.v.begin(), x.v.end(), y.v.begin(), y.v.end(), by_id);
  });
  for (const Candidate& c : all) take(c.v[0], c.v[1], c.v[2]);
}

std::vector<std::vector<Vertex>> PieceCovering::bare_regions(std::size_t first_added) {
  std::vector<std::vector<Vertex>> regions;
  Cdt sub;
  std::vector<Vertex> placed(corners.size());
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const Vec2 p = where(corners[i]);
    placed[i] = sub.insert(CgalPoint(p.x, p.y));
    placed[i]->info().id = i;
  }
  const auto place_of = [&](const Vertex& v) {
    return static_cast<std::size_t>(std::lower_bound(corners.begin(), corners.end(), v, by_id) - corners.begin());
  };
  std::vector<std::pair<std::size_t, std::size_t>> by_number;  // survey point number, its place
  for (std::size_t i = 0; i < corners.size(); ++i)
    if (survey(corners[i])) by_number.emplace_back(corners[i]->info().id, i);
  std::sort(by_number.begin(), by_number.end());
  const auto place_of_number = [&](std::size_t id) {
    const auto it = std::lower_bound(by_number.begin(), by_number.end(), std::make_pair(id, std::size_t{0}));
    return it != by_number.end() && it->first == id ? it->second : kNone;
  };
  for (const auto& [u, w] : outline_sides) {
    const Vertex a = placed[place_of(u)], b = placed[place_of(w)];
    if (a != b) sub.insert_constraint(a, b);
  }
  for (std::size_t k = first_added; k < out.added.size(); ++k)
    for (std::size_t e = 0; e < 3; ++e) {
      const std::size_t a = place_of_number(out.added[k][e]), b = place_of_number(out.added[k][(e + 1) % 3]);
      if (a != kNone && b != kNone && placed[a] != placed[b]) sub.insert_constraint(placed[a], placed[b]);
    }
  if (sub.dimension() < 2) return regions;
  // A face of the bare ground left: its middle in the piece and in no
  // triangle taken.
  for (auto f = sub.all_faces_begin(); f != sub.all_faces_end(); ++f) f->info().state = 0;
  for (auto f = sub.finite_faces_begin(); f != sub.finite_faces_end(); ++f) {
    const Vec2 a = at(f->vertex(0)), b = at(f->vertex(1)), c = at(f->vertex(2));
    const Vec2 m{(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0};
    if (!in_piece(refill.locate(CgalPoint(m.x, m.y), piece.front()))) continue;
    bool under = false;
    for (const Corners& t : taken) under = under || holds_closed(counter_clockwise(t), m);
    if (!under) f->info().state = 1;
  }
  for (auto start = sub.finite_faces_begin(); start != sub.finite_faces_end(); ++start) {
    if (start->info().state != 1) continue;
    std::vector<Face> region{start};
    start->info().state = 2;
    std::vector<std::size_t> points;
    for (std::size_t i = 0; i < region.size(); ++i)
      for (int k = 0; k < 3; ++k) {
        const std::size_t id = region[i]->vertex(k)->info().id;
        if (id < corners.size() && survey(corners[id])) points.push_back(id);
        const Face g = region[i]->neighbor(k);
        if (!sub.is_infinite(g) && g->info().state == 1) {
          g->info().state = 2;
          region.push_back(g);
        }
      }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    regions.emplace_back();
    for (std::size_t i : points) regions.back().push_back(corners[i]);
  }
  return regions;
}

std::tuple<std::size_t, double, double> PieceCovering::fared(std::size_t first_added,
                                                             const std::vector<const Convex*>& piece_wedges) const {
  double outside = 0.0;
  for (std::size_t k = first_added; k < out.added.size(); ++k) {
    const Corners t =
        counter_clockwise(Corners{coords[out.added[k][0]], coords[out.added[k][1]], coords[out.added[k][2]]});
    double in_wedges = 0.0;
    for (const Convex* w : piece_wedges) in_wedges += area_within(t, *w);
    outside += std::max(0.0, area_of(t[0], t[1], t[2]) - in_wedges);
  }
  std::vector<std::size_t> corners_taken;
  corners_taken.reserve(3 * (out.added.size() - first_added));
  for (std::size_t k = first_added; k < out.added.size(); ++k)
    corners_taken.insert(corners_taken.end(), out.added[k].begin(), out.added[k].end());
  std::sort(corners_taken.begin(), corners_taken.end());
  std::size_t left = 0;
  for (const Vertex& v : alone) {
    const std::size_t id = v->info().id;
    if (id < in.kept_corner.size() && in.kept_corner[id]) continue;
    if (!std::binary_search(corners_taken.begin(), corners_taken.end(), id)) ++left;
  }
  return std::make_tuple(left, -outside, bare);
}

void PieceCovering::cover() {
  gather();
  // Both orders are tried, the ears first (what stays bare bends towards
  // the crossing) and the piece's own triangulation first (a long piece
  // is covered as the ground round it is); the one leaving fewer of the
  // piece's points in no triangle, then less ground bare, is kept, the
  // ears first where they fare alike.
  const std::size_t first_added = out.added.size();
  const double bare_before = bare;
  std::vector<const Convex*> piece_wedges;
  for (std::size_t k : crossings)
    for (const Convex& w : wedges[k]) piece_wedges.push_back(&w);
  ears();
  own_triangles();
  largest();
  const std::vector<Triple> ears_first(out.added.begin() + static_cast<std::ptrdiff_t>(first_added), out.added.end());
  const std::tuple<std::size_t, double, double> ears_fared = fared(first_added, piece_wedges);
  out.added.resize(first_added);
  bare = bare_before;
  taken.clear();
  own_triangles();
  ears();
  largest();
  const std::tuple<std::size_t, double, double> own_fared = fared(first_added, piece_wedges);
  // More points left alone rule the own triangulation out: the rounds
  // turn the crossings beside such points and may do better.
  const bool own_better = std::get<0>(own_fared) > std::get<0>(ears_fared) ? false
                          : std::abs(std::get<1>(own_fared) - std::get<1>(ears_fared)) > kLess
                              ? std::get<1>(own_fared) < std::get<1>(ears_fared)
                              : std::get<2>(own_fared) < std::get<2>(ears_fared) - kLess;
  if (!own_better) {
    out.added.resize(first_added);
    out.added.insert(out.added.end(), ears_first.begin(), ears_first.end());
    bare = std::get<2>(ears_fared);
  }
  taken.clear();
  for (std::size_t k = first_added; k < out.added.size(); ++k)
    taken.push_back({coords[out.added[k][0]], coords[out.added[k][1]], coords[out.added[k][2]]});
  std::vector<Vertex> points;
  for (const Vertex& v : corners)
    if (survey(v)) points.push_back(v);
  if (points.size() <= kMostEveryTriple)
    every_triple(points);
  else
    for (const std::vector<Vertex>& region : bare_regions(first_added)) every_triple(region);
  if (bounded) out.bare_left_by_bounds += bare;
}

}  // namespace karvel::overlap::refill_detail
