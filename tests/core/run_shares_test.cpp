#include "core/run_shares.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

using namespace karvel;

namespace {

// Every item is worked on once, whatever the number of shares; a failing
// share does not stop the others, and the failure of the first share that
// failed reaches the caller once all have returned.
TEST(RunShares, EachItemOnceAndTheFirstFailureAfterAll) {
  for (const std::size_t shares : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
    SCOPED_TRACE(shares);
    std::vector<int> seen(1000, 0);
    run_shares_or_throw(seen.size(), shares, [&](std::size_t, std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) ++seen[i];
    });
    EXPECT_EQ(seen, std::vector<int>(1000, 1));
  }
  std::vector<std::atomic<int>> finished(4);
  try {
    run_shares_or_throw(400, 4, [&](std::size_t share, std::size_t, std::size_t) {
      if (share == 1 || share == 3) throw std::runtime_error("share " + std::to_string(share));
      ++finished[share];
    });
    ADD_FAILURE() << "no failure reached the caller";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "share 1");
  }
  EXPECT_EQ(finished[0], 1);
  EXPECT_EQ(finished[2], 1);
}

}  // namespace
