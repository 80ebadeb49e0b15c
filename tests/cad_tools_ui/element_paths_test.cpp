// The drawing elements as the canvas drew, picked and highlighted them
// before the element records, against the records: the same pixels and the
// same picks over a fixture of every kind, malformed ones included.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "cad_tools/arc_geometry.h"
#include "cad_tools/element_picker.h"
#include "cad_tools/ui/element_marks.h"
#include "cad_tools/ui/element_render.h"
#include "canvas/paint_helpers.h"
#include "canvas/raster_draw.h"
#include "surface/ring_index.h"

namespace legacy {
using namespace karvel;

QString kind_of(const DrawElement& e) {
  return e.element_type.isEmpty() ? QStringLiteral("line") : e.element_type;
}

struct PickBox {
  enum Kind : unsigned char { measure, geometry, text, stationing_text, never };
  double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
  double chars = 0.0;
  double font_m = 0.0;
  Kind kind = measure;
};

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
    const QString type = kind_of(e);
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
    const QString type = kind_of(e);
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

DrawElementPtr pick(const DrawElementList& elements, const PickView& view, Vec2 click, double k,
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

std::vector<DrawElementPtr> partners(const DrawElementList& elements, const DrawElement& element, double k) {
  std::vector<DrawElementPtr> out;
  if (kind_of(element) != QLatin1String("text")) return out;
  const auto pos = element_pair(element.data, "position");
  const auto rot = element_number(element.data, "rotation");
  if (!pos) return out;
  const double r = rot.value_or(0.0);
  if (r != 0.0 && r != 90.0) return out;
  const double other_rotation = r == 0.0 ? 90.0 : 0.0;
  for (const DrawElementPtr& e : elements.handles()) {
    if (e.get() == &element || kind_of(*e) != QLatin1String("text")) continue;
    const auto p = element_pair(e->data, "position");
    if (!p || element_number(e->data, "rotation").value_or(0.0) != other_rotation) continue;
    if (std::abs(p->x - pos->x) < 0.1 * k && std::abs(std::abs(p->y - pos->y) - 2.0 * k) < 0.1 * k) out.push_back(e);
  }
  return out;
}

struct LegacyScene {
  struct Geometry {
    const DrawElement* element = nullptr;
    QRectF box;                      // world box (x east, y north)
    std::vector<QPolygonF> chains;   // world chains: lines, polylines, rungs, arcs, leader lines
    std::optional<QPointF> circle;   // world centre of a circle
    double radius = 0.0;             // metres
    bool stationing_mark = false;    // drawn in its stored colour, red when picked
    QColor color = QColor(0, 0, 0);  // stored colour of a stationing mark
  };
  struct Text {
    const DrawElement* element = nullptr;
    QPointF position;  // world anchor
    QString text;
    double rotation = 0.0;
    bool stationing = false;
    double font_m = 0.0;  // stationing text height in metres (not times k)
    QColor color = QColor(0, 0, 0);
  };
  struct Leader {
    QPointF text_position;  // world
    QString north;
    QString east;
  };
  std::vector<Geometry> geometry;  // list order
  std::vector<Text> texts;         // list order
  std::vector<Leader> leaders;     // list order
  std::vector<QPolygonF> fills;    // world rings without their repeated last vertex
  std::vector<const DrawElement*> floor_marks, slope_marks, water_marks;
};

QPointF qpoint(Vec2 v) {
  return {v.x, v.y};
}

std::optional<QColor> stored_color(const Json& d) {
  const auto it = d.find("color");
  if (it == d.end()) return QColor(0, 0, 0);
  if (!it->is_array() || it->size() < 3) return std::nullopt;
  int rgb[3];
  for (int i = 0; i < 3; ++i) {
    const Json& c = (*it)[static_cast<std::size_t>(i)];
    if (!c.is_number()) return std::nullopt;
    const double v = c.get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    rgb[i] = static_cast<int>(std::clamp(v, 0.0, 255.0));
  }
  return QColor(rgb[0], rgb[1], rgb[2]);
}

QPolygonF segment(Vec2 a, Vec2 b) {
  QPolygonF out;
  out << qpoint(a) << qpoint(b);
  return out;
}

// The chain of pairs under `key`; none when a vertex is no pair.
std::optional<QPolygonF> chain(const Json& d, const char* key) {
  const auto it = d.find(key);
  if (it == d.end()) return QPolygonF();
  if (!it->is_array()) return std::nullopt;
  QPolygonF out;
  out.reserve(static_cast<int>(std::min<std::size_t>(it->size(), 1u << 30)));
  for (const Json& v : *it) {
    const auto p = element_pair(v);
    if (!p) return std::nullopt;
    out << qpoint(*p);
  }
  return out;
}

void read_polyline(const DrawElement& e, LegacyScene& scene) {
  const Json& d = e.data;
  const auto points = chain(d, "points");
  if (!points) return;
  LegacyScene::Geometry g;
  g.element = &e;
  if (points->size() >= 2) g.chains.push_back(*points);
  const auto hatching = d.find("hatching");
  if (hatching != d.end() && hatching->is_array())
    for (const Json& rung : *hatching)
      if (rung.is_array() && rung.size() == 2)
        if (auto a = element_pair(rung[0]))
          if (auto b = element_pair(rung[1])) g.chains.push_back(segment(*a, *b));
  if (is_filled_polyline(e)) {
    QPolygonF ring = *points;
    ring.removeLast();
    scene.fills.push_back(std::move(ring));
  }
  if (!g.chains.empty()) scene.geometry.push_back(std::move(g));
}

void read_geometry(const DrawElement& e, const QString& type, LegacyScene& scene) {
  const Json& d = e.data;
  LegacyScene::Geometry g;
  g.element = &e;
  if (type == QLatin1String("line")) {
    const auto a = element_pair(d, "p1");
    const auto b = element_pair(d, "p2");
    if (!a || !b) return;
    g.chains.push_back(segment(*a, *b));
  } else if (type == QLatin1String("polyline")) {
    read_polyline(e, scene);
    return;
  } else if (type == QLatin1String("circle")) {
    const auto c = element_pair(d, "center");
    const auto r = element_number(d, "radius");
    if (!c || !r || *r <= 0.0) return;
    g.circle = qpoint(*c);
    g.radius = *r;
  } else if (type == QLatin1String("arc")) {
    const auto geometry = arc_geometry_from_data(d);
    if (!geometry) return;
    QPolygonF line;
    for (const Vec2& v : build_arc_points(*geometry)) line << qpoint(v);
    if (line.size() < 2) return;
    g.chains.push_back(std::move(line));
  } else if (type == QLatin1String("coord_leader")) {
    const auto target = element_pair(d, "point");
    const auto text_pos = element_pair(d, "text_position");
    if (target && text_pos) g.chains.push_back(segment(*target, *text_pos));
    const QString north = element_text(d, "north_text").trimmed();
    const QString east = element_text(d, "east_text").trimmed();
    if (text_pos && !north.isEmpty() && !east.isEmpty()) scene.leaders.push_back({qpoint(*text_pos), north, east});
    if (g.chains.empty()) return;
  } else if (type == QLatin1String("stationing_mark")) {
    const auto a = element_pair(d, "start");
    const auto b = element_pair(d, "end");
    const auto color = stored_color(d);
    if (!a || !b || !color) return;
    g.chains.push_back(segment(*a, *b));
    g.stationing_mark = true;
    g.color = *color;
  } else {
    return;  // a type this program does not draw: kept, never drawn
  }
  scene.geometry.push_back(std::move(g));
}

void read_text(const DrawElement& e, bool stationing, LegacyScene& scene) {
  const Json& d = e.data;
  const auto pos = element_pair(d, "position");
  const QString text = element_text(d, "text");
  if (!pos || text.isEmpty()) return;
  LegacyScene::Text t;
  t.element = &e;
  t.position = qpoint(*pos);
  t.text = text;
  t.rotation = element_number(d, "rotation").value_or(0.0);
  t.stationing = stationing;
  if (stationing) {
    const auto color = stored_color(d);
    if (!color) return;
    t.color = *color;
    t.font_m = element_number(d, "font_size").value_or(kStationingFontM);
  }
  scene.texts.push_back(std::move(t));
}

QRectF box_of(const LegacyScene::Geometry& g) {
  QRectF box;
  for (const QPolygonF& c : g.chains) box = box.isNull() ? c.boundingRect() : box.united(c.boundingRect());
  if (g.circle) {
    const QRectF disc(g.circle->x() - g.radius, g.circle->y() - g.radius, 2 * g.radius, 2 * g.radius);
    box = box.isNull() ? disc : box.united(disc);
  }
  return box;
}

// A world box against the view: the box's screen corners, widened by a pixel.
bool in_view(const QRectF& box, const SceneState& state, const QRectF& view) {
  const QPointF a = state.to_screen_coords(box.left(), box.top());
  const QPointF b = state.to_screen_coords(box.right(), box.bottom());
  const QRectF screen = QRectF(a, b).normalized().adjusted(-2, -2, 2, 2);
  return screen.intersects(view);
}

// The image under a painter that draws straight into its pixels (a layer
// raster), or none.
QImage* pixel_target(QPainter& painter) {
  auto* image = dynamic_cast<QImage*>(painter.device());
  if (!image || image->format() != QImage::Format_ARGB32_Premultiplied) return nullptr;
  if (!painter.transform().isIdentity() || painter.hasClipping()) return nullptr;
  return image;
}

QRgb premultiplied(const QColor& c) {
  return qPremultiply(c.rgba());
}

LegacyScene build_scene(const DrawElementList& elements) {
  LegacyScene scene;
  for (const DrawElement& e : elements) {
    if (!e.draw) continue;
    const QString type = kind_of(e);
    if (type == QLatin1String("text") || type == QLatin1String("stationing_text")) {
      read_text(e, type == QLatin1String("stationing_text"), scene);
    } else if (type == QLatin1String("floor_height_mark")) {
      scene.floor_marks.push_back(&e);
    } else if (type == QLatin1String("slope_height_mark")) {
      scene.slope_marks.push_back(&e);
    } else if (type == QLatin1String("water_edge_mark")) {
      scene.water_marks.push_back(&e);
    } else {
      read_geometry(e, type, scene);
    }
  }
  for (LegacyScene::Geometry& g : scene.geometry) g.box = box_of(g);
  return scene;
}

void render_scene(QPainter& painter, const SceneState& state, const LegacyScene& scene, const ElementPaint& paint,
                  const QRectF& view) {
  const double k = paint.survey_scale / 1000.0;
  const double ppm = std::max(state.scale, 1e-6);
  const QColor theme = element_theme_color(paint.dark);
  auto picked = [&paint](const DrawElement* e) { return paint.selected && paint.selected->count(e) > 0; };
  auto pen = [](const QColor& c, double width) {
    QPen p(c, width);
    p.setCosmetic(true);
    return p;
  };

  // Geometry: mapped to the screen here, in doubles, rather than through a
  // painter transform, so far coordinates keep their precision.
  painter.setBrush(Qt::NoBrush);
  const QPen theme_pen = pen(theme, 1);
  painter.setPen(theme_pen);
  // Into a layer raster the chains go straight into the pixels: a few blends
  // per pixel instead of a painter call per element.
  QImage* image = pixel_target(painter);
  std::optional<RasterCanvas> raster;
  if (image) raster.emplace(*image);
  const bool aa = painter.testRenderHint(QPainter::Antialiasing);
  QPolygonF screen;
  for (const LegacyScene::Geometry& g : scene.geometry) {
    if (!in_view(g.box, state, view)) continue;
    QColor color = theme;
    double width = 1.0;
    if (g.stationing_mark) {
      color = picked(g.element) ? QColor(255, 0, 0) : element_stored_color(g.color, paint.dark);
      width = picked(g.element) ? 2.0 : 1.0;
      painter.setPen(pen(color, width));
    }
    for (const QPolygonF& c : g.chains) {
      screen.clear();
      for (const QPointF& v : c) screen << state.to_screen_coords(v.x(), v.y());
      if (raster) {
        const QRgb rgb = premultiplied(color);
        for (int i = 1; i < screen.size(); ++i)
          raster->line(screen[i - 1].x(), screen[i - 1].y(), screen[i].x(), screen[i].y(), rgb, aa, width);
      } else {
        painter.drawPolyline(screen);
      }
    }
    if (g.circle)
      painter.drawEllipse(state.to_screen_coords(g.circle->x(), g.circle->y()), g.radius * state.scale,
                          g.radius * state.scale);
    if (g.stationing_mark) painter.setPen(theme_pen);
  }

  // Texts over every geometry. Upright plain texts are stamped from glyphs
  // drawn once; turned ones go through the painter.
  const QFont text_font = mark_font(kElementTextHeightM * k * ppm, false);
  const double text_px = QFontInfo(text_font).pixelSize();
  painter.setFont(text_font);
  std::optional<GlyphStamper> stamper;
  if (raster) stamper.emplace(text_font, theme, raster->ratio());
  for (const LegacyScene::Text& t : scene.texts) {
    const QPointF at = state.to_screen_coords(t.position.x(), t.position.y());
    if (stamper && !t.stationing && t.rotation == 0.0 && GlyphStamper::can_stamp(t.text)) {
      const double reach = (t.text.size() + 1) * text_px;
      if (view.adjusted(-reach, -reach, reach, reach).contains(at)) stamper->draw(*raster, at.x(), at.y(), t.text);
      continue;
    }
    double px = text_px;
    if (t.stationing) {
      const QFont font = mark_font(t.font_m * ppm, false);
      px = font.pixelSize();
      painter.setFont(font);
      painter.setPen(picked(t.element) ? pen(QColor(255, 0, 0), 2) : pen(element_stored_color(t.color, paint.dark), 1));
    } else {
      painter.setPen(theme_pen);
    }
    // A text reaches at most about its length in em from its anchor, whichever way it turns.
    const double reach = (t.text.size() + 1) * px;
    if (view.adjusted(-reach, -reach, reach, reach).contains(at)) {
      const TextImages::Image* image = paint.text_images && t.rotation != 0.0 && !picked(t.element)
                                           ? paint.text_images->get(t.text, painter.font(), painter.pen().color())
                                           : nullptr;
      painter.save();
      painter.translate(at);
      painter.rotate(t.rotation);
      if (image) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(-image->origin, image->image);
      } else {
        painter.drawText(QPointF(0.0, 0.0), t.text);
      }
      painter.restore();
    }
    if (t.stationing) painter.setFont(text_font);
  }

  // Leader texts: the underline and the two coordinates.
  if (!scene.leaders.empty()) {
    painter.setFont(text_font);
    painter.setPen(theme_pen);
    const QFontMetricsF fm(text_font);
    const double g = kLeaderGapM * k * ppm;
    for (const LegacyScene::Leader& l : scene.leaders) {
      const QPointF s = state.to_screen_coords(l.text_position.x(), l.text_position.y());
      const double length = std::max(fm.horizontalAdvance(l.north), fm.horizontalAdvance(l.east)) + g;
      if (!view.adjusted(-length - 64, -64, 64, 64).contains(s)) continue;
      painter.drawLine(s, s + QPointF(length, 0.0));
      painter.drawText(s + QPointF(g, -(g + fm.descent())), l.north);
      painter.drawText(s + QPointF(g, g + fm.ascent()), l.east);
    }
  }
}

void render_fills(QPainter& painter, const PointTransform& transform, const LegacyScene& scene, const QColor& fill,
                  const QRectF& view) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  QPolygonF screen;
  for (const QPolygonF& ring : scene.fills) {
    screen.clear();
    for (const QPointF& v : ring) screen << transform.to_screen(v.x(), v.y());
    if (!screen.boundingRect().intersects(view)) continue;
    painter.drawPolygon(screen);
  }
}

