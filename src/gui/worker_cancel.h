#pragma once
// The cancel check of the canvas's worker threads. The window's shut-down
// asks every worker thread for interruption before it waits for them; a
// worker looks at this between its steps and ends early, so its thread ends
// inside the wait instead of being terminated.
#include <atomic>

namespace karvel {

// Whether the calling thread has been asked to stop.
bool worker_cancelled();

// Test seams: while `hold` is set, a worker holds at its first cancel check
// until it is cancelled (a slowed worker); `cancelled_runs` counts the
// workers that ended through a cancel.
struct WorkerTesting {
  static std::atomic<bool> hold;
  static std::atomic<int> cancelled_runs;
};

}  // namespace karvel
