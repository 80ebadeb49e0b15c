// The sheet grids away from 1:1000, where the edge offset (10 mm of paper)
// and the scale are no longer the same number of metres: sheets by hand from
// the settings, the page mapping, and which grid the writer prints with its
// scale label, read back with poppler.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "pdf_print/tiled_pdf.h"
#include "print_fixtures.h"

namespace karvel {
namespace {

PdfPrintSettings a4_at(std::int64_t scale) {
  PdfPrintSettings s;  // A4 portrait, margins and overlap 10 mm
  s.scale_denom = scale;
  return s;
}

struct Sheet {
  double x0, y0, x1, y1;
};

// A4 portrait with 10 mm margins and overlap: at 1:500 a sheet shows
// 95 x 138.5 m, sheets lie 85 x 128.5 m apart and the padded grid's edge is
// 5 m; at 1:2000 a sheet shows 380 x 554 m, 340 x 514 m apart, edge 20 m.
TEST(SheetGridAtOtherScales, SheetsFromTheSettingsByHand) {
  const struct {
    const char* what;
    std::int64_t scale;
    BBox extent;
    bool center;
    std::vector<Sheet> sheets;  // in index order, one column
  } cases[] = {
      // Grown by 5 m: 90 m wide fits one column, 145 m high needs two rows.
      {"padded 1:500", 500, {0, 0, 80, 135}, false, {{-5, 1.5, 90, 140}, {-5, -127, 90, 11.5}}},
      // 135 m fits one sheet's 138.5 m: one sheet centred on the extent.
      {"centred 1:500", 500, {0, 0, 80, 135}, true, {{-7.5, -1.75, 87.5, 136.75}}},
      // Grown by 20 m: 340 x 540 m fits one sheet, its corner at the grown box's.
      {"padded 1:2000", 2000, {0, 0, 300, 500}, false, {{-20, -34, 360, 520}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SheetGrid g = compute_tiles_for_bbox(c.extent, a4_at(c.scale), c.center);
    EXPECT_EQ(g.cols, 1);
    ASSERT_EQ(g.tiles.size(), c.sheets.size());
    EXPECT_EQ(g.rows, static_cast<std::int64_t>(c.sheets.size()));
    for (std::size_t i = 0; i < c.sheets.size(); ++i) {
      EXPECT_NEAR(g.tiles[i].x0, c.sheets[i].x0, 1e-9) << i;
      EXPECT_NEAR(g.tiles[i].y0, c.sheets[i].y0, 1e-9) << i;
      EXPECT_NEAR(g.tiles[i].x1, c.sheets[i].x1, 1e-9) << i;
      EXPECT_NEAR(g.tiles[i].y1, c.sheets[i].y1, 1e-9) << i;
    }
  }
  // At 1:500 a metre is 2 mm of paper: the sheet's corners are the draw
  // area's.
  const SheetTile tile{0, 0, 1, -5, 1.5, 90, 140};
  const SheetPlacement placed = sheet_placement(a4_at(500), tile, false, {});
  EXPECT_NEAR(placed.to_page(-5, 1.5).x(), 10 * PT_PER_MM, 1e-9);
  EXPECT_NEAR(placed.to_page(-5, 1.5).y(), 10 * PT_PER_MM, 1e-9);
  EXPECT_NEAR(placed.to_page(90, 140).x(), 200 * PT_PER_MM, 1e-9);
  EXPECT_NEAR(placed.to_page(90, 140).y(), 287 * PT_PER_MM, 1e-9);
  EXPECT_EQ(placed.scale_val, 500);
}

// The padded grid of an 80 x 135 m extent at 1:500 has two sheets, the
// centred one a single sheet: the writer prints the grid it is asked for,
// each sheet page labelled 1:500.
TEST(SheetGridAtOtherScales, TheWriterPrintsTheChosenGridAtItsScale) {
  PlanModel model;
  SurfaceBoundary ring;
  for (auto [e, n] : {std::pair{0.0, 0.0}, {80.0, 0.0}, {80.0, 135.0}, {0.0, 135.0}})
    ring.push_back(model.new_point(QStringLiteral("B"), n, e, 0.0));
  model.completed_contours.push_back(ring);
  model.touch_all();
  QTemporaryDir dir;
  const struct {
    bool center;
    std::int64_t pages;
    QStringList sheets;  // the sheet labels printed
  } cases[] = {
      {false, 3, {QStringLiteral("Лист 1"), QStringLiteral("Лист 2")}},
      {true, 1, {QStringLiteral("Лист 1")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.center ? "centred" : "padded");
    const QString out = dir.filePath(c.center ? QStringLiteral("centred.pdf") : QStringLiteral("padded.pdf"));
    TiledPdfOptions options;
    options.center = c.center;
    EXPECT_EQ(export_tiled_pdf(PrintInput{model, {}, Language::ru, 2}, out, a4_at(500), options), c.pages);
    testing::expect_valid_pdf(out);
    const QString first_sheet = QString::number(c.pages > 1 ? 2 : 1);
    const QString text =
        testing::run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), first_sheet, out, QStringLiteral("-")});
    for (const QString& label : c.sheets) EXPECT_TRUE(text.contains(label)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Лист %1").arg(c.sheets.size() + 1)));
    EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("(^|\\s)1:500(\\s|$)"))), c.sheets.size())
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("1:1000")));
  }
}

}  // namespace
}  // namespace karvel
