/*
 * Implements the annotation tools' shared click-and-place cycle and each tool's picking. start()
 * prepares the canvas mode, clears the tool's picks and shows its prompt. press() sends the left
 * button to left() and the right button to right(), and stop() clears the picks and the status
 * line. Each tool gathers plan positions, texts or a line over one or more clicks and builds draw
 * elements with the annotation builders, scaled by k. It then wraps them in a
 * CreateDrawElementsCommand, which is either executed and pushed here or run through the
 * application's execute_command. The mark and water-edge tools stop before their command runs; the
 * leader tool resets after its command and stays in its mode.
 */
#include "cad_tools/ui/annotation_tools.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <cmath>

#include "cad_tools/element_records.h"
#include "canvas/drawing_widget.h"
#include "canvas/paint_helpers.h"
#include "core/command_history.h"
#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "gui/app_context.h"

namespace karvel {

namespace {

TextTriple T(const char* ru, const char* en, const char* zh) {
  return {QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh)};
}

// The pick radius is in screen pixels. node_at divides it by the transform's scale, so the same
// radius holds on screen at every zoom.
constexpr double kNodePickPx = 30.0;

const TextTriple kSelectPosition = T("Выберите точку вставки.", "Select insertion point.", "選擇插入點。");

}  // namespace

// ---------------------------------------------------------------- the shared pattern

AnnotationTool::AnnotationTool(DrawingWidget& canvas, ToolMode mode, TextTriple prompt)
    : CanvasTool(canvas, mode), prompt_(std::move(prompt)) {}

// The canvas prepares the mode before the picks are cleared. Only then is the tool marked active
// and its prompt shown, so the first paint of the mode sees empty picks.
void AnnotationTool::start() {
  canvas().prepare_mode_start(mode());
  reset();
  set_active(true);
  say(prompt_);
}

// Stopping clears the picks and empties the status line. The exit menu calls it, and so do the
// finishing steps of the stationing, height and water-edge tools.
void AnnotationTool::stop() {
  reset();
  set_active(false);
  app().show_status(QString());
}

// Buttons other than left and right are ignored.
void AnnotationTool::press(QMouseEvent& event) {
  if (event.button() == Qt::LeftButton)
    left(event.pos());
  else if (event.button() == Qt::RightButton)
    right(event.pos());
}

void AnnotationTool::show_menu(const QPoint& pos) {
  AppContext& a = app();
  const std::vector<MenuEntry> entries{
      {a.tr(QStringLiteral("Выйти из режима"), QStringLiteral("Exit mode"), QStringLiteral("退出模式"))}};
  const std::optional<int> chosen =
      a.prompts().popup_menu(&canvas(), entries, canvas().mapToGlobal(pos), MenuStyle::light_tool);
  // Only the first entry stops the tool. A dismissed menu yields no value, which compares unequal
  // to 0.
  if (chosen == 0) stop();
}

// For example, survey scale 500 gives k = 0.5. Annotation sizes given in plan units are multiplied
// by it.
double AnnotationTool::k() const {
  return canvas().survey_scale_number() / 1000.0;
}

std::optional<Vec2> AnnotationTool::world_at(const QPoint& pos) const {
  // Screen coordinates go to north/east, then are reordered to (east, north) as x, y. There is no
  // result while the canvas has no transform.
  const std::optional<NorthEast> w = canvas().screen_to_world_coordinates(QPointF(pos));
  if (!w) return std::nullopt;
  return Vec2{w->east, w->north};
}

// This bypasses execute_command: the command runs here and the history only records it. If execute
// throws, the exception leaves before the push, so nothing is recorded.
void AnnotationTool::run_and_push(std::unique_ptr<Command> command) {
  command->execute();
  app().history().push_executed(std::move(command));
}

// Returns whether the application ran the command. On failure, the history's last_error fills the
// warning text, and the tool stays as the caller left it.
bool AnnotationTool::run_recorded(std::unique_ptr<Command> command, const TextTriple& created) {
  AppContext& a = app();
  if (a.execute_command(std::move(command))) {
    say(created);
    return true;
  }
  a.prompts().message(a.window_widget(), MessageKind::warning,
                      a.tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                      a.history().last_error);
  return false;
}

void AnnotationTool::say(const TextTriple& text) {
  AppContext& a = app();
  a.show_status(a.tr(text.ru, text.en, text.zh));
}

// A slot that is already taken keeps its position, so a repeated click cannot move it. A screen
// position with no plan position leaves the slot empty.
bool AnnotationTool::hold_position(const QPoint& pos, std::optional<Vec2>& slot) {
  if (slot) return false;
  const std::optional<Vec2> w = world_at(pos);
  if (!w) return false;
  slot = w;
  canvas().update();
  return true;
}

