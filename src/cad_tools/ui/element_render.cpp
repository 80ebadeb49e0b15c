#include "cad_tools/ui/element_render.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "canvas/paint_helpers.h"
#include "canvas/raster_draw.h"
#include "core/run_shares.h"
#include "geometry/arc_geometry.h"

namespace karvel {

namespace {

QColor qcolor(const ElementRgb& c) {
  return QColor(c.r, c.g, c.b);
}

// A world box against the view: the box's screen corners, widened by a pixel.
bool in_view(const ElementBox& box, const SceneState& state, const QRectF& view) {
  const QPointF a = state.to_screen_coords(box.min_x, box.min_y);
  const QPointF b = state.to_screen_coords(box.max_x, box.max_y);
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

// The text font of the element texts and leaders at this view.
QFont element_text_font(const SceneState& state, double survey_scale) {
  const double k = survey_scale / 1000.0;
  return mark_font(kElementTextHeightM * k * std::max(state.scale, 1e-6), false);
}

QRgb premultiplied(const QColor& c) {
  return qPremultiply(c.rgba());
}

}  // namespace

const TextImages::Image* TextImages::get(const QString& text, const QFont& font, const QColor& color, double phase) {
  // The phase in 64ths of a pixel: enough for the eye, few images per text.
  const int sixty_fourths = static_cast<int>(std::clamp(std::lround(phase * 64.0), 0L, 63L));
  const QString key = QStringLiteral("%1|%2|%3|%4|")
                          .arg(font.pixelSize())
                          .arg(color.rgba())
                          .arg(font.italic() ? 1 : 0)
                          .arg(sixty_fourths) +
                      text;
  const auto it = images_.constFind(key);
  if (it != images_.constEnd()) return &it.value();
  const QFontMetricsF fm(font);
  const double start = 2.0 + sixty_fourths / 64.0;
  const double width = std::ceil(start + fm.horizontalAdvance(text)) + 2.0;
  const double height = std::ceil(fm.ascent() + fm.descent()) + 4.0;
  if (width > max_side_px_ || height > max_side_px_) return nullptr;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  const qsizetype bytes = qsizetype(w) * h * 4;
  if (bytes > kBudgetBytes) return nullptr;
  if (bytes_ + bytes > budget_bytes_) clear();  // the texts of older views and sizes go first
  Image made;
  made.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  made.image.fill(Qt::transparent);
  made.origin = QPointF(start, 2.0 + fm.ascent());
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

void TextImages::draw(QPainter& painter, const QString& text, const QPointF& at, double rotation, const QRectF& view) {
  const QFont font = painter.font();
  const QColor color = painter.pen().color();
  const QFontMetricsF fm(font);
  QTransform turn;
  turn.translate(at.x(), at.y());
  turn.rotate(rotation);
  painter.save();
  painter.setTransform(turn, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // One piece along the baseline from `x`; left out when its turned box misses the view.
  auto piece = [&](const QString& part, double x, double advance) {
    const QRectF box(x - 2.0, -fm.ascent() - 2.0, advance + 4.0, fm.ascent() + fm.descent() + 4.0);
    if (!turn.mapRect(box).intersects(view)) return;
    // The piece's glyphs drawn at the fraction of a pixel where they stand in
    // the whole text, and the image placed on whole pixels: the pieces then
    // sample as one image of the whole text would.
    double column = std::floor(x);
    long phase = std::lround((x - column) * 64.0);
    if (phase == 64) {
      column += 1.0;
      phase = 0;
    }
    if (const Image* image = get(part, font, color, phase / 64.0))
      painter.drawImage(QPointF(column - 2.0, -image->origin.y()), image->image);
    else
      painter.drawText(QPointF(x, 0.0), part);
  };
  const double whole = fm.horizontalAdvance(text);
  if (whole + 8.0 <= max_side_px_) {
    piece(text, 0.0, whole);
  } else {
    // Pieces of whole characters (graphemes), each well inside the side bound.
    const double limit = std::max(1.0, max_side_px_ - 8.0 - fm.maxWidth());
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0, previous = 0;
    double width = 0.0, x = 0.0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
      width += fm.horizontalAdvance(text.mid(previous, end - previous));
      previous = end;
      if (width < limit && end < text.size()) continue;
      const QString part = text.mid(start, end - start);
      const double advance = fm.horizontalAdvance(part);
      piece(part, x, advance);
      x += advance;
      start = end;
      width = 0.0;
    }
  }
  painter.restore();
}

QColor element_theme_color(bool dark) {
  return dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
}

QColor element_stored_color(const QColor& stored, bool dark) {
  if (dark && stored.red() == 0 && stored.green() == 0 && stored.blue() == 0) return QColor(255, 255, 255);
  return stored;
}

ElementScene build_element_scene(std::shared_ptr<const ElementRecordList> records) {
  ElementScene scene;
  scene.records = std::move(records);
  for (const ElementRecord& r : scene.records->records) {
    if (!r.drawn || !r.ok()) continue;
    switch (r.kind) {
      case ElementKind::text:
        scene.texts.push_back(&r);
        break;
      case ElementKind::stationing_text:
        if (r.color) scene.texts.push_back(&r);
        break;
      case ElementKind::floor_height_mark:
        scene.floor_marks.push_back(&r);
        break;
      case ElementKind::slope_height_mark:
        scene.slope_marks.push_back(&r);
        break;
      case ElementKind::water_edge_mark:
        scene.water_marks.push_back(&r);
        break;
      case ElementKind::coord_leader: {
        if (r.chain.size() == 2) scene.geometry.push_back(&r);
        QString north = r.text.trimmed(), east = r.text2.trimmed();
        if (!north.isEmpty() && !east.isEmpty()) scene.leaders.push_back({&r, std::move(north), std::move(east)});
        break;
      }
      case ElementKind::stationing_mark:
        if (r.color) scene.geometry.push_back(&r);
        break;
      case ElementKind::polyline:
        if (r.filled) scene.fills.push_back(&r);
        scene.geometry.push_back(&r);
        break;
      case ElementKind::line:
      case ElementKind::arc:
      case ElementKind::circle:
        scene.geometry.push_back(&r);
        break;
      case ElementKind::unknown:
        break;
    }
  }
  return scene;
}

ElementScene build_element_scene(const DrawElementList& elements) {
  return build_element_scene(std::make_shared<const ElementRecordList>(read_element_list(elements)));
}

namespace {

// Laying out the texts costs more than drawing them: their widths are kept for this text size.
void keep_leader_widths(const ElementScene& scene, const QFont& text_font) {
  if (scene.leader_lengths_px == text_font.pixelSize() && scene.leader_lengths.size() == scene.leaders.size()) return;
  const QFontMetricsF fm(text_font);
  scene.leader_lengths.clear();
  scene.leader_lengths.reserve(scene.leaders.size());
  for (const ElementScene::Leader& l : scene.leaders)
    scene.leader_lengths.push_back(std::max(fm.horizontalAdvance(l.north), fm.horizontalAdvance(l.east)));
  scene.leader_lengths_px = text_font.pixelSize();
}

}  // namespace

void keep_leader_widths(const ElementScene& scene, const SceneState& state, double survey_scale) {
  if (!scene.leaders.empty()) keep_leader_widths(scene, element_text_font(state, survey_scale));
}

int element_band_count() {
  // Qt marks the question old because since 5.2 every platform answers yes;
  // it is still the one Qt gives for text drawn off the GUI thread.
  QT_WARNING_PUSH
  QT_WARNING_DISABLE_DEPRECATED
  const bool threaded_text = QFontDatabase::supportsThreadedFontRendering();
  QT_WARNING_POP
  if (!threaded_text) return 1;
  return std::clamp(QThread::idealThreadCount(), 1, kMaxBands);
}

void draw_in_bands(QImage& image, bool antialiased, int bands, const BandDraw& draw) {
  const qsizetype bytes = std::max<qsizetype>(image.sizeInBytes(), 1);
  const int most = static_cast<int>(std::min<qsizetype>(kMaxBands, kMaxBandBytes / bytes));
  const int rows = (image.height() + std::max(bands, 1) - 1) / std::max(bands, 1);
  const int count = bands > 1 && rows > 0 && most > 1 ? std::min((image.height() + rows - 1) / rows, most) : 1;
  uchar* bits = image.bits();  // `image` is detached here, before any band reads it
  if (count == 1) {
    // Drawn straight into the pixels, through an image of its own over them
    // (the caller's painter may be open on `image`).
    QImage target(bits, image.width(), image.height(), image.bytesPerLine(), image.format());
    target.setDevicePixelRatio(image.devicePixelRatio());
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing, antialiased);
    draw(p, image.rect(), 0);
    return;
  }
  // Each band draws into a copy of its own, taken on its own thread; the
  // rows of its band are copied back once every band has drawn, so a band
  // that fails leaves `image` as it was. No band painter clips: Qt's raster
  // engine sets some pixels a step apart under a clip, so each band draws as
  // the whole picture would, only fewer items.
  const int band_rows = (image.height() + count - 1) / count;
  std::vector<QImage> copies(static_cast<std::size_t>(count));
  run_shares(copies.size(), copies.size(), [&](std::size_t index, std::size_t, std::size_t) {
    QImage& target = copies[index];
    target = image.copy();
    if (target.isNull()) throw std::runtime_error("no memory for a band of the element picture");
    target.setDevicePixelRatio(image.devicePixelRatio());
    const int top = static_cast<int>(index) * band_rows;
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing, antialiased);
    draw(p, QRect(0, top, image.width(), std::max(0, std::min(band_rows, image.height() - top))),
         static_cast<int>(index));
  });
  const std::size_t row_bytes = static_cast<std::size_t>(image.bytesPerLine());
  for (int index = 0; index < count; ++index) {
    const QImage& band = copies[static_cast<std::size_t>(index)];
    const int top = index * band_rows, bottom = std::min(image.height(), top + band_rows);
    for (int y = top; y < bottom; ++y) std::memcpy(bits + std::size_t(y) * row_bytes, band.constScanLine(y), row_bytes);
  }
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
  if (raster && paint.band) raster->limit(*paint.band);
  const bool aa = painter.testRenderHint(QPainter::Antialiasing);
  QPolygonF screen;
  auto draw_chain = [&](const Vec2* chain, std::size_t n, const QColor& color, double width) {
    screen.clear();
    for (std::size_t i = 0; i < n; ++i) screen << state.to_screen_coords(chain[i].x, chain[i].y);
    if (raster) {
      const QRgb rgb = premultiplied(color);
      for (int i = 1; i < screen.size(); ++i)
        raster->line(screen[i - 1].x(), screen[i - 1].y(), screen[i].x(), screen[i].y(), rgb, aa, width);
    } else {
      painter.drawPolyline(screen);
    }
  };
  auto stopped = [&paint] { return paint.stopped && paint.stopped(); };
  for (const ElementRecord* g : scene.geometry) {
    if (stopped()) return;
    if (!in_view(g->box, state, view)) continue;
    const bool stationing_mark = g->kind == ElementKind::stationing_mark;
    QColor color = theme;
    double width = 1.0;
    if (stationing_mark) {
      color = picked(g->element.get()) ? QColor(255, 0, 0) : element_stored_color(qcolor(*g->color), paint.dark);
      width = picked(g->element.get()) ? 2.0 : 1.0;
      painter.setPen(pen(color, width));
    }
    if (g->chain.size() >= 2) draw_chain(g->chain.data(), g->chain.size(), color, width);
    for (const ElementSegment& rung : g->rungs) {
      const Vec2 ends[2] = {rung.a, rung.b};
      draw_chain(ends, 2, color, width);
    }
    if (g->kind == ElementKind::circle)
      painter.drawEllipse(state.to_screen_coords(g->anchor.x, g->anchor.y), g->radius * state.scale,
                          g->radius * state.scale);
    if (stationing_mark) painter.setPen(theme_pen);
  }

