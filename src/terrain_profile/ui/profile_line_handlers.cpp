/*
 * Menu handlers that give the profile tool its line. Choosing in the model only checks that a
 * drawn line or polyline exists, then puts the tool in its line-selection stage. Loading from DXF
 * or TXT goes through load_line_file: a file dialog, a reader passed as a function pointer, a
 * warning below two points, and for TXT with survey points a column check. The line is then added
 * to the plan as one undoable command, and the tool starts at the PK0 choice. check_line_axes
 * picks the TXT columns by scoring the line and its swapped copy against the survey's extent.
 */
#include "terrain_profile/ui/profile_line_handlers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cad_tools/draw_elements.h"
#include "cad_tools/element_records.h"
#include "canvas/drawing_widget.h"
#include "core/errors.h"
#include "core/plan_model.h"
#include "core/point.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "terrain_profile/line_files.h"
#include "terrain_profile/ui/profile_line_tool.h"

namespace karvel {

namespace {

QString tr3(AppContext& ctx, const char* ru, const char* en, const char* zh) {
  return ctx.tr(QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh));
}

TextTriple T(const char* ru, const char* en, const char* zh) {
  return {QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh)};
}

// A bounding box that starts inverted, with min at +infinity and max at -infinity. It counts as
// empty until the first add, which sets all four bounds.
struct Extent {
  double min_e = std::numeric_limits<double>::infinity(), min_n = min_e;
  double max_e = -min_e, max_n = -min_e;
  void add(Vec2 v) {
    min_e = std::min(min_e, v.x), max_e = std::max(max_e, v.x);
    min_n = std::min(min_n, v.y), max_n = std::max(max_n, v.y);
  }
  bool empty() const { return !(min_e <= max_e); }
  Vec2 centre() const { return {(min_e + max_e) / 2.0, (min_n + max_n) / 2.0}; }
};

struct AxisScore {
  std::size_t inside = 0;
  double distance = 0.0;
};

// Counts the vertices inside the survey extent grown by `margin` on every side, and takes the
// Manhattan distance between the centre of the line's box and the survey's centre. Example: survey
// east 1000..2000, north 5000..6000, margin 250; vertex (1100, 5500) is inside, and its swap
// (5500, 1100) is not.
AxisScore score(const std::vector<Vec2>& line, const Extent& survey, double margin) {
  AxisScore s;
  Extent box;
  for (const Vec2& v : line) {
    box.add(v);
    if (v.x >= survey.min_e - margin && v.x <= survey.max_e + margin && v.y >= survey.min_n - margin &&
        v.y <= survey.max_n + margin)
      ++s.inside;
  }
  const Vec2 a = box.centre(), b = survey.centre();
  s.distance = std::abs(a.x - b.x) + std::abs(a.y - b.y);
  return s;
}

}  // namespace

DrawElement loaded_profile_line_element(const std::vector<Vec2>& points, const std::vector<bool>& flags,
                                        const QString& source) {
  Json pts = Json::array();
  for (const Vec2& v : points) pts.push_back(Json::array({v.x, v.y}));
  Json fl = Json::array();
  for (const bool f : flags) fl.push_back(f);
  Json data = Json::object();
  data["points"] = std::move(pts);
  data["original_flags"] = std::move(fl);
  data["source"] = source.toStdString();
  return DrawElement(QStringLiteral("polyline"), std::move(data));
}

std::optional<AxisCheck> check_line_axes(const std::vector<Vec2>& line, const std::vector<Point*>& survey) {
  Extent extent;
  // Null points and points with a non-finite east or north are left out. With none left, or with
  // an empty line, there is nothing to check.
  for (const Point* p : survey)
    if (p && std::isfinite(p->east) && std::isfinite(p->north)) extent.add({p->east, p->north});
  if (extent.empty() || line.empty()) return std::nullopt;
  const double span = std::max(extent.max_e - extent.min_e, extent.max_n - extent.min_n);
  // The margin is a quarter of the larger side, but at least 100. A survey 200 by 80 gives span
  // 200 and margin 100; one 2000 wide gives margin 500.
  const double margin = std::max(100.0, 0.25 * span);
  std::vector<Vec2> swapped;
  swapped.reserve(line.size());
  for (const Vec2& v : line) swapped.push_back({v.y, v.x});
  const AxisScore as_read = score(line, extent, margin);
  const AxisScore other = score(swapped, extent, margin);
  AxisCheck out;
  // The swap wins with more vertices inside, or on a tie when its centre distance is under a fifth
  // of the distance as read. For example, 150 against 1000 swaps (150 < 200), but 250 does not.
  // The 1e-9 keeps near-zero distances from deciding it.
  out.exchanged = other.inside > as_read.inside ||
                  (other.inside == as_read.inside && other.distance + 1e-9 < 0.2 * as_read.distance);
  out.points = out.exchanged ? std::move(swapped) : line;
  // Set only when neither orientation has a vertex in the grown extent. It does not depend on the
  // orientation chosen, and a swap can still happen on distance alone.
  out.outside = as_read.inside == 0 && other.inside == 0;
  return out;
}

