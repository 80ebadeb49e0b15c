#pragma once
// Whether a project name can serve as a file name: the project is written as
// "<folder>/<name>.json" and autosaved as "<name>.js$", on Linux and on
// Windows alike.
#include <QString>

#include "core/language.h"

namespace karvel {

// The name is taken trimmed. Refused: an empty name, "." and "..", any of
// < > : " / \ | ? *, control characters and the text direction controls,
// the names Windows keeps for devices (CON, NUL, COM1, ...), and a name too
// long for a file name.
bool is_valid_project_name(const QString& name);

// The warning that names these rules, in the given language.
QString invalid_project_name_text(Language lang);

}  // namespace karvel
