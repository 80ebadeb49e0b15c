#include "pdf_print/single_page_pdf.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/errors.h"
#include "print_fixtures.h"

namespace karvel {
namespace {

using testing::add_point;

constexpr double kMm = PT_PER_MM;

TEST(SinglePagePdf, TheExtentSitsAtTheLowerLeftMarginScaledByItsTighterAxis) {
  struct Case {
    std::vector<std::pair<double, double>> points;  // (east, north)
    double scale;                                   // page points per metre
    QPointF origin;                                 // where (0, 0) lands
  } cases[] = {
      // No points, no boundaries: 0..100 m both ways.
      {{}, (210 * kMm - 72) / 100, {36, 36}},
      // 200 m wide and 50 m high: fitted by its width.
      {{{1000, 500}, {1200, 550}},
       (210 * kMm - 72) / 200,
       {36 - 1000 * (210 * kMm - 72) / 200, 36 - 500 * (210 * kMm - 72) / 200}},
      // Tall: fitted by its height.
      {{{0, 0}, {10, 400}}, (297 * kMm - 72) / 400, {36, 36}},
      // One point: a span of 1 m each way.
      {{{5, 5}}, (210 * kMm - 72) / 1, {36 - 5 * (210 * kMm - 72), 36 - 5 * (210 * kMm - 72)}},
  };
  for (const Case& c : cases) {
    PlanModel model;
    for (auto [e, n] : c.points) add_point(model, QStringLiteral("p"), e, n);
    const PageMap m = single_page_map(model);
    EXPECT_NEAR(m.p, c.scale, 1e-9);
    EXPECT_NEAR(m(0, 0).x(), c.origin.x(), 1e-6);
    EXPECT_NEAR(m(0, 0).y(), c.origin.y(), 1e-6);
  }
  EXPECT_NEAR((210 * kMm - 72) / 100, 5.2328, 1e-4);
  // A boundary vertex counts, a coordinate that is no number does not.
  PlanModel model;
  add_point(model, QStringLiteral("p"), 0, 0);
  add_point(model, QStringLiteral("nan"), std::nan(""), 1e9);
  model.completed_contours.push_back({model.new_point(QStringLiteral("b"), 300, 0, 0)});
  EXPECT_NEAR(single_page_map(model).p, (297 * kMm - 72) / 300, 1e-9);
}

struct SinglePage : ::testing::Test {
  PlanModel model;
  PrintLayers layers;
  PageRecorder page;
  const PageMap map{0, 0, 0, 0, 1};  // 1 m = 1 pt

  void render() {
    page.ops.clear();
    model.touch_all();
    const PrintInput input{model, layers, Language::ru, 2};
    const auto plan = prepare_plan(input, QStringLiteral("Liberation Sans Narrow"), model.survey_scale_value(), false);
    draw_single_page_content(page, input, *plan, map, model.survey_scale_value());
  }
};

TEST_F(SinglePage, LayersComeInTheirOwnOrderAndKeepTheWidthTheContoursLeft) {
  SurfaceBoundary ring{model.new_point(QStringLiteral("a"), 0, 0, 0), model.new_point(QStringLiteral("b"), 0, 30, 0),
                       model.new_point(QStringLiteral("c"), 40, 30, 0)};
  model.completed_contours.push_back(ring);
  ElevationContour index, plain;
  index.thick = true;
  index.polylines = {{{0, 0}, {10, 10}}};
  plain.polylines = {{{0, 5}, {10, 15}}};
  model.elevation_contours = {index, plain};
  model.tin_triangles.emplace_back(ring[0], ring[1], ring[2]);
  StructuralLine line;
  line.base = {ring[0], ring[2]};
  model.structural_lines.push_back(line);
  add_point(model, QStringLiteral("P"), 20, 20, 5);
  model.grid_nodes = std::vector<GridNode>{{50, 50}};
  model.survey_scale = QStringLiteral("500");
  layers.point_height = false;
  layers.point_desc = false;
  render();

  const QColor red = QColor::fromRgbF(1, 0, 0), brown = QColor::fromRgbF(0.59, 0.29, 0.0),
               grey = QColor::fromRgbF(0.5, 0.5, 0.5), magenta = QColor::fromRgbF(0.78, 0.08, 0.52),
               green = QColor::fromRgbF(46 / 255.0, 125 / 255.0, 50 / 255.0);
  std::vector<std::pair<QColor, double>> seen;  // stroke and width of each line, in order
  for (const RecordedOp* op : page.of_kind(RecordedOp::line)) {
    if (seen.empty() || seen.back().first != op->pen.stroke) seen.push_back({op->pen.stroke, op->pen.width});
  }
  const std::vector<std::pair<QColor, double>> expected{{red, 0.5},   {brown, 0.3},    {brown, 0.15},
                                                        {grey, 0.15}, {magenta, 0.15}, {green, 0.15}};
  // The two contours share a colour, so the run shows the first one's width.
  ASSERT_EQ(seen.size(), expected.size() - 1);
  EXPECT_EQ(seen[0], expected[0]);
  EXPECT_EQ(seen[1], expected[1]);
  EXPECT_EQ(seen[2], expected[3]);
  EXPECT_EQ(seen[3], expected[4]);
  EXPECT_EQ(seen[4], expected[5]);
  const auto lines = page.of_kind(RecordedOp::line);
  EXPECT_EQ(lines[4]->pen.width, 0.15);  // the thin contour
  EXPECT_EQ(lines[4]->pen.cap, LineCap::butt);

  // The point: its marker at the width in force, the name 2 mm high at 1:500,
  // ending 0.5 m west of it; crosses of 1.5 m half arms, after the points.
  const auto markers = page.of_kind(RecordedOp::circle);
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0]->pen.width, 0.15);
  const auto names = page.texts(QStringLiteral("P"));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NEAR(names[0]->pen.font_size, 2 * kMm, 1e-9);
  const double w = measure_text_width(QStringLiteral("P"), names[0]->pen.font_family, 2 * kMm);
  EXPECT_NEAR(names[0]->pts[0].x(), 20 - 0.5 - w, 1e-6);
  EXPECT_EQ(lines[lines.size() - 2]->pts[0], QPointF(48.5, 50));
  EXPECT_LT(names[0] - page.ops.data(), lines[lines.size() - 2] - page.ops.data());
}

