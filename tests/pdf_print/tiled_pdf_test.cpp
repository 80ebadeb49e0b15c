#include "pdf_print/tiled_pdf.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cmath>

#include "cad_tools/draw_elements.h"
#include "core/errors.h"
#include "print_fixtures.h"

namespace karvel {
namespace {

using testing::PrintPlan;

struct ProgressCall {
  std::int64_t done, total, sheet;
  bool operator==(const ProgressCall& o) const { return done == o.done && total == o.total && sheet == o.sheet; }
};

class TiledPdfTest : public ::testing::Test {
 protected:
  QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
  std::int64_t write(const QString& out, const PdfPrintSettings& s, TiledPdfOptions options = {}) {
    options.progress = [this](std::int64_t d, std::int64_t t, std::int64_t n) {
      calls.push_back({d, t, n});
      return true;
    };
    return export_tiled_pdf(plan.input(), out, s, options);
  }
  QString info(const QString& file) const {
    return testing::run_tool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                         QStringLiteral("-l"), QStringLiteral("99"), file});
  }

  QTemporaryDir dir;
  PrintPlan plan;
  std::vector<ProgressCall> calls;
};

TEST_F(TiledPdfTest, WholeGridWritesTheDiagramAndEverySheet) {
  const QString out = path("plan.pdf");
  EXPECT_EQ(write(out, PdfPrintSettings()), 7);
  const std::vector<ProgressCall> expected = {{0, 6, 1}, {1, 6, 1}, {2, 6, 2}, {3, 6, 3},
                                              {4, 6, 4}, {5, 6, 5}, {6, 6, 6}};
  EXPECT_EQ(calls, expected);
  testing::expect_valid_pdf(out);
  const QString meta = info(out);
  EXPECT_TRUE(meta.contains(QRegularExpression(QStringLiteral("Title:\\s+Karvel Print PDF")))) << meta.toStdString();
  EXPECT_TRUE(meta.contains(QRegularExpression(QStringLiteral("Pages:\\s+7"))));
  // Qt writes the box in whole points.
  EXPECT_EQ(meta.count(QRegularExpression(QStringLiteral("size:\\s+595 x 842 pts"))), 7) << meta.toStdString();

  const QString fonts = testing::run_tool(QStringLiteral("pdffonts"), {out});
  const QStringList rows = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
  ASSERT_FALSE(rows.isEmpty()) << fonts.toStdString();
  for (const QString& row : rows) {
    EXPECT_TRUE(row.contains(QRegularExpression(QStringLiteral("\\byes\\s+(yes|no)\\s+yes\\s+\\d+\\s+\\d+$"))))
        << "not embedded: " << row.toStdString();
  }
  EXPECT_TRUE(fonts.contains(QStringLiteral("LiberationSansNarrow"))) << fonts.toStdString();

  const QString text = testing::run_tool(QStringLiteral("pdftotext"), {out, QStringLiteral("-")});
  for (const QString& word :
       {QStringLiteral("Картограмма расположения листов"), QStringLiteral("Лист 3"), QStringLiteral("Пункт-7"),
        QStringLiteral("點二"), QStringLiteral("1:1000"), QStringLiteral("Линия сводки с Листом 4")}) {
    EXPECT_TRUE(text.contains(word)) << word.toStdString() << " missing in\n" << text.toStdString();
  }
  // The label runs along the contour at about 63 degrees; poppler may group
  // its last glyph apart.
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("(^|\\s)32\\.\\s*5(\\s|$)")))) << "index label";
}

// Lines reaching 1e10 to 1e12 m beyond the plan: an index contour, a
// structural line and a boundary across it. The document is sound (qpdf,
// no number a reader could misread), and the long index contour carries the
// labels its stretch across the sheets shows, 25 m past each whole 100 m
// from its start, and no others: placing its ten billion would not end.
TEST_F(TiledPdfTest, LinesFarBeyondThePlanPrintOnlyWhatTheSheetsShow) {
  ElevationContour index;
  index.elevation = 47.0;
  index.thick = true;
  index.polylines.push_back({{-1e12, 150}, {1e12, 150}});
  plan.model.elevation_contours.push_back(index);
  StructuralLine line;
  line.base = {plan.model.new_point(QStringLiteral("s"), -1e10, -1e10, 0.0),
               plan.model.new_point(QStringLiteral("s"), 1e10, 1e10, 0.0)};
  plan.model.structural_lines.push_back(line);
  plan.model.touch_all();
  const QString out = path("far.pdf");
  EXPECT_EQ(write(out, PdfPrintSettings()), 7);
  testing::expect_valid_pdf(out);
  for (double v : testing::content_numbers(out)) EXPECT_LT(std::abs(v), 4294967296.0);
  const QString text = testing::run_tool(QStringLiteral("pdftotext"), {out, QStringLiteral("-")});
  // Six A4 sheets at 1:1000 over 500 x 300 m with the contour at north 150:
  // labels at east 25, 125, ..., 425 and on the sheets' parts beyond.
  const qsizetype labels = text.count(QRegularExpression(QStringLiteral("(^|\\s)47(\\s|$)")));
  EXPECT_GE(labels, 5);
  EXPECT_LE(labels, 12);
}

