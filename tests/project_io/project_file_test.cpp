// The project file: both written forms byte for byte, reading them back, and
// the reader's leniency and strictness.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "core/json_text.h"
#include "core/numbers.h"
#include "project_io/project_document.h"
#include "project_io/project_open_save.h"
#include "project_io/project_reader.h"
#include "sample_project.h"
#include "surface/tin_build.h"
#include "test_support.h"

using namespace karvel;
using karvel::testing::fixture_path;
using karvel::testing::read_file;

namespace {

std::string fixture_text(const QString& name) {
  return read_file(fixture_path(name)).toStdString();
}

ViewSettings sample_view() {
  ViewSettings v = default_view_settings();
  v[2] = true;  // show_point_heights
  return v;
}

std::string write_sample(DocumentForm form) {
  PlanModel m;
  karvel::testing::fill_sample_project(m);
  return build_project_document(m, form, sample_view(), karvel::testing::sample_app_settings(),
                                karvel::testing::sample_save_time());
}

ViewSettings read_into(PlanModel& m, const std::string& text, const QString& folder = QStringLiteral("/opened/from")) {
  return read_project_document(text, folder, m);
}

// A minimal document around a `graphics` body.
std::string with_graphics(const std::string& graphics) {
  return R"({"project_info": {"name": "p", "folder": "/f"}, "graphics": )" + graphics + "}";
}

std::string vertex(double north, double east, const char* name = "v") {
  return std::string(R"({"name": ")") + name + R"(", "north": )" + std::to_string(north) + R"(, "east": )" +
         std::to_string(east) + R"(, "height": 1.0})";
}

std::string point_list(const std::vector<std::pair<double, double>>& ne) {
  std::string s = "[";
  for (size_t i = 0; i < ne.size(); ++i) s += (i ? ", " : "") + vertex(ne[i].first, ne[i].second);
  return s + "]";
}

std::string triangle(std::pair<double, double> a, std::pair<double, double> b, std::pair<double, double> c) {
  return R"({"point_a": )" + vertex(a.first, a.second) + R"(, "point_b": )" + vertex(b.first, b.second) +
         R"(, "point_c": )" + vertex(c.first, c.second) + "}";
}

}  // namespace

TEST(ProjectFileWriting, BothFormsAndTheAutosaveMatchTheirGoldenFilesByteForByte) {
  EXPECT_EQ(write_sample(DocumentForm::save), fixture_text(QStringLiteral("project_io/project_save.json")));
  EXPECT_EQ(write_sample(DocumentForm::save_as), fixture_text(QStringLiteral("project_io/project_save_as.json")));
  PlanModel m;
  karvel::testing::fill_sample_project(m);
  EXPECT_EQ(build_autosave_document(m, karvel::testing::sample_save_time()),
            fixture_text(QStringLiteral("project_io/autosave_document.json")));
}

// Save writes the document as it is laid out, a few megabytes at a time:
// the file holds the built document byte for byte, the golden one for the
// sample, and a project several pieces long (a drawing element among them
// that spans pieces) opens and saves again into the same bytes.
TEST(ProjectFileWriting, SaveWrittenInPiecesIsTheBuiltDocument) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("plan.json"));
  PlanModel m;
  karvel::testing::fill_sample_project(m);
  save_project_document(path, m, DocumentForm::save, sample_view(), karvel::testing::sample_app_settings(),
                        karvel::testing::sample_save_time());
  EXPECT_EQ(read_file(path).toStdString(), fixture_text(QStringLiteral("project_io/project_save.json")));

  Polyline long_line;
  for (int i = 0; i < 60000; ++i) long_line.push_back({200.0 + i * 0.001, 100.0 + i * 0.0005});
  m.elevation_contours.push_back({11.0, {long_line}, false});
  Json items = Json::array();
  for (int i = 0; i < 30000; ++i) items.push_back(Json{{"n", i}, {"at", Json::array({i * 0.5, -i * 0.25})}});
  m.draw_elements.push_back(DrawElement(QStringLiteral("polyline"), Json{{"items", std::move(items)}}));
  for (DocumentForm form : {DocumentForm::save, DocumentForm::save_as}) {
    save_project_document(path, m, form, sample_view(), karvel::testing::sample_app_settings(),
                          karvel::testing::sample_save_time());
    const std::string built = build_project_document(m, form, sample_view(), karvel::testing::sample_app_settings(),
                                                     karvel::testing::sample_save_time());
    ASSERT_GT(built.size(), std::size_t{8} << 20);
    EXPECT_TRUE(read_file(path).toStdString() == built);
  }
  PlanModel opened;
  read_project_file(path, opened);
  opened.draw_elements[0].draw = false;  // stored false, read back drawable
  const QString again = dir.filePath(QStringLiteral("again.json"));
  save_project_document(again, opened, DocumentForm::save_as, sample_view(), karvel::testing::sample_app_settings(),
                        karvel::testing::sample_save_time());
  EXPECT_TRUE(read_file(again) == read_file(path));
}

