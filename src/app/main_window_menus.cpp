// The menu bar: nine menus whose entries start the operations of the tools,
// their texts in three languages, and the View toggles of the canvas layers.
#include <QMenuBar>
#include <QTimer>

#include "app/application.h"
#include "app/main_window.h"
#include "app/not_available.h"
#include "canvas/drawing_widget.h"

namespace karvel {

namespace {

using Handler = void (MainWindow::*)();

TextTriple triple(const char* ru, const char* en, const char* zh) {
  return {QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh)};
}

// One entry of a menu table: the member that keeps it (or none), its texts
// and its handler.
struct Entry {
  QAction* MainWindow::*member;
  const char* ru;
  const char* en;
  const char* zh;
  Handler handler;
};

// One View toggle: the member (also the action's object name, by which the
// canvas finds it), its texts and whether its layer shows at start.
struct Toggle {
  QAction* MainWindow::*member;
  const char* name;
  const char* ru;
  const char* en;
  const char* zh;
  bool checked;
};

const Entry kPointsEntries[] = {
    {&MainWindow::load_txt_action, "Загрузить из txt", "Load from txt", "從 txt 載入",
     &MainWindow::load_points_from_txt},
    {&MainWindow::load_dxf_action, "Загрузить из dxf", "Load from dxf", "從 dxf 載入",
     &MainWindow::menu_points_load_dxf},
    {&MainWindow::load_geojson_action, "Загрузить из GeoJSON", "Load from GeoJSON", "從 GeoJSON 載入",
     &MainWindow::menu_points_load_geojson},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {&MainWindow::create_point_action, "Создать новую точку", "Create new point", "創建新點",
     &MainWindow::menu_points_create_new},
    {&MainWindow::delete_point_action, "Удалить точку", "Delete point", "刪除點", &MainWindow::menu_points_delete},
    {&MainWindow::edit_height_action, "Изменить высоту", "Edit height", "修改高程",
     &MainWindow::menu_points_edit_height},
    {nullptr, "Удалить в контуре", "Delete in contour", "在框內刪除", &MainWindow::menu_points_delete_in_contour},
};

const Entry kFileEntries[] = {
    {&MainWindow::new_action, "Новый", "New", "新建", &MainWindow::new_project},
    {&MainWindow::open_action, "Открыть", "Open", "打開", &MainWindow::open_project},
    {&MainWindow::merge_action, "Объединить проекты", "Merge Projects", "合併項目", &MainWindow::merge_projects},
    {&MainWindow::close_action, "Закрыть проект", "Close Project", "關閉項目", &MainWindow::close_project},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {&MainWindow::save_action, "Сохранить", "Save", "保存", nullptr},
    {&MainWindow::save_as_action, "Сохранить как", "Save As", "另存為", nullptr},
    {&MainWindow::save_dxf_action, "Сохранить DXF", "Save DXF", "保存 DXF", &MainWindow::menu_file_save_dxf},
    {&MainWindow::print_pdf_action, "Печать PDF", "Print PDF", "打印 PDF", &MainWindow::menu_file_print_pdf},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {&MainWindow::export_kml_action, "Экспорт KML", "Export KML", "導出 KML", &MainWindow::menu_file_export_kml},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {&MainWindow::properties_action, "Свойства проекта", "Project properties", "項目屬性",
     &MainWindow::project_properties},
    {&MainWindow::settings_action, "Настройки", "Settings", "設置", &MainWindow::open_settings},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {&MainWindow::exit_action, "Выход", "Exit", "退出", &MainWindow::exit_application},
};

const Entry kSurfaceEntries[] = {
    {&MainWindow::create_structural_action, "Создать структурную линию", "Create structural line", "創建結構線",
     &MainWindow::menu_surface_create_structural_line},
    {&MainWindow::delete_structural_action, "Удалить структурную линию", "Delete structural line", "刪除結構線",
     &MainWindow::menu_surface_delete_structural_line},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {&MainWindow::create_contour_manual_action, "Создать контур поверхности вручную", "Create boundary manually",
     "手動創建邊界", &MainWindow::menu_surface_create_contour_manual},
    {&MainWindow::create_contour_auto_action, "Создать контур поверхности автоматически",
     "Create boundary automatically", "自動創建邊界", &MainWindow::menu_surface_create_contour_auto},
    {&MainWindow::delete_contour_action, "Удалить контур", "Delete boundary", "刪除邊界",
     &MainWindow::menu_surface_delete_contour},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {&MainWindow::build_tin_action, "Построить/Перестроить TIN-поверхность", "Build/Rebuild TIN surface",
     "構建/重建 TIN 表面", &MainWindow::menu_surface_build_tin},
    {&MainWindow::delete_tin_action, "Удалить TIN", "Delete TIN", "刪除 TIN", &MainWindow::menu_surface_delete_tin},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {&MainWindow::edit_edge_action, "Изменить ребро", "Edit edge", "編輯邊",
     &MainWindow::on_edit_edge_action_triggered},
    {&MainWindow::smooth_contour_segment_action, "Сгладить участок горизонтали", "Smooth contour segment",
     "平滑等高線段", &MainWindow::menu_surface_smooth_contour_segment},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {&MainWindow::surface_settings_action, "Настройки", "Settings", "設置", &MainWindow::menu_surface_settings},
};

const Entry kCogoEntries[] = {
    {&MainWindow::cogo_4th_from_3_action, "Создать 4-ю по 3-м", "Create 4th from 3", "從3個點創建第4個",
     &MainWindow::menu_cad_cogo_4th_from_3},
    {&MainWindow::cogo_perpendicular_action, "Создать перпендикуляр", "Create perpendicular", "創建垂直線",
     &MainWindow::menu_cad_cogo_perpendicular},
    {&MainWindow::cogo_linear_intersection_action, "Создать по однократной линейной засечке",
     "Create by linear intersection", "通過線性交點創建", &MainWindow::menu_cad_cogo_linear_intersection},
    {&MainWindow::cogo_polar_action, "Создать по углу и расстоянию (полярная)", "Create by angle and distance (polar)",
     "通過角度和距離創建（極坐標）", &MainWindow::menu_cad_cogo_polar},
    {&MainWindow::cogo_line_action, "Создать по линии (створ)", "Create by line (alignment)", "通過線創建（對齊）",
     &MainWindow::menu_cad_cogo_line},
    {&MainWindow::cogo_line_intersection_action, "Создать на пересечении линий", "Create at line intersection",
     "在線交點處創建", &MainWindow::menu_cad_cogo_line_intersection},
};

const Entry kDrawingEntries[] = {
    {&MainWindow::drawing_line_action, "Отрезок", "Line", "線段", &MainWindow::menu_cad_drawing_line},
    {&MainWindow::drawing_polyline_action, "Полилиния", "Polyline", "多段線", &MainWindow::menu_cad_drawing_polyline},
    {&MainWindow::drawing_circle_center_radius_action, "Окружность (центр, радиус)", "Circle (center, radius)",
     "圓（圓心，半徑）", &MainWindow::menu_cad_drawing_circle_center_radius},
    {&MainWindow::drawing_circle_3points_action, "Окружность по 3-м точкам", "Circle by 3 points", "通過3個點創建圓",
     &MainWindow::menu_cad_drawing_circle_3points},
    {&MainWindow::drawing_arc_3points_action, "Дуга по 3-м точкам", "Arc by 3 points", "通過3個點創建弧",
     &MainWindow::menu_cad_drawing_arc_3points},
    {&MainWindow::drawing_rectangle_action, "Прямоугольник", "Rectangle", "矩形",
     &MainWindow::menu_cad_drawing_rectangle},
    {&MainWindow::drawing_stairs_action, "Лестницы", "Stairs", "樓梯", &MainWindow::menu_cad_drawing_stairs},
    {&MainWindow::drawing_polygon_action, "Полигон", "Polygon", "多邊形", &MainWindow::menu_cad_drawing_polygon},
    {&MainWindow::drawing_text_action, "Текст", "Text", "文字", &MainWindow::menu_cad_drawing_text},
};

const Entry kAnnotationEntries[] = {
    {&MainWindow::annotation_coord_cross_action, "Координаты крестов", "Coordinate crosses", "坐標十字",
     &MainWindow::menu_cad_annotation_coord_cross},
    {&MainWindow::annotation_coord_leader_action, "Выноска координат", "Coordinate leader", "坐標引線",
     &MainWindow::menu_cad_annotation_coord_leader},
    {&MainWindow::annotation_stationing_action, "Пикетаж по линии", "Stationing along line", "沿線里程",
     &MainWindow::menu_cad_annotation_stationing},
    {&MainWindow::annotation_floor_height_action, "Отметка высоты пола 1 этажа", "1st floor height mark",
     "一層樓面高度標記", &MainWindow::menu_cad_annotation_floor_height},
    {&MainWindow::annotation_slope_wall_height_action, "Высота откоса, стены, парапета", "Slope, wall, parapet height",
     "坡度、牆、護欄高度", &MainWindow::menu_cad_annotation_slope_wall_height},
    {&MainWindow::annotation_water_edge_action, "Урез воды", "Water edge mark", "水位邊標",
     &MainWindow::menu_cad_annotation_water_edge},
};

const Entry kVegetationEntries[] = {
    {&MainWindow::forest_action, "Лес", "Forest", "森林", &MainWindow::menu_symbols_forest},
    {&MainWindow::sparse_forest_action, "Редколесье", "Sparse forest", "疏林", &MainWindow::menu_symbols_sparse_forest},
    {&MainWindow::forest_regrowth_action, "Поросль леса", "Forest regrowth", "森林再生",
     &MainWindow::menu_symbols_forest_regrowth},
    {&MainWindow::windfall_action, "Бурелом", "Windfall", "倒木區", &MainWindow::menu_symbols_windfall},
    {&MainWindow::clearcut_action, "Вырубка", "Clearcut", "伐採區", &MainWindow::menu_symbols_clearcut},
    {&MainWindow::grass_action, "Трава", "Grass", "草地", &MainWindow::menu_symbols_grass},
    {&MainWindow::tall_grass_action, "Высокотравье", "Tall Grass", "高草", &MainWindow::menu_symbols_tall_grass},
    {&MainWindow::reed_action, "Заросли камыша, тростника", "Reed", "蘆葦", &MainWindow::menu_symbols_reed},
    {&MainWindow::bushes_action, "Кусты", "Bushes", "灌木", &MainWindow::menu_symbols_bushes},
    {&MainWindow::lawn_action, "Газон", "Lawn", "草坪", &MainWindow::menu_symbols_lawn},
    {&MainWindow::garden_action, "Сад", "Garden", "花園", &MainWindow::menu_symbols_garden},
};

const Entry kReliefEntries[] = {
    {&MainWindow::cliff_action, "Обрыв", "Cliff", "懸崖", &MainWindow::menu_symbols_cliff},
    {&MainWindow::rock_action, "Скала", "Rock", "岩石", &MainWindow::menu_symbols_rock},
    {&MainWindow::slope_unfort_action, "Откос неукрепленный", "Unfortified slope", "未加固坡",
     &MainWindow::menu_symbols_slope_unfortified},
    {&MainWindow::slope_fort_action, "Откос укрепленный", "Fortified slope", "已加固坡",
     &MainWindow::menu_symbols_slope_fortified},
    {&MainWindow::landslide_action, "Оползень", "Landslide", "滑坡", &MainWindow::menu_symbols_landslide},
};

const Entry kSoilEntries[] = {
    {&MainWindow::stones_action, "Камни", "Stones", "石頭", &MainWindow::menu_symbols_stones},
    {&MainWindow::gravel_action, "Щебень", "Gravel", "碎石", &MainWindow::menu_symbols_gravel},
    {&MainWindow::boulder_action, "Валуны", "Boulders", "巨石", &MainWindow::menu_symbols_boulder},
    {&MainWindow::talus_action, "Осыпь", "Talus", "碎石坡", &MainWindow::menu_symbols_talus},
    {&MainWindow::bog_action, "Земли заболоченные", "Waterlogged soils", "沼澤土", &MainWindow::menu_symbols_bog},
};

const Entry kProfileEntries[] = {
    {&MainWindow::profile_select_model_action, "Выбрать линию в модели", "Select line in model", "在模型中選擇線",
     &MainWindow::menu_profile_select_line_in_model},
    {&MainWindow::profile_load_dxf_line_action, "Загрузить линию из DXF", "Load line from DXF", "從 DXF 載入線",
     &MainWindow::menu_profile_load_line_from_dxf},
    {&MainWindow::profile_load_txt_line_action, "Загрузить линию из TXT", "Load line from TXT", "從 TXT 載入線",
     &MainWindow::menu_profile_load_line_from_txt},
};

// The canvas entries are connected once the canvas exists (see the constructor);
// the zoom window goes through its own handler.
const Entry kMapEntries[] = {
    {&MainWindow::zoom_in_action, "Увеличить вид", "Zoom in", "放大", nullptr},
    {&MainWindow::zoom_out_action, "Уменьшить вид", "Zoom out", "縮小", nullptr},
    {&MainWindow::zoom_window_action, "Показать в рамке", "Zoom window", "框選縮放", nullptr},
    {&MainWindow::fit_view_action_menu, "Показать всё", "Fit view", "適配視圖", nullptr},
};

const Toggle kViewToggles[] = {
    {&MainWindow::action_points, "action_points", "Точки", "Points", "點", true},
    {&MainWindow::action_point_name, "action_point_name", "Имя точки", "Point name", "點名", true},
    {&MainWindow::action_point_height, "action_point_height", "Высотные отметки", "Elevations", "高程", false},
    {&MainWindow::action_point_desc, "action_point_desc", "Описание точки", "Point description", "點描述", false},
    {&MainWindow::action_structure_lines, "action_structure_lines", "Структурные линии", "Structural lines", "結構線",
     true},
    {&MainWindow::action_surface_contours, "action_surface_contours", "Контуры поверхности", "Boundary", "邊界", true},
    {&MainWindow::action_tin_surface, "action_tin_surface", "TIN-поверхность", "TIN surface", "TIN 表面", true},
    {&MainWindow::action_contours, "action_contours", "Горизонтали", "Contours", "等高線", true},
    {&MainWindow::action_symbols, "action_symbols", "Условные знаки", "Symbols", "符號", true},
    {&MainWindow::action_grid, "action_grid", "Сетка", "Grid", "網格", true},
    {&MainWindow::action_draw, "action_draw", "Рисование и Оформление", "Drawing and Design", "繪圖和設計", true},
};

const Entry kAboutEntries[] = {
    {&MainWindow::about_desc_action, "Описание", "Description", "說明", &MainWindow::show_about_description},
    {&MainWindow::about_help_action, "Справка", "Help", "幫助", &MainWindow::show_about_help},
};

// Builds menus and entries on one window, recording every text for re-titling.
class MenuBuilder {
 public:
  explicit MenuBuilder(MainWindow& window) : w_(window) {}