TEST_F(TiledPdfTest, PageSizesFollowTheSettingsAfterTheDiagram) {
  PdfPrintSettings s;
  s.page_format = QStringLiteral("A3");
  s.orientation = QStringLiteral("landscape");
  const QString out = path("a3.pdf");
  // 1:1000 on A3 landscape: 400 x 277 m a sheet, 380 x 257 m apart; with
  // the edge the extent needs two columns and two rows.
  const std::int64_t pages = write(out, s);
  ASSERT_EQ(pages, 5);
  const QString meta = info(out);
  EXPECT_TRUE(meta.contains(QRegularExpression(QStringLiteral("Page\\s+1 size:\\s+842 x 595 pts"))))
      << meta.toStdString();
  EXPECT_EQ(meta.count(QRegularExpression(QStringLiteral("size:\\s+1191 x 842 pts"))), 4) << meta.toStdString();
  testing::expect_valid_pdf(out);
}

TEST_F(TiledPdfTest, SelectionsPrintThoseSheetsWithoutTheDiagram) {
  TiledPdfOptions two;
  two.selected_sheets = std::set<std::int64_t>{5, 2};
  EXPECT_EQ(write(path("two.pdf"), PdfPrintSettings(), two), 2);
  const std::vector<ProgressCall> expected = {{0, 2, 2}, {1, 2, 2}, {2, 2, 5}};
  EXPECT_EQ(calls, expected);
  const QString text = testing::run_tool(QStringLiteral("pdftotext"), {path("two.pdf"), QStringLiteral("-")});
  EXPECT_FALSE(text.contains(QStringLiteral("Картограмма")));
  // Sheet 2 still points to its neighbours 1, 3 and 5.
  for (int n : {1, 3, 5}) EXPECT_TRUE(text.contains(QStringLiteral("Линия сводки с Листом %1").arg(n))) << n;

  TiledPdfOptions empty;
  empty.selected_sheets = std::set<std::int64_t>{};
  EXPECT_EQ(write(path("all.pdf"), PdfPrintSettings(), empty), 6);

  // One sheet: no diagram, no match lines.
  PdfPrintSettings a0;
  a0.page_format = QStringLiteral("A0");
  calls.clear();
  EXPECT_EQ(write(path("one.pdf"), a0), 1);
  EXPECT_EQ(calls.size(), 2u);
  const QString one = testing::run_tool(QStringLiteral("pdftotext"), {path("one.pdf"), QStringLiteral("-")});
  EXPECT_FALSE(one.contains(QStringLiteral("Линия сводки")));
  testing::expect_valid_pdf(path("one.pdf"));
}

