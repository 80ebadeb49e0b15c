// Point import: the TXT grammar and decoding, DXF vertices from drawings
// written by ezdxf, GeoJSON written by ogr2ogr, and the undoable load.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>

#include "core/errors.h"
#include "project_io/dxf_points.h"
#include "project_io/dxf_reader.h"
#include "project_io/geojson_points.h"
#include "project_io/load_points_command.h"
#include "project_io/point_text_parser.h"
#include "test_support.h"

using namespace karvel;
using karvel::testing::fixture_path;
using karvel::testing::read_file;

namespace {

struct Expected {
  const char* name;
  double north, east, height;
  const char* annotation;
};

void expect_points(const std::vector<Point>& got, const std::vector<Expected>& want, const std::string& where) {
  ASSERT_EQ(got.size(), want.size()) << where;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, QString::fromUtf8(want[i].name)) << where << " #" << i;
    EXPECT_EQ(got[i].north, want[i].north) << where << " #" << i;
    EXPECT_EQ(got[i].east, want[i].east) << where << " #" << i;
    EXPECT_EQ(got[i].height, want[i].height) << where << " #" << i;
    EXPECT_EQ(got[i].annotation, QString::fromUtf8(want[i].annotation)) << where << " #" << i;
  }
}

QString write_temp(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
  const QString path = dir.filePath(QString::fromUtf8(name));
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path;
}

}  // namespace

TEST(TxtPoints, LineGrammar) {
  const struct {
    const char* text;
    std::vector<Expected> points;
  } cases[] = {
      {"12; 350, 120 10.5 well", {{"12", 350, 120, 10.5, "well"}}},
      {"A1 100 200", {}},
      {"A1 100 200 50", {{"A1", 100, 200, 50, ""}}},
      // A comma always separates, so decimal commas split numbers.
      {"P1 100,5 200,5 50,0", {{"P1", 100, 5, 200, "5"}}},
      {"P 1 2 3 abcdefghijklmnopqrstuvwxy extra", {{"P", 1, 2, 3, "abcdefghijklmnopqrst"}}},
      {"P 1 2 3 аннотациядлиннеедвадцати", {{"P", 1, 2, 3, "аннотациядлиннеедвад"}}},
      {"   # comment 1 2 3\nP#1 1 2 3", {{"P#1", 1, 2, 3, ""}}},
      {"P2 abc 2 3\nP3 1e3 -2.5 +7", {{"P3", 1000, -2.5, 7, ""}}},
      // A number is only the whole piece: digits followed by a letter, an
      // unfinished exponent or a character from U+0080 on that is no space.
      {"P 1\xC3\xA9 2 3\nQ 1e 2 3\nR 5x 2 3\nS 1 2 3\xE2\x80\x94\nT .5 -0 7.", {{"T", 0.5, 0, 7, ""}}},
      // Line ends LF, CR LF and CR; blank lines; tabs, no-break and em spaces.
      {"a 1 2 3\r\nb 4 5 6\rc\t7 8 9\n\n\nd\xC2\xA0"
       "1\xE2\x80\x83"
       "2;;3",
       {{"a", 1, 2, 3, ""}, {"b", 4, 5, 6, ""}, {"c", 7, 8, 9, ""}, {"d", 1, 2, 3, ""}}},
      {"", {}},
      {" \n\t\n", {}},
      // The rest of a line past its fifth piece, and a comment, end at a lone CR too.
      {"P 1 2 3 a b c\rQ 4 5 6 d e\r\nR 7 8 9", {{"P", 1, 2, 3, "a"}, {"Q", 4, 5, 6, "d"}, {"R", 7, 8, 9, ""}}},
      {"# c 1 2 3\rP 1 2 3", {{"P", 1, 2, 3, ""}}},
      // A comment after other white space; a comma before '#' makes no comment.
      {"\xC2\xA0\t#P 1 2 3\n,#Q 4 5 6", {{"#Q", 4, 5, 6, ""}}},
      // A name with a byte that is no UTF-8 keeps it as one replacement character.
      {"P\xFF 1 2 3 \xFF"
       "abcdefghijklmnopqrstuvwxyz",
       {{"P\xEF\xBF\xBD", 1, 2, 3,
         "\xEF\xBF\xBD"
         "abcdefghijklmnopqrs"}}},
  };
  NamePool pool;
  for (const auto& c : cases) {
    expect_points(parse_points_from_text(c.text), c.points, c.text);
    expect_points(parse_points_from_text(c.text, &pool), c.points, std::string("pooled: ") + c.text);
  }
}

