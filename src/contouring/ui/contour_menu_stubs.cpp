// Contour line menu handlers.
// Each stands in for its handler until the subsystem lands; delete this file then.
#include "app/not_available.h"

namespace karvel {

KARVEL_HANDLER_NOT_AVAILABLE(menu_surface_smooth_contour_segment)

}  // namespace karvel
