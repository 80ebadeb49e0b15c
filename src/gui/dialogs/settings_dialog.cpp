/*
 * Edits the autosave folder, the autosave period and the interface language. The constructor
 * builds the form from the fields' starting values, set_settings copies given entries into both
 * the fields and the widgets, and get_settings reads the fields back. The fields change only there
 * and on an accepted OK, so after Cancel get_settings still returns what it returned before the
 * dialog opened.
 */
#include "gui/dialogs/settings_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "gui/dialogs/dialog_form.h"

namespace karvel {

namespace {
constexpr int kWidthPx = 600;
constexpr int kHeightPx = 200;
constexpr int kBrowseMinHeightPx = 20;
}  // namespace

// The widgets are filled from the member defaults, so set_settings has to run after construction
// for stored values to show.
SettingsDialog::SettingsDialog(QWidget* parent, Prompts* prompts, const QString& language_name)
    : QDialog(parent), lang_(dialog_language(language_name)), prompts_(prompts) {
  const DialogForm form = build_dialog_form(this, lang_, t("Настройки", "Settings", "設置"), {kWidthPx, kHeightPx});
  ok_button = form.ok_button;
  cancel_button = form.cancel_button;
  auto add_label = [&](int row, const char* ru, const char* en, const char* zh) {
    auto* label = new QLabel(t(ru, en, zh), this);
    use_form_font(label);
    form.grid->addWidget(label, row, 0);
  };

  add_label(0, "Путь к папке автосохранения:", "Autosave folder:", "自動保存資料夾:");
  path_input = new QLineEdit(autosave_path, this);
  use_form_font(path_input, true);
  form.grid->addWidget(path_input, 0, 1);
  path_button = new QPushButton(t("Обзор...", "Browse...", "瀏覽..."), this);
  use_form_font(path_button);
  path_button->setMinimumHeight(kBrowseMinHeightPx);
  form.grid->addWidget(path_button, 0, 2);

  add_label(1, "Частота автосохранения, мин:", "Autosave interval, min:", "自動保存間隔 (分鐘):");
  interval_input = new QSpinBox(this);
  interval_input->setRange(kMinIntervalMinutes, kMaxIntervalMinutes);
  interval_input->setValue(autosave_interval);
  use_form_font(interval_input, true);
  form.grid->addWidget(interval_input, 1, 1, 1, 2);

  add_label(2, "Язык:", "Language:", "語言:");
  language_combo = new QComboBox(this);
  language_combo->addItems({kLanguageRu, kLanguageEn, kLanguageZh});
  use_form_font(language_combo, true);
  show_language(language);
  form.grid->addWidget(language_combo, 2, 1, 1, 2);

  connect(path_button, &QPushButton::clicked, this, &SettingsDialog::browse_folder);
  connect(ok_button, &QPushButton::clicked, this, &SettingsDialog::accept_dialog);
}

QString SettingsDialog::t(const char* ru, const char* en, const char* zh) const {
  return pick_text(lang_, QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh));
}

// findText gives -1 for a name that is not in the list, and std::max turns that into index 0.
void SettingsDialog::show_language(const QString& name) {
  // A name that is none of the three shows the first, Russian.
  language_combo->setCurrentIndex(std::max(0, language_combo->findText(name)));
}

// Only the keys present are taken. The fields keep the values as given, while the widgets may show
// others: an interval of 90 is stored as 90 while the spin box shows 60, and an unknown language
// name is stored while the combo shows Russian. An OK then stores what the widgets show.
void SettingsDialog::set_settings(const QVariantMap& settings) {
  if (settings.contains(QStringLiteral("autosave_path"))) {
    autosave_path = settings.value(QStringLiteral("autosave_path")).toString();
    path_input->setText(autosave_path);
  }
  if (settings.contains(QStringLiteral("autosave_interval"))) {
    autosave_interval = settings.value(QStringLiteral("autosave_interval")).toInt();
    interval_input->setValue(autosave_interval);  // the spin box clamps to its range
  }
  if (settings.contains(QStringLiteral("language"))) {
    language = settings.value(QStringLiteral("language")).toString();
    show_language(language);
  }
}

QVariantMap SettingsDialog::get_settings() const {
  return {{QStringLiteral("autosave_path"), autosave_path},
          {QStringLiteral("autosave_interval"), autosave_interval},
          {QStringLiteral("language"), language}};
}

// The chooser opens at the field's current text; an empty result, as from a cancelled chooser,
// leaves the field as it is.
void SettingsDialog::browse_folder() {
  // The chooser's title is Russian in every language.
  const QString folder =
      dialog_prompts(prompts_, own_prompts_)
          .choose_folder(this, QStringLiteral("Выберите папку для автосохранения"), path_input->text());
  if (!folder.isEmpty()) path_input->setText(folder);
}

// The path is trimmed before the check, so a field of spaces counts as empty, and the trimmed text
// is what gets stored. If accept_folder returns false, nothing is stored and the dialog stays
// open.
void SettingsDialog::accept_dialog() {
  Prompts& prompts = dialog_prompts(prompts_, own_prompts_);
  const QString path = path_input->text().trimmed();
  if (path.isEmpty()) {
    prompts.message(this, MessageKind::warning, t("Предупреждение", "Warning", "警告"),
                    t("Выберите папку для автосохранения", "Select autosave folder", "選擇自動保存資料夾"));
    return;
  }
  if (!accept_folder(this, prompts, lang_, path)) return;
  autosave_path = path;
  autosave_interval = interval_input->value();
  language = language_combo->currentText();
  accept();
}

}  // namespace karvel
