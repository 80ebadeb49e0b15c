#pragma once
// The threads of the overlap repair: kept threads for short rounds of tasks,
// the triangles meeting each area found in shares, and the first area whose
// test holds each item.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/run_shares.h"
#include "geometry/geos_tasks.h"
#include "surface/overlap/grids.h"

namespace karvel {
namespace overlap_detail {

// Threads kept for many short rounds of tasks, with work ahead for the
// time between: `run(count, task)` calls task(worker, k) for every k of
// [0, count), each worker taking the next k as it ends one, worker 0 on
// this thread, and returns once all are done, rethrowing what escaped the
// task of the lowest k. A worker with no task of a round left makes the
// next item ahead, `ahead(worker, j)` for j = 0, 1, ..., unless a task
// has claimed it (`claim`); `run` never waits for an item ahead, and a task
// that needs one claims it and makes it itself, or waits while another
// thread makes it (`wait_made`), which throws what escaped its making.
// Starting threads for each round would cost more than a short round takes.
// A worker whose thread cannot be had (no thread, or no memory for one)
// leaves its tasks to the others, and what fails on any thread reaches the
// caller of `run` or `wait_made`: nothing ends the program.
class Rounds {
 public:
  using Ahead = std::function<void(size_t worker, size_t j)>;

  Rounds(size_t workers, size_t ahead_count, Ahead ahead)
      : ahead_(std::move(ahead)), ahead_state_(ahead_count), ahead_errors_(ahead_count) {
    try {
      threads_.reserve(workers > 0 ? workers - 1 : 0);
    } catch (...) {
      return;  // no threads: every task runs on this one
    }
    // With the room reserved, only a thread's own start can fail, and it
    // leaves the list as it was.
    for (size_t w = 1; w < workers; ++w) {
      try {
        threads_.emplace_back([this, w] { serve(w); });
      } catch (...) {
        break;  // fewer threads: the tasks still go to whoever is free
      }
    }
  }
  ~Rounds() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Rounds(const Rounds&) = delete;
  Rounds& operator=(const Rounds&) = delete;

  size_t workers() const { return threads_.size() + 1; }

  template <typename Task>
  void run(size_t count, const Task& task) {
    const std::function<void(size_t, size_t)> call = [&task](size_t worker, size_t k) { task(worker, k); };
    std::unique_lock<std::mutex> lock(mutex_);
    errors_.assign(count, nullptr);  // before the round is open to the workers: it may fail
    task_ = &call;
    count_ = count;
    next_ = 0;
    done_count_ = 0;
    start_.notify_all();
    while (next_ < count_) take_task(0, lock);
    done_.wait(lock, [this] { return done_count_ == count_; });
    task_ = nullptr;
    count_ = 0;
    for (std::exception_ptr& e : errors_)
      if (e) std::rethrow_exception(e);
  }

  // Whether the caller is to make item j: true once, for the first thread
  // to claim it.
  bool claim(size_t j) {
    char expected = kFree;
    return ahead_state_[j].compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel);
  }
  void made(size_t j) { ahead_state_[j].store(kMade, std::memory_order_release); }
  void wait_made(size_t j) const {
    while (ahead_state_[j].load(std::memory_order_acquire) != kMade) std::this_thread::yield();
    if (ahead_errors_[j]) std::rethrow_exception(ahead_errors_[j]);
  }

 private:
  static constexpr char kFree = 0, kTaken = 1, kMade = 2;

