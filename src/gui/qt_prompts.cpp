/*
 * Carries out the Prompts requests with Qt's standard boxes, file and input dialogs and menus.
 * Answers are translated both ways through QMessageBox standard buttons. Each value-asking method
 * returns nullopt when its dialog is cancelled, and an accepted empty entry comes back as an empty
 * string, not nullopt. Number dialogs other than the plain single-field one are built by
 * make_number_dialog and run here with exec.
 */
#include "gui/qt_prompts.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>

#include "gui/number_dialog.h"
#include "utils/light_theme.h"

namespace karvel {

namespace {
// yes, no and ok have buttons of their own; cancel and any other answer become Cancel.
QMessageBox::StandardButton to_button(Answer a) {
  switch (a) {
    case Answer::yes:
      return QMessageBox::Yes;
    case Answer::no:
      return QMessageBox::No;
    case Answer::ok:
      return QMessageBox::Ok;
    default:
      return QMessageBox::Cancel;
  }
}

// The tool menus' own look: light whatever the window's theme.
const char* const kLightToolMenuStyle =
    "QMenu { background-color: white; color: black; border: 1px solid #CCCCCC; }"
    "QMenu::item { padding: 6px 20px; background-color: transparent; }"
    "QMenu::item:selected { background-color: #E1E1E1; }"
    "QMenu::item:disabled { color: #999999; }"
    "QMenu::separator { height: 1px; background: #CCCCCC; margin: 4px 0px; }";

// The answers are OR-ed into one button set, so a repeated answer still gives a single button.
QMessageBox::StandardButtons buttons_of(const std::vector<Answer>& buttons) {
  QMessageBox::StandardButtons set;
  for (Answer a : buttons) set |= to_button(a);
  return set;
}

// Any button other than Yes, No or Ok, Cancel included, is read as cancel.
Answer from_button(QMessageBox::StandardButton chosen) {
  switch (chosen) {
    case QMessageBox::Yes:
      return Answer::yes;
    case QMessageBox::No:
      return Answer::no;
    case QMessageBox::Ok:
      return Answer::ok;
    default:
      return Answer::cancel;
  }
}
}  // namespace

void QtPrompts::message(QWidget* parent, MessageKind kind, const QString& title, const QString& text) {
  switch (kind) {
    case MessageKind::information:
      QMessageBox::information(parent, title, text);
      break;
    case MessageKind::warning:
      QMessageBox::warning(parent, title, text);
      break;
    // The plain kind has no icon and reads its text as rich text, so the caller's markup is
    // rendered.
    case MessageKind::plain: {
      QMessageBox box(parent);
      box.setIcon(QMessageBox::NoIcon);
      box.setTextFormat(Qt::RichText);
      box.setWindowTitle(title);
      box.setText(text);
      box.setStandardButtons(QMessageBox::Ok);
      box.exec();
      break;
    }
    // critical and any kind not handled above show a critical box.
    default:
      QMessageBox::critical(parent, title, text);
      break;
  }
}

Answer QtPrompts::question(QWidget* parent, const QString& title, const QString& text,
                           const std::vector<Answer>& buttons, Answer default_button) {
  return from_button(QMessageBox::question(parent, title, text, buttons_of(buttons), to_button(default_button)));
}

Answer QtPrompts::warning_question(QWidget* parent, const QString& title, const QString& text,
                                   const std::vector<Answer>& buttons, Answer default_button) {
  return from_button(QMessageBox::warning(parent, title, text, buttons_of(buttons), to_button(default_button)));
}

QString QtPrompts::open_file(QWidget* parent, const QString& title, const QString& dir, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QString QtPrompts::save_file(QWidget* parent, const QString& title, const QString& path, const QString& filter,
                             QString* selected_filter, OverwriteCheck overwrite) {
  // With the caller check, the dialog does not ask before overwriting and leaves that to the
  // caller; otherwise Qt's own confirmation stays on.
  const QFileDialog::Options options =
      overwrite == OverwriteCheck::caller ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options();
  return QFileDialog::getSaveFileName(parent, title, path, filter, selected_filter, options);
}

QString QtPrompts::choose_folder(QWidget* parent, const QString& title, const QString& dir) {
  return QFileDialog::getExistingDirectory(parent, title, dir);
}

std::optional<QString> QtPrompts::get_text(QWidget* parent, const QString& title, const QString& label,
                                           const QString& value) {
  bool ok = false;
  // ok tells an accepted empty text apart from a cancelled dialog.
  const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, value, &ok);
  if (!ok) return std::nullopt;
  return text;
}

std::optional<double> QtPrompts::get_double(QWidget* parent, const QString& title, const QString& label, double value,
                                            double min, double max, int decimals, NumberDialogLook look) {
  // Any look but plain goes through make_number_dialog, which adds that look's styling; fields[0]
  // is the single field built here.
  if (look != NumberDialogLook::plain) {
    NumberDialog made = make_number_dialog(parent, title, {NumberField{label, value, min, max, decimals}}, look);
    if (made.dialog->exec() != QDialog::Accepted) return std::nullopt;
    return made.fields[0]->value();
  }
  bool ok = false;
  const double v = QInputDialog::getDouble(parent, title, label, value, min, max, decimals, &ok);
  if (!ok) return std::nullopt;
  return v;
}

std::optional<std::pair<double, double>> QtPrompts::get_two_doubles(QWidget* parent, const QString& title,
                                                                    const NumberField& first,
                                                                    const NumberField& second) {
  // Two fields always take the plain look, whatever look the single-field callers use.
  NumberDialog made = make_number_dialog(parent, title, {first, second}, NumberDialogLook::plain);
  if (made.dialog->exec() != QDialog::Accepted) return std::nullopt;
  return std::make_pair(made.fields[0]->value(), made.fields[1]->value());
}

std::optional<std::pair<QString, QString>> QtPrompts::get_two_texts(QWidget* parent, const QString& title,
                                                                    const QString& first_label,
                                                                    const QString& second_label) {
  // Both fields start empty, and the texts come back as typed, without trimming.
  QDialog dialog(parent);
  dialog.setWindowTitle(title);
  apply_light_theme(&dialog);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(first_label, &dialog));
  auto* first = new QLineEdit(&dialog);
  layout->addWidget(first);
  layout->addWidget(new QLabel(second_label, &dialog));
  auto* second = new QLineEdit(&dialog);
  layout->addWidget(second);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return std::make_pair(first->text(), second->text());
}

