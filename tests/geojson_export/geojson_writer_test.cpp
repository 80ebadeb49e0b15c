// The GeoJSON feature writer: what it refuses, how it rounds, the raw
// fallback, property order, the exact layout (checked against Python's own
// json.dump layout and read by GDAL), and failed writes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <limits>
#include <random>

#include "core/numbers.h"
#include "geojson_check.h"
#include "geojson_export/geojson_exporter.h"
#include "geojson_export/geojson_numbers.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

// Fixture that gives each test its own temporary directory. Every file is written under it, so
// files from different tests never meet, and they go away when the test ends.
class GeoJsonWriterTest : public ::testing::Test {
 protected:
  QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
  // The features of a writer as written; GDAL reads as many.
  Json written(const GeoJSONExporter& w) {
    // Every call writes to the same file name, so each call replaces what the last one wrote. The
    // parsed feature array is compared with GDAL's count, and a file GDAL cannot open shows as -1
    // against the parsed size.
    const QString p = path("out.geojson");
    EXPECT_TRUE(w.export_to(p));
    Json fs = read_geojson(p)["features"];
    EXPECT_EQ(ogr_feature_count(p), static_cast<int>(fs.size()));
    return fs;
  }
  QTemporaryDir dir;
};

TEST_F(GeoJsonWriterTest, RefusesGeometriesItCannotWrite) {
  // The last three rows need values that JSON text cannot spell, so they are built with
  // Json::array instead of being parsed.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* type;
    Json coordinates;
  } refused[] = {
      {"MultiLineString", Json::parse("[[[0, 0], [1, 1]]]")},
      {"point", Json::parse("[0, 0]")},
      {"Point", Json::parse("[0]")},
      {"Point", Json::parse(R"(["1", 2])")},
      {"Point", Json::parse("[true, 2]")},
      {"Point", Json::parse("5")},
      {"LineString", Json::parse("[[0, 0]]")},
      {"LineString", Json::parse("[[0, 0], [1]]")},
      {"Polygon", Json::parse("[]")},
      {"Polygon", Json::parse("[[[0, 0], [1, 1]]]")},
      {"Polygon", Json::parse("[[0, 0], [1, 1], [2, 0]]")},
      {"MultiPolygon", Json::parse("[]")},
      {"MultiPolygon", Json::parse("[[]]")},
      {"MultiPolygon", Json::parse("[[[[0, 0], [1, 1]]]]")},
      // No JSON form: refused rather than written as a bare NaN.
      {"Point", Json::array({nan, 1.0})},
      {"LineString", Json::array({Json::array({0.0, 0.0}), Json::array({1.0, 1.0, HUGE_VAL})})},
      {"Point", Json::array({1.0, 2.0, "nan"})},
  };
  // One writer takes every refused case in turn. A refused add must leave no feature behind, which
  // the zero count after the loop checks.
  GeoJSONExporter w;
  for (const auto& r : refused)
    EXPECT_FALSE(w.add_feature(r.type, r.coordinates, QStringLiteral("L"))) << r.type << " " << r.coordinates.dump();
  EXPECT_EQ(w.get_feature_count(), 0u);

  // The typed entry holds the same nesting rules.
  GeoCoordinates two;
  // Two positions are too many for a Point and are no ring a Polygon accepts, but they make a
  // valid LineString.
  two.add(0, 0);
  two.add(1, 1);
  EXPECT_FALSE(w.add_feature("Point", two, QStringLiteral("L")));
  EXPECT_FALSE(w.add_feature("Polygon", two, QStringLiteral("L")));
  EXPECT_TRUE(w.add_feature("LineString", two, QStringLiteral("L")));
  // An infinite member is refused through the typed entry as it is through the Json entry. Only
  // the LineString was added, hence the count of 1.
  GeoCoordinates infinite;
  infinite.add(0, HUGE_VAL);
  EXPECT_FALSE(w.add_feature("Point", infinite, QStringLiteral("L")));
  EXPECT_EQ(w.get_feature_count(), 1u);
}