  QMenu* menu(QMenu* MainWindow::*member, const TextTriple& title, QMenu* parent = nullptr) {
    QMenu* m = parent ? parent->addMenu(pick(title)) : w_.menu_bar->addMenu(pick(title));
    w_.*member = m;
    w_._menu_texts.push_back({m, nullptr, title, {}});
    return m;
  }

  template <size_t N>
  void entries(QMenu* menu, const Entry (&table)[N]) {
    for (const Entry& e : table) {
      if (!e.ru) {
        menu->addSeparator();
        continue;
      }
      const TextTriple text = triple(e.ru, e.en, e.zh);
      QAction* action = menu->addAction(pick(text));
      if (e.member) w_.*e.member = action;
      w_._menu_texts.push_back({nullptr, action, text, {}});
      if (e.handler) connect_handler(action, e.handler);
    }
  }

  void connect_handler(QAction* action, Handler handler) {
    MainWindow* w = &w_;
    QObject::connect(action, &QAction::triggered, w,
                     [w, handler] { guarded([w, handler] { (w->*handler)(); }, &w->prompts()); });
  }

  void status_tip(QAction* action, const TextTriple& tip) {
    for (auto& record : w_._menu_texts)
      if (record.action == action) record.status_tip = tip;
    action->setStatusTip(pick(tip));
  }