std::optional<QString> QtPrompts::get_item(QWidget* parent, const QString& title, const QString& label,
                                           const QStringList& items, int current) {
  bool ok = false;
  // The false argument makes the list non-editable, so an accepted result is one of items.
  const QString item = QInputDialog::getItem(parent, title, label, items, current, false, &ok);
  if (!ok) return std::nullopt;
  return item;
}

std::optional<int> QtPrompts::popup_menu(QWidget* parent, const std::vector<MenuEntry>& entries,
                                         const QPoint& global_pos, MenuStyle style) {
  QMenu menu(parent);
  if (style == MenuStyle::light_tool) menu.setStyleSheet(QString::fromLatin1(kLightToolMenuStyle));
  // actions gets one slot per entry, separators included, so an index into it is also an index
  // into entries.
  std::vector<QAction*> actions;
  for (const auto& e : entries) {
    if (e.separator) {
      actions.push_back(menu.addSeparator());
      continue;
    }
    QAction* a = menu.addAction(e.text);
    a->setEnabled(e.enabled);
    actions.push_back(a);
  }
  // exec returns the triggered action, or null when the menu is dismissed; null matches no slot
  // and gives nullopt. Example: for Copy, a separator and Delete, choosing Delete returns 2.
  QAction* chosen = menu.exec(global_pos);
  for (size_t i = 0; i < actions.size(); ++i)
    if (actions[i] == chosen) return static_cast<int>(i);
  return std::nullopt;
}

}  // namespace karvel
