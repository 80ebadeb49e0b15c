#pragma once
// The plan as one PDF document at a fixed print scale: the sheet layout
// diagram first when the whole grid of several sheets is printed, then one
// page per printed sheet in sheet number order, each with the plan clipped to
// its draw area, its label, frame, scale and match lines. The document goes
// to a temporary file that replaces `out_path` only after its last page, so
// a failure or a cancel leaves the old file as it was.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>

#include "pdf_print/page_canvas.h"
#include "pdf_print/plan_renderer.h"
#include "pdf_print/print_settings.h"

namespace karvel {

inline const QString kPdfTitle = QStringLiteral("Karvel Print PDF");

// (sheet pages written, sheets to print, sheet number) -> go on. Called once
// before the first page and after every sheet page.
using PdfProgress = std::function<bool(std::int64_t done, std::int64_t total, std::int64_t sheet)>;

struct TiledPdfOptions {
  // None: the whole grid (with the diagram when it has several sheets);
  // empty: the whole grid without the diagram; else those sheets.
  std::optional<std::set<std::int64_t>> selected_sheets;
  PdfProgress progress;
  bool center = false;        // the centred grid instead of the padded one
  bool fit_to_sheet = false;  // the whole extent on one sheet
  bool cull = true;           // leave out drawing calls that cannot reach a sheet
  QStringList font_dirs;      // where the font files are looked for (the system's when empty)
};

// Returns the pages written, the diagram included. Throws ValueError or
// IoError with the user's message; nothing is written then.
std::int64_t export_tiled_pdf(const PrintInput& input, const QString& out_path, const PdfPrintSettings& settings,
                              const TiledPdfOptions& options = {});

// One sheet page: how the plan maps onto it and at which scale.
struct SheetPlacement {
  PageMap to_page;
  double scale_val = 1000;
};
SheetPlacement sheet_placement(const PdfPrintSettings& settings, const SheetTile& tile, bool fit_to_sheet,
                               const BBox& extent);

// Draws a sheet page onto the current page of `c`.
void draw_one_sheet_page(PageCanvas& c, const PrintInput& input, const PreparedPlan& plan,
                         const PdfPrintSettings& settings, const SheetTile& tile, std::int64_t rows, std::int64_t cols,
                         const QString& font_name, bool fit_to_sheet, const BBox& extent, bool cull = true);

void draw_match_lines(PageCanvas& c, const PrintInput& input, const PdfPrintSettings& settings, const SheetTile& tile,
                      std::int64_t rows, std::int64_t cols, const QString& font_name);

}  // namespace karvel
