#pragma once
// Independent GEOS computations run side by side with results equal to
// running them one after another. Each thread works in a GEOS context of its
// own, and reads only geometries it made or was handed as its own copies:
// GEOS fills envelope and index caches inside a geometry when it first
// needs them, so two threads reading one geometry race. Every result goes to
// a slot the caller reads in its own order.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/run_shares.h"
#include "geometry/geos_scope.h"

namespace karvel {

// One computation started on a thread of its own (or run here when no
// thread is to be had), in a context that lives as long as this object;
// geometries it made do not depend on that context and outlive it. `wait`
// ends it and rethrows what escaped it; the destructor waits too.
class GeosJob {
 public:
  using Work = std::function<void(const GeosScope&)>;
  // With `beside` false the work runs here at once: for small work, starting
  // a thread costs more than it saves.
  explicit GeosJob(Work work, bool beside = true) : work_(std::move(work)) {
    if (!beside) {
      body();
      return;
    }
    try {
      thread_ = std::thread([this] { body(); });
    } catch (...) {
      body();  // no thread, or no memory to start one: it runs here
    }
  }
  ~GeosJob() {
    if (thread_.joinable()) thread_.join();
  }
  GeosJob(const GeosJob&) = delete;
  GeosJob& operator=(const GeosJob&) = delete;

  const GeosScope& scope() const { return scope_; }
  void wait() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  void body() {
    try {
      work_(scope_);
    } catch (...) {
      error_ = std::current_exception();
    }
  }
  GeosScope scope_;
  Work work_;
  std::exception_ptr error_;
  std::thread thread_;
};

// A pool of GEOS contexts for one loop of independent tasks: `run` calls
// task(worker, k) for every k in [0, count), each worker on a thread of its
// own (worker 0 on this one) taking the next k as it finishes one. The
// contexts live as long as this object; `scope(worker)` is the worker's.
class GeosWorkers {
 public:
  // As many workers as are useful for `tasks` tasks on this machine.
  explicit GeosWorkers(std::size_t tasks) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t n = std::max<std::size_t>(1, std::min(cores, tasks));
    scopes_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) scopes_.push_back(std::make_unique<GeosScope>());
  }
  std::size_t size() const { return scopes_.size(); }
  const GeosScope& scope(std::size_t worker) const { return *scopes_[worker]; }

  // The exception escaping the task of the lowest k is rethrown here once
  // every worker has ended; the other tasks still run.
  template <typename Task>
  void run(std::size_t count, const Task& task) {
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(count);
    auto drain = [&](std::size_t worker) {
      for (std::size_t k = next++; k < count; k = next++) {
        try {
          task(worker, k);
        } catch (...) {
          errors[k] = std::current_exception();
        }
      }
    };
    // A worker whose thread cannot be had drains here; the tasks still go
    // to whoever is free.
    const std::size_t workers = std::max<std::size_t>(1, std::min(size(), count));
    run_shares(workers, workers, [&](std::size_t w, std::size_t, std::size_t) { drain(w); });
    for (std::exception_ptr& e : errors) {
      if (e) std::rethrow_exception(e);
    }
  }

 private:
  std::vector<std::unique_ptr<GeosScope>> scopes_;
};

}  // namespace karvel
