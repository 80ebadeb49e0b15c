// The toolbar blocks: eight blocks of buttons that start the same operations
// as the menus, one block of parameter inputs, their texts in three languages,
// their icons per theme and the arrangement kept in the settings file.
#include <QFile>
#include <QLineEdit>
#include <QSvgRenderer>

#include "app/application.h"
#include "app/main_window.h"
#include "canvas/drawing_widget.h"

namespace karvel {

namespace {

constexpr int kInputWidthPx = 50;
constexpr int kToolbarStateVersion = 0;

const QString kInputLabelStyleLight = QStringLiteral("font-size: 9pt; color: #000000;");
const QString kInputLabelStyleDark = QStringLiteral("font-size: 9pt; color: #FFFFFF;");
const QString kInputFieldStyle = QStringLiteral(
    "font-size: 9pt; color: #000000; background-color: #FFFFFF; border: 1px solid #CCCCCC; padding: 2px;");
const QString kLangCodeStyle = QStringLiteral("font-size: 9pt; font-weight: bold; padding: 0 6px;");

TextTriple triple(const char* ru, const char* en, const char* zh) {
  return {QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh)};
}

// One button: icon key, text key, tooltip key and what it starts.
struct Button {
  const char* icon;
  const char* text;
  const char* tooltip;
  std::function<void(MainWindow&)> handler;
};

template <void (MainWindow::*handler)()>
void call(MainWindow& w) {
  (w.*handler)();
}

// The canvas operations are reached at the moment of the click: the buttons
// exist before the canvas does.
template <void (DrawingWidget::*operation)()>
void call_canvas(MainWindow& w) {
  if (w.drawing_widget) (w.drawing_widget->*operation)();
}

struct Block {
  const char* name;
  std::vector<Button> buttons;
};

const std::vector<Block>& button_blocks() {
  static const std::vector<Block> blocks = {
      {"import_points",
       {{"import_txt", "Import TXT", "Import data from TXT file", call<&MainWindow::load_points_from_txt>},
        {"import_dxf", "Import DXF", "Import data from DXF file", call<&MainWindow::menu_points_load_dxf>},
        {"new_point", "New Point", "Create a new point", call<&MainWindow::menu_points_create_new>},
        {"edit_point_height", "Edit Point Height", "Edit the height of a point",
         call<&MainWindow::menu_points_edit_height>},
        {"RemovePoint", "Delete Point", "Delete selected point", call<&MainWindow::menu_points_delete>}}},
      {"surface_tools",
       {{"auto_contour", "Auto Contour", "Create contour automatically",
         call<&MainWindow::menu_surface_create_contour_auto>},
        {"structural_line", "Structural Line", "Create a structural line",
         call<&MainWindow::menu_surface_create_structural_line>},
        {"create_tin", "Create TIN", "Create a TIN surface", call<&MainWindow::menu_surface_build_tin>},
        {"edit_tin_edge", "Edit TIN Edge", "Edit TIN edge", call<&MainWindow::on_edit_edge_action_triggered>},
        {"transform-contour", "Smooth Contour Segment", "Smooth selected contour segment",
         call<&MainWindow::menu_surface_smooth_contour_segment>}}},
      {"cogo_tools",
       {{"4point", "4th from 3", "Create 4th point from 3 points", call<&MainWindow::menu_cad_cogo_4th_from_3>},
        {"perpendic", "Perpendicular", "Create perpendicular point", call<&MainWindow::menu_cad_cogo_perpendicular>},
        {"line_point", "Linear Intersection", "Create by linear intersection",
         call<&MainWindow::menu_cad_cogo_linear_intersection>},
        {"polar_point", "Polar", "Create by angle and distance (polar)", call<&MainWindow::menu_cad_cogo_polar>},
        {"stvor", "Line Alignment", "Create by line (alignment)", call<&MainWindow::menu_cad_cogo_line>},
        {"intersect", "Line Intersection", "Create at line intersection",
         call<&MainWindow::menu_cad_cogo_line_intersection>}}},
      {"drawing_tools",
       {{"line", "Line", "Draw a line", call<&MainWindow::menu_cad_drawing_line>},
        {"poliline", "Polyline", "Draw a polyline", call<&MainWindow::menu_cad_drawing_polyline>},
        {"circle", "Circle", "Draw a circle (center, radius)",
         call<&MainWindow::menu_cad_drawing_circle_center_radius>},
        {"arc", "Arc", "Draw an arc by 3 points", call<&MainWindow::menu_cad_drawing_arc_3points>},
        {"rectangle", "Rectangle", "Draw a rectangle", call<&MainWindow::menu_cad_drawing_rectangle>},
        {"stairs", "Stairs", "Draw stairs", call<&MainWindow::menu_cad_drawing_stairs>},
        {"poligon", "Polygon", "Draw a polygon", call<&MainWindow::menu_cad_drawing_polygon>},
        {"fonts", "Text", "Add text", call<&MainWindow::menu_cad_drawing_text>}}},
      {"annotation_tools",
       {{"grid", "Coordinate Crosses", "Add coordinate crosses", call<&MainWindow::menu_cad_annotation_coord_cross>},
        {"coord", "Coordinate Leader", "Add coordinate leader", call<&MainWindow::menu_cad_annotation_coord_leader>},
        {"piket", "Stationing", "Add stationing along line", call<&MainWindow::menu_cad_annotation_stationing>},
        {"floor", "Floor Height", "Add 1st floor height mark", call<&MainWindow::menu_cad_annotation_floor_height>},
        {"hight", "Slope Height", "Add slope, wall, parapet height",
         call<&MainWindow::menu_cad_annotation_slope_wall_height>},
        {"water", "Water Edge", "Add water edge mark", call<&MainWindow::menu_cad_annotation_water_edge>},
        {"section", "Profile", "Create profile from line in model",
         call<&MainWindow::menu_profile_select_line_in_model>}}},
      {"symbols",
       {{"forest", "Forest", "Add forest symbol", call<&MainWindow::menu_symbols_forest>},
        {"grass", "Grass", "Add grass symbol", call<&MainWindow::menu_symbols_grass>},
        {"bushes", "Bushes", "Add bushes symbol", call<&MainWindow::menu_symbols_bushes>},
        {"cliff", "Cliff", "Add cliff symbol", call<&MainWindow::menu_symbols_cliff>},
        {"slope", "Slope", "Add slope symbol", call<&MainWindow::menu_symbols_slope_unfortified>}}},
  };
  return blocks;
}

const Button kFileButtons[] = {
    {"new_file", "New", "Create a new file", call<&MainWindow::new_project>},
    {"open_file", "Open", "Open an existing file", call<&MainWindow::open_project>},
    {"merge_project", "Merge Projects", "Merge existing projects", call<&MainWindow::merge_projects>},
    {"save_file", "Save", "Save the current file", [](MainWindow& w) { w.save_project(); }},
};

// The utility block; the language code label stands after Language.
const Button kUtilityButtons[] = {
    {"undo", "Undo", "Undo the last action", call<&MainWindow::undo_last_action>},
    {"redo", "Redo", "Redo the last action", call<&MainWindow::redo_last_action>},
    {"zoom_in", "Zoom In", "Increase zoom level", call_canvas<&DrawingWidget::zoom_in_view>},
    {"zoom_out", "Zoom Out", "Decrease zoom level", call_canvas<&DrawingWidget::zoom_out_view>},
    {"zoom_in_box", "Zoom Window", "Zoom window selection", call<&MainWindow::menu_map_zoom_window>},
    {"zoom_fit", "Fit View", "Fit view to screen", call_canvas<&DrawingWidget::fit_to_content>},
    {"language", "Language", "Change language", call<&MainWindow::cycle_language>},
    {"theme", "Theme", "Toggle light/dark theme", call<&MainWindow::toggle_theme>},
};

// The inputs block: label texts and field tooltips.
const TextTriple kScaleLabel = triple(" М 1:", " Scale 1:", " 比例 1:");
const TextTriple kScaleTip =
    triple("Масштаб чертежа (например, 1000)", "Drawing scale (e.g., 1000)", "圖紙比例 (例如 1000)");
const TextTriple kHeightLabel = triple(" Выс. сеч., м:", " Contour, m:", " 等高距, 米:");
const TextTriple kHeightTip = triple("Высота сечения рельефа, м", "Contour interval, m", "等高距 (米)");
const TextTriple kStepLabel = triple(" Утолщ., м:", " Index, m:", " 加粗, 米:");
const TextTriple kStepTip = triple("Шаг утолщённых горизонталей, м", "Index contour step, m", "加粗等高線步距 (米)");

QString icon_file(const QString& folder, const QString& name) {
  return folder + QLatin1Char('/') + name + QStringLiteral(".svg");
}

// The icon of `key` in the folder of the current theme, else in the other
// folder; an empty icon when neither draws.
QIcon load_icon(const QString& key, bool dark) {
  // The Theme button shows what it switches to.
  const QString name =
      key == QStringLiteral("theme") ? (dark ? QStringLiteral("theme") : QStringLiteral("theme_dark")) : key;
  const QString first = dark ? QStringLiteral("icons_dark") : QStringLiteral("icons");
  const QString second = dark ? QStringLiteral("icons") : QStringLiteral("icons_dark");
  for (const QString& folder : {first, second}) {
    const QString path = icon_file(folder, name);
    if (QFile::exists(path) && QSvgRenderer(path).isValid()) return QIcon(path);
  }
  return {};
}

}  // namespace

