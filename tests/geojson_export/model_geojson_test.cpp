// The whole model as GeoJSON: a golden file of a small plan, the sections'
// rules, the pattern grids per kind, the built-in shapes, the node cap and
// the section guards.
#include "geojson_export/model_geojson.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <set>

#include "core/plan_model.h"
#include "geojson_check.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

// Pi to the digits a double holds, used to turn the tests' degree angles into radians.
constexpr double kPi = 3.14159265358979323846;

class ModelGeoJsonTest : public ::testing::Test {
 protected:
  // pt takes east before north and passes them to new_point in the opposite order, as the grid
  // test's direct new_point call does. Every position in these tests is written as (east, north).
  Point* pt(const QString& name, double east, double north, double height = 0.0, const QString& note = {}) {
    return m.new_point(name, north, east, height, note);
  }
  // The four corners run counter-clockwise from (x0, y0) when x0 < x1 and y0 < y1. They are
  // unnamed, all at height h, and each call adds four new points to m.
  std::vector<Point*> rect(double x0, double y0, double x1, double y1, double h = 0.0) {
    return {pt({}, x0, y0, h), pt({}, x1, y0, h), pt({}, x1, y1, h), pt({}, x0, y1, h)};
  }
  QString path() const { return dir.filePath(QStringLiteral("plan.geojson")); }
  // The features written for the model; GDAL reads as many.
  Json features() { return written(m); }
  // Every export goes to the same path, so each one replaces the last. GDAL's count of -1 for an
  // unreadable file fails the comparison with the parsed size.
  Json written(const PlanModel& model) {
    EXPECT_TRUE(export_model_to_geojson(model, path()));
    Json fs = read_geojson(path())["features"];
    EXPECT_EQ(ogr_feature_count(path()), static_cast<int>(fs.size()));
    return fs;
  }
  // The features of one "type" property.
  static std::vector<Json> of_type(const Json& fs, const char* type) {
    std::vector<Json> out;
    for (const Json& f : fs)
      if (f["properties"].value("type", "") == type) out.push_back(f);
    return out;
  }

  PlanModel m;
  QTemporaryDir dir;
};

