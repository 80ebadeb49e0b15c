#pragma once
// Work over consecutive shares of a range, each share on a thread of its own.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace karvel {

// How many shares `count` items make on this machine: at least `least`
// items each (below that, starting a thread costs more than it saves), at
// most `most` shares and no more than the machine's threads.
inline std::size_t share_count(std::size_t count, std::size_t least, std::size_t most) {
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(count / std::max<std::size_t>(1, least), 1,
                                 std::min(threads, std::max<std::size_t>(1, most)));
}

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

// As run_shares, for work that may throw: a share that fails stops there,
// the others run on, and once all have returned the failure of the first
// share that failed is thrown here.
template <typename Work>
void run_shares_or_throw(std::size_t count, std::size_t shares, const Work& work) {
  std::vector<std::exception_ptr> failed(shares);
  run_shares(count, shares, [&](std::size_t share, std::size_t first, std::size_t last) {
    try {
      work(share, first, last);
    } catch (...) {
      failed[share] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace karvel
