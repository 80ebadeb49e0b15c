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

const QString kChineseName = QStringLiteral("剖面 A‰");

// A sheet with both turns, ordinates and a name in Chinese: every kind of
// primitive and of text alignment.
ProfileDrawing sample_sheet() {
  const std::vector<ProfilePoint> pts = {
      {0, 0, 0, 105, false}, {100, 100, 0, 106, true}, {150, 100, 50, 107, true}, {210, 160, 50, 108, false}};
  ProfileDrawingSettings s;
  s.profile_name = kChineseName;
  s.bottom_level_m = 100;
  s.top_level_m = 112;
  return build_profile_drawing(pts, {0, 1, 2, 3}, s);
}

std::string text_of(const DxfEntity& e, int code) {
  for (const DxfTag& t : e.tags)
    if (t.code == code) return std::string(t.value);
  return {};
}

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
    EXPECT_EQ(text_of(*e, 62), "7");
    if (e->layer() == "Real_Relief") {
      ++ground;
      EXPECT_EQ(e->type, "LWPOLYLINE");
      EXPECT_EQ(text_of(*e, 370), "40");
      continue;
    }
    EXPECT_EQ(e->layer(), "Section");
    if (e->type == "TEXT") {
      EXPECT_EQ(text_of(*e, 7), "ARIALN_ITALIC");
      EXPECT_FALSE(e->has(370));
      EXPECT_FALSE(e->has(73));  // baseline
      const double x = e->number(10, NAN), y = e->number(20, NAN);
      const std::string align = text_of(*e, 72);
      if (align.empty()) {
        EXPECT_FALSE(e->has(11));  // left: the insertion point alone
      } else {
        EXPECT_EQ(e->number(11, NAN), x);
        EXPECT_EQ(e->number(21, NAN), y);
      }
      if (y == -44.0) {
        EXPECT_EQ(e->number(50, 0), 90.0);  // ground heights stand upright
        EXPECT_EQ(align, "1");
      }
      if (y == 10.0) EXPECT_EQ(align, "2");  // level texts
    } else if (e->type == "LWPOLYLINE") {
      // Rectangles: five points round to the start, not closed by the flag;
      // 0.1 mm and the filled bands' 0 both as lineweight 9.
      EXPECT_EQ(e->points(10).size(), 5u);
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
  EXPECT_EQ(entities, primitives + filled);
}

TEST_F(ProfileDxf, PassesTheAuditAndKeepsItsTexts) {
  QProcess audit;
  audit.start(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral(KARVEL_SOURCE_DIR "/tests/plan_export/check_plan_dxf.py"), path_, QStringLiteral("AC1024")});
  ASSERT_TRUE(audit.waitForFinished(120000));
  const QString audit_output = QString::fromUtf8(audit.readAllStandardOutput() + audit.readAllStandardError());
  if (audit.exitCode() == 77) GTEST_SKIP() << audit_output.toStdString();
  EXPECT_EQ(audit.exitCode(), 0) << audit_output.toStdString();

  QProcess ogr;
  ogr.start(QStringLiteral("ogrinfo"), {QStringLiteral("--config"), QStringLiteral("DXF_ENCODING"),
                                        QStringLiteral("UTF-8"), QStringLiteral("-ro"), QStringLiteral("-al"), path_});
  ASSERT_TRUE(ogr.waitForFinished(120000));
  const QString out = QString::fromUtf8(ogr.readAllStandardOutput());
  for (const QString& text : {QStringLiteral("ПК1+50.00"), QStringLiteral("90.00°"), QStringLiteral("Уклон (‰)"),
                              kChineseName, QStringLiteral("Черные отметки (м)")})
    EXPECT_TRUE(out.contains(text)) << text.toStdString();
}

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
