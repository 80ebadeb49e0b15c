/*
 * Builds the dialog and preview style sheets from shared button rules, defines a light palette,
 * and applies both to a widget through apply_light_theme. That function also turns on background
 * filling and drops the context-help button. kPreviewStyle selects the preview sheet; any other
 * style string gets the dialog sheet, plus arrow placement for the spin boxes that have no sheet
 * of their own.
 */
#include "utils/light_theme.h"

#include <QAbstractSpinBox>
#include <QWidget>

namespace karvel {

namespace {

// Declarations for the normal, hover and pressed button states, which button_rules wraps in braces
// after a selector.
const QString kBtn = QStringLiteral(
    " min-height: 26px; padding: 6px 14px; font-size: 12px; border-radius: 5px; color: #000000; "
    "background-color: #E8E8E8; border: 1px solid #A0A0A0; ");
const QString kBtnHover = QStringLiteral(" background-color: #D8D8D8; border-color: #909090; ");
const QString kBtnPressed = QStringLiteral(" background-color: #C0C0C0; ");

// One rule a line, each line ended by a line break.
QString rules(std::initializer_list<QString> lines) {
  QString out;
  for (const QString& line : lines) out += line + '\n';
  return out;
}

// For example, "QPushButton" yields three rules: the base rule, a :hover rule and a :pressed rule.
QString button_rules(const QString& selector) {
  return rules({selector + QStringLiteral(" {") + kBtn + '}', selector + QStringLiteral(":hover {") + kBtnHover + '}',
                selector + QStringLiteral(":pressed {") + kBtnPressed + '}'});
}

// The dialog sheet gives spin boxes a border, and then Qt's style-sheet
// engine draws their buttons itself: without a place for the buttons it
// draws bare bevels and no arrows. Placing the buttons hands the arrows back
// to the style.
const QString kSpinBoxButtons = QStringLiteral(
    "QAbstractSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 16px; }\n"
    "QAbstractSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 16px; }\n");

}  // namespace

// Built during static initialisation from the constants above; namespace-scope objects in one file
// initialise in order of definition, so those constants must stay defined before this sheet.
const QString STYLESHEET_DIALOG =
    rules({QStringLiteral("QWidget { background-color: #F0F0F0; color: #000000; }"),
           QStringLiteral("QLabel { color: #000000; }"),
           QStringLiteral("QLineEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QComboBox { color: #000000; "
                          "background-color: #FFFFFF; border: 1px solid #CCCCCC; min-height: 24px; }")}) +
    button_rules(QStringLiteral("QPushButton")) + button_rules(QStringLiteral("QDialogButtonBox QPushButton")) +
    rules({QStringLiteral("QCheckBox { color: #000000; min-height: 22px; }"),
           QStringLiteral("QToolBar { background-color: #F0F0F0; }")});

const QString STYLESHEET_PREVIEW =
    rules({QStringLiteral("QMainWindow, QWidget { background-color: #F0F0F0; color: #000000; }")}) +
    button_rules(QStringLiteral("QPushButton")) +
    rules({QStringLiteral("QCheckBox { color: #000000; min-height: 22px; }"),
           QStringLiteral("QToolBar { background-color: #F0F0F0; }"),
           QStringLiteral("QGraphicsView { background-color: #FFFFFF; border: 1px solid #CCCCCC; }")});

QPalette get_light_palette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(240, 240, 240));
  p.setColor(QPalette::WindowText, Qt::black);
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Text, Qt::black);
  p.setColor(QPalette::Button, QColor(224, 224, 224));
  p.setColor(QPalette::ButtonText, Qt::black);
  p.setColor(QPalette::Highlight, QColor(0, 120, 215));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::BrightText, Qt::black);
  p.setColor(QPalette::AlternateBase, QColor(245, 245, 245));
  return p;
}

void apply_light_theme(QWidget* widget, const QString& style) {
  if (!widget) return;
  // Any style other than kPreviewStyle, including kDialogStyle, selects the dialog sheet.
  const bool preview = style == kPreviewStyle;
  widget->setStyleSheet(preview ? STYLESHEET_PREVIEW : STYLESHEET_DIALOG);
  if (!preview)
    for (QAbstractSpinBox* spin : widget->findChildren<QAbstractSpinBox*>())
      if (spin->styleSheet().isEmpty()) spin->setStyleSheet(kSpinBoxButtons);
  widget->setPalette(get_light_palette());
  // Auto-fill makes the palette's Window colour paint the widget's background.
  widget->setAutoFillBackground(true);
  clear_help_button_hint(widget);
}

void clear_help_button_hint(QWidget* widget) {
  // Only hidden widgets are changed, because changing window flags on a visible widget hides it.
  if (widget && !widget->isVisible() && (widget->windowFlags() & Qt::WindowContextHelpButtonHint))
    widget->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

}  // namespace karvel
