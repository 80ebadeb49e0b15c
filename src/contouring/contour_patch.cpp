#include "contouring/contour_patch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <typeinfo>
#include <unordered_map>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "contouring/line_cut.h"
#include "contouring/segment_grid.h"
#include "core/numbers.h"
#include "core/seeded_hash.h"
#include "geometry/geos_scope.h"
#include "geometry/geos_tasks.h"

namespace karvel {

namespace {

using Geom = GeosScope::Geom;
using Box = ContourBoxes::Box;

// Below this many regenerated paths per thread, starting the thread costs
// about what it saves.
constexpr std::size_t kClipsPerWorker = 4;

// Below this many old and new triangles the zone work is small enough that
// starting threads for it costs more than it saves: it runs in order.
constexpr std::size_t kBesideTriangles = 256;

// How far clip_poly is grown for the snap's ends and the cleanup's fragments.
constexpr double kSnapGrowth = 1.0;
constexpr double kCleanupGrowth = 0.5;

QString ztext(double z) {
  return QString::fromStdString(format_shortest(z));
}
QString fixed(double v, int decimals) {
  return QString::fromStdString(format_fixed(v, decimals));
}
QString failure_text(const std::exception& e) {
  return QStringLiteral("%1: %2").arg(QString::fromLatin1(typeid(e).name()), QString::fromUtf8(e.what()));
}

double dist(const Vec2& a, const Vec2& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}
double length_of(const Polyline& l) {
  double s = 0.0;
  for (std::size_t i = 1; i < l.size(); ++i) s += dist(l[i - 1], l[i]);
  return s;
}
bool box_meets(const Box& a, const Box& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}
CutBox cut_box(const Box& b) {
  return {b.x0, b.y0, b.x1, b.y1};
}
bool in_box(const Vec2& p, const Box& b) {
  return p.x >= b.x0 && p.x <= b.x1 && p.y >= b.y0 && p.y <= b.y1;
}
Box grown(const Box& b, double d) {
  return {b.x0 - d, b.y0 - d, b.x1 + d, b.y1 + d};
}

// A vertex key: east and north on the micrometre grid.
struct VertexKey {
  std::int64_t e, n;
  bool operator<(const VertexKey& o) const { return e != o.e ? e < o.e : n < o.n; }
  bool operator==(const VertexKey& o) const { return e == o.e && n == o.n; }
};
VertexKey key_of(double east, double north) {
  return {std::llround(east * 1e6), std::llround(north * 1e6)};
}
struct EdgeKey {
  VertexKey a, b;  // a < b
  bool operator<(const EdgeKey& o) const { return a == o.a ? b < o.b : a < o.a; }
  bool operator==(const EdgeKey& o) const { return a == o.a && b == o.b; }
};
EdgeKey edge_key(const VertexKey& p, const VertexKey& q) {
  return q < p ? EdgeKey{q, p} : EdgeKey{p, q};
}

struct CanonKey {
  EdgeKey edge;
  std::int64_t level;
  bool operator==(const CanonKey& o) const { return edge == o.edge && level == o.level; }
};
std::int64_t level_key(double z) {
  return std::llround(z * 1e6);
}

// One segment end of a generation triangle: (east, north, height).
using Corner = std::array<double, 3>;

// The segment of a triangle at level z: exactly two distinct points, else none.
bool triangle_segment(const std::array<Corner, 3>& t, double z, Vec2& s0, Vec2& s1) {
  const double lo = std::min({t[0][2], t[1][2], t[2][2]}), hi = std::max({t[0][2], t[1][2], t[2][2]});
  if (z < lo - 1e-6 || z > hi + 1e-6) return false;
  int sign[3];
  double s[3];
  for (int i = 0; i < 3; ++i) {
    s[i] = t[i][2] - z;
    sign[i] = s[i] > 1e-6 ? 1 : (s[i] < -1e-6 ? -1 : 0);
  }
  Vec2 pts[3];
  int n = 0;
  auto take = [&](Vec2 p) {
    for (int k = 0; k < n; ++k) {
      if (!(std::abs(p.x - pts[k].x) > 1e-7 || std::abs(p.y - pts[k].y) > 1e-7)) return;
    }
    if (n < 3) pts[n++] = p;
  };
  static constexpr int kEdges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  for (const auto& e : kEdges) {
    const int p = e[0], q = e[1];
    if (sign[p] == 0 && sign[q] == 0) continue;
    if (sign[p] == 0) {
      take({t[p][0], t[p][1]});
    } else if (sign[q] == 0) {
      take({t[q][0], t[q][1]});
    } else if (sign[p] != sign[q]) {
      const double dz = s[q] - s[p];
      double f = std::abs(dz) > 1e-12 ? -s[p] / dz : 0.5;
      f = std::clamp(f, 0.0, 1.0);
      take({t[p][0] + f * (t[q][0] - t[p][0]), t[p][1] + f * (t[q][1] - t[p][1])});
    }
  }
  if (n != 2) return false;
  s0 = pts[0];
  s1 = pts[1];
  return true;
}

// Chains a level's segments: each free segment starts a path that grows
// forward and then backward by the straightest continuation whose near end
// lies within 0.05 m (per axis) of the tip; ties go to the first segment and
// its first orientation. Ends are found through a grid of 0.05 m cells, so
// only segments near the tip are scored, in segment order.
std::vector<Polyline> connect_segments(const std::vector<std::array<Vec2, 2>>& segs) {
  constexpr double kMatch = 0.05;
  std::vector<Polyline> paths;
  if (segs.empty()) return paths;
  std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::vector<std::uint32_t>, SeededCellHash> grid;
  grid.reserve(segs.size() * 2);
  auto cell = [](const Vec2& p) {
    return std::make_pair(static_cast<std::int64_t>(std::floor(p.x / kMatch)),
                          static_cast<std::int64_t>(std::floor(p.y / kMatch)));
  };
  for (std::uint32_t i = 0; i < segs.size(); ++i) {
    const auto c0 = cell(segs[i][0]), c1 = cell(segs[i][1]);
    grid[c0].push_back(i);
    if (c1 != c0) grid[c1].push_back(i);
  }
  std::vector<std::uint8_t> taken(segs.size(), 0);
  auto meets = [](const Vec2& a, const Vec2& b) {
    return std::abs(a.x - b.x) <= kMatch && std::abs(a.y - b.y) <= kMatch;
  };
  std::vector<std::uint32_t> near;
  auto extend = [&](std::deque<Vec2>& chain, bool forward) {
    while (true) {
      const Vec2 tip = forward ? chain.back() : chain.front();
      const Vec2 next_to = forward ? chain[chain.size() - 2] : chain[1];
      const double px = tip.x - next_to.x, py = tip.y - next_to.y;
      const double plen = std::hypot(px, py);
      near.clear();
      const auto c = cell(tip);
      for (std::int64_t dx = -1; dx <= 1; ++dx) {
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
          const auto it = grid.find({c.first + dx, c.second + dy});
          if (it == grid.end()) continue;
          for (std::uint32_t s : it->second) {
            if (!taken[s]) near.push_back(s);
          }
        }
      }
      std::sort(near.begin(), near.end());
      near.erase(std::unique(near.begin(), near.end()), near.end());
      double best = -2.0;
      long best_seg = -1;
      Vec2 best_far{};
      for (std::uint32_t s : near) {
        for (int o = 0; o < 2; ++o) {
          const Vec2& n = segs[s][o];
          const Vec2& f = segs[s][1 - o];
          if (!meets(n, tip)) continue;
          const double vx = f.x - tip.x, vy = f.y - tip.y;
          const double vlen = std::hypot(vx, vy);
          if (vlen < 1e-9) continue;
          double score = 0.0;
          if (plen > 1e-12) {
            const double cosv = (vx * px + vy * py) / (vlen * plen);
            if (cosv < -0.35) continue;
            score = cosv;
          }
          if (score > best) {
            best = score;
            best_seg = s;
            best_far = f;
          }
        }
      }
      if (best_seg < 0) return;
      taken[static_cast<std::size_t>(best_seg)] = 1;
      if (forward) {
        chain.push_back(best_far);
      } else {
        chain.push_front(best_far);
      }
    }
  };
  for (std::uint32_t i = 0; i < segs.size(); ++i) {
    if (taken[i]) continue;
    taken[i] = 1;
    std::deque<Vec2> chain{segs[i][0], segs[i][1]};
    extend(chain, true);
    extend(chain, false);
    paths.emplace_back(chain.begin(), chain.end());
  }
  return paths;
}

double point_segment_distance(const Vec2& p, const Vec2& a, const Vec2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  if (len2 <= 0.0) return dist(p, a);
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  return dist(p, {a.x + t * dx, a.y + t * dy});
}

// Joins b onto a in place by the join type (see `join_type`): 0 a then b,
// 1 a then b reversed, 2 b reversed then a, 3 b then a; the shared end is
// kept once.
void join_onto(Polyline& a, const Polyline& b, int type) {
  switch (type) {
    case 0:
      a.insert(a.end(), b.begin() + 1, b.end());
      break;
    case 1:
      a.insert(a.end(), b.rbegin() + 1, b.rend());
      break;
    case 2:
      a.front() = b.front();
      a.insert(a.begin(), b.rbegin(), b.rend() - 1);
      break;
    default:
      a.front() = b.back();
      a.insert(a.begin(), b.begin(), b.end() - 1);
      break;
  }
}

// d0 = |end a - start b|, d1 = |end a - end b|, d2 = |start a - start b|,
// d3 = |start a - end b|; the type is the smallest (lower type on ties).
int join_type(const Polyline& a, const Polyline& b, std::array<double, 4>& d) {
  d = {dist(a.back(), b.front()), dist(a.back(), b.back()), dist(a.front(), b.front()), dist(a.front(), b.back())};
  int type = 0;
  for (int k = 1; k < 4; ++k) {
    if (d[k] < d[type]) type = k;
  }
  return type;
}

// Whether both ends a join of this type connects lie in the box.
bool joint_near(const Polyline& a, const Polyline& b, int type, const Box& box) {
  const Vec2& ea = type <= 1 ? a.back() : a.front();
  const Vec2& eb = type == 0 || type == 2 ? b.front() : b.back();
  return in_box(ea, box) && in_box(eb, box);
}

struct Candidate {
  Polyline line;
  long origin = -1;
  std::vector<std::size_t> sources;  // positions in the record it was made of
  bool present = true;
  bool joined = false;
};

// Joins candidates pair by pair in the order a scan over the pairs (i < j,
// row by row) finds them when it starts again from the first pair after
// every join, without starting again: a join at (a, b) changes only a (b is
// gone), so before row a only the pairs (i, a) can join now, and row a is
// scanned again from its start. `try_join(i, j)` joins j onto i and says
// whether it did.
template <typename TryJoin>
void join_pairs_in_order(const std::vector<Candidate>& cands, TryJoin try_join) {
  const std::size_t n = cands.size();
  std::size_t i = 0;
  while (i < n) {
    if (!cands[i].present) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && !(cands[j].present && try_join(i, j))) ++j;
    if (j == n) {
      ++i;
      continue;
    }
    std::size_t a = i;
    for (std::size_t k = 0; k < a;) {
      if (cands[k].present && try_join(k, a)) {
        a = k;
        k = 0;
      } else {
        ++k;
      }
    }
    i = a;
  }
}

