// Points > Load from TXT, DXF and GeoJSON (and the toolbar's Import TXT and
// Import DXF). Imported points are appended after the points held, in file
// order, without comparing names.
#include <QDir>

#include "app/main_window.h"
#include "canvas/drawing_widget.h"
#include "core/errors.h"
#include "core/large_buffer.h"
#include "project_io/dxf_points.h"
#include "project_io/geojson_points.h"
#include "project_io/load_points_command.h"
#include "project_io/point_text_parser.h"
#include "project_io/ui/project_ui_support.h"

namespace karvel {

namespace {

// The texts of one undoable import (TXT or DXF); the result boxes exist in Russian only.
struct ImportTexts {
  TextTriple dialog_title;
  TextTriple filter;
  QString nothing_loaded;
  QString loaded;  // "%1" is the number of points
  QString last_command;
};

// Appends the points through one undoable command and reports the result.
void finish_undoable_import(MainWindow& w, std::vector<Point> parsed, const ImportTexts& texts,
                            void (MainWindow::*handler)()) {
  if (parsed.empty()) {
    w.prompts().message(&w, MessageKind::warning, QStringLiteral("Предупреждение"), texts.nothing_loaded);
    return;
  }
  std::vector<Point*> added = w.model.point_store.take(std::move(parsed));
  const Point first = *added.front();
  const size_t count = added.size();
  if (!w.execute_and_report(std::make_unique<LoadPointsCommand>(w.model, std::move(added)),
                            QStringLiteral("Загрузка завершена"), texts.loaded.arg(count)))
    return;
  w.update_statusbar_coords(first.north, first.east);
  w.update_menu_state();
  w.set_last_command(texts.last_command, [&w, handler] { (w.*handler)(); });
}

QString choose_file(MainWindow& w, const TextTriple& title, const TextTriple& filter) {
  return w.prompts().open_file(&w, w._tr(title.ru, title.en, title.zh), w.get_initial_directory(),
                               w._tr(filter.ru, filter.en, filter.zh));
}

}  // namespace

void MainWindow::load_points_from_txt() {
  if (!check_project_exists()) return;
  const ImportTexts texts{
      {QStringLiteral("Выберите файл с точками"), QStringLiteral("Select points file"), QStringLiteral("選擇點文件")},
      {QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*.*)"),
       QStringLiteral("Text files (*.txt);;All files (*.*)"), QStringLiteral("文本文件 (*.txt);;所有文件 (*.*)")},
      QStringLiteral("Не удалось загрузить точки из файла"),
      QStringLiteral("Успешно загружено %1 точек"),
      QStringLiteral("Загрузить из txt")};
  const QString path = choose_file(*this, texts.dialog_title, texts.filter);
  if (path.isEmpty()) return;
  const AutosaveBlock block(*this);
  std::string text;
  try {
    text = read_survey_text_file(path);
  } catch (const std::exception& e) {
    prompts().message(this, MessageKind::critical, QStringLiteral("Ошибка"),
                      QStringLiteral("Не удалось прочитать файл:\n%1").arg(error_message(e)));
    return;
  }
  finish_undoable_import(*this, parse_points_from_text(text), texts, &MainWindow::load_points_from_txt);
}

void MainWindow::menu_points_load_dxf() {
  if (!check_project_exists()) return;
  const ImportTexts texts{
      {QStringLiteral("Выберите DXF файл с точками"), QStringLiteral("Select DXF file with points"),
       QStringLiteral("選擇包含點的 DXF 文件")},
      {QStringLiteral("DXF файлы (*.dxf);;Все файлы (*.*)"), QStringLiteral("DXF files (*.dxf);;All files (*.*)"),
       QStringLiteral("DXF 文件 (*.dxf);;所有文件 (*.*)")},
      QStringLiteral("Не удалось загрузить точки из DXF файла или файл не содержит точек с координатой Z"),
      QStringLiteral("Успешно загружено %1 точек из DXF файла"),
      QStringLiteral("Загрузить из dxf")};
  const QString path = choose_file(*this, texts.dialog_title, texts.filter);
  if (path.isEmpty()) return;
  const AutosaveBlock block(*this);
  finish_undoable_import(*this, parse_points_from_dxf(path), texts, &MainWindow::menu_points_load_dxf);
}

