/*
 * Builds a modal dialog with one spin box for the number of Chaikin passes and a help button,
 * working over a private copy of the contour display settings. The spin box starts from the copy's
 * entry or the default. get_settings returns the copy with only that entry replaced, so all other
 * entries pass through unchanged.
 */
#include "contouring/ui/surface_settings_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/prompts.h"

namespace karvel {
namespace {

constexpr int kDialogWidth = 420;
constexpr int kDialogHeight = 120;
constexpr int kHelpButtonSize = 24;

}  // namespace

SurfaceSettingsDialog::SurfaceSettingsDialog(QWidget* parent, const ContourDisplaySettings* initial_settings,
                                             Prompts& prompts)
    : QDialog(parent),
      settings_(initial_settings ? *initial_settings : _default_contour_display_settings()),
      prompts_(prompts) {
  setWindowTitle(QStringLiteral("Настройка сглаживания горизонталей"));
  resize(kDialogWidth, kDialogHeight);

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Итерации Chaikin:")));
  iterations_spin = new QSpinBox;
  // The range clamps both the start value shown and the user's input to the pass limits.
  iterations_spin->setRange(kMinChaikinIterations, kMaxChaikinIterations);
  const auto it = settings_.find(kChaikinIterationsKey);
  // A settings map without the passes key shows the default count.
  iterations_spin->setValue(it != settings_.end() ? it->second : kDefaultChaikinIterations);
  row->addWidget(iterations_spin);
  help_button = new QPushButton(QStringLiteral("?"));
  help_button->setFixedSize(kHelpButtonSize, kHelpButtonSize);
  help_button->setStyleSheet(
      QStringLiteral("QPushButton { color: red; font-weight: bold; font-size: 11pt; padding: 1px; margin: 0; "
                     "font-family: Arial, sans-serif; border: 1px solid #ccc; }"));
  connect(help_button, &QPushButton::clicked, this, &SurfaceSettingsDialog::show_help);
  row->addWidget(help_button);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // Passing this installs the layout on the dialog, which then owns the row's widgets and the
  // button box.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
}

ContourDisplaySettings SurfaceSettingsDialog::get_settings() const {
  ContourDisplaySettings out = settings_;
  // Set through operator[], so the key is added when the initial settings lacked it.
  out[kChaikinIterationsKey] = iterations_spin->value();
  return out;
}

void SurfaceSettingsDialog::show_help() {
  // The help text goes through the shared Prompts, with the dialog as its parent.
  prompts_.message(this, MessageKind::information, QStringLiteral("Итерации Chaikin"),
                   QStringLiteral("Сколько раз сглаживать линии горизонталей.\n\n"
                                  "• 1 — линии почти как исходная ломаная, отрисовка самая быстрая.\n"
                                  "• 2 — оптимально для большинства чертежей: достаточно плавно и без лишней "
                                  "нагрузки.\n"
                                  "• 3–6 — линии ещё плавнее, без зубцов; чертёж и экспорт в DXF становятся "
                                  "тяжелее."));
}

}  // namespace karvel
