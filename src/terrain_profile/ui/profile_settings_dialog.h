#pragma once
// The profile settings dialog: the profile's name, scales, levels and
// ordinate step for one chosen line and PK0. "Preview window" and "Export to
// DXF" compute the ground line over the TIN and lay out the sheet, or reuse
// the drawing computed last while the fields, the TIN and the survey points
// are unchanged. Modeless; every failure is a warning box and changes nothing.
#include <QDialog>
#include <QPointer>
#include <array>
#include <cstdint>
#include <optional>

#include "terrain_profile/profile_drawing.h"
#include "terrain_profile/ui/profile_preview_window.h"
#include "terrain_profile/ui/profile_selection.h"

class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

namespace karvel {

class AppContext;

class ProfileSettingsDialog : public QDialog {
 public:
  ProfileSettingsDialog(AppContext& ctx, ProfileSelection selection);

  // The drawing for the fields as they stand: the cached one, else built
  // (and cached); nothing after a failure, which has shown its warning.
  std::optional<ProfileDrawing> drawing();
  void on_preview();
  void on_export();
  void on_exit();
  // The file name the export suggests, without its folder.
  QString suggested_file_name() const;

  QLineEdit* name_edit = nullptr;
  QSpinBox* h_scale = nullptr;
  QSpinBox* v_scale = nullptr;
  QDoubleSpinBox* bottom_level = nullptr;
  QDoubleSpinBox* top_level = nullptr;
  QSpinBox* ord_step = nullptr;

  bool has_cache() const { return cached_.has_value(); }
  // How many drawings were built (the TIN walked) so far.
  int builds() const { return builds_; }
  ProfilePreviewWindow* latest_preview() const { return preview_win_; }

 private:
  std::optional<ProfileDrawing> build();
  void preview();
  void export_dxf();
  // Runs a handler; a failure it lets out becomes a critical box with
  // `failure`, its "{}" replaced by the failure's text.
  void guarded(void (ProfileSettingsDialog::*op)(), const QString& failure);
  void invalidate_cache() { cached_.reset(); }
  void preview_closed();
  void warn(const QString& title, const QString& text);
  std::array<std::uint64_t, 2> model_key() const;

  AppContext& ctx_;
  const ProfileSelection selection_;
  std::optional<ProfileDrawing> cached_;
  std::array<std::uint64_t, 2> cached_key_{};
  QPointer<ProfilePreviewWindow> preview_win_;
  int builds_ = 0;
};

// A new dialog for the selection, shown without modality; the latest one is
// kept for `latest_profile_settings_dialog`.
ProfileSettingsDialog* open_profile_settings_dialog(AppContext& ctx, const ProfileSelection& selection);
ProfileSettingsDialog* latest_profile_settings_dialog();
// The PK0 click's hand-over: the dialog, or the failure in a critical box.
void open_profile_settings_from_canvas(AppContext& ctx, const ProfileSelection& selection);

}  // namespace karvel