void AnnotationTool::ask_for_position() {
  say(kSelectPosition);
}

// ---------------------------------------------------------------- coordinate cross

CoordCrossTool::CoordCrossTool(DrawingWidget& canvas)
    : AnnotationTool(canvas, ToolMode::annotation_coord_cross_mode,
                     T("Режим координат крестов: выберите крест сетки (ЛКМ), ПКМ - меню.",
                       "Coordinate cross mode: select grid cross (LMB), RMB - menu.",
                       "坐標十字模式：選擇網格十字（左鍵），右鍵 - 菜單。")) {}

// The nearest-node index is rebuilt only when its key changes. The key is the grid list's
// revision, the address of its storage and its size, so an edited, reallocated or resized list is
// reindexed before the search.
std::optional<Vec2> CoordCrossTool::node_at(const QPointF& pos) const {
  const PlanModel& model = app().model();
  if (!model.grid_nodes || model.grid_nodes->empty()) return std::nullopt;
  const std::optional<PointTransform> t = canvas().point_transform();
  // A zero, negative or NaN scale fails this test. Dividing the pick radius by such a scale would
  // make no sense, so no node is offered.
  if (!t || !(t->scale > 0.0)) return std::nullopt;
  const std::vector<GridNode>& nodes = *model.grid_nodes;
  const std::vector<std::uint64_t> key{model.revision(ModelList::grid_nodes),
                                       reinterpret_cast<std::uintptr_t>(nodes.data()), nodes.size()};
  if (key != index_key_) {
    index_ = NearestIndex(nodes);
    index_key_ = key;
  }
  // The transform has one scale for both axes: the nearest on screen is the nearest on the plan.
  const NorthEast w = t->to_world(pos);
  // This is the 30 px radius in plan units. For example, at 10 px per unit, nodes within 3 units
  // qualify.
  const std::optional<std::size_t> i = index_.nearest({w.east, w.north}, kNodePickPx / t->scale);
  if (!i) return std::nullopt;
  return nodes[*i];
}

void CoordCrossTool::left(const QPoint& pos) {
  const std::optional<Vec2> node = node_at(QPointF(pos));
  if (!node) return;
  // The north and east labels of the node go into one command, so a single undo removes both.
  auto [north, east] = coord_cross_elements(*node, k());
  std::vector<DrawElement> both;
  both.push_back(std::move(north));
  both.push_back(std::move(east));
  run_and_push(
      std::make_unique<CreateDrawElementsCommand>(app().model(), std::move(both), RowName{"note.coord_cross"}));
  canvas().update();
}

// ---------------------------------------------------------------- coordinate leader

CoordLeaderTool::CoordLeaderTool(DrawingWidget& canvas)
    : AnnotationTool(
          canvas, ToolMode::annotation_coord_leader_mode,
          T("Режим выноски координат: выберите точку (ЛКМ), затем переместите курсор для размещения подписи, ПКМ - "
            "меню.",
            "Coordinate leader mode: select point (LMB), then move cursor to place label, RMB - menu.",
            "坐標引線模式：選擇點（左鍵），然後移動光標放置標籤，右鍵 - 菜單。")) {}

void CoordLeaderTool::reset() {
  point_.reset();
  text_position_.reset();
}

void CoordLeaderTool::move_work(const QPoint& cursor) {
  // Before a point is picked, moving the cursor does not move the label.
  if (!point_) return;
  if (const std::optional<Vec2> w = world_at(cursor)) text_position_ = w;
}

void CoordLeaderTool::left(const QPoint& pos) {
  // On the first click, the survey point nearest the cursor supplies the leader's point. The
  // cursor's own plan position becomes the label position until move_work moves it.
  if (!point_) {
    const std::optional<DrawingWidget::NearestPoint> found = canvas().find_nearest_point(QPointF(pos));
    if (!found || !found->point) return;
    const std::optional<Vec2> w = world_at(pos);
    if (!w) return;
    point_ = Vec2{found->point->east, found->point->north};
    text_position_ = w;
    canvas().update();
    return;
  }
  // On the second click, the leader is created from the held point and label position.
  if (!text_position_) return;
  run_and_push(std::make_unique<CreateDrawElementsCommand>(
      app().model(), std::vector<DrawElement>{coord_leader_element(*point_, *text_position_)},
      RowName{"note.coord_leader"}));
  // repaint() paints at once, processEvents() runs pending events, and update() schedules one more
  // paint. The reset afterwards keeps the mode running for the next leader.
  canvas().repaint();
  QCoreApplication::processEvents();
  canvas().update();
  reset();
}

