#pragma once
// JSON as the project files hold it: insertion-ordered objects, Python-style
// text (four-space indent, ", " / ": " separators, non-ASCII as itself,
// shortest round-trip numbers with ".0" on whole values, NaN/Infinity words).
#include <QString>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace karvel {

using Json = nlohmann::ordered_json;

// Text of `value`; indent < 0 writes it on one line with ", " and ": ".
std::string dump_json_text(const Json& value, int indent = 4);

// The same text appended to `out` as a value nested `level` deep, for writers
// that lay out a large document themselves around stored values.
void append_json_text(std::string& out, const Json& value, int indent, int level);
// A JSON string literal with the escapes the text form uses.
void append_json_string(std::string& out, std::string_view text);
// The same for text held as UTF-16, converted on the way (no temporary copy).
void append_json_string(std::string& out, const QString& text);

// Parses a whole document; accepts NaN, Infinity and -Infinity as numbers.
// Throws FileFormatError with the position on malformed text.
Json parse_json_text(std::string_view text);

}  // namespace karvel
