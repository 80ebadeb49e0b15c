/*
 * Runs a surface boundary command through the command history and checks what it leaves: the ring
 * appended to the completed contours, a mirror entry holding the point names and a creation time,
 * a dirty project, a higher revision and exactly one refresh. Undo takes back only its own ring
 * and its mirror entry, and redo puts both back. Undo throws and changes nothing when other
 * boundaries remain but none is this ring; with no boundary left at all it goes through.
 */
#include "surface/create_contour_command.h"

#include <gtest/gtest.h>

#include "core/command_history.h"
#include "surface_fixtures.h"

using namespace karvel;
using namespace karvel::testing;

TEST(CreateContourCommand, AddsRingAndMirrorAndUndoRedoFollow) {
  PlanModel m;
  Point* a = add_point(m, "1", 0, 0);
  Point* b = add_point(m, "2", 10, 0);
  Point* c = add_point(m, "3", 10, 10);
  int refreshes = 0;
  m.on_refresh_requested = [&] { ++refreshes; };
  const auto rev = m.revision(ModelList::completed_contours);
  CommandHistory history;
  auto cmd = std::make_unique<CreateContourCommand>(m, SurfaceBoundary{a, b, c});
  CreateContourCommand* raw = cmd.get();
  ASSERT_TRUE(history.execute_command(std::move(cmd)));
  EXPECT_EQ(raw->name(), QStringLiteral("Создать контур поверхности"));
  ASSERT_EQ(m.completed_contours.size(), 1u);
  EXPECT_EQ(m.completed_contours[0], (SurfaceBoundary{a, b, c}));
  ASSERT_TRUE(m.surface_contours.has_value());
  ASSERT_EQ(m.surface_contours->size(), 1u);
  EXPECT_EQ((*m.surface_contours)[0].point_names, (std::vector<QString>{"1", "2", "3"}));
  const QString first_time = (*m.surface_contours)[0].created;
  EXPECT_TRUE(m.project_dirty);
  EXPECT_GT(m.revision(ModelList::completed_contours), rev);
  EXPECT_EQ(refreshes, 1);

  // An equal ring made earlier stays when this one is undone.
  m.completed_contours.insert(m.completed_contours.begin(), SurfaceBoundary{c, b, a});
  // Undo removes {a, b, c} but keeps {c, b, a}, which was inserted at the front and holds the same
  // three points in another order.
  history.undo_last_action();
  EXPECT_EQ(m.completed_contours, (std::vector<SurfaceBoundary>{{c, b, a}}));
  EXPECT_TRUE(m.surface_contours->empty());

  history.redo_last_action();
  ASSERT_EQ(m.completed_contours.size(), 2u);
  EXPECT_EQ(m.completed_contours.back(), (SurfaceBoundary{a, b, c}));
  ASSERT_EQ(m.surface_contours->size(), 1u);
  // Redo writes a new time string, which compares no lower than the first run's.
  EXPECT_GE((*m.surface_contours)[0].created, first_time);
}

TEST(CreateContourCommand, UndoFailsOnlyWhenOtherBoundariesRemainWithoutItsRing) {
  PlanModel m;
  Point* a = add_point(m, "1", 0, 0);
  Point* b = add_point(m, "2", 10, 0);
  Point* c = add_point(m, "3", 10, 10);
  CreateContourCommand cmd(m, {a, b, c});
  cmd.execute();
  // Only the reversed ring is left, so the command's own ring is gone while another boundary
  // remains.
  m.completed_contours = {{c, b, a}};
  EXPECT_ANY_THROW(cmd.undo());
  EXPECT_EQ(m.surface_contours->size(), 1u);  // nothing else changed
  EXPECT_EQ(m.completed_contours.size(), 1u);

  // No boundary left at all: nothing to take back, and the undo goes through.
  m.completed_contours.clear();
  EXPECT_NO_THROW(cmd.undo());
  EXPECT_TRUE(m.surface_contours->empty());
}
