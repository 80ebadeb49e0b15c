// Every Points and CAD Tools entry: its text in the three languages, what it
// needs before its tool starts, the warning it gives instead, and the name
// Repeat shows for it.
#include <QAction>

#include "cad_tools/draw_elements.h"
#include "cad_tools_fixture.h"

using namespace karvel;
using karvel::testing::CadToolsTest;

namespace {

// Which data an entry's tool checks for before it starts. The warnings test maps each value to the
// warning it expects; lines_then_points checks for lines first and only then for points.
enum class Need { none, points, grid, lines_then_points, elements };

// One row per menu entry. The id names both the command that runs it and the action that carries
// its menu text, and mode is the tool the canvas must report active afterwards.
struct Entry {
  const char* id;
  ToolMode mode;
  Need need;
  TextTriple menu;
  TextTriple repeat;  // empty: the menu text
};

// Builds a triple in the order Russian, English, Chinese from UTF-8 literals, so the source file
// must stay UTF-8 for the expected texts to match.
TextTriple T(const char* ru, const char* en, const char* zh) {
  return {QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh)};
}

// Built once on first call and shared by all three tests. The row order matters: the size check
// expects 26 rows, and the contour test reaches points.delete_in_contour by index 3.
const std::vector<Entry>& entries() {
  static const std::vector<Entry> table{
      {"points.create",
       ToolMode::create_point_mode,
       Need::none,
       T("Создать новую точку", "Create new point", "創建新點"),
       {}},
      {"points.delete", ToolMode::delete_point_mode, Need::none, T("Удалить точку", "Delete point", "刪除點"), {}},
      {"points.edit_height",
       ToolMode::edit_height_mode,
       Need::none,
       T("Изменить высоту", "Edit height", "修改高程"),
       {}},
      {"points.delete_in_contour", ToolMode::delete_rect_mode, Need::none,
       T("Удалить в контуре", "Delete in contour", "在框內刪除"),
       T("Удалить точки в контуре", "Удалить точки в контуре", "Удалить точки в контуре")},
      {"cogo.fourth_from_three",
       ToolMode::cogo_4th_mode,
       Need::points,
       T("Создать 4-ю по 3-м", "Create 4th from 3", "從3個點創建第4個"),
       {}},
      {"cogo.perpendicular",
       ToolMode::cogo_perpendicular_mode,
       Need::points,
       T("Создать перпендикуляр", "Create perpendicular", "創建垂直線"),
       {}},
      {"cogo.linear_intersection",
       ToolMode::cogo_linear_intersection_mode,
       Need::points,
       T("Создать по однократной линейной засечке", "Create by linear intersection", "通過線性交點創建"),
       {}},
      {"cogo.polar",
       ToolMode::cogo_polar_mode,
       Need::points,
       T("Создать по углу и расстоянию (полярная)", "Create by angle and distance (polar)",
         "通過角度和距離創建（極坐標）"),
       {}},
      {"cogo.line", ToolMode::cogo_line_mode, Need::points,
       T("Создать по линии (створ)", "Create by line (alignment)", "通過線創建（對齊）"),
       T("Создать по линии (створ)", "Create by line (bearing)", "通過線創建（方位）")},
      {"cogo.line_intersection",
       ToolMode::cogo_line_intersection_mode,
       Need::points,
       T("Создать на пересечении линий", "Create at line intersection", "在線交點處創建"),
       {}},
      {"draw.line", ToolMode::drawing_line_mode, Need::points, T("Отрезок", "Line", "線段"), {}},
      {"draw.polyline", ToolMode::drawing_polyline_mode, Need::points, T("Полилиния", "Polyline", "多段線"), {}},
      {"draw.circle_center_radius",
       ToolMode::drawing_circle_center_mode,
       Need::points,
       T("Окружность (центр, радиус)", "Circle (center, radius)", "圓（圓心，半徑）"),
       {}},
      {"draw.circle_3points",
       ToolMode::drawing_circle_3points_mode,
       Need::points,
       T("Окружность по 3-м точкам", "Circle by 3 points", "通過3個點創建圓"),
       {}},
      {"draw.arc_3points",
       ToolMode::drawing_arc_3points_mode,
       Need::points,
       T("Дуга по 3-м точкам", "Arc by 3 points", "通過3個點創建弧"),
       {}},
      {"draw.rectangle", ToolMode::drawing_rectangle_mode, Need::points, T("Прямоугольник", "Rectangle", "矩形"), {}},
      {"draw.stairs", ToolMode::drawing_stairs_mode, Need::points, T("Лестницы", "Stairs", "樓梯"), {}},
      {"draw.polygon", ToolMode::drawing_polygon_mode, Need::points, T("Полигон", "Polygon", "多邊形"), {}},
      {"draw.text", ToolMode::drawing_text_mode, Need::points, T("Текст", "Text", "文字"), {}},
      {"note.coord_cross",
       ToolMode::annotation_coord_cross_mode,
       Need::grid,
       T("Координаты крестов", "Coordinate crosses", "坐標十字"),
       {}},
      {"note.coord_leader",
       ToolMode::annotation_coord_leader_mode,
       Need::points,
       T("Выноска координат", "Coordinate leader", "坐標引線"),
       {}},
      {"note.stationing",
       ToolMode::annotation_stationing_mode,
       Need::lines_then_points,
       T("Пикетаж по линии", "Stationing along line", "沿線里程"),
       {}},
      {"note.floor_height",
       ToolMode::annotation_floor_height_mode,
       Need::none,
       T("Отметка высоты пола 1 этажа", "1st floor height mark", "一層樓面高度標記"),
       {}},
      {"note.slope_wall_height",
       ToolMode::annotation_slope_height_mode,
       Need::none,
       T("Высота откоса, стены, парапета", "Slope, wall, parapet height", "坡度、牆、護欄高度"),
       {}},
      {"note.water_edge",
       ToolMode::annotation_water_edge_mode,
       Need::none,
       T("Урез воды", "Water edge mark", "水位邊標"),
       {}},
      {"draw.delete_element",
       ToolMode::delete_draw_element_mode,
       Need::elements,
       T("Удалить элемент", "Delete element", "刪除元素"),
       {}},
  };
  return table;
}

