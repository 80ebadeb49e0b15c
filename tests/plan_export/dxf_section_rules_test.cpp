// Rules of the plan drawing's sections checked on the file as ezdxf reads it:
// the order of the progress steps, the arc's chord count and equal angular
// steps, where a contour's run inside a concave landslide starts and ends,
// and the relief masks' look.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

#include "core/json_text.h"
#include "plan_export/plan_dxf.h"

using namespace karvel;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct ReadBack {
  bool skipped = false;  // ezdxf is missing
  QJsonArray entities;
};

// Writes the plan and reads its model space back with ezdxf.
ReadBack write_and_read(const PlanModel& model, DxfVersion version = DxfVersion::r2010,
                        const PlanDxfOptions& options = {}) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("plan.dxf"));
  export_plan_dxf(model, path, version, options);
  QProcess dump;
  dump.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(KARVEL_SOURCE_DIR "/tests/plan_export/dump_dxf_entities.py"), path});
  EXPECT_TRUE(dump.waitForFinished(120000));
  const QByteArray out = dump.readAllStandardOutput();
  if (dump.exitCode() == 77) return {true, {}};
  EXPECT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
  return {false, QJsonDocument::fromJson(out).array()};
}

std::vector<QJsonObject> of(const QJsonArray& all, const char* type, const char* layer) {
  std::vector<QJsonObject> out;
  for (const QJsonValue& v : all) {
    const QJsonObject e = v.toObject();
    if (e[QStringLiteral("type")].toString() == QLatin1String(type) &&
        e[QStringLiteral("layer")].toString() == QLatin1String(layer))
      out.push_back(e);
  }
  return out;
}

Polyline points_of(const QJsonObject& e) {
  Polyline out;
  for (const QJsonValue& p : e[QStringLiteral("points")].toArray())
    out.push_back({p.toArray()[0].toDouble(), p.toArray()[1].toDouble()});
  return out;
}

Point* at(PlanModel& m, double e, double n) {
  return m.new_point(QStringLiteral("p"), n, e, 0.0);
}

TEST(PlanDxfSteps, ProgressStepsComeInTheWritersOrder) {
  PlanModel m;
  m.points.push_back(at(m, 1, 1));
  std::vector<PlanDxfStep> steps;
  PlanDxfOptions options;
  options.progress = [&](PlanDxfStep s) { steps.push_back(s); };
  QTemporaryDir dir;
  export_plan_dxf(m, dir.filePath(QStringLiteral("p.dxf")), DxfVersion::r2010, options);
  EXPECT_EQ(steps, (std::vector<PlanDxfStep>{PlanDxfStep::initializing, PlanDxfStep::contours, PlanDxfStep::fills,
                                             PlanDxfStep::lines_and_texts, PlanDxfStep::tin, PlanDxfStep::boundaries,
                                             PlanDxfStep::points, PlanDxfStep::saving}));
}

// An arc is max(8, whole part of |sweep| / 5) chords of equal angle, from its
// start angle to its end angle; nothing for a sweep of 0.001 degrees or less.
TEST(PlanDxfArcs, ChordsOfEqualAngle) {
  const struct {
    double start, end;
    int chords;
  } cases[] = {
      {0, 90, 18}, {0, 94, 18},   {0, 44.9, 8},  {0, 45, 9},     {10, 30, 8},
      {90, 0, 18}, {30, 300, 54}, {0, 0.001, 0}, {0, 0.0011, 8},
  };
  // All arcs in one drawing, each about its own centre; their chords follow
  // one another in element order.
  const double r = 10;
  PlanModel m;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Json data = Json::object();
    data["center"] = Json::array({100.0 * static_cast<double>(i), 200.0});
    data["radius"] = r;
    data["start_angle"] = cases[i].start;
    data["end_angle"] = cases[i].end;
    m.draw_elements.push_back(DrawElement(QStringLiteral("arc"), data));
  }
  const ReadBack d = write_and_read(m);
  if (d.skipped) GTEST_SKIP() << "ezdxf is missing";
  const auto lines = of(d.entities, "LINE", "Draw");
  std::size_t next = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(testing::Message() << c.start << " to " << c.end);
    const double cx = 100.0 * static_cast<double>(i), cy = 200;
    const double step = c.chords > 0 ? (c.end - c.start) / c.chords * kPi / 180 : 0.0;
    for (int j = 0; j < c.chords; ++j, ++next) {
      ASSERT_LT(next, lines.size());
      const Polyline ends = points_of(lines[next]);
      // Every chord of this arc lies on its own circle.
      for (int side = 0; side < 2; ++side) {
        const double a = c.start * kPi / 180 + (j + side) * step;
        EXPECT_NEAR(ends[static_cast<std::size_t>(side)].x, cx + r * std::cos(a), 1e-9) << j;
        EXPECT_NEAR(ends[static_cast<std::size_t>(side)].y, cy + r * std::sin(a), 1e-9) << j;
      }
      EXPECT_EQ(lines[next][QStringLiteral("color")].toInt(), 7);
    }
  }
  EXPECT_EQ(next, lines.size());
}