// The text and tooltip tables, keyed by the English text (the Zoom Window
// tooltip keeps an older key).
const std::map<QString, TextTriple> MainWindow::_TOOLBAR_TEXT_MAP = {
    {QStringLiteral("New"), triple("Новый", "New", "新的")},
    {QStringLiteral("Open"), triple("Открыть", "Open", "打開")},
    {QStringLiteral("Merge Projects"), triple("Объединить проекты", "Merge Projects", "合併項目")},
    {QStringLiteral("Save"), triple("Сохранить", "Save", "保存")},
    {QStringLiteral("Import TXT"), triple("Загрузить TXT", "Import TXT", "導入 TXT")},
    {QStringLiteral("Import DXF"), triple("Загрузить DXF", "Import DXF", "導入 DXF")},
    {QStringLiteral("New Point"), triple("Новая точка", "New Point", "新點")},
    {QStringLiteral("Edit Point Height"), triple("Изменить высоту точки", "Edit Point Height", "編輯點高程")},
    {QStringLiteral("Delete Point"), triple("Удалить точку", "Delete Point", "刪除點")},
    {QStringLiteral("Auto Contour"), triple("Автоконтур", "Auto Contour", "自動等高線")},
    {QStringLiteral("Structural Line"), triple("Структурная линия", "Structural Line", "結構線")},
    {QStringLiteral("Create TIN"), triple("Создать TIN", "Create TIN", "創建 TIN")},
    {QStringLiteral("Edit TIN Edge"), triple("Изменить ребро TIN", "Edit TIN Edge", "編輯 TIN 邊")},
    {QStringLiteral("Smooth Contour Segment"),
     triple("Сгладить участок горизонтали", "Smooth Contour Segment", "平滑等高線段")},
    {QStringLiteral("4th from 3"), triple("4-я по 3-м", "4th from 3", "從3個點創建第4個")},
    {QStringLiteral("Perpendicular"), triple("Перпендикуляр", "Perpendicular", "垂直線")},
    {QStringLiteral("Linear Intersection"), triple("Линейная засечка", "Linear Intersection", "線性交點")},
    {QStringLiteral("Polar"), triple("Полярная", "Polar", "極坐標")},
    {QStringLiteral("Line Alignment"), triple("Створ", "Line Alignment", "對齊")},
    {QStringLiteral("Line Intersection"), triple("Пересечение линий", "Line Intersection", "線交點")},
    {QStringLiteral("Line"), triple("Отрезок", "Line", "線段")},
    {QStringLiteral("Polyline"), triple("Полилиния", "Polyline", "多段線")},
    {QStringLiteral("Circle"), triple("Окружность", "Circle", "圓")},
    {QStringLiteral("Arc"), triple("Дуга", "Arc", "弧")},
    {QStringLiteral("Rectangle"), triple("Прямоугольник", "Rectangle", "矩形")},
    {QStringLiteral("Stairs"), triple("Лестницы", "Stairs", "樓梯")},
    {QStringLiteral("Polygon"), triple("Полигон", "Polygon", "多邊形")},
    {QStringLiteral("Text"), triple("Текст", "Text", "文字")},
    {QStringLiteral("Coordinate Crosses"), triple("Координаты крестов", "Coordinate Crosses", "坐標十字")},
    {QStringLiteral("Coordinate Leader"), triple("Выноска координат", "Coordinate Leader", "坐標引線")},
    {QStringLiteral("Stationing"), triple("Пикетаж", "Stationing", "里程")},
    {QStringLiteral("Floor Height"), triple("Отметка высоты пола", "Floor Height", "樓面高度標記")},
    {QStringLiteral("Slope Height"), triple("Высота откоса", "Slope Height", "坡度高度")},
    {QStringLiteral("Water Edge"), triple("Урез воды", "Water Edge", "水位邊")},
    {QStringLiteral("Profile"), triple("Профиль", "Profile", "縱斷面")},
    {QStringLiteral("Forest"), triple("Лес", "Forest", "森林")},
    {QStringLiteral("Grass"), triple("Трава", "Grass", "草地")},
    {QStringLiteral("Bushes"), triple("Кусты", "Bushes", "灌木")},
    {QStringLiteral("Cliff"), triple("Обрыв", "Cliff", "懸崖")},
    {QStringLiteral("Slope"), triple("Откос", "Slope", "坡面")},
    {QStringLiteral("Undo"), triple("Отменить", "Undo", "撤銷")},
    {QStringLiteral("Redo"), triple("Повторить", "Redo", "重做")},
    {QStringLiteral("Zoom In"), triple("Увеличить", "Zoom In", "放大")},
    {QStringLiteral("Zoom Out"), triple("Уменьшить", "Zoom Out", "縮小")},
    {QStringLiteral("Zoom Window"), triple("Показать в рамке", "Zoom Window", "框選縮放")},
    {QStringLiteral("Fit View"), triple("Показать всё", "Fit View", "適配視圖")},
    {QStringLiteral("Language"), triple("Язык", "Language", "語言")},
    {QStringLiteral("Theme"), triple("Тема", "Theme", "主題")},
};

