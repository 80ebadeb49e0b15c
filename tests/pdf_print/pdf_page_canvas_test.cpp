#include "pdf_print/pdf_page_canvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>
#include <functional>

#include "pdf_print/pdf_fonts.h"
#include "print_fixtures.h"

namespace karvel {
namespace {

// Renders page 1 of `pdf` at 144 dpi (2 pixels a point) in grey.
QImage raster(const QString& pdf, const QString& prefix) {
  int code = -1;
  testing::run_tool(QStringLiteral("pdftoppm"),
                    {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-gray"), QStringLiteral("-png"),
                     QStringLiteral("-singlefile"), pdf, prefix},
                    &code);
  EXPECT_EQ(code, 0);
  return QImage(prefix + QStringLiteral(".png"));
}

// The runs of dark pixels along row `y` from the left: (start, length).
std::vector<std::pair<int, int>> dark_runs(const QImage& image, int y) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < image.width(); ++x) {
    if (qGray(image.pixel(x, y)) >= 128) continue;
    if (!runs.empty() && runs.back().first + runs.back().second == x) {
      ++runs.back().second;
    } else {
      runs.push_back({x, 1});
    }
  }
  return runs;
}

TEST(PdfPageCanvas, PagePointsRunUpwardWithFlatCapsAndDashesInPoints) {
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
  {
    QSaveFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    PdfPageCanvas page(file, {200, 100}, QStringLiteral("t"));
    page.set_line_width(4);
    // A solid line 20 pt above the bottom edge, from x = 10 to 110: flat
    // caps end it at its ends.
    page.line(10, 20, 110, 20);
    // Dashes 6 on, 3 off in points, whatever the width.
    page.set_dash({6, 3});
    page.line(10, 70, 100, 70);
    ASSERT_TRUE(page.finish());
    ASSERT_TRUE(file.commit());
  }
  const QImage image = raster(pdf, dir.filePath(QStringLiteral("page")));
  ASSERT_EQ(image.height(), 200);
  // y = 20 pt from the bottom is row (100 - 20) * 2.
  const auto solid = dark_runs(image, 160);
  ASSERT_EQ(solid.size(), 1u);
  EXPECT_NEAR(solid[0].first, 20, 1);
  EXPECT_NEAR(solid[0].second, 200, 1);
  EXPECT_TRUE(dark_runs(image, 40).empty());  // nothing mirrored to the top

  const auto dashes = dark_runs(image, 60);
  ASSERT_EQ(dashes.size(), 10u);
  for (std::size_t i = 0; i + 1 < dashes.size(); ++i) {
    EXPECT_NEAR(dashes[i].second, 12, 1) << i;
    EXPECT_NEAR(dashes[i + 1].first - dashes[i].first, 18, 1) << i;
  }
}

// Pixels that differ by more than a quarter of the grey range.
int differing_pixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height() + 1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64;
  return n;
}

