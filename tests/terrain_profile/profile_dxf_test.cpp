/*
 * Exports one built profile sheet to DXF and checks the file from several sides. The fixture
 * builds a sheet with two turns, ordinates and a Chinese name, then writes it into a fresh
 * temporary folder before each test. One test reads it back with the project's DXF reader and
 * checks each entity's type, layer, colour, lineweight and text alignment. Two others hand the
 * file to external tools: a Python audit script with ogrinfo, and a Python dump script. The last
 * test exports again over the same path and into a folder that does not exist.
 */
#include "terrain_profile/profile_dxf.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <string>

#include "core/errors.h"
#include "project_io/dxf_reader.h"

namespace karvel {
namespace {

// The CJK characters and the per mille sign check that non-Latin text keeps its encoding; the
// ogrinfo test looks for this exact string.
const QString kChineseName = QStringLiteral("剖面 A‰");

// A sheet with both turns, ordinates and a name in Chinese: every kind of
// primitive and of text alignment.
ProfileDrawing sample_sheet() {
  // East 100 m, north 50 m, then east 60 m; the two middle points are flagged as turn vertices,
  // which gives the two circles counted below.
  const std::vector<ProfilePoint> pts = {
      {0, 0, 0, 105, false}, {100, 100, 0, 106, true}, {150, 100, 50, 107, true}, {210, 160, 50, 108, false}};
  ProfileDrawingSettings s;
  s.profile_name = kChineseName;
  s.bottom_level_m = 100;
  s.top_level_m = 112;
  return build_profile_drawing(pts, {0, 1, 2, 3}, s);
}

// Returns the value of the first tag with this group code, or an empty string if the entity has
// none, so a missing tag compares as "".
std::string text_of(const DxfEntity& e, int code) {
  for (const DxfTag& t : e.tags)
    if (t.code == code) return std::string(t.value);
  return {};
}

// dir_ is declared before path_, and path_ points into it; the folder and its file exist for the
// whole test.
class ProfileDxf : public ::testing::Test {
 protected:
  void SetUp() override {
    drawing_ = sample_sheet();
    path_ = dir_.filePath(QStringLiteral("profile.dxf"));
    export_profile_drawing_to_dxf(drawing_, path_);
  }
  QTemporaryDir dir_;
  ProfileDrawing drawing_;
  QString path_;
};

TEST_F(ProfileDxf, EachPrimitiveIsOneEntityOnItsLayer) {
  const DxfDrawing dxf = read_dxf_file(path_);
  EXPECT_EQ(dxf.version, "AC1024");
  std::map<std::string, int> kinds;
  std::size_t filled = 0, ground = 0;
  for (const ProfilePrimitive& p : drawing_.primitives)
    if (const auto* r = std::get_if<ProfileRectPrim>(&p)) filled += r->filled;
  for (const DxfEntity* e : dxf.model_space()) {
    ++kinds[std::string(e->type)];
    // Group 62 is the colour; every entity, ground line included, carries 7.
    EXPECT_EQ(text_of(*e, 62), "7");
    if (e->layer() == "Real_Relief") {
      ++ground;
      EXPECT_EQ(e->type, "LWPOLYLINE");
      // Group 370 is the lineweight in hundredths of a millimetre: 40 is the ground line's 0.4 mm.
      EXPECT_EQ(text_of(*e, 370), "40");
      continue;
    }
    EXPECT_EQ(e->layer(), "Section");
    if (e->type == "TEXT") {
      EXPECT_EQ(text_of(*e, 7), "ARIALN_ITALIC");
      EXPECT_FALSE(e->has(370));
      EXPECT_FALSE(e->has(73));  // baseline
      // A NAN default makes a missing coordinate fail the equality checks below, since NaN equals
      // nothing.
      const double x = e->number(10, NAN), y = e->number(20, NAN);
      const std::string align = text_of(*e, 72);
      // Group 72 is the horizontal justification; when it is absent the text is left-aligned.
      // Otherwise the alignment point (11/21) must equal the insertion point (10/20).
      if (align.empty()) {
        EXPECT_FALSE(e->has(11));  // left: the insertion point alone
      } else {
        EXPECT_EQ(e->number(11, NAN), x);
        EXPECT_EQ(e->number(21, NAN), y);
      }
      // Texts at y = -44 are the ground heights: rotated 90 degrees and centred (72 = 1).
      if (y == -44.0) {
        EXPECT_EQ(e->number(50, 0), 90.0);  // ground heights stand upright
        EXPECT_EQ(align, "1");
      }
      // The first level text sits at y = 10 and is right-aligned (72 = 2), matching
      // ProfileTextAlign::right.
      if (y == 10.0) EXPECT_EQ(align, "2");  // level texts
    } else if (e->type == "LWPOLYLINE") {
      // Rectangles: five points round to the start, not closed by the flag;
      // 0.1 mm and the filled bands' 0 both as lineweight 9.
      EXPECT_EQ(e->points(10).size(), 5u);
      // Flag 70 = 0 means the polyline is not marked closed; the fifth point closes it instead.
      EXPECT_EQ(e->number(70, 0), 0);
      EXPECT_EQ(text_of(*e, 370), "9");
    } else if (e->type == "LINE") {
      EXPECT_TRUE(text_of(*e, 370) == "9" || text_of(*e, 370) == "30") << text_of(*e, 370);
    }
  }
  EXPECT_EQ(ground, 1u);
  EXPECT_EQ(static_cast<std::size_t>(kinds["HATCH"]), filled);
  EXPECT_GT(filled, 0u);
  EXPECT_EQ(kinds["CIRCLE"], 2);
  std::size_t primitives = drawing_.primitives.size();
  std::size_t entities = 0;
  for (const auto& [kind, count] : kinds) entities += static_cast<std::size_t>(count);
  // One entity per primitive, plus one HATCH per filled rectangle.
  EXPECT_EQ(entities, primitives + filled);
}

TEST_F(ProfileDxf, PassesTheAuditAndKeepsItsTexts) {
  QProcess audit;
  audit.start(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral(KARVEL_SOURCE_DIR "/tests/plan_export/check_plan_dxf.py"), path_, QStringLiteral("AC1024")});
  ASSERT_TRUE(audit.waitForFinished(120000));
  const QString audit_output = QString::fromUtf8(audit.readAllStandardOutput() + audit.readAllStandardError());
  // Exit code 77 skips the test and shows the script's output.
  if (audit.exitCode() == 77) GTEST_SKIP() << audit_output.toStdString();
  EXPECT_EQ(audit.exitCode(), 0) << audit_output.toStdString();

