/*
 * Draws the height and water-edge marks of an element scene and composes the full element picture.
 * draw_element_picture splits the image into bands through draw_in_bands. In each band it renders
 * the scene's elements and then the marks over them, culled to that band's rows and using that
 * band's own turned-text store. draw_element_marks draws floor marks as triangles and slope marks
 * as discs with their texts, then water-edge marks placed by the given layout function, with
 * selected elements in red. Each mark is wrapped in save/restore and a try/catch, and the optional
 * stopped callback is polled before each mark so drawing can end early.
 */
#include "cad_tools/ui/element_marks.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "cad_tools/ui/element_render.h"
#include "canvas/paint_helpers.h"

namespace karvel {

namespace {

// Sizes in metres at scale 1000: they are multiplied by k (survey scale over 1000) and by pixels
// per metre. At scale 500 and 4 px per metre, the 2.0 m font becomes 1.0 m, which is 4 px.
constexpr double kMarkTriangleSideM = 1.2;
constexpr double kMarkCircleRadiusM = 0.4;
constexpr double kMarkTextGapM = 0.5;
constexpr double kMarkFontM = 2.0;

}  // namespace

void draw_element_marks(const PaintContext& ctx, const ElementScene& scene, const DrawElementSet& selected,
                        const QColor& fill, const WaterEdgeLayoutFn& water_layout, const std::optional<QRectF>& within,
                        const std::function<bool()>& stopped) {
  QPainter& painter = ctx.painter;
  const double k = ctx.survey_scale / 1000.0;
  // Floored so that a zero or negative scale still gives positive sizes.
  const double ppm = std::max(ctx.state.scale, 0.000001);
  auto is_selected = [&selected](const DrawElement* e) { return selected.count(e) > 0; };
  auto theme_color = [&ctx] { return ctx.dark ? QColor(255, 255, 255) : QColor(0, 0, 0); };
  const QRectF view = within.value_or(QRectF(0.0, 0.0, ctx.state.width, ctx.state.height));
  // A mark reaches `reach` px from its screen anchor, whichever way it turns.
  auto reaches_view = [&view](const QPointF& anchor, double reach) {
    return view.adjusted(-reach, -reach, reach, reach).contains(anchor);
  };
  const QFont height_font = mark_font(kMarkFontM * k * ppm, false);

  // Floor-height (triangle) and slope-height (disc) marks share their rules.
  auto draw_height_mark = [&](const ElementRecord* r, bool triangle) {
    const QString text = r->text.trimmed();
    if (text.isEmpty()) return;
    const bool picked = is_selected(r->element.get());
    const QColor c = picked ? QColor(255, 0, 0) : theme_color();
    const QPointF anchor = ctx.state.to_screen_coords(r->anchor.x, r->anchor.y);
    const double side = kMarkTriangleSideM * k;
    // The text's default offset along x. At k = 1 it is 0.6 + 0.5 = 1.1 m for a triangle and 0.4 +
    // 0.5 = 0.9 m for a disc.
    const double default_x = triangle ? side / 2.0 + kMarkTextGapM * k : (kMarkCircleRadiusM + kMarkTextGapM) * k;
    const Vec2 local = r->text_local.value_or(Vec2{default_x, 0.0});
    // The reach bounds the offset, the shape and the text however the mark turns. For example, an
    // offset of (1.1, 0), side 1.2 and 4 px per metre give 9.2 px; the text "12.5" in an 8 px font
    // adds 5 × 8 = 40 px, so the reach is 49.2 px.
    const double reach = (finite_or(std::hypot(local.x, local.y), 0.0) + side) * ppm +
                         (double(text.size()) + 1.0) * height_font.pixelSize();
    if (!reaches_view(anchor, reach)) return;
    painter.translate(anchor);
    // A stored turn that is no number draws the mark unturned.
    painter.rotate(finite_or(r->rotation, 0.0));
    painter.setPen(QPen(c, picked ? 2 : 1));
    painter.setBrush(c);
    if (triangle) {
      const double h = side * std::sqrt(3.0) / 2.0;
      QPolygonF tri;
      // Unturned, the apex lies h/3 below the anchor and the base 2h/3 above it, so the triangle
      // points down on screen.
      tri << QPointF(0.0, h / 3.0 * ppm) << QPointF(-side / 2.0 * ppm, -2.0 * h / 3.0 * ppm)
          << QPointF(side / 2.0 * ppm, -2.0 * h / 3.0 * ppm);
      painter.drawPolygon(tri);
    } else {
      const double r = kMarkCircleRadiusM * k * ppm;
      painter.drawEllipse(QPointF(0.0, 0.0), r, r);
    }
    painter.setPen(QPen(c, 1));
    // Local y is negated because screen y grows downward.
    painter.drawText(QPointF(local.x * ppm, -local.y * ppm), text);
  };

  // The font is set once for all marks (each mark's save and restore keeps
  // it): setting a font makes the painter look its glyphs up anew.
  painter.save();
  painter.setFont(height_font);
  // Pairs floor marks with triangles and slope marks with discs.
  for (auto [marks, triangle] : {std::pair{&scene.floor_marks, true}, std::pair{&scene.slope_marks, false}}) {
    for (const ElementRecord* r : *marks) {
      // The break leaves only the current list; the next list's first check stops it too.
      if (stopped && stopped()) break;
      painter.save();
      try {
        draw_height_mark(r, triangle);
      } catch (...) {
        // A failing mark is skipped; the others still draw.
      }
      painter.restore();
    }
  }

  painter.restore();

  if (!water_layout) return;
  // The marks' font is set again only when a mark's size differs from the last one's.
  painter.save();
  // -1 matches no pixel size, so the first drawn mark always sets the font.
  int font_px = -1;
  for (const ElementRecord* mark : scene.water_marks) {
    if (stopped && stopped()) break;
    try {
      const std::optional<WaterEdgeGeometry> layout = water_layout(mark->element->data);
      if (!layout) continue;
      const QString top = mark->text.trimmed();
      const QString bottom = mark->text2.trimmed();
      const QFont font = mark_font(layout->text_height * ppm, true);
      double far = 0.0;
      // The distance from the centre to the farthest laid-out point sets the cull reach, together
      // with the circle and the longer text.
      for (const Vec2& v : {layout->line_start, layout->line_end, layout->top_text_pos, layout->bottom_text_pos})
        far = std::max(far, finite_or(std::hypot(v.x - layout->center.x, v.y - layout->center.y), 0.0));
      const double reach =
          (far + layout->circle_radius) * ppm + (double(std::max(top.size(), bottom.size())) + 1.0) * font.pixelSize();
      if (!reaches_view(ctx.state.to_screen_coords(layout->center.x, layout->center.y), reach)) continue;
      if (font.pixelSize() != font_px) {
        painter.setFont(font);
        font_px = font.pixelSize();
      }
      painter.save();
      const bool picked = is_selected(mark->element.get());
      const QColor line_color = picked ? QColor(255, 0, 0) : theme_color();
      painter.setPen(QPen(picked ? QColor(255, 0, 0) : QColor(0, 128, 0), 1));
      painter.setBrush(picked ? QColor(255, 200, 200) : fill);
      const double r = layout->circle_radius * ctx.state.scale;
      painter.drawEllipse(ctx.state.to_screen_coords(layout->center.x, layout->center.y), r, r);
      painter.setPen(QPen(line_color, 1));
      painter.drawLine(ctx.state.to_screen_coords(layout->line_start.x, layout->line_start.y),
                       ctx.state.to_screen_coords(layout->line_end.x, layout->line_end.y));
      if (!top.isEmpty())
        painter.drawText(ctx.state.to_screen_coords(layout->top_text_pos.x, layout->top_text_pos.y), top);
      if (!bottom.isEmpty())
        painter.drawText(ctx.state.to_screen_coords(layout->bottom_text_pos.x, layout->bottom_text_pos.y), bottom);
      painter.restore();
    } catch (...) {
      // A failing mark is skipped.
    }
  }
  painter.restore();
}

void draw_element_picture(QImage& image, bool antialiased, const SceneState& state, const ElementPicture& picture,
                          int bands) {
  const QRectF view(0.0, 0.0, state.width, state.height);
  const double ratio = image.devicePixelRatio();
  if (bands > 1) keep_leader_widths(*picture.scene, state, picture.survey_scale);
  draw_in_bands(image, antialiased, bands, [&](QPainter& painter, const QRect& band, int index) {
    TextImages* images = nullptr;
    // A band with no store of its own, or a null store pointer, draws without cached turned texts.
    if (picture.text_images && index < static_cast<int>(picture.text_images->size()))
      images = &(*picture.text_images)[static_cast<std::size_t>(index)];
    // Stands in for the selection when the picture has no selection pointer.
    const DrawElementSet none;
    const DrawElementSet& selected = picture.selected ? *picture.selected : none;
    const ElementPaint paint{picture.dark, picture.survey_scale, &selected, images, band, picture.stopped};
    // A band culls to its own rows; the whole image to the widget.
    const QRectF within = band == image.rect()
                              ? view
                              : QRectF(0.0, band.top() / ratio, view.width(), band.height() / ratio).intersected(view);
    // With pixel ratio 2 and a band over pixel rows 400–799, `within` spans widget rows 200–399
    // across the full width, clipped to the view. Elements are drawn first, so the marks drawn
    // next sit over them.
    render_element_scene(painter, state, *picture.scene, paint, within);
    draw_element_marks(PaintContext{painter, state, picture.dark, !antialiased, picture.survey_scale, std::nullopt},
                       *picture.scene, selected, picture.fill, picture.water_layout, within, picture.stopped);
  });
}

}  // namespace karvel