  // Runs the next task of the round, the lock released meanwhile.
  void take_task(size_t worker, std::unique_lock<std::mutex>& lock) {
    const size_t k = next_++;
    const std::function<void(size_t, size_t)>* task = task_;
    lock.unlock();
    try {
      (*task)(worker, k);
    } catch (...) {
      errors_[k] = std::current_exception();
    }
    lock.lock();
    if (++done_count_ == count_) done_.notify_all();
  }
  void serve(size_t worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stop_) return;
      if (next_ < count_) {
        take_task(worker, lock);
        continue;
      }
      if (ahead_next_ < ahead_state_.size()) {
        const size_t j = ahead_next_++;
        lock.unlock();
        if (claim(j)) {
          try {
            ahead_(worker, j);
          } catch (...) {
            ahead_errors_[j] = std::current_exception();  // for whoever waits for the item
          }
          made(j);
        }
        lock.lock();
        continue;
      }
      start_.wait(lock);
    }
  }

  Ahead ahead_;
  std::vector<std::atomic<char>> ahead_state_;
  std::vector<std::exception_ptr> ahead_errors_;  // each written before its item is made
  size_t ahead_next_ = 0;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const std::function<void(size_t, size_t)>* task_ = nullptr;
  std::vector<std::exception_ptr> errors_;
  size_t count_ = 0, next_ = 0, done_count_ = 0;
  bool stop_ = false;
};

// Below this many triangles a pass over the TIN is not worth a thread of
// its own: neither a share of it nor the region tests beside it.
constexpr size_t kTrianglesForThread = 20000;

// For each area (a box of finite extent or an empty one), the triangles,
// ascending, whose boxes of their corners (as `Box::add` makes them) meet
// it: `areas[a].meets(box, margins[a])`. The areas are put in a grid of
// about one area per cell, so each triangle reads only the few near it;
// the triangles are read side by side in consecutive shares.
std::vector<std::vector<size_t>> triangles_meeting(const std::vector<Box>& areas, const std::vector<double>& margins,
                                                   const std::vector<IndexTriple>& triangles,
                                                   const std::vector<Vec2>& coords);

// The first area, in list order, whose test holds each of `items` items
// (kNoIndex for none), where `near[a]` lists (ascending) the only items
// area a may hold. `test(worker, a, k)` runs on the workers, each area on
// one thread at a time. Most items are held by the first area that may
// hold them, and an item is asked of an area only when the areas before
// it have not held it: in rounds, each item asked of its next area, until
// the round after `kOneByOneRounds` asks every area left at once.
template <typename Test>
std::vector<size_t> first_holders(std::vector<std::vector<size_t>> near, size_t items, GeosWorkers& workers,
                                  const Test& test) {
  constexpr size_t kOneByOneRounds = 3;
  // The areas that may hold each item, in list order: item k's are
  // area_of[start[k]], ..., area_of[start[k + 1] - 1].
  std::vector<size_t> start(items + 1, 0);
  for (const std::vector<size_t>& list : near)
    for (size_t k : list) ++start[k + 1];
  for (size_t k = 0; k < items; ++k) start[k + 1] += start[k];
  std::vector<size_t> area_of(start.back());
  {
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t a = 0; a < near.size(); ++a)
      for (size_t k : near[a]) area_of[fill[k]++] = a;
  }
  const size_t areas = near.size();
  near = {};  // read once: its items are in `area_of` now
  std::vector<char> held(start.back(), 0);
  std::vector<size_t> owner(items, kNoIndex), next(start.begin(), start.end() - 1), pending, still;
  for (size_t k = 0; k < items; ++k)
    if (start[k] < start[k + 1]) pending.push_back(k);
  std::vector<std::vector<std::pair<size_t, size_t>>> asked(areas);  // (slot, item) by area
  for (size_t round = 0; !pending.empty(); ++round) {
    const bool last = round == kOneByOneRounds;
    for (auto& list : asked) list.clear();
    for (size_t k : pending) {
      const size_t end = last ? start[k + 1] : next[k] + 1;
      for (size_t slot = next[k]; slot < end; ++slot) asked[area_of[slot]].emplace_back(slot, k);
    }
    workers.run(areas, [&](size_t worker, size_t a) {
      for (const auto& [slot, k] : asked[a]) held[slot] = test(worker, a, k) ? 1 : 0;
    });
    still.clear();
    for (size_t k : pending) {
      const size_t end = last ? start[k + 1] : next[k] + 1;
      size_t slot = next[k];
      while (slot < end && !held[slot]) ++slot;
      if (slot < end) {
        owner[k] = area_of[slot];
      } else if (end < start[k + 1]) {
        next[k] = end;
        still.push_back(k);
      }
    }
    pending.swap(still);
  }
  return owner;
}

}  // namespace overlap_detail
}  // namespace karvel
