// The triangle index against a plain walk over the list it describes: after
// a build on any number of threads, through runs of local edits and undos,
// and after a rebuild, every answer is the walk's.
#include "surface/triangle_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "surface/surface_fixtures.h"

namespace karvel {
namespace {

using testing::add_point;
using Id = TriangleIndex::Id;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kE0 = 500000.0, kN0 = 5400000.0;  // survey coordinates

// ---- the walk ----

// The list as the index should describe it: each living triangle under its
// id, in list order (ascending ids).
using Listing = std::map<Id, TinTriangle>;

bool finite_corners(const TinTriangle& t) {
  for (const Point* p : t.v)
    if (!p || !std::isfinite(p->east) || !std::isfinite(p->north) || !std::isfinite(p->height)) return false;
  return true;
}

// The weights test a walk uses: all three at least -1e-9, nothing inside a
// triangle with |d| < 1e-12.
bool contains(const TinTriangle& t, double east, double north) {
  const Point& a = *t.v[0];
  const Point& b = *t.v[1];
  const Point& c = *t.v[2];
  const double d = (b.north - c.north) * (a.east - c.east) + (c.east - b.east) * (a.north - c.north);
  if (std::abs(d) < 1e-12) return false;
  const double u = ((b.north - c.north) * (east - c.east) + (c.east - b.east) * (north - c.north)) / d;
  const double v = ((c.north - a.north) * (east - c.east) + (a.east - c.east) * (north - c.north)) / d;
  const double w = 1.0 - u - v;
  return u >= -1e-9 && v >= -1e-9 && w >= -1e-9;
}

struct Box {
  double min_e, min_n, max_e, max_n;
};

Box box_of(const TinTriangle& t) {
  return {std::min({t.v[0]->east, t.v[1]->east, t.v[2]->east}), std::min({t.v[0]->north, t.v[1]->north, t.v[2]->north}),
          std::max({t.v[0]->east, t.v[1]->east, t.v[2]->east}),
          std::max({t.v[0]->north, t.v[1]->north, t.v[2]->north})};
}

bool locate_by_walk(const Listing& list, double east, double north, Id& found) {
  for (const auto& [id, t] : list) {
    if (finite_corners(t) && contains(t, east, north)) {
      found = id;
      return true;
    }
  }
  return false;
}

// Every point's triangles, pushed corner by corner in list order.
std::unordered_map<const Point*, std::vector<Id>> vertex_lists_by_walk(const Listing& list) {
  std::unordered_map<const Point*, std::vector<Id>> out;
  for (const auto& [id, t] : list)
    for (const Point* p : t.v)
      if (p) out[p].push_back(id);
  return out;
}

std::vector<Id> in_box_by_walk(const Listing& list, const Box& q) {
  std::vector<Id> out;
  for (const auto& [id, t] : list) {
    if (!finite_corners(t)) continue;
    const Box b = box_of(t);
    if (b.min_e <= q.max_e && b.max_e >= q.min_e && b.min_n <= q.max_n && b.max_n >= q.min_n) out.push_back(id);
  }
  return out;
}

std::vector<Id> centroids_by_walk(const Listing& list, const Box& q) {
  std::vector<Id> out;
  for (const auto& [id, t] : list) {
    if (!finite_corners(t)) continue;
    const double ce = (t.v[0]->east + t.v[1]->east + t.v[2]->east) / 3.0;
    const double cn = (t.v[0]->north + t.v[1]->north + t.v[2]->north) / 3.0;
    if (ce >= q.min_e && ce <= q.max_e && cn >= q.min_n && cn <= q.max_n) out.push_back(id);
  }
  return out;
}

// ---- the plan ----

// A jittered grid TIN at survey coordinates with what the index must not be
// fooled by: listed points that do not lie in runs (store objects between
// them that the list does not hold, a stretch listed in reverse, points
// taken out of the middle of the list, some of them still corners),
// corners the list never held, two objects at one position, a triangle
// holding one object twice, one listed twice, one with a corner whose east
// is not a number, one whose corner has no height (unplaced, yet a triangle
// of that point) and one with a missing corner.
struct Plan {
  PlanModel model;
  std::mt19937_64 rng;
  std::vector<Point*> pool;         // corners new triangles may take
  std::vector<const Point*> asked;  // every object the checks ask about
  std::unique_ptr<Point> outsider;  // a corner object the store does not hold
  double extent = 0;

