// Direct pixel drawing: line coverage, clipping far-off lines, dots and
// stamped text against what QPainter draws.
#include "canvas/raster_draw.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPainter>
#include <cmath>
#include <vector>

using namespace karvel;

namespace {

QImage blank(int w = 40, int h = 40) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}
int alpha(const QImage& image, int x, int y) {
  return qAlpha(image.pixel(x, y));
}

TEST(RasterDrawTest, LineCoverageFollowsThePixelGrid) {
  const QRgb black = qRgba(0, 0, 0, 255);
  {
    QImage image = blank();
    RasterCanvas(image).line(5, 10.5, 30, 10.5, black, true);  // through the pixel centres of row 10
    EXPECT_EQ(alpha(image, 15, 10), 255);
    EXPECT_EQ(alpha(image, 15, 9), 0);
    EXPECT_EQ(alpha(image, 15, 11), 0);
  }
  {
    QImage image = blank();
    RasterCanvas(image).line(5, 10.0, 30, 10.0, black, true);  // on the border of rows 9 and 10
    EXPECT_NEAR(alpha(image, 15, 9), 128, 2);
    EXPECT_NEAR(alpha(image, 15, 10), 128, 2);
  }
  {
    QImage image = blank();
    RasterCanvas(image).line(20.5, 2, 20.5, 35, black, true, 2.0);  // 2 px wide, vertical
    EXPECT_NEAR(alpha(image, 19, 20), 128, 2);
    EXPECT_EQ(alpha(image, 20, 20), 255);
    EXPECT_NEAR(alpha(image, 21, 20), 128, 2);
  }
  {
    // A diagonal carries as much ink per column as its length needs.
    QImage image = blank();
    RasterCanvas(image).line(5, 5, 35, 35, black, true);
    int column = 0;
    for (int y = 0; y < 40; ++y) column += alpha(image, 20, y);
    EXPECT_NEAR(column / 255.0, std::sqrt(2.0), 0.05);
  }
}

TEST(RasterDrawTest, FarOffLinesAreClippedNotWalked) {
  QImage image = blank(200, 100);
  RasterCanvas canvas(image);
  QElapsedTimer t;
  t.start();
  canvas.line(-1e12, 50.5, 1e12, 50.5, qRgba(0, 0, 0, 255), true);
  canvas.line(-1e9, -1e9, -5e8, -4e8, qRgba(0, 0, 0, 255), true);  // entirely outside
  canvas.line(std::nan(""), 0, 10, 10, qRgba(0, 0, 0, 255), true);
  EXPECT_LT(t.elapsed(), 50);
  for (int x = 0; x < 200; ++x) ASSERT_EQ(alpha(image, x, 50), 255) << x;
  EXPECT_EQ(alpha(image, 0, 0), 0);
}

// A layer raster is patched by drawing the same lines limited to the
// changed places: inside the limit every pixel must be the one the whole
// drawing gives, outside nothing may change. Long lines at odd slopes,
// both widths, lines that only graze the limit and lines that end in it;
// a device pixel ratio of 2 as on a high-density screen.
TEST(RasterDrawTest, ALineLimitedToAPlacePutsThereWhatTheWholeLineDoes) {
  struct Line {
    double x0, y0, x1, y1, width;
  };
  const std::vector<Line> lines{
      {1.3, 2.7, 197.9, 93.1, 1.0},
      {3.1, 98.2, 191.7, 4.4, 2.0},
      {50.25, 1.0, 52.75, 99.0, 1.0},
      {0.5, 40.3, 199.5, 41.9, 2.0},
      {120.2, 33.3, 121.9, 70.7, 2.0},
      {-50.0, -20.0, 250.0, 130.0, 1.0},
      {88.8, 47.7, 91.2, 49.9, 1.0},
      {10.0, 60.0, 79.3, 61.0, 2.0},
      // Beside the first limit, their ink reaching into it.
      {59.2, 10.0, 59.2, 35.0, 2.0},
      {70.0, 51.4, 95.0, 51.4, 2.0},
      {86.1, 20.0, 86.1, 60.0, 1.0},
  };
  const std::vector<QRect> limits{{60, 30, 25, 20}, {0, 0, 7, 100}, {150, 80, 50, 20}, {89, 48, 1, 1}, {77, 55, 5, 9}};
  for (const double ratio : {1.0, 2.0}) {
    QImage whole = blank(static_cast<int>(200 * ratio), static_cast<int>(100 * ratio));
    whole.setDevicePixelRatio(ratio);
    {
      RasterCanvas canvas(whole);
      for (const Line& l : lines) canvas.line(l.x0, l.y0, l.x1, l.y1, qRgba(120, 72, 0, 255), true, l.width);
    }
    for (const QRect& limit : limits) {
      const QRect device(limit.topLeft() * ratio, limit.size() * ratio);
      QImage part = blank(whole.width(), whole.height());
      part.setDevicePixelRatio(ratio);
      RasterCanvas canvas(part);
      canvas.limit(device);
      for (const Line& l : lines) canvas.line(l.x0, l.y0, l.x1, l.y1, qRgba(120, 72, 0, 255), true, l.width);
      for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
          ASSERT_EQ(part.pixel(x, y), device.contains(x, y) ? whole.pixel(x, y) : 0u)
              << "ratio " << ratio << ", limit " << limit.x() << "," << limit.y() << ", pixel " << x << "," << y;
    }
  }
}

TEST(RasterDrawTest, DotsAreSquaresOfTheirSize) {
  QImage image = blank();
  RasterCanvas(image).dot(10.0, 10.0, 2, qRgba(0, 0, 0, 255));
  int inked = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) inked += alpha(image, x, y) > 0;
  EXPECT_EQ(inked, 4);
  EXPECT_EQ(alpha(image, 9, 9), 255);
  EXPECT_EQ(alpha(image, 10, 10), 255);
}

TEST(RasterDrawTest, StampedTextInksWhereThePainterWould) {
  QFont font(QStringLiteral("Arial Narrow"));
  font.setPixelSize(14);
  font.setItalic(true);
  const QString text = QStringLiteral("123 | 45.67");
  QImage painted = blank(200, 40);
  {
    QPainter p(&painted);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPointF(10, 25), text);
  }
  QImage stamped = blank(200, 40);
  RasterCanvas canvas(stamped);
  GlyphStamper(font, Qt::black, 1.0).draw(canvas, 10, 25, text);
  auto ink_box = [](const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) > 100) box |= QRect(x, y, 1, 1);
    return box;
  };
  const QRect a = ink_box(painted);
  const QRect b = ink_box(stamped);
  ASSERT_FALSE(a.isEmpty());
  EXPECT_NEAR(b.left(), a.left(), 1);
  EXPECT_NEAR(b.right(), a.right(), 2);
  EXPECT_NEAR(b.top(), a.top(), 1);
  EXPECT_NEAR(b.bottom(), a.bottom(), 1);
  EXPECT_FALSE(GlyphStamper::can_stamp(QString::fromUtf8("e\xcc\x81")));  // a combining accent
  EXPECT_TRUE(GlyphStamper::can_stamp(QStringLiteral("ПК 12+05.00")));
}

}  // namespace
