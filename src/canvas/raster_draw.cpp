/*
 * Draws directly into a premultiplied ARGB image's pixel memory. RasterCanvas keeps the image's
 * raw bits, stride, size and device ratio, and every pixel write goes through blend, which drops
 * pixels outside the limit rectangle and composites with the premultiplied over operator. line
 * converts logical coordinates to device pixels, clips, and walks the major axis one column at a
 * time; dot fills a square; blit copies or blends image rows. GlyphStamper renders each character
 * once with QPainter into a cropped, cached image; draw then advances a pen and blits those images
 * through the canvas, so the limit applies to text as well.
 */
#include "canvas/raster_draw.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace karvel {

namespace {

// src over dst for premultiplied pixels, with the source scaled by coverage/255.
inline QRgb over(QRgb dst, QRgb src, int coverage) {
  // A fully covered opaque source replaces the destination outright, with no arithmetic.
  if (coverage >= 255 && qAlpha(src) == 255) return src;
  // Scale the source by coverage, two channels at a time.
  auto scale = [](QRgb p, int f) -> QRgb {
    // Red and blue sit in separate 16-bit lanes, as do alpha and green after the shift, so one
    // multiply by f (1..256) and a shift by 8 scale two channels at once without a lane spilling
    // into the next. For example, a channel of 200 with f = 128 gives 200 * 128 >> 8 = 100.
    quint32 rb = ((p & 0x00ff00ffu) * f) >> 8 & 0x00ff00ffu;
    quint32 ag = ((p >> 8) & 0x00ff00ffu) * f & 0xff00ff00u;
    return rb | ag;
  };
  // Adding one maps coverage 0..254 to factors 1..255 out of 256, so coverage 127 scales the
  // source by 128/256, that is, it halves it.
  const QRgb s = coverage >= 255 ? src : scale(src, coverage + 1);
  const int inverse = 255 - qAlpha(s);
  // The destination keeps the share the scaled source leaves uncovered: a source whose alpha is
  // 128 after scaling lets 128/256 of the destination through.
  return s + scale(dst, inverse + 1);
}

// Clips the segment to the box [lo, hi] (Liang-Barsky); false when nothing is left.
bool clip(double& x0, double& y0, double& x1, double& y1, double xmin, double ymin, double xmax, double ymax) {
  double t0 = 0.0, t1 = 1.0;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - xmin, xmax - x0, y0 - ymin, ymax - y0};
  // The four rows are the left, right, bottom and top edges. If p is 0, the segment is parallel to
  // that edge and lies wholly outside it when q < 0. Otherwise an entering edge (p < 0) raises t0
  // and a leaving edge lowers t1, and the segment is gone once t0 passes t1.
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  // The new start is computed into temporaries first, because the new end is still measured from
  // the original x0 and y0.
  const double nx0 = x0 + t0 * dx, ny0 = y0 + t0 * dy;
  x1 = x0 + t1 * dx;
  y1 = y0 + t1 * dy;
  x0 = nx0;
  y0 = ny0;
  return true;
}

}  // namespace

// The canvas holds a pointer into the image's pixel data, so the image must outlive it. The limit
// starts out as the whole image.
RasterCanvas::RasterCanvas(QImage& image)
    : bits_(image.bits()),
      stride_(image.bytesPerLine()),
      width_(image.width()),
      height_(image.height()),
      ratio_(image.devicePixelRatio()),
      limit_x1_(width_),
      limit_y1_(height_) {}

// An empty intersection collapses the limit to an empty rectangle, so every later draw writes
// nothing. Right and bottom are stored one past the edge.
void RasterCanvas::limit(const QRect& device) {
  const QRect r = device.intersected(QRect(0, 0, width_, height_));
  limit_x0_ = r.isEmpty() ? 0 : r.left();
  limit_y0_ = r.isEmpty() ? 0 : r.top();
  limit_x1_ = r.isEmpty() ? 0 : r.right() + 1;
  limit_y1_ = r.isEmpty() ? 0 : r.bottom() + 1;
}

void RasterCanvas::blend(int x, int y, QRgb c, int coverage) {
  // The single gate every pixel write passes through; this check is what makes the limit hold for
  // lines, dots and stamped text.
  if (x < limit_x0_ || y < limit_y0_ || x >= limit_x1_ || y >= limit_y1_ || coverage <= 0) return;
  QRgb* row = reinterpret_cast<QRgb*>(bits_ + y * stride_);
  row[x] = over(row[x], c, coverage);
}

