#include "core/run_shares.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sanitizers.h"

using namespace karvel;

namespace {

// Every item is worked on once, whatever the number of shares; a failing
// share does not stop the others, and the failure of the first share that
// failed reaches the caller once all have returned.
TEST(RunShares, EachItemOnceAndTheFirstFailureAfterAll) {
  for (const std::size_t shares : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
    SCOPED_TRACE(shares);
    std::vector<int> seen(1000, 0);
    run_shares(seen.size(), shares, [&](std::size_t, std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) ++seen[i];
    });
    EXPECT_EQ(seen, std::vector<int>(1000, 1));
  }
  std::vector<std::atomic<int>> finished(4);
  try {
    run_shares(400, 4, [&](std::size_t share, std::size_t, std::size_t) {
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

// A share that throws, on the calling thread (share 0) or on a worker,
// reaches the caller's catch as itself, and only after every other share
// has ended (the slow ones included), so nothing works on the caller's
// data once the caller handles the error.
TEST(RunShares, AFailureOnAnyThreadReachesTheCallerAfterEveryShareEnded) {
  struct Case {
    const char* name;
    std::size_t shares;
    std::vector<std::size_t> failing;  // in no particular order
  };
  const Case cases[] = {
      {"the calling thread alone", 1, {0}},
      {"the calling thread among workers", 4, {0}},
      {"a worker", 4, {2}},
      {"the last worker", 8, {7}},
      {"a worker and the calling thread", 4, {3, 0}},
      {"every share", 3, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::atomic<int>> ended(c.shares);
    std::size_t caught = c.shares;  // none
    try {
      run_shares(100 * c.shares, c.shares, [&](std::size_t share, std::size_t, std::size_t) {
        for (const std::size_t f : c.failing)
          if (f == share) throw std::bad_alloc();
        std::this_thread::sleep_for(std::chrono::milliseconds(share == c.shares - 1 ? 30 : 1));
        ++ended[share];
      });
    } catch (const std::bad_alloc&) {
      caught = 0;
      for (std::size_t s = 0; s < c.shares; ++s)
        if (ended[s] == 0) ++caught;
    } catch (...) {
      ADD_FAILURE() << "another error reached the caller";
    }
    // Every share that did not fail had ended when the caller caught.
    EXPECT_EQ(caught, c.failing.size());
  }
}

// No items: each share still runs once, with nothing to do. No shares and
// no items: nothing runs. Items without shares: refused before anything
// runs, as an error the caller can catch, not a division by zero.
TEST(RunShares, NoItemsOrNoShares) {
  struct Case {
    std::size_t count, shares;
    int runs;
    bool refused;
  };
  const Case cases[] = {{0, 1, 1, false}, {0, 4, 4, false}, {0, 0, 0, false}, {5, 0, 0, true}, {2, 5, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " items, " + std::to_string(c.shares) + " shares");
    std::atomic<int> runs{0};
    std::atomic<std::size_t> items{0};
    bool refused = false;
    try {
      run_shares(c.count, c.shares, [&](std::size_t, std::size_t from, std::size_t to) {
        ++runs;
        items += to - from;
      });
    } catch (const std::invalid_argument&) {
      refused = true;
    }
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(items, c.refused ? 0 : c.count);
  }
}

// The address space in use now, in bytes.
std::size_t address_space_in_use() {
  unsigned long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Caps this process's address space at what it uses now plus `room`.
void cap_address_space(std::size_t room) {
  const rlim_t cap = address_space_in_use() + room;
  const rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
}

// Under a memory cap: a share running out of memory on any thread reaches
// the caller's catch instead of ending the program; and with no room for a
// thread's stack, the shares run on the calling thread, each item once.
TEST(RunShares, UnderAMemoryCapFailuresReachTheCaller) {
  if (karvel::testing::kAllocatorReplaced) GTEST_SKIP() << "the sanitizer's allocator reserves the address space";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        cap_address_space(std::size_t{256} << 20);
        try {
          run_shares(4, 4, [](std::size_t, std::size_t, std::size_t) {
            std::vector<char> too_large(std::size_t{1} << 32);
            too_large[0] = 1;
          });
        } catch (const std::bad_alloc&) {
          std::_Exit(0);
        }
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        // Less room than one thread's stack.
        cap_address_space(std::size_t{1} << 20);
        const std::thread::id here = std::this_thread::get_id();
        std::vector<int> seen(64, 0);
        bool elsewhere = false;
        run_shares(seen.size(), 4, [&](std::size_t, std::size_t from, std::size_t to) {
          elsewhere = elsewhere || std::this_thread::get_id() != here;
          for (std::size_t i = from; i < to; ++i) ++seen[i];
        });
        std::_Exit(!elsewhere && seen == std::vector<int>(64, 1) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
