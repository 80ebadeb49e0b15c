// Numbers too small or too large for a double, as every reader of survey
// positions takes them: the project file, the TXT, DXF and GeoJSON imports.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "project_io/dxf_points.h"
#include "project_io/geojson_points.h"
#include "project_io/point_text_parser.h"
#include "project_io/project_document.h"
#include "project_io/project_reader.h"

using namespace karvel;

namespace {

// The positions a reader takes from one point whose north and east are both
// written as `number` and whose height is 7.5, as (north, east, height)
// triples. (A DXF point at height 0 is no survey point.)
using Reader = std::function<std::vector<std::vector<double>>(const std::string& number)>;

std::vector<std::vector<double>> positions(const std::vector<Point>& points) {
  std::vector<std::vector<double>> out;
  for (const Point& p : points) out.push_back({p.north, p.east, p.height});
  return out;
}

std::vector<std::vector<double>> positions(const std::vector<Point*>& points) {
  std::vector<std::vector<double>> out;
  for (const Point* p : points) out.push_back({p->north, p->east, p->height});
  return out;
}

// A number that underflows reads as zero with the sign written, whether
// its smallness is in the exponent or in zeros after the point: each reader
// keeps the point there (instead of an infinity that drops it or is saved
// as "Infinity"); a number that overflows still places no point.
TEST(NumberReading, NumbersTooSmallForADoubleReadAsZeroInEveryReader) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string point_json = R"({"name": "P", "north": @, "east": @, "height": 7.5})";
  const auto with_number = [](std::string text, const std::string& number) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + number.size()))
      text.replace(at, 1, number);
    return text;
  };
  const struct {
    const char* name;
    Reader read;
  } readers[] = {
      {"project file",
       [&](const std::string& number) {
         PlanModel m;
         read_project_document(
             with_number(
                 R"({"project_info": {"name": "p", "folder": "/f"}, "graphics": {"points": [)" + point_json + "]}}",
                 number),
             QStringLiteral("/f"), m);
         // Saved, the values read back the same and write the same bytes.
         const std::string saved =
             build_project_document(m, DocumentForm::save, default_view_settings(), {}, Clock::time_point());
         PlanModel again;
         read_project_document(saved, QStringLiteral("/f"), again);
         EXPECT_EQ(positions(again.points), positions(m.points));
         EXPECT_EQ(build_project_document(again, DocumentForm::save, default_view_settings(), {}, Clock::time_point()),
                   saved);
         return positions(m.points);
       }},
      {"TXT import",
       [&](const std::string& number) {
         return positions(parse_points_from_text("P " + number + " " + number + " 7.5"));
       }},
      {"DXF import",
       [&](const std::string& number) {
         const QString path = dir.filePath(QStringLiteral("point.dxf"));
         QFile f(path);
         EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
         f.write(QByteArray::fromStdString(with_number(
             "  0\nSECTION\n  2\nENTITIES\n  0\nPOINT\n 10\n@\n 20\n@\n 30\n7.5\n  0\nENDSEC\n  0\nEOF\n", number)));
         f.close();
         return positions(parse_points_from_dxf(path));
       }},
      {"GeoJSON import",
       [&](const std::string& number) {
         return positions(parse_geojson_points(with_number(R"({"features": [{"type": "Feature", "geometry": )"
                                                           R"({"type": "Point", "coordinates": [@, @, 7.5]}}]})",
                                                           number),
                                               0)
                              .points);
       }},
  };
  const std::string zeros(400, '0');
  const struct {
    std::string number;
    std::vector<std::vector<double>> read;  // empty: no point
  } numbers[] = {
      {"0." + zeros + "1", {{0.0, 0.0, 7.5}}},
      {"-0." + zeros + "1", {{-0.0, -0.0, 7.5}}},
      {"0." + zeros + "25e+3", {{0.0, 0.0, 7.5}}},
      {"1e-400", {{0.0, 0.0, 7.5}}},
      {"-1e-400", {{-0.0, -0.0, 7.5}}},
      {"0." + zeros + "5e+402", {{50.0, 50.0, 7.5}}},
  };
  for (const auto& reader : readers) {
    for (const auto& n : numbers) {
      SCOPED_TRACE(std::string(reader.name) + ": " + n.number.substr(0, 6) + "…" +
                   n.number.substr(n.number.size() - 6));
      const std::vector<std::vector<double>> got = reader.read(n.number);
      EXPECT_EQ(got, n.read);
      for (std::size_t i = 0; i < std::min(got.size(), n.read.size()); ++i)
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(std::signbit(got[i][k]), std::signbit(n.read[i][k])) << k;
    }
  }
  // Beyond the top of the range the imports place no point (the TXT import
  // says so on its output).
  ::testing::internal::CaptureStdout();
  for (std::size_t r = 1; r < std::size(readers); ++r)
    EXPECT_TRUE(readers[r].read("1" + zeros).empty()) << readers[r].name;
  ::testing::internal::GetCapturedStdout();
}

}  // namespace
