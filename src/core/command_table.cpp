// The rows of every user command. A new command gets its row here; its
// subsystem's register function attaches the handler, the window's menu and
// toolbar layouts place it by id, and its engine commands name themselves
// through `history_name`.
#include <QHash>

#include "core/command_rows.h"

namespace karvel {

namespace {

// Builds a TextTriple from three UTF-8 literals in the order Russian, English, Chinese; every Row
// method below passes its arguments through in that same order, so swapping two arguments puts a
// text under the wrong language.
TextTriple t(const char* ru, const char* en, const char* zh) {
  return {QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh)};
}

// Fills one row in a single statement.
class Row {
 public:
  // Appends a default row with emplace_back and keeps a reference to it, so the reference lasts
  // only until the next emplace_back into `rows` may reallocate. Each Row here is a temporary that
  // dies at the end of its statement, which keeps every row filled before the next one is added.
  // The id is set at once, so a row with no further calls still has one.
  Row(std::vector<CommandRow>& rows, const char* id) : r_(rows.emplace_back()) { r_.id = QString::fromUtf8(id); }
  // Replaces any earlier menu text. Call it before named_in_history when the row has no canvas
  // name, because named_in_history reads the Russian menu text at the moment it runs.
  Row& menu(const char* ru, const char* en, const char* zh) {
    r_.menu = t(ru, en, zh);
    return *this;
  }
  // Only the menu entry's status tip; the toolbar tooltip is set by button.
  Row& status_tip(const char* ru, const char* en, const char* zh) {
    r_.status_tip = t(ru, en, zh);
    return *this;
  }
  // Sets the icon key, the toolbar text and the tooltip together. A row that never calls this
  // keeps an empty toolbar triple, which the header treats as no toolbar button.
  Row& button(const char* icon, TextTriple text, TextTriple tip) {
    r_.icon = QString::fromUtf8(icon);
    r_.toolbar = std::move(text);
    r_.tooltip = std::move(tip);
    return *this;
  }
  // Stored as plain text exactly as written, for example "Ctrl+E".
  Row& shortcut(const char* keys) {
    r_.shortcut = QString::fromUtf8(keys);
    return *this;
  }
  // Must come before named_in_history for the history name to follow it. Example:
  // points.edit_height sets the canvas name "Изменить высоту" first, so its history name becomes
  // that same text.
  Row& canvas_name(const char* ru, const char* en, const char* zh) {
    r_.canvas_name = t(ru, en, zh);
    return *this;
  }
  // A history name of the row's commands.
  Row& history(const char* name) {
    // Appends with an empty undo phrase. The order of history calls on a row gives each name its
    // index, which RowName::which selects. For symbols.cliff, index 0 is the create name and index
    // 1 is the delete name.
    r_.history.push_back({QString::fromUtf8(name), {}});
    return *this;
  }
  // A history name with the phrase Undo shows for it.
  Row& history(const char* name, const char* ru, const char* en, const char* zh) {
    // Same as the one-argument form, but also stores the phrase the canvas menu's Undo shows for
    // this name.
    r_.history.push_back({QString::fromUtf8(name), t(ru, en, zh)});
    return *this;
  }
  // The history names the command as the canvas menu does in Russian (its
  // canvas name, or its menu entry when it has none).
  Row& named_in_history() {
    // Copies the Russian name at call time. Setting canvas_name or menu after this call does not
    // change the history entry already pushed.
    r_.history.push_back({russian_name(), {}});
    return *this;
  }
  // Example: surface.build_tin pushes "Построить/Перестроить TIN-поверхность" (its canvas name)
  // with the lowercase phrase "построить/перестроить TIN-поверхность" for Undo.
  Row& named_in_history(const char* ru, const char* en, const char* zh) {
    r_.history.push_back({russian_name(), t(ru, en, zh)});
    return *this;
  }
  // Only sets the flag; where it falls in the chain makes no difference, as symbols.forest shows
  // by calling it between canvas_name and named_in_history.
  Row& repeat_runs_row() {
    r_.repeat_runs_row = true;
    return *this;
  }

