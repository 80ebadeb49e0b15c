#include "terrain_profile/profile_drawing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace karvel {
namespace {

// A straight profile along east at the given chainages and heights.
std::vector<ProfilePoint> straight(const std::vector<double>& chainages, double z = 105.0) {
  std::vector<ProfilePoint> out;
  for (double c : chainages) out.push_back({c, c, 0.0, z, false});
  return out;
}

ProfileDrawingSettings sheet_settings(double bottom = 100.0, double top = 120.0, double h = 1000.0, double v = 200.0) {
  ProfileDrawingSettings s;
  s.profile_name = QStringLiteral("Трасса 1");
  s.h_scale = h;
  s.v_scale = v;
  s.bottom_level_m = bottom;
  s.top_level_m = top;
  return s;
}

// The texts at a height, the level texts (at x = -3.5) left out.
std::vector<ProfileTextPrim> texts_at(const ProfileDrawing& d, double y) {
  std::vector<ProfileTextPrim> out;
  for (const ProfilePrimitive& p : d.primitives)
    if (const auto* t = std::get_if<ProfileTextPrim>(&p); t && t->x != -3.5 && std::abs(t->y - y) < 1e-9)
      out.push_back(*t);
  return out;
}

std::vector<QString> strings(const std::vector<ProfileTextPrim>& texts) {
  std::vector<QString> out;
  for (const ProfileTextPrim& t : texts) out.push_back(t.text);
  return out;
}

template <typename Prim>
std::vector<Prim> all_of(const ProfileDrawing& d) {
  std::vector<Prim> out;
  for (const ProfilePrimitive& p : d.primitives)
    if (const auto* x = std::get_if<Prim>(&p)) out.push_back(*x);
  return out;
}

// Lines of the given span in y at any x, e.g. the stationing ticks (-60 to -63).
std::vector<double> line_xs(const ProfileDrawing& d, double y1, double y2) {
  std::vector<double> out;
  for (const ProfileLinePrim& l : all_of<ProfileLinePrim>(d))
    if (l.y1 == y1 && l.y2 == y2 && l.x1 == l.x2) out.push_back(l.x1);
  return out;
}

TEST(ProfileSheet, WholeMillimetresAndStations) {
  // 257.3 m at 1:1000: L = 257 mm; 12.5 m lies at 12 mm and 13.5 m at 14 mm,
  // halves going to the even neighbour.
  const ProfileDrawing d = build_profile_drawing(straight({0, 12.5, 13.5, 257.3}), {0, 3}, sheet_settings());
  const std::vector<ProfilePolylinePrim> ground = all_of<ProfilePolylinePrim>(d);
  ASSERT_EQ(ground.size(), 1u);
  EXPECT_EQ(ground[0].layer, ProfileLayer::real_relief);
  EXPECT_EQ(ground[0].lw_mm, 0.4);
  EXPECT_EQ(ground[0].points, (std::vector<Vec2>{{0, 25}, {12, 25}, {14, 25}, {257, 25}}));
  EXPECT_EQ(line_xs(d, -60, -63), (std::vector<double>{0, 100, 200, 257}));
  const auto labels = texts_at(d, -69);
  EXPECT_EQ(strings(labels), (std::vector<QString>{"ПК0", "ПК1", "ПК2", "ПК2+57.30"}));
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels[0].x, 1);
  EXPECT_EQ(labels[0].align, ProfileTextAlign::left);
  EXPECT_EQ(labels[1].align, ProfileTextAlign::center);
  EXPECT_EQ(labels[3].x, 256);
  EXPECT_EQ(labels[3].align, ProfileTextAlign::right);
  EXPECT_EQ(d.bbox.min_x, -71);
  EXPECT_EQ(d.bbox.min_y, -95);
  EXPECT_EQ(d.bbox.max_x, 262);
  EXPECT_EQ(d.bbox.max_y, 115);  // H = 110 for 20 m at 1:200
  for (const ProfilePrimitive& p : d.primitives)
    if (!std::holds_alternative<ProfilePolylinePrim>(p))
      EXPECT_EQ(std::visit([](const auto& x) { return x.layer; }, p), ProfileLayer::section);
}

