#include "symbols/pattern_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <stdexcept>

#include "core/app_paths.h"
#include "core/json_text.h"

namespace karvel {

const char* const kReedPatternFile = "камыш.json";
const char* const kBoulderPatternFile = "валун.json";

namespace {

// A list of [x, y] pairs; empty for a missing (null) value. Throws on any
// other form.
Polyline pairs_of(const Json& value) {
  Polyline out;
  if (value.is_null()) return out;
  if (!value.is_array()) throw std::invalid_argument("not a list");
  out.reserve(value.size());
  for (const Json& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number())
      throw std::invalid_argument("not a pair");
    const Vec2 p{pair[0].get<double>(), pair[1].get<double>()};
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) throw std::invalid_argument("not a finite pair");
    out.push_back(p);
  }
  return out;
}

// The member `key` of an object (null when absent); throws when `value` is
// neither an object nor null.
const Json& member(const Json& value, const char* key) {
  static const Json absent;
  if (value.is_null()) return absent;
  if (!value.is_object()) throw std::invalid_argument("not an object");
  const auto it = value.find(key);
  return it == value.end() ? absent : *it;
}

std::optional<QByteArray> read_first(const QStringList& folders, const char* name) {
  for (const QString& folder : folders) {
    const QString path = QDir(folder).filePath(QString::fromUtf8(name));
    if (!QFileInfo::exists(path)) continue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
  }
  return std::nullopt;
}

}  // namespace

QStringList pattern_folders() {
  const QString program = AppPaths::program_dir();
  QDir parent(program);
  const QString zev = parent.cdUp() ? parent.filePath(QStringLiteral("ZEV")) : QString();
  QStringList folders{program};
  if (!zev.isEmpty()) folders << zev;
  return folders;
}

std::optional<ReedTuft> parse_reed_pattern(const QByteArray& text) {
  try {
    const Json doc = parse_json_text(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    ReedTuft tuft;
    const char* keys[3] = {"polyline_1", "polyline_2", "polyline_3"};
    for (std::size_t i = 0; i < 3; ++i) {
      tuft[i] = pairs_of(member(doc, keys[i]));
      if (tuft[i].empty()) return std::nullopt;
    }
    return tuft;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Polyline> parse_boulder_pattern(const QByteArray& text) {
  try {
    const Json doc = parse_json_text(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    Polyline outline = pairs_of(member(member(member(doc, "polyline"), "geometry"), "coordinates"));
    if (outline.empty()) return std::nullopt;
    return outline;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<ReedTuft> load_reed_pattern(const QStringList& folders) {
  const std::optional<QByteArray> text = read_first(folders, kReedPatternFile);
  if (!text) return std::nullopt;
  return parse_reed_pattern(*text);
}

std::optional<Polyline> load_boulder_pattern(const QStringList& folders) {
  const std::optional<QByteArray> text = read_first(folders, kBoulderPatternFile);
  if (!text) return std::nullopt;
  return parse_boulder_pattern(*text);
}

}  // namespace karvel
