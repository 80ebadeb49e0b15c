#include "core/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/errors.h"
#include "core/json_cursor.h"
#include "core/numbers.h"

namespace karvel {

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  size_t plain = 0;
  while (plain < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[plain]);
    if (c < 0x20 || c == '"' || c == '\\') break;
    ++plain;
  }
  out.append(s.data(), plain);
  for (unsigned char c : s.substr(plain)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void append_json_string(std::string& out, const QString& text) {
  const QChar* p = text.constData();
  const int n = text.size();
  // Plain ASCII, the usual survey-point name, goes byte by byte.
  int i = 0;
  while (i < n) {
    const char16_t c = p[i].unicode();
    if (c >= 0x80 || c < 0x20 || c == '"' || c == '\\') break;
    ++i;
  }
  if (i == n) {
    out += '"';
    for (int k = 0; k < n; ++k) out += static_cast<char>(p[k].unicode());
    out += '"';
    return;
  }
  const QByteArray utf8 = text.toUtf8();
  append_json_string(out, std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

void append_json_text(std::string& out, const Json& v, int indent, int level) {
  auto newline = [&](int lvl) {
    out += '\n';
    out.append(static_cast<size_t>(indent * lvl), ' ');
  };
  switch (v.type()) {
    case Json::value_t::null:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      break;
    case Json::value_t::number_float:
      append_shortest(out, v.get<double>());
      break;
    case Json::value_t::string:
      append_json_string(out, v.get_ref<const std::string&>());
      break;
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += indent >= 0 ? "," : ", ";
        first = false;
        if (indent >= 0) newline(level + 1);
        append_json_text(out, item, indent, level + 1);
      }
      if (indent >= 0) newline(level);
      out += ']';
      break;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += indent >= 0 ? "," : ", ";
        first = false;
        if (indent >= 0) newline(level + 1);
        append_json_string(out, it.key());
        out += ": ";
        append_json_text(out, it.value(), indent, level + 1);
      }
      if (indent >= 0) newline(level);
      out += '}';
      break;
    }
    default:
      out += "null";
      break;
  }
}

namespace {

// nlohmann's own parser rejects the NaN/Infinity words that our files may
// hold, so the tree is built from our cursor.
Json read_value(JsonCursor& in) {
  switch (in.peek()) {
    case JsonCursor::Kind::object: {
      Json obj = Json::object();
      in.begin_object();
      std::string key;
      while (in.next_member(key)) {
        // A repeated name keeps the last value, in the place of the first.
        obj[key] = read_value(in);
      }
      return obj;
    }
    case JsonCursor::Kind::array: {
      Json arr = Json::array();
      in.begin_array();
      while (in.next_item()) arr.push_back(read_value(in));
      return arr;
    }
    case JsonCursor::Kind::string:
      return Json(in.read_string());
    case JsonCursor::Kind::boolean:
      return Json(in.read_bool());
    case JsonCursor::Kind::null:
      in.read_null();
      return Json(nullptr);
    case JsonCursor::Kind::number:
      break;
  }
  const JsonCursor::NumberToken token = in.read_number_token();
  if (!token.is_float) {
    const char* first = token.text.data();
    const char* last = first + token.text.size();
    std::int64_t i = 0;
    auto r = std::from_chars(first, last, i);
    if (r.ec == std::errc() && r.ptr == last) return Json(i);
    std::uint64_t u = 0;
    r = std::from_chars(first, last, u);
    if (r.ec == std::errc() && r.ptr == last) return Json(u);
  }
  JsonCursor number(token.text);
  return Json(number.read_number());
}

}  // namespace

std::string dump_json_text(const Json& value, int indent) {
  std::string out;
  append_json_text(out, value, indent, 0);
  return out;
}

Json parse_json_text(std::string_view text) {
  JsonCursor in(text);
  Json doc = read_value(in);
  in.expect_end();
  return doc;
}

}  // namespace karvel
