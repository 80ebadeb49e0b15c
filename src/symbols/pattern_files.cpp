#include "symbols/pattern_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <mutex>
#include <set>
#include <stdexcept>

#include "core/app_paths.h"
#include "core/diagnostic_log.h"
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

// A pattern file past either bound is refused as if it could not be read,
// once noted in the log: the shape is drawn at every node of every area of
// its kind, so a file far beyond one tuft or boulder would stall the paint.
// The files shipped hold 59 and 38 vertices in under 4 KB; the bounds leave
// room for shapes drawn with many times that detail.
constexpr qint64 kMaxPatternFileBytes = 1 << 20;
constexpr std::size_t kMaxPatternVertices = 5000;

// Notes a refused file in the log, once per file while the program runs.
void log_refused(const QString& path, const QString& why) {
  static std::mutex guard;
  static std::set<QString> noted;
  {
    const std::lock_guard<std::mutex> lock(guard);
    if (!noted.insert(QFileInfo(path).absoluteFilePath()).second) return;
  }
  append_log(kEdgeFlipLog, QStringLiteral("[PATTERN][TOO_LARGE] %1: %2\n").arg(path, why));
}

struct PatternText {
  QString path;
  QByteArray text;
};

std::optional<PatternText> read_first(const QStringList& folders, const char* name) {
  for (const QString& folder : folders) {
    const QString path = QDir(folder).filePath(QString::fromUtf8(name));
    const QFileInfo info(path);
    if (!info.exists()) continue;
    if (info.size() > kMaxPatternFileBytes) {
      log_refused(path, QStringLiteral("%1 bytes, more than %2").arg(info.size()).arg(kMaxPatternFileBytes));
      return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Read no further than the bound, should the file have grown meanwhile.
    QByteArray text = file.read(kMaxPatternFileBytes + 1);
    if (text.size() > kMaxPatternFileBytes) {
      log_refused(path, QStringLiteral("more than %1 bytes").arg(kMaxPatternFileBytes));
      return std::nullopt;
    }
    return PatternText{path, std::move(text)};
  }
  return std::nullopt;
}

// The shape, unless it has more vertices than a pattern may.
template <class Shape>
std::optional<Shape> within_bound(std::optional<Shape> shape, std::size_t vertices, const QString& path) {
  if (shape && vertices > kMaxPatternVertices) {
    log_refused(path, QStringLiteral("%1 vertices, more than %2").arg(vertices).arg(kMaxPatternVertices));
    return std::nullopt;
  }
  return shape;
}

}  // namespace

namespace {
QString clean_folder(const QString& folder) {
  return QDir::cleanPath(QDir(folder).absolutePath());
}
}  // namespace

QStringList program_pattern_folders() {
  const QString program = clean_folder(AppPaths::executable_dir());
  QStringList folders{program};
  QDir parent(program);
  if (parent.cdUp()) folders << parent.filePath(QStringLiteral("ZEV"));
  return folders;
}

QStringList pattern_folders() {
  // The program's own folder, the folder of its packaged data when that is
  // another one, then ZEV beside the program's folder.
  QStringList folders = program_pattern_folders();
  const QString data = clean_folder(AppPaths::program_dir());
  if (data != folders.front()) folders.insert(1, data);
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
  const std::optional<PatternText> file = read_first(folders, kReedPatternFile);
  if (!file) return std::nullopt;
  std::optional<ReedTuft> tuft = parse_reed_pattern(file->text);
  const std::size_t vertices = tuft ? (*tuft)[0].size() + (*tuft)[1].size() + (*tuft)[2].size() : 0;
  return within_bound(std::move(tuft), vertices, file->path);
}

std::optional<Polyline> load_boulder_pattern(const QStringList& folders) {
  const std::optional<PatternText> file = read_first(folders, kBoulderPatternFile);
  if (!file) return std::nullopt;
  std::optional<Polyline> outline = parse_boulder_pattern(file->text);
  const std::size_t vertices = outline ? outline->size() : 0;
  return within_bound(std::move(outline), vertices, file->path);
}

}  // namespace karvel