void select_profile_line_in_model(AppContext& ctx) {
  if (!ctx.check_project_exists()) return;
  const DrawElementList& elements = ctx.model().draw_elements;
  // Only elements with their draw flag set and of kind line or polyline count. Without one, the
  // user is told, and the mode is not started.
  const bool has_line = std::any_of(elements.begin(), elements.end(), [](const DrawElement& e) {
    const ElementKind kind = read_element_kind(e);
    return e.draw && (kind == ElementKind::line || kind == ElementKind::polyline);
  });
  if (!has_line) {
    ctx.prompts().message(ctx.window_widget(), MessageKind::information, tr3(ctx, "Профиль", "Profile", "縱斷面"),
                          tr3(ctx,
                              "В модели нет линий/полилиний.\nСначала создайте линию (CAD-инструменты → Рисование → "
                              "Отрезок/Полилиния).",
                              "There are no lines/polylines in the model.\nCreate a line first (CAD Tools → Drawing → "
                              "Line/Polyline).",
                              "模型中沒有線/多段線。\n請先創建線（CAD 工具 → 繪圖 → 線段/多段線）。"));
    return;
  }
  DrawingWidget* canvas = ctx.canvas();
  auto* tool = canvas ? canvas->tool_as<ProfileLineTool>(ToolMode::profile_mode_active) : nullptr;
  // No canvas, or no profile tool, ends the command without a message.
  if (!tool) return;
  tool->start_select_line();
  // Repeat runs the whole handler again, so the check for a drawn line is made anew each time.
  ctx.set_last_command(QStringLiteral("profile.select_line"), [&ctx] { select_profile_line_in_model(ctx); });
}