// The golden file: one of everything, Russian and Chinese names included.
// KARVEL_UPDATE_GOLDEN=1 rewrites it; check each value by hand then.
TEST_F(ModelGeoJsonTest, WritesTheGoldenFileOfASmallPlan) {
  // The Cyrillic and CJK names and the note check that text reaches both the JSON and GDAL
  // unchanged.
  m.points = {pt(QStringLiteral("Репер 1"), 10.0, 20.0, 101.25, QStringLiteral("у дороги")),
              pt(QStringLiteral("測站 2"), 30.5, 20.0, 99.0), pt({}, 25.0, 40.0, 100.0)};
  m.completed_contours = {{m.points[0], m.points[1], m.points[2]}};
  m.elevation_contours = {ElevationContour{100.0, {{{11.0, 21.0}, {12.0, 22.5}}}, false},
                          ElevationContour{105.0, {{{13.0, 21.0}, {14.0, 22.0}, {13.0, 21.0}}}, true}};
  m.tin_triangles = {TinTriangle(m.points[0], m.points[1], m.points[2])};
  StructuralLine line;
  line.base = {m.points[0], m.points[2]};
  m.structural_lines = {line};
  m.draw_elements.push_back(DrawElement(QStringLiteral("line"), Json::parse(R"({"p1": [0, 0], "p2": [5, 5]})")));
  m.draw_elements.push_back(DrawElement(QStringLiteral("text"),
                                        Json::parse(R"({"position": [3, 4], "text": "Склад 倉庫", "rotation": 15})")));
  m.draw_elements.push_back(DrawElement(QStringLiteral("coord_leader"),
                                        Json::parse(R"({"point": [10, 20], "text_position": [15, 25],
                                                        "north_text": "20.00", "east_text": "10.00"})"),
                                        QStringLiteral("Annotations")));
  // The forest area lies at height 1.5, and the golden file holds the z its outline carries.
  m.areas(AreaKind::forest).push_back({rect(0, 0, 9, 13, 1.5), {}});
  ReliefSymbol cliff;
  cliff.upper = {pt({}, 0, 50, 5), pt({}, 10, 50, 6)};
  cliff.lower = {pt({}, 0, 48, 1), pt({}, 10, 48, 2)};
  cliff.strokes = {{5, 50, 5, 48}};
  m.relief(ReliefKind::cliff) = {cliff};
  m.grid_nodes = std::vector<GridNode>{{100, 100}};
  m.survey_scale = QStringLiteral("500");

  ASSERT_TRUE(export_model_to_geojson(m, path()));
  const QString text = blanked_text(path());
  QFile golden(fixture_path(QStringLiteral("geojson_export/small_plan.geojson")));
  // With the variable set, the blanked text is written into the fixture before it is read back, so
  // the equality that follows holds trivially. Only the layout and GDAL checks still test anything
  // in that run.
  if (qEnvironmentVariableIsSet("KARVEL_UPDATE_GOLDEN") && golden.open(QIODevice::WriteOnly)) {
    golden.write(text.toUtf8());
    golden.close();
  }
  ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
  EXPECT_EQ(text, QString::fromUtf8(golden.readAll()));
  EXPECT_EQ(QString::fromUtf8(read_file(path())), python_layout(path()));

  // GDAL reads every feature with its geometry type and the names whole.
  const QString listing = ogr_listing(path());
  // One of everything gives 26 features; the per-geometry counts below add up to the same 26.
  EXPECT_TRUE(listing.contains(QStringLiteral("Feature Count: 26"))) << listing.toStdString();
  EXPECT_TRUE(listing.contains(QStringLiteral("name (String) = Репер 1")));
  EXPECT_TRUE(listing.contains(QStringLiteral("name (String) = 測站 2")));
  EXPECT_TRUE(listing.contains(QStringLiteral("text (String) = Склад 倉庫")));
  EXPECT_TRUE(listing.contains(QStringLiteral("POINT Z (10 20 101.25)")));
  const std::map<QString, int> expected = {{QStringLiteral("POINT Z"), 4},
                                           {QStringLiteral("LINESTRING Z"), 11},
                                           {QStringLiteral("POLYGON Z"), 10},
                                           {QStringLiteral("POLYGON"), 1}};  // the cliff's fill
  EXPECT_EQ(ogr_geometry_counts(listing), expected);
}

TEST_F(ModelGeoJsonTest, GridCrossesAreSixKLong) {
  const struct {
    const char* scale;
    double stroke;
  } cases[] = {{"500", 3.0}, {"2000", 12.0}, {"0.5", 0.006}, {"", 6.0}, {"abc", 6.0}};
  m.grid_nodes = std::vector<GridNode>{{1000.0, 2000.0}};
  // The same model is exported for each scale; only survey_scale changes between runs.
  for (const auto& c : cases) {
    m.survey_scale = QString::fromUtf8(c.scale);
    const Json fs = features();
    // One node gives two features: first the stroke along x, then the stroke along y.
    ASSERT_EQ(fs.size(), 2u) << c.scale;
    const Json& h = fs[0]["geometry"]["coordinates"];
    const Json& v = fs[1]["geometry"]["coordinates"];
    EXPECT_NEAR(h[1][0].get<double>() - h[0][0].get<double>(), c.stroke, 1e-9) << c.scale;
    // The stroke along x keeps the node's y of 2000, and the stroke along y keeps its x of 1000.
    EXPECT_EQ(h[0][1], 2000.0);
    EXPECT_NEAR(v[1][1].get<double>() - v[0][1].get<double>(), c.stroke, 1e-9) << c.scale;
    EXPECT_EQ(v[0][0], 1000.0);
    EXPECT_EQ(fs[0]["properties"].dump(), R"({"layer":"Grid","symbol":"grid_cross"})");
  }
}

