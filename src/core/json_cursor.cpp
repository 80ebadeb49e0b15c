/*
 * Reads JSON text in place by moving one byte offset through a string_view that it does not own,
 * so the text must outlive the cursor and every view it returns. Opening a container pushes a flag
 * and its closing bracket pops it. The flag decides whether a comma must come before the next
 * item, and the stack's size is the nesting depth, capped at kMaxDepth. Callers pair
 * begin_object/next_member or begin_array/next_item with exactly one read or skip per value.
 * Strings are checked as UTF-8 while scanned, and every error throws through fail with the current
 * offset.
 */
#include "core/json_cursor.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <limits>

#include "core/errors.h"
#include "core/numbers.h"
#include "core/text_encoding.h"

namespace karvel {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

void JsonCursor::fail(const char* what) const {
  // The offset is where reading stood when the fault was found, counted in bytes from the start of
  // this cursor's text.
  throw FileFormatError(std::string("JSON: ") + what + " at char " + std::to_string(pos_));
}

// Most values follow their separator at once: the run of blanks is looked
// for only when there is one.
inline void JsonCursor::skip_ws() {
  // When the next byte is not a blank, this returns at once. At the end of the text,
  // skip_blank_run finds nothing to do.
  if (pos_ < s_.size()) {
    const char c = s_[pos_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
  }
  skip_blank_run();
}

void JsonCursor::skip_blank_run() {
  const size_t n = s_.size();
  while (pos_ < n) {
    const char c = s_[pos_];
    if (c == ' ') {
      // Indentation comes in long runs of blanks: sixteen at a time.
#ifdef __SSE2__
      const __m128i blanks = _mm_set1_epi8(' ');
      while (pos_ + 16 <= n) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_.data() + pos_));
        // The compare sets 0xFF for each blank byte and movemask packs those into 16 bits. The XOR
        // leaves bits set only for non-blanks, so a chunk of sixteen spaces gives 0.
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, blanks))) ^ 0xFFFFu;
        if (mask != 0) {
          // The lowest set bit is the first non-blank. With five spaces and then 'x', ctz is 5 and
          // the offset moves by 5.
          pos_ += static_cast<size_t>(__builtin_ctz(mask));
          break;
        }
        pos_ += 16;
      }
#endif
      while (pos_ < n && s_[pos_] == ' ') ++pos_;
      // After the spaces, the loop goes round again to take any tabs or line breaks that follow.
      continue;
    }
    // Any other byte ends the run and is left for the caller.
    if (c != '\n' && c != '\r' && c != '\t') break;
    ++pos_;
  }
}

bool JsonCursor::consume(std::string_view word) {
  // substr clamps at the end of the text, so a tail shorter than the word compares unequal.
  if (s_.substr(pos_, word.size()) == word) {
    pos_ += word.size();
    return true;
  }
  return false;
}

void JsonCursor::expect(char c, const char* what) {
  skip_ws();
  if (pos_ >= s_.size() || s_[pos_] != c) fail(what);
  ++pos_;
}

JsonCursor::Kind JsonCursor::peek() {
  skip_ws();
  if (pos_ >= s_.size()) fail("unexpected end");
  // Only the first byte is looked at. 'N', 'I' and '-' may start NaN, Infinity or -Infinity, and
  // the read that follows checks the rest.
  switch (s_[pos_]) {
    case '{':
      return Kind::object;
    case '[':
      return Kind::array;
    case '"':
      return Kind::string;
    case 't':
    case 'f':
      return Kind::boolean;
    case 'n':
      return Kind::null;
    case 'N':
    case 'I':
    case '-':
      return Kind::number;
    default:
      if (is_digit(s_[pos_])) return Kind::number;
  }
  fail("unexpected character");
}

void JsonCursor::open_container(char c) {
  // The depth is checked before anything is consumed, so at most kMaxDepth containers are open at
  // once.
  if (first_.size() >= kMaxDepth) fail("nesting too deep");
  expect(c, c == '{' ? "expected an object" : "expected an array");
  first_.push_back(true);
}

bool JsonCursor::next_in_container(char close, const char* what) {
  skip_ws();
  if (pos_ >= s_.size()) fail("unexpected end");
  // The closing bracket is accepted both as the first thing, which gives an empty container, and
  // after an item.
  if (s_[pos_] == close) {
    ++pos_;
    first_.pop_back();
    return false;
  }
  // A true flag means no item has been read yet, so no comma may come first.
  if (!first_.back()) {
    if (s_[pos_] != ',') fail(what);
    ++pos_;
    skip_ws();
    // A comma must be followed by another item, never by the closing bracket.
    if (pos_ < s_.size() && s_[pos_] == close) fail("trailing comma");
  }
  first_.back() = false;
  return true;
}

