#pragma once
// Driving modal dialogs from a test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace karvel::testing {

// Runs `step` on the dialog of type D once it is shown modally; a dialog the
// step leaves open is closed, so no test can hang on it.
template <typename D>
void when_dialog_opens(std::function<void(D&)> step) {
  QTimer::singleShot(0, [step] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    if (!dialog) {
      ADD_FAILURE() << "the expected dialog is not open";
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
      return;
    }
    step(*dialog);
    if (dialog->isVisible()) dialog->reject();
  });
}

}  // namespace karvel::testing
