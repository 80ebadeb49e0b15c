#include "app/application.h"

#include "core/diagnostic_log.h"
#include "core/errors.h"
#include "gui/qt_prompts.h"

namespace karvel {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

void report_uncaught_failure(const std::exception* e, Prompts* prompts) {
  const QString report = e ? QString::fromStdString(describe_error(*e)) : QStringLiteral("unknown failure");
  const QString message = e ? error_message(*e) : QStringLiteral("unknown failure");
  try {
    append_log(kEdgeFlipLog, QStringLiteral("\n[UNCAUGHT] %1\n").arg(report));
  } catch (...) {
    // The log is a diagnostic aid: the user is still told below.
  }
  try {
    QtPrompts fallback;
    Prompts& shown = prompts ? *prompts : static_cast<Prompts&>(fallback);
    shown.message(nullptr, MessageKind::critical, QStringLiteral("Ошибка"),
                  QStringLiteral("Необработанная ошибка: %1").arg(message));
  } catch (...) {
    // The last resort has failed too; there is no one left to tell.
  }
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    report_uncaught_failure(&e, prompts_);
  } catch (...) {
    report_uncaught_failure(nullptr, prompts_);
  }
  return false;
}

void guarded(const std::function<void()>& fn, Prompts* prompts) {
  try {
    fn();
  } catch (const std::exception& e) {
    report_uncaught_failure(&e, prompts);
  } catch (...) {
    report_uncaught_failure(nullptr, prompts);
  }
}

}  // namespace karvel
