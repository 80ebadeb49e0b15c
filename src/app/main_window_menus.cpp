// The menu bar: nine menus whose entries start the operations of the tools,
// their texts in three languages, and the View toggles of the canvas layers.
#include <QMenuBar>
#include <QTimer>

#include "app/application.h"
#include "app/main_window.h"
#include "canvas/drawing_widget.h"

namespace karvel {

namespace {

TextTriple triple(const char* ru, const char* en, const char* zh) {
  return {QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh)};
}

// Menu layouts by command id; null stands for a separator.
using Layout = std::initializer_list<const char*>;

// Entries in the order they appear in the menu. Each id must name a row the command registry
// holds, because build_menus reads that row's texts. Here 16 entries give 12 actions and 4
// separators.
const Layout kFileMenu = {"file.new",        "file.open",     "file.merge",      "file.close",
                          nullptr,           "file.save",     "file.save_as",    "file.save_dxf",
                          "file.print_pdf",  nullptr,         "file.export_kml", nullptr,
                          "file.properties", "file.settings", nullptr,           "file.exit"};
const Layout kPointsMenu = {"points.load_txt", "points.load_dxf", "points.load_geojson", nullptr,
                            "points.create",   "points.delete",   "points.edit_height",  "points.delete_in_contour"};
const Layout kSurfaceMenu = {"surface.structural_line",
                             "surface.delete_structural_line",
                             nullptr,
                             "surface.boundary_manual",
                             "surface.boundary_auto",
                             "surface.delete_boundary",
                             nullptr,
                             "surface.build_tin",
                             "surface.delete_tin",
                             nullptr,
                             "surface.edit_edge",
                             "surface.smooth_contour",
                             nullptr,
                             "surface.settings"};
// This layout and the next two fill the submenus of the CAD tools menu rather than top-level
// menus.
const Layout kCogoMenu = {
    "cogo.fourth_from_three", "cogo.perpendicular", "cogo.linear_intersection", "cogo.polar", "cogo.line",
    "cogo.line_intersection"};
const Layout kDrawingMenu = {"draw.line",           "draw.polyline",    "draw.circle_center_radius",
                             "draw.circle_3points", "draw.arc_3points", "draw.rectangle",
                             "draw.stairs",         "draw.polygon",     "draw.text"};
const Layout kAnnotationMenu = {"note.coord_cross",  "note.coord_leader",      "note.stationing",
                                "note.floor_height", "note.slope_wall_height", "note.water_edge"};
// Vegetation, relief and soil become submenus of Symbols. The symbols.delete entry is appended to
// the Symbols menu itself, below them.
const Layout kVegetationMenu = {"symbols.forest",     "symbols.sparse_forest", "symbols.forest_regrowth",
                                "symbols.windfall",   "symbols.clearcut",      "symbols.grass",
                                "symbols.tall_grass", "symbols.reed",          "symbols.bushes",
                                "symbols.lawn",       "symbols.garden"};
const Layout kReliefMenu = {"symbols.cliff", "symbols.rock", "symbols.slope_unfortified", "symbols.slope_fortified",
                            "symbols.landslide"};
const Layout kSoilMenu = {"symbols.stones", "symbols.gravel", "symbols.boulder", "symbols.talus", "symbols.bog"};
const Layout kProfileMenu = {"profile.select_line", "profile.load_dxf_line", "profile.load_txt_line"};
const Layout kMapMenu = {"map.zoom_in", "map.zoom_out", "map.zoom_window", "map.fit_view"};
const Layout kAboutMenu = {"about.description", "about.help"};

// One View toggle: its object name (by which the canvas finds it), its
// texts and whether its layer shows at start.
struct Toggle {
  // The object name is also the key the action is stored under in actions_, so
  // action("action_grid") finds the grid toggle.
  const char* name;
  const char* ru;
  const char* en;
  const char* zh;
  // The state the action is set to when it is built. The canvas reads it on the next refresh_view.
  bool checked;
};

// These toggles go into the View menu in this order. They are checkable actions with no row in the
// command registry, so they never pass through commands_->run.
const Toggle kViewToggles[] = {
    {"action_points", "Точки", "Points", "點", true},
    {"action_point_name", "Имя точки", "Point name", "點名", true},
    {"action_point_height", "Высотные отметки", "Elevations", "高程", false},
    {"action_point_desc", "Описание точки", "Point description", "點描述", false},
    {"action_structure_lines", "Структурные линии", "Structural lines", "結構線", true},
    {"action_surface_contours", "Контуры поверхности", "Boundary", "邊界", true},
    {"action_tin_surface", "TIN-поверхность", "TIN surface", "TIN 表面", true},
    {"action_contours", "Горизонтали", "Contours", "等高線", true},
    {"action_symbols", "Условные знаки", "Symbols", "符號", true},
    {"action_grid", "Сетка", "Grid", "網格", true},
    {"action_draw", "Рисование и Оформление", "Drawing and Design", "繪圖和設計", true},
};

}  // namespace