TEST(TxtPoints, BadNumbersAreReportedWithTheirLineNumber) {
  ::testing::internal::CaptureStdout();
  parse_points_from_text("\n\n  P1 1 2 3\nP2 x 2 3\n");
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The whole text is stripped first, so the bad line is the second.
  EXPECT_EQ(out, "Warning: Invalid line 2: P2 x 2 3 - could not convert string to float: 'x'\n");
}

TEST(TxtPoints, FilesDecodeAsUtf8ThenWindows1251ThenLatin1) {
  expect_points(
      parse_points_from_text(read_survey_text_file(fixture_path(QStringLiteral("txt/cyrillic_windows1251.txt")))),
      {{"Репер1", 5400100.5, 300200.25, 152.75, "колодец"},
       {"Угол", 5400110.0, 300210.0, 153.0, ""},
       {"Ёлка", 5400120.0, 300220.0, 154.5, "дерево_хвойное_высок"}},
      "cp1251");

  QTemporaryDir dir;
  // A leading byte-order mark is dropped instead of ending up in the first name.
  expect_points(parse_points_from_text(read_survey_text_file(write_temp(dir, "bom.txt", "\xEF\xBB\xBFP1 1 2 3"))),
                {{"P1", 1, 2, 3, ""}}, "bom");
  // 0x98 is undefined in Windows-1251: the file is read as ISO 8859-1.
  expect_points(parse_points_from_text(read_survey_text_file(write_temp(dir, "latin.txt", "P\x98\xE9 1 2 3"))),
                {{"P\xC2\x98\xC3\xA9", 1, 2, 3, ""}}, "latin1");
  EXPECT_THROW(read_survey_text_file(dir.filePath(QStringLiteral("missing.txt"))), IoError);
}

TEST(DxfPoints, VerticesOfDrawingsWrittenByAnotherProgram) {
  const struct {
    const char* file;
    std::vector<Expected> points;
  } cases[] = {
      {"dxf/points_r12.dxf",
       {{"1", 20, 10, 5.5, ""},
        {"2", 2, 1, 3, ""},
        {"3", 5, 4, 6, ""},
        {"4", 0, 0, 1, ""},
        {"5", 0, 5, 2, ""},
        {"6", 0, 0, 0, ""},  // a 3D face keeps its corner at 0
        {"7", 0, 1, 4, ""},
        {"8", 1, 1, 4.5, ""},
        {"9", 1, 1, 4.5, ""}}},  // the triangle's third corner, repeated as its fourth
      {"dxf/points_r2000.dxf",
       {{"1", 0, 0, 12.5, ""},
        {"2", 0, 10, 12.5, ""},
        {"3", 10, 10, 12.5, ""},
        {"4", 0, 0, 12.5, ""},
        {"5", 0, 20, 12.5, ""},
        {"6", 8, 7, 9, ""}}},
      {"dxf/points_r2010.dxf",
       {{"1", 0, 0, 0, ""},
        {"2", 0, 2, 1, ""},
        {"3", 2, 2, 2, ""},
        {"4", 2, 0, 3, ""},
        {"5", 0, 0, 0, ""},
        {"6", 0, 1, 0.5, ""},
        {"7", 1, 0, 0.25, ""},
        {"8", 0, 0, 1, ""},
        {"9", 0, 2, 3, ""},
        {"10", 1, 3, 4, ""},
        {"11", 0, 0, 2, ""},
        {"12", 0, 1, 2, ""},
        {"13", 1, 0, 2, ""},
        {"14", 1, 0, 2, ""}}},
      {"dxf/flat_lines_r2000.dxf", {}},
  };
  for (const auto& c : cases) {
    const DxfDrawing drawing = read_dxf_file(fixture_path(QString::fromUtf8(c.file)));
    EXPECT_FALSE(drawing.version.empty()) << c.file;
    expect_points(parse_points_from_dxf(fixture_path(QString::fromUtf8(c.file))), c.points, c.file);
  }
  EXPECT_EQ(read_dxf_file(fixture_path(QStringLiteral("dxf/points_r12.dxf"))).version, "AC1009");
  EXPECT_EQ(read_dxf_file(fixture_path(QStringLiteral("dxf/points_r2010.dxf"))).version, "AC1024");
}

