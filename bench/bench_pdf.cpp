// PDF printing of the 100k-point survey with its TIN and 0.5 m contours: the
// whole plan fitted on one A0 sheet, every sheet at 1:500 on A3, the floor
// (Qt's PDF writer drawing the same lines, circles and texts from prepared
// arrays) and the index-label placement.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "contouring/index_labels.h"
#include "pdf_floor.h"
#include "pdf_print/page_recorder.h"
#include "pdf_print/pdf_fonts.h"
#include "pdf_print/tiled_pdf.h"
#include "surface/tin_heights.h"
#include "synthetic_survey.h"

namespace karvel::bench {
namespace {

// Keeps one survey model in function statics, shared by every benchmark in this file. It is
// rebuilt only when the requested point count differs from the last one loaded, so runs with the
// same count reuse the same points, TIN and contours.
PlanModel& survey(std::size_t count) {
  static std::unique_ptr<PlanModel> model;
  static std::size_t loaded = 0;
  if (!model || loaded != count) {
    model = std::make_unique<PlanModel>();
    load_surface(*model, count);
    // Finds the bounding box of all points. The bounds start at plus and minus infinity so the
    // first point sets each one; with no points they stay infinite.
    double e0 = INFINITY, e1 = -INFINITY, n0 = INFINITY, n1 = -INFINITY;
    for (const Point* p : model->points) {
      e0 = std::min(e0, p->east);
      e1 = std::max(e1, p->east);
      n0 = std::min(n0, p->north);
      n1 = std::max(n1, p->north);
    }
    // Adds the four corners of that box, in the order (n0,e0), (n0,e1), (n1,e1), (n1,e0), as a
    // completed contour. bbox_from_contours below needs it to find an extent to fit sheets to.
    // new_point takes north before east.
    model->completed_contours.push_back(
        {model->new_point(QStringLiteral("b1"), n0, e0, 0.0), model->new_point(QStringLiteral("b2"), n0, e1, 0.0),
         model->new_point(QStringLiteral("b3"), n1, e1, 0.0), model->new_point(QStringLiteral("b4"), n1, e0, 0.0)});
    model->touch_all();
    loaded = count;
  }
  return *model;
}

PdfPrintSettings one_sheet_settings() {
  PdfPrintSettings s;
  s.page_format = QStringLiteral("A0");
  return s;
}

// The size is read from the file after the timed loop, so it is the last iteration's output;
// megabytes here are bytes / 1e6.
void report(benchmark::State& state, const QString& path, std::int64_t pages) {
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}

void BM_PdfOneSheet(benchmark::State& state) {
  const PlanModel& model = survey(static_cast<std::size_t>(state.range(0)));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("one.pdf"));
  TiledPdfOptions options;
  options.fit_to_sheet = true;
  std::int64_t pages = 0;
  // fit_to_sheet scales the whole plan onto the single A0 page; the returned page count becomes
  // the pages counter.
  for (auto _ : state) pages = export_tiled_pdf({model, {}, Language::ru, 2}, path, one_sheet_settings(), options);
  report(state, path, pages);
}
// Iterations(1) with Repetitions(3) writes the PDF exactly once per repetition, three times in
// all.
BENCHMARK(BM_PdfOneSheet)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_PdfAllSheets(benchmark::State& state) {
  const PlanModel& model = survey(static_cast<std::size_t>(state.range(0)));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("all.pdf"));
  PdfPrintSettings s;
  s.page_format = QStringLiteral("A3");
  s.scale_denom = 500;
  std::int64_t pages = 0;
  for (auto _ : state) pages = export_tiled_pdf({model, {}, Language::ru, 2}, path, s);
  report(state, path, pages);
}
BENCHMARK(BM_PdfAllSheets)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// The one-sheet page as arrays of page points, drawn by a bare QPainter on
// the PDF writer with the same pens, without the renderer in between.
void BM_PdfBareFloor(benchmark::State& state) {
  const PlanModel& model = survey(static_cast<std::size_t>(state.range(0)));
  const PdfPrintSettings s = one_sheet_settings();
  const QString font = register_pdf_font();
  const PrintInput input{model, {}, Language::ru, 2};
  // Dereferences the optional extent without a check; survey() always adds the boundary contour,
  // so it is present.
  const BBox extent = *bbox_from_contours(model.completed_contours);
  const SheetGrid grid = compute_single_fit_sheet(extent, s);
  const SheetPlacement placement = sheet_placement(s, grid.tiles[0], true, extent);
  PageRecorder recorded;
  const auto plan = prepare_plan(input, font, placement.scale_val);
  // Recording runs once, before the timed loop, so only the replay through QPainter is measured.
  // The 1e9-point clip rectangle lets every op through.
  draw_plan_content(recorded, input, *plan, placement.to_page, placement.scale_val, font, QRectF(0, 0, 1e9, 1e9),
                    false);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("floor.pdf"));
  const SizeMm page = s.page_size_pt();
  for (auto _ : state) {
    FloorWriter floor(path, page);
    QPainter& painter = floor.painter;
    const QTransform& flip = floor.flip;
    QFont qfont(font);
    for (const RecordedOp& op : recorded.ops) {
      if (op.kind == RecordedOp::line) {
        QPen pen(op.pen.stroke, op.pen.width);
        pen.setCapStyle(op.pen.cap == LineCap::round ? Qt::RoundCap : Qt::FlatCap);
        // The pen is set only when it differs, so consecutive lines with equal pens add no state
        // changes to the PDF.
        if (painter.pen() != pen) painter.setPen(pen);
        painter.drawLine(op.pts[0], op.pts[1]);
      } else if (op.kind == RecordedOp::circle) {
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(op.pts[0], op.radius, op.radius);
      } else if (op.kind == RecordedOp::text_run) {
        // Converts the recorded size to points at 72/1200, so a recorded font_size of 100 becomes
        // 6 pt.
        qfont.setPointSizeF(op.pen.font_size * 72.0 / 1200.0);
        painter.setFont(qfont);
        // Draws the text in a local frame at the run's origin with y negated, then composed with
        // the page flip, so the glyphs come out upright. Afterwards only the flip is restored for
        // the next ops.
        painter.setWorldTransform(QTransform(1, 0, 0, -1, op.pts[0].x(), op.pts[0].y()) * flip);
        painter.drawText(QPointF(0, 0), op.text);
        painter.setWorldTransform(flip);
      }
    }
    // Ending the painter finishes the PDF, so finishing is timed within each iteration.
    painter.end();
  }
  report(state, path, 1);
}
BENCHMARK(BM_PdfBareFloor)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// The label places of every index contour with the TIN's height grid built
// beforehand (its one-time build is measured by the contour benchmarks).
void BM_PdfIndexLabels(benchmark::State& state) {
  const PlanModel& model = survey(100000);
  TinHeightLookup heights(model);
  // Building the height grid here, outside the loop, keeps it out of the measured time.
  heights.build_grid_now();
  const HeightLookup lookup = [&heights](double north, double east) -> std::optional<double> {
    return heights.interpolate_height_from_surface(north, east);
  };
  std::size_t labels = 0;
  // Only the number of placements is kept; it is reported as the labels counter.
  for (auto _ : state) labels = index_contour_label_placements(model.elevation_contours, 2, 0.5, lookup).size();
  state.counters["labels"] = static_cast<double>(labels);
}
// There is no Arg and no Iterations, so the point count is fixed at 100000 and the library picks
// the iteration count.
BENCHMARK(BM_PdfIndexLabels)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

}  // namespace
}  // namespace karvel::bench

int main(int argc, char** argv) {
  return karvel::bench::gui_benchmark_main(argc, argv);
}
