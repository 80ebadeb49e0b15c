/*
 * Checks the smaller records: Point reading numbers from text, PointStore keeping pointers valid
 * as it grows, DrawElement's map form and defaults, Command's name fallback, and PlanModel's
 * parameter parsing and open-project rule.
 */
#include <gtest/gtest.h>

#include "core/command.h"
#include "core/draw_element.h"
#include "core/errors.h"
#include "core/plan_model.h"
#include "core/point.h"

using namespace karvel;

// Text coordinates are trimmed before parsing, and to_text prints whole values with one decimal;
// text that is not a number is refused with ValueError.
TEST(PointRecord, ReadsNumericTextAndWritesItsTextForm) {
  Point p(QStringLiteral("P1"), QStringLiteral("12.5"), QStringLiteral(" 7 "), QStringLiteral("100"));
  EXPECT_EQ(p.north, 12.5);
  EXPECT_EQ(p.east, 7.0);
  EXPECT_EQ(p.height, 100.0);
  EXPECT_EQ(p.to_text(), QStringLiteral("P1: N=12.5, E=7.0, H=100.0, Ann="));
  EXPECT_THROW(Point(QStringLiteral("P"), QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("1")), ValueError);
}

TEST(PointRecord, StoreKeepsAddressesStable) {
  PointStore store;
  // first is kept as a raw pointer across ten thousand more insertions, so growing the store must
  // not move existing points.
  Point* first = store.make(QStringLiteral("1"), 1.0, 2.0, 3.0);
  for (int i = 0; i < 10000; ++i) store.make(QString::number(i), 0.0, 0.0, 0.0);
  EXPECT_EQ(first->name, QStringLiteral("1"));
  EXPECT_EQ(first->east, 2.0);

  // A list taken over whole (with room to spare), points made after it, and
  // another store adopted: nothing moves, nothing is counted twice.
  std::vector<Point> imported;
  imported.reserve(3000);
  for (int i = 0; i < 2000; ++i) imported.emplace_back(QStringLiteral("t%1").arg(i), i, 0.0, 0.0);
  // take returns one pointer per moved point, and these are checked again after 101000 more makes
  // and an adopt.
  const std::vector<Point*> taken = store.take(std::move(imported));
  ASSERT_EQ(taken.size(), 2000u);
  for (int i = 0; i < 100000; ++i) store.make(QString::number(i), 0.0, 0.0, 0.0);
  PointStore other;
  Point* adopted = other.make(QStringLiteral("a"), 5.0, 6.0, 7.0);
  // adopt moves the other store's points in and leaves it empty, while adopted still reaches its
  // point.
  store.adopt(std::move(other));
  for (int i = 0; i < 1000; ++i) store.make(QString::number(i), 0.0, 0.0, 0.0);
  EXPECT_EQ(first->name, QStringLiteral("1"));
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(taken[static_cast<size_t>(i)]->name, QStringLiteral("t%1").arg(i));
    ASSERT_EQ(taken[static_cast<size_t>(i)]->north, i);
  }
  EXPECT_EQ(adopted->name, QStringLiteral("a"));
  // 1 + 10000 + 2000 + 100000 + 1 + 1000 = 113002 insertions, so nothing taken or adopted is
  // counted twice.
  EXPECT_EQ(store.size(), 1u + 10000 + 2000 + 100000 + 1 + 1000);
  EXPECT_EQ(other.size(), 0u);
}

TEST(DrawElementRecord, StoresInKeyOrderAndRestoresByTheRules) {
  Json data = Json::object();
  data["p1"] = Json::array({2.5, 7.0});
  data["p2"] = Json::array({1.0, 2.0, 3.0});
  // The points entry mixes a pair, a triple and a bare number, and the round trip must return them
  // as given.
  data["points"] = Json::array({Json::array({1, 2}), Json::array({3, 4, 5}), 7});
  data["hatching"] = Json::array({Json::array({Json::array({0, 0}), Json::array({1, 1})}), Json::array({1, 2, 3})});
  data["color"] = Json::array({255, 0, 0});
  DrawElement e(QStringLiteral("polyline"), data);
  const Json stored = e.to_dict();
  std::vector<std::string> keys;
  for (auto it = stored.begin(); it != stored.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"element_type", "data", "layer", "draw"}));
  const DrawElement back = DrawElement::from_dict(stored);
  EXPECT_EQ(back.element_type, QStringLiteral("polyline"));
  // data keeps its insertion order; sorted order would put color first instead of p1.
  EXPECT_EQ(back.data, data);  // same values, same key order
  EXPECT_EQ(back.data.begin().key(), "p1");
}

TEST(DrawElementRecord, MissingMembersTakeTheirDefaults) {
  const DrawElement bare = DrawElement::from_dict(Json::object());
  EXPECT_EQ(bare.element_type, QStringLiteral("line"));
  EXPECT_EQ(bare.layer, QStringLiteral("Draw"));
  EXPECT_TRUE(bare.data.is_object());
  EXPECT_TRUE(bare.data.empty());
  EXPECT_TRUE(bare.draw);

  Json hidden = DrawElement(QStringLiteral("text"), Json::object()).to_dict();
  hidden["draw"] = false;
  // from_dict restores draw as true even when the stored value is false.
  EXPECT_TRUE(DrawElement::from_dict(hidden).draw);

  // A map that is not an object is refused with ValueError, and so is a data member that is not an
  // object.
  EXPECT_THROW(DrawElement::from_dict(Json::array()), ValueError);
  Json bad = Json::object();
  bad["data"] = Json::array({1});
  EXPECT_THROW(DrawElement::from_dict(bad), ValueError);
}

namespace {
class UnnamedProbe : public Command {};
}  // namespace

TEST(CommandRecord, NameFallsBackToTheClassName) {
  // Without a description, the name is the bare class name.
  EXPECT_EQ(UnnamedProbe().name(), QStringLiteral("UnnamedProbe"));
  UnnamedProbe named;
  named.description = QStringLiteral("Создать точку");
  EXPECT_EQ(named.name(), QStringLiteral("Создать точку"));
}

TEST(PlanModelParameters, BadParameterTextFallsBackToTheDefault) {
  PlanModel m;
  const struct {
    const char* text;
    double expected;
  } cases[] = {{"0.25", 0.25}, {"0", 0.5}, {"-1", 0.5}, {"nan", 0.5}, {"inf", 0.5}, {"abc", 0.5}, {" 2 ", 2.0}};
  for (const auto& c : cases) {
    m.contour_height = QString::fromUtf8(c.text);
    EXPECT_EQ(m.contour_height_value(), c.expected) << c.text;
  }
  m.survey_scale = QStringLiteral("500");
  EXPECT_EQ(m.scale_factor(), 0.5);
  m.survey_scale = QStringLiteral("0.5");
  // 500 gives 0.5, but 0.5 gives 0.001 rather than 0.0005, so a scale below one is not used as
  // written.
  EXPECT_EQ(m.scale_factor(), 0.001);
}

TEST(PlanModelParameters, ProjectIsOpenOnlyWithNameAndFolder) {
  PlanModel m;
  EXPECT_FALSE(m.project_is_open());
  m.project_folder = QStringLiteral("/tmp/x");
  // The default name counts as no name, so a folder alone does not open a project, and clearing
  // the folder closes it again.
  EXPECT_FALSE(m.project_is_open());  // still "Новый проект"
  m.project_name = QStringLiteral("Site");
  EXPECT_TRUE(m.project_is_open());
  m.project_folder.clear();
  EXPECT_FALSE(m.project_is_open());
}
