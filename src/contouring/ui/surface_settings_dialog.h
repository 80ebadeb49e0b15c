#pragma once
// Surface > Settings: the number of Chaikin passes that smooth the displayed
// contours (1 to 6). Works on a copy of the settings it is given.
#include <QDialog>

#include "contouring/contour_smoothing.h"

class QPushButton;
class QSpinBox;

namespace karvel {

class Prompts;

class SurfaceSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // `initial_settings` may be null: the defaults are shown then.
  SurfaceSettingsDialog(QWidget* parent, const ContourDisplaySettings* initial_settings, Prompts& prompts);

  ContourDisplaySettings get_settings() const;

  QSpinBox* iterations_spin = nullptr;
  QPushButton* help_button = nullptr;

 private:
  void show_help();

  ContourDisplaySettings settings_;
  Prompts& prompts_;
};

}  // namespace karvel
