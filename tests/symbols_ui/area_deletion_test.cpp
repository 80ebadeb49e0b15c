// Picking areas on the canvas and deleting them through the history, and the
// delete-symbol tool's mode.
#include "core/command_history.h"
#include "symbols/ui/symbols_canvas.h"
#include "symbols/ui/symbols_module.h"
#include "symbols_fixture.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

class AreaDeletionTest : public SymbolsTest {
 protected:
  void SetUp() override {
    SymbolsTest::SetUp();
    // Two boulder areas: the whole square and the triangle A-F-E inside it.
    model().areas(AreaKind::boulder) = {AreaSymbol{{pts["A"], pts["B"], pts["C"], pts["D"]}, {}},
                                        AreaSymbol{{pts["A"], pts["F"], pts["E"]}, {}}};
    model().areas(AreaKind::landslide) = {AreaSymbol{{pts["A"], pts["B"], pts["C"], pts["D"]}, {}}};
    model().touch(ModelList::area_symbols);
  }
  std::optional<std::size_t> pick(AreaKind kind, QPointF at) { return pick_area_at(canvas(), kind, at.toPoint()); }
};

}  // namespace

TEST_F(AreaDeletionTest, PickersMeasureOnTheScreenOfTheSurveyPoints) {
  // 5 px per metre: 1.5 m off the square's east side is 7.5 px.
  EXPECT_EQ(pick(AreaKind::boulder, screen_of(101.5, 70)), std::optional<std::size_t>(0));
  EXPECT_EQ(pick(AreaKind::boulder, screen_of(102, 70)), std::nullopt);
  // Inside the triangle and near its edge A-E: the triangle, though the square holds it too.
  EXPECT_EQ(pick(AreaKind::boulder, screen_of(30, 28.5)), std::optional<std::size_t>(1));
  // Inside both, far from every edge: the first in the list.
  EXPECT_EQ(pick(AreaKind::boulder, screen_of(40, 15)), std::optional<std::size_t>(0));
  // The landslide has no edge tolerance.
  EXPECT_EQ(pick(AreaKind::landslide, screen_of(100.4, 50)), std::nullopt);
  EXPECT_EQ(pick(AreaKind::landslide, screen_of(99, 50)), std::optional<std::size_t>(0));
  EXPECT_EQ(pick(AreaKind::forest, screen_of(50, 50)), std::nullopt);
  // No survey points: nothing is picked.
  model().points.clear();
  model().touch(ModelList::points);
  EXPECT_EQ(pick(AreaKind::landslide, QPointF(400, 300)), std::nullopt);
  EXPECT_EQ(pick(AreaKind::boulder, QPointF(400, 300)), std::nullopt);
}

TEST_F(AreaDeletionTest, DeletionsGoThroughTheHistoryAndLandslidesRecordTheDeleteTool) {
  window->set_last_command(QStringLiteral("symbols.forest"), nullptr);
  delete_area_at_index(canvas(), AreaKind::boulder, 0);
  ASSERT_EQ(model().areas(AreaKind::boulder).size(), 1u);
  EXPECT_EQ(model().areas(AreaKind::boulder)[0].contour.size(), 3u);
  EXPECT_EQ(window->history.top_undo()->row_id, QStringLiteral("symbols.delete"));
  EXPECT_EQ(window->last_command_id, QStringLiteral("symbols.forest"));  // only a landslide records Repeat
  window->undo_last_action();
  ASSERT_EQ(model().areas(AreaKind::boulder).size(), 2u);
  EXPECT_EQ(model().areas(AreaKind::boulder)[0].contour.size(), 4u);

  // An index outside the list: no command, no undo step.
  const std::size_t steps = window->history.undo_stack.size();
  delete_area_at_index(canvas(), AreaKind::boulder, 2);
  delete_area_at_index(canvas(), AreaKind::garden, 0);
  EXPECT_EQ(window->history.undo_stack.size(), steps);
  EXPECT_EQ(model().areas(AreaKind::boulder).size(), 2u);

  delete_area_at_index(canvas(), AreaKind::landslide, 0);
  EXPECT_TRUE(model().areas(AreaKind::landslide).empty());
  EXPECT_EQ(window->last_command_id, QStringLiteral("symbols.delete"));
}

TEST_F(AreaDeletionTest, TheLawnDeleteModeStopsOtherToolsAndEndsAlone) {
  start_area_symbol(window->context(), AreaKind::forest);
  click("A");
  start_delete_lawn_mode(canvas());
  EXPECT_TRUE(canvas().is_active(ToolMode::lawn_delete_mode));
  EXPECT_FALSE(canvas().is_active(ToolMode::forest_contour_mode));
  EXPECT_EQ(canvas().cursor().shape(), Qt::BlankCursor);
  stop_delete_lawn_mode(canvas());
  EXPECT_FALSE(canvas().any_mode_active());
  EXPECT_EQ(canvas().cursor().shape(), Qt::BlankCursor);
}