TEST(ProjectFileWriting, TextIsTheCanonicalLayoutOfItsOwnValues) {
  // Laying the parsed document out again through the tree writer gives the
  // same bytes: numbers, escapes, indentation and empty containers agree.
  PlanModel m;
  karvel::testing::fill_sample_project(m);
  m.points[1]->height = std::nan("");
  m.points[2]->north = 1e16;
  m.points[3]->annotation = QStringLiteral("tab\there\x01");
  m.elevation_contours.clear();
  m.draw_elements[0].data["text"] = "中文 \\ \"quoted\"";
  m.draw_elements[0].data["nested"] = Json::object({{"empty", Json::array()}, {"obj", Json::object()}});
  for (DocumentForm form : {DocumentForm::save, DocumentForm::save_as}) {
    const std::string text =
        build_project_document(m, form, default_view_settings(), {}, karvel::testing::sample_save_time());
    EXPECT_EQ(dump_json_text(parse_json_text(text)), text);
  }
}

// Vertex entries and contour vertices are laid out whole rather than member
// by member: with names of every kind and numbers of every form, in every
// list that holds them, the text is still the canonical layout of what it
// reads back as, and reads back to the same numbers and names.
TEST(ProjectFileWriting, EntriesOfEveryNameAndNumberFormAreTheCanonicalLayout) {
  const double numbers[] = {
      0.0,         -0.0,    1.0,          -100.0,   1e15,     1e16, -1e16,     123456789012345678.0, 1e-4,
      1e-5,        0.001,   5e-324,       1e300,    -1e-300,  0.1,  1.0 / 3.0, 8589934591.999,       8589934592.001,
      5400000.123, -0.0015, std::nan(""), INFINITY, -INFINITY};
  const QString names[] = {QStringLiteral("A\"b\\c"),       QStringLiteral("Ж-точка"),
                           QStringLiteral("測點"),          QString::fromUtf8("\xF0\x9F\x98\x80"),
                           QStringLiteral("tab\tnl\n\x01"), QString(),
                           QString(4000, QLatin1Char('x'))};
  constexpr std::size_t kNumbers = sizeof numbers / sizeof numbers[0];
  constexpr std::size_t kNames = sizeof names / sizeof names[0];
  PlanModel m;
  karvel::testing::fill_sample_project(m);
  std::vector<Point*> added;
  for (std::size_t i = 0; i < kNumbers; ++i)
    added.push_back(m.new_point(names[i % kNames], numbers[i], numbers[(i + 5) % kNumbers],
                                numbers[(i + 11) % kNumbers], names[(i + 3) % kNames]));
  m.points.insert(m.points.end(), added.begin(), added.end());
  for (std::size_t i = 0; i + 2 < added.size(); ++i) m.tin_triangles.emplace_back(added[i], added[i + 1], added[i + 2]);
  m.completed_contours.push_back(added);
  Polyline line;
  for (std::size_t i = 0; i < kNumbers; ++i) line.push_back({numbers[i], numbers[(i + 7) % kNumbers]});
  m.elevation_contours.push_back({-0.0, {line}, false});
  for (DocumentForm form : {DocumentForm::save, DocumentForm::save_as}) {
    const std::string text =
        build_project_document(m, form, default_view_settings(), {}, karvel::testing::sample_save_time());
    const Json doc = parse_json_text(text);
    EXPECT_EQ(dump_json_text(doc), text);
    const Json& points = doc["graphics"]["points"];
    ASSERT_EQ(points.size(), m.points.size());
    for (std::size_t i = 0; i < m.points.size(); ++i) {
      const Point& p = *m.points[i];
      const Json& stored = points[i];
      EXPECT_EQ(QString::fromStdString(stored["name"].get<std::string>()), p.name) << i;
      EXPECT_EQ(QString::fromStdString(stored["annotation"].get<std::string>()), p.annotation) << i;
      const std::pair<const char*, double> fields[] = {{"north", p.north}, {"east", p.east}, {"height", p.height}};
      for (const auto& [key, value] : fields) {
        const double read = stored[key].get<double>();
        EXPECT_TRUE(read == value ? std::signbit(read) == std::signbit(value) : std::isnan(read) && std::isnan(value))
            << i << " " << key;
      }
    }
    const Json& pairs = doc["graphics"]["contour_lines"].back()["polylines"][0];
    ASSERT_EQ(pairs.size(), line.size());
    for (std::size_t i = 0; i < line.size(); ++i)
      EXPECT_EQ(format_shortest(pairs[i][0].get<double>()) + " " + format_shortest(pairs[i][1].get<double>()),
                format_shortest(line[i].x) + " " + format_shortest(line[i].y));
  }
}

TEST(ProjectFileWriting, EmptyProjectKeepsTheFixedMembersAndLeavesTheOthersOut) {
  PlanModel m;
  const Json save = parse_json_text(
      build_project_document(m, DocumentForm::save, default_view_settings(), {}, karvel::testing::sample_save_time()));
  std::vector<std::string> keys;
  for (auto it = save["graphics"].begin(); it != save["graphics"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"points", "lines", "polylines", "polygons", "arcs", "circles", "fills",
                                            "texts", "contours", "tin_triangles", "contour_lines"}));
  EXPECT_FALSE(save.contains("settings"));
  // Save writes an existing empty grid-node list, Save As leaves it out.
  m.grid_nodes = std::vector<GridNode>{};
  const auto has_grid = [&](DocumentForm form) {
    return parse_json_text(build_project_document(m, form, default_view_settings(), {}, Clock::now()))["graphics"]
        .contains("grid_nodes");
  };
  EXPECT_TRUE(has_grid(DocumentForm::save));
  EXPECT_FALSE(has_grid(DocumentForm::save_as));
}

