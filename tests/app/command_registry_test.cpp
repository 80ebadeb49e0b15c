// The command rows against the texts the menus, the toolbar and the canvas
// menu showed before the rows existed: every entry, button, tooltip and
// recorded name in its place and in all three languages.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QToolBar>

#include "app/main_window.h"
#include "test_support.h"

using namespace karvel;

namespace {

// The menu bar as a walk: each menu title, then its entries one level
// deeper; "-" is a separator.
struct MenuLine {
  // Nesting level of the line: 0 for a menu title on the menu bar, 1 for an entry of that menu, 2
  // for an entry of a submenu. It is compared with the depth that walk records, so an entry moved
  // into or out of a submenu fails here even when its text is unchanged.
  int depth;
  // Expected text when the interface language is Russian. A separator row holds "-" in all three
  // languages, because walk records every separator as "-" whatever its text.
  const char* ru;
  const char* en;
  const char* zh;
};

// A preorder listing of the whole menu bar: each title, then its entries, with a submenu's title
// directly followed by its own entries (for example "Точки COGO" at depth 1, then its six depth-2
// entries). The test compares row i with the i-th recorded action and asserts the total count
// first. So adding, removing or moving an entry in the menus means changing this table at the same
// position.
const MenuLine kMenuLines[] = {
    {0, "Файл", "File", "文件"},
    {1, "Новый", "New", "新建"},
    {1, "Открыть", "Open", "打開"},
    {1, "Объединить проекты", "Merge Projects", "合併項目"},
    {1, "Закрыть проект", "Close Project", "關閉項目"},
    {1, "-", "-", "-"},
    {1, "Сохранить", "Save", "保存"},
    {1, "Сохранить как", "Save As", "另存為"},
    {1, "Сохранить DXF", "Save DXF", "保存 DXF"},
    {1, "Печать PDF", "Print PDF", "打印 PDF"},
    {1, "-", "-", "-"},
    {1, "Экспорт KML", "Export KML", "導出 KML"},
    {1, "-", "-", "-"},
    {1, "Свойства проекта", "Project properties", "項目屬性"},
    {1, "Настройки", "Settings", "設置"},
    {1, "-", "-", "-"},
    {1, "Выход", "Exit", "退出"},
    {0, "Точки", "Points", "點"},
    {1, "Загрузить из txt", "Load from txt", "從 txt 載入"},
    {1, "Загрузить из dxf", "Load from dxf", "從 dxf 載入"},
    {1, "Загрузить из GeoJSON", "Load from GeoJSON", "從 GeoJSON 載入"},
    {1, "-", "-", "-"},
    {1, "Создать новую точку", "Create new point", "創建新點"},
    {1, "Удалить точку", "Delete point", "刪除點"},
    {1, "Изменить высоту", "Edit height", "修改高程"},
    {1, "Удалить в контуре", "Delete in contour", "在框內刪除"},
    {0, "Поверхность", "Surface", "表面"},
    {1, "Создать структурную линию", "Create structural line", "創建結構線"},
    {1, "Удалить структурную линию", "Delete structural line", "刪除結構線"},
    {1, "-", "-", "-"},
    {1, "Создать контур поверхности вручную", "Create boundary manually", "手動創建邊界"},
    {1, "Создать контур поверхности автоматически", "Create boundary automatically", "自動創建邊界"},
    {1, "Удалить контур", "Delete boundary", "刪除邊界"},
    {1, "-", "-", "-"},
    {1, "Построить/Перестроить TIN-поверхность", "Build/Rebuild TIN surface", "構建/重建 TIN 表面"},
    {1, "Удалить TIN", "Delete TIN", "刪除 TIN"},
    {1, "-", "-", "-"},
    {1, "Изменить ребро", "Edit edge", "編輯邊"},
    {1, "Сгладить участок горизонтали", "Smooth contour segment", "平滑等高線段"},
    {1, "-", "-", "-"},
    {1, "Настройки", "Settings", "設置"},
    {0, "CAD-инструменты", "CAD Tools", "CAD 工具"},
    {1, "Точки COGO", "COGO Points", "COGO 點"},
    {2, "Создать 4-ю по 3-м", "Create 4th from 3", "從3個點創建第4個"},
    {2, "Создать перпендикуляр", "Create perpendicular", "創建垂直線"},
    {2, "Создать по однократной линейной засечке", "Create by linear intersection", "通過線性交點創建"},
    {2, "Создать по углу и расстоянию (полярная)", "Create by angle and distance (polar)",
     "通過角度和距離創建（極坐標）"},
    {2, "Создать по линии (створ)", "Create by line (alignment)", "通過線創建（對齊）"},
    {2, "Создать на пересечении линий", "Create at line intersection", "在線交點處創建"},
    {1, "Рисование", "Drawing", "繪圖"},
    {2, "Отрезок", "Line", "線段"},
    {2, "Полилиния", "Polyline", "多段線"},
    {2, "Окружность (центр, радиус)", "Circle (center, radius)", "圓（圓心，半徑）"},
    {2, "Окружность по 3-м точкам", "Circle by 3 points", "通過3個點創建圓"},
    {2, "Дуга по 3-м точкам", "Arc by 3 points", "通過3個點創建弧"},
    {2, "Прямоугольник", "Rectangle", "矩形"},
    {2, "Лестницы", "Stairs", "樓梯"},
    {2, "Полигон", "Polygon", "多邊形"},
    {2, "Текст", "Text", "文字"},
    {1, "Оформление", "Annotation", "標註"},
    {2, "Координаты крестов", "Coordinate crosses", "坐標十字"},
    {2, "Выноска координат", "Coordinate leader", "坐標引線"},
    {2, "Пикетаж по линии", "Stationing along line", "沿線里程"},
    {2, "Отметка высоты пола 1 этажа", "1st floor height mark", "一層樓面高度標記"},
    {2, "Высота откоса, стены, парапета", "Slope, wall, parapet height", "坡度、牆、護欄高度"},
    {2, "Урез воды", "Water edge mark", "水位邊標"},
    {1, "-", "-", "-"},
    {1, "Удалить элемент", "Delete element", "刪除元素"},
    {0, "Условные знаки", "Symbols", "符號"},
    {1, "Растительность", "Vegetation", "植被"},
    {2, "Лес", "Forest", "森林"},
    {2, "Редколесье", "Sparse forest", "疏林"},
    {2, "Поросль леса", "Forest regrowth", "森林再生"},
    {2, "Бурелом", "Windfall", "倒木區"},
    {2, "Вырубка", "Clearcut", "伐採區"},
    {2, "Трава", "Grass", "草地"},
    {2, "Высокотравье", "Tall Grass", "高草"},
    {2, "Заросли камыша, тростника", "Reed", "蘆葦"},
    {2, "Кусты", "Bushes", "灌木"},
    {2, "Газон", "Lawn", "草坪"},
    {2, "Сад", "Garden", "花園"},
    {1, "Рельеф", "Relief", "地形"},
    {2, "Обрыв", "Cliff", "懸崖"},
    {2, "Скала", "Rock", "岩石"},
    {2, "Откос неукрепленный", "Unfortified slope", "未加固坡"},
    {2, "Откос укрепленный", "Fortified slope", "已加固坡"},
    {2, "Оползень", "Landslide", "滑坡"},
    {1, "Грунты", "Soil", "土壤"},
    {2, "Камни", "Stones", "石頭"},
    {2, "Щебень", "Gravel", "碎石"},
    {2, "Валуны", "Boulders", "巨石"},
    {2, "Осыпь", "Talus", "碎石坡"},
    {2, "Земли заболоченные", "Waterlogged soils", "沼澤土"},
    {1, "-", "-", "-"},
    {1, "Удалить условный знак", "Delete symbol", "刪除符號"},
    {0, "Профиль", "Profile", "縱斷面"},
    {1, "Выбрать линию в модели", "Select line in model", "在模型中選擇線"},
    {1, "Загрузить линию из DXF", "Load line from DXF", "從 DXF 載入線"},
    {1, "Загрузить линию из TXT", "Load line from TXT", "從 TXT 載入線"},
    {0, "Карта", "Map", "地圖"},
    {1, "Увеличить вид", "Zoom in", "放大"},
    {1, "Уменьшить вид", "Zoom out", "縮小"},
    {1, "Показать в рамке", "Zoom window", "框選縮放"},
    {1, "Показать всё", "Fit view", "適配視圖"},
    {0, "Вид", "View", "視圖"},
    {1, "Точки", "Points", "點"},
    {1, "Имя точки", "Point name", "點名"},
    {1, "Высотные отметки", "Elevations", "高程"},
    {1, "Описание точки", "Point description", "點描述"},
    {1, "Структурные линии", "Structural lines", "結構線"},
    {1, "Контуры поверхности", "Boundary", "邊界"},
    {1, "TIN-поверхность", "TIN surface", "TIN 表面"},
    {1, "Горизонтали", "Contours", "等高線"},
    {1, "Условные знаки", "Symbols", "符號"},
    {1, "Сетка", "Grid", "網格"},
    {1, "Рисование и Оформление", "Drawing and Design", "繪圖和設計"},
    {0, "О программе", "About", "關於"},
    {1, "Описание", "Description", "說明"},
    {1, "Справка", "Help", "幫助"},
};

// One toolbar button: the toolbar block it sits in, the icon of its command row, its text in three
// languages and its tooltip in three languages.
struct ButtonLine {
  // Suffix of the toolbar's object name, looked up as "toolbar_block_" + block. Rows of one block
  // must stay next to each other. The test builds its list of blocks by collapsing runs of equal
  // names, so a block split into two runs would be searched twice and its buttons counted twice,
  // breaking the size check.
  const char* block;
  // Compared with the icon field of the command row the button runs. It also labels the failure
  // messages of the text and tooltip checks.
  const char* icon;
  const char* ru;
  const char* en;
  const char* zh;
  // tip_ru, tip_en and tip_zh are compared with the action's toolTip() in the matching language,
  // separately from the button text above.
  const char* tip_ru;
  const char* tip_en;
  const char* tip_zh;
};

// Listed block by block in the order the blocks are first met, and within a block in the order of
// the block's actions. That gives 48 rows: 4 file, 5 import_points, 5 surface_tools, 6 cogo_tools,
// 8 drawing_tools, 7 annotation_tools, 5 symbols, 8 utility. Actions in a block that
// toolbar_buttons does not map are skipped, so they need no row here.
const ButtonLine kButtons[] = {
    {"file", "new_file", "Новый", "New", "新的", "Создать новый файл", "Create a new file", "新建文件"},
    {"file", "open_file", "Открыть", "Open", "打開", "Открыть существующий файл", "Open an existing file",
     "打開現有文件"},
    {"file", "merge_project", "Объединить проекты", "Merge Projects", "合併項目", "Объединить проекты",
     "Merge existing projects", "合併項目"},
    {"file", "save_file", "Сохранить", "Save", "保存", "Сохранить текущий файл", "Save the current file",
     "保存當前文件"},
    {"import_points", "import_txt", "Загрузить TXT", "Import TXT", "導入 TXT", "Импорт данных из TXT",
     "Import data from TXT file", "從 TXT 導入數據"},
    {"import_points", "import_dxf", "Загрузить DXF", "Import DXF", "導入 DXF", "Импорт данных из DXF",
     "Import data from DXF file", "從 DXF 導入數據"},
    {"import_points", "new_point", "Новая точка", "New Point", "新點", "Создать новую точку", "Create a new point",
     "創建新點"},
    {"import_points", "edit_point_height", "Изменить высоту точки", "Edit Point Height", "編輯點高程",
     "Изменить высоту точки", "Edit the height of a point", "編輯點高程"},
    {"import_points", "RemovePoint", "Удалить точку", "Delete Point", "刪除點", "Удалить выбранную точку",
     "Delete selected point", "刪除所選點"},
    {"surface_tools", "auto_contour", "Автоконтур", "Auto Contour", "自動等高線", "Создать контур автоматически",
     "Create contour automatically", "自動創建等高線"},
    {"surface_tools", "structural_line", "Структурная линия", "Structural Line", "結構線", "Создать структурную линию",
     "Create a structural line", "創建結構線"},
    {"surface_tools", "create_tin", "Создать TIN", "Create TIN", "創建 TIN", "Построить TIN-поверхность",
     "Create a TIN surface", "創建 TIN 表面"},
    {"surface_tools", "edit_tin_edge", "Изменить ребро TIN", "Edit TIN Edge", "編輯 TIN 邊", "Изменить ребро TIN",
     "Edit TIN edge", "編輯 TIN 邊"},
    {"surface_tools", "transform-contour", "Сгладить участок горизонтали", "Smooth Contour Segment", "平滑等高線段",
     "Сгладить выбранный участок горизонтали", "Smooth selected contour segment", "平滑選定的等高線段"},
    {"cogo_tools", "4point", "4-я по 3-м", "4th from 3", "從3個點創建第4個", "Создать 4-ю точку по 3-м",
     "Create 4th point from 3 points", "從3個點創建第4個點"},
    {"cogo_tools", "perpendic", "Перпендикуляр", "Perpendicular", "垂直線", "Создать перпендикуляр",
     "Create perpendicular point", "創建垂直點"},
    {"cogo_tools", "line_point", "Линейная засечка", "Linear Intersection", "線性交點",
     "Создать по однократной линейной засечке", "Create by linear intersection", "通過線性交點創建"},
    {"cogo_tools", "polar_point", "Полярная", "Polar", "極坐標", "Создать по углу и расстоянию (полярная)",
     "Create by angle and distance (polar)", "通過角度和距離創建（極坐標）"},
    {"cogo_tools", "stvor", "Створ", "Line Alignment", "對齊", "Создать по линии (створ)", "Create by line (alignment)",
     "通過線創建（對齊）"},
    {"cogo_tools", "intersect", "Пересечение линий", "Line Intersection", "線交點", "Создать на пересечении линий",
     "Create at line intersection", "在線交點處創建"},
    {"drawing_tools", "line", "Отрезок", "Line", "線段", "Нарисовать отрезок", "Draw a line", "繪製線段"},
    {"drawing_tools", "poliline", "Полилиния", "Polyline", "多段線", "Нарисовать полилинию", "Draw a polyline",
     "繪製多段線"},
    {"drawing_tools", "circle", "Окружность", "Circle", "圓", "Нарисовать окружность (центр, радиус)",
     "Draw a circle (center, radius)", "繪製圓（圓心，半徑）"},
    {"drawing_tools", "arc", "Дуга", "Arc", "弧", "Нарисовать дугу по 3 точкам", "Draw an arc by 3 points",
     "通過3個點繪製弧"},
    {"drawing_tools", "rectangle", "Прямоугольник", "Rectangle", "矩形", "Нарисовать прямоугольник", "Draw a rectangle",
     "繪製矩形"},
    {"drawing_tools", "stairs", "Лестницы", "Stairs", "樓梯", "Нарисовать лестницы", "Draw stairs", "繪製樓梯"},
    {"drawing_tools", "poligon", "Полигон", "Polygon", "多邊形", "Нарисовать полигон", "Draw a polygon", "繪製多邊形"},
    {"drawing_tools", "fonts", "Текст", "Text", "文字", "Добавить текст", "Add text", "添加文字"},
    {"annotation_tools", "grid", "Координаты крестов", "Coordinate Crosses", "坐標十字", "Добавить координаты крестов",
     "Add coordinate crosses", "添加坐標十字"},
    {"annotation_tools", "coord", "Выноска координат", "Coordinate Leader", "坐標引線", "Добавить выноску координат",
     "Add coordinate leader", "添加坐標引線"},
    {"annotation_tools", "piket", "Пикетаж", "Stationing", "里程", "Добавить пикетаж по линии",
     "Add stationing along line", "添加沿線里程"},
    {"annotation_tools", "floor", "Отметка высоты пола", "Floor Height", "樓面高度標記",
     "Добавить отметку высоты пола 1 этажа", "Add 1st floor height mark", "添加一層樓面高度標記"},
    {"annotation_tools", "hight", "Высота откоса", "Slope Height", "坡度高度",
     "Добавить высоту откоса, стены, парапета", "Add slope, wall, parapet height", "添加坡度、牆、護欄高度"},
    {"annotation_tools", "water", "Урез воды", "Water Edge", "水位邊", "Добавить урез воды", "Add water edge mark",
     "添加水位邊標"},
    {"annotation_tools", "section", "Профиль", "Profile", "縱斷面", "Создать профиль по линии из модели",
     "Create profile from line in model", "從模型中的線創建縱斷面"},
    {"symbols", "forest", "Лес", "Forest", "森林", "Добавить знак леса", "Add forest symbol", "添加森林符號"},
    {"symbols", "grass", "Трава", "Grass", "草地", "Добавить знак травы", "Add grass symbol", "添加草地符號"},
    {"symbols", "bushes", "Кусты", "Bushes", "灌木", "Добавить знак кустов", "Add bushes symbol", "添加灌木符號"},
    {"symbols", "cliff", "Обрыв", "Cliff", "懸崖", "Добавить знак обрыва", "Add cliff symbol", "添加懸崖符號"},
    {"symbols", "slope", "Откос", "Slope", "坡面", "Добавить знак откоса", "Add slope symbol", "添加坡面符號"},
    {"utility", "undo", "Отменить", "Undo", "撤銷", "Отменить последнее действие", "Undo the last action",
     "撤銷上一步"},
    {"utility", "redo", "Повторить", "Redo", "重做", "Повторить действие", "Redo the last action", "重做上一步"},
    {"utility", "zoom_in", "Увеличить", "Zoom In", "放大", "Увеличить масштаб", "Increase zoom level", "放大視圖"},
    {"utility", "zoom_out", "Уменьшить", "Zoom Out", "縮小", "Уменьшить масштаб", "Decrease zoom level", "縮小視圖"},
    {"utility", "zoom_in_box", "Показать в рамке", "Zoom Window", "框選縮放", "Показать область в рамке",
     "Zoom to window selection", "框選縮放"},
    {"utility", "zoom_fit", "Показать всё", "Fit View", "適配視圖", "Показать всё", "Fit view to screen", "適配到視窗"},
    {"utility", "language", "Язык", "Language", "語言", "Изменить язык", "Change language", "更改語言"},
    {"utility", "theme", "Тема", "Theme", "主題", "Переключить тему", "Toggle light/dark theme", "切換主題"},
};

// Names the canvas menu shows in every language for a recorded command.
struct CanvasName {
  // The Russian name is also the key: the test finds the command row whose canvas_name.ru equals
  // it. It must therefore match a row's Russian canvas name exactly, or the test stops with an
  // empty id.
  const char* ru;
  const char* en;
  const char* zh;
};

// The canvas name is a text of its own and can differ from the menu entry. For example, the row
// for "Создать по линии (створ)" expects "Create by line (bearing)" here, while the menu table
// above expects "Create by line (alignment)".
const CanvasName kCanvasNames[] = {
    {"Создать новую точку", "Create new point", "創建新點"},
    {"Удалить точку", "Delete point", "刪除點"},
    {"Изменить высоту", "Edit height", "修改高程"},
    {"Увеличить вид", "Zoom in", "放大"},
    {"Уменьшить вид", "Zoom out", "縮小"},
    {"Показать в рамке", "Zoom window", "框選縮放"},
    {"Показать всё", "Fit view", "適配視圖"},
    {"Создать структурную линию", "Create structural line", "創建結構線"},
    {"Создать контур вручную", "Create boundary manually", "手動創建邊界"},
    {"Создать контур поверхности", "Create boundary", "創建邊界"},
    {"Создать контур поверхности автоматически", "Create boundary automatically", "自動創建邊界"},
    {"Удалить контур", "Delete boundary", "刪除邊界"},
    {"Удалить точки в контуре", "Delete points in contour", "在框內刪除點"},
    {"Удалить структурную линию", "Delete structural line", "刪除結構線"},
    {"Изменить ребро", "Edit edge", "編輯邊"},
    {"Лес", "Forest", "森林"},
    {"Бурелом", "Windfall", "倒木區"},
    {"Вырубка", "Clearcut", "伐採區"},
    {"Трава", "Grass", "草地"},
    {"Кусты", "Bushes", "灌木"},
    {"Газон", "Lawn", "草坪"},
    {"Камни", "Stones", "石頭"},
    {"Обрыв", "Cliff", "懸崖"},
    {"Скала", "Rock", "岩石"},
    {"Откос неукрепленный", "Unfortified slope", "未加固坡"},
    {"Откос укрепленный", "Fortified slope", "已加固坡"},
    {"Построить/Перестроить TIN-поверхность", "Build/Rebuild TIN surface", "構建/重建 TIN 表面"},
    {"Удалить TIN", "Delete TIN", "刪除 TIN"},
    {"Удалить условный знак", "Delete symbol", "刪除符號"},
    {"Создать 4-ю по 3-м", "Create 4th from 3", "從3個點創建第4個"},
    {"Создать перпендикуляр", "Create perpendicular", "創建垂直線"},
    {"Создать по однократной линейной засечке", "Create by linear intersection", "通過線性交點創建"},
    {"Создать по углу и расстоянию (полярная)", "Create by angle and distance (polar)", "通過角度和距離創建（極坐標）"},
    {"Создать по линии (створ)", "Create by line (bearing)", "通過線創建（方位）"},
    {"Создать на пересечении линий", "Create at line intersection", "在線交點處創建"},
};

// History names and the phrase the canvas menu's Undo shows for each.
struct UndoPhrase {
  // History name as a command leaves it on the stack. undo_phrase matches it as an exact string,
  // so each spelling needs its own row, as with the "укреплённый" and "укрепленный" pairs below.
  const char* name;
  const char* ru;
  const char* en;
  const char* zh;
};

// Each name is looked up in all three languages. Several names map to a phrase that differs from
// them, such as "Масштабирование" to "масштабировать" and "zoom". The phrase is therefore a
// separate text per history name, not the name written in lower case.
const UndoPhrase kUndoPhrases[] = {
    {"Масштабирование", "масштабировать", "zoom", "縮放"},
    {"Панорамирование", "панорамировать", "pan", "平移"},
    {"Увеличить вид", "увеличить", "zoom in", "放大"},
    {"Уменьшить вид", "уменьшить", "zoom out", "縮小"},
    {"Показать в рамке", "показать в рамке", "zoom window", "框選縮放"},
    {"Показать всё", "показать всё", "fit view", "適配視圖"},
    {"Построить/Перестроить TIN-поверхность", "построить/перестроить TIN-поверхность", "build/rebuild TIN surface",
     "構建/重建 TIN 表面"},
    {"Создать контур поверхности", "создать контур поверхности", "create surface contour", "創建表面等高線"},
    {"Удалить условный знак", "удалить условный знак", "delete symbol", "刪除符號"},
    {"Изменить ребро", "изменить ребро", "edit edge", "修改邊"},
    {"Создать обрыв", "создать обрыв", "create cliff", "創建懸崖"},
    {"Удалить обрыв", "удалить обрыв", "delete cliff", "刪除懸崖"},
    {"Создать скалу", "создать скалу", "create rock", "創建岩石"},
    {"Удалить скалу", "удалить скалу", "delete rock", "刪除岩石"},
    {"Создать откос", "создать откос", "create slope", "創建坡面"},
    {"Удалить откос", "удалить откос", "delete slope", "刪除坡面"},
    {"Создать откос укреплённый", "создать откос укреплённый", "create fortified slope", "創建加固坡面"},
    {"Создать откос укрепленный", "создать откос укрепленный", "create fortified slope", "創建加固坡面"},
    {"Удалить откос укреплённый", "удалить откос укреплённый", "delete fortified slope", "刪除加固坡面"},
    {"Удалить откос укрепленный", "удалить откос укрепленный", "delete fortified slope", "刪除加固坡面"},
};

// Pairs the language string that is stored in window->language with the enum that pick_text takes.
// The name is kept as a reference to the named constant rather than as a copy.
struct Lang {
  const QString& name;
  Language lang;
};
// The order ru, en, zh is also the order in which each test switches the window's language. Each
// test ends in Chinese.
const Lang kLanguages[] = {{kLanguageRu, Language::ru}, {kLanguageEn, Language::en}, {kLanguageZh, Language::zh}};

// Decodes the three UTF-8 literals and lets pick_text choose among them. The expected text is thus
// chosen by the same function for every table.
QString pick(Language lang, const char* ru, const char* en, const char* zh) {
  return pick_text(lang, QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh));
}

