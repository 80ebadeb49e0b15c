// The GeoJSON layer import: mode detection, each layer's rule, the
// messages, and that a file failing half way leaves the project as it was.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "app/main_window.h"
#include "geojson_export/ui/geojson_handlers.h"
#include "test_support.h"

using namespace karvel;
using karvel::testing::fixture_path;

namespace {

// Fixture giving each test a MainWindow over a temporary project folder, with ScriptedPrompts
// answering the dialogs. The file chooser answers from prompts.files, and every message box is
// appended to prompts.log, which is how the helpers below read an import's result.
class GeoJsonImportTest : public ::testing::Test {
 protected:
  // Tests with case tables call this again for each case. Assigning a new window drops the
  // previous one, so each case starts from an empty model named "plan" in the same folder. A
  // non-empty project name is what lets the import run, as the closed-project check at the end of
  // EachImportMakesItsOwnPoints shows.
  void SetUp() override {
    window = std::make_unique<MainWindow>(&prompts);
    window->model.project_name = QStringLiteral("plan");
    window->model.project_folder = dir.path();
  }
  void TearDown() override {
    // The path is read first because window is null after reset; the file is removed only once the
    // window is destroyed.
    const QString settings = window->_settings_file_path;
    window.reset();
    QFile::remove(settings);
  }
  // Appends a project point directly, named by its 1-based place in the list ("1", "2", ...).
  // new_point takes north before east, so the two parameters swap places on the way in.
  // AFailureLeavesTheProjectUnchanged expects project_dirty still false after this call.
  void add_point(double east, double north) {
    PlanModel& m = window->model;
    m.points.push_back(m.new_point(QString::number(m.points.size() + 1), north, east, 0.0));
  }
  QString write(const QByteArray& bytes) {
    // The counter gives each write a new name (in1, in2, ...), so a later write never overwrites a
    // file an earlier import read. A failed open is only recorded, and the path is returned
    // anyway.
    const QString path = dir.filePath(QStringLiteral("in%1.geojson").arg(++files));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Imports the file and returns the last box's text.
  QString import(const QString& path) {
    // Only the scripted answer and a cleared log are set before the handler runs, so the returned
    // text belongs to this import alone; an empty string means the import showed no box.
    prompts.files = {path};
    prompts.log.clear();
    menu_file_import_geojson(window->context());
    return prompts.log.empty() ? QString() : prompts.log.back().text;
  }
  QString import_text(const QByteArray& bytes) { return import(write(bytes)); }
  // Comma-joined names of the model's points in list order, so one comparison checks both which
  // points were made and their order.
  QString names() const {
    QStringList out;
    for (const Point* p : window->model.points) out << p->name;
    return out.join(QLatin1Char(','));
  }

  // Holds the project and every written file; it is declared before window, so the members are
  // destroyed window first.
  QTemporaryDir dir;
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  // Counter behind write's file names; it is never reset, even when SetUp runs again.
  int files = 0;
};

TEST_F(GeoJsonImportTest, ReadsAnOgrFileOfKnownLayersInProjectMode) {
  PlanModel& m = window->model;
  // The project already holds a group at 50, so the assertions below show the import replaced it
  // rather than adding to it.
  m.elevation_contours = {ElevationContour{50.0, {{{0, 0}, {1, 1}}}, false}};
  EXPECT_EQ(import(fixture_path(QStringLiteral("geojson_export/ogr_project.geojson"))),
            QStringLiteral("Импорт выполнен. Точек: 2. Контуров: 1. Треугольников TIN: 2. Структурных линий: 1."));
  EXPECT_EQ(prompts.log.back().title, QStringLiteral("Импорт GeoJSON"));
  EXPECT_EQ(names(), QStringLiteral("Репер 1,2,3,4,5,6,7"));
  // The closed ring lost its repeat; all its points bear the same name. The
  // ring (A, B, A) gave no boundary.
  ASSERT_EQ(m.completed_contours.size(), 1u);
  ASSERT_EQ(m.completed_contours[0].size(), 3u);
  EXPECT_EQ(m.completed_contours[0][2]->name, QStringLiteral("2"));
  EXPECT_EQ(m.completed_contours[0][1]->east, 100.0);
  // Two triangles share the vertices of equal positions.
  ASSERT_EQ(m.tin_triangles.size(), 2u);
  // Equal pointers, not just equal coordinates: within one import, vertices at the same position
  // are one Point object.
  EXPECT_EQ(m.tin_triangles[0].b(), m.tin_triangles[1].a());
  EXPECT_EQ(m.tin_triangles[0].c(), m.tin_triangles[1].c());
  EXPECT_EQ(m.tin_triangles[1].b()->height, 4.0);
  ASSERT_EQ(m.structural_lines.size(), 1u);
  // The structural line's first base point is the very object of a TIN vertex, so positions are
  // shared across layers of one import.
  EXPECT_EQ(m.structural_lines[0].base[0], m.tin_triangles[1].b());
  // The contours replace those the project had: one group per height.
  ASSERT_EQ(m.elevation_contours.size(), 2u);
  EXPECT_EQ(m.elevation_contours[0].elevation, 100.0);
  EXPECT_EQ(m.elevation_contours[0].polylines.size(), 3u);
  EXPECT_TRUE(m.elevation_contours[0].thick);
  EXPECT_EQ(m.elevation_contours[1].elevation, 0.0);
  EXPECT_FALSE(m.elevation_contours[1].thick);
  // A successful import marks the project as changed.
  EXPECT_TRUE(m.project_dirty);
}

TEST_F(GeoJsonImportTest, ReadsAnOgrFileWithoutKnownLayersAsPoints) {
  PlanModel& m = window->model;
  EXPECT_EQ(import(fixture_path(QStringLiteral("geojson_export/ogr_plain.geojson"))),
            QStringLiteral("Импорт выполнен. Точек: 9. Контуров: 1."));
  // Features without a known layer become named points; the positions of a line take the feature's
  // name with a 1-based suffix (A_1...A_5, L_1, L_2).
  EXPECT_EQ(names(), QStringLiteral("Репер,測站,A_1,A_2,A_3,A_4,A_5,L_1,L_2"));
  EXPECT_EQ(m.points[0]->height, 10.5);
  // The ring of five positions gives a boundary of four own points.
  ASSERT_EQ(m.completed_contours.size(), 1u);
  ASSERT_EQ(m.completed_contours[0].size(), 4u);
  EXPECT_EQ(m.completed_contours[0][0]->name, QStringLiteral("8"));
  // The boundary's points are objects of their own: its first is not A_1, the third listed point.
  EXPECT_NE(m.completed_contours[0][0], m.points[2]);
  EXPECT_EQ(m.completed_contours[0][3]->height, 4.0);
}

// Each row holds the file text, the expected last message, the point names afterwards and the
// boundary count. Plain-mode rows expect two counts in the message and project-mode rows four. One
// feature with a known layer, even without geometry, switches the file to project mode, as the
// Contour and Vegetation rows show; Grid alone does not.
TEST_F(GeoJsonImportTest, HandWrittenCases) {
  const struct {
    const char* what;
    const char* file;
    const char* message;
    const char* points;  // names after the import
    std::size_t boundaries;
  } cases[] = {
      {"plain: a grid point is a point", R"({"features": [{"properties": {"layer": "Grid"},
         "geometry": {"type": "Point", "coordinates": [1, 2]}}]})",
       "Импорт выполнен. Точек: 1. Контуров: 0.", "1", 0},
      {"project: a grid point is nothing", R"({"features": [{"properties": {"layer": "Grid"},
         "geometry": {"type": "Point", "coordinates": [1, 2]}}, {"properties": {"layer": "Vegetation"}}]})",
       "Импорт выполнен. Точек: 0. Контуров: 0. Треугольников TIN: 0. Структурных линий: 0.", "", 0},
      {"plain: a MultiPoint of one position", R"({"features": [{"properties": {"name": "A"},
         "geometry": {"type": "MultiPoint", "coordinates": [[1, 2, 3]]}}]})",
       "Импорт выполнен. Точек: 1. Контуров: 0.", "A", 0},
      {"plain: (A, B, A) is no boundary", R"({"features": [{"properties": {"name": "R"},
         "geometry": {"type": "LineString", "coordinates": [[0, 0], [5, 5], [0, 0]]}}]})",
       "Импорт выполнен. Точек: 3. Контуров: 0.", "R_1,R_2,R_3", 0},
      {"plain: a position that does not read is skipped", R"({"features": [{"properties": {"name": "S"},
         "geometry": {"type": "LineString", "coordinates": [[0, 0], ["x", 5], [1, 0, null], [2, 0]]}}]})",
       "Импорт выполнен. Точек: 2. Контуров: 0.", "S_1,S_4", 0},
      {"project: a point named by its place", R"({"features": [{"properties": {"layer": "Contour"}},
         {"geometry": {"type": "Point", "coordinates": [1, 2]}}, {"properties": {"name": ""},
         "geometry": {"type": "Point", "coordinates": ["a", 2]}}]})",
       "Импорт выполнен. Точек: 1. Контуров: 0. Треугольников TIN: 0. Структурных линий: 0.", "1", 0},
      {"empty features", R"({"features": []})", "Импорт выполнен. Точек: 0. Контуров: 0.", "", 0},
      {"no features", R"({"type": "FeatureCollection"})", "Некорректный GeoJSON", "", 0},
      {"null features", R"({"features": null})", "Некорректный GeoJSON", "", 0},
      {"an array", R"([{"features": []}])", "Некорректный GeoJSON", "", 0},
      {"plain: a repeated member counts with its last value", R"({"features": [{"properties": {"layer":
         "Boundary"}, "geometry": {"type": "Point", "coordinates": [1, 2]}, "properties": {"name": "N"}}]})",
       "Импорт выполнен. Точек: 1. Контуров: 0.", "N", 0},
      {"plain: a repeated geometry counts with its last value", R"({"features": [{"geometry": 5, "properties":
         {"name": "G"}, "geometry": {"type": "Point", "coordinates": [1, 2]}}]})",
       "Импорт выполнен. Точек: 1. Контуров: 0.", "G", 0},
      {"plain: the last features count, layers included", R"({"features": [{"properties": {"layer": "TIN"}}],
         "features": [{"properties": {"name": "F"}, "geometry": {"type": "Point", "coordinates": [1, 2]}}]})",
       "Импорт выполнен. Точек: 1. Контуров: 0.", "F", 0},
      {"project: a ring of three positions is no triangle, whatever its corners hold", R"({"features": [
         {"properties": {"layer": "TIN"}, "geometry": {"type": "Polygon", "coordinates": [[[0, 0], ["x", 0],
         [1, 1]]]}}]})",
       "Импорт выполнен. Точек: 0. Контуров: 0. Треугольников TIN: 0. Структурных линий: 0.", "", 0},
      {"malformed text fails as such, after a feature that cannot be read", R"({"features": [5]} x)",
       "Ошибка импорта: JSON: extra data at char 18", "", 0},
      {"malformed text fails as such, in a document that is no object", R"([{]])",
       "Ошибка импорта: JSON: expected a member name at char 2", "", 0},
  };
  for (const auto& c : cases) {
    // A fresh window per case, so names and counts never carry over from an earlier row.
    SetUp();
    // Error offsets are 0-based characters. In {"features": [5]} x the x stands at 18, and in [{]]
    // the ] after { stands at 2. The unreadable feature 5 is never reported, so the text is parsed
    // whole before any feature is read.
    const QString message = import_text(c.file);
    EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.what;
    EXPECT_EQ(names(), QString::fromUtf8(c.points)) << c.what;
    EXPECT_EQ(window->model.completed_contours.size(), c.boundaries) << c.what;
    // Dirty exactly when the import reported success, even with zero features read; the
    // "Некорректный GeoJSON" and "Ошибка импорта" rows leave it false.
    EXPECT_EQ(window->model.project_dirty, QString::fromUtf8(c.message).startsWith(QStringLiteral("Импорт"))) << c.what;
  }
}

