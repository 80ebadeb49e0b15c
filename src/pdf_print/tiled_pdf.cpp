/*
 * Writes the plan as a tiled PDF and draws each sheet page. export_tiled_pdf takes the extent of
 * the completed contours, builds the grid, checks the selection and opens a QSaveFile. It then
 * prepares the plan once for every page and draws the optional layout diagram followed by each
 * chosen sheet through draw_one_sheet_page. sheet_placement decides how the world maps onto a
 * sheet, either at the fixed print scale or fitted to the draw area. draw_match_lines adds the
 * dashed overlap lines that point to the neighbouring sheets.
 */
#include "pdf_print/tiled_pdf.h"

#include <QSaveFile>
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "pdf_print/layout_diagram.h"
#include "pdf_print/pdf_fonts.h"
#include "pdf_print/pdf_page_canvas.h"
#include "pdf_print/world_window.h"

namespace karvel {

namespace {

constexpr double kFitInsetMm = 5;

// A text centred on (x, y) both ways, turned by `degrees` about that point.
void centred_text(PageCanvas& c, const QString& family, double size, double x, double y, double degrees,
                  const QString& text) {
  const FontMetrics m = c.font_metrics(family, size);
  // A zero ascent means the metrics are unknown; the text is then centred on half the font size
  // instead.
  const bool known = m.ascent > 0;
  const double baseline = known ? -(m.ascent + m.descent) / 2 : -size / 2;
  const double w = c.text_width(text, family, size);
  // Saving and restoring the state keeps the translate and rotate from reaching later drawing.
  c.save_state();
  c.translate(x, y);
  if (degrees != 0) c.rotate(degrees);
  c.text(-w / 2, baseline, text);
  c.restore_state();
}

}  // namespace

SheetPlacement sheet_placement(const PdfPrintSettings& settings, const SheetTile& tile, bool fit_to_sheet,
                               const BBox& extent) {
  const PdfPrintSettings s = settings.normalized();
  const double margin = s.margin_pt();
  SheetPlacement out;
  // At the fixed scale, the tile's lower-left world corner sits on the margin and the scale value
  // is the typed denominator.
  if (!fit_to_sheet) {
    out.to_page = {margin, margin, tile.x0, tile.y0, s.pt_per_meter()};
    out.scale_val = static_cast<double>(s.scale_denom);
    return out;
  }
  const SizeMm area = s.draw_area_pt();
  const double inset = kFitInsetMm * PT_PER_MM;
  const double w = extent.width(), h = extent.height();
  // A draw area narrower than the insets shows the plan as a point, never mirrored.
  const double p = std::max(0.0, std::min((area.w - 2 * inset) / w, (area.h - 2 * inset) / h));
  // Half the leftover width and height on each side centres the scaled extent in the draw area.
  out.to_page = {margin + (area.w - w * p) / 2, margin + (area.h - h * p) / 2, extent.min_x, extent.min_y, p};
  // At 1:N a metre is 1000/N mm on paper, so N = 1000 * PT_PER_MM / p. For example, p = 2.835 pt/m
  // gives 1:1000. A zero scale falls back to 1000.
  out.scale_val = p > 0 ? 1000.0 * PT_PER_MM / p : 1000.0;
  return out;
}

void draw_match_lines(PageCanvas& c, const PrintInput& input, const PdfPrintSettings& settings, const SheetTile& tile,
                      std::int64_t rows, std::int64_t cols, const QString& font_name) {
  const PdfPrintSettings s = settings.normalized();
  const double overlap = s.overlap_pt();
  // The negated test also catches a NaN overlap. Without an overlap there are no match lines.
  if (!(overlap > 0)) return;
  const double margin = s.margin_pt();
  const SizeMm area = s.draw_area_pt();
  const double size = 3 * PT_PER_MM;
  const double gap = 2 * PT_PER_MM;
  c.set_stroke(Qt::black);
  c.set_fill(Qt::black);
  c.set_line_width(0.1 * PT_PER_MM);
  c.set_dash({6, 3});
  const SheetNeighbors n = sheet_neighbors(tile, rows, cols);
  const double left = margin, right = margin + area.w, bottom = margin, top = margin + area.h;
  const double mid_x = margin + area.w / 2, mid_y = margin + area.h / 2;
  struct Side {
    std::optional<std::int64_t> neighbour;
    QPointF a, b, label;
    double turn;
  };
  // Each line lies one overlap inside its frame edge and spans the whole draw area. Its label sits
  // 2 mm nearer that edge, and the labels on the left and right sides are turned by 90 degrees.
  const Side sides[] = {
      {n.left, {left + overlap, bottom}, {left + overlap, top}, {left + overlap - gap, mid_y}, 90},
      {n.right, {right - overlap, bottom}, {right - overlap, top}, {right - overlap + gap, mid_y}, 90},
      {n.top, {left, top - overlap}, {right, top - overlap}, {mid_x, top - overlap + gap}, 0},
      {n.bottom, {left, bottom + overlap}, {right, bottom + overlap}, {mid_x, bottom + overlap - gap}, 0},
  };
  for (const Side& side : sides) {
    // An edge of the grid has no neighbour, so it gets no line.
    if (!side.neighbour) continue;
    c.line(side.a.x(), side.a.y(), side.b.x(), side.b.y());
    QString family;
    // Without a usable font the line is still drawn, only its label is left out.
    if (!set_font_or_helvetica(c, font_name, size, family)) continue;
    const QString text = pick_text(input.language, QStringLiteral("Линия сводки с Листом %1"),
                                   QStringLiteral("Match line with Sheet %1"), QStringLiteral("與第 %1 張圖幅接合線"))
                             .arg(*side.neighbour);
    centred_text(c, family, size, side.label.x(), side.label.y(), side.turn, text);
  }
  // Restoring a solid line keeps the dash from reaching anything drawn on the page later.
  c.set_dash({});
}

void draw_one_sheet_page(PageCanvas& c, const PrintInput& input, const PreparedPlan& plan,
                         const PdfPrintSettings& settings, const SheetTile& tile, std::int64_t rows, std::int64_t cols,
                         const QString& font_name, bool fit_to_sheet, const BBox& extent, bool cull) {
  const PdfPrintSettings s = settings.normalized();
  const SheetPlacement placement = sheet_placement(s, tile, fit_to_sheet, extent);
  const double margin = s.margin_pt();
  const SizeMm area = s.draw_area_pt();
  const QRectF clip(margin, margin, area.w, area.h);

  // The clip lives only between save and restore, so the label, frame and scale below can lie in
  // the margin.
  c.save_state();
  c.clip_rect(clip.x(), clip.y(), clip.width(), clip.height());
  draw_plan_content(c, input, plan, placement.to_page, placement.scale_val, font_name, clip, cull);
  c.restore_state();

  c.set_stroke(Qt::black);
  c.set_fill(Qt::black);
  QString family;
  const double label_size = 4 * PT_PER_MM;
  if (set_font_or_helvetica(c, font_name, label_size, family)) {
    const QString label =
        pick_text(input.language, QStringLiteral("Лист %1"), QStringLiteral("Sheet %1"), QStringLiteral("圖幅 %1"))
            .arg(tile.index);
    const double w = c.text_width(label, family, label_size);
    // The sheet label is centred 1 mm above the top of the frame, since y grows upward here.
    c.text(margin + area.w / 2 - w / 2, margin + area.h + 1 * PT_PER_MM, label);
  }

  c.set_dash({});
  c.set_line_width(0.2 * PT_PER_MM);
  c.rect(margin, margin, area.w, area.h, true, false);

  const double scale_size = 3 * PT_PER_MM;
  // The ratio is printed only at the fixed scale, 3.5 mm below the frame, because a fitted sheet
  // has no typed denominator.
  if (!fit_to_sheet && set_font_or_helvetica(c, font_name, scale_size, family)) {
    const QString text = QStringLiteral("1:%1").arg(s.scale_denom);
    const double w = c.text_width(text, family, scale_size);
    c.text(margin + area.w / 2 - w / 2, margin - 3.5 * PT_PER_MM, text);
  }

  draw_match_lines(c, input, s, tile, rows, cols, font_name);
}

std::int64_t export_tiled_pdf(const PrintInput& input, const QString& out_path, const PdfPrintSettings& settings,
                              const TiledPdfOptions& options) {
  const PdfPrintSettings s = settings.normalized();
  // Only completed contours set the extent; loose points do not widen the grid.
  const std::optional<BBox> extent = bbox_from_contours(input.model.completed_contours);
  if (!extent) {
    throw ValueError(QStringLiteral("Нет контуров поверхности для печати. Сначала создайте контур поверхности."));
  }
  const SheetGrid grid =
      options.fit_to_sheet ? compute_single_fit_sheet(*extent, s) : compute_tiles_for_bbox(*extent, s, options.center);
  if (grid.tiles.empty()) throw ValueError(QStringLiteral("Не удалось сформировать листы печати."));
  const std::int64_t total = static_cast<std::int64_t>(grid.tiles.size());
  // An empty set counts as no selection here, so every sheet is printed, but it still turns the
  // diagram off below.
  const bool has_selection = options.selected_sheets && !options.selected_sheets->empty();
  if (has_selection) {
    for (std::int64_t n : *options.selected_sheets) {
      // Every number is checked before the file is opened, so a bad number writes nothing.
      if (n < 1 || n > total) throw ValueError(sheet_out_of_range_message(QString::number(n), total));
    }
  }
  // The diagram needs the selection to be absent (not just empty), the fixed scale and at least
  // two sheets.
  const bool diagram = !options.fit_to_sheet && !options.selected_sheets && total > 1;
  std::pair<QString, QString> diagram_format;
  SizeMm first_page = s.page_size_pt();
  if (diagram) {
    diagram_format = determine_cartogram_page_format(grid.tiles);
    PdfPrintSettings page;
    page.page_format = diagram_format.first;
    page.orientation = diagram_format.second;
    // The first page takes the diagram's format; the sheet pages after it get the sheet size
    // through new_page.
    first_page = page.page_size_pt();
  }

  std::vector<const SheetTile*> to_print;
  for (const SheetTile& t : grid.tiles) {
    // Pages follow grid order whatever order the selection was typed in; numbers outside the grid
    // were already refused.
    if (!has_selection || options.selected_sheets->count(t.index)) to_print.push_back(&t);
  }
  if (to_print.empty()) throw ValueError(QStringLiteral("Не выбрано ни одного листа для печати."));

  QSaveFile file(out_path);
  if (!file.open(QIODevice::WriteOnly)) {
    throw IoError(QStringLiteral("Не удалось создать файл PDF %1: %2").arg(out_path, file.errorString()));
  }
  PdfPageCanvas doc(file, first_page, kPdfTitle);
  const QString font_name = register_pdf_font(options.font_dirs);
  const std::int64_t count = static_cast<std::int64_t>(to_print.size());
  const auto progress = [&options](std::int64_t done, std::int64_t all, std::int64_t sheet) {
    if (!options.progress) return true;
    try {
      return options.progress(done, all, sheet);
    } catch (...) {
      return true;  // a failing callback does not stop the document
    }
  };
  // The first call's answer is not checked, so a cancel can only take effect after a sheet page.
  progress(0, count, to_print.front()->index);

  std::int64_t pages = 0;
  if (diagram) {
    draw_sheet_layout_diagram(doc, input, s, grid.tiles, font_name, diagram_format.first, diagram_format.second);
    ++pages;
  }
  // All sheets share one scale: the typed one at the fixed scale, and only one sheet exists when
  // fitting.
  const double scale_val = sheet_placement(s, *to_print.front(), options.fit_to_sheet, *extent).scale_val;
  // Index labels only where a printed sheet can show them: an index contour
  // far longer than the sheets costs no more than the sheets' share of it.
  const auto labels_shown = [&](double reach_pt) {
    LabelWindow box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    const double margin = s.margin_pt();
    const SizeMm area = s.draw_area_pt();
    const QRectF clip(margin, margin, area.w, area.h);
    for (const SheetTile* t : to_print) {
      const WorldWindow w =
          window_of(clip, sheet_placement(s, *t, options.fit_to_sheet, *extent).to_page, reach_pt, true);
      if (w.all) continue;  // a sheet without a usable scale shows nothing
      box = {std::min(box.x0, w.x0), std::min(box.y0, w.y0), std::max(box.x1, w.x1), std::max(box.y1, w.y1)};
    }
    return box;
  };
  const auto plan = prepare_plan(input, font_name, scale_val, true, labels_shown);
  std::int64_t done = 0;
  for (const SheetTile* t : to_print) {
    // The canvas already opened the first page, so only the pages after it are started here.
    if (pages > 0) doc.new_page(s.page_size_pt());
    draw_one_sheet_page(doc, input, *plan, s, *t, grid.rows, grid.cols, font_name, options.fit_to_sheet, *extent,
                        options.cull);
    ++pages;
    ++done;
    if (!progress(done, count, t->index)) {
      // A cancel drops the temporary file, so the earlier file at out_path is kept.
      file.cancelWriting();
      throw ValueError(QStringLiteral("Печать PDF отменена."));
    }
  }
  if (!doc.finish()) {
    file.cancelWriting();
    throw IoError(QStringLiteral("Не удалось записать PDF %1.").arg(out_path));
  }
  if (!file.commit()) {
    throw IoError(QStringLiteral("Не удалось записать PDF %1: %2").arg(out_path, file.errorString()));
  }
  // The count includes the diagram page. For example, 3 sheets from a 6-sheet grid with a
  // selection give 3 pages.
  return pages;
}

}  // namespace karvel
