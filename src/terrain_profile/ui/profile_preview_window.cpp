/*
 * Builds a main window that draws a profile sheet into a graphics scene once, at construction, and
 * offers an Exit button. The constructor measures the screen's pixels per millimetre, sizes the
 * window to 80% of the screen's free area, lays out the view and button, adds the zoom toolbar,
 * and then renders the drawing's primitives and applies the light preview theme. Every drawing
 * coordinate passes through to_scene, which scales millimetres to pixels, shifts right by a fixed
 * left margin and negates y, so that drawing-up is screen-up. closeEvent emits closed before the
 * base close handling runs.
 */
#include "terrain_profile/ui/profile_preview_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <variant>

#include "core/numbers.h"
#include "gui/profile_graphics_view.h"
#include "utils/light_theme.h"

namespace karvel {

namespace {

// 96 logical dots per inch over 25.4 millimetres per inch, about 3.78 px per mm; it is used when
// the screen gives no usable resolution.
constexpr double kDefaultMmToPx = 96.0 / 25.4;
// Blank space to the left of the sheet, in drawing millimetres; to_scene adds it to every x, and
// render_drawing widens the scene rect by twice this amount.
constexpr double kLeftMarginMm = 40.0;

// The family is looked up once per render and shared by every text primitive: it is the first
// listed preferred family, else Arial.
QString text_family() {
  const QStringList families = QFontDatabase().families();
  for (const char* name : {"Tahoma", "Segoe UI"})
    if (families.contains(QString::fromLatin1(name))) return QString::fromLatin1(name);
  return QStringLiteral("Arial");
}

}  // namespace

double screen_mm_to_px(const QScreen* screen) {
  // A null screen yields 0, which the test below turns into the default.
  const double dpi = screen ? screen->logicalDotsPerInchX() : 0.0;
  // NaN, infinity and values up to 1 dpi fall back to the default; for example, 144 dpi gives 144
  // / 25.4 ≈ 5.67 px per mm.
  return std::isfinite(dpi) && dpi > 1.0 ? dpi / 25.4 : kDefaultMmToPx;
}

ProfilePreviewWindow::ProfilePreviewWindow(QWidget* main_window, const ProfileDrawing& drawing, const QString& title,
                                           Language language, QWidget* parent)
    : QMainWindow(parent ? parent : main_window) {
  setWindowTitle(title);
  const QScreen* screen = main_window ? main_window->screen() : nullptr;
  // This must be set before render_drawing, because to_scene and every pen width read it.
  mm_to_px_ = screen_mm_to_px(screen);
  const QRect area = screen ? screen->availableGeometry() : QRect();
  // A null screen gives an empty rect, which fails this test and falls back to 1200 × 800; for
  // example, a 1920 × 1040 area gives a 1536 × 832 window.
  if (area.width() > 0 && area.height() > 0)
    resize(static_cast<int>(area.width() * 0.8), static_cast<int>(area.height() * 0.8));
  else
    resize(1200, 800);

  scene_ = new QGraphicsScene(this);
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  view_ = new ProfileGraphicsView(scene_, central);
  layout->addWidget(view_, 1);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* exit = new QPushButton(
      pick_text(language, QStringLiteral("Выход"), QStringLiteral("Exit"), QStringLiteral("退出")), central);
  // Exit goes through close, so closeEvent emits closed just as it does for a title-bar close.
  connect(exit, &QPushButton::clicked, this, &QWidget::close);
  row->addWidget(exit);
  layout->addLayout(row);
  setCentralWidget(central);

  add_preview_zoom_toolbar(*this, *view_, language, preview_icon_dirs());
  // The scene is filled only here, after the view and toolbar exist; nothing redraws it later.
  render_drawing(drawing);
  apply_light_theme(this, QStringLiteral("preview"));
}

void ProfilePreviewWindow::closeEvent(QCloseEvent* event) {
  emit closed();
  QMainWindow::closeEvent(event);
}

QPointF ProfilePreviewWindow::to_scene(double x_mm, double y_mm) const {
  // For example, at 3.78 px/mm the point (10, 5) maps to (10·3.78 + 40·3.78, −5·3.78) = (189,
  // −18.9); y is negated because scene y grows downward.
  return {x_mm * mm_to_px_ + kLeftMarginMm * mm_to_px_, -y_mm * mm_to_px_};
}

void ProfilePreviewWindow::render_drawing(const ProfileDrawing& drawing) {
  scene_->clear();
  const double f = mm_to_px_;
  // Converts a width in millimetres to pixels, with a floor of 0.1 px so that zero or tiny widths
  // still draw.
  const auto pen = [f](double lw_mm) {
    QPen p(QColor(0, 0, 0));
    p.setWidthF(std::max(0.1, lw_mm * f));
    return p;
  };
  const QString family = text_family();
  for (const ProfilePrimitive& prim : drawing.primitives) {
    if (const auto* l = std::get_if<ProfileLinePrim>(&prim)) {
      scene_->addLine(QLineF(to_scene(l->x1, l->y1), to_scene(l->x2, l->y2)), pen(l->lw_mm));
    } else if (const auto* p = std::get_if<ProfilePolylinePrim>(&prim)) {
      const QPen pp = pen(p->lw_mm);
      // Joins consecutive points; a list with fewer than two points draws nothing.
      for (std::size_t i = 1; i < p->points.size(); ++i)
        scene_->addLine(
            QLineF(to_scene(p->points[i - 1].x, p->points[i - 1].y), to_scene(p->points[i].x, p->points[i].y)), pp);
      // The closing segment is drawn only for three or more points, because with two it would
      // retrace the single segment.
      if (p->closed && p->points.size() > 2)
        scene_->addLine(
            QLineF(to_scene(p->points.back().x, p->points.back().y), to_scene(p->points[0].x, p->points[0].y)), pp);
    } else if (const auto* r = std::get_if<ProfileRectPrim>(&prim)) {
      // A width of zero or less gives a cosmetic pen of width 0.
      QPen rp = r->lw_mm > 0 ? pen(r->lw_mm) : QPen(QColor(0, 0, 0), 0.0);
      // Because y is flipped, the scene's top-left corner is the drawing point (x, y + h), and the
      // size stays positive.
      auto* item = scene_->addRect(QRectF(to_scene(r->x, r->y + r->h), QSizeF(r->w * f, r->h * f)), rp,
                                   r->filled ? QBrush(QColor(0, 0, 0)) : QBrush(Qt::NoBrush));
      // Filled rects sit at z −1, so lines and texts at z 0 stay on top of them.
      item->setZValue(r->filled ? -1 : 0);
    } else if (const auto* t = std::get_if<ProfileTextPrim>(&prim)) {
      QFont font(family);
      // The text height in millimetres becomes a pixel size, rounded half to even and at least 1.
      font.setPixelSize(std::max(1, static_cast<int>(round_half_even(t->height_mm * f))));
      font.setHintingPreference(QFont::PreferFullHinting);
      auto* item = scene_->addSimpleText(t->text, font);
      item->setBrush(QColor(0, 0, 0));
      const QRectF box = item->boundingRect();
      // The anchor's x follows the alignment, and its y is the baseline (top plus ascent), so the
      // drawing point marks the baseline.
      const double ax = t->align == ProfileTextAlign::center  ? box.center().x()
                        : t->align == ProfileTextAlign::right ? box.right()
                                                              : box.left();
      const QPointF anchor(ax, box.top() + QFontMetricsF(font).ascent());
      // Shifts the item so that its anchor lands on the drawing point.
      item->setPos(to_scene(t->x, t->y) - anchor);
      // Rotation turns about the anchor and is negated because the scene's y axis is flipped.
      if (std::abs(t->rotation_deg) > 1e-9) {
        item->setTransformOriginPoint(anchor);
        item->setRotation(-t->rotation_deg);
      }
    } else if (const auto* c = std::get_if<ProfileCirclePrim>(&prim)) {
      // The ellipse's bounding square is centred on the mapped centre, with a side of twice the
      // radius in pixels.
      const QPointF centre = to_scene(c->cx, c->cy);
      scene_->addEllipse(QRectF(centre.x() - c->r * f, centre.y() - c->r * f, 2 * c->r * f, 2 * c->r * f),
                         pen(c->lw_mm));
    }
  }
  const ProfileSheetBox& b = drawing.bbox;
  const double o = kLeftMarginMm * f;
  // The rect's left edge is min_x as scaled and shifted like to_scene, its top is the negated
  // max_y, and its width adds twice the left margin to the sheet's width.
  scene_->setSceneRect(b.min_x * f + o, -b.max_y * f, (b.max_x - b.min_x) * f + 2 * o, (b.max_y - b.min_y) * f);
}

}  // namespace karvel
