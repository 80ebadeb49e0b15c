// The plan drawing: its frame (layers, style, line types, factors), the
// contours with their index labels and masks, structural lines, TIN faces,
// boundaries, survey and generated points, the guards, and the drawing as
// ezdxf and GDAL read it.
#include "plan_export/plan_dxf.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>
#include <map>

#include "core/errors.h"
#include "dxf_walk.h"
#include "plan_dxf_readers.h"
#include "plan_dxf_support.h"
#include "project_io/dxf_reader.h"

using namespace karvel;
using karvel::testing::dxf_pairs;
using karvel::testing::expect_sound_structure;
using karvel::testing::on_layer;
using karvel::testing::plan_text;
using karvel::testing::sha256_hex;
using karvel::testing::value_of;

namespace {

constexpr DxfVersion kVersions[] = {DxfVersion::r2000, DxfVersion::r2004, DxfVersion::r2007, DxfVersion::r2010};

// A straight index contour along east at north `y`, with its first vertex at `x0`.
void add_index_contour(PlanModel& m, double elevation, double x0, double length, double y = 0.0) {
  ElevationContour c;
  c.elevation = elevation;
  c.thick = true;
  c.polylines.push_back({{x0, y}, {x0 + length, y}});
  m.elevation_contours.push_back(c);
}

// A square TIN over [0, 100]² whose height rises by `north_rise` per metre northwards.
void add_sloped_tin(PlanModel& m, double north_rise, double base = 10.0) {
  auto p = [&](const char* name, double n, double e) {
    Point* pt = m.new_point(QString::fromLatin1(name), n, e, base + north_rise * n);
    m.points.push_back(pt);
    return pt;
  };
  Point *a = p("a", 0, 0), *b = p("b", 0, 100), *c = p("c", 100, 100), *d = p("d", 100, 0);
  m.tin_triangles = {{a, b, c}, {a, c, d}};
}

TEST(PlanDxfScale, FactorsFromTheSurveyScale) {
  const struct {
    const char* scale;
    double k, s;
  } cases[] = {{"500", 0.5, 0.5}, {"", 1.0, 1.0},   {"abc", 1.0, 1.0}, {"0.5", 0.001, 0.0005},
               {"0", 1.0, 1.0},   {"-5", 1.0, 1.0}, {"2000", 2.0, 2.0}};
  for (const auto& c : cases) {
    PlanModel m;
    m.survey_scale = QString::fromLatin1(c.scale);
    const PlanDxfScale f = plan_dxf_scale(m);
    EXPECT_DOUBLE_EQ(f.k, c.k) << c.scale;
    EXPECT_DOUBLE_EQ(f.s, c.s) << c.scale;
  }
}

// A plan of points alone still has every layer, the style and both line types.
TEST(PlanDxfFrame, LayersStyleAndLineTypes) {
  PlanModel m;
  m.survey_scale = QStringLiteral("500");
  m.points.push_back(m.new_point(QStringLiteral("1"), 10.0, 20.0, 5.0));
  const std::string text = plan_text(m);
  const auto pairs = dxf_pairs(text);
  std::vector<std::pair<std::string, int>> layers;
  std::map<std::string, std::vector<double>> linetypes;
  std::string record, style_font;
  double style_oblique = -1;
  for (std::size_t i = 0; i + 1 < pairs.size(); ++i) {
    if (pairs[i].code == 0) record = pairs[i].value;
    if (record == "LAYER" && pairs[i].code == 2) layers.push_back({pairs[i].value, 0});
    if (record == "LAYER" && pairs[i].code == 370) layers.back().second = std::stoi(pairs[i].value);
    if (record == "LTYPE" && pairs[i].code == 2) linetypes[pairs[i].value];
    if (record == "LTYPE" && pairs[i].code == 49) linetypes.rbegin()->second.push_back(std::stod(pairs[i].value));
    if (record == "STYLE" && pairs[i].code == 2 && pairs[i].value == "KARVEL_TEXT") {
      for (std::size_t j = i; pairs[j].code != 0; ++j) {
        if (pairs[j].code == 3) style_font = pairs[j].value;
        if (pairs[j].code == 50) style_oblique = std::stod(pairs[j].value);
      }
    }
  }
  const std::vector<std::pair<std::string, int>> expected = {{"0", -3},
                                                             {"Boundary", 9},
                                                             {"TIN_surface", 9},
                                                             {"Contour_line", 9},
                                                             {"Index_contours", 30},
                                                             {"Elevation_points", 0},
                                                             {"Elevation_points_num", 0},
                                                             {"Elevation_points_hight", 0},
                                                             {"Elevation_points_txt", 0},
                                                             {"Structural_line", 9},
                                                             {"Vegetation", 9},
                                                             {"Relief", 25},
                                                             {"Ground", 9},
                                                             {"Grid", 9},
                                                             {"Draw", 13},
                                                             {"Annotations", 13}};
  EXPECT_EQ(layers, expected);
  // Index contours, grid: colours by layer table.
  EXPECT_EQ(style_font, "tahoma.ttf");
  EXPECT_EQ(style_oblique, 10.0);
  EXPECT_EQ(linetypes["DASHED"], (std::vector<double>{12.0, -6.0}));
  EXPECT_EQ(linetypes["TALUS_1M_DASH"], (std::vector<double>{0.5, -0.5}));
}

TEST(PlanDxfContours, LayersWeightsElevationAndSmoothing) {
  PlanModel m;
  ElevationContour ordinary;
  ordinary.elevation = 99.5;
  ordinary.polylines = {{{0, 0}, {10, 0}, {10, 10}}, {{5, 5}}};
  ElevationContour index;
  index.elevation = 100.0;
  index.thick = true;
  index.polylines = {{{0, 20}, {10, 20}, {10, 30}, {0, 20}}};
  m.elevation_contours = {ordinary, index};
  PlanDxfOptions options;
  options.chaikin_iterations = 2;
  const DxfDrawing d = parse_dxf(plan_text(m, DxfVersion::r2010, options));
  const auto thin = on_layer(d, "Contour_line", "LWPOLYLINE");
  ASSERT_EQ(thin.size(), 1u);  // the one-vertex polyline is not written
  EXPECT_EQ(thin[0]->number(62, 0), 33);
  EXPECT_EQ(thin[0]->number(370, 0), 25);
  EXPECT_EQ(thin[0]->number(38, 0), 99.5);
  EXPECT_EQ(thin[0]->points(10).size(), 12u);  // two passes over an open line of three points
  const auto thick = on_layer(d, "Index_contours", "LWPOLYLINE");
  ASSERT_EQ(thick.size(), 1u);
  EXPECT_EQ(thick[0]->number(370, 0), 30);
  EXPECT_EQ(thick[0]->number(70, 0), 0);  // closed by its repeated vertex, not the flag
  const auto ring = thick[0]->points(10);
  ASSERT_EQ(ring.size(), 13u);
  EXPECT_EQ(ring.front().x, ring.back().x);
  EXPECT_EQ(ring.front().y, ring.back().y);
}

// Stations along straight index contours, and labels after every contour line.
TEST(PlanDxfLabels, StationsFollowLengthAndScale) {
  const struct {
    const char* scale;
    double length;
    std::vector<double> stations;
  } cases[] = {{"1000", 80, {40}}, {"1000", 400, {25, 125, 225, 325}}, {"2000", 400, {50, 250}}};
  for (const auto& c : cases) {
    PlanModel m;
    m.survey_scale = QString::fromLatin1(c.scale);
    add_index_contour(m, 100.5, 1000.0, c.length);
    const DxfDrawing d = parse_dxf(plan_text(m));
    const auto texts = on_layer(d, "Index_contours", "TEXT");
    ASSERT_EQ(texts.size(), c.stations.size()) << c.scale << " " << c.length;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_NEAR(texts[i]->point(11)->x, 1000.0 + c.stations[i], 1e-9);
      EXPECT_EQ(value_of(*texts[i], 1), "100.5");
      EXPECT_EQ(texts[i]->number(40, 0), 1.8 * std::stod(c.scale) / 1000.0);
    }
    const auto all = d.model_space();
    EXPECT_EQ(all.front()->type, "LWPOLYLINE");
  }
}