  QProcess ogr;
  ogr.start(QStringLiteral("ogrinfo"), {QStringLiteral("--config"), QStringLiteral("DXF_ENCODING"),
                                        QStringLiteral("UTF-8"), QStringLiteral("-ro"), QStringLiteral("-al"), path_});
  ASSERT_TRUE(ogr.waitForFinished(120000));
  const QString out = QString::fromUtf8(ogr.readAllStandardOutput());
  // A station label, a turn angle, two header texts and the sheet's name must all come through the
  // UTF-8 read intact.
  for (const QString& text : {QStringLiteral("ПК1+50.00"), QStringLiteral("90.00°"), QStringLiteral("Уклон (‰)"),
                              kChineseName, QStringLiteral("Черные отметки (м)")})
    EXPECT_TRUE(out.contains(text)) << text.toStdString();
}

// Every entity as ezdxf reads it, against the sheet's layer table: colour 7
// throughout; the ground line 0.40 mm on "Real_Relief"; the route line of the
// plan row 0.30 mm; every other line, outline and circle 0.10 mm on
// "Section", which DXF has no value for and which the file keeps as the
// nearer lower one, 9; texts and hatches without a lineweight of their own.
TEST_F(ProfileDxf, EveryLineHasTheLayerColourAndWeightOfTheSheet) {
  // Each output line holds a kind, a layer, a colour and a weight; LAYER lines add the linetype,
  // and LINE lines add x1 y1 x2 y2 as fields 4 to 7.
  QProcess dump;
  dump.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(KARVEL_SOURCE_DIR "/tests/terrain_profile/dump_profile_dxf.py"), path_});
  ASSERT_TRUE(dump.waitForFinished(120000));
  const QString out = QString::fromUtf8(dump.readAllStandardOutput() + dump.readAllStandardError());
  if (dump.exitCode() == 77) GTEST_SKIP() << out.toStdString();
  ASSERT_EQ(dump.exitCode(), 0) << out.toStdString();

  // Weights are in hundredths of a millimetre; -1 stands for an entity without its own weight.
  constexpr int kThin = 9, kRoute = 30, kGround = 40, kNone = -1;
  double L = 0;
  for (const ProfilePrimitive& p : drawing_.primitives)
    if (const auto* r = std::get_if<ProfileRectPrim>(&p); r && r->x == 0 && r->y == 0) L = r->w;  // the frame
  ASSERT_EQ(L, 210);
  std::map<std::string, int> count;
  for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    SCOPED_TRACE(line.toStdString());
    std::vector<std::string> f;
    for (const QString& field : line.split(QLatin1Char(' '))) f.push_back(field.toStdString());
    const std::string& kind = f[0];
    ++count[kind];
    // Any AUDIT line fails the test at once.
    ASSERT_NE(kind, "AUDIT");
    ASSERT_GE(f.size(), 4u);
    const std::string& layer = f[1];
    EXPECT_EQ(f[2], "7");
    if (kind == "LAYER") {
      if (layer == "Real_Relief" || layer == "Section") {
        ++count[layer];
        ASSERT_EQ(f.size(), 5u);
        EXPECT_EQ(QString::fromStdString(f[3]).toUpper(), QStringLiteral("CONTINUOUS"));  // names ignore case
        EXPECT_EQ(std::stoi(f[4]), layer == "Real_Relief" ? kGround : kThin);
      }
      continue;
    }
    const int weight = std::stoi(f[3]);
    if (layer == "Real_Relief") {
      ++count["ground"];
      EXPECT_EQ(kind, "LWPOLYLINE");
      EXPECT_EQ(weight, kGround);
      continue;
    }
    EXPECT_EQ(layer, "Section");
    if (kind == "LINE") {
      ASSERT_EQ(f.size(), 8u);
      // The route line is the one horizontal line at y = -77.5 that spans the whole frame, from x
      // 0 to L.
      const bool route =
          std::stod(f[4]) == 0 && std::stod(f[6]) == L && std::stod(f[5]) == -77.5 && std::stod(f[7]) == -77.5;
      count["route"] += route;
      EXPECT_EQ(weight, route ? kRoute : kThin);
    } else if (kind == "LWPOLYLINE" || kind == "CIRCLE") {
      EXPECT_EQ(weight, kThin);
    } else {
      EXPECT_TRUE(kind == "TEXT" || kind == "HATCH");
      EXPECT_EQ(weight, kNone);
    }
  }
  // Each of the two layers appears exactly once in the layer table, and there is exactly one
  // ground line and one route line.
  EXPECT_EQ(count["Real_Relief"], 1);
  EXPECT_EQ(count["Section"], 1);
  EXPECT_EQ(count["ground"], 1);
  EXPECT_EQ(count["route"], 1);
  EXPECT_GT(count["LINE"], 20);
  EXPECT_EQ(count["CIRCLE"], 2);
}

// SetUp has already written the file, so this is a second export onto it. One ground entity shows
// that the file was replaced, not appended to. A path inside a folder that does not exist must
// throw IoError.
TEST_F(ProfileDxf, ReplacesAnExistingFile) {
  export_profile_drawing_to_dxf(drawing_, path_);
  const DxfDrawing again = read_dxf_file(path_);
  std::size_t ground = 0;
  for (const DxfEntity* e : again.model_space()) ground += e->layer() == "Real_Relief";
  EXPECT_EQ(ground, 1u);
  EXPECT_THROW(export_profile_drawing_to_dxf(drawing_, dir_.filePath(QStringLiteral("no/such/folder.dxf"))), IoError);
}

}  // namespace
}  // namespace karvel