namespace {

// The per-format texts of load_line_file. `source` is the name stored in the element and given to
// the tool; `row` names both the undo command and the Repeat entry.
struct LineFileTexts {
  const char* source;
  const char* row;
  TextTriple title, filter, failure, no_line;
};

const LineFileTexts kDxfTexts{
    "DXF",
    "profile.load_dxf_line",
    T("Выберите DXF файл с линией", "Select DXF file with a line", "選擇包含線的 DXF 文件"),
    T("DXF файлы (*.dxf);;Все файлы (*.*)", "DXF files (*.dxf);;All files (*.*)", "DXF 文件 (*.dxf);;所有文件 (*.*)"),
    T("Не удалось загрузить линию из DXF: {}", "Failed to load line from DXF: {}", "無法從 DXF 載入線：{}"),
    T("DXF не содержит подходящей линии/полилинии/дуги.", "DXF does not contain a suitable line/polyline/arc.",
      "DXF 不包含合適的線/多段線/圓弧。")};

const LineFileTexts kTxtTexts{
    "TXT",
    "profile.load_txt_line",
    T("Выберите TXT файл с линией", "Select TXT file with a line", "選擇包含線的 TXT 文件"),
    T("Текстовые файлы (*.txt);;Все файлы (*.*)", "Text files (*.txt);;All files (*.*)",
      "文本文件 (*.txt);;所有文件 (*.*)"),
    T("Не удалось загрузить линию из TXT: {}", "Failed to load line from TXT: {}", "無法從 TXT 載入線：{}"),
    T("TXT не содержит корректных координат линии (нужно минимум 2 точки).",
      "TXT does not contain valid line coordinates (need at least 2 points).",
      "TXT 不包含有效的線坐標（至少需要 2 個點）。")};

QString in(AppContext& ctx, const TextTriple& t) {
  return ctx.tr(t.ru, t.en, t.zh);
}

// The TXT line against the survey's area: exchanged columns say so in the
// status bar, a line outside the area either way in a warning; the line is
// used in any case.
std::vector<Vec2> checked_txt_line(AppContext& ctx, std::vector<Vec2> points) {
  const std::optional<AxisCheck> check = check_line_axes(points, ctx.model().points);
  // With no finite survey point, the line is kept as read.
  if (!check) return points;
  if (check->exchanged)
    ctx.show_status(in(ctx, T("Внимание: TXT интерпретирован как [Восток, Север] для совпадения с областью проекта.",
                              "Notice: TXT was interpreted as [East, North] to match the project area.",
                              "注意：為匹配項目範圍，TXT 按 [東, 北] 解析。")));
  if (check->outside)
    ctx.prompts().message(
        ctx.window_widget(), MessageKind::warning, in(ctx, T("Профиль", "Profile", "縱斷面")),
        in(ctx, T("Линия из TXT загружена, но её координаты не попадают в область текущего проекта.\nПроверьте систему "
                  "координат и порядок столбцов (Север/Восток).\n\nПодсказка: откройте проектные точки и сравните "
                  "диапазоны координат.",
                  "TXT line loaded, but its coordinates do not fall within the current project area.\nCheck "
                  "coordinate system and column order (North/East).",
                  "TXT 線已載入，但座標不在當前項目範圍內。\n請檢查坐標系與列順序（北/東）。")));
  return check->points;
}

void load_line_file(AppContext& ctx, const LineFileTexts& t, LoadedPolyline (*read)(const QString&),
                    void (*self)(AppContext&)) {
  if (!ctx.check_project_exists()) return;
  const QString path =
      ctx.prompts().open_file(ctx.window_widget(), in(ctx, t.title), ctx.initial_directory(), in(ctx, t.filter));
  if (path.isEmpty()) return;
  LoadedPolyline line;
  try {
    line = read(path);
  } catch (const std::exception& e) {
    ctx.prompts().message(ctx.window_widget(), MessageKind::critical, in(ctx, T("Ошибка", "Error", "錯誤")),
                          in(ctx, t.failure).replace(QStringLiteral("{}"), error_message(e)));
    return;
  }
  // A file that gives fewer than two vertices leaves the plan unchanged.
  if (line.points.size() < 2) {
    ctx.prompts().message(ctx.window_widget(), MessageKind::warning, in(ctx, T("Профиль", "Profile", "縱斷面")),
                          in(ctx, t.no_line));
    return;
  }
  const QString source = QString::fromLatin1(t.source);
  std::vector<Vec2> points = line.points;
  // Only a TXT line is checked, and only when the project has survey points; a DXF line is used as
  // read. The plan element and the tool both get the possibly swapped points.
  if (source == QLatin1String("TXT") && !ctx.model().points.empty()) points = checked_txt_line(ctx, std::move(points));
  DrawingWidget* canvas = ctx.canvas();
  // The line is used even when it could not be added to the plan.
  ctx.execute_command(std::make_unique<CreateDrawElementCommand>(
      ctx.model(), loaded_profile_line_element(points, line.original_flags, source), RowName{t.row}));
  auto* tool = canvas ? canvas->tool_as<ProfileLineTool>(ToolMode::profile_mode_active) : nullptr;
  if (!tool) return;
  // The tool starts past the line choice, at stage select_start, with the loaded flags and source.
  tool->start_with_polyline(std::move(points), line.original_flags, source);
  // `self` is the public handler, so Repeat opens the file dialog again.
  ctx.set_last_command(QString::fromLatin1(t.row), [&ctx, self] { self(ctx); });
}

// Adapter with the plain signature that load_line_file takes as its reader.
LoadedPolyline read_dxf_line(const QString& path) {
  return load_polyline_from_dxf(path);
}

LoadedPolyline read_txt_line(const QString& path) {
  return load_polyline_from_txt_file(path);
}

}  // namespace

void load_profile_line_from_dxf(AppContext& ctx) {
  load_line_file(ctx, kDxfTexts, &read_dxf_line, &load_profile_line_from_dxf);
}

void load_profile_line_from_txt(AppContext& ctx) {
  load_line_file(ctx, kTxtTexts, &read_txt_line, &load_profile_line_from_txt);
}

}  // namespace karvel