  Plan(unsigned seed, int cells) : rng(seed) {
    extent = 10.0 * cells;
    std::uniform_real_distribution<double> jitter(-2.5, 2.5);
    std::vector<std::vector<Point*>> g(cells + 1, std::vector<Point*>(cells + 1));
    std::vector<Point*> foreign;
    for (int i = 0; i <= cells; ++i)
      for (int j = 0; j <= cells; ++j) {
        const bool border = i == 0 || j == 0 || i == cells || j == cells;
        const double e = kE0 + 10.0 * i + (border ? 0.0 : jitter(rng));
        const double n = kN0 + 10.0 * j + (border ? 0.0 : jitter(rng));
        if (rng() % 7 == 0) {
          // Lies between listed objects in the store; the list never holds it.
          Point* f = model.new_point(QStringLiteral("F%1_%2").arg(i).arg(j), n, e, 2.0);
          if (rng() % 2)
            g[i][j] = f;
          else
            foreign.push_back(f);
        }
        if (!g[i][j])
          g[i][j] = add_point(model, QStringLiteral("G%1_%2").arg(i).arg(j), e, n, 1.0 + 0.03 * i + 0.02 * j);
      }
    // Twins: a second listed object at a vertex's position, used by some triangles.
    std::vector<std::vector<Point*>> twin(cells + 1, std::vector<Point*>(cells + 1, nullptr));
    for (int k = 0; k < cells; ++k) {
      const int i = 1 + static_cast<int>(rng() % (cells - 1)), j = 1 + static_cast<int>(rng() % (cells - 1));
      if (!twin[i][j])
        twin[i][j] = add_point(model, QStringLiteral("T%1_%2").arg(i).arg(j), g[i][j]->east, g[i][j]->north, 9.0);
    }
    const auto v = [&](int i, int j) { return twin[i][j] && rng() % 2 ? twin[i][j] : g[i][j]; };
    auto& tin = model.tin_triangles;
    for (int i = 0; i < cells; ++i)
      for (int j = 0; j < cells; ++j) testing::add_cell_triangles(tin, i, j, rng() % 2, v);
    Point* no_east = add_point(model, QStringLiteral("X"), kNaN, kN0 + 40.0, 1.0);
    Point* no_height = add_point(model, QStringLiteral("H"), g[2][1]->east, g[2][1]->north, kNaN);
    outsider = std::make_unique<Point>(QStringLiteral("O"), kN0 + 15.0, kE0 + 15.0, 4.0);
    tin.emplace_back(g[1][1], no_east, g[1][2]);
    tin.emplace_back(no_height, g[2][2], g[3][2]);
    tin.emplace_back(g[3][3], nullptr, g[4][3]);
    tin.emplace_back(g[2][3], g[2][3], g[3][4]);  // one object twice
    tin.emplace_back(g[1][0], outsider.get(), g[2][0]);
    for (std::size_t k = 0; k < foreign.size() && k < 4; ++k)
      tin.emplace_back(foreign[k], g[cells / 2][k + 1], g[cells / 2 + 1][k + 1]);
    tin.push_back(tin[tin.size() / 3]);  // listed twice

    // Runs broken further: a stretch listed in reverse, points dropped from
    // the middle of the list (a few of them corners, which makes those
    // corners foreign).
    auto& pts = model.points;
    std::reverse(pts.begin() + static_cast<std::ptrdiff_t>(pts.size() / 4),
                 pts.begin() + static_cast<std::ptrdiff_t>(pts.size() / 3));
    for (int k = 0; k < 5; ++k)
      pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(pts.size() / 2 + rng() % (pts.size() / 4)));

    for (auto& row : g) pool.insert(pool.end(), row.begin(), row.end());
    for (auto& row : twin)
      for (Point* p : row)
        if (p) pool.push_back(p);
    pool.insert(pool.end(), {no_east, no_height, outsider.get()});
    pool.insert(pool.end(), foreign.begin(), foreign.end());
    asked.assign(pool.begin(), pool.end());
    model.touch(ModelList::points);
    model.touch(ModelList::tin_triangles);
  }

  // A point made after the build: listed (appended to the model's list) or
  // only in the store; now and then outside the TIN's extent.
  Point* new_point() {
    std::uniform_real_distribution<double> u(-0.2 * extent, 1.2 * extent);
    const double e = kE0 + u(rng), n = kN0 + u(rng);
    Point* p;
    if (rng() % 2) {
      p = add_point(model, QStringLiteral("N%1").arg(asked.size()), e, n, 3.0);
      model.touch(ModelList::points);
    } else {
      p = model.new_point(QStringLiteral("M%1").arg(asked.size()), n, e, 3.0);
    }
    pool.push_back(p);
    asked.push_back(p);
    return p;
  }

  Point* any_point() { return pool[rng() % pool.size()]; }

