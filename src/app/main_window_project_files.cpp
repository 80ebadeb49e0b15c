// File > Save and Save As, the autosave timer and its file.
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "app/main_window.h"
#include "app/project_window_state.h"
#include "core/errors.h"
#include "core/project_name.h"
#include "core/save_file.h"
#include "project_io/project_document.h"
#include "project_io/project_open_save.h"
#include "project_io/ui/project_ui_support.h"

namespace karvel {

namespace {

// Converts the autosave period, kept in minutes, into the milliseconds the timer is started with;
// for example, 5 minutes gives 5 * 60000 = 300000.
constexpr int kMillisecondsPerMinute = 60 * 1000;
// After Save As the window title is this base, then " - ", then the new project name.
const QString kOldTitleBase = QStringLiteral("Karvel - Pelomir v.2.01");

// Shared by report_write_failure and confirm_close_without_saving, so both boxes carry the same
// title in the current language.
QString save_error_title(const MainWindow& w) {
  return w._tr(QStringLiteral("Ошибка сохранения"), QStringLiteral("Save error"), QStringLiteral("保存錯誤"));
}

QString save_completed_title(const MainWindow& w) {
  return w._tr(QStringLiteral("Сохранение завершено"), QStringLiteral("Save completed"), QStringLiteral("保存完成"));
}

// The failure of writing the file, told to the user; the save returns false.
bool report_write_failure(MainWindow& w, const std::exception& e) {
  // Stored before the box is shown, so a caller such as confirm_close_with_save can repeat the
  // reason after this returns false.
  w.last_save_failure = error_message(e);
  w.prompts().message(&w, MessageKind::critical, save_error_title(w),
                      w._tr(QStringLiteral("Не удалось сохранить проект:\n%1"),
                            QStringLiteral("Failed to save project:\n%1"), QStringLiteral("無法保存項目：\n%1"))
                          .arg(w.last_save_failure));
  return false;
}

// Asks before an existing file is replaced (No the default); on No the save
// ends and `last_save_failure` says so.
bool confirm_overwrite(MainWindow& w, const QString& path) {
  // Only an existing regular file leads to the question; a path with nothing there goes straight
  // on to the write.
  if (!QFileInfo(path).isFile()) return true;  // a folder in the way fails at the write
  const QString file_name = QFileInfo(path).fileName();
  const Answer answer = w.prompts().question(
      &w, w._tr(QStringLiteral("Файл существует"), QStringLiteral("File exists"), QStringLiteral("文件已存在")),
      w._tr(QStringLiteral("Файл '%1' уже существует.\nПерезаписать?"),
            QStringLiteral("File '%1' already exists.\nOverwrite?"), QStringLiteral("文件 '%1' 已存在。\n是否覆蓋？"))
          .arg(file_name),
      {Answer::yes, Answer::no}, Answer::no);
  if (answer == Answer::yes) return true;
  // A refusal counts as a failed save, so a caller that offers to close without saving can show
  // why nothing was written.
  w.last_save_failure = w._tr(QStringLiteral("Файл не перезаписан:\n%1"),
                              QStringLiteral("The file was not overwritten:\n%1"), QStringLiteral("文件未被覆蓋：\n%1"))
                            .arg(path);
  return false;
}

// Bundles the autosave folder, autosave period, cursor size and language, so the saved document
// carries them alongside the model.
StoredAppSettings app_settings_of(const MainWindow& w) {
  return {w.autosave_path, w.autosave_interval, w.cross_cursor_size, w.language};
}

}  // namespace

bool MainWindow::save_project() {
  // The block lives until the function returns, including every early return below, so it covers
  // the prompts as well as the write.
  const AutosaveBlock block(context());
  // Cleared first, so a true return leaves no stale reason behind; each false return below sets
  // its own.
  last_save_failure.clear();
  // With no points and no open project there is nothing to save. With points but no project, the
  // properties dialog is offered below instead.
  if (model.points.empty() && !project_is_open()) {
    prompts().message(
        this, MessageKind::information,
        _tr(QStringLiteral("Сохранение"), QStringLiteral("Save"), QStringLiteral("保存")),
        _tr(QStringLiteral("Ни один проект еще не открыт.\nСначала создайте новый проект или откройте "
                           "существующий."),
            QStringLiteral("No project is open yet.\nCreate a new project or open an existing one first."),
            QStringLiteral("尚未打開任何項目。\n請先創建新項目或打開現有項目。")));
    last_save_failure =
        _tr(QStringLiteral("Проект не открыт"), QStringLiteral("Project not open"), QStringLiteral("未打開項目"));
    return false;
  }
  if (!project_is_open()) {
    project_properties();
    // The dialog may be cancelled, so the project's state is checked again once it closes.
    if (!project_is_open()) {
      last_save_failure =
          _tr(QStringLiteral("Проект не открыт"), QStringLiteral("Project not open"), QStringLiteral("未打開項目"));
      return false;
    }
  }
  // Contours made here stay in the model, also when nothing is written.
  generate_missing_contours(model);

  const QString folder = model.project_folder;
  QString reason;
  // The folder is created only when it is missing; make_folder fills reason when it fails.
  if (!QDir(folder).exists() && !make_folder(folder, reason)) {
    const QString error = QStringLiteral("%1: cannot create the folder (%2)").arg(folder, reason);
    prompts().message(
        this, MessageKind::critical, _tr(QStringLiteral("Ошибка"), QStringLiteral("Error"), QStringLiteral("錯誤")),
        _tr(QStringLiteral("Не удалось создать папку проекта:\n%1"),
            QStringLiteral("Failed to create project folder:\n%1"), QStringLiteral("無法創建項目資料夾：\n%1"))
            .arg(error));
    last_save_failure = error;
    return false;
  }

  // Save always writes into model.project_folder under a name derived from model.project_name, and
  // Save As updates both.
  const QString file_name = project_file_name(model.project_name);
  const QString path = QDir(folder).filePath(file_name);
  if (!confirm_overwrite(*this, path)) return false;

  try {
    save_project_document(path, model, DocumentForm::save, current_view_settings(*this), app_settings_of(*this),
                          Clock::now());
  } catch (const std::exception& e) {
    return report_write_failure(*this, e);
  }
  // Cleared only after a successful write, so a failed write still triggers the save question at
  // shutdown.
  model.project_dirty = false;
  prompts().message(this, MessageKind::information, save_completed_title(*this),
                    _tr(QStringLiteral("Проект успешно сохранен:\n%1"),
                        QStringLiteral("Project saved successfully:\n%1"), QStringLiteral("項目已成功保存：\n%1"))
                        .arg(path));
  return true;
}

bool MainWindow::save_project_as() {
  const AutosaveBlock block(context());
  last_save_failure.clear();
  // The suggested path is the current project's file name inside the folder chosen by
  // get_initial_directory.
  const QString chosen = prompts().save_file(
      this,
      _tr(QStringLiteral("Сохранить проект как"), QStringLiteral("Save project as"), QStringLiteral("項目另存為")),
      QDir(get_initial_directory()).filePath(project_file_name(model.project_name)),
      _tr(QStringLiteral("JSON файлы (*.json);;Все файлы (*.*)"),
          QStringLiteral("JSON files (*.json);;All files (*.*)"), QStringLiteral("JSON 文件 (*.json);;所有文件 (*.*)")),
      nullptr, OverwriteCheck::caller);  // asked below, once the name is known to be valid
  // An empty path means the chooser was cancelled; the reason is still set for callers that report
  // it.
  if (chosen.isEmpty()) {
    last_save_failure =
        _tr(QStringLiteral("Сохранение отменено"), QStringLiteral("Save cancelled"), QStringLiteral("保存已取消"));
    return false;
  }
  // The file's base name becomes the project's name: one that Open would
  // refuse is refused here, before anything is written.
  const QFileInfo info(chosen);
  // completeBaseName drops only the last suffix, so "site.v2.json" is checked as "site.v2".
  if (!is_valid_project_name(info.completeBaseName())) {
    last_save_failure = invalid_project_name_text(current_language());
    prompts().message(this, MessageKind::warning,
                      _tr(QStringLiteral("Предупреждение"), QStringLiteral("Warning"), QStringLiteral("警告")),
                      last_save_failure);
    return false;
  }
  // The file chooser does not confirm a replacement itself.
  if (!confirm_overwrite(*this, chosen)) return false;
  // The old name and folder are kept so that a failed write can restore them; otherwise the model
  // would name a file that was never written.
  const QString old_name = model.project_name;
  const QString old_folder = model.project_folder;
  // Set before the write because save_project_document receives the model, so the document stores
  // the new name and folder.
  model.project_folder = info.absolutePath();
  model.project_name = info.completeBaseName();
  try {
    save_project_document(chosen, model, DocumentForm::save_as, current_view_settings(*this), app_settings_of(*this),
                          Clock::now());
  } catch (const std::exception& e) {
    model.project_name = old_name;
    model.project_folder = old_folder;
    return report_write_failure(*this, e);
  }
  model.project_dirty = false;
  prompts().message(this, MessageKind::information, save_completed_title(*this),
                    _tr(QStringLiteral("Проект успешно сохранен как:\n%1"), QStringLiteral("Project saved as:\n%1"),
                        QStringLiteral("項目已另存為：\n%1"))
                        .arg(chosen));
  // The title and label change only after a successful write, since a failure has already restored
  // the old name.
  setWindowTitle(kOldTitleBase + QStringLiteral(" - ") + model.project_name);
  if (project_label) project_label->setText(model.project_name);
  update_menu_state();
  return true;
}

// Returns true only on Yes. No is the default answer, so the close is refused unless the user
// explicitly agrees.
bool MainWindow::confirm_close_without_saving(const QString& reason) {
  const Answer answer =
      prompts().question(this, save_error_title(*this),
                         _tr(QStringLiteral("Не удалось сохранить проект:\n%1\n\nЗакрыть проект без сохранения?"),
                             QStringLiteral("Failed to save project:\n%1\n\nClose project without saving?"),
                             QStringLiteral("無法保存項目：\n%1\n\n是否在不保存的情況下關閉？"))
                             .arg(reason),
                         {Answer::yes, Answer::no}, Answer::no);
  return answer == Answer::yes;
}

void MainWindow::setup_autosave_timer(int interval_minutes) {
  if (!autosave_timer) return;
  // Stopped before it is started, so the countdown begins anew with the new period; when there is
  // no timer, the call does nothing.
  autosave_timer->stop();
  autosave_timer->start(interval_minutes * kMillisecondsPerMinute);
}

void MainWindow::perform_autosave() {
  // Skipped while autosave_blocked is above zero, and for a project with an empty name or the
  // default name.
  if (autosave_blocked > 0) return;
  const QString name = model.project_name;
  if (name.isEmpty() || is_default_project_name(name)) return;
  try {
    QString reason;
    // A folder that cannot be created is turned into an exception, so it takes the same quiet path
    // as a failed write.
    if (!make_folder(autosave_path, reason))
      throw IoError(QStringLiteral("%1: cannot create the folder (%2)").arg(autosave_path, reason));
    // The file goes into autosave_path rather than the project folder, and project_dirty is left
    // untouched, so an autosave never counts as a save.
    write_document(QDir(autosave_path).filePath(autosave_file_name(name)),
                   build_autosave_document(model, Clock::now()));
  } catch (const std::exception& e) {
    // The user is not interrupted; the next period tries again.
    std::printf("Autosave failed: %s\n", e.what());
    // Flushed so the message appears at once, even when stdout is buffered, for example when it is
    // redirected to a file.
    std::fflush(stdout);
  }
}

}  // namespace karvel
