#include "core/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace karvel;

TEST(FormatShortest, WritesNumbersAsTheFilesExpect) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {100.0, "100.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e-4, "0.0001"},
      {1e-5, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1e16, "1e+16"},
      {1.2345e17, "1.2345e+17"},
      {9999999999999998.0, "9999999999999998.0"},
      {5400123.456, "5400123.456"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e300, "1e+300"},
      {123456789.0, "123456789.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_shortest(c.value), c.text) << c.text;
  EXPECT_EQ(format_shortest(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(format_shortest(std::numeric_limits<double>::infinity()), "Infinity");
  EXPECT_EQ(format_shortest(-std::numeric_limits<double>::infinity()), "-Infinity");
}

TEST(FormatShortest, ReadsBackToTheSameDouble) {
  const double values[] = {0.1 + 0.2, 1.0 / 3.0, 5400000.123456789, 2.2250738585072014e-308, 1.7976931348623157e308};
  for (double v : values) {
    const auto text = format_shortest(v);
    EXPECT_EQ(*parse_double(text), v) << text;
  }
}

TEST(Rounding, HalfToEvenOnTheExactValue) {
  EXPECT_EQ(round_half_even(0.5), 0.0);
  EXPECT_EQ(round_half_even(1.5), 2.0);
  EXPECT_EQ(round_half_even(2.5), 2.0);
  EXPECT_EQ(round_half_even(-2.5), -2.0);
  // 2.675 is stored just below the half, so it rounds down.
  EXPECT_EQ(round_half_even(2.675, 2), 2.67);
  EXPECT_EQ(round_half_even(0.125, 2), 0.12);
  EXPECT_EQ(round_half_even(0.375, 2), 0.38);
  EXPECT_EQ(format_fixed(0.125, 2), "0.12");
  EXPECT_EQ(format_fixed(2.675, 2), "2.67");
  EXPECT_EQ(format_fixed(-1234567.25, 1), "-1234567.2");
  EXPECT_EQ(format_fixed(12.0, 3), "12.000");
  EXPECT_EQ(format_trimmed(12.5, 2), "12.5");
  EXPECT_EQ(format_trimmed(130.0, 2), "130");
  EXPECT_EQ(format_trimmed(-0.001, 2), "0");
}

TEST(ParseDouble, AcceptsOnlyWholeNumbers) {
  EXPECT_EQ(*parse_double(" 7 "), 7.0);
  EXPECT_EQ(*parse_double("12.5"), 12.5);
  EXPECT_EQ(*parse_double("-1e3"), -1000.0);
  EXPECT_EQ(*parse_double("+4"), 4.0);
  EXPECT_TRUE(std::isinf(*parse_double("1e999")));
  for (const char* bad : {"", "  ", "12,5", "1.2.3", "abc", "12a", "--1", "+-1"})
    EXPECT_FALSE(parse_double(bad).has_value()) << bad;
}
