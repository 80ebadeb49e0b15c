#pragma once
// The print settings and the pure geometry of printing: the paper, the
// scale, the grid of sheets that covers the surface boundaries' extent, the
// neighbours of a sheet and the list of sheet numbers the user types.
// Nothing here draws. Failures throw ValueError carrying the user's text.
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/records.h"

namespace karvel {

constexpr double PT_PER_MM = 72.0 / 25.4;
constexpr double MODEL_EDGE_OFFSET_MM = 10.0;

struct PaperFormat {
  const char* name;
  double width_mm, height_mm;  // portrait
};
// A4, A3, A2, A1, A0: the order the settings window offers them.
const std::array<PaperFormat, 5>& PAGE_SIZES_MM();

struct SizeMm {
  double w = 0, h = 0;
};

// As typed; every derived value is taken from the normalised record. A margin
// or overlap that is not a number (NaN) counts as unreadable.
struct PdfPrintSettings {
  QString page_format = QStringLiteral("A4");
  QString orientation = QStringLiteral("portrait");
  double margin_mm = 10.0;
  double overlap_mm = 10.0;
  std::int64_t scale_denom = 1000;

  PdfPrintSettings normalized() const;

  SizeMm page_size_mm() const;
  SizeMm page_size_pt() const;
  SizeMm draw_area_mm() const;
  SizeMm draw_area_pt() const;
  double margin_pt() const;
  double overlap_pt() const;
  double pt_per_meter() const;
  SizeMm tile_size_m() const;
  double overlap_m() const;
  SizeMm step_m() const;
};

// A scale typed as a number: cut toward zero; unreadable or beyond range -> 1000.
std::int64_t scale_from_number(double value);

struct SheetTile {
  std::int64_t row = 0, col = 0;
  std::int64_t index = 1;  // row * cols + col + 1
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};

struct SheetGrid {
  std::vector<SheetTile> tiles;  // in index order
  std::int64_t rows = 0, cols = 0;
};

struct BBox {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // east, north
  double width() const { return max_x - min_x; }
  double height() const { return max_y - min_y; }
};

// Extent of every finite point of every boundary; none when there is none.
std::optional<BBox> bbox_from_contours(const std::vector<SurfaceBoundary>& boundaries);

// The padded grid (grown by 10 mm of paper, growing east and south from the
// top-left corner) or, with `center`, the grid centred on the extent.
SheetGrid compute_tiles_for_bbox(const BBox& bbox, const PdfPrintSettings& settings, bool center = false);

// One sheet with the draw area's proportions around the extent; an empty
// grid for an extent without width or height.
SheetGrid compute_single_fit_sheet(const BBox& bbox, const PdfPrintSettings& settings);

struct SheetNeighbors {
  std::optional<std::int64_t> left, right, top, bottom;
};
SheetNeighbors sheet_neighbors(const SheetTile& tile, std::int64_t rows, std::int64_t cols);

// "1,2;5-7" -> {1, 2, 5, 6, 7}.
std::set<std::int64_t> parse_sheet_selection(const QString& text, std::int64_t max_sheet);

// The messages that callers compare against.
QString overlap_too_large_message();
QString sheet_out_of_range_message(const QString& n, std::int64_t max_sheet);

}  // namespace karvel