QString end_text(const Polyline& l, int decimals) {
  return QStringLiteral("start=(%1,%2), end=(%3,%4), npts=%5")
      .arg(fixed(l.front().x, decimals), fixed(l.front().y, decimals), fixed(l.back().x, decimals),
           fixed(l.back().y, decimals))
      .arg(l.size());
}

// What the cut left of a level: the number of remnants and the origin of
// each (identity when the cut did not touch the record).
struct LevelCut {
  std::size_t remnants = 0;
  std::vector<long> origins;
  bool identity = false;
  long origin(std::size_t k) const {
    if (k >= remnants) return -1;
    return identity ? static_cast<long>(k) : origins[k];
  }
};

// Whether the new triangles cover the old zone (the diagnostic at the
// patch's end).
struct CoverageCheck {
  bool gap = false;
  double old_area = 0.0, gap_area = 0.0;
  bool failed = false;
  QString failure;
};

CoverageCheck check_coverage(const GeosScope& g, const GeosScope::Geom& old_zone, const GeosScope::Geom& new_zone) {
  CoverageCheck out;
  try {
    if (old_zone && new_zone) {
      GeosScope::Geom gap = g.difference(old_zone, new_zone);
      if (!g.empty(gap)) {
        out.old_area = g.area(old_zone);
        out.gap_area = g.area(gap);
        out.gap = true;
      }
    }
  } catch (const std::exception& e) {
    out.failed = true;
    out.failure = failure_text(e);
  }
  return out;
}

// The bounds of the zone grown by `margin`: the window of the TIN the
// regeneration reads.
struct WindowBox {
  bool found = false;
  ContourBoxes::Box box{};
};

WindowBox window_of(const GeosScope& g, const GeosScope::Geom& zone, double margin) {
  WindowBox out;
  try {
    GeosScope::Geom w = g.buffer(zone, margin);
    out.found = g.bounds(w, out.box.x0, out.box.y0, out.box.x1, out.box.y1);
  } catch (const std::exception&) {
    out.found = false;
  }
  return out;
}

class Patch {
 public:
  Patch(PlanModel& model, const std::vector<TriangleCoords>& old_tris, const std::vector<TriangleCoords>& new_tris,
        const ContourPatchSupport& support, ContourSnapshot& snapshot, QString& log)
      : model_(model),
        recs_(model.elevation_contours),
        old_(old_tris),
        new_(new_tris),
        support_(support),
        snap_(snapshot),
        log_(log),
        pr_(contour_patch_profile()) {}

  void run();
  const std::set<std::size_t>& changed() const { return changed_; }

 private:
  void line(const QString& text) {
    log_ += text;
    log_ += QLatin1Char('\n');
  }
  // Marks record i as rewritten; from the first mark on, each of its
  // current polylines knows its former position (-1: new or changed).
  void save(std::size_t i) {
    changed_.insert(i);
    if (i >= snap_.record_count || snap_.records.count(i) || orig_.count(i)) return;
    std::vector<std::int64_t>& o = orig_[i];
    o.resize(recs_[i].polylines.size());
    for (std::size_t k = 0; k < o.size(); ++k) o[k] = static_cast<std::int64_t>(k);
    former_count_[i] = o.size();
  }
  // The former polyline now at position k is about to change or go: its copy
  // goes into the undo data.
  void keep_original(std::size_t i, std::size_t k) {
    const auto it = orig_.find(i);
    if (it == orig_.end() || k >= it->second.size() || it->second[k] < 0) return;
    copies_[i].emplace(static_cast<std::size_t>(it->second[k]), recs_[i].polylines[k]);
    it->second[k] = -1;
  }
  std::int64_t orig_of(std::size_t i, std::size_t k) const {
    const auto it = orig_.find(i);
    return it == orig_.end() || k >= it->second.size() ? -1 : it->second[k];
  }
  void set_orig(std::size_t i, std::vector<std::int64_t> o) {
    const auto it = orig_.find(i);
    if (it != orig_.end()) it->second = std::move(o);
  }
  // Puts a level's rewritten polylines in place with their origins; their
  // boxes go with them when they were followed, else the level is measured.
  void replace_level(std::size_t i, std::vector<Polyline> polys, std::vector<std::int64_t> orig,
                     std::vector<Box> polys_boxes, bool boxes_in_step) {
    recs_[i].polylines = std::move(polys);
    set_orig(i, std::move(orig));
    if (boxes_in_step) {
      local_boxes_[i] = std::move(polys_boxes);
    } else {
      remake_boxes(i);
    }
  }

 public:
  // Hands the boxes of the rewritten records to the kept ones (they were
  // followed through every step; a record without them is measured), once
  // the contour list is touched.
  void hand_over_boxes() {
    if (!support_.boxes) return;
    for (std::size_t i : changed_) {
      if (i >= recs_.size()) continue;
      const auto it = local_boxes_.find(i);
      if (it == local_boxes_.end() || it->second.size() != recs_[i].polylines.size()) remake_boxes(i);
      support_.boxes->set(i, std::move(local_boxes_[i]));
    }
    local_boxes_.clear();
    support_.boxes->note_current(model_);
  }
  // Hands the undo data of the rewritten records to the snapshot.
  void settle_snapshot() {
    for (auto& [i, o] : orig_) {
      snap_.records[i] = ContourSnapshot::encode(recs_[i].polylines, o, former_count_[i], copies_[i]);
    }
    orig_.clear();
    copies_.clear();
  }

 private:
  const std::vector<Box>& boxes(std::size_t i) {
    const auto it = local_boxes_.find(i);
    if (it != local_boxes_.end()) return it->second;
    if (support_.boxes && i < base_records_) return support_.boxes->of(i);
    return remake_boxes(i);
  }
  const std::vector<Box>& remake_boxes(std::size_t i) {
    std::vector<Box>& b = local_boxes_[i];
    b.clear();
    b.reserve(recs_[i].polylines.size());
    for (const Polyline& l : recs_[i].polylines) b.push_back(ContourBoxes::box_of(l));
    return b;
  }
  bool make_zone();
  bool beside() const { return old_.size() + new_.size() >= kBesideTriangles; }
  void start_coverage();
  void start_window();
  void boundary_edges();
  void add_missing_levels();
  bool cut_touches(std::size_t ri);
  void cut_near_lines();
  void cut();
  void regenerate();
  void prepare_crossings();
  void snap();
  void stitch();
  void reconcile();
  void cleanup();
  void coverage();
  // A stitched record: the untouched polylines, in order, then the
  // remaining candidates (with at least two points when `only_long`).
  void rewrite(std::size_t ri, const std::vector<std::size_t>& untouched, std::vector<Candidate>& cands,
               bool only_long);
  Geom grown_clip(double distance, Box& box) const;
  struct Grown {
    Geom geom{nullptr, {nullptr}};
    Box box{};
    bool made = false;
    std::exception_ptr failure;
  };
  void start_grown();
  Geom take_grown(Grown& grown, double distance, Box& box);
  bool canon_key(double z, const Vec2& p, CanonKey& out) const;
  std::vector<CanonKey> canon_keys(double z, const Polyline& l) const;
  bool meets_zone(const Polyline& l, const Box& lb, const Box& zone_box, const GeosScope::Prepared& zone) const;

  PlanModel& model_;
  std::vector<ElevationContour>& recs_;
  const std::vector<TriangleCoords>& old_;
  const std::vector<TriangleCoords>& new_;
  const ContourPatchSupport& support_;
  ContourSnapshot& snap_;
  QString& log_;
  const ContourPatchProfile& pr_;
  GeosScope g_;
  std::size_t base_records_ = 0;
  std::set<std::size_t> changed_;
  std::map<std::size_t, std::vector<Box>> local_boxes_;
  std::map<std::size_t, std::vector<std::int64_t>> orig_;
  std::map<std::size_t, std::size_t> former_count_;
  std::map<std::size_t, std::map<std::size_t, Polyline>> copies_;

  std::vector<TriangleCoords> all_;
  Geom zone_{nullptr, {nullptr}};
  Geom old_zone_{nullptr, {nullptr}}, new_zone_{nullptr, {nullptr}};  // unions of the old and the new triangles
  Geom clip_{nullptr, {nullptr}};
  GeosScope::Prepared clip_prep_{nullptr, {nullptr}};
  Box zone_box_{}, clip_box_{};
  double clip_reach_ = 0.0;  // clip_poly's longest edge
  std::vector<EdgeKey> boundary_;
  std::map<double, LevelCut> cuts_;
  // The cuts made side by side, by record and polyline.
  struct NearCut {
    LineCut cut;
    std::int8_t simple = -1;
    std::exception_ptr failure;
  };
  std::map<std::pair<std::size_t, std::size_t>, NearCut> near_cuts_;
  std::vector<char> touched_;  // per record: whether the cut rewrites it
  std::set<double> anomalous_;
  int anomaly_count_ = 0;
  std::set<double> only1_;
  int only1_count_ = 0;
  std::size_t before_ = 0;

  // Boundary edges with Points and the canonical crossings per level key.
  struct PointEdge {
    const Point* a;
    const Point* b;
    EdgeKey key;
  };
  std::vector<PointEdge> point_edges_;
  std::map<std::int64_t, std::map<EdgeKey, Vec2>> canon_;
  std::vector<std::array<Corner, 3>> gen_;
  std::vector<TinCorners> gen_points_;

  // Worked out beside the patch, each from copies of the zones of its own
  // (declared last: they end before the geometries they read).
  Geom job_old_zone_{nullptr, {nullptr}}, job_new_zone_{nullptr, {nullptr}}, job_zone_{nullptr, {nullptr}};
  CoverageCheck coverage_check_;
  std::unique_ptr<GeosJob> coverage_job_;
  WindowBox window_;
  std::unique_ptr<GeosJob> window_job_;
  Geom job_clip_{nullptr, {nullptr}};
  Grown grown_snap_, grown_cleanup_;
  std::unique_ptr<GeosJob> grown_job_;
};

// The union of the triangles that make a polygon (the others take no
// part); nothing for none.
Geom union_of(const GeosScope& g, const std::vector<TriangleCoords>& tris) {
  std::vector<Geom> polys;
  for (const TriangleCoords& t : tris) {
    if (!g.triangle_valid(t)) continue;
    try {
      polys.push_back(g.triangle(t));
    } catch (const std::exception&) {
      // A triangle GEOS cannot make takes no part in the union, as an invalid one.
    }
  }
  return polys.empty() ? Geom{nullptr, {g.h()}} : g.unite(std::move(polys));
}

// Whether two lists hold triangles of the same positions, bit for bit, in
// the same order (heights aside: the zone is flat).
bool same_positions(const std::vector<TriangleCoords>& a, const std::vector<TriangleCoords>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      if (std::memcmp(a[i][k].data(), b[i][k].data(), 2 * sizeof(double)) != 0) return false;
    }
  }
  return true;
}

