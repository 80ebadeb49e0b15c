/*
 * Tests the contour display in a full MainWindow. The canvas builds smoothed paths from the
 * model's elevation contours and caches them in the canvas's ContourCanvasState, keyed by the
 * contours. The chaikin_iterations display setting and the contours toggle change what is served,
 * while refresh_view and _invalidate_layer_caches drop different parts of the cache. The settings
 * dialog, driven through dialog hooks and scripted prompts, changes the setting without touching
 * the project or its undo history. The same state also answers heights on the model's TIN.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "app/main_window.h"
#include "canvas/drawing_widget.h"
#include "contouring/ui/contour_canvas_state.h"
#include "contouring/ui/contouring_module.h"
#include "contouring/ui/surface_settings_dialog.h"
#include "core/prompts.h"
#include "dialog_support.h"
#include "test_support.h"
#include "tin_builder.h"

using namespace karvel;

namespace {

class ContourDisplay : public ::testing::Test {
 protected:
  // The first level is the thick index line. The second has a closed square and a one-point
  // polyline that must produce no path, which is why two paths come back from three polylines.
  void SetUp() override {
    window = std::make_unique<MainWindow>(&prompts);
    canvas = window->drawing_widget;
    ASSERT_NE(canvas, nullptr);
    contours = canvas->hooks.contour_state.get();
    ASSERT_NE(contours, nullptr);
    // One open index line of three points and one closed ordinary square.
    window->model.elevation_contours = {{100.0, {{{0, 0}, {4, 0}, {4, 4}}}, true},
                                        {100.5, {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, {{7, 7}}}, false}};
    window->model.touch(ModelList::elevation_contours);
  }
  static std::vector<int> element_counts(const std::vector<ContourPath>& paths) {
    std::vector<int> out;
    for (const auto& p : paths) out.push_back(p.path.elementCount());
    return out;
  }
  // Registers the step to run on the next SurfaceSettingsDialog that opens, so call it before the
  // code that shows the dialog.
  static void when_dialog_opens(std::function<void(SurfaceSettingsDialog&)> step) {
    karvel::testing::when_dialog_opens<SurfaceSettingsDialog>(std::move(step));
  }

  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  DrawingWidget* canvas = nullptr;
  ContourCanvasState* contours = nullptr;
};

// The element counts equal points × 2^passes, plus one for a closed ring. With 2 passes that is
// 3×4 = 12 and 4×4+1 = 17, and the closing copy of the first vertex is not counted.
TEST_F(ContourDisplay, PathsAreSmoothedCachedAndFollowTheSettings) {
  // Two passes by default: 3 open points become 12, a 4-vertex ring 17; a
  // one-point polyline has no path.
  const auto& paths = canvas->_get_contour_paths();
  EXPECT_EQ(element_counts(paths), (std::vector<int>{12, 17}));
  EXPECT_TRUE(paths[0].thick);
  EXPECT_FALSE(paths[1].thick);
  EXPECT_EQ(&canvas->_get_contour_paths(), &paths);  // served from the cache

  // Clamped to 6 passes, this gives 3×64 = 192 and 4×64+1 = 257.
  window->contour_display_settings[QStringLiteral("chaikin_iterations")] = 10;  // clamped to 6
  EXPECT_EQ(element_counts(canvas->_get_contour_paths()), (std::vector<int>{3 * 64, 4 * 64 + 1}));

  window->action(QStringLiteral("action_contours"))->setChecked(false);
  EXPECT_TRUE(canvas->_get_contour_paths().empty());
  EXPECT_FALSE(contours->paths.empty());  // the toggle leaves the cache alone
  window->action(QStringLiteral("action_contours"))->setChecked(true);

  // With the contours cleared and touched, the cache is emptied and its key reset, instead of only
  // being hidden.
  window->model.elevation_contours.clear();
  window->model.touch(ModelList::elevation_contours);
  EXPECT_TRUE(canvas->_get_contour_paths().empty());
  EXPECT_TRUE(contours->paths.empty());
  EXPECT_FALSE(contours->paths_key);
}

// The contour code's caches go with the canvas's: a refresh (after any data
// change) drops the rasters, whose keys hold the view alone, and keeps the
// paths, keyed by the contours; dropping all the canvas's caches drops both.
TEST_F(ContourDisplay, ContourCachesGoWithTheCanvasCaches) {
  // Fills all three cache parts: the paths with their key, one raster and one busy raster mark.
  const auto fill = [this] {
    canvas->_get_contour_paths();
    contours->rasters[{7, false}] = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
    contours->rasters_busy.insert({8, false});
  };
  fill();
  ASSERT_TRUE(contours->paths_key);
  // refresh_view drops the raster entries and busy marks but keeps the paths and their key.
  canvas->refresh_view();
  EXPECT_TRUE(contours->rasters.empty());
  EXPECT_TRUE(contours->rasters_busy.empty());
  EXPECT_EQ(contours->paths.size(), 2u);
  EXPECT_TRUE(contours->paths_key);

  fill();
  // Full invalidation also drops the paths and resets their key.
  canvas->_invalidate_layer_caches();
  EXPECT_TRUE(contours->rasters.empty());
  EXPECT_TRUE(contours->rasters_busy.empty());
  EXPECT_TRUE(contours->paths.empty());
  EXPECT_FALSE(contours->paths_key);
}

// The help button raises one information prompt, and accepting with 3 both stores the setting and
// resets the path key. The project stays clean with nothing to undo, and a later reject leaves the
// stored 3.
TEST_F(ContourDisplay, SettingsOkChangesThePassesWithoutUndoOrChange) {
  canvas->_get_contour_paths();
  bool light = false;
  when_dialog_opens([&](SurfaceSettingsDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Настройка сглаживания горизонталей"));
    EXPECT_EQ(d.iterations_spin->value(), 2);
    EXPECT_EQ(d.iterations_spin->minimum(), 1);
    EXPECT_EQ(d.iterations_spin->maximum(), 6);
    light = d.palette().color(QPalette::Window) == QColor(240, 240, 240);
    d.help_button->click();
    d.iterations_spin->setValue(3);
    d.accept();
  });
  open_contour_settings(window->context());
  EXPECT_TRUE(light);
  EXPECT_EQ(window->contour_display_settings.at(QStringLiteral("chaikin_iterations")), 3);
  EXPECT_FALSE(contours->paths_key);
  // Three passes: 3×8 = 24 and 4×8+1 = 33.
  EXPECT_EQ(element_counts(canvas->_get_contour_paths()), (std::vector<int>{24, 33}));
  EXPECT_FALSE(window->model.project_dirty);
  EXPECT_FALSE(window->can_undo());
  ASSERT_EQ(prompts.of_kind(QStringLiteral("information")).size(), 1u);
  EXPECT_EQ(prompts.of_kind(QStringLiteral("information"))[0].title, QStringLiteral("Итерации Chaikin"));
  EXPECT_TRUE(prompts.saw_text(QStringLiteral("• 2 — оптимально для большинства чертежей")));

  when_dialog_opens([](SurfaceSettingsDialog& d) {
    EXPECT_EQ(d.iterations_spin->value(), 3);
    d.iterations_spin->setValue(5);
    d.reject();
  });
  open_contour_settings(window->context());
  EXPECT_EQ(window->contour_display_settings.at(QStringLiteral("chaikin_iterations")), 3);
}

// The three corners fix the plane 10 + x + 2y in TinBuilder's first two coordinates. The lookup
// takes them in the other order, so (5,0) means y = 5 and gives 20, and (0,5) gives 15. With no
// triangles, the lookup answers 0.
TEST_F(ContourDisplay, CanvasAnswersHeightsOnTheTin) {
  EXPECT_EQ(contours->heights.interpolate_height_from_surface(1, 1), 0.0);  // no TIN
  karvel::testing::TinBuilder tin(window->model.point_store);
  tin.add({0, 0, 10}, {10, 0, 20}, {0, 10, 30});
  window->model.tin_triangles = tin.triangles;
  window->model.touch(ModelList::tin_triangles);
  EXPECT_NEAR(contours->heights.interpolate_height_from_surface(5, 0), 20.0, 1e-12);  // north 5, east 0
  EXPECT_NEAR(contours->heights.interpolate_height_from_surface(0, 5), 15.0, 1e-12);
  window->model.tin_triangles.clear();
  window->model.touch(ModelList::tin_triangles);
  EXPECT_EQ(contours->heights.interpolate_height_from_surface(0, 5), 0.0);
}

}  // namespace