 private:
  QString pick(const TextTriple& t) const { return w_._tr(t.ru, t.en, t.zh); }
  MainWindow& w_;
};

}  // namespace

void MainWindow::build_menus() {
  MenuBuilder b(*this);

  b.entries(b.menu(&MainWindow::file_menu, triple("Файл", "File", "文件")), kFileEntries);
  // Save and Save As report whether they wrote the file; the menu ignores it.
  connect(save_action, &QAction::triggered, this, [this] { guarded([this] { save_project(); }, &prompts()); });
  connect(save_as_action, &QAction::triggered, this, [this] { guarded([this] { save_project_as(); }, &prompts()); });

  b.entries(b.menu(&MainWindow::points_menu, triple("Точки", "Points", "點")), kPointsEntries);

  b.entries(b.menu(&MainWindow::surface_menu, triple("Поверхность", "Surface", "表面")), kSurfaceEntries);
  edit_edge_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
  b.status_tip(edit_edge_action, triple("Изменить диагональ между двумя смежными треугольниками (Ctrl+E)",
                                        "Change diagonal between two adjacent triangles (Ctrl+E)",
                                        "在相鄰三角形之間更改對角線 (Ctrl+E)"));
  b.status_tip(smooth_contour_segment_action,
               triple("Указать участок горизонтали с острым изломом и заменить его плавной кривой",
                      "Select a contour segment with a sharp kink and replace it with a smooth curve",
                      "選擇帶有尖銳拐角的等高線段並用平滑曲線替換"));
  b.status_tip(surface_settings_action, triple("Настройки построения TIN и отображения горизонталей",
                                               "TIN and contour display settings", "TIN 和等高線顯示設置"));
  // On the window as well, so that Ctrl+E works while the canvas has the focus.
  addAction(edit_edge_action);
  addAction(smooth_contour_segment_action);

  QMenu* cad = b.menu(&MainWindow::cad_tools_menu, triple("CAD-инструменты", "CAD Tools", "CAD 工具"));
  b.entries(b.menu(&MainWindow::cogo_points_menu, triple("Точки COGO", "COGO Points", "COGO 點"), cad), kCogoEntries);
  b.entries(b.menu(&MainWindow::drawing_menu, triple("Рисование", "Drawing", "繪圖"), cad), kDrawingEntries);
  b.entries(b.menu(&MainWindow::annotation_menu, triple("Оформление", "Annotation", "標註"), cad), kAnnotationEntries);
  cad->addSeparator();
  static const Entry kDeleteElement[] = {{&MainWindow::delete_draw_element_action, "Удалить элемент", "Delete element",
                                          "刪除元素", &MainWindow::menu_cad_delete_draw_element}};
  b.entries(cad, kDeleteElement);

  QMenu* symbols = b.menu(&MainWindow::symbols_menu, triple("Условные знаки", "Symbols", "符號"));
  b.entries(b.menu(&MainWindow::vegetation_menu, triple("Растительность", "Vegetation", "植被"), symbols),
            kVegetationEntries);
  b.entries(b.menu(&MainWindow::relief_menu, triple("Рельеф", "Relief", "地形"), symbols), kReliefEntries);
  b.entries(b.menu(&MainWindow::soil_menu, triple("Грунты", "Soil", "土壤"), symbols), kSoilEntries);
  symbols->addSeparator();
  static const Entry kDeleteSymbol[] = {{&MainWindow::delete_symbol_action, "Удалить условный знак", "Delete symbol",
                                         "刪除符號", &MainWindow::menu_symbols_delete_symbol}};
  b.entries(symbols, kDeleteSymbol);

  b.entries(b.menu(&MainWindow::profile_menu, triple("Профиль", "Profile", "縱斷面")), kProfileEntries);
  b.entries(b.menu(&MainWindow::map_menu, triple("Карта", "Map", "地圖")), kMapEntries);

  b.menu(&MainWindow::view_menu, triple("Вид", "View", "視圖"));
  for (const Toggle& t : kViewToggles) {
    const TextTriple text = triple(t.ru, t.en, t.zh);
    auto* action = new QAction(_tr(text.ru, text.en, text.zh), this);
    action->setObjectName(QString::fromUtf8(t.name));
    action->setCheckable(true);
    action->setChecked(t.checked);
    this->*t.member = action;
    _menu_texts.push_back({nullptr, action, text, {}});
    view_menu->addAction(action);
    connect(action, &QAction::triggered, this, &MainWindow::on_view_changed);
    connect(action, &QAction::toggled, this, &MainWindow::_schedule_reopen_view_menu);
  }
  connect(view_menu, &QMenu::aboutToHide, this, &MainWindow::_on_view_menu_about_to_hide);

  b.entries(b.menu(&MainWindow::about_menu, triple("О программе", "About", "關於")), kAboutEntries);
}