constexpr double kMarkTriangleSideM = 1.2;
constexpr double kMarkCircleRadiusM = 0.4;
constexpr double kMarkTextGapM = 0.5;
constexpr double kMarkFontM = 2.0;

void draw_marks(const PaintContext& ctx, const LegacyScene& scene, const DrawElementSet& selected, const QColor& fill,
                const WaterEdgeLayoutFn& water_layout) {
  QPainter& painter = ctx.painter;
  const double k = ctx.survey_scale / 1000.0;
  const double ppm = std::max(ctx.state.scale, 0.000001);
  auto is_selected = [&selected](const DrawElement* e) { return selected.count(e) > 0; };
  auto theme_color = [&ctx] { return ctx.dark ? QColor(255, 255, 255) : QColor(0, 0, 0); };

  // Floor-height (triangle) and slope-height (disc) marks share their rules.
  auto draw_height_mark = [&](const DrawElement* e, bool triangle) {
    const Json& d = e->data;
    const std::optional<Vec2> pos = json_position(d, "position");
    const QString text = json_text(d, "text").trimmed();
    if (!pos || text.isEmpty()) return;
    const bool picked = is_selected(e);
    const QColor c = picked ? QColor(255, 0, 0) : theme_color();
    const QPointF anchor = ctx.state.to_screen_coords(pos->x, pos->y);
    painter.translate(anchor);
    painter.rotate(json_number(d, "rotation", 0.0));
    painter.setPen(QPen(c, picked ? 2 : 1));
    painter.setBrush(c);
    double default_x = 0.0;
    if (triangle) {
      const double side = kMarkTriangleSideM * k;
      const double h = side * std::sqrt(3.0) / 2.0;
      QPolygonF tri;
      tri << QPointF(0.0, h / 3.0 * ppm) << QPointF(-side / 2.0 * ppm, -2.0 * h / 3.0 * ppm)
          << QPointF(side / 2.0 * ppm, -2.0 * h / 3.0 * ppm);
      painter.drawPolygon(tri);
      default_x = side / 2.0 + kMarkTextGapM * k;
    } else {
      const double r = kMarkCircleRadiusM * k * ppm;
      painter.drawEllipse(QPointF(0.0, 0.0), r, r);
      default_x = kMarkCircleRadiusM * k + kMarkTextGapM * k;
    }
    const Vec2 local = json_position(d, "text_local_position").value_or(Vec2{default_x, 0.0});
    painter.setFont(mark_font(kMarkFontM * k * ppm, false));
    painter.setPen(QPen(c, 1));
    painter.drawText(QPointF(local.x * ppm, -local.y * ppm), text);
  };

  for (auto [marks, triangle] : {std::pair{&scene.floor_marks, true}, std::pair{&scene.slope_marks, false}}) {
    for (const DrawElement* e : *marks) {
      painter.save();
      try {
        draw_height_mark(e, triangle);
      } catch (...) {
        // A failing mark is skipped; the others still draw.
      }
      painter.restore();
    }
  }

  if (!water_layout) return;
  for (const DrawElement* e : scene.water_marks) {
    painter.save();
    try {
      const std::optional<WaterEdgeGeometry> layout = water_layout(e->data);
      if (layout) {
        const bool picked = is_selected(e);
        const QColor line_color = picked ? QColor(255, 0, 0) : theme_color();
        painter.setPen(QPen(picked ? QColor(255, 0, 0) : QColor(0, 128, 0), 1));
        painter.setBrush(picked ? QColor(255, 200, 200) : fill);
        const double r = layout->circle_radius * ctx.state.scale;
        painter.drawEllipse(ctx.state.to_screen_coords(layout->center.x, layout->center.y), r, r);
        painter.setPen(QPen(line_color, 1));
        painter.drawLine(ctx.state.to_screen_coords(layout->line_start.x, layout->line_start.y),
                         ctx.state.to_screen_coords(layout->line_end.x, layout->line_end.y));
        painter.setFont(mark_font(layout->text_height * ppm, true));
        const QString top = json_text(e->data, "top_text").trimmed();
        const QString bottom = json_text(e->data, "bottom_text").trimmed();
        if (!top.isEmpty())
          painter.drawText(ctx.state.to_screen_coords(layout->top_text_pos.x, layout->top_text_pos.y), top);
        if (!bottom.isEmpty())
          painter.drawText(ctx.state.to_screen_coords(layout->bottom_text_pos.x, layout->bottom_text_pos.y), bottom);
      }
    } catch (...) {
      // A failing mark is skipped.
    }
    painter.restore();
  }
}

