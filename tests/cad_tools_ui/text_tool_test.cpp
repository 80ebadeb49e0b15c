// The text tool through the canvas: a free insertion point, the text
// dialog, turning with the cursor, the three ways to confirm, and what the
// tool shows meanwhile.
#include "cad_tools/ui/text_tool.h"

#include <QPainter>

#include "cad_tools/draw_elements.h"
#include "cad_tools_fixture.h"
#include "canvas/canvas_hooks.h"
#include "core/command_history.h"
#include "core/errors.h"
#include "recording_painter.h"

using namespace karvel;
using karvel::testing::CadToolsTest;
using karvel::testing::Drawn;
using karvel::testing::RecordingDevice;

namespace {

class TextToolTest : public CadToolsTest {
 protected:
  TextTool& text() { return tool<TextTool>(ToolMode::drawing_text_mode); }
  // The plan position (east, north) under a screen position.
  Vec2 world(const QPoint& at) {
    const NorthEast w = *canvas().screen_to_world_coordinates(QPointF(at));
    return {w.east, w.north};
  }
  // Starts the tool and places a text at `at` with the dialog's answer.
  void place(const QPoint& at, std::optional<QString> typed) {
    start_drawing_text(ctx());
    prompts.texts.push_back(std::move(typed));
    press(at);
  }
  Json last_data() { return model().draw_elements[model().draw_elements.size() - 1].data; }
};

}  // namespace

TEST_F(TextToolTest, StartsFromItsEntryAndRecordsItselfForRepeat) {
  start_drawing_text(ctx());
  EXPECT_TRUE(canvas().is_active(ToolMode::drawing_text_mode));
  EXPECT_EQ(status(), QStringLiteral("Режим рисования: выберите точку вставки текста (произвольная точка на экране). "
                                     "ПКМ - меню."));
  EXPECT_EQ(window->last_command_id, QStringLiteral("draw.text"));
  // The menu's Text entry reaches the same handler.
  text().stop();
  window->action(QStringLiteral("draw.text"))->trigger();
  EXPECT_TRUE(canvas().is_active(ToolMode::drawing_text_mode));
}

TEST_F(TextToolTest, StartNeedsPoints) {
  model().points.clear();
  model().touch(ModelList::points);
  start_drawing_text(ctx());
  EXPECT_FALSE(canvas().is_active(ToolMode::drawing_text_mode));
  ASSERT_FALSE(prompts.log.empty());
  EXPECT_EQ(prompts.log.back().text, QStringLiteral("Сначала загрузите точки."));
}

// The insertion point is where the press was, 5 px beside a survey point
// included (the point tools would snap to it); the text is kept as typed.
TEST_F(TextToolTest, PlacesTheTextWherePressedAndKeepsItAsTyped) {
  const QPoint at = screen_of("3") + QPoint(5, 0);
  place(at, QStringLiteral("  Дом 7  "));
  ASSERT_EQ(prompts.log.size(), 1u);
  EXPECT_EQ(prompts.log[0].kind, QStringLiteral("get_text"));
  EXPECT_EQ(prompts.log[0].title, QStringLiteral("Ввод текста"));
  EXPECT_EQ(prompts.log[0].text, QStringLiteral("Введите текст:"));
  ASSERT_TRUE(text().holds_text());
  EXPECT_EQ(*text().content(), QStringLiteral("  Дом 7  "));
  const Vec2 want = world(at);
  EXPECT_DOUBLE_EQ(text().position()->x, want.x);
  EXPECT_DOUBLE_EQ(text().position()->y, want.y);
  EXPECT_GT(std::abs(want.x - pts["3"]->east), 0.2);  // not the survey point's position
  EXPECT_EQ(status(), QStringLiteral("Переместите курсор для выбора угла поворота. ЛКМ/ПКМ/Enter - подтвердить."));
}

