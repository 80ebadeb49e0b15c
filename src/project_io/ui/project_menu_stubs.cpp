// Project merge menu handler.
// It stands in for its handler until the merge lands; delete this file then.
#include "app/not_available.h"

namespace karvel {

KARVEL_HANDLER_NOT_AVAILABLE(merge_projects)

}  // namespace karvel
