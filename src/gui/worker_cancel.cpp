/*
 * Reads the calling QThread's interruption flag. While the test hold is set, it first polls that
 * flag every 2 ms until the flag is raised or the hold is cleared.
 */
#include "gui/worker_cancel.h"

#include <QThread>

namespace karvel {

std::atomic<bool> WorkerTesting::hold{false};
std::atomic<int> WorkerTesting::cancelled_runs{0};

bool worker_cancelled() {
  QThread* self = QThread::currentThread();
  while (WorkerTesting::hold.load() && !self->isInterruptionRequested()) QThread::msleep(2);
  return self->isInterruptionRequested();
}

}  // namespace karvel
