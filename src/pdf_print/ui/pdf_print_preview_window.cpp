/*
 * A preview window that shows the sheet frames over a sketch of the plan and starts the PDF
 * export. The settings are normalised on arrival. render rebuilds the scene from them and the two
 * checkboxes: the grid frames and labels, the union of the surface boundaries, the element sketch
 * and the thick elevation contours. With fit to sheet and a single frame, one transform places the
 * outline, the sketch and the contours inside that frame. The print buttons pass the same checkbox
 * state to the export, so the printed sheets match the preview.
 */
#include "pdf_print/ui/pdf_print_preview_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "cad_tools/element_records.h"
#include "core/errors.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "gui/failure_guard.h"
#include "gui/profile_graphics_view.h"
#include "pdf_print/ui/pdf_print_settings_dialog.h"
#include "utils/light_theme.h"

namespace karvel {

namespace {

// For example, a circle with a 50 m radius is sketched with a 10 m radius.
constexpr double kElementRadiusCapM = 10.0;  // the sketch shows wider circles and arcs at this radius
constexpr double kFitInsetPx = 7.0;

QPen cosmetic(const QColor& color, double width) {
  QPen pen(color, width);
  pen.setCosmetic(true);
  return pen;
}

// Negating north gives north-up in the scene, whose y axis grows downward.
QPointF scene_point(Vec2 world) {
  return {world.x, -world.y};
}

// A line, polyline, circle or arc as the sketch shows it, added to the
// sketch through `place`; nothing for the rest (texts and annotations) and
// for what cannot be read.
void add_element_sketch(const ElementRecord& r, const std::optional<QTransform>& place, ElementSketchItem& sketch) {
  // Every line passes through the fit transform when there is one, so it lines up with the fitted
  // outline.
  const auto line = [&](QPolygonF points) { sketch.add_line(place ? place->map(points) : std::move(points)); };
  switch (r.kind) {
    case ElementKind::line:
      // A line needs a readable record and exactly two points; anything else is dropped.
      if (r.ok() && r.chain.size() == 2)
        line(QPolygonF(QVector<QPointF>{scene_point(r.chain[0]), scene_point(r.chain[1])}));
      break;
    case ElementKind::polyline:
      // The readable vertices, not closed by the sketch.
      if (r.chain.size() >= 2) {
        QPolygonF points;
        points.reserve(static_cast<int>(r.chain.size()));
        for (const Vec2& v : r.chain) points << scene_point(v);
        line(std::move(points));
      }
      break;
    case ElementKind::circle:
      if (r.ok()) {
        // A circle is drawn only from a readable record, with its radius capped.
        const double radius = std::min(r.radius, kElementRadiusCapM);
        const QPointF center = scene_point(r.anchor);
        // The fit scales uniformly.
        if (place)
          sketch.add_circle(place->map(center), radius * std::hypot(place->m11(), place->m12()));
        else
          sketch.add_circle(center, radius);
      }
      break;
    case ElementKind::arc:
      // The chord between its ends, on the capped radius.
      if (r.ok()) {
        const double radius = std::min(r.radius, kElementRadiusCapM);
        const auto end = [&](double deg) {
          // The end angles are in degrees, counted from east. scene_point then flips the north
          // part.
          const double a = deg * M_PI / 180.0;
          return scene_point({r.anchor.x + radius * std::cos(a), r.anchor.y + radius * std::sin(a)});
        };
        line(QPolygonF(QVector<QPointF>{end(r.start_deg), end(r.end_deg)}));
      }
      break;
    default:
      break;
  }
}

}  // namespace

void ElementSketchItem::add_line(QPolygonF line) {
  // The bounds grow with each line, so the item's bounding rectangle covers everything it paints.
  bounds_ = bounds_.united(line.boundingRect());
  lines_.push_back(std::move(line));
}

void ElementSketchItem::add_circle(QPointF center, double radius) {
  bounds_ = bounds_.united(QRectF(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius));
  circles_.push_back({center, radius});
}

void ElementSketchItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->setPen(pen_);
  // With no brush, circles are drawn as outlines only.
  painter->setBrush(Qt::NoBrush);
  for (const QPolygonF& line : lines_) painter->drawPolyline(line);
  for (const Circle& c : circles_) painter->drawEllipse(c.center, c.radius, c.radius);
}

