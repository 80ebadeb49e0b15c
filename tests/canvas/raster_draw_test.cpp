// Direct pixel drawing: line coverage, clipping far-off lines, dots and
// stamped text against what QPainter draws.
#include "canvas/raster_draw.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPainter>
#include <cmath>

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