TEST(ProfileSheet, StationLabels) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "ПК0"},           {100.0, "ПК1"},      {257.3, "ПК2+57.30"}, {107.25, "ПК1+7.25"},        {199.996, "ПК2"},
      {199.994, "ПК1+99.99"}, {0.125, "ПК0+0.12"}, {0.375, "ПК0+0.38"},  {123456.78, "ПК1234+56.78"},
  };
  for (const auto& [chainage, label] : cases)
    EXPECT_EQ(profile_station_label(chainage), QString::fromUtf8(label)) << chainage;

  // The end of a 199.996 m profile reads ПК2 beside the station at 100 m.
  const ProfileDrawing d = build_profile_drawing(straight({0, 199.996}), {0, 1}, sheet_settings());
  EXPECT_EQ(strings(texts_at(d, -69)), (std::vector<QString>{"ПК0", "ПК1", "ПК2"}));
}

TEST(ProfileSheet, FrameAndLevels) {
  struct Case {
    double bottom, top;
    double H;
    const char* top_text;
  };
  const Case cases[] = {
      {100, 137, 190, "138.00"},  // raw 185 mm: 19 divisions
      {100, 140, 210, "142.00"},  // raw exactly 200 mm: one more
      {100, 90, 10, "102.00"},    // top below bottom: one division
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    const ProfileDrawing d = build_profile_drawing(straight({0, 50}), {}, sheet_settings(c.bottom, c.top));
    const ProfileRectPrim frame = all_of<ProfileRectPrim>(d).front();
    EXPECT_EQ(frame.h, c.H);
    EXPECT_EQ(frame.w, 50);
    std::vector<ProfileTextPrim> levels;
    for (const ProfileTextPrim& t : all_of<ProfileTextPrim>(d))
      if (t.x == -3.5) levels.push_back(t);
    const auto divisions = static_cast<std::size_t>(c.H / 10);
    ASSERT_EQ(levels.size(), divisions);
    EXPECT_EQ(levels.front().text, "102.00");
    EXPECT_EQ(levels.front().y, 10);
    EXPECT_EQ(levels.back().text, c.top_text);
    EXPECT_EQ(levels.back().y, c.H);
    EXPECT_EQ(levels.back().align, ProfileTextAlign::right);
    std::size_t filled = 0;
    for (const ProfileRectPrim& r : all_of<ProfileRectPrim>(d)) filled += r.filled;
    EXPECT_EQ(filled, divisions / 2);  // bands 1, 3, 5 ...
    // The title keeps its offsets from the frame's top.
    EXPECT_EQ(strings(texts_at(d, c.H - 30)), std::vector<QString>{"Трасса 1"});
  }
}

TEST(ProfileSheet, TitleAndScales) {
  ProfileDrawingSettings s = sheet_settings(100, 120, 0, 2.5);  // 0 counts as 1000; 2.5 reads 2
  s.profile_name = QStringLiteral("   ");
  const ProfileDrawing d = build_profile_drawing(straight({0, 10}), {}, s);
  const double H = all_of<ProfileRectPrim>(d).front().h;
  EXPECT_EQ(strings(texts_at(d, H - 30)), std::vector<QString>{"Продольный профиль"});
  EXPECT_EQ(strings(texts_at(d, H - 36)), std::vector<QString>{"Гор. масштаб 1:1000"});
  EXPECT_EQ(strings(texts_at(d, H - 40)), std::vector<QString>{"Вер. масштаб 1:2"});
  EXPECT_EQ(texts_at(d, H - 30)[0].x, 5);
}

