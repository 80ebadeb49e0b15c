#pragma once
// Covering one bare piece of a round's refill: the faces round crossings
// that stay bare, and the triangles on their survey points that still fit.
#include <cstddef>
#include <tuple>
#include <vector>

#include "surface/overlap/refill_cdt.h"

namespace karvel::overlap::refill_detail {

// The covering of one piece of bare faces round crossings in a round's
// triangulation: triangles on its survey points that fit are taken into the
// round's result, and `bare` keeps the ground the piece still leaves bare.
// Made and used within one piece's turn; it holds the round's state by
// reference.
struct PieceCovering {
  Cdt& refill;
  const RefillInput& in;
  const std::vector<Vec2>& coords;
  const std::size_t n;  // crossings are numbered from here
  const std::vector<Vec2>& crossing_at;
  const std::vector<std::size_t>& runs_to;  // the vertex the side at each crossing runs on to
  const std::vector<Edge>& runs_along;      // and that side
  const std::vector<std::vector<Convex>>& wedges;
  const double well_within;
  RefillResult& out;
  std::size_t& every_triple_work;  // the round's, spent by every piece
  const int piece_number;
  const std::vector<Face>& piece;
  // Its corners, the corners next to each, and its outline's sides.
  const std::vector<Vertex> corners;
  const std::vector<std::pair<Vertex, Vertex>> next_to, outline_sides;
  double& bare;                               // ground it leaves bare
  const std::vector<std::size_t>& crossings;  // its crossings' numbers
  // Points of the piece alone: every face at them is bare.
  std::vector<Vertex> alone;
  // The candidates: triangles on survey points of the piece near one another.
  struct Candidate {
    bool at_alone;
    double area;
    std::array<Vertex, 3> v;
  };
  std::vector<Candidate> candidates;
  // Whether a bound cut the covering of this piece short: what it leaves
  // bare is then told.
  bool bounded = false;
  // The side running on through the crossing whose ears are taken, where
  // it runs on to another crossing.
  std::vector<std::pair<Vec2, Vec2>> running_on;
  std::vector<Corners> taken;

  Vec2 where(const Vertex& v) const { return v->info().id < n ? coords[v->info().id] : at(v); }
  bool survey(const Vertex& v) const { return v->info().id < n; }
  bool within_limit(const Triple& t) const { return within_side_limit(t, coords, well_within, in.side_limit); }
  // Its number among the crossings, for a vertex that is no survey point.
  std::size_t crossing_of(const Vertex& v) const {
    const std::size_t id = v->info().id;
    if (id < n || id - n >= crossing_at.size()) throw std::logic_error("refill: a vertex of no crossing");
    return id - n;
  }

  bool in_piece(const Face& f) const {
    return !refill.is_infinite(f) && f->info().state == 3 && f->info().piece == piece_number;
  }

  std::vector<Vertex> neighbours(const Vertex& v) const {
    std::vector<Vertex> out_;
    for (auto it = std::lower_bound(next_to.begin(), next_to.end(), std::make_pair(v, v),
                                    [](const auto&p, const auto&q) { return by_id(p.first, q.first); });
         it != next_to.end() && it->first == v; ++it)
      out_.push_back(it->second);
    return out_;
  }

  // The points alone and the candidates.
  void gather();

  // Whether the triangle (a, b, c), counter-clockwise, lies in the piece.
  bool fits(const Vertex& a, const Vertex& b, const Vertex& c);

  bool take(const Vertex& a, const Vertex& b, const Vertex& c);

  // Round each crossing, the tips of the chain of points round it that
  // lie beyond the line between their neighbours on it, and the
  // triangles on the sides running on to another crossing.
  void ears();

  void own_triangles();

  // Any other that fits, the larger first.
  void largest();

  // Last, every triangle on the survey points of the piece (or of each
  // region of bare ground left in a larger one) that still fits, the
  // larger first: none that could still be taken is left (taking one
  // only ever rules others out). Past a count of points the cube of it
  // would be too many to try.
  void every_triple(const std::vector<Vertex>& points);

  // The bare ground the passes left, split by the triangles taken into
  // regions, each with the survey points on it: a triangle that still
  // fits lies in one region, its corners on that region's points.
  std::vector<std::vector<Vertex>> bare_regions(std::size_t first_added);

  // Survey points left in no triangle, then the ground covered outside
  // the crossings' wedges (as less: more is better), then the ground
  // left bare.
  std::tuple<std::size_t, double, double> fared(std::size_t first_added,
                                                const std::vector<const Convex*>& piece_wedges) const;

  void cover();
};

}  // namespace karvel::overlap::refill_detail