TEST(DxfPoints, VerticesThatAreNotFiniteAreSkipped) {
  QTemporaryDir dir;
  const QByteArray drawing =
      "  0\nSECTION\n  2\nENTITIES\n"
      "  0\nPOINT\n 10\nnan\n 20\n2.0\n 30\n5.0\n"
      "  0\nPOINT\n 10\n1.0\n 20\ninf\n 30\n5.0\n"
      "  0\nPOINT\n 10\n1.0\n 20\n2.0\n 30\n-inf\n"
      "  0\nLWPOLYLINE\n 38\nnan\n 10\n1.0\n 20\n2.0\n"
      "  0\nPOINT\n 10\n1.0\n 20\n2.0\n 30\n5.0\n"
      "  0\nENDSEC\n  0\nEOF\n";
  expect_points(parse_points_from_dxf(write_temp(dir, "nan.dxf", drawing)), {{"1", 2, 1, 5, ""}}, "nan.dxf");
}

TEST(TxtPoints, ReservesNoMoreThanTheTextCanHold) {
  // Line breaks alone hold no point: the list takes no room for them.
  const std::string breaks(200000, '\n');
  EXPECT_LE(parse_points_from_text(breaks + "a 1 2 3").capacity(), breaks.size() / 8 + 1);
  EXPECT_EQ(parse_points_from_text("a 1 2 3\r\nb 4 5 6").size(), 2u);
}

TEST(DxfPoints, EntitiesAreCompactRecordsInRoomOfTheirExactNumber) {
  // A POLYLINE gathers its vertices up to the SEQEND, whose own pairs belong
  // to no entity; a second entity section continues the list.
  const std::string text =
      "  0\nSECTION\n  2\nENTITIES\n"
      "  0\nPOINT\n  8\nsurvey\n 10\n1.0\n 20\n2.0\n 30\n3.0\n"
      "  0\nPOLYLINE\n  8\nlines\n 66\n1\n"
      "  0\nVERTEX\n 10\n4.0\n 20\n5.0\n 30\n6.0\n"
      "  0\nVERTEX\n 10\n7.0\n 20\n8.0\n 30\n9.0\n"
      "  0\nSEQEND\n  8\nother\n 67\n1\n"
      "  0\nLINE\n 67\n1\n 10\n0.0\n 20\n0.0\n 30\n1.0\n 11\n1.0\n 21\n1.0\n 31\n1.0\n"
      "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n"
      "  0\nVERTEX\n 10\n1.5\n 20\n2.5\n 30\n3.5\n"
      "  0\nENDSEC\n  0\nEOF\n";
  const DxfDrawing drawing = parse_dxf(text);
  ASSERT_EQ(drawing.entities.size(), 4u);
  EXPECT_EQ(drawing.entities.capacity(), drawing.entities.size());
  EXPECT_EQ(drawing.all_tags.capacity(), drawing.all_tags.size());
  EXPECT_EQ(drawing.all_children.capacity(), drawing.all_children.size());
  const DxfEntity& polyline = drawing.entities[1];
  EXPECT_EQ(polyline.type, "POLYLINE");
  EXPECT_EQ(polyline.layer(), "lines");
  EXPECT_EQ(polyline.tags.size(), 2u);
  EXPECT_FALSE(polyline.in_paper_space());
  ASSERT_EQ(polyline.children.size(), 2u);
  EXPECT_EQ(polyline.children[1].point(10)->y, 8.0);
  EXPECT_TRUE(drawing.entities[2].in_paper_space());
  EXPECT_EQ(drawing.entities[3].type, "VERTEX");  // no POLYLINE gathers it
  // The point and the two polyline vertices; the line is in paper space and
  // a lone VERTEX offers none.
  const std::vector<Point> points = points_from_dxf(drawing);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[2].east, 7.0);
  // The drawing holds its own copy of the text: it outlives the reading.
  const DxfDrawing moved = [&] {
    std::string temporary = text;
    return parse_dxf(temporary);
  }();
  EXPECT_EQ(moved.entities[0].layer(), "survey");
}