TEST_F(ModelGeoJsonTest, WritesElementsByTheirKind) {
  auto add = [&](const char* type, const char* data, bool draw = true) {
    DrawElement e(QString::fromUtf8(type), Json::parse(data));
    e.draw = draw;
    m.draw_elements.push_back(std::move(e));
  };
  add("circle", R"({"center": [100, 200], "radius": 2})");
  add("circle", R"({"center": [100, 200], "radius": 0})");
  add("line", R"({"p1": [0, 0], "p2": [1, 1]})", false);
  add("stationing_text", R"({"position": [1, 2], "text": "ПК1+00", "rotation": -30})");
  add("polyline", R"({"points": [[0, 0], [1, 0], [1, 1], [0, 0]], "hatching": [[[0, 0], [1, 1]]]})");
  add("arc", R"({"center": [0, 0], "radius": 10, "start_angle": 0, "end_angle": 90})");
  add("slope_height_mark", R"({"position": [7, 8], "text": "1.5", "rotation": 0})");
  add("stationing_mark", R"({"start": [0, 0], "end": [0, 3]})");
  add("mystery", R"({"p1": [0, 0]})");
  const Json fs = features();
  // Nine elements give six features. The zero-radius circle, the line with draw off and the
  // unknown type "mystery" write nothing.
  ASSERT_EQ(fs.size(), 6u);
  const Json& circle = fs[0]["geometry"]["coordinates"][0];
  // A circle becomes a closed ring of 32 segments, so 33 positions. It starts due east of the
  // centre at the radius, here (102, 200).
  ASSERT_EQ(circle.size(), 33u);
  EXPECT_EQ(circle[0].dump(), "[102.0,200.0,0.0]");
  EXPECT_EQ(circle[32], circle[0]);
  EXPECT_EQ(circle[8].dump(), "[100.0,202.0,0.0]");  // a quarter turn counter-clockwise
  EXPECT_EQ(fs[0]["properties"].dump(), R"({"layer":"Draw","element_type":"circle"})");
  // The integer rotation is written as the double -30.0, and stationing text goes to the
  // Annotations layer, not Draw.
  EXPECT_EQ(fs[1]["properties"].dump(),
            R"({"layer":"Annotations","element_type":"stationing_text","text":"ПК1+00","rotation":-30.0})");
  EXPECT_EQ(fs[2]["geometry"]["coordinates"].size(), 4u);   // stored vertices, no hatching
  EXPECT_EQ(fs[3]["geometry"]["coordinates"].size(), 19u);  // max(8, 90 / 5) + 1
  // The arc runs counter-clockwise from 0° to 90°, so it ends due north of the centre at radius
  // 10: (0, 10).
  EXPECT_EQ(fs[3]["geometry"]["coordinates"][18].dump(), "[0.0,10.0,0.0]");
  EXPECT_EQ(fs[4]["geometry"]["type"], "Point");
  EXPECT_EQ(fs[4]["properties"]["layer"], "Annotations");
  EXPECT_EQ(fs[5]["properties"].dump(), R"({"layer":"Annotations","element_type":"stationing_mark"})");
}