bool Patch::make_zone() {
  // The old and the new zone once each (the coverage check reads them
  // too), side by side; the whole zone is their union.
  {
    old_zone_ = Geom{nullptr, {g_.h()}};
    const KnownTriangleUnion* known = support_.old_union;
    GeosJob old_job(
        [this, known](const GeosScope& g) {
          if (known && known->area && same_positions(known->triangles, old_)) {
            old_zone_.reset(g.clone(known->area).release());
          } else {
            old_zone_.reset(union_of(g, old_).release());
          }
        },
        beside());
    Geom made = union_of(g_, new_);
    old_job.wait();
    new_zone_ = std::move(made);
  }
  start_coverage();
  if (!old_zone_ && !new_zone_) return false;
  // The whole zone (and its repair) is made beside the clip base and its
  // buffer, which read only the new zone; the line about the base waits
  // for the zone, so a patch that ends at an empty zone writes nothing.
  // The job's own copies, made here: it reads no geometry this thread reads.
  Geom zone_first = g_.clone(old_zone_ ? old_zone_ : new_zone_);
  Geom zone_second = old_zone_ && new_zone_ ? g_.clone(new_zone_) : Geom{nullptr, {g_.h()}};
  zone_ = Geom{nullptr, {g_.h()}};
  GeosJob zone_job(
      [&](const GeosScope& g) {
        Geom z = std::move(zone_first);
        if (zone_second) {
          std::vector<Geom> both;
          both.push_back(std::move(z));
          both.push_back(std::move(zone_second));
          z = g.unite(std::move(both));
        }
        if (!g.empty(z) && !g.valid(z)) z = g.buffer(z, 0.0);
        zone_.reset(z.release());
      },
      beside() && !new_.empty());
  Geom base{nullptr, {g_.h()}};
  QString base_line;
  if (!new_.empty()) {
    if (!new_zone_) {
      base_line = QStringLiteral("  clip_poly fallback to full zone (no valid new polys)");
    } else {
      Geom u = g_.clone(new_zone_);
      if (!g_.empty(u)) {
        if (!g_.valid(u)) u = g_.buffer(u, 0.0);
        base_line = QStringLiteral("  clip_poly based on NEW zone (%1 tris, area=%2m²)")
                        .arg(new_.size())
                        .arg(fixed(g_.area(u), 1));
        base = std::move(u);
      } else {
        base_line = QStringLiteral("  clip_poly fallback to full zone (new_zone empty)");
      }
    }
  } else {
    base_line = QStringLiteral("  clip_poly based on full zone (no new_tri_list)");
  }
  Geom clip_of_base = base ? g_.buffer(base, 0.1) : Geom{nullptr, {g_.h()}};
  zone_job.wait();
  if (!zone_ || g_.empty(zone_)) return false;
  if (!new_.empty()) start_window();
  line(base_line);
  clip_ = base ? std::move(clip_of_base) : g_.buffer(zone_, 0.1);
  if (g_.empty(clip_)) return false;
  clip_prep_ = g_.prepare(clip_);
  if (!new_.empty()) start_grown();
  clip_reach_ = longest_edge(g_, clip_);
  if (!g_.bounds(zone_, zone_box_.x0, zone_box_.y0, zone_box_.x1, zone_box_.y1)) return false;
  if (!g_.bounds(clip_, clip_box_.x0, clip_box_.y0, clip_box_.x1, clip_box_.y1)) return false;
  return true;
}

void Patch::start_coverage() {
  // A small patch checks in order, when the check is due.
  if (!old_zone_ || !new_zone_ || !beside()) return;
  try {
    job_old_zone_ = g_.clone(old_zone_);
    job_new_zone_ = g_.clone(new_zone_);
  } catch (const std::exception&) {
    return;  // checked at the end, on the zones themselves
  }
  coverage_job_ = std::make_unique<GeosJob>(
      [this](const GeosScope& g) { coverage_check_ = check_coverage(g, job_old_zone_, job_new_zone_); }, beside());
}

// The regeneration's window reaches 2.5 longest triangle edges (at least
// 2 m) past the zone.
void Patch::start_window() {
  double longest = 0.0;
  for (const TriangleCoords& t : all_) {
    for (int i = 0; i < 3; ++i) {
      for (int j = i + 1; j < 3; ++j) {
        const double d = std::hypot(t[i][0] - t[j][0], t[i][1] - t[j][1]);
        if (std::isfinite(d)) longest = std::max(longest, d);
      }
    }
  }
  const double margin = std::max(2.0, 2.5 * longest);
  if (!beside()) {
    window_ = window_of(g_, zone_, margin);
    return;
  }
  try {
    job_zone_ = g_.clone(zone_);
  } catch (const std::exception&) {
    window_ = window_of(g_, zone_, margin);
    return;
  }
  window_job_ = std::make_unique<GeosJob>(
      [this, margin](const GeosScope& g) { window_ = window_of(g, job_zone_, margin); }, beside());
}

void Patch::boundary_edges() {
  const std::vector<TriangleCoords>& src = new_.empty() ? old_ : new_;
  std::map<EdgeKey, int> count;
  for (const TriangleCoords& t : src) {
    for (int i = 0; i < 3; ++i) {
      const auto& p = t[i];
      const auto& q = t[(i + 1) % 3];
      ++count[edge_key(key_of(p[0], p[1]), key_of(q[0], q[1]))];
    }
  }
  boundary_.clear();
  for (const auto& [k, n] : count) {
    if (n == 1) boundary_.push_back(k);
  }
  line(QStringLiteral("Boundary edge keys: %1, src_tris=%2").arg(boundary_.size()).arg(src.size()));
}

void Patch::add_missing_levels() {
  if (!(support_.interval > 0.0) || !std::isfinite(support_.interval) || new_.empty()) return;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const TriangleCoords& t : new_) {
    for (const auto& v : t) {
      if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) continue;
      lo = std::min(lo, v[2]);
      hi = std::max(hi, v[2]);
    }
  }
  if (!(lo <= hi)) return;
  std::set<std::int64_t> held;
  for (const ElevationContour& r : recs_) held.insert(level_key(r.elevation));
  bool any_missing = false;
  for (double z : contour_levels(lo, hi, support_.interval)) any_missing = any_missing || !held.count(level_key(z));
  if (!any_missing) return;
  // A level gets a record only where a full generation over the new
  // triangles gives one: a triangle crosses it or a vertex lies on it. The
  // floor level below the lowest height, which no triangle reaches, gets none.
  std::vector<Point> corners;
  corners.reserve(3 * new_.size());
  for (const TriangleCoords& t : new_)
    for (const auto& v : t) corners.emplace_back(QString(), v[1], v[0], v[2]);
  std::vector<TinTriangle> tris;
  tris.reserve(new_.size());
  for (std::size_t i = 0; i < corners.size(); i += 3) tris.emplace_back(&corners[i], &corners[i + 1], &corners[i + 2]);
  std::vector<double> missing;
  for (const ElevationContour& reached : generate_elevation_contours(tris, support_.interval)) {
    if (held.insert(level_key(reached.elevation)).second) missing.push_back(reached.elevation);
  }
  std::sort(missing.begin(), missing.end());
  for (double z : missing) {
    if (recs_.size() >= static_cast<std::size_t>(kMaxContourLevels)) break;
    ElevationContour rec;
    rec.elevation = z;
    rec.thick = is_index_contour(z, support_.index_step);
    recs_.push_back(std::move(rec));
    changed_.insert(recs_.size() - 1);
    line(QStringLiteral("  level z=%1 added (reached by the new triangles, no record)").arg(ztext(z)));
  }
}

// Whether a segment of the line has a box meeting `box`: only then does
// the cut hand the line to GEOS near the polygon (otherwise the line stays
// whole, or is cut whole through the cache when it may touch itself).
bool segment_meets(const Polyline& line, const Box& box) {
  std::size_t first = 0, last = 0;
  return meeting_stretch(line, cut_box(box), first, last);
}

// The levels the cut rewrites: those with a polyline under two points or
// whose box meets clip_poly's.
bool Patch::cut_touches(std::size_t ri) {
  const auto& polys = recs_[ri].polylines;
  if (polys.empty()) return false;
  const std::vector<Box>& bx = boxes(ri);
  for (std::size_t i = 0; i < polys.size(); ++i) {
    if (polys[i].size() < 2 || box_meets(bx[i], clip_box_)) return true;
  }
  return false;
}

// The cuts of the polylines with a segment near clip_poly, side by side
// (each worker with a copy of clip_poly of its own); the cut reads them in
// its order. The others are cut there, with the cache.
void Patch::cut_near_lines() {
  touched_.assign(recs_.size(), 0);
  for (std::size_t ri = 0; ri < recs_.size(); ++ri) {
    touched_[ri] = cut_touches(ri);
    if (!touched_[ri]) continue;
    const auto& polys = recs_[ri].polylines;
    const std::vector<Box>& bx = boxes(ri);
    for (std::size_t i = 0; i < polys.size(); ++i) {
      if (polys[i].size() < 2 || !box_meets(bx[i], clip_box_) || !segment_meets(polys[i], clip_box_)) continue;
      near_cuts_[{ri, i}] = {};
    }
  }
  std::vector<NearCut*> jobs;
  std::vector<const Polyline*> lines;
  std::vector<Box> line_boxes;
  for (auto& [at, cut] : near_cuts_) {
    jobs.push_back(&cut);
    lines.push_back(&recs_[at.first].polylines[at.second]);
    line_boxes.push_back(boxes(at.first)[at.second]);
  }
  GeosWorkers workers(beside() ? jobs.size() / kClipsPerWorker : 1);
  std::vector<Geom> copies;
  for (std::size_t w = 1; w < workers.size(); ++w) copies.push_back(g_.clone(clip_));
  std::vector<GeosScope::Prepared> prepared;
  for (std::size_t w = 1; w < workers.size(); ++w) prepared.push_back(workers.scope(w).prepare(copies[w - 1]));
  const CutBox clip_box = cut_box(clip_box_);
  workers.run(jobs.size(), [&](std::size_t w, std::size_t k) {
    const GeosScope& g = workers.scope(w);
    NearCut& c = *jobs[k];
    try {
      c.simple = line_boxes[k].simple;
      c.cut = cut_line_outside(g, w == 0 ? clip_ : copies[w - 1], w == 0 ? clip_prep_ : prepared[w - 1], clip_box,
                               *lines[k], c.simple, nullptr, clip_reach_);
    } catch (const std::exception&) {
      c.failure = std::current_exception();
    }
  });
}