// The top of a label faces uphill: the angle of the line when the ground
// rises to its left, turned by 180 when it rises to the right or is level
// (not both 0), kept outside the TIN.
TEST(PlanDxfLabels, TopFacesUphill) {
  const struct {
    double north_rise, base, contour_east;
    double rotation;
  } cases[] = {{0.1, 10, 10, 0.0}, {-0.1, 30, 10, 180.0}, {0.0, 10, 10, 180.0}, {0.1, 10, 1000, 0.0}};
  for (const auto& c : cases) {
    PlanModel m;
    add_sloped_tin(m, c.north_rise, c.base);
    add_index_contour(m, 15.0, c.contour_east, 80.0, 50.0);
    const DxfDrawing d = parse_dxf(plan_text(m));
    const auto texts = on_layer(d, "Index_contours", "TEXT");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->number(50, 0.0), c.rotation) << c.north_rise << " " << c.contour_east;
  }
}

// A label of three characters masked by a box 2.5 h₁ by 1.6 h₁ turned with
// it, its corners in DXF's order; near-white is ACI 9 in R2000 (no true
// colour there) and ACI 7 with true white later.
TEST(PlanDxfLabels, MaskBoxColoursAndCorners) {
  for (DxfVersion version : {DxfVersion::r2000, DxfVersion::r2010}) {
    PlanModel m;
    ElevationContour c;
    c.elevation = 120.0;
    c.thick = true;
    c.polylines.push_back({{0, 0}, {60, 60}});  // 45 degrees
    m.elevation_contours.push_back(c);
    const std::string text = plan_text(m, version);
    const DxfDrawing d = parse_dxf(text);
    const auto masks = on_layer(d, "Index_contours", "SOLID");
    const auto labels = on_layer(d, "Index_contours", "TEXT");
    ASSERT_EQ(masks.size(), 1u);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(value_of(*labels[0], 1), "120");
    const double h1 = 1.8, a = M_PI / 4;
    const double cx = 30, cy = 30;
    auto turned = [&](double u, double v) {
      return std::pair{cx + u * std::cos(a) - v * std::sin(a), cy + u * std::sin(a) + v * std::cos(a)};
    };
    const double w = 2.5 * h1 / 2, h = 1.6 * h1 / 2;
    const std::pair<double, double> corners[] = {turned(-w, -h), turned(w, -h), turned(-w, h), turned(w, h)};
    for (int i = 0; i < 4; ++i) {
      const auto p = masks[0]->point(10 + i);
      EXPECT_NEAR(p->x, corners[i].first, 1e-9) << i;
      EXPECT_NEAR(p->y, corners[i].second, 1e-9) << i;
    }
    EXPECT_NEAR(labels[0]->number(50, 0), 45.0, 1e-9);
    if (version == DxfVersion::r2000) {
      EXPECT_EQ(masks[0]->number(62, 0), 9);
      EXPECT_FALSE(masks[0]->has(420));
      EXPECT_FALSE(labels[0]->has(420));
    } else {
      EXPECT_EQ(masks[0]->number(62, 0), 7);
      EXPECT_EQ(masks[0]->number(420, 0), 0xFFFFFF);
      EXPECT_EQ(labels[0]->number(420, 0), (120 << 16) | (72 << 8));
    }
    EXPECT_EQ(labels[0]->number(62, 0), 33);
    EXPECT_EQ(labels[0]->number(72, 0), 1);
    EXPECT_EQ(labels[0]->number(73, 0), 2);
    EXPECT_EQ(value_of(*labels[0], 7), "KARVEL_TEXT");
    expect_sound_structure(text, version != DxfVersion::r2000);
  }
}