void highlight(QPainter& painter, const SceneState& state, const DrawElement* element, double survey_scale,
               const WaterEdgeLayoutFn& water) {
  const QColor kRed(255, 0, 0);
  QPen red(kRed, 2);
  red.setCosmetic(true);
  painter.setPen(red);
  painter.setBrush(Qt::NoBrush);
  const double k = survey_scale / 1000.0;
  const double ppm = std::max(state.scale, 1e-6);
  const QFont label_font = mark_font(kElementTextHeightM * k * ppm, false);
  auto at = [&state](const Vec2& v) { return state.to_screen_coords(v.x, v.y); };
  {
    painter.save();
    try {
      const Json& d = element->data;
      const QString type = element->element_type.isEmpty() ? QStringLiteral("line") : element->element_type;
      auto draw_turned_text = [&](const Vec2& pos, const QString& text, const QFont& font) {
        painter.save();
        painter.translate(at(pos));
        painter.rotate(json_number(d, "rotation", 0.0));
        painter.setFont(font);
        painter.setPen(QPen(kRed, 2));
        painter.drawText(QPointF(0, 0), text);
        painter.restore();
      };
      if (type == QLatin1String("line")) {
        const Vec2 a = json_position(d, "p1").value_or(Vec2{});
        const Vec2 b = json_position(d, "p2").value_or(Vec2{});
        painter.drawLine(at(a), at(b));
      } else if (type == QLatin1String("polyline")) {
        if (d.contains("points") && d["points"].is_array() && d["points"].size() >= 2) {
          QPolygonF line;
          for (const Json& v : d["points"])
            if (auto pair = element_pair(v)) line << at(*pair);
          if (line.size() >= 2) painter.drawPolyline(line);
        }
        if (d.contains("hatching") && d["hatching"].is_array())
          for (const Json& seg : d["hatching"])
            if (seg.is_array() && seg.size() == 2)
              if (auto a = element_pair(seg[0]))
                if (auto b = element_pair(seg[1])) painter.drawLine(at(*a), at(*b));
      } else if (type == QLatin1String("circle")) {
        const double r = json_number(d, "radius", 0.0);
        const auto c = d.contains("center") ? element_pair(d["center"]) : std::nullopt;
        if (r > 0 && c) painter.drawEllipse(at(*c), r * state.scale, r * state.scale);
      } else if (type == QLatin1String("arc")) {
        if (true)
          if (auto g = arc_geometry_from_data(d)) {
            const std::vector<Vec2> chain = build_arc_points(*g);
            if (chain.size() >= 2) {
              QPolygonF line;
              for (const Vec2& v : chain) line << at(v);
              painter.drawPolyline(line);
            }
          }
      } else if (type == QLatin1String("text") || type == QLatin1String("stationing_text")) {
        const auto pos = d.contains("position") ? element_pair(d["position"]) : std::nullopt;
        const QString text = json_text(d, "text");
        if (pos && !text.isEmpty()) {
          const QFont font = type == QLatin1String("text")
                                 ? label_font
                                 : mark_font(json_number(d, "font_size", kStationingFontM) * ppm, false);
          draw_turned_text(*pos, text, font);
        }
      } else if (type == QLatin1String("coord_leader")) {
        const auto target = d.contains("point") ? element_pair(d["point"]) : std::nullopt;
        const auto text_pos = d.contains("text_position") ? element_pair(d["text_position"]) : std::nullopt;
        if (target && text_pos) {
          painter.drawLine(at(*target), at(*text_pos));
          const QString north = json_text(d, "north_text");
          const QString east = json_text(d, "east_text");
          if (!north.isEmpty() && !east.isEmpty()) {
            const QFontMetricsF fm(label_font);
            const double gap = kLeaderGapM * k * ppm;
            const double length = std::max(fm.horizontalAdvance(north), fm.horizontalAdvance(east)) + gap;
            const QPointF origin = at(*text_pos);
            painter.drawLine(origin, origin + QPointF(length, 0));
            painter.setFont(label_font);
            painter.drawText(origin + QPointF(gap, -(gap + fm.descent())), north);
            painter.drawText(origin + QPointF(gap, gap + fm.ascent()), east);
          }
        }
      } else if (type == QLatin1String("stationing_mark")) {
        const auto a = d.contains("start") ? element_pair(d["start"]) : std::nullopt;
        const auto b = d.contains("end") ? element_pair(d["end"]) : std::nullopt;
        if (a && b) painter.drawLine(at(*a), at(*b));
      } else if (type == QLatin1String("floor_height_mark") || type == QLatin1String("slope_height_mark")) {
        const auto pos = d.contains("position") ? element_pair(d["position"]) : std::nullopt;
        const QString text = json_text(d, "text");
        const bool floor = type == QLatin1String("floor_height_mark");
        const bool has_shape =
            !floor || (d.contains("triangle_local_vertices") && d["triangle_local_vertices"].is_array() &&
                       !d["triangle_local_vertices"].empty());
        if (pos && !text.isEmpty() && has_shape) {
          painter.translate(at(*pos));
          painter.rotate(json_number(d, "rotation", 0.0));
          painter.setBrush(kRed);
          if (floor) {
            QPolygonF tri;
            for (const Json& v : d["triangle_local_vertices"])
              if (auto pair = json_pair(v)) tri << QPointF(pair->x * ppm, -pair->y * ppm);
            if (tri.size() >= 3) painter.drawPolygon(tri);
          } else {
            const double r = json_number(d, "circle_radius", 0.4) * ppm;
            painter.drawEllipse(QPointF(0, 0), r, r);
          }
          if (auto local = json_position(d, "text_local_position")) {
            painter.setFont(label_font);
            painter.drawText(QPointF(local->x * ppm, -local->y * ppm), text);
          }
        }
      } else if (type == QLatin1String("water_edge_mark")) {
        if (auto layout = water(d)) {
          const double r = layout->circle_radius * state.scale;
          painter.drawEllipse(at(layout->center), r, r);
          painter.drawLine(at(layout->line_start), at(layout->line_end));
          painter.setFont(mark_font(layout->text_height * ppm, true));
          const QString top = json_text(d, "top_text").trimmed();
          const QString bottom = json_text(d, "bottom_text").trimmed();
          if (!top.isEmpty()) painter.drawText(at(layout->top_text_pos), top);
          if (!bottom.isEmpty()) painter.drawText(at(layout->bottom_text_pos), bottom);
        }
      }
    } catch (...) {
    }
    painter.restore();
  }
}

}  // namespace legacy