void MainWindow::_refresh_menu_translations() {
  try {
    for (const MenuText& record : _menu_texts) {
      const QString text = _tr(record.text.ru, record.text.en, record.text.zh);
      if (record.menu) record.menu->setTitle(text);
      if (record.action) {
        record.action->setText(text);
        if (!record.status_tip.ru.isEmpty())
          record.action->setStatusTip(_tr(record.status_tip.ru, record.status_tip.en, record.status_tip.zh));
      }
    }
  } catch (...) {
    // The entries not reached keep their earlier texts.
  }
}

void MainWindow::on_view_changed() {
  if (drawing_widget) drawing_widget->refresh_view();
  if (_reopen_view_menu_flag) {
    _reopen_view_menu_flag = false;
    // The menu closed before the toggle flipped; bring it back once it has,
    // so that several layers can be switched in a row.
    QTimer::singleShot(0, this, &MainWindow::_reopen_view_menu);
  }
}

void MainWindow::_schedule_reopen_view_menu(bool) {
  _reopen_view_menu_flag = true;
}

void MainWindow::_on_view_menu_about_to_hide() {
  if (!_reopen_view_menu_flag) return;
  _reopen_view_menu();
  _reopen_view_menu_flag = false;
}

void MainWindow::_reopen_view_menu() {
  try {
    if (!menu_bar || !view_menu) return;
    const QRect entry = menu_bar->actionGeometry(view_menu->menuAction());
    if (!entry.isValid()) return;
    view_menu->popup(menu_bar->mapToGlobal(entry.bottomLeft()));
  } catch (...) {
  }
}

// The canvas's zoom window is not built yet.
void MainWindow::menu_map_zoom_window() {
  if (drawing_widget) drawing_widget->start_zoom_window();
}

}  // namespace karvel
