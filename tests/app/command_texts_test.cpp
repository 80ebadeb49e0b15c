// Every command row's texts as the user sees them: the registry's texts in
// three languages, and what the canvas menu's Repeat and Undo say after the
// command ran, with the history name of the command it left on the stack.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/canvas_context_menu.h"
#include "app/main_window.h"
#include "cad_tools/annotations.h"
#include "cad_tools/draw_elements.h"
#include "cad_tools/point_commands.h"
#include "canvas/drawing_widget.h"
#include "canvas/view_commands.h"
#include "contouring/segment_smoothing.h"
#include "core/command_history.h"
#include "core/plan_model.h"
#include "surface/boundary_deletion.h"
#include "surface/create_contour_command.h"
#include "surface/edge_flip.h"
#include "surface/structural_lines.h"
#include "symbols/area_commands.h"
#include "symbols/relief_commands.h"
#include "symbols/ui/area_tool_rows.h"
#include "test_support.h"

using namespace karvel;

namespace {

// A triple of expected strings in the order ru, en, zh. An empty triple stands for "this row has
// no such text".
struct Texts {
  const char* ru;
  const char* en;
  const char* zh;
};

// A history name of a row paired with the phrase the canvas menu's Undo shows for it in each
// language.
struct Phrase {
  const char* name;
  Texts phrase;
};

// One row of the registry and, for a command the test runs, the labels the
// canvas menu shows right after it and the history name of the top command.
struct Expected {
  // Command id. Row i of kExpected must carry the id of row i of command_rows().
  const char* id;
  // Compared with the row fields of the same names, language by language. kNone where the row
  // leaves the text empty.
  Texts menu, status_tip, toolbar, tooltip, canvas_name;
  // Only the row's history names that have a non-empty Russian undo phrase, in the row's order.
  // Names without a phrase are dropped on both sides before comparison.
  std::vector<Phrase> undo_phrases;
  // The two canvas-menu labels read after the command ran in a fixture. They stay kNone for rows
  // whose handler the test does not run.
  Texts repeat, undo;
  // Name of the top undo command after the run, taken from the Russian run. "" when nothing was
  // left on the stack or the row was not run. For example, "Загрузить 2 точек" comes from the
  // two-point text file that points.load_txt reads.
  const char* history;
};

// Matches a TextTriple that was never filled in: its empty QStrings convert to "" in the
// comparison.
const Texts kNone{"", "", ""};

// Captured from the program before the command texts moved into the rows.
// clang-format off
const Expected kExpected[] = {
    {"file.new", {"Новый", "New", "新建"}, kNone, {"Новый", "New", "新的"}, {"Создать новый файл", "Create a new file", "新建文件"}, kNone, {}, kNone, kNone, ""},
    {"file.open", {"Открыть", "Open", "打開"}, kNone, {"Открыть", "Open", "打開"}, {"Открыть существующий файл", "Open an existing file", "打開現有文件"}, kNone, {}, kNone, kNone, ""},
    {"file.merge", {"Объединить проекты", "Merge Projects", "合併項目"}, kNone, {"Объединить проекты", "Merge Projects", "合併項目"}, {"Объединить проекты", "Merge existing projects", "合併項目"}, kNone, {}, kNone, kNone, ""},
    {"file.close", {"Закрыть проект", "Close Project", "關閉項目"}, kNone, kNone, kNone, kNone, {}, kNone, kNone, ""},
    {"file.save", {"Сохранить", "Save", "保存"}, kNone, {"Сохранить", "Save", "保存"}, {"Сохранить текущий файл", "Save the current file", "保存當前文件"}, kNone, {}, kNone, kNone, ""},
    {"file.save_as", {"Сохранить как", "Save As", "另存為"}, kNone, kNone, kNone, kNone, {}, kNone, kNone, ""},
    {"file.save_dxf", {"Сохранить DXF", "Save DXF", "保存 DXF"}, kNone, kNone, kNone, kNone, {}, kNone, kNone, ""},
    {"file.print_pdf", {"Печать PDF", "Print PDF", "打印 PDF"}, kNone, kNone, kNone, kNone, {}, kNone, kNone, ""},
    {"file.export_kml", {"Экспорт KML", "Export KML", "導出 KML"}, kNone, kNone, kNone, kNone, {}, kNone, kNone, ""},
    {"file.properties", {"Свойства проекта", "Project properties", "項目屬性"}, kNone, kNone, kNone, kNone, {}, kNone, kNone, ""},
    {"file.settings", {"Настройки", "Settings", "設置"}, kNone, kNone, kNone, kNone, {}, kNone, kNone, ""},
    {"file.exit", {"Выход", "Exit", "退出"}, kNone, kNone, kNone, kNone, {}, kNone, kNone, ""},
    // The two loads gained the canvas name their Repeat entry always showed.
    {"points.load_txt", {"Загрузить из txt", "Load from txt", "從 txt 載入"}, kNone, {"Загрузить TXT", "Import TXT", "導入 TXT"}, {"Импорт данных из TXT", "Import data from TXT file", "從 TXT 導入數據"}, {"Загрузить из txt", "Загрузить из txt", "Загрузить из txt"}, {}, {"Повторить: Загрузить из txt", "Repeat: Загрузить из txt", "重做：Загрузить из txt"}, {"Отменить: Загрузить 2 точек", "Undo: Загрузить 2 точек", "撤銷：Загрузить 2 точек"}, "Загрузить 2 точек"},
    {"points.load_dxf", {"Загрузить из dxf", "Load from dxf", "從 dxf 載入"}, kNone, {"Загрузить DXF", "Import DXF", "導入 DXF"}, {"Импорт данных из DXF", "Import data from DXF file", "從 DXF 導入數據"}, {"Загрузить из dxf", "Загрузить из dxf", "Загрузить из dxf"}, {}, {"Повторить: -", "Repeat: -", "重做：-"}, {"Отменить: -", "Undo: -", "撤銷：-"}, ""},
    {"points.load_geojson", {"Загрузить из GeoJSON", "Load from GeoJSON", "從 GeoJSON 載入"}, kNone, kNone, kNone, kNone, {}, {"Повторить: -", "Repeat: -", "重做：-"}, {"Отменить: -", "Undo: -", "撤銷：-"}, ""},
    {"points.load", kNone, kNone, kNone, kNone, kNone, {}, kNone, kNone, ""},
    {"points.create", {"Создать новую точку", "Create new point", "創建新點"}, kNone, {"Новая точка", "New Point", "新點"}, {"Создать новую точку", "Create a new point", "創建新點"}, {"Создать новую точку", "Create new point", "創建新點"}, {}, {"Повторить: Создать новую точку", "Repeat: Create new point", "重做：創建新點"}, {"Отменить: Создать новую точку", "Undo: Create new point", "撤銷：創建新點"}, "Создать точку 1"},
    {"points.delete", {"Удалить точку", "Delete point", "刪除點"}, kNone, {"Удалить точку", "Delete Point", "刪除點"}, {"Удалить выбранную точку", "Delete selected point", "刪除所選點"}, {"Удалить точку", "Delete point", "刪除點"}, {}, {"Повторить: Удалить точку", "Repeat: Delete point", "重做：刪除點"}, {"Отменить: Удалить точку", "Undo: Delete point", "撤銷：刪除點"}, "Удалить 2 выбранных точек"},
    {"points.edit_height", {"Изменить высоту", "Edit height", "修改高程"}, kNone, {"Изменить высоту точки", "Edit Point Height", "編輯點高程"}, {"Изменить высоту точки", "Edit the height of a point", "編輯點高程"}, {"Изменить высоту", "Edit height", "修改高程"}, {}, {"Повторить: Изменить высоту", "Repeat: Edit height", "重做：修改高程"}, {"Отменить: Изменить высоту", "Undo: Edit height", "撤銷：修改高程"}, "Изменить высоту"},
    {"points.delete_in_contour", {"Удалить в контуре", "Delete in contour", "在框內刪除"}, kNone, kNone, kNone, {"Удалить точки в контуре", "Delete points in contour", "在框內刪除點"}, {}, {"Повторить: Удалить точки в контуре", "Repeat: Delete points in contour", "重做：在框內刪除點"}, {"Отменить: Удалить точки в контуре", "Undo: Delete points in contour", "撤銷：在框內刪除點"}, "Удалить 3 точек в контуре"},
    {"surface.structural_line", {"Создать структурную линию", "Create structural line", "創建結構線"}, kNone, {"Структурная линия", "Structural Line", "結構線"}, {"Создать структурную линию", "Create a structural line", "創建結構線"}, {"Создать структурную линию", "Create structural line", "創建結構線"}, {}, {"Повторить: Создать структурную линию", "Repeat: Create structural line", "重做：創建結構線"}, {"Отменить: Создать структурную линию", "Undo: Create structural line", "撤銷：創建結構線"}, "Создать структурную линию"},
    {"surface.delete_structural_line", {"Удалить структурную линию", "Delete structural line", "刪除結構線"}, kNone, kNone, kNone, {"Удалить структурную линию", "Delete structural line", "刪除結構線"}, {}, {"Повторить: Удалить структурную линию", "Repeat: Delete structural line", "重做：刪除結構線"}, {"Отменить: Удалить структурную линию", "Undo: Delete structural line", "撤銷：刪除結構線"}, "Удалить структурную линию"},
    {"surface.boundary_manual", {"Создать контур поверхности вручную", "Create boundary manually", "手動創建邊界"}, kNone, kNone, kNone, {"Создать контур вручную", "Create boundary manually", "手動創建邊界"}, {}, {"Повторить: Создать контур вручную", "Repeat: Create boundary manually", "重做：手動創建邊界"}, {"Отменить: Создать контур вручную", "Undo: Create boundary manually", "撤銷：手動創建邊界"}, "Создать контур поверхности"},
    {"surface.boundary_auto", {"Создать контур поверхности автоматически", "Create boundary automatically", "自動創建邊界"}, kNone, {"Автоконтур", "Auto Contour", "自動等高線"}, {"Создать контур автоматически", "Create contour automatically", "自動創建等高線"}, {"Создать контур поверхности автоматически", "Create boundary automatically", "自動創建邊界"}, {}, {"Повторить: Создать контур поверхности автоматически", "Repeat: Create boundary automatically", "重做：自動創建邊界"}, {"Отменить: Создать контур поверхности автоматически", "Undo: Create boundary automatically", "撤銷：自動創建邊界"}, "Создать контур поверхности"},
    {"surface.delete_boundary", {"Удалить контур", "Delete boundary", "刪除邊界"}, kNone, kNone, kNone, {"Удалить контур", "Delete boundary", "刪除邊界"}, {}, {"Повторить: Удалить контур", "Repeat: Delete boundary", "重做：刪除邊界"}, {"Отменить: Удалить контур", "Undo: Delete boundary", "撤銷：刪除邊界"}, "Удалить 1 контур(ов)"},
    {"surface.build_tin", {"Построить/Перестроить TIN-поверхность", "Build/Rebuild TIN surface", "構建/重建 TIN 表面"}, kNone, {"Создать TIN", "Create TIN", "創建 TIN"}, {"Построить TIN-поверхность", "Create a TIN surface", "創建 TIN 表面"}, {"Построить/Перестроить TIN-поверхность", "Build/Rebuild TIN surface", "構建/重建 TIN 表面"}, {{"Построить/Перестроить TIN-поверхность", {"построить/перестроить TIN-поверхность", "build/rebuild TIN surface", "構建/重建 TIN 表面"}}, }, {"Повторить: Построить/Перестроить TIN-поверхность", "Repeat: Build/Rebuild TIN surface", "重做：構建/重建 TIN 表面"}, {"Отменить: построить/перестроить TIN-поверхность", "Undo: Build/Rebuild TIN surface", "撤銷：構建/重建 TIN 表面"}, "Построить/Перестроить TIN-поверхность"},
    {"surface.delete_tin", {"Удалить TIN", "Delete TIN", "刪除 TIN"}, kNone, kNone, kNone, {"Удалить TIN", "Delete TIN", "刪除 TIN"}, {}, {"Повторить: Удалить TIN", "Repeat: Delete TIN", "重做：刪除 TIN"}, {"Отменить: Удалить TIN", "Undo: Delete TIN", "撤銷：刪除 TIN"}, "Удалить TIN в контуре"},
    {"surface.edit_edge", {"Изменить ребро", "Edit edge", "編輯邊"}, {"Изменить диагональ между двумя смежными треугольниками (Ctrl+E)", "Change diagonal between two adjacent triangles (Ctrl+E)", "在相鄰三角形之間更改對角線 (Ctrl+E)"}, {"Изменить ребро TIN", "Edit TIN Edge", "編輯 TIN 邊"}, {"Изменить ребро TIN", "Edit TIN edge", "編輯 TIN 邊"}, {"Изменить ребро", "Edit edge", "編輯邊"}, {{"Изменить ребро", {"изменить ребро", "edit edge", "修改邊"}}, }, {"Повторить: -", "Repeat: -", "重做：-"}, {"Отменить: изменить ребро", "Undo: Edit edge", "撤銷：編輯邊"}, "Изменить ребро"},
    {"surface.smooth_contour", {"Сгладить участок горизонтали", "Smooth contour segment", "平滑等高線段"}, {"Указать участок горизонтали с острым изломом и заменить его плавной кривой", "Select a contour segment with a sharp kink and replace it with a smooth curve", "選擇帶有尖銳拐角的等高線段並用平滑曲線替換"}, {"Сгладить участок горизонтали", "Smooth Contour Segment", "平滑等高線段"}, {"Сгладить выбранный участок горизонтали", "Smooth selected contour segment", "平滑選定的等高線段"}, kNone, {}, {"Повторить: Сгладить участок горизонтали", "Repeat: Smooth contour segment", "重做：平滑等高線段"}, {"Отменить: Сгладить участок горизонтали", "Undo: Сгладить участок горизонтали", "撤銷：Сгладить участок горизонтали"}, "Сгладить участок горизонтали"},
    {"surface.settings", {"Настройки", "Settings", "設置"}, {"Настройки построения TIN и отображения горизонталей", "TIN and contour display settings", "TIN 和等高線顯示設置"}, kNone, kNone, kNone, {}, kNone, kNone, ""},
    {"surface.boundary", kNone, kNone, kNone, kNone, {"Создать контур поверхности", "Create boundary", "創建邊界"}, {{"Создать контур поверхности", {"создать контур поверхности", "create surface contour", "創建表面等高線"}}, }, kNone, kNone, ""},
    {"cogo.fourth_from_three", {"Создать 4-ю по 3-м", "Create 4th from 3", "從3個點創建第4個"}, kNone, {"4-я по 3-м", "4th from 3", "從3個點創建第4個"}, {"Создать 4-ю точку по 3-м", "Create 4th point from 3 points", "從3個點創建第4個點"}, {"Создать 4-ю по 3-м", "Create 4th from 3", "從3個點創建第4個"}, {}, {"Повторить: Создать 4-ю по 3-м", "Repeat: Create 4th from 3", "重做：從3個點創建第4個"}, {"Отменить: Создать новую точку", "Undo: Create new point", "撤銷：創建新點"}, "Создать точку 1"},
    {"cogo.perpendicular", {"Создать перпендикуляр", "Create perpendicular", "創建垂直線"}, kNone, {"Перпендикуляр", "Perpendicular", "垂直線"}, {"Создать перпендикуляр", "Create perpendicular point", "創建垂直點"}, {"Создать перпендикуляр", "Create perpendicular", "創建垂直線"}, {}, {"Повторить: Создать перпендикуляр", "Repeat: Create perpendicular", "重做：創建垂直線"}, {"Отменить: Создать новую точку", "Undo: Create new point", "撤銷：創建新點"}, "Создать точку 1"},
    {"cogo.linear_intersection", {"Создать по однократной линейной засечке", "Create by linear intersection", "通過線性交點創建"}, kNone, {"Линейная засечка", "Linear Intersection", "線性交點"}, {"Создать по однократной линейной засечке", "Create by linear intersection", "通過線性交點創建"}, {"Создать по однократной линейной засечке", "Create by linear intersection", "通過線性交點創建"}, {}, {"Повторить: Создать по однократной линейной засечке", "Repeat: Create by linear intersection", "重做：通過線性交點創建"}, {"Отменить: Создать новую точку", "Undo: Create new point", "撤銷：創建新點"}, "Создать точку 1"},
    {"cogo.polar", {"Создать по углу и расстоянию (полярная)", "Create by angle and distance (polar)", "通過角度和距離創建（極坐標）"}, kNone, {"Полярная", "Polar", "極坐標"}, {"Создать по углу и расстоянию (полярная)", "Create by angle and distance (polar)", "通過角度和距離創建（極坐標）"}, {"Создать по углу и расстоянию (полярная)", "Create by angle and distance (polar)", "通過角度和距離創建（極坐標）"}, {}, {"Повторить: Создать по углу и расстоянию (полярная)", "Repeat: Create by angle and distance (polar)", "重做：通過角度和距離創建（極坐標）"}, {"Отменить: Создать новую точку", "Undo: Create new point", "撤銷：創建新點"}, "Создать точку 1"},
    {"cogo.line", {"Создать по линии (створ)", "Create by line (alignment)", "通過線創建（對齊）"}, kNone, {"Створ", "Line Alignment", "對齊"}, {"Создать по линии (створ)", "Create by line (alignment)", "通過線創建（對齊）"}, {"Создать по линии (створ)", "Create by line (bearing)", "通過線創建（方位）"}, {}, {"Повторить: Создать по линии (створ)", "Repeat: Create by line (bearing)", "重做：通過線創建（方位）"}, {"Отменить: Создать новую точку", "Undo: Create new point", "撤銷：創建新點"}, "Создать точку 1"},
    {"cogo.line_intersection", {"Создать на пересечении линий", "Create at line intersection", "在線交點處創建"}, kNone, {"Пересечение линий", "Line Intersection", "線交點"}, {"Создать на пересечении линий", "Create at line intersection", "在線交點處創建"}, {"Создать на пересечении линий", "Create at line intersection", "在線交點處創建"}, {}, {"Повторить: Создать на пересечении линий", "Repeat: Create at line intersection", "重做：在線交點處創建"}, {"Отменить: Создать новую точку", "Undo: Create new point", "撤銷：創建新點"}, "Создать точку 1"},
    {"draw.line", {"Отрезок", "Line", "線段"}, kNone, {"Отрезок", "Line", "線段"}, {"Нарисовать отрезок", "Draw a line", "繪製線段"}, kNone, {}, {"Повторить: Отрезок", "Repeat: Line", "重做：線段"}, {"Отменить: Создать отрезок", "Undo: Создать отрезок", "撤銷：Создать отрезок"}, "Создать отрезок"},
    {"draw.polyline", {"Полилиния", "Polyline", "多段線"}, kNone, {"Полилиния", "Polyline", "多段線"}, {"Нарисовать полилинию", "Draw a polyline", "繪製多段線"}, kNone, {}, {"Повторить: Полилиния", "Repeat: Polyline", "重做：多段線"}, {"Отменить: Создать полилинию", "Undo: Создать полилинию", "撤銷：Создать полилинию"}, "Создать полилинию"},
    {"draw.circle_center_radius", {"Окружность (центр, радиус)", "Circle (center, radius)", "圓（圓心，半徑）"}, kNone, {"Окружность", "Circle", "圓"}, {"Нарисовать окружность (центр, радиус)", "Draw a circle (center, radius)", "繪製圓（圓心，半徑）"}, kNone, {}, {"Повторить: Окружность (центр, радиус)", "Repeat: Circle (center, radius)", "重做：圓（圓心，半徑）"}, {"Отменить: Создать окружность", "Undo: Создать окружность", "撤銷：Создать окружность"}, "Создать окружность"},
    {"draw.circle_3points", {"Окружность по 3-м точкам", "Circle by 3 points", "通過3個點創建圓"}, kNone, kNone, kNone, kNone, {}, {"Повторить: Окружность по 3-м точкам", "Repeat: Circle by 3 points", "重做：通過3個點創建圓"}, {"Отменить: Создать окружность по 3 точкам", "Undo: Создать окружность по 3 точкам", "撤銷：Создать окружность по 3 точкам"}, "Создать окружность по 3 точкам"},
    {"draw.arc_3points", {"Дуга по 3-м точкам", "Arc by 3 points", "通過3個點創建弧"}, kNone, {"Дуга", "Arc", "弧"}, {"Нарисовать дугу по 3 точкам", "Draw an arc by 3 points", "通過3個點繪製弧"}, kNone, {}, {"Повторить: Дуга по 3-м точкам", "Repeat: Arc by 3 points", "重做：通過3個點創建弧"}, {"Отменить: Создать дугу по 3 точкам", "Undo: Создать дугу по 3 точкам", "撤銷：Создать дугу по 3 точкам"}, "Создать дугу по 3 точкам"},
    {"draw.rectangle", {"Прямоугольник", "Rectangle", "矩形"}, kNone, {"Прямоугольник", "Rectangle", "矩形"}, {"Нарисовать прямоугольник", "Draw a rectangle", "繪製矩形"}, kNone, {}, {"Повторить: Прямоугольник", "Repeat: Rectangle", "重做：矩形"}, {"Отменить: Создать прямоугольник", "Undo: Создать прямоугольник", "撤銷：Создать прямоугольник"}, "Создать прямоугольник"},
    {"draw.stairs", {"Лестницы", "Stairs", "樓梯"}, kNone, {"Лестницы", "Stairs", "樓梯"}, {"Нарисовать лестницы", "Draw stairs", "繪製樓梯"}, kNone, {}, {"Повторить: Лестницы", "Repeat: Stairs", "重做：樓梯"}, {"Отменить: Создать лестницу", "Undo: Создать лестницу", "撤銷：Создать лестницу"}, "Создать лестницу"},
    {"draw.polygon", {"Полигон", "Polygon", "多邊形"}, kNone, {"Полигон", "Polygon", "多邊形"}, {"Нарисовать полигон", "Draw a polygon", "繪製多邊形"}, kNone, {}, {"Повторить: Полигон", "Repeat: Polygon", "重做：多邊形"}, {"Отменить: Создать полигон", "Undo: Создать полигон", "撤銷：Создать полигон"}, "Создать полигон"},
    {"draw.text", {"Текст", "Text", "文字"}, kNone, {"Текст", "Text", "文字"}, {"Добавить текст", "Add text", "添加文字"}, kNone, {}, {"Повторить: Текст", "Repeat: Text", "重做：文字"}, {"Отменить: Создать текст", "Undo: Создать текст", "撤銷：Создать текст"}, "Создать текст"},
    {"note.coord_cross", {"Координаты крестов", "Coordinate crosses", "坐標十字"}, kNone, {"Координаты крестов", "Coordinate Crosses", "坐標十字"}, {"Добавить координаты крестов", "Add coordinate crosses", "添加坐標十字"}, kNone, {}, {"Повторить: Координаты крестов", "Repeat: Coordinate crosses", "重做：坐標十字"}, {"Отменить: Координаты крестов", "Undo: Координаты крестов", "撤銷：Координаты крестов"}, "Координаты крестов"},
    {"note.coord_leader", {"Выноска координат", "Coordinate leader", "坐標引線"}, kNone, {"Выноска координат", "Coordinate Leader", "坐標引線"}, {"Добавить выноску координат", "Add coordinate leader", "添加坐標引線"}, kNone, {}, {"Повторить: Выноска координат", "Repeat: Coordinate leader", "重做：坐標引線"}, {"Отменить: Выноска координат", "Undo: Выноска координат", "撤銷：Выноска координат"}, "Выноска координат"},
    {"note.stationing", {"Пикетаж по линии", "Stationing along line", "沿線里程"}, kNone, {"Пикетаж", "Stationing", "里程"}, {"Добавить пикетаж по линии", "Add stationing along line", "添加沿線里程"}, kNone, {}, {"Повторить: Пикетаж по линии", "Repeat: Stationing along line", "重做：沿線里程"}, {"Отменить: Пикетаж по линии", "Undo: Пикетаж по линии", "撤銷：Пикетаж по линии"}, "Пикетаж по линии"},
    {"note.floor_height", {"Отметка высоты пола 1 этажа", "1st floor height mark", "一層樓面高度標記"}, kNone, {"Отметка высоты пола", "Floor Height", "樓面高度標記"}, {"Добавить отметку высоты пола 1 этажа", "Add 1st floor height mark", "添加一層樓面高度標記"}, kNone, {}, {"Повторить: Отметка высоты пола 1 этажа", "Repeat: 1st floor height mark", "重做：一層樓面高度標記"}, {"Отменить: Отметка высоты пола", "Undo: Отметка высоты пола", "撤銷：Отметка высоты пола"}, "Отметка высоты пола"},
    {"note.slope_wall_height", {"Высота откоса, стены, парапета", "Slope, wall, parapet height", "坡度、牆、護欄高度"}, kNone, {"Высота откоса", "Slope Height", "坡度高度"}, {"Добавить высоту откоса, стены, парапета", "Add slope, wall, parapet height", "添加坡度、牆、護欄高度"}, kNone, {}, {"Повторить: Высота откоса, стены, парапета", "Repeat: Slope, wall, parapet height", "重做：坡度、牆、護欄高度"}, {"Отменить: Высота откоса, стены, парапета", "Undo: Высота откоса, стены, парапета", "撤銷：Высота откоса, стены, парапета"}, "Высота откоса, стены, парапета"},
    {"note.water_edge", {"Урез воды", "Water edge mark", "水位邊標"}, kNone, {"Урез воды", "Water Edge", "水位邊"}, {"Добавить урез воды", "Add water edge mark", "添加水位邊標"}, kNone, {}, {"Повторить: Урез воды", "Repeat: Water edge mark", "重做：水位邊標"}, {"Отменить: Урез воды", "Undo: Урез воды", "撤銷：Урез воды"}, "Урез воды"},
    {"draw.delete_element", {"Удалить элемент", "Delete element", "刪除元素"}, kNone, kNone, kNone, kNone, {}, {"Повторить: Удалить элемент", "Repeat: Delete element", "重做：刪除元素"}, {"Отменить: Удалить элементы", "Undo: Удалить элементы", "撤銷：Удалить элементы"}, "Удалить элементы"},
    {"symbols.forest", {"Лес", "Forest", "森林"}, kNone, {"Лес", "Forest", "森林"}, {"Добавить знак леса", "Add forest symbol", "添加森林符號"}, {"Лес", "Forest", "森林"}, {}, {"Повторить: Лес", "Repeat: Forest", "重做：森林"}, {"Отменить: Лес", "Undo: Forest", "撤銷：森林"}, "Лес"},
    {"symbols.sparse_forest", {"Редколесье", "Sparse forest", "疏林"}, kNone, kNone, kNone, kNone, {}, {"Повторить: Редколесье", "Repeat: Sparse forest", "重做：疏林"}, {"Отменить: Редколесье", "Undo: Редколесье", "撤銷：Редколесье"}, "Редколесье"},
    {"symbols.forest_regrowth", {"Поросль леса", "Forest regrowth", "森林再生"}, kNone, kNone, kNone, kNone, {}, {"Повторить: Поросль леса", "Repeat: Forest regrowth", "重做：森林再生"}, {"Отменить: Поросль леса", "Undo: Поросль леса", "撤銷：Поросль леса"}, "Поросль леса"},
    {"symbols.windfall", {"Бурелом", "Windfall", "倒木區"}, kNone, kNone, kNone, {"Бурелом", "Windfall", "倒木區"}, {}, {"Повторить: Бурелом", "Repeat: Windfall", "重做：倒木區"}, {"Отменить: Бурелом", "Undo: Windfall", "撤銷：倒木區"}, "Бурелом"},
    {"symbols.clearcut", {"Вырубка", "Clearcut", "伐採區"}, kNone, kNone, kNone, {"Вырубка", "Clearcut", "伐採區"}, {}, {"Повторить: Вырубка", "Repeat: Clearcut", "重做：伐採區"}, {"Отменить: Вырубка", "Undo: Clearcut", "撤銷：伐採區"}, "Вырубка"},
    {"symbols.grass", {"Трава", "Grass", "草地"}, kNone, {"Трава", "Grass", "草地"}, {"Добавить знак травы", "Add grass symbol", "添加草地符號"}, {"Трава", "Grass", "草地"}, {}, {"Повторить: Трава", "Repeat: Grass", "重做：草地"}, {"Отменить: Трава", "Undo: Grass", "撤銷：草地"}, "Трава"},
    {"symbols.tall_grass", {"Высокотравье", "Tall Grass", "高草"}, kNone, kNone, kNone, kNone, {}, {"Повторить: Высокотравье", "Repeat: Tall Grass", "重做：高草"}, {"Отменить: Высокотравье", "Undo: Высокотравье", "撤銷：Высокотравье"}, "Высокотравье"},
    {"symbols.reed", {"Заросли камыша, тростника", "Reed", "蘆葦"}, kNone, kNone, kNone, kNone, {}, {"Повторить: Заросли камыша, тростника", "Repeat: Reed", "重做：蘆葦"}, {"Отменить: Заросли камыша, тростника", "Undo: Заросли камыша, тростника", "撤銷：Заросли камыша, тростника"}, "Заросли камыша, тростника"},
    {"symbols.bushes", {"Кусты", "Bushes", "灌木"}, kNone, {"Кусты", "Bushes", "灌木"}, {"Добавить знак кустов", "Add bushes symbol", "添加灌木符號"}, {"Кусты", "Bushes", "灌木"}, {}, {"Повторить: Кусты", "Repeat: Bushes", "重做：灌木"}, {"Отменить: Кусты", "Undo: Bushes", "撤銷：灌木"}, "Кусты"},
    {"symbols.lawn", {"Газон", "Lawn", "草坪"}, kNone, kNone, kNone, {"Газон", "Lawn", "草坪"}, {}, {"Повторить: Газон", "Repeat: Lawn", "重做：草坪"}, {"Отменить: Газон", "Undo: Lawn", "撤銷：草坪"}, "Газон"},
    {"symbols.garden", {"Сад", "Garden", "花園"}, kNone, kNone, kNone, kNone, {}, {"Повторить: Сад", "Repeat: Garden", "重做：花園"}, {"Отменить: Сад", "Undo: Сад", "撤銷：Сад"}, "Сад"},
    {"symbols.cliff", {"Обрыв", "Cliff", "懸崖"}, kNone, {"Обрыв", "Cliff", "懸崖"}, {"Добавить знак обрыва", "Add cliff symbol", "添加懸崖符號"}, {"Обрыв", "Cliff", "懸崖"}, {{"Создать обрыв", {"создать обрыв", "create cliff", "創建懸崖"}}, {"Удалить обрыв", {"удалить обрыв", "delete cliff", "刪除懸崖"}}, }, {"Повторить: Обрыв", "Repeat: Cliff", "重做：懸崖"}, {"Отменить: Обрыв", "Undo: Cliff", "撤銷：懸崖"}, "Создать обрыв"},
    {"symbols.rock", {"Скала", "Rock", "岩石"}, kNone, kNone, kNone, {"Скала", "Rock", "岩石"}, {{"Создать скалу", {"создать скалу", "create rock", "創建岩石"}}, {"Удалить скалу", {"удалить скалу", "delete rock", "刪除岩石"}}, }, {"Повторить: Скала", "Repeat: Rock", "重做：岩石"}, {"Отменить: Скала", "Undo: Rock", "撤銷：岩石"}, "Создать скалу"},
    {"symbols.slope_unfortified", {"Откос неукрепленный", "Unfortified slope", "未加固坡"}, kNone, {"Откос", "Slope", "坡面"}, {"Добавить знак откоса", "Add slope symbol", "添加坡面符號"}, {"Откос неукрепленный", "Unfortified slope", "未加固坡"}, {{"Создать откос", {"создать откос", "create slope", "創建坡面"}}, {"Удалить откос", {"удалить откос", "delete slope", "刪除坡面"}}, }, {"Повторить: Откос неукрепленный", "Repeat: Unfortified slope", "重做：未加固坡"}, {"Отменить: Откос неукрепленный", "Undo: Unfortified slope", "撤銷：未加固坡"}, "Создать откос"},
    {"symbols.slope_fortified", {"Откос укрепленный", "Fortified slope", "已加固坡"}, kNone, kNone, kNone, {"Откос укрепленный", "Fortified slope", "已加固坡"}, {{"Создать откос укреплённый", {"создать откос укреплённый", "create fortified slope", "創建加固坡面"}}, {"Создать откос укрепленный", {"создать откос укрепленный", "create fortified slope", "創建加固坡面"}}, {"Удалить откос укреплённый", {"удалить откос укреплённый", "delete fortified slope", "刪除加固坡面"}}, {"Удалить откос укрепленный", {"удалить откос укрепленный", "delete fortified slope", "刪除加固坡面"}}, }, {"Повторить: Откос укрепленный", "Repeat: Fortified slope", "重做：已加固坡"}, {"Отменить: Откос укрепленный", "Undo: Fortified slope", "撤銷：已加固坡"}, "Создать откос укреплённый"},
    {"symbols.landslide", {"Оползень", "Landslide", "滑坡"}, kNone, kNone, kNone, kNone, {}, {"Повторить: Оползень", "Repeat: Landslide", "重做：滑坡"}, {"Отменить: Оползень", "Undo: Оползень", "撤銷：Оползень"}, "Оползень"},
    {"symbols.stones", {"Камни", "Stones", "石頭"}, kNone, kNone, kNone, {"Камни", "Stones", "石頭"}, {}, {"Повторить: Камни", "Repeat: Stones", "重做：石頭"}, {"Отменить: Камни", "Undo: Stones", "撤銷：石頭"}, "Камни"},
    {"symbols.gravel", {"Щебень", "Gravel", "碎石"}, kNone, kNone, kNone, kNone, {}, {"Повторить: Щебень", "Repeat: Gravel", "重做：碎石"}, {"Отменить: Щебень", "Undo: Щебень", "撤銷：Щебень"}, "Щебень"},
    {"symbols.boulder", {"Валуны", "Boulders", "巨石"}, kNone, kNone, kNone, kNone, {}, {"Повторить: Валуны", "Repeat: Boulders", "重做：巨石"}, {"Отменить: Валуны", "Undo: Валуны", "撤銷：Валуны"}, "Валуны"},
    {"symbols.talus", {"Осыпь", "Talus", "碎石坡"}, kNone, kNone, kNone, kNone, {}, {"Повторить: Осыпь", "Repeat: Talus", "重做：碎石坡"}, {"Отменить: Осыпь", "Undo: Осыпь", "撤銷：Осыпь"}, "Осыпь"},
    {"symbols.bog", {"Земли заболоченные", "Waterlogged soils", "沼澤土"}, kNone, kNone, kNone, kNone, {}, {"Повторить: Земли заболоченные", "Repeat: Waterlogged soils", "重做：沼澤土"}, {"Отменить: Земли заболоченные", "Undo: Земли заболоченные", "撤銷：Земли заболоченные"}, "Земли заболоченные"},
    {"symbols.delete", {"Удалить условный знак", "Delete symbol", "刪除符號"}, kNone, kNone, kNone, {"Удалить условный знак", "Delete symbol", "刪除符號"}, {{"Удалить условный знак", {"удалить условный знак", "delete symbol", "刪除符號"}}, }, {"Повторить: -", "Repeat: -", "重做：-"}, {"Отменить: -", "Undo: -", "撤銷：-"}, ""},
    {"profile.select_line", {"Выбрать линию в модели", "Select line in model", "在模型中選擇線"}, kNone, {"Профиль", "Profile", "縱斷面"}, {"Создать профиль по линии из модели", "Create profile from line in model", "從模型中的線創建縱斷面"}, kNone, {}, kNone, kNone, ""},
    {"profile.load_dxf_line", {"Загрузить линию из DXF", "Load line from DXF", "從 DXF 載入線"}, kNone, kNone, kNone, kNone, {}, kNone, kNone, ""},
    {"profile.load_txt_line", {"Загрузить линию из TXT", "Load line from TXT", "從 TXT 載入線"}, kNone, kNone, kNone, kNone, {}, kNone, kNone, ""},
    {"map.zoom_in", {"Увеличить вид", "Zoom in", "放大"}, kNone, {"Увеличить", "Zoom In", "放大"}, {"Увеличить масштаб", "Increase zoom level", "放大視圖"}, {"Увеличить вид", "Zoom in", "放大"}, {{"Увеличить вид", {"увеличить", "zoom in", "放大"}}, }, {"Повторить: -", "Repeat: -", "重做：-"}, {"Отменить: масштабировать", "Undo: zoom", "撤銷：縮放"}, "Масштабирование"},
    {"map.zoom_out", {"Уменьшить вид", "Zoom out", "縮小"}, kNone, {"Уменьшить", "Zoom Out", "縮小"}, {"Уменьшить масштаб", "Decrease zoom level", "縮小視圖"}, {"Уменьшить вид", "Zoom out", "縮小"}, {{"Уменьшить вид", {"уменьшить", "zoom out", "縮小"}}, }, {"Повторить: -", "Repeat: -", "重做：-"}, {"Отменить: масштабировать", "Undo: zoom", "撤銷：縮放"}, "Масштабирование"},
    {"map.zoom_window", {"Показать в рамке", "Zoom window", "框選縮放"}, kNone, {"Показать в рамке", "Zoom Window", "框選縮放"}, {"Показать область в рамке", "Zoom to window selection", "框選縮放"}, {"Показать в рамке", "Zoom window", "框選縮放"}, {{"Показать в рамке", {"показать в рамке", "zoom window", "框選縮放"}}, }, {"Повторить: -", "Repeat: -", "重做：-"}, {"Отменить: масштабировать", "Undo: zoom", "撤銷：縮放"}, "Масштабирование"},
    {"map.fit_view", {"Показать всё", "Fit view", "適配視圖"}, kNone, {"Показать всё", "Fit View", "適配視圖"}, {"Показать всё", "Fit view to screen", "適配到視窗"}, {"Показать всё", "Fit view", "適配視圖"}, {{"Показать всё", {"показать всё", "fit view", "適配視圖"}}, }, {"Повторить: -", "Repeat: -", "重做：-"}, {"Отменить: -", "Undo: -", "撤銷：-"}, ""},
    {"map.wheel_zoom", kNone, kNone, kNone, kNone, kNone, {{"Масштабирование", {"масштабировать", "zoom", "縮放"}}, }, kNone, kNone, ""},
    {"map.pan", kNone, kNone, kNone, kNone, kNone, {{"Панорамирование", {"панорамировать", "pan", "平移"}}, }, kNone, kNone, ""},
    {"edit.undo", kNone, kNone, {"Отменить", "Undo", "撤銷"}, {"Отменить последнее действие", "Undo the last action", "撤銷上一步"}, kNone, {}, kNone, kNone, ""},
    {"edit.redo", kNone, kNone, {"Повторить", "Redo", "重做"}, {"Повторить действие", "Redo the last action", "重做上一步"}, kNone, {}, kNone, kNone, ""},
    {"window.language", kNone, kNone, {"Язык", "Language", "語言"}, {"Изменить язык", "Change language", "更改語言"}, kNone, {}, kNone, kNone, ""},
    {"window.theme", kNone, kNone, {"Тема", "Theme", "主題"}, {"Переключить тему", "Toggle light/dark theme", "切換主題"}, kNone, {}, kNone, kNone, ""},
    {"about.description", {"Описание", "Description", "說明"}, kNone, kNone, kNone, kNone, {}, kNone, kNone, ""},
    {"about.help", {"Справка", "Help", "幫助"}, kNone, kNone, kNone, kNone, {}, kNone, kNone, ""},
};
// clang-format on

QString& at(TextTriple& t, Language lang) {
  // Writable reference to the string for `lang`. Any value other than ru and en selects zh. The
  // test uses it to store each language's labels in the repeat and undo triples.
  return lang == Language::ru ? t.ru : lang == Language::en ? t.en : t.zh;
}

// Read-only counterpart of at for a row's texts, with the same rule of ru, then en, otherwise zh.
const QString& in(const TextTriple& t, Language lang) {
  return lang == Language::ru ? t.ru : lang == Language::en ? t.en : t.zh;
}

// Same selection for the expected Texts, giving the raw UTF-8 literal that is compared with the
// std::string of the shown text.
const char* in(const Texts& t, Language lang) {
  return lang == Language::ru ? t.ru : lang == Language::en ? t.en : t.zh;
}

// Commands whose handler the test does not run: they open dialogs, write
// files or change the window rather than the plan.
bool runs_handler(const QString& id) {
  // Rows whose id starts with any of these prefixes are not run, so their repeat, undo and history
  // stay empty.
  for (const char* prefix : {"file.", "about.", "profile.", "window.", "edit."})
    if (id.startsWith(QLatin1String(prefix))) return false;
  // surface.settings is excluded by name because the other surface. rows are run.
  return id != QLatin1String("surface.settings");
}

// A window with a small plan: a five-by-five set of points, a boundary and a TIN built by running
// their commands, one structural line, one grid node and one line element. History and the last
// command are then cleared, so that only the command under test can fill the canvas menu's labels.
struct Fixture {
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  // Project folder for the plan. QTemporaryDir removes it when the fixture is destroyed.
  QTemporaryDir dir;

