/*
 * Draws sheet 2 of the fixture plan's 3 x 2 grid onto a PageRecorder and checks the recorded
 * operations. It checks the clip and frame on the 10 mm margins, and the sheet label and scale
 * centred above and below the frame. It also checks the dashed match lines, drawn at the overlap
 * toward each neighbour, with labels turned along the side lines, and that the plan's pen state
 * does not leak into the frame. Positions are worked in millimetres of A4 and converted with kMm.
 */
#include <gtest/gtest.h>

#include "pdf_print/tiled_pdf.h"
#include "print_fixtures.h"

namespace karvel {
namespace {

using testing::distance;

constexpr double kMm = PT_PER_MM;

// Sheet 2 of the fixture's 3 x 2 grid (neighbours 1, 3 and 5) on the recorder.
struct SheetPage : ::testing::Test {
  testing::PrintPlan plan;
  PageRecorder page;
  // Builds the padded grid from the boundary's box and prepares the plan at 1:1000 before drawing
  // the one sheet. The index is 1-based.
  void draw(const PdfPrintSettings& s, std::int64_t index = 2) {
    const SheetGrid grid = compute_tiles_for_bbox(*bbox_from_contours(plan.model.completed_contours), s);
    const PrintInput input = plan.input();
    const auto prepared = prepare_plan(input, QStringLiteral("Liberation Sans Narrow"), 1000);
    draw_one_sheet_page(page, input, *prepared, s, grid.tiles[static_cast<std::size_t>(index - 1)], grid.rows,
                        grid.cols, QStringLiteral("Liberation Sans Narrow"), false, {});
  }
  // Collects the recorded lines that carry a dash pattern, in drawing order.
  std::vector<const RecordedOp*> dashed_lines() const {
    std::vector<const RecordedOp*> out;
    for (const RecordedOp* op : page.of_kind(RecordedOp::line)) {
      if (!op->pen.dash.empty()) out.push_back(op);
    }
    return out;
  }
};

// The first operation is the clip, starting at the margin corner. The only stroked, unfilled
// rectangle is the frame: 0.2 mm, solid black, from (10, 10) to (200, 287) mm, with page y running
// up. The label baseline sits 1 mm above the frame and the scale at 6.5 mm below it. Both are
// centred on 105 mm, half of 210.
TEST_F(SheetPage, FrameLabelsAndScaleSitAroundTheDrawArea) {
  draw(PdfPrintSettings());
  ASSERT_EQ(page.ops.front().kind, RecordedOp::clip);
  EXPECT_EQ(page.ops.front().pts.front(), QPointF(10 * kMm, 10 * kMm));

  std::vector<const RecordedOp*> frames;
  for (const RecordedOp* op : page.of_kind(RecordedOp::rect)) {
    if (op->stroke && !op->fill) frames.push_back(op);
  }
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_NEAR(frames[0]->pen.width, 0.2 * kMm, 1e-12);
  EXPECT_TRUE(frames[0]->pen.dash.empty());
  EXPECT_EQ(frames[0]->pen.stroke, QColor(Qt::black));
  EXPECT_NEAR(distance(frames[0]->pts[0], {10 * kMm, 10 * kMm}), 0, 1e-9);
  EXPECT_NEAR(distance(frames[0]->pts[2], {200 * kMm, 287 * kMm}), 0, 1e-9);

  // The centre is the start x plus half the width measured with the op's own font.
  const auto centre_of = [this](const RecordedOp& op) {
    return op.pts[0].x() + page.text_width(op.text, op.pen.font_family, op.pen.font_size) / 2;
  };
  const auto label = page.texts(QStringLiteral("Лист 2"));
  ASSERT_EQ(label.size(), 1u);
  EXPECT_NEAR(label[0]->pts[0].y(), 288 * kMm, 1e-9);
  EXPECT_NEAR(centre_of(*label[0]), 105 * kMm, 1e-9);
  EXPECT_NEAR(label[0]->pen.font_size, 4 * kMm, 1e-12);
  const auto scale = page.texts(QStringLiteral("1:1000"));
  ASSERT_EQ(scale.size(), 1u);
  EXPECT_NEAR(scale[0]->pts[0].y(), 6.5 * kMm, 1e-9);
  EXPECT_NEAR(centre_of(*scale[0]), 105 * kMm, 1e-9);
  EXPECT_NEAR(scale[0]->pen.font_size, 3 * kMm, 1e-12);
}

TEST_F(SheetPage, MatchLinesRunAtTheOverlapTowardEachNeighbour) {
  draw(PdfPrintSettings());
  const auto lines = dashed_lines();
  ASSERT_EQ(lines.size(), 3u);  // left, right, bottom
  for (const RecordedOp* op : lines) {
    EXPECT_EQ(op->pen.dash, (std::vector<double>{6, 3}));
    EXPECT_NEAR(op->pen.width, 0.1 * kMm, 1e-12);
  }
  EXPECT_EQ(lines[0]->pts[0], QPointF(20 * kMm, 10 * kMm));
  EXPECT_EQ(lines[0]->pts[1], QPointF(20 * kMm, 287 * kMm));
  EXPECT_EQ(lines[1]->pts[0].x(), 190 * kMm);
  EXPECT_EQ(lines[2]->pts[0], QPointF(10 * kMm, 20 * kMm));
  EXPECT_EQ(lines[2]->pts[1], QPointF(200 * kMm, 20 * kMm));

  // Each label is centred 2 mm beyond its line, on the neighbour's side;
  // the side labels read upward.
  struct Expect {
    int neighbour;
    QPointF centre;
    bool turned;
  } labels[] = {
      {1, {18 * kMm, 148.5 * kMm}, true},
      {3, {192 * kMm, 148.5 * kMm}, true},
      {5, {105 * kMm, 18 * kMm}, false},
  };
  for (const Expect& e : labels) {
    const auto found = page.texts(QStringLiteral("Линия сводки с Листом %1").arg(e.neighbour));
    ASSERT_EQ(found.size(), 1u) << e.neighbour;
    const RecordedOp& op = *found[0];
    EXPECT_NEAR(distance(op.ctm.map(QPointF(0, 0)), e.centre), 0, 1e-9) << e.neighbour;
    // This is the label's x axis in page terms. A y component of 1 means it is turned a quarter,
    // reading upward.
    const QPointF along = op.ctm.map(QPointF(1, 0)) - op.ctm.map(QPointF(0, 0));
    EXPECT_NEAR(along.y(), e.turned ? 1 : 0, 1e-12) << e.neighbour;
    // The text's middle is on the centre: half its width back, baseline
    // at minus half of ascent + descent.
    const FontMetrics m = page.font_metrics(op.pen.font_family, op.pen.font_size);
    // Maps the text start back into the label's own frame to check the centring.
    const QPointF local = op.ctm.inverted().map(op.pts[0]);
    EXPECT_NEAR(local.x(), -page.text_width(op.text, op.pen.font_family, op.pen.font_size) / 2, 1e-9);
    EXPECT_NEAR(local.y(), -(m.ascent + m.descent) / 2, 1e-9);
  }
  // The dash returns to solid for what follows.
  EXPECT_TRUE(page.pen().dash.empty());
}

// With no overlap there is nothing to match, so neither lines nor labels are drawn.
TEST_F(SheetPage, NoOverlapMeansNoMatchLines) {
  PdfPrintSettings s;
  s.overlap_mm = 0;
  draw(s);
  EXPECT_TRUE(dashed_lines().empty());
  EXPECT_TRUE(page.texts(QStringLiteral("Линия сводки с Листом 1")).empty());
}

// The contours leave round caps behind, yet the frame still has butt caps.
TEST_F(SheetPage, PlanContentStaysInsideTheSavedClippedState) {
  draw(PdfPrintSettings());
  // The frame after the plan is drawn with the page's defaults, whatever
  // the plan's layers left behind (round caps from the contours).
  for (const RecordedOp* op : page.of_kind(RecordedOp::rect)) {
    if (op->stroke && !op->fill) EXPECT_EQ(op->pen.cap, LineCap::butt);
  }
}

}  // namespace
}  // namespace karvel