  // Texts over every geometry. Upright plain texts are stamped from glyphs
  // drawn once; turned ones go through the painter.
  const QFont text_font = element_text_font(state, paint.survey_scale);
  const double text_px = QFontInfo(text_font).pixelSize();
  painter.setFont(text_font);
  std::optional<GlyphStamper> stamper;
  if (raster) stamper.emplace(text_font, theme, raster->ratio());
  for (const ElementRecord* r : scene.texts) {
    if (stopped()) return;
    const bool stationing = r->kind == ElementKind::stationing_text;
    const QString& text = r->text;
    const double rotation = finite_or(r->rotation, 0.0);
    const QPointF at = state.to_screen_coords(r->anchor.x, r->anchor.y);
    if (stamper && !stationing && rotation == 0.0 && GlyphStamper::can_stamp(text)) {
      const double reach = (text.size() + 1) * text_px;
      if (view.adjusted(-reach, -reach, reach, reach).contains(at)) stamper->draw(*raster, at.x(), at.y(), text);
      continue;
    }
    double px = text_px;
    if (stationing) {
      const QFont font = mark_font(stationing_text_height_m(*r) * ppm, false);
      px = font.pixelSize();
      painter.setFont(font);
      painter.setPen(picked(r->element.get()) ? pen(QColor(255, 0, 0), 2)
                                              : pen(element_stored_color(qcolor(*r->color), paint.dark), 1));
    } else {
      painter.setPen(theme_pen);
    }
    // A text reaches at most about its length in em from its anchor, whichever way it turns.
    const double reach = (text.size() + 1) * px;
    if (view.adjusted(-reach, -reach, reach, reach).contains(at)) {
      if (paint.text_images && rotation != 0.0 && !picked(r->element.get())) {
        paint.text_images->draw(painter, text, at, rotation, view);
      } else {
        painter.save();
        painter.translate(at);
        painter.rotate(rotation);
        painter.drawText(QPointF(0.0, 0.0), text);
        painter.restore();
      }
    }
    if (stationing) painter.setFont(text_font);
  }

