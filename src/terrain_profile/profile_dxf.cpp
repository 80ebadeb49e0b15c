/*
 * Turns a ProfileDrawing into DXF through DxfWriter. Both profile layers and the text style are
 * declared first. Then each primitive, in the drawing's order, is passed by std::visit to
 * PrimitiveWriter, which makes the matching entity call. The file export builds the whole DXF in a
 * memory buffer and only then hands the bytes on to replace the file.
 */
#include "terrain_profile/profile_dxf.h"

#include <QBuffer>
#include <cmath>
#include <optional>
#include <variant>

#include "core/save_file.h"

namespace karvel {

namespace {

constexpr const char* kTextStyle = "ARIALN_ITALIC";
constexpr const char* kTextFont = "ARIALN.TTF";
constexpr double kTextOblique = 10.0;
// DXF colour index 7, used by both layers and by every entity written here.
constexpr int kWhite = 7;

// Writes one primitive as its entity (a filled rectangle also as a hatch).
class PrimitiveWriter {
 public:
  explicit PrimitiveWriter(DxfWriter& dxf) : dxf_(dxf) {}

  void operator()(const ProfileLinePrim& p) const {
    dxf_.line(look(p.layer, p.lw_mm), {p.x1, p.y1, 0}, {p.x2, p.y2, 0});
  }
  void operator()(const ProfilePolylinePrim& p) const {
    dxf_.lwpolyline(look(p.layer, p.lw_mm), p.points, 0.0, p.closed);
  }
  void operator()(const ProfileRectPrim& p) const {
    const Polyline corners = {{p.x, p.y}, {p.x + p.w, p.y}, {p.x + p.w, p.y + p.h}, {p.x, p.y + p.h}};
    // The outline is drawn round to its start, not closed by the flag.
    Polyline outline = corners;
    outline.push_back(corners.front());
    // A rectangle whose width is zero or negative falls back to 0.1 mm. The other primitives pass
    // lw_mm through unchanged.
    dxf_.lwpolyline(look(p.layer, p.lw_mm > 0.0 ? p.lw_mm : 0.1), outline, 0.0);
    // The hatch takes the four corners as its one boundary and carries no lineweight of its own.
    if (p.filled) dxf_.solid_hatch(look(p.layer), {corners});
  }
  void operator()(const ProfileTextPrim& p) const {
    DxfText text;
    text.at = {p.x, p.y, 0};
    text.text = p.text;
    text.height = p.height_mm;
    text.rotation = p.rotation_deg;
    text.style = kTextStyle;
    text.halign = p.align == ProfileTextAlign::center  ? DxfHAlign::center
                  : p.align == ProfileTextAlign::right ? DxfHAlign::right
                                                       : DxfHAlign::left;
    dxf_.text(look(p.layer), text);
  }
  void operator()(const ProfileCirclePrim& p) const { dxf_.circle(look(p.layer, p.lw_mm), {p.cx, p.cy, 0}, p.r); }

 private:
  // Without a width, the lineweight is left as DxfLook sets it; this is the case for texts and
  // hatches.
  static DxfLook look(ProfileLayer layer, std::optional<double> lw_mm = std::nullopt) {
    DxfLook look;
    look.layer = profile_layer_name(layer);
    look.aci = kWhite;
    if (lw_mm) look.lineweight = dxf_lineweight(*lw_mm);
    return look;
  }
  DxfWriter& dxf_;
};

}  // namespace

void write_profile_dxf(const ProfileDrawing& drawing, QIODevice& out, DxfVersion version) {
  DxfWriter dxf(out, version);
  // Layers and the text style are declared before begin_entities, since in DXF the tables come
  // before the entities that name them.
  dxf.add_layer(profile_layer_name(ProfileLayer::real_relief), kWhite, dxf_lineweight(0.4));
  dxf.add_layer(profile_layer_name(ProfileLayer::section), kWhite, dxf_lineweight(0.1));
  dxf.add_text_style(kTextStyle, kTextFont, kTextOblique);
  dxf.begin_entities();
  const PrimitiveWriter write(dxf);
  for (const ProfilePrimitive& primitive : drawing.primitives) std::visit(write, primitive);
  dxf.finish();
}

void export_profile_drawing_to_dxf(const ProfileDrawing& drawing, const QString& filename, DxfVersion version) {
  // A sheet is small: it is written whole in memory, then replaces the file at once.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  write_profile_dxf(drawing, buffer, version);
  buffer.close();
  // An exception from write_profile_dxf leaves this line unreached, so an existing file keeps its
  // old contents.
  write_file_atomically(filename, bytes);
}

}  // namespace karvel
