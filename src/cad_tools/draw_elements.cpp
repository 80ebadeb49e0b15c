/*
 * Builds drawing elements as a type string plus JSON data, reads typed values back out of such
 * data, derives rectangle and stairs geometry, picks free corner names, and implements the
 * commands that add and remove elements. The builders always write coordinate pairs as two-number
 * arrays; the readers here also accept maps with east and north. Both commands work on the model's
 * draw element list by pointer identity. Each change marks the project dirty, notifies the model
 * that the list changed and requests a refresh.
 */
#include "cad_tools/draw_elements.h"

#include <QSet>
#include <algorithm>
#include <cmath>

#include "cad_tools/element_records.h"

namespace karvel {

namespace {

// The first and last vertex of a polyline closer than this in both east and north count as one
// point; the record reader uses the same value for its closed test.
constexpr double kClosedTolM = 1e-6;

Json pair_json(Vec2 v) {
  // Pairs are always written as [x, y] arrays; element_pair also reads the {east, north} form.
  return Json::array({v.x, v.y});
}

Json pairs_json(const std::vector<Vec2>& points) {
  Json out = Json::array();
  for (const Vec2& v : points) out.push_back(pair_json(v));
  return out;
}

Vec2 lerp(Vec2 a, Vec2 b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Shared by create-undo and both delete steps: every change to the list marks the project dirty,
// touches the list and schedules a redraw.
void touch_elements(PlanModel& model) {
  model.project_dirty = true;
  model.touch(ModelList::draw_elements);
  model.request_refresh();
}

}  // namespace

std::optional<Vec2> element_pair(const Json& v) {
  // Rejects NaN and infinities as well as non-numbers, so a coordinate stored as a string or null
  // yields no pair.
  auto finite_number = [](const Json& n) { return n.is_number() && std::isfinite(n.get<double>()); };
  // Entries beyond the second are ignored: [1, 2, 3] reads as (1, 2).
  if (v.is_array() && v.size() >= 2 && finite_number(v[0]) && finite_number(v[1]))
    return Vec2{v[0].get<double>(), v[1].get<double>()};
  if (v.is_object()) {
    const auto e = v.find("east");
    const auto n = v.find("north");
    if (e != v.end() && n != v.end() && finite_number(*e) && finite_number(*n))
      return Vec2{e->get<double>(), n->get<double>()};
  }
  return std::nullopt;
}

std::optional<Vec2> element_pair(const Json& data, const char* key) {
  if (!data.is_object()) return std::nullopt;
  const auto it = data.find(key);
  // An absent key and an unreadable value both give nullopt; callers that must tell them apart
  // look the key up themselves.
  return it == data.end() ? std::nullopt : element_pair(*it);
}

std::optional<double> element_number(const Json& data, const char* key) {
  if (!data.is_object()) return std::nullopt;
  const auto it = data.find(key);
  if (it == data.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // A stored infinity or NaN is treated like an absent number.
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

QString element_text(const Json& data, const char* key) {
  if (!data.is_object()) return {};
  const auto it = data.find(key);
  if (it == data.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

bool element_flag(const Json& data, const char* key) {
  if (!data.is_object()) return false;
  const auto it = data.find(key);
  // Only a real JSON true counts; 1 or "true" read as false.
  return it != data.end() && it->is_boolean() && it->get<bool>();
}

bool is_filled_polyline(const DrawElement& e) {
  // Hidden elements are never filled, and an element with an empty type reads as a line, not a
  // polyline.
  if (!e.draw || read_element_kind(e) != ElementKind::polyline) return false;
  const Json& d = e.data;
  // Polylines from the polyline tool carry this flag and stay unfilled even when closed.
  if (!d.is_object() || element_flag(d, "is_regular_polyline")) return false;
  const auto points = d.find("points");
  // Four points is the smallest closed ring: a triangle plus its first vertex repeated.
  if (points == d.end() || !points->is_array() || points->size() < 4) return false;
  // Without the polygon flag or a hatching key only five-vertex rings qualify, which is the shape
  // make_rectangle_element writes.
  if (!element_flag(d, "is_polygon") && !d.contains("hatching") && points->size() != 5) return false;
  const auto first = element_pair(points->front());
  const auto last = element_pair(points->back());
  // A first or last vertex that does not read as a pair leaves the polyline unfilled.
  return first && last && std::abs(first->x - last->x) <= kClosedTolM && std::abs(first->y - last->y) <= kClosedTolM;
}

DrawElement make_line_element(Vec2 p1, Vec2 p2) {
  Json d = Json::object();
  d["p1"] = pair_json(p1);
  d["p2"] = pair_json(p2);
  return DrawElement(QStringLiteral("line"), std::move(d));
}

DrawElement make_polyline_element(const std::vector<Vec2>& points) {
  Json d = Json::object();
  d["points"] = pairs_json(points);
  d["is_regular_polyline"] = true;
  return DrawElement(QStringLiteral("polyline"), std::move(d));
}

DrawElement make_polygon_element(const std::vector<Vec2>& points) {
  std::vector<Vec2> ring = points;
  // Closes the ring: three picks become four points, the least is_filled_polyline accepts. An
  // empty pick list stays empty.
  if (!ring.empty()) ring.push_back(ring.front());
  Json d = Json::object();
  d["points"] = pairs_json(ring);
  d["is_polygon"] = true;
  return DrawElement(QStringLiteral("polyline"), std::move(d));
}

DrawElement make_circle_element(Vec2 center, double radius) {
  Json d = Json::object();
  d["center"] = pair_json(center);
  d["radius"] = radius;
  return DrawElement(QStringLiteral("circle"), std::move(d));
}

DrawElement make_arc_element(Vec2 start, Vec2 through, Vec2 end, const ArcGeometry& g) {
  Json d = Json::object();
  d["points"] = pairs_json({start, through, end});
  d["center"] = pair_json({g.cx, g.cy});
  d["radius"] = g.radius;
  d["start_angle"] = g.start_angle;
  d["end_angle"] = g.end_angle;
  return DrawElement(QStringLiteral("arc"), std::move(d));
}

DrawElement make_text_element(Vec2 position, const QString& text, double rotation) {
  Json d = Json::object();
  d["position"] = pair_json(position);
  d["text"] = text.toStdString();
  d["rotation"] = rotation;
  return DrawElement(QStringLiteral("text"), std::move(d));
}

std::optional<RectangleCorners> rectangle_corners(Vec2 a, Vec2 b, double width, bool right_side) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = std::hypot(dx, dy);
  // A base shorter than 1e-9 m has no usable direction. A zero or negative width is accepted; a
  // negative one puts C and D on the opposite side.
  if (!std::isfinite(length) || !std::isfinite(width) || length <= 1e-9) return std::nullopt;
  const double ux = dx / length, uy = dy / length;
  // Right-hand normal (un, -ue), left-hand (-un, ue).
  const Vec2 n = right_side ? Vec2{uy, -ux} : Vec2{-uy, ux};
  const Vec2 c{b.x + width * n.x, b.y + width * n.y};
  const Vec2 d{a.x + width * n.x, a.y + width * n.y};
  // The corners run A, B, C, D around the rectangle, so D->C runs parallel to A->B.
  return RectangleCorners{a, b, c, d};
}

DrawElement make_rectangle_element(const RectangleCorners& r) {
  Json d = Json::object();
  // Five points back to A with no flags: the five-vertex ring that is_filled_polyline fills.
  d["points"] = pairs_json({r.a, r.b, r.c, r.d, r.a});
  return DrawElement(QStringLiteral("polyline"), std::move(d));
}

long stairs_step_count(double length, double step) {
  if (!std::isfinite(length) || !std::isfinite(step) || step <= 0.0 || length <= 0.0) return 0;
  // Example: 0.6 / 0.2 gives 2.9999999999999996, floor 2; with 1e-6 added, 0.600001 / 0.2 =
  // 3.000005, floor 3.
  const double steps = std::floor((length + 1e-6) / step);
  // A step far below the side would ask for more rungs than anyone can draw.
  constexpr double kMaxSteps = 100000.0;
  // The cap also keeps the cast within range of long and bounds the rung vector.
  return static_cast<long>(std::min(steps, kMaxSteps));
}

std::vector<std::pair<Vec2, Vec2>> stairs_rungs(const RectangleCorners& r, double step) {
  // Steps are counted along AB only; the width plays no part.
  const long s = stairs_step_count(std::hypot(r.b.x - r.a.x, r.b.y - r.a.y), step);
  std::vector<std::pair<Vec2, Vec2>> rungs;
  if (s <= 0) return rungs;
  rungs.reserve(static_cast<std::size_t>(s) + 1);
  // s + 1 rungs with both ends included: t = 0 gives A-D and t = 1 gives B-C, the rectangle's own
  // sides. Length 1.0 with step 0.25 gives s = 4 and rungs at t = 0, 0.25, 0.5, 0.75, 1.
  for (long i = 0; i <= s; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(s);
    rungs.emplace_back(lerp(r.a, r.b, t), lerp(r.d, r.c, t));
  }
  return rungs;
}

DrawElement make_stairs_element(const RectangleCorners& r, double step) {
  DrawElement e = make_rectangle_element(r);
  Json hatching = Json::array();
  for (const auto& [from, to] : stairs_rungs(r, step))
    hatching.push_back(Json::array({pair_json(from), pair_json(to)}));
  // The key is written even when there are no rungs; any hatching key makes the ring count as
  // filled.
  e.data["hatching"] = std::move(hatching);
  return e;
}

std::pair<QString, QString> corner_point_names(const PlanModel& model) {
  QSet<QString> taken;
  // The cap keeps reserve's int argument from overflowing on a huge point list.
  taken.reserve(static_cast<int>(std::min<std::size_t>(model.points.size(), 1u << 30)));
  for (const Point* p : model.points)
    if (p && p->name.startsWith(QLatin1Char('P'))) taken.insert(p->name);
  long k = 1;
  // Marks each chosen name as taken, so the second call cannot return the first name. With P1 and
  // P3 present the pair is P2, P4.
  auto next = [&] {
    while (taken.contains(QStringLiteral("P%1").arg(k))) ++k;
    QString name = QStringLiteral("P%1").arg(k);
    taken.insert(name);
    return name;
  };
  // Separate statements fix the order: the first name goes to the corner beside the second pick.
  QString first = next();
  QString second = next();
  return {first, second};
}

CreateDrawElementCommand::CreateDrawElementCommand(PlanModel& model, DrawElement e, RowName row)
    : Command(row), model(model), element(std::make_shared<DrawElement>(std::move(e))) {}

void CreateDrawElementCommand::execute() {
  // Kept so that a failed refresh can restore the dirty flag as it was.
  const bool was_dirty = model.project_dirty;
  model.draw_elements.push_back(element);
  model.project_dirty = true;
  model.touch_appended(ModelList::draw_elements);
  try {
    model.request_refresh();
  } catch (...) {
    // A command that fails is not recorded, so it must leave no element behind.
    model.draw_elements.handles().pop_back();
    model.project_dirty = was_dirty;
    model.touch(ModelList::draw_elements);
    throw;
  }
}

void CreateDrawElementCommand::undo() {
  auto& list = model.draw_elements.handles();
  // The newest element is usually last: search from the end.
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (*it == element) {
      // std::next(it).base() is the forward iterator to the element `it` points at; only the last
      // occurrence is erased.
      list.erase(std::next(it).base());
      break;
    }
  // Touches the model even when the element was not found.
  touch_elements(model);
}

DrawElementSet element_set(const std::vector<DrawElementPtr>& elements) {
  DrawElementSet set;
  set.reserve(elements.size());
  // Keys are raw addresses; they stay valid only while the shared pointers in `elements` keep the
  // objects alive.
  for (const DrawElementPtr& e : elements) set.insert(e.get());
  return set;
}

DeleteDrawElementsCommand::DeleteDrawElementsCommand(PlanModel& model, std::vector<DrawElementPtr> elements)
    : Command(RowName{"draw.delete_element"}), model(model), elements(std::move(elements)) {}

void DeleteDrawElementsCommand::execute() {
  // Built on each execute so a redo removes the same objects again.
  const DrawElementSet doomed = element_set(elements);
  auto& list = model.draw_elements.handles();
  // remove_if keeps the order of the survivors; given elements no longer in the list are ignored.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&doomed](const DrawElementPtr& e) { return doomed.count(e.get()) > 0; }),
             list.end());
  touch_elements(model);
}

void DeleteDrawElementsCommand::undo() {
  auto& list = model.draw_elements.handles();
  DrawElementSet present;
  present.reserve(list.size());
  for (const DrawElementPtr& e : list) present.insert(e.get());
  for (const DrawElementPtr& e : elements)
    if (present.insert(e.get()).second) list.push_back(e);
  touch_elements(model);
}

}  // namespace karvel