// Read one entity at a time, a drawing gives the same records as when it is
// held whole: long sequences (whose pairs outgrow their first room), INSERT
// attributes, paper space, a SEQEND's own pairs and a member no owner takes.
TEST(DxfPoints, EntitiesOneAtATimeAreTheEntitiesOfTheWholeDrawing) {
  std::string text = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  0\nENDSEC\n";
  text += "  0\nSECTION\n  2\nENTITIES\n  0\nPOINT\n  8\nsurvey\n 10\n1.0\n 20\n2.0\n 30\n3.0\n";
  for (int polyline = 0; polyline < 3; ++polyline) {
    text += "  0\nPOLYLINE\n  8\nlines\n 66\n1\n";
    for (int v = 0; v < 700 * (polyline + 1); ++v) {
      const std::string n = std::to_string(v);
      text += "  0\nVERTEX\n 10\n" + n + "\n 20\n" + std::to_string(polyline) + "\n 30\n" + n + ".5\n";
    }
    text += "  0\nSEQEND\n  8\nother\n";
  }
  text += "  0\nINSERT\n  2\nblock\n 66\n1\n  0\nATTRIB\n  1\nvalue\n  0\nSEQEND\n";
  text += "  0\nLINE\n 67\n1\n 10\n0.0\n 20\n0.0\n 30\n1.0\n 11\n1.0\n 21\n1.0\n 31\n1.0\n";
  text += "  0\nVERTEX\n 10\n1.5\n 20\n2.5\n 30\n3.5\n";
  text += "  0\nPOLYLINE\n  8\nlast\n  0\nVERTEX\n 10\n9.0\n 20\n9.0\n 30\n9.0\n  0\nENDSEC\n  0\nEOF\n";

  // Each record as text: its type, its pairs, then its members'.
  const auto describe = [](const DxfEntity& e) {
    std::string out = std::string(e.type) + ":";
    for (const DxfTag& t : e.tags) out += " " + std::to_string(t.code) + "=" + std::string(t.value);
    for (const DxfEntity& child : e.children) {
      out += " [" + std::string(child.type);
      for (const DxfTag& t : child.tags) out += " " + std::to_string(t.code) + "=" + std::string(t.value);
      out += "]";
    }
    return out;
  };
  std::vector<std::string> whole;
  for (const DxfEntity& e : parse_dxf(text).entities) whole.push_back(describe(e));
  std::vector<std::string> one_by_one;
  for_each_dxf_entity(text, [&](const DxfEntity& e) { one_by_one.push_back(describe(e)); });
  ASSERT_EQ(whole.size(), 8u);
  EXPECT_EQ(one_by_one, whole);

  // The import reads the file this way: the same points as from the drawing held whole.
  QTemporaryDir dir;
  const QString path = write_temp(dir, "sequences.dxf", QByteArray::fromStdString(text));
  const std::vector<Point> streamed = parse_points_from_dxf(path);
  const std::vector<Point> held = points_from_dxf(parse_dxf(text));
  ASSERT_EQ(streamed.size(), held.size());
  EXPECT_EQ(streamed.size(), 1u + 700 + 1400 + 2100 + 1);
  for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(streamed[i].to_text(), held[i].to_text()) << i;
}

TEST(DxfPoints, AnUnreadableFileYieldsNothing) {
  QTemporaryDir dir;
  const QByteArray broken_number =
      "  0\nSECTION\n  2\nENTITIES\n  0\nPOINT\n 10\n1.0\n 20\n2.0\n 30\n5.0\n"
      "  0\nPOINT\n 10\nx\n 20\n2.0\n 30\n5.0\n  0\nENDSEC\n  0\nEOF\n";
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"bad_number.dxf", broken_number},
      {"odd.dxf", "  0\nSECTION\n  2\n"},
      {"code.dxf", "zero\nSECTION\n"},
      {"binary.dxf", QByteArray("AutoCAD Binary DXF\r\n\x1a\0", 22)},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(parse_points_from_dxf(write_temp(dir, c.name, c.bytes)).empty()) << c.name;
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Error parsing DXF file: ", 0), 0u) << c.name;
  }
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(parse_points_from_dxf(dir.filePath(QStringLiteral("missing.dxf"))).empty());
  ::testing::internal::GetCapturedStdout();
}

TEST(GeoJsonPoints, PointAndMultiPointFeaturesWrittenByOgr2ogr) {
  const QByteArray mixed = read_file(fixture_path(QStringLiteral("geojson/mixed_features.geojson")));
  const GeoJsonPoints got = parse_geojson_points(mixed.toStdString(), 40);
  expect_points(got.points,
                {{"41", 60.25, 30.5, 5, ""}, {"42", 61, 31, 0, ""}, {"43", 2, 1, 3, ""}, {"44", 5, 4, 6, ""}}, "mixed");
  EXPECT_EQ(got.with_height, 3u);
  const QByteArray lines = read_file(fixture_path(QStringLiteral("geojson/line_features.geojson")));
  const GeoJsonPoints none = parse_geojson_points(lines.toStdString(), 0);
  EXPECT_TRUE(none.has_features);
  EXPECT_TRUE(none.points.empty());
}

