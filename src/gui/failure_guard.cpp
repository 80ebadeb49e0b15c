#include "gui/failure_guard.h"

#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "core/prompts.h"

namespace karvel {

void report_uncaught_failure(const std::exception* e, Prompts& prompts) {
  const QString report = e ? QString::fromStdString(describe_error(*e)) : QStringLiteral("unknown failure");
  const QString message = e ? error_message(*e) : QStringLiteral("unknown failure");
  try {
    append_log(kEdgeFlipLog, QStringLiteral("\n[UNCAUGHT] %1\n").arg(report));
  } catch (...) {
    // The box below still tells the user; a log that can't be written has nowhere to report to.
  }
  try {
    prompts.message(nullptr, MessageKind::critical, QStringLiteral("Ошибка"),
                    QStringLiteral("Необработанная ошибка: %1").arg(message));
  } catch (...) {
    // This is the last resort: a failure to show the box can only be dropped.
  }
}

void guarded(const std::function<void()>& fn, Prompts& prompts) {
  try {
    fn();
  } catch (const std::exception& e) {
    report_uncaught_failure(&e, prompts);
  } catch (...) {
    report_uncaught_failure(nullptr, prompts);
  }
}

}  // namespace karvel
