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
  linetypes_.push_back({"ByBlock", "", {}});
  linetypes_.push_back({"ByLayer", "", {}});
  linetypes_.push_back({"Continuous", "Solid line", {}});
  layers_.push_back({"0", 7, -3, "Continuous"});
  styles_.push_back({"Standard", "txt", 0.0});
}

DxfWriter::~DxfWriter() = default;

// ---------------------------------------------------------------- output

void DxfWriter::write_device(const char* data, std::size_t size) {
  if (failure_) throw IoError(*failure_);
  std::size_t done = 0;
  while (done < size) {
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
  flushed_ += used_;
  used_ = 0;
}

void DxfWriter::reserve(std::size_t n) {
  if (failure_) throw IoError(*failure_);
  if (used_ + n > capacity_) flush();
}

void DxfWriter::raw(std::string_view s) {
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
  reserve(4 + value.size() + 1);
  char* p = buffer_.get() + used_;
  std::memcpy(p, code, 4);
  std::memcpy(p + 4, value.data(), value.size());
  p[4 + value.size()] = '\n';
  used_ += 5 + value.size();
}

void DxfWriter::group_int(const char* code, long long value) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  group(code, std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
}

void DxfWriter::group_real(const char* code, double value) {
  char digits[32];
  // Shortest text that reads back to the same number; -0 is written as 0.
  const auto r = std::to_chars(digits, digits + sizeof digits, value == 0.0 ? 0.0 : value);
  group(code, std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
}

void DxfWriter::group_handle(const char* code, std::uint64_t handle) {
  char digits[20];
  const auto r = std::to_chars(digits, digits + sizeof digits, handle, 16);
  for (char* c = digits; c != r.ptr; ++c) {
    if (*c >= 'a') *c = static_cast<char>(*c - 'a' + 'A');
  }
  group(code, std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
}

void DxfWriter::group_text(const char* code, const QString& text) {
  thread_local std::string encoded;
  encoded.clear();
  append_text(encoded, text);
  reserve(4);
  std::memcpy(buffer_.get() + used_, code, 4);
  used_ += 4;
  raw(encoded);
  raw("\n");
}

// A control character would end the value's line and break the file: it
// becomes a blank. From R2007 the text is UTF-8; before, Windows-1251 with
// \U+XXXX for every character the code page lacks.
void DxfWriter::append_text(std::string& out, const QString& text) const {
  const QChar* c = text.constData();
  const QChar* end = c + text.size();
  char hex[8];
  for (; c != end; ++c) {
    char32_t cp = c->unicode();
    if (QChar::isHighSurrogate(c->unicode()) && c + 1 != end && QChar::isLowSurrogate(c[1].unicode())) {
      cp = QChar::surrogateToUcs4(c[0], c[1]);
      ++c;
    } else if (QChar::isSurrogate(c->unicode())) {
      cp = 0xFFFD;
    }
    if (cp < 0x20 || cp == 0x7F) cp = ' ';
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (unicode_) {
      append_utf8(out, cp);
    } else if (const int byte = windows_1251_byte(cp); byte >= 0) {
      out += static_cast<char>(byte);
    } else {
      // Outside the basic plane: both halves of the surrogate pair.
      const char16_t units[2] = {static_cast<char16_t>(cp > 0xFFFF ? 0xD800 + ((cp - 0x10000) >> 10) : cp),
                                 static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
      for (int i = 0; i < (cp > 0xFFFF ? 2 : 1); ++i) {
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(units[i]));
        out += "\\U+";
        out += hex;
      }
    }
  }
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
  for (double v : pattern) check_finite({v});
  linetypes_.push_back({name, description, pattern});
}

void DxfWriter::add_layer(const std::string& name, int aci, int lineweight, const std::string& linetype) {
  if (stage_ != Stage::tables) throw std::logic_error("DXF layers are declared before the entities");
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
    if (version_ >= DxfVersion::r2004) group_int(" 91\n", c.instances);
    group_int("280\n", 0);
    group_int("281\n", 0);
  }
  group(g0, "ENDSEC");
}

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
  check_entities_open();
  if (hatch_) close_hatch();
  group(g0, "ENDSEC");
  write_objects();
  group(g0, "EOF");
  char digits[kHandseedDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(handle_));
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

void DxfWriter::look_groups(const DxfLook& look) {
  if (!look.linetype.empty()) group(g6, look.linetype);
  if (look.aci != kAciByLayer) group_int(g62, look.aci);
  if (look.lineweight != kLineweightByLayer) group_int(g370, look.lineweight);
  if (look.linetype_scale != 1.0) group_real(g48, look.linetype_scale);
  if (look.true_color && version_ >= DxfVersion::r2004) {
    const DxfRgb& c = *look.true_color;
    group_int(g420, (std::clamp(c.r, 0, 255) << 16) | (std::clamp(c.g, 0, 255) << 8) | std::clamp(c.b, 0, 255));
  }
}

void DxfWriter::entity_head(const char* type, const DxfLook& look, const char* subclass) {
  group(g0, type);
  group_handle(g5, next_handle());
  group_handle(g330, fixed_.model_record);
  group(g100, "AcDbEntity");
  group(g8, look.layer.empty() ? std::string_view("0") : look.layer);
  look_groups(look);
  group(g100, subclass);
}

void DxfWriter::point(const DxfLook& look, const DxfVec3& p) {
  check_entities_open();
  check_finite({p.x, p.y, p.z});
  entity_head("POINT", look, "AcDbPoint");
  group_real(g10, p.x);
  group_real(g20, p.y);
  group_real(g30, p.z);
}

void DxfWriter::line(const DxfLook& look, const DxfVec3& a, const DxfVec3& b) {
  check_entities_open();
  check_finite({a.x, a.y, a.z, b.x, b.y, b.z});
  entity_head("LINE", look, "AcDbLine");
  group_real(g10, a.x);
  group_real(g20, a.y);
  group_real(g30, a.z);
  group_real(g11, b.x);
  group_real(g21, b.y);
  group_real(g31, b.z);
}

void DxfWriter::lwpolyline(const DxfLook& look, const Vec2* vertices, std::size_t count, double elevation, bool closed,
                           bool plinegen) {
  check_entities_open();
  check_finite({elevation, look.linetype_scale});
  for (std::size_t i = 0; i < count; ++i) check_finite({vertices[i].x, vertices[i].y});
  entity_head("LWPOLYLINE", look, "AcDbPolyline");
  group_int(g90, static_cast<long long>(count));
  group_int(g70, (closed ? 1 : 0) | (plinegen ? 128 : 0));
  group_real(g38, elevation);
  for (std::size_t i = 0; i < count; ++i) {
    group_real(g10, vertices[i].x);
    group_real(g20, vertices[i].y);
  }
}

void DxfWriter::circle(const DxfLook& look, const DxfVec3& centre, double radius) {
  check_entities_open();
  check_finite({centre.x, centre.y, centre.z, radius});
  entity_head("CIRCLE", look, "AcDbCircle");
  group_real(g10, centre.x);
  group_real(g20, centre.y);
  group_real(g30, centre.z);
  group_real(g40, radius);
}

void DxfWriter::text(const DxfLook& look, const DxfText& t) {
  check_entities_open();
  check_finite({t.at.x, t.at.y, t.at.z, t.height, t.rotation, t.oblique});
  entity_head("TEXT", look, "AcDbText");
  group_real(g10, t.at.x);
  group_real(g20, t.at.y);
  group_real(g30, t.at.z);
  group_real(g40, t.height);
  if (!t.ascii.empty()) {
    group(g1, t.ascii);
  } else {
    group_text(g1, t.text);
  }
  if (t.rotation != 0.0) group_real(g50, t.rotation);
  if (t.oblique != 0.0) group_real(g51, t.oblique);
  if (!t.style.empty()) group(g7, t.style);
  if (t.halign != DxfHAlign::left) group_int(g72, static_cast<int>(t.halign));
  if (t.halign != DxfHAlign::left || t.valign != DxfVAlign::baseline) {
    group_real(g11, t.at.x);
    group_real(g21, t.at.y);
    group_real(g31, t.at.z);
  }
  group(g100, "AcDbText");
  if (t.valign != DxfVAlign::baseline) group_int(g73, static_cast<int>(t.valign));
}

void DxfWriter::solid(const DxfLook& look, const Vec2& c1, const Vec2& c2, const Vec2& c3, const Vec2& c4, double z) {
  check_entities_open();
  check_finite({c1.x, c1.y, c2.x, c2.y, c3.x, c3.y, c4.x, c4.y, z});
  entity_head("SOLID", look, "AcDbTrace");
  const Vec2* corners[] = {&c1, &c2, &c3, &c4};
  const char* codes[][3] = {{g10, g20, g30}, {g11, g21, g31}, {g12, g22, g32}, {g13, g23, g33}};
  for (int i = 0; i < 4; ++i) {
    group_real(codes[i][0], corners[i]->x);
    group_real(codes[i][1], corners[i]->y);
    group_real(codes[i][2], z);
  }
}

void DxfWriter::face3d(const DxfLook& look, const DxfVec3& c1, const DxfVec3& c2, const DxfVec3& c3,
                       const DxfVec3& c4) {
  check_entities_open();
  check_finite({c1.x, c1.y, c1.z, c2.x, c2.y, c2.z, c3.x, c3.y, c3.z, c4.x, c4.y, c4.z});
  entity_head("3DFACE", look, "AcDbFace");
  const DxfVec3* corners[] = {&c1, &c2, &c3, &c4};
  const char* codes[][3] = {{g10, g20, g30}, {g11, g21, g31}, {g12, g22, g32}, {g13, g23, g33}};
  for (int i = 0; i < 4; ++i) {
    group_real(codes[i][0], corners[i]->x);
    group_real(codes[i][1], corners[i]->y);
    group_real(codes[i][2], corners[i]->z);
  }
}

// ---------------------------------------------------------------- hatches

void DxfWriter::append_hatch_path(std::string& out, const Vec2* vertices, std::size_t count) const {
  char digits[32];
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
  group_real("210\n", 0.0);
  group_real("220\n", 0.0);
  group_real("230\n", 1.0);
  group(g2, "SOLID");
  group_int(g70, 1);
  group_int(" 71\n", 0);
  group_int(" 91\n", static_cast<long long>(paths));
  raw(path_bytes);
  group_int(" 75\n", style);
  group_int(" 76\n", 1);
  group_int(" 98\n", 0);
}

void DxfWriter::solid_hatch(const DxfLook& look, const std::vector<Polyline>& paths, int hatch_style) {
  check_entities_open();
  for (const Polyline& path : paths) {
    for (const Vec2& v : path) check_finite({v.x, v.y});
  }
  thread_local std::string bytes;
  bytes.clear();
  for (const Polyline& path : paths) append_hatch_path(bytes, path.data(), path.size());
  write_hatch(look, hatch_style, paths.size(), bytes);
}

void DxfWriter::open_hatch(const DxfLook& look, int hatch_style, std::size_t hatch_buffer_bytes) {
  check_entities_open();
  if (hatch_) throw std::logic_error("one DXF hatch is open at a time");
  hatch_ = std::make_unique<OpenHatch>();
  hatch_->layer = std::string(look.layer);
  hatch_->linetype = std::string(look.linetype);
  hatch_->look = look;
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
  const std::unique_ptr<OpenHatch> hatch = std::move(hatch_);
  if (hatch->paths > 0) write_hatch(hatch->look, hatch->style, hatch->paths, hatch->path_bytes);
}

bool DxfWriter::hatch_open() const {
  return hatch_ != nullptr;
}

}  // namespace karvel
