#include "cad_tools/annotations.h"

#include <QFont>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "cad_tools/draw_elements.h"
#include "cad_tools/element_records.h"
#include "core/numbers.h"

namespace karvel {

namespace {

constexpr double kCrossOffsetM = 1.0;
constexpr double kStationSpacingM = 100.0;  // plane metres, not scaled
constexpr double kStationNearM = 0.1;       // an inner vertex this near a station gets no chainage of its own
constexpr double kStationTextGapM = 1.5;
constexpr double kStationTickHalfM = 0.5;
constexpr double kStationFontM = 3.0;
constexpr double kTinySegmentM = 1e-10;
constexpr double kMaxStationedLengthM = 1e8;
constexpr double kFloorSideM = 1.2;
constexpr double kSlopeRadiusM = 0.4;
constexpr double kMarkTextGapM = 0.5;

Json pair_json(Vec2 v) {
  return Json::array({v.x, v.y});
}

Json black() {
  return Json::array({0, 0, 0});
}

double length(Vec2 a, Vec2 b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}

// The direction a -> b, normalised where longer than 1e-10 (else as it is).
Vec2 direction(Vec2 a, Vec2 b) {
  const Vec2 d{b.x - a.x, b.y - a.y};
  const double l = std::hypot(d.x, d.y);
  return l > kTinySegmentM ? Vec2{d.x / l, d.y / l} : d;
}

// Characters, not UTF-16 units: a character outside the basic plane counts once.
std::size_t characters(const QString& text) {
  std::size_t n = 0;
  for (const QChar c : text)
    if (!c.isLowSurrogate()) ++n;
  return n;
}

// The screen angle (clockwise degrees) of a plan direction (east, north).
double screen_angle(Vec2 v) {
  return std::atan2(-v.y, v.x) * 180.0 / M_PI;
}

// What a stored text value reads as: a text as it is, a number in its
// shortest form, anything else as no text.
QString stored_text(const Json& data, const char* key) {
  const auto it = data.find(key);
  if (it == data.end()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number()) return QString::fromStdString(format_shortest(it->get<double>()));
  return {};
}

// A stored position: a pair, or a map whose missing `east` or `north` counts 0.
std::optional<Vec2> stored_position(const Json& data) {
  const auto it = data.find("position");
  if (it == data.end()) return std::nullopt;
  if (const auto p = element_pair(*it)) return p;
  if (!it->is_object()) return std::nullopt;
  const auto number = [&](const char* key) {
    const auto v = it->find(key);
    return v != it->end() && v->is_number() && std::isfinite(v->get<double>()) ? v->get<double>() : 0.0;
  };
  return Vec2{number("east"), number("north")};
}

DrawElement stationing_text(Vec2 at, const QString& text, double rotation, Vec2 station, double k) {
  Json d = Json::object();
  d["position"] = pair_json(at);
  d["text"] = text.toStdString();
  d["rotation"] = rotation;
  d["station_point"] = pair_json(station);
  d["font_size"] = kStationFontM * k;
  d["color"] = black();
  return DrawElement(QStringLiteral("stationing_text"), std::move(d));
}

DrawElement stationing_tick(Vec2 at, Vec2 n, double k) {
  const double h = kStationTickHalfM * k;
  Json d = Json::object();
  d["start"] = pair_json({at.x - h * n.x, at.y - h * n.y});
  d["end"] = pair_json({at.x + h * n.x, at.y + h * n.y});
  d["station_point"] = pair_json(at);
  d["color"] = black();
  return DrawElement(QStringLiteral("stationing_mark"), std::move(d));
}

// The right-hand normal of a travel direction.
Vec2 right_normal(Vec2 u) {
  return {u.y, -u.x};
}

struct Station {
  Vec2 at;
  double chainage = 0.0;
  std::optional<std::size_t> segment;  // the travel segment it lies on
};

}  // namespace

QString two_decimals(double value) {
  return QString::fromStdString(format_fixed(value, 2));
}

// ---------------------------------------------------------------- cross and leader

std::pair<DrawElement, DrawElement> coord_cross_elements(Vec2 node, double k) {
  const double d = kCrossOffsetM * k;
  return {make_text_element({node.x + d, node.y + d}, two_decimals(node.y), 0.0),
          make_text_element({node.x + d, node.y - d}, two_decimals(node.x), 90.0)};
}

DrawElement coord_leader_element(Vec2 point, Vec2 text_position) {
  Json d = Json::object();
  d["point"] = pair_json(point);
  d["text_position"] = pair_json(text_position);
  d["north_text"] = (QStringLiteral("X= ") + two_decimals(point.y)).toStdString();
  d["east_text"] = (QStringLiteral("Y= ") + two_decimals(point.x)).toStdString();
  return DrawElement(QStringLiteral("coord_leader"), std::move(d));
}

// ---------------------------------------------------------------- stationing

std::optional<std::vector<Vec2>> stationing_vertices(const DrawElement& element) {
  const ElementKind kind = read_element_kind(element);
  const Json& d = element.data;
  if (!d.is_object()) return std::nullopt;
  std::vector<Vec2> out;
  if (kind == ElementKind::line) {
    const auto end = [&d](const char* key, const char* fallback) {
      return d.contains(key) ? element_pair(d, key) : element_pair(d, fallback);
    };
    const auto a = end("p1", "start");
    const auto b = end("p2", "end");
    if (!a || !b) return std::nullopt;
    out = {*a, *b};
  } else if (kind == ElementKind::polyline) {
    const auto it = d.find("points");
    if (it == d.end() || !it->is_array()) return std::nullopt;
    out.reserve(it->size());
    for (const Json& v : *it)
      if (const auto p = element_pair(v)) out.push_back(*p);
  } else {
    return std::nullopt;
  }
  if (out.size() < 2) return std::nullopt;
  return out;
}

QString chainage_label(double chainage) {
  // Whole centimetres first, so the remainder never reads 100.00.
  const long long cents = std::llround(std::max(0.0, chainage) * 100.0);
  const long long hundreds = cents / 10000;
  const long long rest = cents % 10000;
  QString label = QStringLiteral("ПК %1").arg(hundreds);
  if (rest > 0)
    label += QStringLiteral("+%1.%2").arg(rest / 100, 2, 10, QLatin1Char('0')).arg(rest % 100, 2, 10, QLatin1Char('0'));
  return label;
}

std::vector<DrawElement> stationing_elements(const std::vector<Vec2>& vertices, Vec2 start, double k) {
  std::vector<DrawElement> out;
  const std::size_t m = vertices.size();
  if (m < 2) return out;

  // Travel order: forward when the start is at least as near the first vertex.
  const auto d2 = [](Vec2 a, Vec2 b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); };
  std::vector<Vec2> v(vertices);
  if (d2(start, v.front()) > d2(start, v.back())) std::reverse(v.begin(), v.end());

