// Writes the main window with a small survey on the canvas, in the light and
// the dark theme, at rest, zoomed in, and with the zoom window and delete
// rectangle overlays, with drawing elements and the previews of the arc,
// stairs, perpendicular and text tools, as PNG files:
//   screenshot_canvas [output folder] [data folder]
// The output folder defaults to "screenshots" in the current folder.
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPixmap>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

#include "app/main_window.h"
#include "cad_tools/draw_elements.h"
#include "cad_tools/ui/cad_tools_module.h"
#include "cad_tools/ui/drawing_tools.h"
#include "cad_tools/ui/point_tools.h"
#include "cad_tools/ui/text_tool.h"
#include "canvas/drawing_widget.h"
#include "canvas/zoom_window_tool.h"
#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "geometry/arc_geometry.h"
#include "screenshot_session.h"
#include "surface/grid_nodes.h"
#include "surface/qhull_delaunay.h"

namespace {

using namespace karvel;

constexpr int kWindowWidthPx = 1400;
constexpr int kWindowHeightPx = 900;
// With 14 points per side there are 196 points, named 1 to 196 row by row, and pts[k] sits at row
// k / 14 and column k % 14 (pts[30] is row 2, column 2).
constexpr int kSide = 14;  // points per side of the survey
constexpr double kSpacingM = 12.0;

// Builds the same survey, about 156 m square, on every run: jittered grid points on a smooth
// height surface, with their TIN, contours, one structural line and grid nodes.
void fill_survey(PlanModel& m) {
  std::uint32_t seed = 12345;
  auto jitter = [&seed] {
    // Each call takes a linear congruential step; uint32 arithmetic wraps modulo 2^32, and the
    // fixed seed keeps the survey identical on every run.
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits divided by 2^24 give a value in [0, 1), shifted to [-0.5, 0.5), so jitter()
    // * 6 moves a point by up to 3 m.
    return (seed >> 8) / double(1 << 24) - 0.5;
  };
  for (int i = 0; i < kSide; ++i)
    for (int j = 0; j < kSide; ++j) {
      const double e = 412000.0 + j * kSpacingM + jitter() * 6.0;
      const double n = 7654000.0 + i * kSpacingM + jitter() * 6.0;
      const double x = (e - 412000.0) / 40.0, y = (n - 7654000.0) / 50.0;
      // Smooth hills plus a rise of 2 cm per metre eastwards; the height is then rounded to
      // centimetres, so 123.456 becomes 123.46.
      const double h = 120.0 + 6.0 * std::sin(x) + 4.0 * std::cos(y) + 0.02 * (e - 412000.0);
      // Points whose row plus column is a multiple of 17 get the code well, e.g. point 1 and point
      // 70 (row 4, column 13).
      Point* p = m.new_point(QString::number(i * kSide + j + 1), n, e, std::round(h * 100.0) / 100.0,
                             (i + j) % 17 == 0 ? QStringLiteral("well") : QString());
      m.points.push_back(p);
    }
  m.touch(ModelList::points);
  std::vector<Vec2> coords;
  for (const Point* p : m.points) coords.push_back({p->east, p->north});
  // QJ asks qhull to joggle the input, so grid points lying nearly on a common circle still
  // triangulate; the indices refer to m.points because coords follows its order.
  for (const IndexTriangle& t : qhull_delaunay(coords, QStringLiteral("QJ")))
    m.tin_triangles.emplace_back(m.points[t[0]], m.points[t[1]], m.points[t[2]]);
  m.touch(ModelList::tin_triangles);
  m.elevation_contours = generate_elevation_contours(m.tin_triangles, 0.5);
  apply_index_flags(m.elevation_contours, 2.5);
  m.touch(ModelList::elevation_contours);
  StructuralLine line;
  // Three survey points form the line's base: 20 (row 1, column 6), 50 (row 3, column 8) and 95
  // (row 6, column 11).
  line.base = {m.points[20], m.points[50], m.points[95]};
  m.structural_lines.push_back(line);
  m.touch(ModelList::structural_lines);
  m.grid_nodes = layout_grid_nodes(m.points, 50.0);
  m.touch(ModelList::grid_nodes);
}

// A few elements of every drawn kind over the survey.
void add_drawing(PlanModel& m) {
  const Vec2 o{412000.0, 7654000.0};
  auto at = [&o](double e, double n) { return Vec2{o.x + e, o.y + n}; };
  m.draw_elements.push_back(make_line_element(at(10, 10), at(60, 20)));
  m.draw_elements.push_back(make_polyline_element({at(20, 40), at(40, 60), at(30, 80), at(60, 90)}));
  m.draw_elements.push_back(make_polygon_element({at(90, 20), at(120, 25), at(110, 50)}));
  m.draw_elements.push_back(make_circle_element(at(140, 120), 8.0));
  // The three picks are not in line; they lie on the circle about offset (60, 120) with radius 20.
  const Vec2 a = at(40, 120), b = at(60, 140), c = at(80, 120);
  m.draw_elements.push_back(make_arc_element(a, b, c, *compute_arc_geometry(a, b, c)));
  m.draw_elements.push_back(make_stairs_element(*rectangle_corners(at(100, 70), at(130, 80), 8.0, true), 1.0));
  m.draw_elements.push_back(make_text_element(at(15, 100), QStringLiteral("Текст"), 0.0));
  m.draw_elements.push_back(make_text_element(at(90, 100), QStringLiteral("Turned 30"), 30.0));
  m.touch(ModelList::draw_elements);
}

// Sends a press with the button held, then a release with no buttons down, making one click;
// sendEvent delivers both before it returns.
void press_at(DrawingWidget& canvas, const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
  QMouseEvent press(QEvent::MouseButtonPress, at, canvas.mapToGlobal(at), button, button, Qt::NoModifier);
  QCoreApplication::sendEvent(&canvas, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, canvas.mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&canvas, &release);
}

// Maps the point through the canvas's current transform, so it must be called after the view for
// the shot is set.
void click(DrawingWidget& canvas, const Point* p, Qt::MouseButton button = Qt::LeftButton) {
  press_at(canvas, canvas.point_transform()->to_screen(p->east, p->north).toPoint(), button);
}

void move_to(DrawingWidget& canvas, const QPoint& at) {
  QMouseEvent move(QEvent::MouseMove, at, canvas.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&canvas, &move);
}

}  // namespace

