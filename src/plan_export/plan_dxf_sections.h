#pragma once
// The plan DXF writer's own state and section functions, shared by the files
// that write its sections (plan_dxf.cpp: frame, contours, surface and points;
// plan_dxf_elements.cpp: drawing elements, fills and annotations;
// plan_dxf_symbols.cpp: area and relief symbols). Not for other callers.
#include <QString>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/errors.h"
#include "core/plan_model.h"
#include "plan_export/dxf_writer.h"
#include "plan_export/plan_dxf.h"

namespace karvel::plan_dxf_internal {

constexpr const char* kTextStyle = "KARVEL_TEXT";
constexpr const char* kTextFont = "tahoma.ttf";
constexpr double kTextOblique = 10.0;
constexpr const char* kDashedLinetype = "DASHED";
constexpr const char* kTalusLinetype = "TALUS_1M_DASH";
constexpr double kTalusDashAt1000 = 1.0;

constexpr int kBrown = 33, kGray = 8, kRed = 1, kGreen = 3, kBlack = 7;
// Near-white for R2000, which has no true colour: ACI 7 prints black there.
constexpr int kNearWhiteR2000 = 9;
constexpr DxfRgb kLabelBrown{120, 72, 0};
constexpr DxfRgb kMaskWhite{255, 255, 255};

constexpr double kIndexLineweightMm = 0.30, kContourLineweightMm = 0.25, kBoundaryLineweightMm = 0.10;
constexpr double kLabelHeightAt1000 = 1.8;
constexpr double kPointTextHeight = 1.6;  // times s
constexpr double kGridHalfCross = 3.0;    // times k

// The most index labels a drawing carries: 20,000 km of index contours at
// 1:1000. A drawing that would carry more is not written.
constexpr std::size_t kMaxIndexLabels = 200000;

// A failure inside a guard skips what it guards; a failure of the file never
// does, nor does running out of memory, which would leave a drawing that
// looks whole with a section silently missing.
template <typename F>
void guarded(F&& f) {
  try {
    f();
  } catch (const IoError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::length_error&) {
    throw;
  } catch (const std::exception&) {
  }
}

class PlanDxf {
  friend struct PlanDxfTestSeam;  // the tests run single sections

 public:
  PlanDxf(const PlanModel& model, DxfWriter& dxf, const PlanDxfOptions& options)
      : model_(model), dxf_(dxf), options_(options), scale_(plan_dxf_scale(model)), h_(kPointTextHeight * scale_.s) {}

  void write();

 private:
  void step(PlanDxfStep s) const {
    if (options_.progress) options_.progress(s);
  }
  static DxfLook look(const char* layer, int aci = kAciByLayer) {
    DxfLook l;
    l.layer = layer;
    l.aci = aci;
    return l;
  }

  void frame();
  // The sections, in writing order.
  void elevation_contours();
  // Throws ValueError when the index labels would be more than
  // kMaxIndexLabels; the export ends with its message.
  void check_index_label_count() const;
  void index_contour_labels();
  void queue_element_fills();
  void structural_lines();
  void forest_areas();
  void flush_fills();
  void open_ground_areas();
  void stone_areas();
  void bush_areas();
  void landslide_areas();
  void gravel_areas();
  void talus_areas();
  void boulder_areas();
  void relief_symbols();
  void rock_hachures();
  void grid_crosses();
  void draw_elements();
  void tin_faces();
  void surface_boundaries();
  void survey_points();
  void generated_points();
  void queued_texts();
  void annotations();

  // Fills held back by the fill queue and written by its flush: drawing
  // elements' fills first, then the vegetation circles, each in queue order.
  struct FillEntry {
    enum class Kind { hatch, circle } kind = Kind::hatch;
    const char* layer = "Draw";
    int color = kBlack;
    std::vector<Vec2> ring;  // hatch: (east, north), not closed
    Vec2 center{};           // circle
    double radius = 0.0;     // circle
  };
  std::vector<FillEntry> fills_to_export_;
  // Drawing texts held back until after the points.
  struct QueuedText {
    QString text;
    Vec2 position{};
    double rotation = 0.0;  // the stored screen angle, degrees, clockwise positive
    double height = 0.0;
  };
  std::vector<QueuedText> texts_to_write_;

  const PlanModel& model_;
  DxfWriter& dxf_;
  const PlanDxfOptions& options_;
  const PlanDxfScale scale_;
  const double h_;  // the point texts' height
};

}  // namespace karvel::plan_dxf_internal
