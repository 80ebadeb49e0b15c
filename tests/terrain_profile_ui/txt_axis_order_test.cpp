// The TXT line's column test when neither reading reaches the survey: the
// columns are exchanged only when that brings the line's centre to less than
// a fifth of its distance as read (|d east| + |d north| to the survey's centre).
#include <gtest/gtest.h>

#include "core/plan_model.h"
#include "terrain_profile/ui/profile_line_handlers.h"

using namespace karvel;

namespace {

TEST(TxtAxisOrder, ExchangedOnlyBelowAFifthOfTheDistanceAsRead) {
  // The survey spans east 1000..2000 and north 5000..6000 (centre 1500,
  // 5500; margin 250 m). The line runs north-south at east 5500 about north
  // c: as read its centre is 4000 + (5500 - c) from the survey's, exchanged
  // c - 1500, and no vertex is near the survey either way.
  PlanModel model;
  std::vector<Point*> survey;
  for (auto [e, n] : {std::pair{1000.0, 5000.0}, {2000.0, 6000.0}, {1500.0, 5500.0}})
    survey.push_back(model.new_point(QStringLiteral("s"), n, e, 0.0));
  const struct {
    double c;
    bool exchanged;
  } cases[] = {
      {2600, true},   // 1100 / 6900: 0.16
      {2805, true},   // 1305 / 6695: 0.195
      {2890, false},  // 1390 / 6610: 0.21
      {3350, false},  // 1850 / 6150: 0.30
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.c);
    const std::vector<Vec2> line{{5500, c.c - 50}, {5500, c.c + 50}};
    const auto check = check_line_axes(line, survey);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->exchanged, c.exchanged);
    EXPECT_TRUE(check->outside);
    const std::vector<Vec2> exchanged{{c.c - 50, 5500}, {c.c + 50, 5500}};
    EXPECT_EQ(check->points, c.exchanged ? exchanged : line);
  }
}

}  // namespace
