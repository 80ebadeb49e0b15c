// The content layers of the print on every sheet: one square kilometre of
// each vegetation kind, and of each ground kind, at 1:500 on A3 sheets,
// each beside its floor: a bare QPainter on the PDF writer drawing the same
// primitives (recorded from the layer, sheet by sheet) from prepared arrays;
// BM_PdfVegetationOnePage and BM_PdfGroundOnePage draw the same on one page
// that holds the whole square, for the cost of cutting it into sheets.
// BM_PdfElements draws 100,000 drawing elements of every
// type (texts, marks, leaders, lines, polylines, stairs, circles, arcs)
// through the element layer and the stroke pass onto one A0 page;
// BM_PdfElementsFloor draws the same primitives from prepared arrays with a
// bare QPainter on the PDF writer; BM_PdfElementsAllSheets and
// BM_PdfElementsOnePage draw them at 1:2000 on every A3 sheet and on one
// page holding the whole square. BM_SinglePagePdf writes the 100k-point
// survey with its TIN and contours on the single fitted A4 page.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>
#include <functional>

#include "cad_tools/annotations.h"
#include "cad_tools/draw_elements.h"
#include "core/app_paths.h"
#include "geometry/arc_geometry.h"
#include "pdf_floor.h"
#include "pdf_print/page_recorder.h"
#include "pdf_print/pdf_fonts.h"
#include "pdf_print/pdf_page_canvas.h"
#include "pdf_print/pdf_symbol_layers.h"
#include "pdf_print/single_page_pdf.h"
#include "pdf_print/tiled_pdf.h"
#include "symbols/talus_circles.h"
#include "synthetic_survey.h"

