#include "cad_tools/ui/element_render.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "canvas/paint_helpers.h"
#include "canvas/raster_draw.h"
#include "geometry/arc_geometry.h"

namespace karvel {

namespace {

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

void read_polyline(const DrawElement& e, ElementScene& scene) {
  const Json& d = e.data;
  const auto points = chain(d, "points");
  if (!points) return;
  ElementScene::Geometry g;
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

void read_geometry(const DrawElement& e, const QString& type, ElementScene& scene) {
  const Json& d = e.data;
  ElementScene::Geometry g;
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

void read_text(const DrawElement& e, bool stationing, ElementScene& scene) {
  const Json& d = e.data;
  const auto pos = element_pair(d, "position");
  const QString text = element_text(d, "text");
  if (!pos || text.isEmpty()) return;
  ElementScene::Text t;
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

QRectF box_of(const ElementScene::Geometry& g) {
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

}  // namespace

const TextImages::Image* TextImages::get(const QString& text, const QFont& font, const QColor& color) {
  const QString key =
      QStringLiteral("%1|%2|%3|").arg(font.pixelSize()).arg(color.rgba()).arg(font.italic() ? 1 : 0) + text;
  const auto it = images_.constFind(key);
  if (it != images_.constEnd()) return &it.value();
  const QFontMetricsF fm(font);
  const int w = static_cast<int>(std::ceil(fm.horizontalAdvance(text))) + 4;
  const int h = static_cast<int>(std::ceil(fm.ascent() + fm.descent())) + 4;
  const qsizetype bytes = qsizetype(w) * h * 4;
  if (bytes > kBudgetBytes) return nullptr;
  if (bytes_ + bytes > kBudgetBytes) clear();  // the texts of older views and sizes go first
  Image made;
  made.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  made.image.fill(Qt::transparent);
  made.origin = QPointF(2.0, 2.0 + fm.ascent());
  {
    QPainter p(&made.image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(font);
    p.setPen(color);
    p.drawText(made.origin, text);
  }
  bytes_ += bytes;
  return &images_.insert(key, std::move(made)).value();
}

QColor element_theme_color(bool dark) {
  return dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
}

QColor element_stored_color(const QColor& stored, bool dark) {
  if (dark && stored.red() == 0 && stored.green() == 0 && stored.blue() == 0) return QColor(255, 255, 255);
  return stored;
}

ElementScene build_element_scene(const DrawElementList& elements) {
  ElementScene scene;
  for (const DrawElement& e : elements) {
    if (!e.draw) continue;
    const QString type = element_kind(e);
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
  for (ElementScene::Geometry& g : scene.geometry) g.box = box_of(g);
  return scene;
}

void render_element_scene(QPainter& painter, const SceneState& state, const ElementScene& scene,
                          const ElementPaint& paint, const QRectF& view) {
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
  for (const ElementScene::Geometry& g : scene.geometry) {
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
  for (const ElementScene::Text& t : scene.texts) {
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
    for (const ElementScene::Leader& l : scene.leaders) {
      const QPointF s = state.to_screen_coords(l.text_position.x(), l.text_position.y());
      const double length = std::max(fm.horizontalAdvance(l.north), fm.horizontalAdvance(l.east)) + g;
      if (!view.adjusted(-length - 64, -64, 64, 64).contains(s)) continue;
      painter.drawLine(s, s + QPointF(length, 0.0));
      painter.drawText(s + QPointF(g, -(g + fm.descent())), l.north);
      painter.drawText(s + QPointF(g, g + fm.ascent()), l.east);
    }
  }
}

void render_element_fills(QPainter& painter, const PointTransform& transform, const ElementScene& scene,
                          const QColor& fill, const QRectF& view) {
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

}  // namespace karvel