// Coordinates are the numbers a parse of the file holds: a whole number is
// read as an integer, so "-0" is 0.0, while "-0.0" keeps its sign.
TEST_F(GeoJsonImportTest, CoordinatesAreTheParsedNumbers) {
  // C's height is the text "7.25", which is still read as a number.
  import_text(R"({"features": [
      {"properties": {"name": "A"}, "geometry": {"type": "Point", "coordinates": [-0, 0.5, -0.0]}},
      {"properties": {"name": "B"}, "geometry": {"type": "Point", "coordinates": [10, 9007199254740993, 1e2]}},
      {"properties": {"name": "C"}, "geometry": {"type": "Point", "coordinates": [0, 10, "7.25"]}}]})");
  ASSERT_EQ(names(), QStringLiteral("A,B,C"));
  const std::vector<Point*>& points = window->model.points;
  EXPECT_EQ(points[0]->east, 0.0);
  EXPECT_FALSE(std::signbit(points[0]->east));
  EXPECT_TRUE(std::signbit(points[0]->height));
  // 9007199254740993 is 2^53 + 1, which no double holds, so the integer read from the file becomes
  // 2^53 = 9007199254740992.
  EXPECT_EQ(points[1]->north, 9007199254740992.0);
  EXPECT_EQ(points[1]->height, 100.0);
  EXPECT_EQ(points[2]->height, 7.25);
}