  // Leader texts: the underline and the two coordinates.
  if (!scene.leaders.empty()) {
    painter.setFont(text_font);
    painter.setPen(theme_pen);
    const QFontMetricsF fm(text_font);
    const double g = kLeaderGapM * k * ppm;
    keep_leader_widths(scene, text_font);
    for (std::size_t i = 0; i < scene.leaders.size(); ++i) {
      if (stopped()) return;
      const ElementScene::Leader& l = scene.leaders[i];
      const QPointF s = state.to_screen_coords(l.record->anchor.x, l.record->anchor.y);
      const double length = scene.leader_lengths[i] + g;
      // The texts hang g below and above the underline, and g grows with the zoom: cull by their box.
      const double half = g + fm.ascent() + fm.descent();
      if (!QRectF(s.x(), s.y() - half, length, 2.0 * half).adjusted(-2, -2, 2, 2).intersects(view)) continue;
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
  for (const ElementRecord* r : scene.fills) {
    // The ring without its repeated last vertex.
    screen.clear();
    for (std::size_t i = 0; i + 1 < r->chain.size(); ++i) screen << transform.to_screen(r->chain[i].x, r->chain[i].y);
    if (!screen.boundingRect().intersects(view)) continue;
    painter.drawPolygon(screen);
  }
}

void render_element_highlight(QPainter& painter, const SceneState& state, const ElementRecord& r, double survey_scale,
                              const WaterEdgeLayoutFn& water_layout) {
  const QColor red(255, 0, 0);
  const double k = survey_scale / 1000.0;
  const double ppm = std::max(state.scale, 1e-6);
  const QFont label_font = mark_font(kElementTextHeightM * k * ppm, false);
  auto at = [&state](const Vec2& v) { return state.to_screen_coords(v.x, v.y); };
  auto chain = [&](const std::vector<Vec2>& c) {
    QPolygonF line;
    for (const Vec2& v : c) line << at(v);
    painter.drawPolyline(line);
  };
  auto turned_text = [&](const QFont& font) {
    painter.save();
    painter.translate(at(r.anchor));
    painter.rotate(finite_or(r.rotation, 0.0));
    painter.setFont(font);
    painter.setPen(QPen(red, 2));
    painter.drawText(QPointF(0, 0), r.text);
    painter.restore();
  };
  switch (r.kind) {
    case ElementKind::line:
    case ElementKind::stationing_mark:
      if (r.chain.size() == 2) painter.drawLine(at(r.chain[0]), at(r.chain[1]));
      break;
    case ElementKind::polyline:
      // Whatever vertices and rungs read, even of a polyline the layer leaves out.
      if (r.chain.size() >= 2) chain(r.chain);
      for (const ElementSegment& s : r.rungs) painter.drawLine(at(s.a), at(s.b));
      break;
    case ElementKind::circle:
      if (r.ok()) painter.drawEllipse(at(r.anchor), r.radius * state.scale, r.radius * state.scale);
      break;
    case ElementKind::arc:
      if (r.ok()) chain(r.chain);
      break;
    case ElementKind::text:
      if (r.ok()) turned_text(label_font);
      break;
    case ElementKind::stationing_text:
      if (r.ok()) turned_text(mark_font(r.font_m * ppm, false));
      break;
    case ElementKind::coord_leader:
      if (r.chain.size() == 2) {
        painter.drawLine(at(r.chain[0]), at(r.chain[1]));
        if (!r.text.isEmpty() && !r.text2.isEmpty()) {
          const QFontMetricsF fm(label_font);
          const double gap = kLeaderGapM * k * ppm;
          const double length = std::max(fm.horizontalAdvance(r.text), fm.horizontalAdvance(r.text2)) + gap;
          const QPointF origin = at(r.anchor);
          painter.drawLine(origin, origin + QPointF(length, 0));
          painter.setFont(label_font);
          painter.drawText(origin + QPointF(gap, -(gap + fm.descent())), r.text);
          painter.drawText(origin + QPointF(gap, gap + fm.ascent()), r.text2);
        }
      }
      break;
    case ElementKind::floor_height_mark:
    case ElementKind::slope_height_mark: {
      const bool floor = r.kind == ElementKind::floor_height_mark;
      if (!r.ok() || r.text.isEmpty() || (floor && !r.has_triangle)) break;
      painter.translate(at(r.anchor));
      painter.rotate(finite_or(r.rotation, 0.0));
      painter.setBrush(red);
      if (floor) {
        QPolygonF tri;
        for (const Vec2& v : r.triangle) tri << QPointF(v.x * ppm, -v.y * ppm);
        if (tri.size() >= 3) painter.drawPolygon(tri);
      } else {
        const double radius = r.ring_radius_m * ppm;
        painter.drawEllipse(QPointF(0, 0), radius, radius);
      }
      if (r.text_local) {
        painter.setFont(label_font);
        painter.drawText(QPointF(r.text_local->x * ppm, -r.text_local->y * ppm), r.text);
      }
      break;
    }
    case ElementKind::water_edge_mark: {
      if (!water_layout || !r.element) break;
      const std::optional<WaterEdgeGeometry> layout = water_layout(r.element->data);
      if (!layout) break;
      const double radius = layout->circle_radius * state.scale;
      painter.drawEllipse(at(layout->center), radius, radius);
      painter.drawLine(at(layout->line_start), at(layout->line_end));
      painter.setFont(mark_font(layout->text_height * ppm, true));
      const QString top = r.text.trimmed();
      const QString bottom = r.text2.trimmed();
      if (!top.isEmpty()) painter.drawText(at(layout->top_text_pos), top);
      if (!bottom.isEmpty()) painter.drawText(at(layout->bottom_text_pos), bottom);
      break;
    }
    case ElementKind::unknown:
      break;
  }
}

}  // namespace karvel
