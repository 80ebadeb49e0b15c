#pragma once
// The stages of the contour generation that follow the pass over the
// triangles, one level at a time: its segments chained into polylines on
// the half-even key grid (contour_chaining.cpp), and the finishing of a
// level round its on-level vertices (contour_level_finish.cpp), with the
// tolerances and records they share. For the generation alone.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/records.h"

namespace karvel::contour_generation_detail {

// ---- tolerances ----
constexpr double kOnLevelRelative = 1e-6;  // eps = max(1e-6, 1e-6 * |step|)
constexpr double kSplitTolMin = 0.01;      // split_tol = max(0.01, 1e-4 * extent)
constexpr double kSplitTolRelative = 1e-4;
constexpr double kEndTolMin = 0.005;  // end_tol = max(0.005, 1e-5 * extent)
constexpr double kEndTolRelative = 1e-5;
constexpr double kSnapTol = 0.01;    // segment ends and polylines meet on-level vertices
constexpr double kInnerTMin = 1e-6;  // a vertex splits a segment only strictly inside it
constexpr double kInnerTMax = 0.999999;
constexpr double kDegenerateLengthSq = 1e-18;
constexpr double kKeyTolMin = 0.001;  // chaining key grid: max(0.001, min(0.1, 0.001 * extent))
constexpr double kKeyTolMax = 0.1;
constexpr double kKeyTolRelative = 0.001;
constexpr double kMinStep = 1e-9;        // shorter steps do not extend a chain
constexpr double kMinDirection = 1e-12;  // a shorter previous direction prefers the shortest step
constexpr double kMaxTurnCos = -0.35;    // sharper turns (about 110.5 degrees) end a chain
constexpr double kStepLengthWeight = 0.1;

struct Seg {
  Vec2 a, b;
};

struct LevelBin {
  std::vector<Seg> segs;
  std::vector<Vec2> verts;                // on-level vertices, once per triangle that reports them
  std::vector<std::size_t> no_area_segs;  // the segments given by triangles of no area
  int seg_order = -1;                     // when the level first received a segment
  int vert_order = -1;                    // when it first received an on-level vertex
};

inline double length(double x, double y) {
  return std::sqrt(x * x + y * y);
}

inline std::uint64_t mix_bits(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// x rounded to the nearest whole number, ties to even, as nearbyint does in
// the default rounding mode but without a library call: adding 1.5 * 2^52
// leaves no fraction bits, so the addition itself rounds. Exact while
// |x| < 2^51; larger values take the library.
inline double round_half_even_whole(double x) {
  constexpr double kShift = 6755399441055744.0;       // 1.5 * 2^52
  constexpr double kExactBelow = 2251799813685248.0;  // 2^51
  if (!(std::fabs(x) < kExactBelow)) return std::nearbyint(x);
  return (x + kShift) - kShift;
}

// Projection of v on a->b: the clamped parameter t and the distance to the
// projected point; a segment of (almost) no length counts as its first end.
struct Projection {
  double t;
  double d;
};
inline Projection project(const Vec2& v, const Vec2& a, const Vec2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  if (l2 <= kDegenerateLengthSq) return {0.0, length(v.x - a.x, v.y - a.y)};
  double t = ((v.x - a.x) * dx + (v.y - a.y) * dy) / l2;
  t = std::clamp(t, 0.0, 1.0);
  return {t, length(v.x - (a.x + t * dx), v.y - (a.y + t * dy))};
}
inline bool inner(double t) {
  return t > kInnerTMin && t < kInnerTMax;
}
inline bool within_box(const Vec2& p, const Vec2& q, double tol) {
  return std::fabs(p.x - q.x) <= tol && std::fabs(p.y - q.y) <= tol;
}

// ---------------------------------------------------------------------------
// The size-based tolerances of the split step. They need the extent of all
// triangle vertices, which costs a pass over every point; most TINs never
// need them (every on-level vertex is a segment end), so they are worked out
// on first use.
class SizeTolerances {
 public:
  explicit SizeTolerances(std::function<double()> extent) : extent_(std::move(extent)) {}
  double split_tol() {
    ensure();
    return split_tol_;
  }
  double end_tol() {
    ensure();
    return end_tol_;
  }

 private:
  void ensure() {
    if (known_) return;
    const double extent = extent_();
    split_tol_ = std::max(kSplitTolMin, kSplitTolRelative * extent);
    end_tol_ = std::max(kEndTolMin, kEndTolRelative * extent);
    known_ = true;
  }
  std::function<double()> extent_;
  bool known_ = false;
  double split_tol_ = kSplitTolMin, end_tol_ = kEndTolMin;
};

// The chaining of one level's segments on the half-even key grid.
std::vector<Polyline> chain_level(const std::vector<Seg>& segs);

// The steps after the triangle pass for one level: the on-level vertices
// made unique, segments split at them and ends snapped to them, the
// segments chained, and the vertices put into the polylines. The bin's
// lists are used up.
std::vector<Polyline> finish_level(LevelBin& bin, SizeTolerances& tolerances);

}  // namespace karvel::contour_generation_detail
