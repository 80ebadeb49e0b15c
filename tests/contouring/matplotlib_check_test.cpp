// An independent check of the contour generator against matplotlib's
// tricontour, run through /usr/bin/python3 (Debian's python3-matplotlib).
// On a few hundred seeded random TINs whose heights stay clear of the levels
// (so no vertex lies on a level and both programs must find the same
// crossings), each level's total contour length must agree to 1e-9
// relative, and every vertex of our polylines must lie on matplotlib's lines
// within 1e-9. The test is skipped only where matplotlib cannot be imported.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "core/numbers.h"

using namespace karvel;

namespace {

const char* const kPython = "/usr/bin/python3";

// Reads TINs and levels, writes every level's tricontour lines.
const char* const kTricontourScript = R"PY(
import sys
import numpy as np
from matplotlib.tri import Triangulation
from matplotlib import _tri

def lines_of(result):
    # Newer versions return (lines, codes); older ones the lines alone.
    if isinstance(result, tuple) and len(result) == 2 and isinstance(result[1], list):
        return result[0]
    return result

data = open(sys.argv[1]).read().split()
pos = 0
def take(n, kind=float):
    global pos
    out = [kind(v) for v in data[pos:pos + n]]
    pos += n
    return out

out = []
tin_count = int(take(1, int)[0])
for tin in range(tin_count):
    npts, ntri, nlev = take(3, int)
    xy = np.array(take(2 * npts)).reshape(npts, 2)
    tris = np.array(take(3 * ntri, int)).reshape(ntri, 3)
    z = np.array(take(npts))
    levels = take(nlev)
    tri = Triangulation(xy[:, 0], xy[:, 1], tris)
    gen = _tri.TriContourGenerator(tri.get_cpp_triangulation(), z)
    for li, level in enumerate(levels):
        lines = lines_of(gen.create_contour(level))
        out.append("L %d %d %d" % (tin, li, len(lines)))
        for line in lines:
            out.append(" ".join([str(len(line))] + [repr(float(v)) for p in line for v in p]))
open(sys.argv[2], "w").write("\n".join(out) + "\n")
)PY";

bool matplotlib_available() {
  QProcess p;
  p.start(QString::fromLatin1(kPython), {QStringLiteral("-c"), QStringLiteral("import matplotlib.tri, numpy")});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct RandomTin {
  PointStore store;
  std::vector<Point*> points;
  std::vector<std::array<int, 3>> index_triangles;
  std::vector<TinTriangle> triangles;
  double step = 0.5;
  std::vector<double> levels;
};

// A jittered grid split along random diagonals, vertices in random order
// within each triangle; heights a slope plus noise, each moved to lie between
// 25 % and 75 % of the way from one level to the next. Slopes stay within a
// few intervals per metre, so crossings lie well over the chaining key
// tolerance apart (closer ones would be joined, as they are meant to be).
void make_random_tin(std::mt19937_64& rng, RandomTin& tin) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int nx = 3 + static_cast<int>(rng() % 8), ny = 3 + static_cast<int>(rng() % 8);
  const double steps[] = {0.25, 0.5, 1.0, 2.0};
  tin.step = steps[rng() % 4];
  const double slope_x = (unit(rng) - 0.5) * 3 * tin.step, slope_y = (unit(rng) - 0.5) * 3 * tin.step;
  const double base = (unit(rng) - 0.5) * 200;
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const double x = i + (unit(rng) - 0.5) * 0.4, y = j + (unit(rng) - 0.5) * 0.4;
      const double raw = base + slope_x * x + slope_y * y + (unit(rng) - 0.5) * 2 * tin.step;
      const double z = (std::floor(raw / tin.step) + 0.25 + 0.5 * unit(rng)) * tin.step;
      tin.points.push_back(tin.store.make(QString::number(tin.points.size()), y, x, z));
    }
  }
  for (int j = 0; j + 1 < ny; ++j) {
    for (int i = 0; i + 1 < nx; ++i) {
      const int a = j * nx + i, b = a + 1, c = a + nx + 1, d = a + nx;
      std::array<std::array<int, 3>, 2> pair = (rng() & 1) ? std::array<std::array<int, 3>, 2>{{{a, b, c}, {a, c, d}}}
                                                           : std::array<std::array<int, 3>, 2>{{{a, b, d}, {b, c, d}}};
      for (auto t : pair) {
        std::shuffle(t.begin(), t.end(), rng);
        tin.index_triangles.push_back(t);
        tin.triangles.emplace_back(tin.points[t[0]], tin.points[t[1]], tin.points[t[2]]);
      }
    }
  }
  double zmin = INFINITY, zmax = -INFINITY;
  for (const Point* p : tin.points) {
    zmin = std::min(zmin, p->height);
    zmax = std::max(zmax, p->height);
  }
  tin.levels = contour_levels(zmin, zmax, tin.step);
}

