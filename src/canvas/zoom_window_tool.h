#pragma once
// The zoom window: two presses span a band on the plan, and the view zooms to
// it. The band's corners are kept on the plan while the view pans or zooms.
#include <QPoint>
#include <optional>

#include "canvas/canvas_tool.h"
#include "canvas/state/canvas_types.h"

namespace karvel {

class ZoomWindowTool : public CanvasTool {
 public:
  explicit ZoomWindowTool(DrawingWidget& canvas);

  void start();
  void cancel();
  // Zooms to the band when it is at least 10 px both ways, then ends the tool.
  void complete();

  void stop() override { cancel(); }
  void press(QMouseEvent& event) override;
  void own_move(const QPoint& cursor, bool pan_drag, const std::function<void()>& pan) override;
  void view_changed() override;
  void overlay(const PaintContext& ctx) override;

  // The band: set after the first corner's press.
  bool band_active = false;
  bool first_click = false;
  QPoint band_start;
  QPoint band_end;
  std::optional<NorthEast> world_start;
  std::optional<NorthEast> world_end;
};

// Records the zoom window as the last command, for Repeat.
void record_zoom_window_command(DrawingWidget& canvas, bool supports_redo);

}  // namespace karvel
