#pragma once
// Work over consecutive shares of a range, each share on a thread of its own.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <stdexcept>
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

// Runs `work(share, first, last)` once for each of `shares` consecutive
// shares of [0, count), the first on this thread and the others each on a
// thread of its own; returns once every share has run. A share whose thread
// cannot be had (no thread or no memory for one) runs here instead.
//
// A share that throws stops there; the others run on, and once every share
// has returned, the failure of the lowest share that failed is thrown here.
// So an error on any thread (out of memory, say) reaches the caller's
// handler instead of ending the program. No shares for no items run
// nothing; items without shares are a caller's fault, thrown as
// std::invalid_argument before anything runs.
template <typename Work>
void run_shares(std::size_t count, std::size_t shares, const Work& work) {
  if (shares == 0) {
    if (count == 0) return;
    throw std::invalid_argument("run_shares: items given without shares to run them");
  }
  std::vector<std::exception_ptr> failed(shares);
  const auto run = [&](std::size_t share) noexcept {
    try {
      work(share, count * share / shares, count * (share + 1) / shares);
    } catch (...) {
      failed[share] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  bool room = true;
  try {
    threads.reserve(shares - 1);
  } catch (...) {
    room = false;  // every share runs here
  }
  for (std::size_t share = 1; share < shares; ++share) {
    bool started = false;
    if (room) {
      // With the room reserved, only the thread's own start can fail, and
      // it leaves the list as it was.
      try {
        threads.emplace_back(run, share);
        started = true;
      } catch (...) {
      }
    }
    if (!started) run(share);
  }
  run(0);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

// Runs `item(k)` once for each k in [0, count) on `threads` threads (as
// run_shares starts them), each taking the next item no thread has taken
// yet: items of unequal cost spread over the threads as they come free. A
// thread whose item throws stops; failures reach the caller as in
// run_shares.
template <typename Item>
void run_items(std::size_t count, std::size_t threads, const Item& item) {
  std::atomic<std::size_t> next{0};
  run_shares(threads, threads, [&](std::size_t, std::size_t, std::size_t) {
    for (std::size_t k = next++; k < count; k = next++) item(k);
  });
}

}  // namespace karvel
