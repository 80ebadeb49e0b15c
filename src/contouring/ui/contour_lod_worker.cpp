/*
 * Paints one raster of all contour paths for the current view on a worker thread and files it in
 * the canvas state under its (scale bucket, dark theme) key. start_contour_lod_job checks the view
 * and key, marks the key busy, then wires a fresh thread and worker. The worker's finished or
 * failed signal reaches the canvas thread through queued handlers that store the image or clear
 * the busy mark, and also ends the thread loop so that thread and worker delete themselves.
 * ContourThreadGuard waits out still-running threads when the canvas goes.
 */
#include "contouring/ui/contour_lod_worker.h"

#include <QPointer>
#include <QThread>
#include <cmath>
#include <exception>

#include "canvas/drawing_widget.h"
#include "contouring/contour_raster.h"
#include "contouring/ui/contour_canvas_state.h"
#include "gui/app_context.h"
#include "gui/worker_cancel.h"

namespace karvel {

namespace {

// Bound on the bucket so that the rounded value fits an int before the cast.
constexpr int kMaxBucket = 1 << 30;

void on_ready(DrawingWidget& canvas, ContourCanvasState& state, ContourRasterKey key, const QImage& image) {
  state.rasters[key] = image;
  state.rasters_busy.erase(key);
  canvas.update();
}

void on_failed(ContourCanvasState& state, ContourRasterKey key) {
  state.rasters_busy.erase(key);  // the message is not shown
}

}  // namespace

ContourLodWorker::ContourLodWorker(int bucket, bool dark, int width, int height, const QTransform& transform,
                                   SharedContourPaths paths)
    : bucket_(bucket),
      dark_(dark),
      width_(std::max(1, width)),
      height_(std::max(1, height)),
      transform_(transform),
      paths_(std::move(paths)) {}

void ContourLodWorker::run() {
  try {
    QImage image = render_contour_raster(width_, height_, transform_, *paths_, [] { return worker_cancelled(); });
    emit finished(bucket_, dark_, image);
  } catch (const RasterCancelled&) {
    // The window is closing: nobody waits for the picture.
    ++WorkerTesting::cancelled_runs;
    // No signal follows a cancelled run, so the thread's loop is ended here instead of by the
    // finished or failed connection.
    QThread::currentThread()->quit();
  } catch (const std::exception& e) {
    emit failed(bucket_, dark_, QString::fromUtf8(e.what()));
  } catch (...) {
    emit failed(bucket_, dark_, QStringLiteral("unknown error"));
  }
}

int contour_scale_bucket(double zoom_factor) {
  // Zoom 1.0 gives 6.67, so bucket 7; zoom 0.375 gives exactly 2.5, which rounds to the even 2.
  const double v = std::nearbyint(zoom_factor * 100.0 / 15.0);  // the default rounding: half to even
  // NaN, infinity or anything beyond kMaxBucket maps to bucket 0, keeping the cast defined.
  if (!std::isfinite(v) || std::abs(v) > kMaxBucket) return 0;
  return static_cast<int>(v);
}

ContourThreadGuard::~ContourThreadGuard() {
  for (const QPointer<QThread>& t : threads) {
    // A QPointer turns null once its thread has been deleted after finishing.
    if (!t || !t->isRunning()) continue;
    t->requestInterruption();
    t->quit();
    t->wait();
  }
}

void start_contour_lod_job(DrawingWidget& canvas, const std::shared_ptr<ContourCanvasState>& contours,
                           const SharedContourPaths& paths, ContourThreadGuard& guard) {
  try {
    const SceneState state = canvas._build_scene_state();
    if (!state.valid) return;
    const ContourRasterKey key{contour_scale_bucket(canvas.zoom_factor), canvas.app().is_dark_theme()};
    // At most one raster, and at most one job in flight, per key.
    if (contours->rasters.count(key) || contours->rasters_busy.count(key)) return;
    if (!paths || paths->empty()) return;
    contours->rasters_busy.insert(key);
    if (canvas._closing) return;

    auto* thread = new QThread(&canvas);
    auto* worker =
        new ContourLodWorker(key.first, key.second, canvas.width(), canvas.height(), state.transform(), paths);
    worker->moveToThread(thread);
    DrawingWidget* c = &canvas;
    QObject::connect(thread, &QThread::started, worker, &ContourLodWorker::run);
    QObject::connect(
        worker, &ContourLodWorker::finished, c,
        [c, contours](int bucket, bool dark, const QImage& image) {
          on_ready(*c, *contours, {bucket, dark}, image);
        },
        Qt::QueuedConnection);
    // The thread's loop ends after either outcome; its finished signal then deletes worker and
    // thread.
    QObject::connect(worker, &ContourLodWorker::finished, thread, &QThread::quit);
    QObject::connect(worker, &ContourLodWorker::finished, worker, &QObject::deleteLater);
    QObject::connect(
        worker, &ContourLodWorker::failed, c,
        [contours](int bucket, bool dark, const QString&) {
          on_failed(*contours, {bucket, dark});
        },
        Qt::QueuedConnection);
    QObject::connect(worker, &ContourLodWorker::failed, thread, &QThread::quit);
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QPointer<QThread> guarded(thread);
    QObject::connect(
        thread, &QThread::finished, c, [c, guarded] { c->_active_threads.removeAll(guarded); }, Qt::QueuedConnection);
    canvas._contour_lod_thread = thread;
    canvas._contour_lod_worker = worker;
    canvas._active_threads.append(thread);
    // Drops the entries of threads already deleted, so the list does not grow job after job.
    guard.threads.removeAll(QPointer<QThread>());
    guard.threads.append(thread);
    thread->start();
  } catch (const std::exception&) {
    // A raster that cannot start only means no raster: the canvas draws
    // contours as paths anyway.
  }
}

}  // namespace karvel
