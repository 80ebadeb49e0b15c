/*
 * Writes an ASCII DXF drawing to a QIODevice through a fixed output buffer. Layers, line types and
 * text styles are declared first. begin_entities then takes fixed handles and writes HEADER,
 * CLASSES, TABLES and BLOCKS, entity calls append to ENTITIES, and finish writes OBJECTS and EOF.
 * Finish also patches $HANDSEED, which is written as zeros before the last handle is known. Each
 * group is formatted straight into room the buffer has reserved, with cached texts for repeated
 * numbers, and the buffer is flushed to the device when the next piece would not fit. Calls
 * outside their stage throw std::logic_error, and a device failure is kept so that every later
 * write throws it again.
 */
#include "plan_export/dxf_writer.h"

#include <QIODevice>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/errors.h"
#include "core/text_encoding.h"

namespace karvel {

namespace {

// The least buffer capacity, 64 KiB, whatever the caller asks for. The fixed reservations below (a
// run of vertices, a TEXT's tail) stay well under this.
constexpr std::size_t kMinBuffer = std::size_t{64} << 10;
constexpr int kHandseedDigits = 16;  // room for any 64-bit handle

// DXF's own list of lineweights, hundredths of a millimetre.
constexpr std::array<int, 24> kLineweights = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                              53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

// Group codes as written: right-aligned in three columns, then the line end.
constexpr const char* g0 = "  0\n";
constexpr const char* g1 = "  1\n";
constexpr const char* g2 = "  2\n";
constexpr const char* g3 = "  3\n";
constexpr const char* g4 = "  4\n";
constexpr const char* g5 = "  5\n";
constexpr const char* g6 = "  6\n";
constexpr const char* g7 = "  7\n";
constexpr const char* g8 = "  8\n";
constexpr const char* g9 = "  9\n";
constexpr const char* g10 = " 10\n";
constexpr const char* g11 = " 11\n";
constexpr const char* g12 = " 12\n";
constexpr const char* g13 = " 13\n";
constexpr const char* g20 = " 20\n";
constexpr const char* g21 = " 21\n";
constexpr const char* g22 = " 22\n";
constexpr const char* g23 = " 23\n";
constexpr const char* g30 = " 30\n";
constexpr const char* g31 = " 31\n";
constexpr const char* g32 = " 32\n";
constexpr const char* g33 = " 33\n";
constexpr const char* g38 = " 38\n";
constexpr const char* g40 = " 40\n";
constexpr const char* g48 = " 48\n";
constexpr const char* g50 = " 50\n";
constexpr const char* g51 = " 51\n";
constexpr const char* g62 = " 62\n";
constexpr const char* g70 = " 70\n";
constexpr const char* g72 = " 72\n";
constexpr const char* g73 = " 73\n";
constexpr const char* g90 = " 90\n";
constexpr const char* g100 = "100\n";
constexpr const char* g330 = "330\n";
constexpr const char* g370 = "370\n";
constexpr const char* g420 = "420\n";

// The codes of a SOLID's or 3DFACE's four corners.
constexpr const char* kCornerCodes[4][3] = {{g10, g20, g30}, {g11, g21, g31}, {g12, g22, g32}, {g13, g23, g33}};

// The most bytes a group takes: its code, the value and the line end. A
// double in shortest form takes at most 24 characters
// ("-2.2250738585072014e-308"), a long long 20, a handle 16 hex digits.
constexpr std::size_t kRealGroup = 4 + 24 + 1;
// A long long takes up to 20 characters with its sign, and a handle up to 16 hex digits.
constexpr std::size_t kIntGroup = 4 + 20 + 1;
constexpr std::size_t kHandleGroup = 4 + 16 + 1;
// An entity's head beyond its names: type, handle, owner, subclasses and the
// look's numbers.
constexpr std::size_t kHeadBytes = 4 + 1 + kHandleGroup * 2 + 16 + 4 + 1 + 4 + 1 + 4 * kRealGroup + 4 + 1 + 32;

// Writers into a buffer that has room: each returns the end of what it wrote.
char* put(char* p, const char* code, std::string_view value) {
  std::memcpy(p, code, 4);
  std::memcpy(p + 4, value.data(), value.size());
  p[4 + value.size()] = '\n';
  return p + 5 + value.size();
}

// The 20 characters after the code hold any long long, including "-9223372036854775808".
char* put_int(char* p, const char* code, long long value) {
  std::memcpy(p, code, 4);
  char* end = std::to_chars(p + 4, p + 4 + 20, value).ptr;
  *end = '\n';
  return end + 1;
}

// Shortest text that reads back to the same number; -0 is written as 0.
char* put_real(char* p, const char* code, double value) {
  std::memcpy(p, code, 4);
  char* end = std::to_chars(p + 4, p + 4 + 24, value == 0.0 ? 0.0 : value).ptr;
  *end = '\n';
  return end + 1;
}

}  // namespace

// The texts of numbers written lately, by their bits: a drawing writes the
// same coordinates again and again (a TIN vertex in each of its triangles,
// heights of a few thousand values), and copying a text costs far less
// than finding the shortest one.
struct DxfWriter::RealTexts {
  // 2^14 = 16384 slots, each keeping the last number that hashed there. A clash simply replaces
  // the older entry.
  static constexpr int kBits = 14;
  struct Entry {
    std::uint64_t bits = 0;
    std::uint8_t size = 0;  // 0: empty
    char text[24];
  };
  std::unique_ptr<Entry[]> entries = std::make_unique<Entry[]>(std::size_t{1} << kBits);

