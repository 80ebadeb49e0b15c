#include "terrain_profile/line_files.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "core/errors.h"
#include "core/large_buffer.h"
#include "core/text_encoding.h"
#include "project_io/dxf_reader.h"

namespace karvel {

namespace {

constexpr double kSamePoint = 1e-9;

// Drops each point that lies within 1e-9 m of the point kept before it in
// both coordinates; the kept point keeps its flag. Flags of another length
// than the points all become true.
LoadedPolyline cleaned(std::vector<Vec2> points, std::vector<bool> flags) {
  if (flags.size() != points.size()) flags.assign(points.size(), true);
  LoadedPolyline out;
  out.points.reserve(points.size());
  out.original_flags.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!out.points.empty()) {
      const Vec2& last = out.points.back();
      if (std::abs(points[i].x - last.x) < kSamePoint && std::abs(points[i].y - last.y) < kSamePoint) continue;
    }
    out.points.push_back(points[i]);
    out.original_flags.push_back(flags[i]);
  }
  return out;
}

// ---- text rows ----

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// A piece trimmed of blanks, then of commas and semicolons at both ends.
std::string_view cleaned_piece(std::string_view s) {
  s = trimmed(s);
  while (!s.empty() && (s.front() == ',' || s.front() == ';')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ',' || s.back() == ';')) s.remove_suffix(1);
  return s;
}

// Splits at runs of blanks and semicolons, and of commas too when asked;
// empty pieces are dropped. Every separator is ASCII, so a multi-byte
// character is never cut.
void split_pieces(std::string_view line, bool commas, std::vector<std::string_view>& pieces) {
  pieces.clear();
  const auto separator = [commas](char c) { return is_blank(c) || c == ';' || (commas && c == ','); };
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && separator(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !separator(line[i])) ++i;
    const std::string_view piece = cleaned_piece(line.substr(start, i - start));
    if (!piece.empty()) pieces.push_back(piece);
  }
}

// An optional sign followed by ASCII digits.
bool is_integer(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A finite decimal number, its decimal separator a comma or a point.
std::optional<double> number_of(std::string_view s) {
  s = trimmed(s);
  if (s.empty() || s.size() > 64) return std::nullopt;
  char buffer[64];
  std::size_t n = 0;
  for (char c : s) buffer[n++] = c == ',' ? '.' : c;
  const char* first = buffer;
  const char* last = buffer + n;
  bool negative = false;
  if (*first == '+' || *first == '-') {
    negative = *first == '-';
    ++first;
    if (first == last || *first == '+' || *first == '-') return std::nullopt;
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

// A north and an east written with a decimal comma that the splitting cut in
// two: joined with a decimal point. A sign on the second piece makes no
// number, and that fails the whole file.
double joined(std::string_view whole, std::string_view fraction) {
  std::string text;
  text.reserve(whole.size() + fraction.size() + 1);
  text.append(whole).append(".").append(fraction);
  if (is_integer(fraction) && fraction.front() != '+' && fraction.front() != '-')
    if (const auto value = number_of(text)) return *value;
  throw ValueError("could not convert string to float: '" + text + "'");
}

// The vertex a row's pieces give, (east, north); nothing when they give none.
// The integer rules, where a decimal comma was cut in two, belong to the
// reading that splits at commas: in the other one integers are plain columns.
std::optional<Vec2> vertex_of(const std::vector<std::string_view>& pieces, bool commas_cut) {
  const std::size_t n = pieces.size();
  if (n < 2) return std::nullopt;
  if (commas_cut) {
    const auto integers = [&pieces](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i)
        if (!is_integer(pieces[i])) return false;
      return true;
    };
    if (n == 4 && integers(0, 4)) return Vec2{joined(pieces[2], pieces[3]), joined(pieces[0], pieces[1])};
    if (n >= 5 && integers(1, 5)) return Vec2{joined(pieces[3], pieces[4]), joined(pieces[1], pieces[2])};
    if (n == 3 && integers(0, 3)) {
      const double north = joined(pieces[0], pieces[1]);
      return Vec2{*number_of(pieces[2]), north};
    }
  }
  const std::size_t first = n >= 3 ? 1 : 0;
  const auto north = number_of(pieces[first]);
  const auto east = number_of(pieces[first + 1]);
  if (!north || !east) return std::nullopt;
  return Vec2{*east, *north};
}

// ---- DXF entities ----

std::optional<Vec2> plan_point(const std::optional<DxfPoint>& p) {
  if (!p || !std::isfinite(p->x) || !std::isfinite(p->y)) return std::nullopt;
  return Vec2{p->x, p->y};
}

constexpr int kVertexFaceRecord = 128;
constexpr int kVertexPolyfaceLocation = 64;

// The candidate an entity gives: its points and flags, nothing for a kind
// that gives none or data that cannot be read (FileFormatError from a
// number that is no number).
std::optional<LoadedPolyline> candidate_of(const DxfEntity& e) {
  std::vector<Vec2> points;
  std::vector<bool> flags;
  if (e.type == "LWPOLYLINE") {
    for (const DxfPoint& p : e.points(10)) {
      const auto v = plan_point(p);
      if (!v) return std::nullopt;
      points.push_back(*v);
    }
    if (points.size() < 2) return std::nullopt;
  } else if (e.type == "POLYLINE") {
    for (const DxfEntity& child : e.children) {
      if (child.type != "VERTEX") continue;
      // A polyface mesh's face records hold corner numbers, not a location.
      const int flag = static_cast<int>(child.number(70, 0.0));
      if ((flag & kVertexFaceRecord) && !(flag & kVertexPolyfaceLocation)) continue;
      const auto v = plan_point(child.point(10));
      if (!v) return std::nullopt;
      points.push_back(*v);
    }
    if (points.size() < 2) return std::nullopt;
  } else if (e.type == "LINE") {
    const auto a = plan_point(e.point(10));
    const auto b = plan_point(e.point(11));
    if (!a || !b) return std::nullopt;
    points = {*a, *b};
  } else if (e.type == "ARC") {
    const auto centre = plan_point(e.point(10));
    if (!centre || !e.has(40)) return std::nullopt;
    const double radius = e.number(40, 0.0);
    const double start = e.number(50, 0.0);
    double end = e.number(51, 360.0);
    if (!std::isfinite(radius) || !std::isfinite(start) || !std::isfinite(end)) return std::nullopt;
    // The counter-clockwise sweep: the end raised by whole turns until it is
    // not below the start.
    if (end < start) end += 360.0 * std::ceil((start - end) / 360.0);
    const auto at = [&](double degrees) {
      const double a = degrees * M_PI / 180.0;
      return Vec2{centre->x + radius * std::cos(a), centre->y + radius * std::sin(a)};
    };
    points = {at(start), at((start + end) / 2.0), at(end)};
    flags = {true, false, true};
  } else {
    return std::nullopt;
  }
  return cleaned(std::move(points), std::move(flags));
}

double planar_length(const std::vector<Vec2>& points) {
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i)
    total += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  return total;
}

}  // namespace

