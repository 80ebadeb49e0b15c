#pragma once
// Our own ASCII DXF writer for drawings of version R2000 to R2010: the
// tables, blocks and objects a strict reader expects, and the entities the
// plan, the terrain profile and the symbol layers need. It streams: entities
// go into a buffer of fixed size that is handed to the device whenever it
// fills, so a drawing of several hundred megabytes never sits in memory.
//
// Use: declare the line types, layers and text styles; `begin_entities`
// writes everything up to the entities; write entities; `finish` writes the
// rest and the last bytes. The device (a QSaveFile in the plan export) is
// committed by the caller, so a drawing that fails half-way leaves an
// existing file whole.
//
// An entity either is written whole or, when one of its numbers is not
// finite, throws ValueError before any of its bytes are written: a caller
// may catch that and go on. A failure of the device throws IoError; from
// then on every call throws it again.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"

class QIODevice;

namespace karvel {

enum class DxfVersion { r2000, r2004, r2007, r2010 };

// "R2000", "R2004", "R2007" or "R2010"; nothing for any other text.
std::optional<DxfVersion> dxf_version_named(const QString& name);
// "AC1015", "AC1018", "AC1021" or "AC1024".
const char* dxf_acadver(DxfVersion version);

// A lineweight in millimetres as DXF stores it: hundredths of a millimetre
// moved to the nearest value of DXF's fixed list, ties downward (0.10 mm is
// 9); negative or not finite gives 0.
int dxf_lineweight(double mm);

constexpr int kAciByLayer = 256;
constexpr int kLineweightByLayer = -1;

struct DxfRgb {
  int r = 0, g = 0, b = 0;
};

// How an entity is drawn. Everything but the layer defaults to the layer's.
// The true colour is written from R2004 on; an R2000 drawing has only the ACI
// colour.
struct DxfLook {
  std::string_view layer;
  int aci = kAciByLayer;
  std::optional<DxfRgb> true_color;
  int lineweight = kLineweightByLayer;  // as dxf_lineweight gives it
  std::string_view linetype;            // empty: by layer
  double linetype_scale = 1.0;
};

struct DxfVec3 {
  double x = 0.0, y = 0.0, z = 0.0;
};

// TEXT alignment: DXF's horizontal (72) and vertical (73) codes.
enum class DxfHAlign { left = 0, center = 1, right = 2 };
enum class DxfVAlign { baseline = 0, bottom = 1, middle = 2, top = 3 };

struct DxfText {
  DxfVec3 at;  // insertion point; also the alignment point unless left on the baseline
  QString text;
  std::string_view ascii;  // when not empty, written in place of `text` as it stands (numbers)
  double height = 1.0;
  double rotation = 0.0;   // degrees counter-clockwise
  double oblique = 0.0;    // degrees; written only when not 0
  std::string_view style;  // empty: no style named (the drawing's Standard)
  DxfHAlign halign = DxfHAlign::left;
  DxfVAlign valign = DxfVAlign::baseline;
};

class DxfWriter {
 public:
  // `out` is open for writing. The buffer is handed to it whenever it holds
  // `buffer_bytes` (at least 64 KiB).
  DxfWriter(QIODevice& out, DxfVersion version, std::size_t buffer_bytes = std::size_t{8} << 20);
  ~DxfWriter();
  DxfWriter(const DxfWriter&) = delete;
  DxfWriter& operator=(const DxfWriter&) = delete;

  DxfVersion version() const { return version_; }

  // ---- tables, before begin_entities; names are ASCII ----
  // A line type by its dash pattern: dashes positive, gaps negative.
  void add_linetype(const std::string& name, const std::string& description, const std::vector<double>& pattern);
  // Layer "0" and the line types ByBlock, ByLayer and Continuous always exist.
  void add_layer(const std::string& name, int aci, int lineweight, const std::string& linetype = "Continuous");
  void add_text_style(const std::string& name, const std::string& font_file, double oblique);
  bool has_layer(std::string_view name) const;

  // Writes the header, classes, tables and blocks and opens the entities.
  void begin_entities();

  // ---- entities, between begin_entities and finish ----
  void point(const DxfLook& look, const DxfVec3& p);
  void line(const DxfLook& look, const DxfVec3& a, const DxfVec3& b);
  // Vertices in plan at one elevation; `plinegen` draws the line type
  // continuously through the vertices.
  void lwpolyline(const DxfLook& look, const Vec2* vertices, std::size_t count, double elevation, bool closed = false,
                  bool plinegen = false);
  void lwpolyline(const DxfLook& look, const Polyline& vertices, double elevation, bool closed = false,
                  bool plinegen = false) {
    lwpolyline(look, vertices.data(), vertices.size(), elevation, closed, plinegen);
  }
  void circle(const DxfLook& look, const DxfVec3& centre, double radius);
  void text(const DxfLook& look, const DxfText& text);
  // A filled quadrilateral, corners in DXF's order (the third and fourth
  // are swapped against the outline's order).
  void solid(const DxfLook& look, const Vec2& c1, const Vec2& c2, const Vec2& c3, const Vec2& c4, double z = 0.0);
  void face3d(const DxfLook& look, const DxfVec3& c1, const DxfVec3& c2, const DxfVec3& c3, const DxfVec3& c4);

