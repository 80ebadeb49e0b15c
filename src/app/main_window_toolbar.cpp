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

// Fixed pixel width of each of the three parameter fields; a longer value scrolls inside its field
// instead of widening the inputs block.
constexpr int kInputWidthPx = 50;
// Passed to both saveState and restoreState; Qt's restoreState refuses a state saved under another
// version, so changing this number drops every stored layout and falls back to the default
// placement.
constexpr int kToolbarStateVersion = 0;

// Label colours used only when the inputs block is built; a later theme switch recolours these
// labels through _style_input_labels.
const QString kInputLabelStyleLight = QStringLiteral("font-size: 9pt; color: #000000;");
const QString kInputLabelStyleDark = QStringLiteral("font-size: 9pt; color: #FFFFFF;");
// The parameter fields stay white with black text in both themes.
const QString kInputFieldStyle = QStringLiteral(
    "font-size: 9pt; color: #000000; background-color: #FFFFFF; border: 1px solid #CCCCCC; padding: 2px;");
const QString kLangCodeStyle = QStringLiteral("font-size: 9pt; font-weight: bold; padding: 0 6px;");

// Arguments go in Russian, English, Chinese order, the same order _tr takes them.
TextTriple triple(const char* ru, const char* en, const char* zh) {
  return {QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh)};
}

// The button blocks by name, each a list of command ids.
struct Block {
  const char* name;
  std::initializer_list<const char*> ids;
};

// Each entry becomes its own toolbar named after `name`, created in this order; each id must have
// a row in the command registry, because add_button reads its icon and texts from that row.
const Block kButtonBlocks[] = {
    {"import_points", {"points.load_txt", "points.load_dxf", "points.create", "points.edit_height", "points.delete"}},
    {"surface_tools",
     {"surface.boundary_auto", "surface.structural_line", "surface.build_tin", "surface.edit_edge",
      "surface.smooth_contour"}},
    {"cogo_tools",
     {"cogo.fourth_from_three", "cogo.perpendicular", "cogo.linear_intersection", "cogo.polar", "cogo.line",
      "cogo.line_intersection"}},
    {"drawing_tools",
     {"draw.line", "draw.polyline", "draw.circle_center_radius", "draw.arc_3points", "draw.rectangle", "draw.stairs",
      "draw.polygon", "draw.text"}},
    {"annotation_tools",
     {"note.coord_cross", "note.coord_leader", "note.stationing", "note.floor_height", "note.slope_wall_height",
      "note.water_edge", "profile.select_line"}},
    {"symbols", {"symbols.forest", "symbols.grass", "symbols.bushes", "symbols.cliff", "symbols.slope_unfortified"}},
};

// These buttons go on the main toolbar, not on a block of their own.
const char* const kFileButtons[] = {"file.new", "file.open", "file.merge", "file.save"};

// The utility block; the language code label stands after Language.
const char* const kUtilityButtons[] = {"edit.undo",       "edit.redo",    "map.zoom_in",     "map.zoom_out",
                                       "map.zoom_window", "map.fit_view", "window.language", "window.theme"};

// The inputs block: label texts and field tooltips.
const TextTriple kScaleLabel = triple(" М 1:", " Scale 1:", " 比例 1:");
// Tooltips of the three fields, set by _refresh_toolbar_inputs_block; the label texts above start
// with a space as padding.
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
  // Current theme's folder first, the other one second: in the light theme the key `theme` tries
  // icons/theme_dark.svg, then icons_dark/theme_dark.svg.
  const QString first = dark ? QStringLiteral("icons_dark") : QStringLiteral("icons");
  const QString second = dark ? QStringLiteral("icons") : QStringLiteral("icons_dark");
  for (const QString& folder : {first, second}) {
    const QString path = icon_file(folder, name);
    // A file counts only if it exists and parses as valid SVG; an unreadable file falls through to
    // the next folder.
    if (QFile::exists(path) && QSvgRenderer(path).isValid()) return QIcon(path);
  }
  // A null icon; _apply_toolbar_icon ignores it, so a refresh keeps the button's earlier icon.
  return {};
}

}  // namespace

// Does nothing without the main toolbar, which _build_toolbar_blocks uses directly.
void MainWindow::init_toolbar() {
  if (!toolbar) return;
  _build_toolbar_blocks();
}

// Main toolbar first, then the blocks in creation order; the vector is a copy, so later changes to
// extra_toolbars do not affect it.
std::vector<QToolBar*> MainWindow::_all_toolbars() const {
  std::vector<QToolBar*> all;
  if (toolbar) all.push_back(toolbar);
  all.insert(all.end(), extra_toolbars.begin(), extra_toolbars.end());
  return all;
}

