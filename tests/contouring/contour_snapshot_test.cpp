// The undo of a contour patch under memory that runs out: the restore is
// whole or nothing, and its failure reaches the caller.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include "contouring/contour_patch.h"
#include "core/plan_model.h"
#include "failing_allocations.h"

using namespace karvel;

namespace {

using Corner = std::array<double, 3>;  // east, north, height

// A square (east 0..10, north -10..0) rising eastwards by 1 per metre, and
// the same square split at its middle, raised there to 12 m.
const Corner kNW{0.0, 0.0, 0.0}, kNE{10.0, 0.0, 10.0}, kSE{10.0, -10.0, 10.0}, kSW{0.0, -10.0, 0.0};
std::vector<TriangleCoords> square() {
  return {{kSW, kSE, kNE}, {kSW, kNE, kNW}};
}
std::vector<TriangleCoords> raised_square() {
  const Corner m{5.0, -5.0, 12.0};
  return {{kNW, kNE, m}, {kNE, kSE, m}, {kSE, kSW, m}, {kSW, kNW, m}};
}

// Eight levels, each a line of 50 vertices across the square and a line
// far from it, patched for the raised square: the lines across are cut and
// joined to new pieces, the far ones kept, and (with an interval) records
// come for the levels above 8 m that the raised middle reaches.
struct Patched {
  std::vector<ElevationContour> before, after;
  ContourSnapshot undo;

  explicit Patched(double interval) {
    PlanModel model;
    for (int z = 1; z <= 8; ++z) {
      ElevationContour r;
      r.elevation = z;
      r.thick = z % 5 == 0;
      Polyline across, far;
      for (int k = 0; k < 50; ++k) across.push_back({double(z), 20.0 - k});
      for (int k = 0; k < 6; ++k) far.push_back({100.0 + z, double(k)});
      r.polylines = {far, across};
      model.elevation_contours.push_back(r);
    }
    before = model.elevation_contours;
    ContourPatchSupport support;
    support.interval = interval;
    support.index_step = 5.0;
    QString log;
    patch_contours_locally(model, square(), raised_square(), support, undo, log);
    after = model.elevation_contours;
  }
};

bool same_contours(const std::vector<ElevationContour>& a, const std::vector<ElevationContour>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].elevation != b[i].elevation || a[i].thick != b[i].thick || a[i].polylines != b[i].polylines) return false;
  }
  return true;
}

// Each record's boxes, as the box list holds them.
std::vector<std::vector<ContourBoxes::Box>> boxes_of(const ContourBoxes& boxes, std::size_t records) {
  std::vector<std::vector<ContourBoxes::Box>> out;
  for (std::size_t i = 0; i < records; ++i) out.push_back(boxes.of(i));
  return out;
}

bool same_boxes(const std::vector<std::vector<ContourBoxes::Box>>& a,
                const std::vector<std::vector<ContourBoxes::Box>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (std::size_t k = 0; k < a[i].size(); ++k) {
      const ContourBoxes::Box &x = a[i][k], &y = b[i][k];
      if (x.x0 != y.x0 || x.y0 != y.y0 || x.x1 != y.x1 || x.y1 != y.y1 || x.simple != y.simple) return false;
    }
  }
  return true;
}

}  // namespace

// Memory runs out at each allocation of the restore in turn, for the undo
// of a patch and for its redo (the inverse the undo spells, which appends
// the records the undo dropped), with and without the boxes and the
// inverse: a failure throws (but for a shrink of spare room, which is only
// not made), and leaves the contours as they were to the bit, the inverse
// untouched, and the boxes as they were (or, when the box list had to grow
// for records to come, no longer current). With memory enough, the same
// restore goes through.
TEST(ContourSnapshotRestore, MemoryRunningOutAnywhereLeavesEverythingAsItWas) {
  for (const double interval : {0.0, 1.0}) {
    const Patched p(interval);
    ASSERT_TRUE(p.undo.taken);
    ASSERT_FALSE(same_contours(p.after, p.before));
    ASSERT_EQ(p.after.size() > p.before.size(), interval > 0.0);
    // The redo: what an undo leaves as its inverse.
    std::vector<ElevationContour> undone = p.after;
    ContourSnapshot redo;
    ASSERT_TRUE(p.undo.restore(undone, nullptr, &redo));
    ASSERT_TRUE(same_contours(undone, p.before));

    const struct {
      const char* what;
      const ContourSnapshot& snapshot;
      const std::vector<ElevationContour>& from;
      const std::vector<ElevationContour>& to;
    } steps[] = {{"undo", p.undo, p.after, p.before}, {"redo", redo, p.before, p.after}};
    for (const auto& step : steps) {
      for (const bool aside : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << step.what << ", interval " << interval << (aside ? ", with boxes and inverse" : ", bare"));
        PlanModel counted;
        counted.elevation_contours = step.from;
        ContourBoxes counted_boxes;
        counted_boxes.sync(counted);
        ContourSnapshot inverse;
        std::optional<std::set<std::size_t>> done;
        long long total = 0;
        {
          const karvel::testing::FailingAllocations counting;
          done = step.snapshot.restore(counted.elevation_contours, aside ? &counted_boxes : nullptr,
                                       aside ? &inverse : nullptr);
          total = counting.count();
        }
        ASSERT_TRUE(done);
        ASSERT_TRUE(same_contours(counted.elevation_contours, step.to));
        ASSERT_GT(total, 10);
        if (aside) {
          counted.touch(ModelList::elevation_contours);
          counted_boxes.note_current(counted);
          ContourBoxes fresh;
          fresh.sync(counted);
          const auto got = boxes_of(counted_boxes, counted.elevation_contours.size());
          const auto measured = boxes_of(fresh, counted.elevation_contours.size());
          for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].size(), measured[i].size()) << i;
            for (std::size_t k = 0; k < got[i].size(); ++k) {
              EXPECT_EQ(got[i][k].x0, measured[i][k].x0);
              EXPECT_EQ(got[i][k].y1, measured[i][k].y1);
            }
          }
          std::vector<ElevationContour> back = counted.elevation_contours;
          ASSERT_TRUE(inverse.restore(back));
          EXPECT_TRUE(same_contours(back, step.from));
        }

        long long thrown = 0;
        for (long long k = 1; k <= total; ++k) {
          SCOPED_TRACE(k);
          PlanModel working;
          working.elevation_contours = step.from;
          ContourBoxes boxes;
          boxes.sync(working);
          const auto boxes_were = boxes_of(boxes, working.elevation_contours.size());
          ContourSnapshot marked;
          marked.record_count = 12345;
          bool threw = false;
          {
            const karvel::testing::FailingAllocations failing(k);
            try {
              step.snapshot.restore(working.elevation_contours, aside ? &boxes : nullptr, aside ? &marked : nullptr);
            } catch (const std::bad_alloc&) {
              threw = true;
            }
          }
          thrown += threw;
          // A shrink that finds no memory is only not made: the restore
          // then goes through.
          ASSERT_TRUE(same_contours(working.elevation_contours, threw ? step.from : step.to));
          if (!aside || !threw) continue;
          EXPECT_EQ(marked.record_count, 12345u);
          EXPECT_FALSE(marked.taken);
          // Only a list that must grow may lose its currency.
          if (step.snapshot.appended.empty()) ASSERT_TRUE(boxes.current(working));
          if (boxes.current(working))
            ASSERT_TRUE(same_boxes(boxes_of(boxes, working.elevation_contours.size()), boxes_were));
        }
        EXPECT_GT(thrown, total * 9 / 10);
      }
    }
  }
}