// Looks up both command ids and View toggle object names. It returns null for any key that
// build_menus did not store.
QAction* MainWindow::action(const QString& id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

// The keys are the first argument of add_menu, such as "view" or "soil", and they include
// submenus.
QMenu* MainWindow::menu(const QString& key) const {
  const auto it = menus_.find(key);
  return it == menus_.end() ? nullptr : it->second;
}

// Every menu and action created here also records its text triple in _menu_texts, in creation
// order, so that _refresh_menu_translations can retitle them later without rebuilding. The current
// language only sets the initial texts.
void MainWindow::build_menus() {
  const auto pick = [this](const TextTriple& t) { return _tr(t.ru, t.en, t.zh); };
  const auto add_menu = [&](const char* key, const TextTriple& title, QMenu* parent = nullptr) {
    // With no parent the menu goes on the menu bar; with a parent it becomes a submenu, for
    // example COGO Points inside CAD Tools.
    QMenu* m = parent ? parent->addMenu(pick(title)) : menu_bar->addMenu(pick(title));
    menus_[QString::fromUtf8(key)] = m;
    // A menu record carries only the menu and its title; the null action and empty tip make the
    // refresh set just the title.
    _menu_texts.push_back({m, nullptr, title, {}});
    return m;
  };
  const auto add_entries = [&](QMenu* m, const Layout& layout) {
    for (const char* id_text : layout) {
      if (!id_text) {
        m->addSeparator();
        continue;
      }
      const QString id = QString::fromUtf8(id_text);
      const CommandRow* row = commands_->row(id);
      QAction* a = m->addAction(pick(row->menu));
      actions_[id] = a;
      _menu_texts.push_back({nullptr, a, row->menu, row->status_tip});
      // An empty Russian tip is taken to mean the row has no tip at all. The refresh applies the
      // same test, so its tips stay unset in every language.
      if (!row->status_tip.ru.isEmpty()) a->setStatusTip(pick(row->status_tip));
      if (!row->shortcut.isEmpty()) a->setShortcut(QKeySequence(row->shortcut));
      // The id is captured and looked up when the action is triggered, so the handler in force at
      // click time runs. guarded is given the prompts object so that a failing command is handled
      // there.
      connect(a, &QAction::triggered, this, [this, id] { guarded([this, id] { commands_->run(id); }, &prompts()); });
    }
  };

  add_entries(add_menu("file", triple("Файл", "File", "文件")), kFileMenu);
  add_entries(add_menu("points", triple("Точки", "Points", "點")), kPointsMenu);
  add_entries(add_menu("surface", triple("Поверхность", "Surface", "表面")), kSurfaceMenu);
  // On the window as well, so that Ctrl+E works while the canvas has the focus.
  addAction(action(QStringLiteral("surface.edit_edge")));
  // The smooth contour action is added to the window for the same reason, so its shortcut also
  // works while the canvas has the focus.
  addAction(action(QStringLiteral("surface.smooth_contour")));

  QMenu* cad = add_menu("cad_tools", triple("CAD-инструменты", "CAD Tools", "CAD 工具"));
  add_entries(add_menu("cogo_points", triple("Точки COGO", "COGO Points", "COGO 點"), cad), kCogoMenu);
  add_entries(add_menu("drawing", triple("Рисование", "Drawing", "繪圖"), cad), kDrawingMenu);
  add_entries(add_menu("annotation", triple("Оформление", "Annotation", "標註"), cad), kAnnotationMenu);
  // An inline layout: one separator, then the delete entry, placed below the three submenus.
  add_entries(cad, {nullptr, "draw.delete_element"});

  QMenu* symbols = add_menu("symbols", triple("Условные знаки", "Symbols", "符號"));
  add_entries(add_menu("vegetation", triple("Растительность", "Vegetation", "植被"), symbols), kVegetationMenu);
  add_entries(add_menu("relief", triple("Рельеф", "Relief", "地形"), symbols), kReliefMenu);
  add_entries(add_menu("soil", triple("Грунты", "Soil", "土壤"), symbols), kSoilMenu);
  add_entries(symbols, {nullptr, "symbols.delete"});

  add_entries(add_menu("profile", triple("Профиль", "Profile", "縱斷面")), kProfileMenu);
  add_entries(add_menu("map", triple("Карта", "Map", "地圖")), kMapMenu);

  QMenu* view = add_menu("view", triple("Вид", "View", "視圖"));
  for (const Toggle& t : kViewToggles) {
    const TextTriple text = triple(t.ru, t.en, t.zh);
    auto* a = new QAction(pick(text), this);
    a->setObjectName(QString::fromUtf8(t.name));
    a->setCheckable(true);
    a->setChecked(t.checked);
    // Stored under its object name, so a single actions_ map serves both command actions and
    // toggles.
    actions_[a->objectName()] = a;
    _menu_texts.push_back({nullptr, a, text, {}});
    view->addAction(a);
    // toggled fires before triggered when a checkable action is activated. The flag is therefore
    // already set when on_view_changed runs.
    connect(a, &QAction::triggered, this, &MainWindow::on_view_changed);
    connect(a, &QAction::toggled, this, &MainWindow::_schedule_reopen_view_menu);
  }
  // Covers the case where a toggle flips while the menu is still open, before it hides.
  connect(view, &QMenu::aboutToHide, this, &MainWindow::_on_view_menu_about_to_hide);

  add_entries(add_menu("about", triple("О программе", "About", "關於")), kAboutMenu);
}

// Each record is retitled with the triple it was built with. A record may hold a menu or an
// action, and the code sets whichever is present.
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

// The canvas is redrawn first, so the layer change shows even if the menu is not reopened.
void MainWindow::on_view_changed() {
  if (drawing_widget) drawing_widget->refresh_view();
  if (_reopen_view_menu_flag) {
    _reopen_view_menu_flag = false;
    // The menu closed before the toggle flipped; bring it back once it has,
    // so that several layers can be switched in a row.
    QTimer::singleShot(0, this, &MainWindow::_reopen_view_menu);
  }
}

// The checked state is ignored; any flip, on or off, asks for the menu to come back.
void MainWindow::_schedule_reopen_view_menu(bool) {
  _reopen_view_menu_flag = true;
}

// When a toggle has already flipped by the time the menu hides, the menu reopens at once. Clearing
// the flag then stops on_view_changed from queuing a second popup.
void MainWindow::_on_view_menu_about_to_hide() {
  if (!_reopen_view_menu_flag) return;
  _reopen_view_menu();
  _reopen_view_menu_flag = false;
}

// The menu reopens under the View entry on the menu bar. It does nothing without a bar or a View
// menu, or when the bar reports an invalid rectangle for the entry.
void MainWindow::_reopen_view_menu() {
  QMenu* view = menu(QStringLiteral("view"));
  if (!menu_bar || !view) return;
  const QRect entry = menu_bar->actionGeometry(view->menuAction());
  if (!entry.isValid()) return;
  view->popup(menu_bar->mapToGlobal(entry.bottomLeft()));
}

// The canvas's zoom window is not built yet.
void MainWindow::menu_map_zoom_window() {
  // Does nothing while no canvas exists.
  if (drawing_widget) drawing_widget->start_zoom_window();
}

}  // namespace karvel