// What the reading absorbs instead of refusing the file: empty properties
// read as none, a contour position is read for its east and north only (the
// level comes from the first position), and a layer without a rule for its
// geometry never looks at the coordinates.
TEST_F(GeoJsonImportTest, AbsorbsEmptyPropertiesContourHeightsAndUnreadGeometry) {
  // Each row's features follow a Contour line at 5 that must not make the import fail. Points are
  // compared by name, and contour groups as "level x polylines" in the order they appear.
  const struct {
    const char* what;
    const char* features;  // after one Contour line at 5 that puts the file in project mode
    const char* points;    // names after the import
    const char* levels;    // the contour groups: level x polylines, in order
  } cases[] = {
      {"properties []", R"({"properties": [], "geometry": {"type": "Point", "coordinates": [1, 2]}})", "1", "5x1"},
      {"properties \"\"", R"({"properties": "", "geometry": {"type": "Point", "coordinates": [1, 2]}})", "1", "5x1"},
      {"properties 0 and false", R"({"properties": 0, "geometry": {"type": "Point", "coordinates": [1, 2]}},
         {"properties": false, "geometry": {"type": "Point", "coordinates": [3, 4]}})",
       "1,2", "5x1"},
      {"an empty name", R"({"properties": {"name": ""}, "geometry": {"type": "Point", "coordinates": [1, 2]}})", "1",
       "5x1"},
      {"properties {} and null", R"({"properties": {}, "geometry": {"type": "Point", "coordinates": [1, 2]}},
         {"properties": null, "geometry": {"type": "Point", "coordinates": [3, 4]}})",
       "1,2", "5x1"},
      {"null heights after the first", R"({"properties": {"layer": "Contour"}, "geometry": {"type": "LineString",
         "coordinates": [[0, 0, 7], [9, 0, null], [9, 9, "high"], [0, 9]]}})",
       "", "5x1,7x1"},
      {"null height first", R"({"properties": {"layer": "Index"}, "geometry": {"type": "LineString",
         "coordinates": [[0, 0, null], [9, 0, 7]]}})",
       "", "5x1,0x1"},
      {"missing height first", R"({"properties": {"layer": "Contour"}, "geometry": {"type": "MultiLineString",
         "coordinates": [[[0, 0], [9, 0, 5]], [[1, 1, 5], [2, 2]]]}})",
       "", "5x2,0x1"},
      {"no rule: Stones", R"({"properties": {"layer": "Stones"}, "geometry": {"type": "LineString",
         "coordinates": 7}})",
       "", "5x1"},
      {"no rule: Grass", R"({"properties": {"layer": "Grass"}, "geometry": {"type": "MultiPolygon",
         "coordinates": [5, [["x"]]]}})",
       "", "5x1"},
      {"no rule: Vegetation", R"({"properties": {"layer": "Vegetation"}, "geometry": {"type": "Polygon",
         "coordinates": "ring"}})",
       "", "5x1"},
      {"no rule: TIN as a line", R"({"properties": {"layer": "TIN"}, "geometry": {"type": "LineString",
         "coordinates": 5}})",
       "", "5x1"},
      {"no rule: Structural as a polygon", R"({"properties": {"layer": "Structural"}, "geometry": {"type":
         "Polygon", "coordinates": [["a"], 5]}})",
       "", "5x1"},
      {"no rule: an unknown layer", R"({"properties": {"layer": "Roads"}, "geometry": {"type": "MultiLineString",
         "coordinates": {"a": 1}}})",
       "", "5x1"},
  };
  for (const auto& c : cases) {
    SetUp();
    // The prefix feature alone makes the group "5x1" that every row expects first.
    const QByteArray file = QByteArray(R"({"features": [{"properties": {"layer": "Contour"}, "geometry":
        {"type": "LineString", "coordinates": [[0, 0, 5], [1, 1, 5]]}}, )") +
                            c.features + "]}";
    const QString message = import_text(file);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Импорт выполнен."))) << c.what << ": " << message.toStdString();
    EXPECT_EQ(names(), QString::fromUtf8(c.points)) << c.what;
    QStringList levels;
    // %1 of a double prints 5.0 as "5". In "missing height first" the MultiLineString's first line
    // starts without a height and so goes to level 0, while its second starts at 5 and joins the
    // existing group, giving 5x2,0x1. Each polyline thus takes its level from its own first
    // position, and a new level opens a group after those already made.
    for (const ElevationContour& g : window->model.elevation_contours)
      levels << QStringLiteral("%1x%2").arg(g.elevation).arg(g.polylines.size());
    EXPECT_EQ(levels.join(QLatin1Char(',')), QString::fromUtf8(c.levels)) << c.what;
  }
  // A contour keeps the east and north of every position, whatever its height.
  SetUp();
  import_text(R"({"features": [{"properties": {"layer": "Contour"}, "geometry": {"type": "LineString",
      "coordinates": [[0, 1, 7], [9, 8, null], [3, 4, "x"]]}}]})");
  const std::vector<ElevationContour>& groups = window->model.elevation_contours;
  ASSERT_EQ(groups.size(), 1u);
  // Three positions survive with heights 7, null and "x"; only the first height sets the level,
  // giving one group.
  EXPECT_EQ(groups[0].polylines, (std::vector<Polyline>{{{0, 1}, {9, 8}, {3, 4}}}));
}