// The TIN's longest side: 0.3 of the survey's diagonal, at least 50 m; 500 m
// without survey points.
TEST(PlanDxfTin, SideLimit) {
  const struct {
    double span;  // survey points span this square; 0: no survey points
    double side;
    bool kept;
  } cases[] = {{100, 60, false}, {100, 55, false},  {100, 49, true}, {300, 60, true},
               {300, 125, true}, {300, 130, false}, {0, 499, true},  {0, 501, false}};
  for (const auto& c : cases) {
    PlanModel m;
    if (c.span > 0) {
      m.points.push_back(m.new_point(QStringLiteral("s"), 0.0, 0.0, 0.0));
      m.points.push_back(m.new_point(QStringLiteral("n"), c.span, c.span, 0.0));
    }
    Point* a = m.new_point(QStringLiteral("a"), 0.0, 0.0, 1.0);
    Point* b = m.new_point(QStringLiteral("b"), 0.0, c.side, 2.0);
    Point* d = m.new_point(QStringLiteral("c"), 1.0, 0.0, 3.0);
    m.tin_triangles = {{a, b, d}};
    const DxfDrawing drawing = parse_dxf(plan_text(m));
    const auto faces = on_layer(drawing, "TIN_surface", "3DFACE");
    ASSERT_EQ(faces.size(), c.kept ? 1u : 0u) << c.span << " " << c.side;
    if (c.kept) {
      EXPECT_EQ(faces[0]->number(62, 0), 8);
      EXPECT_EQ(faces[0]->point(12)->z, 3.0);
      EXPECT_EQ(faces[0]->point(13)->z, 3.0);  // the third corner again
    }
  }
}

