// Points > Load from TXT, DXF and GeoJSON (and the toolbar's Import TXT and
// Import DXF). Imported points are appended after the points held, in file
// order, without comparing names.
#include <QDir>

#include "canvas/drawing_widget.h"
#include "core/command_history.h"
#include "core/errors.h"
#include "core/large_buffer.h"
#include "core/plan_model.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "project_io/dxf_points.h"
#include "project_io/geojson_points.h"
#include "project_io/load_points_command.h"
#include "project_io/point_text_parser.h"
#include "project_io/ui/project_io_module.h"
#include "project_io/ui/project_ui_support.h"

namespace karvel {

namespace {

// The texts of one undoable import (TXT or DXF); the result boxes exist in Russian only.
struct ImportTexts {
  // The caption of the file dialog, in the three languages that choose_file passes to ctx.tr.
  TextTriple dialog_title;
  // The file-type filter of the dialog, in the same three languages.
  TextTriple filter;
  // The warning shown when parsing yields no points.
  QString nothing_loaded;
  QString loaded;  // "%1" is the number of points
  // This is the same id that register_project_io binds, so Repeat and the menu run the same
  // handler.
  QString row;     // the command row Repeat records
};

// Appends the points through one undoable command and reports the result.
void finish_undoable_import(AppContext& ctx, std::vector<Point> parsed, const ImportTexts& texts,
                            void (*handler)(AppContext&)) {
  // With no points, the warning is shown and the function returns before any command runs or any
  // Repeat is recorded.
  if (parsed.empty()) {
    ctx.prompts().message(ctx.window_widget(), MessageKind::warning, QStringLiteral("Предупреждение"),
                          texts.nothing_loaded);
    return;
  }
  PlanModel& model = ctx.model();
  // point_store.take turns the parsed values into points held by the store. The command appends
  // those pointers to the model.
  std::vector<Point*> added = model.point_store.take(std::move(parsed));
  // The first point is copied before the pointer list moves into the command, and it is used
  // afterwards for the status bar.
  const Point first = *added.front();
  const size_t count = added.size();
  // When execute_and_report returns false, the status bar, the menus and Repeat stay as they were.
  if (!ctx.execute_and_report(std::make_unique<LoadPointsCommand>(model, std::move(added)),
                              QStringLiteral("Загрузка завершена"), texts.loaded.arg(count)))
    return;
  ctx.update_statusbar_coords(first.north, first.east);
  ctx.update_menu_state();
  // Repeat runs the whole handler again, file dialog included. The closure holds ctx by reference,
  // so ctx must outlive the recorded command.
  ctx.set_last_command(texts.row, [&ctx, handler] { handler(ctx); });
}

QString choose_file(AppContext& ctx, const TextTriple& title, const TextTriple& filter) {
  return ctx.prompts().open_file(ctx.window_widget(), ctx.tr(title.ru, title.en, title.zh), ctx.initial_directory(),
                                 ctx.tr(filter.ru, filter.en, filter.zh));
}

}  // namespace

// check_project_exists gates the import. The AutosaveBlock taken after the dialog keeps autosave
// off until the import returns.
void load_points_from_txt(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  const ImportTexts texts{
      {QStringLiteral("Выберите файл с точками"), QStringLiteral("Select points file"), QStringLiteral("選擇點文件")},
      {QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*.*)"),
       QStringLiteral("Text files (*.txt);;All files (*.*)"), QStringLiteral("文本文件 (*.txt);;所有文件 (*.*)")},
      QStringLiteral("Не удалось загрузить точки из файла"),
      QStringLiteral("Успешно загружено %1 точек"),
      QStringLiteral("points.load_txt")};
  const QString path = choose_file(ctx, texts.dialog_title, texts.filter);
  if (path.isEmpty()) return;
  const AutosaveBlock block(ctx);
  std::string text;
  // A file that cannot be read is reported, and the function returns before anything is parsed or
  // appended.
  try {
    text = read_survey_text_file(path);
  } catch (const std::exception& e) {
    ctx.prompts().message(ctx.window_widget(), MessageKind::critical, QStringLiteral("Ошибка"),
                          QStringLiteral("Не удалось прочитать файл:\n%1").arg(error_message(e)));
    return;
  }
  // The parser is given the names the store already holds, along with the text.
  finish_undoable_import(ctx, parse_points_from_text(text, &ctx.model().point_store.names()), texts,
                         load_points_from_txt);
}

