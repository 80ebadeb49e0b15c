// Terrain profile menu handlers.
// Each stands in for its handler until the subsystem lands; delete this file then.
#include "app/not_available.h"

namespace karvel {

KARVEL_HANDLER_NOT_AVAILABLE(menu_profile_select_line_in_model)
KARVEL_HANDLER_NOT_AVAILABLE(menu_profile_load_line_from_dxf)
KARVEL_HANDLER_NOT_AVAILABLE(menu_profile_load_line_from_txt)

}  // namespace karvel
