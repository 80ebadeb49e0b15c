// Surface > Build TIN and Surface > Create boundary automatically.
#include <exception>

#include "app/main_window.h"
#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "surface/convex_hull.h"
#include "surface/create_contour_command.h"
#include "surface/overlap_repair.h"
#include "surface/tin_build.h"
#include "surface/ui/build_tin_command_factory.h"

namespace karvel {

namespace {

// Without the constrained triangulation the build can only keep Delaunay
// triangles by their centroids; the user decides whether that will do.
bool accept_centroid_way(MainWindow& w) {
  const QString install = QStringLiteral("Rebuild Karvel with the constrained triangulation enabled.");
  const QString text = w._tr(
      QStringLiteral("Библиотека 'triangle' не установлена в текущем окружении.\n\nДля корректной работы constrained "
                     "Delaunay триангуляции (без пересечений рёбер) необходимо установить:\n\n") +
          install +
          QStringLiteral("\n\nПродолжить с обычной Delaunay триангуляцией? (может привести к пересечениям рёбер)"),
      QStringLiteral(
          "Library 'triangle' is not installed in the current environment.\n\nFor correct constrained Delaunay "
          "triangulation (without edge intersections) you need to install:\n\n") +
          install +
          QStringLiteral("\n\nContinue with regular Delaunay triangulation? (may lead to edge intersections)"),
      QStringLiteral(
          "庫 'triangle' 未安裝在當前環境中。\n\n要正確進行約束 Delaunay 三角剖分（無邊相交），您需要安裝：\n\n") +
          install + QStringLiteral("\n\n繼續使用常規 Delaunay 三角剖分嗎？（可能導致邊相交）"));
  const Answer answer =
      w.prompts().warning_question(&w,
                                   w._tr(QStringLiteral("Библиотеки не установлены"),
                                         QStringLiteral("Libraries not installed"), QStringLiteral("未安裝庫")),
                                   text, {Answer::yes, Answer::no}, Answer::no);
  return answer == Answer::yes;
}

bool build_preconditions_hold(MainWindow& w) {
  if (w.model.points.size() < 3) {
    w.prompts().message(&w, MessageKind::warning,
                        w._tr(QStringLiteral("Нет данных"), QStringLiteral("No data"), QStringLiteral("沒有數據")),
                        w._tr(QStringLiteral("Недостаточно точек для построения TIN (минимум 3)"),
                              QStringLiteral("Not enough points to build TIN (min 3)"),
                              QStringLiteral("點數不足以構建 TIN（最少 3 個）")));
    return false;
  }
  if (w.model.completed_contours.empty()) {
    w.prompts().message(&w, MessageKind::warning,
                        w._tr(QStringLiteral("Нет контура"), QStringLiteral("No boundary"), QStringLiteral("沒有邊界")),
                        w._tr(QStringLiteral("Сначала создайте контур поверхности"),
                              QStringLiteral("Create a boundary first"), QStringLiteral("請先創建邊界")));
    return false;
  }
  return true;
}

void run_overlap_step(MainWindow& w, const std::vector<RegionPolygon>& polygons) {
  try {
    if (repair_boundary_overlaps(w.model, polygons)) w.model.request_refresh();
  } catch (const std::exception& e) {
    append_log(kTinOverlapLog, QStringLiteral("[%1] Overlap processing failed: %2\n")
                                   .arg(local_time_with_microseconds(false), error_message(e)));
  }
}

// Steps after the guard and the question; a failure here reaches the caller.
void build_tin(MainWindow& w, TinWay way) {
  if (!build_preconditions_hold(w)) return;
  TinBuildResult result = build_tin_triangles(w.model.points, w.model.completed_contours, w.model.locked_edges, way);
  if (result.outcome == TinBuildResult::Outcome::qhull_rejected) {
    append_log(kEdgeFlipLog, qhull_failure_log_text(result.rejections));
    w.prompts().message(&w, MessageKind::critical,
                        w._tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                        w._tr(QStringLiteral("Не удалось построить TIN: qhull отказался от входных данных."),
                              QStringLiteral("Failed to build TIN: qhull rejected the input."),
                              QStringLiteral("無法構建 TIN：qhull 拒絕輸入。")));
    return;
  }
  if (result.outcome == TinBuildResult::Outcome::nothing_inside) {
    w.prompts().message(&w, MessageKind::warning, QStringLiteral("Нет данных"),
                        QStringLiteral("Не найдено треугольников внутри контуров"));
    return;
  }
  append_log(kTinOverlapLog, tin_build_record_text(result, way, local_time_with_microseconds(false)));

  w.execute_command(make_build_tin_command(w, std::move(result.new_triangles)));
  w.set_last_command(w._tr(QStringLiteral("Построить/Перестроить TIN-поверхность"),
                           QStringLiteral("Build/Rebuild TIN surface"), QStringLiteral("構建/重建 TIN 表面")),
                     [&w] { w.menu_surface_build_tin(); });
  w.model.project_dirty = true;

  if (way == TinWay::constrained && result.contour_polygons.size() > 1) run_overlap_step(w, result.contour_polygons);

  w.show_status(QStringLiteral("TIN-поверхность построена. Треугольников: %1. Построено %2 независимых областей.")
                    .arg(w.model.tin_triangles.size())
                    .arg(result.region_count));
}

}  // namespace

void MainWindow::menu_surface_build_tin() {
  if (!check_project_exists()) return;
  const TinWay way = constrained_triangulation_available() ? TinWay::constrained : TinWay::centroid;
  if (way == TinWay::centroid && !accept_centroid_way(*this)) return;
  show_status(_tr(QStringLiteral("Построение TIN-поверхности..."), QStringLiteral("Building TIN surface..."),
                  QStringLiteral("正在構建 TIN 表面...")));
  try {
    build_tin(*this, way);
  } catch (const std::exception& e) {
    // Title and text stay Russian in every language.
    prompts().message(this, MessageKind::critical, QStringLiteral("Ошибка"),
                      QStringLiteral("Не удалось построить TIN: %1").arg(error_message(e)));
  }
}

void MainWindow::menu_surface_create_contour_auto() {
  if (!check_project_exists()) return;
  const QString title_failed = _tr(QStringLiteral("Не удалось"), QStringLiteral("Failed"), QStringLiteral("失敗"));
  if (model.points.size() < 3) {
    prompts().message(this, MessageKind::warning,
                      _tr(QStringLiteral("Нет данных"), QStringLiteral("No data"), QStringLiteral("沒有數據")),
                      _tr(QStringLiteral("Недостаточно точек для построения контура (минимум 3)"),
                          QStringLiteral("Not enough points to build boundary (min 3)"),
                          QStringLiteral("點數不足以構建邊界（最少 3 個）")));
    return;
  }
  try {
    std::vector<Point*> hull = compute_convex_hull_points(model.points);
    if (hull.size() < 3) {
      prompts().message(this, MessageKind::warning, title_failed,
                        _tr(QStringLiteral("Не удалось определить внешний контур по точкам"),
                            QStringLiteral("Failed to determine outer boundary from points"),
                            QStringLiteral("無法根據點確定外邊界")));
      return;
    }
    const int n = static_cast<int>(hull.size());
    if (!execute_command(std::make_unique<CreateContourCommand>(model, std::move(hull))))
      throw PlanError(history.last_error);
    set_last_command(_tr(QStringLiteral("Создать контур поверхности автоматически"),
                         QStringLiteral("Create boundary automatically"), QStringLiteral("自動創建邊界")),
                     [this] { menu_surface_create_contour_auto(); });
    prompts().message(this, MessageKind::information,
                      _tr(QStringLiteral("Готово"), QStringLiteral("Done"), QStringLiteral("完成")),
                      _tr(QStringLiteral("Построен контур по %1 крайним точкам").arg(n),
                          QStringLiteral("Boundary built using %1 extreme points").arg(n),
                          QStringLiteral("已使用 %1 個極值點構建邊界").arg(n)));
  } catch (const std::exception& e) {
    prompts().message(this, MessageKind::critical,
                      _tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                      _tr(QStringLiteral("Ошибка построения контура: %1"), QStringLiteral("Boundary build error: %1"),
                          QStringLiteral("構建邊界錯誤：%1"))
                          .arg(error_message(e)));
  }
}

}  // namespace karvel