  // Chainage of every vertex: the sum of the segments before it.
  std::vector<double> at(m, 0.0);
  for (std::size_t i = 1; i < m; ++i) at[i] = at[i - 1] + length(v[i - 1], v[i]);
  const double total = at[m - 1];
  // Labels and the station loop use the length rounded to centimetres, so a
  // line a few millimetres past a hundred ends with one station there, not two.
  const double rounded = std::round(total * 100.0) / 100.0;

  // Stations, each on the travel segment it was placed on.
  // A line longer than the Earth's circumference many times over is no
  // survey line; refusing it keeps a file's stray coordinate from asking
  // for billions of stations.
  if (!std::isfinite(total) || total > kMaxStationedLengthM) throw std::length_error("the line is too long to station");
  std::vector<Station> stations;
  stations.reserve(static_cast<std::size_t>(rounded / kStationSpacingM) + 2);
  const auto usable = [&](std::size_t s) { return at[s + 1] - at[s] >= kTinySegmentM; };
  std::optional<std::size_t> first_segment, last_segment;
  for (std::size_t s = 0; s + 1 < m; ++s)
    if (usable(s)) {
      if (!first_segment) first_segment = s;
      last_segment = s;
    }
  stations.push_back({v[0], 0.0, first_segment});
  std::size_t seg = 0;
  for (double c = kStationSpacingM; c < rounded - 1e-6; c += kStationSpacingM) {
    while (seg + 1 < m && (!usable(seg) || at[seg + 1] - c <= 1e-6)) ++seg;
    if (seg + 1 >= m) break;
    const double t = (c - at[seg]) / (at[seg + 1] - at[seg]);
    const Vec2 a = v[seg], b = v[seg + 1];
    stations.push_back({{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}, c, seg});
  }
  if (total > 1e-6) stations.push_back({v[m - 1], total, last_segment});
  const std::size_t n = stations.size();
  // A text and a tick per station and per inner vertex at most, a label per vertex.
  out.reserve(2 * n + 3 * m);

