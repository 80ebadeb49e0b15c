#pragma once
// The drawing canvas: the view of the plan, its caches and paint, and the
// input dispatch over the tool modes.
#include <QList>
#include <QTimer>
#include <QWidget>

class QThread;

namespace karvel {

class MainWindow;

class DrawingWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DrawingWidget(MainWindow* parent_window);
  ~DrawingWidget() override;

  MainWindow* parent_window = nullptr;

  // Drops the layer caches and repaints 150 ms after the last call, or at once.
  void refresh_view(bool immediate = false);

  // Worker threads the canvas has running (contour rasters, edge pick).
  QList<QThread*> worker_threads() const;
  bool _closing = false;

 public slots:
  void zoom_in_view();
  void zoom_out_view();
  void fit_to_content();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer refresh_timer_;
};

}  // namespace karvel
