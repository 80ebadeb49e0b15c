/*
 * Checks that ContourHitIndex::nearest returns exactly the hit a brute-force scan of every
 * smoothed segment returns, over random lines at three zooms and two radii, plus hand-built ties,
 * radius edges, skipped polylines and degenerate input. View maps world metres to screen pixels
 * with north up and supplies the ScreenMapping handed to nearest. scan projects each smoothed
 * segment through that same View, so both sides measure in the same pixels. expect_same compares
 * every field with EXPECT_EQ, so the index must match the scan bit for bit.
 */
#include "contouring/contour_hit_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "contouring/contour_smoothing.h"

using namespace karvel;

namespace {

// North up, `scale` pixels per metre, (e0, n0) at the screen point (50, height - 50).
struct View {
  double scale = 1.0;
  double e0 = 0.0;
  double n0 = 0.0;
  double height = 600.0;
  // With scale 1 and height 600, the world point (60, -50) maps to (50 + 60, 600 - (50 - 50)) =
  // (110, 600).
  QPointF to_screen(Vec2 v) const { return {50.0 + (v.x - e0) * scale, height - (50.0 + (v.y - n0) * scale)}; }
  Vec2 to_world(QPointF s) const { return {e0 + (s.x() - 50.0) / scale, n0 + (height - s.y() - 50.0) / scale}; }
  ScreenMapping mapping() const {
    // The lambda captures this, so the mapping is only usable while this View lives.
    return {[this](const Vec2& v) { return to_screen(v); }, scale};
  }
};

// Every segment of every drawn polyline in (level, polyline, segment)
// order, the strictly nearer one taking over.
std::optional<ContourHit> scan(const std::vector<ElevationContour>& contours, int passes, const View& view,
                               QPointF cursor, double max_px) {
  std::optional<ContourHit> best;
  // Starting one pixel past max_px lets a segment exactly max_px away win: with max 50, a segment
  // 50 px off gives 50 < 51.
  double best_d = max_px + 1.0;
  for (std::size_t c = 0; c < contours.size(); ++c)
    for (std::size_t p = 0; p < contours[c].polylines.size(); ++p) {
      const Polyline& stored = contours[c].polylines[p];
      // Polylines under two points or with any non-finite vertex are skipped, as the index is
      // expected to leave them out (see polyline_count below).
      if (stored.size() < 2) continue;
      if (std::any_of(stored.begin(), stored.end(), [](Vec2 v) { return !std::isfinite(v.x) || !std::isfinite(v.y); }))
        continue;
      Polyline s = _smooth_contour_polyline(stored, passes);
      // When smoothing leaves fewer than two points, the stored line is measured instead.
      if (s.size() < 2) s = stored;
      for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        const QPointF a = view.to_screen(s[i]), b = view.to_screen(s[i + 1]);
        const double dx = b.x() - a.x(), dy = b.y() - a.y(), len2 = dx * dx + dy * dy;
        double t = 0.0;
        // A segment of near-zero length keeps t = 0, so its distance is to its first point; this
        // is the case where every vertex sits in one place.
        if (len2 >= 1e-18) t = std::clamp(((cursor.x() - a.x()) * dx + (cursor.y() - a.y()) * dy) / len2, 0.0, 1.0);
        const double d = std::hypot(cursor.x() - (a.x() + t * dx), cursor.y() - (a.y() + t * dy));
        // Strictly nearer only, so on a tie the earliest (level, polyline, segment) keeps the hit.
        if (d < best_d) {
          best_d = d;
          best = ContourHit{static_cast<int>(c),
                            static_cast<int>(p),
                            {s[i].x + t * (s[i + 1].x - s[i].x), s[i].y + t * (s[i + 1].y - s[i].y)},
                            d};
        }
      }
    }
  return best;
}

void expect_same(const std::optional<ContourHit>& got, const std::optional<ContourHit>& want,
                 const std::string& where) {
  ASSERT_EQ(got.has_value(), want.has_value()) << where;
  if (!got) return;
  EXPECT_EQ(got->contour, want->contour) << where;
  EXPECT_EQ(got->polyline, want->polyline) << where;
  EXPECT_EQ(got->snap, want->snap) << where;
  EXPECT_EQ(got->distance_px, want->distance_px) << where;
}

}  // namespace