  // A triangle for an append or a replace: mostly close corners of the
  // pool, sometimes with new points, one object twice or a missing corner.
  TinTriangle new_triangle() {
    const unsigned kind = static_cast<unsigned>(rng() % 10);
    Point* a = any_point();
    if (kind == 0) return TinTriangle(a, new_point(), new_point());
    if (kind == 1) return TinTriangle(a, any_point(), a);
    if (kind == 2) return TinTriangle(any_point(), nullptr, a);
    if (kind == 3) return TinTriangle(any_point(), any_point(), any_point());  // long, thin, overlapping
    // Near `a`: the pool's closest points to a random spot by it.
    if (!std::isfinite(a->east)) return TinTriangle(a, any_point(), any_point());
    std::vector<Point*> near;
    for (Point* p : pool)
      if (std::isfinite(p->east) && std::abs(p->east - a->east) < 15.0 && std::abs(p->north - a->north) < 15.0)
        near.push_back(p);
    Point* b = near[rng() % near.size()];
    Point* c = kind == 4 ? new_point() : near[rng() % near.size()];
    return TinTriangle(a, b, c);
  }

  // Positions to locate: anywhere over (and beyond) the plan, on vertices,
  // on edges and at centroids of the triangles as they stand.
  std::vector<std::pair<double, double>> positions(const Listing& list) {
    std::vector<std::pair<double, double>> out{
        {kNaN, kN0}, {kE0, kNaN}, {std::numeric_limits<double>::infinity(), kN0}};
    std::uniform_real_distribution<double> u(-0.1 * extent, 1.1 * extent);
    std::uniform_real_distribution<double> s(0.0, 1.0);
    for (int k = 0; k < 40; ++k) {
      const double e = kE0 + u(rng);
      out.emplace_back(e, kN0 + u(rng));
    }
    std::vector<TinTriangle> finite;
    for (const auto& [id, t] : list)
      if (finite_corners(t)) finite.push_back(t);
    for (int k = 0; k < 60 && !finite.empty(); ++k) {
      const TinTriangle& t = finite[rng() % finite.size()];
      const Point* a = t.v[rng() % 3];
      const Point* b = t.v[rng() % 3];
      const unsigned kind = static_cast<unsigned>(rng() % 4);
      if (kind == 0) {
        out.emplace_back(a->east, a->north);
      } else if (kind == 1) {
        out.emplace_back(0.5 * (a->east + b->east), 0.5 * (a->north + b->north));
      } else if (kind == 2) {
        const double f = s(rng);
        out.emplace_back(a->east + f * (b->east - a->east), a->north + f * (b->north - a->north));
      } else {
        out.emplace_back((t.v[0]->east + t.v[1]->east + t.v[2]->east) / 3.0,
                         (t.v[0]->north + t.v[1]->north + t.v[2]->north) / 3.0);
      }
    }
    return out;
  }

