// Relief symbols and their capture previews on the canvas, probed pixel by
// pixel: masks, edges, hachures and dots, the early rock pass while the view
// moves, the lower edge's dashes, and PNG pictures of all of it for review.
#include "symbols/ui/relief_paint.h"

#include <QDir>

#include "symbols/ui/relief_tools.h"
#include "symbols/ui/symbols_module.h"
#include "symbols_fixture.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

const QColor kBrown(139, 69, 19);
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kLightMask(254, 254, 254);
const QColor kDarkGround(30, 30, 30);

int distance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Screen positions of the fixture's survey (5 px a metre, 800 x 600):
// x = 50 + 5 e, y = 550 - 5 n.
class ReliefPaintTest : public SymbolsTest {
 protected:
  void SetUp() override {
    SymbolsTest::SetUp();
    set_toggle("action_points", false);  // no markers or labels over the probes
    set_toggle("action_symbols", true);
  }
  // Whether the pixel at `at` or one of its eight neighbours shows `color`.
  static bool shows(const QImage& image, QPointF at, const QColor& color, int tolerance = 24) {
    const QPoint c = at.toPoint();
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (distance(image.pixelColor(c + QPoint(dx, dy)), color) < tolerance) return true;
    return false;
  }
  QColor at(const QImage& image, double east, double north) {
    return image.pixelColor(screen_of(east, north).toPoint());
  }
  // A symbol straight into its list: upper edge D-C (north 100), lower A-F-B
  // (north 0, bending at F), one hachure from (25.1, 100) to (25.1, 60), in
  // the middle of a pixel column.
  ReliefSymbol symbol(std::vector<Point*> upper = {}, std::vector<Point*> lower = {}) {
    ReliefSymbol s;
    s.upper = upper.empty() ? std::vector<Point*>{pts["D"], pts["C"]} : upper;
    s.lower = lower.empty() ? std::vector<Point*>{pts["A"], pts["F"], pts["B"]} : lower;
    s.strokes = {{25.1, 100, 25.1, 60}};
    return s;
  }
  void add(ReliefKind kind, ReliefSymbol s) {
    model().relief(kind).push_back(std::move(s));
    model().touch(ModelList::relief_symbols);
  }
  void set_theme(bool dark) {
    if (window->is_dark_theme != dark) window->toggle_theme();
    paint();  // the first paint after a change takes the theme up
  }
  QImage paint_moving() {
    canvas()._begin_interaction();
    QImage image = paint();
    canvas()._end_interaction();
    return image;
  }
  void save(const QImage& image, const QString& name) {
    if (const QByteArray dir = qgetenv("KARVEL_PREVIEW_PNG_DIR"); !dir.isEmpty()) {
      QDir().mkpath(QString::fromUtf8(dir));
      image.save(QDir(QString::fromUtf8(dir)).filePath(name + QStringLiteral(".png")));
    }
  }
};

}  // namespace

TEST_F(ReliefPaintTest, EachKindDrawsItsMaskEdgesAndHachuresInItsColours) {
  struct Case {
    ReliefKind kind;
    QColor light, dark;
  };
  const Case cases[] = {
      {ReliefKind::cliff, kBrown, kBrown},
      {ReliefKind::rock, kBrown, kBrown},
      {ReliefKind::slope, kBlack, kWhite},
      {ReliefKind::slope_fortified, kBlack, kWhite},
  };
  for (const Case& c : cases) {
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(std::string(relief_list_name(c.kind)) + (dark ? " dark" : " light"));
      for (ReliefKind k : kReliefKinds) model().relief(k).clear();
      ReliefSymbol s = symbol();
      s.circles = {{75.1, 79.9, 1.0}};  // 5 px about a pixel's middle; only the fortified slope draws dots
      add(c.kind, s);
      set_theme(dark);
      const QImage image = paint();
      const QColor ink = dark ? c.dark : c.light;
      const QColor ground = dark ? kDarkGround : kWhite;
      EXPECT_TRUE(shows(image, screen_of(75, 100), ink)) << "upper edge";
      EXPECT_TRUE(shows(image, screen_of(1, 0), ink)) << "lower edge, first dash";
      EXPECT_TRUE(shows(image, screen_of(25.1, 80), ink)) << "hachure";
      EXPECT_FALSE(shows(image, screen_of(30, 80), ink)) << "beside the hachure";
      EXPECT_EQ(shows(image, screen_of(76.1, 79.9), ink, 90), c.kind == ReliefKind::slope_fortified) << "dot ring";
      EXPECT_FALSE(shows(image, screen_of(75.1, 79.9), ink)) << "the dot is not filled";
      if (!dark) EXPECT_EQ(at(image, 60, 40), kLightMask) << "mask";
      if (dark) EXPECT_EQ(at(image, 60, 40), kDarkGround) << "mask";
      EXPECT_EQ(at(image, 60, 105), ground) << "outside the symbol";
    }
  }
}