  // ---- solid hatches ----
  // A solid hatch of closed polyline paths, written at once.
  void solid_hatch(const DxfLook& look, const std::vector<Polyline>& paths, int hatch_style = 0);
  // A solid hatch that stays open: paths may be added while other entities
  // are written, and the hatch is written at close_hatch. Its paths wait in
  // a buffer of at most `hatch_buffer_bytes`; when the next path would not
  // fit, the hatch so far is written and a new one with the same look goes
  // on. One hatch is open at a time; finish closes it.
  void open_hatch(const DxfLook& look, int hatch_style = 0, std::size_t hatch_buffer_bytes = std::size_t{16} << 20);
  void hatch_path(const Vec2* vertices, std::size_t count);
  void hatch_path(const Polyline& vertices) { hatch_path(vertices.data(), vertices.size()); }
  void close_hatch();
  bool hatch_open() const;

  // Closes the entities, writes the objects and the end, and hands every
  // byte to the device.
  void finish();

  // Bytes handed to the device so far.
  std::uint64_t bytes_written() const { return flushed_; }

 private:
  struct Layer;
  struct Linetype;
  struct TextStyle;
  struct OpenHatch;

  // ---- output ----
  void reserve(std::size_t n);
  // The buffer's free bytes, at least n (at most the capacity) of them.
  char* room(std::size_t n);
  // The buffer holds the bytes up to `end`.
  void wrote_to(char* end);
  void write_device(const char* data, std::size_t size);
  void flush();
  void raw(std::string_view s);
  void group(const char* code, std::string_view value);  // code as its padded text with '\n'
  void group_int(const char* code, long long value);
  void group_real(const char* code, double value);
  void group_handle(const char* code, std::uint64_t handle);
  void group_text(const char* code, const QString& text);
  std::size_t text_bytes(const QString& text) const;
  char* put_chars(char* p, const QString& text) const;

  std::uint64_t next_handle() { return handle_++; }
  void check_finite(std::initializer_list<double> values) const;
  void check_entities_open() const;
  std::size_t head_bytes(const char* type, const DxfLook& look, const char* subclass) const;
  char* put_head(char* p, const char* type, const DxfLook& look, const char* subclass);
  char* begin_entity(const char* type, const DxfLook& look, const char* subclass, std::size_t reals);
  void entity_head(const char* type, const DxfLook& look, const char* subclass);
  void write_hatch(const DxfLook& look, int style, std::size_t paths, std::string_view path_bytes);
  void append_hatch_path(std::string& out, const Vec2* vertices, std::size_t count) const;

  void write_header();
  void write_classes();
  void write_tables();
  void write_blocks();
  void write_objects();
  void table_head(const char* name, std::uint64_t handle, std::size_t count);
  void record_head(const char* type, std::uint64_t owner, std::uint64_t handle, const char* subclass);
  void write_layout(std::uint64_t handle, const char* name, int tab_order, std::uint64_t block_record);
  void dictionary_head(const char* type, std::uint64_t handle, std::uint64_t owner);

  QIODevice& out_;
  DxfVersion version_;
  bool unicode_;  // UTF-8 text (R2007 on); else Windows-1251 with \U+ escapes
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0, used_ = 0;
  std::uint64_t flushed_ = 0;
  std::optional<QString> failure_;
  std::uint64_t handle_ = 1;
  std::uint64_t handseed_offset_ = 0;  // where the header's $HANDSEED digits stand
  enum class Stage { tables, entities, finished } stage_ = Stage::tables;

  std::vector<Layer> layers_;
  std::vector<Linetype> linetypes_;
  std::vector<TextStyle> styles_;
  std::unique_ptr<OpenHatch> hatch_;
  struct RealTexts;
  std::unique_ptr<RealTexts> reals_;

  // Handles fixed when the entities begin, referred to from the objects.
  struct Fixed {
    std::uint64_t model_record = 0, paper_record = 0, root = 0, groups = 0, layouts = 0, plot_styles = 0,
                  placeholder = 0, model_layout = 0, paper_layout = 0;
  } fixed_;
};

}  // namespace karvel