  explicit Fixture(const QString& language) {
    window = std::make_unique<MainWindow>(&prompts);
    // Fixed canvas size. The canvas menu in labels is opened at (300, 300), which lies inside 800
    // by 600.
    window->drawing_widget->resize(800, 600);
    PlanModel& m = window->model;
    m.project_name = QStringLiteral("Site");
    m.project_folder = dir.path();
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 5; ++c) {
        // Point at row r and column c. For r = 2, c = 3 this gives name "14", x = 30 + 0.4 = 30.4,
        // y = 20 + 0.63 = 20.63 and height 5. The squared offsets keep the points off an exact
        // 10-unit square grid.
        Point* p = m.new_point(QString::number(r * 5 + c + 1), c * 10.0 + 0.1 * r * r, r * 10.0 + 0.07 * c * c, r + c);
        // The point returned by new_point is added to the plan's point list here.
        m.points.push_back(p);
      }
    // touch is called for each list the fixture changes, after that list has been filled.
    m.touch(ModelList::points);
    // A single grid node at (10, 10).
    m.grid_nodes = std::vector<GridNode>{{10.0, 10.0}};
    m.touch(ModelList::grid_nodes);
    // One line element from (0, 0) to (20, 20).
    m.draw_elements.push_back(make_line_element({0, 0}, {20, 20}));
    m.touch(ModelList::draw_elements);
    // Boundary first, then TIN. completion takes completed_contours.front() for the boundary rows
    // and tin_triangles.front() for edit_edge, so both lists must be filled before any row is run.
    window->commands().run(QStringLiteral("surface.boundary_auto"));
    window->commands().run(QStringLiteral("surface.build_tin"));
    // A structural line from points[0] (name "1", at 0, 0) to points[6] (name "7", at 10.1,
    // 10.07). completion reuses it through structural_lines.front().
    m.structural_lines.push_back(StructuralLine{{m.points[0], m.points[6]}, {}, {}, {}, {}});
    m.touch(ModelList::structural_lines);
    // Clears the undo stack left by the two setup runs, so that the top command read later comes
    // from the row under test.
    window->history.clear();
    // Forgets the last command, so Repeat cannot show the TIN build from setup.
    window->set_last_command(QString(), nullptr);
    // Set only after setup, so that setup runs in the window's default language. The labels are
    // then read in the language given.
    window->language = language;
    prompts.log.clear();
    // Cleared so that menus_shown.back() in labels is the menu that labels opens.
    prompts.menus_shown.clear();
  }

