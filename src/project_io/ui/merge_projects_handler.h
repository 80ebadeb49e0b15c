#pragma once
// File > Merge projects.
#include <QString>
#include <cstddef>

#include "core/language.h"

namespace karvel {

class AppContext;

// Asks for another project file and adds its content to the open project,
// then repairs the TIN where the merged boundaries overlap the present ones.
// Makes no undo entry and empties the history; the project is marked
// changed.
void merge_projects(AppContext& ctx);

// The message of a merge that stood: the points it added, the ground left
// bare where the covering stopped at a bound on its work (when there is
// any, m²), and that the steps before it can no longer be undone.
QString merge_success_text(Language lang, std::size_t points_added, double bare_left_by_bounds);

}  // namespace karvel
