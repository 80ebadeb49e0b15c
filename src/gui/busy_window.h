#pragma once
// The busy window of long jobs on the GUI thread (Open, Save DXF): modal to
// its parent, without a cancel button, with a moving indicator. Every change
// of its label lets the interface breathe once; nothing else does.
#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

namespace karvel {

class BusyWindow {
 public:
  // Shown at once; when it cannot be built, the job runs without it.
  BusyWindow(QWidget* parent, const QString& title, const QString& label, int minimum_duration_ms = 0);
  ~BusyWindow();
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;

  void close();
  void label(const QString& text);
  void value(int percent);

 private:
  std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace karvel