using namespace karvel;

namespace {

struct Entry {
  const char* what;
  const char* type;
  const char* data;  // JSON text; empty for `element`
  bool draw = true;
};

// Every kind, then malformed ones: keys missing, texts where numbers go,
// NaN, unknown and missing types, the not-drawn flag.
const Entry kEntries[] = {
    {"line", "line", R"({"p1": [5, 5], "p2": [40, 20]})"},
    {"no type is a line", "", R"({"p1": [10, 30], "p2": [30, 60]})"},
    {"line of map pairs", "line", R"({"p1": {"east": 12, "north": 92}, "p2": {"east": 40, "north": 99}})"},
    {"regular polyline", "polyline", R"({"points": [[50,5],[60,15],[70,5],[80,15]], "is_regular_polyline": true})"},
    {"rectangle", "polyline", R"({"points": [[90,5],[110,5],[110,20],[90,20],[90,5]]})"},
    {"polygon", "polyline", R"({"points": [[5,70],[20,70],[12,85],[5,70]], "is_polygon": true})"},
    {"stairs", "polyline", R"({"points": [[30,70],[50,70],[50,80],[30,80],[30,70]],
                              "hatching": [[[30,70],[30,80]], [[35,70],[35,80]], [[40,70],[40,80]], [[45,70],"x"]]})"},
    {"closed regular polyline", "polyline",
     R"({"points": [[85,30],[95,30],[95,40],[85,40],[85,30]], "is_regular_polyline": true})"},
    {"circle", "circle", R"({"center": [120, 40], "radius": 8})"},
    {"arc through three points", "arc",
     R"({"points": [[60,40],[70,50],[80,40]], "center": [0,0], "radius": 1, "start_angle": 0, "end_angle": 1})"},
    {"arc of stored values", "arc", R"({"center": [100, 60], "radius": 6, "start_angle": 30, "end_angle": 200})"},
    {"arc turning back", "arc", R"({"center": [75, 90], "radius": 5, "start_angle": 90, "end_angle": -45})"},
    {"text", "text", R"({"position": [20, 45], "text": "Текст", "rotation": 0})"},
    {"turned text", "text", R"({"position": [60, 60], "text": "Turned 𝄞", "rotation": 30.0})"},
    {"cross north", "text", R"({"position": [101, 81], "text": "80.00", "rotation": 0.0})"},
    {"cross east", "text", R"({"position": [101, 79], "text": "100.00", "rotation": 90.0})"},
    {"leader", "coord_leader",
     R"({"point": [5, 50], "text_position": [15, 55], "north_text": "X= 50.00", "east_text": "Y= 5.00"})"},
    {"red tick", "stationing_mark", R"({"start": [40, 30], "end": [40, 34], "color": [200, 0, 0]})"},
    {"tick without colour", "stationing_mark", R"({"start": [44, 30], "end": [44, 34]})"},
    {"stationing text", "stationing_text",
     R"({"position": [42, 36], "text": "ПК 1", "rotation": 90, "color": [0, 0, 200], "font_size": 2.5})"},
    {"floor mark", "floor_height_mark",
     R"({"position": [130, 10], "triangle_local_vertices": [[0, -0.35], [-0.6, 0.69], [0.6, 0.69]], "text": "12.50",
         "text_local_position": [1.1, 0], "rotation": 15})"},
    {"slope mark", "slope_height_mark",
     R"({"position": [130, 25], "circle_radius": 0.4, "text": "1.20", "text_local_position": [0.9, 0], "rotation": -20})"},
    {"water edge", "water_edge_mark", R"({"position": [125, 60], "top_text": "101.2", "bottom_text": "100.9"})"},
    {"floor mark without triangle", "floor_height_mark", R"({"position": [140, 90], "text": "7.0"})"},
    // malformed
    {"line end a text", "line", R"({"p1": ["0", 0], "p2": [10, 0]})"},
    {"line end NaN", "line", R"({"p1": [NaN, 0], "p2": [10, 0]})"},
    {"line without ends", "line", R"({})"},
    {"polyline vertex a number", "polyline", R"({"points": [[0,0], 5, [10,10]]})"},
    {"polyline points a text", "polyline", R"({"points": "many"})"},
    {"polyline of one vertex with rungs", "polyline", R"({"points": [[60,70]], "hatching": [[[60,70],[60,80]]]})"},
    {"rungs without points", "polyline", R"({"hatching": [[[65,70],[65,80]], [[68,70],[68,80]]]})"},
    {"polyline data a list", "polyline", R"([1, 2, 3])"},
    {"circle radius a text", "circle", R"({"center": [20, 20], "radius": "5"})"},
    {"circle without centre", "circle", R"({"radius": 5})"},
    {"circle of radius 0", "circle", R"({"center": [20, 20], "radius": 0})"},
    {"circle radius NaN", "circle", R"({"center": [20, 20], "radius": NaN})"},
    {"arc angle a text", "arc", R"({"center": [0, 0], "radius": 1, "start_angle": "0", "end_angle": 90})"},
    {"arc of collinear points", "arc", R"({"points": [[0,0],[1,1],[2,2]]})"},
    {"text position too short", "text", R"({"position": [0], "text": "a"})"},
    {"text a number", "text", R"({"position": [25, 25], "text": 5})"},
    {"empty text", "text", R"({"position": [25, 25], "text": ""})"},
    {"text rotation NaN", "text", R"({"position": [70, 25], "text": "nan turn", "rotation": NaN})"},
    {"text rotation a text", "text", R"({"position": [70, 28], "text": "text turn", "rotation": "30"})"},
    {"text position infinite", "text", R"({"position": [Infinity, 25], "text": "far"})"},
    {"tick colour a text", "stationing_mark", R"({"start": [48, 30], "end": [48, 34], "color": "red"})"},
    {"stationing text colour broken", "stationing_text",
     R"({"position": [50, 36], "text": "ПК 2", "color": [0, "x", 0]})"},
    {"stationing text size NaN", "stationing_text", R"({"position": [52, 40], "text": "ПК 3", "font_size": NaN})"},
    {"leader point a text", "coord_leader",
     R"({"point": {"east": "1", "north": 2}, "text_position": [20, 100], "north_text": "X= 1", "east_text": "Y= 2"})"},
    {"leader without point", "coord_leader", R"({"text_position": [40, 100], "north_text": " X ", "east_text": "Y"})"},
    {"leader without text position", "coord_leader", R"({"point": [0, 0], "north_text": "X", "east_text": "Y"})"},
    {"floor mark position NaN", "floor_height_mark", R"({"position": [NaN, 10], "text": "1.0"})"},
    {"floor mark blank text", "floor_height_mark",
     R"({"position": [140, 40], "text": "  ", "triangle_local_vertices": [[0, 0], [1, 0], [0, 1]]})"},
    {"floor mark rotation a text", "floor_height_mark",
     R"({"position": [140, 50], "text": "2.0", "rotation": "x", "triangle_local_vertices": [[0, 0], [1, 0], [0, 1]],
         "text_local_position": [1, 0]})"},
    {"slope mark radius and rotation NaN", "slope_height_mark",
     R"({"position": [140, 70], "text": "3.0", "circle_radius": NaN, "rotation": NaN, "text_local_position": [1, 0]})"},
    {"slope mark local position NaN", "slope_height_mark",
     R"({"position": [115, 100], "text": "4.0", "text_local_position": [NaN, 0]})"},
    {"slope mark without position", "slope_height_mark", R"({"text": "5.0"})"},
    {"water edge without position", "water_edge_mark", R"({"top_text": "1"})"},
    {"water edge position a text", "water_edge_mark", R"({"position": "here", "top_text": "1"})"},
    {"unknown type", "hatch_area", R"({"p1": [0, 0], "p2": [100, 100]})"},
    {"hidden line", "line", R"({"p1": [0, 100], "p2": [100, 0]})", false},
    {"hidden cross partner", "text", R"({"position": [101, 83], "text": "hidden", "rotation": 90.0})", false},
};

