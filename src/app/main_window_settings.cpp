// The settings file "karvel_settings.json" (theme, autosave, language,
// toolbar arrangement) and the start folder of the file dialogs.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <iostream>

#include "app/main_window.h"
#include "core/app_paths.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "core/numbers.h"
#include "core/save_file.h"

namespace karvel {

namespace {

const QString kSettingsFileName = QStringLiteral("karvel_settings.json");
constexpr int kDefaultAutosaveMinutes = 5;
constexpr int kMinAutosaveMinutes = 1;
constexpr int kMaxAutosaveMinutes = 60;
constexpr int kCursorHalfSizePx = 24;
// Files not yet written by this program kept the older, larger cursor.
constexpr int kUncustomizedCursorHalfSizePx = 50;

QString default_autosave_path() {
  try {
    return QDir(AppPaths::downloads_dir()).filePath(QStringLiteral("AutoSave"));
  } catch (...) {
    return AppPaths::home_dir();
  }
}

QString per_user_dir() {
  return QDir(AppPaths::user_data_dir()).filePath(QStringLiteral("Karvel"));
}

std::string utf8(const QString& s) {
  return s.toUtf8().toStdString();
}

// A value counts as false the way a hand-edited file may spell it: false,
// null, 0, an empty text, array or object.
bool truthy(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_null()) return false;
  if (v.is_number()) return v.get<double>() != 0.0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  return true;
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Reads a section; a missing one counts as empty, one of another kind is damage.
const Json& section(const Json& root, const char* key) {
  static const Json empty = Json::object();
  const Json* s = member(root, key);
  if (!s) return empty;
  if (!s->is_object()) throw FileFormatError(std::string("'") + key + "' is not an object");
  return *s;
}

// The autosave period as a whole number of minutes within 1..60; a value
// that is no number gives the default, so that no hand-edited value can make
// the timer fire continuously.
int autosave_minutes_from(const Json& v) {
  if (!v.is_number() || v.is_boolean()) return kDefaultAutosaveMinutes;
  const double minutes = v.get<double>();
  if (!std::isfinite(minutes)) return kDefaultAutosaveMinutes;
  const double whole = round_half_even(minutes);
  if (whole < kMinAutosaveMinutes) return kMinAutosaveMinutes;
  if (whole > kMaxAutosaveMinutes) return kMaxAutosaveMinutes;
  return static_cast<int>(whole);
}

bool is_language_name(const QString& name) {
  return name == kLanguageRu || name == kLanguageEn || name == kLanguageZh;
}

// The application and global sections, as every write of the file has them.
Json settings_content(const MainWindow& w) {
  Json content;
  content["application"] = {{"dark_theme", w.is_dark_theme}};
  content["global_settings"] = {{"autosave_path", utf8(w.autosave_path)},
                                {"autosave_interval", w.autosave_interval},
                                {"language", utf8(w.language)},
                                {"_customized", true}};
  return content;
}

void write_settings_json(const QString& path, const Json& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  write_file_atomically(path, QByteArray::fromStdString(dump_json_text(content, 4)));
}

}  // namespace

QString MainWindow::_get_settings_file_path() {
  QStringList candidates;
  candidates << QDir(AppPaths::executable_dir()).filePath(kSettingsFileName);
  candidates << QDir(per_user_dir()).filePath(kSettingsFileName);
  candidates << QDir(AppPaths::working_dir()).filePath(kSettingsFileName);
  for (const QString& c : candidates)
    if (QFileInfo(c).isFile()) return c;
  for (const QString& c : candidates)
    if (QDir().mkpath(QFileInfo(c).absolutePath())) return c;
  return kSettingsFileName;
}

QString MainWindow::_ensure_settings_file_exists(const QString& settings_file) {
  if (QFileInfo(settings_file).isFile()) return settings_file;
  Json content = settings_content(*this);
  content["ui"] = Json::object();
  try {
    write_settings_json(settings_file, content);
    return settings_file;
  } catch (const std::exception& e) {
    std::cout << "Error creating settings file " << utf8(settings_file) << ": " << e.what() << std::endl;
  }
  QString fallback;
  try {
    fallback = QDir(per_user_dir()).filePath(kSettingsFileName);
    write_settings_json(fallback, content);
    return fallback;
  } catch (const std::exception& e) {
    std::cout << "Error creating settings file " << utf8(fallback) << ": " << e.what() << std::endl;
  }
  return settings_file;
}

void MainWindow::load_settings() {
  model.project_name = kNoProjectName;
  model.project_folder.clear();
  model.survey_scale = QStringLiteral("1000");
  model.contour_height = QStringLiteral("0.5");
  model.thick_contour_step = QStringLiteral("5");
  is_dark_theme = false;
  autosave_path = default_autosave_path();
  autosave_interval = kDefaultAutosaveMinutes;
  cross_cursor_size = kCursorHalfSizePx;
  language = kLanguageRu;

  try {
    if (_settings_file_path.isEmpty()) _settings_file_path = _get_settings_file_path();
    _settings_file_path = _ensure_settings_file_exists(_settings_file_path);
    QFile file(_settings_file_path);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly))
      throw IoError(QStringLiteral("%1: %2").arg(_settings_file_path, file.errorString()));
    const Json root = parse_json_text(file.readAll().toStdString());
    if (!root.is_object()) throw FileFormatError("the settings file is not a JSON object");

