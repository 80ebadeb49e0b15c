// What the COGO tools show beneath the plan while they work, and that the
// predicted point is the point the confirmation then creates.
#include <QPainter>

#include "cad_tools_fixture.h"
#include "canvas/canvas_hooks.h"
#include "recording_painter.h"

using namespace karvel;
using karvel::testing::CadToolsTest;
using karvel::testing::Drawn;
using karvel::testing::RecordingDevice;

namespace {

using Handler = void (*)(AppContext&);

// The preview's marks by kind, told apart by their styles.
struct Marks {
  int rings = 0;             // green, 3 px
  int base_lines = 0;        // green, 2 px
  int prediction_lines = 0;  // orange, dashed
  int predicted_points = 0;  // orange, solid
  std::optional<QPointF> predicted_at;
  bool operator==(const Marks& o) const {
    return rings == o.rings && base_lines == o.base_lines && prediction_lines == o.prediction_lines &&
           predicted_points == o.predicted_points;
  }
};

void PrintTo(const Marks& m, std::ostream* os) {
  *os << "{rings " << m.rings << ", base " << m.base_lines << ", prediction " << m.prediction_lines << ", point "
      << m.predicted_points << "}";
}

class CogoPreviewTest : public CadToolsTest {
 protected:
  Marks paint_previews(bool dark = false) {
    RecordingDevice device;
    {
      QPainter painter(&device);
      const SceneState state = canvas()._build_scene_state();
      canvas().hooks.layer(PaintStep::tool_previews)(
          PaintContext{painter, state, dark, false, 1000.0, canvas()._get_points_bounds()});
    }
    Marks m;
    const QColor green(0, 255, 0), orange(255, 165, 0);
    for (const Drawn& d : device.engine.log) {
      if (d.kind == Drawn::ellipse && d.pen == green && d.pen_width == 3) ++m.rings;
      if (d.kind == Drawn::line && d.pen == green && d.pen_width == 2) ++m.base_lines;
      if (d.kind == Drawn::line && d.pen == orange && d.style == Qt::DashLine) ++m.prediction_lines;
      if (d.kind == Drawn::ellipse && d.pen == orange && d.style == Qt::SolidLine) {
        ++m.predicted_points;
        m.predicted_at = d.at;
      }
    }
    return m;
  }
};

}  // namespace