TEST_F(GeoJsonWriterTest, RoundsOnTheStoredDoubleTiesToEven) {
  const struct {
    int precision;
    double in;
    const char* out;
  } cases[] = {
      {6, 1.23456789, "1.234568"},
      {2, 2.675, "2.67"},  // stored just below the tie
      {2, 2.665, "2.67"},  // stored just above it
      {2, 0.125, "0.12"},  // an exact tie goes to even
      {2, 0.375, "0.38"},
      {6, 5, "5.0"},
      {6, 5400123.4567895, "5400123.45679"},
      {6, 1e-7, "0.0"},
      {6, -0.0000004, "-0.0"},
      {0, 2.5, "2.0"},
      {6, 1e20, "1e+20"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh writer built with its own precision, so the rounding of one case
    // cannot affect another.
    GeoJSONExporter w(std::nullopt, c.precision);
    ASSERT_TRUE(w.add_feature("Point", Json::array({c.in, 0}), QStringLiteral("L")));
    const Json f = written(w);
    // format_shortest turns the read-back double into its shortest text, so 5 prints as 5.0, 1e20
    // as 1e+20, and 5400123.4567895 rounded to six places (…456790) prints as 5400123.45679.
    EXPECT_EQ(format_shortest(f[0]["geometry"]["coordinates"][0].get<double>()), c.out) << c.in;
  }
  // The quick route gives round_half_even's answer, ties and near-ties included.
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> coordinate(-6e6, 6e6);
  for (int i = 0; i < 200000; ++i) {
    double v = coordinate(gen);
    // Samples with i % 4 == 1 land half a unit past a sixth-decimal step, just off the tie once
    // the value is stored as a double. Samples with i % 4 == 2 are cut to three places, so
    // rounding them at six places changes nothing.
    if (i % 4 == 1) v = std::round(v * 1e6) / 1e6 + 5e-7;  // close to a tie
    if (i % 4 == 2) v = std::round(v * 1e3) / 1e3;
    // Both routes must give the same double at two and at six places. ASSERT stops at the first
    // mismatch, so one bad value does not produce 200000 failures.
    for (int digits : {2, 6}) ASSERT_EQ(geojson_internal::round_to(v, digits), round_half_even(v, digits)) << v;
  }
}

TEST_F(GeoJsonWriterTest, KeepsThreeMembersAndFallsBackToTheRawCoordinates) {
  GeoJSONExporter w;
  // The integers 5 and 7 come back as 5.0 and 7.0: members that go through rounding are written as
  // doubles.
  ASSERT_TRUE(w.add_feature("Point", Json::parse("[5, 7]"), QStringLiteral("L")));
  // Of the four members only three are kept, and the first is rounded to six places by default.
  ASSERT_TRUE(w.add_feature("Point", Json::parse("[1.23456789, 2, 3, 4]"), QStringLiteral("L")));
  // A member that reads as no number keeps the whole geometry as given.
  ASSERT_TRUE(
      w.add_feature("LineString", Json::parse("[[1.23456789, 2.0, 3], [1.0, 2.0, null, 9]]"), QStringLiteral("L")));
  // The numeric string "12.5" is taken as a number and written as 12.5. The null in the LineString
  // above does not read as a number, so that geometry keeps its raw form.
  ASSERT_TRUE(w.add_feature("Point", Json::parse(R"([1.23456789, 2, "12.5"])"), QStringLiteral("L")));
  ASSERT_TRUE(w.add_feature("Polygon", Json::parse("[[[0, 0], [4, 0], [4, 3]]]"), QStringLiteral("L")));
  // The second polygon's ring is already closed and keeps its four positions. The 0.1234567 in the
  // first polygon shows that rounding reaches the innermost level of a MultiPolygon.
  ASSERT_TRUE(w.add_feature("MultiPolygon",
                            Json::parse("[[[[0.1234567, 0], [4, 0], [4, 3]]], [[[1, 1], [2, 1], "
                                        "[2, 2], [1, 1]]]]"),
                            QStringLiteral("L")));
  const Json f = written(w);
  EXPECT_EQ(f[0]["geometry"]["coordinates"].dump(), "[5.0,7.0]");
  EXPECT_EQ(f[1]["geometry"]["coordinates"].dump(), "[1.234568,2.0,3.0]");
  // The raw fallback skips rounding for every position: 1.23456789 stays whole and the integer 3
  // stays an integer.
  EXPECT_EQ(f[2]["geometry"]["coordinates"].dump(), "[[1.23456789,2.0,3],[1.0,2.0,null,9]]");
  EXPECT_EQ(f[3]["geometry"]["coordinates"].dump(), "[1.234568,2.0,12.5]");
  EXPECT_EQ(f[4]["geometry"]["coordinates"].dump(), "[[[0.0,0.0],[4.0,0.0],[4.0,3.0]]]");  // left unclosed
  EXPECT_EQ(f[5]["geometry"]["type"], "MultiPolygon");
  EXPECT_EQ(f[5]["geometry"]["coordinates"][0][0][0].dump(), "[0.123457,0.0]");
  EXPECT_EQ(f[5]["geometry"]["coordinates"][1][0].size(), 4u);
}

TEST_F(GeoJsonWriterTest, OrdersThePropertiesLayerTypeNameThenTheRest) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    QString type_name, name;
    GeoJSONExporter::Properties extra;
    const char* expected;
  } cases[] = {
      {{}, {}, {}, R"({"layer":"L"})"},
      {QStringLiteral("tree"),
       QStringLiteral("A"),
       {{"color", "#000000"}},
       R"({"layer":"L","type":"tree","name":"A","color":"#000000"})"},
      {{}, {}, {{"z", 1}, {"layer", "M"}}, R"({"layer":"M","z":1})"},
      {QStringLiteral("t"),
       {},
       {{"a", 1}, {"name", "N"}, {"type", "u"}},
       R"({"layer":"L","type":"u","a":1,"name":"N"})"},
      {{}, {}, {{"r", nan}, {"rgb", Json::array({254, 254, 254})}}, R"({"layer":"L","r":null,"rgb":[254,254,254]})"},
  };
  // All five cases go into one writer, so feature i lines up with case i.
  GeoJSONExporter w;
  for (const auto& c : cases)
    ASSERT_TRUE(w.add_feature("Point", Json::parse("[0, 0]"), QStringLiteral("L"), c.type_name, c.name, c.extra));
  const Json f = written(w);
  // Properties are written as layer, then type and name when they are not empty, then the extras
  // in their given order. A layer or type among the extras replaces the built-in value in its own
  // place. A name given only in the extras stays in extras order, and NaN becomes null.
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(f[i]["properties"].dump(), cases[i].expected) << i;
  // A replaced key is written once: a reader would hide a second one.
  const QString text = QString::fromUtf8(read_file(path("out.geojson")));
  // The count is taken on the raw file text, where a duplicate key would still show, so each
  // feature must carry exactly one layer key.
  EXPECT_EQ(text.count(QStringLiteral("\"layer\": ")), int(std::size(cases)));
  EXPECT_FALSE(text.contains(QStringLiteral("\"type\": \"t\"")));
  std::string keys;
  // The expected order is not alphabetical, so this check needs Json to keep the key order of the
  // file.
  for (auto it = f[0].begin(); it != f[0].end(); ++it) keys += it.key() + " ";
  EXPECT_EQ(keys, "type geometry properties ");
}

