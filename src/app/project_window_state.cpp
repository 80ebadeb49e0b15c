/*
 * Moves the open project's view state between the window and ViewSettings by finding View actions
 * by object name: entry i of kStoredViewToggles pairs an action name with slot i of ViewSettings.
 * Reading starts from the defaults and both directions skip an action the window lacks, so a
 * missing toggle keeps its default.
 */
#include "app/project_window_state.h"

#include <QLineEdit>

#include "app/main_window.h"

namespace karvel {

namespace {

// A null pointer when the window has no QAction with that object name.
QAction* view_toggle(const MainWindow& w, const char* action_name) {
  return w.findChild<QAction*>(QString::fromUtf8(action_name));
}

}  // namespace

ViewSettings current_view_settings(const MainWindow& w) {
  ViewSettings view = default_view_settings();
  for (size_t i = 0; i < kStoredViewToggles.size(); ++i)
    if (QAction* a = view_toggle(w, kStoredViewToggles[i].action_name)) view[i] = a->isChecked();
  return view;
}

void apply_view_settings(MainWindow& w, const ViewSettings& view) {
  for (size_t i = 0; i < kStoredViewToggles.size(); ++i)
    if (QAction* a = view_toggle(w, kStoredViewToggles[i].action_name)) a->setChecked(view[i]);
}

void show_parameters_in_toolbar(MainWindow& w) {
  // Copied into the inputs, whose edits copy them back unchanged.
  const QString scale = w.model.survey_scale;
  const QString height = w.model.contour_height;
  const QString step = w.model.thick_contour_step;
  if (w.scale_input) w.scale_input->setText(scale);
  if (w.height_input) w.height_input->setText(height);
  if (w.step_input) w.step_input->setText(step);
}

// Only sets the text when the status bar's project label exists.
void show_no_project_label(MainWindow& w) {
  if (w.project_label)
    w.project_label->setText(
        w._tr(QStringLiteral("Название проекта"), QStringLiteral("Project name"), QStringLiteral("項目名稱")));
}

}  // namespace karvel
