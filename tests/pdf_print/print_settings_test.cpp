/*
 * Tests the print settings and the sheet grids built from them. Raw settings go through
 * normalisation field by field and through the sizes derived from page format, margin, overlap and
 * scale. Grids are computed for a bounding box, padded or centred, alongside the single fit sheet,
 * bounding boxes taken from contours, neighbour numbers and the parsing of sheet selections with
 * their error messages. Expected corners are worked by hand. With the defaults, A4 portrait at
 * 1:1000, one millimetre of paper is one metre of ground.
 */
#include "pdf_print/print_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/errors.h"

namespace karvel {
namespace {

// Sets the fields directly, without normalising, so a test can pass values out of range. The
// defaults give A4 portrait, 10 mm margin and overlap, 1:1000.
PdfPrintSettings settings(const char* format = "A4", const char* orient = "portrait", double margin = 10,
                          double overlap = 10, std::int64_t scale = 1000) {
  PdfPrintSettings s;
  s.page_format = QString::fromUtf8(format);
  s.orientation = QString::fromUtf8(orient);
  s.margin_mm = margin;
  s.overlap_mm = overlap;
  s.scale_denom = scale;
  return s;
}

// Stands for an unreadable number in margins, overlaps, scale numbers and point coordinates.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PrintSettings, NormalisesEachFieldOnItsOwn) {
  // Each row holds raw settings and the expected normalised fields. Each field falls back on its
  // own. "a3 " becomes A3, " Landscape" becomes landscape, margin -5 becomes 0 and scale 0 becomes
  // 1000. Empty texts and NaN take the defaults. Unknown B5 and "sideways" fall back to A4 and
  // portrait, and overlap -1 becomes 0. An infinite margin takes the default 10, while scale 1 is
  // kept.
  struct Case {
    PdfPrintSettings in;
    const char* format;
    const char* orient;
    double margin, overlap;
    std::int64_t scale;
  } cases[] = {
      {settings("a3 ", " Landscape", -5, 3, 0), "A3", "landscape", 0, 3, 1000},
      {settings("", "", kNaN, kNaN, -7), "A4", "portrait", 10, 10, 1000},
      {settings("B5", "sideways", 2.5, -1, 500), "A4", "portrait", 2.5, 0, 500},
      {settings(" a0", "PORTRAIT", INFINITY, 0, 1), "A0", "portrait", 10, 0, 1},
  };
  for (const Case& c : cases) {
    const PdfPrintSettings n = c.in.normalized();
    EXPECT_EQ(n.page_format, QString::fromUtf8(c.format)) << c.in.page_format.toStdString();
    EXPECT_EQ(n.orientation, QString::fromUtf8(c.orient)) << c.in.orientation.toStdString();
    EXPECT_DOUBLE_EQ(n.margin_mm, c.margin);
    EXPECT_DOUBLE_EQ(n.overlap_mm, c.overlap);
    EXPECT_EQ(n.scale_denom, c.scale);
  }
  // The number is truncated, so 499.9 gives 499. NaN, values below 1 such as 0.5, and values as
  // large as 1e30 give the default 1000.
  EXPECT_EQ(scale_from_number(499.9), 499);
  EXPECT_EQ(scale_from_number(kNaN), 1000);
  EXPECT_EQ(scale_from_number(0.5), 1000);
  EXPECT_EQ(scale_from_number(1e30), 1000);
}

// Worked for A4 at 1:1000: 210 x 297 mm less two 10 mm margins gives a tile of 190 x 277 m. The
// step subtracts the overlap on both sides (190 - 20 = 170). One metre is one millimetre, which is
// 72 / 25.4 = 2.8346 pt, and the page is 210 mm = 595.28 pt wide.
TEST(PrintSettings, DerivedSizes) {
  const PdfPrintSettings a4 = settings();
  EXPECT_DOUBLE_EQ(a4.tile_size_m().w, 190);
  EXPECT_DOUBLE_EQ(a4.tile_size_m().h, 277);
  EXPECT_DOUBLE_EQ(a4.step_m().w, 170);
  EXPECT_DOUBLE_EQ(a4.step_m().h, 257);
  EXPECT_DOUBLE_EQ(a4.overlap_m(), 10);
  EXPECT_NEAR(a4.pt_per_meter(), 2.834645669291339, 1e-12);
  EXPECT_NEAR(a4.page_size_pt().w, 595.2755905511812, 1e-9);
  // Landscape swaps the page before the margins come off.
  const PdfPrintSettings wide = settings("A3", "landscape", 20, 0, 500);
  // A3 is 297 x 420 mm, turned to 420 x 297, less 2 x 20 mm gives 380 x 257 mm. At 1:500, 380 mm
  // of paper shows 190 m.
  EXPECT_DOUBLE_EQ(wide.draw_area_mm().w, 380);
  EXPECT_DOUBLE_EQ(wide.draw_area_mm().h, 257);
  EXPECT_DOUBLE_EQ(wide.tile_size_m().w, 190);
  // A margin of half the page or more leaves 1 mm.
  const PdfPrintSettings thin = settings("A4", "portrait", 105);
  // A margin of 105 mm leaves 210 - 210 = 0 mm across, which is raised to 1 mm. The height keeps
  // 297 - 210 = 87 mm.
  EXPECT_DOUBLE_EQ(thin.draw_area_mm().w, 1);
  EXPECT_DOUBLE_EQ(thin.draw_area_mm().h, 87);
}

// Compares all four corners to 1e-9 and names the sheet index on failure.
void expect_tile(const SheetTile& t, double x0, double y0, double x1, double y1) {
  EXPECT_NEAR(t.x0, x0, 1e-9) << "sheet " << t.index;
  EXPECT_NEAR(t.y0, y0, 1e-9) << "sheet " << t.index;
  EXPECT_NEAR(t.x1, x1, 1e-9) << "sheet " << t.index;
  EXPECT_NEAR(t.y1, y1, 1e-9) << "sheet " << t.index;
}

// The 500 x 300 m extent grows by 10 m on each side to -10..510 by -10..310. That is 520 m wide,
// which needs 3 columns of 190 m at a step of 170, and 320 m high, which needs 2 rows of 277 m at
// a step of 257. Sheets start at the west edge and the top edge (310 - 277 = 33). Numbering is
// 1-based and row-major from the north-west, so sheet 4 lies 257 m further south.
TEST(SheetGrid, PaddedGridGrowsEastAndSouthFromTheGrownCorner) {
  const SheetGrid g = compute_tiles_for_bbox({0, 0, 500, 300}, settings());
  ASSERT_EQ(g.cols, 3);
  ASSERT_EQ(g.rows, 2);
  ASSERT_EQ(g.tiles.size(), 6u);
  expect_tile(g.tiles[0], -10, 33, 180, 310);
  expect_tile(g.tiles[1], 160, 33, 350, 310);
  expect_tile(g.tiles[3], -10, -224, 180, 53);
  for (std::size_t i = 0; i < g.tiles.size(); ++i) {
    EXPECT_EQ(g.tiles[i].index, static_cast<std::int64_t>(i) + 1);
    EXPECT_EQ(g.tiles[i].row, static_cast<std::int64_t>(i) / 3);
    EXPECT_EQ(g.tiles[i].col, static_cast<std::int64_t>(i) % 3);
  }
}

// Three columns span 190 + 2 x 170 = 530 m, centred on 250, which gives -15..515. Two rows span
// 534 m, centred on 150, which gives -117..417. So the last sheet runs from 325 to 515 and from
// -117 to 160.
TEST(SheetGrid, CentredGridIsCentredOnTheExtent) {
  const SheetGrid g = compute_tiles_for_bbox({0, 0, 500, 300}, settings(), true);
  ASSERT_EQ(g.cols, 3);
  ASSERT_EQ(g.rows, 2);
  expect_tile(g.tiles[0], -15, 140, 175, 417);
  expect_tile(g.tiles[5], 325, -117, 515, 160);
}

// The padded grid allows a width of up to 1e-10 beyond a single tile but not 1e-6. The centred
// grid does not grow the extent and needs a second column already at 1e-10 past 190 m. A zero
// width still gives one column.
TEST(SheetGrid, SpansAtTheTileSizeAndJustBeyond) {
  // Padded: 170 m of extent plus 2 x 10 m of edge is the 190 m tile exactly.
  struct Case {
    double width;
    bool center;
    std::int64_t cols;
  } cases[] = {
      {170, false, 1},        {170 + 1e-10, false, 1}, {170 + 1e-6, false, 2}, {190, true, 1},
      {190 + 1e-10, true, 2}, {0, false, 1},           {0, true, 1},
  };
  for (const Case& c : cases) {
    const SheetGrid g = compute_tiles_for_bbox({0, 0, c.width, 10}, settings(), c.center);
    EXPECT_EQ(g.cols, c.cols) << c.width << (c.center ? " centred" : " padded");
    EXPECT_EQ(g.rows, 1);
  }
}

// An overlap of 95 mm leaves a step of 190 - 2 x 95 = 0, which both grids refuse. At 94.9 mm the
// step is 0.2 m and the grid is accepted. The fit sheet does not use the step.
TEST(SheetGrid, OverlapTooLargeFailsBothGridsButNotTheFitSheet) {
  for (bool center : {false, true}) {
    try {
      compute_tiles_for_bbox({0, 0, 100, 100}, settings("A4", "portrait", 10, 95), center);
      ADD_FAILURE() << "no failure";
    } catch (const ValueError& e) {
      EXPECT_EQ(error_message(e), QStringLiteral("Перекрытие слишком большое для выбранного формата/масштаба."));
    }
  }
  EXPECT_NO_THROW(compute_tiles_for_bbox({0, 0, 100, 100}, settings("A4", "portrait", 10, 94.9)));
  EXPECT_EQ(compute_single_fit_sheet({0, 0, 100, 100}, settings("A4", "portrait", 10, 95)).tiles.size(), 1u);
}

// At 1:1 an A4 step is 0.17 m, so a 1e6 m box would need millions of sheets. The 1e300 box goes
// far past any count.
TEST(SheetGrid, AGridBeyondAHundredThousandSheetsFailsInsteadOfFillingMemory) {
  EXPECT_THROW(compute_tiles_for_bbox({0, 0, 1e6, 1e6}, settings("A4", "portrait", 10, 0, 1)), ValueError);
  EXPECT_THROW(compute_tiles_for_bbox({0, 0, 1e300, 1e300}, settings(), true), ValueError);
}

// The draw area is 190 x 277. A 300 x 100 m extent takes the width, and the height is scaled by
// 277/190 and centred on north 50. A 10 x 1000 m extent takes the height, and the width is centred
// on east 5. A zero width or zero height gives no tile.
TEST(SheetGrid, SingleFitSheetTakesTheDrawAreasProportions) {
  // Draw area 190 x 277: a wide extent sets the width, a tall one the height.
  const SheetGrid wide = compute_single_fit_sheet({0, 0, 300, 100}, settings());
  ASSERT_EQ(wide.tiles.size(), 1u);
  expect_tile(wide.tiles[0], 0, 50 - 300 * 277.0 / 190 / 2, 300, 50 + 300 * 277.0 / 190 / 2);
  const SheetGrid tall = compute_single_fit_sheet({0, 0, 10, 1000}, settings());
  expect_tile(tall.tiles[0], 5 - 1000 * 190.0 / 277 / 2, 0, 5 + 1000 * 190.0 / 277 / 2, 1000);
  EXPECT_EQ(tall.rows, 1);
  EXPECT_TRUE(compute_single_fit_sheet({0, 0, 0, 10}, settings()).tiles.empty());
  EXPECT_TRUE(compute_single_fit_sheet({0, 0, 10, 0}, settings()).tiles.empty());
}

// Points are made as (name, north, east, height), and the box's x is east. Point a gives (1, 5)
// and b gives (7, -2). The NaN point is skipped, so the box is x 1..7 and y -2..5. An empty list,
// or one holding only unreadable points, gives no box.
TEST(SheetGrid, BoundingBoxSkipsUnreadablePoints) {
  PointStore store;
  Point* a = store.make(QStringLiteral("a"), 5.0, 1.0, 0.0);
  Point* b = store.make(QStringLiteral("b"), -2.0, 7.0, 0.0);
  Point* bad = store.make(QStringLiteral("c"), kNaN, 100.0, 0.0);
  EXPECT_FALSE(bbox_from_contours({}).has_value());
  EXPECT_FALSE(bbox_from_contours({{}, {bad}}).has_value());
  const auto box = bbox_from_contours({{a, bad}, {}, {b}});
  ASSERT_TRUE(box);
  EXPECT_EQ(box->min_x, 1);
  EXPECT_EQ(box->max_x, 7);
  EXPECT_EQ(box->min_y, -2);
  EXPECT_EQ(box->max_y, 5);
}

// The extent grows to 420 x 620 m, which gives 3 columns and 3 rows. Sheet 5 is in the middle with
// neighbours 4, 6, 2 and 8. Sheet 9, in the south-east corner, has only a left and a top
// neighbour.
TEST(SheetGrid, NeighboursInTheWholeGrid) {
  const SheetGrid g = compute_tiles_for_bbox({0, 0, 400, 600}, settings());
  ASSERT_EQ(g.cols, 3);
  ASSERT_EQ(g.rows, 3);
  const SheetNeighbors five = sheet_neighbors(g.tiles[4], 3, 3);
  EXPECT_EQ(five.left, 4);
  EXPECT_EQ(five.right, 6);
  EXPECT_EQ(five.top, 2);
  EXPECT_EQ(five.bottom, 8);
  const SheetNeighbors corner = sheet_neighbors(g.tiles[8], 3, 3);
  EXPECT_EQ(corner.left, 8);
  EXPECT_FALSE(corner.right);
  EXPECT_EQ(corner.top, 6);
  EXPECT_FALSE(corner.bottom);
  // A default tile in a 1 x 1 grid has no neighbour on any side.
  const SheetNeighbors only = sheet_neighbors(SheetTile{}, 1, 1);
  EXPECT_FALSE(only.left || only.right || only.top || only.bottom);
}

// The parser takes commas and semicolons as separators, sorts reversed ranges, merges duplicates,
// and allows spaces, plus signs and leading zeros on either end of a range. All rows use a maximum
// of 7.
TEST(SheetSelection, ParsesListsAndRanges) {
  struct Case {
    const char* text;
    std::set<std::int64_t> expected;
  } cases[] = {
      {"1,2,5-7", {1, 2, 5, 6, 7}},
      {"3-1", {1, 2, 3}},
      {"2;2, 2", {2}},
      {" +4 ; 1 - 2 ", {1, 2, 4}},
      {"007", {7}},
      {"6-6", {6}},
      {"5-+6", {5, 6}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_sheet_selection(QString::fromUtf8(c.text), 7), c.expected) << c.text;
}

// Where the fault is a sheet number out of range, the message names the lowest such number: 7 for
// "2-9" and 8 for "9-8". A huge single number is echoed as written, while a range containing one
// reports max + 1. "1-2-3" is split at its first dash, so "2-3" is reported as the bad number.
TEST(SheetSelection, FailsWithTheMessageOfTheFirstFault) {
  struct Case {
    const char* text;
    std::int64_t max;
    const char* message;
  } cases[] = {
      {"  ", 6, "Пустой список листов."},
      {"1", 0, "Нет листов для печати."},
      {",; ,", 6, "Не выбрано ни одного листа."},
      {"0", 6, "Лист 0 вне диапазона 1..6"},
      {"7", 6, "Лист 7 вне диапазона 1..6"},
      {"0-2", 6, "Номера листов должны быть >= 1: '0-2'"},
      {"5-", 6, "Неверный диапазон: '5-'"},
      {"-3", 6, "Неверный диапазон: '-3'"},
      {"2-9", 6, "Лист 7 вне диапазона 1..6"},
      {"9-8", 6, "Лист 8 вне диапазона 1..6"},
      {"1, 99999999999999999999999", 6, "Лист 99999999999999999999999 вне диапазона 1..6"},
      {"2-99999999999999999999999", 6, "Лист 7 вне диапазона 1..6"},
      {"99999999999999999999999-3", 6, "Лист 7 вне диапазона 1..6"},
      {"x", 6, "Неверный номер листа: 'x'"},
      {"1-2-3", 6, "Неверный номер листа: '2-3'"},
      {"1.5", 6, "Неверный номер листа: '1.5'"},
  };
  for (const Case& c : cases) {
    try {
      parse_sheet_selection(QString::fromUtf8(c.text), c.max);
      ADD_FAILURE() << c.text << ": no failure";
    } catch (const ValueError& e) {
      EXPECT_EQ(error_message(e), QString::fromUtf8(c.message)) << c.text;
    }
  }
}

}  // namespace
}  // namespace karvel