const std::map<QString, TextTriple> MainWindow::_TOOLBAR_TOOLTIP_MAP = {
    {QStringLiteral("Create a new file"), triple("Создать новый файл", "Create a new file", "新建文件")},
    {QStringLiteral("Open an existing file"),
     triple("Открыть существующий файл", "Open an existing file", "打開現有文件")},
    {QStringLiteral("Merge existing projects"), triple("Объединить проекты", "Merge existing projects", "合併項目")},
    {QStringLiteral("Save the current file"),
     triple("Сохранить текущий файл", "Save the current file", "保存當前文件")},
    {QStringLiteral("Import data from TXT file"),
     triple("Импорт данных из TXT", "Import data from TXT file", "從 TXT 導入數據")},
    {QStringLiteral("Import data from DXF file"),
     triple("Импорт данных из DXF", "Import data from DXF file", "從 DXF 導入數據")},
    {QStringLiteral("Create a new point"), triple("Создать новую точку", "Create a new point", "創建新點")},
    {QStringLiteral("Edit the height of a point"),
     triple("Изменить высоту точки", "Edit the height of a point", "編輯點高程")},
    {QStringLiteral("Delete selected point"), triple("Удалить выбранную точку", "Delete selected point", "刪除所選點")},
    {QStringLiteral("Create contour automatically"),
     triple("Создать контур автоматически", "Create contour automatically", "自動創建等高線")},
    {QStringLiteral("Create a structural line"),
     triple("Создать структурную линию", "Create a structural line", "創建結構線")},
    {QStringLiteral("Create a TIN surface"),
     triple("Построить TIN-поверхность", "Create a TIN surface", "創建 TIN 表面")},
    {QStringLiteral("Edit TIN edge"), triple("Изменить ребро TIN", "Edit TIN edge", "編輯 TIN 邊")},
    {QStringLiteral("Smooth selected contour segment"),
     triple("Сгладить выбранный участок горизонтали", "Smooth selected contour segment", "平滑選定的等高線段")},
    {QStringLiteral("Create 4th point from 3 points"),
     triple("Создать 4-ю точку по 3-м", "Create 4th point from 3 points", "從3個點創建第4個點")},
    {QStringLiteral("Create perpendicular point"),
     triple("Создать перпендикуляр", "Create perpendicular point", "創建垂直點")},
    {QStringLiteral("Create by linear intersection"),
     triple("Создать по однократной линейной засечке", "Create by linear intersection", "通過線性交點創建")},
    {QStringLiteral("Create by angle and distance (polar)"),
     triple("Создать по углу и расстоянию (полярная)", "Create by angle and distance (polar)",
            "通過角度和距離創建（極坐標）")},
    {QStringLiteral("Create by line (alignment)"),
     triple("Создать по линии (створ)", "Create by line (alignment)", "通過線創建（對齊）")},
    {QStringLiteral("Create at line intersection"),
     triple("Создать на пересечении линий", "Create at line intersection", "在線交點處創建")},
    {QStringLiteral("Draw a line"), triple("Нарисовать отрезок", "Draw a line", "繪製線段")},
    {QStringLiteral("Draw a polyline"), triple("Нарисовать полилинию", "Draw a polyline", "繪製多段線")},
    {QStringLiteral("Draw a circle (center, radius)"),
     triple("Нарисовать окружность (центр, радиус)", "Draw a circle (center, radius)", "繪製圓（圓心，半徑）")},
    {QStringLiteral("Draw an arc by 3 points"),
     triple("Нарисовать дугу по 3 точкам", "Draw an arc by 3 points", "通過3個點繪製弧")},
    {QStringLiteral("Draw a rectangle"), triple("Нарисовать прямоугольник", "Draw a rectangle", "繪製矩形")},
    {QStringLiteral("Draw stairs"), triple("Нарисовать лестницы", "Draw stairs", "繪製樓梯")},
    {QStringLiteral("Draw a polygon"), triple("Нарисовать полигон", "Draw a polygon", "繪製多邊形")},
    {QStringLiteral("Add text"), triple("Добавить текст", "Add text", "添加文字")},
    {QStringLiteral("Add coordinate crosses"),
     triple("Добавить координаты крестов", "Add coordinate crosses", "添加坐標十字")},
    {QStringLiteral("Add coordinate leader"),
     triple("Добавить выноску координат", "Add coordinate leader", "添加坐標引線")},
    {QStringLiteral("Add stationing along line"),
     triple("Добавить пикетаж по линии", "Add stationing along line", "添加沿線里程")},
    {QStringLiteral("Add 1st floor height mark"),
     triple("Добавить отметку высоты пола 1 этажа", "Add 1st floor height mark", "添加一層樓面高度標記")},
    {QStringLiteral("Add slope, wall, parapet height"),
     triple("Добавить высоту откоса, стены, парапета", "Add slope, wall, parapet height", "添加坡度、牆、護欄高度")},
    {QStringLiteral("Add water edge mark"), triple("Добавить урез воды", "Add water edge mark", "添加水位邊標")},
    {QStringLiteral("Create profile from line in model"),
     triple("Создать профиль по линии из модели", "Create profile from line in model", "從模型中的線創建縱斷面")},
    {QStringLiteral("Add forest symbol"), triple("Добавить знак леса", "Add forest symbol", "添加森林符號")},
    {QStringLiteral("Add grass symbol"), triple("Добавить знак травы", "Add grass symbol", "添加草地符號")},
    {QStringLiteral("Add bushes symbol"), triple("Добавить знак кустов", "Add bushes symbol", "添加灌木符號")},
    {QStringLiteral("Add cliff symbol"), triple("Добавить знак обрыва", "Add cliff symbol", "添加懸崖符號")},
    {QStringLiteral("Add slope symbol"), triple("Добавить знак откоса", "Add slope symbol", "添加坡面符號")},
    {QStringLiteral("Undo the last action"),
     triple("Отменить последнее действие", "Undo the last action", "撤銷上一步")},
    {QStringLiteral("Redo the last action"), triple("Повторить действие", "Redo the last action", "重做上一步")},
    {QStringLiteral("Increase zoom level"), triple("Увеличить масштаб", "Increase zoom level", "放大視圖")},
    {QStringLiteral("Decrease zoom level"), triple("Уменьшить масштаб", "Decrease zoom level", "縮小視圖")},
    {QStringLiteral("Zoom window selection"),
     triple("Показать область в рамке", "Zoom to window selection", "框選縮放")},
    {QStringLiteral("Fit view to screen"), triple("Показать всё", "Fit view to screen", "適配到視窗")},
    {QStringLiteral("Change language"), triple("Изменить язык", "Change language", "更改語言")},
    {QStringLiteral("Toggle light/dark theme"), triple("Переключить тему", "Toggle light/dark theme", "切換主題")},
};