// Depth-first walk that appends each action of `menu` at `depth`. When an action has a submenu,
// its entries are recorded at depth + 1 right after the action's own line. A separator is recorded
// as "-" whatever text the action carries.
void walk(QMenu* menu, int depth, std::vector<std::pair<int, QString>>& lines) {
  for (QAction* a : menu->actions()) {
    lines.emplace_back(depth, a->isSeparator() ? QStringLiteral("-") : a->text());
    if (a->menu()) walk(a->menu(), depth + 1, lines);
  }
}

// Each test gets a new window built on its own ScriptedPrompts.
class CommandRowsTest : public ::testing::Test {
 protected:
  // Runs before each test, so the language changes and handlers set by one test do not reach the
  // next.
  void SetUp() override { window = std::make_unique<MainWindow>(&prompts); }
  // Declared before window, so it is destroyed after the window that was given its address. Its
  // log records every prompt the window shows.
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
};

}  // namespace

// For each language, sets the name on the window and calls update_ui_language to re-text the
// menus. It then flattens the menu bar into (depth, text) pairs and compares them with kMenuLines
// row by row.
TEST_F(CommandRowsTest, MenusShowEveryEntryInItsPlaceInEachLanguage) {
  for (const Lang& l : kLanguages) {
    window->language = l.name;
    window->update_ui_language();
    std::vector<std::pair<int, QString>> shown;
    // The actions of the menu bar are the menu titles at depth 0. Each one's menu is walked from
    // depth 1.
    for (QAction* top : window->menu_bar->actions()) {
      shown.emplace_back(0, top->text());
      walk(top->menu(), 1, shown);
    }
    // Checked with ASSERT so that a count mismatch stops the test before the loop below indexes
    // kMenuLines past its end.
    ASSERT_EQ(shown.size(), std::size(kMenuLines));
    for (size_t i = 0; i < shown.size(); ++i) {
      const MenuLine& m = kMenuLines[i];
      // The index streamed into the message names the row that differs, for both depth and text.
      EXPECT_EQ(shown[i].first, m.depth) << i;
      EXPECT_EQ(shown[i].second, pick(l.lang, m.ru, m.en, m.zh)) << i;
    }
  }
}

