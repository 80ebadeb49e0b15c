/*
 * Hooks the PDF print command to a handler that opens the print settings window, but only when a
 * project exists. Each call builds a new window that deletes itself when it closes. A failure
 * while building it is shown as a critical message instead of escaping the command.
 */
#include "pdf_print/ui/pdf_print_module.h"

#include "core/errors.h"
#include "core/prompts.h"
#include "gui/app_context.h"
#include "gui/command_registry.h"
#include "pdf_print/ui/pdf_print_settings_dialog.h"
#include "utils/dialog_theme.h"

namespace karvel {

namespace {

void open_print_settings(AppContext& context) {
  if (!context.check_project_exists()) return;
  try {
    // A new window every time; one opened before stays as it is.
    auto* dialog = new PdfPrintSettingsDialog(context, context.window_widget());
    // The window frees itself on close, so nothing else keeps or deletes the pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    apply_light_to_dialog(dialog);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
  } catch (const std::exception& e) {
    context.prompts().message(context.window_widget(), MessageKind::critical,
                              context.tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
                              error_message(e));
  }
}

}  // namespace

void register_pdf_print(AppContext& context, CommandRegistry& commands) {
  commands.set_handler(QStringLiteral("file.print_pdf"), [&context] { open_print_settings(context); });
}

}  // namespace karvel