void MainWindow::init_toolbar() {
  if (!toolbar) return;
  _build_toolbar_blocks();
}

std::vector<QToolBar*> MainWindow::_all_toolbars() const {
  std::vector<QToolBar*> all;
  if (toolbar) all.push_back(toolbar);
  all.insert(all.end(), extra_toolbars.begin(), extra_toolbars.end());
  return all;
}

QToolBar* MainWindow::_create_block_toolbar(const QString& name, const QString& title,
                                            std::optional<Qt::ToolBarAreas> allowed_areas, bool movable) {
  auto* block = new QToolBar(title.isEmpty() ? name : title, this);
  block->setObjectName(QStringLiteral("toolbar_block_") + name);
  block->setMovable(movable);
  block->setFloatable(false);
  block->setAllowedAreas(allowed_areas.value_or(Qt::TopToolBarArea | Qt::LeftToolBarArea | Qt::RightToolBarArea));
  if (toolbar) block->setIconSize(toolbar->iconSize());
  if (!_current_toolbar_stylesheet.isEmpty()) block->setStyleSheet(_current_toolbar_stylesheet);
  addToolBar(Qt::TopToolBarArea, block);
  return block;
}

void MainWindow::_clear_secondary_toolbars() {
  for (QToolBar* block : extra_toolbars) {
    try {
      removeToolBar(block);
      block->hide();
      block->deleteLater();
    } catch (...) {
    }
  }
  extra_toolbars.clear();
}

