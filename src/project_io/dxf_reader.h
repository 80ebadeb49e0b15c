#pragma once
// A small reader of ASCII DXF drawings: the header's version and the
// entities of the ENTITIES section with their group codes, as a drawing
// program wrote them. It serves the point import and the profile loader.
// Values are kept as the bytes of the file; only numbers are interpreted.
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace karvel {

// A group pair; the value is a view of the drawing's text.
struct DxfTag {
  int code = 0;
  std::string_view value;
};

// A run of records the drawing holds.
template <typename T>
class DxfSpan {
 public:
  DxfSpan() = default;
  DxfSpan(const T* first, std::size_t count) : first_(first), count_(count) {}
  const T* begin() const { return first_; }
  const T* end() const { return first_ + count_; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const T& operator[](std::size_t i) const { return first_[i]; }
  const T& back() const { return first_[count_ - 1]; }

 private:
  const T* first_ = nullptr;
  std::size_t count_ = 0;
};

struct DxfPoint {
  double x = 0.0;
  double y = 0.0;
  std::optional<double> z;  // missing when the file gives two coordinates
};

// An entity of the drawing; what it refers to lives as long as the drawing.
// Entities are many and small in a large file: the record stays compact.
struct DxfEntity {
  std::string_view type;        // "LINE", "LWPOLYLINE", "3DFACE", ...
  DxfSpan<DxfTag> tags;         // the entity's group pairs after its type
  DxfSpan<DxfEntity> children;  // a POLYLINE's VERTEX entities, an INSERT's ATTRIB entities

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

// Move-only: the entities refer to records the drawing holds.
struct DxfDrawing {
  DxfDrawing() = default;
  DxfDrawing(DxfDrawing&&) = default;
  DxfDrawing& operator=(DxfDrawing&&) = default;
  DxfDrawing(const DxfDrawing&) = delete;
  DxfDrawing& operator=(const DxfDrawing&) = delete;

  std::string version;              // $ACADVER, such as "AC1009" (R12) or "AC1024" (R2010)
  std::vector<DxfEntity> entities;  // the ENTITIES section in drawing order, paper space included

  // The entities of model space, in drawing order.
  std::vector<const DxfEntity*> model_space() const;

  // The text, the group pairs and the sequence members the entities refer to.
  std::shared_ptr<const void> text;
  std::vector<DxfTag> all_tags;
  std::vector<DxfEntity> all_children;
};

// Throws FileFormatError when the text is no ASCII DXF (binary DXF included).
// The drawing keeps a copy of the text.
DxfDrawing parse_dxf(std::string_view text);
// Throws IoError when the file cannot be read, FileFormatError as above.
DxfDrawing read_dxf_file(const QString& path);

// The entities of the ENTITIES section one at a time, in drawing order,
// paper space included: what `visit` is given lives only during the call.
// A drawing of millions of entities is read in the room of its largest one.
// Throws FileFormatError as parse_dxf does, possibly after some visits.
using DxfEntityVisitor = std::function<void(const DxfEntity&)>;
void for_each_dxf_entity(std::string_view text, const DxfEntityVisitor& visit);

}  // namespace karvel
