// Where and in what colour the outline previews draw, probed pixel by pixel.
#include <QDir>

#include "symbols/ui/symbols_module.h"
#include "symbols_fixture.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

class AreaPreviewTest : public SymbolsTest {
 protected:
  static bool near(const QColor& p, const QColor& color) {
    return std::abs(p.red() - color.red()) + std::abs(p.green() - color.green()) + std::abs(p.blue() - color.blue()) <
           24;
  }
  // Whether the pixel at `at`, or one of its eight neighbours, shows `color`.
  static bool shows(const QImage& image, QPointF at, QColor color) {
    const QPoint c = at.toPoint();
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (near(image.pixelColor(c + QPoint(dx, dy)), color)) return true;
    return false;
  }
  void pick(AreaKind kind, std::initializer_list<const char*> names) {
    start_area_symbol(window->context(), kind);
    for (const char* n : names) click(QString::fromUtf8(n));
  }
  // The first paint after a change of theme takes the theme up; the probes
  // look at the paints after it.
  void set_theme(bool dark) {
    if (window->is_dark_theme == dark) return;
    window->toggle_theme();
    paint();
  }
  void save(const QImage& image, const QString& name) {
    if (const QByteArray dir = qgetenv("KARVEL_PREVIEW_PNG_DIR"); !dir.isEmpty()) {
      QDir().mkpath(QString::fromUtf8(dir));
      image.save(QDir(QString::fromUtf8(dir)).filePath(name + QStringLiteral(".png")));
    }
  }
};

}  // namespace

// The open chain in the kind's colour with a ring of 4 px on each pick; never
// the closing segment back to the first pick.
TEST_F(AreaPreviewTest, EachKindDrawsItsChainAndRingsInItsColoursInBothThemes) {
  for (const bool dark : {false, true}) {
    set_theme(dark);
    for (const AreaToolRow& row : area_tool_rows()) {
      SCOPED_TRACE(std::string(row.row_id) + (dark ? " dark" : " light"));
      pick(row.kind, {"A", "B", "C"});
      move_to(screen_of(25, 75).toPoint());
      const QImage image = paint();
      save(image, QString::fromUtf8(row.row_id) + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
      const QColor line = row.line.in(dark);
      const QColor ring = row.ring.in(dark);
      // The segments A-B (south side) and B-C (east side), a little off F
      // so that no point label covers the probe.
      EXPECT_TRUE(shows(image, screen_of(30, 0), line));
      EXPECT_TRUE(shows(image, screen_of(100, 70), line));
      // Rings 4 px around each pick, on their west side.
      for (const char* n : {"A", "B", "C"})
        EXPECT_TRUE(shows(image, screen_of(QString::fromUtf8(n)) - QPointF(4, 0), ring)) << n;
      // No closing segment C-A.
      EXPECT_FALSE(shows(image, screen_of(40, 40), line));
      // Windfall and clearcut follow the cursor from the last pick.
      const QPointF band = (QPointF(screen_of("C")) + screen_of(25, 75)) / 2;
      EXPECT_EQ(shows(image, band, line), row.look == OutlineLook::rubber_band);
      canvas()._deactivate_all_modes();
    }
  }
}

TEST_F(AreaPreviewTest, TheColoursThatDependOnTheTheme) {
  struct Case {
    AreaKind kind;
    QColor light, dark;
  };
  const QColor green(0, 200, 0);
  const Case cases[] = {{AreaKind::gravel, {139, 69, 19}, {200, 150, 100}},
                        {AreaKind::boulder, {120, 72, 0}, {200, 150, 100}},
                        {AreaKind::talus, {139, 69, 19}, {200, 150, 100}},
                        {AreaKind::forest, green, green},
                        {AreaKind::sparse_forest, {0, 180, 120}, {0, 180, 120}},
                        {AreaKind::forest_regrowth, {0, 160, 0}, {0, 160, 0}},
                        {AreaKind::windfall, green, green},
                        {AreaKind::clearcut, green, green},
                        {AreaKind::grass, green, green},
                        {AreaKind::tall_grass, green, green},
                        {AreaKind::reed, green, green},
                        {AreaKind::lawn, green, green},
                        {AreaKind::bush, {0, 150, 0}, {0, 150, 0}},
                        {AreaKind::garden, {0, 140, 0}, {0, 140, 0}},
                        {AreaKind::bog, {0, 128, 0}, {0, 128, 0}},
                        {AreaKind::stone, {128, 128, 128}, {128, 128, 128}}};
  for (const Case& c : cases) {
    for (const bool dark : {false, true}) {
      set_theme(dark);
      pick(c.kind, {"A", "B"});
      EXPECT_TRUE(shows(paint(), screen_of(30, 0), dark ? c.dark : c.light)) << row_id(c.kind).toStdString() << dark;
    }
  }
  // The landslide: orange dashes 2 px wide, brown rings.
  pick(AreaKind::landslide, {"A", "B"});
  const QImage image = paint();
  // Along A-B, between the rings: dashes and gaps in turn.
  const QColor background = image.pixelColor(screen_of(25, 75).toPoint());
  int orange = 0, gaps = 0;
  for (double e = 10; e <= 40; e += 0.2) {
    const QColor p = image.pixelColor(screen_of(e, 0).toPoint());
    orange += near(p, QColor(255, 165, 0));
    gaps += near(p, background);
  }
  EXPECT_GT(orange, 60);
  EXPECT_GT(gaps, 10);
  EXPECT_TRUE(shows(image, screen_of("B") - QPointF(4, 0), QColor(139, 69, 19)));
}

TEST_F(AreaPreviewTest, OnePickShowsItsRingAndNoSurveyPointsShowNothing) {
  pick(AreaKind::windfall, {"A"});
  move_to(screen_of(50, 80).toPoint());
  QImage image = paint();
  EXPECT_TRUE(shows(image, screen_of("A") - QPointF(4, 0), QColor(0, 200, 0)));
  EXPECT_TRUE(shows(image, (QPointF(screen_of("A")) + screen_of(50, 80)) / 2, QColor(0, 200, 0)));
  const QPointF at_a = screen_of("A");
  // Without survey points the picks have no place on the screen.
  model().points.clear();
  model().touch(ModelList::points);
  image = paint();
  EXPECT_FALSE(shows(image, at_a - QPointF(4, 0), QColor(0, 200, 0)));
  EXPECT_TRUE(canvas().is_active(ToolMode::windfall_contour_mode));
}