// The crossings of segment a-b with the closed ring, by their parameter along a-b.
std::vector<double> crossings(const Vec2& a, const Vec2& b, const Polyline& ring) {
  std::vector<double> out;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Vec2& q1 = ring[i];
    const Vec2& q2 = ring[(i + 1) % ring.size()];
    const double dx = b.x - a.x, dy = b.y - a.y, ex = q2.x - q1.x, ey = q2.y - q1.y;
    const double den = dx * ey - dy * ex;
    if (std::abs(den) < 1e-12) continue;
    const double t = ((q1.x - a.x) * ey - (q1.y - a.y) * ex) / den;
    const double u = ((q1.x - a.x) * dy - (q1.y - a.y) * dx) / den;
    if (t >= 0 && t <= 1 && u >= 0 && u <= 1) out.push_back(t);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Two contour lines across a U-shaped landslide, each crossing its outline
// three times: one enters the east arm from the west, one leaves it
// westward. A segment entering is cut at the crossing nearest its inside
// end, and so is one leaving: both runs lie in the east arm alone. (Lines of
// two points, which the contour smoothing leaves as they are.)
TEST(PlanDxfLandslides, ARunStartsAndEndsAtTheCrossingsNearestItsInsideEnds) {
  PlanModel m;
  std::vector<Point*> outline;
  for (auto [e, n] : {std::pair{0.0, 0.0},
                      {60.0, 0.0},
                      {60.0, 40.0},
                      {40.0, 40.0},
                      {40.0, 10.0},
                      {20.0, 10.0},
                      {20.0, 40.0},
                      {0.0, 40.0}})
    outline.push_back(at(m, e, n));
  m.areas(AreaKind::landslide).push_back(AreaSymbol{outline, {}});
  ElevationContour contour;
  contour.elevation = 12.5;
  const Polyline entering = {{-10, 21}, {50, 21}};
  const Polyline leaving = {{50, 29}, {-10, 29}};
  contour.polylines = {entering, leaving};
  m.elevation_contours = {contour};
  const ReadBack d = write_and_read(m);
  if (d.skipped) GTEST_SKIP() << "ezdxf is missing";
  const auto relief = of(d.entities, "LWPOLYLINE", "Relief");
  ASSERT_EQ(relief.size(), 3u);  // the smoothed outline, then one run of each line
  const Polyline ring = points_of(relief[0]);
  const auto in_at = crossings(entering[0], entering[1], ring);
  const auto out_at = crossings(leaving[0], leaving[1], ring);
  ASSERT_EQ(in_at.size(), 3u);
  ASSERT_EQ(out_at.size(), 3u);
  const Polyline in_run = points_of(relief[1]);
  const Polyline out_run = points_of(relief[2]);
  ASSERT_EQ(in_run.size(), 2u);
  ASSERT_EQ(out_run.size(), 2u);
  EXPECT_NEAR(in_run[0].x, -10 + 60 * in_at.back(), 1e-9);  // the crossing nearest (50, 21)
  EXPECT_NEAR(in_run[0].y, 21, 1e-9);
  EXPECT_GT(in_run[0].x, 35);
  EXPECT_EQ(in_run[1], (Vec2{50, 21}));
  EXPECT_EQ(out_run[0], (Vec2{50, 29}));
  EXPECT_NEAR(out_run[1].x, 50 - 60 * out_at.front(), 1e-9);  // the crossing nearest (50, 29)
  EXPECT_NEAR(out_run[1].y, 29, 1e-9);
  EXPECT_GT(out_run[1].x, 35);
  for (const QJsonObject& r : {relief[1], relief[2]}) {
    EXPECT_EQ(r[QStringLiteral("color")].toInt(), 33);
    // 0.10 mm is not among DXF's standard lineweights: 0.09 mm is written.
    EXPECT_EQ(r[QStringLiteral("lineweight")].toInt(), 9);
    EXPECT_EQ(r[QStringLiteral("linetype")].toString(), QStringLiteral("DASHED"));
    EXPECT_NEAR(r[QStringLiteral("ltscale")].toDouble(), 3.0 / 18, 1e-12);
    EXPECT_EQ(r[QStringLiteral("elevation")].toDouble(), 12.5);
  }
}

// The landslide's mask and outline run from the first picked point through
// ten samples of each side's Bezier span (control points a twelfth of the
// neighbours' chord away) and a span of their own back from the last point.
// On the square (0, 0), (10, 0), (10, 10), (0, 10): the first side's control
// points are (0.8333, 0) and (9.1667, -0.8333), so its first sample lies at
// (0.46, -0.0225); the closing span's middle lies at (-0.625, 5).
TEST(PlanDxfLandslides, MaskAndOutlineRunFromTheFirstPoint) {
  PlanModel m;
  std::vector<Point*> outline;
  for (auto [e, n] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}}) outline.push_back(at(m, e, n));
  m.areas(AreaKind::landslide).push_back(AreaSymbol{outline, {}});
  const ReadBack d = write_and_read(m);
  if (d.skipped) GTEST_SKIP() << "ezdxf is missing";
  const auto masks = of(d.entities, "HATCH", "Relief");
  const auto outlines = of(d.entities, "LWPOLYLINE", "Relief");
  ASSERT_EQ(masks.size(), 1u);
  ASSERT_EQ(outlines.size(), 1u);
  EXPECT_EQ(masks[0][QStringLiteral("hatch_style")].toInt(), 2);
  for (const Polyline& path : {points_of(masks[0]), points_of(outlines[0])}) {
    ASSERT_EQ(path.size(), 41u);
    const struct {
      std::size_t index;
      Vec2 at;
    } worked[] = {{0, {0, 0}},   {1, {0.46, -0.0225}}, {10, {10, 0}}, {20, {10, 10}},
                  {30, {0, 10}}, {35, {-0.625, 5}},    {40, {0, 0}}};
    for (const auto& w : worked) {
      EXPECT_NEAR(path[w.index].x, w.at.x, 1e-9) << w.index;
      EXPECT_NEAR(path[w.index].y, w.at.y, 1e-9) << w.index;
    }
  }
  const QJsonObject& line = outlines[0];
  EXPECT_EQ(line[QStringLiteral("flags")].toInt() & 1, 1);
  EXPECT_EQ(line[QStringLiteral("color")].toInt(), 33);
  EXPECT_EQ(line[QStringLiteral("lineweight")].toInt(), 13);
  EXPECT_EQ(line[QStringLiteral("linetype")].toString(), QStringLiteral("DASHED"));
  EXPECT_NEAR(line[QStringLiteral("ltscale")].toDouble(), 0.05, 1e-12);
}