void Patch::cut() {
  std::size_t removed = 0, made = 0, kept = 0;
  cut_near_lines();
  for (std::size_t ri = 0; ri < recs_.size(); ++ri) {
    ElevationContour& rec = recs_[ri];
    const double z = rec.elevation;
    auto& polys = rec.polylines;
    if (!touched_[ri]) {
      LevelCut identity;
      identity.identity = true;
      identity.remnants = polys.size();
      kept += polys.size();
      cuts_[z] = std::move(identity);
      continue;
    }
    save(ri);
    const std::vector<Box>& bx = boxes(ri);
    LevelCut cut;
    std::vector<Polyline> remnants;
    std::vector<std::int64_t> orig;
    // The remnants' boxes as they are made: an untouched polyline keeps its
    // box, so a long level is not scanned vertex by vertex again.
    std::vector<Box> remnant_boxes;
    const std::size_t before = polys.size();
    for (std::size_t i = 0; i < polys.size(); ++i) {
      Polyline& pl = polys[i];
      if (pl.size() < 2) {
        keep_original(ri, i);
        continue;
      }
      if (!box_meets(bx[i], clip_box_)) {
        orig.push_back(orig_of(ri, i));
        remnants.push_back(std::move(pl));
        remnant_boxes.push_back(bx[i]);
        cut.origins.push_back(static_cast<long>(i));
        ++kept;
        continue;
      }
      try {
        Box line_box = bx[i];
        LineCut lc;
        const auto near = near_cuts_.find({ri, i});
        if (near != near_cuts_.end()) {
          if (near->second.failure) std::rethrow_exception(near->second.failure);
          lc = std::move(near->second.cut);
          line_box.simple = near->second.simple;
        } else {
          lc = cut_line_outside(g_, clip_, clip_prep_, {clip_box_.x0, clip_box_.y0, clip_box_.x1, clip_box_.y1}, pl,
                                line_box.simple, support_.cut_cache, clip_reach_);
        }
        if (lc.unchanged) {
          // One remnant, the line itself: it keeps its place in the undo data and its box.
          orig.push_back(orig_of(ri, i));
          remnants.push_back(std::move(pl));
          remnant_boxes.push_back(line_box);
          cut.origins.push_back(static_cast<long>(i));
          ++made;
          ++kept;
          continue;
        }
        keep_original(ri, i);
        const bool hit = lc.hit;
        std::vector<Polyline>& parts = lc.parts;
        const int type = lc.type;
        if (parts.empty()) {
          ++removed;
          continue;
        }
        if (type == GEOS_LINESTRING) {
          if (hit && parts[0].size() == pl.size()) {
            line(QStringLiteral("  Step2-WARN z=%1: pl[%2] intersects clip_poly but NOT split (%3pts)")
                     .arg(ztext(z))
                     .arg(i)
                     .arg(pl.size()));
            anomalous_.insert(z);
            ++anomaly_count_;
          }
          remnants.push_back(std::move(parts[0]));
          remnant_boxes.push_back(ContourBoxes::box_of(remnants.back()));
          orig.push_back(-1);
          cut.origins.push_back(static_cast<long>(i));
          ++made;
          ++kept;
          continue;
        }
        line(QStringLiteral("  Step2-SPLIT z=%1: pl[%2] split into %3 parts").arg(ztext(z)).arg(i).arg(parts.size()));
        std::vector<Polyline> pieces;
        for (Polyline& part : parts) {
          if (part.size() < 2) continue;
          if (!pieces.empty() && dist(part.front(), pieces.back().back()) < pr_.bridge_tol) {
            pieces.back().insert(pieces.back().end(), part.begin(), part.end());
          } else {
            pieces.push_back(std::move(part));
          }
        }
        for (Polyline& piece : pieces) {
          remnants.push_back(std::move(piece));
          remnant_boxes.push_back(ContourBoxes::box_of(remnants.back()));
          orig.push_back(-1);
          cut.origins.push_back(static_cast<long>(i));
          ++made;
          ++kept;
        }
      } catch (const std::exception& e) {
        line(QStringLiteral("  Step2-EXCEPTION z=%1: pl[%2] %3").arg(ztext(z)).arg(i).arg(failure_text(e)));
        keep_original(ri, i);
        remnants.push_back(std::move(pl));
        orig.push_back(-1);
        remnant_boxes.push_back(ContourBoxes::box_of(remnants.back()));
        cut.origins.push_back(static_cast<long>(i));
        ++kept;
      }
    }
    polys = std::move(remnants);
    set_orig(ri, std::move(orig));
    if (remnant_boxes.size() == polys.size()) {
      local_boxes_[ri] = std::move(remnant_boxes);
    } else {
      remake_boxes(ri);  // a failure left them out of step
    }
    cut.remnants = polys.size();
    if (polys.size() != before) {
      line(QStringLiteral("  Step2 z=%1: before=%2 pls, after=%3 pls").arg(ztext(z)).arg(before).arg(polys.size()));
      for (std::size_t k = 0; k < polys.size(); ++k) {
        line(QStringLiteral("    remnant[%1]: %2").arg(k).arg(end_text(polys[k], 4)));
      }
    }
    cuts_[z] = std::move(cut);
  }
  line(QStringLiteral("Step2 done: removed=%1, kept_fragments=%2, total_kept=%3").arg(removed).arg(made).arg(kept));
}

void Patch::regenerate() {
  if (window_job_) window_job_->wait();
  const bool window = window_.found;
  const Box wbox = window_.box;
  if (window && support_.tin_window) gen_points_ = support_.tin_window(wbox.x0, wbox.y0, wbox.x1, wbox.y1);
  for (const TinCorners& c : gen_points_) {
    std::array<Corner, 3> t;
    for (int k = 0; k < 3; ++k) t[k] = {c[k]->east, c[k]->north, c[k]->height};
    gen_.push_back(t);
  }
  std::size_t from_new = 0;
  if (gen_.empty()) {
    gen_.assign(new_.begin(), new_.end());
    from_new = gen_.size();
  }
  line(QStringLiteral("Step3-4: gen_tri_pts=%1, gen_tris=%2").arg(gen_points_.size()).arg(from_new));

  // Segments per record, triangles in order, each triangle only at the
  // records inside its height range.
  std::vector<std::pair<double, std::size_t>> by_level;
  by_level.reserve(recs_.size());
  for (std::size_t i = 0; i < recs_.size(); ++i) by_level.emplace_back(recs_[i].elevation, i);
  std::sort(by_level.begin(), by_level.end());
  std::vector<std::vector<std::array<Vec2, 2>>> segs(recs_.size());
  for (const auto& t : gen_) {
    bool finite = true;
    for (const Corner& c : t) finite = finite && std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
    if (!finite) continue;
    const double lo = std::min({t[0][2], t[1][2], t[2][2]}) - 1e-6;
    const double hi = std::max({t[0][2], t[1][2], t[2][2]}) + 1e-6;
    auto it = std::lower_bound(by_level.begin(), by_level.end(), std::make_pair(lo, std::size_t{0}));
    for (; it != by_level.end() && it->first <= hi; ++it) {
      Vec2 s0, s1;
      if (triangle_segment(t, it->first, s0, s1)) segs[it->second].push_back({s0, s1});
    }
  }
  // Each level's paths, then their pieces inside clip_poly: the clips run
  // side by side, each worker on a copy of clip_poly of its own.
  std::vector<std::vector<Polyline>> paths(recs_.size());
  struct Clip {
    const Polyline* path;
    std::vector<Polyline> pieces;
    bool failed = false;
  };
  std::vector<Clip> clips;
  std::vector<std::size_t> first_clip(recs_.size() + 1, 0);
  for (std::size_t ri = 0; ri < recs_.size(); ++ri) {
    first_clip[ri] = clips.size();
    if (segs[ri].empty()) continue;
    paths[ri] = connect_segments(segs[ri]);
    for (const Polyline& path : paths[ri]) {
      if (path.size() < 2) continue;
      if (!box_meets(ContourBoxes::box_of(path), clip_box_)) continue;
      clips.push_back({&path, {}, false});
    }
  }
  first_clip[recs_.size()] = clips.size();
  {
    GeosWorkers workers(beside() ? clips.size() / kClipsPerWorker : 1);
    std::vector<Geom> copies;
    for (std::size_t w = 1; w < workers.size(); ++w) copies.push_back(g_.clone(clip_));
    auto valid_piece = [](const Polyline& p) { return p.size() >= 2 && (p.size() > 2 || dist(p[0], p[1]) >= 0.01); };
    const CutBox clip_box = cut_box(clip_box_);
    workers.run(clips.size(), [&](std::size_t w, std::size_t k) {
      const GeosScope& g = workers.scope(w);
      const Geom& clip = w == 0 ? clip_ : copies[w - 1];
      Clip& c = clips[k];
      try {
        const Box pb = ContourBoxes::box_of(*c.path);
        const Geom near = polygon_near(g, clip, clip_box, clip_reach_, {pb.x0, pb.y0, pb.x1, pb.y1});
        Geom inter = g.intersection(g.line(*c.path), near ? near : clip);
        if (g.empty(inter)) return;
        const int type = GEOSGeomTypeId_r(g.h(), inter.get());
        if (type != GEOS_LINESTRING && type != GEOS_MULTILINESTRING) return;
        bool other = false;
        for (Polyline& part : g.line_parts(inter.get(), other)) {
          if (valid_piece(part)) c.pieces.push_back(std::move(part));
        }
      } catch (const std::exception&) {
        c.pieces.clear();
        c.failed = true;
      }
    });
  }
  std::size_t added_total = 0;
  for (std::size_t ri = 0; ri < recs_.size(); ++ri) {
    if (segs[ri].empty()) continue;
    ElevationContour& rec = recs_[ri];
    std::vector<Polyline> added;
    for (std::size_t k = first_clip[ri]; k < first_clip[ri + 1]; ++k) {
      Clip& c = clips[k];
      if (c.failed) {
        added.push_back(*c.path);
      } else {
        for (Polyline& piece : c.pieces) added.push_back(std::move(piece));
      }
    }
    if (added.empty()) continue;
    save(ri);
    const std::size_t existing = rec.polylines.size();
    line(QStringLiteral("  Step4 z=%1: segs=%2, paths=%3, clipped_added=%4, existing=%5")
             .arg(ztext(rec.elevation))
             .arg(segs[ri].size())
             .arg(paths[ri].size())
             .arg(added.size())
             .arg(existing));
    for (std::size_t k = 0; k < added.size(); ++k)
      line(QStringLiteral("    new[%1]: %2").arg(k).arg(end_text(added[k], 6)));
    added_total += added.size();
    std::vector<Polyline> out;
    std::vector<std::int64_t> orig;
    // The kept polylines keep their boxes; only the added ones are measured.
    const std::vector<Box>& bx = boxes(ri);
    std::vector<Box> out_boxes;
    const bool boxes_in_step = bx.size() == rec.polylines.size();
    for (std::size_t k = 0; k < rec.polylines.size(); ++k) {
      if (rec.polylines[k].size() < 2) {
        keep_original(ri, k);
        continue;
      }
      orig.push_back(orig_of(ri, k));
      out.push_back(std::move(rec.polylines[k]));
      if (boxes_in_step) out_boxes.push_back(bx[k]);
    }
    for (Polyline& p : added) {
      out.push_back(std::move(p));
      orig.push_back(-1);
      if (boxes_in_step) out_boxes.push_back(ContourBoxes::box_of(out.back()));
    }
    replace_level(ri, std::move(out), std::move(orig), std::move(out_boxes), boxes_in_step);
  }
  line(QStringLiteral("Step4 done: total new polylines added=%1").arg(added_total));
}

