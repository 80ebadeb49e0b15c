#pragma once
// Locale-free number text, as the project files and exporters expect it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace karvel {

// Shortest decimal text that reads back to the same double; whole values keep
// ".0" (100.0); exponent form below 1e-4 and from 1e16 (1e-05, 1.5e+16);
// non-finite values as NaN, Infinity, -Infinity.
std::string format_shortest(double value);
// The same text appended to `out` (for writers of large documents).
void append_shortest(std::string& out, double value);
// The same text written at `out`, which has room for kShortestBytes; returns
// the end of the text. Writers of large files lay their lines out with it
// in a buffer of their own.
constexpr std::size_t kShortestBytes = 32;
char* write_shortest(char* out, double value);

// Round to `digits` decimals, ties to even, on the exact binary value.
double round_half_even(double value, int digits = 0);

// Fixed-point text with `decimals` digits after the point (correctly rounded).
std::string format_fixed(double value, int decimals);

// Fixed text with trailing zeros and a trailing point removed ("12.50" -> "12.5", "3.00" -> "3").
std::string format_trimmed(double value, int decimals);

// Reads a decimal number with optional surrounding blanks; nothing when the
// text is not entirely a number. Accepts "nan", "inf", exponent forms.
std::optional<double> parse_double(std::string_view text);

}  // namespace karvel
