/*
 * Each AppContext call is answered by reading or calling the matching member of the MainWindow
 * held in w_, so the context keeps no model or history of its own. Besides forwarding, it keeps a
 * name-to-action cache for layer_visible and a queue of canvas installers that wait for
 * canvas_built.
 */
#include "app/window_context.h"

#include <QAction>

#include "app/main_window.h"

namespace karvel {

PlanModel& WindowContext::model() {
  return w_.model;
}
CommandHistory& WindowContext::history() {
  return w_.history;
}
bool WindowContext::execute_command(CommandPtr command) {
  return w_.execute_command(std::move(command));
}
void WindowContext::add_command(CommandPtr command) {
  w_.add_command(std::move(command));
}
void WindowContext::undo_last_action() {
  w_.undo_last_action();
}
void WindowContext::redo_last_action() {
  w_.redo_last_action();
}
void WindowContext::set_last_command(const QString& id, std::function<void()> handler, bool supports_redo) {
  w_.set_last_command(id, std::move(handler), supports_redo);
}
QString WindowContext::last_command_id() const {
  return w_.last_command_id;
}
std::function<void()> WindowContext::last_command_function() const {
  return w_.last_command_function;
}
CommandRegistry& WindowContext::commands() {
  return w_.commands();
}
bool WindowContext::check_project_exists() {
  return w_.check_project_exists();
}
void WindowContext::update_menu_state() {
  w_.update_menu_state();
}
// A counter, not a flag: nested holds need as many releases before autosave_blocked is back to
// zero.
void WindowContext::hold_autosave() {
  ++w_.autosave_blocked;
}
void WindowContext::release_autosave() {
  --w_.autosave_blocked;
}
Prompts& WindowContext::prompts() {
  return w_.prompts();
}
Language WindowContext::language() const {
  return w_.current_language();
}
bool WindowContext::is_dark_theme() const {
  return w_.is_dark_theme;
}
QWidget* WindowContext::window_widget() {
  return &w_;
}
QString WindowContext::initial_directory() {
  return w_.get_initial_directory();
}
void WindowContext::show_status(const QString& text, int timeout_ms) {
  w_.show_status(text, timeout_ms);
}
void WindowContext::update_statusbar_coords(std::optional<double> north, std::optional<double> east) {
  w_.update_statusbar_coords(north, east);
}
bool WindowContext::layer_visible(const QString& toggle_name) const {
  // Asked several times per paint: look each toggle up once.
  QPointer<QAction>& slot = toggles_[toggle_name];
  // A name with no action stays a null entry and is searched again on every call; a cached action
  // that is destroyed turns its QPointer null and is searched again as well.
  if (!slot) slot = w_.findChild<QAction*>(toggle_name);
  return slot && slot->isChecked();
}
std::map<QString, int>& WindowContext::contour_display_settings() {
  return w_.contour_display_settings;
}
DrawingWidget* WindowContext::canvas() {
  return w_.drawing_widget;
}
void WindowContext::on_canvas_ready(std::function<void(DrawingWidget&)> install) {
  // With the canvas already built the install runs at once; before that it waits in
  // canvas_installs_, in call order.
  if (w_.drawing_widget)
    install(*w_.drawing_widget);
  else
    canvas_installs_.push_back(std::move(install));
}
void WindowContext::canvas_built(DrawingWidget& canvas) {
  std::vector<std::function<void(DrawingWidget&)>> installs;
  // Swapping empties the queue before any install runs, so a second canvas_built does not run the
  // same installs again.
  installs.swap(canvas_installs_);
  for (auto& install : installs) install(canvas);
}

}  // namespace karvel
