#pragma once
// The profile sheet as a DXF drawing, one drawing unit a millimetre of paper:
// each primitive one entity in model space (a filled rectangle an outline
// and a solid hatch), on the layers "Real_Relief" and "Section", texts in the
// style "ARIALN_ITALIC".
#include <QString>

#include "plan_export/dxf_writer.h"
#include "terrain_profile/profile_drawing.h"

class QIODevice;

namespace karvel {

// Writes the drawing to an open device. Throws what the writer throws.
void write_profile_dxf(const ProfileDrawing& drawing, QIODevice& out, DxfVersion version = DxfVersion::r2010);

// Writes the drawing to `filename`, replacing an existing file only once the
// whole drawing is written. Throws IoError when the file cannot be written.
void export_profile_drawing_to_dxf(const ProfileDrawing& drawing, const QString& filename,
                                   DxfVersion version = DxfVersion::r2010);

}  // namespace karvel
