// Text sizes as a PDF reader finds them in the written file, not as the
// layers hand them to the page: every text run of the sheet pages, the
// layout diagram and the single page has one of the sizes its page asks
// for, to a hundredth of a point.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cad_tools/draw_elements.h"
#include "pdf_print/single_page_pdf.h"
#include "pdf_print/tiled_pdf.h"
#include "pdf_text_runs.h"

namespace karvel {
namespace {

using testing::PdfTextRun;

constexpr double kPtPerMm = 72.0 / 25.4;
constexpr double kTolerancePt = 0.01;

struct Size {
  const char* what;
  double pt;
};

// Every run's size is one of `sizes` (each unexpected size reported once,
// with the page of its first run), and each of them occurs. Returns the
// number of runs of each size.
std::map<std::string, int> expect_sizes(const std::vector<PdfTextRun>& runs, const std::vector<Size>& sizes,
                                        const char* pages) {
  std::map<std::string, int> found;
  std::map<long long, int> unexpected;  // size in thousandths of a point -> runs
  for (const PdfTextRun& run : runs) {
    const Size* match = nullptr;
    for (const Size& s : sizes)
      if (std::abs(run.size - s.pt) <= kTolerancePt) match = &s;
    if (match) {
      ++found[match->what];
      continue;
    }
    if (unexpected[std::llround(run.size * 1000)]++ == 0)
      ADD_FAILURE() << pages << ": a text of " << run.size << " pt, first on page " << run.page << " at ("
                    << run.origin.x() << ", " << run.origin.y() << ")";
  }
  for (const Size& s : sizes) EXPECT_GT(found[s.what], 0) << pages << ": no text of " << s.what;
  return found;
}

TEST(PdfTextSizes, SheetPagesAndTheLayoutDiagramWriteTheExactSizes) {
  // Six sheets at 1:1000 with overlaps, so match lines are labelled; the
  // plan's two points, its index contour and one plain text element.
  testing::PrintPlan plan;
  plan.model.draw_elements.push_back(make_text_element({60, 120}, QStringLiteral("Текст"), 0));
  plan.model.touch_all();
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("sheets.pdf"));
  ASSERT_EQ(export_tiled_pdf(plan.input(), pdf, PdfPrintSettings()), 7);
  const std::vector<PdfTextRun> runs = testing::pdf_text_runs(pdf);
  ASSERT_FALSE(runs.empty());

  std::vector<PdfTextRun> diagram, sheets;
  for (const PdfTextRun& r : runs) (r.page == 1 ? diagram : sheets).push_back(r);
  auto found = expect_sizes(diagram, {{"title 7 mm", 7 * kPtPerMm}, {"sheet label 5 mm", 5 * kPtPerMm}}, "diagram");
  EXPECT_GE(found["sheet label 5 mm"], 6 * 6);  // "Лист n": one run a glyph

  found = expect_sizes(sheets,
                       {{"sheet label 4 mm", 4 * kPtPerMm},
                        {"scale and match labels 3 mm", 3 * kPtPerMm},
                        {"element text 2 mm", 2 * kPtPerMm},
                        {"index label 1.8 mm", 1.8 * kPtPerMm},
                        {"point texts 1.6 mm", 1.6 * kPtPerMm}},
                       "sheet pages");
  EXPECT_GE(found["sheet label 4 mm"], 6 * 6);
  // Each sheet page's labels sit where their sizes say: the sheet label's
  // baseline 1 mm above the frame (10 mm margin, 277 mm draw height).
  for (const PdfTextRun& r : sheets)
    if (std::abs(r.size - 4 * kPtPerMm) <= kTolerancePt) EXPECT_NEAR(r.origin.y(), 288 * kPtPerMm, 0.01);
}

TEST(PdfTextSizes, TheSinglePageWritesPointTextsAtTheSurveyScalesSize) {
  // 4 mm at 1:1000, 2 mm at 1:500, never below 4 pt.
  const Size cases[] = {{"1000", 4 * kPtPerMm}, {"500", 2 * kPtPerMm}, {"250", 4.0}};
  for (const Size& c : cases) {
    SCOPED_TRACE(c.what);
    testing::PrintPlan plan;
    plan.model.survey_scale = QString::fromLatin1(c.what);
    plan.russian->annotation = QStringLiteral("угол");
    plan.model.touch_all();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    _export_pdf(plan.input(), pdf);
    const std::vector<PdfTextRun> runs = testing::pdf_text_runs(pdf);
    expect_sizes(runs, {{"point texts", c.pt}}, "single page");
  }
}

}  // namespace
}  // namespace karvel
