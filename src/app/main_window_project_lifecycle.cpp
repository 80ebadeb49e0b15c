// File > New, Open, Close Project and Project properties: moving between no
// project and an open one. None of them is a command.
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "app/main_window.h"
#include "app/project_window_state.h"
#include "canvas/drawing_widget.h"
#include "core/errors.h"
#include "gui/busy_window.h"
#include "gui/dialogs/project_properties_dialog.h"
#include "project_io/project_open_save.h"
#include "project_io/project_reader.h"
#include "project_io/ui/project_ui_support.h"

namespace karvel {

namespace {

const QString kOldTitleBase = QStringLiteral("Karvel - Pelomir v.2.01");

void show_zero_coordinates(MainWindow& w) {
  try {
    w.update_statusbar_coords();
  } catch (...) {
    if (w.nord_label) w.nord_label->setText(QStringLiteral("North: 0.000"));
    if (w.east_label) w.east_label->setText(QStringLiteral("East: 0.000"));
  }
}

void refresh_canvas(MainWindow& w) {
  if (w.drawing_widget) w.drawing_widget->refresh_view();
}

// Empties every model list and the undo history; the project becomes "no
// project" with the default parameters. `project_dirty` is left as it was.
void empty_project(MainWindow& w) {
  // Tool picks and commands may hold points of the store: they go first.
  if (w.drawing_widget) {
    try {
      w.drawing_widget->stop_every_mode();
    } catch (...) {
      // The canvas drops its modes again when it is next used; the project is cleared regardless.
    }
  }
  w.history.clear();
  w.model.clear_all();
  w._clear_symbol_layers();
}

QString load_error_text(const MainWindow& w, const std::exception& e) {
  if (const auto* bad_name = dynamic_cast<const StoredProjectNameError*>(&e)) {
    return w
        ._tr(QStringLiteral("Имя проекта в файле не может быть именем файла: '%1'"),
             QStringLiteral("The project name in the file cannot serve as a file name: '%1'"),
             QStringLiteral("文件中的項目名稱不能用作文件名：'%1'"))
        .arg(bad_name->name);
  }
  if (const auto* deep = dynamic_cast<const ElementNestingError*>(&e)) {
    return w
        ._tr(QStringLiteral("Элемент чертежа %1 (%2): его данные вложены глубже %3 уровней"),
             QStringLiteral("Drawing element %1 (%2): its data nests deeper than %3 levels"),
             QStringLiteral("繪圖元素 %1（%2）：其數據嵌套超過 %3 層"))
        .arg(QString::number(deep->number), deep->type, QString::number(kMaxElementDataDepth));
  }
  if (dynamic_cast<const NotAProjectError*>(&e)) return not_a_project_text(w.current_language());
  return error_message(e);
}

}  // namespace

void MainWindow::_clear_symbol_layers() {
  for (auto& list : model.area_lists) list.clear();
  for (auto& list : model.relief_lists) list.clear();
  model.grid_nodes = std::vector<GridNode>{};
  model.touch(ModelList::area_symbols);
  model.touch(ModelList::relief_symbols);
  model.touch(ModelList::grid_nodes);
  try {
    if (drawing_widget) drawing_widget->_invalidate_layer_caches();
  } catch (...) {
    // The layer caches are rebuilt at the next paint that finds them stale.
  }
}

bool MainWindow::close_project_if_confirmed() {
  if (project_is_open()) {
    bool saved = false;
    try {
      saved = save_project();
    } catch (const std::exception& e) {
      // A failure Save does not handle itself (the contour generation) is
      // asked about like any other failed save.
      last_save_failure = error_message(e);
    }
    if (!saved && !confirm_close_without_saving(last_save_failure)) return false;
  }
  empty_project(*this);
  show_parameters_in_toolbar(*this);
  show_no_project_label(*this);
  show_zero_coordinates(*this);
  try {
    update_ui_language();
  } catch (...) {
    // Texts not re-titled keep the language they were built in.
  }
  if (lang_code_label) lang_code_label->setText(_lang_code());
  refresh_canvas(*this);
  update_menu_state();
  save_settings();
  return true;
}

void MainWindow::close_project() {
  close_project_if_confirmed();
}

void MainWindow::new_project() {
  if (project_is_open() && !close_project_if_confirmed()) return;
  empty_project(*this);
  model.project_name = default_project_name(current_language());
  show_parameters_in_toolbar(*this);
  show_no_project_label(*this);
  show_zero_coordinates(*this);
  try {
    update_window_title();
  } catch (...) {
    setWindowTitle(kOldTitleBase);
  }
  refresh_canvas(*this);
  update_menu_state();
  try {
    project_properties();
  } catch (...) {
    // A failing dialog leaves no project open.
  }
}

void MainWindow::project_properties() {
  for (auto [input, parameter] :
       {std::pair{scale_input, &model.survey_scale}, std::pair{height_input, &model.contour_height},
        std::pair{step_input, &model.thick_contour_step}}) {
    if (input && !input->text().trimmed().isEmpty()) *parameter = input->text().trimmed();
  }
  ProjectPropertiesDialog dialog(this, &prompts(), language, model.project_name);
  _apply_light_theme_to_window(&dialog);
  if (!model.project_folder.trimmed().isEmpty()) dialog.folder_input->setText(model.project_folder);
  dialog.scale_input->setText(model.survey_scale);
  dialog.height_input->setText(model.contour_height);
  dialog.step_input->setText(model.thick_contour_step);
  if (dialog.exec() != QDialog::Accepted) return;

  const QMap<QString, QString> values = dialog.get_project_properties();
  model.project_name = values.value(QStringLiteral("name"));
  model.project_folder = values.value(QStringLiteral("folder"));
  model.survey_scale = values.value(QStringLiteral("scale"));
  model.contour_height = values.value(QStringLiteral("contour_height"));
  model.thick_contour_step = values.value(QStringLiteral("thick_contour_step"));
  model.touch(ModelList::parameters);  // nothing is redrawn now; caches see the new scale at the next paint
  show_parameters_in_toolbar(*this);
  if (project_label) project_label->setText(model.project_name);
  setWindowTitle(kOldTitleBase + QStringLiteral(" - ") + model.project_name);
  if (project_is_open()) save_settings();
  update_menu_state();
}

void MainWindow::open_project() {
  const AutosaveBlock block(context());
  // Saved and closed before the file is chosen, so a cancel leaves no project.
  if (project_is_open() && !close_project_if_confirmed()) return;
  const QString path = prompts().open_file(
      this, _tr(QStringLiteral("Открыть проект"), QStringLiteral("Open project"), QStringLiteral("打開項目")),
      get_initial_directory(),
      _tr(QStringLiteral("JSON файлы (*.json);;Все файлы (*.*)"),
          QStringLiteral("JSON files (*.json);;All files (*.*)"),
          QStringLiteral("JSON 文件 (*.json);;所有文件 (*.*)")));
  if (path.isEmpty()) return;

  OpenedProject opened;
  {
    BusyWindow busy(
        this, _tr(QStringLiteral("Открытие проекта"), QStringLiteral("Open project"), QStringLiteral("打開項目")),
        _tr(QStringLiteral("Открытие файла..."), QStringLiteral("Opening file..."), QStringLiteral("正在打開文件…")));
    busy.label(
        _tr(QStringLiteral("Чтение файла..."), QStringLiteral("Reading file..."), QStringLiteral("正在讀取文件…")));
    ReadObserver observer;
    observer.on_stage = [&](ReadObserver::Stage stage) {
      if (stage == ReadObserver::Stage::loading_data)
        busy.label(_tr(QStringLiteral("Загрузка данных..."), QStringLiteral("Loading data..."),
                       QStringLiteral("正在加載數據…")));
      else
        busy.label(_tr(QStringLiteral("Загрузка точек..."), QStringLiteral("Loading points..."),
                       QStringLiteral("正在加載點…")));
    };
    observer.on_points_progress = [&](int percent) { busy.value(percent); };
    try {
      // Read into a model of its own: a file that fails leaves the window's
      // model as it is.
      opened = read_project_for_open(path, model, observer);
    } catch (const std::exception& e) {
      const QString text = load_error_text(*this, e);
      busy.close();  // before the box, not behind it
      prompts().message(
          this, MessageKind::critical,
          _tr(QStringLiteral("Ошибка загрузки"), QStringLiteral("Load error"), QStringLiteral("加載錯誤")),
          _tr(QStringLiteral("Не удалось загрузить проект:\n%1"), QStringLiteral("Failed to load project:\n%1"),
              QStringLiteral("無法加載項目：\n%1"))
              .arg(text));
      return;
    }

    install_opened_project(model, *opened.model);
    show_parameters_in_toolbar(*this);
    apply_view_settings(*this, opened.view);
    if (project_label) project_label->setText(model.project_name);
    if (!model.points.empty()) {
      const Point* first = model.points.front();
      try {
        update_statusbar_coords(first->north, first->east);
      } catch (...) {
        if (nord_label) nord_label->setText(QStringLiteral("North: %1").arg(first->north, 0, 'f', 3));
        if (east_label) east_label->setText(QStringLiteral("East: %1").arg(first->east, 0, 'f', 3));
      }
    }
    try {
      update_window_title();
    } catch (...) {
      setWindowTitle(kOldTitleBase + QStringLiteral(" - ") + model.project_name);
    }
    if (drawing_widget) drawing_widget->_invalidate_layer_caches();
    busy.label(_tr(QStringLiteral("Обновление интерфейса..."), QStringLiteral("Updating interface..."),
                   QStringLiteral("正在更新界面…")));
    refresh_canvas(*this);
    if (drawing_widget && !model.points.empty()) drawing_widget->fit_to_content();
    update_menu_state();
    model.project_dirty = false;
  }
  prompts().message(
      this, MessageKind::information,
      _tr(QStringLiteral("Загрузка завершена"), QStringLiteral("Load complete"), QStringLiteral("加載完成")),
      _tr(QStringLiteral("Проект успешно загружен:\n%1\nТочек: %2\nКонтуров: %3"),
          QStringLiteral("Project loaded successfully:\n%1\nPoints: %2\nContours: %3"),
          QStringLiteral("項目已成功加載：\n%1\n點數：%2\n等高線：%3"))
          .arg(QFileInfo(path).fileName(), QString::number(model.points.size()),
               QString::number(model.completed_contours.size())));
}

}  // namespace karvel