// ---------------------------------------------------------------- stationing

StationingTool::StationingTool(DrawingWidget& canvas)
    : AnnotationTool(canvas, ToolMode::annotation_stationing_mode,
                     T("Режим пикетажа: выберите линию (ЛКМ), затем конец линии для начала пикетажа, ПКМ - меню.",
                       "Stationing mode: select line (LMB), then line end to start stationing, RMB - menu.",
                       "里程模式：選擇線（左鍵），然後選擇線的起點開始里程，右鍵 - 菜單。")) {}

void StationingTool::reset() {
  stage_ = Stage::select_line;
  line_.reset();
  vertices_.clear();
  start_.reset();
}

// Squared distances are enough for the comparison. Ties go to the front: for vertices (0,0) and
// (10,0) with `at` at (5,0), both distances are 25, so (0,0) is chosen. The list must not be
// empty.
Vec2 StationingTool::nearer_end(const std::vector<Vec2>& vertices, Vec2 at) {
  const auto d2 = [at](Vec2 v) { return (v.x - at.x) * (v.x - at.x) + (v.y - at.y) * (v.y - at.y); };
  return d2(vertices.back()) < d2(vertices.front()) ? vertices.back() : vertices.front();
}

void StationingTool::left(const QPoint& pos) {
  if (stage_ == Stage::select_line) {
    // Without the canvas's element-search hook, the click does nothing.
    if (!canvas().hooks.find_nearest_draw_element) return;
    const DrawElement* e = canvas().hooks.find_nearest_draw_element(pos);
    if (!e) return;
    const ElementKind kind = read_element_kind(*e);
    // Only lines and polylines can be stationed; a click on any other element is ignored.
    if (kind != ElementKind::line && kind != ElementKind::polyline) return;
    line_ = *e;
    const std::optional<std::vector<Vec2>> v = stationing_vertices(*e);
    if (!v) return;  // stays chosen; the stage waits for a usable line
    vertices_ = *v;
    stage_ = Stage::select_start;
    // Storing the click as the mouse position lets the end-ring preview show at once, before the
    // mouse moves.
    canvas().mouse_position = pos;
    say(T("Линия выбрана. Выберите конец линии для начала пикетажа.",
          "Line selected. Select line end to start stationing.", "已選擇線。選擇線的起點開始里程。"));
    canvas().update();
    return;
  }
  const std::optional<Vec2> w = world_at(pos);
  // A click in the second stage needs a plan position and at least two vertices for nearer_end.
  if (!w || vertices_.size() < 2) return;
  start_ = nearer_end(vertices_, *w);
  try {
    create();
    // stop() runs only after create() succeeds. If create() throws, the stop is skipped.
    stop();
  } catch (const std::exception& e) {
    // The tool keeps its line and stage; the log keeps what went wrong.
    append_log(kEdgeFlipLog, QStringLiteral("\n[STATIONING_CREATE_ERROR] %1\n%2\n")
                                 .arg(error_message(e), QString::fromStdString(describe_error(e))));
  }
}

// The elements come from stationing_elements walking vertices_ from start_, scaled by k.
void StationingTool::create() {
  if (!line_ || !start_) return;
  std::vector<DrawElement> elements = stationing_elements(vertices_, *start_, k());
  run_and_push(
      std::make_unique<CreateDrawElementsCommand>(app().model(), std::move(elements), RowName{"note.stationing"}));
}

// ---------------------------------------------------------------- height marks

HeightMarkTool::HeightMarkTool(DrawingWidget& canvas, bool floor)
    : AnnotationTool(
          canvas, floor ? ToolMode::annotation_floor_height_mode : ToolMode::annotation_slope_height_mode,
          floor ? T("Режим отметки высоты пола: выберите точку вставки (произвольная точка на экране). ПКМ - меню.",
                    "Floor height mark mode: select insertion point (arbitrary point on screen). RMB - menu.",
                    "樓面高度標記模式：選擇插入點（屏幕上的任意點）。右鍵 - 菜單。")
                : T("Режим высоты откоса: выберите точку вставки (произвольная точка на экране). ПКМ - меню.",
                    "Slope height mode: select insertion point (arbitrary point on screen). RMB - menu.",
                    "斜坡高度模式：選擇插入點（屏幕上的任意點）。右鍵 - 菜單。")),
      floor_(floor) {}

void HeightMarkTool::reset() {
  position_.reset();
  content_.reset();
  // The rotation is in degrees; move_work sets it from the cursor.
  rotation_ = 0.0;
}

