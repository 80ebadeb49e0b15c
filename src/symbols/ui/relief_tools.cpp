/*
 * Builds cliffs, rocks and slopes from picked survey points in two stages: the user picks the
 * upper edge and closes it with Finish from the right-button menu, then picks the lower edge and
 * chooses Finish again to store the symbol. A static table of ReliefToolRow holds what differs
 * between the four kinds (mode, prompts, the lower-edge message box, preview colour, point-repeat
 * and pointer rules), and ReliefTool reads its row for all of these. install_relief_tools puts one
 * tool per kind on the canvas, hooks each kind's preview paint step to that tool, and then
 * installs the drawing of stored symbols. The picked edges persist until the next start clears
 * them.
 */
#include "symbols/ui/relief_tools.h"

#include <QPainter>
#include <exception>

#include "canvas/drawing_widget.h"
#include "canvas/paint_helpers.h"
#include "gui/app_context.h"
#include "symbols/relief_commands.h"
#include "symbols/ui/relief_paint.h"

namespace karvel {

namespace {

const QColor kBrown(139, 69, 19);
const QColor kBlack(0, 0, 0);
const QColor kRingRed(255, 0, 0);
constexpr double kRingRadiusPx = 6.0;
constexpr int kRingPenPx = 3;

// The box shown on entering the lower stage, with the kind's name put into the %1 of the Russian
// and English texts; the Chinese text takes no name.
TextTriple lower_edge_box(const char* what_ru, const char* what_en) {
  return {QStringLiteral("Постройте линию нижней бровки %1: ЛКМ — выбирать точки, ПКМ — меню "
                         "(Отменить/Продолжить/Завершить). Средняя кнопка — панорамирование.")
              .arg(QString::fromUtf8(what_ru)),
          QStringLiteral("Build the lower %1 edge: LMB to pick points, RMB menu (Undo/Continue/Finish). MMB to pan.")
              .arg(QString::fromUtf8(what_en)),
          QStringLiteral("建立下邊緣：左鍵選點，右鍵菜單（撤銷/繼續/完成），中鍵平移。")};
}

QString in_language(const AppContext& a, const TextTriple& t) {
  return a.tr(t.ru, t.en, t.zh);
}

}  // namespace

const std::array<ReliefToolRow, kReliefKindCount>& relief_tool_rows() {
  // relief_tool_row indexes this array by the kind's numeric value, so the rows must stay in
  // ReliefKind order. The slope rows leave the box title and text empty, which makes
  // close_upper_edge skip the message box for them.
  static const std::array<ReliefToolRow, kReliefKindCount> rows = {
      ReliefToolRow{ReliefKind::cliff,
                    ToolMode::cliff_mode,
                    {QStringLiteral("Режим Обрыв: постройте верхнюю бровку. ПКМ — меню."),
                     QStringLiteral("Cliff mode: build upper edge. RMB — menu."),
                     QStringLiteral("懸崖模式：建立上邊緣。右鍵菜單。")},
                    true,
                    {QStringLiteral("Обрыв"), QStringLiteral("Cliff"), QStringLiteral("懸崖")},
                    lower_edge_box("обрыва", "cliff"),
                    kBrown,
                    true},
      ReliefToolRow{ReliefKind::rock,
                    ToolMode::rock_mode,
                    {QStringLiteral("Режим Скала: постройте верхнюю бровку. ПКМ — меню."),
                     QStringLiteral("Rock mode: build upper edge. RMB — menu."),
                     QStringLiteral("岩石模式：建立上邊緣。右鍵菜單。")},
                    true,
                    {QStringLiteral("Скала"), QStringLiteral("Rock"), QStringLiteral("岩石")},
                    lower_edge_box("скалы", "rock"),
                    kBrown,
                    false},
      ReliefToolRow{ReliefKind::slope,
                    ToolMode::slope_mode,
                    {QStringLiteral("Режим Откос: постройте верхнюю бровку. ПКМ — меню."),
                     QStringLiteral("Slope mode: build upper edge. RMB — menu."),
                     QStringLiteral("坡面模式：建立上邊緣。右鍵菜單。")},
                    false,
                    {},
                    {},
                    kBlack,
                    false},
      ReliefToolRow{ReliefKind::slope_fortified,
                    ToolMode::slope_fort_mode,
                    {QStringLiteral("Режим Откос укрепленный: постройте верхнюю бровку. ПКМ — меню."),
                     QStringLiteral("Fortified slope mode: build upper edge. RMB — menu."),
                     QStringLiteral("加固坡面模式：建立上邊緣。右鍵菜單。")},
                    false,
                    {},
                    {},
                    kBlack,
                    false},
  };
  return rows;
}

const ReliefToolRow& relief_tool_row(ReliefKind kind) {
  // The kind must be one of the four listed above; the index is not range-checked.
  return relief_tool_rows()[static_cast<std::size_t>(kind)];
}

ReliefTool::ReliefTool(DrawingWidget& canvas, const ReliefToolRow& row) : PointPickTool(canvas, row.mode), row_(row) {}

void ReliefTool::start() {
  // Every start discards edges left from an earlier, unfinished build, since stop leaves them in
  // place.
  canvas().prepare_mode_start(mode());
  stage_ = ReliefStage::upper;
  upper_.clear();
  lower_.clear();
  set_active(true);
  try {
    app().show_status(in_language(app(), row_.start_prompt));
  } catch (const std::exception&) {
    // The tool works without its prompt.
  }
}

void ReliefTool::stop() {
  DrawingWidget& c = canvas();
  c.set_active(mode(), false);
  try {
    app().show_status(QString());
  } catch (const std::exception&) {
    // A status bar that cannot be cleared keeps its text; the tool still ends.
  }
  // The row decides the pointer after stopping: the canvas's rule for active modes, or otherwise a
  // blank pointer.
  if (row_.stop_updates_pointer)
    c._update_hardware_cursor_for_modes();
  else
    c.setCursor(Qt::BlankCursor);
  c.update();
}

void ReliefTool::on_pick(Point* point) {
  std::vector<Point*>& edge = current();
  // Without the row's repeats_point flag, picking the point just added is ignored, so a double
  // click on one survey point adds it once; the same point can still come back later in the edge,
  // after another point.
  if (!row_.repeats_point && !edge.empty() && edge.back() == point) return;
  edge.push_back(point);
  canvas().update();
}

void ReliefTool::show_menu(const QPoint& pos) {
  AppContext& a = app();
  const std::vector<MenuEntry> entries{
      {a.tr(QStringLiteral("Отменить"), QStringLiteral("Undo"), QStringLiteral("撤銷"))},
      {a.tr(QStringLiteral("Продолжить"), QStringLiteral("Continue"), QStringLiteral("繼續"))},
      {a.tr(QStringLiteral("Завершить"), QStringLiteral("Finish"), QStringLiteral("完成"))}};
  const std::optional<int> chosen = popup(entries, pos);
  // An empty optional (menu dismissed) matches neither index, and Continue (index 1) does nothing,
  // so in both cases picking simply goes on.
  if (chosen == 0) {
    std::vector<Point*>& edge = current();  // the upper edge cannot be reopened from the lower stage
    // Undo on an empty edge does nothing.
    if (!edge.empty()) {
      edge.pop_back();
      canvas().update();
    }
  } else if (chosen == 2) {
    finish();
  }
}

void ReliefTool::finish() {
  // The same Finish entry either advances the stage or stores the symbol.
  if (stage_ == ReliefStage::upper)
    close_upper_edge();
  else
    store_symbol();
}

void ReliefTool::close_upper_edge() {
  // With fewer than two upper picks, Finish is ignored and the tool stays in the upper stage
  // without a message.
  if (upper_.size() < 2) return;
  stage_ = ReliefStage::lower;
  AppContext& a = app();
  try {
    a.show_status(a.tr(QStringLiteral("Постройте нижнюю бровку. ПКМ — меню."),
                       QStringLiteral("Build lower edge. RMB — menu."), QStringLiteral("建立下邊緣。右鍵菜單。")));
    // Only rows with a box title get the box, which here means cliff and rock.
    if (!row_.box_title.ru.isEmpty())
      a.prompts().message(a.window_widget(), MessageKind::information, in_language(a, row_.box_title),
                          in_language(a, row_.box_text));
  } catch (const std::exception&) {
    // The lower edge is picked the same without the message or the box.
  }
  canvas().update();
}

void ReliefTool::store_symbol() {
  // A lower edge under two picks keeps the tool running; every outcome past this check ends it.
  if (lower_.size() < 2) return;
  AppContext& a = app();
  try {
    // No symbol (a rock shorter than one hachure step, a lower edge of no
    // length) ends the tool without a message, like a failing command.
    if (std::optional<ReliefSymbol> symbol = make_relief_symbol(row_.kind, upper_, lower_, a.model().scale_factor()))
      a.execute_command(std::make_unique<CreateReliefCommand>(a.model(), row_.kind, std::move(*symbol)));
  } catch (const std::exception&) {
    // execute_command has logged a failing command; the tool ends in every case.
  }
  // Reached after success, after no symbol and after an exception alike.
  stop();
}

void ReliefTool::draw_preview(const PaintContext& ctx) const {
  // Without survey bounds there is no transform, so no preview is drawn.
  if (!ctx.bounds) return;
  const PointTransform t = PointTransform::make(*ctx.bounds, canvas().view_params());
  const QPolygonF up = screen_polyline(upper_, t);
  const QPolygonF low = screen_polyline(lower_, t);
  QPainter& p = ctx.painter;
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kRingRed, kRingPenPx));
  // Rings go under the lines: every pick of both edges gets a red ring of 6 px radius with a 3 px
  // pen, then the edges are drawn in the row's preview colour.
  for (const QPolygonF* edge : {&up, &low})
    for (const QPointF& s : *edge) p.drawEllipse(s, kRingRadiusPx, kRingRadiusPx);
  draw_relief_edges(p, up, low, row_.preview_line);
}

