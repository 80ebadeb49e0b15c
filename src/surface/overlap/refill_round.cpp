#include "surface/overlap/refill_round.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/run_shares.h"
#include "surface/overlap/piece_covering.h"

namespace karvel::overlap::refill_detail {

namespace {

// A round is the refill with the side chosen at each crossing: all it
// makes follows from that choice alone, so rounds may be made side by
// side and a choice made again is taken from the first.
struct Round {
  RefillResult out;
  std::pair<std::size_t, double> fared{0, 0.0};
  std::vector<std::pair<std::size_t, double>> at_crossing;
  bool flat = false;  // no triangulation of two dimensions: the refill is empty
};

// One round's constrained triangulation: every survey point in the ground
// and every crossing a vertex, the outline and the inner edges that meet it
// only at vertices (the locked edges, and at each crossing the side chosen
// running on through it) constraints. Gives the side each crossing runs on
// along; false where the triangulation spans no area. Throws where it holds
// a vertex not put in.
bool triangulate_round(const RoundInput& r, const std::vector<std::size_t>& choice, Cdt& refill,
                       std::vector<std::size_t>& runs_to, std::vector<Edge>& runs_along) {
  const std::vector<Vec2>& coords = *r.in.coords;
  const std::size_t n = coords.size();
  const std::vector<Vec2>& crossing_at = r.crossing_at;
  const std::vector<Edge>& outline = r.outline;
  const std::vector<std::size_t>& ids = r.ids;
  const auto where_id = [&](std::size_t id) { return id < n ? coords[id] : crossing_at[id - n]; };
  std::vector<Edge> edges = r.inner;
  runs_to.assign(crossing_at.size(), kNone);
  runs_along.assign(crossing_at.size(), {kNone, kNone});
  for (std::size_t k = 0; k < crossing_at.size(); ++k)
    if (choice[k] < r.options[k].size()) {
      runs_to[k] = r.options[k][choice[k]];
      runs_along[k] = r.option_sides[k][choice[k]];
      edges.emplace_back(n + k, runs_to[k]);
    }
  const std::vector<Vertex> handles = insert_sorted(refill, r.sorted, ids);
  const std::size_t vertices_put_in = refill.number_of_vertices();
  const auto handle = [&](std::size_t id) {
    const auto it = std::lower_bound(ids.begin(), ids.end(), id);
    return it != ids.end() && *it == id ? handles[static_cast<std::size_t>(it - ids.begin())] : Vertex();
  };
  for (const auto& [a, b] : outline)
    if (handle(a) != handle(b)) refill.insert_constraint(handle(a), handle(b));
  for (const auto& [a, b] : clear_edges(outline, edges, where_id, r.positions))
    if (handle(a) != Vertex() && handle(b) != Vertex() && handle(a) != handle(b))
      refill.insert_constraint(handle(a), handle(b));
  // Two constraints met off the vertices put in (outline sides crossing
  // each other): a vertex with no survey point and no crossing behind it
  // would stand in the refill.
  bool unknown = refill.number_of_vertices() != vertices_put_in;
  for (auto v = refill.finite_vertices_begin(); v != refill.finite_vertices_end() && !unknown; ++v)
    unknown = v->info().id == kNone || v->info().id >= n + crossing_at.size();
  if (unknown) throw std::runtime_error("refill: two constraints crossed off the vertices put in");
  return refill.dimension() == 2;
}

// Marks the ground's faces 1, the rest 0: crossing an outline side changes
// hands.
void mark_ground(Cdt& refill, const std::vector<Edge>& outline) {
  for (auto f = refill.all_faces_begin(); f != refill.all_faces_end(); ++f) f->info().state = -1;
  std::vector<Face> queue{refill.infinite_face()};
  refill.infinite_face()->info().state = 0;
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const Face f = queue[q];
    for (int k = 0; k < 3; ++k) {
      const Face g = f->neighbor(k);
      if (g->info().state != -1) continue;
      const Vertex a = f->vertex(Cdt::cw(k)), b = f->vertex(Cdt::ccw(k));
      bool side = false;
      if (!refill.is_infinite(a) && !refill.is_infinite(b) && refill.is_constrained(Cdt::Edge(f, k))) {
        const std::pair<std::size_t, std::size_t> key{std::min(a->info().id, b->info().id),
                                                      std::max(a->info().id, b->info().id)};
        side = std::binary_search(outline.begin(), outline.end(), key);
      }
      g->info().state = side ? 1 - f->info().state : f->info().state;
      queue.push_back(g);
    }
  }
}

// One round: the refill with the side chosen at each crossing (`choice`,
// an index into its options), its bare pieces covered again where they can
// be, and how it fared. Throws on failure.
Round make_round(const RoundInput& r, const std::vector<std::size_t>& choice) {
  const RefillInput& in = r.in;
  const std::vector<Vec2>& coords = *in.coords;
  const std::size_t n = coords.size();
  const std::vector<Vec2>& crossing_at = r.crossing_at;
  const std::vector<std::vector<Convex>>& wedges = r.wedges;
  const std::vector<Edge>& outline = r.outline;
  const double well_within = r.well_within;
  Round made;
  RefillResult& out = made.out;
  std::vector<std::size_t> runs_to;  // the vertex the side at each crossing runs on to
  std::vector<Edge> runs_along;      // and that side
  Cdt refill;
  if (!triangulate_round(r, choice, refill, runs_to, runs_along)) {
    made.flat = true;
    return made;
  }
  mark_ground(refill, outline);
  const auto within_limit = [&](const Triple& t) { return within_side_limit(t, coords, well_within, in.side_limit); };
  // The faces at crossings stay bare, but not all of their ground need:
  // in each piece of them, triangles on its survey points that lie in it
  // (holding none of its corners, crossing none of its outline's sides, a
  // crossing allowed on a side where the side through it runs straight on)
  // and over none taken before are taken, those at points of the piece
  // alone first, then the larger first. One pass leaves none that could
  // still be taken: taking one only ever rules others out.
  for (auto f = refill.finite_faces_begin(); f != refill.finite_faces_end(); ++f)
    if (f->info().state == 1)
      for (int k = 0; k < 3; ++k)
        if (f->vertex(k)->info().id >= coords.size()) f->info().state = 2;
  std::size_t bare_crossings = 0;
  std::size_t every_triple_work = 0;
  std::vector<std::vector<std::size_t>> piece_crossings{{}};  // by piece number
  std::vector<double> piece_bare{0.0};                        // ground each leaves bare
  {
    const auto survey = [&](const Vertex& v) { return v->info().id < n; };
    // Its number among the crossings, for a vertex that is no survey point.
    const auto crossing_of = [&](const Vertex& v) {
      const std::size_t id = v->info().id;
      if (id < n || id - n >= crossing_at.size()) throw std::logic_error("refill: a vertex of no crossing");
      return id - n;
    };
    std::vector<Face> piece;
    int piece_number = 0;
    for (auto start = refill.finite_faces_begin(); start != refill.finite_faces_end(); ++start) {
      if (start->info().state != 2) continue;
      ++piece_number;
      piece.assign(1, start);
      start->info().state = 3;  // bare, in a piece
      start->info().piece = piece_number;
      for (std::size_t i = 0; i < piece.size(); ++i)
        for (int k = 0; k < 3; ++k) {
          const Face g = piece[i]->neighbor(k);
          if (!refill.is_infinite(g) && g->info().state == 2) {
            g->info().state = 3;
            g->info().piece = piece_number;
            piece.push_back(g);
          }
        }
      const auto in_piece = [&](const Face& f) {
        return !refill.is_infinite(f) && f->info().state == 3 && f->info().piece == piece_number;
      };
      // Its corners, the corners next to each, and its outline's sides.
      std::vector<Vertex> corners;
      std::vector<std::pair<Vertex, Vertex>> next_to, outline_sides;
      for (const Face& f : piece)
        for (int k = 0; k < 3; ++k) {
          corners.push_back(f->vertex(k));
          next_to.emplace_back(f->vertex(k), f->vertex(Cdt::ccw(k)));
          next_to.emplace_back(f->vertex(Cdt::ccw(k)), f->vertex(k));
          if (!in_piece(f->neighbor(k))) outline_sides.emplace_back(f->vertex(Cdt::ccw(k)), f->vertex(Cdt::cw(k)));
        }
      std::sort(corners.begin(), corners.end(), by_id);
      corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
      std::sort(next_to.begin(), next_to.end(), by_ids);
      next_to.erase(std::unique(next_to.begin(), next_to.end()), next_to.end());
      piece_crossings.emplace_back();
      piece_bare.push_back(0.0);
      for (const Face& f : piece) piece_bare.back() += area_of(at(f->vertex(0)), at(f->vertex(1)), at(f->vertex(2)));
      for (const Vertex& v : corners)
        if (!survey(v)) {
          ++bare_crossings;
          piece_crossings.back().push_back(crossing_of(v));
        }
      if (corners.size() > kMostPieceCorners) {
        out.bare_left_by_bounds += piece_bare.back();
        continue;
      }
      PieceCovering covering{refill,
                             in,
                             coords,
                             n,
                             crossing_at,
                             runs_to,
                             runs_along,
                             wedges,
                             well_within,
                             out,
                             every_triple_work,
                             piece_number,
                             piece,
                             std::move(corners),
                             std::move(next_to),
                             std::move(outline_sides),
                             piece_bare.back(),
                             piece_crossings.back(),
                             {},
                             {},
                             false,
                             {},
                             {}};
      covering.cover();
    }
  }
  for (auto f = refill.finite_faces_begin(); f != refill.finite_faces_end(); ++f) {
    if (f->info().state != 1) continue;
    const Triple t{f->vertex(0)->info().id, f->vertex(1)->info().id, f->vertex(2)->info().id};
    if (!within_limit(t)) {
      ++out.long_sides;
      continue;
    }
    out.added.push_back(t);
  }

  out.bare_crossings = bare_crossings;
  // How this round fared, as a whole and at each crossing: survey points
  // in no triangle (beside it), then the ground left bare (in its pieces).
  std::vector<char> corner(n, 0);
  for (const Triple& t : out.added)
    for (std::size_t id : t) corner[id] = 1;
  std::pair<std::size_t, double> fared{0, 0.0};
  std::vector<std::pair<std::size_t, double>> at_crossing(crossing_at.size(), {0, 0.0});
  for (std::size_t p = 1; p < piece_bare.size(); ++p) {
    fared.second += piece_bare[p];
    for (std::size_t k : piece_crossings[p]) at_crossing[k].second += piece_bare[p];
  }
  for (auto v = refill.finite_vertices_begin(); v != refill.finite_vertices_end(); ++v) {
    const std::size_t id = v->info().id;
    if (id >= n || corner[id] || (id < in.kept_corner.size() && in.kept_corner[id])) continue;
    ++fared.first;
    auto f = refill.incident_faces(v), done = f;
    do {
      if (!refill.is_infinite(f) && f->info().state == 3)
        for (std::size_t k : piece_crossings[static_cast<std::size_t>(f->info().piece)]) ++at_crossing[k].first;
    } while (++f != done);
  }
  made.fared = fared;
  made.at_crossing = std::move(at_crossing);
  return made;
}

}  // namespace