// Cancel and an empty text drop the insertion point; the tool waits for a new one.
TEST_F(TextToolTest, CancelOrEmptyTextWaitsForANewInsertionPoint) {
  for (const std::optional<QString>& typed : {std::optional<QString>(), std::optional<QString>(QString())}) {
    SCOPED_TRACE(typed ? "empty" : "cancel");
    place(screen_of(5, 5), typed);
    EXPECT_TRUE(canvas().is_active(ToolMode::drawing_text_mode));
    EXPECT_FALSE(text().position());
    EXPECT_FALSE(text().content());
    EXPECT_EQ(status(), QStringLiteral("Выберите точку вставки текста."));
    // Buttons and Enter confirm nothing now; the next press asks again.
    key(Qt::Key_Return);
    EXPECT_TRUE(model().draw_elements.empty());
    prompts.texts.push_back(QStringLiteral("x"));
    press(screen_of(6, 6));
    EXPECT_TRUE(text().holds_text());
    text().stop();
  }
}

// The turn is the screen angle from the insertion point to the cursor,
// clockwise positive; the last one before the confirmation is stored.
TEST_F(TextToolTest, TheCursorTurnsTheText) {
  const QPoint anchor = screen_of(5, 5);
  place(anchor, QStringLiteral("t"));
  const struct {
    QPoint offset;
    double angle;
  } cases[] = {{QPoint(40, 0), 0.0},    {QPoint(0, 40), 90.0},  {QPoint(0, -40), -90.0},
               {QPoint(-40, 0), 180.0}, {QPoint(30, 30), 45.0}, {QPoint(0, 0), 0.0}};
  for (const auto& c : cases) {
    move(anchor + c.offset);
    EXPECT_DOUBLE_EQ(text().rotation(), c.angle) << c.offset.x() << "," << c.offset.y();
  }
  move(anchor + QPoint(0, 40));
  key(Qt::Key_Return);
  ASSERT_EQ(model().draw_elements.size(), 1u);
  EXPECT_DOUBLE_EQ(last_data()["rotation"].get<double>(), 90.0);
}

// Left, right and Enter each create the element and end the tool; without a
// move after the dialog the turn is 0.
TEST_F(TextToolTest, EachConfirmationCreatesOneTextAndEndsTheTool) {
  enum class How { left, right, enter };
  for (How how : {How::left, How::right, How::enter}) {
    SCOPED_TRACE(static_cast<int>(how));
    const QPoint at = screen_of(2, 8);
    place(at, QStringLiteral("Склад"));
    if (how == How::left) press(screen_of(20, 8));
    if (how == How::right) press(screen_of(20, 8), Qt::RightButton);
    if (how == How::enter) key(Qt::Key_Return);
    ASSERT_EQ(model().draw_elements.size(), 1u);
    const DrawElement& e = model().draw_elements[0];
    EXPECT_EQ(e.element_type, QStringLiteral("text"));
    const Vec2 want = world(at);
    EXPECT_EQ(e.data, make_text_element(want, QStringLiteral("Склад"), 0.0).data);
    EXPECT_FALSE(canvas().is_active(ToolMode::drawing_text_mode));
    EXPECT_FALSE(text().position());
    EXPECT_DOUBLE_EQ(text().rotation(), 0.0);
    EXPECT_EQ(status(), QStringLiteral("Текст создан"));
    ASSERT_EQ(window->history.undo_stack.size(), 1u);
    EXPECT_EQ(window->history.undo_stack[0]->description, QStringLiteral("Создать текст"));
    EXPECT_TRUE(prompts.menus_shown.empty());  // the right button confirmed, no menu
    window->undo_last_action();
    EXPECT_TRUE(model().draw_elements.empty());
  }
}

// Before a text is held the right button opens the one-entry menu.
TEST_F(TextToolTest, TheMenuHoldsOnlyExit) {
  start_drawing_text(ctx());
  for (std::optional<int> choice : {std::optional<int>(), std::optional<int>(0)}) {
    prompts.menu_choices.push_back(choice);
    press(screen_of(5, 5), Qt::RightButton);
    ASSERT_FALSE(prompts.menus_shown.empty());
    ASSERT_EQ(prompts.menus_shown.back().size(), 1u);
    EXPECT_EQ(prompts.menus_shown.back()[0].text, QStringLiteral("Выйти"));
    EXPECT_EQ(prompts.menu_styles.back(), MenuStyle::light_tool);
    EXPECT_EQ(canvas().is_active(ToolMode::drawing_text_mode), !choice);
  }
  EXPECT_TRUE(model().draw_elements.empty());
}

