#include "terrain_profile/line_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <optional>
#include <string>

#include "core/errors.h"

namespace karvel {
namespace {

struct RowCase {
  const char* row;
  std::optional<Vec2> vertex;  // (east, north); nothing when the row is skipped
};

// Each row alone in a file and the vertex it gives. Integers are plain
// columns in the first reading; the pieces of a decimal comma are joined only
// where commas were cut as separators.
TEST(ProfileTxtLine, RowsAndTheVertexTheyGive) {
  const RowCase cases[] = {
      {"P1 512.25 318.75 101.2", Vec2{318.75, 512.25}},
      {"512,25 318,75", Vec2{318.75, 512.25}},
      {"512,25;318,75", Vec2{318.75, 512.25}},
      {"P1;512,25;318,75", Vec2{318.75, 512.25}},
      {"  512,25\t318,75  ", Vec2{318.75, 512.25}},
      {"512,25,318,75", Vec2{318.75, 512.25}},
      {"P1,512.25,318.75", Vec2{318.75, 512.25}},
      {"512,25,318", Vec2{318.0, 512.25}},
      {"P7,100,20,50,7", Vec2{50.7, 100.2}},
      {"1 100 200", Vec2{200.0, 100.0}},
      {"5 10 20 30", Vec2{20.0, 10.0}},
      {"P7 100 200 50 7", Vec2{200.0, 100.0}},
      {"10 -5 20", Vec2{20.0, -5.0}},
      {"100 200", Vec2{200.0, 100.0}},
      {"-1.5e2 +2,5", Vec2{2.5, -150.0}},
      {"X 12 abc", std::nullopt},
      {"# 100 200", std::nullopt},
      {"100", std::nullopt},
      {"100 inf", std::nullopt},
      {"Пункт 12 abc", std::nullopt},
      {"Пункт;100;200", Vec2{200.0, 100.0}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.row);
    const LoadedPolyline line = load_polyline_from_txt(c.row);
    if (!c.vertex) {
      EXPECT_TRUE(line.empty());
      continue;
    }
    ASSERT_EQ(line.points.size(), 1u);
    EXPECT_DOUBLE_EQ(line.points[0].x, c.vertex->x);
    EXPECT_DOUBLE_EQ(line.points[0].y, c.vertex->y);
    EXPECT_EQ(line.original_flags, std::vector<bool>{true});
  }
}

TEST(ProfileTxtLine, AJoinedNumberThatIsNoNumberFailsTheWholeFile) {
  for (const char* text : {"100 200\n10,-5,20\n300 400", "1,+5,7,8"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(load_polyline_from_txt(text), ValueError);
  }
}

TEST(ProfileTxtLine, RowsInFileOrderWithRepeatsMergedAndAnyLineBreak) {
  const LoadedPolyline line =
      load_polyline_from_txt("# header\r\n10 20\r\n10 20\n\n  bad row here\r30 40\n30.0000000001 40\n50 60");
  ASSERT_EQ(line.points.size(), 3u);
  EXPECT_EQ(line.points[0], (Vec2{20, 10}));
  EXPECT_EQ(line.points[1], (Vec2{40, 30}));
  EXPECT_EQ(line.points[2], (Vec2{60, 50}));
  EXPECT_EQ(line.original_flags, std::vector<bool>(3, true));
  EXPECT_TRUE(load_polyline_from_txt("").empty());
}

class ProfileTxtFile : public ::testing::Test {
 protected:
  QString write(const std::string& bytes) {
    const QString path = dir_.filePath(QStringLiteral("line.txt"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }
  QTemporaryDir dir_;
};

TEST_F(ProfileTxtFile, AByteOrderMarkIsDroppedSoTheFirstRowKeepsItsColumns) {
  // Kept, the mark would make "100" no number: the first row would be lost,
  // and a named row would read its columns shifted.
  const LoadedPolyline plain =
      load_polyline_from_txt_file(write("\xEF\xBB\xBF"
                                        "100 200\n300 400\n"));
  ASSERT_EQ(plain.points.size(), 2u);
  EXPECT_EQ(plain.points[0], (Vec2{200, 100}));
  const LoadedPolyline named =
      load_polyline_from_txt_file(write("\xEF\xBB\xBF"
                                        "P1 100 200 5\n"));
  ASSERT_EQ(named.points.size(), 1u);
  EXPECT_EQ(named.points[0], (Vec2{200, 100}));
}

TEST_F(ProfileTxtFile, EncodingsAreTriedInOrder) {
  // "Т1 100,5 200" in Windows-1251: no UTF-8, so the second encoding reads it.
  const QString path = write("\xD2\x31 100,5 200\n\xD2\x32 300 400\n");
  const LoadedPolyline line = load_polyline_from_txt_file(path);
  ASSERT_EQ(line.points.size(), 2u);
  EXPECT_EQ(line.points[0], (Vec2{200, 100.5}));
  EXPECT_THROW(load_polyline_from_txt_file(path, {LineFileEncoding::utf8}), IoError);
  EXPECT_EQ(load_polyline_from_txt_file(path, {LineFileEncoding::utf8, LineFileEncoding::latin1}).points.size(), 2u);
  EXPECT_THROW(load_polyline_from_txt_file(dir_.filePath(QStringLiteral("missing.txt"))), IoError);
}

QString fixture(const char* name) {
  return QStringLiteral(KARVEL_FIXTURES_DIR "/dxf/") + QString::fromUtf8(name);
}

struct DxfCase {
  const char* file;
  std::vector<Vec2> points;
  std::vector<bool> flags;
};

// Which entity of each drawing is the line, and what it gives.
TEST(ProfileDxfLine, TheLongestLineLikeEntityOfModelSpace) {
  const double h = 10.0 * std::sqrt(0.5);
  const double c10 = 10.0 * std::cos(10.0 * M_PI / 180.0), s10 = 10.0 * std::sin(10.0 * M_PI / 180.0);
  const DxfCase cases[] = {
      // LINE 50 m, LWPOLYLINE 120 m (bulged, closed), POLYLINE 100 m, a
      // circle, a block of 5000 m and a paper-space line of 3000 m.
      {"profile_line_kinds_r2000.dxf", {{0, 0}, {60, 0}, {60, 60}}, {true, true, true}},
      // A 3D POLYLINE of 200 m; a polyface mesh whose three locations run
      // 600 m: its face record adds no vertex at (0, 0).
      {"profile_polyface_r2000.dxf", {{300, 300}, {600, 300}, {600, 600}}, {true, true, true}},
      {"profile_arc_r2010.dxf", {{10, 0}, {h, h}, {0, 10}}, {true, false, true}},
      {"profile_arc_wrap_r2010.dxf", {{100 + c10, -s10}, {110, 0}, {100 + c10, s10}}, {true, false, true}},
      {"profile_equal_lines_r2000.dxf", {{0, 0}, {30, 40}}, {true, true}},
      {"profile_no_line_r2010.dxf", {}, {}},
      // The point import's drawings: 3D faces, meshes, splines and solids
      // give nothing, a 2D POLYLINE its vertices; a polyline of 20 m stands
      // before a line of 20 m.
      {"points_r2010.dxf", {{0, 0}, {3, 0}}, {true, true}},
      {"points_r2000.dxf", {{0, 0}, {10, 0}, {10, 10}}, {true, true, true}},
  };
  for (const DxfCase& c : cases) {
    SCOPED_TRACE(c.file);
    const LoadedPolyline line = load_polyline_from_dxf(fixture(c.file));
    ASSERT_EQ(line.points.size(), c.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_NEAR(line.points[i].x, c.points[i].x, 1e-9) << i;
      EXPECT_NEAR(line.points[i].y, c.points[i].y, 1e-9) << i;
    }
    EXPECT_EQ(line.original_flags, c.flags);
  }
}

TEST(ProfileDxfLine, AnUnreadableEntityIsSkippedAndAnUnreadableFileRaises) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("line.dxf"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // A long line whose end is no number, then a short readable one.
  f.write(
      "0\nSECTION\n2\nENTITIES\n"
      "0\nLINE\n8\n0\n10\n0\n20\n0\n11\nabc\n21\n900\n"
      "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n3\n21\n4\n"
      "0\nENDSEC\n0\nEOF\n");
  f.close();
  const LoadedPolyline line = load_polyline_from_dxf(path);
  ASSERT_EQ(line.points.size(), 2u);
  EXPECT_EQ(line.points[1], (Vec2{3, 4}));
  EXPECT_THROW(load_polyline_from_dxf(dir.filePath(QStringLiteral("missing.dxf"))), PlanError);
}

}  // namespace
}  // namespace karvel