// Nothing of a file that fails reaches the project, wherever it fails.
TEST_F(GeoJsonImportTest, AFailureLeavesTheProjectUnchanged) {
  // One Points feature P, a Boundary of three positions, a closed TIN ring with the same three
  // corners, and a Contour at 7. None of these fails alone.
  const QByteArray good = R"({"properties": {"layer": "Points", "name": "P"},
      "geometry": {"type": "Point", "coordinates": [1, 2, 3]}},
      {"properties": {"layer": "Boundary"}, "geometry": {"type": "LineString",
       "coordinates": [[0, 0], [9, 0], [9, 9]]}},
      {"properties": {"layer": "TIN"}, "geometry": {"type": "Polygon",
       "coordinates": [[[0, 0], [9, 0], [9, 9], [0, 0]]]}},
      {"properties": {"layer": "Contour"}, "geometry": {"type": "LineString",
       "coordinates": [[0, 0, 7], [9, 0, 7]]}})";
  // Each entry appends one bad feature after the good ones, or breaks the text itself. Compare
  // with the absorbed cases: properties [] and "" read as none, but [1] and "Points" fail. An
  // unreadable contour height is absorbed, but "high" as a TIN corner height fails. Boundary has a
  // rule for a LineString, so its coordinates 7 are read and refused. The last two entries are a
  // byte-order mark and a missing closing brace.
  const QByteArray failures[] = {
      "{\"features\": [" + good + R"(, {"geometry": null}]})",
      "{\"features\": [" + good + R"(, 5]})",
      "{\"features\": [" + good + R"(, {"properties": [1], "geometry": {"type": "Point", "coordinates": [1, 2]}}]})",
      "{\"features\": [" + good +
          R"(, {"properties": "Points", "geometry": {"type": "Point", "coordinates": [1, 2]}}]})",
      "{\"features\": [" + good + R"(, {"properties": {"layer": "Contour"}, "geometry": {"type": "LineString",
       "coordinates": [[0, 0, 7], ["nine", 0, 7]]}}]})",
      "{\"features\": [" + good + R"(, {"properties": {"layer": "TIN"}, "geometry": {"type": "Polygon",
       "coordinates": [[[0, 0], [9, 0], [9, 9, "high"], [0, 0]]]}}]})",
      "{\"features\": [" + good + R"(, {"properties": {"layer": "Boundary"}, "geometry": {"type": "LineString",
       "coordinates": 7}}]})",
      "\xEF\xBB\xBF{\"features\": [" + good + "]}",  // a byte-order mark
      "{\"features\": [" + good + "]",
  };
  // The starting state that every failed import must leave exactly as it is: one point, a group at
  // 50, and a project not marked dirty.
  add_point(500, 500);
  PlanModel& m = window->model;
  m.elevation_contours = {ElevationContour{50.0, {{{0, 0}, {1, 1}}}, false}};
  // All failures run against the same window without SetUp, so anything one failure left behind
  // would also break the next iteration's checks.
  for (const QByteArray& bytes : failures) {
    const QString message = import_text(bytes);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Ошибка импорта: "))) << message.toStdString();
    EXPECT_EQ(prompts.log.back().kind, QStringLiteral("critical"));
    EXPECT_EQ(m.points.size(), 1u);
    EXPECT_TRUE(m.completed_contours.empty());
    EXPECT_TRUE(m.tin_triangles.empty());
    ASSERT_EQ(m.elevation_contours.size(), 1u);
    EXPECT_EQ(m.elevation_contours[0].elevation, 50.0);
    EXPECT_FALSE(m.project_dirty);
  }
  // The same features without the failing one are read whole.
  EXPECT_EQ(import_text("{\"features\": [" + good + "]}"),
            QStringLiteral("Импорт выполнен. Точек: 1. Контуров: 1. Треугольников TIN: 1. Структурных линий: 0."));
  // The project's own point, P, and three vertices, since the boundary and the triangle share
  // (0,0), (9,0) and (9,9). The contour adds no points, and the message counts only P under
  // "Точек".
  EXPECT_EQ(m.points.size(), 1u + 1u + 3u);
}

