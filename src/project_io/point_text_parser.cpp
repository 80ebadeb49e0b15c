#include "project_io/point_text_parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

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

// What an ASCII byte is to the line scan.
enum ByteClass : unsigned char {
  kOrdinary,   // part of a piece
  kSpace,      // white space: separates pieces and is stripped from the line's ends
  kSeparator,  // a comma or semicolon: separates pieces only
  kLineEnd,    // a line feed or carriage return
};

constexpr std::array<unsigned char, 128> make_byte_classes() {
  std::array<unsigned char, 128> classes{};
  for (unsigned c = 0; c < 128; ++c) {
    if (c == '\n' || c == '\r')
      classes[c] = kLineEnd;
    else if (c == ',' || c == ';')
      classes[c] = kSeparator;
    else if (c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F))
      classes[c] = kSpace;
    else
      classes[c] = kOrdinary;
  }
  return classes;
}
constexpr std::array<unsigned char, 128> kByteClasses = make_byte_classes();

struct Piece {
  std::string_view text;
  bool ascii = true;  // no byte from 0x80 on
};

// One line, read in a single pass over its bytes.
struct LineScan {
  size_t end = 0;        // where the line's text ends (its line break, or the end of the text)
  bool comment = false;  // the first character after the leading white space is '#'
  int count = 0;         // pieces found, at most kPiecesKept
  Piece pieces[kPiecesKept];
  // North, east and height when their piece was read as a number while the
  // line was split (the usual case); the others are read afterwards.
  bool read[3] = {false, false, false};
  double values[3] = {0.0, 0.0, 0.0};
};

size_t line_end_from(std::string_view text, size_t i) {
  while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
  return i;
}

// Moves `i` past the characters taken: an ASCII byte by its class, any
// other character by whether it is white space. Returns whether a character
// from U+0080 on was passed.
template <typename TakeAscii>
bool pass_over(std::string_view text, size_t& i, TakeAscii take_ascii, bool take_white_space) {
  const auto* const data = reinterpret_cast<const unsigned char*>(text.data());
  bool passed_high = false;
  while (i < text.size()) {
    const unsigned char c = data[i];
    if (c < 0x80) {
      if (!take_ascii(kByteClasses[c])) break;
      ++i;
      continue;
    }
    int length = 1;
    if (is_unicode_space(decode_at(text, i, length)) != take_white_space) break;
    passed_high = true;
    i += static_cast<size_t>(length);
  }
  return passed_high;
}

// Reads a piece that is a plain number where it lies, so that its digits are
// passed once: true when std::from_chars takes the whole piece, that is, stops
// at a separator, a line end or the end of the text. Anything else (a sign
// "+", an overflow, letters after the digits) is left to the general reading
// of the piece, which then gives the same answer as before.
bool read_number_piece(std::string_view text, size_t& i, double& value) {
  const char* const begin = text.data() + i;
  const auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc() || ptr == begin) return false;
  const auto after = static_cast<size_t>(ptr - text.data());
  if (after < text.size()) {
    const auto c = static_cast<unsigned char>(text[after]);
    if (c < 0x80 ? kByteClasses[c] == kOrdinary : space_at(text, after) == 0) return false;
  }
  i = after;
  return true;
}

// Splits the line starting at `pos` at runs of separators (white space,
// commas, semicolons) and finds where it ends. Characters from U+0080 on are
// decoded whole; a byte that starts no valid sequence is one character that
// is no separator. A comment line is not split.
void scan_line(std::string_view text, size_t pos, LineScan& line) {
  size_t i = pos;
  // Leading white space (commas and semicolons are not white space).
  pass_over(
      text, i, [](unsigned char cls) { return cls == kSpace; }, true);
  if (i < text.size() && text[i] == '#') {
    line.comment = true;
    line.end = line_end_from(text, i);
    return;
  }
  for (;;) {
    pass_over(
        text, i, [](unsigned char cls) { return cls == kSpace || cls == kSeparator; }, true);
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') break;
    const int index = line.count++;
    Piece& piece = line.pieces[index];
    const size_t start = i;
    if (index >= 1 && index <= 3 && read_number_piece(text, i, line.values[index - 1]))
      line.read[index - 1] = true;
    else
      piece.ascii = !pass_over(
          text, i, [](unsigned char cls) { return cls == kOrdinary; }, false);
    piece.text = text.substr(start, i - start);
    if (line.count == kPiecesKept) {
      i = line_end_from(text, i);
      break;
    }
  }
  line.end = i;
}

// Pieces of ASCII, most names, convert without decoding.
QString qstring_of(const Piece& piece, NamePool* names) {
  if (names) return piece.ascii ? names->ascii(piece.text) : names->copy(qstring_of(piece.text));
  if (piece.ascii) return QString::fromLatin1(piece.text.data(), static_cast<int>(piece.text.size()));
  return qstring_of(piece.text);
}

void warn_invalid_line(size_t number, std::string_view line, std::string_view bad_piece) {
  std::printf("Warning: Invalid line %zu: %.*s - could not convert string to float: '%.*s'\n", number,
              static_cast<int>(line.size()), line.data(), static_cast<int>(bad_piece.size()), bad_piece.data());
}

size_t count_byte(std::string_view text, char byte) {
  size_t n = 0;
  const char* const end = text.data() + text.size();
  for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, byte, static_cast<size_t>(end - p))));
       ++p)
    ++n;
  return n;
}

// At least as many as the text has lines: the list then grows once.
size_t line_count_bound(std::string_view text) {
  return 1 + count_byte(text, '\n') + count_byte(text, '\r');
}

}  // namespace

std::vector<Point> parse_points_from_text(std::string_view text, NamePool* names) {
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
    LineScan line;
    scan_line(text, pos, line);
    const size_t line_start = pos;
    const size_t end = line.end;
    pos = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    ++number;

    if (line.comment || line.count < 4) continue;
    double values[3];
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) {
      const std::string_view piece = line.pieces[k + 1].text;
      const auto value = line.read[k] ? std::optional<double>(line.values[k]) : parse_double(piece);
      // "nan", "inf" and overflowing numbers read as numbers but place no point.
      if (!value || !std::isfinite(*value)) {
        warn_invalid_line(number, strip(text.substr(line_start, end - line_start)), piece);
        ok = false;
      } else {
        values[k] = *value;
      }
    }
    if (!ok) continue;
    QString annotation;
    if (line.count > 4) {
      const Piece& piece = line.pieces[4];
      annotation = qstring_of(piece.ascii ? Piece{piece.text.substr(0, kAnnotationMaxChars), true}
                                          : Piece{first_chars(piece.text, kAnnotationMaxChars), false},
                              names);
    }
    points.emplace_back(qstring_of(line.pieces[0], names), values[0], values[1], values[2], std::move(annotation));
  }
  std::fflush(stdout);
  return points;
}

std::string read_survey_text_file(const QString& path) {
  FileText file(path);
  if (is_valid_utf8(file.text())) {
    // UTF-8 as read: the text is taken over instead of copied.
    std::string text = file.take_text();
    // A byte-order mark would otherwise stay at the start of the first name.
    if (text.size() != without_bom(text).size()) text.erase(0, text.size() - without_bom(text).size());
    return text;
  }
  return decode_survey_text(without_bom(file.text()));
}

}  // namespace karvel
