// TIN surface menu handlers.
// Each stands in for its handler until the subsystem lands; delete this file then.
#include "app/not_available.h"

namespace karvel {

KARVEL_HANDLER_NOT_AVAILABLE(menu_surface_delete_contour)
KARVEL_HANDLER_NOT_AVAILABLE(menu_surface_delete_tin)
KARVEL_HANDLER_NOT_AVAILABLE(on_edit_edge_action_triggered)

}  // namespace karvel