TEST(ProjectFileReading, SaveFormReadsBackToTheSameProjectAndWritesTheSameBytes) {
  PlanModel m;
  const ViewSettings view = read_into(m, fixture_text(QStringLiteral("project_io/project_save.json")));
  EXPECT_EQ(view, sample_view());
  EXPECT_EQ(m.project_name, QStringLiteral("Участок"));
  EXPECT_EQ(m.project_folder, QStringLiteral("/data/plans"));
  EXPECT_EQ(m.thick_contour_step, QStringLiteral("2.5"));

  // Two points named "1": each triangle corner is the point at its own place.
  ASSERT_EQ(m.points.size(), 4u);
  EXPECT_EQ(m.points[0]->annotation, QStringLiteral("колодец \"A\""));
  ASSERT_EQ(m.tin_triangles.size(), 2u);
  EXPECT_EQ(m.tin_triangles[0].a(), m.points[0]);
  EXPECT_EQ(m.tin_triangles[0].b(), m.points[1]);
  EXPECT_EQ(m.tin_triangles[1].c(), m.points[3]);
  // The two-vertex boundary that Save keeps comes back as it was.
  ASSERT_EQ(m.completed_contours.size(), 2u);
  EXPECT_EQ(m.completed_contours[0], (SurfaceBoundary{m.points[0], m.points[1], m.points[2]}));
  EXPECT_EQ(m.completed_contours[1].size(), 2u);
  // The generated point is the very object of the point list; the cliff
  // record comes back as an empty line.
  ASSERT_EQ(m.structural_lines.size(), 2u);
  EXPECT_EQ(m.structural_lines[0].generated, (std::vector<Point*>{m.points[3]}));
  EXPECT_EQ(m.structural_lines[0].base, (std::vector<Point*>{m.points[0], m.points[2]}));
  EXPECT_TRUE(m.structural_lines[1].base.empty() && m.structural_lines[1].generated.empty());
  // Symbol vertices are points of their own.
  ASSERT_EQ(m.areas(AreaKind::talus).size(), 1u);
  EXPECT_EQ(m.areas(AreaKind::talus)[0].circles.size(), 1u);
  EXPECT_EQ(m.relief(ReliefKind::slope_fortified)[0].circles[0].r, 0.1);
  ASSERT_TRUE(m.grid_nodes.has_value());
  EXPECT_TRUE(m.grid_nodes->empty());
  ASSERT_EQ(m.draw_elements.size(), 1u);
  EXPECT_TRUE(m.draw_elements[0].draw);  // stored false, comes back drawable
  ASSERT_EQ(m.elevation_contours.size(), 2u);
  EXPECT_TRUE(m.elevation_contours[1].thick);
  EXPECT_EQ(m.elevation_contours[1].polylines[0][1], (Vec2{209.5, 104.75}));

  // Saved again, the same bytes: nothing was copied or lost on the way.
  m.draw_elements[0].draw = false;
  EXPECT_EQ(build_project_document(m, DocumentForm::save, view, {}, karvel::testing::sample_save_time()),
            fixture_text(QStringLiteral("project_io/project_save.json")));
}

TEST(ProjectFileReading, SaveAsFormDropsShortBoundariesAndReadsGridNodesAsAnEmptyList) {
  PlanModel m;
  read_into(m, fixture_text(QStringLiteral("project_io/project_save_as.json")));
  EXPECT_EQ(m.completed_contours.size(), 1u);
  EXPECT_EQ(m.tin_triangles.size(), 2u);
  EXPECT_EQ(m.points.size(), 4u);
  ASSERT_TRUE(m.grid_nodes.has_value());
  EXPECT_TRUE(m.grid_nodes->empty());
}

TEST(ProjectFileReading, MissingMembersTakeTheirDefaultsAndKeepWhatIsNotStored) {
  PlanModel m;
  Point* old = m.new_point(QStringLiteral("old"), 1.0, 1.0, 1.0);
  m.points = {old};
  m.tin_triangles = {TinTriangle(old, old, old)};
  m.completed_contours = {{old, old, old}};
  m.elevation_contours = {{1.0, {}, false}};
  m.structural_lines = {StructuralLine{}};
  m.draw_elements = {DrawElement{}};
  m.areas(AreaKind::forest) = {AreaSymbol{{old, old, old}, {}}};

  read_into(m, R"({"view_settings": {}})", QStringLiteral("/opened/from"));
  EXPECT_EQ(m.project_name, QStringLiteral("Безымянный проект"));
  EXPECT_EQ(m.project_folder, QStringLiteral("/opened/from"));
  EXPECT_EQ(m.survey_scale, QStringLiteral("1000"));
  EXPECT_EQ(m.contour_height, QStringLiteral("0.5"));
  EXPECT_EQ(m.thick_contour_step, QStringLiteral("5"));
  EXPECT_TRUE(m.points.empty());
  EXPECT_TRUE(m.structural_lines.empty());
  EXPECT_TRUE(m.draw_elements.empty());
  EXPECT_TRUE(m.areas(AreaKind::forest).empty());
  ASSERT_TRUE(m.grid_nodes.has_value());
  EXPECT_TRUE(m.grid_nodes->empty());
  // Boundaries, TIN and contour lines are replaced only when stored.
  EXPECT_EQ(m.tin_triangles.size(), 1u);
  EXPECT_EQ(m.completed_contours.size(), 1u);
  EXPECT_EQ(m.elevation_contours.size(), 1u);
  read_into(m, with_graphics(R"({"contours": [], "tin_triangles": [], "contour_lines": []})"));
  EXPECT_EQ(m.tin_triangles.size(), 1u);
}