void MainWindow::menu_points_load_geojson() {
  if (!check_project_exists()) return;
  const TextTriple title{QStringLiteral("Загрузить из GeoJSON"), QStringLiteral("Load from GeoJSON"),
                         QStringLiteral("從 GeoJSON 載入")};
  const QString path = choose_file(
      *this, title,
      {QStringLiteral("GeoJSON файлы (*.geojson *.json)"), QStringLiteral("GeoJSON files (*.geojson *.json)"),
       QStringLiteral("GeoJSON 文件 (*.geojson *.json)")});
  if (path.isEmpty()) return;
  const AutosaveBlock block(*this);
  const QString box_title = _tr(title.ru, title.en, title.zh);
  GeoJsonPoints read;
  try {
    // The whole file is read before anything is appended: a file that fails
    // halfway adds nothing.
    const FileText file(path);
    read = parse_geojson_points(file.text(), model.points.size());
  } catch (const std::exception& e) {
    prompts().message(
        this, MessageKind::critical, box_title,
        _tr(QStringLiteral("Ошибка загрузки: %1"), QStringLiteral("Load error: %1"), QStringLiteral("載入錯誤：%1"))
            .arg(error_message(e)));
    return;
  }
  if (!read.has_features) {
    prompts().message(this, MessageKind::warning, box_title,
                      _tr(QStringLiteral("Некорректный GeoJSON"), QStringLiteral("Invalid GeoJSON"),
                          QStringLiteral("無效的 GeoJSON")));
    return;
  }
  if (read.points.empty()) {
    prompts().message(
        this, MessageKind::information, box_title,
        _tr(QStringLiteral("Точек не найдено"), QStringLiteral("No points found"), QStringLiteral("未找到點")));
    return;
  }
  const size_t count = read.points.size();
  model.points.reserve(model.points.size() + count);
  for (Point& p : read.points) model.points.push_back(model.point_store.make(std::move(p)));
  model.touch(ModelList::points);
  if (read.with_height == 0) {
    prompts().message(
        this, MessageKind::warning, box_title,
        _tr(QStringLiteral("Загружено точек: %1\n\nВнимание: В загруженном массиве GeoJSON отсутствуют высоты "
                           "(Z-координаты).\n\nВы можете создать только ситуационные объекты (Точки, Условные "
                           "знаки).\n\nДля построения TIN и горизонталей загрузите массив с координатами XYZ."),
            QStringLiteral("Loaded points: %1\n\nWarning: The loaded GeoJSON does not contain elevations "
                           "(Z-coordinates).\n\nYou can only create situational objects (Points, Symbols).\n\nTo build "
                           "TIN and contours, load a dataset with XYZ coordinates."),
            QStringLiteral(
                "已載入點：%1\n\n警告：載入的 GeoJSON 不包含高程（Z 座標）。\n\n您只能創建情境對象（點、符號）。"
                "\n\n要構建 TIN 和等高線，請載入包含 XYZ 座標的數據集。"))
            .arg(count));
  } else {
    prompts().message(this, MessageKind::information, box_title,
                      _tr(QStringLiteral("Загружено точек: %1\nТочек с высотами: %2"),
                          QStringLiteral("Loaded points: %1\nPoints with elevations: %2"),
                          QStringLiteral("已載入點：%1\n帶高程的點：%2"))
                          .arg(count)
                          .arg(read.with_height));
  }
  model.project_dirty = true;
  if (drawing_widget) drawing_widget->refresh_view();
}

}  // namespace karvel
