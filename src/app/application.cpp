/*
 * Wraps event delivery so that an exception leaving any handler is reported instead of escaping
 * the event loop; without prompts, a temporary QtPrompts shows the report.
 */
#include "app/application.h"

#include "app/qt_prompts.h"

namespace karvel {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

void report_uncaught_failure(const std::exception* e, Prompts* prompts) {
  if (prompts) return report_uncaught_failure(e, *prompts);
  QtPrompts fallback;
  report_uncaught_failure(e, fallback);
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    report_uncaught_failure(&e, prompts_);
  } catch (...) {
    report_uncaught_failure(nullptr, prompts_);
  }
  // A failed delivery counts as unhandled and the event loop goes on.
  return false;
}

void guarded(const std::function<void()>& fn, Prompts* prompts) {
  if (prompts) return guarded(fn, *prompts);
  QtPrompts fallback;
  guarded(fn, fallback);
}

}  // namespace karvel
