// The plan DXF's drawing elements, their fills and the annotations.
#include "plan_export/plan_dxf_sections.h"

namespace karvel::plan_dxf_internal {

void PlanDxf::queue_element_fills() {}
void PlanDxf::flush_fills() {}
void PlanDxf::draw_elements() {}
void PlanDxf::queued_texts() {}
void PlanDxf::annotations() {}

}  // namespace karvel::plan_dxf_internal