RefillResult best_round(const RoundInput& r) {
  const std::vector<std::vector<std::size_t>>& options = r.options;
  const std::vector<Vec2>& crossing_at = r.crossing_at;
  struct Made {
    std::vector<std::size_t> choice;
    Round round;
    std::exception_ptr failure;
  };
  std::vector<Made> tried;
  const auto round_of = [&](const std::vector<std::size_t>& choice) {
    auto it = std::find_if(tried.begin(), tried.end(), [&](const Made& m) { return m.choice == choice; });
    if (it == tried.end()) {
      tried.push_back({choice, make_round(r, choice), nullptr});
      it = tried.end() - 1;
    }
    if (it->failure) std::rethrow_exception(it->failure);
    return static_cast<std::size_t>(it - tried.begin());
  };
  std::vector<std::size_t> choice(crossing_at.size(), 0);
  {
    // The first two rounds (every crossing's first side, every next side)
    // are known before either is made: they are made side by side.
    std::vector<std::size_t> next = choice;
    for (std::size_t k = 0; k < next.size(); ++k)
      if (options[k].size() > 1) next[k] = 1;
    tried.resize(next == choice ? 1 : 2);
    tried[0].choice = choice;
    if (tried.size() > 1) tried[1].choice = next;
    // With two crossings to choose at there are but four choices: every
    // first side, every next one and the two mixed ones, all a later round
    // can take. Where the machine has the threads the mixed ones are made
    // beside the first two (one never asked for only cost a spare thread).
    std::vector<std::size_t> choosing;
    for (std::size_t k = 0; k < options.size(); ++k)
      if (options[k].size() > 1) choosing.push_back(k);
    if (choosing.size() == 2 && std::thread::hardware_concurrency() >= 4)
      for (const std::size_t turned : choosing) {
        tried.push_back({choice, Round{}, nullptr});
        tried.back().choice[turned] = 1;
      }
    run_shares(tried.size(), tried.size(), [&](std::size_t share, std::size_t, std::size_t) {
      try {
        tried[share].round = make_round(r, tried[share].choice);
      } catch (...) {
        tried[share].failure = std::current_exception();
      }
    });
  }
  std::pair<std::size_t, double> best_fared{0, 0.0};
  std::size_t best = 0;
  std::vector<std::size_t> best_choice;
  std::vector<std::pair<std::size_t, double>> best_at_crossing, first_at_crossing;
  for (int round = 0;; ++round) {
    const std::size_t this_round = round_of(choice);
    if (tried[this_round].round.flat) return {};
    const std::pair<std::size_t, double> fared = tried[this_round].round.fared;
    const std::vector<std::pair<std::size_t, double>> at_crossing = tried[this_round].round.at_crossing;
    // A round that is not the best never will be (made again, it fares the
    // same): its triangles go.
    if (round == 0 || fares_better(fared, best_fared)) {
      if (best != this_round) tried[best].round.out = RefillResult{};
      best_fared = fared;
      best = this_round;
      best_choice = choice;
      best_at_crossing = at_crossing;
    } else if (this_round != best) {
      tried[this_round].round.out = RefillResult{};
    }
    bool again = false;
    if (round == 0) {
      // Every crossing's next side.
      first_at_crossing = at_crossing;
      for (std::size_t k = 0; k < choice.size(); ++k)
        if (options[k].size() > 1) choice[k] = 1, again = true;
    } else if (round == 1) {
      // Each crossing's side that fared better at it.
      for (std::size_t k = 0; k < choice.size(); ++k)
        if (options[k].size() > 1) {
          choice[k] = fares_better(at_crossing[k], first_at_crossing[k]) ? 1 : 0;
          again = true;
        }
    } else if (round < kLastRound && best_fared.first > 0) {
      // From the best so far, the crossings beside points in no triangle
      // turn to their other side.
      choice = best_choice;
      for (std::size_t k = 0; k < choice.size(); ++k)
        if (best_at_crossing[k].first > 0 && options[k].size() > 1) choice[k] = 1 - choice[k], again = true;
      best_at_crossing.assign(best_at_crossing.size(), {0, 0.0});  // turned once
    }
    if (!again) return std::move(tried[best].round.out);
  }
}

}  // namespace karvel::overlap::refill_detail
