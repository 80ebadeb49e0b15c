// A contour record whose elevation is no finite number (a file may hold
// one, and a merge keeps it) beside real levels: whatever finds, labels or
// edits contours by their level answers as it does without that record, and
// the record itself stays as stored.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "contouring/contour_hit_index.h"
#include "contouring/contour_levels.h"
#include "contouring/index_labels.h"
#include "contouring/segment_smoothing.h"
#include "core/command.h"
#include "core/plan_model.h"

using namespace karvel;

namespace {

constexpr int kPasses = 2;

// Levels 100 to 105 m, each a zigzag line 10 m north of the one below,
// 100 and 105 index contours.
std::vector<ElevationContour> real_levels() {
  std::vector<ElevationContour> out;
  for (int z = 100; z <= 105; ++z) {
    ElevationContour r;
    r.elevation = z;
    r.thick = z % 5 == 0;
    Polyline line;
    for (int k = 0; k <= 30; ++k) line.push_back({10.0 * k, 10.0 * (z - 100) + (k % 2 ? 1.5 : 0.0)});
    r.polylines = {line};
    out.push_back(r);
  }
  return out;
}

// The record at no level: an index contour lying exactly on level 101's
// line (so it would win every tie there) with a second line of its own.
ElevationContour without_level(double elevation) {
  ElevationContour r;
  r.elevation = elevation;
  r.thick = true;
  r.polylines = {real_levels()[1].polylines[0], {{-50.0, -50.0}, {250.0, -40.0}, {300.0, -50.0}}};
  return r;
}

// North up, 2 px per metre, north 100 m at the screen's top.
const ScreenMapping kView{[](const Vec2& v) { return QPointF(2.0 * v.x, 2.0 * (100.0 - v.y)); }, 2.0};

// The ground: 1 m up for every 10 m north.
std::optional<double> height(double north, double) {
  return 100.0 + north / 10.0;
}

// A hit or pick in the list without the record, from one in the list with it
// at `at`.
int level_without(int contour, std::size_t at) {
  return contour > static_cast<int>(at) ? contour - 1 : contour;
}

}  // namespace

TEST(RecordWithoutLevel, TakesNoPartInPickingSmoothingLabelsOrIndexFlags) {
  const std::vector<ElevationContour> plain = real_levels();
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{2}, plain.size()}) {
      SCOPED_TRACE(::testing::Message() << "elevation " << bad << " at " << at);
      std::vector<ElevationContour> with = plain;
      with.insert(with.begin() + static_cast<std::ptrdiff_t>(at), without_level(bad));

      // Picking: the nearest drawn line, on the shared line, on the
      // record's own line and between lines.
      const ContourHitIndex plain_index(plain, kPasses), index(with, kPasses);
      EXPECT_EQ(index.polyline_count(), plain_index.polyline_count());
      for (const Vec2 cursor : {Vec2{55.0, 10.5}, Vec2{150.0, 11.0}, Vec2{250.0, -42.0}, Vec2{120.0, 35.0}}) {
        SCOPED_TRACE(::testing::Message() << "cursor " << cursor.x << ", " << cursor.y);
        const auto want = plain_index.nearest(kView, kView.to_screen(cursor), cursor, 50.0);
        const auto got = index.nearest(kView, kView.to_screen(cursor), cursor, 50.0);
        ASSERT_EQ(got.has_value(), want.has_value());
        if (!got) continue;
        EXPECT_EQ(level_without(got->contour, at), want->contour);
        EXPECT_NE(got->contour, static_cast<int>(at));
        EXPECT_EQ(got->polyline, want->polyline);
        EXPECT_EQ(got->snap, want->snap);
        EXPECT_EQ(got->distance_px, want->distance_px);
      }

      // Smoothing: a stretch of level 101 comes out as without the record,
      // and picks on the record itself make nothing.
      const std::size_t level_101 = at <= 1 ? 2 : 1;
      PlanModel plain_model, model;
      plain_model.elevation_contours = plain;
      model.elevation_contours = with;
      const Vec2 a{45.0, 10.3}, b{155.0, 10.2}, h{100.0, 16.0};
      SegmentSmoothing want = plan_segment_smoothing(plain_model, {1, 0, a}, {1, 0, b}, h, kPasses);
      SegmentSmoothing got = plan_segment_smoothing(model, {static_cast<int>(level_101), 0, a},
                                                    {static_cast<int>(level_101), 0, b}, h, kPasses);
      ASSERT_EQ(want.outcome, SegmentSmoothing::Outcome::command);
      ASSERT_EQ(got.outcome, want.outcome);
      want.command->execute();
      got.command->execute();
      EXPECT_EQ(model.elevation_contours[level_101].polylines, plain_model.elevation_contours[1].polylines);
      EXPECT_EQ(model.elevation_contours[at].polylines, without_level(bad).polylines);
      for (const int line : {0, 1}) {
        const SegmentSmoothing none =
            plan_segment_smoothing(model, {static_cast<int>(at), line, a}, {static_cast<int>(at), line, b}, h, kPasses);
        EXPECT_EQ(none.outcome, SegmentSmoothing::Outcome::nothing) << line;
        EXPECT_FALSE(none.command) << line;
      }

      // Index-contour labels: the same placements, the same bound.
      const auto want_labels = index_contour_label_placements(plain, kPasses, 1.0, height);
      const auto got_labels = index_contour_label_placements(with, kPasses, 1.0, height);
      ASSERT_FALSE(want_labels.empty());
      ASSERT_EQ(got_labels.size(), want_labels.size());
      for (std::size_t i = 0; i < got_labels.size(); ++i) {
        EXPECT_EQ(got_labels[i].x, want_labels[i].x) << i;
        EXPECT_EQ(got_labels[i].y, want_labels[i].y) << i;
        EXPECT_EQ(got_labels[i].text, want_labels[i].text) << i;
        EXPECT_EQ(got_labels[i].angle, want_labels[i].angle) << i;
      }
      EXPECT_EQ(index_contour_label_bound(with, 1.0, 1000), index_contour_label_bound(plain, 1.0, 1000));
      const LabelWindow window{0.0, 0.0, 300.0, 60.0};
      EXPECT_EQ(index_contour_label_placements(with, kPasses, 1.0, height, &window).size(),
                index_contour_label_placements(plain, kPasses, 1.0, height, &window).size());

      // Index flags: the real levels get theirs, the record keeps its own.
      for (const double step : {5.0, 1.0}) {
        std::vector<ElevationContour> flagged = with, plain_flagged = plain;
        for (std::size_t i = 0; i < flagged.size(); ++i) flagged[i].thick = i == at || !flagged[i].thick;
        for (ElevationContour& r : plain_flagged) r.thick = !r.thick;
        apply_index_flags(flagged, step);
        apply_index_flags(plain_flagged, step);
        EXPECT_TRUE(flagged[at].thick) << step;
        EXPECT_FALSE(is_index_contour(bad, step));
        for (std::size_t i = 0; i < plain.size(); ++i)
          EXPECT_EQ(flagged[i < at ? i : i + 1].thick, plain_flagged[i].thick) << step << " " << i;
      }
    }
  }
}
