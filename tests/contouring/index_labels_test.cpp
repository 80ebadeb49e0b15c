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
