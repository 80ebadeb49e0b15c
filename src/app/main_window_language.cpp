// Languages and localised texts of the main window.
#include <QFontMetrics>

#include "app/main_window.h"
#include "app/qt_translations.h"
#include "core/numbers.h"

namespace karvel {

namespace {
constexpr int kEastLabelPaddingPx = 10;
}  // namespace

QString MainWindow::_lang_code() const {
  const QString l = (language.isEmpty() ? kLanguageRu : language).toLower();
  if (l.contains(QStringLiteral("eng")) || l.contains(QStringLiteral("англ"))) return QStringLiteral("EN");
  if (l.contains(QStringLiteral("китай")) || l.contains(QStringLiteral("中"))) return QStringLiteral("ZH");
  return QStringLiteral("RU");
}

std::pair<QString, QString> MainWindow::_coord_prefixes() const {
  return {_tr(QStringLiteral("Север:"), QStringLiteral("North:"), QStringLiteral("北:")),
          _tr(QStringLiteral("Восток:"), QStringLiteral("East:"), QStringLiteral("東:"))};
}

void MainWindow::update_statusbar_coords(std::optional<double> north, std::optional<double> east) {
  if (!nord_label || !east_label) return;
  const auto [north_prefix, east_prefix] = _coord_prefixes();
  if (!north || !east) {
    nord_label->setText(north_prefix + QStringLiteral(" 0.000"));
    east_label->setText(east_prefix + QStringLiteral(" 0.000"));
  } else {
    nord_label->setText(north_prefix + ' ' + QString::fromStdString(format_fixed(*north, 3)));
    east_label->setText(east_prefix + ' ' + QString::fromStdString(format_fixed(*east, 3)));
  }
  const QString sample = _tr(QStringLiteral("Восток: 9999999.999"), QStringLiteral("East: 9999999.999"),
                             QStringLiteral("東: 9999999.999"));
  east_label->setFixedWidth(QFontMetrics(east_label->font()).horizontalAdvance(sample) + kEastLabelPaddingPx);
}

void MainWindow::update_window_title() {
  setWindowTitle(project_is_open() ? kWindowTitleBase + QStringLiteral(" - ") + model.project_name : kWindowTitleBase);
}

void MainWindow::update_ui_language() {
  install_qt_translations(current_language());
  try {
    _refresh_menu_translations();
  } catch (...) {
    // Each step on its own: the entries not reached keep their earlier texts.
  }
  try {
    _refresh_toolbar_actions();
    _refresh_toolbar_inputs_block();
  } catch (...) {
    // Each step on its own: the buttons not reached keep their earlier texts.
  }
  try {
    update_statusbar_coords();
  } catch (...) {
    // Each step on its own: the coordinates are shown again at the next move.
  }
  try {
    update_window_title();
  } catch (...) {
    // Each step on its own: the title is set again by the next project change.
  }
}

void MainWindow::_apply_language_to_window() {
  try {
    update_ui_language();
  } catch (...) {
    // Each step on its own: the badge is still set below.
  }
  try {
    if (lang_code_label) lang_code_label->setText(_lang_code());
  } catch (...) {
    // The badge keeps its earlier code; the language itself has changed.
  }
}

void MainWindow::cycle_language() {
  const QString before = language.isEmpty() ? kLanguageRu : language;
  // A name that is not exactly one of the three counts as the first.
  const Language current = before == kLanguageEn ? Language::en : before == kLanguageZh ? Language::zh : Language::ru;
  language = language_name(next_language(current));
  // Each step on its own: a failing one leaves the others done.
  try {
    save_settings();
  } catch (...) {
    // The settings file is written again at the next change or at exit.
  }
  _apply_language_to_window();
  try {
    if (language != before && project_is_open()) {
      model.project_dirty = true;
      update_menu_state();
    }
  } catch (...) {
    // The project's mark is set again by its next change.
  }
}

}  // namespace karvel