void HeightMarkTool::move_work(const QPoint& cursor) {
  if (!position_ || !content_) return;
  // NorthEast takes north first, hence y before x.
  const std::optional<QPoint> s = canvas().world_to_screen_coordinates(NorthEast{position_->y, position_->x});
  if (!s) return;
  // This is atan2 of the screen dy and dx, in degrees. Screen y grows downward, so clockwise
  // angles are positive, which matches painter.rotate in overlay. A cursor directly right of the
  // anchor gives 0; directly below gives 90.
  rotation_ = std::atan2(double(cursor.y() - s->y()), double(cursor.x() - s->x())) * 180.0 / M_PI;
}

void HeightMarkTool::left(const QPoint& pos) {
  // Once both the point and the text are held, a left click confirms the mark.
  if (position_ && content_) {
    create();
    return;
  }
  // The first click takes the insertion point; a click with no plan position does nothing.
  if (!hold_position(pos, position_)) return;
  AppContext& a = app();
  const QString title =
      floor_ ? a.tr(QStringLiteral("Ввод текста"), QStringLiteral("Text input"), QStringLiteral("文本輸入"))
             : a.tr(QStringLiteral("Высота откоса, стены, парапета"), QStringLiteral("Slope, wall, parapet height"),
                    QStringLiteral("斜坡、牆、護欄高度"));
  const std::optional<QString> text = a.prompts().get_text(
      a.window_widget(), title,
      a.tr(QStringLiteral("Введите текст:"), QStringLiteral("Enter text:"), QStringLiteral("輸入文本：")), QString());
  // Blanks alone would make a mark without a text: they count as no text.
  if (!text || text->trimmed().isEmpty()) {
    // A cancelled or blank dialog drops the point and prompts for a new insertion point.
    position_.reset();
    ask_for_position();
    canvas().update();
    return;
  }
  content_ = *text;
  canvas().update();
  say(floor_ ? T("Переместите курсор для выбора угла поворота. ЛКМ/ПКМ/Enter - подтвердить.",
                 "Move cursor to select rotation angle. LMB/RMB/Enter - confirm.",
                 "移動光標以選擇旋轉角度。左鍵/右鍵/Enter - 確認。")
             : T("Текст введен. Выберите направление наклона (двигайте мышь). ЛКМ - подтвердить, ПКМ - отменить.",
                 "Text entered. Select rotation direction (move mouse). LMB - confirm, RMB - cancel.",
                 "已輸入文本。選擇旋轉方向（移動鼠標）。左鍵 - 確認，右鍵 - 取消。"));
}

void HeightMarkTool::right(const QPoint& pos) {
  // Until text is entered, the right button opens the exit menu.
  if (!content_) {
    show_menu(pos);
    return;
  }
  // For the floor mark, the right button confirms, as the left button and Enter do.
  if (floor_) {
    create();
    return;
  }
  // The slope tool's prompt names the right button as cancel: the text and
  // the insertion point go, the tool waits for a new insertion point.
  reset();
  ask_for_position();
  canvas().update();
}

void HeightMarkTool::create() {
  if (!position_ || !content_) return;
  const double kk = k();
  DrawElement element = floor_ ? floor_height_element(*position_, *content_, rotation_, kk)
                               : slope_height_element(*position_, *content_, rotation_, kk);
  const RowName row{floor_ ? "note.floor_height" : "note.slope_wall_height"};
  auto command =
      std::make_unique<CreateDrawElementsCommand>(app().model(), std::vector<DrawElement>{std::move(element)}, row);
  // The element and command are built from the held values before stop() clears them. The tool is
  // therefore already inactive when the application runs the command. The created status then
  // replaces the empty one that stop() set.
  stop();
  run_recorded(std::move(command),
               floor_ ? T("Отметка высоты пола создана", "Floor height mark created", "樓面高度標記已創建")
                      : T("Высота откоса создана", "Slope height mark created", "斜坡高度標記已創建"));
}

