#pragma once
// Drawing the plan's drawing elements: the geometry and text passes, the
// fills of closed polylines and the composite marks handed to the canvas.
// The elements are read once per list revision into the shared element
// records; an `ElementScene` lists the records each pass draws, and a paint
// then only culls them to the view and draws.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cad_tools/draw_elements.h"
#include "cad_tools/element_records.h"
#include "canvas/scene_state.h"

namespace karvel {

// The element layer's view of the shared element records: which records
// each pass draws, in list order, and the leaders' trimmed coordinates.
struct ElementScene {
  struct Leader {
    const ElementRecord* record = nullptr;
    QString north;
    QString east;
  };
  std::shared_ptr<const ElementRecordList> records;
  std::vector<const ElementRecord*> geometry;  // lines, polylines, arcs, circles, leader lines, stationing marks
  std::vector<const ElementRecord*> texts;     // texts and stationing texts
  std::vector<Leader> leaders;
  std::vector<const ElementRecord*> fills;  // filled polylines
  std::vector<const ElementRecord*> floor_marks, slope_marks, water_marks;
  // The leaders' text widths (the wider of the two) at one font pixel size,
  // kept between paints of the same records.
  mutable std::vector<double> leader_lengths;
  mutable int leader_lengths_px = 0;
};

// The drawn records the canvas can draw; the malformed ones are left out.
ElementScene build_element_scene(std::shared_ptr<const ElementRecordList> records);
// The same for a list read for this scene alone.
ElementScene build_element_scene(const DrawElementList& elements);

// Turned texts drawn once upright into small images and then drawn turned:
// the painter turns an image in a fraction of the time it draws turned
// glyphs. Kept between paints; when they would pass `kBudgetBytes` the
// store starts afresh. No image is wider or taller than `max_side_px`: the
// raster engine fails on turned images tens of thousands of pixels wide, so
// a longer text is cut into pieces of whole characters, each its own image
// at its place along the baseline.
class TextImages {
 public:
  static constexpr qsizetype kBudgetBytes = 64 << 20;
  static constexpr int kMaxSidePx = 4096;
  explicit TextImages(int max_side_px = kMaxSidePx, qsizetype budget_bytes = kBudgetBytes)
      : max_side_px_(max_side_px), budget_bytes_(budget_bytes) {}
  struct Image {
    QImage image;
    QPointF origin;  // the text's baseline start inside the image (2 px in, plus the phase)
  };
  // The image of `text` in `font` and `color`, its glyphs starting `phase`
  // (0 to 1, in 64ths) of a pixel right of the image's whole-pixel origin;
  // none for a text larger than the budget or the side bound.
  const Image* get(const QString& text, const QFont& font, const QColor& color, double phase = 0.0);
  // Draws `text` in the painter's font and pen colour, its baseline starting
  // at `at` and turned by `rotation` degrees (clockwise on screen), the
  // pieces that reach `view` only; a piece without an image is drawn as
  // glyphs.
  void draw(QPainter& painter, const QString& text, const QPointF& at, double rotation, const QRectF& view);
  void clear() {
    images_.clear();
    bytes_ = 0;
  }

 private:
  QHash<QString, Image> images_;
  qsizetype bytes_ = 0;
  int max_side_px_;
  qsizetype budget_bytes_;  // when the store starts afresh; an image alone may pass it
};

struct ElementPaint {
  bool dark = false;
  double survey_scale = 1000.0;
  const DrawElementSet* selected = nullptr;  // picked for deletion, or none
  TextImages* text_images = nullptr;         // turned texts as images, when given
  // The device pixels of the band of a picture this drawing must get right;
  // the straight-to-pixel lines are drawn there alone.
  std::optional<QRect> band;
  // Asked between items: a drawing no longer wanted ends early when it says so.
  std::function<bool()> stopped;
};

// The leaders' text widths for this view's text size, kept in the scene:
// measured here once before bands are drawn at once, which only read them.
void keep_leader_widths(const ElementScene& scene, const SceneState& state, double survey_scale);

// How many bands a picture is drawn in at once: one per core, at most
// `kMaxBands`; one where text cannot be drawn off the GUI thread.
constexpr int kMaxBands = 8;
int element_band_count();

// Draws `image` in horizontal bands, each on its own thread (the first on
// the calling one, as is a band whose thread cannot be started):
// `draw(painter, band, index)` paints the whole image (a painter unclipped,
// as one drawing it whole would have) but needs only put the right pixels
// into the band's device rows, drawing the items that reach them; a band's
// rows then come from its own drawing, made in a copy of the image and put
// into `image` once every band has drawn. A painter may be open on `image`
// meanwhile, drawing nothing. Bands beyond `kMaxBands` or past
// `kMaxBandBytes` of copies are not made. The first failure of a band is
// thrown here once all end, `image` then as it was. A single band draws
// into `image` itself, so there a failure of `draw` keeps what it drew.
constexpr qsizetype kMaxBandBytes = qsizetype(160) << 20;
using BandDraw = std::function<void(QPainter& painter, const QRect& band, int index)>;
void draw_in_bands(QImage& image, bool antialiased, int bands, const BandDraw& draw);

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

using WaterEdgeLayoutFn = std::function<std::optional<WaterEdgeGeometry>(const Json& data)>;

// An element picked for deletion drawn again over the plan in red, 2 px,
// the way the delete tool shows its selection. `survey_scale` sizes the
// texts; water-edge marks need `water_layout`.
void render_element_highlight(QPainter& painter, const SceneState& state, const ElementRecord& record,
                              double survey_scale, const WaterEdgeLayoutFn& water_layout);

}  // namespace karvel
