#pragma once
// Every message box, question, file or folder chooser, input dialog and popup
// menu goes through this interface. The window installs the Qt one; tests
// install ScriptedPrompts, which answers from a script and records what was
// asked, so no test blocks on a modal dialog.
#include <QPoint>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace karvel {

// `plain`: no icon and rich text, for boxes that are read rather than answered (About).
enum class MessageKind { information, warning, critical, plain };

enum class Answer { yes, no, cancel, ok };

// Who asks before a save dialog's choice replaces an existing file: the
// dialog itself, or the caller, which asks its own question once it has
// checked the name.
enum class OverwriteCheck { dialog, caller };

struct PromptRecord {
  QString kind;  // "information", "warning", "critical", "question", "open_file", ...
  QString title;
  QString text;
};

struct MenuEntry {
  QString text;
  bool enabled = true;
  bool separator = false;
};

// How a popup menu looks: in the window's theme, or in the light style the
// tool menus keep whatever the theme.
enum class MenuStyle { window, light_tool };

// How a one-number dialog looks: the plain input box, the COGO distance
// dialog (its own sheet, at least 320 px wide, a tall field) or the height
// dialog (light, the field right-aligned).
enum class NumberDialogLook { plain, distance, height };

// One number field of a dialog: its label, first value, range and decimals.
struct NumberField {
  QString label;
  double value = 0.0;
  double min = 0.0;
  double max = 0.0;
  int decimals = 2;
};

class Prompts {
 public:
  virtual ~Prompts() = default;

  virtual void message(QWidget* parent, MessageKind kind, const QString& title, const QString& text) = 0;
  // `buttons` among yes, no, cancel, ok; returns the button chosen (cancel when the box is closed).
  virtual Answer question(QWidget* parent, const QString& title, const QString& text,
                          const std::vector<Answer>& buttons, Answer default_button) = 0;
  // The same under a warning sign, for a question that warns of a worse result.
  virtual Answer warning_question(QWidget* parent, const QString& title, const QString& text,
                                  const std::vector<Answer>& buttons, Answer default_button) = 0;
  // Empty text when cancelled.
  virtual QString open_file(QWidget* parent, const QString& title, const QString& dir, const QString& filter) = 0;
  // `selected_filter` receives the filter chosen when given.
  virtual QString save_file(QWidget* parent, const QString& title, const QString& path, const QString& filter,
                            QString* selected_filter = nullptr, OverwriteCheck overwrite = OverwriteCheck::dialog) = 0;
  virtual QString choose_folder(QWidget* parent, const QString& title, const QString& dir) = 0;
  virtual std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                          const QString& value) = 0;
  virtual std::optional<double> get_double(QWidget* parent, const QString& title, const QString& label, double value,
                                           double min, double max, int decimals,
                                           NumberDialogLook look = NumberDialogLook::plain) = 0;
  // Two numbers in one dialog, each field under its label; both values or nothing when cancelled.
  virtual std::optional<std::pair<double, double>> get_two_doubles(QWidget* parent, const QString& title,
                                                                   const NumberField& first,
                                                                   const NumberField& second) = 0;
  // Two one-line texts in one dialog, each field under its label, both
  // starting empty; both texts as typed, or nothing when cancelled.
  virtual std::optional<std::pair<QString, QString>> get_two_texts(QWidget* parent, const QString& title,
                                                                   const QString& first_label,
                                                                   const QString& second_label) = 0;
  virtual std::optional<QString> get_item(QWidget* parent, const QString& title, const QString& label,
                                          const QStringList& items, int current) = 0;
  // A popup menu at a global screen position; the index of the chosen entry, or nothing.
  virtual std::optional<int> popup_menu(QWidget* parent, const std::vector<MenuEntry>& entries,
                                        const QPoint& global_pos, MenuStyle style = MenuStyle::window) = 0;
};

// Answers from queues filled by the test; records every prompt. An empty
// queue answers "cancelled" (and `Answer::cancel` for questions).
class ScriptedPrompts : public Prompts {
 public:
  std::deque<Answer> answers;
  std::deque<QString> files;  // open_file, save_file and choose_folder answers
  std::deque<QString> selected_filters;
  std::deque<std::optional<QString>> texts;
  std::deque<std::optional<double>> numbers;
  std::deque<std::optional<std::pair<double, double>>> number_pairs;
  std::deque<std::optional<int>> menu_choices;
  std::deque<std::optional<std::pair<QString, QString>>> text_pairs;
  std::vector<PromptRecord> log;
  std::vector<std::vector<MenuEntry>> menus_shown;
  std::vector<MenuStyle> menu_styles;            // one per menu shown
  std::vector<NumberDialogLook> number_looks;    // one per get_double
  std::vector<OverwriteCheck> overwrite_checks;  // one per save_file

  void message(QWidget*, MessageKind kind, const QString& title, const QString& text) override;
  Answer question(QWidget*, const QString& title, const QString& text, const std::vector<Answer>& buttons,
                  Answer default_button) override;
  // Recorded as "warning_question".
  Answer warning_question(QWidget*, const QString& title, const QString& text, const std::vector<Answer>& buttons,
                          Answer default_button) override;
  QString open_file(QWidget*, const QString& title, const QString& dir, const QString& filter) override;
  // Records who asks before an overwrite in `overwrite_checks`.
  QString save_file(QWidget*, const QString& title, const QString& path, const QString& filter,
                    QString* selected_filter, OverwriteCheck overwrite) override;
  QString choose_folder(QWidget*, const QString& title, const QString& dir) override;
  std::optional<QString> get_text(QWidget*, const QString& title, const QString& label, const QString& value) override;
  // Records the look in `number_looks`.
  std::optional<double> get_double(QWidget*, const QString& title, const QString& label, double value, double min,
                                   double max, int decimals, NumberDialogLook look = NumberDialogLook::plain) override;
  // Recorded with the first field's label.
  std::optional<std::pair<double, double>> get_two_doubles(QWidget*, const QString& title, const NumberField& first,
                                                           const NumberField& second) override;
  // Recorded with the first field's label.
  std::optional<std::pair<QString, QString>> get_two_texts(QWidget*, const QString& title, const QString& first_label,
                                                           const QString& second_label) override;
  std::optional<QString> get_item(QWidget*, const QString& title, const QString& label, const QStringList& items,
                                  int current) override;
  std::optional<int> popup_menu(QWidget*, const std::vector<MenuEntry>& entries, const QPoint& global_pos,
                                MenuStyle style) override;

  // The records of one kind ("warning", "question", ...).
  std::vector<PromptRecord> of_kind(const QString& kind) const;
  bool saw_text(const QString& fragment) const;
};

}  // namespace karvel