TEST_F(TiledPdfTest, FailuresLeaveTheOldFileAlone) {
  const QString out = path("kept.pdf");
  const QByteArray old("old contents");
  struct Case {
    const char* what;
    std::function<void(PrintPlan&, PdfPrintSettings&, TiledPdfOptions&)> set_up;
    QString message;
  } cases[] = {
      {"no boundaries", [](PrintPlan& p, PdfPrintSettings&, TiledPdfOptions&) { p.model.completed_contours.clear(); },
       QStringLiteral("Нет контуров поверхности для печати. Сначала создайте контур поверхности.")},
      {"overlap", [](PrintPlan&, PdfPrintSettings& s, TiledPdfOptions&) { s.overlap_mm = 95; },
       QStringLiteral("Перекрытие слишком большое для выбранного формата/масштаба.")},
      {"flat extent fitted",
       [](PrintPlan& p, PdfPrintSettings&, TiledPdfOptions& o) {
         for (Point* q : p.model.completed_contours[0]) q->north = 5;
         o.fit_to_sheet = true;
       },
       QStringLiteral("Не удалось сформировать листы печати.")},
      {"selection",
       [](PrintPlan&, PdfPrintSettings&, TiledPdfOptions& o) {
         o.selected_sheets = {{2, 7}};
       },
       QStringLiteral("Лист 7 вне диапазона 1..6")},
      {"cancel",
       [](PrintPlan&, PdfPrintSettings&, TiledPdfOptions& o) {
         o.progress = [](std::int64_t done, std::int64_t, std::int64_t) { return done < 3; };
       },
       QStringLiteral("Печать PDF отменена.")},
  };
  for (const Case& c : cases) {
    PrintPlan p;
    PdfPrintSettings s;
    TiledPdfOptions o;
    c.set_up(p, s, o);
    testing::write_bytes(out, old);
    try {
      export_tiled_pdf(p.input(), out, s, o);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const PlanError& e) {
      EXPECT_EQ(error_message(e), c.message) << c.what;
    }
    EXPECT_EQ(testing::file_bytes(out), old) << c.what;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.pdf")}) << c.what;
  }
  // A callback that fails and the answer to the first call do not stop it.
  TiledPdfOptions o;
  o.progress = [](std::int64_t done, std::int64_t, std::int64_t) -> bool {
    if (done == 0) return false;
    throw std::runtime_error("callback");
  };
  EXPECT_EQ(export_tiled_pdf(plan.input(), out, PdfPrintSettings(), o), 7);
}

TEST_F(TiledPdfTest, AFolderThatCannotHoldTheFileFailsWithTheSystemsReason) {
  const QString out = path("missing/plan.pdf");
  EXPECT_THROW(write(out, PdfPrintSettings()), IoError);
  EXPECT_FALSE(QFile::exists(out));
}

TEST(SheetPlacement, FitMappingCentresTheExtent) {
  PdfPrintSettings s;
  s.orientation = QStringLiteral("landscape");
  const BBox extent{100, 200, 130, 210};
  const SheetPlacement fit = sheet_placement(s, SheetTile{}, true, extent);
  const double p = 267 * PT_PER_MM / 30;
  EXPECT_NEAR(fit.to_page.p, p, 1e-9);
  EXPECT_NEAR(fit.scale_val, 1000.0 * 30 / 267, 1e-9);
  // 5 mm free left and right, centred up and down.
  EXPECT_NEAR(fit.to_page(100, 200).x(), 15 * PT_PER_MM, 1e-9);
  EXPECT_NEAR(fit.to_page(130, 200).x(), (297 - 15) * PT_PER_MM, 1e-9);
  EXPECT_NEAR(fit.to_page(115, 205).y(), 105 * PT_PER_MM, 1e-9);

  // A 10 mm wide draw area leaves nothing for the plan: it lands on the centre.
  PdfPrintSettings narrow;
  narrow.margin_mm = 100;
  const SheetPlacement dot = sheet_placement(narrow, SheetTile{}, true, extent);
  EXPECT_EQ(dot.to_page.p, 0);
  EXPECT_EQ(dot.scale_val, 1000);
  EXPECT_NEAR(dot.to_page(130, 210).x(), 105 * PT_PER_MM, 1e-9);
  // Narrower still, the plan is not mirrored.
  narrow.margin_mm = 103;
  EXPECT_EQ(sheet_placement(narrow, SheetTile{}, true, extent).to_page.p, 0);

  const SheetTile tile{0, 0, 1, -10, 33, 180, 310};
  const SheetPlacement sheet = sheet_placement(PdfPrintSettings(), tile, false, extent);
  EXPECT_NEAR(sheet.to_page(-10, 33).x(), 10 * PT_PER_MM, 1e-9);
  EXPECT_NEAR(sheet.to_page(180, 310).y(), 287 * PT_PER_MM, 1e-9);
  EXPECT_EQ(sheet.scale_val, 1000);
}

}  // namespace
}  // namespace karvel

namespace karvel {
namespace {

// Every page of `pdf` as PPM images at 100 dpi, in page order.
std::vector<QByteArray> raster_pages(const QString& pdf, const QString& prefix) {
  int code = -1;
  testing::run_tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), pdf, prefix}, &code);
  EXPECT_EQ(code, 0);
  QDir dir = QFileInfo(prefix).dir();
  std::vector<QByteArray> pages;
  for (const QString& f :
       dir.entryList({QFileInfo(prefix).fileName() + QStringLiteral("-*.ppm")}, QDir::Files, QDir::Name)) {
    pages.push_back(testing::file_bytes(dir.filePath(f)));
  }
  return pages;
}

