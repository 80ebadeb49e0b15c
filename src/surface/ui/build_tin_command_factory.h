#pragma once
// The TIN build command as the window runs it: wired to the status bar.
#include <memory>
#include <vector>

#include "surface/build_tin_command.h"

namespace karvel {

class AppContext;

// A BuildTINCommand on the context's model that tells the status bar when
// the coordinate grid is too large to lay out.
std::unique_ptr<BuildTINCommand> make_build_tin_command(AppContext& context, std::vector<TinTriangle> new_triangles,
                                                        BuildContours contours = BuildContours::regenerate);

}  // namespace karvel