  // Query boxes: random ones small and large, a single spot at a vertex,
  // borders exactly on a triangle's box and on its centroid, all of the
  // plan, and boxes beside it.
  std::vector<Box> boxes(const Listing& list) {
    std::uniform_real_distribution<double> u(-0.1 * extent, 1.1 * extent);
    std::uniform_real_distribution<double> w(0.0, 0.3 * extent);
    std::vector<Box> out{{kE0 - 1e4, kN0 - 1e4, kE0 + 1e4, kN0 + 1e4},
                         {kE0 + 3 * extent, kN0, kE0 + 4 * extent, kN0 + extent},
                         {kE0 - 2 * extent, kN0 - 2 * extent, kE0 - extent, kN0 - extent}};
    for (int k = 0; k < 12; ++k) {
      const double e = kE0 + u(rng), n = kN0 + u(rng);
      const double we = w(rng) * (k % 3 == 0 ? 0.05 : 1.0), wn = w(rng) * (k % 3 == 0 ? 0.05 : 1.0);
      out.push_back({e, n, e + we, n + wn});
    }
    std::vector<TinTriangle> finite;
    for (const auto& [id, t] : list)
      if (finite_corners(t)) finite.push_back(t);
    for (int k = 0; k < 8 && !finite.empty(); ++k) {
      const TinTriangle& t = finite[rng() % finite.size()];
      const Box b = box_of(t);
      const double ce = (t.v[0]->east + t.v[1]->east + t.v[2]->east) / 3.0;
      const double cn = (t.v[0]->north + t.v[1]->north + t.v[2]->north) / 3.0;
      out.push_back({b.max_e, b.max_n, b.max_e + 5.0, b.max_n + 5.0});  // touches the box at a corner
      out.push_back({b.min_e - 5.0, b.min_n - 5.0, b.min_e, b.min_n});
      out.push_back({ce, cn, ce, cn});  // the centroid alone
      out.push_back({t.v[0]->east, t.v[0]->north, t.v[0]->east, t.v[0]->north});
    }
    return out;
  }
};

// ---- the checks ----

std::string show(const std::vector<Id>& ids) {
  std::ostringstream s;
  for (Id id : ids) s << id << ' ';
  return s.str();
}

std::vector<Id> ids_of(IdLists::Range r) {
  return std::vector<Id>(r.begin(), r.end());
}

bool strictly_ascending(const std::vector<Id>& ids) {
  return std::adjacent_find(ids.begin(), ids.end(), [](Id a, Id b) { return a >= b; }) == ids.end();
}

// Every answer of the index against the walk over `list`; the vertex lists
// only where `vertices` (the index makes them when first asked).
void expect_walk(const TriangleIndex& index, const Listing& list, Plan& plan, bool vertices = true) {
  ASSERT_EQ(index.size(), list.size());
  std::vector<TinTriangle> written;
  index.write_list(written);
  ASSERT_EQ(written.size(), list.size());
  std::size_t pos = 0;
  std::vector<Id> unplaced;
  for (const auto& [id, t] : list) {
    EXPECT_EQ(written[pos].v, t.v) << "list place " << pos;
    EXPECT_EQ(index.triangle(id).v, t.v) << "id " << id;
    EXPECT_EQ(index.position(id), pos) << "id " << id;
    EXPECT_EQ(index.id_at(pos), id) << "list place " << pos;
    if (!finite_corners(t)) unplaced.push_back(id);
    ++pos;
  }
  EXPECT_EQ(index.unplaced(), unplaced);

  const auto by_vertex = vertex_lists_by_walk(list);
  for (const Point* p : vertices ? plan.asked : std::vector<const Point*>{}) {
    const auto it = by_vertex.find(p);
    const std::vector<Id> expected = it == by_vertex.end() ? std::vector<Id>{} : it->second;
    EXPECT_EQ(index.triangles_of(p), expected) << "point " << p->name.toStdString();
  }

  for (const auto& [e, n] : plan.positions(list)) {
    Id found = 0, walked = 0;
    const bool in = index.locate(e, n, found);
    ASSERT_EQ(in, locate_by_walk(list, e, n, walked)) << "at " << e << ", " << n;
    if (in) EXPECT_EQ(found, walked) << "at " << e << ", " << n;

    const std::vector<Id> candidates = ids_of(index.candidates_at(e, n));
    EXPECT_TRUE(strictly_ascending(candidates)) << show(candidates);
    for (Id id : candidates) {
      const auto t = list.find(id);
      ASSERT_TRUE(t != list.end()) << "candidate " << id << " is not in the list";
      EXPECT_TRUE(finite_corners(t->second)) << "candidate " << id;
    }
    for (const auto& [id, t] : list) {
      if (!finite_corners(t)) continue;
      const Box b = box_of(t);
      if (e >= b.min_e && e <= b.max_e && n >= b.min_n && n <= b.max_n)
        EXPECT_TRUE(std::binary_search(candidates.begin(), candidates.end(), id))
            << "triangle " << id << " missing at " << e << ", " << n;
    }
  }

  for (const Box& q : plan.boxes(list)) {
    std::vector<Id> got;
    ASSERT_TRUE(index.in_box(q.min_e, q.min_n, q.max_e, q.max_n, std::numeric_limits<std::size_t>::max(), got));
    EXPECT_EQ(show(got), show(in_box_by_walk(list, q)))
        << "box " << q.min_e << ' ' << q.min_n << ' ' << q.max_e << ' ' << q.max_n;
    EXPECT_EQ(show(index.centroids_in(q.min_e, q.min_n, q.max_e, q.max_n)), show(centroids_by_walk(list, q)))
        << "box " << q.min_e << ' ' << q.min_n << ' ' << q.max_e << ' ' << q.max_n;
  }
}

// The list as a fresh build numbers it: by place.
Listing listing_of(const std::vector<TinTriangle>& list) {
  Listing out;
  for (std::size_t k = 0; k < list.size(); ++k) out.emplace(static_cast<Id>(k), list[k]);
  return out;
}

// ---- edits ----

// One change as the history keeps it, so that it can be undone and redone.
struct Change {
  enum Kind { kRemove, kAppend, kReplace } kind;
  std::vector<Id> ids;
  TinTriangle before, after;  // a replace's
};

struct Editor {
  Plan& plan;
  TriangleIndex& index;
  Listing list;
  Id next = 0;  // ids handed out so far
  std::vector<Change> done, undone;

