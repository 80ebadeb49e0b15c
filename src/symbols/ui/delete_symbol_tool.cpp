/*
 * Deletes the plan symbol under a left click by walking a fixed cascade of area and relief kinds.
 * Each cascade row pairs a picker, which maps the click to an index in its kind's list, with an
 * eraser that removes that index as a command. The menu handler start_delete_symbol checks that a
 * project and at least one symbol exist, starts the canvas's delete mode, shows the prompt and
 * records itself for Repeat. DeleteSymbolTool then routes presses: the first row whose picker hits
 * deletes its symbol and ends the mode, so a click removes at most one symbol, while a miss leaves
 * the tool running.
 */
#include "symbols/ui/delete_symbol_tool.h"

#include <QMouseEvent>
#include <cmath>
#include <exception>

#include "cad_tools/ui/element_canvas.h"
#include "canvas/drawing_widget.h"
#include "core/plan_model.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"
#include "symbols/relief_delete_commands.h"
#include "symbols/relief_pickers.h"
#include "symbols/ui/symbols_canvas.h"

namespace karvel {

namespace {

constexpr const char* kDeleteRow = "symbols.delete";

// The point-bounds view; without survey points, for cliffs and slopes, the
// same transform fitted to the box of their own edges.
std::optional<PickView> relief_view(DrawingWidget& canvas, const std::vector<ReliefSymbol>& symbols,
                                    const ReliefPickRule& rule) {
  // A view from the survey points always wins; the fit to the symbols' own edges is only a
  // fallback, and only for kinds whose rule allows it.
  if (std::optional<PickView> view = canvas_pick_view(canvas)) return view;
  if (!rule.fits_own_edges) return std::nullopt;
  const std::optional<ReliefEdgeBox> box = relief_edge_box(symbols);
  if (!box) return std::nullopt;
  const PointTransform t = PointTransform::make(
      PointBounds{box->min_north, box->max_north, box->min_east, box->max_east}, canvas.view_params());
  // The negated comparison also catches NaN: a zero, negative, infinite or NaN scale yields no
  // view, so the kind is simply not picked.
  if (!(t.scale > 0.0) || !std::isfinite(t.scale)) return std::nullopt;
  return pick_view_of(t);
}

// Each lambda captures the kind by value, because the rows live on in a static table long after
// this call returns.
DeleteCascadeRow area_row(AreaKind kind) {
  return {kind, [kind](DrawingWidget& c, const QPoint& pos) { return pick_area_at(c, kind, pos); },
          [kind](DrawingWidget& c, std::size_t i) { delete_area_at_index(c, kind, i); }};
}

DeleteCascadeRow relief_row(ReliefKind kind) {
  return {kind, [kind](DrawingWidget& c, const QPoint& pos) { return pick_relief_at(c, kind, pos); },
          [kind](DrawingWidget& c, std::size_t i) { delete_relief_at_index(c, kind, i); }};
}

// Gate for the menu handler: true as soon as any area or relief list has an entry, whatever its
// kind.
bool any_symbol(const PlanModel& model) {
  for (const std::vector<AreaSymbol>& list : model.area_lists)
    if (!list.empty()) return true;
  for (const std::vector<ReliefSymbol>& list : model.relief_lists)
    if (!list.empty()) return true;
  return false;
}

}  // namespace

// An empty list or a missing view returns none before the rule's picker runs; the widget position
// goes to the picker as doubles.
std::optional<std::size_t> pick_relief_at(DrawingWidget& canvas, ReliefKind kind, const QPoint& pos) {
  const std::vector<ReliefSymbol>& symbols = canvas.app().model().relief(kind);
  if (symbols.empty()) return std::nullopt;
  const ReliefPickRule rule = relief_pick_rule(kind);
  const std::optional<PickView> view = relief_view(canvas, symbols, rule);
  if (!view) return std::nullopt;
  return pick_relief(symbols, rule, *view, {double(pos.x()), double(pos.y())});
}

void delete_relief_at_index(DrawingWidget& canvas, ReliefKind kind, std::size_t index) {
  AppContext& a = canvas.app();
  // A failing command is logged by execute_command and recorded nowhere.
  a.execute_command(make_relief_delete_command(a.model(), kind, index));
}

// The table is built on the first call and shared after that; moving a row changes which of two
// overlapping symbols a click removes.
const std::vector<DeleteCascadeRow>& delete_cascade() {
  // Kinds drawn over others come first, so a click takes what lies on top:
  // the relief symbols before the ground covers they usually sit in.
  static const std::vector<DeleteCascadeRow> rows = {
      area_row(AreaKind::windfall),
      area_row(AreaKind::clearcut),
      area_row(AreaKind::forest_regrowth),
      area_row(AreaKind::lawn),
      area_row(AreaKind::talus),
      area_row(AreaKind::boulder),
      area_row(AreaKind::gravel),
      relief_row(ReliefKind::slope_fortified),
      relief_row(ReliefKind::slope),
      relief_row(ReliefKind::cliff),
      relief_row(ReliefKind::rock),
      area_row(AreaKind::stone),
      area_row(AreaKind::bush),
      area_row(AreaKind::grass),
      area_row(AreaKind::forest),
      area_row(AreaKind::landslide),
      area_row(AreaKind::tall_grass),
      area_row(AreaKind::reed),
      area_row(AreaKind::sparse_forest),
      area_row(AreaKind::garden),
      area_row(AreaKind::bog),
  };
  return rows;
}

bool try_delete_and_stop(DrawingWidget& canvas, const DeleteCascadeRow& row, const QPoint& pos,
                         const std::function<void()>& stop) {
  const std::optional<std::size_t> index = row.pick(canvas, pos);
  if (!index) return false;
  row.erase(canvas, *index);
  // stop runs only after the erase, so the mode ends only on a hit.
  if (stop) stop();
  return true;
}

bool delete_symbol_at(DrawingWidget& canvas, const QPoint& pos, const std::function<void()>& stop) {
  // Returns at the first hit, so two overlapping symbols take two clicks, and with a stop callback
  // two starts of the tool.
  for (const DeleteCascadeRow& row : delete_cascade())
    if (try_delete_and_stop(canvas, row, pos, stop)) return true;
  return false;
}

DeleteSymbolTool::DeleteSymbolTool(DrawingWidget& canvas) : CanvasTool(canvas, ToolMode::lawn_delete_mode) {}

void DeleteSymbolTool::start() {
  start_delete_lawn_mode(canvas());
}

void DeleteSymbolTool::stop() {
  stop_delete_lawn_mode(canvas());
}

void DeleteSymbolTool::press(QMouseEvent& event) {
  DrawingWidget& c = canvas();
  // Buttons other than left and right are ignored; a left click that hits nothing leaves the tool
  // active for another try.
  if (event.button() == Qt::RightButton)
    stop_delete_lawn_mode(c);
  else if (event.button() == Qt::LeftButton)
    delete_symbol_at(c, event.pos(), [&c] { stop_delete_lawn_mode(c); });
}

void install_delete_symbol_tool(DrawingWidget& canvas) {
  canvas.set_tool(std::make_unique<DeleteSymbolTool>(canvas));
}

void start_delete_symbol(AppContext& ctx) {
  // Each refusal returns before the mode starts and before set_last_command, so a refused start
  // leaves the previous Repeat command in place.
  if (!ctx.check_project_exists()) return;
  if (!any_symbol(ctx.model())) {
    ctx.show_status(ctx.tr(QStringLiteral("Нет участков для удаления."), QStringLiteral("No symbol areas to delete."),
                           QStringLiteral("沒有可刪除的符號區域。")));
    return;
  }
  DrawingWidget* canvas = ctx.canvas();
  if (!canvas) return;
  try {
    start_delete_lawn_mode(*canvas);
  } catch (const std::exception&) {
    // The prompt and Repeat follow all the same; the user may start again.
  }
  ctx.show_status(ctx.tr(
      QStringLiteral("Щёлкните по границе или элементу знака (Лес/Редколесье/Поросль леса/Бурелом/Вырубка/Трава/Сад/"
                     "Земли заболоченные/Высокотравье/Заросли камыша, тростника/Кусты/Газон/Камни/Щебень/Валуны/"
                     "Осыпь/Обрыв/Скала/Откос/Оползень) для удаления. ПКМ — выход."),
      QStringLiteral("Click symbol boundary or element (Forest/Sparse forest/Forest regrowth/Windfall/Clearcut/Grass/"
                     "Garden/Waterlogged soils/Tall Grass/Reed/Bushes/Lawn/Stones/Gravel/Boulders/Talus/Cliff/Rock/"
                     "Slope/Landslide) to delete. RMB — exit."),
      QStringLiteral("單擊符號邊界或元素（森林/疏林/森林再生/倒木/伐採/草地/花園/沼澤土/高草/蘆葦/灌木/草坪/石頭/"
                     "碎石/巨石/碎石坡/懸崖/岩石/坡面/滑坡）以刪除。右鍵退出。")));
  try {
    // The recorded lambda calls back into this function, so Repeat reruns the project and symbol
    // checks instead of reopening the mode directly; it holds ctx by reference.
    ctx.set_last_command(
        QString::fromUtf8(kDeleteRow), [&ctx] { start_delete_symbol(ctx); }, true);
  } catch (const std::exception&) {
    // Repeat keeps what it held.
  }
}

void register_delete_symbol(AppContext& ctx, CommandRegistry& commands) {
  // The handler is attached at once, while the tool is installed from the canvas-ready callback,
  // since it needs a DrawingWidget to attach to.
  commands.set_handler(QString::fromUtf8(kDeleteRow), [&ctx] { start_delete_symbol(ctx); });
  ctx.on_canvas_ready([](DrawingWidget& canvas) { install_delete_symbol_tool(canvas); });
}

}  // namespace karvel
