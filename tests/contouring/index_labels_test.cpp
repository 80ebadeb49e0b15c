#include "contouring/index_labels.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace karvel;

TEST(IndexLabels, TextHasAtMostTwoDecimals) {
  struct Case {
    double z;
    const char* text;
  };
  for (const Case& c : {Case{125.0, "125"}, Case{125.5, "125.5"}, Case{125.25, "125.25"}, Case{99.999, "100"},
                        Case{0.0, "0"}, Case{-2.5, "-2.5"}, Case{120.0, "120"}, Case{123.50, "123.5"}})
    EXPECT_EQ(_format_index_contour_label(c.z), QString::fromLatin1(c.text)) << c.z;
}

TEST(IndexLabels, StationsAlongTheLine) {
  struct Case {
    double length, k;
    std::vector<double> stations;
  };
  for (const Case& c : {Case{100, 1, {50}}, Case{149.9, 1, {74.95}}, Case{150, 1, {25, 125}},
                        Case{400, 1, {25, 125, 225, 325}}, Case{425, 1, {25, 125, 225, 325}}, Case{0.5, 1, {0.25}},
                        Case{1e-7, 1, {}}, Case{299, 2, {149.5}}, Case{600, 2, {50, 250, 450}}}) {
    const auto got = _index_contour_label_distances(c.length, c.k);
    ASSERT_EQ(got.size(), c.stations.size()) << c.length << " at k " << c.k;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.stations[i]) << c.length;
  }
}

TEST(IndexLabels, PointAndTangentAtADistance) {
  const Polyline line{{0, 0}, {0, 0}, {3, 0}, {3, 4}};  // a repeated first point: no direction of its own
  struct Case {
    double d;
    PointTangent want;
  };
  for (const Case& c : {Case{0, {0, 0, 1, 0}}, Case{-5, {0, 0, 1, 0}}, Case{2, {2, 0, 1, 0}},
                        Case{3, {3, 0, 1, 0}},  // a station on a vertex takes the segment ending there
                        Case{5, {3, 2, 0, 1}}, Case{100, {3, 4, 0, 1}}}) {
    const auto got = _point_and_tangent_at_distance(line, c.d);
    ASSERT_TRUE(got) << c.d;
    EXPECT_DOUBLE_EQ(got->x, c.want.x) << c.d;
    EXPECT_DOUBLE_EQ(got->y, c.want.y) << c.d;
    EXPECT_DOUBLE_EQ(got->tx, c.want.tx) << c.d;
    EXPECT_DOUBLE_EQ(got->ty, c.want.ty) << c.d;
  }
  EXPECT_FALSE(_point_and_tangent_at_distance({{1, 1}}, 0));
  EXPECT_EQ(_polyline_length_m({{1, 1}}), 0.0);
  EXPECT_EQ(_polyline_length_m(line), 7.0);
  const auto degenerate_end = _point_and_tangent_at_distance({{0, 0}, {3, 0}, {3, 0}}, 10);
  ASSERT_TRUE(degenerate_end);
  EXPECT_EQ(degenerate_end->tx, 1.0);
  EXPECT_EQ(degenerate_end->ty, 0.0);
}

TEST(IndexLabels, TopOfTheTextFacesUphill) {
  // One east-running index contour 100 m long at k = 1: one label at 50 m.
  ElevationContour index{100.0, {{{0, 0}, {50, 0}, {100, 0}}}, true};
  ElevationContour ordinary{100.5, {{{0, 0}, {100, 0}}}, false};
  const std::vector<ElevationContour> contours{index, ordinary};
  struct Case {
    const char* ground;
    HeightLookup height;
    double angle;
  };
  const std::vector<Case> cases{
      {"rises to the north (left)", [](double n, double) { return std::optional<double>(100 + n); }, 0.0},
      {"rises to the south (right)", [](double n, double) { return std::optional<double>(100 - n); }, 180.0},
      {"level, nonzero", [](double, double) { return std::optional<double>(7.0); }, 180.0},
      {"no surface (both 0.0)", [](double, double) { return std::optional<double>(0.0); }, 0.0},
      {"one side missing", [](double n, double) { return n > 0 ? std::optional<double>(1.0) : std::nullopt; }, 0.0},
  };
  for (const Case& c : cases) {
    const auto labels = index_contour_label_placements(contours, 2, 1.0, c.height);
    ASSERT_EQ(labels.size(), 1u) << c.ground;
    EXPECT_EQ(labels[0].text, QStringLiteral("100"));
    EXPECT_NEAR(labels[0].x, 50.0, 1e-9);
    EXPECT_NEAR(labels[0].y, 0.0, 1e-9);
    EXPECT_NEAR(labels[0].angle, c.angle, 1e-9) << c.ground;
  }
  // The slope is sampled max(0.5, 2k) m to either side.
  std::vector<double> sampled;
  index_contour_label_placements(contours, 2, 3.0, [&](double n, double) {
    sampled.push_back(n);
    return std::optional<double>(0.0);
  });
  EXPECT_EQ(sampled, (std::vector<double>{6.0, -6.0}));
}

