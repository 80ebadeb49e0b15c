/*
 * Implements the preview view and its zoom toolbar. The mouse and key handlers share three flags.
 * panning_ is set by a middle press and cleared by its release or Esc. zoom_mode_ is armed by
 * start_zoom_window, and zoom_drag_ is set by a left press while it is armed. A left release ends
 * the window mode whatever the drag's size, so each zoom window serves one drag. fit_all and zoom
 * windows both end in fit_scene_rect, where the options choose the fitting rule.
 */
#include "gui/profile_graphics_view.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScrollBar>
#include <QToolBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/app_paths.h"

namespace karvel {

// Each of the five options differs from its default: full repaints, cursors on the view, a 5 px
// zoom-window limit, fitting with a margin, and a fixed rectangle when there are no items.
PreviewViewOptions PreviewViewOptions::print_preview() {
  PreviewViewOptions o;
  o.full_viewport_update = true;
  o.cursors_on_view = true;
  o.zoom_window_min_px = 5;
  o.fit_with_margin = true;
  o.fit_all_scene_rect_fallback = false;
  return o;
}

ProfileGraphicsView::ProfileGraphicsView(QGraphicsScene* scene, QWidget* parent, Options options)
    : QGraphicsView(scene, parent), options_(options) {
  setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
  setResizeAnchor(QGraphicsView::AnchorUnderMouse);
  if (options_.full_viewport_update) setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
  band_ = new QRubberBand(QRubberBand::Rectangle, options_.cursors_on_view ? static_cast<QWidget*>(this) : viewport());
  band_->hide();
}

void ProfileGraphicsView::apply_zoom(double factor) {
  if (!std::isfinite(factor) || !(factor > 0.0)) return;
  scale(factor, factor);
}

// With the fallback, an items rectangle that is null or no thicker than 1e-9 is replaced by the
// scene rectangle, and if that is degenerate too nothing changes. Without the fallback only a null
// rectangle is replaced, by (0, 0, 100, 100); a thin one is passed on for fit_scene_rect to judge.
void ProfileGraphicsView::fit_all() {
  if (!scene()) return;
  QRectF r = scene()->itemsBoundingRect();
  const bool usable = !r.isNull() && r.width() > 1e-9 && r.height() > 1e-9;
  if (options_.fit_all_scene_rect_fallback) {
    if (!usable) r = sceneRect();
    if (r.isNull() || !(r.width() > 1e-9) || !(r.height() > 1e-9)) return;
  } else if (r.isNull()) {
    r = QRectF(0, 0, 100, 100);
  }
  fit_scene_rect(r);
}

void ProfileGraphicsView::fit_scene_rect(const QRectF& rect) {
  QRectF r = rect.normalized();
  // With a margin any positive width and height will do, since the margin widens the rectangle;
  // the pure scale divides by them, so it needs more than 1e-9.
  const double least = options_.fit_with_margin ? 0.0 : 1e-9;
  if (r.isNull() || !(r.width() > least) || !(r.height() > least)) return;
  const QSize port = viewport()->size();
  if (port.width() <= 0 || port.height() <= 0) return;
  if (options_.fit_with_margin) {
    // Example: a 200 by 100 rectangle gets m = 10 and is fitted as 220 by 120, keeping its aspect
    // ratio.
    const double m = 0.05 * std::max(r.width(), r.height());
    fitInView(r.adjusted(-m, -m, m, m), Qt::KeepAspectRatio);
    return;
  }
  // Example: an 800 by 600 viewport and a 200 by 100 rectangle give min(4, 6) = 4 and s = 3.8.
  // setTransform replaces the whole transform, so any earlier zoom is dropped.
  const double s = std::max(1e-9, 0.95 * std::min(port.width() / r.width(), port.height() / r.height()));
  setTransform(QTransform::fromScale(s, s));
  centerOn(r.center());
}

// This only arms the mode; the drag starts at the next left press.
void ProfileGraphicsView::start_zoom_window() {
  zoom_mode_ = true;
  zoom_drag_ = false;
  set_cursor(Qt::CrossCursor);
}

QWidget* ProfileGraphicsView::cursor_owner() {
  return options_.cursors_on_view ? static_cast<QWidget*>(this) : viewport();
}

void ProfileGraphicsView::set_cursor(Qt::CursorShape shape) {
  cursor_owner()->setCursor(shape);
}

void ProfileGraphicsView::reset_cursor() {
  if (options_.cursors_on_view)
    setCursor(Qt::ArrowCursor);
  else
    viewport()->unsetCursor();
}

void ProfileGraphicsView::end_pan() {
  panning_ = false;
  reset_cursor();
}

void ProfileGraphicsView::end_zoom_window() {
  band_->hide();
  zoom_mode_ = false;
  zoom_drag_ = false;
  reset_cursor();
}

void ProfileGraphicsView::wheelEvent(QWheelEvent* event) {
  // Any delta that is not upward, a zero vertical delta included, zooms out.
  apply_zoom(event->angleDelta().y() > 0 ? 1.25 : 0.8);
  event->accept();
}

void ProfileGraphicsView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton) {
    panning_ = true;
    last_pan_ = event->pos();
    set_cursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  if (event->button() == Qt::LeftButton && zoom_mode_) {
    zoom_drag_ = true;
    zoom_origin_ = event->pos();
    // The band starts empty at the press point and grows in mouseMoveEvent.
    band_->setGeometry(QRect(zoom_origin_, QSize()));
    band_->show();
    event->accept();
    return;
  }
  QGraphicsView::mousePressEvent(event);
}