 private:
  // Prefers the Russian canvas name and falls back to the Russian menu text. When both are empty,
  // the result is an empty name.
  QString russian_name() const { return r_.canvas_name.ru.isEmpty() ? r_.menu.ru : r_.canvas_name.ru; }
  CommandRow& r_;
};

// None of these rows has a history name, so they feed only menus and the toolbar. history_name
// with one of their ids takes the failure path. The order of statements here sets their order in
// command_rows().
void file_rows(std::vector<CommandRow>& rows) {
  Row(rows, "file.new")
      .menu("Новый", "New", "新建")
      .button("new_file", t("Новый", "New", "新的"), t("Создать новый файл", "Create a new file", "新建文件"));
  Row(rows, "file.open")
      .menu("Открыть", "Open", "打開")
      .button("open_file", t("Открыть", "Open", "打開"),
              t("Открыть существующий файл", "Open an existing file", "打開現有文件"));
  Row(rows, "file.merge")
      .menu("Объединить проекты", "Merge Projects", "合併項目")
      .button("merge_project", t("Объединить проекты", "Merge Projects", "合併項目"),
              t("Объединить проекты", "Merge existing projects", "合併項目"));
  Row(rows, "file.close").menu("Закрыть проект", "Close Project", "關閉項目");
  Row(rows, "file.save")
      .menu("Сохранить", "Save", "保存")
      .button("save_file", t("Сохранить", "Save", "保存"),
              t("Сохранить текущий файл", "Save the current file", "保存當前文件"));
  Row(rows, "file.save_as").menu("Сохранить как", "Save As", "另存為");
  Row(rows, "file.save_dxf").menu("Сохранить DXF", "Save DXF", "保存 DXF");
  Row(rows, "file.print_pdf").menu("Печать PDF", "Print PDF", "打印 PDF");
  Row(rows, "file.export_kml").menu("Экспорт KML", "Export KML", "導出 KML");
  Row(rows, "file.properties").menu("Свойства проекта", "Project properties", "項目屬性");
  Row(rows, "file.settings").menu("Настройки", "Settings", "設置");
  Row(rows, "file.exit").menu("Выход", "Exit", "退出");
}

// Rows for point commands. Every row after the load rows carries at least one history name, so
// their engine commands can name themselves through history_name.
void point_rows(std::vector<CommandRow>& rows) {
  Row(rows, "points.load_txt")
      .menu("Загрузить из txt", "Load from txt", "從 txt 載入")
      .button("import_txt", t("Загрузить TXT", "Import TXT", "導入 TXT"),
              t("Импорт данных из TXT", "Import data from TXT file", "從 TXT 導入數據"))
      .canvas_name("Загрузить из txt", "Загрузить из txt", "Загрузить из txt");
  Row(rows, "points.load_dxf")
      .menu("Загрузить из dxf", "Load from dxf", "從 dxf 載入")
      .button("import_dxf", t("Загрузить DXF", "Import DXF", "導入 DXF"),
              t("Импорт данных из DXF", "Import data from DXF file", "從 DXF 導入數據"))
      .canvas_name("Загрузить из dxf", "Загрузить из dxf", "Загрузить из dxf");
  // Menu entry only: no button, canvas name or history name.
  Row(rows, "points.load_geojson").menu("Загрузить из GeoJSON", "Load from GeoJSON", "從 GeoJSON 載入");
  // Not a menu command: the name the history gives points loaded from TXT or DXF.
  Row(rows, "points.load").history("Загрузить %1 точек");
  // The history name takes a point name through "%1". Example: history_name({"points.create"},
  // "P7") yields "Создать точку P7".
  Row(rows, "points.create")
      .menu("Создать новую точку", "Create new point", "創建新點")
      .button("new_point", t("Новая точка", "New Point", "新點"),
              t("Создать новую точку", "Create a new point", "創建新點"))
      .canvas_name("Создать новую точку", "Create new point", "創建新點")
      .history("Создать точку %1");
  // Here "%1" is a count. Example: an argument of "3" gives "Удалить 3 выбранных точек".
  Row(rows, "points.delete")
      .menu("Удалить точку", "Delete point", "刪除點")
      .button("RemovePoint", t("Удалить точку", "Delete Point", "刪除點"),
              t("Удалить выбранную точку", "Delete selected point", "刪除所選點"))
      .canvas_name("Удалить точку", "Delete point", "刪除點")
      .history("Удалить %1 выбранных точек");
  // The canvas name is set just before named_in_history, so the history uses "Изменить высоту"
  // rather than the longer button text.
  Row(rows, "points.edit_height")
      .menu("Изменить высоту", "Edit height", "修改高程")
      .button("edit_point_height", t("Изменить высоту точки", "Edit Point Height", "編輯點高程"),
              t("Изменить высоту точки", "Edit the height of a point", "編輯點高程"))
      .canvas_name("Изменить высоту", "Edit height", "修改高程")
      .named_in_history();
  // The canvas name differs from the menu text, and the history name is given explicitly, so
  // neither of them affects the history.
  Row(rows, "points.delete_in_contour")
      .menu("Удалить в контуре", "Delete in contour", "在框內刪除")
      .canvas_name("Удалить точки в контуре", "Delete points in contour", "在框內刪除點")
      .history("Удалить %1 точек в контуре");
}

// Rows for surface commands. Several use named_in_history after canvas_name, so their history
// names copy the Russian canvas name.
void surface_rows(std::vector<CommandRow>& rows) {
  Row(rows, "surface.structural_line")
      .menu("Создать структурную линию", "Create structural line", "創建結構線")
      .button("structural_line", t("Структурная линия", "Structural Line", "結構線"),
              t("Создать структурную линию", "Create a structural line", "創建結構線"))
      .canvas_name("Создать структурную линию", "Create structural line", "創建結構線")
      .named_in_history();
  // The history name comes from the canvas name "Удалить структурную линию".
  Row(rows, "surface.delete_structural_line")
      .menu("Удалить структурную линию", "Delete structural line", "刪除結構線")
      .canvas_name("Удалить структурную линию", "Delete structural line", "刪除結構線")
      .named_in_history();
  // No history name of its own. Boundaries made by hand or automatically are both named through
  // the separate surface.boundary row.
  Row(rows, "surface.boundary_manual")
      .menu("Создать контур поверхности вручную", "Create boundary manually", "手動創建邊界")
      .canvas_name("Создать контур вручную", "Create boundary manually", "手動創建邊界");
  // As with the manual boundary, the history name lives on surface.boundary. This row only
  // supplies menu, toolbar and canvas texts.
  Row(rows, "surface.boundary_auto")
      .menu("Создать контур поверхности автоматически", "Create boundary automatically", "自動創建邊界")
      .button("auto_contour", t("Автоконтур", "Auto Contour", "自動等高線"),
              t("Создать контур автоматически", "Create contour automatically", "自動創建等高線"))
      .canvas_name("Создать контур поверхности автоматически", "Create boundary automatically", "自動創建邊界");
  // "%1" takes the number of boundaries removed.
  Row(rows, "surface.delete_boundary")
      .menu("Удалить контур", "Delete boundary", "刪除邊界")
      .canvas_name("Удалить контур", "Delete boundary", "刪除邊界")
      .history("Удалить %1 контур(ов)");
  Row(rows, "surface.build_tin")
      .menu("Построить/Перестроить TIN-поверхность", "Build/Rebuild TIN surface", "構建/重建 TIN 表面")
      .button("create_tin", t("Создать TIN", "Create TIN", "創建 TIN"),
              t("Построить TIN-поверхность", "Create a TIN surface", "創建 TIN 表面"))
      .canvas_name("Построить/Перестроить TIN-поверхность", "Build/Rebuild TIN surface", "構建/重建 TIN 表面")
      .named_in_history("построить/перестроить TIN-поверхность", "build/rebuild TIN surface", "構建/重建 TIN 表面");
  // The history name has no "%1", so any argument passed to history_name is ignored and the name
  // is returned unchanged.
  Row(rows, "surface.delete_tin")
      .menu("Удалить TIN", "Delete TIN", "刪除 TIN")
      .canvas_name("Удалить TIN", "Delete TIN", "刪除 TIN")
      .history("Удалить TIN в контуре");
  // The shortcut "Ctrl+E" is also written into all three status tip texts, so changing the
  // shortcut means editing those texts as well. repeat_runs_row makes Repeat run this row's
  // handler.
  Row(rows, "surface.edit_edge")
      .menu("Изменить ребро", "Edit edge", "編輯邊")
      .status_tip("Изменить диагональ между двумя смежными треугольниками (Ctrl+E)",
                  "Change diagonal between two adjacent triangles (Ctrl+E)", "在相鄰三角形之間更改對角線 (Ctrl+E)")
      .shortcut("Ctrl+E")
      .button("edit_tin_edge", t("Изменить ребро TIN", "Edit TIN Edge", "編輯 TIN 邊"),
              t("Изменить ребро TIN", "Edit TIN edge", "編輯 TIN 邊"))
      .canvas_name("Изменить ребро", "Edit edge", "編輯邊")
      .named_in_history("изменить ребро", "edit edge", "修改邊")
      .repeat_runs_row();
  // With no canvas name, named_in_history takes the Russian menu text as index 0. The explicit
  // history call adds index 1, so callers pick the second name with which = 1.
  Row(rows, "surface.smooth_contour")
      .menu("Сгладить участок горизонтали", "Smooth contour segment", "平滑等高線段")
      .status_tip("Указать участок горизонтали с острым изломом и заменить его плавной кривой",
                  "Select a contour segment with a sharp kink and replace it with a smooth curve",
                  "選擇帶有尖銳拐角的等高線段並用平滑曲線替換")
      .button("transform-contour", t("Сгладить участок горизонтали", "Smooth Contour Segment", "平滑等高線段"),
              t("Сгладить выбранный участок горизонтали", "Smooth selected contour segment", "平滑選定的等高線段"))
      .named_in_history()
      .history("Сгладить участок горизонтали (объединение)");
  // Shares the menu text "Настройки" with file.settings. Lookups go by id, so the two rows stay
  // distinct.
  Row(rows, "surface.settings")
      .menu("Настройки", "Settings", "設置")
      .status_tip("Настройки построения TIN и отображения горизонталей", "TIN and contour display settings",
                  "TIN 和等高線顯示設置");
  // Not a menu command: the name the history gives a boundary, made by hand
  // or automatically.
  Row(rows, "surface.boundary")
      .canvas_name("Создать контур поверхности", "Create boundary", "創建邊界")
      .named_in_history("создать контур поверхности", "create surface contour", "創建表面等高線");
}

// The cogo rows carry no history names. The draw rows each add one fixed name without "%1", and
// the note rows mostly copy their Russian menu text.
void cad_rows(std::vector<CommandRow>& rows) {
  Row(rows, "cogo.fourth_from_three")
      .menu("Создать 4-ю по 3-м", "Create 4th from 3", "從3個點創建第4個")
      .button("4point", t("4-я по 3-м", "4th from 3", "從3個點創建第4個"),
              t("Создать 4-ю точку по 3-м", "Create 4th point from 3 points", "從3個點創建第4個點"))
      .canvas_name("Создать 4-ю по 3-м", "Create 4th from 3", "從3個點創建第4個");
  Row(rows, "cogo.perpendicular")
      .menu("Создать перпендикуляр", "Create perpendicular", "創建垂直線")
      .button("perpendic", t("Перпендикуляр", "Perpendicular", "垂直線"),
              t("Создать перпендикуляр", "Create perpendicular point", "創建垂直點"))
      .canvas_name("Создать перпендикуляр", "Create perpendicular", "創建垂直線");
  Row(rows, "cogo.linear_intersection")
      .menu("Создать по однократной линейной засечке", "Create by linear intersection", "通過線性交點創建")
      .button("line_point", t("Линейная засечка", "Linear Intersection", "線性交點"),
              t("Создать по однократной линейной засечке", "Create by linear intersection", "通過線性交點創建"))
      .canvas_name("Создать по однократной линейной засечке", "Create by linear intersection", "通過線性交點創建");
  Row(rows, "cogo.polar")
      .menu("Создать по углу и расстоянию (полярная)", "Create by angle and distance (polar)",
            "通過角度和距離創建（極坐標）")
      .button("polar_point", t("Полярная", "Polar", "極坐標"),
              t("Создать по углу и расстоянию (полярная)", "Create by angle and distance (polar)",
                "通過角度和距離創建（極坐標）"))
      .canvas_name("Создать по углу и расстоянию (полярная)", "Create by angle and distance (polar)",
                   "通過角度和距離創建（極坐標）");
  // The canvas name's English text differs from the menu's English text. The canvas menu shows the
  // canvas name whenever one is set.
  Row(rows, "cogo.line")
      .menu("Создать по линии (створ)", "Create by line (alignment)", "通過線創建（對齊）")
      .button("stvor", t("Створ", "Line Alignment", "對齊"),
              t("Создать по линии (створ)", "Create by line (alignment)", "通過線創建（對齊）"))
      .canvas_name("Создать по линии (створ)", "Create by line (bearing)", "通過線創建（方位）");
  Row(rows, "cogo.line_intersection")
      .menu("Создать на пересечении линий", "Create at line intersection", "在線交點處創建")
      .button("intersect", t("Пересечение линий", "Line Intersection", "線交點"),
              t("Создать на пересечении линий", "Create at line intersection", "在線交點處創建"))
      .canvas_name("Создать на пересечении линий", "Create at line intersection", "在線交點處創建");

  // A fixed history name. Any argument given to history_name for this row has no effect.
  Row(rows, "draw.line")
      .menu("Отрезок", "Line", "線段")
      .button("line", t("Отрезок", "Line", "線段"), t("Нарисовать отрезок", "Draw a line", "繪製線段"))
      .history("Создать отрезок");
  Row(rows, "draw.polyline")
      .menu("Полилиния", "Polyline", "多段線")
      .button("poliline", t("Полилиния", "Polyline", "多段線"),
              t("Нарисовать полилинию", "Draw a polyline", "繪製多段線"))
      .history("Создать полилинию");
  Row(rows, "draw.circle_center_radius")
      .menu("Окружность (центр, радиус)", "Circle (center, radius)", "圓（圓心，半徑）")
      .button("circle", t("Окружность", "Circle", "圓"),
              t("Нарисовать окружность (центр, радиус)", "Draw a circle (center, radius)", "繪製圓（圓心，半徑）"))
      .history("Создать окружность");
  // A menu entry with no toolbar button, so its toolbar and tooltip triples stay empty.
  Row(rows, "draw.circle_3points")
      .menu("Окружность по 3-м точкам", "Circle by 3 points", "通過3個點創建圓")
      .history("Создать окружность по 3 точкам");
  Row(rows, "draw.arc_3points")
      .menu("Дуга по 3-м точкам", "Arc by 3 points", "通過3個點創建弧")
      .button("arc", t("Дуга", "Arc", "弧"),
              t("Нарисовать дугу по 3 точкам", "Draw an arc by 3 points", "通過3個點繪製弧"))
      .history("Создать дугу по 3 точкам");
  Row(rows, "draw.rectangle")
      .menu("Прямоугольник", "Rectangle", "矩形")
      .button("rectangle", t("Прямоугольник", "Rectangle", "矩形"),
              t("Нарисовать прямоугольник", "Draw a rectangle", "繪製矩形"))
      .history("Создать прямоугольник");
  Row(rows, "draw.stairs")
      .menu("Лестницы", "Stairs", "樓梯")
      .button("stairs", t("Лестницы", "Stairs", "樓梯"), t("Нарисовать лестницы", "Draw stairs", "繪製樓梯"))
      .history("Создать лестницу");
  Row(rows, "draw.polygon")
      .menu("Полигон", "Polygon", "多邊形")
      .button("poligon", t("Полигон", "Polygon", "多邊形"), t("Нарисовать полигон", "Draw a polygon", "繪製多邊形"))
      .history("Создать полигон");
  Row(rows, "draw.text")
      .menu("Текст", "Text", "文字")
      .button("fonts", t("Текст", "Text", "文字"), t("Добавить текст", "Add text", "添加文字"))
      .history("Создать текст");

  // No canvas name, so the history name is the Russian menu text "Координаты крестов".
  Row(rows, "note.coord_cross")
      .menu("Координаты крестов", "Coordinate crosses", "坐標十字")
      .button("grid", t("Координаты крестов", "Coordinate Crosses", "坐標十字"),
              t("Добавить координаты крестов", "Add coordinate crosses", "添加坐標十字"))
      .named_in_history();
  Row(rows, "note.coord_leader")
      .menu("Выноска координат", "Coordinate leader", "坐標引線")
      .button("coord", t("Выноска координат", "Coordinate Leader", "坐標引線"),
              t("Добавить выноску координат", "Add coordinate leader", "添加坐標引線"))
      .named_in_history();
  Row(rows, "note.stationing")
      .menu("Пикетаж по линии", "Stationing along line", "沿線里程")
      .button("piket", t("Пикетаж", "Stationing", "里程"),
              t("Добавить пикетаж по линии", "Add stationing along line", "添加沿線里程"))
      .named_in_history();
  // The explicit history name is shorter than the menu text, unlike the neighbouring note rows,
  // which copy theirs.
  Row(rows, "note.floor_height")
      .menu("Отметка высоты пола 1 этажа", "1st floor height mark", "一層樓面高度標記")
      .button("floor", t("Отметка высоты пола", "Floor Height", "樓面高度標記"),
              t("Добавить отметку высоты пола 1 этажа", "Add 1st floor height mark", "添加一層樓面高度標記"))
      .history("Отметка высоты пола");
  Row(rows, "note.slope_wall_height")
      .menu("Высота откоса, стены, парапета", "Slope, wall, parapet height", "坡度、牆、護欄高度")
      .button("hight", t("Высота откоса", "Slope Height", "坡度高度"),
              t("Добавить высоту откоса, стены, парапета", "Add slope, wall, parapet height", "添加坡度、牆、護欄高度"))
      .named_in_history();
  Row(rows, "note.water_edge")
      .menu("Урез воды", "Water edge mark", "水位邊標")
      .button("water", t("Урез воды", "Water Edge", "水位邊"),
              t("Добавить урез воды", "Add water edge mark", "添加水位邊標"))
      .named_in_history();
  // A menu entry and a fixed history name in one statement; no button.
  Row(rows, "draw.delete_element").menu("Удалить элемент", "Delete element", "刪除元素").history("Удалить элементы");
}

// Rows for map symbols. Most use named_in_history, so each history name equals the Russian canvas
// name where one is set, otherwise the Russian menu text.
void symbol_rows(std::vector<CommandRow>& rows) {
  // The canvas name comes before named_in_history, so the history name is "Лес". This is the only
  // symbol row that sets repeat_runs_row.
  Row(rows, "symbols.forest")
      .menu("Лес", "Forest", "森林")
      .button("forest", t("Лес", "Forest", "森林"), t("Добавить знак леса", "Add forest symbol", "添加森林符號"))
      .canvas_name("Лес", "Forest", "森林")
      .repeat_runs_row()
      .named_in_history();
  // With no canvas name, the history name is the Russian menu text "Редколесье".
  Row(rows, "symbols.sparse_forest").menu("Редколесье", "Sparse forest", "疏林").named_in_history();
  Row(rows, "symbols.forest_regrowth").menu("Поросль леса", "Forest regrowth", "森林再生").named_in_history();
  Row(rows, "symbols.windfall")
      .menu("Бурелом", "Windfall", "倒木區")
      .canvas_name("Бурелом", "Windfall", "倒木區")
      .named_in_history();
  Row(rows, "symbols.clearcut")
      .menu("Вырубка", "Clearcut", "伐採區")
      .canvas_name("Вырубка", "Clearcut", "伐採區")
      .named_in_history();
  Row(rows, "symbols.grass")
      .menu("Трава", "Grass", "草地")
      .button("grass", t("Трава", "Grass", "草地"), t("Добавить знак травы", "Add grass symbol", "添加草地符號"))
      .canvas_name("Трава", "Grass", "草地")
      .named_in_history();
  Row(rows, "symbols.tall_grass").menu("Высокотравье", "Tall Grass", "高草").named_in_history();
  Row(rows, "symbols.reed").menu("Заросли камыша, тростника", "Reed", "蘆葦").named_in_history();
  Row(rows, "symbols.bushes")
      .menu("Кусты", "Bushes", "灌木")
      .button("bushes", t("Кусты", "Bushes", "灌木"), t("Добавить знак кустов", "Add bushes symbol", "添加灌木符號"))
      .canvas_name("Кусты", "Bushes", "灌木")
      .named_in_history();
  Row(rows, "symbols.lawn").menu("Газон", "Lawn", "草坪").canvas_name("Газон", "Lawn", "草坪").named_in_history();
  Row(rows, "symbols.garden").menu("Сад", "Garden", "花園").named_in_history();
  // Two history names with their own Undo phrases: index 0 for creating a cliff, index 1 for
  // deleting one.
  Row(rows, "symbols.cliff")
      .menu("Обрыв", "Cliff", "懸崖")
      .button("cliff", t("Обрыв", "Cliff", "懸崖"), t("Добавить знак обрыва", "Add cliff symbol", "添加懸崖符號"))
      .canvas_name("Обрыв", "Cliff", "懸崖")
      .history("Создать обрыв", "создать обрыв", "create cliff", "創建懸崖")
      .history("Удалить обрыв", "удалить обрыв", "delete cliff", "刪除懸崖");
  // Same layout as the cliff row: index 0 creates, index 1 deletes.
  Row(rows, "symbols.rock")
      .menu("Скала", "Rock", "岩石")
      .canvas_name("Скала", "Rock", "岩石")
      .history("Создать скалу", "создать скалу", "create rock", "創建岩石")
      .history("Удалить скалу", "удалить скалу", "delete rock", "刪除岩石");
  // Index 0 names creation and index 1 deletion of the unfortified slope.
  Row(rows, "symbols.slope_unfortified")
      .menu("Откос неукрепленный", "Unfortified slope", "未加固坡")
      .button("slope", t("Откос", "Slope", "坡面"), t("Добавить знак откоса", "Add slope symbol", "添加坡面符號"))
      .canvas_name("Откос неукрепленный", "Unfortified slope", "未加固坡")
      .history("Создать откос", "создать откос", "create slope", "創建坡面")
      .history("Удалить откос", "удалить откос", "delete slope", "刪除坡面");
  // Both spellings occur in stored command names.
  Row(rows, "symbols.slope_fortified")
      .menu("Откос укрепленный", "Fortified slope", "已加固坡")
      .canvas_name("Откос укрепленный", "Fortified slope", "已加固坡")
      .history("Создать откос укреплённый", "создать откос укреплённый", "create fortified slope", "創建加固坡面")
      .history("Создать откос укрепленный", "создать откос укрепленный", "create fortified slope", "創建加固坡面")
      .history("Удалить откос укреплённый", "удалить откос укреплённый", "delete fortified slope", "刪除加固坡面")
      .history("Удалить откос укрепленный", "удалить откос укрепленный", "delete fortified slope", "刪除加固坡面");
  // The menu entry alone supplies the history name "Оползень".
  Row(rows, "symbols.landslide").menu("Оползень", "Landslide", "滑坡").named_in_history();
  Row(rows, "symbols.stones").menu("Камни", "Stones", "石頭").canvas_name("Камни", "Stones", "石頭").named_in_history();
  Row(rows, "symbols.gravel").menu("Щебень", "Gravel", "碎石").named_in_history();
  Row(rows, "symbols.boulder").menu("Валуны", "Boulders", "巨石").named_in_history();
  Row(rows, "symbols.talus").menu("Осыпь", "Talus", "碎石坡").named_in_history();
  Row(rows, "symbols.bog").menu("Земли заболоченные", "Waterlogged soils", "沼澤土").named_in_history();
  // The lowercase Undo phrase is given explicitly; the history name itself comes from the canvas
  // name.
  Row(rows, "symbols.delete")
      .menu("Удалить условный знак", "Delete symbol", "刪除符號")
      .canvas_name("Удалить условный знак", "Delete symbol", "刪除符號")
      .named_in_history("удалить условный знак", "delete symbol", "刪除符號");
}

// Two of these rows give the same history name "Загрузить линию профиля", so the name alone does
// not tell which row produced a command.
void profile_rows(std::vector<CommandRow>& rows) {
  // Button and menu entry only; no history name.
  Row(rows, "profile.select_line")
      .menu("Выбрать линию в модели", "Select line in model", "在模型中選擇線")
      .button("section", t("Профиль", "Profile", "縱斷面"),
              t("Создать профиль по линии из модели", "Create profile from line in model", "從模型中的線創建縱斷面"));
  Row(rows, "profile.load_dxf_line")
      .menu("Загрузить линию из DXF", "Load line from DXF", "從 DXF 載入線")
      .history("Загрузить линию профиля");
  Row(rows, "profile.load_txt_line")
      .menu("Загрузить линию из TXT", "Load line from TXT", "從 TXT 載入線")
      .history("Загрузить линию профиля");
}

// View and window rows. The zoom rows pair a canvas name with an Undo phrase. The wheel and pan
// rows exist only for their history names.
void view_rows(std::vector<CommandRow>& rows) {
  // History name "Увеличить вид", taken from the canvas name, with the Undo phrase "увеличить".
  Row(rows, "map.zoom_in")
      .menu("Увеличить вид", "Zoom in", "放大")
      .button("zoom_in", t("Увеличить", "Zoom In", "放大"), t("Увеличить масштаб", "Increase zoom level", "放大視圖"))
      .canvas_name("Увеличить вид", "Zoom in", "放大")
      .named_in_history("увеличить", "zoom in", "放大");
  Row(rows, "map.zoom_out")
      .menu("Уменьшить вид", "Zoom out", "縮小")
      .button("zoom_out", t("Уменьшить", "Zoom Out", "縮小"), t("Уменьшить масштаб", "Decrease zoom level", "縮小視圖"))
      .canvas_name("Уменьшить вид", "Zoom out", "縮小")
      .named_in_history("уменьшить", "zoom out", "縮小");
  Row(rows, "map.zoom_window")
      .menu("Показать в рамке", "Zoom window", "框選縮放")
      .button("zoom_in_box", t("Показать в рамке", "Zoom Window", "框選縮放"),
              t("Показать область в рамке", "Zoom to window selection", "框選縮放"))
      .canvas_name("Показать в рамке", "Zoom window", "框選縮放")
      .named_in_history("показать в рамке", "zoom window", "框選縮放");
  Row(rows, "map.fit_view")
      .menu("Показать всё", "Fit view", "適配視圖")
      .button("zoom_fit", t("Показать всё", "Fit View", "適配視圖"),
              t("Показать всё", "Fit view to screen", "適配到視窗"))
      .canvas_name("Показать всё", "Fit view", "適配視圖")
      .named_in_history("показать всё", "fit view", "適配視圖");
  // The wheel and the middle button: no menu entry, but the history names them.
  Row(rows, "map.wheel_zoom").history("Масштабирование", "масштабировать", "zoom", "縮放");
  // Like the wheel row: no menu entry, canvas name or button, only a history name with its Undo
  // phrase.
  Row(rows, "map.pan").history("Панорамирование", "панорамировать", "pan", "平移");

  // A toolbar button with no menu entry.
  Row(rows, "edit.undo")
      .button("undo", t("Отменить", "Undo", "撤銷"),
              t("Отменить последнее действие", "Undo the last action", "撤銷上一步"));
  Row(rows, "edit.redo")
      .button("redo", t("Повторить", "Redo", "重做"), t("Повторить действие", "Redo the last action", "重做上一步"));
  // A toolbar button with no menu entry or history name.
  Row(rows, "window.language")
      .button("language", t("Язык", "Language", "語言"), t("Изменить язык", "Change language", "更改語言"));
  Row(rows, "window.theme")
      .button("theme", t("Тема", "Theme", "主題"), t("Переключить тему", "Toggle light/dark theme", "切換主題"));
  // Menu entries only.
  Row(rows, "about.description").menu("Описание", "Description", "說明");
  Row(rows, "about.help").menu("Справка", "Help", "幫助");
}

// Appends the groups in a fixed order, which becomes the order of command_rows(). Each group adds
// its rows to the one vector, returned by value.
std::vector<CommandRow> command_table() {
  std::vector<CommandRow> rows;
  file_rows(rows);
  point_rows(rows);
  surface_rows(rows);
  cad_rows(rows);
  symbol_rows(rows);
  profile_rows(rows);
  view_rows(rows);
  return rows;
}

// `rows` is declared first, so it is built before `by_id` and before the constructor body indexes
// it. For a repeated id, QHash::insert keeps the last row's index, while `rows` still holds both
// copies.
struct Table {
  std::vector<CommandRow> rows = command_table();
  QHash<QString, std::size_t> by_id;
  Table() {
    for (std::size_t i = 0; i < rows.size(); ++i) by_id.insert(rows[i].id, i);
  }
};

// A function-local static, built on the first call and then shared. C++ makes that first
// construction run once even when several threads call at the same time.
const Table& table() {
  static const Table instance;
  return instance;
}

}  // namespace

