/*
 * Builds the modeless settings dialog for one chosen line and PK0 click, and turns its fields into
 * a profile drawing that it either shows in a preview window or exports to DXF. The constructor
 * seeds the fields from the model (survey scale and height range) and wires every field edit to
 * drop the cached drawing. drawing() returns the cache while the TIN and point revisions still
 * match. Otherwise build() checks the TIN, the line and the start, walks the ground over the TIN,
 * checks the settings and lays out the sheet. Preview and export run through guarded, which turns
 * an escaped exception into a critical box and drops the cache. A function-local static remembers
 * the dialog opened last.
 */
#include "terrain_profile/ui/profile_settings_dialog.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/numbers.h"
#include "core/plan_model.h"
#include "core/point.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "terrain_profile/profile_core.h"
#include "terrain_profile/profile_dxf.h"
#include "terrain_profile/ui/profile_preview_window.h"
#include "utils/light_theme.h"

namespace karvel {

namespace {

// Serves as the name field's initial text and as the profile name whenever the trimmed field is
// empty.
const QString kDefaultName = QStringLiteral("Продольный профиль");

// A QPointer, so it reads null once that dialog has been deleted.
QPointer<ProfileSettingsDialog>& latest() {
  static QPointer<ProfileSettingsDialog> dialog;
  return dialog;
}

// The literals are UTF-8, so they are converted before the context picks the one for the current
// language.
QString tr3(AppContext& ctx, const char* ru, const char* en, const char* zh) {
  return ctx.tr(QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh));
}

// The survey scale as a whole number in 1..1,000,000; 1000 when it is no
// number.
int default_h_scale(const QString& text) {
  // For example, "500.7" gives 500, "0" gives 1, text that is no number gives 1000, and 5e9 gives
  // 1,000,000.
  const std::optional<double> v = parse_double(text.trimmed().toStdString());
  if (!v || !std::isfinite(*v)) return 1000;
  // Truncation toward zero happens before the clamp, so any negative scale becomes 1.
  return static_cast<int>(std::clamp(std::trunc(*v), 1.0, 1'000'000.0));
}

// The lowest and highest survey height; 0 and 10 without points or with a
// height that is no number.
std::pair<double, double> default_levels(const std::vector<Point*>& points) {
  // The range starts empty so that the first height sets both ends.
  double lo = INFINITY, hi = -INFINITY;
  for (const Point* p : points) {
    // A single null point or non-finite height discards the whole range, not just that point.
    if (!p || !std::isfinite(p->height)) return {0.0, 10.0};
    lo = std::min(lo, p->height);
    hi = std::max(hi, p->height);
  }
  // With no points, lo stays +∞ and hi stays −∞, so this test fails.
  if (!(lo <= hi)) return {0.0, 10.0};
  return {lo, hi};
}

}  // namespace