constexpr int kWidth = 640;
constexpr int kHeight = 480;

SceneState scene_state(double scale) {
  SceneState s;
  s.valid = true;
  s.scale = scale;
  s.width = kWidth;
  s.height = kHeight;
  return s;
}

PickView pick_view(const SceneState& s) {
  return PickView{s.scale, s.min_east, s.min_north, s.padding + s.offset_x, s.height - s.padding - s.offset_y};
}

void fill(DrawElementList& list) {
  for (const Entry& e : kEntries) {
    DrawElement element(QString::fromUtf8(e.type), parse_json_text(e.data));
    element.draw = e.draw;
    list.push_back(std::move(element));
  }
}

struct View {
  double scale;
  bool dark;
  double survey_scale;
};
const View kViews[] = {{4.0, false, 1000.0}, {4.0, true, 1000.0}, {9.0, false, 500.0}, {2.5, true, 2000.0}};

WaterEdgeLayoutFn water_layout(double survey_scale) {
  return [survey_scale](const Json& d) { return water_edge_layout_from_data(d, survey_scale, FontRatios{}); };
}

QImage blank() {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// The whole element layer: fills, then geometry and texts, then the marks.
// `clipped` sends the geometry through the painter instead of straight into
// the pixels.
template <typename Fills, typename Scene, typename Marks>
QImage paint_layer(const View& v, bool clipped, Fills&& fills, Scene&& scene, Marks&& marks) {
  QImage image = blank();
  const SceneState state = scene_state(v.scale);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  if (clipped) p.setClipRect(QRect(0, 0, kWidth, kHeight));
  const PointTransform t{PointBounds{0, 200, 0, 200}, v.scale, 0, 0, kHeight};
  fills(p, t);
  scene(p, state);
  marks(PaintContext{p, state, v.dark, false, v.survey_scale, std::nullopt});
  return image;
}

}  // namespace

