#pragma once
// Direct drawing into a premultiplied ARGB image, for the layers that draw
// many small items (TIN edges, survey points and their labels). Per item
// this costs a few pixel blends, where a QPainter call costs microseconds of
// set-up; the result looks the same as the painter's 1 px lines, square dots
// and text.
#include <QChar>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QLineF>
#include <QRect>
#include <QString>
#include <vector>

namespace karvel {

class RasterCanvas {
 public:
  // `image` must be Format_ARGB32_Premultiplied; its device pixel ratio maps
  // the logical coordinates the callers pass.
  explicit RasterCanvas(QImage& image);

  // Leaves every pixel outside `device` (device pixels) as it is; what is
  // drawn inside is what the whole drawing puts there.
  void limit(const QRect& device);

  // A line `width` px wide (logical), antialiased (each pixel covered by the
  // share of its row or column the line's span crosses) or not.
  void line(double x0, double y0, double x1, double y1, QRgb premultiplied, bool antialiased, double width = 1.0);
  // A size x size square centred on the point, as a square-capped pen of that width draws a point.
  void dot(double x, double y, int size, QRgb premultiplied);
  // Blends a premultiplied image with its top-left corner at device pixel (x, y).
  void blit(const QImage& source, int x, int y);

  int width() const { return width_; }
  int height() const { return height_; }
  double ratio() const { return ratio_; }

 private:
  void blend(int x, int y, QRgb premultiplied, int coverage);
  uchar* bits_;
  qsizetype stride_;
  int width_;
  int height_;
  double ratio_;
  int limit_x0_ = 0, limit_y0_ = 0, limit_x1_, limit_y1_;  // [x0, x1) x [y0, y1)
};

// Glyphs of one font and colour, each drawn once by QPainter and then
// stamped wherever a text needs it. Texts with characters it can't stamp
// singly (surrogate pairs, combining marks) are left to the caller.
class GlyphStamper {
 public:
  GlyphStamper(const QFont& font, const QColor& color, double device_ratio);
  static bool can_stamp(const QString& text);
  // Draws `text` with its baseline starting at logical (x, y).
  void draw(RasterCanvas& canvas, double x, double y, const QString& text);

 private:
  struct Glyph {
    QImage image;  // in device pixels, baseline at row `baseline`, pen origin at column `origin`
    int baseline = 0;
    int origin = 0;
    double advance = 0.0;  // device pixels
  };
  const Glyph& glyph(QChar c);
  QFont font_;
  QColor color_;
  double ratio_;
  QHash<QChar, Glyph> glyphs_;
};

}  // namespace karvel