void RasterCanvas::line(double x0, double y0, double x1, double y1, QRgb c, bool antialiased, double width) {
  // A NaN or infinite end draws nothing, rather than feeding the clipping and rounding below.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  // Device pixels, with pixel centres at whole numbers.
  x0 = x0 * ratio_ - 0.5;
  // For example, logical 10 at ratio 2 becomes 19.5, midway between the centres of pixels 19 and
  // 20.
  y0 = y0 * ratio_ - 0.5;
  x1 = x1 * ratio_ - 0.5;
  y1 = y1 * ratio_ - 0.5;
  const double w = std::max(1.0, width * ratio_);
  // Nothing to draw when the segment, with its width and the pixels its
  // ends round to, misses the limit.
  const double reach = w + 2.0;
  if (std::max(x0, x1) + reach < limit_x0_ || std::min(x0, x1) - reach > limit_x1_ ||
      std::max(y0, y1) + reach < limit_y0_ || std::min(y0, y1) - reach > limit_y1_)
    return;
  // Clipping to the image, widened by the line's width, keeps thick ends that enter from outside.
  // It also bounds the column loop when world coordinates map far off screen.
  if (!clip(x0, y0, x1, y1, -w, -w, width_ + w, height_ + w)) return;
  const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
  // Swapping makes x the major axis and lets x increase, so one loop serves every slope. Steep
  // lines step over rows and plot with the axes swapped back.
  if (steep) {
    std::swap(x0, y0);
    std::swap(x1, y1);
  }
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const double dx = x1 - x0;
  // After the swap dx is at least |dy|, so dx is 0 only when both ends coincide; that case draws a
  // single column.
  const double gradient = dx == 0.0 ? 0.0 : (y1 - y0) / dx;
  // The line's cross-section measured along the minor axis.
  const double half = w * std::sqrt(1.0 + gradient * gradient) / 2.0;
  // Only the columns (rows, when steep) within the limit are drawn; the
  // centre is still stepped from the line's first column, so that a limited
  // draw puts the same pixels there as a whole one.
  const int xs = static_cast<int>(std::lround(x0));
  // Only the end is clamped to the limit. The start is left alone, so the centre y still
  // accumulates from the line's true first column.
  const int xe = std::min(static_cast<int>(std::lround(x1)), (steep ? limit_y1_ : limit_x1_) - 1);
  const int first_drawn = steep ? limit_y0_ : limit_x0_;
  double y = y0 + gradient * (xs - x0);
  for (int x = xs; x <= xe; ++x, y += gradient) {
    if (x < first_drawn) continue;
    auto plot = [&](int minor, int coverage) {
      if (steep)
        blend(minor, x, c, coverage);
      else
        blend(x, minor, c, coverage);
    };
    if (!antialiased) {
      // Draws round(w) whole pixels centred on y; with w = 1 this is the single pixel round(y).
      const int first = static_cast<int>(std::lround(y - (w - 1.0) / 2.0));
      for (int k = 0; k < static_cast<int>(std::lround(w)); ++k) plot(first + k, 255);
      continue;
    }
    const double lo = y - half;
    const double hi = y + half;
    // Pixel m spans [m - 0.5, m + 0.5] and is covered by its overlap with [lo, hi]. For example, y
    // = 3.2 and half = 0.5 give pixel 3 coverage 0.8 (204) and pixel 4 coverage 0.2 (51).
    for (int m = static_cast<int>(std::floor(lo + 0.5)); m <= static_cast<int>(std::floor(hi + 0.5)); ++m) {
      const double overlap = std::min(hi, m + 0.5) - std::max(lo, m - 0.5);
      if (overlap > 0.0) plot(m, static_cast<int>(std::min(1.0, overlap) * 255.0 + 0.5));
    }
  }
}

