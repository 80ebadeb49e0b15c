#pragma once
// The project's name and folder and its drawing parameters (survey scale,
// contour interval, index contour step). It checks what was typed and hands
// back the trimmed texts; it changes nothing itself, apart from creating a
// missing project folder on request.
#include <QDateTime>
#include <QDialog>
#include <QMap>
#include <memory>

#include "core/language.h"
#include "core/prompts.h"

class QLineEdit;
class QPushButton;

namespace karvel {

class ProjectPropertiesDialog : public QDialog {
  Q_OBJECT

 public:
  // `now` stamps the starting name ("Project_20250907_143005") when the
  // window has no project name of its own yet.
  // Texts in the language `language_name` names (see dialog_language);
  // boxes through `prompts`, or Qt's own when null; `current_name` is the
  // open project's name, kept unless it is empty or a default name.
  ProjectPropertiesDialog(QWidget* parent, Prompts* prompts, const QString& language_name, const QString& current_name,
                          const QDateTime& now = QDateTime::currentDateTime());
  explicit ProjectPropertiesDialog(QWidget* parent = nullptr, const QDateTime& now = QDateTime::currentDateTime())
      : ProjectPropertiesDialog(parent, nullptr, QString(), QString(), now) {}

  // "name", "folder", "scale", "contour_height", "thick_contour_step": the
  // results of the last successful OK, else the starting values.
  QMap<QString, QString> get_project_properties() const;

  void browse_folder();
  void accept_dialog();

  // <documents>/Karvel/Project (not created here).
  static QString default_project_folder();

  QString project_name;
  QString project_folder;
  QString survey_scale = QStringLiteral("1000");
  QString contour_height = QStringLiteral("0.5");
  QString thick_contour_step = QStringLiteral("5");

  QLineEdit* name_input = nullptr;
  QLineEdit* folder_input = nullptr;
  QLineEdit* scale_input = nullptr;
  QLineEdit* height_input = nullptr;
  QLineEdit* step_input = nullptr;
  QPushButton* folder_button = nullptr;
  QPushButton* ok_button = nullptr;
  QPushButton* cancel_button = nullptr;

 private:
  QString t(const char* ru, const char* en, const char* zh) const;
  QString starting_name(const QString& current_name, const QDateTime& now) const;
  // Warns and returns false unless the field holds a finite number above 0.
  bool check_positive_number(QLineEdit* field, const QString& not_a_number, const QString& not_positive);
  void warn(const QString& text);

  Language lang_ = Language::ru;
  Prompts* prompts_ = nullptr;
  std::unique_ptr<Prompts> own_prompts_;
};

}  // namespace karvel