int main(int argc, char** argv) {
  // The session must come first, because it builds the QApplication that every widget below needs.
  const karvel::tools::ScreenshotSession session(argc, argv);
  ScriptedPrompts prompts;
  MainWindow window(&prompts);
  window.resize(kWindowWidthPx, kWindowHeightPx);
  fill_survey(window.model);
  add_drawing(window.model);
  window.model.project_name = QStringLiteral("Screenshots");
  window.model.project_folder = QDir::tempPath();
  window.show();
  QCoreApplication::processEvents();
  DrawingWidget* canvas = window.drawing_widget;
  // Refreshes the view and processes pending events so the canvas is painted before the window is
  // grabbed.
  auto shot = [&](const QString& name) {
    canvas->refresh_view(true);
    QCoreApplication::processEvents();
    return session.save(window.grab(), name);
  };

  // A failed save clears ok, but the remaining shots are still taken; the exit code is 1 if any
  // save failed.
  bool ok = true;
  for (bool dark : {false, true}) {
    // The toolbar button's own path, so icons and canvas follow as for a user.
    if (window.is_dark_theme != dark) window.toggle_theme();
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    canvas->fit_to_content();
    ok &= shot(QStringLiteral("canvas_%1.png").arg(theme));
    // Zooms in three times, with the offsets set as negative fractions of the canvas size, e.g.
    // -1080 px on a canvas 1200 px wide.
    canvas->zoom_factor = 3.0;
    canvas->offset_x = -canvas->width() * 0.9;
    canvas->offset_y = -canvas->height() * 0.8;
    ok &= shot(QStringLiteral("canvas_%1_zoomed.png").arg(theme));
    canvas->fit_to_content();
    canvas->start_zoom_window();
    // The zoom band is set directly as a 300 by 220 px rectangle, while the delete band below is
    // spanned through its tool.
    canvas->zoom_window().band_active = true;
    canvas->zoom_window().band_start = QPoint(300, 200);
    canvas->zoom_window().band_end = QPoint(600, 420);
    // The delete band as the user spans it: the first corner, then the cursor.
    DeleteRectTool& rect = *canvas->tool_as<DeleteRectTool>(ToolMode::delete_rect_mode);
    rect.start();
    QMouseEvent corner(QEvent::MouseButtonPress, QPointF(700, 300), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    rect.press(corner);
    rect.own_move(QPoint(850, 450), false, [] {});
    ok &= shot(QStringLiteral("canvas_%1_overlays.png").arg(theme));
    canvas->cancel_zoom_window();
    rect.stop();

    // The arc through two picks towards the cursor, then the stairs on their side.
    const auto& pts = window.model.points;
    start_drawing_arc_3points(window.context());
    // pts[30] and pts[60] are at row and column 2 and 4; the cursor then sits near pts[36], at row
    // 2, column 8.
    click(*canvas, pts[30]);
    click(*canvas, pts[60]);
    move_to(*canvas, canvas->point_transform()->to_screen(pts[36]->east + 5, pts[36]->north - 5).toPoint());
    ok &= shot(QStringLiteral("canvas_%1_arc_preview.png").arg(theme));
    start_drawing_stairs(window.context());
    prompts.number_pairs = {std::pair{10.0, 1.5}};
    click(*canvas, pts[150]);
    click(*canvas, pts[153]);
    move_to(*canvas, canvas->point_transform()->to_screen(pts[180]->east, pts[180]->north).toPoint());
    ok &= shot(QStringLiteral("canvas_%1_stairs_preview.png").arg(theme));
    canvas->_deactivate_all_modes();

    // A perpendicular waiting for its side, then a text turned by the cursor.
    cogo_perpendicular(window.context());
    prompts.numbers = {20.0};
    // pts[45] lies between pts[30] and pts[60] on the diagonal, so a cursor 8 m east and north of
    // it sits off one side of that line.
    click(*canvas, pts[30]);
    click(*canvas, pts[60]);
    move_to(*canvas, canvas->point_transform()->to_screen(pts[45]->east + 8, pts[45]->north + 8).toPoint());
    ok &= shot(QStringLiteral("canvas_%1_cogo_preview.png").arg(theme));
    canvas->_deactivate_all_modes();
    start_drawing_text(window.context());
    prompts.texts = {QStringLiteral("Склад №2")};
    // The anchor is 3 m east of pts[90]; the cursor then moves 120 px right and 60 px down from
    // it.
    const QPoint anchor = canvas->point_transform()->to_screen(pts[90]->east + 3, pts[90]->north).toPoint();
    press_at(*canvas, anchor);
    move_to(*canvas, anchor + QPoint(120, 60));
    ok &= shot(QStringLiteral("canvas_%1_text_preview.png").arg(theme));
    canvas->_deactivate_all_modes();
  }
  return ok ? 0 : 1;
}
