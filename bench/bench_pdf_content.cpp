// PDF content layers. BM_PdfElements draws 100,000 drawing elements of every
// type (texts, marks, leaders, lines, polylines, stairs, circles, arcs)
// through the element layer and the stroke pass onto one A0 page;
// BM_PdfElementsFloor draws the same primitives from prepared arrays with a
// bare QPainter on the PDF writer. BM_SinglePagePdf writes the 100k-point
// survey with its TIN and contours on the single fitted A4 page.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "cad_tools/annotations.h"
#include "cad_tools/draw_elements.h"
#include "geometry/arc_geometry.h"
#include "pdf_print/page_recorder.h"
#include "pdf_print/pdf_fonts.h"
#include "pdf_print/pdf_page_canvas.h"
#include "pdf_print/single_page_pdf.h"
#include "pdf_print/tiled_pdf.h"
#include "synthetic_survey.h"

namespace karvel::bench {
namespace {

constexpr double kSide = 3000.0;  // the elements' square, metres

void add_elements(PlanModel& m, std::size_t count) {
  std::uint64_t s = 12345;
  const auto rnd = [&s] {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / static_cast<double>(1ULL << 53);
  };
  const auto pos = [&] { return Vec2{rnd() * kSide, rnd() * kSide}; };
  DrawElementList& list = m.draw_elements;
  list.reserve(count);
  for (std::size_t i = 0; list.size() < count; ++i) {
    const Vec2 a = pos();
    switch (i % 10) {
      case 0:
        list.push_back(make_line_element(a, {a.x + 12, a.y + 5}));
        break;
      case 1:
        list.push_back(make_polyline_element({a, {a.x + 8, a.y}, {a.x + 8, a.y + 6}, {a.x, a.y + 6}, a}));
        break;
      case 2:
        list.push_back(
            make_stairs_element(RectangleCorners{a, {a.x + 10, a.y}, {a.x + 10, a.y + 3}, {a.x, a.y + 3}}, 0.5));
        break;
      case 3:
        list.push_back(make_circle_element(a, 2.0 + static_cast<double>(i % 7)));
        break;
      case 4: {
        const Vec2 b{a.x + 10, a.y}, c{a.x + 5, a.y + 4};
        if (auto g = compute_arc_geometry(a, c, b)) list.push_back(make_arc_element(a, c, b, *g));
        break;
      }
      case 5:
        list.push_back(make_text_element(a, QStringLiteral("Текст %1").arg(i), static_cast<double>(i % 180) - 90));
        break;
      case 6: {
        DrawElement leader = coord_leader_element(a, {a.x + 6, a.y + 6});
        leader.data["north_text"] = "N 6123456.78";
        leader.data["east_text"] = "E 4321.00";
        list.push_back(leader);
        break;
      }
      case 7:
        list.push_back(floor_height_element(a, QStringLiteral("+3.20"), static_cast<double>(i % 90), 1.0));
        break;
      case 8:
        list.push_back(slope_height_element(a, QStringLiteral("1:2"), 0, 1.0));
        break;
      case 9:
        list.push_back(water_edge_element(a, QStringLiteral("12.40"), QStringLiteral("08.05")));
        break;
    }
  }
  m.touch_all();
}

PlanModel& element_plan(std::size_t count) {
  static std::unique_ptr<PlanModel> model;
  static std::size_t made = 0;
  if (!model || made != count) {
    model = std::make_unique<PlanModel>();
    add_elements(*model, count);
    made = count;
  }
  return *model;
}

// Only the element layers, so that the run and its floor hold the same work.
PrintLayers elements_only() {
  PrintLayers on;
  on.surface_contours = on.contours = on.symbols = on.structure_lines = on.grid = on.tin_surface = on.points = false;
  return on;
}

constexpr double kA0WidthPt = 841 * PT_PER_MM, kA0HeightPt = 1189 * PT_PER_MM;
const PageMap kMap{20, 20, 0, 0, (kA0WidthPt - 40) / kSide};

void BM_PdfElements(benchmark::State& state) {
  const PlanModel& model = element_plan(static_cast<std::size_t>(state.range(0)));
  const PrintInput input{model, elements_only(), Language::ru, 2};
  const QString font = register_pdf_font();
  const auto plan = prepare_plan(input, font, 1000);
  qint64 bytes = 0;
  for (auto _ : state) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    PdfPageCanvas doc(out, SizeMm{kA0WidthPt, kA0HeightPt}, kPdfTitle);
    draw_plan_content(doc, input, *plan, kMap, 1000, font, QRectF(0, 0, kA0WidthPt, kA0HeightPt));
    doc.finish();
    bytes = out.size();
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_PdfElements)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// The same page as recorded primitives, replayed by a bare QPainter.
void BM_PdfElementsFloor(benchmark::State& state) {
  const PlanModel& model = element_plan(static_cast<std::size_t>(state.range(0)));
  const PrintInput input{model, elements_only(), Language::ru, 2};
  const QString font = register_pdf_font();
  const auto plan = prepare_plan(input, font, 1000);
  PageRecorder recorded;
  draw_plan_content(recorded, input, *plan, kMap, 1000, font, QRectF(0, 0, kA0WidthPt, kA0HeightPt));
  qint64 bytes = 0;
  for (auto _ : state) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QPdfWriter writer(&out);
    writer.setResolution(1200);
    QPageLayout layout(QPageSize(QSizeF(kA0WidthPt, kA0HeightPt), QPageSize::Point), QPageLayout::Portrait,
                       QMarginsF());
    layout.setMode(QPageLayout::FullPageMode);
    writer.setPageLayout(layout);
    QPainter painter(&writer);
    const double k = 1200.0 / 72.0;
    const QTransform flip(k, 0, 0, -k, 0, kA0HeightPt * k);
    painter.setWorldTransform(flip);
    QFont qfont(font);
    for (const RecordedOp& op : recorded.ops) {
      QPen pen(op.pen.stroke, op.pen.width);
      pen.setCapStyle(op.pen.cap == LineCap::round ? Qt::RoundCap : Qt::FlatCap);
      if (painter.pen() != pen) painter.setPen(pen);
      switch (op.kind) {
        case RecordedOp::line:
          painter.drawLine(op.pts[0], op.pts[1]);
          break;
        case RecordedOp::circle:
          painter.setBrush(op.fill ? QBrush(op.pen.fill) : QBrush(Qt::NoBrush));
          painter.drawEllipse(op.pts[0], op.radius, op.radius);
          break;
        case RecordedOp::path:
          painter.setBrush(op.fill ? QBrush(op.pen.fill) : QBrush(Qt::NoBrush));
          painter.drawPolygon(op.pts.data(), static_cast<int>(op.pts.size()));
          break;
        case RecordedOp::text_run:
          qfont.setPointSizeF(op.pen.font_size * 72.0 / 1200.0);
          painter.setFont(qfont);
          painter.setPen(op.pen.fill);
          painter.setWorldTransform(QTransform(1, 0, 0, -1, 0, 0) * op.ctm * flip);
          painter.drawText(QPointF(0, 0), op.text);
          painter.setWorldTransform(flip);
          break;
        default:
          break;
      }
    }
    painter.end();
    bytes = out.size();
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_PdfElementsFloor)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

void BM_SinglePagePdf(benchmark::State& state) {
  static std::unique_ptr<PlanModel> model;
  if (!model) {
    model = std::make_unique<PlanModel>();
    load_surface(*model, static_cast<std::size_t>(state.range(0)));
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("single.pdf"));
  for (auto _ : state) _export_pdf({*model, {}, Language::ru, 2}, path);
  state.counters["MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_SinglePagePdf)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace
}  // namespace karvel::bench

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
