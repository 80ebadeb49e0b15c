/*
 * Defines project settings with range checks and a strict dictionary form, and a project that
 * holds points plus counts of other lists. from_dict reads the settings first, then each point
 * entry, checking every field's type. It marks the result saved. to_dict writes the settings and
 * the points, and writes the other lists as empty arrays. validate collects problems into errors
 * and warnings instead of throwing, except that settings failures are caught and turned into
 * report entries.
 */
#include "core/models/project.h"

#include <QFileInfo>
#include <cmath>

#include "core/errors.h"

namespace karvel::models {

namespace {

// These are the only keys the settings dictionary may hold; any other key is refused.
const char* const kSettingsKeys[] = {"name",         "location",           "scale",
                                     "contour_step", "thick_contour_step", "kriging_alpha"};

QString text_of(const Json& v, const char* key) {
  if (!v.is_string()) throw TypeError(QStringLiteral("Поле '%1' должно быть строкой").arg(key));
  return QString::fromStdString(v.get<std::string>());
}

double number_of(const Json& v, const char* key) {
  if (!v.is_number()) throw TypeError(QStringLiteral("Поле '%1' должно быть числом").arg(key));
  return v.get<double>();
}

int whole_number_of(const Json& v, const char* key) {
  // A whole-valued number is accepted, so 1000.0 gives 1000 while 2.5 is refused. The limit of 2e9
  // keeps the value inside the range of int.
  const double d = number_of(v, key);
  if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 2e9)
    throw TypeError(QStringLiteral("Поле '%1' должно быть целым числом").arg(key));
  return static_cast<int>(d);
}

bool flag_of(const Json& v, const char* key) {
  if (!v.is_boolean()) throw TypeError(QStringLiteral("Поле '%1' должно быть логическим значением").arg(key));
  return v.get<bool>();
}

// Returns null when the key is absent, so a key that is present with a null value can still be
// told apart.
const Json* member(const Json& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

// Python's Path.stem: the name without its last extension; a leading dot
// alone is no extension.
QString stem_of(const QString& path) {
  // For example, "a/plan.v2.json" gives "plan.v2", ".hidden" stays whole because the dot is at 0,
  // and "name." stays whole because the dot is last.
  const QString name = QFileInfo(path).fileName();
  const int dot = name.lastIndexOf('.');
  return (dot > 0 && dot < name.size() - 1) ? name.left(dot) : name;
}

}  // namespace

ProjectSettings::ProjectSettings() {
  // The defaults pass through the same checks as any other settings.
  validate();
}

ProjectSettings::ProjectSettings(QString name_, QString location_, int scale_, double contour_step_,
                                 int thick_contour_step_, double kriging_alpha_)
    : name(std::move(name_)),
      location(std::move(location_)),
      scale(scale_),
      contour_step(contour_step_),
      thick_contour_step(thick_contour_step_),
      kriging_alpha(kriging_alpha_) {
  validate();
}

void ProjectSettings::validate() const {
  // Written as "not greater than" so that NaN fails too; an infinite
  // interval would make an endless level loop.
  if (!(scale > 0)) throw ValueError(QStringLiteral("Масштаб должен быть больше 0"));
  if (!(contour_step > 0) || !std::isfinite(contour_step))
    throw ValueError(QStringLiteral("Высота сечения должна быть больше 0"));
  if (!(thick_contour_step > 0)) throw ValueError(QStringLiteral("Шаг утолщенных горизонталей должен быть больше 0"));
  // Both 0 and 1 are allowed, and NaN fails because the test is written as a positive range.
  if (!(kriging_alpha >= 0.0 && kriging_alpha <= 1.0))
    throw ValueError(QStringLiteral("Коэффициент смешивания должен быть от 0 до 1"));
}

Json ProjectSettings::to_dict() const {
  // The keys come out in the fixed order of insertion, because the object keeps that order.
  Json out = Json::object();
  out["name"] = name.toStdString();
  out["location"] = location.toStdString();
  out["scale"] = scale;
  out["contour_step"] = contour_step;
  out["thick_contour_step"] = thick_contour_step;
  out["kriging_alpha"] = kriging_alpha;
  return out;
}

ProjectSettings ProjectSettings::from_dict(const Json& map) {
  if (!map.is_object()) throw TypeError(QStringLiteral("Настройки проекта должны быть словарём"));
  // Every key is checked before any value is read, so an unknown key fails even when the known
  // values are valid.
  for (const auto& item : map.items()) {
    const bool known =
        std::any_of(std::begin(kSettingsKeys), std::end(kSettingsKeys), [&](const char* k) { return item.key() == k; });
    if (!known)
      throw TypeError(QStringLiteral("Неизвестное поле настроек: '%1'").arg(QString::fromStdString(item.key())));
  }
  // Keys that are absent keep their defaults.
  ProjectSettings s;
  if (auto* v = member(map, "name")) s.name = text_of(*v, "name");
  if (auto* v = member(map, "location")) s.location = text_of(*v, "location");
  if (auto* v = member(map, "scale")) s.scale = whole_number_of(*v, "scale");
  if (auto* v = member(map, "contour_step")) s.contour_step = number_of(*v, "contour_step");
  if (auto* v = member(map, "thick_contour_step")) s.thick_contour_step = whole_number_of(*v, "thick_contour_step");
  if (auto* v = member(map, "kriging_alpha")) s.kriging_alpha = number_of(*v, "kriging_alpha");
  // The fields are assigned directly, bypassing the checking constructor, so the combined result
  // is checked here.
  s.validate();
  return s;
}

bool ProjectSettings::operator==(const ProjectSettings& o) const {
  return name == o.name && location == o.location && scale == o.scale && contour_step == o.contour_step &&
         thick_contour_step == o.thick_contour_step && kriging_alpha == o.kriging_alpha;
}

// Without settings, the project takes the defaults.
Project::Project(std::optional<ProjectSettings> s) : settings(s ? std::move(*s) : ProjectSettings()) {}

void Project::set_file_path(const std::optional<QString>& path) {
  // An empty path clears the path, just as no path does, and leaves the location unchanged.
  if (!path || path->isEmpty()) {
    file_path_.reset();
    return;
  }
  file_path_ = *path;
  // The location becomes the file's directory, so "dir/a.json" gives "dir".
  settings.location = QFileInfo(*path).path();
}

QString Project::project_name() const {
  // A project with a file is named after the file's stem, and one without a file uses the name in
  // its settings.
  return file_path_ ? stem_of(*file_path_) : settings.name;
}

ProjectStatistics Project::get_statistics() const {
  ProjectStatistics st;
  st.points_count = points.size();
  st.visible_points = points.get_visible_points().size();
  st.surfaces_count = surfaces.size();
  st.contours_count = contours.size();
  st.structural_lines_count = structural_lines.size();
  st.terrain_symbols_count = terrain_symbols.size();
  st.bounds = points.get_bounds();
  // The area is that of the bounding rectangle of the visible points: x from 0 to 10 and y from 0
  // to 5 give 50.
  if (st.bounds) st.project_area = (st.bounds->max_x - st.bounds->min_x) * (st.bounds->max_y - st.bounds->min_y);
  return st;
}

void Project::clear_all_data() {
  points.clear();
  surfaces.clear();
  contours.clear();
  structural_lines.clear();
  terrain_symbols.clear();
  mark_modified();
}

bool Project::has_data() const {
  return !points.empty() || !surfaces.empty() || !contours.empty() || !structural_lines.empty() ||
         !terrain_symbols.empty();
}

ProjectValidation Project::validate() const {
  ProjectValidation report;
  try {
    settings.validate();
  } catch (const ValueError& e) {
    report.errors << QStringLiteral("Ошибка в настройках: %1").arg(error_message(e));
  }
  // Fewer than three points gives only a warning, not an error.
  if (points.empty())
    report.warnings << QStringLiteral("Проект не содержит точек");
  else if (points.size() < 3)
    report.warnings << QStringLiteral("Недостаточно точек для построения поверхности (минимум 3)");
  // The error is reported when all visible points share one x value or one y value.
  if (const auto b = points.get_bounds(); b && (b->max_x == b->min_x || b->max_y == b->min_y))
    report.errors << QStringLiteral("Все точки лежат на одной линии");
  return report;
}

Json Project::to_dict() const {
  Json pts = Json::array();
  for (const auto& p : points) {
    Json entry = Json::object();
    entry["x"] = p.x;
    entry["y"] = p.y;
    entry["z"] = p.z;
    entry["name"] = p.name.toStdString();
    entry["description"] = p.description.toStdString();
    entry["is_visible"] = p.is_visible;
    pts.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["version"] = version.toStdString();
  out["settings"] = settings.to_dict();
  out["points"] = std::move(pts);
  // These four lists are always written as empty arrays.
  for (const char* key : {"surfaces", "contours", "structural_lines", "terrain_symbols"}) out[key] = Json::array();
  return out;
}

Project Project::from_dict(const Json& map) {
  if (!map.is_object()) throw TypeError(QStringLiteral("Проект должен быть словарём"));
  const Json* s = member(map, "settings");
  // The settings are parsed first, so a settings error fails before any point is read.
  Project project(s ? ProjectSettings::from_dict(*s) : ProjectSettings());
  if (const Json* v = member(map, "version")) project.version = text_of(*v, "version");
  // A null points field counts as absent and leaves the project with no points.
  if (const Json* pts = member(map, "points"); pts && !pts->is_null()) {
    if (!pts->is_array()) throw TypeError(QStringLiteral("Поле 'points' должно быть списком"));
    for (const Json& entry : *pts) {
      if (!entry.is_object()) throw TypeError(QStringLiteral("Точка должна быть словарём"));
      for (const char* axis : {"x", "y", "z"})
        if (!member(entry, axis)) throw ValueError(QStringLiteral("У точки нет координаты '%1'").arg(axis));
      const Json* name = member(entry, "name");
      const Json* description = member(entry, "description");
      const Json* visible = member(entry, "is_visible");
      // A missing name or description becomes empty, and missing visibility means visible.
      project.points.add_point(Point3D::from_values(entry.at("x"), entry.at("y"), entry.at("z"),
                                                    name ? text_of(*name, "name") : QString(),
                                                    description ? text_of(*description, "description") : QString(),
                                                    visible ? flag_of(*visible, "is_visible") : true));
    }
  }
  // A freshly loaded project counts as unmodified.
  project.mark_saved();
  return project;
}

QString Project::to_string() const {
  // The name comes from project_name, so a saved project shows its file's stem.
  return QStringLiteral("Project '%1': %2 points, %3 surfaces, scale 1:%4")
      .arg(project_name(), QString::number(points.size()), QString::number(surfaces.size()),
           QString::number(settings.scale));
}

}  // namespace karvel::models