TEST(ElementPaths, RecordsDrawPickAndHighlightAsBefore) {
  DrawElementList list;
  fill(list);
  const ElementScene scene = build_element_scene(list);
  const legacy::LegacyScene old_scene = legacy::build_scene(list);
  const std::vector<legacy::PickBox> boxes = legacy::build_pick_boxes(list);
  // Picked for deletion: the stationing items and a mark draw red in the layer.
  DrawElementSet selected;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (i % 3 == 0) selected.insert(&list[i]);
  const QColor fill_color(254, 254, 200);

  for (const View& v : kViews) {
    SCOPED_TRACE(v.scale);
    const double k = v.survey_scale / 1000.0;
    const ElementPaint paint{v.dark, v.survey_scale, &selected, nullptr};
    const QRectF rect(0, 0, kWidth, kHeight);
    for (bool clipped : {false, true}) {
      SCOPED_TRACE(clipped ? "through the painter" : "into the pixels");
      const QImage before = paint_layer(
          v, clipped,
          [&](QPainter& p, const PointTransform& t) { legacy::render_fills(p, t, old_scene, fill_color, rect); },
          [&](QPainter& p, const SceneState& s) { legacy::render_scene(p, s, old_scene, paint, rect); },
          [&](const PaintContext& ctx) {
            legacy::draw_marks(ctx, old_scene, selected, fill_color, water_layout(v.survey_scale));
          });
      const QImage after = paint_layer(
          v, clipped,
          [&](QPainter& p, const PointTransform& t) { render_element_fills(p, t, scene, fill_color, rect); },
          [&](QPainter& p, const SceneState& s) { render_element_scene(p, s, scene, paint, rect); },
          [&](const PaintContext& ctx) {
            draw_element_marks(ctx, scene, selected, fill_color, water_layout(v.survey_scale));
          });
      EXPECT_TRUE(before == after);
      EXPECT_NE(after, blank());
    }

    // Picks over a grid of clicks, with and without the water-edge face.
    const PickView view = pick_view(scene_state(v.scale));
    const ElementRecordList records = read_element_list(list);
    // What a click can select: the picked elements and their cross partners.
    std::unordered_set<const DrawElement*> selectable;
    for (const std::optional<FontRatios>& water :
         {std::optional<FontRatios>(), std::optional<FontRatios>(FontRatios{})})
      for (int y = 0; y < kHeight; y += 3)
        for (int x = 0; x < kWidth; x += 3) {
          const Vec2 click{double(x), double(y)};
          const DrawElementPtr want = legacy::pick(list, view, click, k, &boxes, water);
          ASSERT_EQ(legacy::pick(list, view, click, k, nullptr, water), want);
          ASSERT_EQ(pick_draw_element(records, view, click, k, water), want) << x << ", " << y;
          if (!want) continue;
          selectable.insert(want.get());
          for (const DrawElementPtr& e : legacy::partners(list, *want, k)) selectable.insert(e.get());
        }

    // At the widest view most of the fixture lies under some click.
    if (&v == &kViews[0]) EXPECT_GE(selectable.size(), 25u);
    std::size_t highlighted = 0;

    // The delete highlight of each element a click can select, on its own.
    // (The old highlight drew a line without its ends to the origin; such a
    // line is never picked.)
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!selectable.count(&list[i])) continue;
      SCOPED_TRACE(kEntries[i].what);
      const SceneState state = scene_state(v.scale);
      QImage before = blank(), after = blank();
      {
        QPainter p(&before);
        legacy::highlight(p, state, &list[i], v.survey_scale, water_layout(v.survey_scale));
      }
      {
        QPainter p(&after);
        QPen red(QColor(255, 0, 0), 2);
        red.setCosmetic(true);
        p.setPen(red);
        p.setBrush(Qt::NoBrush);
        render_element_highlight(p, state, records.records[i], v.survey_scale, water_layout(v.survey_scale));
      }
      EXPECT_TRUE(before == after);
      if (after != blank()) ++highlighted;
    }

    if (&v == &kViews[0]) EXPECT_GE(highlighted, 25u);

    for (std::size_t i = 0; i < list.size(); ++i) {
      SCOPED_TRACE(kEntries[i].what);
      std::vector<DrawElement*> want, got;
      for (const DrawElementPtr& e : legacy::partners(list, list[i], k)) want.push_back(e.get());
      for (const DrawElementPtr& e : coord_cross_partners(records, list[i], k)) got.push_back(e.get());
      EXPECT_EQ(got, want);
    }
  }
}