TEST(TiledPdfCulling, PagesRasteriseTheSameWithAndWithoutCulling) {
  testing::PrintPlan plan;
  // Points all over and beyond the sheets, some with long names that cross
  // sheet edges, grid crosses, a structural line and a filled rectangle.
  testing::add_random_points(plan.model, 400, 7, -60, -60, 620);
  for (int i = 0; i < 20; ++i) {
    Point* p = testing::add_point(plan.model, QStringLiteral("long point name number %1").arg(i), 165 + i * 0.7,
                                  20 + i * 14, 3);
    p->annotation = QStringLiteral("описание точки");
  }
  std::vector<GridNode> nodes;
  for (int e = 0; e <= 500; e += 100) {
    for (int n = 0; n <= 300; n += 100) nodes.push_back({double(e), double(n)});
  }
  plan.model.grid_nodes = nodes;
  StructuralLine line;
  line.base = {plan.russian, plan.chinese, plan.model.points[30]};
  plan.model.structural_lines.push_back(line);
  plan.model.draw_elements.push_back(make_polygon_element({{150, 40}, {200, 40}, {200, 90}, {150, 90}}));
  testing::ProgramFolder patterns;
  patterns.with_patterns();
  testing::add_symbols_across_sheets(plan.model);
  // Strips of the ground kinds across the sheets' east and west edges (the
  // areas above cross their north and south edges), and a landslide strip
  // with the tall one redrawing contours that cross every edge either way,
  // with edges long enough that a sheet which ends one short shows it.
  const auto strip = [&](AreaKind kind, double n0, double n1) {
    std::vector<Point*> ring;
    for (auto [e, n] : {std::pair{-5.0, n0}, {515.0, n0 + 2}, {513.0, n1}, {-3.0, n1}})
      ring.push_back(plan.model.new_point(QStringLiteral("g"), n, e, 0.0));
    std::vector<TalusCircle> circles;
    if (kind == AreaKind::talus)
      for (double e = 0; e < 510; e += 7) circles.push_back({e, (n0 + n1) / 2, 1.5});
    plan.model.areas(kind).push_back({ring, circles});
  };
  strip(AreaKind::stone, 200, 215);
  strip(AreaKind::gravel, 220, 235);
  strip(AreaKind::boulder, 240, 255);
  strip(AreaKind::talus, 260, 275);
  strip(AreaKind::landslide, 60, 85);
  for (int i = 0; i < 6; ++i) {
    const double at = 3.0 * i;
    ElevationContour north, south, east, west;
    north.thick = i % 2 == 0;
    north.polylines.resize(1);
    south.polylines.resize(1);
    east.polylines.resize(1);
    west.polylines.resize(1);
    for (double n = -40; n < 340; n += 30) {
      north.polylines[0].push_back({425 + at + 4 * std::sin(n), n});
      south.polylines[0].insert(south.polylines[0].begin(), {445 + at + 4 * std::cos(n), n});
    }
    for (double e = -20; e < 540; e += 30) {
      east.polylines[0].push_back({e, 62 + at + 3 * std::sin(e)});
      west.polylines[0].insert(west.polylines[0].begin(), {e, 65 + at + 3 * std::cos(e)});
    }
    for (const ElevationContour& c : {north, south, east, west}) plan.model.elevation_contours.push_back(c);
  }
  plan.model.touch_all();

  QTemporaryDir dir;
  std::vector<QByteArray> pages[2];
  for (bool cull : {false, true}) {
    TiledPdfOptions o;
    o.cull = cull;
    const QString pdf = dir.filePath(cull ? QStringLiteral("culled.pdf") : QStringLiteral("whole.pdf"));
    ASSERT_EQ(export_tiled_pdf(plan.input(), pdf, PdfPrintSettings(), o), 7);
    testing::expect_valid_pdf(pdf);
    pages[cull] = raster_pages(pdf, dir.filePath(cull ? QStringLiteral("c") : QStringLiteral("w")));
    ASSERT_EQ(pages[cull].size(), 7u);
  }
  EXPECT_LT(QFileInfo(dir.filePath(QStringLiteral("culled.pdf"))).size(),
            QFileInfo(dir.filePath(QStringLiteral("whole.pdf"))).size());
  for (std::size_t i = 0; i < 7; ++i) EXPECT_TRUE(pages[0][i] == pages[1][i]) << "page " << i + 1;
}

}  // namespace
}  // namespace karvel