QToolBar* MainWindow::_create_block_toolbar(const QString& name, const QString& title,
                                            std::optional<Qt::ToolBarAreas> allowed_areas, bool movable) {
  // The object name `toolbar_block_<name>` is what saveState records and restoreState matches, so
  // it has to stay the same across rebuilds and runs; an empty title falls back to the name.
  auto* block = new QToolBar(title.isEmpty() ? name : title, this);
  block->setObjectName(QStringLiteral("toolbar_block_") + name);
  block->setMovable(movable);
  block->setFloatable(false);
  block->setAllowedAreas(allowed_areas.value_or(Qt::TopToolBarArea | Qt::LeftToolBarArea | Qt::RightToolBarArea));
  // A block made after a theme switch picks up the current icon size and style sheet here, since
  // _apply_theme only restyles the blocks that exist at that time.
  if (toolbar) block->setIconSize(toolbar->iconSize());
  if (!_current_toolbar_stylesheet.isEmpty()) block->setStyleSheet(_current_toolbar_stylesheet);
  // Every block starts in the top area; a restored layout or the default placement in
  // _build_toolbar_blocks moves it afterwards.
  addToolBar(Qt::TopToolBarArea, block);
  return block;
}

void MainWindow::_clear_secondary_toolbars() {
  for (QToolBar* block : extra_toolbars) {
    try {
      // deleteLater leaves the deletion to the event loop; hiding first makes the block disappear
      // at once.
      removeToolBar(block);
      block->hide();
      block->deleteLater();
    } catch (...) {
      // A block that will not go is hidden at worst; the new blocks are built regardless.
    }
  }
  // The list is emptied even when a removal threw, so _all_toolbars no longer returns the old
  // blocks.
  extra_toolbars.clear();
}

QAction* MainWindow::add_button(const QString& id, QToolBar* target) {
  // The icon key, toolbar text and tooltip all come from the command's registry row, the texts
  // picked by _tr for the current language.
  const CommandRow* row = commands_->row(id);
  auto* button =
      new QAction(load_icon(row->icon, is_dark_theme), _tr(row->toolbar.ru, row->toolbar.en, row->toolbar.zh), this);
  button->setToolTip(_tr(row->tooltip.ru, row->tooltip.en, row->tooltip.zh));
  target->addAction(button);
  // The action-to-id map lets _refresh_toolbar_actions retranslate and re-icon every button, and
  // lets the next rebuild delete them.
  toolbar_buttons[button] = id;
  // The command runs inside guarded with the window's prompts; the id is captured by value because
  // the button outlives this call.
  connect(button, &QAction::triggered, this, [this, id] { guarded([this, id] { commands_->run(id); }, &prompts()); });
  return button;
}

void MainWindow::_apply_toolbar_icon(QAction* action, const QString& icon_key) {
  // No action or an empty key leaves the icon as it is.
  if (!action || icon_key.isEmpty()) return;
  try {
    const QIcon icon = load_icon(icon_key, is_dark_theme);
    if (!icon.isNull()) action->setIcon(icon);
  } catch (...) {
    // The button keeps its earlier icon.
  }
}