TEST_F(ReliefPaintTest, MasksNeedTwoPointsOnEachEdgeAndEverythingNeedsSymbolsAndPoints) {
  // A fortified slope whose lower edge has one point: no mask, but its upper
  // edge and hachure still show.
  ReliefSymbol one_lower = symbol({}, {pts["A"]});
  add(ReliefKind::slope_fortified, one_lower);
  QImage image = paint();
  EXPECT_EQ(at(image, 15, 70), kWhite);  // inside D-C and inside what D-C-A would be
  EXPECT_TRUE(shows(image, screen_of(75, 100), kBlack));
  EXPECT_TRUE(shows(image, screen_of(25.1, 80), kBlack));

  model().relief(ReliefKind::slope_fortified).clear();
  add(ReliefKind::cliff, symbol());
  add(ReliefKind::rock, symbol({pts["D"], pts["C"]}, {pts["A"], pts["B"]}));
  set_toggle("action_symbols", false);
  image = paint();
  EXPECT_EQ(at(image, 60, 40), kWhite);
  EXPECT_FALSE(shows(image, screen_of(75, 100), kBrown));
  EXPECT_FALSE(shows(paint_moving(), screen_of(75, 100), kBrown)) << "no early rock pass either";
}

TEST_F(ReliefPaintTest, WhileTheViewMovesOnlyRocksAndThreePreviewsRemain) {
  // The cliff over the west half, the rock over the east half, no hachures.
  for (const auto& [kind, upper, lower] :
       {std::tuple{ReliefKind::cliff, std::vector<Point*>{pts["D"], pts["E"]}, std::vector<Point*>{pts["A"], pts["F"]}},
        std::tuple{ReliefKind::rock, std::vector<Point*>{pts["E"], pts["C"]},
                   std::vector<Point*>{pts["F"], pts["B"]}}}) {
    ReliefSymbol s = symbol(upper, lower);
    s.strokes.clear();
    add(kind, s);
  }
  QImage image = paint_moving();
  EXPECT_FALSE(shows(image, screen_of(25, 75), kBrown)) << "cliff edge";
  EXPECT_TRUE(shows(image, screen_of(75, 75), kBrown)) << "rock edge";
  EXPECT_EQ(at(image, 75, 40), kLightMask) << "rock mask";
  image = paint();
  EXPECT_TRUE(shows(image, screen_of(25, 75), kBrown)) << "cliff edge at rest";

  for (ReliefKind kind : kReliefKinds) {
    SCOPED_TRACE(relief_list_name(kind));
    start_relief_symbol(window->context(), kind);
    click("A");
    click("D");
    const bool at_rest_only = kind == ReliefKind::slope_fortified;
    EXPECT_NE(shows(paint_moving(), screen_of(0, 50), relief_tool_row(kind).preview_line), at_rest_only);
    EXPECT_TRUE(shows(paint(), screen_of(0, 50), relief_tool_row(kind).preview_line));
  }
}

// While the view moves the early pass draws each rock whole before the next:
// the second rock's mask covers the first rock's hachure where they overlap.
// At rest the later passes draw all masks, then all lines, over it.
TEST_F(ReliefPaintTest, TheEarlyPassDrawsEachRocksMaskThenItsLines) {
  add(ReliefKind::rock, symbol());  // hachure at east 25.1 from north 100 to 60
  ReliefSymbol second = symbol({pts["D"], pts["E"]}, {pts["A"], pts["F"]});  // the west half below D-E
  second.strokes.clear();
  add(ReliefKind::rock, second);
  QImage image = paint_moving();
  EXPECT_TRUE(shows(image, screen_of(25.1, 90), kBrown)) << "first hachure outside the second rock";
  EXPECT_FALSE(shows(image, screen_of(25.1, 65), kBrown)) << "first hachure under the second mask";
  EXPECT_EQ(at(image, 20, 65), kLightMask);
  image = paint();
  EXPECT_TRUE(shows(image, screen_of(25.1, 65), kBrown)) << "at rest the lines lie over every mask";
}