  char* put(char* p, const char* code, double value) {
    // Turns -0 into +0 before its bits are taken, so both share one cached "0".
    if (value == 0.0) value = 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // A multiplicative hash of the bit pattern keeps its top kBits bits as the slot index.
    Entry& e = entries[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
    std::memcpy(p, code, 4);
    p += 4;
    if (e.size != 0 && e.bits == bits) {
      // A hit copies the whole 24-byte text, which fits because kRealGroup is reserved, but
      // advances only by the real size.
      std::memcpy(p, e.text, sizeof e.text);
      p += e.size;
    } else {
      // A miss formats the shortest round-trip text right in the output, then stores it in the
      // slot.
      char* end = std::to_chars(p, p + 24, value).ptr;
      e.bits = bits;
      e.size = static_cast<std::uint8_t>(end - p);
      std::memcpy(e.text, p, e.size);
      p = end;
    }
    *p = '\n';
    return p + 1;
  }
};

namespace {

// Upper-case hex without leading zeros.
char* put_handle(char* p, const char* code, std::uint64_t handle) {
  std::memcpy(p, code, 4);
  p += 4;
  // Counts the significant hex digits, at least one. For example, 0x1A3 gives 3 digits and "1A3",
  // and handle 0 gives "0".
  int digits = 1;
  while (digits < 16 && (handle >> (4 * digits)) != 0) ++digits;
  for (int i = digits - 1; i >= 0; --i, ++p) *p = "0123456789ABCDEF"[(handle >> (4 * i)) & 0xF];
  *p = '\n';
  return p + 1;
}

}  // namespace

struct DxfWriter::Layer {
  std::string name;
  int aci;
  int lineweight;
  std::string linetype;
};

struct DxfWriter::Linetype {
  std::string name, description;
  std::vector<double> pattern;
};

struct DxfWriter::TextStyle {
  std::string name, font_file;
  double oblique;
};

// The open hatch keeps its own copies of the look's names.
struct DxfWriter::OpenHatch {
  std::string layer, linetype;
  DxfLook look;
  int style = 0;
  std::size_t bound = 0;
  std::size_t paths = 0;
  std::string path_bytes;
};

std::optional<DxfVersion> dxf_version_named(const QString& name) {
  if (name == QLatin1String("R2000")) return DxfVersion::r2000;
  if (name == QLatin1String("R2004")) return DxfVersion::r2004;
  if (name == QLatin1String("R2007")) return DxfVersion::r2007;
  if (name == QLatin1String("R2010")) return DxfVersion::r2010;
  return std::nullopt;
}

const char* dxf_acadver(DxfVersion version) {
  switch (version) {
    case DxfVersion::r2000:
      return "AC1015";
    case DxfVersion::r2004:
      return "AC1018";
    case DxfVersion::r2007:
      return "AC1021";
    case DxfVersion::r2010:
      break;
  }
  return "AC1024";
}

// Picks the nearest entry of kLineweights in hundredths of a millimetre. A NaN, an infinity or a
// non-positive width gives 0.
int dxf_lineweight(double mm) {
  if (!std::isfinite(mm) || mm <= 0.0) return 0;
  // Rounded to a millionth first, so that 0.07 mm is exactly 7 and a tie.
  const double hundredths = std::round(mm * 1e8) / 1e6;
  int best = kLineweights.front();
  for (int w : kLineweights) {
    // Strictly nearer only: of two equally near values the lower stays.
    if (std::abs(w - hundredths) < std::abs(best - hundredths)) best = w;
  }
  return best;
}

DxfWriter::DxfWriter(QIODevice& out, DxfVersion version, std::size_t buffer_bytes)
    : out_(out), version_(version), unicode_(version >= DxfVersion::r2007) {
  capacity_ = std::max(buffer_bytes, kMinBuffer);
  buffer_ = std::make_unique<char[]>(capacity_);
  reals_ = std::make_unique<RealTexts>();
  // Every drawing starts with these records: the ByBlock, ByLayer and Continuous line types, layer
  // "0" (colour 7, lineweight -3) and the Standard text style. Declared ones are added after them.
  linetypes_.push_back({"ByBlock", "", {}});
  linetypes_.push_back({"ByLayer", "", {}});
  linetypes_.push_back({"Continuous", "Solid line", {}});
  layers_.push_back({"0", 7, -3, "Continuous"});
  styles_.push_back({"Standard", "txt", 0.0});
}

DxfWriter::~DxfWriter() = default;

// ---------------------------------------------------------------- output

void DxfWriter::write_device(const char* data, std::size_t size) {
  // A failure, once stored, makes every later write throw the same message without touching the
  // device.
  if (failure_) throw IoError(*failure_);
  std::size_t done = 0;
  while (done < size) {
    // Loops until the device takes all bytes, because a write may accept only part. A result of 0
    // or less stores the device's error text, or a fixed text when that is empty.
    const qint64 got = out_.write(data + done, static_cast<qint64>(size - done));
    if (got <= 0) {
      const QString why = out_.errorString();
      failure_ = why.isEmpty() ? QStringLiteral("the drawing could not be written") : why;
      throw IoError(*failure_);
    }
    done += static_cast<std::size_t>(got);
  }
}

void DxfWriter::flush() {
  write_device(buffer_.get(), used_);
  // flushed_ counts the bytes already on the device, so flushed_ + used_ is the file offset of the
  // buffer's end.
  flushed_ += used_;
  used_ = 0;
}

void DxfWriter::reserve(std::size_t n) {
  if (failure_) throw IoError(*failure_);
  // After a flush the whole capacity is free. Callers keep `n` within it, either by asking for
  // fixed small sizes or by the half-buffer tests in head_bytes and group_text.
  if (used_ + n > capacity_) flush();
}

char* DxfWriter::room(std::size_t n) {
  reserve(n);
  return buffer_.get() + used_;
}

void DxfWriter::wrote_to(char* end) {
  used_ = static_cast<std::size_t>(end - buffer_.get());
}

void DxfWriter::raw(std::string_view s) {
  // Text too large even for an empty buffer is written after a flush, so the file keeps its byte
  // order.
  if (s.size() > capacity_) {
    // A text larger than the buffer goes straight to the device.
    flush();
    write_device(s.data(), s.size());
    flushed_ += s.size();
    return;
  }
  reserve(s.size());
  std::memcpy(buffer_.get() + used_, s.data(), s.size());
  used_ += s.size();
}

void DxfWriter::group(const char* code, std::string_view value) {
  // A value longer than the buffer goes out as three raw pieces: the code, the value and the line
  // end.
  if (5 + value.size() > capacity_) {
    raw(std::string_view(code, 4));
    raw(value);
    raw("\n");
    return;
  }
  wrote_to(put(room(5 + value.size()), code, value));
}

void DxfWriter::group_int(const char* code, long long value) {
  wrote_to(put_int(room(kIntGroup), code, value));
}

void DxfWriter::group_real(const char* code, double value) {
  wrote_to(reals_->put(room(kRealGroup), code, value));
}

void DxfWriter::group_handle(const char* code, std::uint64_t handle) {
  wrote_to(put_handle(room(kHandleGroup), code, handle));
}

// The most bytes a character (a UTF-16 unit) takes: `\U+XXXX` before R2007,
// three bytes of UTF-8 from it (a pair of units takes four).
std::size_t DxfWriter::text_bytes(const QString& text) const {
  // This is an upper bound per UTF-16 unit, not the exact size. Printable ASCII takes 1 byte. A
  // surrogate pair is 2 units and needs 4 UTF-8 bytes or two 7-byte escapes (14).
  return (unicode_ ? 3 : 7) * static_cast<std::size_t>(text.size());
}

void DxfWriter::group_text(const char* code, const QString& text) {
  const std::size_t bound = 5 + text_bytes(text);
  // Up to half the buffer is encoded in place. A longer text is encoded into its own string and
  // passed through raw, which handles any length.
  if (bound <= capacity_ / 2) {
    char* p = room(bound);
    std::memcpy(p, code, 4);
    p = put_chars(p + 4, text);
    *p = '\n';
    wrote_to(p + 1);
    return;
  }
  // A text larger than half the buffer goes through a copy of its own.
  std::string encoded(text_bytes(text), '\0');
  // The string is cut down to the bytes actually produced.
  encoded.resize(static_cast<std::size_t>(put_chars(encoded.data(), text) - encoded.data()));
  raw(std::string_view(code, 4));
  raw(encoded);
  raw("\n");
}

// A control character would end the value's line and break the file: it
// becomes a blank. From R2007 the text is UTF-8; before, Windows-1251 with
// \U+XXXX for every character the code page lacks. `p` has room for
// text_bytes(text).
char* DxfWriter::put_chars(char* p, const QString& text) const {
  const QChar* c = text.constData();
  const QChar* end = c + text.size();
  auto hex4 = [&p](unsigned unit) {
    std::memcpy(p, "\\U+", 3);
    for (int i = 0; i < 4; ++i) p[3 + i] = "0123456789ABCDEF"[(unit >> (12 - 4 * i)) & 0xF];
    p += 7;
  };
  for (; c != end; ++c) {
    char32_t cp = c->unicode();
    if (cp >= 0x20 && cp < 0x7F) {  // the common case: printable ASCII
      *p++ = static_cast<char>(cp);
      continue;
    }
    // A proper high-low pair becomes one code point and takes both units. A lone half of a pair
    // becomes U+FFFD.
    if (QChar::isHighSurrogate(c->unicode()) && c + 1 != end && QChar::isLowSurrogate(c[1].unicode())) {
      cp = QChar::surrogateToUcs4(c[0], c[1]);
      ++c;
    } else if (QChar::isSurrogate(c->unicode())) {
      cp = 0xFFFD;
    }
    // Control characters and DEL become a blank, so a value never breaks across lines.
    if (cp < 0x20 || cp == 0x7F) cp = ' ';
    if (cp < 0x80) {
      *p++ = static_cast<char>(cp);
    } else if (unicode_) {
      if (cp < 0x800) {
        *p++ = static_cast<char>(0xC0 | (cp >> 6));
      } else if (cp < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (cp >> 12));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      } else {
        *p++ = static_cast<char>(0xF0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      }
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (const int byte = windows_1251_byte(cp); byte >= 0) {
      *p++ = static_cast<char>(byte);
    } else if (cp > 0xFFFF) {
      // Outside the basic plane: both halves of the surrogate pair.
      hex4(0xD800 + ((cp - 0x10000) >> 10));
      hex4(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      hex4(cp);
    }
  }
  return p;
}

void DxfWriter::check_finite(std::initializer_list<double> values) const {
  for (double v : values) {
    if (!std::isfinite(v)) throw ValueError(QStringLiteral("a coordinate or size is not a finite number"));
  }
}

void DxfWriter::check_entities_open() const {
  if (stage_ != Stage::entities) throw std::logic_error("DXF entities are written between begin_entities and finish");
  if (failure_) throw IoError(*failure_);
}

// ---------------------------------------------------------------- tables

void DxfWriter::add_linetype(const std::string& name, const std::string& description,
                             const std::vector<double>& pattern) {
  if (stage_ != Stage::tables) throw std::logic_error("DXF line types are declared before the entities");
  // Pattern lengths must be finite, because write_tables sums them into the type's total length.
  for (double v : pattern) check_finite({v});
  linetypes_.push_back({name, description, pattern});
}

void DxfWriter::add_layer(const std::string& name, int aci, int lineweight, const std::string& linetype) {
  if (stage_ != Stage::tables) throw std::logic_error("DXF layers are declared before the entities");
  // A layer added again under the same name replaces the earlier record in place, so the LAYER
  // table holds each name once.
  for (Layer& l : layers_) {
    if (l.name == name) {
      l = {name, aci, lineweight, linetype};
      return;
    }
  }
  layers_.push_back({name, aci, lineweight, linetype});
}

void DxfWriter::add_text_style(const std::string& name, const std::string& font_file, double oblique) {
  if (stage_ != Stage::tables) throw std::logic_error("DXF text styles are declared before the entities");
  check_finite({oblique});
  styles_.push_back({name, font_file, oblique});
}

bool DxfWriter::has_layer(std::string_view name) const {
  return std::any_of(layers_.begin(), layers_.end(), [&](const Layer& l) { return l.name == name; });
}

void DxfWriter::begin_entities() {
  if (stage_ != Stage::tables) throw std::logic_error("DXF entities begin once");
  // The handles the objects and block records refer to across sections.
  fixed_.root = next_handle();
  fixed_.groups = next_handle();
  fixed_.layouts = next_handle();
  fixed_.plot_styles = next_handle();
  fixed_.placeholder = next_handle();
  fixed_.model_layout = next_handle();
  fixed_.paper_layout = next_handle();
  fixed_.model_record = next_handle();
  fixed_.paper_record = next_handle();
  write_header();
  write_classes();
  write_tables();
  write_blocks();
  group(g0, "SECTION");
  group(g2, "ENTITIES");
  // From here on only entity calls and finish are accepted, and the table declarations throw.
  stage_ = Stage::entities;
}

void DxfWriter::write_header() {
  group(g0, "SECTION");
  group(g2, "HEADER");
  group(g9, "$ACADVER");
  group(g1, dxf_acadver(version_));
  group(g9, "$DWGCODEPAGE");
  group(g3, "ANSI_1251");
  group(g9, "$HANDSEED");
  // The next free handle is known only at the end; its digits are filled in then.
  group(g5, std::string(kHandseedDigits, '0'));
  // After the group, used_ points past the line end. Going back 1 for '\n' and 16 for the digits
  // gives the file offset of the first zero.
  handseed_offset_ = flushed_ + used_ - 1 - kHandseedDigits;
  group(g0, "ENDSEC");
}

void DxfWriter::write_classes() {
  struct Class {
    const char* dxf_name;
    const char* cpp_name;
    int instances;
  };
  const Class classes[] = {{"ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault", 1},
                           {"ACDBPLACEHOLDER", "AcDbPlaceHolder", 1},
                           {"LAYOUT", "AcDbLayout", 2}};
  group(g0, "SECTION");
  group(g2, "CLASSES");
  for (const Class& c : classes) {
    group(g0, "CLASS");
    group(g1, c.dxf_name);
    group(g2, c.cpp_name);
    group(g3, "ObjectDBX Classes");
    group_int(g90, 0);
    // The instance count (code 91) is written only for R2004 and later.
    if (version_ >= DxfVersion::r2004) group_int(" 91\n", c.instances);
    group_int("280\n", 0);
    group_int("281\n", 0);
  }
  group(g0, "ENDSEC");
}

// Table headers have no owner, so code 330 is handle 0. Code 70 is the number of records that
// follow.
void DxfWriter::table_head(const char* name, std::uint64_t handle, std::size_t count) {
  group(g0, "TABLE");
  group(g2, name);
  group_handle(g5, handle);
  group_handle(g330, 0);
  group(g100, "AcDbSymbolTable");
  group_int(g70, static_cast<long long>(count));
}

void DxfWriter::record_head(const char* type, std::uint64_t owner, std::uint64_t handle, const char* subclass) {
  group(g0, type);
  // Dimension styles carry their handle under 105.
  group_handle(std::strcmp(type, "DIMSTYLE") == 0 ? "105\n" : g5, handle);
  group_handle(g330, owner);
  group(g100, "AcDbSymbolTableRecord");
  group(g100, subclass);
}

void DxfWriter::write_tables() {
  group(g0, "SECTION");
  group(g2, "TABLES");

  // Each table takes its handle first, and its records take handles after it. record_head makes
  // each record owned by its table.
  std::uint64_t table = next_handle();
  table_head("VPORT", table, 1);
  record_head("VPORT", table, next_handle(), "AcDbViewportTableRecord");
  group(g2, "*Active");
  group_int(g70, 0);
  const std::pair<const char*, double> view[] = {
      {g10, 0.0},     {g20, 0.0},     {g11, 1.0},   {g21, 1.0},   {g12, 0.0},    {g22, 0.0},     {g13, 0.0},
      {g23, 0.0},     {" 14\n", 1},   {" 24\n", 1}, {" 15\n", 1}, {" 25\n", 1},  {" 16\n", 0},   {" 26\n", 0},
      {" 36\n", 1},   {" 17\n", 0},   {" 27\n", 0}, {" 37\n", 0}, {g40, 1000.0}, {" 41\n", 1.5}, {" 42\n", 50.0},
      {" 43\n", 0.0}, {" 44\n", 0.0}, {g50, 0.0},   {g51, 0.0}};
  for (const auto& [code, value] : view) group_real(code, value);
  group_int(" 71\n", 0);
  group_int(g72, 1000);
  group_int(g73, 1);
  group_int(" 74\n", 3);
  group_int(" 75\n", 0);
  group_int(" 76\n", 0);
  group_int(" 77\n", 0);
  group_int(" 78\n", 0);
  group_int("281\n", 0);
  group_int(" 65\n", 0);
  group_real("146\n", 0.0);
  group(g0, "ENDTAB");

  table = next_handle();
  table_head("LTYPE", table, linetypes_.size());
  for (const Linetype& t : linetypes_) {
    record_head("LTYPE", table, next_handle(), "AcDbLinetypeTableRecord");
    group(g2, t.name);
    group_int(g70, 0);
    group(g3, t.description);
    group_int(g72, 65);
    group_int(g73, static_cast<long long>(t.pattern.size()));
    // Code 40 is the pattern's total length: the sum of the absolute element lengths. For example,
    // {5, -2.5} gives 7.5.
    double total = 0.0;
    for (double v : t.pattern) total += std::abs(v);
    group_real(g40, total);
    for (double v : t.pattern) {
      group_real(" 49\n", v);
      group_int(" 74\n", 0);
    }
  }
  group(g0, "ENDTAB");

  table = next_handle();
  table_head("LAYER", table, layers_.size());
  for (const Layer& l : layers_) {
    record_head("LAYER", table, next_handle(), "AcDbLayerTableRecord");
    group(g2, l.name);
    group_int(g70, 0);
    group_int(g62, l.aci);
    group(g6, l.linetype);
    group_int(g370, l.lineweight);
    // Every layer points at the Normal plot style placeholder created in OBJECTS.
    group_handle("390\n", fixed_.placeholder);
  }
  group(g0, "ENDTAB");

  table = next_handle();
  table_head("STYLE", table, styles_.size());
  for (const TextStyle& s : styles_) {
    record_head("STYLE", table, next_handle(), "AcDbTextStyleTableRecord");
    group(g2, s.name);
    group_int(g70, 0);
    group_real(g40, 0.0);
    group_real(" 41\n", 1.0);
    group_real(g50, s.oblique);
    group_int(" 71\n", 0);
    group_real(" 42\n", 2.5);
    group(g3, s.font_file);
    group(g4, "");
  }
  group(g0, "ENDTAB");

  for (const char* empty : {"VIEW", "UCS"}) {
    table_head(empty, next_handle(), 0);
    group(g0, "ENDTAB");
  }

  table = next_handle();
  table_head("APPID", table, 1);
  record_head("APPID", table, next_handle(), "AcDbRegAppTableRecord");
  group(g2, "ACAD");
  group_int(g70, 0);
  group(g0, "ENDTAB");

  table = next_handle();
  table_head("DIMSTYLE", table, 1);
  group(g100, "AcDbDimStyleTable");
  record_head("DIMSTYLE", table, next_handle(), "AcDbDimStyleTableRecord");
  group(g2, "Standard");
  group_int(g70, 0);
  group(g0, "ENDTAB");

  table = next_handle();
  table_head("BLOCK_RECORD", table, 2);
  // The two block records reuse the fixed handles. Each links through 340 to its LAYOUT object,
  // and the BLOCK entries in BLOCKS link back through 330.
  record_head("BLOCK_RECORD", table, fixed_.model_record, "AcDbBlockTableRecord");
  group(g2, "*Model_Space");
  group_handle("340\n", fixed_.model_layout);
  record_head("BLOCK_RECORD", table, fixed_.paper_record, "AcDbBlockTableRecord");
  group(g2, "*Paper_Space");
  group_handle("340\n", fixed_.paper_layout);
  group(g0, "ENDTAB");

  group(g0, "ENDSEC");
}

void DxfWriter::write_blocks() {
  group(g0, "SECTION");
  group(g2, "BLOCKS");
  for (const auto& [record, name, paper] : {std::tuple{fixed_.model_record, "*Model_Space", false},
                                            std::tuple{fixed_.paper_record, "*Paper_Space", true}}) {
    group(g0, "BLOCK");
    group_handle(g5, next_handle());
    group_handle(g330, record);
    group(g100, "AcDbEntity");
    // Code 67 = 1 marks the paper-space block's begin and end as paper space.
    if (paper) group_int(" 67\n", 1);
    group(g8, "0");
    group(g100, "AcDbBlockBegin");
    group(g2, name);
    group_int(g70, 0);
    group_real(g10, 0.0);
    group_real(g20, 0.0);
    group_real(g30, 0.0);
    group(g3, name);
    group(g1, "");
    group(g0, "ENDBLK");
    group_handle(g5, next_handle());
    group_handle(g330, record);
    group(g100, "AcDbEntity");
    if (paper) group_int(" 67\n", 1);
    group(g8, "0");
    group(g100, "AcDbBlockEnd");
  }
  group(g0, "ENDSEC");
}

void DxfWriter::dictionary_head(const char* type, std::uint64_t handle, std::uint64_t owner) {
  group(g0, type);
  group_handle(g5, handle);
  group_handle(g330, owner);
  group(g100, "AcDbDictionary");
  group_int("281\n", 1);
}

void DxfWriter::write_layout(std::uint64_t handle, const char* name, int tab_order, std::uint64_t block_record) {
  group(g0, "LAYOUT");
  group_handle(g5, handle);
  group_handle(g330, fixed_.layouts);
  group(g100, "AcDbPlotSettings");
  group(g1, "");
  group(g2, "none_device");
  group(g4, "");
  group(g6, "");
  for (const char* code :
       {g40, " 41\n", " 42\n", " 43\n", " 44\n", " 45\n", " 46\n", " 47\n", " 48\n", " 49\n", "140\n", "141\n"})
    group_real(code, 0.0);
  group_real("142\n", 1.0);
  group_real("143\n", 1.0);
  // The model layout (tab 0) gets plot flag 1024 and the paper layout gets 0.
  group_int(g70, tab_order == 0 ? 1024 : 0);
  group_int(g72, 1);
  group_int(g73, 0);
  group_int(" 74\n", 5);
  group(g7, "");
  group_int(" 75\n", 16);
  group_int(" 76\n", 0);
  group_int(" 77\n", 2);
  group_int(" 78\n", 300);
  group_real("147\n", 1.0);
  group_real("148\n", 0.0);
  group_real("149\n", 0.0);
  group(g100, "AcDbLayout");
  group(g1, name);
  group_int(g70, 1);
  group_int(" 71\n", tab_order);
  const std::pair<const char*, double> limits[] = {
      {g10, 0.0},       {g20, 0.0},      {g11, 420.0},    {g21, 297.0},    {g12, 0.0},       {g22, 0.0},
      {g32, 0.0},       {" 14\n", 1e20}, {" 24\n", 1e20}, {" 34\n", 1e20}, {" 15\n", -1e20}, {" 25\n", -1e20},
      {" 35\n", -1e20}, {"146\n", 0.0},  {g13, 0.0},      {g23, 0.0},      {g33, 0.0},       {" 16\n", 1.0},
      {" 26\n", 0.0},   {" 36\n", 0.0},  {" 17\n", 0.0},  {" 27\n", 1.0},  {" 37\n", 0.0}};
  for (const auto& [code, value] : limits) group_real(code, value);
  group_int(" 76\n", 1);
  group_handle(g330, block_record);
}

void DxfWriter::write_objects() {
  group(g0, "SECTION");
  group(g2, "OBJECTS");
  // The root dictionary has owner 0. Its three entries name the group, layout and plot style
  // dictionaries, which are all owned by the root.
  dictionary_head("DICTIONARY", fixed_.root, 0);
  group(g3, "ACAD_GROUP");
  group_handle("350\n", fixed_.groups);
  group(g3, "ACAD_LAYOUT");
  group_handle("350\n", fixed_.layouts);
  group(g3, "ACAD_PLOTSTYLENAME");
  group_handle("350\n", fixed_.plot_styles);
  dictionary_head("DICTIONARY", fixed_.groups, fixed_.root);
  dictionary_head("DICTIONARY", fixed_.layouts, fixed_.root);
  group(g3, "Model");
  group_handle("350\n", fixed_.model_layout);
  group(g3, "Layout1");
  group_handle("350\n", fixed_.paper_layout);
  dictionary_head("ACDBDICTIONARYWDFLT", fixed_.plot_styles, fixed_.root);
  group(g3, "Normal");
  group_handle("350\n", fixed_.placeholder);
  group(g100, "AcDbDictionaryWithDefault");
  group_handle("340\n", fixed_.placeholder);
  group(g0, "ACDBPLACEHOLDER");
  group_handle(g5, fixed_.placeholder);
  group_handle(g330, fixed_.plot_styles);
  write_layout(fixed_.model_layout, "Model", 0, fixed_.model_record);
  write_layout(fixed_.paper_layout, "Layout1", 1, fixed_.paper_record);
  group(g0, "ENDSEC");
}

void DxfWriter::finish() {
  // An open hatch is written before ENTITIES closes, so its pending paths are not lost.
  check_entities_open();
  if (hatch_) close_hatch();
  group(g0, "ENDSEC");
  write_objects();
  group(g0, "EOF");
  char digits[kHandseedDigits + 1];
  // 16 upper-case hex digits padded with zeros, the same width as the placeholder.
  std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(handle_));
  // If the placeholder is still in the buffer, it is patched in memory. Otherwise the device must
  // be able to seek back to it and then return to the end.
  if (handseed_offset_ >= flushed_) {
    std::memcpy(buffer_.get() + (handseed_offset_ - flushed_), digits, kHandseedDigits);
    flush();
  } else {
    flush();
    const qint64 end = out_.pos();
    if (!out_.seek(static_cast<qint64>(handseed_offset_)) || out_.write(digits, kHandseedDigits) != kHandseedDigits ||
        !out_.seek(end)) {
      failure_ = out_.errorString();
      throw IoError(*failure_);
    }
  }
  stage_ = Stage::finished;
}

// ---------------------------------------------------------------- entities

// The head's bytes at most; names too long for the buffer refuse the entity.
std::size_t DxfWriter::head_bytes(const char* type, const DxfLook& look, const char* subclass) const {
  const std::size_t n =
      kHeadBytes + std::strlen(type) + look.layer.size() + look.linetype.size() + std::strlen(subclass);
  // A head is written in one reservation, so names are limited to half the buffer. That keeps the
  // reservation within capacity.
  if (n > capacity_ / 2) throw ValueError(QStringLiteral("a layer or line type name is too long"));
  return n;
}

char* DxfWriter::put_head(char* p, const char* type, const DxfLook& look, const char* subclass) {
  p = put(p, g0, type);
  p = put_handle(p, g5, next_handle());
  p = put_handle(p, g330, fixed_.model_record);
  p = put(p, g100, "AcDbEntity");
  // An empty layer name goes on layer "0".
  p = put(p, g8, look.layer.empty() ? std::string_view("0") : look.layer);
  if (!look.linetype.empty()) p = put(p, g6, look.linetype);
  // The colour, lineweight and line type scale are written only when they differ from ByLayer and
  // the default scale of 1.
  if (look.aci != kAciByLayer) p = put_int(p, g62, look.aci);
  if (look.lineweight != kLineweightByLayer) p = put_int(p, g370, look.lineweight);
  if (look.linetype_scale != 1.0) p = put_real(p, g48, look.linetype_scale);
  if (look.true_color && version_ >= DxfVersion::r2004) {
    const DxfRgb& c = *look.true_color;
    // The channels are clamped to 0..255 and packed as 0xRRGGBB. For example, (255, 128, 0) gives
    // 16744448. Before R2004 the true colour is left out.
    p = put_int(p, g420, (std::clamp(c.r, 0, 255) << 16) | (std::clamp(c.g, 0, 255) << 8) | std::clamp(c.b, 0, 255));
  }
  return put(p, g100, subclass);
}

// An entity whose numbers follow its head: `reals` of them at most.
char* DxfWriter::begin_entity(const char* type, const DxfLook& look, const char* subclass, std::size_t reals) {
  // One reservation holds the head and `reals` numbers, so the caller can write the numbers
  // without further checks.
  return put_head(room(head_bytes(type, look, subclass) + reals * kRealGroup), type, look, subclass);
}

void DxfWriter::entity_head(const char* type, const DxfLook& look, const char* subclass) {
  wrote_to(begin_entity(type, look, subclass, 0));
}

void DxfWriter::point(const DxfLook& look, const DxfVec3& p) {
  check_entities_open();
  check_finite({p.x, p.y, p.z});
  char* out = begin_entity("POINT", look, "AcDbPoint", 3);
  out = reals_->put(out, g10, p.x);
  out = reals_->put(out, g20, p.y);
  wrote_to(reals_->put(out, g30, p.z));
}

void DxfWriter::line(const DxfLook& look, const DxfVec3& a, const DxfVec3& b) {
  check_entities_open();
  check_finite({a.x, a.y, a.z, b.x, b.y, b.z});
  char* out = begin_entity("LINE", look, "AcDbLine", 6);
  out = reals_->put(out, g10, a.x);
  out = reals_->put(out, g20, a.y);
  out = reals_->put(out, g30, a.z);
  out = reals_->put(out, g11, b.x);
  out = reals_->put(out, g21, b.y);
  wrote_to(reals_->put(out, g31, b.z));
}

void DxfWriter::lwpolyline(const DxfLook& look, const Vec2* vertices, std::size_t count, double elevation, bool closed,
                           bool plinegen) {
  check_entities_open();
  check_finite({elevation, look.linetype_scale});
  for (std::size_t i = 0; i < count; ++i) check_finite({vertices[i].x, vertices[i].y});
  // The count and the flags take no more room than two numbers.
  char* out = begin_entity("LWPOLYLINE", look, "AcDbPolyline", 3);
  out = put_int(out, g90, static_cast<long long>(count));
  // Flag 1 marks the polyline closed and flag 128 marks plinegen.
  out = put_int(out, g70, (closed ? 1 : 0) | (plinegen ? 128 : 0));
  wrote_to(reals_->put(out, g38, elevation));
  // The vertices in runs that fit the buffer.
  constexpr std::size_t kRun = 256;
  for (std::size_t i = 0; i < count;) {
    const std::size_t end = std::min(count, i + kRun);
    // 256 vertices take at most 256 × 2 × 29 = 14848 bytes, well within the 64 KiB least capacity.
    out = room((end - i) * 2 * kRealGroup);
    for (; i < end; ++i) {
      out = reals_->put(out, g10, vertices[i].x);
      out = reals_->put(out, g20, vertices[i].y);
    }
    wrote_to(out);
  }
}

void DxfWriter::circle(const DxfLook& look, const DxfVec3& centre, double radius) {
  check_entities_open();
  check_finite({centre.x, centre.y, centre.z, radius});
  char* out = begin_entity("CIRCLE", look, "AcDbCircle", 4);
  out = reals_->put(out, g10, centre.x);
  out = reals_->put(out, g20, centre.y);
  out = reals_->put(out, g30, centre.z);
  wrote_to(reals_->put(out, g40, radius));
}

void DxfWriter::text(const DxfLook& look, const DxfText& t) {
  check_entities_open();
  check_finite({t.at.x, t.at.y, t.at.z, t.height, t.rotation, t.oblique});
  if (t.style.size() > capacity_ / 2) throw ValueError(QStringLiteral("a text style name is too long"));
  char* out = begin_entity("TEXT", look, "AcDbText", 4);
  out = reals_->put(out, g10, t.at.x);
  out = reals_->put(out, g20, t.at.y);
  out = reals_->put(out, g30, t.at.z);
  wrote_to(reals_->put(out, g40, t.height));
  // When an ASCII text is given, it is written as is and the QString is not used. Otherwise the
  // QString is encoded by group_text.
  if (!t.ascii.empty()) {
    group(g1, t.ascii);
  } else {
    group_text(g1, t.text);
  }
  // Rotation, oblique, the alignment point (three numbers) and two codes.
  out = room(7 * kRealGroup + 5 + t.style.size() + 13);
  if (t.rotation != 0.0) out = reals_->put(out, g50, t.rotation);
  if (t.oblique != 0.0) out = reals_->put(out, g51, t.oblique);
  if (!t.style.empty()) out = put(out, g7, t.style);
  if (t.halign != DxfHAlign::left) out = put_int(out, g72, static_cast<int>(t.halign));
  // The alignment point (11/21/31) is written only for aligned text, and it is the same as the
  // insertion point.
  if (t.halign != DxfHAlign::left || t.valign != DxfVAlign::baseline) {
    out = reals_->put(out, g11, t.at.x);
    out = reals_->put(out, g21, t.at.y);
    out = reals_->put(out, g31, t.at.z);
  }
  out = put(out, g100, "AcDbText");
  if (t.valign != DxfVAlign::baseline) out = put_int(out, g73, static_cast<int>(t.valign));
  wrote_to(out);
}

void DxfWriter::solid(const DxfLook& look, const Vec2& c1, const Vec2& c2, const Vec2& c3, const Vec2& c4, double z) {
  check_entities_open();
  check_finite({c1.x, c1.y, c2.x, c2.y, c3.x, c3.y, c4.x, c4.y, z});
  // All four corners get the same height `z`.
  char* out = begin_entity("SOLID", look, "AcDbTrace", 12);
  const Vec2* corners[] = {&c1, &c2, &c3, &c4};
  for (int i = 0; i < 4; ++i) {
    out = reals_->put(out, kCornerCodes[i][0], corners[i]->x);
    out = reals_->put(out, kCornerCodes[i][1], corners[i]->y);
    out = reals_->put(out, kCornerCodes[i][2], z);
  }
  wrote_to(out);
}

void DxfWriter::face3d(const DxfLook& look, const DxfVec3& c1, const DxfVec3& c2, const DxfVec3& c3,
                       const DxfVec3& c4) {
  check_entities_open();
  check_finite({c1.x, c1.y, c1.z, c2.x, c2.y, c2.z, c3.x, c3.y, c3.z, c4.x, c4.y, c4.z});
  char* out = begin_entity("3DFACE", look, "AcDbFace", 12);
  const DxfVec3* corners[] = {&c1, &c2, &c3, &c4};
  for (int i = 0; i < 4; ++i) {
    out = reals_->put(out, kCornerCodes[i][0], corners[i]->x);
    out = reals_->put(out, kCornerCodes[i][1], corners[i]->y);
    out = reals_->put(out, kCornerCodes[i][2], corners[i]->z);
  }
  wrote_to(out);
}

// ---------------------------------------------------------------- hatches

void DxfWriter::append_hatch_path(std::string& out, const Vec2* vertices, std::size_t count) const {
  char digits[32];
  // Path values are formatted straight into the path text, without the number cache. -0 is written
  // as 0, as in put_real.
  auto add = [&](const char* code, auto value) {
    out += code;
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<std::size_t>(r.ptr - digits));
    out += '\n';
  };
  add(" 92\n", 3);  // an outer polyline path
  add(g72, 0);      // no bulges
  add(g73, 1);      // closed
  add(" 93\n", static_cast<long long>(count));
  for (std::size_t i = 0; i < count; ++i) {
    add(g10, vertices[i].x == 0.0 ? 0.0 : vertices[i].x);
    add(g20, vertices[i].y == 0.0 ? 0.0 : vertices[i].y);
  }
  add(" 97\n", 0);
}

void DxfWriter::write_hatch(const DxfLook& look, int style, std::size_t paths, std::string_view path_bytes) {
  entity_head("HATCH", look, "AcDbHatch");
  group_real(g10, 0.0);
  group_real(g20, 0.0);
  group_real(g30, 0.0);
  // The extrusion is (0, 0, 1), so the paths are read in the plain XY plane.
  group_real("210\n", 0.0);
  group_real("220\n", 0.0);
  group_real("230\n", 1.0);
  group(g2, "SOLID");
  // Code 70 = 1 marks a solid fill and code 71 = 0 marks the hatch non-associative. Code 91 counts
  // the boundary paths that follow.
  group_int(g70, 1);
  group_int(" 71\n", 0);
  group_int(" 91\n", static_cast<long long>(paths));
  raw(path_bytes);
  // Code 76 = 1 is a predefined pattern type, and code 98 = 0 means no seed points follow.
  group_int(" 75\n", style);
  group_int(" 76\n", 1);
  group_int(" 98\n", 0);
}

void DxfWriter::solid_hatch(const DxfLook& look, const std::vector<Polyline>& paths, int hatch_style) {
  check_entities_open();
  for (const Polyline& path : paths) {
    for (const Vec2& v : path) check_finite({v.x, v.y});
  }
  // The thread-local string keeps its capacity from call to call, and it is cleared before each
  // use.
  thread_local std::string bytes;
  bytes.clear();
  for (const Polyline& path : paths) append_hatch_path(bytes, path.data(), path.size());
  write_hatch(look, hatch_style, paths.size(), bytes);
}

void DxfWriter::open_hatch(const DxfLook& look, int hatch_style, std::size_t hatch_buffer_bytes) {
  check_entities_open();
  // Only one hatch may be open at a time. close_hatch, or finish, ends it.
  if (hatch_) throw std::logic_error("one DXF hatch is open at a time");
  hatch_ = std::make_unique<OpenHatch>();
  hatch_->layer = std::string(look.layer);
  hatch_->linetype = std::string(look.linetype);
  hatch_->look = look;
  // The look is re-pointed at the hatch's own copies of the names, so the caller's strings need
  // not outlive the open hatch.
  hatch_->look.layer = hatch_->layer;
  hatch_->look.linetype = hatch_->linetype;
  hatch_->style = hatch_style;
  hatch_->bound = hatch_buffer_bytes;
}

void DxfWriter::hatch_path(const Vec2* vertices, std::size_t count) {
  check_entities_open();
  if (!hatch_) throw std::logic_error("no DXF hatch is open");
  for (std::size_t i = 0; i < count; ++i) check_finite({vertices[i].x, vertices[i].y});
  thread_local std::string bytes;
  bytes.clear();
  append_hatch_path(bytes, vertices, count);
  // When the next path would take the pending bytes past the bound, the pending paths go out as
  // one HATCH and collection starts afresh. For example, with a bound of 1000, 900 pending bytes
  // and a 200-byte path, the 900 bytes go out first. A single path over the bound is still kept on
  // its own.
  if (hatch_->paths > 0 && hatch_->path_bytes.size() + bytes.size() > hatch_->bound) {
    write_hatch(hatch_->look, hatch_->style, hatch_->paths, hatch_->path_bytes);
    hatch_->paths = 0;
    hatch_->path_bytes.clear();
  }
  hatch_->path_bytes += bytes;
  ++hatch_->paths;
}

void DxfWriter::close_hatch() {
  check_entities_open();
  if (!hatch_) throw std::logic_error("no DXF hatch is open");
  // The hatch is moved out first, so no hatch is open afterwards even if the write throws.
  const std::unique_ptr<OpenHatch> hatch = std::move(hatch_);
  if (hatch->paths > 0) write_hatch(hatch->look, hatch->style, hatch->paths, hatch->path_bytes);
}

bool DxfWriter::hatch_open() const {
  return hatch_ != nullptr;
}

}  // namespace karvel