// Every relief symbol's mask: a solid HATCH of hatch style 2 (ignore) over the
// band, near white, under its edges.
TEST(PlanDxfRelief, MasksAreSolidHatchesOfStyleIgnore) {
  for (DxfVersion version : {DxfVersion::r2000, DxfVersion::r2010}) {
    PlanModel m;
    double x = 0;
    for (ReliefKind kind : {ReliefKind::cliff, ReliefKind::rock, ReliefKind::slope, ReliefKind::slope_fortified}) {
      x += 20;
      ReliefSymbol s;
      s.upper = {at(m, x, 10), at(m, x + 10, 10)};
      s.lower = {at(m, x, 0), at(m, x + 10, 0)};
      m.relief(kind).push_back(s);
    }
    const ReadBack d = write_and_read(m, version);
    if (d.skipped) GTEST_SKIP() << "ezdxf is missing";
    const auto masks = of(d.entities, "HATCH", "Relief");
    ASSERT_EQ(masks.size(), 4u) << dxf_acadver(version);
    for (const QJsonObject& mask : masks) {
      EXPECT_EQ(mask[QStringLiteral("hatch_style")].toInt(), 2) << dxf_acadver(version);
      EXPECT_EQ(mask[QStringLiteral("color")].toInt(), version == DxfVersion::r2000 ? 9 : 7);
      if (version != DxfVersion::r2000) EXPECT_EQ(mask[QStringLiteral("true_color")].toInt(), 0xFEFEFE);
      EXPECT_EQ(points_of(mask).size(), 4u);
    }
  }
}

}  // namespace