  const auto station_chord = [&](std::size_t i) -> Vec2 {
    if (n < 2) return {0.0, 0.0};
    if (i == 0) return direction(stations[0].at, stations[1].at);
    if (i == n - 1) return direction(stations[n - 2].at, stations[n - 1].at);
    return direction(stations[i - 1].at, stations[i + 1].at);
  };

  // Station texts (right of the travel direction) and ticks.
  for (std::size_t i = 0; i < n; ++i) {
    const Station& s = stations[i];
    const Vec2 u = s.segment ? direction(v[*s.segment], v[*s.segment + 1]) : station_chord(i);
    const Vec2 nr = right_normal(u);
    QString label;
    if (i == 0)
      label = QStringLiteral("ПК 0");
    else if (i == n - 1)
      label = chainage_label(rounded);
    else
      label = QStringLiteral("ПК %1").arg(static_cast<long long>(std::llround(s.chainage / kStationSpacingM)));
    const double g = kStationTextGapM * k;
    out.push_back(stationing_text({s.at.x + g * nr.x, s.at.y + g * nr.y}, label, screen_angle(nr), s.at, k));
    out.push_back(stationing_tick(s.at, nr, k));
  }

  // The nearest station of each vertex, the earliest on equal distances.
  std::vector<Vec2> station_points;
  station_points.reserve(n);
  for (const Station& s : stations) station_points.push_back(s.at);
  const NearestIndex index(station_points);
  // The stations either side of a vertex by chainage lie no farther away on
  // the plane than along the line: their distance bounds the search.
  std::vector<std::optional<std::size_t>> nearest(m);
  std::size_t before = 0;
  for (std::size_t j = 0; j < m; ++j) {
    while (before + 1 < n && stations[before + 1].chainage <= at[j]) ++before;
    double bound = length(v[j], stations[before].at);
    if (before + 1 < n) bound = std::min(bound, length(v[j], stations[before + 1].at));
    nearest[j] = index.nearest(v[j], bound * (1.0 + 1e-9) + 1e-12);
  }

  // Vertex labels, left of the line, running toward it.
  const auto vertex_chord = [&](std::size_t j) -> Vec2 {
    Vec2 c = j == 0       ? direction(v[0], v[1])
             : j == m - 1 ? direction(v[m - 2], v[m - 1])
                          : direction(v[j - 1], v[j + 1]);
    if (c.x == 0.0 && c.y == 0.0) c = {1.0, 0.0};
    return c;
  };
  for (std::size_t j = 0; j < m; ++j) {
    const QString label =
        (j == 0 || j == m - 1 ? QStringLiteral("Т.%1") : QStringLiteral("Уг.%1")).arg(static_cast<qulonglong>(j + 1));
    const Vec2 u = nearest[j] ? station_chord(*nearest[j]) : Vec2{0.0, 0.0};
    const Vec2 nr = right_normal(u);
    const double w = static_cast<double>(characters(label)) * 0.6 * kStationFontM * k;
    const double off = kStationTextGapM * k + w;
    out.push_back(stationing_text({v[j].x - off * nr.x, v[j].y - off * nr.y}, label, screen_angle(nr), v[j], k));
  }

  // Chainage of the inner vertices that have no station of their own.
  for (std::size_t j = 1; j + 1 < m; ++j) {
    if (nearest[j] && length(v[j], station_points[*nearest[j]]) <= kStationNearM) continue;
    const Vec2 nr = right_normal(vertex_chord(j));
    const double g = kStationTextGapM * k;
    out.push_back(
        stationing_text({v[j].x + g * nr.x, v[j].y + g * nr.y}, chainage_label(at[j]), screen_angle(nr), v[j], k));
    out.push_back(stationing_tick(v[j], nr, k));
  }
  return out;
}