namespace {

// FNV-1a over bytes, for images and pick sequences.
struct Fnv {
  std::uint64_t h = 1469598103934665603ull;
  void add(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  void add(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
      add(image.constScanLine(y), static_cast<std::size_t>(image.bytesPerLine()));
  }
};

QString hex(std::uint64_t h) {
  return QStringLiteral("%1").arg(h, 16, 16, QLatin1Char('0'));
}

}  // namespace

// The element layer, picks and delete highlights of the fixture as the
// records give them, pinned: a change to any reader, measure or paint of a
// kind shows here. The pick map of the widest view is spelled out (a letter
// per fixture element, '.' for none, a click every 48 px).
TEST(ElementPaths, PinnedRendersPicksAndHighlights) {
  DrawElementList list;
  fill(list);
  const std::shared_ptr<const ElementRecordList> records =
      std::make_shared<const ElementRecordList>(read_element_list(list));
  const ElementScene scene = build_element_scene(records);
  DrawElementSet selected;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (i % 3 == 0) selected.insert(&list[i]);
  const QColor fill_color(254, 254, 200);
  const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

  QStringList sums;
  QString map;
  for (const View& v : kViews) {
    const double k = v.survey_scale / 1000.0;
    const ElementPaint paint{v.dark, v.survey_scale, &selected, nullptr};
    const QRectF rect(0, 0, kWidth, kHeight);
    Fnv layer;
    for (bool clipped : {false, true})
      layer.add(paint_layer(
          v, clipped,
          [&](QPainter& p, const PointTransform& t) { render_element_fills(p, t, scene, fill_color, rect); },
          [&](QPainter& p, const SceneState& s) { render_element_scene(p, s, scene, paint, rect); },
          [&](const PaintContext& ctx) {
            draw_element_marks(ctx, scene, selected, fill_color, water_layout(v.survey_scale));
          }));
    const PickView view = pick_view(scene_state(v.scale));
    Fnv picks;
    for (int y = 0; y < kHeight; y += 3)
      for (int x = 0; x < kWidth; x += 3) {
        const DrawElementPtr e = pick_draw_element(*records, view, {double(x), double(y)}, k, FontRatios{});
        std::int64_t index = -1;
        for (std::size_t i = 0; i < list.size(); ++i)
          if (list.shared(i) == e) index = static_cast<std::int64_t>(i);
        picks.add(&index, sizeof index);
        if (&v == &kViews[0] && x % 48 == 0 && y % 48 == 0) {
          map += index < 0 ? QLatin1Char('.') : QLatin1Char(letters[index]);
          if (x + 48 >= kWidth) map += QLatin1Char('\n');
        }
      }
    Fnv highlights;
    for (const ElementRecord& r : records->records) {
      QImage image = blank();
      {
        QPainter p(&image);
        QPen red(QColor(255, 0, 0), 2);
        red.setCosmetic(true);
        p.setPen(red);
        render_element_highlight(p, scene_state(v.scale), r, v.survey_scale, water_layout(v.survey_scale));
      }
      highlights.add(image);
    }
    sums << hex(layer.h) + QLatin1Char(' ') + hex(picks.h) + QLatin1Char(' ') + hex(highlights.h);
  }
  // clang-format off
  const QString want_map = QStringLiteral(
      "..........22..\n"
      "..CCC..LL.22XX\n"
      "..FGGG..LOO.XX\n"
      ".FFFGG...K.W11\n"
      ".QQQB.N..KKWW0\n"
      ".QQBQ.JJJ.III0\n"
      "..B.RsJ.HHIIIz\n"
      "..B.As.pHEEVVV\n"
      "..AAADDDDEEUUU\n"
      ".....D.D.EEUU.\n");
  // clang-format on
  // Per view: the layer image, the picks at every third pixel, the highlights.
  const QStringList want_sums = {
      QStringLiteral("a7420d01f0235667 e8db9a8683a5182b 7fb70663ee7ea013"),
      QStringLiteral("a9362a46c5a27856 e8db9a8683a5182b 7fb70663ee7ea013"),
      QStringLiteral("0e3502174f6a729f 4a2c29c88b2b297c 4fac6da14579364f"),
      QStringLiteral("ec65cbed349bb4b8 befc179021813eef 994086ae3c237be1"),
  };
  EXPECT_EQ(map.toStdString(), want_map.toStdString());
  EXPECT_EQ(sums.join(QLatin1Char('\n')).toStdString(), want_sums.join(QLatin1Char('\n')).toStdString());
}
