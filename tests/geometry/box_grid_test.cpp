#include "geometry/box_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

using namespace karvel;

namespace {

// Where real surveys sit: a grid whose cells are a metre or so wide there
// has little room left in a double's last digits.
constexpr double kEast = 512345.678, kNorth = 6123456.789;
constexpr std::size_t kSide = 320;  // enough items to grid them in bands side by side

PlaneBox box(double x0, double y0, double x1, double y1) {
  return {x0, y0, x1, y1};
}

struct Field {
  std::vector<double> xs, ys;  // the field's lines, each computed once
  std::vector<PlaneBox> boxes;
};

// Unit boxes that touch along their sides, with a few that are no ordinary
// item: long slivers over many cells, a box of one point on four corners,
// an empty box and boxes that are no finite numbers.
Field field() {
  Field f;
  for (std::size_t i = 0; i <= kSide; ++i) {
    f.xs.push_back(kEast + static_cast<double>(i));
    f.ys.push_back(kNorth + static_cast<double>(i));
  }
  for (std::size_t j = 0; j < kSide; ++j)
    for (std::size_t i = 0; i < kSide; ++i) f.boxes.push_back(box(f.xs[i], f.ys[j], f.xs[i + 1], f.ys[j + 1]));
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  f.boxes.push_back(box(f.xs[0] - 0.5, f.ys[3] + 0.3, f.xs[200], f.ys[3] + 0.4));  // along a row
  f.boxes.push_back(box(f.xs[7] + 0.1, f.ys[1], f.xs[7] + 0.2, f.ys[240]));        // along a column
  f.boxes.push_back(box(f.xs[5], f.ys[5], f.xs[5], f.ys[5]));                      // a point
  f.boxes.push_back(PlaneBox{});
  f.boxes.push_back(box(nan, f.ys[2], f.xs[3], f.ys[3]));
  f.boxes.push_back(box(f.xs[2], f.ys[2], inf, f.ys[3]));
  return f;
}

std::vector<std::size_t> offered(const BoxGrid& grid, const PlaneBox& q, double margin) {
  std::vector<std::size_t> out;
  grid.visit(q, margin, [&](std::size_t k) { out.push_back(k); });
  return out;
}

std::vector<std::size_t> offered_in_order(const BoxGrid& grid, const PlaneBox& q) {
  std::vector<std::size_t> out;
  grid.visit_in_order(q, [&](std::size_t k) { out.push_back(k); });
  return out;
}

}  // namespace

// Every item whose box meets the question's is offered once, and nothing
// else, whichever cells the two span and wherever they touch; asked in
// order, the order does not depend on which items the coarse grids hold.
TEST(BoxGrid, OffersEachItemWhoseBoxMeetsTheQuestionOnce) {
  const Field f = field();
  const BoxGrid grid(f.boxes);
  const BoxGrid fine_only(f.boxes, std::numeric_limits<std::size_t>::max());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto& x = f.xs;
  const auto& y = f.ys;
  const struct {
    const char* what;
    PlaneBox q;
    double margin;
    std::size_t least;  // items it meets at least
  } rows[] = {
      {"a corner four boxes and a point box share", box(x[5], y[5], x[5], y[5]), 0.0, 5},
      {"a point on the side two boxes share", box(x[9], y[9] + 0.5, x[9], y[9] + 0.5), 0.0, 2},
      {"a point on the row sliver", box(x[150] + 0.5, y[3] + 0.35, x[150] + 0.5, y[3] + 0.35), 0.0, 2},
      {"a point grown to touch the next boxes", box(x[20] + 0.5, y[20] + 0.5, x[20] + 0.5, y[20] + 0.5), 0.5, 9},
      {"a box over many cells and both slivers", box(x[2] + 0.5, y[1] + 0.5, x[30], y[12]), 0.0, 300},
      {"the field's last corner", box(x[kSide], y[kSide], x[kSide], y[kSide]), 0.0, 1},
      {"everything", box(x[0] - 10.0, y[0] - 10.0, x[kSide] + 10.0, y[kSide] + 10.0), 0.0, kSide * kSide + 3},
      {"beyond the field", box(x[kSide] + 1.0, y[0], x[kSide] + 2.0, y[kSide]), 0.0, 0},
      {"a question that is no number", box(nan, y[4], x[4], y[4]), 0.0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<std::size_t> got = offered(grid, row.q, row.margin);
    std::vector<std::size_t> want;
    const PlaneBox q = row.q.grown(row.margin);
    for (std::size_t k = 0; k < f.boxes.size(); ++k) {
      const PlaneBox& b = f.boxes[k];
      if (!b.empty() && std::isfinite(b.min_x) && std::isfinite(b.max_x) && q.meets(b)) want.push_back(k);
    }
    std::vector<std::size_t> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, want);
    EXPECT_GE(want.size(), row.least);
    const std::vector<std::size_t> in_order = offered_in_order(grid, q);
    std::vector<std::size_t> sorted_in_order = in_order;
    std::sort(sorted_in_order.begin(), sorted_in_order.end());
    EXPECT_EQ(sorted_in_order, want);
    EXPECT_EQ(in_order, offered_in_order(fine_only, q));
  }
}

namespace {

// Whether x - o rounds nothing (Knuth's two-sum gives its rounding error
// exactly).
bool exact_difference(double x, double o) {
  const double s = x - o;
  const double back = s - x;
  return (x - (s - back)) + (-o - back) == 0.0;
}

}  // namespace

// The local origin a box's coordinates are measured from: exact for every
// coordinate in the box when it lies far from zero, zero where the box
// reaches within its own width of zero.
TEST(ExactLocalOrigin, EveryCoordinateInTheBoxIsMeasuredFromItExactly) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    PlaneBox box;
    Vec2 origin;
  } rows[] = {
      {"at survey coordinates", box(kEast, kNorth, kEast + 8000.3, kNorth + 20.7), {kEast, kNorth}},
      {"south and west of zero", box(-kEast - 900.1, -kNorth - 0.3, -kEast, -kNorth), {-kEast, -kNorth}},
      {"near zero, within a factor of two", box(380.17, 0.1, 620.93, 0.2), {380.17, 0.1}},
      {"reaching past twice its nearer end", box(0.1, 380.17, 0.2000001, 760.35), {0.0, 0.0}},
      {"across zero", box(-10.3, -0.1, 10.7, 5.0), {0.0, 0.0}},
      {"empty", PlaneBox{}, {0.0, 0.0}},
      {"not finite", box(kEast, kNorth, inf, kNorth + 1.0), {0.0, 0.0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Vec2 o = exact_local_origin(row.box);
    EXPECT_EQ(o.x, row.origin.x);
    EXPECT_EQ(o.y, row.origin.y);
    if (row.box.empty() || !std::isfinite(row.box.max_x)) continue;
    for (int k = 0; k <= 64; ++k) {
      const double t = k / 64.0;
      const double x = k == 64 ? row.box.max_x : row.box.min_x + t * (row.box.max_x - row.box.min_x);
      const double y = k == 64 ? row.box.max_y : row.box.min_y + t * (row.box.max_y - row.box.min_y);
      EXPECT_TRUE(exact_difference(x, o.x)) << x;
      EXPECT_TRUE(exact_difference(y, o.y)) << y;
    }
  }
}