void ProfileGraphicsView::mouseMoveEvent(QMouseEvent* event) {
  if (panning_) {
    const QPoint delta = event->pos() - last_pan_;
    last_pan_ = event->pos();
    // The scroll bars move against the mouse so the content follows it: a 10 px drag to the right
    // lowers the horizontal value by 10.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
    event->accept();
    return;
  }
  if (zoom_drag_) {
    band_->setGeometry(QRect(zoom_origin_, event->pos()).normalized());
    event->accept();
    return;
  }
  QGraphicsView::mouseMoveEvent(event);
}

void ProfileGraphicsView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton && panning_) {
    end_pan();
    event->accept();
    return;
  }
  if (event->button() == Qt::LeftButton && zoom_drag_) {
    const QPoint end = event->pos();
    // The mode ends before the size test, so a click also cancels the zoom window. Example with
    // the default limit of 3: a 4 by 4 drag zooms, a 10 by 3 drag does not.
    end_zoom_window();
    // The drag's own extent: a drag of the limit or less is a click.
    const int dx = std::abs(end.x() - zoom_origin_.x()), dy = std::abs(end.y() - zoom_origin_.y());
    if (dx > options_.zoom_window_min_px && dy > options_.zoom_window_min_px) {
      const QRect r = QRect(zoom_origin_, end).normalized();
      // The band's corners are mapped from view to scene coordinates before fitting.
      const QRectF target = QRectF(mapToScene(r.topLeft()), mapToScene(r.bottomRight())).normalized();
      fit_scene_rect(target);
    }
    event->accept();
    return;
  }
  QGraphicsView::mouseReleaseEvent(event);
}

void ProfileGraphicsView::keyPressEvent(QKeyEvent* event) {
  // During a pan, Esc ends only the pan and leaves an armed zoom window in place; other keys go to
  // the base view.
  if (event->key() == Qt::Key_Escape && (panning_ || zoom_mode_)) {
    if (panning_)
      end_pan();
    else
      end_zoom_window();
    event->accept();
    return;
  }
  QGraphicsView::keyPressEvent(event);
}

QStringList preview_icon_dirs() {
  return {QDir(AppPaths::working_dir()).filePath(QStringLiteral("icons")),
          QDir(AppPaths::program_dir()).filePath(QStringLiteral("icons"))};
}

QToolBar* add_preview_zoom_toolbar(QMainWindow& window, ProfileGraphicsView& view, Language language,
                                   const QStringList& icon_dirs) {
  auto* bar = new QToolBar(&window);
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setOrientation(Qt::Vertical);
  bar->setIconSize(QSize(22, 22));
  window.addToolBar(Qt::LeftToolBarArea, bar);
  // Returns the first existing file in the order of icon_dirs, else an empty icon.
  const auto icon = [&icon_dirs](const char* file) {
    for (const QString& dir : icon_dirs) {
      const QString path = QDir(dir).filePath(QString::fromLatin1(file));
      if (QFileInfo::exists(path)) return QIcon(path);
    }
    return QIcon();
  };
  const auto add = [&](const char* file, const char* ru, const char* en, const char* zh,
                       void (ProfileGraphicsView::*op)()) {
    QAction* a = bar->addAction(
        icon(file), pick_text(language, QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh)));
    // The view is the connection's context, so the action stops calling it once the view is
    // destroyed.
    QObject::connect(a, &QAction::triggered, &view, [&view, op] { (view.*op)(); });
  };
  add("zoom_in.svg", "Увеличить вид", "Zoom in", "放大", &ProfileGraphicsView::zoom_in);
  add("zoom_out.svg", "Уменьшить вид", "Zoom out", "縮小", &ProfileGraphicsView::zoom_out);
  bar->addSeparator();
  add("zoom_fit.svg", "Показать всё", "Show all", "顯示全部", &ProfileGraphicsView::fit_all);
  add("zoom_in_box.svg", "Показать в рамке", "Zoom window", "框選縮放", &ProfileGraphicsView::start_zoom_window);
  return bar;
}

}  // namespace karvel