TEST(PlanDxfPoints, TextsAroundThePointAtScale) {
  PlanModel m;
  m.survey_scale = QStringLiteral("500");
  m.points.push_back(m.new_point(QStringLiteral("Пк1"), 200.0, 100.0, 12.346, QStringLiteral("угол дома")));
  m.points.push_back(m.new_point(QStringLiteral("2"), 210.0, 100.0, 5.0));
  const DxfDrawing d = parse_dxf(plan_text(m, DxfVersion::r2010));
  const double s = 0.5, h = 1.6 * s;
  const auto points = on_layer(d, "Elevation_points", "POINT");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0]->point(10)->z, 12.346);
  const auto names = on_layer(d, "Elevation_points_num", "TEXT");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(value_of(*names[0], 1), "Пк1");
  EXPECT_EQ(names[0]->number(72, 0), 2);  // right-aligned, ending 1.0 s left of the point
  EXPECT_EQ(names[0]->point(11)->x, 100.0 - s);
  EXPECT_EQ(names[0]->point(11)->y, 200.0);
  EXPECT_EQ(names[0]->number(40, 0), h);
  const auto heights = on_layer(d, "Elevation_points_hight", "TEXT");
  ASSERT_EQ(heights.size(), 2u);
  EXPECT_EQ(value_of(*heights[0], 1), "12.35");
  EXPECT_EQ(value_of(*heights[1], 1), "5.00");
  EXPECT_EQ(heights[0]->point(10)->x, 100.0 + s);
  EXPECT_EQ(heights[0]->point(10)->y, 200.0 + 0.5 * s);
  EXPECT_FALSE(heights[0]->has(11));
  const auto notes = on_layer(d, "Elevation_points_txt", "TEXT");
  ASSERT_EQ(notes.size(), 1u);  // the point without a description has none
  EXPECT_EQ(value_of(*notes[0], 1), "угол дома");
  EXPECT_EQ(notes[0]->point(10)->y, 200.0 - s);
  for (const auto* t : {names[0], heights[0], notes[0]}) {
    EXPECT_EQ(t->number(51, 0), 10.0);
    EXPECT_EQ(value_of(*t, 7), "KARVEL_TEXT");
  }
}