// ---------------------------------------------------------------- height marks

DrawElement floor_height_element(Vec2 position, const QString& text, double rotation, double k) {
  const double s = kFloorSideM * k;
  const double t = s * std::sqrt(3.0) / 2.0;
  Json d = Json::object();
  d["position"] = pair_json(position);
  d["triangle_local_vertices"] = Json::array(
      {pair_json({0.0, -t / 3.0}), pair_json({-s / 2.0, 2.0 * t / 3.0}), pair_json({s / 2.0, 2.0 * t / 3.0})});
  d["text"] = text.trimmed().toStdString();
  d["text_local_position"] = pair_json({s / 2.0 + kMarkTextGapM * k, 0.0});
  d["rotation"] = rotation;
  d["triangle_side"] = s;
  return DrawElement(QStringLiteral("floor_height_mark"), std::move(d));
}

DrawElement slope_height_element(Vec2 position, const QString& text, double rotation, double k) {
  const double r = kSlopeRadiusM * k;
  Json d = Json::object();
  d["position"] = pair_json(position);
  d["circle_radius"] = r;
  d["text"] = text.trimmed().toStdString();
  d["text_local_position"] = pair_json({r + kMarkTextGapM * k, 0.0});
  d["rotation"] = rotation;
  return DrawElement(QStringLiteral("slope_height_mark"), std::move(d));
}

// ---------------------------------------------------------------- water edge

FontRatios measure_water_edge_font() {
  QFont font(QStringLiteral("Arial Narrow"));
  font.setItalic(true);
  font.setPixelSize(100);
  const QFontMetricsF metrics(font);
  const double a = metrics.ascent(), d = metrics.descent();
  if (!(a + d > 1e-6)) return {};
  return {std::clamp(a / (a + d), 0.1, 0.95), std::clamp(d / (a + d), 0.02, 0.5)};
}

double water_edge_k(double survey_scale) {
  return std::isfinite(survey_scale) && survey_scale > 0.0 ? survey_scale / 1000.0 : 1.0;
}

double water_edge_text_width(const QString& text, double height) {
  const std::size_t n = characters(text.trimmed());
  if (n == 0) return 0.0;
  return std::max(0.4 * height, static_cast<double>(n) * 0.6 * height);
}

WaterEdgeGeometry compute_water_edge_layout(Vec2 position, const QString& top_text, const QString& bottom_text,
                                            double survey_scale, FontRatios ratios) {
  const double k = water_edge_k(survey_scale);
  WaterEdgeGeometry g;
  g.center = position;
  g.circle_radius = 0.6 * k;
  g.line_gap = 1.0 * k;
  g.text_height = 1.8 * k;
  g.text_offset = 0.5 * k;
  g.text_ascent = g.text_height * ratios.ascent;
  g.text_descent = g.text_height * ratios.descent;
  g.top_text_width = water_edge_text_width(top_text, g.text_height);
  g.bottom_text_width = water_edge_text_width(bottom_text, g.text_height);
  g.line_length = std::max({g.top_text_width, g.bottom_text_width, 0.25 * g.text_height});
  const double x0 = position.x + g.circle_radius + g.line_gap;
  g.line_start = {x0, position.y};
  g.line_end = {x0 + g.line_length, position.y};
  g.top_text_pos = {x0 + std::max(0.0, (g.line_length - g.top_text_width) / 2.0),
                    position.y + g.text_offset + g.text_descent};
  g.bottom_text_pos = {x0 + std::max(0.0, (g.line_length - g.bottom_text_width) / 2.0),
                       position.y - g.text_offset - g.text_ascent};
  return g;
}

std::optional<WaterEdgeGeometry> water_edge_layout_from_data(const Json& data, double survey_scale, FontRatios ratios) {
  if (!data.is_object() || data.empty()) return std::nullopt;
  const std::optional<Vec2> position = stored_position(data);
  if (!position) return std::nullopt;
  return compute_water_edge_layout(*position, stored_text(data, "top_text"), stored_text(data, "bottom_text"),
                                   survey_scale, ratios);
}

