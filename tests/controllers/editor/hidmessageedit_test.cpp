/*
 * Drives the HID control dialog by its widgets' object names and compares what it holds with a
 * MidiControl. A test builds the dialog from a control, which fills the form; the tests that edit
 * then click OK and read the outcome from dialog.control(). They cover the form's limits, the
 * bytes derived for relative controls, a control with no elements, and which parts of an existing
 * control survive OK.
 */
#include "controllers/editor/hidmessageedit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>

#include "tests/controllers/editor/dialogchildren.h"

namespace {

using dj::test::child;
using dj::test::click;
using dj::test::spin;

using dj::hid_message_edit;
using dj::MidiControl;

// One below the largest 32-bit signed int. Its low byte is 0xFE, which the relative range test
// below relies on.
constexpr int kBig = 2147483646;

// A QSpinBox clamps setValue to its range, so these limits also decide what the later tests can
// enter: with a smaller maximum on the bit offset, the kBig typed there would come back reduced.
TEST(HidMessageEdit, TheFormHasItsWidgetsByName) {
  hid_message_edit dialog(MidiControl{});
  EXPECT_EQ(dialog.objectName(), "hid_message_edit");
  EXPECT_EQ(dialog.windowTitle(), "Form");
  EXPECT_EQ(dialog.size(), QSize(631, 663));
  for (const char* name : {"_inputGroupBox", "_outputGroupBox", "_output2GroupBox"}) {
    EXPECT_TRUE(child<QGroupBox>(dialog, name)->isCheckable()) << name;
    EXPECT_TRUE(child<QGroupBox>(dialog, name)->isChecked()) << name;
  }
  const struct {
    const char* name;
    int max;
  } spins[] = {{"_stepsPerTurnSpinBox", 9999999}, {"_inputReportIDSpinBox", 255},
               {"_inputBitOffsetSpinBox", kBig},  {"_inputBitLengthSpinBox", 512},
               {"_inputMinSpinBox", kBig},        {"_inputMaxSpinBox", kBig},
               {"_outputReportIDSpinBox", 127},   {"_outputReportLengthSpinBox", kBig},
               {"_outputBitOffsetSpinBox", kBig}, {"_outputBitLengthSpinBox", 512},
               {"_outputMinSpinBox", kBig},       {"_outputMaxSpinBox", kBig}};
  for (const auto& s : spins) {
    EXPECT_EQ(child<QSpinBox>(dialog, s.name)->minimum(), 0) << s.name;
    EXPECT_EQ(child<QSpinBox>(dialog, s.name)->maximum(), s.max) << s.name;
  }
  // The search starts at the container, so this shows that the spin box lies inside it; a lookup
  // from the dialog would find it anywhere.
  EXPECT_NE(child<QWidget>(dialog, "_nonIncrementalWidget")
                ->findChild<QSpinBox*>("_inputBitLengthSpinBox"),
            nullptr);
  EXPECT_NE(child<QWidget>(dialog, "_nonIncrementalWidget_4")
                ->findChild<QSpinBox*>("_outputMaxSpinBox"),
            nullptr);
  EXPECT_TRUE(child<QTableView>(dialog, "tableView")->alternatingRowColors());
  EXPECT_TRUE(child<QRadioButton>(dialog, "_typeButtonRadioButton")->isChecked());
  EXPECT_EQ(child<QPushButton>(dialog, "_OKPushButton")->text(), "Ok");
}

// A relative control gets the byte ranges the mapping-file reader gives it.
TEST(HidMessageEdit, IncrementalRangeBytesComeFromMinAndMax) {
  // The expected bytes split the range at its midpoint, (min + max) / 2. Decrements run from max
  // down to the midpoint plus one, increments from min + 1 up to the midpoint. For 10 to 20 the
  // midpoint is 15, giving 20, 16, 11 and 15. For 0 to kBig it is 0x3FFFFFFF, so the far bytes are
  // 0xFF and, one higher, 0x00.
  const struct {
    int min, max;
    int decStep, decFar, incStep, incFar;
  } rows[] = {
      {0, 255, 255, 128, 1, 127},
      {0, 127, 127, 64, 1, 63},
      {10, 20, 20, 16, 11, 15},
      {0, kBig, 0xFE, 0x00, 1, 0xFF},  // low 8 bits of each
  };
  // A new dialog for each row keeps one row's entries from leaking into the next.
  for (const auto& row : rows) {
    hid_message_edit dialog(MidiControl{});
    click(dialog, "_typeSliderRadioButton");
    child<QCheckBox>(dialog, "_inputIncrementalCheckBox")->setChecked(true);
    spin(dialog, "_inputMinSpinBox", row.min);
    spin(dialog, "_inputMaxSpinBox", row.max);
    click(dialog, "_OKPushButton");
    // This has to be an ASSERT: going on with an empty list would index past its end.
    ASSERT_EQ(dialog.control().inputs.size(), 1);
    const dj::MidiInputElement& in = dialog.control().inputs[0];
    EXPECT_EQ(in.decrementStep, row.decStep) << row.max;
    EXPECT_EQ(in.decrementFar, row.decFar) << row.max;
    EXPECT_EQ(in.incrementStep, row.incStep) << row.max;
    EXPECT_EQ(in.incrementFar, row.incFar) << row.max;
    EXPECT_EQ(in.min, row.min);
    EXPECT_EQ(in.max, row.max);
  }
}

// The control starts with the name "old" so that clearing the line shows an emptied field
// replacing the name instead of leaving it alone.
TEST(HidMessageEdit, OkOnAnEmptyControlGivesOneInputAndOneOutput) {
  MidiControl empty;
  empty.name = "old";
  hid_message_edit dialog(empty);
  child<QLineEdit>(dialog, "_controlNameLineEdit")->clear();
  spin(dialog, "_inputBitOffsetSpinBox", kBig);
  spin(dialog, "_inputBitLengthSpinBox", 512);
  click(dialog, "_OKPushButton");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const MidiControl& c = dialog.control();
  EXPECT_EQ(c.name, "");
  ASSERT_EQ(c.inputs.size(), 1);
  ASSERT_EQ(c.outputs.size(), 1);
  EXPECT_EQ(c.inputs[0].type, dj::MidiToggle);
  EXPECT_EQ(c.inputs[0].report.reportId(), 0);
  EXPECT_EQ(c.inputs[0].report.reportLength(), 0);
  // Offset plus length, 2147483646 + 512, does not fit in a 32-bit int, yet both numbers are
  // expected back exactly as entered.
  EXPECT_EQ(c.inputs[0].report.bitOffset(), kBig);  // stored as typed
  EXPECT_EQ(c.inputs[0].report.messageLength(), 512);
  EXPECT_EQ(c.inputs[0].decrementStep, 0);
  EXPECT_EQ(c.inputs[0].decrementFar, 127);
  EXPECT_EQ(c.outputs[0].report.reportId(), 0);
  EXPECT_EQ(c.outputs[0].name, "");
  EXPECT_TRUE(c.lsbInputs.isEmpty());
}

// The field values differ from one another where they can, so a value loaded into the wrong widget
// shows up. The input is listed twice to tell rebuilding the first element from rebuilding the
// whole list.
TEST(HidMessageEdit, LoadsTheFirstElementsAndUncheckedGroupsKeepTheOldOnes) {
  MidiControl c;
  c.name = "wheel";
  dj::MidiInputElement in;
  in.type = dj::MidiPadInterval;
  in.min = 4;
  in.max = 1000;
  in.velocity = true;
  in.stepsPerTurn = 720;
  in.report.setReportId(3);
  in.report.setBitOffset(17);
  in.report.setMessageLength(12);
  c.inputs = {in, in};
  dj::MidiOutputElement out;
  out.min = 1;
  out.max = 2;
  out.name = "ring";
  out.report.setReportId(9);
  out.report.setReportLength(64);
  out.report.setBitOffset(8);
  out.report.setMessageLength(1);
  c.outputs = {out};
  c.defaultOutput = 1;

  {
    hid_message_edit dialog(c);
    EXPECT_TRUE(child<QRadioButton>(dialog, "_typePadRadioButton")->isChecked());
    EXPECT_EQ(child<QSpinBox>(dialog, "_stepsPerTurnSpinBox")->value(), 720);
    EXPECT_TRUE(child<QCheckBox>(dialog, "_inputVelocityCheckBox")->isChecked());
    EXPECT_EQ(child<QSpinBox>(dialog, "_inputReportIDSpinBox")->value(), 3);
    EXPECT_EQ(child<QSpinBox>(dialog, "_inputBitOffsetSpinBox")->value(), 17);
    EXPECT_EQ(child<QSpinBox>(dialog, "_inputBitLengthSpinBox")->value(), 12);
    EXPECT_EQ(child<QSpinBox>(dialog, "_inputMaxSpinBox")->value(), 1000);
    EXPECT_EQ(child<QSpinBox>(dialog, "_outputReportLengthSpinBox")->value(), 64);
    // Accepted unchanged: the first elements are rebuilt the same (the
    // output's label is not on the form), the second input kept.
    click(dialog, "_OKPushButton");
    MidiControl expected = c;
    expected.outputs[0].name.clear();
    EXPECT_EQ(dialog.control(), expected);
  }
  {
    // With its group unchecked the output is kept whole, so its name "ring" is expected to survive
    // here, while the block above expects it cleared. The control's own name belongs to neither
    // group and still changes.
    hid_message_edit dialog(c);
    child<QGroupBox>(dialog, "_inputGroupBox")->setChecked(false);
    child<QGroupBox>(dialog, "_outputGroupBox")->setChecked(false);
    child<QLineEdit>(dialog, "_controlNameLineEdit")->setText("wheel 2");
    click(dialog, "_OKPushButton");
    MidiControl expected = c;
    expected.name = "wheel 2";
    EXPECT_EQ(dialog.control(), expected);
  }
}

}  // namespace