// Each tool's marks at a cursor position, and the point it then creates at
// the same position: the prediction never differs from the result.
TEST_F(CogoPreviewTest, ThePredictionIsThePointTheNextClickCreates) {
  const struct Case {
    const char* what;
    Handler start;
    CogoKind kind;
    std::vector<const char*> picks;
    std::optional<double> number;
    std::optional<std::pair<double, double>> pair;
    const char* cursor_on;   // a survey point under the cursor, or
    double east, north;      // the cursor's plan position
    Marks want;              // rings, base lines, prediction lines, predicted points
    std::optional<Vec2> at;  // the predicted (and created) point
  } cases[] = {
      // The parallelogram only over a survey point that is no pick.
      {"4th over point 3",
       cogo_fourth_from_three,
       CogoKind::fourth_point,
       {"1", "2"},
       {},
       {},
       "3",
       0,
       0,
       Marks{2, 0, 4, 1},
       Vec2{0, 5}},
      {"4th over bare plan",
       cogo_fourth_from_three,
       CogoKind::fourth_point,
       {"1", "2"},
       {},
       {},
       nullptr,
       5,
       3,
       Marks{2, 0, 0, 0},
       {}},
      {"4th over a pick",
       cogo_fourth_from_three,
       CogoKind::fourth_point,
       {"1", "2"},
       {},
       {},
       "2",
       0,
       0,
       Marks{2, 0, 0, 0},
       {}},
      {"4th, one pick",
       cogo_fourth_from_three,
       CogoKind::fourth_point,
       {"1"},
       {},
       {},
       "3",
       0,
       0,
       Marks{1, 0, 0, 0},
       {}},
      {"perpendicular north",
       cogo_perpendicular,
       CogoKind::perpendicular,
       {"1", "2"},
       5.0,
       {},
       nullptr,
       5,
       3,
       Marks{2, 1, 1, 1},
       Vec2{10, 5}},
      {"perpendicular south",
       cogo_perpendicular,
       CogoKind::perpendicular,
       {"1", "2"},
       5.0,
       {},
       nullptr,
       5,
       -3,
       Marks{2, 1, 1, 1},
       Vec2{10, -5}},
      {"polar 0",
       cogo_polar,
       CogoKind::polar,
       {"1", "2"},
       {},
       std::pair{0.0, 5.0},
       nullptr,
       5,
       3,
       Marks{2, 1, 1, 1},
       Vec2{5, 0}},
      {"polar 180",
       cogo_polar,
       CogoKind::polar,
       {"1", "2"},
       {},
       std::pair{180.0, 5.0},
       nullptr,
       5,
       -3,
       Marks{2, 1, 1, 1},
       Vec2{15, 0}},
      {"polar 90 south",
       cogo_polar,
       CogoKind::polar,
       {"1", "2"},
       {},
       std::pair{90.0, 5.0},
       nullptr,
       5,
       -3,
       Marks{2, 1, 1, 1},
       Vec2{10, -5}},
      {"prolongation",
       cogo_line,
       CogoKind::prolongation,
       {"1", "2"},
       5.0,
       {},
       nullptr,
       5,
       3,
       Marks{2, 1, 1, 1},
       Vec2{15, 0}},
      {"linear 6/8 north",
       cogo_linear_intersection,
       CogoKind::linear_intersection,
       {"1", "2"},
       {},
       std::pair{6.0, 8.0},
       nullptr,
       5,
       3,
       Marks{2, 1, 2, 1},
       Vec2{3.6, 4.8}},
      {"linear 6/8 south",
       cogo_linear_intersection,
       CogoKind::linear_intersection,
       {"1", "2"},
       {},
       std::pair{6.0, 8.0},
       nullptr,
       5,
       -3,
       Marks{2, 1, 2, 1},
       Vec2{3.6, -4.8}},
      // L = d1 + d2: the touching point on the base line.
      {"linear 4/6 touching",
       cogo_linear_intersection,
       CogoKind::linear_intersection,
       {"1", "2"},
       {},
       std::pair{4.0, 6.0},
       nullptr,
       5,
       3,
       Marks{2, 1, 2, 1},
       Vec2{4, 0}},
      // The crossing lies beyond line 1 (prolonged from 2) and on line 2 (nothing added).
      {"line intersection",
       cogo_line_intersection,
       CogoKind::line_intersection,
       {"1", "2", "4", "5"},
       {},
       {},
       nullptr,
       5,
       3,
       Marks{4, 2, 1, 1},
       Vec2{20, 0}},
      // Beyond both: each prolonged from its nearer end.
      {"line intersection outside both",
       cogo_line_intersection,
       CogoKind::line_intersection,
       {"1", "2", "A", "3"},
       {},
       {},
       nullptr,
       5,
       3,
       Marks{4, 2, 2, 1},
       Vec2{20, 0}},
      {"parallel lines",
       cogo_line_intersection,
       CogoKind::line_intersection,
       {"1", "2", "6", "7"},
       {},
       {},
       nullptr,
       5,
       3,
       Marks{4, 2, 0, 0},
       {}},
      {"line intersection, 3 picks",
       cogo_line_intersection,
       CogoKind::line_intersection,
       {"1", "2", "4"},
       {},
       {},
       nullptr,
       5,
       3,
       Marks{3, 1, 0, 0},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prompts.numbers.clear();
    prompts.number_pairs.clear();
    prompts.numbers.push_back(c.number);
    prompts.number_pairs.push_back(c.pair);
    c.start(ctx());
    for (const char* p : c.picks) click(p);
    const QPoint cursor = c.cursor_on ? screen_of(c.cursor_on) : screen_of(c.east, c.north);
    move(cursor);
    const Marks m = paint_previews();
    EXPECT_EQ(m, c.want);
    const std::optional<PlanPosition> predicted = cogo(c.kind).predicted();
    ASSERT_EQ(predicted.has_value(), c.at.has_value());
    const std::size_t before = model().points.size();
    if (!c.at) {
      cogo(c.kind).stop();
      continue;
    }
    EXPECT_NEAR(predicted->east, c.at->x, 1e-9);
    EXPECT_NEAR(predicted->north, c.at->y, 1e-9);
    const QPointF on_screen = canvas().point_transform()->to_screen(c.at->x, c.at->y);
    ASSERT_TRUE(m.predicted_at);
    EXPECT_NEAR(m.predicted_at->x(), on_screen.x(), 1e-6);
    EXPECT_NEAR(m.predicted_at->y(), on_screen.y(), 1e-6);
    // The confirmation at the same cursor: the survey point under it for the
    // 4th point, Enter for the others.
    if (c.kind == CogoKind::fourth_point)
      press(cursor);
    else
      key(Qt::Key_Return);
    ASSERT_EQ(model().points.size(), before + 1);
    EXPECT_NEAR(model().points.back()->east, predicted->east, 1e-9);
    EXPECT_NEAR(model().points.back()->north, predicted->north, 1e-9);
    window->undo_last_action();
  }
}

// The marks keep their colours in the dark theme and go with the tool.
TEST_F(CogoPreviewTest, KeepTheirColoursInTheDarkThemeAndGoWithTheTool) {
  prompts.numbers.push_back(5.0);
  cogo_perpendicular(ctx());
  click("1");
  click("2");
  move(screen_of(5, 3));
  EXPECT_EQ(paint_previews(true), (Marks{2, 1, 1, 1}));
  RecordingDevice device;
  {
    QPainter painter(&device);
    const SceneState state = canvas()._build_scene_state();
    canvas().hooks.layer(PaintStep::tool_previews)(
        PaintContext{painter, state, true, false, 1000.0, canvas()._get_points_bounds()});
  }
  ASSERT_FALSE(device.engine.log.empty());
  EXPECT_EQ(device.engine.log.front().pen, QColor(0, 255, 0));  // the rings first, the prediction over them
  EXPECT_EQ(device.engine.log.back().pen, QColor(255, 165, 0));
  cogo(CogoKind::perpendicular).stop();
  EXPECT_EQ(paint_previews(), Marks{});
}
