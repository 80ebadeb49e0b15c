/*
 * Builds the program's top-level window and forwards command execution, undo and redo to its
 * CommandHistory. The constructor's order matters. Prompts are set before anything can ask.
 * Settings are loaded before the autosave timer and the theme read autosave_interval and
 * is_dark_theme. The menus and toolbar exist before the canvas. Menu state, translations and
 * status coordinates are refreshed last, the last two with any failure swallowed. The history's
 * hooks reach the canvas only through drawing_widget and skip it while that is null. The
 * destructor clears the history before the members go, then frees the parentless autosave timer.
 */
#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QDesktopWidget>
#include <QFontMetrics>
#include <QIcon>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include "app/canvas_context_menu.h"
#include "app/theme_styles.h"
#include "app/window_context.h"
#include "canvas/drawing_widget.h"
#include "gui/qt_prompts.h"
#include "utils/dialog_theme.h"

namespace karvel {

namespace {
constexpr int kWindowIconPx = 48;
constexpr int kNorthLabelWidthPx = 140;
constexpr int kEastLabelPaddingPx = 10;
}  // namespace

// Members initialise in declaration order, and context_ is declared before commands_, so the
// registry is handed an already built WindowContext.
MainWindow::MainWindow(Prompts* prompts, QWidget* parent)
    : QMainWindow(parent),
      context_(std::make_unique<WindowContext>(*this)),
      commands_(std::make_unique<CommandRegistry>(*context_)) {
  // Set first because prompts() dereferences prompts_ unchecked; with a null argument the window
  // makes and owns a QtPrompts.
  set_prompts(prompts);
  register_commands();
  setWindowTitle(kWindowTitleBase);
  connect_history();
  // drawing_widget is still null here and can be cleared later, so each refresh checks it before
  // use.
  model.on_refresh_requested = [this] {
    if (drawing_widget) drawing_widget->refresh_view();
  };

  // Read before the timer and theme setup below, which use autosave_interval and is_dark_theme.
  load_settings();
  get_initial_directory();

  autosave_timer = new QTimer();  // no parent: its period follows the settings
  connect(autosave_timer, &QTimer::timeout, this, &MainWindow::perform_autosave);
  setup_autosave_timer(autosave_interval);

  // The window spans the virtual geometry of all screens; with no primary screen the default
  // geometry stays.
  if (auto* screen = QGuiApplication::primaryScreen()) setGeometry(screen->virtualGeometry());
  menu_bar = menuBar();

  // The relative path is resolved against the working folder; when the SVG is invalid no window
  // icon is set.
  QSvgRenderer logo(QStringLiteral("icons/logo.svg"));
  if (logo.isValid()) {
    QPixmap pix(kWindowIconPx, kWindowIconPx);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    logo.render(&p);
    p.end();
    setWindowIcon(QIcon(pix));
  }

  toolbar = new QToolBar(QStringLiteral("Main Toolbar"), this);
  toolbar->setObjectName(QStringLiteral("toolbar_block_file"));
  toolbar->setMovable(true);
  toolbar->setFloatable(false);
  addToolBar(Qt::TopToolBarArea, toolbar);

  if (is_dark_theme)
    set_dark_theme();
  else
    set_light_theme();
  // The lambda reads is_dark_theme at each call, so a later theme switch is seen without
  // reinstalling the filter.
  _dialog_theme_filter = install_dialog_theme_filter(this, [this] { return is_dark_theme; });
  build_status_bar();
  build_menus();
  init_toolbar();

  // The canvas comes after the menus and toolbar; a right click it does not handle opens the
  // Repeat/Undo menu through this window.
  drawing_widget = new DrawingWidget(context(), this);
  drawing_widget->cross_cursor_size = cross_cursor_size;
  drawing_widget->context_menu = [this](const QPoint& position) { show_canvas_context_menu(*this, position); };
  context_->canvas_built(*drawing_widget);
  setCentralWidget(drawing_widget);

  update_menu_state();
  _refresh_menu_translations();
  try {
    update_statusbar_coords();
  } catch (...) {
    // The coordinates are shown again at the first move over the canvas.
  }
  try {
    update_ui_language();
  } catch (...) {
    // Texts not re-titled keep the language they were built in.
  }
}

MainWindow::~MainWindow() {
  // Commands may refer to points of the store: drop them first.
  history.clear();
  // The timer has no parent, so nothing else deletes it.
  delete autosave_timer;
}

// A given object is used without being owned. Null makes an owned QtPrompts. Taking a given one
// releases any owned one only after the pointer has moved.
void MainWindow::set_prompts(Prompts* prompts) {
  if (prompts) {
    prompts_ = prompts;
    own_prompts_.reset();
  } else {
    own_prompts_ = std::make_unique<QtPrompts>();
    prompts_ = own_prompts_.get();
  }
}

// Label widths are fixed so the bar does not jump as values change. East is measured from its
// widest sample in the current language, plus 10 px. The project label takes stretch 2, and the
// face label stays at the right.
void MainWindow::build_status_bar() {
  statusBar_ = new QStatusBar(this);
  setStatusBar(statusBar_);
  nord_label = new QLabel(QStringLiteral("North: 0.000"));
  nord_label->setStyleSheet(coord_label_style(is_dark_theme));
  nord_label->setFixedWidth(kNorthLabelWidthPx);
  east_label = new QLabel(QStringLiteral("East: 0.000"));
  east_label->setStyleSheet(coord_label_style(is_dark_theme));
  const QString sample = _tr(QStringLiteral("Восток: 9999999.999"), QStringLiteral("East: 9999999.999"),
                             QStringLiteral("東: 9999999.999"));
  east_label->setFixedWidth(QFontMetrics(east_label->font()).horizontalAdvance(sample) + kEastLabelPaddingPx);
  project_label = new QLabel(QStringLiteral("Название проекта"));
  project_label->setStyleSheet(label_style(is_dark_theme));
  project_label->setAlignment(Qt::AlignCenter);
  face_label = new QLabel(QStringLiteral("Karvel"));
  face_label->setStyleSheet(label_style(is_dark_theme));
  statusBar_->addWidget(nord_label);
  statusBar_->addWidget(east_label);
  statusBar_->addWidget(project_label, 2);
  statusBar_->addPermanentWidget(face_label);
}

// Does nothing if called before build_status_bar has made the bar.
void MainWindow::show_status(const QString& text, int timeout_ms) {
  if (statusBar_) statusBar_->showMessage(text, timeout_ms);
}

void MainWindow::connect_history() {
  history.mark_dirty = [this] { model.project_dirty = true; };
  history.after_stack_change = [this] { update_menu_state(); };
  history.after_undo_redo = [this] {
    if (drawing_widget) drawing_widget->refresh_view();
  };
  history.before_move = [this](const Command& command) {
    if (drawing_widget) drawing_widget->command_starts(command);
  };
  history.after_move = [this](const Command& command, bool undone) {
    if (drawing_widget) drawing_widget->command_done(command, undone);
  };
  // A step a command refuses stays in the history, and the model as it was:
  // the user learns why the Undo or Redo did nothing.
  history.refused = [this](const Command& command, bool undo, const QString& reason) {
    // The undo flag picks both the title and the text; %1 becomes the command's name and %2 the
    // reason it was refused.
    const QString title = undo ? _tr(QStringLiteral("Отмена"), QStringLiteral("Undo"), QStringLiteral("撤銷"))
                               : _tr(QStringLiteral("Повтор"), QStringLiteral("Redo"), QStringLiteral("重做"));
    const QString text = undo ? _tr(QStringLiteral("Шаг «%1» не отменён и остаётся в истории:\n%2"),
                                    QStringLiteral("The step \"%1\" was not undone and stays in the history:\n%2"),
                                    QStringLiteral("步驟「%1」未撤銷，仍保留在歷史中：\n%2"))
                              : _tr(QStringLiteral("Шаг «%1» не повторён и остаётся в истории:\n%2"),
                                    QStringLiteral("The step \"%1\" was not redone and stays in the history:\n%2"),
                                    QStringLiteral("步驟「%1」未重做，仍保留在歷史中：\n%2"));
    prompts().message(this, MessageKind::warning, title, text.arg(command.name(), reason));
  };
}

// These four only forward to the history, whose hooks set above do the dirty flag, menu and canvas
// updates.
bool MainWindow::execute_command(CommandPtr command) {
  return history.execute_command(std::move(command));
}

void MainWindow::add_command(CommandPtr command) {
  history.add_command(std::move(command));
}

void MainWindow::undo_last_action() {
  history.undo_last_action();
}

void MainWindow::redo_last_action() {
  history.redo_last_action();
}

// The supports_redo flag is ignored; an empty handler is stored as an empty function.
void MainWindow::set_last_command(const QString& id, std::function<void()> handler, bool) {
  last_command_id = id;
  last_command_function = handler ? std::move(handler) : std::function<void()>();
}

// Save, DXF, KML and Close need an open project, and Save As is also allowed when loose points
// exist. The loads are always enabled. An id with no menu entry is skipped.
void MainWindow::update_menu_state() {
  const bool open = project_is_open();
  const auto enable = [this](const char* id, bool on) {
    if (QAction* a = action(QString::fromUtf8(id))) a->setEnabled(on);
  };
  enable("file.save", open);
  enable("file.save_as", open || !model.points.empty());
  enable("file.save_dxf", open);
  enable("file.export_kml", open);
  enable("file.close", open);
  for (const char* id : {"points.load_txt", "points.load_dxf", "points.load_geojson"}) enable(id, true);
}

// Silent when a project is open; otherwise it warns with how to create or open one and returns
// false, so the caller should stop.
bool MainWindow::check_project_exists() {
  if (project_is_open()) return true;
  prompts().message(
      this, MessageKind::warning,
      _tr(QStringLiteral("Проект не открыт"), QStringLiteral("Project not open"), QStringLiteral("未打開項目")),
      _tr(QStringLiteral("Сначала нужно создать новый проект или открыть существующий.\n\n"
                         "Используйте команды:\n• Файл → Новый\n• Файл → Открыть"),
          QStringLiteral("You need to create a new project or open an existing one first.\n\n"
                         "Use commands:\n• File → New\n• File → Open"),
          QStringLiteral("請先創建新項目或打開現有項目。\n\n使用命令：\n• 文件 → 新建\n• 文件 → 打開")));
  return false;
}

}  // namespace karvel
