#pragma once
// Survey points from a text file: one point a line, "name north east height
// [annotation]", the pieces separated by blanks, commas or semicolons.
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "core/point.h"

namespace karvel {

// The most characters an annotation keeps.
constexpr int kAnnotationMaxChars = 20;

// Parses the whole decoded text (UTF-8). Blank lines, lines starting with
// "#" and lines of fewer than four pieces are skipped; a line whose north,
// east or height is not a finite number is skipped with a warning on the
// standard output. Never fails. With `names`, the names and annotations are
// kept in that pool (a point store's) rather than in a heap block each.
std::vector<Point> parse_points_from_text(std::string_view text, NamePool* names = nullptr);

// The text of a survey file: UTF-8 when the bytes are UTF-8, else
// Windows-1251, else ISO 8859-1, without a leading byte-order mark. Throws
// IoError when the file cannot be read.
std::string read_survey_text_file(const QString& path);

// Whether the code point is white space (the characters Unicode text
// processing strips and splits at).
bool is_unicode_space(char32_t c);

}  // namespace karvel
