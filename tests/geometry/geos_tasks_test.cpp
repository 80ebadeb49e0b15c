// GEOS work run side by side gives what running it in order gives.
#include "geometry/geos_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace karvel {
namespace {

// A ring of triangles round the origin, united: a polygon with a hole and
// some hundred vertices.
GeosScope::Geom ring_zone(const GeosScope& g) {
  std::vector<GeosScope::Geom> tris;
  // Each of the 120 steps adds two triangles between radius 10 and radius 14, so the 240 triangles
  // tile an annulus whose union has an outer and an inner ring.
  const int n = 120;
  for (int k = 0; k < n; ++k) {
    const double a0 = 2 * M_PI * k / n, a1 = 2 * M_PI * (k + 1) / n;
    const TriangleCoords t{{{10 * std::cos(a0), 10 * std::sin(a0), 0},
                            {10 * std::cos(a1), 10 * std::sin(a1), 0},
                            {14 * std::cos(a0), 14 * std::sin(a0), 0}}};
    const TriangleCoords u{{{10 * std::cos(a1), 10 * std::sin(a1), 0},
                            {14 * std::cos(a1), 14 * std::sin(a1), 0},
                            {14 * std::cos(a0), 14 * std::sin(a0), 0}}};
    tris.push_back(g.triangle(t));
    tris.push_back(g.triangle(u));
  }
  return g.unite(std::move(tris));
}

// The parts of line k inside the zone, as the patch's regeneration asks.
std::vector<Polyline> pieces(const GeosScope& g, const GeosScope::Geom& zone, std::size_t k) {
  // Lines repeat every 80 values of k, climbing from y = -15 by 0.37. At k = 79 that gives -15 +
  // 29.23 = 14.23, so the lines run from below the ring to above it.
  const double y = -15.0 + 0.37 * static_cast<double>(k % 80);
  Polyline line;
  for (int i = 0; i <= 60; ++i)
    line.push_back({-16.0 + 0.55 * i, y + 0.8 * std::sin(0.3 * i + static_cast<double>(k))});
  const GeosScope::Geom inter = g.intersection(g.line(line), zone);
  bool other = false;
  return g.line_parts(inter.get(), other);
}

TEST(GeosTasks, WorkersGiveTheResultsOfARunInOrder) {
  GeosScope main;
  const GeosScope::Geom zone = ring_zone(main);
  // The counts include zero tasks as well as small and large ones.
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{97}, std::size_t{400}}) {
    SCOPED_TRACE(count);
    std::vector<std::vector<Polyline>> in_order(count);
    for (std::size_t k = 0; k < count; ++k) in_order[k] = pieces(main, zone, k);

    GeosWorkers workers(count);
    std::vector<GeosScope::Geom> copies;
    // Worker 0 reads the zone itself; every other worker gets its own clone, so no two workers
    // read one geometry object.
    for (std::size_t w = 1; w < workers.size(); ++w) copies.push_back(main.clone(zone));
    std::vector<std::vector<Polyline>> side_by_side(count);
    // These are atomic because tasks run on several threads; each count must end at exactly 1.
    std::vector<std::atomic<int>> runs(count);
    workers.run(count, [&](std::size_t w, std::size_t k) {
      ++runs[k];
      side_by_side[k] = pieces(workers.scope(w), w == 0 ? zone : copies[w - 1], k);
    });
    for (std::size_t k = 0; k < count; ++k) {
      EXPECT_EQ(runs[k].load(), 1) << k;
      EXPECT_EQ(side_by_side[k], in_order[k]) << k;
    }
  }
}

TEST(GeosTasks, AFailureComesBackAfterEveryTaskRan) {
  struct Case {
    std::vector<std::size_t> failing;
    std::string first;  // the failure rethrown: the lowest task's
  };
  // With failures at 57, 3 and 200, the error rethrown is task 3's, the lowest index, not the
  // first one listed.
  const Case cases[] = {{{}, ""}, {{0}, "task 0"}, {{57, 3, 200}, "task 3"}, {{255}, "task 255"}};
  for (const Case& c : cases) {
    GeosWorkers workers(256);
    std::vector<std::atomic<int>> runs(256);
    std::string caught;
    try {
      workers.run(256, [&](std::size_t, std::size_t k) {
        ++runs[k];
        for (std::size_t f : c.failing) {
          if (f == k) throw std::runtime_error("task " + std::to_string(k));
        }
      });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    EXPECT_EQ(caught, c.first);
    // Even when tasks throw, every one of the 256 tasks still ran exactly once.
    for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k].load(), 1) << k;
  }
}

TEST(GeosTasks, AJobsGeometryOutlivesItsContextAndItsFailureComesBack) {
  GeosScope main;
  const GeosScope::Geom zone = ring_zone(main);
  const GeosScope::Geom copy = main.clone(zone);
  // Its deleter is built from main's scope, so a geometry made in the job's context is freed here.
  GeosScope::Geom grown{nullptr, {main.h()}};
  {
    // release hands the job's result over to grown; the inner block destroys the job before grown
    // is read.
    GeosJob job([&](const GeosScope& g) { grown.reset(g.buffer(copy, 1.0).release()); });
    job.wait();
  }
  // Made in the job's context, freed in this one; the same as made here.
  ASSERT_TRUE(grown);
  const GeosScope::Geom here = main.buffer(zone, 1.0);
  EXPECT_EQ(main.area(grown), main.area(here));

  // own(nullptr) makes the job fail; the first wait rethrows that failure and a second wait
  // returns quietly.
  GeosJob failing([](const GeosScope& g) { g.own(nullptr); });
  EXPECT_THROW(failing.wait(), std::runtime_error);
  EXPECT_NO_THROW(failing.wait());  // reported once
}

}  // namespace
}  // namespace karvel
