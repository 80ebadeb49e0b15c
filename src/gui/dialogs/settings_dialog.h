#pragma once
// File > Settings: the autosave folder and period and the interface language.
#include <QDialog>
#include <QVariantMap>
#include <memory>

#include "core/language.h"
#include "core/prompts.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace karvel {

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMinIntervalMinutes = 1;
  static constexpr int kMaxIntervalMinutes = 60;

  // Texts in the language `language_name` names (the window's rule: see
  // dialog_language); boxes through `prompts`, or Qt's own when null.
  SettingsDialog(QWidget* parent, Prompts* prompts, const QString& language_name);
  explicit SettingsDialog(QWidget* parent = nullptr) : SettingsDialog(parent, nullptr, QString()) {}

  // Takes "autosave_path", "autosave_interval" and "language" where present.
  void set_settings(const QVariantMap& settings);
  QVariantMap get_settings() const;

  void browse_folder();
  void accept_dialog();

  QString autosave_path = QStringLiteral("AutoSave");
  int autosave_interval = 10;  // minutes
  QString language = kLanguageRu;

  QLineEdit* path_input = nullptr;
  QPushButton* path_button = nullptr;
  QSpinBox* interval_input = nullptr;
  QComboBox* language_combo = nullptr;
  QPushButton* ok_button = nullptr;
  QPushButton* cancel_button = nullptr;

 private:
  QString t(const char* ru, const char* en, const char* zh) const;
  void show_language(const QString& name);

  Language lang_ = Language::ru;
  Prompts* prompts_ = nullptr;
  std::unique_ptr<Prompts> own_prompts_;
};

}  // namespace karvel
