#include "surface/overlap_repair.h"

namespace karvel {

// Overlapping regions keep the triangles of each boundary until the overlap
// repair is built.
bool repair_boundary_overlaps(PlanModel&, const std::vector<RegionPolygon>&) {
  return false;
}

}  // namespace karvel
