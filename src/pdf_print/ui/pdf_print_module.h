#pragma once
// File > Print PDF: the print settings window and the PDF it writes.
namespace karvel {

class AppContext;
class CommandRegistry;

void register_pdf_print(AppContext& context, CommandRegistry& commands);

}  // namespace karvel
