#pragma once
// Work over consecutive shares of a range, each share on a thread of its own.
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace karvel {

// Runs `work(share, first, last)` for consecutive shares of [0, count), the
// first on this thread and the others each on a thread of its own; returns
// once every share has run. A share whose thread cannot be had runs here.
template <typename Work>
void run_shares(std::size_t count, std::size_t shares, const Work& work) {
  auto bounds = [&](std::size_t share) { return count * share / shares; };
  std::vector<std::thread> threads;
  threads.reserve(shares - 1);
  for (std::size_t share = 1; share < shares; ++share) {
    try {
      threads.emplace_back([&work, share, &bounds] { work(share, bounds(share), bounds(share + 1)); });
    } catch (const std::system_error&) {
      work(share, bounds(share), bounds(share + 1));  // no thread to be had: the share runs here
    }
  }
  work(0, bounds(0), bounds(1));
  for (std::thread& t : threads) t.join();
}

}  // namespace karvel