// The whole text of a small document, and Python's layout of the same text.
TEST_F(GeoJsonWriterTest, WritesTheLayoutJsonDumpWrites) {
  // A writer with no features still writes a whole document: an empty features array and the
  // metadata block.
  GeoJSONExporter empty;
  const QString p = path("empty.geojson");
  ASSERT_TRUE(empty.export_to(p));
  EXPECT_EQ(blanked_text(p), QStringLiteral("{\n  \"type\": \"FeatureCollection\",\n  \"features\": [],\n  "
                                            "\"metadata\": {\n    \"author\": \"Karvel\",\n    \"created\": \"\",\n    "
                                            "\"crs\": \"EPSG:4326\"\n  }\n}"));
  // The comparison uses the unblanked file. json.tool reprints the same values, so only layout
  // differences can make the two texts differ.
  EXPECT_EQ(QString::fromUtf8(read_file(p)), python_layout(p));
  // The time is written without a zone, to the second, with an optional six-digit fraction.
  const QRegularExpression created(QStringLiteral(R"("created": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?")"));
  EXPECT_TRUE(created.match(QString::fromUtf8(read_file(p))).hasMatch());

  // Precision 3, and no CRS, which the document writes as "crs": null.
  GeoJSONExporter w(QStringLiteral("Изыскатель 測量"), 3, std::nullopt);
  ASSERT_TRUE(w.add_feature("Point", Json::parse("[300000.5, 5400000.25, 101.5]"), QStringLiteral("Points"), {},
                            QStringLiteral("Пункт 北 7"),
                            {{"description", "тройка \"3\"\n"}, {"empty", Json::array()}}));
  // The z values 1e-05 and 1e16 test number text at both ends of the scale, and the equality with
  // Python's layout fixes their written form.
  ASSERT_TRUE(w.add_feature("Polygon", Json::parse("[[[0, 0, 1e-05], [1, 0, 1e16], [1, 1, 0.1], [0, 0, 1e-05]]]"),
                            QStringLiteral("Ground"), QStringLiteral("talus"), {}, {{"obj", Json::object()}}));
  const QString q = path("two.geojson");
  ASSERT_TRUE(w.export_to(q));
  const QString text = QString::fromUtf8(read_file(q));
  EXPECT_EQ(text, python_layout(q));
  EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
  EXPECT_FALSE(text.contains(QLatin1Char('\r')));
  EXPECT_TRUE(text.contains(QStringLiteral("\"name\": \"Пункт 北 7\"")));
  EXPECT_TRUE(text.contains(QStringLiteral("\"crs\": null")));
  // Each coordinate sits on its own line at ten spaces, below the features array, the feature, the
  // geometry and the coordinates array, two spaces per level.
  EXPECT_TRUE(text.contains(QStringLiteral("          300000.5,\n          5400000.25,\n          101.5\n        ]")));

  // GDAL reads both features, the names whole.
  const QString listing = ogr_listing(q);
  EXPECT_TRUE(listing.contains(QStringLiteral("Feature Count: 2"))) << listing.toStdString();
  EXPECT_TRUE(listing.contains(QStringLiteral("name (String) = Пункт 北 7")));
  EXPECT_TRUE(listing.contains(QStringLiteral("POINT Z (300000.5 5400000.25 101.5)")));
  // The polygon's positions carry z, so GDAL lists it as POLYGON Z, next to the point's POINT Z.
  const std::map<QString, int> expected = {{QStringLiteral("POINT Z"), 1}, {QStringLiteral("POLYGON Z"), 1}};
  EXPECT_EQ(ogr_geometry_counts(listing), expected);
}

// Makes writes beyond `bytes` fail for as long as it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // SIGXFSZ is ignored first. Under the default action, a write past RLIMIT_FSIZE would end the
    // test process instead of failing with an error.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The saved limits are restored by the destructor, so later
    // writes in the same process are unaffected.
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

TEST_F(GeoJsonWriterTest, AFailedExportKeepsTheFeaturesAndTheEarlierFile) {
  GeoJSONExporter w;
  // The export into a missing folder fails, and the writer stays usable for the adds and exports
  // that follow.
  EXPECT_FALSE(w.export_to(path("missing/folder/out.geojson")));
  ASSERT_TRUE(w.add_feature("Point", Json::parse("[1, 2]"), QStringLiteral("L")));
  const QString p = path("kept.geojson");
  ASSERT_TRUE(w.export_to(p));
  const QByteArray before = read_file(p);
  // The 20000 extra features make the text far larger than the 200000-byte limit set below, so the
  // export fails partway through writing.
  for (int i = 0; i < 20000; ++i) w.add_feature("Point", Json::array({i, i}), QStringLiteral("L"));
  {
    // The limit lives only in this block, so it is lifted before the file is read back and
    // exported again.
    const FileSizeLimit limit(200000);
    EXPECT_FALSE(w.export_to(p));
  }
  // The earlier file must be byte-for-byte unchanged, and the directory must hold no other file,
  // so a failed export cannot touch the target.
  EXPECT_EQ(read_file(p), before);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);  // no temporary left beside it
  // 20001 is the point added before the limit plus the 20000 from the loop; the failed export kept
  // all of them.
  EXPECT_EQ(w.get_feature_count(), 20001u);
  // Exporting again writes the same features.
  ASSERT_TRUE(w.export_to(p));
  EXPECT_EQ(read_geojson(p)["features"].size(), 20001u);
  // After clear, an export writes a collection with no features.
  w.clear();
  EXPECT_EQ(w.get_feature_count(), 0u);
  EXPECT_TRUE(written(w).empty());
}

}  // namespace