// Any language other than ru or en falls through to the Chinese text.
const QString& in(const TextTriple& t, Language l) {
  return l == Language::ru ? t.ru : l == Language::en ? t.en : t.zh;
}

class CadMenuEntriesTest : public CadToolsTest {
 protected:
  // Steps the window's language cycle until it reaches l, so l must be one the cycle visits or
  // this never returns.
  void set_language(Language l) {
    while (ctx().language() != l) window->cycle_language();
  }
  void TearDown() override {
    // Resetting here must come before the base TearDown, which destroys the window.
    set_language(Language::ru);  // the language is a saved setting
    CadToolsTest::TearDown();
  }
  // Whether the entry's tool is part of this build: the text tool lands on
  // its own, and until then its entry says it is not available.
  bool built(const Entry& e) {
    // Every entry except draw.text counts as built. draw.text counts only when the command
    // registry has a handler for it, so its row is skipped otherwise.
    return std::string(e.id) != "draw.text" || window->commands().has_handler(QStringLiteral("draw.text"));
  }
  // Runs the entry from a state without active tools and a blank Repeat.
  bool run(const Entry& e) {
    // Stopping every mode first means is_active below reflects this run alone, not a tool left
    // active by an earlier entry.
    canvas().stop_every_mode();
    // Cleared so callers can tell whether this run recorded the entry for Repeat; a refused entry
    // leaves it empty.
    window->last_command_id.clear();
    window->commands().run(QString::fromUtf8(e.id));
    // True only if the entry's own mode is active. A tool that started some other mode would still
    // count as a failure.
    return canvas().is_active(e.mode);
  }
};

}  // namespace

TEST_F(CadMenuEntriesTest, EveryEntryStartsItsToolWhenItsDataExist) {
  // Catches rows added to or dropped from the table, since the loops below only test what the
  // table lists.
  ASSERT_EQ(entries().size(), 26u);
  // Two grid nodes satisfy the coordinate-cross entry. The line element satisfies delete_element
  // and the lines check of stationing, and the fixture's eight survey points cover the point
  // checks.
  model().grid_nodes = std::vector<GridNode>{{0, 0}, {5, 5}};
  model().draw_elements.push_back(make_line_element({0, 0}, {10, 0}));
  for (const Language l : {Language::ru, Language::en, Language::zh}) {
    set_language(l);
    for (const Entry& e : entries()) {
      SCOPED_TRACE(std::string(e.id) + " " + in(e.menu, Language::en).toStdString());
      const QAction* action = window->action(QString::fromUtf8(e.id));
      ASSERT_TRUE(action);
      EXPECT_EQ(action->text(), in(e.menu, l));
      // An unbuilt entry still has to show its text; only the run is skipped.
      if (!built(e)) continue;
      const std::size_t warned = warnings();
      EXPECT_TRUE(run(e));
      // No warning may appear on the way to a started tool.
      EXPECT_EQ(warnings(), warned);
      // A started entry becomes the one Repeat offers.
      EXPECT_EQ(window->last_command_id, QString::fromUtf8(e.id));
    }
  }
  canvas().stop_every_mode();
}