// Generated points go on the structural line's layer, and leave the point
// layers: the point itself and a copy with its name and position, not a
// survey point that only shares its name.
TEST(PlanDxfPoints, GeneratedPointsAndTheirCopies) {
  PlanModel m;
  Point* b1 = m.new_point(QStringLiteral("b1"), 0.0, 0.0, 5.0);
  Point* b2 = m.new_point(QStringLiteral("b2"), 0.0, 20.0, 6.0);
  Point* g = m.new_point(QStringLiteral("g1"), 0.0, 10.0, 5.5);
  Point* copy = m.new_point(QStringLiteral("g1"), 0.0, 10.0, 5.5);
  Point* namesake = m.new_point(QStringLiteral("g1"), 40.0, 40.0, 9.0);
  m.points = {b1, b2, g, copy, namesake};
  StructuralLine line;
  line.base = {b1, b2};
  line.generated = {g};
  m.structural_lines.push_back(line);
  const DxfDrawing d = parse_dxf(plan_text(m));
  const auto survey = on_layer(d, "Elevation_points", "POINT");
  ASSERT_EQ(survey.size(), 3u);
  EXPECT_EQ(survey[2]->point(10)->x, 40.0);
  const auto polylines = on_layer(d, "Structural_line", "LWPOLYLINE");
  ASSERT_EQ(polylines.size(), 1u);
  EXPECT_EQ(polylines[0]->number(38, 0), 5.0);
  const auto points = on_layer(d, "Structural_line", "POINT");
  ASSERT_EQ(points.size(), 1u);
  const auto texts = on_layer(d, "Structural_line", "TEXT");
  ASSERT_EQ(texts.size(), 2u);
  const double h = 1.6;
  EXPECT_EQ(value_of(*texts[0], 1), "5.50");
  EXPECT_EQ(texts[0]->point(10)->x, 10.0 + h);
  EXPECT_EQ(texts[0]->point(10)->y, 0.0 - h);
  EXPECT_EQ(*texts[0]->point(10)->z, 5.5);
  EXPECT_EQ(value_of(*texts[1], 1), "g1");
  EXPECT_EQ(texts[1]->point(10)->y, 0.0 + h);
  EXPECT_FALSE(texts[1]->has(7));  // no style named
}