TEST_F(TextToolTest, AFailingCreationWarnsAndShowsNoCreationMessage) {
  place(screen_of(5, 5), QStringLiteral("t"));
  model().on_refresh_requested = [] { throw IoError(QStringLiteral("refresh failed")); };
  key(Qt::Key_Return);
  model().on_refresh_requested = nullptr;
  EXPECT_TRUE(model().draw_elements.empty());
  ASSERT_FALSE(prompts.log.empty());
  EXPECT_EQ(prompts.log.back().kind, QStringLiteral("warning"));
  EXPECT_EQ(prompts.log.back().text, QStringLiteral("refresh failed"));
  EXPECT_NE(status(), QStringLiteral("Текст создан"));
  EXPECT_FALSE(canvas().is_active(ToolMode::drawing_text_mode));
}

// Beneath the plan a green ring at the insertion point; above it the guide
// line and the turned text in the theme colour at the text size of 2.0·k m.
TEST_F(TextToolTest, PreviewShowsTheAnchorTheGuideAndTheTurnedText) {
  const QPoint anchor = screen_of(5, 5);
  place(anchor, QStringLiteral("Ab"));
  move(anchor + QPoint(0, 40));  // a quarter turn clockwise
  const SceneState state = canvas()._build_scene_state();
  const double k = canvas().survey_scale_number() / 1000.0;
  const int font_px = static_cast<int>(std::lround(std::clamp(2.0 * k * state.scale, 4.0, 64.0)));
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    RecordingDevice beneath;
    {
      QPainter painter(&beneath);
      canvas().hooks.layer(PaintStep::tool_previews)(
          PaintContext{painter, state, dark, false, canvas().survey_scale_number(), std::nullopt});
    }
    ASSERT_EQ(beneath.engine.log.size(), 1u);
    EXPECT_EQ(beneath.engine.log[0].kind, Drawn::ellipse);
    EXPECT_EQ(beneath.engine.log[0].pen, QColor(0, 255, 0));
    EXPECT_NEAR(beneath.engine.log[0].at.x(), anchor.x(), 1.0);
    EXPECT_NEAR(beneath.engine.log[0].at.y(), anchor.y(), 1.0);

    RecordingDevice above;
    {
      QPainter painter(&above);
      text().overlay(PaintContext{painter, state, dark, false, canvas().survey_scale_number(), std::nullopt});
    }
    const QColor theme = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    ASSERT_EQ(above.engine.log.size(), 2u);
    EXPECT_EQ(above.engine.log[0].kind, Drawn::line);
    EXPECT_EQ(above.engine.log[0].pen, theme);
    EXPECT_NEAR(above.engine.log[0].to.y(), anchor.y() + 40, 1.0);
    const Drawn& t = above.engine.log[1];
    EXPECT_EQ(t.kind, Drawn::text_item);
    EXPECT_EQ(t.text, QStringLiteral("Ab"));
    EXPECT_EQ(t.pen, theme);
    EXPECT_EQ(t.font_px, font_px);
    EXPECT_NEAR(t.turn, 90.0, 1e-9);
    EXPECT_NEAR(t.at.x(), anchor.x(), 1.0);
    EXPECT_NEAR(t.at.y(), anchor.y(), 1.0);
  }
  // Once stopped the tool shows nothing.
  text().stop();
  RecordingDevice after;
  {
    QPainter painter(&after);
    canvas().hooks.layer(PaintStep::tool_previews)(
        PaintContext{painter, state, false, false, canvas().survey_scale_number(), std::nullopt});
    text().overlay(PaintContext{painter, state, false, false, canvas().survey_scale_number(), std::nullopt});
  }
  EXPECT_TRUE(after.engine.log.empty());
}
