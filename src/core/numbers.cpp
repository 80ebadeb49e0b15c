#include "core/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace karvel {

namespace {

// Exact in binary up to 1e22; the rounding uses them up to 1e15.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Survey coordinates and heights carry at most three decimals. A value that
// k / 1000 gives for a whole k is written from k, without the search for
// the shortest digits: where one step of the double is below 0.001 (under
// 2^33), no other decimal of as few digits reads back to the same value, so
// k's digits without their trailing zeros are the shortest text. Returns
// the end of the text, or nullptr when the value is not of that kind.
char* write_thousandths(char* out, double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-3 && magnitude < 0x1p33)) return nullptr;
  const double scaled = std::nearbyint(magnitude * 1000.0);
  if (scaled / 1000.0 != magnitude) return nullptr;
  const auto thousandths = static_cast<std::uint64_t>(scaled);
  if (value < 0) *out++ = '-';
  out = std::to_chars(out, out + 24, thousandths / 1000).ptr;
  *out++ = '.';
  const auto fraction = static_cast<unsigned>(thousandths % 1000);
  if (fraction == 0) {
    *out++ = '0';
    return out;
  }
  const char digits[3] = {static_cast<char>('0' + fraction / 100), static_cast<char>('0' + fraction / 10 % 10),
                          static_cast<char>('0' + fraction % 10)};
  int n = 3;
  while (digits[n - 1] == '0') --n;
  std::memcpy(out, digits, static_cast<size_t>(n));
  return out + n;
}

// Any finite value other than zero: the shortest round-trip digits in
// scientific form give the digits and the exponent, laid out as the files
// write them. Returns the end of the text.
char* write_shortest_digits(char* out, double value) {
  char sci[64];
  const char* end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
  const char* p = sci;
  if (*p == '-') {
    *out++ = '-';
    ++p;
  }
  char digits[32];
  int n = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
  auto put = [&out](const char* from, int count) {
    std::memcpy(out, from, static_cast<size_t>(count));
    out += count;
  };
  auto zeros = [&out](int count) {
    std::memset(out, '0', static_cast<size_t>(count));
    out += count;
  };

  if (exponent < -4 || exponent >= 16) {
    *out++ = digits[0];
    if (n > 1) {
      *out++ = '.';
      put(digits + 1, n - 1);
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int e = std::abs(exponent);
    if (e < 10) *out++ = '0';
    return std::to_chars(out, out + 8, e).ptr;
  }
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    put("0.", 2);
    zeros(-point);
    put(digits, n);
  } else if (point >= n) {
    put(digits, n);
    zeros(point - n);
    put(".0", 2);
  } else {
    put(digits, point);
    *out++ = '.';
    put(digits + point, n - point);
  }
  return out;
}

// Whether the decimal `text` ([-]digits[.digits][e[+-]digits], as
// from_chars took it whole) stands for a magnitude below 1: its first digit
// other than 0 lies after the decimal point by more places than the
// exponent moves the point. A number out of a double's range is too small
// exactly then, whether the smallness is written in the exponent
// ("1e-400"), in the zeros after the point ("0.000…01") or in both.
bool below_one(std::string_view text) {
  const std::size_t mark = std::min(text.find_first_of("eE"), text.size());
  const std::string_view digits = text.substr(0, mark);
  const std::size_t point = std::min(digits.find('.'), digits.size());
  const std::size_t first = digits.find_first_of("123456789");
  if (first == std::string_view::npos) return true;  // all zeros
  // The power of ten of the first digit as written: 0 for "5", -3 for "0.005".
  const auto order = first < point ? static_cast<long long>(point - first - 1) : -static_cast<long long>(first - point);
  // The exponent stops growing past a bound far beyond any double's (and
  // any text's length), so that a long run of its digits cannot overflow.
  constexpr long long kBound = 100000000000000000LL;
  long long exponent = 0;
  bool negative = false;
  for (std::size_t i = mark + 1; i < text.size(); ++i) {
    if (text[i] == '-' || text[i] == '+')
      negative = text[i] == '-';
    else if (exponent < kBound)
      exponent = exponent * 10 + (text[i] - '0');
  }
  return (negative ? -exponent : exponent) < -order;
}

}  // namespace

char* write_shortest(char* out, double value) {
  auto put = [&out](const char* text, std::size_t n) {
    std::memcpy(out, text, n);
    return out + n;
  };
  if (std::isnan(value)) return put("NaN", 3);
  if (std::isinf(value)) return value > 0 ? put("Infinity", 8) : put("-Infinity", 9);
  if (value == 0.0) return std::signbit(value) ? put("-0.0", 4) : put("0.0", 3);
  char* end = write_thousandths(out, value);
  return end ? end : write_shortest_digits(out, value);
}

void append_shortest(std::string& out, double value) {
  // The project writer calls this millions of times: the text is laid out
  // in place and appended once.
  char text[kShortestBytes];
  out.append(text, static_cast<size_t>(write_shortest(text, value) - text));
}

std::string format_shortest(double value) {
  std::string out;
  append_shortest(out, value);
  return out;
}

std::string format_fixed(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

double round_half_even(double value, int digits) {
  if (!std::isfinite(value)) return value;
  if (digits == 0) return std::nearbyint(value);  // default rounding mode: ties to even
  if (digits > 0 && digits <= 15) {
    // Without text where the answer is certain: the scale is exact, so the
    // scaled value y lies within half a step of the double from the exact
    // product, and below 2^52 y and its nearest whole number r are both
    // whole steps of y, so a y that is not exactly halfway rounds to r
    // whatever that half step was; r divided by the scale is then the
    // double nearest the decimal, as reading its text gives.
    const double scale = kPowersOfTen[digits];
    const double y = value * scale;
    if (std::fabs(y) < 0x1p52) {
      const double r = std::nearbyint(y);
      if (std::fabs(y - r) != 0.5) return r / scale;
    }
  }
  // Decide on the exact decimal expansion, as correctly rounded text does.
  const std::string text = format_fixed(value, digits);
  double out = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

std::string format_trimmed(double value, int decimals) {
  std::string text = format_fixed(value, decimals);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

std::optional<double> parse_double(std::string_view text) {
  auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  double out = 0.0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflowing text reads as an infinity, underflowing as zero (signed as
    // written), as float() does.
    if (res.ptr != text.data() + text.size()) return std::nullopt;
    const bool neg = text.front() == '-';
    return below_one(text) ? (neg ? -0.0 : 0.0) : (neg ? -HUGE_VAL : HUGE_VAL);
  }
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return out;
}

}  // namespace karvel
