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
  }
  try {
    _refresh_toolbar_actions();
    _refresh_toolbar_inputs_block();
  } catch (...) {
  }
  try {
    update_statusbar_coords();
  } catch (...) {
  }
  try {
    update_window_title();
  } catch (...) {
  }
}

void MainWindow::_apply_language_to_window() {
  try {
    update_ui_language();
  } catch (...) {
  }
  try {
    if (lang_code_label) lang_code_label->setText(_lang_code());
  } catch (...) {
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
  }
  _apply_language_to_window();
  try {
    if (language != before && project_is_open()) {
      model.project_dirty = true;
      update_menu_state();
    }
  } catch (...) {
  }
}

namespace {
// Command names as the undo stack records them, with the phrase the canvas
// menu's Undo entry shows for each.
struct CommandPhrase {
  const char* name;
  const char* ru;
  const char* en;
  const char* zh;
};
const CommandPhrase kCommandPhrases[] = {
    {"Масштабирование", "масштабировать", "zoom", "縮放"},
    {"Панорамирование", "панорамировать", "pan", "平移"},
    {"Увеличить вид", "увеличить", "zoom in", "放大"},
    {"Уменьшить вид", "уменьшить", "zoom out", "縮小"},
    {"Показать в рамке", "показать в рамке", "zoom window", "框選縮放"},
    {"Показать всё", "показать всё", "fit view", "適配視圖"},
    {"Построить/Перестроить TIN-поверхность", "построить/перестроить TIN-поверхность", "build/rebuild TIN surface",
     "構建/重建 TIN 表面"},
    {"Создать контур поверхности", "создать контур поверхности", "create surface contour", "創建表面等高線"},
    {"Удалить условный знак", "удалить условный знак", "delete symbol", "刪除符號"},
    {"Изменить ребро", "изменить ребро", "edit edge", "修改邊"},
    {"Создать обрыв", "создать обрыв", "create cliff", "創建懸崖"},
    {"Удалить обрыв", "удалить обрыв", "delete cliff", "刪除懸崖"},
    {"Создать скалу", "создать скалу", "create rock", "創建岩石"},
    {"Удалить скалу", "удалить скалу", "delete rock", "刪除岩石"},
    {"Создать откос", "создать откос", "create slope", "創建坡面"},
    {"Удалить откос", "удалить откос", "delete slope", "刪除坡面"},
    // Both spellings occur in stored command names.
    {"Создать откос укреплённый", "создать откос укреплённый", "create fortified slope", "創建加固坡面"},
    {"Создать откос укрепленный", "создать откос укрепленный", "create fortified slope", "創建加固坡面"},
    {"Удалить откос укреплённый", "удалить откос укреплённый", "delete fortified slope", "刪除加固坡面"},
    {"Удалить откос укрепленный", "удалить откос укрепленный", "delete fortified slope", "刪除加固坡面"},
};
}  // namespace

QString MainWindow::_localize_command_name(const QString& name) const {
  if (name.isEmpty()) return {};
  for (const CommandPhrase& p : kCommandPhrases)
    if (name == QString::fromUtf8(p.name))
      return _tr(QString::fromUtf8(p.ru), QString::fromUtf8(p.en), QString::fromUtf8(p.zh));
  return name;
}

}  // namespace karvel
