#pragma once
// The plan as one DXF drawing: fifteen named layers, the text style
// KARVEL_TEXT, the line types DASHED and TALUS_1M_DASH, and the content
// sections in their fixed order, each under its own guard. The writer reads
// the model and changes nothing.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cad_tools/annotations.h"
#include "contouring/index_labels.h"
#include "core/errors.h"
#include "core/plan_model.h"
#include "plan_export/dxf_writer.h"

class QIODevice;

namespace karvel {

// The file cannot be made because the folder takes no new file.
class NoWritePermissionError : public IoError {
 public:
  using IoError::IoError;
  const char* kind() const noexcept override { return "NoWritePermissionError"; }
};

// Where the writer stands, for the busy window's texts.
enum class PlanDxfStep { initializing, contours, fills, lines_and_texts, tin, boundaries, points, saving };

struct PlanDxfOptions {
  int chaikin_iterations = 2;                 // the contours' smoothing passes, as displayed
  std::function<void(PlanDxfStep)> progress;  // called before the steps that have a text
  HeightLookup heights;                       // TIN heights for the labels; the model's TIN when empty
  // Where the reed and boulder pattern files are looked for; when absent,
  // pattern_folders() for the reed, program_pattern_folders() for boulders.
  std::optional<QStringList> pattern_folders;
  // The clippers the stone pattern may use before its own (each only when built in).
  bool stone_clip_geos = true, stone_clip_clipper = true;
  std::optional<FontRatios> water_edge_font;  // the water-edge marks' face; measured when absent
};

// The layers in table order with their colour and lineweight in millimetres.
struct PlanDxfLayer {
  const char* name;
  int aci;
  double lineweight_mm;
};
extern const PlanDxfLayer kPlanDxfLayers[15];

// The factors of the survey scale S (the model's, 1000 when it is not a
// number above 0): k = max(1, S) / 1000 for labels, patterns and grid;
// s = S / 1000 for the survey-point texts.
struct PlanDxfScale {
  double survey_scale = 1000.0, k = 1.0, s = 1.0;
};
PlanDxfScale plan_dxf_scale(const PlanModel& model);

// Whether the survey point is left out of the point layers: a point a
// structural line generated, or a copy of one (same name, same east and
// north), is written with the structural lines instead.
class GeneratedPointFilter {
 public:
  explicit GeneratedPointFilter(const PlanModel& model);
  bool excluded(const Point* p) const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

// Writes the drawing onto an open device; ends with the last byte written.
// Throws what ends the export (see the sections' guards); the device then
// holds a partial drawing that the caller must not keep.
void write_plan_dxf(const PlanModel& model, QIODevice& out, DxfVersion version, const PlanDxfOptions& options = {});

// Writes the drawing to `path` through a QSaveFile: an existing file is
// replaced only once the whole drawing is written. Throws
// NoWritePermissionError when the folder takes no new file, IoError for
// other file failures, and what write_plan_dxf throws.
void export_plan_dxf(const PlanModel& model, const QString& path, DxfVersion version,
                     const PlanDxfOptions& options = {});

}  // namespace karvel
