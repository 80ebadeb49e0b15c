#include "cad_tools/element_picker.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "cad_tools/draw_elements.h"
#include "geometry/arc_geometry.h"
#include "surface/ring_index.h"

namespace karvel {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMarkLimitPx = 2.0 * kPickTolerancePx;
constexpr double kFloorTriangleSideM = 1.2;
constexpr double kSlopeCircleRadiusM = 0.4;

double dist(Vec2 a, Vec2 b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// Characters, not UTF-16 units: a character outside the basic plane counts once.
double estimated_width(const QString& text, double height_px) {
  qsizetype n = 0;
  for (qsizetype i = 0; i < text.size(); ++i)
    if (!text.at(i).isLowSurrogate()) ++n;
  return static_cast<double>(n) * 0.6 * height_px;
}

// Least distance to the segments of a chain of screen positions.
double chain_distance(Vec2 c, const std::vector<Vec2>& chain) {
  double best = kInf;
  for (std::size_t i = 1; i < chain.size(); ++i) best = std::min(best, distance_to_segment(c, chain[i - 1], chain[i]));
  return best;
}

struct Measure {
  double d = kInf;
  double limit = kPickTolerancePx;
};

class Picker {
 public:
  Picker(const PickView& view, Vec2 click, double k, std::optional<FontRatios> water)
      : view_(view), c_(click), k_(k), h_(2.0 * k * view.scale), water_(water) {}

  std::optional<Measure> measure(const DrawElement& e) const {
    const QString type = element_kind(e);
    const Json& d = e.data;
    if (!d.is_object()) return std::nullopt;
    if (type == QLatin1String("line")) return segment(d, "p1", "p2");
    if (type == QLatin1String("stationing_mark")) return segment(d, "start", "end");
    if (type == QLatin1String("polyline")) return polyline(d);
    if (type == QLatin1String("circle")) return circle(d);
    if (type == QLatin1String("arc")) return arc(d);
    if (type == QLatin1String("text")) return text(d, kElementTextHeightM * k_ * view_.scale, 0.5);
    if (type == QLatin1String("stationing_text"))
      return text(d, element_number(d, "font_size").value_or(kStationingFontM) * view_.scale, 0.7);
    if (type == QLatin1String("coord_leader")) return leader(d);
    if (type == QLatin1String("floor_height_mark")) return height_mark(d, 0.5 * kFloorTriangleSideM * k_);
    if (type == QLatin1String("slope_height_mark"))
      return height_mark(d, element_number(d, "circle_radius").value_or(kSlopeCircleRadiusM));
    if (type == QLatin1String("water_edge_mark") && water_) return water_edge(d);
    return std::nullopt;
  }

 private:
  Vec2 at(Vec2 w) const { return view_.to_screen(w); }

  std::optional<Measure> segment(const Json& d, const char* from, const char* to) const {
    const auto a = element_pair(d, from);
    const auto b = element_pair(d, to);
    if (!a || !b) return std::nullopt;
    return Measure{distance_to_segment(c_, at(*a), at(*b))};
  }

  std::optional<Measure> polyline(const Json& d) const {
    const auto points = d.find("points");
    if (points == d.end() || !points->is_array()) return std::nullopt;
    std::vector<Vec2> world;
    world.reserve(points->size());
    for (const Json& v : *points) {
      const auto p = element_pair(v);
      if (!p) return std::nullopt;
      world.push_back(*p);
    }
    if (world.size() < 2) return std::nullopt;
    if (world.size() > 2 && std::abs(world.front().x - world.back().x) <= 1e-6 &&
        std::abs(world.front().y - world.back().y) <= 1e-6)
      world.pop_back();
    std::vector<Vec2> screen;
    screen.reserve(world.size() + 1);
    for (const Vec2& w : world) screen.push_back(at(w));
    // The closing side is measured for every polyline of three or more
    // vertices, stored closed or not.
    if (screen.size() >= 3) screen.push_back(screen.front());
    return Measure{chain_distance(c_, screen)};
  }

  std::optional<Measure> circle(const Json& d) const {
    const auto center = element_pair(d, "center");
    const auto r = element_number(d, "radius");
    if (!center || !r || *r <= 0.0) return std::nullopt;
    return Measure{std::abs(dist(c_, at(*center)) - *r * view_.scale)};
  }

  std::optional<Measure> arc(const Json& d) const {
    const auto g = arc_geometry_from_data(d);
    if (!g) return std::nullopt;
    std::vector<Vec2> chain = build_arc_points(*g);
    if (chain.size() < 2) return std::nullopt;
    for (Vec2& v : chain) v = at(v);
    return Measure{chain_distance(c_, chain)};
  }

  std::optional<Measure> text(const Json& d, double height_px, double share) const {
    const auto pos = element_pair(d, "position");
    const QString t = element_text(d, "text");
    if (!pos || t.isEmpty()) return std::nullopt;
    return Measure{dist(c_, at(*pos)), std::max(kPickTolerancePx, share * estimated_width(t, height_px))};
  }

  std::optional<Measure> leader(const Json& d) const {
    const auto point = element_pair(d, "point");
    const auto text_pos = element_pair(d, "text_position");
    if (!point || !text_pos) return std::nullopt;
    const Vec2 p = at(*point), s = at(*text_pos);
    const double g = kLeaderGapM * k_ * view_.scale;
    double best = std::min(distance_to_segment(c_, p, s), dist(c_, p));
    const QString north = element_text(d, "north_text");
    const QString east = element_text(d, "east_text");
    if (!north.isEmpty() && !east.isEmpty()) {
      const double length = std::max(estimated_width(north, h_), estimated_width(east, h_)) + g;
      best = std::min(best, distance_to_segment(c_, s, {s.x + length, s.y}));
    }
    best = std::min(best, dist(c_, {s.x + g, s.y - g}));
    best = std::min(best, dist(c_, {s.x + g, s.y + g}));
    return Measure{best, kMarkLimitPx};
  }

  // Ring of `ring_radius_m` around the position, and the text anchor when
  // the click lies within its reach.
  std::optional<Measure> height_mark(const Json& d, double ring_radius_m) const {
    const auto pos = element_pair(d, "position");
    if (!pos) return std::nullopt;
    const Vec2 centre = at(*pos);
    double best = std::abs(dist(c_, centre) - ring_radius_m * view_.scale);
    const QString t = element_text(d, "text");
    const auto local = element_pair(d, "text_local_position");
    if (!t.isEmpty() && local) {
      const double r = element_number(d, "rotation").value_or(0.0) * M_PI / 180.0;
      // Local (x, y up) turned clockwise by the rotation.
      const Vec2 world{pos->x + local->x * std::cos(r) + local->y * std::sin(r),
                       pos->y - local->x * std::sin(r) + local->y * std::cos(r)};
      const double to_text = dist(c_, at(world));
      if (to_text <= std::max(kPickTolerancePx, 0.7 * estimated_width(t, h_))) best = std::min(best, to_text);
    }
    return Measure{best, kMarkLimitPx};
  }

  // The ring, the line and the two text boxes of the mark's layout.
  std::optional<Measure> water_edge(const Json& d) const {
    const std::optional<WaterEdgeGeometry> g = water_edge_layout_from_data(d, k_ * 1000.0, *water_);
    if (!g) return std::nullopt;
    double best = std::abs(dist(c_, at(g->center)) - g->circle_radius * view_.scale);
    best = std::min(best, distance_to_segment(c_, at(g->line_start), at(g->line_end)));
    for (const auto& [pos, width] :
         {std::pair{g->top_text_pos, g->top_text_width}, std::pair{g->bottom_text_pos, g->bottom_text_width}}) {
      if (!(width > 0.0)) continue;
      // North up: the box's top edge is the smaller screen y.
      const Vec2 low = at(pos), high = at({pos.x + width, pos.y + g->text_height});
      const double dx = std::max({low.x - c_.x, 0.0, c_.x - high.x});
      const double dy = std::max({high.y - c_.y, 0.0, c_.y - low.y});
      best = std::min(best, std::hypot(dx, dy));
    }
    return Measure{best, kMarkLimitPx};
  }

  const PickView& view_;
  Vec2 c_;
  double k_;
  double h_;  // the plain text height in pixels
  std::optional<FontRatios> water_;
};

}  // namespace

std::vector<PickBox> build_pick_boxes(const DrawElementList& elements) {
  std::vector<PickBox> boxes(elements.size());
  std::size_t i = 0;
  for (const DrawElement& e : elements) {
    PickBox& box = boxes[i++];
    const Json& d = e.data;
    if (!e.draw || !d.is_object()) {
      box.kind = PickBox::never;
      continue;
    }
    const QString type = element_kind(e);
    std::vector<Vec2> points;
    if (type == QLatin1String("line") || type == QLatin1String("stationing_mark")) {
      const bool line = type == QLatin1String("line");
      const auto a = element_pair(d, line ? "p1" : "start");
      const auto b = element_pair(d, line ? "p2" : "end");
      if (a && b) points = {*a, *b};
    } else if (type == QLatin1String("polyline")) {
      const auto it = d.find("points");
      if (it != d.end() && it->is_array())
        for (const Json& v : *it)
          if (auto p = element_pair(v)) points.push_back(*p);
    } else if (type == QLatin1String("circle")) {
      const auto c = element_pair(d, "center");
      const auto r = element_number(d, "radius");
      if (c && r && *r > 0.0) points = {{c->x - *r, c->y - *r}, {c->x + *r, c->y + *r}};
    } else if (type == QLatin1String("arc")) {
      if (const auto g = arc_geometry_from_data(d))
        points = {{g->cx - std::abs(g->radius), g->cy - std::abs(g->radius)},
                  {g->cx + std::abs(g->radius), g->cy + std::abs(g->radius)}};
    } else if (type == QLatin1String("text") || type == QLatin1String("stationing_text")) {
      const auto pos = element_pair(d, "position");
      if (pos) {
        box.kind = type == QLatin1String("text") ? PickBox::text : PickBox::stationing_text;
        box.min_x = box.max_x = pos->x;
        box.min_y = box.max_y = pos->y;
        box.chars = estimated_width(element_text(d, "text"), 1.0) / 0.6;
        box.font_m = element_number(d, "font_size").value_or(kStationingFontM);
      }
      continue;
    } else {
      continue;  // measured every time (leaders and marks)
    }
    if (points.empty()) {
      box.kind = PickBox::never;  // unreadable: the picker would skip it too
      continue;
    }
    box.kind = PickBox::geometry;
    box.min_x = box.max_x = points.front().x;
    box.min_y = box.max_y = points.front().y;
    for (const Vec2& p : points) {
      box.min_x = std::min(box.min_x, p.x);
      box.max_x = std::max(box.max_x, p.x);
      box.min_y = std::min(box.min_y, p.y);
      box.max_y = std::max(box.max_y, p.y);
    }
  }
  return boxes;
}

DrawElementPtr pick_draw_element(const DrawElementList& elements, const PickView& view, Vec2 click, double k,
                                 const std::vector<PickBox>* boxes, std::optional<FontRatios> water_edge_ratios) {
  const Picker picker(view, click, k, water_edge_ratios);
  if (boxes && boxes->size() != elements.size()) boxes = nullptr;
  const Vec2 world{view.origin_east + (click.x - view.x0) / view.scale,
                   view.origin_north - (click.y - view.y0) / view.scale};
  const double text_px = kElementTextHeightM * k * view.scale;
  double best = kInf;
  DrawElementPtr found;
  const auto& handles = elements.handles();
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const DrawElementPtr& e = handles[i];
    if (!e->draw) continue;
    if (boxes) {
      const PickBox& b = (*boxes)[i];
      if (b.kind == PickBox::never) continue;
      if (b.kind != PickBox::measure) {
        const double dx = std::max({b.min_x - world.x, 0.0, world.x - b.max_x});
        const double dy = std::max({b.min_y - world.y, 0.0, world.y - b.max_y});
        const double near_px = std::hypot(dx, dy) * view.scale;
        double limit = kPickTolerancePx;
        if (b.kind == PickBox::text) limit = std::max(limit, 0.5 * b.chars * 0.6 * text_px);
        if (b.kind == PickBox::stationing_text) limit = std::max(limit, 0.7 * b.chars * 0.6 * b.font_m * view.scale);
        if (near_px > limit || near_px >= best) continue;
      }
    }
    const std::optional<Measure> m = picker.measure(*e);
    if (m && std::isfinite(m->d) && m->d < best && m->d <= m->limit) {
      best = m->d;
      found = e;
    }
  }
  return found;
}

std::vector<DrawElementPtr> coord_cross_partners(const DrawElementList& elements, const DrawElement& element,
                                                 double k) {
  std::vector<DrawElementPtr> out;
  if (element_kind(element) != QLatin1String("text")) return out;
  const auto pos = element_pair(element.data, "position");
  const auto rot = element_number(element.data, "rotation");
  if (!pos) return out;
  const double r = rot.value_or(0.0);
  if (r != 0.0 && r != 90.0) return out;
  const double other_rotation = r == 0.0 ? 90.0 : 0.0;
  for (const DrawElementPtr& e : elements.handles()) {
    if (e.get() == &element || element_kind(*e) != QLatin1String("text")) continue;
    const auto p = element_pair(e->data, "position");
    if (!p || element_number(e->data, "rotation").value_or(0.0) != other_rotation) continue;
    if (std::abs(p->x - pos->x) < 0.1 * k && std::abs(std::abs(p->y - pos->y) - 2.0 * k) < 0.1 * k) out.push_back(e);
  }
  return out;
}

}  // namespace karvel