TEST(ProjectFileReading, StoredVerticesFindPointsByTheirMillimetre) {
  PlanModel m;
  const std::string doc = with_graphics(R"({"points": [)" + vertex(100.0, 200.0, "a") + ", " +
                                        vertex(100.0, 200.0, "b") + ", " + vertex(130.0, 220.0, "c") + R"(],
          "contours": [{"points": [)" + vertex(100.0004, 200.0, "x") +
                                        ", " + vertex(100.0006, 200.0, "y") + R"(]},
                       {"points": []}],
          "tin_triangles": [)" + triangle({100.0, 200.0}, {130.0, 220.0}, {120.0, 210.0}) +
                                        ", " + triangle({120.0, 210.0}, {130.0, 220.0}, {100.0, 200.0}) + R"(],
          "structural_lines": [{"base": [)" +
                                        vertex(0.0, 0.0, "far") + R"(], "generated": [)" + vertex(130.0, 220.0) + ", " +
                                        vertex(125.0, 215.0, "g") + "]}]}");
  read_into(m, doc);
  // The later of two points at the same place is the one found.
  Point* b = m.points[1];
  ASSERT_EQ(m.completed_contours.size(), 1u);  // the empty boundary is dropped
  EXPECT_EQ(m.completed_contours[0][0], b);
  // 0.6 mm away is another place: a point of its own, not a survey point.
  Point* y = m.completed_contours[0][1];
  EXPECT_NE(y, b);
  EXPECT_EQ(y->name, QStringLiteral("y"));
  // The unmatched TIN vertex joins the points once; the second triangle finds it.
  ASSERT_EQ(m.tin_triangles.size(), 2u);
  EXPECT_EQ(m.tin_triangles[0].a(), b);
  EXPECT_EQ(m.tin_triangles[0].c(), m.tin_triangles[1].a());
  EXPECT_EQ(m.tin_triangles[0].c(), m.points[3]);
  // Base vertices stay outside the points, generated ones join them.
  EXPECT_EQ(m.points.size(), 5u);
  EXPECT_EQ(m.structural_lines[0].generated[0], m.points[2]);
  EXPECT_EQ(m.structural_lines[0].generated[1], m.points[4]);
  EXPECT_EQ(m.structural_lines[0].base[0]->name, QStringLiteral("far"));
}

TEST(ProjectFileReading, TrianglesLongerThanTheSideLimitAreDropped) {
  // L = max(50, 0.3 x the diagonal of the points' extent).
  const struct {
    double width, height;  // extent of the four corner points
    double side;           // the test triangle's longest side
    bool kept;
  } cases[] = {
      {100.0, 100.0, 60.0, false},
      {100.0, 100.0, 50.0, true},  // 0.3 x 141.4 = 42.4, raised to 50
      {1000.0, 500.0, 335.0, true},
      {1000.0, 500.0, 336.0, false}  // 0.3 x 1118.03 = 335.41
  };
  for (const auto& c : cases) {
    PlanModel m;
    const std::string doc =
        with_graphics(R"({"points": )" + point_list({{0, 0}, {c.height, 0}, {0, c.width}, {c.height, c.width}}) +
                      R"(, "tin_triangles": [)" + triangle({0, 0}, {c.side, 0}, {c.side * 0.6, 10.0}) + "]}");
    read_into(m, doc);
    EXPECT_EQ(m.tin_triangles.size(), c.kept ? 1u : 0u) << c.width << "x" << c.height << " side " << c.side;
    EXPECT_EQ(m.points.size(), 6u);  // the unmatched corners join the points either way
  }
}

// Points near both ends of the double range: the extent's diagonal (about
// 2.8e308) is beyond a double, yet 0.3 of it (8.5e307) is not, and the
// rule holds against that value.
TEST(ProjectFileReading, SideLimitOfAnExtentBeyondTheDoubleRange) {
  const struct {
    std::pair<double, double> a, b, c;
    bool kept;
  } cases[] = {
      {{0, 0}, {1.6e308, 0}, {0.9e308, 1e307}, false},  // longest side 1.6e308
      {{0, 0}, {8e307, 0}, {4e307, 1e307}, true},       // longest side 8e307
      {{-1e308, 0}, {1e308, 0}, {0, 1e307}, false},     // a side beyond a double
      {{1e300, 1e300}, {1e300, 1e300 + 1e295}, {1e300 + 1e295, 1e300}, true},
  };
  for (const auto& c : cases) {
    PlanModel m;
    const std::string doc = with_graphics(
        R"({"points": )" + point_list({{-1e308, -1e308}, {1e308, -1e308}, {-1e308, 1e308}, {1e308, 1e308}}) +
        R"(, "tin_triangles": [)" + triangle(c.a, c.b, c.c) + "]}");
    read_into(m, doc);
    EXPECT_EQ(m.tin_triangles.size(), c.kept ? 1u : 0u) << c.b.first;
  }
}

TEST(ProjectFileReading, MalformedDocumentsFailAsAWhole) {
  const std::string ok_point = vertex(1.0, 2.0);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"not JSON", "{\"graphics\": "},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"not an object", "[]"},
      {"not UTF-8", "{\"project_info\": {\"name\": \"\xFF\"}}"},
      {"scale stored as a number", R"({"project_info": {"survey_scale": 1000}})"},
      {"interval stored as null", R"({"project_info": {"contour_height": null}})"},
      {"project_info a list", R"({"project_info": []})"},
      {"graphics a list", R"({"graphics": []})"},
      {"points null", with_graphics(R"({"points": null})")},
      {"point north not a number", with_graphics(R"({"points": [{"name": "1", "north": "abc", "east": 1}]})")},
      {"boundary vertex value", with_graphics(R"({"contours": [{"points": [{"north": null, "east": 1}]}]})")},
      {"triangle without a corner", with_graphics(R"({"tin_triangles": [{"point_a": )" + ok_point + "}]}")},
      {"triangle vertex value",
       with_graphics(R"({"tin_triangles": [{"point_a": {"north": 1, "east": "x"}, "point_b": )" + ok_point +
                     R"(, "point_c": )" + ok_point + "}]}")},
      {"structural line value", with_graphics(R"({"structural_lines": [{"base": [{"north": [], "east": 1}]}]})")},
      {"structural line not an object", with_graphics(R"({"structural_lines": [1]})")},
      {"contour line not an object", with_graphics(R"({"contour_lines": [3]})")},
      {"view settings a list", R"({"view_settings": [true]})"},
  };
  for (const auto& c : cases) {
    PlanModel m;
    EXPECT_THROW(read_into(m, c.text), FileFormatError) << c.what;
  }
}