ProfileSettingsDialog::ProfileSettingsDialog(AppContext& ctx, ProfileSelection selection)
    : QDialog(ctx.window_widget()), ctx_(ctx), selection_(std::move(selection)) {
  setWindowTitle(tr3(ctx, "Настройки профиля", "Profile settings", "縱斷面設置"));
  // Modeless, so the rest of the application stays usable while the dialog is open.
  setModal(false);
  setMinimumWidth(700);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);
  // Each row pairs a label with a 220 px minimum width and a field that takes the remaining width,
  // so the fields line up.
  const auto row = [&](const char* ru, const char* en, const char* zh, QWidget* field) {
    auto* r = new QHBoxLayout();
    r->setSpacing(8);
    auto* label = new QLabel(tr3(ctx, ru, en, zh), this);
    label->setMinimumWidth(220);
    r->addWidget(label);
    r->addWidget(field, 1);
    layout->addLayout(r);
  };
  const auto spin = [this](int lo, int hi, int value) {
    auto* s = new QSpinBox(this);
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
  };
  const auto level = [this](double value) {
    auto* s = new QDoubleSpinBox(this);
    s->setDecimals(3);
    s->setRange(-99999.0, 99999.0);
    s->setValue(value);
    return s;
  };
  const PlanModel& model = ctx.model();
  // For example, survey heights from 102.4 to 118.9 become the bottom and top defaults; a model
  // without points gives 0 and 10.
  const auto [lo, hi] = default_levels(model.points);
  name_edit = new QLineEdit(kDefaultName, this);
  h_scale = spin(1, 1'000'000, default_h_scale(model.survey_scale));
  // The vertical scale starts at 1:200 and the ordinate step at 20 m.
  v_scale = spin(1, 1'000'000, 200);
  bottom_level = level(lo);
  top_level = level(hi);
  ord_step = spin(1, 1'000'000, 20);
  row("Название профиля", "Profile name", "縱斷面名稱", name_edit);
  row("Горизонтальный масштаб 1:", "Horizontal scale 1:", "水平比例 1:", h_scale);
  row("Вертикальный масштаб 1:", "Vertical scale 1:", "垂直比例 1:", v_scale);
  row("Отметка нижнего уровня, м", "Bottom level, m", "底部標高, m", bottom_level);
  row("Отметка верхнего уровня, м", "Top level, m", "頂部標高, m", top_level);
  row("Шаг ординат, м", "Ordinate step, m", "縱坐標步長, m", ord_step);

  auto* buttons = new QHBoxLayout();
  // The 220 px indent matches the label width, so the buttons start under the fields.
  buttons->addSpacing(220);
  const auto button = [&](const char* ru, const char* en, const char* zh, void (ProfileSettingsDialog::*op)()) {
    auto* b = new QPushButton(tr3(ctx, ru, en, zh), this);
    // With auto-default off, Enter in a field does not trigger a button.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, op] { (this->*op)(); });
    buttons->addWidget(b);
  };
  button("Окно просмотра", "Preview window", "預覽窗口", &ProfileSettingsDialog::on_preview);
  button("Экспорт в DXF", "Export to DXF", "導出 DXF", &ProfileSettingsDialog::on_export);
  button("Выход", "Exit", "退出", &ProfileSettingsDialog::on_exit);
  layout->addLayout(buttons);

  // Every field edit drops the cache; model edits are caught separately through the revision key
  // in drawing().
  connect(name_edit, &QLineEdit::textChanged, this, [this] { invalidate_cache(); });
  for (QSpinBox* s : {h_scale, v_scale, ord_step})
    connect(s, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { invalidate_cache(); });
  for (QDoubleSpinBox* s : {bottom_level, top_level})
    connect(s, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] { invalidate_cache(); });
  apply_light_theme(this, QStringLiteral("dialog"));
}

void ProfileSettingsDialog::guarded(void (ProfileSettingsDialog::*op)(), const QString& failure) {
  // A failure that escaped the build, the window or the file (memory above
  // all) ends in a box; the fields and the model stay as they were.
  try {
    (this->*op)();
  } catch (const std::exception& e) {
    // Leaves no cache behind, so the next request rebuilds from scratch.
    invalidate_cache();
    ctx_.prompts().message(this, MessageKind::critical, tr3(ctx_, "Ошибка", "Error", "錯誤"),
                           QString(failure).replace(QStringLiteral("{}"), error_message(e)));
  }
}

void ProfileSettingsDialog::warn(const QString& title, const QString& text) {
  ctx_.prompts().message(this, MessageKind::warning, title, text);
}

std::array<std::uint64_t, 2> ProfileSettingsDialog::model_key() const {
  const PlanModel& m = ctx_.model();
  // The revision counters of the TIN triangles and the points; an edit to either list changes the
  // key and makes the cache stale.
  return {m.revision(ModelList::tin_triangles), m.revision(ModelList::points)};
}

std::optional<ProfileDrawing> ProfileSettingsDialog::drawing() {
  // A TIN rebuild or a height edit since the last build makes it stale.
  if (cached_ && cached_key_ == model_key()) return cached_;
  // The cache is cleared before building, so a failed build leaves no old drawing behind.
  cached_.reset();
  return build();
}

