#pragma once
// Qt's own texts (the standard buttons Yes, No, Cancel, the file chooser, the
// input dialogs) in the interface language, from the system's Qt catalogues.
#include "core/language.h"

namespace karvel {

// Installs the catalogue of `lang` in place of the one installed before
// (English needs none). Returns whether Qt now speaks that language; a
// missing catalogue leaves Qt's texts English.
bool install_qt_translations(Language lang);

}  // namespace karvel