void Patch::prepare_crossings() {
  // The first point of the window (in its order) at each end of a boundary
  // edge; only those ends are looked up.
  struct KeyHash {
    std::size_t operator()(const VertexKey& k) const { return static_cast<std::size_t>(seeded_hash(&k, sizeof k)); }
  };
  std::unordered_map<VertexKey, const Point*, KeyHash> lookup;
  lookup.reserve(2 * boundary_.size());
  // The keys' range: most of the window lies outside it and needs no lookup.
  VertexKey lo{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()};
  VertexKey hi{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
  for (const EdgeKey& k : boundary_) {
    for (const VertexKey& v : {k.a, k.b}) {
      lookup.emplace(v, nullptr);
      lo = {std::min(lo.e, v.e), std::min(lo.n, v.n)};
      hi = {std::max(hi.e, v.e), std::max(hi.n, v.n)};
    }
  }
  for (const TinCorners& c : gen_points_) {
    for (const Point* p : c) {
      const VertexKey v = key_of(p->east, p->north);
      if (v.e < lo.e || v.e > hi.e || v.n < lo.n || v.n > hi.n) continue;
      const auto it = lookup.find(v);
      if (it != lookup.end() && !it->second) it->second = p;
    }
  }
  for (const EdgeKey& k : boundary_) {
    const Point* a = lookup.at(k.a);
    const Point* b = lookup.at(k.b);
    if (a && b) point_edges_.push_back({a, b, k});
  }
  line(QStringLiteral("Boundary edges with Points: %1 / %2").arg(point_edges_.size()).arg(boundary_.size()));
  std::vector<std::pair<double, std::size_t>> by_level;
  for (std::size_t i = 0; i < recs_.size(); ++i) by_level.emplace_back(recs_[i].elevation, i);
  std::sort(by_level.begin(), by_level.end());
  std::size_t computed = 0;
  std::map<std::pair<EdgeKey, std::int64_t>, Vec2> crossings;
  for (const PointEdge& e : point_edges_) {
    const double ha = e.a->height, hb = e.b->height;
    const double lo = std::min(ha, hb) - 1e-6, hi = std::max(ha, hb) + 1e-6;
    for (auto it = std::lower_bound(by_level.begin(), by_level.end(), std::make_pair(lo, std::size_t{0}));
         it != by_level.end() && it->first <= hi; ++it) {
      const double z = it->first;
      const double sa = ha - z, sb = hb - z, dz = sb - sa;
      double t = std::abs(dz) > 1e-12 ? -sa / dz : 0.5;
      t = std::clamp(t, 0.0, 1.0);
      crossings[{e.key, level_key(z)}] = {e.a->east + t * (e.b->east - e.a->east),
                                          e.a->north + t * (e.b->north - e.a->north)};
      ++computed;
    }
  }
  for (const auto& [k, p] : crossings) canon_[k.second].emplace(k.first, p);
  line(QStringLiteral("Canonical edge+z points prepared: %1").arg(computed));
}

void Patch::snap() {
  std::size_t snapped = 0, skipped = 0, nomatch = 0;
  Box zbox{};
  const Geom zone = take_grown(grown_snap_, kSnapGrowth, zbox);
  GeosScope::Prepared prep = g_.prepare(zone);
  if (!point_edges_.empty()) {
    std::vector<std::array<Vec2, 2>> edges;
    edges.reserve(point_edges_.size());
    for (const PointEdge& e : point_edges_) edges.push_back({Vec2{e.a->east, e.a->north}, Vec2{e.b->east, e.b->north}});
    const SegmentGrid near(edges, pr_.snap_edge_dist_max);
    for (std::size_t ri = 0; ri < recs_.size(); ++ri) {
      ElevationContour& rec = recs_[ri];
      const auto crossings = canon_.find(level_key(rec.elevation));
      std::vector<std::size_t> moved;  // polylines with a snapped end
      // A polyline whose box misses the zone's has both ends outside it:
      // its vertices are not read.
      const std::vector<Box>& bx = boxes(ri);
      const bool boxes_in_step = bx.size() == rec.polylines.size();
      for (std::size_t k = 0; k < rec.polylines.size(); ++k) {
        Polyline& pl = rec.polylines[k];
        if (pl.size() < 2) continue;
        if (boxes_in_step && !box_meets(bx[k], zbox)) {
          skipped += 2;
          continue;
        }
        for (int end = 0; end < 2; ++end) {
          Vec2& p = end == 0 ? pl.front() : pl.back();
          bool inside = true;
          if (!in_box(p, zbox)) {
            inside = false;
          } else {
            try {
              inside = g_.prepared_contains(prep, p.x, p.y);
            } catch (const std::exception&) {
              inside = true;
            }
          }
          if (!inside) {
            ++skipped;
            continue;
          }
          double best = pr_.snap_max_dist;
          bool found = false;
          Vec2 target{};
          if (crossings != canon_.end()) {
            for (const std::uint32_t i : near.near(p)) {
              const PointEdge& e = point_edges_[i];
              if (point_segment_distance(p, {e.a->east, e.a->north}, {e.b->east, e.b->north}) > pr_.snap_edge_dist_max)
                continue;
              const auto c = crossings->second.find(e.key);
              if (c == crossings->second.end()) continue;
              const double d = dist(p, c->second);
              if (d < best) {
                best = d;
                target = c->second;
                found = true;
              }
            }
          }
          if (!found) {
            ++nomatch;
            continue;
          }
          save(ri);
          line(QStringLiteral("  SNAP z=%1 pl[%2] %3 (%4,%5) -> (%6,%7) dist=%8")
                   .arg(ztext(rec.elevation))
                   .arg(k)
                   .arg(end == 0 ? QStringLiteral("START") : QStringLiteral("END  "))
                   .arg(fixed(p.x, 6), fixed(p.y, 6), fixed(target.x, 6), fixed(target.y, 6), fixed(best, 6)));
          // `save` may have copied the list: take the point again.
          keep_original(ri, k);
          Vec2& q = end == 0 ? rec.polylines[k].front() : rec.polylines[k].back();
          q = target;
          moved.push_back(k);
          ++snapped;
        }
      }
      // Only the snapped polylines' boxes change.
      const auto own = local_boxes_.find(ri);
      if (own != local_boxes_.end() && own->second.size() == rec.polylines.size()) {
        for (std::size_t k : moved) own->second[k] = ContourBoxes::box_of(rec.polylines[k]);
      } else if (changed_.count(ri)) {
        remake_boxes(ri);
      }
    }
  }
  line(QStringLiteral("Step4b snap done (Point-based), snapped %1, skipped_far=%2, no_match_or_too_far=%3, "
                      "snap_max_dist=%4, snap_edge_dist_max=%5")
           .arg(snapped)
           .arg(skipped)
           .arg(nomatch)
           .arg(fixed(pr_.snap_max_dist, 3), fixed(pr_.snap_edge_dist_max, 3)));
}

// clip_poly grown by `distance`, or clip_poly itself when the buffer fails,
// with its bounding box.
Geom grown_of(const GeosScope& g, const Geom& clip, double distance, Box& box) {
  Geom out{nullptr, {g.h()}};
  try {
    out = g.buffer(clip, distance);
  } catch (const std::exception&) {
    out = g.clone(clip);
  }
  g.bounds(out, box.x0, box.y0, box.x1, box.y1);
  return out;
}

Geom Patch::grown_clip(double distance, Box& box) const {
  return grown_of(g_, clip_, distance, box);
}

// The snap's and the cleanup's grown clip_poly, made beside the cut and
// the regeneration from a copy of clip_poly.
void Patch::start_grown() {
  if (!beside()) return;  // a small patch grows them when they are needed
  try {
    job_clip_ = g_.clone(clip_);
  } catch (const std::exception&) {
    return;  // grown when they are needed
  }
  grown_snap_.geom = Geom{nullptr, {g_.h()}};
  grown_cleanup_.geom = Geom{nullptr, {g_.h()}};
  grown_job_ = std::make_unique<GeosJob>(
      [this](const GeosScope& g) {
        for (auto [grown, distance] :
             {std::pair{&grown_snap_, kSnapGrowth}, std::pair{&grown_cleanup_, kCleanupGrowth}}) {
          try {
            grown->geom.reset(grown_of(g, job_clip_, distance, grown->box).release());
          } catch (...) {
            grown->failure = std::current_exception();  // thrown where this one is taken
          }
          grown->made = true;
        }
      },
      beside());
}

Geom Patch::take_grown(Grown& grown, double distance, Box& box) {
  if (grown_job_) {
    std::unique_ptr<GeosJob> job = std::move(grown_job_);
    job->wait();
  }
  if (!grown.made) return grown_clip(distance, box);
  grown.made = false;
  if (grown.failure) std::rethrow_exception(std::exchange(grown.failure, nullptr));
  box = grown.box;
  return std::move(grown.geom);
}

void Patch::rewrite(std::size_t ri, const std::vector<std::size_t>& untouched, std::vector<Candidate>& cands,
                    bool only_long) {
  ElevationContour& rec = recs_[ri];
  std::vector<Polyline> out;
  std::vector<std::int64_t> orig;
  out.reserve(untouched.size() + cands.size());
  // Untouched lines and candidates made of one line unchanged keep their
  // boxes; only joined lines are measured.
  const std::vector<Box>& bx = boxes(ri);
  const bool boxes_in_step = bx.size() == rec.polylines.size();
  std::vector<Box> out_boxes;
  if (boxes_in_step) out_boxes.reserve(untouched.size() + cands.size());
  for (const Candidate& c : cands) {
    const bool stays = c.present && (!only_long || c.line.size() >= 2);
    if (stays && !c.joined && c.sources.size() == 1) continue;
    for (std::size_t s : c.sources) keep_original(ri, s);
  }
  for (std::size_t r : untouched) {
    orig.push_back(orig_of(ri, r));
    out.push_back(std::move(rec.polylines[r]));
    if (boxes_in_step) out_boxes.push_back(bx[r]);
  }
  for (Candidate& c : cands) {
    if (!c.present || (only_long && c.line.size() < 2)) continue;
    const bool as_it_was = !c.joined && c.sources.size() == 1;
    orig.push_back(as_it_was ? orig_of(ri, c.sources[0]) : -1);
    out.push_back(std::move(c.line));
    if (boxes_in_step) out_boxes.push_back(as_it_was ? bx[c.sources[0]] : ContourBoxes::box_of(out.back()));
  }
  replace_level(ri, std::move(out), std::move(orig), std::move(out_boxes), boxes_in_step);
}

bool Patch::canon_key(double z, const Vec2& p, CanonKey& out) const {
  const auto it = canon_.find(level_key(z));
  if (it == canon_.end()) return false;
  double best = std::numeric_limits<double>::infinity();
  bool found = false;
  for (const auto& [ek, c] : it->second) {
    const double d = dist(p, c);
    if (d <= pr_.canon_match_tol && d <= best) {
      best = d;
      out = {ek, it->first};
      found = true;
    }
  }
  return found;
}

std::vector<CanonKey> Patch::canon_keys(double z, const Polyline& l) const {
  std::vector<CanonKey> keys;
  CanonKey k;
  if (canon_key(z, l.front(), k)) keys.push_back(k);
  if (canon_key(z, l.back(), k)) keys.push_back(k);
  return keys;
}

bool Patch::meets_zone(const Polyline& l, const Box& lb, const Box& zone_box, const GeosScope::Prepared& zone) const {
  if (!box_meets(lb, zone_box)) return false;
  if (in_box(l.front(), zone_box) || in_box(l.back(), zone_box)) return true;
  // The zone lies in its box: only the stretch from the first to the last
  // segment whose box meets it can meet the zone.
  std::size_t first = 0, last = 0;
  if (!meeting_stretch(l, cut_box(zone_box), first, last)) return false;
  try {
    Geom ln = g_.line(
        Polyline(l.begin() + static_cast<std::ptrdiff_t>(first), l.begin() + static_cast<std::ptrdiff_t>(last) + 2));
    if (!g_.prepared_intersects(zone, ln)) return false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void Patch::stitch() {
  const Box merge_box = grown(clip_box_, pr_.merge_tol);
  const double loop_max = std::max(60.0, 4.0 * std::sqrt(g_.area(clip_)));
  std::size_t joins = 0;
  try {
    for (std::size_t ri = 0; ri < recs_.size(); ++ri) {
      ElevationContour& rec = recs_[ri];
      if (rec.polylines.size() < 2) continue;
      const double z = rec.elevation;
      const auto cut_it = cuts_.find(z);
      const LevelCut empty_cut;
      const LevelCut& cut = cut_it == cuts_.end() ? empty_cut : cut_it->second;
      const std::vector<Box>& bx = boxes(ri);
      std::vector<Candidate> cands;
      std::vector<std::size_t> rest;  // positions in the record
      for (std::size_t k = 0; k < rec.polylines.size(); ++k) {
        const Polyline& pl = rec.polylines[k];
        if (pl.size() < 2) continue;
        if (box_meets(bx[k], merge_box) && meets_zone(pl, bx[k], merge_box, clip_prep_)) {
          cands.push_back({pl, cut.origin(k), {k}});
        } else {
          rest.push_back(k);
        }
      }
      if (cands.empty()) continue;
      // Every end within canon_match_tol of one of the level's crossings
      // lies in this box.
      Box canon_box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
      if (const auto level = canon_.find(level_key(z)); level != canon_.end()) {
        for (const auto& crossing : level->second) {
          const Vec2& c = crossing.second;
          canon_box = {
              std::min(canon_box.x0, c.x - pr_.canon_match_tol), std::min(canon_box.y0, c.y - pr_.canon_match_tol),
              std::max(canon_box.x1, c.x + pr_.canon_match_tol), std::max(canon_box.y1, c.y + pr_.canon_match_tol)};
        }
      }
      // Promotion by canonical key.
      if (!rest.empty()) {
        std::vector<CanonKey> keys;
        for (const Candidate& c : cands) {
          for (const CanonKey& k : canon_keys(z, c.line)) keys.push_back(k);
        }
        if (!keys.empty()) {
          std::size_t moved = 0;
          for (std::size_t r = rest.size(); r-- > 0;) {
            if (!box_meets(bx[rest[r]], canon_box)) continue;  // no end near a crossing
            const Polyline& pl = rec.polylines[rest[r]];
            const std::vector<CanonKey> own = canon_keys(z, pl);
            const bool shares = std::any_of(own.begin(), own.end(), [&](const CanonKey& k) {
              return std::find(keys.begin(), keys.end(), k) != keys.end();
            });
            if (!shares) continue;
            cands.push_back({pl, cut.origin(rest[r]), {rest[r]}});
            keys.insert(keys.end(), own.begin(), own.end());
            rest.erase(rest.begin() + static_cast<long>(r));
            ++moved;
          }
          if (moved > 0) {
            line(QStringLiteral("  Step5 z=%1: canon-promotion promoted=%2, remaining rest=%3")
                     .arg(ztext(z))
                     .arg(moved)
                     .arg(rest.size()));
          }
        }
      }
      // Promotion by touch: ends within merge_tol of any candidate end,
      // found through a grid of candidate ends (cells of merge_tol).
      if (!rest.empty()) {
        std::map<std::pair<std::int64_t, std::int64_t>, std::vector<Vec2>> ends;
        auto cell_of = [&](const Vec2& p) {
          return std::make_pair(static_cast<std::int64_t>(std::floor(p.x / pr_.merge_tol)),
                                static_cast<std::int64_t>(std::floor(p.y / pr_.merge_tol)));
        };
        // The box of every candidate end grown by merge_tol: a rest end
        // outside it touches none.
        Box near{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        auto add_ends = [&](const Polyline& l) {
          for (const Vec2& e : {l.front(), l.back()}) {
            ends[cell_of(e)].push_back(e);
            near = {std::min(near.x0, e.x - pr_.merge_tol), std::min(near.y0, e.y - pr_.merge_tol),
                    std::max(near.x1, e.x + pr_.merge_tol), std::max(near.y1, e.y + pr_.merge_tol)};
          }
        };
        auto touches = [&](const Vec2& p) {
          if (!in_box(p, near)) return false;
          const auto c = cell_of(p);
          for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
              const auto it = ends.find({c.first + dx, c.second + dy});
              if (it == ends.end()) continue;
              for (const Vec2& q : it->second) {
                if (dist(p, q) <= pr_.merge_tol) return true;
              }
            }
          }
          return false;
        };
        for (const Candidate& c : cands) add_ends(c.line);
        bool moved_any = true;
        while (moved_any && !rest.empty()) {
          moved_any = false;
          for (std::size_t r = rest.size(); r-- > 0;) {
            if (!box_meets(bx[rest[r]], near)) continue;  // both ends outside `near`
            const Polyline& pl = rec.polylines[rest[r]];
            if (!touches(pl.front()) && !touches(pl.back())) continue;
            cands.push_back({pl, cut.origin(rest[r]), {rest[r]}});
            add_ends(pl);
            rest.erase(rest.begin() + static_cast<long>(r));
            moved_any = true;
          }
        }
        if (!rest.empty()) {
          line(QStringLiteral("  Step5 z=%1: candidate promotion done, remaining rest=%2")
                   .arg(ztext(z))
                   .arg(rest.size()));
        }
      }
      if (cands.size() == 1) {
        line(QStringLiteral("  Step5 z=%1: only %2 candidate(s) in bbox, skip merge").arg(ztext(z)).arg(cands.size()));
        only1_.insert(z);
        ++only1_count_;
        try {
          const std::vector<CanonKey> own = canon_keys(z, cands[0].line);
          std::size_t with = 0, match = 0;
          for (std::size_t r : rest) {
            if (!box_meets(bx[r], canon_box)) continue;
            const std::vector<CanonKey> k = canon_keys(z, rec.polylines[r]);
            if (!k.empty()) ++with;
            if (std::any_of(k.begin(), k.end(),
                            [&](const CanonKey& x) { return std::find(own.begin(), own.end(), x) != own.end(); }))
              ++match;
          }
          line(QStringLiteral("    diag only1: rest=%1, rest_with_canon=%2, rest_match_canon=%3, canon_match_tol=%4")
                   .arg(rest.size())
                   .arg(with)
                   .arg(match)
                   .arg(fixed(pr_.canon_match_tol, 3)));
        } catch (const std::exception& e) {
          line(QStringLiteral("    diag only1 EXCEPTION: %1").arg(failure_text(e)));
        }
        line(QStringLiteral("    cand[0]: %1").arg(end_text(cands[0].line, 6)));
        continue;
      }
      line(QStringLiteral("  Step5 z=%1: %2 candidates, %3 rest").arg(ztext(z)).arg(cands.size()).arg(rest.size()));
      for (std::size_t i = 0; i < cands.size(); ++i)
        line(QStringLiteral("    cand[%1]: %2").arg(i).arg(end_text(cands[i].line, 6)));
      for (std::size_t i = 0; i < cands.size(); ++i) {
        for (std::size_t j = i + 1; j < cands.size(); ++j) {
          std::array<double, 4> d;
          const int type = join_type(cands[i].line, cands[j].line, d);
          const double m = d[static_cast<std::size_t>(type)];
          if (!(m < 1.0)) continue;
          line(QStringLiteral("    pair(%1,%2): ie→js=%3, ie→je=%4, is→js=%5, is→je=%6 min=%7 %8")
                   .arg(i)
                   .arg(j)
                   .arg(fixed(d[0], 6), fixed(d[1], 6), fixed(d[2], 6), fixed(d[3], 6), fixed(m, 6))
                   .arg(m <= pr_.merge_tol ? QStringLiteral("MERGE") : QStringLiteral("NO")));
        }
      }
      join_pairs_in_order(cands, [&](std::size_t i, std::size_t j) {
        Candidate& a = cands[i];
        Candidate& b = cands[j];
        std::array<double, 4> d;
        const int type = join_type(a.line, b.line, d);
        const double m = d[static_cast<std::size_t>(type)];
        if (m > pr_.merge_tol) return false;
        // Only ends near the changed zone are joined: two lines that end
        // near each other elsewhere (at the border of the TIN, say) are
        // the full generation's and stay apart.
        if (!joint_near(a.line, b.line, type, merge_box)) return false;
        if (a.origin >= 0 && b.origin >= 0 && a.origin != b.origin) {
          const Vec2 f0 = type == 2 || type == 3 ? (type == 2 ? b.line.back() : b.line.front()) : a.line.front();
          const Vec2 f1 = type == 0 ? b.line.back() : (type == 1 ? b.line.front() : a.line.back());
          const double loop_dist = dist(f0, f1);
          const QString who = QStringLiteral("z=%1: cand[%2](orig=%3) + cand[%4](orig=%5)")
                                  .arg(ztext(z))
                                  .arg(i)
                                  .arg(a.origin)
                                  .arg(j)
                                  .arg(b.origin);
          const std::size_t ni = a.line.size(), nj = b.line.size();
          if (loop_dist < pr_.merge_tol) {
            const double loop_len = length_of(a.line) + length_of(b.line);
            if (loop_len > loop_max) {
              line(QStringLiteral("    CROSS-ORIGIN-TEAR %1 — skip (loop_len=%2 > %3)")
                       .arg(who, fixed(loop_len, 1), fixed(loop_max, 1)));
              return false;
            }
            line(QStringLiteral("    CROSS-ORIGIN-LOCAL-LOOP %1 — allow (loop_len=%2 <= %3)")
                     .arg(who, fixed(loop_len, 1), fixed(loop_max, 1)));
          } else if (loop_dist < 30.0 && ni <= 10 && nj <= 10) {
            line(QStringLiteral("    CROSS-ORIGIN-OPEN-SHORT-SKIP %1 — skip (loop_dist=%2, npts=%3+%4)")
                     .arg(who, fixed(loop_dist, 6))
                     .arg(ni)
                     .arg(nj));
            return false;
          } else if (loop_dist < 35.0 && (ni <= 30 || nj <= 30)) {
            line(QStringLiteral("    CROSS-ORIGIN-OPEN-LOCAL-SKIP %1 — skip (loop_dist=%2, npts=%3+%4)")
                     .arg(who, fixed(loop_dist, 6))
                     .arg(ni)
                     .arg(nj));
            return false;
          } else {
            line(QStringLiteral("    CROSS-ORIGIN-OPEN %1 — allow (loop_dist=%2)").arg(who, fixed(loop_dist, 6)));
          }
        }
        line(QStringLiteral("    MERGED z=%1: cand[%2]↔cand[%3] type=%4 dist=%5")
                 .arg(ztext(z))
                 .arg(i)
                 .arg(j)
                 .arg(type)
                 .arg(fixed(m, 8)));
        join_onto(a.line, b.line, type);
        a.joined = true;
        a.sources.insert(a.sources.end(), b.sources.begin(), b.sources.end());
        if (a.origin < 0) a.origin = b.origin;
        b.present = false;
        b.line = Polyline{};
        ++joins;
        return true;
      });
      save(ri);
      rewrite(ri, rest, cands, true);
    }
    std::size_t rjoins = 0;
    std::set<double> levels = anomalous_;
    levels.insert(only1_.begin(), only1_.end());
    if (pr_.reconcile_on_anomaly && !levels.empty()) {
      Box rbox{};
      const Geom rzone = grown_clip(std::max(0.0, pr_.merge_tol + pr_.reconcile_extra_buffer), rbox);
      GeosScope::Prepared rprep = g_.prepare(rzone);
      for (double z : levels) {
        std::size_t ri = recs_.size();
        for (std::size_t k = 0; k < recs_.size(); ++k) {
          if (recs_[k].elevation == z) {
            ri = k;
            break;
          }
        }
        if (ri == recs_.size()) continue;
        ElevationContour& rec = recs_[ri];
        if (rec.polylines.size() < 2) continue;
        const std::vector<Box>& bx = boxes(ri);
        std::vector<Candidate> cands;
        std::vector<std::size_t> others;
        for (std::size_t k = 0; k < rec.polylines.size(); ++k) {
          const Polyline& pl = rec.polylines[k];
          if (pl.size() < 2) continue;
          if (meets_zone(pl, bx[k], rbox, rprep)) {
            cands.push_back({pl, -1, {k}});
          } else {
            others.push_back(k);
          }
        }
        if (cands.size() < 2) {
          line(QStringLiteral("  Step5-reconcile z=%1: skip (cands=%2)").arg(ztext(z)).arg(cands.size()));
          continue;
        }
        std::size_t level_joins = 0;
        join_pairs_in_order(cands, [&](std::size_t i, std::size_t j) {
          const std::vector<CanonKey> ki = canon_keys(z, cands[i].line);
          if (ki.empty()) return false;
          const std::vector<CanonKey> kj = canon_keys(z, cands[j].line);
          if (!std::any_of(kj.begin(), kj.end(),
                           [&](const CanonKey& x) { return std::find(ki.begin(), ki.end(), x) != ki.end(); }))
            return false;
          std::array<double, 4> d;
          const int type = join_type(cands[i].line, cands[j].line, d);
          const double m = d[static_cast<std::size_t>(type)];
          if (m > pr_.merge_tol) return false;
          line(QStringLiteral("    Step5-reconcile MERGED z=%1: cand[%2]↔cand[%3] dist=%4")
                   .arg(ztext(z))
                   .arg(i)
                   .arg(j)
                   .arg(fixed(m, 8)));
          join_onto(cands[i].line, cands[j].line, type);
          cands[i].joined = true;
          cands[i].sources.insert(cands[i].sources.end(), cands[j].sources.begin(), cands[j].sources.end());
          cands[j].present = false;
          cands[j].line = Polyline{};
          ++level_joins;
          return true;
        });
        if (level_joins == 0) {
          line(QStringLiteral("  Step5-reconcile z=%1: no merges (cands=%2)").arg(ztext(z)).arg(cands.size()));
          continue;
        }
        rjoins += level_joins;
        save(ri);
        rewrite(ri, others, cands, false);
        line(QStringLiteral("  Step5-reconcile z=%1: merged=%2, cands=%3")
                 .arg(ztext(z))
                 .arg(level_joins)
                 .arg(cands.size()));
      }
    }
    line(QStringLiteral("Step5 done: total merges=%1, splices=0, reconcile_merges=%2").arg(joins).arg(rjoins));
    line(QStringLiteral("PATCH-SUMMARY: step2_warn_count=%1, step2_warn_levels=%2, step5_only1_count=%3, "
                        "step5_only1_levels=%4, reconcile_triggered=%5, reconcile_merges=%6")
             .arg(anomaly_count_)
             .arg(anomalous_.size())
             .arg(only1_count_)
             .arg(only1_.size())
             .arg(levels.empty() ? QStringLiteral("no") : QStringLiteral("yes"))
             .arg(rjoins));
  } catch (const std::exception& e) {
    line(QStringLiteral("Step5 EXCEPTION: %1").arg(failure_text(e)));
  }
}

void Patch::cleanup() {
  std::size_t removed = 0;
  try {
    Box zbox{};
    const Geom zone = take_grown(grown_cleanup_, kCleanupGrowth, zbox);
    GeosScope::Prepared prep = g_.prepare(zone);
    auto inside = [&](const Polyline& l, const Box& b) {
      if (!(b.x0 >= zbox.x0 && b.x1 <= zbox.x1 && b.y0 >= zbox.y0 && b.y1 <= zbox.y1)) return false;
      try {
        for (const Vec2& p : l) {
          if (!g_.prepared_contains(prep, p.x, p.y)) return false;
        }
        return true;
      } catch (const std::exception&) {
        return false;
      }
    };
    for (std::size_t ri = 0; ri < recs_.size(); ++ri) {
      ElevationContour& rec = recs_[ri];
      if (rec.polylines.empty()) continue;
      const double z = rec.elevation;
      const std::vector<Box>& bx = boxes(ri);
      std::vector<std::size_t> drop;
      for (std::size_t k = 0; k < rec.polylines.size(); ++k) {
        const Polyline& l = rec.polylines[k];
        if (l.size() < 2) {
          drop.push_back(k);
          continue;
        }
        if (l.size() == 2 && dist(l[0], l[1]) < 0.01) {
          line(QStringLiteral("  Cleanup z=%1: removed degenerate 2pt fragment, start=(%2,%3), end=(%4,%5)")
                   .arg(ztext(z), fixed(l[0].x, 2), fixed(l[0].y, 2), fixed(l[1].x, 2), fixed(l[1].y, 2)));
          drop.push_back(k);
          continue;
        }
        if (!box_meets(bx[k], zbox)) continue;
        // The length only where a rule reads it (a long line is not walked).
        const bool short_line = l.size() <= 3;
        const bool closed = l.size() >= 3 && dist(l.front(), l.back()) < pr_.tiny_loop_close_dist;
        if (!short_line && !closed) continue;
        const double len = length_of(l);
        if (short_line && len < pr_.tiny_fragment_len && inside(l, bx[k])) {
          line(QStringLiteral("  Cleanup z=%1: removed local tiny fragment, len=%2, npts=%3")
                   .arg(ztext(z), fixed(len, 3))
                   .arg(l.size()));
          drop.push_back(k);
          continue;
        }
        if (closed && len < pr_.tiny_loop_len) {
          const double diag = std::hypot(bx[k].x1 - bx[k].x0, bx[k].y1 - bx[k].y0);
          if (diag < pr_.tiny_loop_diag && inside(l, bx[k])) {
            line(QStringLiteral("  Cleanup z=%1: removed local tiny loop, len=%2, diag=%3, npts=%4")
                     .arg(ztext(z), fixed(len, 3), fixed(diag, 3))
                     .arg(l.size()));
            drop.push_back(k);
          }
        }
      }
      if (drop.empty()) continue;
      save(ri);
      removed += drop.size();
      std::vector<Polyline> keep;
      std::vector<std::int64_t> orig;
      std::vector<Box> keep_boxes;
      const bool boxes_in_step = bx.size() == rec.polylines.size();
      keep.reserve(rec.polylines.size() - drop.size());
      if (boxes_in_step) keep_boxes.reserve(keep.capacity());
      std::size_t next = 0;
      for (std::size_t k = 0; k < rec.polylines.size(); ++k) {
        if (next < drop.size() && drop[next] == k) {
          ++next;
          keep_original(ri, k);
          continue;
        }
        orig.push_back(orig_of(ri, k));
        keep.push_back(std::move(rec.polylines[k]));
        if (boxes_in_step) keep_boxes.push_back(bx[k]);
      }
      replace_level(ri, std::move(keep), std::move(orig), std::move(keep_boxes), boxes_in_step);
    }
    line(QStringLiteral("Step6 cleanup done: removed %1 degenerate fragments").arg(removed));
  } catch (const std::exception& e) {
    line(QStringLiteral("Step6 cleanup EXCEPTION: %1").arg(failure_text(e)));
  }
}

void Patch::coverage() {
  if (coverage_job_) {
    coverage_job_->wait();
  } else {
    coverage_check_ = check_coverage(g_, old_zone_, new_zone_);
  }
  const CoverageCheck& c = coverage_check_;
  if (c.failed) {
    line(QStringLiteral("Step7 diagnostic EXCEPTION: %1").arg(c.failure));
  } else if (c.gap) {
    line(QStringLiteral("  WARNING: TIN gap detected! old_zone_area=%1m², gap_area=%2m² (%3%)")
             .arg(fixed(c.old_area, 2), fixed(c.gap_area, 2),
                  fixed(c.old_area > 0 ? 100.0 * c.gap_area / c.old_area : 0.0, 1)));
    line(QStringLiteral("  Gap means contours cannot be generated in this area (no triangles)."));
  } else {
    line(QStringLiteral("  TIN coverage OK: new triangles fully cover old zone"));
  }
}

void Patch::run() {
  if (recs_.empty()) return;
  if (!snap_.taken) {
    snap_.taken = true;
    snap_.record_count = recs_.size();
  }
  if (support_.boxes) support_.boxes->sync(model_);
  base_records_ = recs_.size();
  line(QStringLiteral("=== _patch_contours_locally CALLED ==="));
  all_ = old_;
  all_.insert(all_.end(), new_.begin(), new_.end());
  line(QStringLiteral("  old_tri_count=%1, new_tri_count=%2, total=%3")
           .arg(old_.size())
           .arg(new_.size())
           .arg(all_.size()));
  before_ = count_polylines(recs_);
  line(QStringLiteral("  total polylines BEFORE patch: %1").arg(before_));
  if (all_.empty()) {
    line(QStringLiteral("  all_tris empty — nothing to do"));
    return;
  }
  try {
    if (!make_zone()) return;
  } catch (const std::exception&) {
    return;
  }
  boundary_edges();
  cut();
  auto closing = [&](bool remove_only) {
    const std::size_t after = count_polylines(recs_);
    const long long delta = static_cast<long long>(after) - static_cast<long long>(before_);
    line(QStringLiteral("  total polylines AFTER patch: %1 (delta=%2%3)")
             .arg(after)
             .arg(delta >= 0 ? QStringLiteral("+") : QString())
             .arg(delta));
    line(remove_only ? QStringLiteral("=== _patch_contours_locally DONE (remove-only) ===")
                     : QStringLiteral("=== _patch_contours_locally DONE ==="));
  };
  if (new_.empty()) {
    line(QStringLiteral("new_tri_list is EMPTY — remove-only mode, skipping steps 3-5"));
    closing(true);
    return;
  }
  add_missing_levels();
  regenerate();
  prepare_crossings();
  snap();
  stitch();
  cleanup();
  coverage();
  closing(false);
}

}  // namespace

const ContourPatchProfile& contour_patch_profile() {
  static const ContourPatchProfile profile;
  return profile;
}

std::size_t count_polylines(const std::vector<ElevationContour>& contours) {
  std::size_t n = 0;
  for (const ElevationContour& c : contours) n += c.polylines.size();
  return n;
}

namespace {

// A vertex by its bits, so that a restored line is the former one exactly.
struct VertexBits {
  std::uint64_t x, y;
  bool operator==(const VertexBits& o) const { return x == o.x && y == o.y; }
};
VertexBits bits_of(const Vec2& p) {
  VertexBits b;
  std::memcpy(&b.x, &p.x, sizeof b.x);
  std::memcpy(&b.y, &p.y, sizeof b.y);
  return b;
}
bool same_vertex(const Vec2& a, const Vec2& b) {
  return bits_of(a) == bits_of(b);
}

// Where each vertex of the new and changed polylines of a list stands: the
// places of one vertex are chained from the first, in list order. An open
// table of place numbers (probed from a hash keyed per process) finds a
// vertex's first place without an allocation per vertex.
class VertexPlaces {
 public:
  struct Place {
    std::size_t line, offset, next;
  };
  static constexpr std::size_t kNone = ~std::size_t{0};

  VertexPlaces(const std::vector<Polyline>& now, const std::vector<std::int64_t>& former_of) : now_(now) {
    std::size_t total = 0;
    for (std::size_t j = 0; j < now.size(); ++j) {
      if (j >= former_of.size() || former_of[j] < 0) total += now[j].size();
    }
    places_.reserve(total);
    std::size_t slots = 16;
    while (slots < 2 * total) slots *= 2;
    mask_ = slots - 1;
    heads_.assign(slots, kNone);
    std::vector<std::size_t> tails(slots, kNone);
    std::vector<std::uint8_t> lengths(slots, 0);
    for (std::size_t j = 0; j < now.size(); ++j) {
      if (j < former_of.size() && former_of[j] >= 0) continue;
      const Polyline& l = now[j];
      for (std::size_t k = 0; k < l.size(); ++k) {
        const std::size_t slot = find_slot(l[k]);
        if (heads_[slot] == kNone) {
          heads_[slot] = tails[slot] = places_.size();
          lengths[slot] = 1;
        } else {
          // A vertex met many times (a line running over itself) is looked
          // up only at its first few places: the chains stay short.
          if (lengths[slot] >= kMostPlaces) continue;
          places_[tails[slot]].next = places_.size();
          tails[slot] = places_.size();
          ++lengths[slot];
        }
        places_.push_back({j, k, kNone});
      }
    }
  }
  // The first place of the vertex, or kNone; `at(i).next` follows the chain.
  std::size_t first(const Vec2& p) const { return heads_[find_slot(p)]; }
  const Place& at(std::size_t i) const { return places_[i]; }

 private:
  static constexpr int kMostPlaces = 4;
  // The slot holding the vertex, or the empty slot where it would go.
  std::size_t find_slot(const Vec2& p) const {
    const VertexBits key = bits_of(p);
    for (std::size_t slot = static_cast<std::size_t>(seeded_hash(&key, sizeof key)) & mask_;;
         slot = (slot + 1) & mask_) {
      const std::size_t head = heads_[slot];
      if (head == kNone) return slot;
      const Place& place = places_[head];
      if (bits_of(now_[place.line][place.offset]) == key) return slot;
    }
  }

  const std::vector<Polyline>& now_;
  std::vector<Place> places_;
  std::vector<std::size_t> heads_;  // per slot: the first place of its vertex
  std::size_t mask_ = 0;
};

// Runs shorter than this are cheaper kept as vertices.
constexpr std::size_t kShortestRun = 3;

}  // namespace

ContourSnapshot::FormerList ContourSnapshot::encode(const std::vector<Polyline>& now,
                                                    const std::vector<std::int64_t>& former_of,
                                                    std::size_t former_count,
                                                    const std::map<std::size_t, Polyline>& copies) {
  FormerList out;
  out.count = former_count;
  for (std::size_t j = 0; j < former_of.size() && j < now.size(); ++j) {
    if (former_of[j] < 0) continue;
    const std::size_t f = static_cast<std::size_t>(former_of[j]);
    if (!out.kept.empty()) {
      Kept& last = out.kept.back();
      if (last.former + last.count == f && last.current + last.count == j) {
        ++last.count;
        continue;
      }
    }
    out.kept.push_back({f, j, 1});
  }
  if (copies.empty()) return out;
  const VertexPlaces places(now, former_of);
  out.changed.reserve(copies.size());
  for (const auto& [f, line] : copies) {
    Changed c;
    c.former = f;
    auto literal = [&](const Vec2& p) {
      if (c.pieces.empty() || c.pieces.back().source >= 0) c.pieces.push_back({-1, out.literals.size(), 0, false});
      out.literals.push_back(p);
      ++c.pieces.back().count;
    };
    std::size_t i = 0;
    while (i < line.size()) {
      // The longest run from here among the vertex's places, forwards or
      // backwards (the first place wins ties).
      Piece best{-1, 0, 0, false};
      for (std::size_t at = places.first(line[i]); at != VertexPlaces::kNone; at = places.at(at).next) {
        const auto& place = places.at(at);
        const Polyline& l = now[place.line];
        std::size_t fwd = 1;
        while (i + fwd < line.size() && place.offset + fwd < l.size() &&
               same_vertex(line[i + fwd], l[place.offset + fwd]))
          ++fwd;
        std::size_t back = 1;
        while (i + back < line.size() && back <= place.offset && same_vertex(line[i + back], l[place.offset - back]))
          ++back;
        const bool reversed = back > fwd;
        const std::size_t run = reversed ? back : fwd;
        if (run > best.count) best = {static_cast<std::int64_t>(place.line), place.offset, run, reversed};
      }
      if (best.count >= kShortestRun) {
        c.pieces.push_back(best);
        i += best.count;
      } else {
        literal(line[i]);
        ++i;
      }
    }
    out.changed.push_back(std::move(c));
  }
  out.literals.shrink_to_fit();
  return out;
}

namespace {

// A fingerprint of the records the undo data reads or drops: their levels,
// flags and every vertex by its bits. Two lanes keep the multiplications
// from waiting on each other; this is no defence against a crafted list,
// only against lines changed by other code.
std::uint64_t written_fingerprint(const std::vector<ElevationContour>& contours,
                                  const std::map<std::size_t, ContourSnapshot::FormerList>& records,
                                  std::size_t record_count) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t a = 0x243F6A8885A308D3ull, b = 0x13198A2E03707344ull;
  auto word = [](double v) {
    std::uint64_t w;
    std::memcpy(&w, &v, sizeof w);
    return w;
  };
  auto mix = [&](std::uint64_t& lane, std::uint64_t w) {
    lane = (lane ^ w) * kMul;
    lane ^= lane >> 29;
  };
  auto record = [&](std::size_t i) {
    const ElevationContour& c = contours[i];
    mix(a, i);
    mix(b, word(c.elevation) ^ (c.thick ? 1u : 0u));
    mix(a, c.polylines.size());
    for (const Polyline& l : c.polylines) {
      mix(b, l.size());
      for (const Vec2& p : l) {
        mix(a, word(p.x));
        mix(b, word(p.y));
      }
    }
  };
  for (const auto& entry : records) {
    if (entry.first < contours.size()) record(entry.first);
  }
  for (std::size_t i = record_count; i < contours.size(); ++i) record(i);
  return a ^ (b * kMul);
}

}  // namespace

