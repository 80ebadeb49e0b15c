/*
 * Builds the number dialog that the caller then shows: a label and a spin box for each field in a
 * vertical layout, with OK and Cancel wired to accept and reject. The light theme goes on after
 * that, and for the distance look an extra sheet and larger sizes. The caller owns the dialog
 * through the returned pointer; the spin boxes are its children, so the field pointers stay valid
 * only while the dialog lives.
 */
#include "gui/number_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "utils/light_theme.h"

namespace karvel {

const QString kDistanceDialogStyle = QStringLiteral(
    "QDialog { background-color: #f5f5f5; }\n"
    "QLabel { color: #222; background: transparent; }\n"
    "QDoubleSpinBox { color: black; background-color: white; border: 1px solid #aaa; padding: 3px; "
    "min-height: 24px; }\n"
    "QPushButton { color: black; background-color: #e0e0e0; border: 1px solid #aaa; padding: 4px 16px; "
    "min-height: 22px; }\n"
    "QPushButton:hover { background-color: #d0d0d0; }\n");

NumberDialog make_number_dialog(QWidget* parent, const QString& title, const std::vector<NumberField>& fields,
                                NumberDialogLook look) {
  NumberDialog made{std::make_unique<QDialog>(parent), {}};
  QDialog& dialog = *made.dialog;
  dialog.setWindowTitle(title);
  auto* layout = new QVBoxLayout(&dialog);
  for (const NumberField& f : fields) {
    layout->addWidget(new QLabel(f.label, &dialog));
    auto* box = new QDoubleSpinBox(&dialog);
    // Decimals go first, then range, then value: the spin box rounds range and value to its
    // decimals, and setValue clamps to the range set just before it.
    box->setDecimals(f.decimals);
    box->setRange(f.min, f.max);
    box->setValue(f.value);
    if (look == NumberDialogLook::height) box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(box);
    made.fields.push_back(box);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  // After the fields exist: the theme places their arrow buttons.
  apply_light_theme(&dialog);
  if (look == NumberDialogLook::distance) {
    // The distance rules are appended after the theme's, so they come later and win for the same
    // widgets.
    dialog.setStyleSheet(dialog.styleSheet() + kDistanceDialogStyle);
    dialog.setMinimumWidth(320);
    // The sheet sets the fields' least height when it is applied; the taller
    // layout minimum goes on after that, or the sheet would undo it.
    for (QDoubleSpinBox* box : made.fields) {
      box->ensurePolished();
      box->setMinimumHeight(std::max(box->minimumHeight(), 28));
    }
  }
  return made;
}

}  // namespace karvel