  Editor(Plan& p, TriangleIndex& i) : plan(p), index(i), list(listing_of(p.model.tin_triangles)) {
    next = static_cast<Id>(list.size());
  }

  std::vector<Id> pick_living(std::size_t count) {
    std::set<Id> ids;
    for (std::size_t k = 0; k < count && !list.empty(); ++k) ids.insert(index.id_at(plan.rng() % list.size()));
    std::vector<Id> out(ids.begin(), ids.end());
    std::shuffle(out.begin(), out.end(), plan.rng);  // the index takes them in any order
    return out;
  }

  void remove(const std::vector<Id>& ids) {
    index.remove(ids);
    for (Id id : ids) list.erase(id);
  }
  void revive(const std::vector<Id>& ids, const std::map<Id, TinTriangle>& was) {
    index.revive(ids);
    for (Id id : ids) list.emplace(id, was.at(id));
  }

  // Taken out triangles, remembered so that an undo can bring them back.
  std::map<Id, TinTriangle> gone;

  void step() {
    const unsigned kind = static_cast<unsigned>(plan.rng() % 8);
    if (kind <= 1 && !done.empty()) {
      undo();
    } else if (kind == 2 && !undone.empty()) {
      redo();
    } else if (kind == 3 && list.size() > 8) {
      Change c{Change::kRemove, pick_living(1 + plan.rng() % 5), {}, {}};
      for (Id id : c.ids) gone[id] = list.at(id);
      remove(c.ids);
      push(c);
    } else if (kind == 4 && !list.empty()) {
      Change c{Change::kReplace, pick_living(1), {}, plan.new_triangle()};
      c.before = list.at(c.ids[0]);
      index.replace(c.ids[0], c.after);
      list[c.ids[0]] = c.after;
      push(c);
    } else if (kind == 5) {
      // What a local retriangulation does: a few out, a few in.
      Change out{Change::kRemove, pick_living(1 + plan.rng() % 3), {}, {}};
      for (Id id : out.ids) gone[id] = list.at(id);
      remove(out.ids);
      push(out);
      append();
    } else {
      append();
    }
    if (plan.rng() % 10 == 0 && plan.model.points.size() > 10) {
      // The list loses a point the build numbered: the index still knows it.
      auto& pts = plan.model.points;
      pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(plan.rng() % pts.size()));
      plan.model.touch(ModelList::points);
    }
    index.write_list(plan.model.tin_triangles);
    plan.model.touch(ModelList::tin_triangles);
    index.note_current(plan.model);
  }

  void append() {
    std::vector<TinTriangle> added(1 + plan.rng() % 4);
    for (TinTriangle& t : added) t = plan.new_triangle();
    Change c{Change::kAppend, index.append(added), {}, {}};
    ASSERT_EQ(c.ids.size(), added.size());
    for (std::size_t k = 0; k < added.size(); ++k) {
      ASSERT_EQ(c.ids[k], next) << "appended ids are fresh, larger than any before";
      ++next;
      list.emplace(c.ids[k], added[k]);
      gone[c.ids[k]] = added[k];
    }
    push(c);
  }

  void push(const Change& c) {
    done.push_back(c);
    undone.clear();
  }

  void undo() {
    Change c = done.back();
    done.pop_back();
    if (c.kind == Change::kRemove) revive(c.ids, gone);
    if (c.kind == Change::kAppend) remove(c.ids);
    if (c.kind == Change::kReplace) {
      index.replace(c.ids[0], c.before);
      list[c.ids[0]] = c.before;
    }
    undone.push_back(c);
  }

  void redo() {
    Change c = undone.back();
    undone.pop_back();
    if (c.kind == Change::kRemove) remove(c.ids);
    if (c.kind == Change::kAppend) revive(c.ids, gone);
    if (c.kind == Change::kReplace) {
      index.replace(c.ids[0], c.after);
      list[c.ids[0]] = c.after;
    }
    done.push_back(c);
  }
};

// ---- tests ----

