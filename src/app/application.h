#pragma once
// The application object. Its notify() is the last-resort handler: a failure
// that no handler caught while an event was processed is logged as
// "[UNCAUGHT]" and shown, and the event loop goes on.
#include <QApplication>
#include <exception>
#include <functional>

#include "gui/failure_guard.h"

namespace karvel {

class Prompts;

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // Where the uncaught failure is shown; null means a Qt message box.
  void set_prompts(Prompts* prompts) { prompts_ = prompts; }

 private:
  Prompts* prompts_ = nullptr;
};

// Logs a failure as "[UNCAUGHT] {report}" and shows "Необработанная ошибка: {message}".
void report_uncaught_failure(const std::exception* e, Prompts* prompts);

// Runs `fn`, reporting any failure as uncaught instead of letting it leave a
// slot or event handler.
void guarded(const std::function<void()>& fn, Prompts* prompts = nullptr);

}  // namespace karvel
