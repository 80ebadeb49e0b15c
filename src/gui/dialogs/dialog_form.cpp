/*
 * Shared pieces of the settings and project-properties dialogs: a language chosen from the
 * window's language name, Qt prompts made lazily when none are passed in, a fixed-size modal
 * layout of grid, separator and OK/Cancel row, and a folder check that can create the folder. Only
 * Cancel is wired here, to reject; each dialog connects OK to its own checks, which call accept
 * themselves.
 */
#include "gui/dialogs/dialog_form.h"

#include <QDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSize>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "gui/qt_prompts.h"

namespace karvel {

namespace {
constexpr int kMarginLeftPx = 12, kMarginTopPx = 10, kMarginRightPx = 12, kMarginBottomPx = 10;
constexpr int kSpacingPx = 8;
constexpr int kGridVerticalSpacingPx = 6;
constexpr int kGridHorizontalSpacingPx = 10;
constexpr int kFieldMinHeightPx = 24;
constexpr int kFontPt = 9;

// Creates the folder with its missing parents; the failure's text, or empty.
QString create_folder(const QString& folder) {
  std::error_code ec;
  // QString::toStdString yields UTF-8 and u8path reads it as UTF-8, so non-ASCII folder names keep
  // their characters; the error_code overload reports failure in ec instead of throwing.
  std::filesystem::create_directories(std::filesystem::u8path(folder.toStdString()), ec);
  if (ec) return QString::fromLocal8Bit(ec.message().c_str());
  // A call that reported no error is checked again with QFileInfo; if the path is still no folder,
  // the quoted path becomes the error text.
  if (!QFileInfo(folder).isDir()) return QStringLiteral("'%1'").arg(folder);
  return {};
}
}  // namespace

Language dialog_language(const QString& name) {
  // English is tested first, so a name holding markers of both languages gives English;
  // "Английский" matches through its "Англ".
  if (name.contains(QStringLiteral("English")) || name.contains(QStringLiteral("Англ"))) return Language::en;
  if (name.contains(QStringLiteral("中國")) || name.contains(QStringLiteral("Китай"))) return Language::zh;
  return Language::ru;
}

Prompts& dialog_prompts(Prompts* prompts, std::unique_ptr<Prompts>& own) {
  if (prompts) return *prompts;
  // Created on first need and kept in `own`, so later calls with the same holder reuse one object.
  if (!own) own = std::make_unique<QtPrompts>();
  return *own;
}

void use_form_font(QWidget* widget, bool is_field) {
  widget->setFont(QFont(QStringLiteral("Arial"), kFontPt));
  if (is_field) widget->setMinimumHeight(kFieldMinHeightPx);
}

DialogForm build_dialog_form(QDialog* dialog, Language lang, const QString& title, const QSize& size) {
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  dialog->setFixedSize(size);
  DialogForm form;
  // Passing the dialog installs this as its layout; the grid, line and buttons end up owned by the
  // dialog through Qt parenting.
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(kMarginLeftPx, kMarginTopPx, kMarginRightPx, kMarginBottomPx);
  layout->setSpacing(kSpacingPx);

  form.grid = new QGridLayout();
  form.grid->setVerticalSpacing(kGridVerticalSpacingPx);
  form.grid->setHorizontalSpacing(kGridHorizontalSpacingPx);
  layout->addLayout(form.grid);

  auto* line = new QFrame(dialog);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  form.ok_button =
      new QPushButton(pick_text(lang, QStringLiteral("OK"), QStringLiteral("OK"), QStringLiteral("確定")), dialog);
  form.cancel_button = new QPushButton(
      pick_text(lang, QStringLiteral("Отмена"), QStringLiteral("Cancel"), QStringLiteral("取消")), dialog);
  for (QPushButton* b : {form.ok_button, form.cancel_button}) {
    use_form_font(b);
    buttons->addWidget(b);
  }
  // The default button is pressed by Enter, so Enter runs the dialog's own OK check.
  form.ok_button->setDefault(true);
  layout->addLayout(buttons);
  QObject::connect(form.cancel_button, &QPushButton::clicked, dialog, &QDialog::reject);
  return form;
}

bool accept_folder(QWidget* dialog, Prompts& prompts, Language lang, const QString& folder) {
  auto t = [lang](const char* ru, const char* en, const char* zh) {
    return pick_text(lang, QString::fromUtf8(ru), QString::fromUtf8(en), QString::fromUtf8(zh));
  };
  const QString error_title = t("Ошибка", "Error", "錯誤");
  const QFileInfo info(folder);
  if (info.exists()) {
    if (info.isDir()) return true;
    // A file of that name would make every later write into "the folder" fail.
    prompts.message(dialog, MessageKind::critical, error_title,
                    t("Путь '%1' указывает на файл, а не на папку.", "The path '%1' is a file, not a folder.",
                      "路徑 '%1' 是文件，不是資料夾。")
                        .arg(folder));
    return false;
  }
  const Answer answer = prompts.question(
      dialog, t("Создать папку?", "Create folder?", "創建資料夾？"),
      t("Папка '%1' не существует.\nСоздать новую папку?", "Folder '%1' does not exist.\nCreate a new folder?",
        "資料夾 '%1' 不存在。\n是否創建新資料夾？")
          .arg(folder),
      {Answer::yes, Answer::no}, Answer::yes);
  // Any answer but Yes refuses without another box; the question already named the missing folder.
  if (answer != Answer::yes) return false;
  const QString error = create_folder(folder);
  if (error.isEmpty()) return true;
  prompts.message(
      dialog, MessageKind::critical, error_title,
      t("Не удалось создать папку:\n%1", "Failed to create folder:\n%1", "無法創建資料夾：\n%1").arg(error));
  return false;
}

}  // namespace karvel
