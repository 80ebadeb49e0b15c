// Shut-down: the save question, the settings file and the worker threads.
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QThread>

#include "app/main_window.h"
#include "canvas/drawing_widget.h"

namespace karvel {

namespace {
constexpr int kQuitPasses = 3;
constexpr int kQuitPassPauseMs = 100;
constexpr int kThreadWaitMs = 2000;
}  // namespace

bool MainWindow::confirm_close_with_save() {
  const bool applies = model.project_dirty && !model.points.empty() && project_is_open();
  if (!applies) return true;
  const Answer answer = prompts().question(
      this, _tr(QStringLiteral("Сохранить изменения?"), QStringLiteral("Save changes?"), QStringLiteral("保存更改？")),
      _tr(QStringLiteral("Сохранить изменения в проекте '%1' перед выходом?"),
          QStringLiteral("Save changes to project '%1' before exit?"), QStringLiteral("在退出前保存項目 '%1' 的更改？"))
          .arg(model.project_name),
      {Answer::yes, Answer::no, Answer::cancel}, Answer::yes);
  if (answer == Answer::cancel) return false;
  if (answer == Answer::no) return true;
  if (save_project()) return true;
  // The save did not write the file: closing now would lose the work, so ask.
  return confirm_close_without_saving(last_save_failure);
}

void MainWindow::exit_application() {
  if (!confirm_close_with_save()) return;
  save_settings();
  stop_worker_threads();
  QApplication::exit(0);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!confirm_close_with_save()) {
    event->ignore();
    return;
  }
  save_settings();
  stop_worker_threads();
  event->accept();
}

void MainWindow::stop_worker_threads() {
  try {
    if (drawing_widget) drawing_widget->_closing = true;
    // Held through QPointer: a thread that ends while events are processed
    // here is deleted by its own finished -> deleteLater.
    QList<QPointer<QThread>> threads;
    QSet<QThread*> seen;
    auto collect = [&](QThread* t) {
      if (t && !seen.contains(t)) {
        seen.insert(t);
        threads.append(t);
      }
    };
    for (QThread* t : findChildren<QThread*>()) collect(t);
    if (drawing_widget)
      for (QThread* t : drawing_widget->worker_threads()) collect(t);

    // Workers busy in a long step look at this between steps and end early.
    for (const QPointer<QThread>& t : threads)
      if (t) t->requestInterruption();
    auto running = [](const QPointer<QThread>& t) { return t && t->isRunning(); };
    for (int pass = 0; pass < kQuitPasses && !threads.isEmpty(); ++pass) {
      for (const QPointer<QThread>& t : threads)
        if (running(t)) t->quit();
      QCoreApplication::processEvents();
      QThread::msleep(kQuitPassPauseMs);
    }
    for (const QPointer<QThread>& t : threads) {
      if (!running(t)) continue;
      if (!t->wait(kThreadWaitMs)) {
        t->terminate();
        t->wait(kThreadWaitMs);
      }
    }
    for (const QPointer<QThread>& t : threads)
      if (running(t)) t->setParent(nullptr);
    QCoreApplication::processEvents();
  } catch (...) {
    // Shut-down goes on whatever a thread did.
  }
}

}  // namespace karvel
