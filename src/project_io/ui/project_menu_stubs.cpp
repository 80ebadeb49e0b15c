// Project file and point import menu handlers.
// Each stands in for its handler until the subsystem lands; delete this file then.
#include "app/not_available.h"

namespace karvel {

KARVEL_HANDLER_NOT_AVAILABLE(new_project)
KARVEL_HANDLER_NOT_AVAILABLE(open_project)
KARVEL_HANDLER_NOT_AVAILABLE(merge_projects)
KARVEL_HANDLER_NOT_AVAILABLE(close_project)
KARVEL_HANDLER_NOT_AVAILABLE(project_properties)
KARVEL_HANDLER_NOT_AVAILABLE(load_points_from_txt)
KARVEL_HANDLER_NOT_AVAILABLE(menu_points_load_dxf)
KARVEL_HANDLER_NOT_AVAILABLE(menu_points_load_geojson)

}  // namespace karvel