// Each section stops at what it cannot read and the next one runs.
TEST_F(ModelGeoJsonTest, ASectionThatFailsEndsAloneAndTheRestRun) {
  m.draw_elements.push_back(DrawElement(QStringLiteral("line"), Json::parse(R"({"p1": [0, 0], "p2": [5, 5]})")));
  // The non-numeric coordinate stops the draw section here, so the valid line after it is never
  // written.
  m.draw_elements.push_back(DrawElement(QStringLiteral("line"), Json::parse(R"({"p1": ["a", 0], "p2": [5, 5]})")));
  m.draw_elements.push_back(DrawElement(QStringLiteral("line"), Json::parse(R"({"p1": [1, 1], "p2": [5, 5]})")));
  m.areas(AreaKind::forest).push_back({rect(0, 0, 4, 4), {}});
  m.areas(AreaKind::forest).push_back({{pt({}, 0, 0), nullptr, pt({}, 1, 1)}, {}});  // ends the vegetation
  // This area writes nothing, because its section has already ended. The landslide area below
  // belongs to another section and is still written.
  m.areas(AreaKind::forest).push_back({rect(100, 100, 104, 104), {}});
  m.areas(AreaKind::landslide).push_back({rect(0, 0, 4, 4), {}});
  m.grid_nodes = std::vector<GridNode>{{0, 0}};
  const Json fs = features();
  std::vector<std::string> seen;
  for (const Json& f : fs)
    seen.push_back(f["properties"]["layer"].get<std::string>() + "/" +
                   f["properties"].value("type", f["properties"].value("element_type", "")));
  // The single tree comes from the first forest area. Its 4 by 4 rectangle holds one node at its
  // south-west corner, since the next steps are 8 east and 12 north. The landslide writes only its
  // outline.
  const std::vector<std::string> expected = {
      "Draw/line", "Vegetation/forest", "Vegetation/tree", "Ground/landslide", "Grid/", "Grid/"};
  EXPECT_EQ(seen, expected);
  // A model with nothing writes an empty collection.
  PlanModel none;
  // A model with no contents at all still exports successfully.
  EXPECT_TRUE(written(none).empty());
}

// The pattern grid of each vegetation kind at k = 1 over a 30 x 40 m
// rectangle: node columns from the west side every sx, nodes from the south
// side (odd columns lifted by o) every sy, kept when inside (west and south
// sides in, east and north sides out). The node is read back from the first
// feature of its motif.
TEST_F(ModelGeoJsonTest, LaysEachVegetationGridOutWithItsStepsAndLift) {
  const struct {
    AreaKind kind;
    const char* motif;
    double sx, sy, o;
    double dx, dy;      // the motif's first position from its node
    std::size_t every;  // motif features per node
  } kinds[] = {
      {AreaKind::forest, "tree", 8, 12, 6, 1.0, 0, 1},
      {AreaKind::sparse_forest, "sparse_forest_tree", 8, 12, 6, 1.0, 0, 1},
      {AreaKind::garden, "garden_tree", 6, 6, 0, 0.75, 0, 1},
      {AreaKind::forest_regrowth, "sapling", 6, 6, 3, 0.4, 0, 1},
      {AreaKind::lawn, "lawn_blade", 10 / 1.5, 10, 5, 0, 0, 2},
      {AreaKind::windfall, "windfall_horizontal", 8, 8, 4, -0.8, 0, 1},
      {AreaKind::clearcut, "clearcut_horizontal", 8, 8, 4, -0.9, 0, 1},
      {AreaKind::bog, "bog_stroke", 6, 6, 3, 0, 0, 1},
      {AreaKind::grass, "grass_stroke", 6, 6, 3, 0, 0, 1},
      {AreaKind::tall_grass, "tall_grass_stroke", 2.5, 5, 2.5, 0, -1.0, 3},
  };
  // Each kind gets a fresh model with one 30 by 40 area, so the motifs of different kinds never
  // mix.
  for (const auto& k : kinds) {
    PlanModel model;
    std::vector<Point*> outline;
    for (auto [e, n] : {std::pair{0.0, 0.0}, {30.0, 0.0}, {30.0, 40.0}, {0.0, 40.0}})
      outline.push_back(model.new_point(QString(), n, e, 0.0));
    model.areas(k.kind).push_back({outline, {}});
    const Json fs = written(model);
    std::vector<std::pair<double, double>> nodes;
    const std::vector<Json> motifs = of_type(fs, k.motif);
    // Kinds that draw several features per node are sampled at every k.every-th motif, the first
    // of each node's group.
    for (std::size_t i = 0; i < motifs.size(); i += k.every) {
      const Json& g = motifs[i]["geometry"];
      // For a polygon motif the first position of its first ring is taken, otherwise its first
      // position; subtracting (dx, dy) gives back the node.
      const Json& first = g["type"] == "Polygon" ? g["coordinates"][0][0] : g["coordinates"][0];
      nodes.emplace_back(first[0].get<double>() - k.dx, first[1].get<double>() - k.dy);
    }
    std::vector<std::pair<double, double>> expected;
    // Expected nodes run column by column from west to east, and south to north within a column,
    // with odd columns starting at o. For forest the columns are 0, 8, 16 and 24; column 0 holds y
    // 0, 12, 24, 36 and column 8 holds 6, 18, 30.
    int c = 0;
    for (double x = 0; x < 30.0; x += k.sx, ++c)
      for (double y = (c % 2) * k.o; y < 40.0; y += k.sy) expected.emplace_back(x, y);
    ASSERT_EQ(nodes.size(), expected.size()) << k.motif;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_NEAR(nodes[i].first, expected[i].first, 1e-6) << k.motif << " node " << i;
      EXPECT_NEAR(nodes[i].second, expected[i].second, 1e-6) << k.motif << " node " << i;
    }
  }
}

