#pragma once
// Plain project data for the standalone model package: the project's
// settings with their validation, and the project with its points, file
// path, modified flag, statistics and map form.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/json_text.h"
#include "core/models/point_cloud.h"

namespace karvel::models {

inline const QString kProjectFormatVersion = QStringLiteral("1.0.0");

struct ProjectSettings {
  QString name = QStringLiteral("Новый проект");
  QString location;            // folder
  int scale = 1000;            // scale denominator
  double contour_step = 1.0;   // contour interval, metres
  int thick_contour_step = 5;  // contour intervals from one index contour to the next
  double kriging_alpha = 0.5;  // blending coefficient, 0 to 1

  // Validates (ValueError at the first broken rule).
  ProjectSettings();
  ProjectSettings(QString name, QString location = {}, int scale = 1000, double contour_step = 1.0,
                  int thick_contour_step = 5, double kriging_alpha = 0.5);

  // Throws ValueError with the message of the first broken rule.
  void validate() const;
  // Height step between index contours.
  double thick_contour_interval() const { return contour_step * thick_contour_step; }

  Json to_dict() const;
  // Absent keys take their defaults; an unknown key or a value of the wrong
  // kind is a TypeError; the rules above then run.
  static ProjectSettings from_dict(const Json& map);

  bool operator==(const ProjectSettings& o) const;
};

struct ProjectStatistics {
  std::size_t points_count = 0;
  std::size_t visible_points = 0;
  std::size_t surfaces_count = 0;
  std::size_t contours_count = 0;
  std::size_t structural_lines_count = 0;
  std::size_t terrain_symbols_count = 0;
  std::optional<Bounds3D> bounds;
  std::optional<double> project_area;  // plan area of the bounds
};

struct ProjectValidation {
  QStringList errors;
  QStringList warnings;
};

class Project {
 public:
  explicit Project(std::optional<ProjectSettings> settings = std::nullopt);

  ProjectSettings settings;
  PointCollection points;
  // Entries of these sequences have no type of their own in this package.
  std::vector<Json> surfaces;
  std::vector<Json> contours;
  std::vector<Json> structural_lines;
  std::vector<Json> terrain_symbols;
  QString version = kProjectFormatVersion;

  const std::optional<QString>& file_path() const { return file_path_; }
  // A non-empty path also moves the settings' location to its folder.
  void set_file_path(const std::optional<QString>& path);

  bool is_modified() const { return modified_; }
  void mark_modified() { modified_ = true; }
  void mark_saved() { modified_ = false; }

  // The file name without its last extension when a path is set, else the settings' name.
  QString project_name() const;
  ProjectStatistics get_statistics() const;
  // Empties the points and the other sequences; the settings stay.
  void clear_all_data();
  bool has_data() const;
  ProjectValidation validate() const;

  Json to_dict() const;
  static Project from_dict(const Json& map);
  // "Project 'name': 3 points, 0 surfaces, scale 1:1000"
  QString to_string() const;

 private:
  std::optional<QString> file_path_;
  bool modified_ = false;
};

}  // namespace karvel::models
