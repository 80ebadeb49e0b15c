/*
 * Wraps a QProgressDialog whose range 0..0 makes Qt draw a moving busy bar, and pumps the event
 * loop once after building it and after each label or value call so the window repaints while the
 * GUI thread works.
 */
#include "gui/busy_window.h"

#include <QApplication>
#include <QProgressDialog>

namespace karvel {

namespace {
constexpr int kBusyWindowMinWidthPx = 450;
}

BusyWindow::BusyWindow(QWidget* parent, const QString& title, const QString& label, int minimum_duration_ms) {
  try {
    dialog_ = std::make_unique<QProgressDialog>(label, QString(), 0, 0, parent);
    dialog_->setWindowTitle(title);
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setCancelButton(nullptr);
    dialog_->setMinimumWidth(kBusyWindowMinWidthPx);
    dialog_->setMinimumDuration(minimum_duration_ms);
    // With auto close and auto reset off, setValue neither hides nor rewinds the dialog; only
    // close() ends it.
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setValue(0);
    dialog_->show();
  } catch (...) {
    // A null dialog_ makes close, label and value skip the widget.
    dialog_.reset();  // the job goes on without it
  }
  QApplication::processEvents();
}

BusyWindow::~BusyWindow() {
  close();
}

void BusyWindow::close() {
  if (!dialog_) return;
  dialog_->reset();
  dialog_->close();
  dialog_.reset();
}

void BusyWindow::label(const QString& text) {
  if (dialog_) dialog_->setLabelText(text);
  QApplication::processEvents();
}

void BusyWindow::value(int percent) {
  if (dialog_) dialog_->setValue(percent);
  QApplication::processEvents();
}

}  // namespace karvel