void MainWindow::_build_toolbar_blocks() {
  std::optional<QByteArray> rebuilt_state;
  // The layout has to be read before the blocks are removed; the first build has no live layout
  // and relies on the settings or the defaults.
  if (_toolbar_layout_initialized) rebuilt_state = _capture_toolbar_state();
  // The actions have the window as parent, so clearing the toolbars alone would not free them.
  for (auto& [button, id] : toolbar_buttons) delete button;
  toolbar_buttons.clear();

  _clear_secondary_toolbars();
  toolbar->clear();
  // The main toolbar gets a block name too, so saveState covers it along with the others.
  toolbar->setObjectName(QStringLiteral("toolbar_block_file"));
  toolbar->setMovable(true);
  toolbar->setFloatable(false);
  toolbar->setAllowedAreas(Qt::TopToolBarArea | Qt::LeftToolBarArea | Qt::RightToolBarArea);

  // Top area only; added right after the main toolbar, so the top row starts with the file
  // buttons, then the inputs, the six button blocks and the utility block.
  QToolBar* inputs = _create_block_toolbar(QStringLiteral("inputs"), {}, Qt::TopToolBarArea);
  extra_toolbars.push_back(inputs);
  std::map<QString, QToolBar*> by_name;
  for (const Block& block : kButtonBlocks) {
    QToolBar* tb = _create_block_toolbar(QString::fromUtf8(block.name));
    extra_toolbars.push_back(tb);
    by_name[QString::fromUtf8(block.name)] = tb;
  }
  QToolBar* utility = _create_block_toolbar(QStringLiteral("utility"));
  extra_toolbars.push_back(utility);

  for (const char* id : kFileButtons) add_button(QString::fromUtf8(id), toolbar);
  toolbar->addSeparator();

  // Picked once for the three labels built here.
  const QString label_style = is_dark_theme ? kInputLabelStyleDark : kInputLabelStyleLight;
  // label and field are references to the window's members, so each call replaces the pointers the
  // window holds; the old widgets went away with their old block.
  auto add_input = [&](QLabel*& label, QLineEdit*& field, const QString& value,
                       void (MainWindow::*slot)(const QString&)) {
    label = new QLabel(inputs);
    label->setStyleSheet(label_style);
    inputs->addWidget(label);
    // The initial text is set before textChanged is connected, so building the field does not call
    // the slot.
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
  // The labels were created empty; their texts and the field tooltips are filled here in the
  // current language.
  _refresh_toolbar_inputs_block();

  for (const Block& block : kButtonBlocks) {
    QToolBar* tb = by_name[QString::fromUtf8(block.name)];
    for (const char* id : block.ids) add_button(QString::fromUtf8(id), tb);
    tb->addSeparator();
  }

  for (const char* id_text : kUtilityButtons) {
    const QString id = QString::fromUtf8(id_text);
    QAction* button = add_button(id, utility);
    // The language code label is added right after the Language button, so the two stay side by
    // side.
    if (id == QStringLiteral("window.language")) {
      lang_code_label = new QLabel(_lang_code(), utility);
      lang_code_label->setStyleSheet(kLangCodeStyle);
      utility->addWidget(lang_code_label);
    }
    // Kept so update_theme_icon can change this button's icon when the theme flips.
    if (id == QStringLiteral("window.theme")) theme_action = button;
  }
  utility->addSeparator();

  // From here on every rebuild first tries to carry over the live layout.
  _toolbar_layout_initialized = true;

  // Live layout first, then the layout stored in the settings, then the default placement below;
  // the first restore that succeeds ends the build.
  if (_restore_toolbar_state(rebuilt_state)) return;
  if (_restore_persisted_toolbar_state()) return;
  try {
    // addToolBar on a block already in the window moves it, so these three blocks go down the left
    // side; by_name.at throws for a missing name, which the catch absorbs.
    for (const char* name : {"cogo_tools", "drawing_tools", "annotation_tools"})
      addToolBar(Qt::LeftToolBarArea, by_name.at(QString::fromUtf8(name)));
  } catch (...) {
    // The blocks stay where Qt put them; the user can move them.
  }
}

// Re-reads each button's row so its text, tooltip and icon follow the current language and theme,
// then repaints every block.
void MainWindow::_refresh_toolbar_actions() {
  for (auto& [button, id] : toolbar_buttons) {
    const CommandRow* row = commands_->row(id);
    _apply_toolbar_icon(button, row->icon);
    button->setText(_tr(row->toolbar.ru, row->toolbar.en, row->toolbar.zh));
    button->setToolTip(_tr(row->tooltip.ru, row->tooltip.en, row->tooltip.zh));
  }
  for (QToolBar* block : _all_toolbars()) block->update();
}

// Every label and field is checked for null, so parts not built yet are simply skipped.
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
    // The labels keep their earlier texts.
  }
}

// An empty state is treated as a failure, so callers get either a usable state or none.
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
    // False when the data is damaged or was saved under another kToolbarStateVersion.
    return restoreState(*state, kToolbarStateVersion);
  } catch (...) {
    return false;
  }
}

std::optional<QString> MainWindow::_toolbar_state_to_string(const std::optional<QByteArray>& state) {
  if (!state || state->isEmpty()) return std::nullopt;
  // Base64 turns the binary layout into plain Latin-1 text that can be kept in the settings file.
  return QString::fromLatin1(state->toBase64());
}

std::optional<QByteArray> MainWindow::_toolbar_state_from_string(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  // Strict decoding: a damaged text must not turn into a half-valid state.
  const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // The decoding result converts to false on a decoding error; an empty result also counts as no
  // state.
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  return decoded.decoded;
}

// The stored text is cleared only after it has been applied; a text that fails to apply is kept.
bool MainWindow::_restore_persisted_toolbar_state() {
  if (_pending_toolbar_state.isEmpty()) return false;
  if (!_restore_toolbar_state(_toolbar_state_from_string(_pending_toolbar_state))) return false;
  _pending_toolbar_state.clear();
  return true;
}

}  // namespace karvel
