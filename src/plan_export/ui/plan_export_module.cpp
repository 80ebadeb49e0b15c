/*
 * Runs the plan DXF export from the menu. save_plan_dxf asks for a file path and takes the DXF
 * version from the dialog's chosen filter. It then runs export_plan_dxf under a busy window whose
 * label follows the export's progress steps. A failure closes the busy window and shows a single
 * error box; a success reports the path in the status bar and in a message box.
 * register_plan_export binds the save command, and a KML command that only shows a notice.
 */
#include "plan_export/ui/plan_export_module.h"

#include "contouring/contour_smoothing.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "gui/busy_window.h"
#include "gui/command_registry.h"
#include "plan_export/plan_dxf.h"

namespace karvel {

namespace {

// The version named by the chosen filter; any other text gives R2010.
DxfVersion version_of_filter(const QString& filter) {
  // The filters' year texts share no other year, so the order of the checks does not matter; an
  // empty selection falls through to R2010.
  if (filter.contains(QLatin1String("2000"))) return DxfVersion::r2000;
  if (filter.contains(QLatin1String("2004"))) return DxfVersion::r2004;
  if (filter.contains(QLatin1String("2007"))) return DxfVersion::r2007;
  return DxfVersion::r2010;
}

// Maps each progress step to its label in the current language; saving falls through to the shared
// saving text after the switch.
QString step_text(AppContext& ctx, PlanDxfStep step) {
  switch (step) {
    case PlanDxfStep::initializing:
      return ctx.tr(QStringLiteral("Инициализация DXF..."), QStringLiteral("Initializing DXF..."),
                    QStringLiteral("正在初始化 DXF…"));
    case PlanDxfStep::contours:
      return ctx.tr(QStringLiteral("Экспорт горизонталей..."), QStringLiteral("Exporting contours..."),
                    QStringLiteral("正在導出等高線…"));
    case PlanDxfStep::fills:
      return ctx.tr(QStringLiteral("Экспорт заливок..."), QStringLiteral("Exporting fills..."),
                    QStringLiteral("正在導出填充…"));
    case PlanDxfStep::lines_and_texts:
      return ctx.tr(QStringLiteral("Экспорт линий и текстов..."), QStringLiteral("Exporting lines and texts..."),
                    QStringLiteral("正在導出線條和文本…"));
    case PlanDxfStep::tin:
      return ctx.tr(QStringLiteral("Экспорт треугольников TIN..."), QStringLiteral("Exporting TIN triangles..."),
                    QStringLiteral("正在導出 TIN 三角形…"));
    case PlanDxfStep::boundaries:
      return ctx.tr(QStringLiteral("Экспорт контуров поверхности..."), QStringLiteral("Exporting surface contours..."),
                    QStringLiteral("正在導出表面輪廓…"));
    case PlanDxfStep::points:
      return ctx.tr(QStringLiteral("Экспорт точек..."), QStringLiteral("Exporting points..."),
                    QStringLiteral("正在導出點…"));
    case PlanDxfStep::saving:
      break;
  }
  return ctx.tr(QStringLiteral("Сохранение файла..."), QStringLiteral("Saving file..."),
                QStringLiteral("正在保存文件…"));
}

QString failure_text(AppContext& ctx, const std::exception& e) {
  // Only a missing write permission gets its own text; every other error is worded by
  // error_message.
  if (dynamic_cast<const NoWritePermissionError*>(&e))
    return ctx.tr(QStringLiteral("Нет прав записи в выбранную папку."),
                  QStringLiteral("No write permission for the selected folder."),
                  QStringLiteral("沒有對所選文件夾的寫入權限。"));
  return error_message(e);
}

}  // namespace

void save_plan_dxf(AppContext& ctx) {
  // Without a project nothing is asked or written.
  if (!ctx.check_project_exists()) return;
  const QString title = ctx.tr(QStringLiteral("Сохранить DXF"), QStringLiteral("Save DXF"), QStringLiteral("保存 DXF"));
  const QString filters = ctx.tr(
      QStringLiteral("DXF файлы 2010 (*.dxf);;DXF файлы 2007 (*.dxf);;DXF файлы 2004 (*.dxf);;DXF файлы 2000 "
                     "(*.dxf)"),
      QStringLiteral("DXF files 2010 (*.dxf);;DXF files 2007 (*.dxf);;DXF files 2004 (*.dxf);;DXF files 2000 "
                     "(*.dxf)"),
      QStringLiteral("DXF 文件 2010 (*.dxf);;DXF 文件 2007 (*.dxf);;DXF 文件 2004 (*.dxf);;DXF 文件 2000 (*.dxf)"));
  PlanModel& model = ctx.model();
  QString selected;
  // The proposed file sits in the initial directory and is named after the project.
  const QString proposed = ctx.initial_directory() + QLatin1Char('/') + model.project_name + QStringLiteral(".dxf");
  const QString path = ctx.prompts().save_file(ctx.window_widget(), title, proposed, filters, &selected);
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  const DxfVersion version = version_of_filter(selected);

  ctx.show_status(
      ctx.tr(QStringLiteral("Сохранение DXF..."), QStringLiteral("Saving DXF..."), QStringLiteral("正在保存 DXF...")));
  const QString busy_title =
      ctx.tr(QStringLiteral("Сохранение DXF"), QStringLiteral("Save DXF"), QStringLiteral("保存 DXF"));
  try {
    BusyWindow busy(
        ctx.window_widget(), busy_title,
        ctx.tr(QStringLiteral("Сохранение DXF..."), QStringLiteral("Saving DXF..."), QStringLiteral("正在保存 DXF…")),
        300);
    PlanDxfOptions options;
    options.chaikin_iterations = _contour_chaikin_iterations(&ctx.contour_display_settings());
    // Captures busy and ctx by reference, so it is valid only while export_plan_dxf runs inside
    // this scope.
    options.progress = [&](PlanDxfStep step) { busy.label(step_text(ctx, step)); };
    try {
      export_plan_dxf(model, path, version, options);
    } catch (...) {
      busy.close();  // before the box, not behind it
      throw;
    }
  } catch (const std::exception& e) {
    // The failure is reported and the success messages below are skipped.
    ctx.prompts().message(ctx.window_widget(), MessageKind::critical,
                          ctx.tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                          ctx.tr(QStringLiteral("Не удалось сохранить DXF: %1"),
                                 QStringLiteral("Failed to save DXF: %1"), QStringLiteral("無法保存 DXF：%1"))
                              .arg(failure_text(ctx, e)));
    return;
  }
  // Reached only when the export finished without throwing.
  ctx.show_status(
      ctx.tr(QStringLiteral("DXF сохранён: %1"), QStringLiteral("DXF saved: %1"), QStringLiteral("DXF 已保存：%1"))
          .arg(path));
  ctx.prompts().message(ctx.window_widget(), MessageKind::information, busy_title,
                        ctx.tr(QStringLiteral("Файл успешно сохранён:\n%1"),
                               QStringLiteral("File saved successfully:\n%1"), QStringLiteral("文件已成功保存：\n%1"))
                            .arg(path));
}

void register_plan_export(AppContext& context, CommandRegistry& commands) {
  // The handlers hold context by reference, so context must outlive the registry's handlers.
  commands.set_handler(QStringLiteral("file.save_dxf"), [&context] { save_plan_dxf(context); });
  // This handler only shows a notice and exports nothing.
  commands.set_handler(QStringLiteral("file.export_kml"), [&context] {
    context.prompts().message(
        context.window_widget(), MessageKind::information,
        context.tr(QStringLiteral("Экспорт KML"), QStringLiteral("Export KML"), QStringLiteral("導出 KML")),
        context.tr(QStringLiteral("Функция экспорта KML будет реализована в будущем."),
                   QStringLiteral("KML export functionality will be implemented in the future."),
                   QStringLiteral("KML 導出功能將在未來實現。")));
  });
}

}  // namespace karvel