  // The two entries of the canvas menu, left unanswered.
  std::pair<QString, QString> labels() {
    // A nullopt answer leaves the menu unanswered, so showing it runs no entry.
    prompts.menu_choices.push_back(std::nullopt);
    show_canvas_context_menu(*window, QPoint(300, 300));
    // Returns an empty pair unless the last menu shown had exactly two entries. The expected
    // labels would then fail to match.
    if (prompts.menus_shown.empty() || prompts.menus_shown.back().size() != 2) return {};
    // The first entry is the Repeat label and the second the Undo label.
    return {prompts.menus_shown.back()[0].text, prompts.menus_shown.back()[1].text};
  }
};

// The command a tool pushes when the user completes it, built as the tool
// builds it.
CommandPtr completion(const QString& id, PlanModel& m, DrawingWidget& canvas) {
  // Every command that needs a point uses the first one, named "1". This gives history names such
  // as "Создать точку 1".
  Point* p = m.points.front();
  // Kept as a std::string so that RowName can be given c_str(). The lambdas below capture it by
  // reference and are only called inside this function.
  const std::string row = id.toStdString();
  const auto element = [&] {
    // One line element from (0, 0) to (1, 1), named by the row id.
    return std::make_unique<CreateDrawElementCommand>(m, make_line_element({0, 0}, {1, 1}), RowName{row.c_str()});
  };
  const auto note = [&] {
    // An empty list of elements named by the row id. It is used for every note. row.
    return std::make_unique<CreateDrawElementsCommand>(m, std::vector<DrawElement>{}, RowName{row.c_str()});
  };
  // All cogo. rows push the same command as points.create. Their Undo label is therefore "Создать
  // новую точку" and their history "Создать точку 1".
  if (id == QLatin1String("points.create") || id.startsWith(QLatin1String("cogo.")))
    return std::make_unique<CreatePointCommand>(m, p);
  // Two entries, so the history name reads "Удалить 2 выбранных точек".
  if (id == QLatin1String("points.delete")) return std::make_unique<DeleteSelectedPointsCommand>(m, std::vector{p, p});
  // Sets the first point's height to 5.0.
  if (id == QLatin1String("points.edit_height")) return std::make_unique<EditPointHeightCommand>(m, p, 5.0);
  // Three entries, so the history name reads "Удалить 3 точек в контуре".
  if (id == QLatin1String("points.delete_in_contour"))
    return std::make_unique<DeletePointsInRectCommand>(m, std::vector{p, p, p});
  if (id == QLatin1String("surface.structural_line"))
    return std::make_unique<CreateStructuralLineCommand>(m, m.structural_lines.front());
  if (id == QLatin1String("surface.delete_structural_line"))
    return std::make_unique<DeleteStructuralLineCommand>(m, 0, m.structural_lines.front());
  if (id == QLatin1String("surface.boundary_manual"))
    return std::make_unique<CreateContourCommand>(m, m.completed_contours.front());
  if (id == QLatin1String("surface.delete_boundary"))
    return std::make_unique<DeleteSelectedContoursCommand>(m, m.completed_contours);
  if (id == QLatin1String("surface.delete_tin"))
    return std::make_unique<DeleteTINInContourCommand>(m, std::vector<TinTriangle>{});
  if (id == QLatin1String("surface.edit_edge")) {
    // A copy of the first triangle passed for all four triangle arguments.
    const TinTriangle t = m.tin_triangles.front();
    return std::make_unique<EdgeFlipCommand>(m, nullptr, 0, 1, t, t, t, t);
  }
  if (id == QLatin1String("surface.smooth_contour"))
    return std::make_unique<SmoothContourSegmentCommand>(m, 0, 0, Polyline{}, Polyline{});
  // Only zoom_window pushes its own command here. map.zoom_in and map.zoom_out return nullptr
  // below, so their expected history "Масштабирование" comes from running the row alone.
  if (id == QLatin1String("map.zoom_window")) return std::make_unique<ZoomCommand>(&canvas, 1, 0, 0, 2, 0, 0);
  // Area symbol rows are matched by the row_id in area_tool_rows. Each gets a three-point area
  // named by that id.
  for (const AreaToolRow& area : area_tool_rows())
    if (id == QLatin1String(area.row_id))
      return std::make_unique<AddAreaCommand>(m, area.kind, RowName{area.row_id}, std::vector{p, p, p});
  // Relief rows are matched through relief_row_id for each kind in kReliefKinds.
  for (ReliefKind kind : kReliefKinds)
    if (id == QLatin1String(relief_row_id(kind)))
      return std::make_unique<CreateReliefCommand>(m, kind, ReliefSymbol{{p, p}, {p, p}, {}, {}});
  // Tested before the "draw." prefix below, so that deleting elements is not built as creating a
  // line element.
  if (id == QLatin1String("draw.delete_element"))
    return std::make_unique<DeleteDrawElementsCommand>(m, std::vector<DrawElementPtr>{});
  // Every other draw. row is built as creating one line element.
  if (id.startsWith(QLatin1String("draw."))) return element();
  if (id.startsWith(QLatin1String("note."))) return note();
  // Nothing is pushed. Rows such as points.load_txt and surface.build_tin rely only on what
  // running them left on the stack.
  return nullptr;
}

}  // namespace

