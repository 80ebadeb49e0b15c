#include "pdf_print/pdf_page_canvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSaveFile>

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
