#include "cad_tools/point_names.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "cad_tools/point_commands.h"

using namespace karvel;

namespace {

void add_points(PlanModel& m, const QStringList& names) {
  for (const QString& n : names) m.points.push_back(m.new_point(n, 0.0, 0.0, 0.0));
  m.touch(ModelList::points);
}

QString next_name(const QStringList& names) {
  PlanModel m;
  add_points(m, names);
  return PointNamer(m).generate_unique_point_name();
}

}  // namespace

TEST(PointNames, NextNameTable) {
  struct Case {
    QStringList names;
    QString next;
  };
  const Case cases[] = {
      {{}, "1"},
      {{"5", "12", "A7", "-3"}, "13"},
      {{"A", "B"}, "1"},
      {{"007"}, "8"},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "A"}, "10"},
      {{"7", "12", "A3", "12.5"}, "13"},
      {{"007", "-4"}, "8"},
      {{" 12 ", "3"}, "13"},
      {{"\t+41\n"}, "42"},
      {{"0", "-0", "-99"}, "1"},
      {{"99", "098"}, "100"},
      {{"1 2", "1e3", "+", "-", "", "0x10", "٣", "１２", "12a"}, "1"},
      {{"1234567890123456789012345", "9"}, "1234567890123456789012346"},
      {{"9999999999999999999999999"}, "10000000000000000000000000"},
      {{"00000000000000000000000000018446744073709551616"}, "18446744073709551617"},
  };
  for (const Case& c : cases) EXPECT_EQ(next_name(c.names), c.next) << c.names.join(QLatin1Char('|')).toStdString();
}

TEST(PointNames, DigitHelpers) {
  EXPECT_EQ(positive_name_digits(QStringLiteral(" 0042 ")), "42");
  EXPECT_EQ(positive_name_digits(QStringLiteral("-42")), "");
  EXPECT_EQ(positive_name_digits(QStringLiteral("42 ft")), "");
  EXPECT_EQ(next_digits(""), "1");
  EXPECT_EQ(next_digits("199"), "200");
  EXPECT_EQ(next_digits("999"), "1000");
}

// The namer reads only appended points, and everything again after a
// removal or a replaced list.
TEST(PointNames, NamerFollowsAppendsRemovalsAndReplacedLists) {
  PlanModel m;
  CommandHistory h;
  PointNamer names(m);
  EXPECT_EQ(names.generate_unique_point_name(), "1");
  add_points(m, {"3", "A", "12"});
  EXPECT_EQ(names.generate_unique_point_name(), "13");

  Point* p13 = m.new_point(names.generate_unique_point_name(), 1.0, 1.0, 0.0);
  ASSERT_TRUE(h.execute_command(std::make_unique<CreatePointCommand>(m, p13)));
  EXPECT_EQ(names.generate_unique_point_name(), "14");

  // The largest name leaves by a deletion in the middle of later appends.
  add_points(m, {"5"});
  EXPECT_EQ(names.generate_unique_point_name(), "14");
  ASSERT_TRUE(h.execute_command(std::make_unique<DeleteSelectedPointsCommand>(m, std::vector<Point*>{p13})));
  add_points(m, {"6"});
  EXPECT_EQ(names.generate_unique_point_name(), "13");
  ASSERT_TRUE(h.undo_last_action());  // the deletion: 13 is back in the middle
  EXPECT_EQ(names.generate_unique_point_name(), "14");

  // Two deletions of the same size from one list: the second brings back
  // the point the first took, which holds the largest name.
  PlanModel k;
  PointNamer branch(k);
  add_points(k, {"1", "1000", "999", "2"});
  const std::vector<Point*> all = k.points;
  ASSERT_TRUE(h.execute_command(std::make_unique<DeleteSelectedPointsCommand>(k, std::vector<Point*>{all[1]})));
  EXPECT_EQ(branch.generate_unique_point_name(), "1000");
  ASSERT_TRUE(h.undo_last_action());
  ASSERT_TRUE(h.execute_command(std::make_unique<DeleteSelectedPointsCommand>(k, std::vector<Point*>{all[2]})));
  EXPECT_EQ(branch.generate_unique_point_name(), "1001");

  // Undoing a creation takes the last point away.
  PlanModel n;
  PointNamer fresh(n);
  add_points(n, {"1"});
  Point* two = n.new_point(QStringLiteral("2"), 0.0, 0.0, 0.0);
  CreatePointCommand create(n, two);
  create.execute();
  EXPECT_EQ(fresh.generate_unique_point_name(), "3");
  create.undo();
  EXPECT_EQ(fresh.generate_unique_point_name(), "2");

  // A closed and refilled project may reuse the addresses of the old points.
  const std::size_t count = m.points.size();
  m.clear_all();
  for (std::size_t i = 0; i < count; ++i) m.points.push_back(m.new_point(QStringLiteral("B"), 0.0, 0.0, 0.0));
  m.touch(ModelList::points);
  EXPECT_EQ(names.generate_unique_point_name(), "1");
}
