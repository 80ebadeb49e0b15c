// Adding and deleting area symbols through the history: which record goes
// and comes back, and what a deletion at a bad index leaves.
#include "symbols/area_commands.h"

#include <gtest/gtest.h>

#include "core/command_history.h"
#include "core/plan_model.h"
#include "surface/surface_fixtures.h"

using namespace karvel;
using karvel::testing::add_point;

namespace {

class AreaCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 6; ++i) pts.push_back(add_point(model, QString::number(i), i * 10.0, (i % 2) * 10.0));
    // A second point at the place of pts[0]: the same coordinates, another point.
    twin = add_point(model, QStringLiteral("twin"), 0.0, 0.0);
  }

  std::vector<AreaSymbol>& talus() { return model.areas(AreaKind::talus); }
  std::unique_ptr<AddAreaCommand> add(std::vector<Point*> outline, double circle_x) {
    return std::make_unique<AddAreaCommand>(model, AreaKind::talus, RowName{"symbols.talus"}, std::move(outline),
                                            std::vector<TalusCircle>{{circle_x, 0.0, 0.1}});
  }
  // Marks what each step must do: a new revision and a dirty project.
  void expect_changed(const char* step) {
    EXPECT_GT(model.revision(ModelList::area_symbols), revision) << step;
    EXPECT_TRUE(model.project_dirty) << step;
    revision = model.revision(ModelList::area_symbols);
    model.project_dirty = false;
  }
  std::vector<double> circle_xs() {
    std::vector<double> xs;
    for (const AreaSymbol& a : talus()) xs.push_back(a.circles.at(0).x);
    return xs;
  }

  PlanModel model;
  CommandHistory history;
  std::vector<Point*> pts;
  Point* twin = nullptr;
  std::uint64_t revision = 0;
};

}  // namespace

TEST_F(AreaCommandsTest, UndoRemovesTheLastRecordWithTheSameOutlineObjects) {
  const std::vector<Point*> abc{pts[0], pts[1], pts[2]};
  const std::vector<Point*> same_place{twin, pts[1], pts[2]};  // equal coordinates, other point
  ASSERT_TRUE(history.execute_command(add(abc, 1.0)));
  expect_changed("add 1");
  ASSERT_TRUE(history.execute_command(add(same_place, 2.0)));
  ASSERT_TRUE(history.execute_command(add(abc, 3.0)));
  ASSERT_TRUE(history.execute_command(add({pts[3], pts[4], pts[5]}, 4.0)));
  EXPECT_EQ(history.top_undo()->name(), QStringLiteral("Осыпь"));
  EXPECT_EQ(talus().back().contour, (std::vector<Point*>{pts[3], pts[4], pts[5]}));

  struct Step {
    bool undo;
    std::vector<double> left;
  };
  const Step steps[] = {
      {true, {1, 2, 3}},  // the last area goes
      {true, {1, 2}},     // of the two over abc, the later
      {true, {1}},        // the twin's outline is another outline
      {false, {1, 2}},    // redo appends at the end again
      {false, {1, 2, 3}}, {true, {1, 2}},
  };
  revision = model.revision(ModelList::area_symbols);
  model.project_dirty = false;
  for (const Step& s : steps) {
    ASSERT_TRUE(s.undo ? history.undo_last_action() : history.redo_last_action());
    EXPECT_EQ(circle_xs(), s.left);
    expect_changed(s.undo ? "undo" : "redo");
  }
  EXPECT_EQ(talus()[1].contour, same_place);
}

TEST_F(AreaCommandsTest, DeleteUndoRedoAtOneIndexKeepsTheOrderAndTheRecord) {
  for (int i = 0; i < 4; ++i) talus().push_back(AreaSymbol{{pts[0], pts[1], pts[2]}, {{double(i), 0.0, 0.1}}});
  revision = model.revision(ModelList::area_symbols);
  ASSERT_TRUE(history.execute_command(std::make_unique<DeleteAreaCommand>(model, AreaKind::talus, 1)));
  EXPECT_EQ(history.top_undo()->name(), QStringLiteral("Удалить условный знак"));
  EXPECT_EQ(circle_xs(), (std::vector<double>{0, 2, 3}));
  expect_changed("delete");
  ASSERT_TRUE(history.undo_last_action());
  EXPECT_EQ(circle_xs(), (std::vector<double>{0, 1, 2, 3}));  // the same circles, not a new placement
  expect_changed("undo");
  ASSERT_TRUE(history.redo_last_action());
  EXPECT_EQ(circle_xs(), (std::vector<double>{0, 2, 3}));
  expect_changed("redo");
  // Other kinds' lists are not touched.
  EXPECT_TRUE(model.areas(AreaKind::forest).empty());
}

TEST_F(AreaCommandsTest, ADeletionOutsideTheListFailsAndRecordsNothing) {
  model.areas(AreaKind::lawn).push_back(AreaSymbol{{pts[0], pts[1], pts[2]}, {}});
  revision = model.revision(ModelList::area_symbols);
  for (const std::size_t index : {std::size_t{1}, std::size_t{7}, std::numeric_limits<std::size_t>::max()}) {
    EXPECT_FALSE(history.execute_command(std::make_unique<DeleteAreaCommand>(model, AreaKind::lawn, index))) << index;
    EXPECT_EQ(model.areas(AreaKind::lawn).size(), 1u);
    EXPECT_FALSE(history.can_undo());
    EXPECT_FALSE(model.project_dirty);
    EXPECT_EQ(model.revision(ModelList::area_symbols), revision);
  }
  // An empty list has no index at all.
  EXPECT_FALSE(history.execute_command(std::make_unique<DeleteAreaCommand>(model, AreaKind::bog, 0)));
}
