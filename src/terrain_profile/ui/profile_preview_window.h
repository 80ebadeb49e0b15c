#pragma once
// The profile sheet on screen: a window with the zoom toolbar at the left, the
// sheet drawn once from the drawing's primitives (black, line widths that
// follow the zoom, texts upright) and an Exit button. It starts at paper size
// (one drawing millimetre = the screen's pixels per millimetre); "Show all"
// fits it. It emits `closed` as its close handling starts.
#include <QMainWindow>
#include <QString>

#include "core/language.h"
#include "terrain_profile/profile_drawing.h"

class QGraphicsScene;
class QScreen;

namespace karvel {

class ProfileGraphicsView;

// Screen pixels per millimetre for a screen: its logical horizontal
// resolution / 25.4, or 96 / 25.4 when there is none or it is not above 1.
double screen_mm_to_px(const QScreen* screen);

class ProfilePreviewWindow : public QMainWindow {
  Q_OBJECT

 public:
  ProfilePreviewWindow(QWidget* main_window, const ProfileDrawing& drawing, const QString& title, Language language,
                       QWidget* parent = nullptr);

  ProfileGraphicsView& view() const { return *view_; }
  QGraphicsScene& scene() const { return *scene_; }
  double mm_to_px() const { return mm_to_px_; }
  // The scene point of a drawing point (millimetres, y up).
  QPointF to_scene(double x_mm, double y_mm) const;

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void render_drawing(const ProfileDrawing& drawing);

  double mm_to_px_;
  QGraphicsScene* scene_;
  ProfileGraphicsView* view_;
};

}  // namespace karvel