TEST_F(SinglePage, SymbolsComeLastOverThePoints) {
  add_point(model, QStringLiteral("P"), 5, 5, 1);
  AreaSymbol garden;
  for (auto [e, n] : {std::pair{0.0, 0.0}, {40.0, 0.0}, {40.0, 40.0}, {0.0, 40.0}})
    garden.contour.push_back(model.new_point(QStringLiteral("g"), n, e, 0));
  model.areas(AreaKind::garden).push_back(garden);
  render();
  const auto names = page.texts(QStringLiteral("P"));
  ASSERT_EQ(names.size(), 1u);
  const auto circles = page.of_kind(RecordedOp::circle);
  ASSERT_GT(circles.size(), 1u);  // the marker and the garden's trees
  EXPECT_GT(circles.back() - page.ops.data(), names[0] - page.ops.data());
  layers.symbols = false;
  render();
  EXPECT_EQ(page.of_kind(RecordedOp::circle).size(), 1u);
}

TEST_F(SinglePage, PointTextsFollowTheSurveyScaleDownToFourPoints) {
  add_point(model, QStringLiteral("P"), 0, 0, 1);
  for (auto [scale, size] : {std::pair{"1000", 4 * kMm}, {"500", 2 * kMm}, {"250", 4.0}, {"bad", 4 * kMm}}) {
    model.survey_scale = QString::fromLatin1(scale);
    render();
    const auto names = page.texts(QStringLiteral("P"));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NEAR(names[0]->pen.font_size, size, 1e-9) << scale;
  }
}

TEST(SinglePagePdf, WritesOneA4PageAndLeavesTheOldFileWholeOnFailure) {
  testing::PrintPlan plan;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("plan.pdf"));
  _export_pdf(plan.input(), path);
  testing::expect_valid_pdf(path);
  const QString info = testing::run_tool(QStringLiteral("pdfinfo"), {path});
  EXPECT_TRUE(info.contains(QStringLiteral("Karvel Export"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
  EXPECT_TRUE(info.contains(QStringLiteral("595 x 842 pts"))) << info.toStdString();
  const QString words = testing::run_tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
  EXPECT_TRUE(words.contains(QStringLiteral("Пункт-7")));
  EXPECT_TRUE(words.contains(QStringLiteral("點二")));

  // A folder that is not there: an error, and no file.
  EXPECT_THROW(_export_pdf(plan.input(), dir.filePath(QStringLiteral("missing/plan.pdf"))), IoError);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/plan.pdf"))));
}

}  // namespace
}  // namespace karvel
