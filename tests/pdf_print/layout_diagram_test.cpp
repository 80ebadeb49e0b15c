/*
 * Tests the sheet layout diagram page. `determine_cartogram_page_format` picks a format and
 * orientation from the tile grid, and `diagram_mapping` turns that choice into a `PageMap` that
 * scales and places the block of sheets. `draw_sheet_layout_diagram` then records frames, sheet
 * labels, one outline around the boundaries, drawing elements, contours and the title on a
 * `PageRecorder`. The first test checks orientation and drawn size for several block shapes. The
 * second draws a small plan and sorts the recorded ops by kind and pen colour.
 */
#include "pdf_print/layout_diagram.h"

#include <gtest/gtest.h>

#include "cad_tools/draw_elements.h"
#include "print_fixtures.h"

namespace karvel {
namespace {

// Page points per millimetre; dividing a page distance by it gives millimetres on paper.
constexpr double kMm = PT_PER_MM;

// One row of `cols` A4 portrait sheets at 1:1000 (step 170 m, tile 190 x 277 m).
std::vector<SheetTile> row_of(int cols, int rows = 1) {
  std::vector<SheetTile> tiles;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // Columns step 170 m and rows 257 m, so neighbouring 190 x 277 m tiles overlap by 20 m, and
      // later rows run downward to negative y.
      const double x0 = c * 170.0, y0 = -r * 257.0;
      // Sheet numbers count from 1, row by row; x1 and y1 are the tile's far corner.
      tiles.push_back({r, c, r * cols + c + 1, x0, y0, x0 + 190, y0 + 277});
    }
  }
  return tiles;
}

TEST(LayoutDiagram, PageTurnsOnlyForModeratelyWideBlocks) {
  // Each expected size fixes the side that meets its limit first. The 3 x 2 block of 530 x 534 m
  // is held to 160 mm high, so it is 530 * 160 / 534, about 158.8 mm, wide. The 8 x 1 block of
  // 1380 x 277 m fills 170 mm of width.
  struct Case {
    int cols, rows;
    const char* orientation;
    double drawn_w_mm, drawn_h_mm;
  } cases[] = {
      {3, 2, "portrait", 530 * 160.0 / 534, 160},   // ratio 0.99
      {4, 1, "landscape", 700 * 73.0 / 277, 73},    // ratio 2.53
      {8, 1, "portrait", 170, 277 * 170.0 / 1380},  // ratio 4.98
      {1, 1, "portrait", 160 * 190.0 / 277, 160},
  };
  for (const Case& c : cases) {
    const auto tiles = row_of(c.cols, c.rows);
    const auto [format, orientation] = determine_cartogram_page_format(tiles);
    EXPECT_EQ(format, QStringLiteral("A4"));
    EXPECT_EQ(orientation, QString::fromUtf8(c.orientation)) << c.cols << "x" << c.rows;
    const PageMap m = diagram_mapping(tiles, format, orientation);
    // The block runs from the first tile's left edge to the last tile's right edge. Its height
    // runs from the top row's y1 to the bottom row's y0; for 3 x 2 that is 277 - (-257) = 534.
    const double w = tiles.back().x1 - tiles.front().x0;
    const double h = tiles.front().y1 - tiles.back().y0;
    // `m.p` is page points per metre of ground, so the product divided by `kMm` is the drawn size
    // in millimetres.
    EXPECT_NEAR(w * m.p / kMm, c.drawn_w_mm, 1e-9) << c.cols;
    EXPECT_NEAR(h * m.p / kMm, c.drawn_h_mm, 1e-9) << c.cols;
  }
  // The 3 x 2 block is centred 5.6 mm inside the box's sides.
  const PageMap m = diagram_mapping(row_of(3, 2), QStringLiteral("A4"), QStringLiteral("portrait"));
  // The box starts 20 mm from the left and is 170 mm wide; a 158.8 mm block leaves (170 - 158.8) /
  // 2 mm on each side.
  EXPECT_NEAR(m.ox / kMm - 20, (170 - 530 * 160.0 / 534) / 2, 1e-9);
  EXPECT_NEAR(m.oy / kMm, 77, 1e-9);
}