// Wandering lines of many lengths, rings, lines that run far across the
// plan, zoomed in and out and with the cursor off the plan: the grid gives
// what the scan of every segment gives.
TEST(ContourHitIndex, AnswersAsTheFullScan) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> pos(0.0, 500.0), step(-6.0, 6.0);
  std::vector<ElevationContour> contours(6);
  for (std::size_t c = 0; c < contours.size(); ++c) {
    contours[c].elevation = 100.0 + static_cast<double>(c);
    for (int p = 0; p < 25; ++p) {
      Polyline line{{pos(rng), pos(rng)}};
      const int n = 2 + p * 3;
      for (int i = 1; i < n; ++i) line.push_back({line.back().x + step(rng), line.back().y + step(rng)});
      // Every fifth line is closed back to its first point.
      if (p % 5 == 0) line.push_back(line.front());  // a ring
      contours[c].polylines.push_back(std::move(line));
    }
    contours[c].polylines.push_back({{0, 0}, {500, 500}});  // across the whole plan
    // Each level also gets a one-point polyline, which both sides must skip.
    contours[c].polylines.push_back({{pos(rng), pos(rng)}});
  }
  const int passes = 2;
  const ContourHitIndex index(contours, passes);
  struct Zoom {
    const char* name;
    View view;
  };
  // Aggregate order is scale, e0, n0; height stays 600, so at scale 1 the plan covers screen x
  // 50..550.
  const Zoom zooms[] = {{"whole plan", {1.0, 0, 0}}, {"zoomed in", {40.0, 240, 240}}, {"far out", {0.02, 0, 0}}};
  // The cursor range reaches well past the plan on every side.
  std::uniform_real_distribution<double> screen(-300.0, 1100.0);
  for (const Zoom& z : zooms)
    for (int k = 0; k < 200; ++k) {
      const QPointF cursor(screen(rng), screen(rng));
      for (double max_px : {50.0, 5.0}) {
        const std::string where = std::string(z.name) + " at " + std::to_string(cursor.x()) + "," +
                                  std::to_string(cursor.y()) + " within " + std::to_string(max_px);
        expect_same(index.nearest(z.view.mapping(), cursor, z.view.to_world(cursor), max_px),
                    scan(contours, passes, z.view, cursor, max_px), where);
      }
    }
}

TEST(ContourHitIndex, RadiusTiesAndSkippedPolylines) {
  // Straight lines stay where they are under smoothing.
  const Polyline line{{0, 0}, {50, 0}, {100, 0}};
  const Polyline same_line = line;
  // Level 100 holds a line with a NaN vertex, a one-point line, and the line at north 40, which is
  // polyline index 2.
  std::vector<ElevationContour> contours{
      {100.0, {{{0, 80}, {NAN, 90}, {100, 80}}, {{30, 60}}, {{0, 40}, {100, 40}}}},
      {101.0, {line}},
      {102.0, {same_line}},
  };
  const ContourHitIndex index(contours, 2);
  EXPECT_EQ(index.polyline_count(), 3u);  // the one-point and the non-finite ones are left out
  const View view{1.0, 0, 0};
  struct Case {
    const char* name;
    Vec2 cursor;  // on the plan; one metre is one pixel
    std::optional<std::pair<int, int>> hit;
    Vec2 snap;
  };
  // Between two lines, (70, 20) is 20 px from both north 0 and north 40; level 100 comes first, so
  // it wins. Near the one-point line, (30, 61) is 21 px from north 40 and 61 px from north 0.
  const Case cases[] = {
      {"50 px below the line", {60, -50}, std::pair{1, 0}, {60, 0}},
      {"51 px below the line", {60, -51}, std::nullopt, {}},
      {"on the line: the first level of two equal ones", {70, 0}, std::pair{1, 0}, {70, 0}},
      {"between two lines: the first in order", {70, 20}, std::pair{0, 2}, {70, 40}},
      {"beyond the end: the end point", {130, 0}, std::pair{1, 0}, {100, 0}},
      {"near the non-finite line only", {50, 95}, std::nullopt, {}},
      {"near the one-point line only", {30, 61}, std::pair{0, 2}, {30, 40}},
      {"far off the plan", {1e9, -1e9}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const QPointF cursor = view.to_screen(c.cursor);
    // nearest takes the cursor both on screen and in world coordinates, with the radius in pixels.
    const std::optional<ContourHit> got = index.nearest(view.mapping(), cursor, c.cursor, 50.0);
    ASSERT_EQ(got.has_value(), c.hit.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(std::pair(got->contour, got->polyline), *c.hit) << c.name;
    EXPECT_NEAR(got->snap.x, c.snap.x, 1e-9) << c.name;
    EXPECT_NEAR(got->snap.y, c.snap.y, 1e-9) << c.name;
  }
}

TEST(ContourHitIndex, DegenerateInput) {
  const View view{1.0, 0, 0};
  const QPointF cursor = view.to_screen({5, 5});
  // No contours; a level of one point; every vertex in one place.
  for (const std::vector<ElevationContour>& contours :
       {std::vector<ElevationContour>{}, std::vector<ElevationContour>{{1.0, {{{5, 5}}}}},
        std::vector<ElevationContour>{{1.0, {{{5, 5}, {5, 5}, {5, 5}}}}}}) {
    const ContourHitIndex index(contours, 3);
    const std::optional<ContourHit> got = index.nearest(view.mapping(), cursor, {5, 5}, 50.0);
    // The label is the number of levels, which tells the three inputs apart.
    expect_same(got, scan(contours, 3, view, cursor, 50.0), std::to_string(contours.size()));
  }
  // A mapping that can't be inverted answers nothing.
  const std::vector<ElevationContour> one{{1.0, {{{0, 0}, {10, 10}}}}};
  const ContourHitIndex index(one, 1);
  View flat = view;
  // At scale 0 every world point lands on one screen point, and to_world cannot invert it.
  flat.scale = 0.0;
  EXPECT_FALSE(index.nearest(flat.mapping(), cursor, {5, 5}, 50.0));
  // A non-finite world cursor also yields no hit.
  EXPECT_FALSE(index.nearest(view.mapping(), cursor, {NAN, 5}, 50.0));
}