TEST(ProfileSheet, RoutePointsAndTurnAngles) {
  // East 100 m, a left turn north 50 m, a right turn east 60 m.
  std::vector<ProfilePoint> pts = {
      {0, 0, 0, 105, false}, {100, 100, 0, 106, true}, {150, 100, 50, 107, true}, {210, 160, 50, 108, false}};
  const ProfileDrawing d = build_profile_drawing(pts, {0, 1, 2, 3}, sheet_settings());
  const auto route = texts_at(d, -82.5);
  EXPECT_EQ(strings(route), (std::vector<QString>{"т.1", "Уг.2", "Уг.3", "т.4"}));
  EXPECT_EQ(strings(texts_at(d, -75.5)), (std::vector<QString>{"100.00", "50.00", "60.00"}));
  EXPECT_EQ(all_of<ProfileCirclePrim>(d).size(), 2u);
  EXPECT_EQ(strings(texts_at(d, -76.2)), std::vector<QString>{"90.00°"});  // left
  EXPECT_EQ(strings(texts_at(d, -81.3)), std::vector<QString>{"90.00°"});  // right
  EXPECT_EQ(texts_at(d, -76.2)[0].x, 108.5);
  int leaders = 0;
  for (const ProfileLinePrim& l : all_of<ProfileLinePrim>(d))
    if (l.y1 == -77.5 && l.x2 != l.x1 && l.y2 != l.y1) {
      ++leaders;
      EXPECT_NEAR(std::hypot(l.x2 - l.x1, l.y2 - l.y1), 10.0, 1e-9);
      EXPECT_EQ(l.y2, l.x1 == 100 ? -72.5 : -82.5);
    }
  EXPECT_EQ(leaders, 2);
  // Turn vertices are stations too.
  EXPECT_EQ(strings(texts_at(d, -69)), (std::vector<QString>{"ПК0", "ПК1", "ПК1+50.00", "ПК2", "ПК2+10.00"}));

  const ProfileDrawing line = build_profile_drawing(straight({0, 130}), {0, 1}, sheet_settings());
  EXPECT_EQ(strings(texts_at(line, -82.5)), (std::vector<QString>{"т.1", "т.2"}));
  EXPECT_EQ(texts_at(line, -82.5)[1].x, 129);
  EXPECT_EQ(strings(texts_at(line, -75.5)), std::vector<QString>{"130.00"});
  EXPECT_TRUE(all_of<ProfileCirclePrim>(line).empty());
  EXPECT_TRUE(texts_at(line, -76.2).empty());
}

TEST(ProfileSheet, OrdinatesHeightsAndDistances) {
  const std::vector<ProfilePoint> pts = {
      {0, 0, 0, 101.234, false}, {40, 40, 0, 95.0, false}, {80, 80, 0, 103.006, false}};
  // Indices out of range and repeated are dropped.
  const ProfileDrawing two = build_profile_drawing(pts, {2, 0, 0, 7}, sheet_settings());
  const auto heights = texts_at(two, -44);
  EXPECT_EQ(strings(heights), (std::vector<QString>{"101.23", "103.01"}));
  EXPECT_EQ(heights[0].x, 3.5);
  EXPECT_EQ(heights[1].x, 79);
  EXPECT_EQ(heights[0].rotation_deg, 90);
  EXPECT_EQ(strings(texts_at(two, -56)), std::vector<QString>{"80.00"});
  EXPECT_TRUE(line_xs(two, -50, -60).empty());
  // Ordinates drop from the ground to the frame's bottom; ground below the
  // bottom level reaches into the stamp.
  EXPECT_EQ(line_xs(two, 6, 0), std::vector<double>{0});

  const ProfileDrawing three = build_profile_drawing(pts, {0, 1, 2}, sheet_settings());
  EXPECT_EQ(strings(texts_at(three, -56)), (std::vector<QString>{"40.00", "40.00"}));
  EXPECT_EQ(line_xs(three, -50, -60), std::vector<double>{40});
  EXPECT_EQ(line_xs(three, -25, 0), std::vector<double>{40});
}

