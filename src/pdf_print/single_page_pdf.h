#pragma once
// The whole plan on one A4 portrait page, fitted to the page without sheets,
// frames or match lines: the older, simpler twin of the sheet writer. Sizes
// of texts, offsets, crosses and patterns come from the survey scale and are
// scaled with the fit. Nothing in the program's menus reaches it.
#include <QString>
#include <QStringList>

#include "pdf_print/plan_renderer.h"

namespace karvel {

inline const QString kSinglePagePdfTitle = QStringLiteral("Karvel Export");

// The fit: the extent's lower left corner at (36 pt, 36 pt), one scale for
// both axes so that the extent fits inside the 36 pt margins.
PageMap single_page_map(const PlanModel& model);

// Writes the page to `path` through a temporary file that replaces it only
// when every layer has been drawn. Throws IoError or ValueError; nothing is
// written then. `font_dirs` as for the sheets (the system's when empty).
void _export_pdf(const PrintInput& input, const QString& path, const QStringList& font_dirs = {});

}  // namespace karvel
