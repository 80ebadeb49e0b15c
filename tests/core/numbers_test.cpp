#include "core/numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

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

namespace {

// The same text by another road: the fewest %g digits that read back (the
// correctly rounded ones, so the nearest of equally short candidates), laid
// out with ".0", "0.000..." and the two-digit exponent as the files have it.
std::string shortest_by_printf(double v) {
  char buf[64];
  int precision = 1;
  for (; precision < 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
  std::string mantissa(buf, std::strchr(buf, 'e'));
  const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
  std::string sign;
  if (mantissa[0] == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  if (exponent < -4 || exponent >= 16) {
    std::snprintf(buf, sizeof buf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return sign + digits.substr(0, 1) + (n > 1 ? "." + digits.substr(1) : "") + buf;
  }
  const int point = exponent + 1;
  if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  if (point >= n) return sign + digits + std::string(static_cast<size_t>(point - n), '0') + ".0";
  return sign + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

}  // namespace

// Values of three decimals or fewer are written by a shortcut; the values
// next to them, and those past the shortcut's range, by the general way.
TEST(FormatShortest, AgreesWithAnIndependentShortestTextOverWideRanges) {
  std::mt19937_64 rng(11);
  const struct {
    double low, high;  // magnitude of the values
  } ranges[] = {
      {1e-3, 1.0}, {1.0, 1000.0}, {1e5, 1e7}, {1e7, 0x1p33}, {0x1p33, 1e13}, {1e-6, 1e-3}, {1e13, 1e17},
  };
  for (const auto& r : ranges) {
    std::uniform_real_distribution<double> magnitude(r.low, r.high);
    for (int i = 0; i < 5000; ++i) {
      const double m = magnitude(rng);
      const double three = std::round(m * 1000.0) / 1000.0;
      const double one = std::round(m * 10.0) / 10.0;
      for (double v : {m, three, one, std::nextafter(three, 0.0), std::nextafter(three, 1e300), -three}) {
        if (v == 0.0) continue;
        ASSERT_EQ(format_shortest(v), shortest_by_printf(v)) << std::hexfloat << v;
      }
    }
  }
  // The edges of the shortcut's range.
  for (double v : {1e-3, std::nextafter(1e-3, 0.0), 0x1p33, std::nextafter(0x1p33, 0.0), 8589934591.999, 8589934592.001,
                   0.0015, 999999.999, 1000000.0, 4503599627.370496})
    EXPECT_EQ(format_shortest(v), shortest_by_printf(v)) << std::hexfloat << v;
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

namespace {

// Rounding by definition: the correctly rounded decimal text, read back.
double rounded_by_text(double value, int digits) {
  char buf[512];
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits).ptr;
  double out = 0.0;
  std::from_chars(buf, end, out);
  return out;
}

}  // namespace

TEST(Rounding, DecimalsAgreeWithTheCorrectlyRoundedText) {
  std::vector<double> values;
  // Exact halves in binary (k / 128 is a tie at 6 decimals, k / 8 at 2) and
  // their neighbours, whose scaled product may itself round onto the half;
  // survey-sized, small and large magnitudes; values near 2^52 once scaled.
  for (double whole : {0.0, 1.0, 12.0, 512345.0, 6012345.0, 98765432.0, 4503599627.0, 4503599628.0, 1e12}) {
    for (int k = 1; k < 256; k += 2) {
      for (double half : {k / 128.0, k / 8.0, k / 2.0}) {
        for (double sign : {1.0, -1.0}) {
          const double v = sign * (whole + half);
          values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300 * sign)});
        }
      }
    }
  }
  std::mt19937_64 rng(3);
  for (double scale : {1e-9, 1e-3, 1.0, 1e3, 1e6, 1e7, 1e9, 1e10, 1e15, 1e300}) {
    std::uniform_real_distribution<double> u(-scale, scale);
    for (int i = 0; i < 20000; ++i) values.push_back(u(rng));
  }
  values.insert(values.end(), {5e-324, -5e-324, 4.9e-7, 5e-7, 5.1e-7, -5e-7, 0x1p52 / 1e6, -0x1p52 / 1e6, 0.0});
  for (int digits : {1, 2, 3, 6, 9, 15}) {
    for (double v : values) {
      const double expected = rounded_by_text(v, digits);
      const double got = round_half_even(v, digits);
      ASSERT_TRUE(got == expected && std::signbit(got) == std::signbit(expected))
          << std::hexfloat << v << " to " << std::dec << digits << ": " << got << " against " << expected;
    }
  }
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

// Text beyond a double's range reads as zero (with the sign written) when
// the number is too small and as an infinity when it is too large, however
// the size is written: in the exponent, in zeros after the point or before
// it, or in both against each other. A long text that is in range keeps
// its value.
TEST(ParseDouble, NumbersBeyondTheRangeReadAsZeroOrInfinityByTheirSize) {
  const std::string zeros(400, '0');
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"0." + zeros + "1", 0.0},
      {"-0." + zeros + "1", -0.0},
      {"." + zeros + "7", 0.0},
      {"0." + zeros + "25e+3", 0.0},
      {"0." + zeros + "1e+500", 1e99},
      {"0." + zeros + "1e-99999999999999999999999", 0.0},
      {"1" + zeros + "e-800", 0.0},
      {"-1" + zeros + "e-800", -0.0},
      {"1" + zeros, inf},
      {"-1" + zeros + ".5", -inf},
      {"1" + zeros + "e-200", 1e200},
      {"0.001e+400", inf},
      {"1000e-326", 1e-323},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"+1E-400", 0.0},
      {"1e999", inf},
      {"-1e+999", -inf},
      {"1e99999999999999999999999", inf},
      {"1e-99999999999999999999999", 0.0},
      {"4.9e-324", 4.9e-324},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size() > 40 ? c.text.substr(0, 6) + "…" + c.text.substr(c.text.size() - 12) : c.text);
    const std::optional<double> got = parse_double(c.text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.value);
    EXPECT_EQ(std::signbit(*got), std::signbit(c.value));
  }
  for (const std::string& bad : {"0." + zeros + "1x", std::string("1e-400 5"), "1" + zeros + "e"})
    EXPECT_FALSE(parse_double(bad).has_value()) << bad.substr(0, 8);
}