// Returns a reference into the static table, which stays valid until program exit.
const std::vector<CommandRow>& command_rows() {
  return table().rows;
}

// constFind avoids detaching the hash. The pointer, when not null, points into the static table
// and stays valid for the program's life.
const CommandRow* command_row(const QString& id) {
  const Table& t = table();
  const auto it = t.by_id.constFind(id);
  return it == t.by_id.cend() ? nullptr : &t.rows[*it];
}

// The id is converted from UTF-8 for each call and looked up like any other id.
QString history_name(RowName row, const QString& arg) {
  const QString id = QString::fromUtf8(row.id);
  const CommandRow* r = command_row(id);
  // Q_ASSERT is active only in builds without QT_NO_DEBUG. In other builds a bad id or index falls
  // through to the check below.
  Q_ASSERT(r && row.which < r->history.size());
  // Returning the id rather than an empty string keeps a visible name in the history when the row
  // or index is wrong.
  if (!r || row.which >= r->history.size()) return id;
  const QString& name = r->history[row.which].name;
  // QString::arg replaces the lowest-numbered place marker and warns when there is none, so it is
  // only called when "%1" is present. With the default empty `arg`, "Создать точку %1" becomes
  // "Создать точку " with a trailing space.
  return name.contains(QLatin1String("%1")) ? name.arg(arg) : name;
}

}  // namespace karvel