void ContourSnapshot::seal(const std::vector<ElevationContour>& contours) {
  if (!taken) return;
  sealed = true;
  count_after = contours.size();
  fingerprint = written_fingerprint(contours, records, record_count);
}

bool ContourSnapshot::holds_what_was_written(const std::vector<ElevationContour>& contours) const {
  if (!taken || !sealed) return true;
  return contours.size() == count_after && written_fingerprint(contours, records, record_count) == fingerprint;
}

std::optional<std::set<std::size_t>> ContourSnapshot::restore(std::vector<ElevationContour>& contours,
                                                              ContourBoxes* boxes) const {
  std::set<std::size_t> rewritten;
  if (!taken) return rewritten;
  if (!holds_what_was_written(contours)) return std::nullopt;
  if (contours.size() > record_count) contours.resize(record_count);
  for (const auto& [i, former] : records) {
    if (i >= contours.size()) continue;
    std::vector<Polyline>& now = contours[i].polylines;
    std::vector<Polyline> back(former.count);
    // The changed ones first: their runs read the list as the patch left it.
    for (const Changed& c : former.changed) {
      if (c.former >= back.size()) continue;
      Polyline& l = back[c.former];
      std::size_t total = 0;
      for (const Piece& p : c.pieces) total += p.count;
      l.reserve(total);
      for (const Piece& p : c.pieces) {
        if (p.source < 0) {
          if (p.start + p.count <= former.literals.size())
            l.insert(l.end(), former.literals.begin() + static_cast<std::ptrdiff_t>(p.start),
                     former.literals.begin() + static_cast<std::ptrdiff_t>(p.start + p.count));
          continue;
        }
        const std::size_t s = static_cast<std::size_t>(p.source);
        if (s >= now.size()) continue;
        const Polyline& from = now[s];
        for (std::size_t k = 0; k < p.count; ++k) {
          const std::size_t at = p.reversed ? p.start - k : p.start + k;
          if (at < from.size()) l.push_back(from[at]);
        }
      }
    }
    // The boxes follow: the kept lines carry theirs, the changed ones are
    // measured.
    const std::vector<ContourBoxes::Box> was = boxes ? boxes->take(i) : std::vector<ContourBoxes::Box>{};
    const bool boxes_in_step = boxes && was.size() == now.size();
    std::vector<ContourBoxes::Box> back_boxes(boxes_in_step ? back.size() : 0);
    for (const Kept& k : former.kept) {
      for (std::size_t n = 0; n < k.count; ++n) {
        if (k.former + n >= back.size() || k.current + n >= now.size()) continue;
        back[k.former + n] = std::move(now[k.current + n]);
        if (boxes_in_step) back_boxes[k.former + n] = was[k.current + n];
      }
    }
    if (boxes_in_step) {
      for (const Changed& c : former.changed) {
        if (c.former < back.size()) back_boxes[c.former] = ContourBoxes::box_of(back[c.former]);
      }
    }
    now = std::move(back);
    if (boxes) {
      if (!boxes_in_step) {
        back_boxes.clear();
        for (const Polyline& l : now) back_boxes.push_back(ContourBoxes::box_of(l));
      }
      boxes->set(i, std::move(back_boxes));
    }
    rewritten.insert(i);
  }
  return rewritten;
}