void install_relief_tools(DrawingWidget& canvas) {
  DrawingWidget* c = &canvas;
  const std::pair<ReliefKind, PaintStep> previews[] = {
      {ReliefKind::cliff, PaintStep::cliff_preview},
      {ReliefKind::rock, PaintStep::rock_preview},
      {ReliefKind::slope, PaintStep::slope_preview},
      {ReliefKind::slope_fortified, PaintStep::slope_fortified_preview}};
  for (const auto& [kind, step] : previews) {
    // relief_tool later looks up each of these tools by its row's mode.
    canvas.set_tool(std::make_unique<ReliefTool>(canvas, relief_tool_row(kind)));
    // The init-capture copies the structured binding, which a C++17 lambda cannot capture by name.
    canvas.hooks.layer(step) = [c, kind = kind](const PaintContext& ctx) {
      // The tool is looked up at every paint, and a null result simply draws no preview.
      if (const ReliefTool* t = relief_tool(*c, kind)) t->draw_preview(ctx);
    };
  }
  // The stored symbols' paint steps are filled here too, so this one call installs both the tools
  // and the drawing.
  install_relief_drawing(canvas);
}

ReliefTool* relief_tool(const DrawingWidget& canvas, ReliefKind kind) {
  // The preview hook checks this result for null before drawing.
  return canvas.tool_as<ReliefTool>(relief_tool_row(kind).mode);
}

}  // namespace karvel
