#include "surface/qhull_delaunay.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <limits>
#include <set>

#include "core/errors.h"
#include "surface_fixtures.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

// scipy's Delaunay ("d QJ", Qhull through Debian's Python) of the same
// coordinates, or nothing when scipy is not installed.
std::optional<std::set<IndexTriangle>> scipy_delaunay(const std::vector<Vec2>& coords) {
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QStringLiteral("import sys\n"
                                                     "import numpy as np\n"
                                                     "from scipy.spatial import Delaunay\n"
                                                     "pts = np.loadtxt(sys.stdin).reshape(-1, 2)\n"
                                                     "for s in Delaunay(pts, qhull_options='QJ').simplices:\n"
                                                     "    print(*sorted(int(v) for v in s))\n")});
  if (!python.waitForStarted(10000)) return std::nullopt;
  QByteArray input;
  for (const Vec2& c : coords)
    input += QByteArray::number(c.x, 'g', 17) + ' ' + QByteArray::number(c.y, 'g', 17) + '\n';
  python.write(input);
  python.closeWriteChannel();
  python.waitForFinished(60000);
  if (python.exitCode() != 0) {
    if (python.readAllStandardError().contains("No module named")) return std::nullopt;
    ADD_FAILURE() << "scipy run failed";
    return std::set<IndexTriangle>{};
  }
  std::set<IndexTriangle> out;
  for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> f = line.split(' ');
    if (f.size() == 3) out.insert({f[0].toInt(), f[1].toInt(), f[2].toInt()});
  }
  return out;
}

std::vector<Vec2> random_coords(int count, unsigned seed, double origin_e, double origin_n, double extent) {
  PlanModel model;
  add_random_points(model, count, seed, origin_e, origin_n, extent);
  return coords_of(model.points);
}

}  // namespace

TEST(QhullDelaunay, LongBoundingOptionIsPassedInItsShortForm) {
  EXPECT_EQ(kQhullAttempts[0], QStringLiteral("QJ"));
  EXPECT_EQ(kQhullAttempts[1], QStringLiteral("Qbbound-last QJ"));
  EXPECT_EQ(kQhullAttempts[5], QStringLiteral("QJ Qx Qbbound-last"));
  EXPECT_EQ(qhull_option_text(kQhullAttempts[1]), QStringLiteral("Qbb QJ"));
  EXPECT_EQ(qhull_option_text(kQhullAttempts[5]), QStringLiteral("QJ Qx Qbb"));

  // Every attempt is accepted as written once translated: none is spent on an option error.
  const std::vector<Vec2> coords = random_coords(50, 3, 0.0, 0.0, 100.0);
  for (const QString& options : kQhullAttempts) {
    EXPECT_NO_THROW(qhull_delaunay(coords, options)) << options.toStdString();
  }
  try {
    qhull_delaunay(coords, QStringLiteral("Qbbound-last"));  // translated, so accepted
    qhull_delaunay(coords, QStringLiteral("QJ Qnonsense"));
    FAIL() << "an unknown option must be rejected";
  } catch (const QhullError& e) {
    EXPECT_NE(std::string(e.what()).find("QH"), std::string::npos) << e.what();
  }
}

TEST(QhullDelaunay, MatchesScipyOnSeededRandomSets) {
  struct Case {
    int count;
    unsigned seed;
    double origin_e, origin_n, extent;
  };
  // Local coordinates, and survey coordinates far from the origin: the
  // translation to the bounding-box centre must change no triangle.
  const Case cases[] = {{40, 1, 0.0, 0.0, 100.0}, {500, 2, 0.0, 0.0, 1000.0}, {800, 7, 300000.0, 5400000.0, 1500.0}};
  for (const Case& c : cases) {
    const std::vector<Vec2> coords = random_coords(c.count, c.seed, c.origin_e, c.origin_n, c.extent);
    const std::optional<std::set<IndexTriangle>> expected = scipy_delaunay(coords);
    if (!expected) GTEST_SKIP() << "scipy is not installed for /usr/bin/python3";
    const std::vector<IndexTriangle> ours = qhull_delaunay(coords, kQhullAttempts[0]);
    EXPECT_EQ(std::set<IndexTriangle>(ours.begin(), ours.end()), *expected) << "seed " << c.seed;
    EXPECT_EQ(ours.size(), expected->size());
  }
}

TEST(QhullDelaunay, ThreePointsAreTheirOwnTriangulationUnlessCollinear) {
  EXPECT_EQ(qhull_delaunay({{0, 0}, {10, 0}, {0, 10}}, QStringLiteral("QJ")), (std::vector<IndexTriangle>{{0, 1, 2}}));
  std::vector<QhullRejection> rejections;
  EXPECT_TRUE(qhull_delaunay_with_attempts({{0, 0}, {1, 1}, {2, 2}}, rejections).empty());
  ASSERT_EQ(rejections.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(rejections[i].options, kQhullAttempts[i]);
    EXPECT_TRUE(rejections[i].error.contains(QStringLiteral("QH"))) << rejections[i].error.toStdString();
  }
}

// A NaN or an infinite coordinate never reaches Qhull (it crashes on them):
// such points take no part and the others keep their indices; with fewer
// than three finite points every attempt is refused instead.
TEST(QhullDelaunay, NonFinitePointsTakeNoPart) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Vec2> clean = random_coords(40, 5, 0.0, 0.0, 100.0);
  const std::vector<IndexTriangle> expected = qhull_delaunay(clean, QStringLiteral("QJ"));
  for (const Vec2 bad : {Vec2{nan, 5.0}, Vec2{5.0, nan}, Vec2{inf, 5.0}, Vec2{5.0, -inf}, Vec2{-inf, inf}}) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<double>{bad.x, bad.y}));
    // The bad point first, in the middle and last: triangles name the others
    // by their places in the list handed over.
    std::vector<Vec2> coords{bad};
    std::vector<int> place;
    for (std::size_t i = 0; i < clean.size(); ++i) {
      if (i == clean.size() / 2) coords.push_back(bad);
      place.push_back(static_cast<int>(coords.size()));
      coords.push_back(clean[i]);
    }
    coords.push_back(bad);
    std::vector<IndexTriangle> mapped;
    for (IndexTriangle t : expected) {
      for (int& i : t) i = place[static_cast<std::size_t>(i)];
      mapped.push_back(t);
    }
    std::vector<QhullRejection> rejections;
    EXPECT_EQ(qhull_delaunay_with_attempts(coords, rejections), mapped);
    EXPECT_TRUE(rejections.empty());
    EXPECT_TRUE(qhull_delaunay_with_attempts({{0, 0}, bad, {10, 0}, bad}, rejections).empty());
    EXPECT_EQ(rejections.size(), 6u);
  }
}