void JsonCursor::begin_object() {
  open_container('{');
}

bool JsonCursor::next_member(std::string& key) {
  if (!next_in_container('}', "expected ',' or '}'")) return false;
  skip_ws();
  if (pos_ >= s_.size() || s_[pos_] != '"') fail("expected a member name");
  // A name without escapes is taken as it stands.
  const size_t start = pos_ + 1;
  pos_ = start;
  scan_plain_string_bytes();
  // The fast scan stopped at a quote, so the name has no escapes and is copied directly. A
  // backslash or a control byte instead rewinds to the opening quote, and read_string decodes or
  // rejects it.
  if (pos_ < s_.size() && s_[pos_] == '"') {
    key.assign(s_.data() + start, pos_ - start);
    ++pos_;
  } else {
    pos_ = start - 1;
    key = read_string();
  }
  expect(':', "expected ':'");
  return true;
}

void JsonCursor::begin_array() {
  open_container('[');
}

bool JsonCursor::next_item() {
  return next_in_container(']', "expected ',' or ']'");
}

JsonCursor::NumberToken JsonCursor::read_number_token() {
  skip_ws();
  const size_t start = pos_;
  const char first = pos_ < s_.size() ? s_[pos_] : '\0';
  // The words are tried only when the first byte could start one. consume matches exactly, so
  // "-12" fails "-Infinity" and goes on to the digits.
  if ((first == 'N' || first == 'I' || first == '-') && (consume("NaN") || consume("Infinity") || consume("-Infinity")))
    return {s_.substr(start, pos_ - start), true};
  if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
  if (pos_ >= s_.size() || !is_digit(s_[pos_])) fail("bad number");
  bool is_float = false;
  // A leading zero stands alone: in "012" only "0" is taken, and "12" is left in the text for the
  // next read.
  if (s_[pos_] == '0') {
    ++pos_;
  } else {
    while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
  }
  if (pos_ < s_.size() && s_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= s_.size() || !is_digit(s_[pos_])) fail("bad number");
    while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
  }
  if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
    if (pos_ >= s_.size() || !is_digit(s_[pos_])) fail("bad number");
    while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
  }
  return {s_.substr(start, pos_ - start), is_float};
}

double JsonCursor::read_number() {
  const NumberToken token = read_number_token();
  const std::string_view t = token.text;
  if (t == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (t == "Infinity") return std::numeric_limits<double>::infinity();
  if (t == "-Infinity") return -std::numeric_limits<double>::infinity();
  double d = 0.0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), d);
  // A magnitude beyond the double range, such as 1e400, is handed to parse_double instead of
  // failing.
  if (r.ec == std::errc::result_out_of_range) return *parse_double(t);
  // The whole token must be used, so nothing of it may be left over.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) fail("bad number");
  return d;
}

JsonCursor::NumberValue JsonCursor::read_number_value() {
  const NumberToken token = read_number_token();
  NumberValue value;
  if (!token.is_float) {
    const char* first = token.text.data();
    const char* last = first + token.text.size();
    // "-5" fits int64. "18446744073709551615" is too large for it but fits uint64.
    // "18446744073709551616" fits neither and falls through to a double.
    auto r = std::from_chars(first, last, value.i);
    if (r.ec == std::errc() && r.ptr == last) {
      value.form = NumberValue::Form::signed_integer;
      return value;
    }
    r = std::from_chars(first, last, value.u);
    if (r.ec == std::errc() && r.ptr == last) {
      value.form = NumberValue::Form::unsigned_integer;
      return value;
    }
  }
  // The token is read again through a cursor of its own, so NaN, the infinities and the
  // out-of-range case are handled as in read_number.
  JsonCursor number(token.text);
  value.d = number.read_number();
  return value;
}

void JsonCursor::scan_plain_string_bytes() {
  const auto* p = reinterpret_cast<const unsigned char*>(s_.data());
  const auto* end = p + s_.size();
  while (pos_ < s_.size()) {
    const unsigned char c = p[pos_];
    // The scan stops at a quote, at a backslash, or at any byte below 0x20, which JSON forbids raw
    // inside a string. The caller decides which of these it met.
    if (c == '"' || c == '\\' || c < 0x20) return;
    if (c < 0x80) {
      ++pos_;
      continue;
    }
    // Text must be well-formed UTF-8.
    const int n = utf8_sequence_length(p + pos_, end);
    // A sequence length of 0 marks bytes that do not form a UTF-8 character.
    if (n == 0) fail("text that is not UTF-8");
    pos_ += static_cast<size_t>(n);
  }
}

