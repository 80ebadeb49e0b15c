/*
 * Builds a project-properties dialog on the shared form: five labelled line edits, a Browse button
 * beside the folder field, and checks run when OK is pressed. The scale, interval and step edits
 * start from the public fields survey_scale, contour_height and thick_contour_step; those fields,
 * with project_name and project_folder, are overwritten only once every check has passed, right
 * before accept(). get_project_properties hands all five back as a map.
 */
#include "gui/dialogs/project_properties_dialog.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "core/app_paths.h"
#include "core/numbers.h"
#include "core/project_name.h"
#include "gui/dialogs/dialog_form.h"

namespace karvel {

namespace {
constexpr int kWidthPx = 600;
constexpr int kHeightPx = 240;
constexpr int kBrowseMinHeightPx = 20;

// Names a project has before the user gives it one, in each language.
bool is_default_project_name(const QString& name) {
  // Compared after starting_name trims the text, so " New project " also counts as a default name.
  return name == QStringLiteral("新項目") || name == QStringLiteral("Новый проект") ||
         name == QStringLiteral("New project");
}
}  // namespace

ProjectPropertiesDialog::ProjectPropertiesDialog(QWidget* parent, Prompts* prompts, const QString& language_name,
                                                 const QString& current_name, const QDateTime& now)
    : QDialog(parent), lang_(dialog_language(language_name)), prompts_(prompts) {
  const DialogForm form =
      build_dialog_form(this, lang_, t("Свойства проекта", "Project Properties", "項目屬性"), {kWidthPx, kHeightPx});
  ok_button = form.ok_button;
  cancel_button = form.cancel_button;
  // A field with a button spans only column 1, leaving column 2 for Browse; the others span
  // columns 1 and 2.
  auto add_row = [&](int row, const char* ru, const char* en, const char* zh, const QString& text, bool with_button) {
    auto* label = new QLabel(t(ru, en, zh), this);
    use_form_font(label);
    form.grid->addWidget(label, row, 0);
    auto* field = new QLineEdit(text, this);
    use_form_font(field, true);
    form.grid->addWidget(field, row, 1, 1, with_button ? 1 : 2);
    return field;
  };
  name_input = add_row(0, "Имя проекта:", "Project name:", "項目名稱:", starting_name(current_name, now), false);
  // The folder field starts at the default folder, not at the current project's, whatever the name
  // field shows.
  folder_input = add_row(1, "Папка проекта:", "Project folder:", "項目資料夾:", default_project_folder(), true);
  scale_input = add_row(2, "Масштаб съемки:", "Survey scale:", "測量比例:", survey_scale, false);
  height_input = add_row(3, "Высота сечения рельефа, м:", "Contour interval, m:", "等高距, 米:", contour_height, false);
  step_input = add_row(
      4, "Шаг утолщенных горизонталей, м:", "Index contour step, m:", "加粗等高線步距, 米:", thick_contour_step, false);

  folder_button = new QPushButton(t("Обзор...", "Browse...", "瀏覽..."), this);
  use_form_font(folder_button);
  folder_button->setMinimumHeight(kBrowseMinHeightPx);
  folder_button->setStyleSheet(QStringLiteral("min-height: 22px;"));
  form.grid->addWidget(folder_button, 1, 2);

  connect(folder_button, &QPushButton::clicked, this, &ProjectPropertiesDialog::browse_folder);
  // OK goes only to accept_dialog, which closes the dialog itself on success; a failed check
  // leaves it open.
  connect(ok_button, &QPushButton::clicked, this, &ProjectPropertiesDialog::accept_dialog);
}

QString ProjectPropertiesDialog::t(const char* ru, const char* en, const char* zh) const {
  return pick_text(lang_, QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh));
}

QString ProjectPropertiesDialog::default_project_folder() {
  // The folder Project inside a subfolder of the documents folder AppPaths reports; nothing here
  // creates it, accept_folder offers that on OK.
  return QDir(QDir(AppPaths::documents_dir()).filePath(QStringLiteral("Karvel"))).filePath(QStringLiteral("Project"));
}

