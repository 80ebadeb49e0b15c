#include "cad_tools/ui/element_delete_tool.h"

#include <gtest/gtest.h>

#include <QImage>

#include "cad_tools/draw_elements.h"
#include "canvas/drawing_widget.h"
#include "recording_painter.h"
#include "surface/surface_fixtures.h"
#include "tool_fixture.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

class ElementDeleteToolTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    add_point(model(), "a", 0, 0);
    add_point(model(), "b", 100, 100);
    model().touch(ModelList::points);
    // A line, a coordinate cross (north text, east text) at (50, 50) and a circle.
    model().draw_elements.push_back(make_line_element({10, 10}, {40, 10}));
    model().draw_elements.push_back(make_text_element({51, 51}, QStringLiteral("50.00"), 0.0));
    model().draw_elements.push_back(make_text_element({51, 49}, QStringLiteral("50.00"), 90.0));
    model().draw_elements.push_back(make_circle_element({80, 80}, 5));
    model().touch(ModelList::draw_elements);
  }

  ElementDeleteTool& tool() { return *canvas().tool_as<ElementDeleteTool>(ToolMode::delete_draw_element_mode); }
  // Elements of the selection as list indices (-1 for one no longer listed).
  std::vector<int> selected() {
    std::vector<int> out;
    for (const DrawElementPtr& e : tool().selection()) {
      int at = -1;
      for (std::size_t i = 0; i < model().draw_elements.size(); ++i)
        if (model().draw_elements.shared(i) == e) at = static_cast<int>(i);
      out.push_back(at);
    }
    return out;
  }
  void paint() {
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    canvas().render(&image);
  }
};

}  // namespace

TEST_F(ElementDeleteToolTest, StartNeedsElements) {
  model().draw_elements.clear();
  start_delete_element(window->context());
  EXPECT_FALSE(canvas().is_active(ToolMode::delete_draw_element_mode));
  ASSERT_FALSE(prompts.log.empty());
  EXPECT_EQ(prompts.log.back().text, QStringLiteral("Нет элементов для удаления."));
}

TEST_F(ElementDeleteToolTest, CrossIsSelectedAndDeselectedAsAPair) {
  start_delete_element(window->context());
  ASSERT_TRUE(canvas().is_active(ToolMode::delete_draw_element_mode));
  EXPECT_EQ(window->last_command_id, QStringLiteral("draw.delete_element"));

  press(screen_of(25, 10));  // the line
  press(screen_of(51, 49));  // the east text: its north partner comes with it
  EXPECT_EQ(selected(), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(status(), QStringLiteral("Выбрано элементов: 3. ЛКМ - выбрать/снять, ПКМ - меню."));
  press(screen_of(51, 51));  // the north text: both leave
  EXPECT_EQ(selected(), (std::vector<int>{0}));
  press(screen_of(51, 51));
  EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2}));

  // Undo last selection drops one text of the pair.
  prompts.menu_choices.push_back(0);
  press(screen_of(10, 90), Qt::RightButton);
  EXPECT_EQ(selected(), (std::vector<int>{0, 1}));
  EXPECT_EQ(status(), QStringLiteral("Выбрано элементов: 2"));

  press(screen_of(10, 90));  // nothing there: nothing changes
  EXPECT_EQ(selected(), (std::vector<int>{0, 1}));
}

TEST_F(ElementDeleteToolTest, DeleteAndUndoAppendAtTheEnd) {
  const DrawElement* circle = &model().draw_elements[3];
  start_delete_element(window->context());
  press(screen_of(25, 10));
  press(screen_of(51, 51));
  prompts.menu_choices.push_back(3);  // Delete selected elements
  press(screen_of(10, 90), Qt::RightButton);
  EXPECT_FALSE(canvas().is_active(ToolMode::delete_draw_element_mode));
  ASSERT_EQ(model().draw_elements.size(), 1u);
  EXPECT_EQ(&model().draw_elements[0], circle);
  EXPECT_EQ(status(), QStringLiteral("Удалено элементов: 3"));
  EXPECT_TRUE(model().project_dirty);

  window->undo_last_action();
  ASSERT_EQ(model().draw_elements.size(), 4u);
  EXPECT_EQ(&model().draw_elements[0], circle);  // the deleted ones come back after it
  EXPECT_EQ(model().draw_elements[1].element_type, QStringLiteral("line"));
}