uint32_t JsonCursor::hex4() {
  if (pos_ + 4 > s_.size()) fail("bad \\u escape");
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = s_[pos_++];
    // Each digit adds four bits: "00e9" gives 0xE9.
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<uint32_t>(c - 'A' + 10);
    else
      fail("bad \\u escape");
  }
  return v;
}

std::string JsonCursor::read_string() {
  skip_ws();
  if (pos_ >= s_.size() || s_[pos_] != '"') fail("expected a string");
  ++pos_;
  std::string out;
  while (true) {
    const size_t start = pos_;
    scan_plain_string_bytes();
    // The plain run is copied in one piece before the escape that ended it is handled.
    out.append(s_.data() + start, pos_ - start);
    if (pos_ >= s_.size()) fail("unterminated string");
    const char c = s_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    // The scan stopped on neither a quote nor a backslash, so the byte is a raw control character.
    if (c != '\\') fail("control character in string");
    ++pos_;
    if (pos_ >= s_.size()) fail("unterminated string");
    const char e = s_[pos_++];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        uint32_t cp = hex4();
        if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
          const size_t save = pos_;
          pos_ += 2;
          const uint32_t low = hex4();
          if (low >= 0xDC00 && low < 0xE000) {
            // A high surrogate followed by a low one joins into one code point. For example, D83D
            // with DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else {
            // The second escape is not a low surrogate, so the offset goes back and that escape is
            // read again as a character of its own.
            pos_ = save;
          }
        }
        // A surrogate without its partner is no character: it reads as
        // U+FFFD, as Qt decodes it, so the text stays UTF-8.
        if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
        append_utf8(out, static_cast<char32_t>(cp));
        break;
      }
      default:
        fail("bad escape");
    }
  }
}

bool JsonCursor::read_bool() {
  skip_ws();
  if (consume("true")) return true;
  if (consume("false")) return false;
  fail("expected true or false");
}

void JsonCursor::read_null() {
  skip_ws();
  if (!consume("null")) fail("expected null");
}

void JsonCursor::skip_in(int depth) {
  // The depth starts from the number of open containers, so nested skipping shares the same
  // kMaxDepth limit.
  if (depth > kMaxDepth) fail("nesting too deep");
  switch (peek()) {
    case Kind::object: {
      begin_object();
      std::string key;
      while (next_member(key)) skip_in(depth + 1);
      break;
    }
    case Kind::array:
      begin_array();
      while (next_item()) skip_in(depth + 1);
      break;
    case Kind::string: {
      // Checked like read_string, without keeping the text.
      ++pos_;
      while (true) {
        scan_plain_string_bytes();
        if (pos_ >= s_.size()) fail("unterminated string");
        if (s_[pos_] == '"') {
          ++pos_;
          break;
        }
        if (s_[pos_] != '\\') fail("control character in string");
        ++pos_;
        if (pos_ >= s_.size()) fail("unterminated string");
        const char e = s_[pos_++];
        if (e == 'u') {
          hex4();
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          fail("bad escape");
        }
      }
      break;
    }
    case Kind::number:
      read_number_token();
      break;
    case Kind::boolean:
      read_bool();
      break;
    case Kind::null:
      read_null();
      break;
  }
}

JsonCursor JsonCursor::item_at(size_t pos) const {
  if (first_.empty()) fail("not in a list");
  JsonCursor copy = *this;
  copy.pos_ = pos;
  // The innermost list is marked as having no item read, so the first next_item on the copy
  // accepts a value without a comma. `pos` must therefore point at the item itself, not at the
  // comma before it.
  copy.first_.back() = true;
  return copy;
}

void JsonCursor::skip_value() {
  skip_in(static_cast<int>(first_.size()));
}

std::string_view JsonCursor::raw_value() {
  // Blanks are skipped first, so the returned text begins at the value itself.
  skip_ws();
  const size_t start = pos_;
  skip_value();
  return s_.substr(start, pos_ - start);
}

void JsonCursor::expect_end() {
  skip_ws();
  // Only blanks may follow the last value; the offset must reach the end of the text.
  if (pos_ != s_.size()) fail("extra data");
}

}  // namespace karvel