TEST_F(ModelGeoJsonTest, ForestNodesOnTheEastAndNorthSidesAreOutside) {
  // In a 16 by 24 rectangle the steps 8 and 12 land exactly on x = 16 and y = 24. The nodes on
  // those sides are dropped, leaving (0, 0), (0, 12), (8, 6) and (8, 18).
  m.areas(AreaKind::forest).push_back({{pt({}, 0, 0), pt({}, 16, 0), pt({}, 16, 24), pt({}, 0, 24)}, {}});
  const std::vector<Json> trees = of_type(features(), "tree");
  std::vector<std::string> centres;
  for (const Json& t : trees) {
    const Json& ring = t["geometry"]["coordinates"][0];
    // Each tree is a ring of 32 segments, closed, so 33 positions.
    EXPECT_EQ(ring.size(), 33u);
    centres.push_back(ring[0].dump());
  }
  // (x + 1, y): the first position of a circle of radius 1 around (x, y).
  EXPECT_EQ(centres, (std::vector<std::string>{"[1.0,0.0,0.0]", "[1.0,12.0,0.0]", "[9.0,6.0,0.0]", "[9.0,18.0,0.0]"}));
  EXPECT_EQ(trees[0]["properties"].dump(), R"({"layer":"Vegetation","type":"tree","color":"#000000"})");
}

TEST_F(ModelGeoJsonTest, BushCirclesBesideTheNodeOnlyWhenInside) {
  m.areas(AreaKind::bush).push_back({rect(0, 0, 25, 25), {}});
  const std::vector<Json> circles = of_type(features(), "bush_circle");
  // Nodes (0, 0), (0, 10), (0, 20), (10, 5), (10, 15), (20, 0), (20, 10),
  // (20, 20). The neighbour towards -12° lies south of a node on the south
  // side, the one towards 108° west of a node on the west side: 19 circles.
  ASSERT_EQ(circles.size(), 19u);
  const Json& node = circles[0]["geometry"]["coordinates"][0];
  // The node's own circle is a ring of 64 segments (65 positions) with radius 0.4, starting 0.4
  // east of the node.
  EXPECT_EQ(node.size(), 65u);
  EXPECT_EQ(node[0].dump(), "[0.4,0.0,0.0]");
  EXPECT_EQ(circles[1]["geometry"]["coordinates"][0][0].dump(), "[0.4,10.0,0.0]");
  const double a = -12.0 * kPi / 180.0;
  // Both neighbours of node (0, 0) fall outside, so circles[1] is node (0, 10) and circles[2] its
  // -12° neighbour, 0.5 away. Its ring starts 0.4 east of that centre. Eight nodes with three
  // circles each make 24, and the five neighbours outside leave 19.
  EXPECT_NEAR(circles[2]["geometry"]["coordinates"][0][0][0].get<double>(), 0.5 * std::cos(a) + 0.4, 1e-6);
  EXPECT_NEAR(circles[2]["geometry"]["coordinates"][0][0][1].get<double>(), 10.0 + 0.5 * std::sin(a), 1e-6);
  EXPECT_EQ(circles[0]["properties"].dump(), R"({"layer":"Vegetation","type":"bush_circle"})");
}

TEST_F(ModelGeoJsonTest, PlacesReedAndBoulderShapesAndTurnsGravel) {
  m.areas(AreaKind::reed).push_back({rect(0, 0, 5, 5), {}});
  m.areas(AreaKind::boulder).push_back({rect(0, 0, 3, 10), {}});
  m.areas(AreaKind::gravel).push_back({rect(0, 0, 1, 6), {}});
  m.areas(AreaKind::gravel).push_back({rect(50, 0, 51, 6), {}});
  const Json fs = features();

  const std::vector<Json> reed = of_type(fs, "reed_pattern");
  ASSERT_EQ(reed.size(), 3u);  // one tuft at (0, 0)
  const Json& blade = reed[0]["geometry"]["coordinates"][0];
  // The first blade's ring has 13 positions, and the second feature of the tuft has 23.
  ASSERT_EQ(blade.size(), 13u);
  // (u, v) = (0.001, 0.777) -> (-(v - 0.8425), u - 0.8435)
  EXPECT_NEAR(blade[0][0].get<double>(), 0.0655, 1e-9);
  EXPECT_NEAR(blade[0][1].get<double>(), -0.8425, 1e-9);
  EXPECT_EQ(reed[0]["properties"].dump(), R"({"layer":"Reed","type":"reed_pattern","fill":"black"})");
  EXPECT_EQ(reed[1]["geometry"]["coordinates"][0].size(), 23u);

  // Boulders at (0, 0) unturned and (0, 7) turned 42° clockwise.
  const std::vector<Json> boulders = of_type(fs, "boulder_pattern");
  ASSERT_EQ(boulders.size(), 2u);
  const Json& b0 = boulders[0]["geometry"]["coordinates"][0];
  ASSERT_EQ(b0.size(), 38u);
  // The unturned first position is the table point (0.012, 1.1946) shifted by (-0.77535, -0.82285)
  // onto the node at (0, 0).
  EXPECT_NEAR(b0[0][0].get<double>(), 0.012 - 0.77535, 1e-9);
  EXPECT_NEAR(b0[0][1].get<double>(), 1.1946 - 0.82285, 1e-9);
  // Turning 42° clockwise is the counter-clockwise turn by -42°: (u, v) becomes (u·cos a − v·sin
  // a, v·cos a + u·sin a), then it moves to the node at (0, 7).
  const double a = -42.0 * kPi / 180.0;
  const double u = 0.012 - 0.77535, v = 1.1946 - 0.82285;
  const Json& b1 = boulders[1]["geometry"]["coordinates"][0];
  EXPECT_NEAR(b1[0][0].get<double>(), u * std::cos(a) - v * std::sin(a), 1e-6);
  EXPECT_NEAR(b1[0][1].get<double>(), 7.0 + v * std::cos(a) + u * std::sin(a), 1e-6);
  EXPECT_EQ(boulders[0]["properties"]["layer"], "Ground");

  // Gravel: each area counts its turns from 0; nodes (0, 0) and (0, 5).
  const std::vector<Json> gravel = of_type(fs, "gravel_triangle");
  ASSERT_EQ(gravel.size(), 4u);
  const double h = 2.0 * std::sqrt(1.75 * 0.3 * 0.5 * 0.95) / 0.8;  // Heron, sides 1.45, 1.25, 0.8
  // Each gravel area writes two triangles, at nodes (0, 0) and (0, 5), and restarts its turns at
  // 0. So indexes 0 and 2 are each area's unturned first triangle, and 1 and 3 its turned second
  // one.
  for (std::size_t first : {std::size_t{0}, std::size_t{2}}) {
    const Json& up = gravel[first]["geometry"]["coordinates"][0];
    ASSERT_EQ(up.size(), 4u);
    EXPECT_EQ(up[0], up[3]);
    const double x0 = first == 0 ? 0.0 : 50.0;
    EXPECT_NEAR(up[2][0].get<double>(), x0, 1e-9);  // apex due north
    EXPECT_NEAR(up[2][1].get<double>(), h / 2.0, 1e-6);
    const Json& turned = gravel[first + 1]["geometry"]["coordinates"][0];
    // The second triangle uses the same -42° as the boulders. Its apex moves to (x0 − h/2·sin a, 5
    // + h/2·cos a), which is east of the node because sin a is negative.
    EXPECT_NEAR(turned[2][0].get<double>(), x0 - h / 2.0 * std::sin(a), 1e-6);  // apex leans east
    EXPECT_NEAR(turned[2][1].get<double>(), 5.0 + h / 2.0 * std::cos(a), 1e-6);
  }
}

TEST_F(ModelGeoJsonTest, TalusWritesItsCirclesOrTheFallbackGrid) {
  // The first area lists two circles as (x, y, radius) and writes exactly those. The second lists
  // none and falls back to a grid of circles of radius 0.1 with step 1.55, odd columns lifted by
  // half a step.
  m.areas(AreaKind::talus).push_back({rect(0, 0, 3, 3), {{1, 2, 0.3}, {2, 1, 0.25}}});
  m.areas(AreaKind::talus).push_back({rect(0, 0, 3, 3), {}});
  const std::vector<Json> circles = of_type(features(), "talus_circle");
  ASSERT_EQ(circles.size(), 2u + 4u);  // columns 0, 1.55; rows 0, 1.55 / 0.775, 2.325
  // A talus circle is written as a point with its radius in the properties, not as a ring.
  EXPECT_EQ(circles[0]["geometry"]["coordinates"].dump(), "[1.0,2.0,0.0]");
  EXPECT_EQ(circles[0]["properties"].dump(), R"({"layer":"Ground","type":"talus_circle","radius":0.3})");
  std::vector<std::string> grid;
  for (std::size_t i = 2; i < circles.size(); ++i) grid.push_back(circles[i]["geometry"]["coordinates"].dump());
  EXPECT_EQ(grid,
            (std::vector<std::string>{"[0.0,0.0,0.0]", "[0.0,1.55,0.0]", "[1.55,0.775,0.0]", "[1.55,2.325,0.0]"}));
  EXPECT_EQ(circles[2]["properties"]["radius"], 0.1);
}

// At a scale below 1 the grids would hold billions of nodes: each area
// writes its outline only.
TEST_F(ModelGeoJsonTest, AGridOverTheNodeCapLeavesTheOutlineOnly) {
  m.survey_scale = QStringLiteral("0.5");  // k = 0.001
  for (AreaKind kind : {AreaKind::talus, AreaKind::forest, AreaKind::grass, AreaKind::stone, AreaKind::gravel,
                        AreaKind::boulder, AreaKind::reed})
    m.areas(kind).push_back({rect(0, 0, 200, 200), {}});
  const Json fs = features();
  // Seven areas give seven features and no pattern at all. Each outline is the rectangle's four
  // corners closed into a five-position ring.
  EXPECT_EQ(fs.size(), 7u);
  for (const Json& f : fs) EXPECT_EQ(f["geometry"]["coordinates"][0].size(), 5u);
}

TEST_F(ModelGeoJsonTest, ReliefFillsAreFlatAndEdgesCarryHeights) {
  ReliefSymbol slope;
  slope.upper = {pt({}, 0, 10, 5), pt({}, 10, 10, 5)};
  slope.lower = {pt({}, 0, 0, 1), pt({}, 10, 0, 1)};
  slope.strokes = {{2, 10, 2, 5}};
  slope.circles = {{3, 4, 0.5}};
  ReliefSymbol short_cliff;
  short_cliff.upper = {pt({}, 0, 30, 5), pt({}, 10, 30, 5)};
  // With only one lower point, the cliff writes no lower line and no fill, only its upper edge and
  // its stroke.
  short_cliff.lower = {pt({}, 0, 20, 1)};
  short_cliff.strokes = {{1, 30, 1, 25}};
  m.relief(ReliefKind::slope_fortified) = {slope};
  m.relief(ReliefKind::cliff) = {short_cliff};
  const Json fs = features();
  std::vector<std::string> types;
  for (const Json& f : fs) types.push_back(f["properties"]["type"]);
  // The cliff's features come first although the slope was assigned first, so the output order
  // follows the kind and not the order of assignment.
  EXPECT_EQ(types,
            (std::vector<std::string>{"cliff_upper", "cliff_stroke", "slope_fortified_fill", "slope_fortified_upper",
                                      "slope_fortified_lower", "slope_fortified_stroke", "slope_fortified_circle"}));
  // The fill is a flat ring without z: the upper edge in order, then the lower edge reversed,
  // closed back to the first point.
  EXPECT_EQ(fs[2]["geometry"]["coordinates"].dump(), "[[[0.0,10.0],[10.0,10.0],[10.0,0.0],[0.0,0.0],[0.0,10.0]]]");
  EXPECT_EQ(fs[2]["properties"]["fill_rgb"].dump(), "[254,254,254]");
  EXPECT_EQ(fs[2]["properties"]["layer"], "Slope");
  EXPECT_EQ(fs[3]["geometry"]["coordinates"].dump(), "[[0.0,10.0,5.0],[10.0,10.0,5.0]]");
  EXPECT_EQ(fs[4]["properties"]["linetype"], "DASHED");
  // Strokes are written with z 0, while the edges keep their points' heights.
  EXPECT_EQ(fs[5]["geometry"]["coordinates"].dump(), "[[2.0,10.0,0.0],[2.0,5.0,0.0]]");
  EXPECT_EQ(fs[6]["properties"].dump(), R"({"layer":"Slope","type":"slope_fortified_circle","radius_m":0.5})");
  EXPECT_EQ(fs[0]["properties"]["layer"], "Cliff");
}

TEST_F(ModelGeoJsonTest, StonesKeepTrianglesWhoseCentroidIsInside) {
  m.areas(AreaKind::stone).push_back({rect(0, 0, 40, 30), {}});
  const std::vector<Json> stones = of_type(features(), "stone_triangle");
  ASSERT_FALSE(stones.empty());
  for (const Json& s : stones) {
    const Json& r = s["geometry"]["coordinates"][0];
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], r[3]);
    const double cx = (r[0][0].get<double>() + r[1][0].get<double>() + r[2][0].get<double>()) / 3.0;
    const double cy = (r[0][1].get<double>() + r[1][1].get<double>() + r[2][1].get<double>()) / 3.0;
    // Triangles are kept by their centroid, so a vertex may lie beyond the rectangle. The centroid
    // test counts the west and south sides as inside and the east and north sides as outside.
    EXPECT_TRUE(cx >= 0 && cx < 40 && cy >= 0 && cy < 30) << cx << " " << cy;
  }
  // The tile at (0, 0) is an even column: its first triangle as in the tile table.
  bool found = false;
  for (const Json& s : stones) {
    const Json& a = s["geometry"]["coordinates"][0][0];
    found = found || (std::abs(a[0].get<double>() - 1.598 / 15.328 * 16.5) < 1e-6 && a[1] == 0.0);
  }
  EXPECT_TRUE(found);
}

}  // namespace
