/*
 * Checks the dialog filter that MainWindow installs. Showing a dialog takes its help button off.
 * In the dark theme it also gives the dialog the light dialog sheet and palette, while file,
 * progress and input dialogs are left as they were. A modal dialog must stay visible through
 * exec() while the filter works on it. The rest calls apply_light_theme directly: which sheet a
 * style name picks, the shape of both sheets, that a shown window stays shown, and that spin boxes
 * under the dialog sheet still draw both arrows.
 */
#include "utils/dialog_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "spin_arrows.h"
#include "utils/light_theme.h"

using namespace karvel;

namespace {

bool has_help_button(const QWidget& w) {
  return w.windowFlags() & Qt::WindowContextHelpButtonHint;
}

// Each test gets a fresh MainWindow that answers through its own ScriptedPrompts.
class DialogThemeTest : public ::testing::Test {
 protected:
  void SetUp() override { window = std::make_unique<MainWindow>(&prompts); }
  ScriptedPrompts prompts;
  std::unique_ptr<MainWindow> window;
};

}  // namespace

TEST_F(DialogThemeTest, LightThemeOnlyTakesTheHelpButtonOff) {
  ASSERT_NE(window->_dialog_theme_filter, nullptr);
  QDialog dialog;
  // A new QDialog carries the hint, so losing it after show() is the filter's doing.
  ASSERT_TRUE(has_help_button(dialog));
  dialog.show();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(has_help_button(dialog));
  EXPECT_TRUE(dialog.styleSheet().isEmpty());
}

TEST_F(DialogThemeTest, DarkThemeShowsMessageBoxesLight) {
  window->is_dark_theme = true;
  QMessageBox box;
  box.setText(QStringLiteral("x"));
  box.show();
  EXPECT_EQ(box.styleSheet(), STYLESHEET_DIALOG);
  // autoFillBackground makes the box paint its Window colour, so the light grey shows even in the
  // dark theme.
  EXPECT_EQ(box.palette().color(QPalette::Window), QColor(240, 240, 240));
  EXPECT_EQ(box.palette().color(QPalette::Button), QColor(224, 224, 224));
  EXPECT_TRUE(box.autoFillBackground());
}

TEST_F(DialogThemeTest, FileProgressAndInputDialogsAreLeftAlone) {
  window->is_dark_theme = true;
  QFileDialog files;
  // This forces the widget dialog, so it is what show() and the filter act on.
  files.setOption(QFileDialog::DontUseNativeDialog);
  QProgressDialog progress;
  QInputDialog input;
  for (QDialog* d : std::initializer_list<QDialog*>{&files, &progress, &input}) {
    // Each dialog is compared with its own state before show(), since these dialogs need not start
    // with the hint.
    const bool help_before = has_help_button(*d);
    d->show();
    EXPECT_TRUE(d->styleSheet().isEmpty()) << d->metaObject()->className();
    EXPECT_EQ(has_help_button(*d), help_before) << d->metaObject()->className();
    d->hide();
  }
}

TEST_F(DialogThemeTest, ModalDialogStaysOpenUntilTheUserEndsIt) {
  // Changing window flags while a dialog is visible hides it and ends exec();
  // the filter must never do that.
  window->is_dark_theme = true;
  QDialog dialog;
  bool visible_while_running = false;
  // Fires once exec()'s event loop runs: it records whether the dialog is still shown, then
  // accepts it so exec() returns.
  QTimer::singleShot(0, &dialog, [&] {
    visible_while_running = dialog.isVisible();
    dialog.accept();
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_TRUE(visible_while_running);
  EXPECT_FALSE(has_help_button(dialog));
  EXPECT_EQ(dialog.styleSheet(), STYLESHEET_DIALOG);
}

TEST(LightTheme, StyleChoosesTheStyleSheet) {
  // The preview style picks the preview sheet; the dialog style and an unknown name both fall back
  // to the dialog sheet.
  const struct {
    QString style;
    const QString& sheet;
  } cases[] = {{kPreviewStyle, STYLESHEET_PREVIEW},
               {kDialogStyle, STYLESHEET_DIALOG},
               {QStringLiteral("other"), STYLESHEET_DIALOG}};
  for (const auto& c : cases) {
    QWidget w;
    apply_light_theme(&w, c.style);
    EXPECT_EQ(w.styleSheet(), c.sheet) << c.style.toStdString();
    EXPECT_EQ(w.palette().color(QPalette::Highlight), QColor(0, 120, 215));
  }
  EXPECT_TRUE(STYLESHEET_PREVIEW.contains(
      QStringLiteral("\nQGraphicsView { background-color: #FFFFFF; border: 1px solid #CCCCCC; }\n")));
  EXPECT_FALSE(STYLESHEET_DIALOG.contains(QStringLiteral("QGraphicsView")));
  // Every rule is one line ended by a line break.
  EXPECT_TRUE(STYLESHEET_DIALOG.endsWith('\n'));
  // The counts pin how many line breaks each sheet has, so adding or dropping a rule shows up
  // here.
  EXPECT_EQ(STYLESHEET_DIALOG.count('\n'), 11);
  EXPECT_EQ(STYLESHEET_PREVIEW.count('\n'), 7);
  EXPECT_TRUE(STYLESHEET_DIALOG.contains(
      QStringLiteral("\nQDialogButtonBox QPushButton:hover { background-color: #D8D8D8; border-color: #909090; }\n")));
}

TEST(LightTheme, AppliedToAVisibleWindowKeepsItVisible) {
  QDialog dialog;
  dialog.show();
  apply_light_theme(&dialog);
  EXPECT_TRUE(dialog.isVisible());
  // A null dialog must be passed over without a crash.
  apply_light_to_dialog(nullptr);  // ignored
}

// The dialog sheet's border on spin boxes makes Qt's style-sheet engine draw
// their buttons; both buttons of both kinds must still show a dark arrow.
TEST(LightThemeSpinBoxes, ShowArrowsOnBothButtons) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* whole = new QSpinBox;
  whole->setValue(50);  // both steps allowed, so neither arrow is greyed
  auto* decimal = new QDoubleSpinBox;
  decimal->setValue(5.0);
  layout->addWidget(whole);
  layout->addWidget(decimal);
  apply_light_theme(&dialog);
  dialog.show();
  // Lets the shown dialog polish and lay out its spin boxes before their drawing is probed.
  QCoreApplication::processEvents();
  for (QAbstractSpinBox* spin : {static_cast<QAbstractSpinBox*>(whole), static_cast<QAbstractSpinBox*>(decimal)})
    for (QStyle::SubControl button : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown})
      EXPECT_TRUE(karvel::testing::draws_arrow(spin, button))
          << spin->metaObject()->className() << (button == QStyle::SC_SpinBoxUp ? " up" : " down");
}