TEST(ProjectFileReading, AnObjectWithoutAnyProjectMemberIsNoProject) {
  for (const char* text : {"{}", R"({"type": "FeatureCollection", "features": []})",
                           R"({"points": [{"name": "1", "north": 1, "east": 2}], "graphics_": {}})"}) {
    PlanModel m;
    EXPECT_THROW(read_into(m, text), NotAProjectError) << text;
  }
  for (const char* text : {R"({"project_info": {}})", R"({"graphics": {}})", R"({"view_settings": {}})",
                           R"({"settings": {}, "other": 1})"}) {
    PlanModel m;
    EXPECT_NO_THROW(read_into(m, text)) << text;
  }
}

TEST(ProjectFileReading, SurveyPointsWithoutNorthOrEastStandAtZeroThere) {
  PlanModel m;
  read_into(m, with_graphics(R"({"points": [{"name": "1", "north": 5, "height": 2}, {"east": 7}, {}]})"));
  ASSERT_EQ(m.points.size(), 3u);
  EXPECT_EQ((std::vector<double>{m.points[0]->north, m.points[0]->east, m.points[0]->height}),
            (std::vector<double>{5, 0, 2}));
  EXPECT_EQ((std::vector<double>{m.points[1]->north, m.points[1]->east}), (std::vector<double>{0, 7}));
  EXPECT_EQ(m.points[2]->name, QString());
}