// After each language switch, collects the command buttons of every toolbar block in the table's
// order. It then checks each button's icon (through its command row), text and tooltip against
// kButtons.
TEST_F(CommandRowsTest, ToolbarButtonsKeepTheirIconsTextsAndTooltipsInEachLanguage) {
  for (const Lang& l : kLanguages) {
    window->language = l.name;
    window->update_ui_language();
    std::vector<QAction*> buttons;
    std::vector<QString> blocks;
    // Collapses runs of equal block names. For example, four "file" rows followed by five
    // "import_points" rows give the list "file", "import_points".
    for (const ButtonLine& b : kButtons)
      if (blocks.empty() || blocks.back() != QString::fromUtf8(b.block)) blocks.push_back(QString::fromUtf8(b.block));
    for (const QString& name : blocks) {
      // findChild searches the window's children by object name. The ASSERT stops the test before
      // a missing block is dereferenced.
      auto* block = window->findChild<QToolBar*>(QStringLiteral("toolbar_block_") + name);
      ASSERT_NE(block, nullptr) << name.toStdString();
      // Keeps only the actions that toolbar_buttons knows, in the order the block holds them.
      for (QAction* a : block->actions())
        if (window->toolbar_buttons.count(a)) buttons.push_back(a);
    }
    // 48 buttons are expected in all. An extra or missing command button in any block fails here
    // before the loop below indexes kButtons.
    ASSERT_EQ(buttons.size(), std::size(kButtons));
    for (size_t i = 0; i < buttons.size(); ++i) {
      const ButtonLine& b = kButtons[i];
      // toolbar_buttons maps the action to a command id, and row() gives that id's row. at()
      // cannot throw here, because every collected action passed the count() filter above.
      EXPECT_EQ(window->commands().row(window->toolbar_buttons.at(buttons[i]))->icon, QString::fromUtf8(b.icon));
      EXPECT_EQ(buttons[i]->text(), pick(l.lang, b.ru, b.en, b.zh)) << b.icon;
      EXPECT_EQ(buttons[i]->toolTip(), pick(l.lang, b.tip_ru, b.tip_en, b.tip_zh)) << b.icon;
    }
  }
}