TEST_F(GeoJsonImportTest, TheSideLimitCountsThePointsOfThisImport) {
  // The project's points (0,0) and (1,1), named "1" and "2".
  add_point(0, 0);
  add_point(1, 1);
  // Alone the project's points give the limit 50; the first triangle's far
  // vertices widen the box, so the second (sides of 60 m) is kept.
  const QByteArray file = R"({"features": [
      {"properties": {"layer": "TIN"}, "geometry": {"type": "Polygon",
       "coordinates": [[[0, 0], [1, 0], [1000, 1000], [0, 0]]]}},
      {"properties": {"layer": "TIN"}, "geometry": {"type": "Polygon",
       "coordinates": [[[100, 100], [160, 100], [100, 160], [100, 100]]]}},
      {"properties": {"layer": "TIN"}, "geometry": {"type": "Polygon",
       "coordinates": [[[0, 0], [2000, 0], [0, 1], [0, 0]]]}}]})";
  EXPECT_EQ(import_text(file),
            QStringLiteral("Импорт выполнен. Точек: 0. Контуров: 0. Треугольников TIN: 1. Структурных линий: 0."));
  PlanModel& m = window->model;
  // The dropped triangles keep their vertices; (0, 0) of the file is a new
  // point, since the map holds only what this import made.
  EXPECT_EQ(names(), QStringLiteral("1,2,3,4,5,6,7,8,9,10"));
  // The names trace as follows: 1 and 2 belong to the project, 3–5 to the first triangle, 6–8 to
  // the second, and 9–10 to the third, whose (0,0) is the point the first triangle made in this
  // import. Only the second triangle is kept; the first and third each have a side over 1000 m.
  ASSERT_EQ(m.tin_triangles.size(), 1u);
  EXPECT_EQ(m.tin_triangles[0].a()->east, 100.0);
}

