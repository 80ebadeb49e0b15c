// The overlap repair under memory that runs out: its regions are settled on
// threads kept for the rounds, and a failure on any of them, or a thread
// that cannot be had, never ends the program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "core/diagnostic_log.h"
#include "project_io/project_document.h"
#include "surface/overlap_repair.h"
#include "surface_fixtures.h"
#define KARVEL_REPLACE_GLOBAL_NEW  // for the whole of this test program
#include "failing_allocations.h"

using namespace karvel;
using namespace karvel::testing;

namespace {

void clear_logs() {
  QFile::remove(QDir::current().filePath(kTinLog));
  QFile::remove(QDir::current().filePath(kTinOverlapLog));
}

OverlapRegion square_region(double e0, double n0, double e1, double n1, std::size_t pair) {
  OverlapRegion r;
  r.poly = {PlanePolygon{{{e0, n0}, {e1, n0}, {e1, n1}, {e0, n1}, {e0, n0}}, {}}};
  r.pair = {pair, pair + 1};
  return r;
}

// Four square regions far apart, and in each a patch of TIN and a few
// loose survey points, all well inside it: each region takes its patch out
// and triangulates its points anew. No triangle straddles a region's edge,
// so no triangle is tested against a prepared region polygon: GEOS leaves
// such a polygon unfit for the next test when memory runs out inside one.
constexpr double kRegionCorners[][2] = {{0, 0}, {40, 0}, {0, 40}, {40, 40}};

std::vector<OverlapRegion> four_regions() {
  std::vector<OverlapRegion> regions;
  for (std::size_t k = 0; k < std::size(kRegionCorners); ++k) {
    const double e = kRegionCorners[k][0], n = kRegionCorners[k][1];
    regions.push_back(square_region(e, n, e + 20, n + 20, 2 * k));
  }
  return regions;
}

void make_survey(PlanModel& m) {
  for (std::size_t k = 0; k < std::size(kRegionCorners); ++k) {
    const double e = kRegionCorners[k][0] + 4, n = kRegionCorners[k][1] + 4;
    std::vector<std::vector<Point*>> patch(4);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        patch[static_cast<std::size_t>(i)].push_back(
            add_point(m, QStringLiteral("P%1_%2_%3").arg(k).arg(i).arg(j), e + 4 * i, n + 4 * j, i + 0.5 * j));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        add_cell_triangles(m.tin_triangles, i, j, (i + j) % 2 == 0, [&](int a, int b) {
          return patch[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
        });
    for (int i = 0; i < 5; ++i)
      add_point(m, QStringLiteral("L%1_%2").arg(k).arg(i), e + 1.3 + 2.7 * i, n + 11.1 - 2.2 * i, 2.0 + 0.3 * i);
  }
  m.contour_height = QStringLiteral("0.5");
  m.thick_contour_step = QStringLiteral("2");
}

// The model as it is saved, and whether it is marked changed.
std::string saved(const PlanModel& m) {
  return build_project_document(m, DocumentForm::save, default_view_settings(), {}, Clock::time_point{}) +
         (m.project_dirty ? "\nchanged" : "\nunchanged");
}

// Where two saved models first differ: the line number and both lines.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t at = 0, line = 1;
  while (at < a.size() && at < b.size() && a[at] == b[at]) line += a[at++] == '\n';
  const auto line_of = [at](const std::string& s) {
    const std::size_t from = s.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t start = from == std::string::npos ? 0 : from + 1;
    return s.substr(start, s.find('\n', start) - start);
  };
  return "line " + std::to_string(line) + ": " + line_of(a) + " | " + line_of(b);
}

}  // namespace

// Memory runs out at each allocation of the repair in turn, on whichever
// thread it comes: four regions apart from each other are settled side by
// side (one level, one worker per region up to the machine's threads, the
// workers started by the repair), and the repair either completes with the
// TIN memory enough gives (the contours redrawn, or left as they were where
// their redraw failed) or throws here and leaves the model as it was.
TEST(OverlapRepairFailure, MemoryRunningOutAnywhereLeavesTheModelOrCompletes) {
  const std::vector<OverlapRegion> regions = four_regions();
  PlanModel fresh;
  make_survey(fresh);
  const std::string was = saved(fresh);

  std::string repaired, repaired_contours_kept;
  long long total = 0;
  {
    PlanModel m;
    make_survey(m);
    clear_logs();
    bool changed = false;
    {
      const FailingAllocations counting;
      changed = apply_overlap_region_entries(m, regions);
      total = counting.count();
    }
    ASSERT_TRUE(changed);
    repaired = saved(m);
    ASSERT_NE(repaired, was);
    m.elevation_contours = fresh.elevation_contours;
    repaired_contours_kept = saved(m);
    ASSERT_NE(repaired_contours_kept, repaired);
  }

  long long thrown = 0;
  for (long long k = 1; k <= total + 2; ++k) {
    SCOPED_TRACE(k);
    PlanModel m;
    make_survey(m);
    clear_logs();
    bool threw = false;
    {
      const FailingAllocations failing(k);
      try {
        apply_overlap_region_entries(m, regions);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    thrown += threw;
    const std::string now = saved(m);
    if (threw)
      ASSERT_TRUE(now == was) << "thrown, " << first_difference(now, was);
    else
      ASSERT_TRUE(now == repaired || now == repaired_contours_kept) << "completed, " << first_difference(now, repaired);
  }
  EXPECT_GT(thrown, 0);
  clear_logs();
}
