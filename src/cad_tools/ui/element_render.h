#pragma once
// Drawing the plan's drawing elements: the geometry and text passes, the
// fills of closed polylines and the composite marks handed to the canvas.
// The element data are read once per list revision into an `ElementScene`;
// a paint then only culls it to the view and draws.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRectF>
#include <cstdint>
#include <optional>
#include <vector>

#include "cad_tools/draw_elements.h"
#include "canvas/scene_state.h"

namespace karvel {

struct ElementScene {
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

// Reads every drawn element once; malformed data are left out.
ElementScene build_element_scene(const DrawElementList& elements);

// Turned texts drawn once upright into small images and then drawn turned:
// the painter turns an image in a fraction of the time it draws turned
// glyphs. Kept between paints; when they would pass `kBudgetBytes` the
// store starts afresh.
class TextImages {
 public:
  static constexpr qsizetype kBudgetBytes = 64 << 20;
  struct Image {
    QImage image;
    QPointF origin;  // the text's baseline start inside the image
  };
  // The image of `text` in `font` and `color`; none for a text larger than the budget.
  const Image* get(const QString& text, const QFont& font, const QColor& color);
  void clear() {
    images_.clear();
    bytes_ = 0;
  }

 private:
  QHash<QString, Image> images_;
  qsizetype bytes_ = 0;
};

struct ElementPaint {
  bool dark = false;
  double survey_scale = 1000.0;
  const DrawElementSet* selected = nullptr;  // picked for deletion, or none
  TextImages* text_images = nullptr;         // turned texts as images, when given
};

// The geometry pass, then the texts over it, then the leader texts; culled to
// the painter's widget rectangle `view` (pixels).
void render_element_scene(QPainter& painter, const SceneState& state, const ElementScene& scene,
                          const ElementPaint& paint, const QRectF& view);

// The closed polylines filled with `fill` under the point-bounds transform.
void render_element_fills(QPainter& painter, const PointTransform& transform, const ElementScene& scene,
                          const QColor& fill, const QRectF& view);

// Black in the light theme, white in the dark one; a stored black is drawn
// white on the dark canvas, any other colour as stored.
QColor element_theme_color(bool dark);
QColor element_stored_color(const QColor& stored, bool dark);

}  // namespace karvel