// The point map lives for one import: a second import of the same file
// makes points of its own, and every triangle refers to points of the list.
TEST_F(GeoJsonImportTest, EachImportMakesItsOwnPoints) {
  // A closed ring of four positions, with all three corners at height 1.
  const QString path = write(R"({"features": [{"properties": {"layer": "TIN"}, "geometry": {"type": "Polygon",
       "coordinates": [[[0, 0, 1], [10, 0, 1], [0, 10, 1], [0, 0, 1]]]}}]})");
  import(path);
  import(path);
  PlanModel& m = window->model;
  // Two imports of three vertices each; the second import reuses none of the first's points.
  ASSERT_EQ(m.points.size(), 6u);
  ASSERT_EQ(m.tin_triangles.size(), 2u);
  // The second triangle's first corner is points[3], the first point the second import made; its
  // last corner is named "6".
  EXPECT_EQ(m.tin_triangles[1].a(), m.points[3]);
  EXPECT_EQ(m.tin_triangles[1].c()->name, QStringLiteral("6"));
  // With the project closed the import asks for one first and reads nothing.
  m.project_name.clear();
  prompts.files = {path};
  menu_file_import_geojson(window->context());
  // The closed project received nothing.
  EXPECT_EQ(m.points.size(), 6u);
}

}  // namespace