QAction* MainWindow::add_action(const QString& icon_name, const QString& text, const QString& tooltip,
                                QToolBar* target_toolbar) {
  auto* action = new QAction(load_icon(icon_name, is_dark_theme), _translate_toolbar_text(text), this);
  action->setToolTip(_translate_toolbar_tooltip(tooltip));
  (target_toolbar ? target_toolbar : toolbar)->addAction(action);
  _toolbar_action_specs[action] = {icon_name, text, tooltip};
  return action;
}

namespace {
QString translate_key(const MainWindow& w, const std::map<QString, TextTriple>& table, const QString& key) {
  if (key.isEmpty()) return {};
  const auto it = table.find(key);
  if (it == table.end()) return key;
  return w._tr(it->second.ru, it->second.en, it->second.zh);
}
}  // namespace

QString MainWindow::_translate_toolbar_text(const QString& key) const {
  return translate_key(*this, _TOOLBAR_TEXT_MAP, key);
}

QString MainWindow::_translate_toolbar_tooltip(const QString& key) const {
  return translate_key(*this, _TOOLBAR_TOOLTIP_MAP, key);
}

void MainWindow::_apply_toolbar_icon(QAction* action, const QString& icon_key) {
  if (!action || icon_key.isEmpty()) return;
  try {
    const QIcon icon = load_icon(icon_key, is_dark_theme);
    if (!icon.isNull()) action->setIcon(icon);
  } catch (...) {
  }
}

