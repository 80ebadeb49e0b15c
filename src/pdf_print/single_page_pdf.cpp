/*
 * Fits the whole plan onto one A4 portrait page and writes it as a PDF. single_page_map finds the
 * extent of the model's points and completed contours and turns it into one uniform page mapping.
 * _export_pdf draws the prepared plan through that mapping onto a canvas that writes into a
 * QSaveFile, and commits the file only after the canvas has finished.
 */
#include "pdf_print/single_page_pdf.h"

#include <QSaveFile>
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "pdf_print/pdf_fonts.h"
#include "pdf_print/pdf_page_canvas.h"
#include "pdf_print/print_settings.h"

namespace karvel {

namespace {

constexpr double kA4WidthMm = 210.0, kA4HeightMm = 297.0;
constexpr double kMarginPt = 36.0;
constexpr double kEmptyExtentM = 100.0;

}  // namespace

PageMap single_page_map(const PlanModel& model) {
  // The extent starts inverted, so the first finite point sets both ends of each axis.
  double e0 = INFINITY, n0 = INFINITY, e1 = -INFINITY, n1 = -INFINITY;
  const auto add = [&](const Point* p) {
    // A coordinate that is no number has no place on the page.
    if (!p || !std::isfinite(p->east) || !std::isfinite(p->north)) return;
    e0 = std::min(e0, p->east);
    e1 = std::max(e1, p->east);
    n0 = std::min(n0, p->north);
    n1 = std::max(n1, p->north);
  };
  for (const Point* p : model.points) add(p);
  for (const SurfaceBoundary& ring : model.completed_contours)
    for (const Point* p : ring) add(p);
  // With no finite point, e0 stays INFINITY and the test fails, so the page shows a 100 m square
  // from the origin.
  if (!(e0 <= e1)) {
    e0 = n0 = 0.0;
    e1 = n1 = kEmptyExtentM;
  }
  const double width = kA4WidthMm * PT_PER_MM, height = kA4HeightMm * PT_PER_MM;
  // A span under 1 m counts as 1 m, so a single point or a straight row of points never divides by
  // zero.
  const double span_e = std::max(1.0, e1 - e0), span_n = std::max(1.0, n1 - n0);
  const double scale = std::min((width - 2 * kMarginPt) / span_e, (height - 2 * kMarginPt) / span_n);
  // With a zero origin, this offset puts e0 and n0 exactly at the 36 pt margin.
  return PageMap{kMarginPt - e0 * scale, kMarginPt - n0 * scale, 0.0, 0.0, scale};
}

void _export_pdf(const PrintInput& input, const QString& path, const QStringList& font_dirs) {
  const PageMap to_page = single_page_map(input.model);
  const double survey_scale = input.model.survey_scale_value();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw IoError(QStringLiteral("Не удалось создать файл PDF %1: %2").arg(path, file.errorString()));
  PdfPageCanvas doc(file, SizeMm{kA4WidthMm * PT_PER_MM, kA4HeightMm * PT_PER_MM}, kSinglePagePdfTitle);
  const QString font_name = register_pdf_font(font_dirs);
  const auto plan = prepare_plan(input, font_name, survey_scale, false);
  draw_single_page_content(doc, input, *plan, to_page, survey_scale);
  if (!doc.finish()) {
    // Discarding the temporary file leaves whatever file was at `path` unchanged.
    file.cancelWriting();
    throw IoError(QStringLiteral("Не удалось записать PDF %1.").arg(path));
  }
  if (!file.commit()) throw IoError(QStringLiteral("Не удалось записать PDF %1: %2").arg(path, file.errorString()));
}

}  // namespace karvel