namespace karvel::bench {
namespace {

// Side of the test square; its corners sit near (0,0) and (kSide,kSide).
constexpr double kSide = 1000.0;  // metres

// The pattern files beside the program, as the program ships them.
void put_pattern_files() {
  // Pattern lookups resolve under the source tree's resources directory.
  AppPaths::set_program_dir(QStringLiteral(KARVEL_SOURCE_DIR "/resources"));
}

// A plan holding one square kilometre of each of `kinds` (the same square,
// its corners a little off the grids), its surface boundary around it; the
// ground plan also holds contours every 5 m for its landslide to redraw.
std::unique_ptr<PlanModel> square_plan(const std::vector<AreaKind>& kinds) {
  auto model = std::make_unique<PlanModel>();
  PlanModel& m = *model;
  // Corners are given as (east, north) but new_point takes north first; every corner is named "c".
  auto corner = [&m](double e, double n) { return m.new_point(QStringLiteral("c"), n, e, 0.0); };
  // Corners are offset by a few tenths of a metre from round values, so the square's edges do not
  // line up with any grid.
  const std::vector<Point*> square = {corner(0.3, 0.7), corner(kSide + 0.4, 0.2), corner(kSide + 0.1, kSide + 0.6),
                                      corner(0.2, kSide + 0.3)};
  m.completed_contours.push_back(square);
  // The fixed seed 7 makes the talus circles identical in every run and benchmark.
  QRandomGenerator random(7);
  for (AreaKind kind : kinds) {
    // Every kind reuses the same four corner points, so all areas cover the same square.
    AreaSymbol area{square, {}};
    // Talus circles as a 1:1000 survey stores them (about 400 000).
    if (kind == AreaKind::talus) area.circles = place_talus_circles(square, 1.0, random).circles;
    m.areas(kind).push_back(area);
    // Only the landslide kind gets contours. n runs 2.5, 7.5, …, 997.5, giving 200 contours. The
    // elevation is n/10, so 2.5 gives 0.25. A contour is thick when n mod 25 is 2.5 (2.5, 27.5,
    // 52.5 …), every fifth one.
    if (kind == AreaKind::landslide) {
      for (double n = 2.5; n < kSide; n += 5.0) {
        ElevationContour c;
        c.elevation = n / 10;
        c.thick = std::fmod(n, 25.0) == 2.5;
        Polyline line;
        // Each contour has 103 vertices from e = -10 to 1010, waving ±2 m about its northing, and
        // reaches 10 m past the square on both sides.
        for (double e = -10; e <= kSide + 10; e += 10) line.push_back({e, n + 2.0 * std::sin(e / 37.0)});
        c.polylines.push_back(line);
        m.elevation_contours.push_back(c);
      }
    }
  }
  m.touch_all();
  return model;
}

const std::vector<AreaKind> kVegetation = {AreaKind::forest,   AreaKind::sparse_forest, AreaKind::forest_regrowth,
                                           AreaKind::windfall, AreaKind::clearcut,      AreaKind::grass,
                                           AreaKind::garden,   AreaKind::bog,           AreaKind::tall_grass,
                                           AreaKind::reed,     AreaKind::lawn,          AreaKind::bush};
const std::vector<AreaKind> kGround = {AreaKind::stone, AreaKind::gravel, AreaKind::boulder, AreaKind::talus,
                                       AreaKind::landslide};

PdfPrintSettings a3_at_500() {
  PdfPrintSettings s;
  s.page_format = QStringLiteral("A3");
  s.scale_denom = 500;
  // Returned normalized, so the sheet grid and page sizes below come from the normalized settings.
  return s.normalized();
}

// Every sheet of the plan's grid: its mapping and its draw area.
struct Sheet {
  PageMap to_page;
  QRectF clip;
};
// Each tile of the grid gets the mapping from sheet_placement and the same clip rectangle: the
// draw area placed at the margin in page points.
std::vector<Sheet> sheets_of(const BBox& extent, const PdfPrintSettings& s) {
  const SheetGrid grid = compute_tiles_for_bbox(extent, s);
  const SizeMm area = s.draw_area_pt();
  std::vector<Sheet> out;
  for (const SheetTile& tile : grid.tiles)
    out.push_back(
        {sheet_placement(s, tile, false, extent).to_page, QRectF(s.margin_pt(), s.margin_pt(), area.w, area.h)});
  return out;
}

// The symbol step on every sheet, as the tiled writer runs it: the sheet's
// clip, then the layer culled to it.
void symbol_pages(PageCanvas& c, const SymbolPlan& plan, const std::vector<Sheet>& sheets,
                  const std::function<void()>& next_page) {
  // next_page runs between sheets and never before the first, so N sheets give N-1 page breaks, as
  // the canvas starts with one page.
  bool first = true;
  for (const Sheet& sheet : sheets) {
    if (!first) next_page();
    first = false;
    // Saving before the clip and restoring after stops each sheet's clip from intersecting the
    // next sheet's.
    c.save_state();
    c.clip_rect(sheet.clip.x(), sheet.clip.y(), sheet.clip.width(), sheet.clip.height());
    // The layers are culled to a world window derived from the clip and the sheet mapping, widened
    // by kSymbolReachPt.
    draw_symbol_layers(c, plan, sheet.to_page, window_of(sheet.clip, sheet.to_page, kSymbolReachPt, true));
    c.restore_state();
  }
}

void run_layer(benchmark::State& state, const std::vector<AreaKind>& kinds) {
  put_pattern_files();
  const auto model = square_plan(kinds);
  const PdfPrintSettings s = a3_at_500();
  const std::vector<Sheet> sheets = sheets_of(*bbox_from_contours(model->completed_contours), s);
  const SizeMm page = s.page_size_pt();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("layer.pdf"));
  for (auto _ : state) {
    QFile file(path);
    // Opening write-only truncates the file, so each iteration starts from an empty file.
    file.open(QIODevice::WriteOnly);
    PdfPageCanvas c(file, page, QStringLiteral("bench"));
    // Symbol preparation happens inside the loop here, so it is timed; run_floor prepares once
    // outside its loop.
    const auto plan = prepare_symbol_layers({*model, {}, Language::ru, 2}, 500);
    symbol_pages(c, *plan, sheets, [&] { c.new_page(page); });
    c.finish();
  }
  state.counters["sheets"] = static_cast<double>(sheets.size());
  state.counters["MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}

// The same symbol step on one page that holds the whole square at the same
// scale, uncut: what every sheet together is compared with.
void run_one_page(benchmark::State& state, const std::vector<AreaKind>& kinds) {
  put_pattern_files();
  const auto model = square_plan(kinds);
  constexpr double kMarginPt = 20.0;
  // At 1:500 one metre is 2 mm of paper, and p is that length in page points.
  const double p = 1000.0 / 500.0 * PT_PER_MM;  // page points per metre at 1:500
  // The page side is the square's kSide metres, plus a 20 pt margin on each side, plus one more
  // metre on each side for the corners that stick out by up to 0.6 m.
  const SizeMm page{kSide * p + 2 * kMarginPt + 2 * p, kSide * p + 2 * kMarginPt + 2 * p};
  const PageMap to_page{kMarginPt, kMarginPt, 0.0, 0.0, p};
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("one.pdf"));
  for (auto _ : state) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    PdfPageCanvas c(file, page, QStringLiteral("bench"));
    const auto plan = prepare_symbol_layers({*model, {}, Language::ru, 2}, 500);
    // A single draw with no clip and no sheet loop: the uncut cost that the per-sheet runs are
    // compared against.
    draw_symbol_layers(c, *plan, to_page, WorldWindow{});
    c.finish();
  }
  state.counters["MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}

// A recorder that also notes where the page state was saved and restored.
class MarkedRecorder : public PageRecorder {
 public:
  // A save, restore or page break, tied to the op index it came before; several marks may share
  // one index.
  struct Mark {
    std::size_t at;  // before ops[at]
    int what;        // +1 save, -1 restore, 0 new page
  };
  std::vector<Mark> marks;
  // Called by symbol_pages between sheets, in place of starting a new canvas page.
  void page_break() { marks.push_back({ops.size(), 0}); }

 protected:
  void on_save() override { marks.push_back({ops.size(), +1}); }
  void on_restore() override { marks.push_back({ops.size(), -1}); }
};

QPen qt_pen(const PagePen& pen) {
  QPen q(pen.stroke, pen.width);
  q.setCapStyle(pen.cap == LineCap::round ? Qt::RoundCap : Qt::FlatCap);
  q.setJoinStyle(pen.join == LineJoin::round ? Qt::RoundJoin : Qt::MiterJoin);
  q.setMiterLimit(10.0);
  // QPen dash lengths are in units of the pen width, so page lengths are divided by it: dash {2,1}
  // at width 0.5 becomes {4,2}. The width > 0 test keeps that division defined; zero-width or
  // undashed pens stay solid.
  if (!pen.dash.empty() && pen.width > 0) {
    QVector<qreal> d;
    for (double v : pen.dash) d << v / pen.width;
    q.setDashPattern(d);
  }
  return q;
}

void run_floor(benchmark::State& state, const std::vector<AreaKind>& kinds) {
  put_pattern_files();
  const auto model = square_plan(kinds);
  const PdfPrintSettings s = a3_at_500();
  const std::vector<Sheet> sheets = sheets_of(*bbox_from_contours(model->completed_contours), s);
  MarkedRecorder recorded;
  // The layers are prepared and recorded once, outside the timed loop, so the floor measures only
  // the replay.
  const auto plan = prepare_symbol_layers({*model, {}, Language::ru, 2}, 500);
  symbol_pages(recorded, *plan, sheets, [&] { recorded.page_break(); });
  // The page's clip path of every clip op, prepared.
  std::vector<QPainterPath> clips(recorded.ops.size());
  for (std::size_t i = 0; i < recorded.ops.size(); ++i) {
    const RecordedOp& op = recorded.ops[i];
    if (op.kind != RecordedOp::clip && op.kind != RecordedOp::path) continue;
    QPainterPath p(op.pts.front());
    for (std::size_t j = 1; j < op.pts.size(); ++j) p.lineTo(op.pts[j]);
    p.setFillRule(Qt::WindingFill);
    clips[i] = p;
  }
  const SizeMm page = s.page_size_pt();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("floor.pdf"));
  std::size_t ops = 0;
  for (auto _ : state) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    FloorWriter floor(file, page);
    QPainter& painter = floor.painter;
    std::size_t mark = 0;
    ops = recorded.ops.size();
    // The loop goes to ops.size() inclusive, so marks recorded after the last op, such as the
    // final restore, are still replayed before the break.
    for (std::size_t i = 0; i <= recorded.ops.size(); ++i) {
      // Every mark at this index is applied before op i, in recorded order, so save/restore
      // nesting and page breaks line up with the ops as recorded.
      for (; mark < recorded.marks.size() && recorded.marks[mark].at == i; ++mark) {
        const int what = recorded.marks[mark].what;
        if (what > 0) painter.save();
        if (what < 0) painter.restore();
        if (what == 0) floor.writer.newPage();
      }
      if (i == recorded.ops.size()) break;
      const RecordedOp& op = recorded.ops[i];
      if (op.kind == RecordedOp::clip) {
        // IntersectClip combines with the current clip; the matching restore mark removes it, just
        // as the canvas's restore_state did.
        painter.setClipPath(clips[i], Qt::IntersectClip);
        continue;
      }
      // The op's stroke and fill flags pick the pen and brush; each is set only when it changes.
      const QPen pen = op.stroke ? qt_pen(op.pen) : QPen(Qt::NoPen);
      if (painter.pen() != pen) painter.setPen(pen);
      const QBrush brush = op.fill ? QBrush(op.pen.fill) : QBrush(Qt::NoBrush);
      if (painter.brush() != brush) painter.setBrush(brush);
      if (op.kind == RecordedOp::line) {
        painter.drawLine(op.pts[0], op.pts[1]);
      } else if (op.kind == RecordedOp::circle) {
        painter.drawEllipse(op.pts[0], op.radius, op.radius);
      } else if (op.kind == RecordedOp::path) {
        painter.drawPath(clips[i]);
      }
    }
    painter.end();
  }
  state.counters["sheets"] = static_cast<double>(sheets.size());
  state.counters["ops"] = static_cast<double>(ops);
  state.counters["MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}

void BM_PdfVegetation(benchmark::State& state) {
  run_layer(state, kVegetation);
}
void BM_PdfVegetationFloor(benchmark::State& state) {
  run_floor(state, kVegetation);
}
void BM_PdfGround(benchmark::State& state) {
  run_layer(state, kGround);
}
void BM_PdfGroundFloor(benchmark::State& state) {
  run_floor(state, kGround);
}
void BM_PdfVegetationOnePage(benchmark::State& state) {
  run_one_page(state, kVegetation);
}
void BM_PdfGroundOnePage(benchmark::State& state) {
  run_one_page(state, kGround);
}
BENCHMARK(BM_PdfVegetationOnePage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PdfGroundOnePage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PdfVegetation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PdfVegetationFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PdfGround)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PdfGroundFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

constexpr double kElementSide = 3000.0;  // the elements' square, metres

// Fills the plan with count elements from a fixed-seed 64-bit linear congruential generator. The
// top 53 bits divided by 2^53 give a uniform double in [0,1), so positions are reproducible across
// runs. i % 10 cycles through ten element kinds.
void add_elements(PlanModel& m, std::size_t count) {
  std::uint64_t s = 12345;
  const auto rnd = [&s] {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / static_cast<double>(1ULL << 53);
  };
  const auto pos = [&] { return Vec2{rnd() * kElementSide, rnd() * kElementSide}; };
  DrawElementList& list = m.draw_elements;
  list.reserve(count);
  // The loop runs until count elements exist rather than for count steps, because the arc case
  // adds nothing when compute_arc_geometry fails; i can therefore exceed count.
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
        // Radius 2 + i % 7 gives 2 to 8 m.
        list.push_back(make_circle_element(a, 2.0 + static_cast<double>(i % 7)));
        break;
      case 4: {
        const Vec2 b{a.x + 10, a.y}, c{a.x + 5, a.y + 4};
        if (auto g = compute_arc_geometry(a, c, b)) list.push_back(make_arc_element(a, c, b, *g));
        break;
      }
      case 5:
        // The angle is i % 180 - 90, from -90 to 89.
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

// Caches one element model per count, as survey() does in the surface benchmarks.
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
  // Every layer flag named here is off; the rest keep PrintLayers' defaults.
  on.surface_contours = on.contours = on.symbols = on.structure_lines = on.grid = on.tin_surface = on.points = false;
  return on;
}

constexpr double kA0WidthPt = 841 * PT_PER_MM, kA0HeightPt = 1189 * PT_PER_MM;
// Maps the 3000 m square onto the A0 width less 20 pt on each side.
const PageMap kMap{20, 20, 0, 0, (kA0WidthPt - 40) / kElementSide};

void BM_PdfElements(benchmark::State& state) {
  const PlanModel& model = element_plan(static_cast<std::size_t>(state.range(0)));
  const PrintInput input{model, elements_only(), Language::ru, 2};
  const QString font = register_pdf_font();
  const auto plan = prepare_plan(input, font, 1000);
  qint64 bytes = 0;
  for (auto _ : state) {
    // Writing to a QBuffer keeps disk writes out of the timing; the buffer size becomes the MB
    // counter.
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
  // Recorded once with the same map, scale and page clip as BM_PdfElements, so both draw the same
  // primitives.
  draw_plan_content(recorded, input, *plan, kMap, 1000, font, QRectF(0, 0, kA0WidthPt, kA0HeightPt));
  qint64 bytes = 0;
  for (auto _ : state) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QPdfWriter writer(&out);
    // At 1200 dpi, k = 1200/72 device units per point. The flip scales by k and inverts y about
    // the page height, so recorded page points with y up land on Qt's y-down device space: y = 0
    // maps to the bottom edge.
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
      // Each op builds a pen, text runs included; they then override it with their fill colour.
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
          // A text run is placed by its recorded ctm with y negated, then the page flip; the world
          // transform is reset to the flip afterwards.
          painter.setWorldTransform(QTransform(1, 0, 0, -1, 0, 0) * op.ctm * flip);
          painter.drawText(QPointF(0, 0), op.text);
          painter.setWorldTransform(flip);
          break;
        // Other kinds, clips among them, are skipped, so this floor draws without clipping.
        default:
          break;
      }
    }
    painter.end();
    bytes = out.size();
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
// The element layers at 1:2000 on every A3 sheet of the elements' square,
// each sheet clipped and culled as the tiled writer draws it, beside the same
// on one page that holds the whole square at that scale.
constexpr std::int64_t kElementSheetScale = 2000;

void BM_PdfElementsAllSheets(benchmark::State& state) {
  const PlanModel& model = element_plan(static_cast<std::size_t>(state.range(0)));
  const PrintInput input{model, elements_only(), Language::ru, 2};
  const QString font = register_pdf_font();
  PdfPrintSettings settings;
  settings.page_format = QStringLiteral("A3");
  settings.scale_denom = kElementSheetScale;
  const PdfPrintSettings s = settings.normalized();
  // The extent is given explicitly as the elements' square, since the element plan has no boundary
  // contour.
  const std::vector<Sheet> sheets = sheets_of(BBox{0, 0, kElementSide, kElementSide}, s);
  const SizeMm page = s.page_size_pt();
  qint64 bytes = 0;
  for (auto _ : state) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    PdfPageCanvas doc(out, page, kPdfTitle);
    // Preparation is inside the loop here and in BM_PdfElementsOnePage, unlike BM_PdfElements, so
    // those two time it.
    const auto plan = prepare_plan(input, font, kElementSheetScale);
    bool first = true;
    for (const Sheet& sheet : sheets) {
      if (!first) doc.new_page(page);
      first = false;
      doc.save_state();
      // Each sheet is clipped inside save/restore so the clips do not accumulate, as in
      // symbol_pages.
      doc.clip_rect(sheet.clip.x(), sheet.clip.y(), sheet.clip.width(), sheet.clip.height());
      draw_plan_content(doc, input, *plan, sheet.to_page, kElementSheetScale, font, sheet.clip, true);
      doc.restore_state();
    }
    doc.finish();
    bytes = out.size();
  }
  state.counters["sheets"] = static_cast<double>(sheets.size());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_PdfElementsAllSheets)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

void BM_PdfElementsOnePage(benchmark::State& state) {
  const PlanModel& model = element_plan(static_cast<std::size_t>(state.range(0)));
  const PrintInput input{model, elements_only(), Language::ru, 2};
  const QString font = register_pdf_font();
  constexpr double kMarginPt = 20.0;
  // At 1:2000 one metre is 0.5 mm of paper; the page is the whole 3000 m square plus a 20 pt
  // margin on each side.
  const double p = 1000.0 / kElementSheetScale * PT_PER_MM;
  const SizeMm page{kElementSide * p + 2 * kMarginPt, kElementSide * p + 2 * kMarginPt};
  const QRectF clip(0, 0, page.w, page.h);
  qint64 bytes = 0;
  for (auto _ : state) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    PdfPageCanvas doc(out, page, kPdfTitle);
    const auto plan = prepare_plan(input, font, kElementSheetScale);
    draw_plan_content(doc, input, *plan, PageMap{kMarginPt, kMarginPt, 0, 0, p}, kElementSheetScale, font, clip);
    doc.finish();
    bytes = out.size();
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_PdfElementsOnePage)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

BENCHMARK(BM_PdfElementsFloor)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

void BM_SinglePagePdf(benchmark::State& state) {
  // The model is loaded once and kept for any later Arg value. Unlike survey() in the surface
  // benchmarks, no boundary contour is added.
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
  return karvel::bench::gui_benchmark_main(argc, argv);
}
