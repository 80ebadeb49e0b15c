#pragma once
// The point tools of the canvas: creating points by clicks, changing one
// point's height, deleting points picked one by one, and deleting the points
// inside a rectangle spanned by two clicks. Each change is one command run
// through the window's history.
#include <QSet>
#include <memory>
#include <optional>
#include <vector>

#include "cad_tools/point_names.h"
#include "canvas/canvas_tool.h"
#include "canvas/state/canvas_types.h"
#include "surface/tin_heights.h"

namespace karvel {

// What every tool that makes survey points shares: one namer, so that a
// created point costs no scan of the list, and one height lookup on the TIN.
struct NewPointServices {
  explicit NewPointServices(const PlanModel& model) : names(model), heights(model) {}
  PointNamer names;
  TinHeightLookup heights;
};

// Tells the user why the last command failed (the history's last error).
void show_command_failure(AppContext& app);

// Runs the creation of `point` as a command; on failure tells the user why
// (the history's last error) and returns false.
bool run_point_creation(AppContext& app, Point* point);

// Left click: a point at the click's plan position; the tool stays on. Right
// click: Undo, Continue, Finish.
class CreatePointTool : public CanvasTool {
 public:
  CreatePointTool(DrawingWidget& canvas, std::shared_ptr<NewPointServices> services);

  void start();
  void stop() override;
  void press(QMouseEvent& event) override;
  void show_menu(const QPoint& pos);
  // Creates a point at a plan position; null when its command failed.
  Point* create_new_point_at_coordinates(double north, double east);
  // The points created since the tool started, oldest first.
  const std::vector<Point*>& session() const { return session_; }

 private:
  void undo_last_creation();
  std::shared_ptr<NewPointServices> services_;
  std::vector<Point*> session_;
};

// Left click on a point opens its height dialog, and the tool ends after it;
// right click ends the tool.
class EditHeightTool : public PointPickTool {
 public:
  explicit EditHeightTool(DrawingWidget& canvas);

  void start();
  void stop() override;
  void show_menu(const QPoint& pos) override;
  // The point whose dialog is open, else null.
  Point* point_for_edit_height() const { return point_; }

 protected:
  void on_pick(Point* point) override;

 private:
  void show_edit_height_dialog(Point* point);
  Point* point_ = nullptr;
};

// Left clicks pick points (each once, within the wider delete radius); the
// right-button menu deletes them together.
class DeletePointTool : public PointPickTool {
 public:
  explicit DeletePointTool(DrawingWidget& canvas);

  void start();
  void stop() override;
  void press(QMouseEvent& event) override;
  void show_menu(const QPoint& pos) override;
  // Red rings around the picked points.
  void overlay(const PaintContext& ctx) override;

 protected:
  void on_pick(Point* point) override;

 private:
  void show_selection_count();
  void delete_selected();
  QSet<const Point*> picked_;
};

// Two left clicks span the rectangle; its points are deleted after a
// question. Right click cancels. The first corner stays on its place of the
// plan while the view pans or zooms.
class DeleteRectTool : public CanvasTool {
 public:
  explicit DeleteRectTool(DrawingWidget& canvas);

  void start();
  void stop() override;
  void press(QMouseEvent& event) override;
  // The free corner follows the cursor once the first corner is set.
  void own_move(const QPoint& cursor, bool pan_drag, const std::function<void()>& pan) override;
  void view_changed() override;
  // The band and the rings of the points found in it.
  void overlay(const PaintContext& ctx) override;

  const std::optional<NorthEast>& world_start() const { return world_start_; }
  const std::optional<QPoint>& screen_end() const { return end_; }
  const std::vector<Point*>& found() const { return found_; }

 private:
  void finish_delete_rect_selection();
  std::optional<QPoint> start_, end_;
  std::optional<NorthEast> world_start_, world_end_;
  std::vector<Point*> found_;
};

}  // namespace karvel
