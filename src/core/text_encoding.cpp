/*
 * Converts the bytes of survey files to UTF-8. Text that passes the strict UTF-8 check is kept as
 * it stands; otherwise Windows-1251 is tried through a 128-entry table of the high bytes, and ISO
 * 8859-1, which takes every byte, comes last. The same table, inverted and sorted on first use,
 * turns a character back into its Windows-1251 byte. Every decoding path encodes through
 * append_utf8.
 */
#include "core/text_encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace karvel {

namespace {

// Characters of the bytes 0x80 to 0xFF; 0 marks the one undefined byte.
constexpr char16_t kWindows1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0,      0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

// The branch follows the code point's size. For example, U+0416 is at least 0x80 and below 0x800,
// so it gives 0xC0|0x10 = 0xD0 and then 0x80|0x16 = 0x96.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Lead bytes 0xC0 and 0xC1 are refused because every sequence they start is overlong. The checks
// on 0xE0 and 0xF0 catch the other overlong forms, 0xED catches surrogates and 0xF4 catches values
// past U+10FFFF. A sequence cut short by `end` counts as malformed.
int utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = *p;
  const auto left = end - p;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && is_continuation(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !is_continuation(p[1]) || !is_continuation(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !is_continuation(p[1]) || !is_continuation(p[2]) || !is_continuation(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // Eight ASCII bytes at a time: survey files are mostly digits.
    if (end - p >= 8) {
      // A word with no high bit set holds eight ASCII bytes. A word that has one falls through to
      // a single sequence step, and the eight-byte test resumes after it.
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const int n = utf8_sequence_length(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

std::optional<std::string> decode_windows_1251(std::string_view bytes) {
  // The exact UTF-8 length first: the text can be most of a large file.
  size_t length = 0;
  // Table entries below 0x800 take two bytes and the others take three. The undefined entry, 0,
  // counts as two, which only reserves too much, since decoding stops there.
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    length += c < 0x80 ? 1 : kWindows1251High[c - 0x80] < 0x800 ? 2 : 3;
  }
  std::string out;
  out.reserve(length);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
      continue;
    }
    const char16_t cp = kWindows1251High[c - 0x80];
    // One undefined byte means the whole text is not Windows-1251, so decode_survey_text falls
    // back to ISO 8859-1.
    if (cp == 0) return std::nullopt;
    append_utf8(out, cp);
  }
  return out;
}

int windows_1251_byte(char32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  // The inverse of the table, sorted by character once: a lookup is a
  // binary search over 127 entries.
  struct Entry {
    char16_t code_point;
    unsigned char byte;
  };
  // Built once as a function-local static. The table has exactly one undefined byte, so the 127
  // slots are all filled before the sort.
  static const std::array<Entry, 127> inverse = [] {
    std::array<Entry, 127> entries{};
    std::size_t n = 0;
    for (int b = 0; b < 128; ++b) {
      if (kWindows1251High[b] != 0) entries[n++] = {kWindows1251High[b], static_cast<unsigned char>(0x80 + b)};
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.code_point < b.code_point; });
    return entries;
  }();
  // No entry can match above U+FFFF, because the table holds only char16_t values.
  if (code_point > 0xFFFF) return -1;
  const auto it = std::lower_bound(inverse.begin(), inverse.end(), code_point,
                                   [](const Entry& e, char32_t cp) { return e.code_point < cp; });
  return it != inverse.end() && it->code_point == code_point ? it->byte : -1;
}

std::string decode_latin1(std::string_view bytes) {
  size_t high = 0;
  // Each byte at 0x80 or above becomes two UTF-8 bytes, so the reserve is exact.
  for (char ch : bytes) high += static_cast<unsigned char>(ch) >> 7;
  std::string out;
  out.reserve(bytes.size() + high);
  for (char ch : bytes) append_utf8(out, static_cast<unsigned char>(ch));
  return out;
}

std::string decode_survey_text(std::string_view bytes) {
  // The order matters: pure ASCII passes as UTF-8 unchanged, and Latin-1 comes last because it
  // never fails.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  if (auto text = decode_windows_1251(bytes)) return std::move(*text);
  return decode_latin1(bytes);
}

std::string_view without_bom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

}  // namespace karvel
