/*
 * Turns print settings into paper and world sizes and lays a bounding box out as a grid of
 * overlapping sheets. normalized() cleans every raw value, and each size getter calls it first, so
 * the getters also work on unchecked settings. Tile and step sizes in metres come from the draw
 * area and the scale. compute_tiles_for_bbox counts columns and rows, refuses a step that is not
 * positive or a grid over kMaxSheets, and grid_from numbers the sheets row by row from 1.
 * sheet_neighbors and parse_sheet_selection both rely on that numbering.
 */
#include "pdf_print/print_settings.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/errors.h"

namespace karvel {

namespace {

// A grid beyond this many sheets is a typing slip (a scale of 1:1 over a
// town), not a print job: it fails with a message instead of exhausting memory.
constexpr double kMaxSheets = 100000.0;

// A non-finite value gives the fallback and a negative one gives 0: a NaN margin becomes 10 mm,
// and -5 becomes 0.
double readable_or(double value, double fallback) {
  if (!std::isfinite(value)) return fallback;
  return value < 0 ? 0.0 : value;
}

// Exact, case-sensitive name match; an unknown name gives the first entry, A4.
const PaperFormat& format_of(const QString& name) {
  for (const PaperFormat& f : PAGE_SIZES_MM()) {
    if (name == QLatin1String(f.name)) return f;
  }
  return PAGE_SIZES_MM()[0];
}

// Columns (or rows) that cover `span` with sheets `tile` wide, `step` apart.
double sheets_for_span(double span, double tile, double step) {
  // The 1e-9 slack lets a span equal to the tile count as one sheet despite rounding. Otherwise,
  // for example, span 250 m, tile 180 m and step 160 m give ceil(70/160)+1 = 2 sheets, covering
  // 340 m.
  if (span <= tile + 1e-9) return 1;
  return std::ceil((span - tile) / step) + 1;
}

void check_sheet_count(double cols, double rows) {
  // Written as a negated ≤ so that a NaN product also fails.
  if (!(cols * rows <= kMaxSheets)) {
    throw ValueError(QStringLiteral("Слишком много листов для печати (%1). Выберите масштаб мельче или формат крупнее.")
                         .arg(cols * rows, 0, 'g', 15));
  }
}

// Row-major and numbered from 1: index = r·cols + c + 1. Row 0 hangs from `top` and later rows
// step down by step.h, while columns step right by step.w, so neighbours overlap by tile − step.
SheetGrid grid_from(double left, double top, double cols, double rows, SizeMm tile, SizeMm step) {
  SheetGrid grid;
  grid.rows = static_cast<std::int64_t>(rows);
  grid.cols = static_cast<std::int64_t>(cols);
  grid.tiles.reserve(static_cast<std::size_t>(grid.rows * grid.cols));
  for (std::int64_t r = 0; r < grid.rows; ++r) {
    for (std::int64_t c = 0; c < grid.cols; ++c) {
      SheetTile t;
      t.row = r;
      t.col = c;
      t.index = r * grid.cols + c + 1;
      t.x0 = left + static_cast<double>(c) * step.w;
      t.x1 = t.x0 + tile.w;
      t.y0 = top - tile.h - static_cast<double>(r) * step.h;
      t.y1 = t.y0 + tile.h;
      grid.tiles.push_back(t);
    }
  }
  return grid;
}

// An unsigned decimal with an optional plus sign; `digits` gets the number
// as written without sign and leading zeros, `value` none beyond 64 bits.
bool read_whole(const QString& text, QString& digits, std::optional<std::int64_t>& value) {
  QString s = text;
  if (s.startsWith(QLatin1Char('+'))) s.remove(0, 1);
  if (s.isEmpty()) return false;
  for (const QChar ch : s) {
    if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
  }
  // Leading zeros go, but the last digit stays, so "000" gives "0".
  int first = 0;
  while (first < s.size() - 1 && s[first] == QLatin1Char('0')) ++first;
  digits = s.mid(first);
  bool ok = false;
  // toLongLong fails past the 64-bit range; then value is empty, but the text still counts as a
  // number.
  const qlonglong v = digits.toLongLong(&ok);
  value = ok ? std::optional<std::int64_t>(v) : std::nullopt;
  return true;
}

[[noreturn]] void fail_not_number(const QString& piece) {
  throw ValueError(QStringLiteral("Неверный номер листа: '%1'").arg(piece));
}

}  // namespace

// Portrait width and height in millimetres; index 0 is the default format.
const std::array<PaperFormat, 5>& PAGE_SIZES_MM() {
  static const std::array<PaperFormat, 5> table = {{
      {"A4", 210, 297},
      {"A3", 297, 420},
      {"A2", 420, 594},
      {"A1", 594, 841},
      {"A0", 841, 1189},
  }};
  return table;
}

std::int64_t scale_from_number(double value) {
  // A non-finite, non-positive or too-large value gives 1000. Fractions are truncated, so 499.9
  // gives 499 and 0.5 gives 1000.
  if (!std::isfinite(value)) return 1000;
  const double whole = std::trunc(value);
  if (whole <= 0 || whole >= 9.2e18) return 1000;
  return static_cast<std::int64_t>(whole);
}

QString overlap_too_large_message() {
  return QStringLiteral("Перекрытие слишком большое для выбранного формата/масштаба.");
}

QString sheet_out_of_range_message(const QString& n, std::int64_t max_sheet) {
  return QStringLiteral("Лист %1 вне диапазона 1..%2").arg(n).arg(max_sheet);
}

PdfPrintSettings PdfPrintSettings::normalized() const {
  PdfPrintSettings n;
  // The format is matched uppercased, so "a3 " works; any orientation other than landscape becomes
  // portrait.
  const QString format = page_format.trimmed().toUpper();
  n.page_format = QLatin1String(format_of(format).name);
  const QString orient = orientation.trimmed().toLower();
  n.orientation = orient == QLatin1String("landscape") ? orient : QStringLiteral("portrait");
  n.margin_mm = readable_or(margin_mm, 10.0);
  n.overlap_mm = readable_or(overlap_mm, 10.0);
  // A non-positive denominator falls back to 1:1000.
  n.scale_denom = scale_denom > 0 ? scale_denom : 1000;
  return n;
}

SizeMm PdfPrintSettings::page_size_mm() const {
  const PdfPrintSettings n = normalized();
  const PaperFormat& f = format_of(n.page_format);
  // Landscape swaps width and height.
  if (n.orientation == QLatin1String("landscape")) return {f.height_mm, f.width_mm};
  return {f.width_mm, f.height_mm};
}

SizeMm PdfPrintSettings::page_size_pt() const {
  const SizeMm mm = page_size_mm();
  return {mm.w * PT_PER_MM, mm.h * PT_PER_MM};
}

SizeMm PdfPrintSettings::draw_area_mm() const {
  const SizeMm page = page_size_mm();
  const double margin = normalized().margin_mm;
  // Never below 1 mm per side, even if the margins eat the page; A4 portrait with 10 mm margins
  // gives 190 × 277 mm.
  return {std::max(1.0, page.w - 2 * margin), std::max(1.0, page.h - 2 * margin)};
}

SizeMm PdfPrintSettings::draw_area_pt() const {
  const SizeMm mm = draw_area_mm();
  return {mm.w * PT_PER_MM, mm.h * PT_PER_MM};
}

double PdfPrintSettings::margin_pt() const {
  return normalized().margin_mm * PT_PER_MM;
}
double PdfPrintSettings::overlap_pt() const {
  return normalized().overlap_mm * PT_PER_MM;
}

double PdfPrintSettings::pt_per_meter() const {
  // 1000/denom mm of paper per metre: 1:500 gives 2 mm per metre.
  return 1000.0 / static_cast<double>(normalized().scale_denom) * PT_PER_MM;
}

SizeMm PdfPrintSettings::tile_size_m() const {
  const SizeMm area = draw_area_mm();
  const double f = static_cast<double>(normalized().scale_denom) / 1000.0;
  // 190 mm of draw area at 1:500 covers 95 m.
  return {area.w * f, area.h * f};
}

double PdfPrintSettings::overlap_m() const {
  const PdfPrintSettings n = normalized();
  return n.overlap_mm * static_cast<double>(n.scale_denom) / 1000.0;
}

SizeMm PdfPrintSettings::step_m() const {
  const SizeMm tile = tile_size_m();
  const double o = overlap_m();
  // The overlap comes off both sides: a 95 m tile with a 5 m overlap (10 mm at 1:500) gives an 85
  // m step. The step is zero or less once the overlap reaches half the draw area.
  return {tile.w - 2 * o, tile.h - 2 * o};
}

std::optional<BBox> bbox_from_contours(const std::vector<SurfaceBoundary>& boundaries) {
  std::optional<BBox> box;
  for (const SurfaceBoundary& ring : boundaries) {
    for (const Point* p : ring) {
      // Null or non-finite points are skipped; if no usable point remains, the result is nullopt.
      if (!p || !std::isfinite(p->east) || !std::isfinite(p->north)) continue;
      if (!box) {
        box = BBox{p->east, p->north, p->east, p->north};
        continue;
      }
      box->min_x = std::min(box->min_x, p->east);
      box->min_y = std::min(box->min_y, p->north);
      box->max_x = std::max(box->max_x, p->east);
      box->max_y = std::max(box->max_y, p->north);
    }
  }
  return box;
}

SheetGrid compute_tiles_for_bbox(const BBox& bbox, const PdfPrintSettings& settings, bool center) {
  const PdfPrintSettings s = settings.normalized();
  const SizeMm tile = s.tile_size_m();
  const SizeMm step = s.step_m();
  if (step.w <= 0 || step.h <= 0) throw ValueError(overlap_too_large_message());
  if (!center) {
    // Uncentred grid: the box is grown on every side by MODEL_EDGE_OFFSET_MM of paper, converted
    // to metres, and the grid starts at the grown box's top-left.
    const double e = MODEL_EDGE_OFFSET_MM * static_cast<double>(s.scale_denom) / 1000.0;
    const BBox grown{bbox.min_x - e, bbox.min_y - e, bbox.max_x + e, bbox.max_y + e};
    const double cols = sheets_for_span(std::max(0.0, grown.width()), tile.w, step.w);
    const double rows = sheets_for_span(std::max(0.0, grown.height()), tile.h, step.h);
    check_sheet_count(cols, rows);
    return grid_from(grown.min_x, grown.max_y, cols, rows, tile, step);
  }
  const double span_x = std::max(0.0, bbox.width());
  const double span_y = std::max(0.0, bbox.height());
  double cols = sheets_for_span(span_x, tile.w, step.w);
  double rows = sheets_for_span(span_y, tile.h, step.h);
  double covered_w = tile.w + (cols - 1) * step.w;
  // sheets_for_span's 1e-9 slack can leave one sheet for a span just over the tile; this recount
  // adds the second sheet.
  if (covered_w < span_x) {
    cols = std::ceil((span_x - tile.w) / step.w) + 1;
    covered_w = tile.w + (cols - 1) * step.w;
  }
  double covered_h = tile.h + (rows - 1) * step.h;
  if (covered_h < span_y) {
    rows = std::ceil((span_y - tile.h) / step.h) + 1;
    covered_h = tile.h + (rows - 1) * step.h;
  }
  check_sheet_count(cols, rows);
  // Centred grid: the covered area, which may exceed the box, is centred on the box centre.
  const double cx = (bbox.min_x + bbox.max_x) / 2;
  const double cy = (bbox.min_y + bbox.max_y) / 2;
  return grid_from(cx - covered_w / 2, cy + covered_h / 2, cols, rows, tile, step);
}

SheetGrid compute_single_fit_sheet(const BBox& bbox, const PdfPrintSettings& settings) {
  const double w = bbox.width();
  const double h = bbox.height();
  // A box with zero, negative or non-finite width or height yields an empty grid.
  if (!(w > 0) || !(h > 0)) return {};
  const SizeMm area = settings.draw_area_mm();
  const double a = area.w / area.h;
  // The box is widened to the draw area's aspect: a 300 × 100 m box on a 190 × 277 mm area (a ≈
  // 0.686) keeps its 300 m width and becomes about 437 m tall.
  const double sheet_w = w / h > a ? w : h * a;
  const double sheet_h = w / h > a ? w / a : h;
  const double cx = (bbox.min_x + bbox.max_x) / 2;
  const double cy = (bbox.min_y + bbox.max_y) / 2;
  SheetTile t;
  t.x0 = cx - sheet_w / 2;
  t.x1 = cx + sheet_w / 2;
  t.y0 = cy - sheet_h / 2;
  t.y1 = cy + sheet_h / 2;
  return {{t}, 1, 1};
}

// Relies on grid_from's row-major numbering: with 3 columns, sheet 5 has 4 to its left, 6 to its
// right, 2 above and 8 below. Sides at the grid edge are left unset.
SheetNeighbors sheet_neighbors(const SheetTile& tile, std::int64_t rows, std::int64_t cols) {
  SheetNeighbors n;
  if (tile.col > 0) n.left = tile.index - 1;
  if (tile.col < cols - 1) n.right = tile.index + 1;
  if (tile.row > 0) n.top = tile.index - cols;
  if (tile.row < rows - 1) n.bottom = tile.index + cols;
  return n;
}

std::set<std::int64_t> parse_sheet_selection(const QString& text, std::int64_t max_sheet) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) throw ValueError(QStringLiteral("Пустой список листов."));
  if (max_sheet <= 0) throw ValueError(QStringLiteral("Нет листов для печати."));
  QString joined = trimmed;
  // Semicolons separate like commas. Empty pieces, as in "1,,2", are skipped, and duplicate sheets
  // merge in the set.
  joined.replace(QLatin1Char(';'), QLatin1Char(','));
  std::set<std::int64_t> chosen;
  const auto out_of_range = [max_sheet](const QString& n) {
    throw ValueError(sheet_out_of_range_message(n, max_sheet));
  };
  for (const QString& raw : joined.split(QLatin1Char(','))) {
    const QString piece = raw.trimmed();
    if (piece.isEmpty()) continue;
    // The first dash splits a range, so "1-2-3" fails because "2-3" is not a number.
    const int dash = piece.indexOf(QLatin1Char('-'));
    if (dash < 0) {
      QString digits;
      std::optional<std::int64_t> n;
      if (!read_whole(piece, digits, n)) fail_not_number(piece);
      // Errors quote the number without leading zeros, so an out-of-range "007" is reported as 7.
      if (!n || *n < 1 || *n > max_sheet) out_of_range(digits);
      chosen.insert(*n);
      continue;
    }
    const QString a = piece.left(dash).trimmed();
    const QString b = piece.mid(dash + 1).trimmed();
    if (a.isEmpty() || b.isEmpty()) throw ValueError(QStringLiteral("Неверный диапазон: '%1'").arg(piece));
    QString da, db;
    std::optional<std::int64_t> na, nb;
    if (!read_whole(a, da, na)) fail_not_number(a);
    if (!read_whole(b, db, nb)) fail_not_number(b);
    // A number beyond 64 bits is above every sheet; it is never 0.
    const bool a_zero = na && *na == 0;
    const bool b_zero = nb && *nb == 0;
    if (a_zero || b_zero) throw ValueError(QStringLiteral("Номера листов должны быть >= 1: '%1'").arg(piece));
    // The lower end: a number that fits is below one that does not.
    std::optional<std::int64_t> lo = na, hi = nb;
    QString lo_text = da;
    // Reversed ranges are accepted: "7-3" yields 3..7. An end too large for 64 bits is always
    // taken as the upper end.
    if (!na || (nb && *nb < *na)) {
      std::swap(lo, hi);
      lo_text = db;
    }
    // A lower end beyond the last sheet fails, and the error names that end.
    if (!lo || *lo > max_sheet) out_of_range(lo_text);
    const std::int64_t top = hi ? std::min(*hi, max_sheet) : max_sheet;
    for (std::int64_t n = *lo; n <= top; ++n) chosen.insert(n);
    // An upper end beyond the last sheet fails the whole call, and the error names max_sheet + 1.
    if (!hi || *hi > max_sheet) out_of_range(QString::number(max_sheet + 1));
  }
  // Reached when every piece was empty, as in ",;,".
  if (chosen.empty()) throw ValueError(QStringLiteral("Не выбрано ни одного листа."));
  return chosen;
}

}  // namespace karvel