// The bytes of a small plan with every section this drawing fills from the
// model (a TIN of 200 triangles with a long one left out, smoothed contours
// with labels turned both ways, boundaries, structural lines with generated
// points, points named in three scripts, grid crosses), as they were when
// the writer was made faster. When a change of the drawing is meant, the new
// digests go here with the change.
TEST(PlanDxfGolden, SameBytesInEachVersion) {
  const struct {
    DxfVersion version;
    const char* sha256;
  } cases[] = {
      {DxfVersion::r2000, "7707f01ab0a63a2809362efa330d1c7e01107553bdc76b4b676adaf1fbba0b82"},
      {DxfVersion::r2004, "530a5619f512909d97cabb0f2377c41e4a1dec6bdf2eaafcf92574db30d098e7"},
      {DxfVersion::r2007, "dfe10e1342211329dfedaef8d678d8f03251d954f8afef8ef311cc0620cde24e"},
      {DxfVersion::r2010, "c26734f5285320e49df34fa16fabba33e87b96a7db9826b568a8ae59aaa76e40"},
  };
  PlanModel m;
  m.survey_scale = QStringLiteral("500");
  const QString names[] = {QStringLiteral("Пк"), QStringLiteral("点"), QStringLiteral("p"),
                           QStringLiteral("\U0001F600")};
  std::vector<Point*> grid;
  for (int row = 0; row <= 10; ++row) {
    for (int col = 0; col <= 10; ++col) {
      const double n = 5400000.0 + 20.0 * row, e = 300000.0 + 20.0 * col;
      const double h = std::round((100.0 + 0.3 * col * col - 0.7 * row + 2.0 * std::sin(row * col)) * 100.0) / 100.0;
      Point* p = m.new_point(names[(row + col) % 4] + QString::number(row * 11 + col), n, e, h,
                             col % 3 == 0 ? QStringLiteral("угол %1").arg(row) : QString());
      m.points.push_back(p);
      grid.push_back(p);
    }
  }
  for (int row = 0; row < 10; ++row) {
    for (int col = 0; col < 10; ++col) {
      Point *a = grid[row * 11 + col], *b = grid[row * 11 + col + 1], *c = grid[(row + 1) * 11 + col + 1],
            *d = grid[(row + 1) * 11 + col];
      if ((row + col) % 2 == 0) {
        m.tin_triangles.push_back({a, b, c});
        m.tin_triangles.push_back({a, c, d});
      } else {
        m.tin_triangles.push_back({a, b, d});
        m.tin_triangles.push_back({b, c, d});
      }
    }
  }
  m.tin_triangles.push_back({grid[0], grid[10], grid[120]});  // longer than the limit
  for (int level = 0; level < 6; ++level) {
    ElevationContour c;
    c.elevation = 100.0 + 0.5 * level;
    c.thick = level % 5 == 0;
    Polyline line;
    for (int i = 0; i <= 40; ++i)
      line.push_back({300000.0 + 5.0 * i, 5400010.0 + 30.0 * level + 3.0 * std::sin(i * 0.7 + level)});
    c.polylines.push_back(line);
    // Labelled the other way round: the same line backwards.
    c.polylines.push_back(Polyline(line.rbegin(), line.rend()));
    m.elevation_contours.push_back(c);
  }
  m.completed_contours = {{grid[0], grid[10], grid[120], grid[110]}, {grid[12], grid[14], grid[36], grid[12]}};
  Point* generated = m.new_point(QStringLiteral("g1"), 5400010.0, 300010.0, 101.5);
  m.points.push_back(generated);
  StructuralLine line;
  line.base = {grid[0], grid[1], grid[13]};
  line.generated = {generated};
  m.structural_lines.push_back(line);
  m.grid_nodes = std::vector<GridNode>{{300050.0, 5400050.0}, {300150.0, 5400150.0}};
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(plan_text(m, c.version)), c.sha256) << dxf_acadver(c.version);
}

TEST(PlanDxfBoundaries, ClosedByTheRepeatedFirstPoint) {
  PlanModel m;
  Point* a = m.new_point(QStringLiteral("a"), 0.0, 0.0, 3.0);
  Point* b = m.new_point(QStringLiteral("b"), 0.0, 10.0, 4.0);
  Point* c = m.new_point(QStringLiteral("c"), 10.0, 10.0, 5.0);
  m.completed_contours = {{a, b, c}};
  const DxfDrawing d = parse_dxf(plan_text(m));
  const auto rings = on_layer(d, "Boundary", "LWPOLYLINE");
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0]->points(10).size(), 4u);
  EXPECT_EQ(rings[0]->number(70, 0), 0);
  EXPECT_EQ(rings[0]->number(38, 0), 3.0);
  EXPECT_EQ(rings[0]->number(62, 0), 1);
  EXPECT_EQ(rings[0]->number(370, 0), 9);
}

TEST(PlanDxfGrid, CrossesOfSixK) {
  PlanModel m;
  m.survey_scale = QStringLiteral("2000");
  m.grid_nodes = std::vector<GridNode>{{100, 200}, {NAN, 5}, {300, 400}};
  const DxfDrawing d = parse_dxf(plan_text(m));
  const auto lines = on_layer(d, "Grid", "LINE");
  ASSERT_EQ(lines.size(), 4u);  // the node that is not a number is left out
  EXPECT_EQ(lines[0]->point(10)->x, 94.0);
  EXPECT_EQ(lines[0]->point(11)->x, 106.0);
  EXPECT_EQ(lines[1]->point(10)->y, 194.0);
  EXPECT_EQ(lines[1]->point(11)->y, 206.0);
  EXPECT_EQ(lines[0]->number(62, 0), 3);
}