void load_points_from_dxf(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  const ImportTexts texts{
      {QStringLiteral("Выберите DXF файл с точками"), QStringLiteral("Select DXF file with points"),
       QStringLiteral("選擇包含點的 DXF 文件")},
      {QStringLiteral("DXF файлы (*.dxf);;Все файлы (*.*)"), QStringLiteral("DXF files (*.dxf);;All files (*.*)"),
       QStringLiteral("DXF 文件 (*.dxf);;所有文件 (*.*)")},
      QStringLiteral("Не удалось загрузить точки из DXF файла или файл не содержит точек с координатой Z"),
      QStringLiteral("Успешно загружено %1 точек из DXF файла"),
      QStringLiteral("points.load_dxf")};
  const QString path = choose_file(ctx, texts.dialog_title, texts.filter);
  if (path.isEmpty()) return;
  const AutosaveBlock block(ctx);
  // The DXF path goes straight to its parser, and its result takes the same undoable route as TXT.
  finish_undoable_import(ctx, parse_points_from_dxf(path), texts, load_points_from_dxf);
}

// Unlike TXT and DXF, this import appends directly to model.points. It makes no undo command and
// records no Repeat, and it marks the project changed itself.
void load_points_from_geojson(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  const TextTriple title{QStringLiteral("Загрузить из GeoJSON"), QStringLiteral("Load from GeoJSON"),
                         QStringLiteral("從 GeoJSON 載入")};
  const QString path = choose_file(
      ctx, title,
      {QStringLiteral("GeoJSON файлы (*.geojson *.json)"), QStringLiteral("GeoJSON files (*.geojson *.json)"),
       QStringLiteral("GeoJSON 文件 (*.geojson *.json)")});
  if (path.isEmpty()) return;
  const AutosaveBlock block(ctx);
  PlanModel& model = ctx.model();
  Prompts& prompts = ctx.prompts();
  QWidget* parent = ctx.window_widget();
  const QString box_title = ctx.tr(title.ru, title.en, title.zh);
  GeoJsonPoints read;
  try {
    // The whole file is read before anything is appended: a file that fails
    // halfway adds nothing.
    const FileText file(path);
    // The parser is given the number of points already held.
    read = parse_geojson_points(file.text(), model.points.size());
  } catch (const std::exception& e) {
    prompts.message(
        parent, MessageKind::critical, box_title,
        ctx.tr(QStringLiteral("Ошибка загрузки: %1"), QStringLiteral("Load error: %1"), QStringLiteral("載入錯誤：%1"))
            .arg(error_message(e)));
    return;
  }
  // The order of checks matters. A file with no features is called invalid, while features that
  // yield no points bring only an information notice.
  if (!read.has_features) {
    prompts.message(parent, MessageKind::warning, box_title,
                    ctx.tr(QStringLiteral("Некорректный GeoJSON"), QStringLiteral("Invalid GeoJSON"),
                           QStringLiteral("無效的 GeoJSON")));
    return;
  }
  if (read.points.empty()) {
    prompts.message(
        parent, MessageKind::information, box_title,
        ctx.tr(QStringLiteral("Точек не найдено"), QStringLiteral("No points found"), QStringLiteral("未找到點")));
    return;
  }
  const size_t count = read.points.size();
  // Space is reserved for the old and new points together, so push_back does not reallocate while
  // appending.
  model.points.reserve(model.points.size() + count);
  // Each point is made through point_store and appended in file order, and then the points list is
  // touched once.
  for (Point& p : read.points) model.points.push_back(model.point_store.make(std::move(p)));
  model.touch(ModelList::points);
  // A file without heights still keeps its points. The warning only says that a TIN and contours
  // need XYZ data.
  if (read.with_height == 0) {
    prompts.message(
        parent, MessageKind::warning, box_title,
        ctx.tr(QStringLiteral("Загружено точек: %1\n\nВнимание: В загруженном массиве GeoJSON отсутствуют высоты "
                              "(Z-координаты).\n\nВы можете создать только ситуационные объекты (Точки, Условные "
                              "знаки).\n\nДля построения TIN и горизонталей загрузите массив с координатами XYZ."),
               QStringLiteral(
                   "Loaded points: %1\n\nWarning: The loaded GeoJSON does not contain elevations "
                   "(Z-coordinates).\n\nYou can only create situational objects (Points, Symbols).\n\nTo build "
                   "TIN and contours, load a dataset with XYZ coordinates."),
               QStringLiteral(
                   "已載入點：%1\n\n警告：載入的 GeoJSON 不包含高程（Z 座標）。\n\n您只能創建情境對象（點、符號）。"
                   "\n\n要構建 TIN 和等高線，請載入包含 XYZ 座標的數據集。"))
            .arg(count));
  } else {
    prompts.message(parent, MessageKind::information, box_title,
                    ctx.tr(QStringLiteral("Загружено точек: %1\nТочек с высотами: %2"),
                           QStringLiteral("Loaded points: %1\nPoints with elevations: %2"),
                           QStringLiteral("已載入點：%1\n帶高程的點：%2"))
                        .arg(count)
                        .arg(read.with_height));
  }
  // The project is marked changed and the canvas refreshed only after the message box closes.
  model.project_dirty = true;
  if (DrawingWidget* canvas = ctx.canvas()) canvas->refresh_view();
}

}  // namespace karvel