std::optional<ProfileDrawing> ProfileSettingsDialog::build() {
  const QString error = tr3(ctx_, "Ошибка", "Error", "錯誤");
  const PlanModel& model = ctx_.model();
  // Each check below shows its own warning and returns nothing, and the cache stays empty.
  if (model.tin_triangles.empty()) {
    warn(tr3(ctx_, "Нет TIN", "No TIN", "沒有 TIN"),
         tr3(ctx_,
             "Сначала постройте TIN-поверхность (Поверхность → "
             "Построить/Перестроить TIN-поверхность).",
             "Build TIN surface first (Surface → Build/Rebuild TIN surface).",
             "請先構建 TIN 表面（表面 → 構建/重建 TIN 表面）。"));
    return std::nullopt;
  }
  const std::optional<TINIndex> index = build_tin_index(model.tin_triangles);
  if (!index) {
    warn(error, tr3(ctx_, "Не удалось построить индекс TIN.", "Failed to build TIN index.", "無法建立 TIN 索引。"));
    return std::nullopt;
  }
  const std::vector<Vec2>& line = selection_.polyline_points;
  const bool finite =
      std::all_of(line.begin(), line.end(), [](Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); });
  // Vertices near both ends of the double range are finite, but the segment
  // between them has no length a double holds, and the walk none to measure.
  bool measurable = true;
  // Stops at the first segment whose length overflows to infinity.
  for (std::size_t i = 1; i < line.size() && measurable; ++i)
    measurable = std::isfinite(std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y));
  // A line needs at least two points, one original flag per vertex, and finite, measurable
  // segments.
  if (line.size() < 2 || selection_.original_flags.size() != line.size() || !finite || !measurable) {
    warn(error, tr3(ctx_, "Линия профиля некорректна.", "Invalid profile line.", "縱斷面線無效。"));
    return std::nullopt;
  }
  // Projects the PK0 click onto the line; the projection fixes where the profile starts.
  const std::optional<PolylineProjection> start = project_point_to_polyline(selection_.start_click_world, line);
  if (!start) {
    warn(error, tr3(ctx_, "Не удалось определить начальную точку на линии.", "Failed to find start point on line.",
                    "無法在該線上確定起點。"));
    return std::nullopt;
  }
  const bool forward = compute_go_forward_by_remaining_length(line, *start);
  // Re-orders the line to start at the projection and run in the chosen direction, carrying the
  // original flags along.
  const OrientedLine oriented = orient_polyline_from_projection(line, selection_.original_flags, *start, forward);
  if (oriented.points.size() < 2) {
    warn(error, tr3(ctx_, "Линия профиля слишком короткая.", "Profile line is too short.", "縱斷面線太短。"));
    return std::nullopt;
  }
  const std::vector<bool> turns = compute_turn_vertex_flags(oriented.points, oriented.source_flags);
  const ProfileWalk walk = compute_profile_points(*index, oriented.points, turns);
  // An empty walk is reported as a start outside the surface, with its own title.
  if (walk.points.empty()) {
    warn(tr3(ctx_, "Профиль", "Profile", "縱斷面"), tr3(ctx_,
                                                        "Начальная точка вне поверхности.\nВыберите ПК0 на пересечении "
                                                        "линии и границы поверхности.",
                                                        "Start point is outside the surface.\nChoose PK0 at the "
                                                        "intersection of the line and the surface "
                                                        "boundary.",
                                                        "起點在表面之外。\n請在路線與表面邊界交點選擇 PK0。"));
    return std::nullopt;
  }
  if (walk.points.size() < 2) {
    // The walk merged everything into its first point: no sheet to draw.
    warn(error, tr3(ctx_, "Линия профиля слишком короткая.", "Profile line is too short.", "縱斷面線太短。"));
    return std::nullopt;
  }
  // The settings are read from the fields at build time; because edits clear the cache, a cached
  // drawing always matches the fields.
  ProfileDrawingSettings settings;
  const QString name = name_edit->text().trimmed();
  settings.profile_name = name.isEmpty() ? kDefaultName : name;
  settings.h_scale = h_scale->value();
  settings.v_scale = v_scale->value();
  settings.bottom_level_m = bottom_level->value();
  settings.top_level_m = top_level->value();
  settings.ordinate_step_m = ord_step->value();
  // The frame check runs before the length check; each refusal carries its message in all three
  // languages.
  if (const std::optional<TextTriple> refusal = profile_frame_refusal(settings)) {
    warn(tr3(ctx_, "Профиль", "Profile", "縱斷面"), ctx_.tr(refusal->ru, refusal->en, refusal->zh));
    return std::nullopt;
  }
  // The length check uses the chainage of the walk's last point, which is the profile's total
  // length.
  if (const std::optional<TextTriple> refusal = profile_length_refusal(walk.points.back().chainage_m, settings)) {
    warn(tr3(ctx_, "Профиль", "Profile", "縱斷面"), ctx_.tr(refusal->ru, refusal->en, refusal->zh));
    return std::nullopt;
  }
  const std::vector<std::size_t> ordinates = select_ordinate_indices(walk.points, double(ord_step->value()));
  // Only builds that reach the layout are counted.
  ++builds_;
  cached_ = build_profile_drawing(walk.points, ordinates, settings);
  // The key is stored after the build, so drawing() can reuse the result until the TIN or the
  // points change.
  cached_key_ = model_key();
  // A walk that stopped at the surface boundary is still cached and shown; only a status message
  // tells the user.
  if (!walk.reached_end)
    ctx_.show_status(tr3(ctx_, "Профиль построен до выхода линии за границу поверхности.",
                         "Profile was built until the line exited the surface boundary.",
                         "縱斷面已構建到路線離開表面邊界的位置。"));
  return cached_;
}

void ProfileSettingsDialog::on_preview() {
  guarded(&ProfileSettingsDialog::preview,
          tr3(ctx_, "Не удалось построить профиль: {}", "Failed to build the profile: {}", "無法構建縱斷面：{}"));
}