PdfPrintPreviewWindow::PdfPrintPreviewWindow(AppContext& context, const PdfPrintSettings& settings, QWidget* parent)
    : QMainWindow(parent), context_(context), settings_(settings.normalized()) {
  setAttribute(Qt::WA_DeleteOnClose);
  const AppContext& c = context_;
  setWindowTitle(
      c.tr(QStringLiteral("Просмотр печати PDF"), QStringLiteral("PDF Print Preview"), QStringLiteral("PDF 打印預覽")));
  resize(1100, 750);

  scene_ = new QGraphicsScene(this);
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  view_ = new ProfileGraphicsView(scene_, central, PreviewViewOptions::print_preview());
  layout->addWidget(view_, 1);
  auto* row = new QHBoxLayout();
  chk_center =
      new QCheckBox(c.tr(QStringLiteral("центрировать"), QStringLiteral("center"), QStringLiteral("居中")), central);
  chk_fit_to_sheet = new QCheckBox(
      c.tr(QStringLiteral("вписать в лист"), QStringLiteral("fit to sheet"), QStringLiteral("適合頁面")), central);
  row->addWidget(chk_center);
  row->addWidget(chk_fit_to_sheet);
  row->addStretch(1);
  btn_print_all = new QPushButton(
      c.tr(QStringLiteral("Печатать всё"), QStringLiteral("Print all"), QStringLiteral("全部打印")), central);
  btn_print_selected = new QPushButton(
      c.tr(QStringLiteral("Печатать Лист(ы)"), QStringLiteral("Print sheet(s)"), QStringLiteral("打印指定頁")),
      central);
  btn_exit = new QPushButton(c.tr(QStringLiteral("Выход"), QStringLiteral("Exit"), QStringLiteral("退出")), central);
  for (QPushButton* b : {btn_print_all, btn_print_selected, btn_exit}) row->addWidget(b);
  layout->addLayout(row);
  setCentralWidget(central);

  // Checkbox changes re-render through guarded, so a refused tiling shows a message instead of
  // escaping the slot.
  connect(chk_center, &QCheckBox::stateChanged, this, [this] { render_guarded(); });
  connect(chk_fit_to_sheet, &QCheckBox::stateChanged, this, [this] { render_guarded(); });
  connect(btn_print_all, &QPushButton::clicked, this,
          [this] { guarded([this] { on_print_all(); }, context_.prompts()); });
  connect(btn_print_selected, &QPushButton::clicked, this,
          [this] { guarded([this] { on_print_selected(); }, context_.prompts()); });
  connect(btn_exit, &QPushButton::clicked, this, &QWidget::close);

  add_preview_zoom_toolbar(*this, *view_, context_.language(), preview_icon_dirs());
  // A tiling the settings refuse fails the construction: no window opens.
  render();
  try {
    // A failure to apply the theme is ignored; the window still opens.
    apply_light_theme(this, QStringLiteral("preview"));
  } catch (...) {
  }
}

void PdfPrintPreviewWindow::update_settings(const PdfPrintSettings& settings) {
  settings_ = settings.normalized();
  render_guarded();
}

void PdfPrintPreviewWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The fit needs the viewport's final size.
  QTimer::singleShot(0, view_, [view = view_] { view->fit_all(); });
}

void PdfPrintPreviewWindow::closeEvent(QCloseEvent* event) {
  // Listeners hear about the close before the base class handles it, and the window then deletes
  // itself.
  emit closed();
  QMainWindow::closeEvent(event);
}

void PdfPrintPreviewWindow::compute_tiles() {
  // The grid is cleared first, so without contours it stays empty and printing selected sheets
  // reports no sheets.
  grid_ = {};
  const std::optional<BBox> extent = bbox_from_contours(context_.model().completed_contours);
  if (!extent) return;
  grid_ = chk_fit_to_sheet->isChecked() ? compute_single_fit_sheet(*extent, settings_)
                                        : compute_tiles_for_bbox(*extent, settings_, chk_center->isChecked());
}

void PdfPrintPreviewWindow::render_guarded() {
  guarded([this] { render(); }, context_.prompts());
}