// For each canvas name, first finds the row that carries it in Russian. It then checks that
// canvas_name_of gives the name in each of the three languages.
TEST_F(CommandRowsTest, RecordedCommandsAreNamedInTheInterfaceLanguage) {
  const CommandRegistry& commands = window->commands();
  for (const CanvasName& n : kCanvasNames) {
    QString id;
    // A linear scan in which the last matching row wins. The Russian canvas names are expected to
    // be unique among the rows.
    for (const CommandRow& row : commands.rows())
      if (row.canvas_name.ru == QString::fromUtf8(n.ru)) id = row.id;
    // An empty id means that no row carries this Russian name. The language checks below would
    // then be meaningless, so the loop stops.
    ASSERT_FALSE(id.isEmpty()) << n.ru;
    for (const Lang& l : kLanguages)
      EXPECT_EQ(commands.canvas_name_of(id, l.lang), pick(l.lang, n.ru, n.en, n.zh)) << n.ru;
  }
  // A row without a canvas name is named by its menu entry; an id no row knows stays as it is.
  EXPECT_EQ(commands.canvas_name_of(QStringLiteral("draw.text"), Language::en), QStringLiteral("Text"));
  EXPECT_EQ(commands.canvas_name_of(QStringLiteral("cloud.import"), Language::en), QStringLiteral("cloud.import"));
}