ContourBoxes::Box ContourBoxes::box_of(const Polyline& line) {
  Box b{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const Vec2& p : line) {
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  }
  return b;
}

bool ContourBoxes::current(const PlanModel& model) const {
  return revision_ == model.revision(ModelList::elevation_contours) && boxes_.size() == model.elevation_contours.size();
}

void ContourBoxes::sync(const PlanModel& model) {
  if (current(model)) return;
  ++builds_;
  boxes_.assign(model.elevation_contours.size(), {});
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const auto& polys = model.elevation_contours[i].polylines;
    boxes_[i].reserve(polys.size());
    for (const Polyline& l : polys) boxes_[i].push_back(box_of(l));
  }
  revision_ = model.revision(ModelList::elevation_contours);
}

void ContourBoxes::set(std::size_t record, std::vector<Box> boxes) {
  if (record >= boxes_.size()) boxes_.resize(record + 1);
  boxes_[record] = std::move(boxes);
}

std::vector<ContourBoxes::Box> ContourBoxes::take(std::size_t record) {
  return record < boxes_.size() ? std::move(boxes_[record]) : std::vector<Box>{};
}

void ContourBoxes::note_current(const PlanModel& model) {
  boxes_.resize(model.elevation_contours.size());
  revision_ = model.revision(ModelList::elevation_contours);
}

