#pragma once
// A small reader of ASCII DXF drawings: the header's version and the
// entities of the ENTITIES section with their group codes, as a drawing
// program wrote them. It serves the point import and the profile loader.
// Values are kept as the bytes of the file; only numbers are interpreted.
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace karvel {

struct DxfTag {
  int code = 0;
  std::string value;
};

struct DxfPoint {
  double x = 0.0;
  double y = 0.0;
  std::optional<double> z;  // missing when the file gives two coordinates
};

struct DxfEntity {
  std::string type;                 // "LINE", "LWPOLYLINE", "3DFACE", ...
  std::vector<DxfTag> tags;         // the entity's group pairs after its type
  std::vector<DxfEntity> children;  // a POLYLINE's VERTEX entities, an INSERT's ATTRIB entities

  std::string layer() const;    // group 8, "0" when missing
  bool in_paper_space() const;  // group 67 = 1
  bool has(int code) const;
  // The first value of `code` as a number; throws FileFormatError when it is
  // not one. `fallback` when the code is missing.
  double number(int code, double fallback) const;
  // The point whose x is the first group `x_code` (y at x_code + 10, z at
  // x_code + 20 when it follows); nothing when the entity has none.
  std::optional<DxfPoint> point(int x_code) const;
  // Every point whose x is a group `x_code`, in order (polyline vertices,
  // control points, mesh vertices).
  std::vector<DxfPoint> points(int x_code) const;
};

struct DxfDrawing {
  std::string version;              // $ACADVER, such as "AC1009" (R12) or "AC1024" (R2010)
  std::vector<DxfEntity> entities;  // the ENTITIES section in drawing order, paper space included

  // The entities of model space, in drawing order.
  std::vector<const DxfEntity*> model_space() const;
};

// Throws FileFormatError when the text is no ASCII DXF (binary DXF included).
DxfDrawing parse_dxf(std::string_view text);
// Throws IoError when the file cannot be read, FileFormatError as above.
DxfDrawing read_dxf_file(const QString& path);

}  // namespace karvel
