// The number dialogs the tools open, in each look: fields, order, sizes,
// sheets and that every field still shows its arrows.
#include "gui/number_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>

#include "spin_arrows.h"
#include "utils/light_theme.h"

using namespace karvel;

namespace {

// One look's expected layout. A zero in min_width or field_height sets no bound, since any size is
// at least 0.
struct Case {
  const char* what;
  NumberDialogLook look;
  std::vector<NumberField> fields;
  int min_width;       // of the dialog
  int field_height;    // least height of each field
  bool right_aligned;  // the fields' text
  bool own_sheet;      // the distance dialog's sheet over the light one
  QString shown;       // the first field's text
};

}  // namespace

// Each case builds a dialog with no parent and fixes the locale. It then checks the title, flags,
// sheets, layout order and field limits, and once the dialog is shown, its sizes and arrows.
TEST(NumberDialogs, EachLookBuildsItsLayoutOverTheLightTheme) {
  const Case cases[] = {
      {"distance",
       NumberDialogLook::distance,
       {{QStringLiteral("Distance:"), 10.0, 0.01, 100000.0, 2}},
       320,
       28,
       false,
       true,
       QStringLiteral("10.00")},
      {"height",
       NumberDialogLook::height,
       {{QStringLiteral("Height:"), 12.3456, -10000.0, 10000.0, 3}},
       0,
       0,
       true,
       false,
       QStringLiteral("12.346")},
      {"two fields",
       NumberDialogLook::plain,
       {{QStringLiteral("Angle:"), 90.0, -360.0, 360.0, 2}, {QStringLiteral("Distance:"), 10.0, 0.01, 100000.0, 2}},
       0,
       0,
       false,
       false,
       QStringLiteral("90.00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NumberDialog made = make_number_dialog(nullptr, QStringLiteral("Title"), c.fields, c.look);
    QDialog& dialog = *made.dialog;
    // The C locale makes the shown text use a dot, so 12.3456 at 3 decimals reads 12.346.
    dialog.setLocale(QLocale::c());
    for (QDoubleSpinBox* f : made.fields) f->setLocale(QLocale::c());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Title"));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    // The light dialog sheet comes first; only the distance look also carries its own sheet.
    EXPECT_TRUE(dialog.styleSheet().startsWith(STYLESHEET_DIALOG));
    EXPECT_EQ(dialog.styleSheet().contains(kDistanceDialogStyle), c.own_sheet);
    EXPECT_GE(dialog.minimumWidth(), c.min_width);

    // Top to bottom: each label over its field, then OK and Cancel.
    QLayout* layout = dialog.layout();
    // One label and one field per entry, plus the button box: two fields give 5 items.
    ASSERT_EQ(layout->count(), static_cast<int>(2 * c.fields.size() + 1));
    ASSERT_EQ(made.fields.size(), c.fields.size());
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      // Labels sit at even indices, each followed by its field.
      auto* label = qobject_cast<QLabel*>(layout->itemAt(int(2 * i))->widget());
      ASSERT_TRUE(label);
      EXPECT_EQ(label->text(), c.fields[i].label);
      QDoubleSpinBox* f = made.fields[i];
      EXPECT_EQ(layout->itemAt(int(2 * i + 1))->widget(), f);
      EXPECT_EQ(f->decimals(), c.fields[i].decimals);
      EXPECT_DOUBLE_EQ(f->minimum(), c.fields[i].min);
      EXPECT_DOUBLE_EQ(f->maximum(), c.fields[i].max);
      EXPECT_GE(f->minimumHeight(), c.field_height);
      EXPECT_EQ(bool(f->alignment() & Qt::AlignRight), c.right_aligned);
    }
    EXPECT_TRUE(qobject_cast<QDialogButtonBox*>(layout->itemAt(layout->count() - 1)->widget()));
    EXPECT_EQ(made.fields[0]->text(), c.shown);

    dialog.show();
    // Processing events after show() lets the layout settle real sizes before width and height are
    // read.
    QApplication::processEvents();
    EXPECT_GE(dialog.width(), c.min_width);
    for (QDoubleSpinBox* f : made.fields) {
      EXPECT_GE(f->height(), c.field_height);
      // The midpoint keeps both steps open; for the distance field it is (0.01 + 100000) / 2 =
      // 50000.005.
      f->setValue((f->minimum() + f->maximum()) / 2.0);  // both steps allowed
      EXPECT_TRUE(karvel::testing::draws_arrow(f, QStyle::SC_SpinBoxUp));
      EXPECT_TRUE(karvel::testing::draws_arrow(f, QStyle::SC_SpinBoxDown));
    }
    dialog.hide();
  }
}
