// The pens of the area symbols as the painter receives them: the windfall's
// and clearcut's strokes end flat at their end points, and the landslide's
// outline and the contours redrawn inside it dash at ground lengths of the
// survey scale (0.5 s m for the outline, 3 s m dash and 1 s m gap for the
// contours).
#include <gtest/gtest.h>

#include <QAction>
#include <QPainter>
#include <memory>

#include "app/main_window.h"
#include "cad_tools_ui/recording_painter.h"
#include "canvas/drawing_widget.h"
#include "core/prompts.h"
#include "symbols/ui/area_symbol_paint.h"

namespace karvel::testing {
namespace {

class AreaPenRules : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(&prompts);
    canvas = window->drawing_widget;
    canvas->resize(800, 600);
    install_area_symbol_drawing(*canvas);
    QAction* contours = window->findChild<QAction*>(QStringLiteral("action_contours"));
    ASSERT_NE(contours, nullptr);
    contours->setChecked(true);
    // A 10 m square survey whose corners are the areas' outline.
    for (auto [e, n] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}}) {
      Point* p = model().new_point(QString::number(model().points.size() + 1), n, e, 0.0);
      model().points.push_back(p);
      outline.push_back(p);
    }
    model().touch(ModelList::points);
  }
  void TearDown() override {
    window->history.clear();
    window.reset();
  }
  PlanModel& model() { return window->model; }
  // What the kind's drawing hands the painter at the survey scale `survey`.
  std::vector<Drawn> strokes_of(AreaKind kind, double survey) {
    model().areas(kind).push_back(AreaSymbol{outline, {}});
    model().touch(ModelList::area_symbols);
    RecordingDevice device;
    {
      QPainter painter(&device);
      const SceneState state = canvas->_build_scene_state();
      scale = state.scale;
      const PaintContext ctx{painter, state, false, false, survey, canvas->_get_points_bounds()};
      canvas->hooks.area_symbol(kind)(ctx);
    }
    return device.engine.log;
  }

  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
  DrawingWidget* canvas = nullptr;
  std::vector<Point*> outline;
  double scale = 0.0;  // pixels per metre of the paint
};

TEST_F(AreaPenRules, WindfallAndClearcutStrokesEndFlat) {
  for (AreaKind kind : {AreaKind::windfall, AreaKind::clearcut}) {
    SCOPED_TRACE(area_kind_word(kind));
    int pattern = 0;
    for (const Drawn& d : strokes_of(kind, 1000)) {
      if (d.kind != Drawn::line) continue;
      ++pattern;
      EXPECT_EQ(d.stroke.capStyle(), Qt::FlatCap);
      EXPECT_EQ(d.stroke.style(), Qt::SolidLine);
    }
    EXPECT_GT(pattern, 0);
  }
}

TEST_F(AreaPenRules, LandslideDashesAtGroundLengthsOfTheSurveyScale) {
  ElevationContour plain, index;
  plain.elevation = 1.0;
  plain.polylines = {{{-1, 4}, {11, 4}}};
  index.elevation = 2.0;
  index.thick = true;
  index.polylines = {{{-1, 6}, {11, 6}}};
  model().elevation_contours = {plain, index};
  model().touch(ModelList::elevation_contours);
  model().survey_scale = QStringLiteral("500");
  const std::vector<Drawn> log = strokes_of(AreaKind::landslide, 500);
  ASSERT_GT(scale, 20.0);  // the dashes below stay above their one-pixel floor
  const double s = 0.5;
  struct Want {
    QColor colour;
    double width;
    QVector<qreal> dashes;  // in pen widths
  };
  const Want outline_pen{QColor(139, 69, 19), 1, {0.5 * s * scale, 0.5 * s * scale}};
  const Want plain_pen{QColor(160, 100, 40), 1, {3 * s * scale, 1 * s * scale}};
  const Want index_pen{QColor(120, 72, 0), 2, {3 * s * scale, 1 * s * scale}};
  int seen[3] = {0, 0, 0};
  for (const Drawn& drawn : log) {
    const QPen& stroke = drawn.stroke;
    if (stroke.style() == Qt::NoPen) continue;
    const Want* wants[] = {&outline_pen, &plain_pen, &index_pen};
    for (int w = 0; w < 3; ++w) {
      if (stroke.color() != wants[w]->colour) continue;
      ++seen[w];
      EXPECT_EQ(stroke.widthF(), wants[w]->width) << w;
      EXPECT_TRUE(stroke.isCosmetic()) << w;
      ASSERT_EQ(stroke.dashPattern().size(), 2) << w;
      EXPECT_NEAR(stroke.dashPattern()[0], wants[w]->dashes[0], 1e-9) << w;
      EXPECT_NEAR(stroke.dashPattern()[1], wants[w]->dashes[1], 1e-9) << w;
      if (w > 0) {
        EXPECT_EQ(stroke.capStyle(), Qt::RoundCap) << w;
        EXPECT_EQ(stroke.joinStyle(), Qt::RoundJoin) << w;
      }
    }
  }
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[1], 1);
  EXPECT_EQ(seen[2], 1);
}

}  // namespace
}  // namespace karvel::testing