void PdfPrintPreviewWindow::render() {
  // clear() deletes every scene item, the sketch included, so its pointer must be reset with it.
  scene_->clear();
  sketch_ = nullptr;
  frames_.clear();
  compute_tiles();
  // An overlap that throws or is not finite counts as 0, which makes each frame the whole tile.
  double o = 0.0;
  try {
    o = settings_.overlap_m();
  } catch (const std::exception&) {
  }
  if (!std::isfinite(o)) o = 0.0;

  const QPen frame_pen = cosmetic(QColor(0, 0, 0), 1.0);
  QFont label_font(QStringLiteral("Arial"));
  label_font.setBold(true);
  for (const SheetTile& t : grid_.tiles) {
    // The frame is the tile shrunk by the overlap on every side, with y flipped. For example, a
    // tile from 0 to 200 m with a 2 m overlap gives a frame from 2 to 198 m.
    QRectF frame(QPointF(t.x0 + o, -(t.y1 - o)), QPointF(t.x1 - o, -(t.y0 + o)));
    // An overlap that consumes the whole tile falls back to the full tile.
    if (!(frame.width() > 0) || !(frame.height() > 0)) frame = QRectF(QPointF(t.x0, -t.y1), QPointF(t.x1, -t.y0));
    frames_[t.index] = frame;
    scene_->addRect(frame, frame_pen, Qt::NoBrush);
    auto* label = scene_->addSimpleText(
        context_.tr(QStringLiteral("Лист %1"), QStringLiteral("Sheet %1"), QStringLiteral("圖幅 %1")).arg(t.index),
        label_font);
    label->setBrush(QColor(0, 0, 0));
    const QRectF box = label->boundingRect();
    // The label is 15% of the frame's height, at least 1 unit tall. A 180 m frame, for example,
    // gives a 27 m label.
    const double h = std::max(1.0, 0.15 * frame.height());
    const double scale = box.height() > 0 ? h / box.height() : 1.0;
    label->setScale(scale);
    const double top = frame.top() + std::max(1.0, 0.02 * frame.height());
    // Subtracting the box's own left and top offsets, scaled, centres the text horizontally and
    // places its top 2% below the frame top.
    label->setPos(frame.center().x() - box.width() * scale / 2 - box.left() * scale, top - box.top() * scale);
  }

  // The boundaries' union.
  QPainterPath outline;
  for (const SurfaceBoundary& boundary : context_.model().completed_contours) {
    QPolygonF ring;
    for (const Point* p : boundary) {
      if (p && std::isfinite(p->east) && std::isfinite(p->north)) ring << QPointF(p->east, -p->north);
    }
    // A ring needs at least three finite points; it is closed before being joined into the union.
    if (ring.size() < 3) continue;
    if (ring.first() != ring.last()) ring << ring.first();
    QPainterPath path;
    path.addPolygon(ring);
    path.closeSubpath();
    outline = outline.united(path);
  }

  // Fitting onto one sheet scales the sketch into its frame, a few pixels in.
  std::optional<QTransform> fit;
  // Fitting happens only in fit mode with exactly one tile, so the first frame is that tile's
  // frame.
  if (chk_fit_to_sheet->isChecked() && grid_.tiles.size() == 1 && !outline.isEmpty()) {
    const QRectF frame = frames_.begin()->second;
    const double larger = std::max(frame.width(), frame.height());
    const QRectF px =
        view_->mapToScene(QRect(0, 0, static_cast<int>(kFitInsetPx), static_cast<int>(kFitInsetPx))).boundingRect();
    double d = std::max(px.width(), px.height());
    // The inset is 7 pixels converted to scene units. If that is not usable or exceeds 10% of the
    // larger side, it becomes 1% of that side.
    if (!(d > 0) || !std::isfinite(d) || d > 0.1 * larger) d = 0.01 * larger;
    const QRectF target = frame.adjusted(d, d, -d, -d);
    const QRectF box = outline.boundingRect();
    if (target.width() > 0 && target.height() > 0 && box.width() > 0 && box.height() > 0) {
      // The transform moves the outline's centre to the origin, scales it by the smaller ratio and
      // then moves it to the target's centre.
      const double s = std::min(target.width() / box.width(), target.height() / box.height());
      if (s > 0)
        fit = QTransform::fromTranslate(-box.center().x(), -box.center().y()) * QTransform::fromScale(s, s) *
              QTransform::fromTranslate(target.center().x(), target.center().y());
    }
  }
  // The same placement applies to the outline and the contours, so they stay aligned with the
  // sketch.
  const auto placed = [&fit](const QPainterPath& path) { return fit ? fit->map(path) : path; };
  if (!outline.isEmpty()) scene_->addPath(placed(outline), cosmetic(QColor(220, 0, 0), 3.0), Qt::NoBrush);

  // The unique_ptr owns the sketch until the scene takes it; an empty sketch is freed without
  // being added.
  auto sketch = std::make_unique<ElementSketchItem>(cosmetic(QColor(100, 100, 100), 1.2));
  const auto records = shared_element_records(context_.model());
  for (const ElementRecord& r : records->records)
    if (r.drawn) add_element_sketch(r, fit, *sketch);
  if (!sketch->empty()) {
    sketch_ = sketch.release();
    scene_->addItem(sketch_);
  }

  const QPen contour_pen = cosmetic(QColor(180, 120, 80), 0.8);
  for (const ElevationContour& contour : context_.model().elevation_contours) {
    // Only thick contours are shown, which keeps the preview light.
    if (!contour.thick) continue;
    for (const Polyline& line : contour.polylines) {
      QPainterPath path;
      bool started = false;
      for (const Vec2& v : line) {
        // Non-finite vertices are skipped, so the path joins the readable points on either side of
        // them.
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) continue;
        if (started) {
          path.lineTo(scene_point(v));
        } else {
          path.moveTo(scene_point(v));
          started = true;
        }
      }
      if (line.size() >= 2 && path.elementCount() >= 2) scene_->addPath(placed(path), contour_pen, Qt::NoBrush);
    }
  }
  // The view is refitted after each rebuild, because the scene's extent may have changed.
  view_->fit_all();
}