    // Each value is taken only when it has the right kind; anything else
    // keeps its starting value instead of reaching a timer or a widget.
    const Json& application = section(root, "application");
    if (const Json* v = member(application, "dark_theme"); v && v->is_boolean()) is_dark_theme = v->get<bool>();

    const Json& global = section(root, "global_settings");
    if (const Json* v = member(global, "autosave_path"); v && v->is_string())
      autosave_path = QString::fromStdString(v->get<std::string>());
    if (const Json* v = member(global, "autosave_interval")) autosave_interval = autosave_minutes_from(*v);
    if (const Json* v = member(global, "language"); v && v->is_string()) {
      const QString name = QString::fromStdString(v->get<std::string>());
      if (is_language_name(name)) language = name;
    }

    const Json* customized = member(global, "_customized");
    if (!customized || !truthy(*customized)) {
      autosave_path = default_autosave_path();
      autosave_interval = kDefaultAutosaveMinutes;
      cross_cursor_size = kUncustomizedCursorHalfSizePx;
      language = kLanguageRu;
    }

    // A bare "AutoSave" would be a folder relative to wherever the program
    // was started.
    const QString trimmed = autosave_path.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(QStringLiteral("autosave"), Qt::CaseInsensitive) == 0)
      autosave_path = default_autosave_path();

    const Json& ui = section(root, "ui");
    if (const Json* v = member(ui, "toolbar_blocks_state");
        v && v->is_string() && !v->get_ref<const std::string&>().empty())
      _pending_toolbar_state = QString::fromStdString(v->get<std::string>());
  } catch (const std::exception& e) {
    std::cout << "Error loading settings: " << e.what() << std::endl;
  }
}

void MainWindow::save_settings() {
  try {
    if (_settings_file_path.isEmpty()) _settings_file_path = _get_settings_file_path();
    _settings_file_path = _ensure_settings_file_exists(_settings_file_path);

    Json content = settings_content(*this);
    if (const auto state = _toolbar_state_to_string(_capture_toolbar_state())) {
      content["ui"] = {{"toolbar_blocks_state", utf8(*state)}};
      // A later rebuild of the blocks falls back on the arrangement last saved.
      _pending_toolbar_state = *state;
    }
    write_settings_json(_settings_file_path, content);
  } catch (const std::exception& e) {
    std::cout << "Error saving settings: " << e.what() << std::endl;
  }
}

QString MainWindow::get_initial_directory() {
  if (!model.project_folder.isEmpty() && QDir(model.project_folder).exists()) return model.project_folder;
  const QString project_dir = QDir(AppPaths::program_dir()).filePath(QStringLiteral("Project"));
  if (QDir().mkpath(project_dir)) return project_dir;
  return QDir(AppPaths::home_dir()).filePath(QStringLiteral("Documents"));
}

}  // namespace karvel