void MainWindow::_build_toolbar_blocks() {
  std::optional<QByteArray> rebuilt_state;
  if (_toolbar_layout_initialized) rebuilt_state = _capture_toolbar_state();
  for (auto& [action, entry] : _toolbar_action_specs) delete action;
  _toolbar_action_specs.clear();

  _clear_secondary_toolbars();
  toolbar->clear();
  toolbar->setObjectName(QStringLiteral("toolbar_block_file"));
  toolbar->setMovable(true);
  toolbar->setFloatable(false);
  toolbar->setAllowedAreas(Qt::TopToolBarArea | Qt::LeftToolBarArea | Qt::RightToolBarArea);

  QToolBar* inputs = _create_block_toolbar(QStringLiteral("inputs"), {}, Qt::TopToolBarArea);
  extra_toolbars.push_back(inputs);
  std::map<QString, QToolBar*> by_name;
  for (const Block& block : button_blocks()) {
    QToolBar* tb = _create_block_toolbar(QString::fromUtf8(block.name));
    extra_toolbars.push_back(tb);
    by_name[QString::fromUtf8(block.name)] = tb;
  }
  QToolBar* utility = _create_block_toolbar(QStringLiteral("utility"));
  extra_toolbars.push_back(utility);

  auto add_button = [this](const Button& b, QToolBar* tb) {
    QAction* action =
        add_action(QString::fromUtf8(b.icon), QString::fromUtf8(b.text), QString::fromUtf8(b.tooltip), tb);
    auto handler = b.handler;
    connect(action, &QAction::triggered, this,
            [this, handler] { guarded([this, handler] { handler(*this); }, &prompts()); });
    return action;
  };

  for (const Button& b : kFileButtons) add_button(b, toolbar);
  toolbar->addSeparator();

  const QString label_style = is_dark_theme ? kInputLabelStyleDark : kInputLabelStyleLight;
  auto add_input = [&](QLabel*& label, QLineEdit*& field, const QString& value,
                       void (MainWindow::*slot)(const QString&)) {
    label = new QLabel(inputs);
    label->setStyleSheet(label_style);
    inputs->addWidget(label);
    field = new QLineEdit(value, inputs);
    field->setFixedWidth(kInputWidthPx);
    field->setStyleSheet(kInputFieldStyle);
    inputs->addWidget(field);
    connect(field, &QLineEdit::textChanged, this, slot);
  };
  add_input(scale_label, scale_input, model.survey_scale, &MainWindow::on_scale_changed);
  add_input(height_label, height_input, model.contour_height, &MainWindow::on_height_changed);
  add_input(step_label, step_input, model.thick_contour_step, &MainWindow::on_step_changed);
  inputs->addSeparator();
  _refresh_toolbar_inputs_block();

  for (const Block& block : button_blocks()) {
    QToolBar* tb = by_name[QString::fromUtf8(block.name)];
    for (const Button& b : block.buttons) {
      QAction* action = add_button(b, tb);
      if (QString::fromUtf8(b.icon) == QStringLiteral("edit_tin_edge")) edit_tin_edge_btn = action;
      if (QString::fromUtf8(b.icon) == QStringLiteral("transform-contour")) smooth_contour_segment_btn = action;
    }
    tb->addSeparator();
  }

  for (const Button& b : kUtilityButtons) {
    QAction* action = add_button(b, utility);
    if (QString::fromUtf8(b.icon) == QStringLiteral("language")) {
      lang_code_label = new QLabel(_lang_code(), utility);
      lang_code_label->setStyleSheet(kLangCodeStyle);
      utility->addWidget(lang_code_label);
    }
    if (QString::fromUtf8(b.icon) == QStringLiteral("theme")) theme_action = action;
  }
  utility->addSeparator();

  _toolbar_layout_initialized = true;

  if (_restore_toolbar_state(rebuilt_state)) return;
  if (_restore_persisted_toolbar_state()) return;
  try {
    for (const char* name : {"cogo_tools", "drawing_tools", "annotation_tools"})
      addToolBar(Qt::LeftToolBarArea, by_name.at(QString::fromUtf8(name)));
  } catch (...) {
  }
}