LoadedPolyline load_polyline_from_txt(std::string_view text) {
  std::vector<Vec2> points;
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view line = trimmed(text.substr(i, end - i));
    // "\r\n" is one line break, as "\n" and "\r" alone are.
    i = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    if (line.empty() || line.front() == '#') continue;
    split_pieces(line, false, pieces);
    std::optional<Vec2> vertex = vertex_of(pieces, false);
    if (!vertex) {
      split_pieces(line, true, pieces);
      vertex = vertex_of(pieces, true);
    }
    if (vertex) points.push_back(*vertex);
  }
  return cleaned(std::move(points), {});
}

LoadedPolyline load_polyline_from_txt_file(const QString& path, const std::vector<LineFileEncoding>& encodings) {
  static const std::vector<LineFileEncoding> kDefault = {LineFileEncoding::utf8, LineFileEncoding::windows_1251,
                                                         LineFileEncoding::latin1};
  FileText file(path);
  const std::string_view bytes = file.text();
  std::optional<std::string> text;
  QString failure = QStringLiteral("Failed to read file");
  for (LineFileEncoding encoding : encodings.empty() ? kDefault : encodings) {
    switch (encoding) {
      case LineFileEncoding::utf8:
        if (is_valid_utf8(bytes))
          text = std::string(bytes);
        else
          failure = QStringLiteral("'utf-8' codec can't decode the file %1").arg(path);
        break;
      case LineFileEncoding::windows_1251:
        text = decode_windows_1251(bytes);
        if (!text) failure = QStringLiteral("'cp1251' codec can't decode the file %1").arg(path);
        break;
      case LineFileEncoding::latin1:
        text = decode_latin1(bytes);
        break;
    }
    if (text) break;
  }
  if (!text) throw IoError(failure);
  // A byte-order mark left in front would hide the first row's first column.
  return load_polyline_from_txt(without_bom(*text));
}

LoadedPolyline load_polyline_from_dxf(const DxfDrawing& drawing) {
  LoadedPolyline best;
  double best_length = 0.0;
  for (const DxfEntity* e : drawing.model_space()) {
    std::optional<LoadedPolyline> candidate;
    try {
      candidate = candidate_of(*e);
    } catch (const FileFormatError&) {
      continue;  // data that cannot be read: the entity is skipped
    }
    if (!candidate) continue;
    const double length = planar_length(candidate->points);
    if (best.empty() || length > best_length) {
      best = std::move(*candidate);
      best_length = length;
    }
  }
  return best;
}

LoadedPolyline load_polyline_from_dxf(const QString& path) {
  return load_polyline_from_dxf(read_dxf_file(path));
}

}  // namespace karvel