DrawElement water_edge_element(Vec2 position, const QString& top_text, const QString& bottom_text) {
  Json d = Json::object();
  d["position"] = pair_json(position);
  d["top_text"] = top_text.trimmed().toStdString();
  d["bottom_text"] = bottom_text.trimmed().toStdString();
  return DrawElement(QStringLiteral("water_edge_mark"), std::move(d));
}

// ---------------------------------------------------------------- nearest position

NearestIndex::NearestIndex(const std::vector<Vec2>& positions) {
  order_.reserve(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i)
    if (std::isfinite(positions[i].x) && std::isfinite(positions[i].y)) order_.push_back({positions[i], i});
  build(0, order_.size(), 0);
}

void NearestIndex::build(std::size_t lo, std::size_t hi, int depth) {
  // Iterative on the larger half keeps the recursion depth logarithmic.
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const bool by_x = depth % 2 == 0;
    std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(lo),
                     order_.begin() + static_cast<std::ptrdiff_t>(mid),
                     order_.begin() + static_cast<std::ptrdiff_t>(hi),
                     [by_x](const Node& a, const Node& b) { return by_x ? a.at.x < b.at.x : a.at.y < b.at.y; });
    build(lo, mid, depth + 1);
    lo = mid + 1;
    ++depth;
  }
}

std::optional<std::size_t> NearestIndex::nearest(Vec2 query, double radius) const {
  if (order_.empty() || !(radius >= 0.0) || !std::isfinite(query.x) || !std::isfinite(query.y)) return std::nullopt;
  double best_d2 = std::isfinite(radius) ? radius * radius : std::numeric_limits<double>::infinity();
  std::optional<std::size_t> best;
  search(0, order_.size(), 0, query, best_d2, best);
  return best;
}

void NearestIndex::search(std::size_t lo, std::size_t hi, int depth, Vec2 q, double& best_d2,
                          std::optional<std::size_t>& best) const {
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::size_t i = order_[mid].index;
    const Vec2 p = order_[mid].at;
    const double d2 = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
    // Strictly nearer wins; an equal distance goes to the earlier position.
    if (d2 < best_d2 || (d2 == best_d2 && (!best || i < *best))) {
      best_d2 = d2;
      best = i;
    }
    const bool by_x = depth % 2 == 0;
    const double diff = by_x ? q.x - p.x : q.y - p.y;
    const std::size_t near_lo = diff < 0 ? lo : mid + 1, near_hi = diff < 0 ? mid : hi;
    const std::size_t far_lo = diff < 0 ? mid + 1 : lo, far_hi = diff < 0 ? hi : mid;
    search(near_lo, near_hi, depth + 1, q, best_d2, best);
    // Positions equal to the split value may lie on either side: `<=` keeps ties.
    if (diff * diff > best_d2) return;
    lo = far_lo;
    hi = far_hi;
    ++depth;
  }
}

// ---------------------------------------------------------------- command

CreateDrawElementsCommand::CreateDrawElementsCommand(PlanModel& model, std::vector<DrawElement> elements, RowName row)
    : Command(row), model(model) {
  this->elements.reserve(elements.size());
  for (DrawElement& e : elements) this->elements.push_back(std::make_shared<DrawElement>(std::move(e)));
}

void CreateDrawElementsCommand::execute() {
  const bool was_dirty = model.project_dirty;
  const std::size_t before = model.draw_elements.size();
  for (const DrawElementPtr& e : elements) model.draw_elements.push_back(e);
  model.project_dirty = true;
  model.touch_appended(ModelList::draw_elements);
  try {
    model.request_refresh();
  } catch (...) {
    // A command that fails is not recorded, so it must leave none of its elements behind.
    auto& list = model.draw_elements.handles();
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(before), list.end());
    model.project_dirty = was_dirty;
    model.touch(ModelList::draw_elements);
    throw;
  }
}

void CreateDrawElementsCommand::undo() {
  const DrawElementSet mine = element_set(elements);
  auto& list = model.draw_elements.handles();
  list.erase(
      std::remove_if(list.begin(), list.end(), [&mine](const DrawElementPtr& e) { return mine.count(e.get()) > 0; }),
      list.end());
  model.project_dirty = true;
  model.touch(ModelList::draw_elements);
  model.request_refresh();
}

}  // namespace karvel