namespace {

// A line zigzagging east in 50 m legs, with a repeated vertex and a leg of
// a micrometre among them.
Polyline zigzag(int legs) {
  Polyline line{{0, 0}};
  for (int i = 0; i < legs; ++i) {
    const Vec2 last = line.back();
    line.push_back({last.x + 30, last.y + (i % 2 ? -40 : 40)});
    if (i == 3) line.push_back(line.back());
    if (i == 5) line.push_back({line.back().x + 1e-6, line.back().y});
  }
  return line;
}

}  // namespace

// With a window, the labels are exactly those of the whole line whose points
// the window holds, in the same order, at the same places and angles.
TEST(IndexLabels, AWindowKeepsExactlyTheLabelsItHolds) {
  const std::vector<ElevationContour> contours{{120.0, {zigzag(40)}, true}, {125.0, {{{10, 10}, {50, 20}}}, true}};
  const HeightLookup slope = [](double n, double e) { return std::optional<double>(n + 0.3 * e); };
  const struct {
    double k;
    LabelWindow window;
  } cases[] = {
      {1.0, {-1e9, -1e9, 1e9, 1e9}},                                // everything
      {1.0, {300, -100, 700, 100}},                                 // a stretch of legs
      {1.0, {310, 10, 330, 30}},                                    // part of one leg
      {2.0, {0, 20, 1200, 40}},                                     // the upper half
      {0.5, {0, 20, 1200, 40}},        {2.0, {100, -50, 101, 50}},  // a slit
      {1.0, {20, 10, 40, 20}},                                      // the short line's single label only
      {1.0, {5000, 5000, 6000, 6000}},                              // nothing
  };
  for (const auto& c : cases)
    for (int passes : {1, 3}) {
      SCOPED_TRACE(c.window.x0);
      SCOPED_TRACE(passes);
      const auto all = index_contour_label_placements(contours, passes, c.k, slope);
      std::vector<IndexLabelPlacement> want;
      for (const IndexLabelPlacement& l : all)
        if (c.window.holds(l.x, l.y)) want.push_back(l);
      const auto got = index_contour_label_placements(contours, passes, c.k, slope, &c.window);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text);
        EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << i;
        EXPECT_NEAR(got[i].angle, want[i].angle, 1e-9) << i;
      }
    }
}

// A line 1e12 m long (ten billion stations at 1:1000): a window of a few
// hundred metres gets its few labels, 25 m from the start and every 100 m,
// without the work of the rest.
TEST(IndexLabels, ALineFarLongerThanTheWindowCostsOnlyTheWindow) {
  const std::vector<ElevationContour> contours{{50.0, {{{0, 0}, {1e12, 0}}}, true}};
  const LabelWindow window{-1000, -10, 430, 10};
  const auto got = index_contour_label_placements(
      contours, 2, 1.0, [](double, double) { return std::optional<double>(0.0); }, &window);
  ASSERT_EQ(got.size(), 5u);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i].x, 25.0 + 100.0 * i, 1e-6);
  const LabelWindow far{5e11 - 150, -10, 5e11 + 150, 10};
  const auto middle = index_contour_label_placements(
      contours, 2, 1.0, [](double, double) { return std::optional<double>(0.0); }, &far);
  ASSERT_EQ(middle.size(), 3u);
  EXPECT_NEAR(middle[0].x, 5e11 - 75, 1e-3);
}

// The bound counts from the unsmoothed lengths: never fewer than the labels
// placed, the same for straight lines, and at most the cap.
TEST(IndexLabels, TheBoundIsAtLeastTheLabelsPlaced) {
  const struct {
    std::vector<ElevationContour> contours;
    double k;
  } cases[] = {
      {{{120.0, {zigzag(40)}, true}}, 1.0},
      {{{120.0, {zigzag(7), {{0, 0}, {400, 0}}}, true}, {121.0, {{{0, 0}, {400, 0}}}, false}}, 0.5},
      {{{120.0, {{{0, 0}, {149.9, 0}}, {{0, 0}, {150, 0}}, {{0, 0}, {1e-7, 0}}}, true}}, 1.0},
  };
  for (const auto& c : cases) {
    const std::size_t placed =
        index_contour_label_placements(c.contours, 2, c.k, [](double, double) { return std::nullopt; }).size();
    EXPECT_GE(index_contour_label_bound(c.contours, c.k, 1000000), placed);
  }
  // Straight lines: the stations exactly (one, two and none).
  EXPECT_EQ(index_contour_label_bound(cases[2].contours, 1.0, 100), 3u);
  const std::vector<ElevationContour> huge{{50.0, {{{0, 0}, {1e12, 0}}}, true}};
  EXPECT_EQ(index_contour_label_bound(huge, 1.0, 200001), 200001u);
  EXPECT_EQ(index_contour_label_bound(huge, 1e9, 200001), 10u);  // every 1e11 m from 2.5e10 to 9.25e11
}
