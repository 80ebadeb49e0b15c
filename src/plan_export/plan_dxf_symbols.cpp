// The plan DXF's area symbols (vegetation and ground) and relief symbols.
#include "plan_export/plan_dxf_sections.h"

namespace karvel::plan_dxf_internal {

// Forest, sparse forest, regrowth and windfall: the tree circles go to the
// fill queue, written by its flush.
void PlanDxf::forest_areas() {}
void PlanDxf::open_ground_areas() {}
void PlanDxf::stone_areas() {}
void PlanDxf::bush_areas() {}
void PlanDxf::landslide_areas() {}
void PlanDxf::gravel_areas() {}
// The talus line type is declared with the tables (PlanDxf::frame).
void PlanDxf::talus_areas() {}
void PlanDxf::boulder_areas() {}
void PlanDxf::relief_symbols() {}
void PlanDxf::rock_hachures() {}

}  // namespace karvel::plan_dxf_internal