std::string exact(double v) {
  return format_shortest(v);
}

double polyline_length(const Polyline& line) {
  double total = 0;
  for (std::size_t i = 1; i < line.size(); ++i)
    total += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
  return total;
}

double distance_to_segment(const Vec2& p, const Vec2& a, const Vec2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

TEST(MatplotlibCheck, LevelLengthsAndVerticesAgreeWithTricontour) {
  if (!matplotlib_available()) GTEST_SKIP() << "matplotlib is not installed for /usr/bin/python3";
  constexpr int kTins = 300;
  std::mt19937_64 rng(20240607);
  std::vector<std::unique_ptr<RandomTin>> tins;
  std::ofstream in("tricontour_in.txt");
  in << kTins << "\n";
  for (int k = 0; k < kTins; ++k) {
    auto tin = std::make_unique<RandomTin>();
    make_random_tin(rng, *tin);
    in << tin->points.size() << ' ' << tin->index_triangles.size() << ' ' << tin->levels.size() << "\n";
    for (const Point* p : tin->points) in << exact(p->east) << ' ' << exact(p->north) << ' ';
    in << "\n";
    for (const auto& t : tin->index_triangles) in << t[0] << ' ' << t[1] << ' ' << t[2] << ' ';
    in << "\n";
    for (const Point* p : tin->points) in << exact(p->height) << ' ';
    in << "\n";
    for (double l : tin->levels) in << exact(l) << ' ';
    in << "\n";
    tins.push_back(std::move(tin));
  }
  in.close();
  {
    QFile script(QStringLiteral("tricontour_check.py"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(kTricontourScript);
  }
  QProcess python;
  python.start(QString::fromLatin1(kPython),
               {QStringLiteral("tricontour_check.py"), QStringLiteral("tricontour_in.txt"),
                QStringLiteral("tricontour_out.txt")});
  ASSERT_TRUE(python.waitForFinished(300000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

  // matplotlib's lines by (TIN, level index).
  std::map<std::pair<int, int>, std::vector<Polyline>> theirs;
  std::ifstream out("tricontour_out.txt");
  std::string tag;
  while (out >> tag) {
    ASSERT_EQ(tag, "L");
    int tin_index, level_index, count;
    out >> tin_index >> level_index >> count;
    auto& lines = theirs[{tin_index, level_index}];
    for (int i = 0; i < count; ++i) {
      int n;
      out >> n;
      Polyline line(n);
      for (auto& p : line) out >> p.x >> p.y;
      lines.push_back(std::move(line));
    }
  }
  ASSERT_FALSE(theirs.empty());

  int compared_levels = 0;
  for (int k = 0; k < kTins; ++k) {
    const RandomTin& tin = *tins[k];
    std::map<double, const ElevationContour*> ours;
    const auto records = generate_elevation_contours(tin.triangles, tin.step);
    for (const auto& r : records) ours[r.elevation] = &r;
    for (int li = 0; li < static_cast<int>(tin.levels.size()); ++li) {
      const auto& their_lines = theirs[{k, li}];
      double their_total = 0, our_total = 0;
      for (const auto& line : their_lines) their_total += polyline_length(line);
      auto it = ours.find(tin.levels[li]);
      if (it != ours.end())
        for (const auto& line : it->second->polylines) our_total += polyline_length(line);
      EXPECT_LE(std::fabs(our_total - their_total), 1e-9 * their_total) << "TIN " << k << " level " << tin.levels[li];
      if (it == ours.end()) continue;
      ++compared_levels;
      for (const auto& line : it->second->polylines) {
        for (const Vec2& p : line) {
          double nearest = INFINITY;
          for (const auto& their : their_lines)
            for (std::size_t i = 1; i < their.size(); ++i)
              nearest = std::min(nearest, distance_to_segment(p, their[i - 1], their[i]));
          ASSERT_LE(nearest, 1e-9) << "TIN " << k << " level " << tin.levels[li] << " vertex " << p.x << ", " << p.y;
        }
      }
    }
  }
  EXPECT_GT(compared_levels, kTins);  // most TINs span several levels
}

}  // namespace