void HeightMarkTool::overlay(const PaintContext& ctx) {
  // Drawing happens only while a held text is being turned, and only with a valid paint state.
  if (!active() || !ctx.state.valid || !position_ || !content_) return;
  QPainter& painter = ctx.painter;
  // The pixels-per-plan-unit value is clamped above zero so the shapes never collapse to nothing.
  const double ppm = std::max(ctx.state.scale, 1e-6);
  const double kk = ctx.survey_scale / 1000.0;
  const QColor theme = ctx.dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
  // A line from the anchor to the cursor shows the direction that sets the rotation.
  const QPointF anchor = ctx.state.to_screen_coords(position_->x, position_->y);
  painter.setPen(QPen(theme, 1));
  painter.drawLine(anchor, QPointF(canvas().mouse_position));

  // After the translate and rotate, the mark is drawn in a frame centred on the anchor and turned
  // by rotation_, so the text runs toward the cursor.
  painter.translate(anchor);
  painter.rotate(rotation_);
  painter.setBrush(theme);
  double text_x = 0.0;
  if (floor_) {
    // The triangle's side s is 1.2 k and h is its height. For example, k 0.5 gives s 0.6 and h
    // about 0.52 plan units.
    const double s = 1.2 * kk;
    const double h = s * std::sqrt(3.0) / 2.0;
    // Frame metres (y up) to pixels (y down).
    QPolygonF triangle;
    // The tip sits h/3 below the anchor and the base 2h/3 above it. This puts the centroid on the
    // anchor, with the tip pointing down in the rotated frame.
    triangle << QPointF(0.0, h / 3.0 * ppm) << QPointF(-s / 2.0 * ppm, -2.0 * h / 3.0 * ppm)
             << QPointF(s / 2.0 * ppm, -2.0 * h / 3.0 * ppm);
    painter.drawPolygon(triangle);
    // The text starts half a side plus 0.5 k to the right of the anchor. The dot mark instead uses
    // its radius 0.4 k plus 0.5 k.
    text_x = s / 2.0 + 0.5 * kk;
  } else {
    const double r = 0.4 * kk * ppm;
    painter.drawEllipse(QPointF(0.0, 0.0), r, r);
    text_x = 0.4 * kk + 0.5 * kk;
  }
  painter.setBrush(Qt::NoBrush);
  // The font is 2 k plan units tall, converted to pixels.
  painter.setFont(mark_font(2.0 * kk * ppm, false));
  painter.drawText(QPointF(text_x * ppm, 0.0), *content_);
}

// ---------------------------------------------------------------- water edge

WaterEdgeTool::WaterEdgeTool(DrawingWidget& canvas)
    : AnnotationTool(
          canvas, ToolMode::annotation_water_edge_mode,
          T("Режим 'Урез воды': выберите точку (ЛКМ). ПКМ - меню.",
            "'Water edge' mode: pick a point with LMB. RMB opens menu.", "“水位邊標”模式：左鍵選點，右鍵打開菜單。")) {}

FontRatios WaterEdgeTool::font_ratios() const {
  // The ratios are measured on the first call and cached in a mutable member so this const getter
  // can fill it. set_font_ratios replaces the cached value.
  if (!ratios_) ratios_ = measure_water_edge_font();
  return *ratios_;
}

void WaterEdgeTool::reset() {
  position_.reset();
}

void WaterEdgeTool::left(const QPoint& pos) {
  if (!hold_position(pos, position_)) return;
  AppContext& a = app();
  const QString title =
      a.tr(QStringLiteral("Урез воды"), QStringLiteral("Water edge mark"), QStringLiteral("水位邊標"));
  const auto texts = a.prompts().get_two_texts(
      a.window_widget(), title,
      a.tr(QStringLiteral("Высотная отметка:"), QStringLiteral("Elevation value:"), QStringLiteral("高程值：")),
      a.tr(QStringLiteral("Дата:"), QStringLiteral("Date:"), QStringLiteral("日期：")));
  // Both fields are trimmed. A cancelled dialog gives two empty strings.
  const QString top = texts ? texts->first.trimmed() : QString();
  const QString bottom = texts ? texts->second.trimmed() : QString();
  // A cancel drops the point silently. A confirmed dialog with an empty field warns first. In both
  // cases the point is dropped and a new one is requested.
  if (!texts || top.isEmpty() || bottom.isEmpty()) {
    if (texts)
      a.prompts().message(a.window_widget(), MessageKind::warning, title,
                          a.tr(QStringLiteral("Заполните оба поля."), QStringLiteral("Fill in both fields."),
                               QStringLiteral("請填寫兩個欄位。")));
    position_.reset();
    ask_for_position();
    canvas().update();
    return;
  }
  auto command = std::make_unique<CreateDrawElementsCommand>(
      a.model(), std::vector<DrawElement>{water_edge_element(*position_, top, bottom)}, RowName{"note.water_edge"});
  // As in the height tools, the tool stops before the command runs, and the created status
  // follows.
  stop();
  run_recorded(std::move(command), T("Урез воды создан", "Water edge mark created", "水位邊標已建立"));
}

}  // namespace karvel
