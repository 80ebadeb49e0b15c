/*
 * Implements the COGO point-construction tool, which the canvas installs once per CogoKind. A tool
 * starts in selecting_points, where on_pick gathers distinct survey points. When the picks are
 * complete, picks_complete builds the fourth point at once, opens the values dialog (ask_values)
 * or goes straight to waiting for line intersection. In waiting, a click or Enter calls confirm,
 * which builds the point with construct_cogo_point and the cursor's side and hands it to
 * run_point_creation. picks_, values_ and stage_ are reset together by start, stop and
 * back_to_picking, and predicted repeats confirm's construction so draw_preview can show where the
 * point would land.
 */
#include "cad_tools/ui/cogo_tools.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "cad_tools/ui/point_tools.h"
#include "cad_tools/ui/preview_style.h"
#include "canvas/drawing_widget.h"
#include "gui/app_context.h"

namespace karvel {

namespace {

// One prompt in the three languages, in the order AppContext::tr takes them.
struct Triple {
  const char* ru;
  const char* en;
  const char* zh;
};

// What the user reads from one tool.
struct CogoTexts {
  Triple start;      // the prompt at the start
  Triple cancelled;  // the prompt after a cancelled dialog
  Triple waiting;    // the prompt while waiting for the side or the confirmation
  Triple kind;       // the construction, in the creation message
};

const char* const kSideRu = "Укажите сторону (двигайте мышь). ПКМ/Enter - подтвердить.";
const char* const kSideEn = "Specify side (move mouse). RMB/Enter - confirm.";
const char* const kSideZh = "指定方向（移動鼠標）。右鍵/Enter - 確認。";
const Triple kBaseLineStart{"Режим COGO: выберите 2 точки для базовой линии. ПКМ - меню.",
                            "COGO mode: select 2 points for base line. RMB - menu.",
                            "COGO 模式：選擇2個點作為基線。右鍵 - 菜單。"};
const Triple kBaseLineCancelled{"Выберите 2 точки для базовой линии.", "Select 2 points for base line.",
                                "選擇2個點作為基線。"};

// The tables are function-local statics, built once on the first call. The empty cancelled and
// waiting texts are never shown: the fourth point never asks for values or waits, and line
// intersection never opens a dialog, so back_to_picking never runs for either.
const CogoTexts& texts_of(CogoKind kind) {
  static const CogoTexts fourth{{"Режим COGO: выберите 3 точки для построения 4-й (параллелограмм). ПКМ - меню.",
                                 "COGO mode: select 3 points to create 4th (parallelogram). RMB - menu.",
                                 "COGO 模式：選擇3個點以創建第4個（平行四邊形）。右鍵 - 菜單。"},
                                {"", "", ""},
                                {"", "", ""},
                                {"параллелограмм", "parallelogram", "平行四邊形"}};
  static const CogoTexts perpendicular{kBaseLineStart,
                                       kBaseLineCancelled,
                                       {"Укажите сторону перпендикуляра (двигайте мышь). ПКМ/Enter - подтвердить.",
                                        "Specify perpendicular side (move mouse). RMB/Enter - confirm.",
                                        "指定垂直方向（移動鼠標）。右鍵/Enter - 確認。"},
                                       {"перпендикуляр", "perpendicular", "垂直"}};
  static const CogoTexts polar{
      kBaseLineStart, kBaseLineCancelled, {kSideRu, kSideEn, kSideZh}, {"полярная", "polar", "極坐標"}};
  static const CogoTexts prolongation{
      {"Режим COGO: выберите 2 точки для линии. ПКМ - меню.", "COGO mode: select 2 points for line. RMB - menu.",
       "COGO 模式：選擇2個點作為線。右鍵 - 菜單。"},
      {"Выберите 2 точки для линии.", "Select 2 points for line.", "選擇2個點作為線。"},
      {"ПКМ/Enter - подтвердить создание точки.", "RMB/Enter - confirm point creation.", "右鍵/Enter - 確認創建點。"},
      {"по линии", "by line", "按線"}};
  static const CogoTexts linear{{"Режим COGO: выберите 2 точки. ПКМ - меню.", "COGO mode: select 2 points. RMB - menu.",
                                 "COGO 模式：選擇2個點。右鍵 - 菜單。"},
                                {"Выберите 2 точки.", "Select 2 points.", "選擇2個點。"},
                                {kSideRu, kSideEn, kSideZh},
                                {"линейная засечка", "linear intersection", "線性交點"}};
  static const CogoTexts lines{
      {"Режим COGO: выберите 4 точки (2 для линии 1, 2 для линии 2). ПКМ - меню.",
       "COGO mode: select 4 points (2 for line 1, 2 for line 2). RMB - menu.",
       "COGO 模式：選擇4個點（線1的2個點，線2的2個點）。右鍵 - 菜單。"},
      {"", "", ""},
      {"ПКМ/Enter - подтвердить создание точки на пересечении.", "RMB/Enter - confirm point creation at intersection.",
       "右鍵/Enter - 確認在交點處創建點。"},
      {"пересечение линий", "line intersection", "線交點"}};
  switch (kind) {
    case CogoKind::fourth_point:
      return fourth;
    case CogoKind::perpendicular:
      return perpendicular;
    case CogoKind::polar:
      return polar;
    case CogoKind::prolongation:
      return prolongation;
    case CogoKind::linear_intersection:
      return linear;
    case CogoKind::line_intersection:
      // Line intersection falls through to the return after the switch, so every path returns a
      // table, including a value outside the enum.
      break;
  }
  return lines;
}

// Converts the three UTF-8 literals and leaves the choice of language to the context.
QString tr3(const AppContext& a, const Triple& t) {
  return a.tr(QString::fromUtf8(t.ru), QString::fromUtf8(t.en), QString::fromUtf8(t.zh));
}

QString error_title(const AppContext& a) {
  return a.tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤"));
}

// A distance field: 0.01 m to 100 km, 10 m at first, two decimals.
NumberField distance_field(QString label) {
  // The positional order is label, initial value, min, max, decimals, which is how ask_values
  // reads the field back.
  return {std::move(label), 10.0, 0.01, 100000.0, 2};
}

// A dialog value held to its field (the field itself admits nothing else);
// nothing for a value that is no number.
std::optional<double> in_field(std::optional<double> value, const NumberField& f) {
  // NaN or infinity yields nothing, so the caller treats it like a cancelled dialog. A finite
  // value outside the range is clamped: 150000 in a distance field becomes 100000.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return std::clamp(*value, f.min, f.max);
}

// Line and pick within the line of the line-intersection tool, after k picks.
int line_of(std::size_t k) {
  return k <= 2 ? 1 : 2;
}
qulonglong in_line(std::size_t k) {
  return k <= 2 ? k : k - 2;
}

}  // namespace

// The base class is keyed by mode_of(kind), so handlers, the installer and the preview painter all
// find this tool under the same mode.
CogoTool::CogoTool(DrawingWidget& canvas, CogoKind kind, std::shared_ptr<NewPointServices> services)
    : PointPickTool(canvas, mode_of(kind)), kind_(kind), services_(std::move(services)) {}

ToolMode CogoTool::mode_of(CogoKind kind) {
  switch (kind) {
    case CogoKind::fourth_point:
      return ToolMode::cogo_4th_mode;
    case CogoKind::perpendicular:
      return ToolMode::cogo_perpendicular_mode;
    case CogoKind::polar:
      return ToolMode::cogo_polar_mode;
    case CogoKind::prolongation:
      return ToolMode::cogo_line_mode;
    case CogoKind::linear_intersection:
      return ToolMode::cogo_linear_intersection_mode;
    case CogoKind::line_intersection:
      break;
  }
  return ToolMode::cogo_line_intersection_mode;
}

// Clears whatever an earlier run left, so every start begins with no picks, no values and in
// picking. The canvas prepares this mode before the tool activates.
void CogoTool::start() {
  canvas().prepare_mode_start(mode());
  picks_.clear();
  values_.reset();
  stage_ = CogoStage::selecting_points;
  set_active(true);
  app().show_status(tr3(app(), texts_of(kind_).start));
}

// Performs the same reset as start, but deactivates the tool and blanks the status line. A
// successful confirm calls it, and so does the menu's exit entry.
void CogoTool::stop() {
  picks_.clear();
  values_.reset();
  stage_ = CogoStage::selecting_points;
  set_active(false);
  app().show_status(QString());
}

void CogoTool::press(QMouseEvent& event) {
  // While waiting, both buttons confirm and the event never reaches the picking base class, so no
  // extra pick is taken and no menu opens.
  if (stage_ == CogoStage::waiting) {
    if (event.button() == Qt::LeftButton || event.button() == Qt::RightButton) confirm();
    return;
  }
  PointPickTool::press(event);
}

void CogoTool::on_pick(Point* point) {
  // The required count comes from cogo_pick_count: for example 3 for the fourth point and 4 for
  // line intersection, as the prompts state.
  const std::size_t needed = cogo_pick_count(kind_);
  if (picks_.size() >= needed) {
    // The picks are held after a refused step (circles that do not meet): a
    // further press takes the step again for them, never a pick too many.
    picks_complete();
    return;
  }
  // A point that is already picked is ignored, so one point cannot serve as both ends of a line.
  if (std::find(picks_.begin(), picks_.end(), point) != picks_.end()) return;
  picks_.push_back(point);
  canvas().update();
  // Before the last pick, the status line shows progress. The last pick goes straight on to the
  // next step.
  if (picks_.size() < needed)
    show_progress();
  else
    picks_complete();
}

void CogoTool::show_progress() {
  AppContext& a = app();
  const auto k = static_cast<qulonglong>(picks_.size());
  if (kind_ == CogoKind::line_intersection) {
    const int l = line_of(picks_.size());
    const qulonglong i = in_line(picks_.size());
    a.show_status(a.tr(QStringLiteral("Линия %1: выбрано точек %2/2. Всего: %3/4").arg(l).arg(i).arg(k),
                       QStringLiteral("Line %1: points selected %2/2. Total: %3/4").arg(l).arg(i).arg(k),
                       QStringLiteral("線 %1：已選擇點 %2/2。總計：%3/4").arg(l).arg(i).arg(k)));
    return;
  }
  // n - k cannot underflow here, because show_progress runs only while fewer than n picks are
  // held. With 1 of 2 picks the status shows 1/2 and Remaining: 1.
  const auto n = static_cast<qulonglong>(cogo_pick_count(kind_));
  a.show_status(a.tr(QStringLiteral("Выбрано точек: %1/%2. Осталось: %3").arg(k).arg(n).arg(n - k),
                     QStringLiteral("Points selected: %1/%2. Remaining: %3").arg(k).arg(n).arg(n - k),
                     QStringLiteral("已選擇點：%1/%2。剩餘：%3").arg(k).arg(n).arg(n - k)));
}

void CogoTool::picks_complete() {
  // The fourth point needs neither values nor a side, so it is built at once. Line intersection
  // needs only a confirmation. The other four kinds ask for values first.
  switch (kind_) {
    case CogoKind::fourth_point:
      confirm();
      return;
    case CogoKind::line_intersection:
      stage_ = CogoStage::waiting;
      app().show_status(tr3(app(), texts_of(kind_).waiting));
      canvas().update();
      return;
    default:
      ask_values();
  }
}

void CogoTool::ask_values() {
  AppContext& a = app();
  Prompts& prompts = a.prompts();
  CogoValues v;
  // Perpendicular and prolongation take a single distance. Polar and linear intersection take a
  // pair.
  if (kind_ == CogoKind::perpendicular || kind_ == CogoKind::prolongation) {
    const bool perpendicular = kind_ == CogoKind::perpendicular;
    const NumberField f = distance_field(
        perpendicular
            ? a.tr(QStringLiteral("Введите расстояние (длину) перпендикуляра:"),
                   QStringLiteral("Enter perpendicular distance (length):"), QStringLiteral("輸入垂直距離（長度）："))
            : a.tr(QStringLiteral("Введите расстояние до 3-й точки:"), QStringLiteral("Enter distance to 3rd point:"),
                   QStringLiteral("輸入到第3個點的距離：")));
    const QString title = perpendicular ? a.tr(QStringLiteral("Расстояние перпендикуляра"),
                                               QStringLiteral("Perpendicular distance"), QStringLiteral("垂直距離"))
                                        : a.tr(QStringLiteral("Расстояние по линии"), QStringLiteral("Line distance"),
                                               QStringLiteral("線距離"));
    const std::optional<double> d = in_field(prompts.get_double(a.window_widget(), title, f.label, f.value, f.min,
                                                                f.max, f.decimals, NumberDialogLook::distance),
                                             f);
    // A cancelled dialog or a non-number both lead to back_to_picking, which also drops the picks.
    if (!d) {
      back_to_picking();
      return;
    }
    v.distance = *d;
  } else {
    const bool polar = kind_ == CogoKind::polar;
    // For polar, the first field is an angle from -360 to 360 that starts at 90, and the second is
    // a distance. For linear intersection, both fields are distances, from pick 1 and from pick 2.
    const NumberField first =
        polar ? NumberField{a.tr(QStringLiteral("Угол (градусы):"), QStringLiteral("Angle (degrees):"),
                                 QStringLiteral("角度（度）：")),
                            90.0, -360.0, 360.0, 2}
              : distance_field(a.tr(QStringLiteral("Расстояние от точки 1:"), QStringLiteral("Distance from point 1:"),
                                    QStringLiteral("從點1的距離：")));
    const NumberField second = distance_field(
        polar ? a.tr(QStringLiteral("Расстояние:"), QStringLiteral("Distance:"), QStringLiteral("距離："))
              : a.tr(QStringLiteral("Расстояние от точки 2:"), QStringLiteral("Distance from point 2:"),
                     QStringLiteral("從點2的距離：")));
    const QString title = polar ? a.tr(QStringLiteral("Полярные координаты"), QStringLiteral("Polar coordinates"),
                                       QStringLiteral("極坐標"))
                                : a.tr(QStringLiteral("Линейная засечка"), QStringLiteral("Linear intersection"),
                                       QStringLiteral("線性交點"));
    const auto pair = prompts.get_two_doubles(a.window_widget(), title, first, second);
    // When the dialog gives no pair, both values become empty, and the tool returns to picking as
    // on a cancel.
    const std::optional<double> x = in_field(pair ? std::optional<double>(pair->first) : std::nullopt, first);
    const std::optional<double> y = in_field(pair ? std::optional<double>(pair->second) : std::nullopt, second);
    if (!x || !y) {
      back_to_picking();
      return;
    }
    if (polar) {
      v.angle_deg = *x;
      v.distance = *y;
    } else {
      // The two distances are checked against the first two picks before the tool waits. When they
      // are refused, the stage stays at picking with all picks held, so on_pick's full-picks
      // branch runs picks_complete again on the next pick.
      if (!circles_meet(*picks_[0], *picks_[1], *x, *y)) {
        // The picks stay; the distances are forgotten.
        prompts.message(
            a.window_widget(), MessageKind::warning, error_title(a),
            a.tr(QStringLiteral("Окружности не пересекаются. Проверьте расстояния."),
                 QStringLiteral("Circles do not intersect. Check distances."), QStringLiteral("圓不相交。檢查距離。")));
        return;
      }
      v.distance = *x;
      v.distance2 = *y;
    }
  }
  // Values are stored only once they are valid. The repaint then shows the prediction for the
  // waiting stage.
  values_ = v;
  stage_ = CogoStage::waiting;
  a.show_status(tr3(a, texts_of(kind_).waiting));
  canvas().update();
}

// Unlike a refused intersection, a cancelled dialog clears the picks, so the user picks every
// point again.
void CogoTool::back_to_picking() {
  picks_.clear();
  values_.reset();
  stage_ = CogoStage::selecting_points;
  app().show_status(tr3(app(), texts_of(kind_).cancelled));
  canvas().update();
}

// Gives the side of the cursor relative to the screen line from the first pick to the second. It
// defaults to left when there is no transform or there are fewer than two picks.
CursorSide CogoTool::side() const {
  const std::optional<PointTransform> t = canvas().point_transform();
  if (!t || picks_.size() < 2) return CursorSide::left;
  return cursor_side(t->to_screen(picks_[0]->east, picks_[0]->north), t->to_screen(picks_[1]->east, picks_[1]->north),
                     QPointF(canvas().mouse_position));
}

void CogoTool::confirm() {
  // confirm requires the full pick count. Every kind except the fourth point must also be waiting,
  // and the kinds that ask for values must hold them. The fourth point is confirmed from picking,
  // directly by picks_complete.
  if (picks_.size() != cogo_pick_count(kind_)) return;
  const bool needs_values = kind_ != CogoKind::fourth_point && kind_ != CogoKind::line_intersection;
  if (kind_ != CogoKind::fourth_point && stage_ != CogoStage::waiting) return;
  if (needs_values && !values_) return;
  AppContext& a = app();
  // The fourth point and line intersection build from default values. Every construction takes the
  // current cursor side.
  CogoValues values = values_.value_or(CogoValues{});
  values.side = side();
  const std::vector<const Point*> picks(picks_.begin(), picks_.end());
  const std::optional<CogoPlacement> placed = construct_cogo_point(kind_, picks, values);
  // Only line intersection explains a failed construction (parallel lines). The other kinds keep
  // waiting without a message.
  if (!placed) {
    // Nothing to create: the tool keeps waiting with what it holds.
    if (kind_ == CogoKind::line_intersection)
      a.prompts().message(
          a.window_widget(), MessageKind::warning, error_title(a),
          a.tr(QStringLiteral("Линии параллельны, пересечения нет."),
               QStringLiteral("Lines are parallel, no intersection."), QStringLiteral("線平行，沒有交點。")));
    return;
  }
  // The shared services name the point and look up its height. The construction's fallback height
  // is passed along with the position.
  Point* point = make_new_point(a.model(), services_->heights, services_->names, placed->at, placed->fallback_height);
  if (!run_point_creation(a, point)) return;  // picks and stage stay for another try
  // stop runs before the creation message because stop blanks the status line.
  stop();
  const Triple& kind = texts_of(kind_).kind;
  a.show_status(a.tr(QStringLiteral("Создана точка %1 (%2)").arg(point->name, QString::fromUtf8(kind.ru)),
                     QStringLiteral("Point %1 created (%2)").arg(point->name, QString::fromUtf8(kind.en)),
                     QStringLiteral("已創建點 %1（%2）").arg(point->name, QString::fromUtf8(kind.zh))));
}

// The entries come from undo_continue_exit_entries: index 0 undoes the last pick and index 3
// exits. Any other choice, or undo with no picks, does nothing.
void CogoTool::show_menu(const QPoint& pos) {
  AppContext& a = app();
  const std::vector<MenuEntry> entries = undo_continue_exit_entries();
  const std::optional<int> chosen = popup(entries, pos, MenuStyle::light_tool);
  if (chosen == 3) {
    stop();
    return;
  }
  if (chosen != 0 || picks_.empty()) return;
  const QString name = picks_.back()->name;
  picks_.pop_back();
  const std::size_t k = picks_.size();
  // Removing the only remaining pick returns the tool to picking and drops the values. The fourth
  // point skips this branch and shows the remaining count instead.
  if (k == 0 && kind_ != CogoKind::fourth_point) {
    stage_ = CogoStage::selecting_points;
    values_.reset();
    a.show_status(a.tr(QStringLiteral("Точка %1 удалена. Выберите точки.").arg(name),
                       QStringLiteral("Point %1 removed. Select points.").arg(name),
                       QStringLiteral("點 %1 已刪除。選擇點。").arg(name)));
  } else if (kind_ == CogoKind::line_intersection) {
    // One pass over the text: a name holding "%2" stays as it is.
    const QString l = QString::number(line_of(k));
    const QString i = QString::number(in_line(k));
    const QString n = QString::number(k);
    a.show_status(a.tr(QStringLiteral("Точка %1 удалена. Линия %2: %3/2. Всего: %4/4").arg(name, l, i, n),
                       QStringLiteral("Point %1 removed. Line %2: %3/2. Total: %4/4").arg(name, l, i, n),
                       QStringLiteral("點 %1 已刪除。線 %2：%3/2。總計：%4/4").arg(name, l, i, n)));
  } else {
    // For perpendicular with one pick left after the undo, 2 - 1 gives "Remaining: 1".
    const QString r = QString::number(cogo_pick_count(kind_) - k);
    a.show_status(a.tr(QStringLiteral("Точка %1 удалена. Осталось: %2").arg(name, r),
                       QStringLiteral("Point %1 removed. Remaining: %2").arg(name, r),
                       QStringLiteral("點 %1 已刪除。剩餘：%2").arg(name, r)));
  }
  canvas().update();
}

std::optional<PlanPosition> CogoTool::predicted() const {
  if (!active()) return std::nullopt;
  // The fourth point predicts only while two picks are held and a third, distinct survey point is
  // under the cursor. It then returns the corner that completes the parallelogram.
  if (kind_ == CogoKind::fourth_point) {
    // Only on a survey point under the cursor: the bare cursor is no third pick.
    if (picks_.size() != 2) return std::nullopt;
    const Point* third = point_at(canvas().mouse_position);
    if (!third || third == picks_[0] || third == picks_[1]) return std::nullopt;
    return fourth_corner(*picks_[0], *picks_[1], *third);
  }
  // The other kinds predict only while waiting with all picks held, building exactly as confirm
  // does with the current side.
  if (stage_ != CogoStage::waiting || picks_.size() != cogo_pick_count(kind_)) return std::nullopt;
  // Line intersection needs no values, so its crossing is computed from the four picks directly.
  if (kind_ == CogoKind::line_intersection) return line_intersection(*picks_[0], *picks_[1], *picks_[2], *picks_[3]);
  if (!values_) return std::nullopt;
  CogoValues values = *values_;
  values.side = side();
  const std::optional<CogoPlacement> placed =
      construct_cogo_point(kind_, std::vector<const Point*>(picks_.begin(), picks_.end()), values);
  if (!placed) return std::nullopt;
  return placed->at;
}

void CogoTool::draw_preview(QPainter& painter, const PointTransform& t) const {
  if (!active() || picks_.empty()) return;
  auto at = [&t](const Point* p) { return t.to_screen(p->east, p->north); };
  auto at_plan = [&t](const PlanPosition& p) { return t.to_screen(p.east, p.north); };
  // Every pick gets a ring, even a single one. Lines start only from two picks.
  for (const Point* p : picks_) preview::pick_ring(painter, at(p));
  if (picks_.size() < 2) return;
  const std::optional<PlanPosition> r = predicted();
  // The dashed parallelogram runs pick 1, pick 2, the hovered point, the predicted corner and back
  // to pick 1.
  if (kind_ == CogoKind::fourth_point) {
    if (!r) return;
    // The parallelogram through the survey point under the cursor.
    const Point* third = point_at(canvas().mouse_position);
    if (!third) return;
    const QPointF c = at(third);
    const QPointF p1 = at(picks_[0]);
    const QPointF p2 = at(picks_[1]);
    const QPointF rs = at_plan(*r);
    preview::prediction_line(painter, p1, p2);
    preview::prediction_line(painter, p2, c);
    preview::prediction_line(painter, c, rs);
    preview::prediction_line(painter, rs, p1);
    preview::predicted_point(painter, rs);
    return;
  }
  preview::base_line(painter, at(picks_[0]), at(picks_[1]));
  if (kind_ == CogoKind::line_intersection && picks_.size() == 4)
    preview::base_line(painter, at(picks_[2]), at(picks_[3]));
  if (!r) return;
  const QPointF rs = at_plan(*r);
  if (kind_ == CogoKind::line_intersection) {
    // Each line prolonged from its nearer end up to the crossing; nothing
    // for a line the crossing lies on.
    for (std::size_t i : {std::size_t(0), std::size_t(2)}) {
      const Point& a = *picks_[i];
      const Point& b = *picks_[i + 1];
      const double de = b.east - a.east;
      const double dn = b.north - a.north;
      const double len2 = de * de + dn * dn;
      // u is the position of the crossing along a-b: 0 at a and 1 at b. For a=(0,0), b=(10,0) and
      // a crossing at (15,0), u=1.5 and c=1, so the dash runs from b. A zero-length line gives u=0
      // and the dash runs from a.
      const double u = len2 > 0.0 ? ((r->east - a.east) * de + (r->north - a.north) * dn) / len2 : 0.0;
      if (len2 > 0.0 && u >= 0.0 && u <= 1.0) continue;
      const double c = std::clamp(u, 0.0, 1.0);
      preview::prediction_line(painter, t.to_screen(a.east + c * de, a.north + c * dn), rs);
    }
  } else {
    // Linear intersection draws from both picks to the point. Perpendicular, polar and
    // prolongation draw only from the second pick.
    if (kind_ == CogoKind::linear_intersection) preview::prediction_line(painter, at(picks_[0]), rs);
    preview::prediction_line(painter, at(picks_[1]), rs);
  }
  preview::predicted_point(painter, rs);
}

}  // namespace karvel