TEST(LayoutDiagram, DrawsFramesOutlineElementsContoursAndTitle) {
  testing::PrintPlan plan;
  // A second boundary overlapping the first: one outline around both.
  SurfaceBoundary ring;
  // `new_point` takes northing before easting, so the triangle's corners are (e 400, n 200), (700,
  // 200) and (700, 400).
  for (auto [e, n] : {std::pair{400.0, 200.0}, {700.0, 200.0}, {700.0, 400.0}}) {
    ring.push_back(plan.model.new_point(QStringLiteral("x"), n, e, 0.0));
  }
  plan.model.completed_contours.push_back(ring);
  plan.model.completed_contours.push_back({ring[0], ring[1]});  // too short: no outline of its own
  plan.model.draw_elements.push_back(make_line_element({0, 0}, {10, 10}));
  plan.model.draw_elements.push_back(make_polygon_element({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  plan.model.draw_elements.push_back(make_circle_element({50, 50}, 5));
  plan.model.draw_elements.push_back(make_text_element({50, 50}, QStringLiteral("text"), 0));
  plan.model.touch_all();

  PdfPrintSettings s;
  // The grid covers the boundaries' bounding box with default settings; more than one tile is
  // needed so that frames and labels can be matched by index.
  const SheetGrid grid = compute_tiles_for_bbox(*bbox_from_contours(plan.model.completed_contours), s);
  ASSERT_GT(grid.tiles.size(), 1u);
  PageRecorder page;
  const auto [format, orientation] = determine_cartogram_page_format(grid.tiles);
  draw_sheet_layout_diagram(page, plan.input(), s, grid.tiles, QStringLiteral("Liberation Sans Narrow"), format,
                            orientation);
  const PageMap m = diagram_mapping(grid.tiles, format, orientation);

  const auto frames = page.of_kind(RecordedOp::rect);
  ASSERT_EQ(frames.size(), grid.tiles.size());
  const SheetTile& first = grid.tiles[0];
  // Frames are drawn 10 m inside each tile; `pts[0]` and `pts[2]` are opposite corners of the
  // recorded rectangle.
  EXPECT_NEAR(testing::distance(frames[0]->pts[0], m(first.x0 + 10, first.y0 + 10)), 0, 1e-9);
  EXPECT_NEAR(testing::distance(frames[0]->pts[2], m(first.x1 - 10, first.y1 - 10)), 0, 1e-9);
  EXPECT_NEAR(frames[0]->pen.width, 0.2 * kMm, 1e-12);
  for (std::size_t i = 0; i < grid.tiles.size(); ++i) {
    const auto label = page.texts(QStringLiteral("Лист %1").arg(i + 1));
    ASSERT_EQ(label.size(), 1u);
    EXPECT_LT(label[0]->pts[0].y(), frames[i]->pts[2].y());  // hangs inside, below the top edge
  }

  std::vector<const RecordedOp*> outlines;
  for (const RecordedOp* op : page.of_kind(RecordedOp::path)) {
    // The outline is told apart from every other path by its red stroke alone.
    if (op->pen.stroke == QColor(220, 0, 0)) outlines.push_back(op);
  }
  // Two boundaries still give a single outline, 1 mm wide.
  ASSERT_EQ(outlines.size(), 1u);
  EXPECT_NEAR(outlines[0]->pen.width, 1 * kMm, 1e-12);
  // The triangle's corner inside the first boundary is not on the union's outline.
  for (const QPointF& v : outlines[0]->pts) EXPECT_GT(testing::distance(v, m(400, 200)), 1) << v.x() << " " << v.y();

  std::size_t grey = 0, grey_circles = 0, brown = 0;
  for (const RecordedOp& op : page.ops) {
    // Grey lines and circles come from drawing elements, and brown lines from contours.
    if (op.kind == RecordedOp::line && op.pen.stroke == QColor(100, 100, 100)) ++grey;
    if (op.kind == RecordedOp::circle && op.pen.stroke == QColor(100, 100, 100)) ++grey_circles;
    if (op.kind == RecordedOp::line && op.pen.stroke == QColor(180, 120, 80)) ++brown;
  }
  EXPECT_EQ(grey, 1u + 4u);  // the line, the polygon's four sides; the text draws nothing
  EXPECT_EQ(grey_circles, 1u);
  EXPECT_EQ(brown, 2u);  // the index contour's two stored segments, unsmoothed

  const auto title = page.texts(QStringLiteral("Картограмма расположения листов"));
  ASSERT_EQ(title.size(), 1u);
  // The title's baseline sits 17 mm below the top of the page, which is 297 mm tall in portrait
  // and 210 mm in landscape.
  const double page_h = orientation == QStringLiteral("landscape") ? 210 : 297;
  EXPECT_NEAR(title[0]->pts[0].y(), (page_h - 17) * kMm, 1e-9);
  EXPECT_NEAR(title[0]->pen.font_size, 7 * kMm, 1e-12);
}

}  // namespace
}  // namespace karvel
