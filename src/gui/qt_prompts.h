/*
 * Declares the Prompts implementation whose members all override the abstract interface from
 * core/prompts.h, so code that holds a Prompts can be given another implementation without change.
 * Each call takes the parent widget first. Value inputs answer with std::optional, the file and
 * folder choosers with a QString, and popup_menu with an optional int.
 */
#pragma once
// The real prompts: Qt's dialogs.
#include "core/prompts.h"

namespace karvel {

class QtPrompts : public Prompts {
 public:
  void message(QWidget* parent, MessageKind kind, const QString& title, const QString& text) override;
  Answer question(QWidget* parent, const QString& title, const QString& text, const std::vector<Answer>& buttons,
                  Answer default_button) override;
  Answer warning_question(QWidget* parent, const QString& title, const QString& text,
                          const std::vector<Answer>& buttons, Answer default_button) override;
  QString open_file(QWidget* parent, const QString& title, const QString& dir, const QString& filter) override;
  // save_file reports the filter the user picked through selected_filter and takes the overwrite
  // behaviour as an OverwriteCheck value.
  QString save_file(QWidget* parent, const QString& title, const QString& path, const QString& filter,
                    QString* selected_filter, OverwriteCheck overwrite) override;
  QString choose_folder(QWidget* parent, const QString& title, const QString& dir) override;
  std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                  const QString& value) override;
  // The plain default applies only to calls made through a QtPrompts itself. C++ binds default
  // arguments to the static type, so a call through a Prompts pointer or reference takes the
  // default the base declaration gives.
  std::optional<double> get_double(QWidget* parent, const QString& title, const QString& label, double value,
                                   double min, double max, int decimals,
                                   NumberDialogLook look = NumberDialogLook::plain) override;
  std::optional<std::pair<double, double>> get_two_doubles(QWidget* parent, const QString& title,
                                                           const NumberField& first,
                                                           const NumberField& second) override;
  std::optional<std::pair<QString, QString>> get_two_texts(QWidget* parent, const QString& title,
                                                           const QString& first_label,
                                                           const QString& second_label) override;
  std::optional<QString> get_item(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                                  int current) override;
  std::optional<int> popup_menu(QWidget* parent, const std::vector<MenuEntry>& entries, const QPoint& global_pos,
                                MenuStyle style) override;
};

}  // namespace karvel