// Runs of removes, appends (with points made after the build, listed or
// not, and with points of the list), replaces, undos that bring triangles
// back under their old ids and redos, interleaved: after each step every
// answer is the walk's over the list as it stands. Built on one, three or
// four threads; the vertices' triangles asked for from the start, or first
// after a run of edits (or only once all is undone), when the index makes
// them from the triangles as they stand then.
TEST(TriangleIndexTest, EditsAndUndosKeepEveryAnswerTheWalks) {
  struct Case {
    unsigned seed;
    std::size_t shares;
    int vertices_from;  // the first round that asks for them
  };
  const Case cases[] = {{1, 1, 0}, {2, 4, 0}, {3, 1, 15}, {4, 4, 15}, {5, 3, 0}, {6, 1, 40}, {7, 4, 40}};
  for (const Case& c : cases) {
    const std::size_t shares = c.shares;
    SCOPED_TRACE(::testing::Message() << "seed " << c.seed << ", threads " << shares);
    Plan plan(c.seed, 12);
    TriangleIndex index;
    index.sync(plan.model, shares);
    ASSERT_TRUE(index.current(plan.model));
    const int builds = index.builds();
    const auto generation = index.generation();
    Editor editor(plan, index);
    expect_walk(index, editor.list, plan, c.vertices_from == 0);
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(::testing::Message() << "round " << round);
      editor.step();
      ASSERT_TRUE(index.current(plan.model));
      index.sync(plan.model, shares);  // current: no build
      ASSERT_EQ(index.builds(), builds);
      ASSERT_EQ(index.generation(), generation);
      expect_walk(index, editor.list, plan, round >= c.vertices_from);
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Everything undone: the list as built, under the build's ids.
    while (!editor.done.empty()) editor.undo();
    index.write_list(plan.model.tin_triangles);
    plan.model.touch(ModelList::tin_triangles);
    index.note_current(plan.model);
    expect_walk(index, editor.list, plan);
    EXPECT_EQ(editor.list.rbegin()->first + 1u, editor.list.size());
  }
}

// Every answer of two indexes over one list, compared as they stand
// (candidate cells too, which the walk only bounds).
void expect_same(const TriangleIndex& a, const TriangleIndex& b, const Listing& list, Plan& plan) {
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a.unplaced(), b.unplaced());
  for (std::size_t pos = 0; pos < a.size(); ++pos) ASSERT_EQ(a.id_at(pos), b.id_at(pos));
  for (const Point* p : plan.asked) EXPECT_EQ(a.triangles_of(p), b.triangles_of(p)) << p->name.toStdString();
  for (const auto& [e, n] : plan.positions(list)) {
    Id fa = 0, fb = 0;
    const bool ia = a.locate(e, n, fa), ib = b.locate(e, n, fb);
    EXPECT_EQ(ia, ib);
    if (ia && ib) EXPECT_EQ(fa, fb);
    EXPECT_EQ(ids_of(a.candidates_at(e, n)), ids_of(b.candidates_at(e, n))) << "at " << e << ", " << n;
  }
  for (const Box& q : plan.boxes(list)) {
    std::vector<Id> ga, gb;
    EXPECT_EQ(a.in_box(q.min_e, q.min_n, q.max_e, q.max_n, 1u << 30, ga),
              b.in_box(q.min_e, q.min_n, q.max_e, q.max_n, 1u << 30, gb));
    EXPECT_EQ(ga, gb);
    EXPECT_EQ(a.centroids_in(q.min_e, q.min_n, q.max_e, q.max_n), b.centroids_in(q.min_e, q.min_n, q.max_e, q.max_n));
  }
}

// A TIN of a few thousand triangles with every oddity above: the index
// built on one, three and four threads (forced, however small the TIN) is
// the same, and the walk's; so it stays through the same edits.
TEST(TriangleIndexTest, SameIndexForAnyNumberOfThreads) {
  Plan plan(7, 40);
  const Listing list = listing_of(plan.model.tin_triangles);
  ASSERT_GT(list.size(), 3000u);
  TriangleIndex one;
  one.sync(plan.model, 1);
  expect_walk(one, list, plan);
  for (std::size_t shares : {3u, 4u}) {
    SCOPED_TRACE(::testing::Message() << "threads " << shares);
    TriangleIndex many;
    many.sync(plan.model, shares);
    expect_same(one, many, list, plan);
  }
  TriangleIndex automatic;
  automatic.sync(plan.model);
  expect_same(one, automatic, list, plan);

  // The same edits on both: lists copied out of either layout stay alike.
  Plan twin(7, 40);
  TriangleIndex four;
  four.sync(twin.model, 4);
  plan.rng.seed(99);
  twin.rng.seed(99);
  Editor e1(plan, one), e4(twin, four);
  for (int k = 0; k < 30; ++k) {
    e1.step();
    e4.step();
  }
  ASSERT_EQ(e1.list.size(), e4.list.size());
  std::vector<TinTriangle> l1, l4;
  one.write_list(l1);
  four.write_list(l4);
  ASSERT_EQ(l1.size(), l4.size());
  for (std::size_t k = 0; k < l1.size(); ++k)
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(l1[k].v[c] ? l1[k].v[c]->name : QString(), l4[k].v[c] ? l4[k].v[c]->name : QString()) << k;
  expect_walk(one, e1.list, plan);
  expect_walk(four, e4.list, twin);
}

