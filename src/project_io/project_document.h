#pragma once
// The project file and the autosave file: the members of both documents, the
// stored form of every record, and what each of the two project writers
// (Save and Save As) puts in. The documents are laid out as text directly,
// in the same layout dump_json_text gives, because a large project holds
// hundreds of thousands of records.
#include <QString>
#include <array>
#include <chrono>
#include <string>

#include "core/plan_model.h"

namespace karvel {

enum class DocumentForm { save, save_as };

// The View toggles a project stores, in the order of its `view_settings`.
struct StoredViewToggle {
  const char* key;          // member of `view_settings`
  const char* action_name;  // the main window's toggle
  bool default_on;          // value when the member is missing
};
constexpr int kStoredViewToggleCount = 9;
extern const std::array<StoredViewToggle, kStoredViewToggleCount> kStoredViewToggles;
using ViewSettings = std::array<bool, kStoredViewToggleCount>;
ViewSettings default_view_settings();

// The application settings that Save As records; nothing reads them back.
struct StoredAppSettings {
  QString autosave_path;
  int autosave_interval = 5;  // minutes
  int cursor_size = 20;       // pixels
  QString language;           // display name
};

using Clock = std::chrono::system_clock;

// The whole project document. `settings` is written by Save As only.
std::string build_project_document(const PlanModel& model, DocumentForm form, const ViewSettings& view,
                                   const StoredAppSettings& settings, Clock::time_point now);

// The same document written to `path` as it is laid out, a few megabytes
// at a time, through a temporary file renamed over the target: Save of a
// large project needs no second copy of it in memory. Throws IoError and
// leaves the file that was there when the write fails.
void save_project_document(const QString& path, const PlanModel& model, DocumentForm form, const ViewSettings& view,
                           const StoredAppSettings& settings, Clock::time_point now);

// The autosave document: the parameters and the points only.
std::string build_autosave_document(const PlanModel& model, Clock::time_point now);

// Writes a built document through a temporary file, so that a failure leaves
// the previous file whole. Throws IoError.
void write_document(const QString& path, const std::string& text);

// "{name}.json" and "{name}.js$".
QString project_file_name(const QString& project_name);
QString autosave_file_name(const QString& project_name);

// Local time as "2025-03-01 14:05:09", and in ISO 8601 with microseconds
// ("2025-03-01T14:05:09.123456", the fraction left out when it is zero).
std::string local_time_text(Clock::time_point t);
std::string local_iso_time_text(Clock::time_point t);

}  // namespace karvel
