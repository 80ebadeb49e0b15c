#pragma once
// The contour raster job of the canvas: one image of all contour paths for
// the current view, painted on a worker thread after edge flips and kept
// under (scale bucket, dark theme). The canvas draws contours as vector
// paths; a finished raster only asks for a repaint.
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTransform>
#include <memory>
#include <vector>

#include "contouring/contour_paths.h"

namespace karvel {

class DrawingWidget;
struct ContourCanvasState;

using SharedContourPaths = std::shared_ptr<const std::vector<ContourPath>>;

class ContourLodWorker : public QObject {
  Q_OBJECT
 public:
  ContourLodWorker(int bucket, bool dark, int width, int height, const QTransform& transform, SharedContourPaths paths);
  // Paints and reports once; a run cancelled by the window's close reports
  // nothing and ends its thread's loop.
  void run();

 signals:
  void finished(int bucket, bool dark, QImage image);
  void failed(int bucket, bool dark, QString message);

 private:
  int bucket_;
  bool dark_;
  int width_, height_;
  QTransform transform_;
  SharedContourPaths paths_;
};

// zoom_factor x 100 / 15 rounded half to even; 0 when that is no number.
int contour_scale_bucket(double zoom_factor);

// Waits, when the canvas goes, for the raster threads still running (its
// children, which must not be destroyed while they run). Made before the
// first job, so that it goes before them.
class ContourThreadGuard : public QObject {
 public:
  using QObject::QObject;
  ~ContourThreadGuard() override;
  QList<QPointer<QThread>> threads;
};

// The timer's step: starts a job for the current view and `paths` unless
// the view is not valid, its key is cached or busy in `contours`, there are
// no paths, or the canvas is closing. The finished raster goes into `contours`.
void start_contour_lod_job(DrawingWidget& canvas, const std::shared_ptr<ContourCanvasState>& contours,
                           const SharedContourPaths& paths, ContourThreadGuard& guard);

}  // namespace karvel
