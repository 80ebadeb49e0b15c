#pragma once
// Diagnostic logs: text files in the working folder, appended in UTF-8, one
// line or block per event beginning with a bracketed tag. A failed write is
// ignored: logging never stops the program.
#include <QString>

namespace karvel {

inline const QString kEdgeFlipLog = QStringLiteral("edgeflip_debug.log");
inline const QString kTinLog = QStringLiteral("tin_debug.log");
inline const QString kTinOverlapLog = QStringLiteral("tin_overlap_debug.log");
inline const QString kPatchContoursLog = QStringLiteral("patch_contours_debug.log");
inline const QString kContextMenuLog = QStringLiteral("context_menu_error.log");

// Appends `text` as it is (the caller supplies the line break).
void append_log(const QString& file_name, const QString& text);

}  // namespace karvel
