#include "core/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/json_cursor.h"
#include "core/numbers.h"
#include "core/seeded_hash.h"
#include "core/text_encoding.h"

namespace karvel {

namespace {

// One ASCII byte that needs an escape in the text form.
void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    default: {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
}

bool is_continuation_byte(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // A run of plain ASCII goes in as it is.
    const auto* run = p;
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (p == end) break;
    if (*p < 0x80) {
      append_escape(out, *p++);
      continue;
    }
    // Whole characters only: what is not UTF-8 (an encoded lone surrogate,
    // a cut sequence) becomes one U+FFFD, so the file always reads back.
    const int n = utf8_sequence_length(p, end);
    if (n > 0) {
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
      p += n;
    } else {
      out += "\xEF\xBF\xBD";
      const auto* limit = std::min(end, p + 4);
      ++p;
      while (p < limit && is_continuation_byte(*p)) ++p;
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
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 2);
    char* q = &out[at];
    *q++ = '"';
    for (int k = 0; k < n; ++k) *q++ = static_cast<char>(p[k].unicode());
    *q = '"';
    return;
  }
  // Qt writes a surrogate without its partner as "?": it becomes U+FFFD
  // here, as reading such an escape gives.
  QString whole;
  for (int k = i; k < n; ++k) {
    const QChar c = p[k];
    if (!c.isSurrogate()) continue;
    if (c.isHighSurrogate() && k + 1 < n && p[k + 1].isLowSurrogate()) {
      ++k;
      continue;
    }
    if (whole.isNull()) whole = text;
    whole[k] = QChar::ReplacementCharacter;
  }
  const QByteArray utf8 = (whole.isNull() ? text : whole).toUtf8();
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
      // The members are gathered first with keys that can move: the list an
      // object keeps them in has constant keys, so each time it grew it
      // would copy every value read so far, a large one whole.
      std::vector<std::pair<std::string, Json>> members;
      // A repeated name keeps the last value, in the place of the first. The
      // object's own lookup is a linear search: past a few members a keyed
      // index finds the repeats.
      constexpr std::size_t kLinearMembers = 16;
      std::unordered_map<std::string, std::size_t, SeededTextHash> slot;
      in.begin_object();
      std::string key;
      while (in.next_member(key)) {
        Json value = read_value(in);
        if (members.size() == kLinearMembers && slot.empty())
          for (std::size_t i = 0; i < members.size(); ++i) slot.emplace(members[i].first, i);
        std::size_t at = members.size();
        if (slot.empty()) {
          for (std::size_t i = 0; i < members.size() && at == members.size(); ++i)
            if (members[i].first == key) at = i;
        } else {
          at = slot.try_emplace(key, members.size()).first->second;
        }
        if (at == members.size())
          members.emplace_back(key, std::move(value));
        else
          members[at].second = std::move(value);
      }
      Json obj = Json::object();
      auto& kept = static_cast<Json::object_t::Container&>(obj.get_ref<Json::object_t&>());
      kept.reserve(members.size());
      for (auto& [name, value] : members) kept.emplace_back(std::move(name), std::move(value));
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
  const JsonCursor::NumberValue number = in.read_number_value();
  switch (number.form) {
    case JsonCursor::NumberValue::Form::signed_integer:
      return Json(number.i);
    case JsonCursor::NumberValue::Form::unsigned_integer:
      return Json(number.u);
    case JsonCursor::NumberValue::Form::floating:
      break;
  }
  return Json(number.d);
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