// An undo from the keyboard while the tool holds a selection: the undone
// element leaves the list and the selection, and what the selection held
// is never freed under the highlight or the deletion.
TEST_F(ElementDeleteToolTest, UndoWhileSelected) {
  window->execute_command(
      std::make_unique<CreateDrawElementCommand>(model(), make_line_element({10, 60}, {40, 60}), RowName{"draw.line"}));
  start_delete_element(window->context());
  press(screen_of(25, 60));
  press(screen_of(80, 85));
  ASSERT_EQ(selected(), (std::vector<int>{4, 3}));
  window->undo_last_action();
  window->history.clear();  // the command that held the element is gone too
  EXPECT_EQ(selected(), (std::vector<int>{3}));
  paint();
  // The highlight draws the circle alone, in red.
  RecordingDevice device;
  {
    QPainter painter(&device);
    const SceneState state = canvas()._build_scene_state();
    tool().overlay(PaintContext{painter, state, false, false, 1000.0, std::nullopt});
  }
  ASSERT_EQ(device.engine.log.size(), 1u);
  EXPECT_EQ(device.engine.log[0].kind, Drawn::ellipse);
  EXPECT_EQ(device.engine.log[0].pen, QColor(255, 0, 0));
  ASSERT_TRUE(tool().delete_selected());
  ASSERT_EQ(model().draw_elements.size(), 3u);
  EXPECT_EQ(model().draw_elements[2].element_type, QStringLiteral("text"));
}

TEST_F(ElementDeleteToolTest, ExitDropsTheSelection) {
  start_delete_element(window->context());
  press(screen_of(25, 10));
  prompts.menu_choices.push_back(5);
  press(screen_of(10, 90), Qt::RightButton);
  EXPECT_FALSE(canvas().is_active(ToolMode::delete_draw_element_mode));
  EXPECT_TRUE(tool().selection().empty());
  EXPECT_EQ(model().draw_elements.size(), 4u);
  ASSERT_FALSE(prompts.menus_shown.empty());
  const std::vector<MenuEntry>& menu = prompts.menus_shown.back();
  ASSERT_EQ(menu.size(), 6u);
  EXPECT_TRUE(menu[2].separator);
  EXPECT_EQ(prompts.menu_styles.back(), MenuStyle::light_tool);
  EXPECT_TRUE(menu[3].enabled);
}

// An element taken out by an undo while it was selected comes back
// unselected by the redo of its creation, and a deletion of the selection
// does not bring it back when the deletion is undone.
TEST_F(ElementDeleteToolTest, AnElementUndoneWhileSelectedDoesNotReturnSelected) {
  enum class Then { redo, delete_and_undo };
  for (Then then : {Then::redo, Then::delete_and_undo}) {
    SCOPED_TRACE(static_cast<int>(then));
    window->execute_command(std::make_unique<CreateDrawElementCommand>(
        model(), make_polyline_element({{10, 60}, {40, 60}, {40, 70}}), RowName{"draw.polyline"}));
    const DrawElementPtr polyline = model().draw_elements.shared(4);
    start_delete_element(window->context());
    press(screen_of(25, 60));
    press(screen_of(80, 85));
    ASSERT_EQ(selected(), (std::vector<int>{4, 3}));
    window->undo_last_action();
    EXPECT_EQ(selected(), (std::vector<int>{3}));
    EXPECT_EQ(status(), QStringLiteral("Выбрано элементов: 1. ЛКМ - выбрать/снять, ПКМ - меню."));
    if (then == Then::redo) {
      window->redo_last_action();
      ASSERT_EQ(model().draw_elements.size(), 5u);
      EXPECT_EQ(model().draw_elements.shared(4), polyline);
      EXPECT_EQ(selected(), (std::vector<int>{3}));
      tool().stop();
      window->undo_last_action();
    } else {
      ASSERT_TRUE(tool().delete_selected());
      EXPECT_EQ(status(), QStringLiteral("Удалено элементов: 1"));
      window->undo_last_action();
      ASSERT_EQ(model().draw_elements.size(), 4u);  // the circle back, the undone polyline not
      for (const DrawElement& e : model().draw_elements) EXPECT_NE(&e, polyline.get());
    }
    window->history.clear();
  }
}
