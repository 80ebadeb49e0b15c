/*
 * Compares two EdgePickSnapshot values field by field with gtest checks: the revision and size,
 * each key by its x and y, the point and shared-key tables, the triangles and distinct edges, each
 * candidate by all six members, and the grid's flag, shape and cell tables.
 */
#pragma once
// A check shared by the edge pick tests.
#include <gtest/gtest.h>

#include "surface/edge_pick.h"

namespace karvel::testing {

// Every field of two pick snapshots alike.
inline void expect_same_snapshot(const EdgePickSnapshot& a, const EdgePickSnapshot& b) {
  EXPECT_EQ(a.tin_revision, b.tin_revision);
  EXPECT_EQ(a.tin_size, b.tin_size);
  // An ASSERT failure returns from this helper, so the loops never index past the shorter list and
  // the later fields go unchecked.
  ASSERT_EQ(a.keys.size(), b.keys.size());
  for (std::size_t k = 0; k < a.keys.size(); ++k) EXPECT_TRUE(a.keys[k].x == b.keys[k].x && a.keys[k].y == b.keys[k].y);
  EXPECT_EQ(a.key_point, b.key_point);
  EXPECT_EQ(a.shared_keys, b.shared_keys);
  EXPECT_EQ(a.tris, b.tris);
  EXPECT_EQ(a.distinct_edges, b.distinct_edges);
  ASSERT_EQ(a.candidates.size(), b.candidates.size());
  for (std::size_t i = 0; i < a.candidates.size(); ++i) {
    const EdgeCandidate &x = a.candidates[i], &y = b.candidates[i];
    EXPECT_TRUE(x.k0 == y.k0 && x.k1 == y.k1 && x.i1 == y.i1 && x.i2 == y.i2 && x.opp1 == y.opp1 && x.opp2 == y.opp2)
        << "candidate " << i;
  }
  EXPECT_EQ(a.has_grid, b.has_grid);
  EXPECT_EQ(a.columns, b.columns);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.cell, b.cell);
  EXPECT_EQ(a.cell_start, b.cell_start);
  EXPECT_EQ(a.cell_items, b.cell_items);
  EXPECT_EQ(a.wide, b.wide);
}

}  // namespace karvel::testing