// A failure under an export guard writes no file and leaves an existing one
// whole; sections under their own guard lose only themselves.
TEST(PlanDxfGuards, ExportFailuresLeaveTheFileWhole) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("plan.dxf"));
  const struct {
    const char* what;
    std::function<void(PlanModel&)> spoil;
  } cases[] = {
      {"contour level", [](PlanModel& m) { add_index_contour(m, NAN, 0, 10); }},
      {"contour vertex", [](PlanModel& m) { add_index_contour(m, 10, NAN, 10); }},
      {"survey point", [](PlanModel& m) { m.points.push_back(m.new_point(QStringLiteral("x"), NAN, 1.0, 1.0)); }},
      {"triangle corner",
       [](PlanModel& m) {
         m.tin_triangles.push_back(TinTriangle{m.points[0], nullptr, m.points[0]});
       }},
      {"boundary point",
       [](PlanModel& m) {
         m.completed_contours.push_back({m.points[0], nullptr, m.points[0]});
       }},
  };
  for (const auto& c : cases) {
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("old drawing");
    }
    PlanModel m;
    m.points.push_back(m.new_point(QStringLiteral("1"), 1.0, 2.0, 3.0));
    c.spoil(m);
    EXPECT_ANY_THROW(export_plan_dxf(m, path, DxfVersion::r2010)) << c.what;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old drawing")) << c.what;
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no temporary file left
}

TEST(PlanDxfGuards, MissingFolderIsAFileFailure) {
  PlanModel m;
  QTemporaryDir dir;
  EXPECT_THROW(export_plan_dxf(m, dir.filePath(QStringLiteral("none/plan.dxf")), DxfVersion::r2010), IoError);
}

// ezdxf's audit finds nothing to report or fix in any version, and GDAL
// reads the layers, the counts per layer and the Russian text.
TEST(PlanDxfReaders, EzdxfAuditAndOgrinfo) {
  PlanModel m;
  m.survey_scale = QStringLiteral("500");
  add_sloped_tin(m, 0.1);
  m.points[0]->name = QStringLiteral("Репер");
  m.points[1]->name = QStringLiteral("水準點");
  m.points[2]->annotation = QStringLiteral("угол забора");
  m.points.push_back(m.new_point(QStringLiteral("far"), 400.0, 400.0, 1.0));  // so that the TIN's sides pass
  Point* g = m.new_point(QStringLiteral("g"), 50.0, 50.0, 15.0);
  m.points.push_back(g);
  StructuralLine line;
  line.base = {m.points[0], m.points[2]};
  line.generated = {g};
  m.structural_lines.push_back(line);
  m.completed_contours = {{m.points[0], m.points[1], m.points[2], m.points[3]}};
  add_index_contour(m, 15.0, 10.0, 80.0, 50.0);
  ElevationContour thin;
  thin.elevation = 14.5;
  thin.polylines = {{{0, 45}, {50, 45}, {100, 45}}};
  m.elevation_contours.push_back(thin);
  m.grid_nodes = std::vector<GridNode>{{50, 50}};
  QTemporaryDir dir;
  for (DxfVersion version : kVersions) {
    const QString path = dir.filePath(QStringLiteral("plan-%1.dxf").arg(QString::fromLatin1(dxf_acadver(version))));
    export_plan_dxf(m, path, version);
    // The counts per layer as written, for GDAL to agree with.
    const QJsonObject counts = karvel::testing::layer_counts(path);
    EXPECT_EQ(counts.size(), 10) << QJsonDocument(counts).toJson().toStdString();
    const auto check = karvel::testing::check_with_readers(path, version, counts,
                                                           {QStringLiteral("Репер"), QStringLiteral("угол забора")});
    if (check.exit_code == 77) GTEST_SKIP() << check.output;
    EXPECT_EQ(check.exit_code, 0) << dxf_acadver(version) << "\n" << check.output;
  }
}

}  // namespace