// Every cell's ids of two indexes over one list, read at the positions of
// a grid finer than the cells over (and just around) the plan.
void expect_same_cells(const TriangleIndex& a, const TriangleIndex& b, const Plan& plan) {
  constexpr int kSteps = 240;
  int differ = 0;
  for (int i = -2; i <= kSteps + 2; ++i)
    for (int j = -2; j <= kSteps + 2; ++j) {
      const double e = kE0 + plan.extent * i / kSteps, n = kN0 + plan.extent * j / kSteps;
      differ += ids_of(a.candidates_at(e, n)) != ids_of(b.candidates_at(e, n));
    }
  EXPECT_EQ(differ, 0) << "positions whose cells differ";
}

// The index built ahead on a worker and taken by the next sync is the one
// a build there makes (every cell's ids, every answer), and edits go on
// from it alike. It is taken while the list's revision and length are
// those it found: also after points were appended to the point list or
// taken out of it (the build numbered a point the list no longer holds);
// after a touch of the list, a list replaced by one of the same length,
// or a stop, the sync builds for itself; a second build ahead of a
// changed list takes the place of the first.
TEST(TriangleIndexTest, BuildAheadIsTakenOnlyForTheListItRead) {
  enum How { kAsItWas, kPointAppended, kPointsDropped, kListTouched, kListReplaced, kAheadAgain, kStopped };
  const struct {
    How how;
    bool taken;
  } cases[] = {{kAsItWas, true},       {kPointAppended, true}, {kPointsDropped, true}, {kListTouched, false},
               {kListReplaced, false}, {kAheadAgain, true},    {kStopped, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << c.how);
    Plan plan(5, 40);
    PlanModel& m = plan.model;
    TriangleIndex index;
    index.build_ahead(m);
    EXPECT_TRUE(index.building_ahead());
    EXPECT_FALSE(index.current(m));
    if (c.how == kPointAppended) {
      m.points.push_back(m.new_point(QStringLiteral("A"), kN0 + 3.0, kE0 + 3.0, 1.0));
      m.touch_appended(ModelList::points);
    }
    if (c.how == kPointsDropped) {
      // Corners among them: the index still answers for them.
      m.points.erase(m.points.begin() + static_cast<std::ptrdiff_t>(m.points.size() / 3),
                     m.points.begin() + static_cast<std::ptrdiff_t>(m.points.size() / 3 + 20));
      m.touch(ModelList::points);
    }
    if (c.how == kListTouched || c.how == kAheadAgain) m.touch(ModelList::tin_triangles);
    if (c.how == kListReplaced) {
      std::reverse(m.tin_triangles.begin(), m.tin_triangles.end());
      m.touch(ModelList::tin_triangles);
    }
    if (c.how == kAheadAgain) index.build_ahead(m);
    if (c.how == kStopped) index.cancel_ahead();
    index.sync(m);
    EXPECT_FALSE(index.building_ahead());
    EXPECT_TRUE(index.current(m));
    EXPECT_EQ(index.builds(), 1);
    EXPECT_EQ(index.builds_taken(), c.taken ? 1 : 0);
    EXPECT_EQ(index.built_at(), m.revision(ModelList::tin_triangles));

    TriangleIndex built;
    built.sync(m);
    const Listing list = listing_of(m.tin_triangles);
    expect_same_cells(index, built, plan);
    expect_same(index, built, list, plan);
    expect_walk(index, list, plan);
    Editor editor(plan, index);
    for (int k = 0; k < 20; ++k) editor.step();
    expect_walk(index, editor.list, plan);
  }
}

// An index dropped (or moved over) while its build ahead runs stops the
// build and waits for it; what it kept goes with it.
TEST(TriangleIndexTest, BuildAheadEndsWithItsIndex) {
  Plan plan(3, 40);
  for (int k = 0; k < 3; ++k) {
    auto index = std::make_unique<TriangleIndex>();
    index->build_ahead(plan.model);
    if (k == 1) *index = TriangleIndex();
    if (k == 2) {
      TriangleIndex moved(std::move(*index));
      moved.sync(plan.model);
      EXPECT_EQ(moved.builds_taken(), 1);
    }
    index.reset();
  }
}

