#include "canvas/drawing_widget.h"

#include <QPainter>

#include "app/main_window.h"

namespace karvel {

namespace {
constexpr int kRefreshDebounceMs = 150;
}

DrawingWidget::DrawingWidget(MainWindow* window) : QWidget(window), parent_window(window) {
  refresh_timer_.setSingleShot(true);
  refresh_timer_.setInterval(kRefreshDebounceMs);
  connect(&refresh_timer_, &QTimer::timeout, this, [this] { update(); });
}

DrawingWidget::~DrawingWidget() = default;

void DrawingWidget::refresh_view(bool immediate) {
  if (immediate) {
    refresh_timer_.stop();
    update();
  } else {
    refresh_timer_.start();
  }
}

QList<QThread*> DrawingWidget::worker_threads() const { return {}; }

void DrawingWidget::zoom_in_view() {}
void DrawingWidget::zoom_out_view() {}
void DrawingWidget::fit_to_content() {}

void DrawingWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), parent_window && parent_window->is_dark_theme ? QColor(30, 30, 30) : QColor(255, 255, 255));
}

}  // namespace karvel
