/*
 * Tests how index contour labels are drawn: a white mask and a brown, slanted text turned with the
 * contour line at its label point. The first two tests call draw_index_contour_labels with one
 * placement at 100, 50 m, text "125.5" and angle 30. They recover the label's own frame by
 * inverting the recorded transforms, then check the mask's margins, the turn, the glyphs' lean and
 * the fallback font. The last test draws a whole plan so that the labels' orientation, not the
 * placement list, is under test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pdf_print/plan_renderer.h"
#include "print_fixtures.h"

namespace karvel {
namespace {

constexpr double kMm = PT_PER_MM;
const QString kFont = QStringLiteral("Liberation Sans Narrow");

struct Labels : ::testing::Test {
  PageRecorder page;
  const PageMap map{0, 0, 0, 0, kMm};
  std::vector<IndexLabelPlacement> placements{{100, 50, QStringLiteral("125.5"), 30}};

  // Flags a count other than one; at(0) then throws if there is none, so an absent op never reads
  // past the end.
  const RecordedOp& one(RecordedOp::Kind kind) {
    const auto found = page.of_kind(kind);
    EXPECT_EQ(found.size(), 1u);
    return *found.at(0);
  }
};

TEST_F(Labels, WhiteMaskAroundASlantedBrownText) {
  draw_index_contour_labels(page, placements, map, kFont);
  const RecordedOp& box = one(RecordedOp::rect);
  const RecordedOp& text = one(RecordedOp::text_run);
  EXPECT_TRUE(box.fill && !box.stroke);
  EXPECT_EQ(box.pen.fill, QColor(Qt::white));
  EXPECT_EQ(text.pen.fill, QColor::fromRgbF(120 / 255.0, 72 / 255.0, 0));
  EXPECT_NEAR(text.pen.font_size, 1.8 * kMm, 1e-12);
  EXPECT_EQ(text.pen.font_family, kFont);

  // In the label's own frame the box is 0.6 mm beyond the text each way.
  const double w = page.text_width(QStringLiteral("125.5"), kFont, 1.8 * kMm);
  const FontMetrics m = page.font_metrics(kFont, 1.8 * kMm);
  // Mapping opposite corners pts[0] and pts[2] back through the inverted transform gives the box
  // in the label's frame, where the text is centred on the origin.
  const QTransform to_label = box.ctm.inverted();
  const QPointF lo = to_label.map(box.pts[0]);
  const QPointF hi = to_label.map(box.pts[2]);
  EXPECT_NEAR(lo.x(), -w / 2 - 0.6 * kMm, 1e-9);
  EXPECT_NEAR(hi.x(), w / 2 + 0.6 * kMm, 1e-9);
  // The text is centred vertically: its baseline sits at y0 = -(ascent + descent)/2, and the box
  // spans from y0 + descent to y0 + ascent, widened by 0.6 mm each way.
  const double y0 = -(m.ascent + m.descent) / 2;
  EXPECT_NEAR(lo.y(), y0 + m.descent - 0.6 * kMm, 1e-9);
  EXPECT_NEAR(hi.y(), y0 + m.ascent + 0.6 * kMm, 1e-9);

  // The box turns with the line about the label point.
  EXPECT_NEAR(testing::distance(box.ctm.map(QPointF(0, 0)), {100 * kMm, 50 * kMm}), 0, 1e-9);
  const QPointF along = box.ctm.map(QPointF(1, 0)) - box.ctm.map(QPointF(0, 0));
  EXPECT_NEAR(std::atan2(along.y(), along.x()) * 180 / M_PI, 30, 1e-9);
  // The glyphs lean 10 degrees right of the box's upright.
  const QTransform shear = text.ctm * box.ctm.inverted();
  const QPointF up = shear.map(QPointF(0, 1)) - shear.map(QPointF(0, 0));
  EXPECT_NEAR(up.x() / up.y(), std::tan(10 * M_PI / 180), 1e-12);
  // The run starts at -w/2 on the baseline, so the text is centred horizontally.
  EXPECT_NEAR(text.pts[0].x(), text.ctm.map(QPointF(-w / 2, y0)).x(), 1e-9);
  // Nothing of the label's colours or turn stays on the page.
  EXPECT_EQ(page.transform(), QTransform());
}

// With the requested font marked unavailable, the text uses Helvetica. The mask width is measured
// in Helvetica as well, so pts[1]'s x is half the Helvetica width plus 0.6 mm.
TEST_F(Labels, FallBackToHelveticaForTextAndWidth) {
  page.unavailable_fonts << kFont;
  draw_index_contour_labels(page, placements, map, kFont);
  const RecordedOp& text = one(RecordedOp::text_run);
  EXPECT_EQ(text.pen.font_family, QStringLiteral("Helvetica"));
  const RecordedOp& box = one(RecordedOp::rect);
  const double w = page.text_width(QStringLiteral("125.5"), QStringLiteral("Helvetica"), 1.8 * kMm);
  EXPECT_NEAR(box.ctm.inverted().map(box.pts[1]).x(), w / 2 + 0.6 * kMm, 1e-9);
}

// The same elevation 20 contour is drawn eastward and then westward, and three labels are found
// along the 300 m line. In both directions every label's up vector points up the page, so the
// direction in which the line was drawn does not decide which way a label faces.
TEST_F(Labels, TopFacesUphillOnThePrintedSheet) {
  // A plane rising to the north; index lines run east and west.
  testing::PrintPlan plan;
  plan.model.elevation_contours.clear();
  for (bool westward : {false, true}) {
    ElevationContour c;
    c.elevation = 20;
    c.thick = true;
    c.polylines = {westward ? Polyline{{400, 100}, {100, 100}} : Polyline{{100, 100}, {400, 100}}};
    plan.model.elevation_contours = {c};
    plan.model.touch_all();
    page.ops.clear();
    const PrintInput input = plan.input();
    const auto prepared = prepare_plan(input, kFont, 1000);
    draw_plan_content(page, input, *prepared, map, 1000, kFont, QRectF(0, 0, 3000, 3000), false);
    const auto texts = page.texts(QStringLiteral("20"));
    ASSERT_EQ(texts.size(), 3u);
    for (const RecordedOp* t : texts) {
      const QPointF up = t->ctm.map(QPointF(0, 1)) - t->ctm.map(QPointF(0, 0));
      EXPECT_GT(up.y(), 0.9) << (westward ? "westward" : "eastward");
    }
  }
}

}  // namespace
}  // namespace karvel