void ProfileSettingsDialog::preview() {
  // On failure, drawing() has already warned.
  const std::optional<ProfileDrawing> d = drawing();
  if (!d) return;
  auto* window = new ProfilePreviewWindow(
      ctx_.window_widget(), *d, tr3(ctx_, "Просмотр профиля", "Profile preview", "縱斷面預覽"), ctx_.language());
  // The window deletes itself on close, and the QPointer in preview_win_ then reads null.
  window->setAttribute(Qt::WA_DeleteOnClose);
  // closed is emitted at the start of the window's close, so the dialog comes back to the front.
  connect(window, &ProfilePreviewWindow::closed, this, [this] { preview_closed(); });
  // Only the newest window is tracked; earlier preview windows stay open, and on_exit does not
  // close them.
  preview_win_ = window;
  window->show();
  window->raise();
  window->activateWindow();
}

void ProfileSettingsDialog::preview_closed() {
  preview_win_ = nullptr;
  raise();
  activateWindow();
}

QString ProfileSettingsDialog::suggested_file_name() const {
  QString name = name_edit->text().trimmed();
  if (name.isEmpty()) name = QStringLiteral("profile");
  // Slashes and backslashes become underscores, so the name cannot point into folders; for
  // example, "A/B" gives "A_B.dxf".
  name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
  return name + QStringLiteral(".dxf");
}

void ProfileSettingsDialog::on_export() {
  guarded(&ProfileSettingsDialog::export_dxf,
          tr3(ctx_, "Не удалось экспортировать DXF: {}", "Failed to export DXF: {}", "無法導出 DXF：{}"));
}

void ProfileSettingsDialog::export_dxf() {
  const std::optional<ProfileDrawing> d = drawing();
  if (!d) return;
  const QString folder = ctx_.initial_directory();
  // With no initial directory, the bare file name is suggested.
  const QString suggested =
      folder.isEmpty() ? suggested_file_name() : folder + QLatin1Char('/') + suggested_file_name();
  const QString path =
      ctx_.prompts().save_file(this, tr3(ctx_, "Экспорт профиля в DXF", "Export profile to DXF", "導出縱斷面到 DXF"),
                               suggested, tr3(ctx_, "DXF файлы (*.dxf)", "DXF files (*.dxf)", "DXF 文件 (*.dxf)"));
  // Cancelling the file prompt returns an empty path and exports nothing.
  if (path.isEmpty()) return;
  // Writing failures are caught here, before guarded sees them, so the cached drawing survives a
  // failed save.
  try {
    export_profile_drawing_to_dxf(*d, path, DxfVersion::r2010);
  } catch (const std::exception& e) {
    ctx_.prompts().message(
        this, MessageKind::critical, tr3(ctx_, "Ошибка", "Error", "錯誤"),
        tr3(ctx_, "Не удалось экспортировать DXF: {}", "Failed to export DXF: {}", "無法導出 DXF：{}")
            .replace(QStringLiteral("{}"), error_message(e)));
    return;
  }
  ctx_.prompts().message(
      this, MessageKind::information, tr3(ctx_, "Готово", "Done", "完成"),
      tr3(ctx_, "DXF сохранён: {}", "DXF saved: {}", "DXF 已保存：{}").replace(QStringLiteral("{}"), path));
}

void ProfileSettingsDialog::on_exit() {
  // Closing emits closed, which clears preview_win_ and raises this dialog.
  if (preview_win_) preview_win_->close();
  preview_win_ = nullptr;
  // reject hides the dialog; nothing here deletes it.
  reject();
}

ProfileSettingsDialog* open_profile_settings_dialog(AppContext& ctx, const ProfileSelection& selection) {
  auto* dialog = new ProfileSettingsDialog(ctx, selection);
  // Replaces the previous dialog in the record; earlier dialogs stay open.
  latest() = dialog;
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}

ProfileSettingsDialog* latest_profile_settings_dialog() {
  return latest();
}

void open_profile_settings_from_canvas(AppContext& ctx, const ProfileSelection& selection) {
  try {
    // Failures while the dialog is constructed or shown end in a critical box over the main
    // window.
    open_profile_settings_dialog(ctx, selection);
  } catch (const std::exception& e) {
    ctx.prompts().message(ctx.window_widget(), MessageKind::critical, tr3(ctx, "Ошибка", "Error", "錯誤"),
                          tr3(ctx, "Не удалось открыть настройки профиля: {}", "Failed to open profile settings: {}",
                              "無法打開縱斷面設置：{}")
                              .replace(QStringLiteral("{}"), error_message(e)));
  }
}

}  // namespace karvel