void PdfPrintPreviewWindow::on_print_all() {
  const QString path = ask_pdf_save_path(context_, this);
  // An empty path means the save dialog was cancelled; nothing is written.
  if (path.isEmpty()) return;
  TiledPdfOptions options;
  options.center = chk_center->isChecked();
  options.fit_to_sheet = chk_fit_to_sheet->isChecked();
  write_pdf_reporting(context_, this, path, settings_, options, 300);
}

void PdfPrintPreviewWindow::on_print_selected() {
  AppContext& c = context_;
  // The grid from the last render decides whether there are any sheets to choose from.
  if (grid_.tiles.empty()) {
    c.prompts().message(this, MessageKind::information,
                        c.tr(QStringLiteral("Нет листов"), QStringLiteral("No sheets"), QStringLiteral("沒有頁")),
                        c.tr(QStringLiteral("Нет листов для печати."), QStringLiteral("No sheets to print."),
                             QStringLiteral("沒有可打印的頁。")));
    return;
  }
  const std::optional<QString> text = c.prompts().get_text(
      this, c.tr(QStringLiteral("Печатать лист(ы)"), QStringLiteral("Print sheet(s)"), QStringLiteral("打印指定頁")),
      c.tr(QStringLiteral("Введите номера листов (например 1,2,5-7):"),
           QStringLiteral("Enter sheet numbers (e.g. 1,2,5-7):"), QStringLiteral("輸入頁碼（例如 1,2,5-7）：")),
      QString());
  // No text means the input dialog was cancelled.
  if (!text) return;
  std::set<std::int64_t> selected;
  try {
    // The numbers are checked against the sheet count of the last render. A bad entry shows a
    // warning and stops before asking for a path.
    selected = parse_sheet_selection(*text, static_cast<std::int64_t>(grid_.tiles.size()));
  } catch (const std::exception& e) {
    c.prompts().message(this, MessageKind::warning,
                        c.tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                        error_message(e));
    return;
  }
  const QString path = ask_pdf_save_path(c, this);
  if (path.isEmpty()) return;
  TiledPdfOptions options;
  // The export rebuilds its own grid from the same settings and checkboxes, and checks these
  // numbers against it again.
  options.selected_sheets = selected;
  options.center = chk_center->isChecked();
  options.fit_to_sheet = chk_fit_to_sheet->isChecked();
  write_pdf_reporting(c, this, path, settings_, options, 300);
}

}  // namespace karvel