void MainWindow::_refresh_toolbar_actions() {
  for (auto& [action, entry] : _toolbar_action_specs) {
    try {
      if (!entry.icon.isEmpty()) _apply_toolbar_icon(action, entry.icon);
      action->setText(_translate_toolbar_text(entry.text));
      action->setToolTip(_translate_toolbar_tooltip(entry.tooltip));
    } catch (...) {
    }
  }
  for (QToolBar* block : _all_toolbars()) block->update();
}

void MainWindow::_refresh_toolbar_inputs_block() {
  try {
    const auto pick = [this](const TextTriple& t) { return _tr(t.ru, t.en, t.zh); };
    if (scale_label) scale_label->setText(pick(kScaleLabel));
    if (height_label) height_label->setText(pick(kHeightLabel));
    if (step_label) step_label->setText(pick(kStepLabel));
    if (scale_input) scale_input->setToolTip(pick(kScaleTip));
    if (height_input) height_input->setToolTip(pick(kHeightTip));
    if (step_input) step_input->setToolTip(pick(kStepTip));
  } catch (...) {
  }
}

std::optional<QByteArray> MainWindow::_capture_toolbar_state() {
  try {
    const QByteArray state = saveState(kToolbarStateVersion);
    if (state.isEmpty()) return std::nullopt;
    return state;
  } catch (...) {
    return std::nullopt;
  }
}

bool MainWindow::_restore_toolbar_state(const std::optional<QByteArray>& state) {
  if (!state || state->isEmpty()) return false;
  try {
    return restoreState(*state, kToolbarStateVersion);
  } catch (...) {
    return false;
  }
}

std::optional<QString> MainWindow::_toolbar_state_to_string(const std::optional<QByteArray>& state) {
  if (!state || state->isEmpty()) return std::nullopt;
  return QString::fromLatin1(state->toBase64());
}

std::optional<QByteArray> MainWindow::_toolbar_state_from_string(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  // Strict decoding: a damaged text must not turn into a half-valid state.
  const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  return decoded.decoded;
}

bool MainWindow::_restore_persisted_toolbar_state() {
  if (_pending_toolbar_state.isEmpty()) return false;
  if (!_restore_toolbar_state(_toolbar_state_from_string(_pending_toolbar_state))) return false;
  _pending_toolbar_state.clear();
  return true;
}

}  // namespace karvel
