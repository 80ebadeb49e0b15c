#pragma once
// The graphics view of the preview windows (the terrain profile's sheet and
// the plan's print preview): the wheel zooms by 1.25 or 0.8 about the point
// under the mouse, the middle button pans through the scroll bars, the left
// button drags a zoom window once `start_zoom_window` asked for one, Esc
// ends a pan or a pending zoom window, and `fit_all` shows every item. The
// two windows differ in a few points, which `Options` holds.
#include <QGraphicsView>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "core/language.h"

class QMainWindow;
class QRubberBand;
class QToolBar;

namespace karvel {

// Where the two preview windows' views differ.
struct PreviewViewOptions {
  // The whole viewport repainted on every change.
  bool full_viewport_update = false;
  // The rubber band and the cursors on the view itself, the arrow cursor
  // put back afterwards; else on the viewport, its cursor reset.
  bool cursors_on_view = false;
  // A zoom-window drag zooms when it is more than this many pixels wide and high.
  int zoom_window_min_px = 3;
  // Fitting widens the rectangle by 5 % of its larger side on every side
  // and keeps the aspect ratio (the print preview); else it fills 95 % of
  // the viewport along its tighter direction under a pure scale.
  bool fit_with_margin = false;
  // Without items, `fit_all` shows the scene rectangle; else (0, 0, 100, 100).
  bool fit_all_scene_rect_fallback = true;

  // The print preview's view.
  static PreviewViewOptions print_preview();
};

class ProfileGraphicsView : public QGraphicsView {
 public:
  using Options = PreviewViewOptions;

  explicit ProfileGraphicsView(QGraphicsScene* scene, QWidget* parent = nullptr, Options options = {});

  void zoom_in() { apply_zoom(1.25); }
  void zoom_out() { apply_zoom(0.8); }
  // Multiplies the view's scale; a factor that is no number or not above 0 is ignored.
  void apply_zoom(double factor);
  void fit_all();
  void start_zoom_window();
  // Fits a scene rectangle as the options say; degenerate ones are ignored.
  void fit_scene_rect(const QRectF& rect);

  bool panning() const { return panning_; }
  bool zoom_window_pending() const { return zoom_mode_; }
  bool zoom_window_dragging() const { return zoom_drag_; }
  const Options& options() const { return options_; }

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* cursor_owner();
  void set_cursor(Qt::CursorShape shape);
  void reset_cursor();
  void end_pan();
  void end_zoom_window();

  Options options_;
  bool panning_ = false;
  QPoint last_pan_;
  bool zoom_mode_ = false;
  bool zoom_drag_ = false;
  QPoint zoom_origin_;
  QRubberBand* band_ = nullptr;
};

// The fixed vertical zoom toolbar at the left of a preview window: zoom in,
// zoom out, a separator, show all, zoom window. Icons are looked for in
// `icon_dirs` in order; a missing file leaves its action without an icon.
QToolBar* add_preview_zoom_toolbar(QMainWindow& window, ProfileGraphicsView& view, Language language,
                                   const QStringList& icon_dirs);
// The icon folders of the preview windows: `icons` under the working folder,
// then under the program's own folder.
QStringList preview_icon_dirs();

}  // namespace karvel
