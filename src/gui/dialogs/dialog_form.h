#pragma once
// What the settings and project-properties dialogs share: their language
// rule, where their message boxes go, the form layout (grid, line, OK and
// Cancel) and the folder check with its offer to create a missing folder.
#include <QString>
#include <memory>

#include "core/language.h"
#include "core/prompts.h"

class QDialog;
class QGridLayout;
class QPushButton;
class QSize;
class QWidget;

namespace karvel {

// The language of a dialog's texts, from the main window's language name:
// "English"/"Англ" English, "中國"/"Китай" Chinese, anything else Russian.
Language dialog_language(const QString& language_name);

// The given prompts; without them, Qt dialogs kept in `own`.
Prompts& dialog_prompts(Prompts* prompts, std::unique_ptr<Prompts>& own);

// The widgets of a dialog form built by build_dialog_form.
struct DialogForm {
  QGridLayout* grid = nullptr;
  QPushButton* ok_button = nullptr;
  QPushButton* cancel_button = nullptr;
};

// A modal dialog of fixed size with the given title: margins, a grid of
// rows, a sunken line and a button row with OK and Cancel on the right, in
// the dialog's language.
DialogForm build_dialog_form(QDialog* dialog, Language lang, const QString& title, const QSize& size);

// Arial 9 pt on a widget of the form; fields also get their minimum height.
void use_form_font(QWidget* widget, bool is_field = false);

// Whether `folder` (trimmed, not empty) can be used as a folder: an existing
// folder passes; an existing file is refused with an error box; a missing
// folder is created after a Yes to the question. Every refusal has told the
// user why.
bool accept_folder(QWidget* dialog, Prompts& prompts, Language lang, const QString& folder);

}  // namespace karvel