void RasterCanvas::dot(double x, double y, int size, QRgb c) {
  const int side = std::max(1, static_cast<int>(std::lround(size * ratio_)));
  // For example, x = 10, ratio 1 and size 3 give left = floor(9) = 9, which covers pixels 9 to 11
  // around the centre.
  const int left = static_cast<int>(std::floor(x * ratio_ - side / 2.0 + 0.5));
  const int top = static_cast<int>(std::floor(y * ratio_ - side / 2.0 + 0.5));
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) blend(left + i, top + j, c, 255);
}

void RasterCanvas::blit(const QImage& source, int x, int y) {
  const int x0 = std::max(limit_x0_, x), y0 = std::max(limit_y0_, y);
  // The source rectangle is cut to the limit first, so the inner loop needs no per-pixel checks.
  const int x1 = std::min(limit_x1_, x + source.width()), y1 = std::min(limit_y1_, y + source.height());
  if (x0 >= x1 || y0 >= y1) return;
  const uchar* source_bits = source.constBits();
  const qsizetype source_stride = source.bytesPerLine();
  for (int row = y0; row < y1; ++row) {
    // Offsetting by -x lets destination column col index source column col - x directly.
    const QRgb* src = reinterpret_cast<const QRgb*>(source_bits + (row - y) * source_stride) - x;
    QRgb* dst = reinterpret_cast<QRgb*>(bits_ + row * stride_);
    for (int col = x0; col < x1; ++col) {
      const QRgb s = src[col];
      if (qAlpha(s) == 255)
        dst[col] = s;
      else if (qAlpha(s))
        dst[col] = over(dst[col], s, 255);
    }
  }
}

GlyphStamper::GlyphStamper(const QFont& font, const QColor& color, double device_ratio)
    : font_(font), color_(color), ratio_(device_ratio) {}

bool GlyphStamper::can_stamp(const QString& text) {
  for (const QChar c : text)
    if (c.isSurrogate() || c.isMark() || c.category() == QChar::Other_Format) return false;
  return true;
}

const GlyphStamper::Glyph& GlyphStamper::glyph(QChar c) {
  auto found = glyphs_.constFind(c);
  if (found != glyphs_.constEnd()) return *found;
  const QFontMetricsF fm(font_);
  Glyph g;
  g.advance = fm.horizontalAdvance(c) * ratio_;
  // Room for italic overhang on both sides.
  const int pad = static_cast<int>(std::ceil(fm.height() * ratio_ / 2.0)) + 1;
  g.origin = pad;
  g.baseline = static_cast<int>(std::ceil(fm.ascent() * ratio_)) + 1;
  const int w = static_cast<int>(std::ceil(g.advance)) + 2 * pad;
  const int h = g.baseline + static_cast<int>(std::ceil(fm.descent() * ratio_)) + 2;
  g.image = QImage(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
  g.image.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished before the image is scanned and
    // cropped.
    QPainter p(&g.image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.scale(ratio_, ratio_);
    p.setFont(font_);
    p.setPen(color_);
    p.drawText(QPointF(g.origin / ratio_, g.baseline / ratio_), QString(c));
  }
  // Keep only the inked part, so that stamping touches no empty pixels.
  QRect ink;
  // Finds the bounding box of every pixel with nonzero alpha.
  for (int y = 0; y < g.image.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(g.image.constScanLine(y));
    for (int x = 0; x < g.image.width(); ++x)
      if (qAlpha(row[x])) ink |= QRect(x, y, 1, 1);
  }
  // A glyph with no ink, such as a space, keeps only its advance; draw skips its null image.
  if (ink.isEmpty()) {
    g.image = QImage();
  } else {
    g.image = g.image.copy(ink);
    // Cropping moves the image's corner, so the pen origin and baseline are shifted by the same
    // amount.
    g.origin -= ink.left();
    g.baseline -= ink.top();
  }
  return *glyphs_.insert(c, std::move(g));
}

void GlyphStamper::draw(RasterCanvas& canvas, double x, double y, const QString& text) {
  // The pen stays a double so that fractional advances add up without drift; only each glyph's
  // placement is rounded to a pixel.
  double pen = x * ratio_;
  const int baseline = static_cast<int>(std::lround(y * ratio_));
  for (const QChar c : text) {
    const Glyph& g = glyph(c);
    if (!g.image.isNull()) canvas.blit(g.image, static_cast<int>(std::lround(pen)) - g.origin, baseline - g.baseline);
    pen += g.advance;
  }
}

}  // namespace karvel