void ContourBoxes::refresh(const PlanModel& model, const std::set<std::size_t>& records) {
  const auto& recs = model.elevation_contours;
  boxes_.resize(recs.size());
  for (std::size_t i : records) {
    if (i >= recs.size()) continue;
    boxes_[i].clear();
    for (const Polyline& l : recs[i].polylines) boxes_[i].push_back(box_of(l));
  }
  revision_ = model.revision(ModelList::elevation_contours);
}

void patch_contours_locally(PlanModel& model, const std::vector<TriangleCoords>& old_tris,
                            const std::vector<TriangleCoords>& new_tris, const ContourPatchSupport& support,
                            ContourSnapshot& snapshot, QString& log) {
  Patch patch(model, old_tris, new_tris, support, snapshot, log);
  try {
    patch.run();
    patch.settle_snapshot();
    snapshot.seal(model.elevation_contours);
  } catch (...) {
    patch.settle_snapshot();
    snapshot.seal(model.elevation_contours);
    if (!patch.changed().empty()) {
      model.touch(ModelList::elevation_contours);
      if (support.boxes) support.boxes->refresh(model, patch.changed());
    }
    throw;
  }
  if (patch.changed().empty()) return;
  model.touch(ModelList::elevation_contours);
  patch.hand_over_boxes();
}

}  // namespace karvel