QString ProjectPropertiesDialog::starting_name(const QString& current_name, const QDateTime& now) const {
  const QString current = current_name.trimmed();
  // A real name is kept as typed minus outer blanks; an empty or default name is replaced by one
  // built from the time.
  if (!current.isEmpty() && !is_default_project_name(current)) return current;
  if (!now.isValid()) return QStringLiteral("Project");
  // The format gives eight date digits, an underscore and six time digits, so such names sort by
  // when the dialog opened.
  return QStringLiteral("Project_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

QMap<QString, QString> ProjectPropertiesDialog::get_project_properties() const {
  return {{QStringLiteral("name"), project_name},
          {QStringLiteral("folder"), project_folder},
          {QStringLiteral("scale"), survey_scale},
          {QStringLiteral("contour_height"), contour_height},
          {QStringLiteral("thick_contour_step"), thick_contour_step}};
}

void ProjectPropertiesDialog::browse_folder() {
  const QString folder =
      dialog_prompts(prompts_, own_prompts_)
          .choose_folder(this, t("Выберите папку проекта", "Select project folder", "選擇項目資料夾"),
                         folder_input->text());
  // An empty result leaves the field's text as it was.
  if (!folder.isEmpty()) folder_input->setText(folder);
}

void ProjectPropertiesDialog::warn(const QString& text) {
  dialog_prompts(prompts_, own_prompts_)
      .message(this, MessageKind::warning, t("Предупреждение", "Warning", "警告"), text);
}

bool ProjectPropertiesDialog::check_positive_number(QLineEdit* field, const QString& not_a_number,
                                                    const QString& not_positive) {
  // A comma is no decimal separator and blanks between digits are refused;
  // NaN and infinities count as not a number.
  const auto value = parse_double(field->text().trimmed().toStdString());
  // "abc" warns with not_a_number, while " 500 " is trimmed to "500" and goes on to the sign
  // check.
  if (!value || !std::isfinite(*value)) {
    warn(not_a_number);
    return false;
  }
  // Zero or a negative interval or scale would divide by zero or never end
  // the contour levels later on.
  if (*value <= 0.0) {
    // So "0" and "-1" both warn with not_positive.
    warn(not_positive);
    return false;
  }
  return true;
}

void ProjectPropertiesDialog::accept_dialog() {
  const QString name = name_input->text().trimmed();
  // warn returns void, so `return warn(...)` shows the box and leaves the dialog open; checks run
  // top to bottom and stop at the first failure, one box at a time.
  if (name.isEmpty()) return warn(t("Введите имя проекта", "Enter project name", "請輸入項目名稱"));
  // The name becomes the project's file name and the autosave file's name.
  if (!is_valid_project_name(name)) return warn(invalid_project_name_text(lang_));
  const QString folder = folder_input->text().trimmed();
  if (folder.isEmpty()) return warn(t("Выберите папку проекта", "Select project folder", "選擇項目資料夾"));
  // The folder is checked, and possibly created, before the numbers, so a failed number check can
  // follow a folder already made.
  if (!accept_folder(this, dialog_prompts(prompts_, own_prompts_), lang_, folder)) return;
  if (!check_positive_number(
          scale_input, t("Масштаб съемки должен быть числом", "Survey scale must be a number", "測量比例必須是數字"),
          t("Масштаб съемки должен быть больше 0", "Survey scale must be greater than 0", "測量比例必須大於 0")))
    return;
  if (!check_positive_number(
          height_input, t("Высота сечения должна быть числом", "Contour interval must be a number", "等高距必須是數字"),
          t("Высота сечения должна быть больше 0", "Contour interval must be greater than 0", "等高距必須大於 0")))
    return;
  if (!check_positive_number(step_input,
                             t("Шаг утолщенных горизонталей должен быть числом", "Index contour step must be a number",
                               "加粗等高線步距必須是數字"),
                             t("Шаг утолщенных горизонталей должен быть больше 0",
                               "Index contour step must be greater than 0", "加粗等高線步距必須大於 0")))
    return;
  // Only now are the public fields written, as trimmed text rather than parsed numbers, so a
  // refused OK leaves them untouched.
  project_name = name;
  project_folder = folder;
  survey_scale = scale_input->text().trimmed();
  contour_height = height_input->text().trimmed();
  thick_contour_step = step_input->text().trimmed();
  accept();
}

}  // namespace karvel
