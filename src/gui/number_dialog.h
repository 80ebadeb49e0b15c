#pragma once
// The number dialogs the tools open: one or two fields under their labels,
// OK and Cancel, in the light dialog look. The distance look adds the COGO
// distance dialog's own sheet and sizes; the height look right-aligns its
// field. Built here, shown by QtPrompts.
#include <QString>
#include <memory>
#include <vector>

#include "core/prompts.h"

class QDialog;
class QDoubleSpinBox;
class QWidget;

namespace karvel {

// The distance dialog's own sheet over the light dialog theme.
extern const QString kDistanceDialogStyle;

struct NumberDialog {
  std::unique_ptr<QDialog> dialog;
  std::vector<QDoubleSpinBox*> fields;  // in the order given
};

NumberDialog make_number_dialog(QWidget* parent, const QString& title, const std::vector<NumberField>& fields,
                                NumberDialogLook look);

}  // namespace karvel