TEST(GeoJsonPoints, PositionsConvertOrAreSkipped) {
  const auto one = [](const std::string& geometry) {
    return parse_geojson_points(R"({"features": [{"type": "Feature", "geometry": )" + geometry + "}]}", 0);
  };
  const struct {
    std::string geometry;
    size_t points;
    size_t with_height;
  } cases[] = {
      {R"({"type": "Point", "coordinates": [30.5, 60.25, null]})", 1, 0},
      {R"({"type": "Point", "coordinates": [30.5, 60.25, 5, 9]})", 1, 1},
      {R"({"type": "Point", "coordinates": ["30.5", "60.25"]})", 1, 0},
      {R"({"type": "Point", "coordinates": [30.5, "north"]})", 0, 0},
      {R"({"type": "Point", "coordinates": [30.5, 60.25, "high"]})", 0, 0},
      {R"({"type": "Point", "coordinates": null})", 0, 0},
      // A position that is not finite places no point.
      {R"({"type": "Point", "coordinates": [NaN, 60.25, 5]})", 0, 0},
      {R"({"type": "Point", "coordinates": [30.5, "inf"]})", 0, 0},
      {R"({"type": "Point", "coordinates": [30.5, 60.25, -Infinity]})", 0, 0},
      {R"({"type": "Point", "coordinates": [30.5, 60.25, 1e999]})", 0, 0},
      {R"({"type": "MultiPoint", "coordinates": [[1, 2], [3], [4, 5, 6]]})", 2, 1},
      {R"({"type": "GeometryCollection", "geometries": []})", 0, 0},
      // A repeated member counts with its last value.
      {R"({"type": "Point", "coordinates": [1, 2], "coordinates": [3, 4, 5]})", 1, 1},
      {R"({"type": "Point", "coordinates": [[1], 2]})", 0, 0},
      {"null", 0, 0},
  };
  for (const auto& c : cases) {
    const GeoJsonPoints got = one(c.geometry);
    EXPECT_EQ(got.points.size(), c.points) << c.geometry;
    EXPECT_EQ(got.with_height, c.with_height) << c.geometry;
  }
}

// Coordinates are the numbers a parse of the file holds: a whole number is
// read as an integer, so "-0" is 0.0, while "-0.0" keeps its sign.
TEST(GeoJsonPoints, CoordinatesAreTheParsedNumbers) {
  const GeoJsonPoints got = parse_geojson_points(
      R"({"features": [{"geometry": {"type": "Point", "coordinates": [-0, 9007199254740993, -0.0]}}]})", 0);
  ASSERT_EQ(got.points.size(), 1u);
  const Point& p = got.points[0];
  EXPECT_EQ(p.east, 0.0);
  EXPECT_FALSE(std::signbit(p.east));
  EXPECT_EQ(p.north, 9007199254740992.0);
  EXPECT_TRUE(std::signbit(p.height));
}

TEST(GeoJsonPoints, InvalidDocumentsAndLoadErrors) {
  for (const char* no_features : {"[]", "{}", R"({"features": null})", "5"})
    EXPECT_FALSE(parse_geojson_points(no_features, 0).has_features) << no_features;
  for (const char* failing : {"\xEF\xBB\xBF{\"features\": []}", "{\"features\": [", R"({"features": [5]})",
                              R"({"features": [{"geometry": {"type": "MultiPoint", "coordinates": null}}]})",
                              R"({"features": [{"geometry": {"type": "MultiPoint", "coordinates": 3}}]})",
                              R"({"features": 7})", "{\"features\": [], \"name\": \"\xFF\"}"})
    EXPECT_THROW(parse_geojson_points(failing, 0), FileFormatError) << failing;
  // Malformed text fails as such, even after a feature that cannot be read
  // or in a document that is no object.
  for (const char* text : {R"({"features": [5]} x)", "[{]]"}) {
    try {
      parse_geojson_points(text, 0);
      ADD_FAILURE() << text;
    } catch (const FileFormatError& e) {
      EXPECT_TRUE(error_message(e).startsWith(QStringLiteral("JSON: "))) << text;
    }
  }
}

TEST(LoadPoints, UndoRemovesExactlyTheImportedObjects) {
  PlanModel m;
  const auto import = [&](const char* text) {
    std::vector<Point*> added;
    for (Point& p : parse_points_from_text(text)) added.push_back(m.point_store.make(std::move(p)));
    return std::make_unique<LoadPointsCommand>(m, added);
  };
  auto first = import("1 10 20 30\n2 11 21 31");
  auto second = import("1 10 20 30\n2 11 21 31");
  EXPECT_EQ(second->name(), QStringLiteral("Загрузить 2 точек"));
  first->execute();
  second->execute();
  ASSERT_EQ(m.points.size(), 4u);
  const std::vector<Point*> first_copy(m.points.begin(), m.points.begin() + 2);
  second->undo();
  EXPECT_EQ(m.points, first_copy);  // same names, same places: only the second copy goes
  second->execute();
  EXPECT_EQ(m.points.size(), 4u);
  EXPECT_EQ(m.points[2], second->points_to_add[0]);
}
