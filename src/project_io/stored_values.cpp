/*
 * Converts values pulled from a JsonCursor into the types the project readers need, and accepts
 * more than one stored kind for each type: floats take numbers, flags and numeric text, text takes
 * numbers, and truth takes any kind. Each reader consumes exactly one value from the cursor, so
 * the caller must stand the cursor on that value. The record readers (polylines, point entries,
 * contour lines) walk their members with for_each_member and for_each_item and skip any key they
 * do not know. read_draw_element parses a whole entry into a Json tree, builds the element from
 * it, and then checks how deeply its data nests.
 */
#include "project_io/stored_values.h"

#include <algorithm>
#include <cmath>

#include "core/json_text.h"
#include "core/numbers.h"

namespace karvel {

// A flag reads as 1.0 or 0.0. Text goes through parse_double, so "12.5" gives 12.5, while "abc"
// throws FileFormatError with the text quoted. Null, lists and maps go to in.fail.
double read_float(JsonCursor& in) {
  switch (in.peek()) {
    case JsonCursor::Kind::number:
      return in.read_number();
    case JsonCursor::Kind::boolean:
      return in.read_bool() ? 1.0 : 0.0;
    case JsonCursor::Kind::string: {
      const std::string text = in.read_string();
      if (auto v = parse_double(text)) return *v;
      throw FileFormatError("could not convert string to float: '" + text + "'");
    }
    default:
      in.fail("a number was expected");
  }
}

std::string read_text(JsonCursor& in) {
  switch (in.peek()) {
    case JsonCursor::Kind::string:
      return in.read_string();
    case JsonCursor::Kind::number: {
      const JsonCursor::NumberToken token = in.read_number_token();
      // An integer token keeps its written text, so 42 gives "42". The one exception is "-0",
      // which becomes "0".
      if (!token.is_float) return token.text == "-0" ? std::string("0") : std::string(token.text);
      // A float token is read again through a second cursor over its own text and then formatted
      // by format_shortest, so the result does not depend on how the file spelled the number.
      JsonCursor number(token.text);
      return format_shortest(number.read_number());
    }
    default:
      in.fail("a text was expected");
  }
}

QString read_qtext(JsonCursor& in) {
  return QString::fromStdString(read_text(in));
}

// Every kind of value is consumed in full, including the members of lists and maps, so the cursor
// always ends after the value.
bool read_truth(JsonCursor& in) {
  switch (in.peek()) {
    case JsonCursor::Kind::boolean:
      return in.read_bool();
    case JsonCursor::Kind::null:
      in.read_null();
      return false;
    case JsonCursor::Kind::number:
      return in.read_number() != 0.0;
    case JsonCursor::Kind::string:
      return !in.read_string().empty();
    case JsonCursor::Kind::array: {
      bool any = false;
      // A list counts as true when it holds at least one item. Each item is still skipped so that
      // the cursor moves past it.
      for_each_item(in, [&] {
        any = true;
        in.skip_value();
      });
      return any;
    }
    case JsonCursor::Kind::object: {
      bool any = false;
      for_each_member(in, [&](std::string_view) {
        any = true;
        in.skip_value();
      });
      return any;
    }
  }
  // Reached only for a kind that none of the cases above lists.
  return false;
}

// Reads three levels of lists: the lines, then the vertices of each line, then the coordinates of
// each vertex.
std::vector<Polyline> read_polylines(JsonCursor& in) {
  std::vector<Polyline> lines;
  for_each_item(in, [&] {
    Polyline line;
    for_each_item(in, [&] {
      Vec2 v;
      int n = 0;
      // The first two coordinates fill x and y, and any further ones are skipped. For example, [1,
      // 2, 7] gives (1, 2) with n ending at 3.
      for_each_item(in, [&] {
        if (n == 0)
          v.x = read_float(in);
        else if (n == 1)
          v.y = read_float(in);
        else
          in.skip_value();
        ++n;
      });
      // A vertex such as [5] or [] leaves n at 1 or 0 and fails here, before any partial vertex is
      // pushed.
      if (n < 2) throw FileFormatError("a contour vertex has fewer than two coordinates");
      line.push_back(v);
    });
    lines.push_back(std::move(line));
  });
  return lines;
}

Point read_point_entry(JsonCursor& in) {
  Point p;
  // Members may come in any order. When a key repeats, its last value wins, and a key that is
  // absent leaves the default member.
  for_each_member(in, [&](std::string_view key) {
    if (key == "name")
      p.name = read_qtext(in);
    else if (key == "north")
      p.north = read_float(in);
    else if (key == "east")
      p.east = read_float(in);
    else if (key == "height")
      p.height = read_float(in);
    else if (key == "annotation")
      p.annotation = read_qtext(in);
    else
      in.skip_value();
  });
  return p;
}

// Reads the same way as read_point_entry: unknown keys are skipped and the last value of a
// repeated key wins.
ElevationContour read_contour_line(JsonCursor& in) {
  ElevationContour c;
  for_each_member(in, [&](std::string_view key) {
    if (key == "elevation")
      c.elevation = read_float(in);
    else if (key == "polylines")
      c.polylines = read_polylines(in);
    else if (key == "thick")
      c.thick = read_truth(in);
    else
      in.skip_value();
  });
  return c;
}

// Checks the sides 0–1, 1–2 and 2–0. For example, corners (0,0), (3,0) and (0,4) give the sides 3,
// 5 and 4, so the result is 5.
double longest_side(const std::array<Point*, 3>& corners) {
  double longest = 0.0;
  for (std::size_t i = 0; i < 3; ++i) {
    const Point* p = corners[i];
    const Point* q = corners[(i + 1) % 3];
    const double side = std::hypot(p->east - q->east, p->north - q->north);
    // A NaN side must return at once, because std::max(longest, NaN) would keep longest and lose
    // the NaN. Returning NaN makes sides_within's "<= limit" false.
    if (std::isnan(side)) return side;
    longest = std::max(longest, side);
  }
  return longest;
}

namespace {

// Whether `value` nests deeper than `levels` (a map or a list is one level,
// plain values none); never looks further down than that.
bool nests_deeper(const Json& value, int levels) {
  if (!value.is_structured()) return false;
  // A structured value found with no levels left is one level too deep. For example, {"a":{}}
  // nests deeper than 1, while {"a":1} does not.
  if (levels == 0) return true;
  for (const Json& inner : value)
    if (nests_deeper(inner, levels - 1)) return true;
  return false;
}

}  // namespace

DrawElement read_draw_element(std::string_view entry, std::size_t number) {
  Json stored = parse_json_text(entry);
  // The data (all but a few bytes of a large element) is moved into the
  // element, not copied: an empty map stands in for it while the rest of
  // the stored map is read.
  Json data;
  // Only a map under "data" is taken out. Any other kind stays in stored and is left to from_dict.
  if (stored.is_object())
    if (const auto it = stored.find("data"); it != stored.end() && it->is_object()) {
      data = std::move(*it);
      *it = Json::object();
    }
  // Here from_dict sees an empty map in place of the large data.
  DrawElement element = DrawElement::from_dict(stored);
  // The map taken out earlier replaces whatever from_dict put in element.data.
  if (data.is_object()) element.data = std::move(data);
  // The depth check runs on the assembled element, so it covers data from either path. The
  // element's number and type go into the error.
  if (nests_deeper(element.data, kMaxElementDataDepth)) throw ElementNestingError(number, element.element_type);
  return element;
}

}  // namespace karvel