// For every row: runs the row's handler in a fresh fixture per language, pushes the command its
// tool would complete, and reads the canvas menu's Repeat and Undo labels and the top history
// name. It then compares these and all of the row's texts with kExpected.
TEST(CommandTexts, EveryRowKeepsItsTextsAndItsRepeatAndUndoLabels) {
  const std::vector<CommandRow>& rows = command_rows();
  // kExpected has one entry per row in command_rows() order. A row added without an entry fails
  // here before kExpected is indexed.
  ASSERT_EQ(rows.size(), std::size(kExpected));
  const Language langs[] = {Language::ru, Language::en, Language::zh};
  const QString names[] = {kLanguageRu, kLanguageEn, kLanguageZh};
  ScriptedPrompts quiet;
  // A separate window, used only to ask which rows have a handler. It is never run.
  MainWindow handlers(&quiet);
  QTemporaryDir files;
  // Path offered to file prompts. Rows that ask for no file leave it unused.
  const QString txt = files.filePath(QStringLiteral("points.txt"));
  for (size_t i = 0; i < rows.size(); ++i) {
    const CommandRow& row = rows[i];
    TextTriple repeat, undo;
    QString history;
    // Only rows that are allowed and have a handler are run. The others keep empty labels and
    // history, matching kNone and "".
    if (runs_handler(row.id) && handlers.commands().has_handler(row.id)) {
      for (int l = 0; l < 3; ++l) {
        // A new fixture for each language, so that neither the stack nor the last command carries
        // over between the three runs.
        Fixture f(names[l]);
        {
          // Rewritten before each run, and closed when the block ends so that the run reads the
          // complete file. It holds two points, "101" and "102", which makes points.load_txt's
          // history "Загрузить 2 точек".
          QFile file(txt);
          file.open(QIODevice::WriteOnly);
          file.write("101 3.5 4.5 1.25\n102 6.5 7.5 2.5\n");
        }
        // Queued as the answer to the next file prompt. A new fixture starts with no queued
        // answers.
        f.prompts.files.push_back(txt);
        f.window->commands().run(row.id);
        // Pushed as already executed, on top of anything the run itself left, so the labels below
        // see it as the last command.
        if (CommandPtr pushed = completion(row.id, f.window->model, *f.window->drawing_widget))
          f.window->history.push_executed(std::move(pushed));
        // r is the Repeat label and un the Undo label, read in the fixture's language.
        const auto [r, un] = f.labels();
        at(repeat, langs[l]) = r;
        at(undo, langs[l]) = un;
        const Command* top = f.window->history.top_undo();
        const QString name = top ? top->name() : QString();
        // Taken from the Russian run. Each later language must leave the same name on the stack,
        // so history names do not follow the interface language.
        if (l == 0) history = name;
        EXPECT_EQ(name.toStdString(), history.toStdString()) << row.id.toStdString();
      }
    }
    // Pointers into the row's history, kept in the row's order.
    std::vector<const HistoryName*> phrases;
    // Only names that have a Russian undo phrase count, matching how undo_phrases was listed.
    for (const HistoryName& h : row.history)
      if (!h.undo_phrase.ru.isEmpty()) phrases.push_back(&h);
    const Expected& e = kExpected[i];
    const std::string id = e.id;
    EXPECT_EQ(row.id.toStdString(), id);
    EXPECT_EQ(history.toStdString(), e.history) << id;
    // ASSERT, so that phrases[k] below is never read past its end.
    ASSERT_EQ(phrases.size(), e.undo_phrases.size()) << id;
    for (const Language lang : langs) {
      const auto check = [&](const char* what, const TextTriple& shown, const Texts& want) {
        // The message names the id, which text is checked and the language as its enum number.
        EXPECT_EQ(in(shown, lang).toStdString(), in(want, lang)) << id << " " << what << " " << int(lang);
      };
      check("menu", row.menu, e.menu);
      check("status tip", row.status_tip, e.status_tip);
      check("toolbar", row.toolbar, e.toolbar);
      check("tooltip", row.tooltip, e.tooltip);
      check("canvas name", row.canvas_name, e.canvas_name);
      check("repeat", repeat, e.repeat);
      check("undo", undo, e.undo);
      // Each kept history name and its three phrases must match the expected pair at the same
      // position.
      for (size_t k = 0; k < e.undo_phrases.size(); ++k) {
        EXPECT_EQ(phrases[k]->name.toStdString(), e.undo_phrases[k].name) << id;
        check("undo phrase", phrases[k]->undo_phrase, e.undo_phrases[k].phrase);
      }
    }
  }
}