TEST_F(CadMenuEntriesTest, EntriesWithoutTheirDataWarnAndStartNothing) {
  struct Warning {
    TextTriple title, text;
  };
  const Warning no_points{T("Нет точек", "No points", "沒有點"),
                          T("Сначала загрузите точки.", "Load points first.", "請先加載點。")};
  const Warning no_grid{T("Нет сетки", "No grid", "沒有網格"),
                        T("Сначала создайте сетку.", "Create grid first.", "請先創建網格。")};
  const TextTriple stationing = T("Пикетаж по линии", "Stationing along line", "沿線里程");
  const Warning no_lines{stationing, T("Нет линий для создания пикетажа. Сначала создайте линию или полилинию.",
                                       "No lines available for stationing. Create a line or polyline first.",
                                       "沒有可用於里程的線。請先創建線或折線。")};
  const Warning no_start{
      stationing, T("Нет точек для выбора начальной точки пикетажа.",
                    "No points available to select start point for stationing.", "沒有可用於選擇里程起點的點。")};
  const Warning no_elements{T("Нет элементов", "No elements", "沒有元素"),
                            T("Нет элементов для удаления.", "No elements to delete.", "沒有要刪除的元素。")};

  // A project with neither points, grid nor elements; then elements alone.
  const std::vector<Point*> survey = model().points;
  model().points.clear();
  // The touch after the clear lets the tools' checks see the emptied point list.
  model().touch(ModelList::points);
  // Pass one has no points, grid or elements. Pass two adds one text element, which stays in the
  // model for the rest of the test.
  for (const bool with_elements : {false, true}) {
    if (with_elements) {
      model().draw_elements.push_back(make_text_element({0, 0}, QStringLiteral("A"), 0.0));
      model().touch(ModelList::draw_elements);
    }
    // Only Russian and English warning texts are checked here; Chinese is covered for menu text
    // alone.
    for (const Language l : {Language::ru, Language::en}) {
      set_language(l);
      for (const Entry& e : entries()) {
        SCOPED_TRACE(std::string(e.id) + (with_elements ? " with elements" : "") + (l == Language::en ? " en" : ""));
        if (!built(e)) continue;
        // A null want means the tool is expected to start with no warning. Need::none entries
        // always start, even in an empty project.
        const Warning* want = nullptr;
        switch (e.need) {
          case Need::none:
            break;
          case Need::points:
            want = &no_points;
            break;
          case Need::grid:
            want = &no_grid;
            break;
          case Need::lines_then_points:
            want = with_elements ? &no_start : &no_lines;  // any element passes the first check
            break;
          case Need::elements:
            // With the text element present, delete_element has something to remove, so it starts.
            // Without it, the entry gives the no-elements warning.
            want = with_elements ? nullptr : &no_elements;
            break;
        }
        const std::size_t warned = warnings();
        EXPECT_EQ(run(e), want == nullptr);
        // An ASSERT, because the checks below read prompts.log.back() and must be sure exactly
        // this entry added it.
        ASSERT_EQ(warnings(), warned + (want ? 1 : 0));
        if (!want) continue;
        // Title and text are compared in the current language; for stationing the title is the
        // entry's own menu text.
        EXPECT_EQ(prompts.log.back().title, in(want->title, l));
        EXPECT_EQ(prompts.log.back().text, in(want->text, l));
        EXPECT_TRUE(window->last_command_id.isEmpty());  // Repeat stays as it was
      }
    }
  }
  model().points = survey;
  model().touch(ModelList::points);
  canvas().stop_every_mode();
}

// Looks the action up by its visible text rather than by id, in each language including Chinese.
TEST_F(CadMenuEntriesTest, DeleteInContourIsFoundByItsTextInEveryLanguage) {
  for (const Language l : {Language::ru, Language::en, Language::zh}) {
    set_language(l);
    // Row 3 of the table is points.delete_in_contour.
    const Entry& e = entries()[3];
    const QAction* found = nullptr;
    // If several actions carry the same text, the last one found is the one triggered.
    for (QAction* a : window->findChildren<QAction*>())
      if (a->text() == in(e.menu, l)) found = a;
    ASSERT_TRUE(found) << in(e.menu, l).toStdString();
    canvas().stop_every_mode();
    // The cast is needed only because found is declared as a pointer to a const action.
    const_cast<QAction*>(found)->trigger();
    EXPECT_TRUE(canvas().is_active(ToolMode::delete_rect_mode));
    // Triggering by text records the same command id for Repeat as running it by id.
    EXPECT_EQ(window->last_command_id, QStringLiteral("points.delete_in_contour"));
  }
  canvas().stop_every_mode();
}
