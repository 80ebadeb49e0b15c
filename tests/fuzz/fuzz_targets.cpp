#include "fuzz_targets.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/name_pool.h"
#include "core/text_encoding.h"
#include "project_io/dxf_points.h"
#include "project_io/geojson_points.h"
#include "project_io/merge_project.h"
#include "project_io/point_text_parser.h"
#include "project_io/project_document.h"
#include "project_io/project_merge.h"
#include "project_io/project_reader.h"

namespace karvel::fuzz {

namespace {
std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
}  // namespace

int fuzz_project_file(const std::uint8_t* data, std::size_t size) {
  PlanModel model;
  try {
    read_project_document(bytes(data, size), QStringLiteral("/fuzz"), model);
  } catch (const FileFormatError&) {
    return 0;  // refused as a whole: the one allowed failure
  }
  // Whatever was read can be written again.
  build_project_document(model, DocumentForm::save, default_view_settings(), {}, Clock::now());
  return 0;
}

int fuzz_txt(const std::uint8_t* data, std::size_t size) {
  NamePool names;
  parse_points_from_text(decode_survey_text(without_bom(bytes(data, size))), &names);
  return 0;
}

int fuzz_dxf(const std::uint8_t* data, std::size_t size) {
  try {
    points_from_dxf(parse_dxf(bytes(data, size)));
  } catch (const FileFormatError&) {
  }
  return 0;
}

int fuzz_geojson(const std::uint8_t* data, std::size_t size) {
  try {
    parse_geojson_points(bytes(data, size), 0);
  } catch (const FileFormatError&) {
  }
  return 0;
}

int fuzz_merge_project(const std::uint8_t* data, std::size_t size) {
  PlanModel model;
  Point* corners[4] = {
      model.new_point(QStringLiteral("1"), 0.0, 0.0, 10.0), model.new_point(QStringLiteral("2"), 0.0, 20.0, 11.0),
      model.new_point(QStringLiteral("3"), 20.0, 20.0, 12.0), model.new_point(QStringLiteral("4"), 20.0, 0.0, 13.0)};
  model.points.assign(corners, corners + 4);
  model.tin_triangles = {{corners[0], corners[1], corners[2]}, {corners[0], corners[2], corners[3]}};
  model.completed_contours = {{corners[0], corners[1], corners[2], corners[3]}};
  const std::string_view text = bytes(data, size);
  const MergeOutcome outcome = merge_project_text(model, text);
  // A file refused as a whole (a FileFormatError, the model left as it was)
  // is the one allowed failure: staged again, any other error it hides
  // reaches the fuzzer. A failed append, repair or redraw is a finding.
  switch (outcome.failure) {
    case MergeFailure::none:
      break;
    case MergeFailure::not_a_project:
    case MergeFailure::non_finite_point:
      return 0;
    case MergeFailure::read:
      try {
        stage_project_merge(text, model);
      } catch (const FileFormatError&) {
        return 0;
      }
      std::abort();
    case MergeFailure::repair:
    case MergeFailure::redraw:
      std::abort();
  }
  build_project_document(model, DocumentForm::save, default_view_settings(), {}, Clock::now());
  return 0;
}

}  // namespace karvel::fuzz
