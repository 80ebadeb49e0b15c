#pragma once
// Whether a shown spin box draws an arrow on its up and down buttons: dark
// pixels inside each button's rectangle.
#include <QAbstractSpinBox>
#include <QImage>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace karvel::testing {

inline bool draws_arrow(QAbstractSpinBox* spin, QStyle::SubControl button) {
  QStyleOptionSpinBox option;
  option.initFrom(spin);
  option.rect = spin->rect();
  option.subControls = QStyle::SC_All;
  option.frame = true;
  option.buttonSymbols = spin->buttonSymbols();
  option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
  const QRect rect = spin->style()->subControlRect(QStyle::CC_SpinBox, &option, button, spin);
  if (rect.isEmpty()) return false;
  const QImage img = spin->grab(rect).toImage();
  int dark = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) dark += qGray(img.pixel(x, y)) < 0x30;
  return dark > 0;
}

}  // namespace karvel::testing