// Each history name must give its undo phrase in every language.
TEST_F(CommandRowsTest, HistoryNamesGetTheirUndoPhrases) {
  const CommandRegistry& commands = window->commands();
  for (const UndoPhrase& p : kUndoPhrases)
    for (const Lang& l : kLanguages)
      EXPECT_EQ(commands.undo_phrase(QString::fromUtf8(p.name), l.lang), pick(l.lang, p.ru, p.en, p.zh)) << p.name;
  // The lookup is by exact history name. "Zoom in" is not one, so it comes back unchanged even
  // when Russian is asked for.
  EXPECT_EQ(commands.undo_phrase(QStringLiteral("Zoom in"), Language::ru), QStringLiteral("Zoom in"));
}

// Runs every row that has no handler and requires exactly one prompt, with the fixed Russian text,
// for each. It then checks that a handler set later replaces that prompt.
TEST_F(CommandRowsTest, EveryCommandWithoutAHandlerSaysItIsNotAvailableYet) {
  int unhandled = 0;
  for (const CommandRow& row : window->commands().rows()) {
    // Rows with a handler are skipped, because running them would open their real dialogs or
    // change the plan.
    if (window->commands().has_handler(row.id)) continue;
    ++unhandled;
    // Cleared before each run, so a size of 1 means that this run alone showed exactly one prompt.
    prompts.log.clear();
    window->commands().run(row.id);
    ASSERT_EQ(prompts.log.size(), 1u) << row.id.toStdString();
    EXPECT_EQ(prompts.log[0].text, QStringLiteral("Эта функция пока недоступна.")) << row.id.toStdString();
  }
  // Guards against a test that passes without checking anything, should every row gain a handler.
  EXPECT_GT(unhandled, 0);
  // A handler attached later takes over from the answer.
  int runs = 0;
  // Sets a handler on "symbols.bog" after the window has been built.
  window->commands().set_handler(QStringLiteral("symbols.bog"), [&runs] { ++runs; });
  prompts.log.clear();
  // Triggers the window's action rather than calling run. This checks that the action reaches the
  // handler set after the action was made.
  window->action(QStringLiteral("symbols.bog"))->trigger();
  EXPECT_EQ(runs, 1);
  // An empty log shows that the handler ran instead of the prompt, not in addition to it.
  EXPECT_TRUE(prompts.log.empty());
}
