// A contour record whose elevation is no finite number stays in the file
// as it was stored: saved, opened and saved again, the text is the same, and
// a merge brings it along as it is.
#include <gtest/gtest.h>

#include <QDir>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "project_io/project_document.h"
#include "project_io/project_merge.h"
#include "project_io/project_reader.h"
#include "sample_project.h"

using namespace karvel;

TEST(ContourRecordWithoutLevel, SaveOpenSaveKeepsItAsStored) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (const double bad : {nan, inf, -inf}) {
    SCOPED_TRACE(bad);
    PlanModel m;
    karvel::testing::fill_sample_project(m);
    const std::size_t at = m.elevation_contours.size() / 2;
    m.elevation_contours.insert(m.elevation_contours.begin() + static_cast<std::ptrdiff_t>(at),
                                ElevationContour{bad, {{{1.0, 2.0}, {3.0, 4.5}, {7.0, 2.25}}}, true});
    for (DocumentForm form : {DocumentForm::save, DocumentForm::save_as}) {
      const auto save = [form](const PlanModel& model) {
        return build_project_document(model, form, default_view_settings(), {}, karvel::testing::sample_save_time());
      };
      const auto open = [](const std::string& text) {
        auto model = std::make_unique<PlanModel>();
        read_project_document(text, QDir::tempPath(), *model);
        return model;
      };
      // The contour records as the text holds them.
      const auto records = [](const std::string& text) {
        const std::size_t from = text.find("\"contour_lines\"");
        return text.substr(from, text.find("\"structural_lines\"", from) - from);
      };
      const std::string first = save(m);
      const auto opened = open(first);
      ASSERT_EQ(opened->elevation_contours.size(), m.elevation_contours.size());
      const ElevationContour& r = opened->elevation_contours[at];
      EXPECT_TRUE(std::isnan(bad) ? std::isnan(r.elevation) : r.elevation == bad);
      EXPECT_EQ(r.polylines, m.elevation_contours[at].polylines);
      EXPECT_TRUE(r.thick);
      const std::string second = save(*opened);
      EXPECT_EQ(records(second), records(first));
      EXPECT_EQ(save(*open(second)), second);
    }
  }
}

// The merge puts a merged level into the record the project holds for it; a
// record at no level is no key for that: each comes as its own record, its
// lines as stored, while the real levels still take their merged lines.
TEST(ContourRecordWithoutLevel, AMergeKeepsItAsARecordOfItsOwn) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  PlanModel m;
  karvel::testing::fill_sample_project(m);
  for (auto& list : m.area_lists) list.clear();
  for (auto& list : m.relief_lists) list.clear();
  const std::size_t levels = m.elevation_contours.size();
  ASSERT_GT(levels, 0u);
  const double bad[] = {nan, inf, -inf};
  for (std::size_t k = 0; k < 3; ++k)
    m.elevation_contours.push_back({bad[k], {{{1.0, double(k)}, {3.0, 4.5 + double(k)}}}, k != 1});
  const std::vector<ElevationContour> was = m.elevation_contours;
  const std::string copy =
      build_project_document(m, DocumentForm::save, default_view_settings(), {}, karvel::testing::sample_save_time());
  StagedMerge staged = stage_project_merge(copy, m);
  apply_staged_merge(m, std::move(staged));

  ASSERT_EQ(m.elevation_contours.size(), was.size() + 3);
  for (std::size_t i = 0; i < levels; ++i) {
    EXPECT_EQ(m.elevation_contours[i].elevation, was[i].elevation);
    EXPECT_EQ(m.elevation_contours[i].polylines.size(), 2 * was[i].polylines.size());
  }
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(bad[k]);
    for (const std::size_t i : {levels + k, levels + 3 + k}) {
      const ElevationContour& r = m.elevation_contours[i];
      EXPECT_TRUE(std::isnan(bad[k]) ? std::isnan(r.elevation) : r.elevation == bad[k]);
      EXPECT_EQ(r.polylines, was[levels + k].polylines);
      EXPECT_EQ(r.thick, was[levels + k].thick);
    }
  }
}