// A rebuild after a change the index did not follow forgets what edits
// did: after a touch of the list, after clear(), and after the TIN was
// replaced wholesale, the answers are those of a fresh build, ids counted
// from the start of the new list. Points appended to the model's list after
// the first build are numbered by the second. From an empty TIN, appended
// triangles are placed all the same.
TEST(TriangleIndexTest, RebuildForgetsEditedLists) {
  enum How { kTouch, kClear, kReplaceTin, kEmptyTin };
  for (How how : {kTouch, kClear, kReplaceTin, kEmptyTin}) {
    for (std::size_t shares : {1u, 4u}) {
      SCOPED_TRACE(::testing::Message() << "case " << how << ", threads " << shares);
      Plan plan(11 + how, 10);
      TriangleIndex index;
      index.sync(plan.model, shares);
      Editor editor(plan, index);
      expect_walk(index, editor.list, plan);  // the vertex lists made, then edited
      for (int k = 0; k < 25; ++k) editor.step();
      expect_walk(index, editor.list, plan);
      const int builds = index.builds();
      const auto generation = index.generation();
      if (how == kTouch) plan.model.touch(ModelList::tin_triangles);
      if (how == kClear) index.clear();
      if (how == kReplaceTin) {
        // Another TIN over the same points: every other triangle of the
        // old one and some new, in another order.
        std::vector<TinTriangle> other;
        for (std::size_t k = 0; k < plan.model.tin_triangles.size(); k += 2)
          other.push_back(plan.model.tin_triangles[k]);
        for (int k = 0; k < 10; ++k) other.push_back(plan.new_triangle());
        std::shuffle(other.begin(), other.end(), plan.rng);
        plan.model.tin_triangles = std::move(other);
        plan.model.touch(ModelList::tin_triangles);
      }
      if (how == kEmptyTin) {
        // Nothing to place: triangles appended later still are.
        plan.model.tin_triangles.clear();
        plan.model.touch(ModelList::tin_triangles);
      }
      EXPECT_FALSE(index.current(plan.model));
      index.sync(plan.model, shares);
      EXPECT_TRUE(index.current(plan.model));
      EXPECT_EQ(index.builds(), builds + 1);
      EXPECT_EQ(index.generation(), generation + 1);
      const Listing fresh_list = listing_of(plan.model.tin_triangles);
      expect_walk(index, fresh_list, plan);
      TriangleIndex fresh;
      fresh.sync(plan.model, shares);
      expect_same(index, fresh, fresh_list, plan);
      // And edits go on from the rebuilt state.
      Editor again(plan, index);
      for (int k = 0; k < 10; ++k) again.step();
      expect_walk(index, again.list, plan);
    }
  }
}

// Coarse triangles (4 km sides, as a regional TIN has): the -1e-9 weight
// tolerance reaches micrometres past an edge, farther than a fixed slack
// around a triangle's box. The rows of points lie 2 um above multiples of
// 4096 m from the plan's corner (the cell size of an index over this
// extent and count), and a position 3 um below a row is inside the
// triangle above by its weights; that triangle, listed first, is the walk's
// answer there.
TEST(TriangleIndexTest, CoarseTrianglesAnswerAsTheWalkJustPastTheirEdges) {
  constexpr int n = 32;
  constexpr double side = 4096.0;
  PlanModel model;
  std::vector<std::vector<Point*>> g(n + 1, std::vector<Point*>(n + 1));
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j)
      g[i][j] = add_point(model, QStringLiteral("C%1_%2").arg(i).arg(j), kE0 + side * i,
                          kN0 + side * j + (j == 0 || j == n ? 0.0 : 2e-6), 100.0 + i + j);
  std::vector<TinTriangle> above, below;  // of each grid cell's diagonal
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      above.emplace_back(g[i][j], g[i + 1][j], g[i + 1][j + 1]);
      below.emplace_back(g[i][j], g[i + 1][j + 1], g[i][j + 1]);
    }
  model.tin_triangles = above;
  model.tin_triangles.insert(model.tin_triangles.end(), below.begin(), below.end());
  model.touch(ModelList::tin_triangles);
  const Listing list = listing_of(model.tin_triangles);
  for (std::size_t shares : {1u, 4u}) {
    TriangleIndex index;
    index.sync(model, shares);
    for (int j = 1; j < n; ++j)
      for (int i : {0, n / 2, n - 1})
        for (double past : {0.0, 1e-6, 3e-6}) {
          const double e = g[i][j]->east + 0.7 * side, north = g[i][j]->north - past;
          Id found = 0, walked = 0;
          const bool in = index.locate(e, north, found);
          ASSERT_EQ(in, locate_by_walk(list, e, north, walked));
          EXPECT_EQ(found, walked) << "row " << j << ", column " << i << ", " << past << " m below";
        }
  }
}

}  // namespace
}  // namespace karvel