// Lower edge A-F-B: F lies 250 px from A, at phase 10 of the 20 px period
// (12 px dash, 8 px gap, square caps 1 px over each end). Run on across F,
// the dash ends at 303 and the next begins at 309; begun anew at F, a dash
// would cover 299 to 313.
TEST_F(ReliefPaintTest, TheLowerEdgesDashesRunOnAcrossItsPoints) {
  add(ReliefKind::rock, symbol());
  const QPoint f = screen_of("F");
  ASSERT_EQ(f, QPoint(300, 550));
  for (const bool moving : {true, false}) {
    SCOPED_TRACE(moving ? "early rock pass" : "line pass");
    const QImage image = moving ? paint_moving() : paint();
    EXPECT_TRUE(shows(image, QPointF(f.x() + 1, f.y()), kBrown, 60)) << "the dash through F";
    for (int x : {305, 306}) EXPECT_GT(distance(image.pixelColor(x, f.y()), kBrown), 60) << "gap at " << x;
    EXPECT_TRUE(shows(image, QPointF(312, f.y()), kBrown, 60)) << "the next dash";
  }
}

TEST_F(ReliefPaintTest, PreviewsRingThePicksAndDrawTheEdgesInBothThemes) {
  set_toggle("action_symbols", false);  // the previews do not depend on it
  for (const bool dark : {false, true}) {
    set_theme(dark);
    for (const ReliefToolRow& row : relief_tool_rows()) {
      SCOPED_TRACE(std::string(relief_list_name(row.kind)) + (dark ? " dark" : " light"));
      start_relief_symbol(window->context(), row.kind);
      click("D");
      QImage image = paint();
      EXPECT_TRUE(shows(image, screen_of("D") + QPoint(6, 0), kRed)) << "ring of one pick";
      EXPECT_FALSE(shows(image, screen_of(50, 100), row.preview_line)) << "no edge with one pick";
      click("C");
      relief_tool(canvas(), row.kind)->finish();
      click("A");
      click("F");
      image = paint();
      EXPECT_TRUE(shows(image, screen_of(50, 100), row.preview_line)) << "upper edge";
      EXPECT_TRUE(shows(image, screen_of(1, 0), row.preview_line)) << "lower edge";
      EXPECT_TRUE(shows(image, screen_of("F") + QPoint(0, -6), kRed)) << "ring on a lower pick";
      EXPECT_FALSE(shows(image, screen_of(75, 0), row.preview_line)) << "nothing past the last pick";
    }
  }
  canvas()._deactivate_all_modes();
  // No survey points: no preview.
  start_relief_symbol(window->context(), ReliefKind::cliff);
  click("D");
  model().points.clear();
  model().touch(ModelList::points);
  EXPECT_NO_THROW(paint());
}

// Not a check: pictures of the four kinds at rest and of their previews, in
// both themes, for review (with KARVEL_PREVIEW_PNG_DIR set).
TEST_F(ReliefPaintTest, PicturesForReview) {
  if (qgetenv("KARVEL_PREVIEW_PNG_DIR").isEmpty()) GTEST_SKIP() << "KARVEL_PREVIEW_PNG_DIR not set";
  for (ReliefKind kind : kReliefKinds) {
    for (const bool dark : {false, true}) {
      for (ReliefKind k : kReliefKinds) model().relief(k).clear();
      window->history.clear();
      canvas()._deactivate_all_modes();
      set_theme(dark);
      const QString name = QString::fromUtf8(relief_list_name(kind)) + (dark ? "-dark" : "-light");
      start_relief_symbol(window->context(), kind);
      for (const char* p : {"D", "E", "C"}) click(QString::fromUtf8(p));
      relief_tool(canvas(), kind)->finish();
      for (const char* p : {"A", "F"}) click(QString::fromUtf8(p));
      save(paint(), QStringLiteral("relief-preview-") + name);
      click("B");
      relief_tool(canvas(), kind)->finish();
      ASSERT_EQ(model().relief(kind).size(), 1u);
      save(paint(), QStringLiteral("relief-") + name);
    }
  }
}
