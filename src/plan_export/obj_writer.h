#pragma once
// The TIN as a Wavefront OBJ file: a comment line, one "v east north height"
// line per distinct corner in the order of first use, one "f a b c" line per
// triangle with 1-based vertex numbers in the triangle's corner order.
#include <QString>

#include "core/save_file.h"

namespace karvel {

class PlanModel;

// Writes `model.tin_triangles` to `path`, replacing the file there. A
// triangle that lacks one of its three points is left out. The text goes
// through a temporary file renamed over the target: when it cannot be
// written, IoError says why and the file that was there stays as it was.
// A vertex whose numbers are not all finite refuses the export before the
// file is opened: ValueError names the first such vertex and its point.
// `write` stands in for the device's own write (the tests fail it).
void export_obj(const PlanModel& model, const QString& path, const BlockWrite& write = {});

}  // namespace karvel