TEST(ProjectFileReading, StoredNamesThatAreNoFileNamesAreRefused) {
  for (const char* name : {"a/b", "..", "", "plan?", "tab\\tname"}) {
    PlanModel m;
    const std::string doc = std::string(R"({"project_info": {"name": ")") + name + R"("}})";
    EXPECT_THROW(read_into(m, doc), StoredProjectNameError) << name;
  }
  PlanModel m;
  read_into(m, R"({"project_info": {"name": "План участка 2", "folder": ""}})");
  EXPECT_EQ(m.project_name, QStringLiteral("План участка 2"));
  EXPECT_EQ(m.project_folder, QString());  // a stored empty folder stays empty
}

TEST(ProjectFileReading, SymbolListsElementsAndGridNodesForgiveTheirOwnFailures) {
  const std::string area = R"({"contour": [)" + vertex(0, 0) + ", " + vertex(0, 1) + ", " + vertex(1, 1) + "]}";
  const std::string two_vertex_area = R"({"contour": [)" + vertex(0, 0) + ", " + vertex(0, 1) + "]}";
  PlanModel m;
  read_into(m, with_graphics(
                   R"({"points": [{"name": "1", "north": "5.5", "east": 2}],
        "forest_areas": [)" +
                   area + ", " + two_vertex_area + R"(, {"contour": [{"north": "bad"}]}, )" + area + R"(],
        "bush_areas": [)" +
                   area + R"(],
        "rock_symbols": [{"upper": [], "lower": [], "strokes": [{"e1": 1}]}, 7],
        "draw_elements": [{"element_type": "text", "data": []}, {"element_type": "text", "data": {"text": "A"}}, 5],
        "grid_nodes": [{"east": 1, "north": 2}, {"east": "x"}]})"));
  // A numeric text converts; the height defaults to 0.
  ASSERT_EQ(m.points.size(), 1u);
  EXPECT_EQ(m.points[0]->north, 5.5);
  EXPECT_EQ(m.points[0]->height, 0.0);
  EXPECT_EQ(m.points[0]->annotation, QString());
  // The forest list keeps the area read before the failure (the two-vertex
  // one is dropped), and the reading goes on with the other lists.
  EXPECT_EQ(m.areas(AreaKind::forest).size(), 1u);
  EXPECT_EQ(m.areas(AreaKind::bush).size(), 1u);
  ASSERT_EQ(m.relief(ReliefKind::rock).size(), 1u);
  EXPECT_EQ(m.relief(ReliefKind::rock)[0].strokes[0].e1, 1.0);
  EXPECT_EQ(m.relief(ReliefKind::rock)[0].strokes[0].n2, 0.0);
  // Only the element that rebuilds stays; a bad grid node empties the list.
  ASSERT_EQ(m.draw_elements.size(), 1u);
  EXPECT_EQ(m.draw_elements[0].data["text"], "A");
  ASSERT_TRUE(m.grid_nodes.has_value());
  EXPECT_TRUE(m.grid_nodes->empty());

  read_into(m, with_graphics(R"({"draw_elements": "not a list", "grid_nodes": [{"north": 4}]})"));
  EXPECT_TRUE(m.draw_elements.empty());
  EXPECT_EQ(*m.grid_nodes, (std::vector<GridNode>{{0.0, 4.0}}));
}

// Element data nested past 64 levels would be written back with every
// level indented anew: the file is refused, naming the element.
TEST(ProjectFileReading, ElementDataNestedTooDeepRefusesTheFile) {
  auto nested = [](int levels) {  // the data map itself is the first level
    std::string text;
    for (int k = 1; k < levels; ++k) text += R"({"a": )";
    text += "{}";
    for (int k = 1; k < levels; ++k) text += "}";
    return text;
  };
  auto elements = [&](int levels) {
    return with_graphics(
        R"({"draw_elements": [{"element_type": "line", "data": {}}, {"element_type": "text", "data": )" +
        nested(levels) + "}]}");
  };
  PlanModel m;
  read_into(m, elements(64));
  EXPECT_EQ(m.draw_elements.size(), 2u);
  for (const int levels : {65, 490}) {
    PlanModel refused;
    try {
      read_into(refused, elements(levels));
      ADD_FAILURE() << levels << " levels were read";
    } catch (const ElementNestingError& e) {
      EXPECT_EQ(e.number, 2u);
      EXPECT_EQ(e.type, QStringLiteral("text"));
      EXPECT_STREQ(e.what(), "drawing element 2 (text): its data nests deeper than 64 levels");
    }
  }
}

TEST(ProjectFileReading, ViewTogglesTakeStoredValuesOrTheirDefaults) {
  PlanModel m;
  const ViewSettings view = read_into(m, R"({"view_settings": {"show_points": false, "show_point_heights": true}})");
  ViewSettings expected = default_view_settings();
  expected[0] = false;
  expected[2] = true;
  EXPECT_EQ(view, expected);
  EXPECT_EQ(read_into(m, R"({"project_info": {}})"), default_view_settings());
}

TEST(ProjectFileReading, PointConversionReportsProgressInBatches) {
  const struct {
    size_t points;
    size_t batch;
    size_t reports;
  } cases[] = {{3000, 150, 20}, {500, 100, 5}, {50, 100, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(point_batch_size(c.points), c.batch);
    std::vector<std::pair<double, double>> ne;
    for (size_t i = 0; i < c.points; ++i) ne.emplace_back(static_cast<double>(i), 0.0);
    std::vector<int> reports;
    ReadObserver observer;
    observer.on_points_progress = [&](int percent) { reports.push_back(percent); };
    PlanModel m;
    read_project_document(with_graphics(R"({"points": )" + point_list(ne) + "}"), {}, m, observer);
    EXPECT_EQ(reports.size(), c.reports) << c.points;
    if (!reports.empty()) {
      EXPECT_EQ(reports.front(), static_cast<int>(c.batch * 100 / c.points));
      EXPECT_EQ(reports.back(), 100);
    }
  }
}

TEST(ProjectFileReading, MillimetreKeysRoundHalvesToEven) {
  EXPECT_EQ(*millimetre_key(0.0005, 0.0015), (MillimetreKey{0, 2}));
  EXPECT_EQ(*millimetre_key(-1.2344, 5400000.1236), (MillimetreKey{-1234, 5400000124}));
  EXPECT_FALSE(millimetre_key(std::nan(""), 0.0).has_value());
  EXPECT_FALSE(millimetre_key(1e300, 0.0).has_value());
}

TEST(ProjectFileReading, MemberOrderInTheFileDoesNotChangeTheResult) {
  // The golden project with its `graphics` members in reverse order (the TIN
  // before the points, the structural lines before the TIN), and with a
  // member repeated: the repeat keeps its last value.
  const Json golden = parse_json_text(fixture_text(QStringLiteral("project_io/project_save.json")));
  const Json& graphics = golden["graphics"];
  Json reversed = Json::object();
  for (auto it = graphics.rbegin(); it != graphics.rend(); ++it) reversed[it.key()] = it.value();
  std::string repeated = dump_json_text(reversed);
  repeated.insert(1, R"("points": [], "tin_triangles": 5,)");
  for (const std::string& graphics_text : {dump_json_text(reversed), repeated}) {
    Json doc = Json::object();
    doc["view_settings"] = golden["view_settings"];
    doc["project_info"] = golden["project_info"];
    PlanModel m;
    const ViewSettings view = read_into(m, "{\"graphics\": " + graphics_text + ", " + dump_json_text(doc).substr(1));
    ASSERT_EQ(m.draw_elements.size(), 1u);
    m.draw_elements[0].draw = false;  // read back as drawable; written as the golden file has it
    EXPECT_EQ(build_project_document(m, DocumentForm::save, view, {}, karvel::testing::sample_save_time()),
              fixture_text(QStringLiteral("project_io/project_save.json")));
  }
}

TEST(ProjectFileReading, BoundariesNeverShareThePointsTheTinAdded) {
  // A TIN vertex that matches no point joins the points; a boundary vertex at
  // the same place stays a point of its own, wherever the members stand.
  const std::string points = R"("points": )" + point_list({{0, 0}, {0, 10}});
  const std::string tin = R"("tin_triangles": [)" + triangle({0, 0}, {0, 10}, {5, 5}) + "]";
  const std::string rings = R"("contours": [{"points": )" + point_list({{0, 0}, {5, 5}}) + "}]";
  for (const std::string& body :
       {"{" + points + ", " + tin + ", " + rings + "}", "{" + rings + ", " + tin + ", " + points + "}"}) {
    PlanModel m;
    read_into(m, with_graphics(body));
    ASSERT_EQ(m.points.size(), 3u) << body;
    ASSERT_EQ(m.completed_contours.size(), 1u);
    EXPECT_EQ(m.completed_contours[0][0], m.points[0]);
    EXPECT_NE(m.completed_contours[0][1], m.points[2]);
    EXPECT_EQ(m.tin_triangles[0].c(), m.points[2]);
  }
}

TEST(ProjectFileReading, PointsWithinAMillimetreKeepTheTinOnThePointItWasBuiltOn) {
  // A wall's top and foot at one place, a kerb's top and foot 0.3 mm apart:
  // the TIN is built on the first of each pair, and after Open its vertices
  // are found by their names, not by the last point of their millimetre.
  PlanModel m;
  const auto add = [&](const char* name, double north, double east, double height) {
    m.points.push_back(m.new_point(QString::fromUtf8(name), north, east, height));
    return m.points.back();
  };
  Point* corners[] = {add("1", 0, 0, 1), add("2", 0, 40, 2), add("3", 40, 40, 3), add("4", 40, 0, 4)};
  add("wall_top", 20, 10, 10.0);
  add("wall_foot", 20, 10, 7.0);
  add("kerb_top", 15, 30, 5.0);
  add("kerb_foot", 15.0003, 30, 4.85);
  m.completed_contours = {{corners[0], corners[1], corners[2], corners[3]}};
  const TinBuildResult built = build_tin_triangles(m.points, m.completed_contours, {}, TinWay::constrained);
  ASSERT_EQ(built.outcome, TinBuildResult::Outcome::built);
  m.tin_triangles = built.new_triangles;
  m.grid_nodes = std::vector<GridNode>{};  // as the build leaves them
  const auto heights = [](const PlanModel& model) {
    std::vector<double> h;
    for (const TinTriangle& t : model.tin_triangles)
      for (const Point* p : {t.a(), t.b(), t.c()}) h.push_back(p->height);
    return h;
  };
  const auto save = [](const PlanModel& model) {
    return build_project_document(model, DocumentForm::save, default_view_settings(), {},
                                  karvel::testing::sample_save_time());
  };
  const std::string first = save(m);
  PlanModel opened;
  read_into(opened, first);
  EXPECT_EQ(heights(opened), heights(m));
  EXPECT_EQ(save(opened), first);

  // Where no point of the vertex's name stands there, the last one is taken.
  PlanModel renamed;
  read_into(renamed, with_graphics(R"({"points": [)" + vertex(1, 2, "a") + ", " + vertex(1, 2, "b") + ", " +
                                   vertex(1, 2, "b") + ", " + vertex(1, 2, "c") + R"(], "tin_triangles": [)" +
                                   R"({"point_a": )" + vertex(1, 2, "b") + R"(, "point_b": )" + vertex(1, 2, "x") +
                                   R"(, "point_c": )" + vertex(1, 2, "a") + "}]}"));
  ASSERT_EQ(renamed.tin_triangles.size(), 1u);
  EXPECT_EQ(renamed.tin_triangles[0].a(), renamed.points[2]);
  EXPECT_EQ(renamed.tin_triangles[0].b(), renamed.points[3]);
  EXPECT_EQ(renamed.tin_triangles[0].c(), renamed.points[0]);
}

TEST(SaveContours, MadeOnlyForATinWithoutContoursWithTheIndexRule) {
  const struct {
    const char* interval;
    const char* index_step;
    double spacing;               // between the levels made
    std::vector<double> indexed;  // levels marked as index contours
  } cases[] = {
      {"1", "5", 1.0, {0.0, 5.0, 10.0}},
      {"abc", "x", 0.5, {0.0, 5.0, 10.0}},  // 0.5 m, and max(5, 5 x 0.5) = 5
      {"2", "0", 2.0, {}},                  // a step of 0 marks no index contour
      {"2", "zz", 2.0, {0.0, 10.0}},        // no number: max(5, 5 x 2) = 10
  };
  for (const auto& c : cases) {
    PlanModel m;
    m.contour_height = QString::fromUtf8(c.interval);
    m.thick_contour_step = QString::fromUtf8(c.index_step);
    Point* a = m.new_point(QStringLiteral("a"), 0.0, 0.0, -0.25);
    Point* b = m.new_point(QStringLiteral("b"), 0.0, 10.0, 10.25);
    Point* d = m.new_point(QStringLiteral("d"), 10.0, 0.0, 5.0);
    m.tin_triangles = {TinTriangle(a, b, d)};
    ASSERT_TRUE(generate_missing_contours(m)) << c.interval;
    ASSERT_FALSE(m.elevation_contours.empty());
    std::vector<double> indexed;
    for (const auto& contour : m.elevation_contours) {
      EXPECT_DOUBLE_EQ(std::remainder(contour.elevation, c.spacing), 0.0) << c.interval;
      if (contour.thick) indexed.push_back(contour.elevation);
    }
    EXPECT_EQ(indexed, c.indexed) << c.interval;
    EXPECT_FALSE(generate_missing_contours(m));  // contours exist: left alone
  }
}

TEST(ProjectFileReading, ALoneSurrogateInAStoredValueSavesIntoAFileThatOpens) {
  const std::string text =
      with_graphics(R"({"points": [{"name": "p\ud800", "north": 1.0, "east": 2.0, "height": 0.0}],)"
                    R"( "draw_elements": [{"type": "text", "data": {"text": "a\udfffb\ud800"}, "draw": true}]})");
  PlanModel first;
  read_into(first, text);
  ASSERT_EQ(first.draw_elements.size(), 1u);
  const std::string saved =
      build_project_document(first, DocumentForm::save, default_view_settings(), {}, Clock::time_point());
  PlanModel second;
  read_into(second, saved);
  ASSERT_EQ(second.draw_elements.size(), 1u);
  EXPECT_EQ(second.draw_elements[0].to_dict(), first.draw_elements[0].to_dict());
  EXPECT_EQ(second.points[0]->name, QString("p") + QChar(0xFFFD));
  // Saved again, the same bytes.
  EXPECT_EQ(build_project_document(second, DocumentForm::save, default_view_settings(), {}, Clock::time_point()),
            saved);
}

TEST(ProjectFileReading, AGeneratedPointWithoutAPlaceIsReadOnceAndStaysOne) {
  // A point whose coordinates give no millimetre is found again by its name
  // and coordinates: Save -> Open gives the same points every time.
  const std::string text =
      with_graphics(R"({"points": [{"name": "a", "north": 0.0, "east": 0.0, "height": 1.0},)"
                    R"( {"name": "b", "north": 10.0, "east": 0.0, "height": 1.0}],)"
                    R"( "structural_lines": [{"base": [{"name": "a", "north": 0.0, "east": 0.0, "height": 1.0},)"
                    R"( {"name": "b", "north": 10.0, "east": 0.0, "height": 1.0}],)"
                    R"( "generated": [{"name": "g", "north": NaN, "east": 5.0, "height": 1.0},)"
                    R"( {"name": "h", "north": Infinity, "east": 1e300, "height": 1.0}]}]})");
  std::string saved = text;
  std::size_t points = 0;
  for (int round = 0; round < 3; ++round) {
    PlanModel m;
    read_into(m, saved);
    if (round == 0) points = m.points.size();
    EXPECT_EQ(m.points.size(), points) << "round " << round;
    ASSERT_EQ(m.structural_lines.size(), 1u);
    ASSERT_EQ(m.structural_lines[0].generated.size(), 2u);
    for (Point* g : m.structural_lines[0].generated)
      EXPECT_EQ(std::count(m.points.begin(), m.points.end(), g), 1) << g->name.toStdString();
    saved = build_project_document(m, DocumentForm::save, default_view_settings(), {}, Clock::time_point());
  }
  EXPECT_EQ(points, 4u);
}

TEST(ProjectFileReading, RepeatedMembersKeepTheLastValueAmongManyNames) {
  // Thousands of distinct member names, then a repeated `graphics` whose
  // last value wins: the reading in the order of the steps sees it.
  std::string text = R"({"project_info": {"name": "first", "folder": "/f"}, )";
  for (int i = 0; i < 5000; ++i) text += "\"m" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  text += R"("graphics": {"points": [{"name": "x", "north": 1.0, "east": 1.0, "height": 0.0}]}, )";
  text += R"("graphics": {"points": )" + point_list({{1.0, 2.0}, {3.0, 4.0}}) + "}, ";
  text += R"("project_info": {"name": "last", "folder": "/f"}})";
  PlanModel m;
  read_into(m, text);
  EXPECT_EQ(m.project_name, QStringLiteral("last"));
  EXPECT_EQ(m.points.size(), 2u);
}
