#pragma once
// The sheet layout diagram: the first page of a document that prints a grid
// of several sheets, showing on an A4 page where each sheet lies, with the
// boundaries' outline, the drawing elements and the index contours.
#include <QString>
#include <utility>
#include <vector>

#include "pdf_print/page_canvas.h"
#include "pdf_print/plan_renderer.h"
#include "pdf_print/print_settings.h"

namespace karvel {

// (format, orientation) of the diagram page: in effect A4, landscape when
// the block of sheets is between 1.0625 and 257/73 times as wide as high.
std::pair<QString, QString> determine_cartogram_page_format(const std::vector<SheetTile>& tiles);

// Draws the diagram onto the current page, which already has the size of
// `format` and `orientation`.
void draw_sheet_layout_diagram(PageCanvas& c, const PrintInput& input, const PdfPrintSettings& settings,
                               const std::vector<SheetTile>& tiles, const QString& font_name, const QString& format,
                               const QString& orientation);

// The diagram's world-to-page mapping for a block on a page of that format.
PageMap diagram_mapping(const std::vector<SheetTile>& tiles, const QString& format, const QString& orientation);

}  // namespace karvel