// Two decimals round on the stored value, an exact tie to the even digit:
// x.125 and x.625 go down, x.375 and x.875 up, as the plan's other texts do.
TEST(ProfileSheet, TwoDecimalTextsRoundExactTiesToEven) {
  const std::vector<ProfilePoint> pts = {{0, 0, 0, 100.125, false},
                                         {12.625, 12.625, 0, 100.375, false},
                                         {25.25, 25.25, 0, -0.125, false},
                                         {50.125, 50.125, 0, 100.875, false}};
  const ProfileDrawing d = build_profile_drawing(pts, {0, 1, 2, 3}, sheet_settings(100.125, 103, 1000, 200));
  std::vector<QString> levels;
  for (const ProfileTextPrim& t : all_of<ProfileTextPrim>(d))
    if (t.x == -3.5) levels.push_back(t.text);
  struct Case {
    const char* row;
    std::vector<QString> texts, expected;
  } cases[] = {
      {"ground heights", strings(texts_at(d, -44)), {"100.12", "100.38", "-0.12", "100.88"}},
      {"distances", strings(texts_at(d, -56)), {"12.62", "12.62", "24.88"}},
      {"route length", strings(texts_at(d, -75.5)), {"50.12"}},
      {"levels", levels, {"102.12", "104.12"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.texts, c.expected) << c.row;
}

TEST(ProfileSheet, EmptyAndRefused) {
  EXPECT_TRUE(build_profile_drawing(straight({0}), {0}, sheet_settings()).primitives.empty());
  // 10,000 level divisions (99.995 m at 1:1) are drawn; 10,001 are refused.
  ProfileDrawingSettings s = sheet_settings(0, 99.995, 1000, 1);
  EXPECT_EQ(profile_level_divisions(s), 10000);
  EXPECT_FALSE(profile_frame_refusal(s));
  EXPECT_FALSE(build_profile_drawing(straight({0, 10}), {}, s).primitives.empty());
  s.top_level_m = 100;
  EXPECT_EQ(profile_level_divisions(s), 10001);
  ASSERT_TRUE(profile_frame_refusal(s));
  EXPECT_TRUE(profile_frame_refusal(s)->en.contains(QStringLiteral("10,000")));
  const ProfileDrawing refused = build_profile_drawing(straight({0, 10}), {}, s);
  EXPECT_TRUE(refused.primitives.empty());
  EXPECT_EQ(refused.bbox.max_x, 0);
  // The fields allow ±99,999 m at 1:1.
  s = sheet_settings(-99999, 99999, 1, 1);
  EXPECT_TRUE(profile_frame_refusal(s));
}

// A sheet is at most 100 m of paper long and has at most 10,000 stations of
// 100 m; a longer profile is refused with its length and the limit named.
TEST(ProfileSheet, ALengthBeyondTheSheetIsRefused) {
  const struct {
    double h_scale, length;
    bool drawn;
    const char* limit;
  } cases[] = {
      {1000, 100000, true, "100000.00"},  // 100 m of paper at 1:1000
      {1000, 100000.01, false, "100000.00"},     {500, 50000.01, false, "50000.00"},
      {100000, 1000000, true, "1000000.00"},  // 10,000 stations, 10 m of paper
      {100000, 1000000.01, false, "1000000.00"}, {1000000, 1e12, false, "1000000.00"},
      {1000, INFINITY, false, "100000.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const ProfileDrawingSettings s = sheet_settings(100, 120, c.h_scale);
    const std::optional<TextTriple> refusal = profile_length_refusal(c.length, s);
    EXPECT_EQ(!refusal, c.drawn);
    const ProfileDrawing d = build_profile_drawing(straight({0, c.length}), {0, 1}, s);
    EXPECT_EQ(d.primitives.empty(), !c.drawn);
    if (c.drawn) {
      EXPECT_EQ(line_xs(d, -60, -63).size(), static_cast<std::size_t>(c.length / 100.0) + 1);
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->en.contains(QString::fromLatin1(c.limit))) << refusal->en.toStdString();
    EXPECT_TRUE(refusal->ru.contains(QString::fromLatin1(c.limit)));
    if (std::isfinite(c.length) && c.length < 1e6 + 1)
      EXPECT_TRUE(refusal->en.contains(QString::number(c.length, 'f', 2)));
  }
  EXPECT_TRUE(profile_length_refusal(1e12, sheet_settings())->en.contains(QStringLiteral("1000000000000.00")));
}

}  // namespace
}  // namespace karvel
