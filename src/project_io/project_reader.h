#pragma once
// Reading a project file back into model records. The reading runs in a
// fixed order of steps (points first, then everything that refers to them),
// resolves stored vertices to survey points by their coordinates, forgives a
// failure inside a symbol list, a drawing element or the grid nodes, and
// fails as a whole on anything else that is malformed.
#include <QString>
#include <functional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/plan_model.h"
#include "project_io/project_document.h"

namespace karvel {

// The stored project name is no usable file name: the file is refused.
class StoredProjectNameError : public FileFormatError {
 public:
  explicit StoredProjectNameError(const QString& name)
      : FileFormatError("the project name stored in the file is not a valid file name: '" + name.toStdString() + "'"),
        name(name) {}
  const char* kind() const noexcept override { return "StoredProjectNameError"; }
  QString name;
};

// A JSON object that holds none of a project document's members (a GeoJSON
// file, some other program's settings): it is refused instead of opening as
// an empty project that the next Close would save into a foreign folder.
class NotAProjectError : public FileFormatError {
 public:
  NotAProjectError()
      : FileFormatError(
            "the file holds no project: it has none of the members project_info, graphics, "
            "view_settings, settings") {}
  const char* kind() const noexcept override { return "NotAProjectError"; }
};

// Whether `key` names a member of a project document's top level: a file
// with none of them is no project (NotAProjectError).
bool is_project_member(std::string_view key);

// No element the editor writes nests its data beyond a few levels; a file
// whose element data nests deeper is refused, as writing it back would lay
// out every level again.
constexpr int kMaxElementDataDepth = 64;

// A drawing element whose data nests deeper than kMaxElementDataDepth.
class ElementNestingError : public FileFormatError {
 public:
  ElementNestingError(std::size_t number, const QString& type)
      : FileFormatError("drawing element " + std::to_string(number) + " (" + type.toStdString() +
                        "): its data nests deeper than " + std::to_string(kMaxElementDataDepth) + " levels"),
        number(number),
        type(type) {}
  const char* kind() const noexcept override { return "ElementNestingError"; }
  std::size_t number;  // its place in the file's list, from 1
  QString type;
};

// What the reading reports while it runs (Open shows it in its busy window).
struct ReadObserver {
  enum class Stage { loading_data, loading_points };
  std::function<void(Stage)> on_stage;
  // After each batch of points: the share converted, 0 to 100.
  std::function<void(int percent)> on_points_progress;
};

// Reads the document `text` into `model`. Lists the document replaces are
// replaced; the boundaries, the TIN and the contour lines are replaced only
// when the document holds at least one of them. `file_folder` is the folder
// the file was opened from (the project's folder when the file names none).
// Returns the stored View toggles. Throws FileFormatError (or
// StoredProjectNameError, NotAProjectError) when the document cannot be read;
// `model` is then partly filled and must be discarded.
ViewSettings read_project_document(std::string_view text, const QString& file_folder, PlanModel& model,
                                   const ReadObserver& observer = {});

// Reads the project file at `path` (the folder holding it stands in for a
// missing stored folder). Throws IoError when the file cannot be read.
ViewSettings read_project_file(const QString& path, PlanModel& model, const ReadObserver& observer = {});

// The number of points converted between two progress reports.
size_t point_batch_size(size_t point_count);

// The key under which the reading finds a point again: east and north in
// whole millimetres, halves to even. Nothing for non-finite coordinates.
struct MillimetreKey {
  long long east = 0;
  long long north = 0;
  bool operator==(const MillimetreKey& o) const { return east == o.east && north == o.north; }
};
std::optional<MillimetreKey> millimetre_key(double east, double north);

}  // namespace karvel
