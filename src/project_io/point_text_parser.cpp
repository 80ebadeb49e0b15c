#include "project_io/point_text_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/large_buffer.h"
#include "core/numbers.h"
#include "core/text_encoding.h"

namespace karvel {

bool is_unicode_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// The code point that starts at `i` and its length in bytes. A byte that does
// not start a well-formed sequence stands for itself (as U+FFFD), so a scan
// always moves by whole characters and never decodes from a continuation byte.
char32_t decode_at(std::string_view s, size_t i, int& length) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  if (*p < 0x80) {
    length = 1;
    return *p;
  }
  length = utf8_sequence_length(p, reinterpret_cast<const unsigned char*>(s.data()) + s.size());
  if (length == 2) return (static_cast<char32_t>(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
  if (length == 3)
    return (static_cast<char32_t>(p[0] & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  if (length == 4)
    return (static_cast<char32_t>(p[0] & 0x07) << 18) | (static_cast<char32_t>(p[1] & 0x3F) << 12) |
           (static_cast<char32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  length = 1;
  return 0xFFFD;
}

// The length of the white space starting at `i` (0 when there is none).
int space_at(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return is_unicode_space(c) ? 1 : 0;
  int length = 1;
  return is_unicode_space(decode_at(s, i, length)) ? length : 0;
}

// The length of the character at `i`; `separator` tells whether it is white
// space, a comma or a semicolon.
int char_at(std::string_view s, size_t i, bool& separator) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    separator = c == ',' || c == ';' || is_unicode_space(c);
    return 1;
  }
  int length = 1;
  separator = is_unicode_space(decode_at(s, i, length));
  return length;
}

std::string_view strip(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    const int n = space_at(s, begin);
    if (n == 0) break;
    begin += static_cast<size_t>(n);
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (space_at(s, start) != static_cast<int>(end - start)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// The first `count` characters of UTF-8 text.
std::string_view first_chars(std::string_view s, int count) {
  size_t i = 0;
  for (int k = 0; k < count && i < s.size(); ++k) {
    int length = 1;
    decode_at(s, i, length);
    i += static_cast<size_t>(length);
  }
  return s.substr(0, std::min(i, s.size()));
}

QString qstring_of(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

constexpr int kPiecesKept = 5;  // name, north, east, height, annotation

// Splits a stripped line at runs of separators, keeping the first five pieces.
int split_pieces(std::string_view line, std::string_view (&pieces)[kPiecesKept]) {
  int count = 0;
  size_t start = 0;
  bool in_piece = false;
  for (size_t i = 0; i < line.size();) {
    bool separator = false;
    const int length = char_at(line, i, separator);
    if (separator && in_piece) {
      pieces[count++] = line.substr(start, i - start);
      if (count == kPiecesKept) return count;
      in_piece = false;
    } else if (!separator && !in_piece) {
      start = i;
      in_piece = true;
    }
    i += static_cast<size_t>(length);
  }
  if (in_piece) pieces[count++] = line.substr(start);
  return count;
}

void warn_invalid_line(size_t number, std::string_view line, std::string_view bad_piece) {
  std::printf("Warning: Invalid line %zu: %.*s - could not convert string to float: '%.*s'\n", number,
              static_cast<int>(line.size()), line.data(), static_cast<int>(bad_piece.size()), bad_piece.data());
}

// At least as many as the text has lines: the list then grows once.
size_t line_count_bound(std::string_view text) {
  size_t n = 1;
  for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '\n', text.data() + text.size() - p)));
       ++p)
    ++n;
  return n + static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
}

}  // namespace

std::vector<Point> parse_points_from_text(std::string_view text) {
  text = strip(text);
  std::vector<Point> points;
  // One point per line at most, and no more than the text can hold: a point
  // line takes a name, three numbers and their separators.
  constexpr size_t kShortestPointLine = 8;
  points.reserve(std::min(line_count_bound(text), text.size() / kShortestPointLine + 1));
  advise_huge_pages(points.data(), points.capacity() * sizeof(Point));
  size_t number = 0;
  size_t pos = 0;
  while (pos <= text.size() && !text.empty()) {
    // A line ends at a line feed, a carriage return, or both together.
    size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view raw = text.substr(pos, end - pos);
    pos = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    ++number;

    const std::string_view line = strip(raw);
    if (line.empty() || line.front() == '#') continue;
    std::string_view pieces[kPiecesKept];
    const int count = split_pieces(line, pieces);
    if (count < 4) continue;
    double values[3];
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) {
      const auto value = parse_double(pieces[k + 1]);
      // "nan", "inf" and overflowing numbers read as numbers but place no point.
      if (!value || !std::isfinite(*value)) {
        warn_invalid_line(number, line, pieces[k + 1]);
        ok = false;
      } else {
        values[k] = *value;
      }
    }
    if (!ok) continue;
    const std::string_view annotation = count > 4 ? first_chars(pieces[4], kAnnotationMaxChars) : std::string_view();
    points.emplace_back(qstring_of(pieces[0]), values[0], values[1], values[2], qstring_of(annotation));
  }
  std::fflush(stdout);
  return points;
}

std::string read_survey_text_file(const QString& path) {
  const FileText file(path);
  // A byte-order mark would otherwise stay at the start of the first name.
  return decode_survey_text(without_bom(file.text()));
}

}  // namespace karvel
