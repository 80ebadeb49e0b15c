// The point tools driven through the canvas and the Points menu handlers:
// creating by clicks (and its Undo under the TIN's follow-ups), the height
// dialog, deleting picked points and deleting in a rectangle.
#include <algorithm>
#include <stdexcept>

#include "cad_tools/point_commands.h"
#include "cad_tools_fixture.h"
#include "core/command_history.h"
#include "surface/triangle_index.h"
#include "test_support.h"

using namespace karvel;
using karvel::testing::CadToolsTest;
using karvel::testing::ProbeCommand;

namespace {

class PointToolsTest : public CadToolsTest {
 protected:
  CreatePointTool& creating() { return tool<CreatePointTool>(ToolMode::create_point_mode); }
  std::vector<Point*> points_except(std::initializer_list<const char*> gone) {
    std::vector<Point*> out;
    for (Point* p : model().points) {
      bool keep = true;
      for (const char* g : gone) keep &= p != pts[g];
      if (keep) out.push_back(p);
    }
    return out;
  }
};

TEST_F(PointToolsTest, MenuEntriesCheckTheProjectAndTheCogoOnesThePoints) {
  const struct {
    const char* id;
    ToolMode mode;
    bool needs_points;
    const char* repeat;
  } entries[] = {
      {"points.create", ToolMode::create_point_mode, false, "Создать новую точку"},
      {"points.delete", ToolMode::delete_point_mode, false, "Удалить точку"},
      {"points.edit_height", ToolMode::edit_height_mode, false, "Изменить высоту"},
      {"points.delete_in_contour", ToolMode::delete_rect_mode, false, "Удалить точки в контуре"},
      {"cogo.fourth_from_three", ToolMode::cogo_4th_mode, true, "Создать 4-ю по 3-м"},
      {"cogo.perpendicular", ToolMode::cogo_perpendicular_mode, true, "Создать перпендикуляр"},
      {"cogo.linear_intersection", ToolMode::cogo_linear_intersection_mode, true,
       "Создать по однократной линейной засечке"},
      {"cogo.polar", ToolMode::cogo_polar_mode, true, "Создать по углу и расстоянию (полярная)"},
      {"cogo.line", ToolMode::cogo_line_mode, true, "Создать по линии (створ)"},
      {"cogo.line_intersection", ToolMode::cogo_line_intersection_mode, true, "Создать на пересечении линий"},
  };
  const std::vector<Point*> survey = model().points;
  for (const auto& e : entries) {
    SCOPED_TRACE(e.id);
    // In a project without points the COGO entries warn and start nothing.
    model().points.clear();
    model().touch(ModelList::points);
    window->last_command_id.clear();
    const std::size_t before = warnings();
    window->commands().run(QString::fromUtf8(e.id));
    EXPECT_EQ(canvas().is_active(e.mode), !e.needs_points);
    EXPECT_EQ(warnings(), before + (e.needs_points ? 1 : 0));
    EXPECT_EQ(window->last_command_id.isEmpty(), e.needs_points);
    canvas().stop_every_mode();

    model().points = survey;
    model().touch(ModelList::points);
    window->commands().run(QString::fromUtf8(e.id));
    EXPECT_TRUE(canvas().is_active(e.mode));
    EXPECT_EQ(window->last_command_id, QString::fromUtf8(e.id));
    EXPECT_EQ(window->commands().canvas_name_of(window->last_command_id, Language::ru), QString::fromUtf8(e.repeat));
    canvas().stop_every_mode();
  }
  // The English Repeat name of the line entry says "bearing".
  while (ctx().language() != Language::en) window->cycle_language();
  cogo_line(ctx());
  EXPECT_EQ(window->commands().canvas_name_of(window->last_command_id, ctx().language()),
            QStringLiteral("Create by line (bearing)"));
  while (ctx().language() != Language::ru) window->cycle_language();  // the language is a saved setting
}

TEST_F(PointToolsTest, ClicksCreatePointsNamedOnAndHeightedOnTheTin) {
  model().tin_triangles.emplace_back(pts["1"], pts["2"], pts["3"]);  // heights 1, 3, 5
  model().touch(ModelList::tin_triangles);
  create_new_point(ctx());
  EXPECT_EQ(status(), QStringLiteral("Укажите место новой точки (ЛКМ)"));
  const struct {
    double east, north;
    bool on_tin;
  } clicks[] = {{8.0, 2.0, true}, {25.0, 8.0, false}};
  int name = 8;
  for (const auto& c : clicks) {
    const QPoint at = screen_of(c.east, c.north);
    const NorthEast world = *canvas().screen_to_world_coordinates(at);
    press(at);
    const Point* p = model().points.back();
    EXPECT_EQ(p->name, QString::number(name++));
    EXPECT_DOUBLE_EQ(p->north, world.north);
    EXPECT_DOUBLE_EQ(p->east, world.east);
    // The triangle's plane is 1 + 0.2 east + 0.4 north; outside it the height is 0.
    EXPECT_NEAR(p->height, c.on_tin ? 1.0 + 0.2 * p->east + 0.4 * p->north : 0.0, 1e-9);
    EXPECT_EQ(status(), QStringLiteral("Создана точка %1: N=%2, E=%3, H=%4")
                            .arg(p->name, QString::number(p->north, 'f', 3), QString::number(p->east, 'f', 3),
                                 QString::number(p->height, 'f', 3)));
  }
  EXPECT_TRUE(canvas().is_active(ToolMode::create_point_mode));
  EXPECT_EQ(creating().session().size(), 2u);

  // Finish ends the tool; the points stay.
  prompts.menu_choices.push_back(2);
  press(screen_of(25.0, 8.0), Qt::RightButton);
  EXPECT_EQ(prompts.menu_styles.back(), MenuStyle::window);
  EXPECT_FALSE(canvas().is_active(ToolMode::create_point_mode));
  EXPECT_TRUE(creating().session().empty());
  EXPECT_EQ(model().points.size(), pts.size() + 2);
}

// The created point's height comes from the triangle index the local TIN
// edits keep while it is current for the TIN, else from the list. A stand-in
// index over the same triangle 10 m higher shows which one answered.
TEST_F(PointToolsTest, NewPointHeightsComeFromTheKeptTriangleIndexWhileItIsCurrent) {
  model().tin_triangles.emplace_back(pts["1"], pts["2"], pts["3"]);  // the plane 1 + 0.2 east + 0.4 north
  model().touch(ModelList::tin_triangles);
  PlanModel raised;
  std::vector<Point*> corners;
  for (const char* name : {"1", "2", "3"})
    corners.push_back(raised.new_point(pts[name]->name, pts[name]->north, pts[name]->east, pts[name]->height + 10));
  raised.tin_triangles.emplace_back(corners[0], corners[1], corners[2]);
  TriangleIndex index;
  index.sync(raised);
  index.note_current(model());
  const auto kept = canvas().hooks.triangle_index;
  canvas().hooks.triangle_index = [&index] { return &index; };

  create_new_point(ctx());
  press(screen_of(8.0, 2.0));
  const Point* from_index = model().points.back();
  EXPECT_NEAR(from_index->height, 11.0 + 0.2 * from_index->east + 0.4 * from_index->north, 1e-9);
  // The TIN changed since: the index is not current, the list answers.
  model().touch(ModelList::tin_triangles);
  press(screen_of(8.5, 2.0));
  const Point* from_list = model().points.back();
  EXPECT_NEAR(from_list->height, 1.0 + 0.2 * from_list->east + 0.4 * from_list->north, 1e-9);
  canvas().hooks.triangle_index = kept;
}

TEST_F(PointToolsTest, UndoInTheCreateMenuTakesThePointBackWithItsTinFollowUps) {
  // The automatic TIN update's stand-in: a follow-up after every creation.
  std::vector<ProbeCommand*> inserts;
  window->history.after_execute = [&](Command& ran) {
    if (!dynamic_cast<CreatePointCommand*>(&ran)) return;
    auto insert = std::make_unique<ProbeCommand>(QStringLiteral("local insert"));
    insert->follows = &ran;
    inserts.push_back(insert.get());
    window->history.execute_command(std::move(insert));
  };
  create_new_point(ctx());
  press(screen_of(8.0, 2.0));
  press(screen_of(25.0, 8.0));
  ASSERT_EQ(window->history.undo_stack.size(), 4u);
  Point* first = creating().session()[0];
  Point* second = creating().session()[1];

  prompts.menu_choices.push_back(0);  // Undo
  press(screen_of(25.0, -4.0), Qt::RightButton);
  EXPECT_EQ(window->history.undo_stack.size(), 2u);  // the second creation and its insert
  EXPECT_EQ(inserts[1]->undone, 1);
  EXPECT_EQ(inserts[0]->undone, 0);
  EXPECT_EQ(creating().session(), (std::vector<Point*>{first}));
  EXPECT_EQ(std::count(model().points.begin(), model().points.end(), second), 0);

  // Anything else on top (a height edit) leaves the history alone.
  window->history.after_execute = nullptr;
  ASSERT_TRUE(ctx().execute_command(std::make_unique<EditPointHeightCommand>(model(), pts["A"], 2.0)));
  prompts.menu_choices.push_back(0);
  press(screen_of(25.0, -4.0), Qt::RightButton);
  EXPECT_EQ(window->history.undo_stack.size(), 3u);
  EXPECT_EQ(creating().session(), (std::vector<Point*>{first}));

  // A creation made by another tool is taken back too; the session keeps its own.
  window->undo_last_action();
  prompts.numbers.push_back(5.0);
  cogo_line(ctx());
  click("1");
  click("2");
  key(Qt::Key_Return);
  const Point* cogo_point = model().points.back();
  EXPECT_EQ(cogo_point->east, 15.0);
  prompts.menu_choices.push_back(0);
  press(screen_of(25.0, -4.0), Qt::RightButton);
  EXPECT_EQ(std::count(model().points.begin(), model().points.end(), cogo_point), 0);
  EXPECT_EQ(creating().session(), (std::vector<Point*>{first}));
}

TEST_F(PointToolsTest, AFailingCreationWarnsAndAddsNothing) {
  create_new_point(ctx());
  const std::size_t count = model().points.size();
  model().on_refresh_requested = [] { throw std::runtime_error("the view is gone"); };
  press(screen_of(25.0, 8.0));
  model().on_refresh_requested = nullptr;
  ASSERT_EQ(warnings(), 1u);
  EXPECT_EQ(prompts.of_kind(QStringLiteral("warning"))[0].text, QStringLiteral("the view is gone"));
  EXPECT_EQ(model().points.size(), count);
  EXPECT_TRUE(creating().session().empty());
  EXPECT_EQ(status(), QStringLiteral("Укажите место новой точки (ЛКМ)"));
  EXPECT_TRUE(window->history.undo_stack.empty());
}

TEST_F(PointToolsTest, TheHeightDialogChangesOnePointAndEndsTheTool) {
  const struct {
    const char* what;
    std::optional<double> answer;
    double height;  // of point 3 afterwards
  } cases[] = {
      {"accepted", 12.3456, 12.3456},
      {"cancelled", std::nullopt, 5.0},
      {"held to the field", 20000.0, 10000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pts["3"]->height = 5.0;
    edit_point_height(ctx());
    EXPECT_EQ(status(), QStringLiteral("Выберите точку для изменения высоты (ЛКМ)"));
    press(screen_of("3") + QPoint(16, 0));  // a miss: no dialog
    EXPECT_TRUE(prompts.of_kind(QStringLiteral("get_double")).empty());
    prompts.numbers.push_back(c.answer);
    click("3");
    ASSERT_EQ(prompts.of_kind(QStringLiteral("get_double")).size(), 1u);
    EXPECT_EQ(prompts.of_kind(QStringLiteral("get_double"))[0].text,
              QStringLiteral("Введите новую высоту для точки 3 (текущая: 5.000 м)"));
    EXPECT_DOUBLE_EQ(pts["3"]->height, c.height);
    EXPECT_FALSE(canvas().is_active(ToolMode::edit_height_mode));
    prompts.log.clear();
  }
  // Undo gives back the exact former height.
  window->undo_last_action();
  EXPECT_DOUBLE_EQ(pts["3"]->height, 5.0);
  // Right ends the tool.
  edit_point_height(ctx());
  press(screen_of(25.0, 8.0), Qt::RightButton);
  EXPECT_FALSE(canvas().is_active(ToolMode::edit_height_mode));
}

TEST_F(PointToolsTest, PickedPointsAreDeletedTogetherAndComeBackInTheirPlaces) {
  delete_points(ctx());
  DeletePointTool& t = tool<DeletePointTool>(ToolMode::delete_point_mode);
  press(screen_of("3") + QPoint(25, 0));  // beyond the picking radius of other tools, within this one's
  click("5");
  click("3");  // again: nothing
  EXPECT_EQ(t.picks(), (std::vector<Point*>{pts["3"], pts["5"]}));
  EXPECT_EQ(status(), QStringLiteral("Выбрано точек для удаления: 2"));
  click("1");
  prompts.menu_choices.push_back(0);  // Undo last selection
  press(screen_of(25.0, -4.0), Qt::RightButton);
  EXPECT_EQ(t.picks().size(), 2u);
  EXPECT_EQ(prompts.menu_styles.back(), MenuStyle::window);
  ASSERT_EQ(prompts.menus_shown.back().size(), 5u);
  EXPECT_TRUE(prompts.menus_shown.back()[3].separator);

  const std::vector<Point*> before = model().points;
  prompts.menu_choices.push_back(4);  // Delete selected points
  press(screen_of(25.0, -4.0), Qt::RightButton);
  EXPECT_EQ(model().points, points_except({"3", "5"}));
  EXPECT_EQ(status(), QStringLiteral("Удалено точек: 2"));
  EXPECT_FALSE(canvas().is_active(ToolMode::delete_point_mode));
  EXPECT_EQ(window->last_command_id, QStringLiteral("points.delete"));
  window->undo_last_action();
  EXPECT_EQ(model().points, before);
}

TEST_F(PointToolsTest, TheRectangleDeletesThePointsInsideItAfterTheQuestion) {
  const struct {
    const char* what;
    QPointF from, to;  // (east, north) corners
    Answer answer;
    std::vector<const char*> deleted;
  } cases[] = {
      // The corners in either order select the same points.
      {"lower left to upper right", {-1, -1}, {10.5, 5.5}, Answer::yes, {"1", "2", "3"}},
      {"upper right to lower left", {10.5, 5.5}, {-1, -1}, Answer::yes, {"1", "2", "3"}},
      {"answered no", {-1, -1}, {10.5, 5.5}, Answer::no, {}},
      {"empty", {35, 20}, {40, 25}, Answer::yes, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Point*> before = model().points;
    delete_points_in_contour(ctx());
    EXPECT_EQ(status(), QStringLiteral("Выделите прямоугольник для удаления точек (2 клика ЛКМ)"));
    prompts.answers.push_back(c.answer);
    prompts.log.clear();
    // Corners placed through the tool's own transform so they land exactly.
    const auto t = *canvas().point_transform();
    press(t.to_screen(c.from.x(), c.from.y()).toPoint());
    press(t.to_screen(c.to.x(), c.to.y()).toPoint());
    if (std::string(c.what) == "empty") {
      ASSERT_EQ(prompts.of_kind(QStringLiteral("information")).size(), 1u);
      EXPECT_EQ(prompts.of_kind(QStringLiteral("information"))[0].text,
                QStringLiteral("В выбранном прямоугольнике нет точек."));
    } else {
      ASSERT_EQ(prompts.of_kind(QStringLiteral("question")).size(), 1u);
      EXPECT_EQ(prompts.of_kind(QStringLiteral("question"))[0].text, QStringLiteral("Удалить 3 выбранных точек?"));
    }
    EXPECT_EQ(model().points, c.deleted.empty() ? before : points_except({"1", "2", "3"}));
    EXPECT_FALSE(canvas().is_active(ToolMode::delete_rect_mode));
    if (!c.deleted.empty()) {
      EXPECT_EQ(window->last_command_id, QStringLiteral("points.delete_in_contour"));
      window->undo_last_action();
      EXPECT_EQ(model().points, before);
    }
  }
  // A point exactly on a corner is inside: put one where the second click's pixel lies.
  const QPoint corner = screen_of(14.0, 3.0);
  const NorthEast w = *canvas().screen_to_world_coordinates(corner);
  Point* edge = add(QStringLiteral("edge"), w.east, w.north, 0.0);  // within the bounds: the view stays
  ASSERT_EQ(canvas().screen_to_world_coordinates(corner)->east, w.east);
  delete_points_in_contour(ctx());
  prompts.answers.push_back(Answer::yes);
  press(screen_of(12.0, 1.0));
  press(corner);
  EXPECT_EQ(std::count(model().points.begin(), model().points.end(), edge), 0);

  // Right cancels at any time.
  delete_points_in_contour(ctx());
  press(screen_of(0.0, 0.0));
  press(screen_of(25.0, 8.0), Qt::RightButton);
  EXPECT_FALSE(canvas().is_active(ToolMode::delete_rect_mode));
  EXPECT_FALSE(tool<DeleteRectTool>(ToolMode::delete_rect_mode).world_start());
}

}  // namespace