// Shapes reaching far beyond the page, each beside a twin of sane size
// that looks the same on the page: the file passes qpdf, its content holds
// no number written wrongly, and the page shows what the twin shows.
TEST(PdfPageCanvas, FarGeometryIsCutToThePageAndLooksTheSame) {
  using Draw = std::function<void(PdfPageCanvas&)>;
  const struct {
    const char* what;
    Draw far, twin;
  } cases[] = {
      {"a line across +-1e10 pt", [](PdfPageCanvas& c) { c.line(-1e10, 50, 1e10, 50); },
       [](PdfPageCanvas& c) { c.line(-500, 50, 700, 50); }},
      {"a slanted line from 1e10 pt away",
       [](PdfPageCanvas& c) { c.line(100 - 1e10, 50 - 1e10, 100 + 1e10, 50 + 1e10); },
       [](PdfPageCanvas& c) { c.line(-400, -450, 600, 550); }},
      {"a line from 1e300 pt away", [](PdfPageCanvas& c) { c.line(-1e300, 30, 150, 30); },
       [](PdfPageCanvas& c) { c.line(-500, 30, 150, 30); }},
      {"a filled and stroked rectangle across +-1e10 pt",
       [](PdfPageCanvas& c) { c.rect(-1e10, 30, 2e10, 40, true, true); },
       [](PdfPageCanvas& c) { c.rect(-500, 30, 1200, 40, true, true); }},
      {"an area whose corners lie 1e10 pt away",
       [](PdfPageCanvas& c) {
         QPainterPath p(QPointF(-1e10, -1e10 - 10));
         p.lineTo(1e10 + 200, -1e10 - 10);
         p.lineTo(100, 90);
         p.closeSubpath();
         c.path(p, true, true);
       },
       [](PdfPageCanvas& c) {
         QPainterPath p(QPointF(-900, -910));
         p.lineTo(1100, -910);
         p.lineTo(100, 90);
         p.closeSubpath();
         c.path(p, true, true);
       }},
      {"a contour through the page with vertices at +-1e10 pt, under a translation",
       [](PdfPageCanvas& c) {
         c.translate(50, 0);
         QPainterPath p(QPointF(-1e10, 60));
         p.lineTo(0, 60);
         p.lineTo(20, 80);
         p.lineTo(1e10, 80);
         c.path(p, true, false);
       },
       [](PdfPageCanvas& c) {
         QPainterPath p(QPointF(-500, 60));
         p.lineTo(50, 60);
         p.lineTo(70, 80);
         p.lineTo(700, 80);
         c.path(p, true, false);
       }},
      {"a circle of radius 1e300 pt round the page", [](PdfPageCanvas& c) { c.circle(100, 50, 1e300, true, false); },
       [](PdfPageCanvas&) {}},
      {"a filled circle of radius 1e10 pt holding the page",
       [](PdfPageCanvas& c) { c.circle(100, 50, 1e10, false, true); },
       [](PdfPageCanvas& c) { c.rect(-10, -10, 220, 120, false, true); }},
      {"a circle of radius 1e10 pt 1e12 pt away", [](PdfPageCanvas& c) { c.circle(1e12, 1e12, 1e10, true, true); },
       [](PdfPageCanvas&) {}},
  };
  QTemporaryDir dir;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QImage images[2];
    for (int twin = 0; twin < 2; ++twin) {
      const QString pdf = dir.filePath(QStringLiteral("p%1_%2.pdf").arg(n).arg(twin));
      {
        QSaveFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        PdfPageCanvas page(file, {200, 100}, QStringLiteral("t"));
        page.set_line_width(2);
        page.set_fill(Qt::gray);
        (twin ? c.twin : c.far)(page);
        ASSERT_TRUE(page.finish());
        ASSERT_TRUE(file.commit());
      }
      testing::expect_valid_pdf(pdf);
      // Qt writes a number from 2^32 on modulo 2^32, so a wrong one may look
      // small: nothing here may lie further out than 1e8 dots (3.4 km of
      // paper), where these shapes reach 1e10 pt (1.7e11 dots) and more.
      for (double v : testing::content_numbers(pdf)) EXPECT_LT(std::abs(v), 1e8);
      images[twin] = raster(pdf, dir.filePath(QStringLiteral("p%1_%2").arg(n).arg(twin)));
    }
    EXPECT_LE(differing_pixels(images[0], images[1]), 2);
    ++n;
  }
}

TEST(PdfFonts, FindsAFileByItsBareNameElseTheStandIn) {
  QTemporaryDir dir;
  EXPECT_EQ(register_pdf_font({dir.path()}), QStringLiteral("Liberation Sans Narrow"));
  const QString sans = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_TRUE(QFile::exists(sans));
  QDir(dir.path()).mkpath(QStringLiteral("sub"));
  ASSERT_TRUE(QFile::copy(sans, dir.filePath(QStringLiteral("sub/arialn.ttf"))));
  EXPECT_EQ(register_pdf_font({dir.path()}), QStringLiteral("DejaVu Sans"));
}

}  // namespace
}  // namespace karvel
