/*
 * Checks the dialog that edits one MIDI control: how it fills its widgets from a control, what it
 * refuses, and what control it hands back. A test builds the dialog from a MidiControl, changes
 * widgets by object name, clicks OK and then reads result() and control(). Refusals appear as
 * message boxes, which a process-wide answerer replies to and records, so a test clears that
 * record before it counts boxes. Towards the end, edited controls are written to a mapping file
 * and read back, and the dialog is run through the provider that executes dialogs.
 */
#include "controllers/editor/midimessageedit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "app/messageboxprovider.h"
#include "controllers/controllermapping.h"
#include "controllers/mappingstore.h"
#include "tests/controllers/editor/dialogchildren.h"
#include "tests/support/testenv.h"

namespace {

using dj::test::child;
using dj::test::click;
using dj::test::spin;

using dj::midi_message_edit;
using dj::MidiControl;

void setText(QDialog& d, const char* name, const QString& text) {
  // QLineEdit::setText bypasses any validator, so malformed text such as "9G 30 {value}" can be
  // put in the field for the OK button to judge.
  child<QLineEdit>(d, name)->setText(text);
}
void check(QDialog& d, const char* name, bool on) { child<QGroupBox>(d, name)->setChecked(on); }

dj::MidiMessage message(const QString& text) {
  dj::MidiMessage m;
  // The outcome of parse() is not checked here, so pass only text that is known to parse.
  m.parse(text);
  return m;
}

// A knob with a 14-bit value and two lights.
MidiControl knob() {
  MidiControl c;
  c.name = "filter";
  dj::MidiInputElement in;
  in.type = dj::MidiInterval;
  // The limits, the inversion and the LSB maximum are deliberately uneven numbers, so a field lost
  // on the way through the dialog shows up in the comparisons.
  in.min = 3;
  in.max = 120;
  in.inverted = true;
  in.message = message("B{channel1} 10 {value}");
  c.inputs.append(in);
  dj::MidiLsbElement low;
  low.message = message("B{channel1} 30 {value}");
  low.max = 100;
  c.lsbInputs.append(low);
  dj::MidiOutputElement out;
  out.message = message("B{channel1} 10 {value}");
  out.name = "ring";
  c.outputs.append(out);
  // The same element is changed and appended again. The list holds its own copy, so the first
  // entry keeps "ring" and its message.
  out.message = message("B{channel1} 11 {value}");
  out.name = "dot";
  c.outputs.append(out);
  // Not 0, so the tests can tell a kept choice from a reset one: it stays 1 when both outputs are
  // accepted and becomes 0 when the outputs are dropped.
  c.defaultOutput = 1;
  return c;
}

TEST(MidiMessageEdit, TheFormHasItsWidgetsByName) {
  midi_message_edit dialog(MidiControl{});
  EXPECT_EQ(dialog.objectName(), "midi_message_edit");
  EXPECT_EQ(dialog.windowTitle(), "MIDI message editor");
  EXPECT_EQ(dialog.size(), QSize(584, 546));
  for (const char* name : {"_controlNameLineEdit", "_inputLineEdit", "_lsbitLineEdit",
                           "_output1NameLineEdit", "_output1LineEdit", "_output2NameLineEdit",
                           "_output2LineEdit"})
    child<QLineEdit>(dialog, name);
  for (const char* name :
       {"_minIntervalMinSpinBox", "_minIntervalMaxSpinBox", "_maxIntervalMinSpinBox",
        "_maxIntervalMaxSpinBox", "_inputOnSpinBox", "_inputOffSpinBox", "_lsbitOnSpinBox",
        "_lsbitOffSpinBox", "_output1OnSpinBox", "_output1OffSpinBox", "_output2OnSpinBox",
        "_output2OffSpinBox"}) {
    // 0 to 127 is the range of a MIDI data byte, which has seven bits.
    EXPECT_EQ(child<QSpinBox>(dialog, name)->minimum(), 0) << name;
    EXPECT_EQ(child<QSpinBox>(dialog, name)->maximum(), 127) << name;
  }
  const struct {
    const char* name;
    const char* title;
  } groups[] = {{"_inputGroupBox", "Input(what we receive from the console)"},
                {"_lsbitGroupBox", "LSBit"},
                {"_output1GroupBox", "Output(what we send to the console)"},
                {"_output2GroupBox", "Output2(what we send to the console)"}};
  for (const auto& g : groups) {
    auto* box = child<QGroupBox>(dialog, g.name);
    EXPECT_EQ(box->title(), g.title);
    EXPECT_TRUE(box->isCheckable());
    // A new control has no inputs or outputs, so no group starts ticked. With knob() the groups
    // start ticked without any help from the test.
    EXPECT_FALSE(box->isChecked()) << g.name;
  }
  EXPECT_TRUE(child<QRadioButton>(dialog, "_typeButtonRadioButton")->isChecked());
  EXPECT_EQ(child<QRadioButton>(dialog, "_typeSliderRadioButton")->text(), "Slider/Knob");
  EXPECT_EQ(child<QRadioButton>(dialog, "_typePadRadioButton")->text(), "Pad");
  EXPECT_TRUE(child<QRadioButton>(dialog, "_defaultOutput1RadioButton")->isChecked());
  EXPECT_EQ(child<QPushButton>(dialog, "_OKPushButton")->text(), "Ok");
  EXPECT_EQ(child<QPushButton>(dialog, "_cancelPushButton")->text(), "Cancel");
  // Steps per turn: whole numbers 0..1024 in steps of 4, 128 at first, hidden.
  auto* ratio = child<QDoubleSpinBox>(dialog, "_ratioSpinBox");
  EXPECT_EQ(ratio->decimals(), 0);
  EXPECT_EQ(ratio->value(), 128);
  EXPECT_EQ(ratio->singleStep(), 4);
  EXPECT_EQ(ratio->maximum(), 1024);
  // The dialog is not shown in this test, so isVisible() would be false for every child.
  // isHidden() reads the widget's own state instead.
  EXPECT_TRUE(ratio->isHidden());
  EXPECT_TRUE(child<QLabel>(dialog, "_ratioLabel")->isHidden());
  EXPECT_TRUE(child<QWidget>(dialog, "_incrementalGroupBox")->isHidden());
  EXPECT_FALSE(child<QWidget>(dialog, "_nonIncrementalWidget")->isHidden());
}

// Each check runs in turn; a failed one shows its box, leaves the dialog
// open and the control as it was.
TEST(MidiMessageEdit, RefusesInOrderAndChangesNothingUntilAllIsValid) {
  dj::test::clearAnsweredBoxes();
  const MidiControl old = knob();
  midi_message_edit dialog(old);
  setText(dialog, "_controlNameLineEdit", "");
  setText(dialog, "_inputLineEdit", "");
  setText(dialog, "_output1LineEdit", "");
  // Each row holds the error expected before its repair, and then the widget and text that make
  // the repair. The text is applied after the click, so it decides what the next row meets: row
  // two enters "B0 1 {value}", which ends the complaint about a missing input but is itself the
  // invalid input of row three.
  const struct {
    const char* widget;
    QString text;
    QString error;
  } steps[] = {
      {"_controlNameLineEdit", "filter 2", "MIDI control must have a non empty unique name"},
      {"_inputLineEdit", "B0 1 {value}", "MIDI control must have at least one input or output"},
      {"_inputLineEdit", "B0 10 {value}", "Input Message is not valid!"},
      {"_lsbitLineEdit", "B0 30 {value}", "Input message is not valid!"},
      {"_output1LineEdit", "90 30 {value}", "Output message is not valid!"},
  };
  // The LSB and output texts are broken from the start, yet their errors must wait until the
  // checks before them pass.
  setText(dialog, "_lsbitLineEdit", "zz");
  setText(dialog, "_output1LineEdit", "9G 30 {value}");
  for (const auto& step : steps) {
    // The output's text makes step two pass; blank it until then.
    const QString outputText = child<QLineEdit>(dialog, "_output1LineEdit")->text();
    if (step.error.startsWith("MIDI control must have at least"))
      setText(dialog, "_output1LineEdit", "");
    dj::test::clearAnsweredBoxes();
    click(dialog, "_OKPushButton");
    // Exactly one box: OK stops at the first check that fails, although later fields are still
    // wrong.
    EXPECT_EQ(dj::test::answeredBoxes(), QStringList{step.error});
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.control(), old);
    // Restore the output before applying the repair. In the last row both write to the same field,
    // and the other order would put "9G 30 {value}" back over the valid text.
    setText(dialog, "_output1LineEdit", outputText);
    setText(dialog, step.widget, step.text);
  }
  // The second output has its own text and the same message.
  setText(dialog, "_output2LineEdit", "{value}");
  dj::test::clearAnsweredBoxes();
  click(dialog, "_OKPushButton");
  EXPECT_EQ(dj::test::answeredBoxes(), QStringList{"Output message is not valid!"});
  EXPECT_EQ(dialog.control(), old);
  // Only this field was still wrong, so the next OK raises no box and accepts.
  setText(dialog, "_output2LineEdit", "91 30 {value}");
  dj::test::clearAnsweredBoxes();
  click(dialog, "_OKPushButton");
  EXPECT_TRUE(dj::test::answeredBoxes().isEmpty());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const MidiControl& c = dialog.control();
  EXPECT_EQ(c.name, "filter 2");
  ASSERT_EQ(c.inputs.size(), 1);
  EXPECT_EQ(c.inputs[0].message.text(), "B0 10 {value}");
  EXPECT_EQ(c.inputs[0].type, dj::MidiInterval);
  // The test did not touch the limits, the inversion, the LSB maximum or the second output's name,
  // so these values must have come through from knob().
  EXPECT_EQ(c.inputs[0].min, 3);
  EXPECT_EQ(c.inputs[0].max, 120);
  EXPECT_TRUE(c.inputs[0].inverted);
  EXPECT_FALSE(c.inputs[0].velocity);
  ASSERT_EQ(c.lsbInputs.size(), 1);
  EXPECT_EQ(c.lsbInputs[0].max, 100);
  ASSERT_EQ(c.outputs.size(), 2);
  EXPECT_EQ(c.outputs[0].message.text(), "90 30 {value}");
  EXPECT_EQ(c.outputs[1].message.text(), "91 30 {value}");
  EXPECT_EQ(c.outputs[1].name, "dot");
  EXPECT_EQ(c.defaultOutput, 1);
}

TEST(MidiMessageEdit, TheErrorBoxIsACriticalBoxTitledError) {
  // A QMessageBox cannot be copied, so the answerer notes the properties of interest while the box
  // exists.
  struct Seen {
    QMessageBox::Icon icon;
    QString title;
    QMessageBox::StandardButtons buttons;
    QString style;
  };
  QList<Seen> seen;
  // The lambda holds a reference to the local list, so it must not stay installed after this test
  // ends. Its return value stands for the button pressed.
  dj::MessageBoxProvider::setAnswerer([&seen](QMessageBox& box) {
    seen.append({box.icon(), box.windowTitle(), box.standardButtons(), box.styleSheet()});
    return int(QMessageBox::Ok);
  });
  midi_message_edit dialog(MidiControl{});
  click(dialog, "_OKPushButton");
  // Put the usual answerer back before the first ASSERT: a failing ASSERT leaves the test at once,
  // and the lambda would then refer to a list that is gone.
  dj::test::installBoxAnswerer();
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].icon, QMessageBox::Critical);
  EXPECT_EQ(seen[0].title, "Error");
  EXPECT_EQ(seen[0].buttons, QMessageBox::Ok);
  // Only the beginning of the style sheet is fixed by this test.
  EXPECT_TRUE(seen[0].style.startsWith("QDialog{background:#000000; }"));
}

TEST(MidiMessageEdit, WhatTheGroupsKeep) {
  // Cleared once for all the blocks. The second block expects a single recorded box, so the first
  // one must not have raised any.
  dj::test::clearAnsweredBoxes();
  {  // Only a valid output: accepted, no input.
    midi_message_edit dialog(MidiControl{});
    setText(dialog, "_controlNameLineEdit", "lamp");
    check(dialog, "_output1GroupBox", true);
    setText(dialog, "_output1LineEdit", "90 40 {value}");
    click(dialog, "_OKPushButton");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.control().inputs.isEmpty());
    EXPECT_EQ(dialog.control().outputs.size(), 1);
  }
  {  // The input group checked with an empty text is an invalid input.
    midi_message_edit dialog(MidiControl{});
    setText(dialog, "_controlNameLineEdit", "lamp");
    // The output text satisfies the check for at least one input or output, so the empty input
    // gets as far as its own check and is refused there.
    check(dialog, "_inputGroupBox", true);
    check(dialog, "_output1GroupBox", true);
    setText(dialog, "_output1LineEdit", "90 40 {value}");
    click(dialog, "_OKPushButton");
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dj::test::answeredBoxes(), QStringList{"Input Message is not valid!"});
  }
  {  // Without the first output the second one goes too.
    midi_message_edit dialog(knob());
    check(dialog, "_output1GroupBox", false);
    // Unticking the first output leaves the second group ticked. It is OK that drops both, and the
    // default output falls back to 0.
    EXPECT_TRUE(child<QGroupBox>(dialog, "_output2GroupBox")->isChecked());
    click(dialog, "_OKPushButton");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.control().outputs.isEmpty());
    EXPECT_EQ(dialog.control().defaultOutput, 0);
    EXPECT_EQ(dialog.control().inputs.size(), 1);
  }
  {  // Without the input the LSB input goes too.
    midi_message_edit dialog(knob());
    check(dialog, "_inputGroupBox", false);
    click(dialog, "_OKPushButton");
    EXPECT_TRUE(dialog.control().inputs.isEmpty());
    EXPECT_TRUE(dialog.control().lsbInputs.isEmpty());
  }
}

TEST(MidiMessageEdit, AnIncrementalInputOpensWithItsByteRanges) {
  MidiControl jog;
  jog.name = "jog";
  dj::MidiInputElement in;
  in.type = dj::MidiInterval;
  in.incremental = true;
  // Each direction has a one-step value and a far value: 0x7F to 0x40 turns down, 0x01 to 0x3F
  // turns up.
  in.decrementStep = 0x7F;
  in.decrementFar = 0x40;
  in.incrementStep = 0x01;
  in.incrementFar = 0x3F;
  in.stepsPerTurn = 256;
  in.message = message("B{channel1} 20 {value}");
  jog.inputs.append(in);
  midi_message_edit dialog(jog);
  EXPECT_FALSE(child<QWidget>(dialog, "_incrementalGroupBox")->isHidden());
  EXPECT_FALSE(child<QWidget>(dialog, "_ratioLabel")->isHidden());
  EXPECT_FALSE(child<QWidget>(dialog, "_ratioSpinBox")->isHidden());
  EXPECT_TRUE(child<QWidget>(dialog, "_nonIncrementalWidget")->isHidden());
  // The boxes named Min and Max hold the step and the far value, not an ordered range. For the
  // downward direction Min is 0x7F and Max is 0x40, so they must not be sorted or clamped against
  // each other.
  EXPECT_EQ(child<QSpinBox>(dialog, "_minIntervalMinSpinBox")->value(), 0x7F);
  EXPECT_EQ(child<QSpinBox>(dialog, "_minIntervalMaxSpinBox")->value(), 0x40);
  EXPECT_EQ(child<QSpinBox>(dialog, "_maxIntervalMinSpinBox")->value(), 0x01);
  EXPECT_EQ(child<QSpinBox>(dialog, "_maxIntervalMaxSpinBox")->value(), 0x3F);
  auto* ratio = child<QDoubleSpinBox>(dialog, "_ratioSpinBox");
  EXPECT_EQ(ratio->value(), 256);
  // The box has no decimals, so 130.4 is rounded to 130, which is what the control must store.
  ratio->setValue(130.4);
  click(dialog, "_OKPushButton");
  ASSERT_EQ(dialog.control().inputs.size(), 1);
  const dj::MidiInputElement& out = dialog.control().inputs[0];
  EXPECT_TRUE(out.incremental);
  EXPECT_EQ(out.stepsPerTurn, 130);
  // An incremental input comes back with the full 0 to 127 as its limits; its real ranges are in
  // the step and far fields.
  EXPECT_EQ(out.min, 0);
  EXPECT_EQ(out.max, 127);
  EXPECT_EQ(out.decrementStep, 0x7F);
  EXPECT_EQ(out.incrementFar, 0x3F);

  // Unticking shows the On/Off row again.
  child<QCheckBox>(dialog, "_inputIncrementalCheckBox")->setChecked(false);
  EXPECT_TRUE(child<QWidget>(dialog, "_incrementalGroupBox")->isHidden());
  EXPECT_FALSE(child<QWidget>(dialog, "_nonIncrementalWidget")->isHidden());
}

// Which flags the type enables, and that a disabled flag is stored false.
TEST(MidiMessageEdit, TheTypeDecidesWhichFlagsCount) {
  // The three flags say whether the type enables each check box, and the last column is the type
  // the control must then store.
  const struct {
    const char* button;
    bool incremental, inverted, velocity;
    int type;
  } rows[] = {
      {"_typePadRadioButton", false, true, true, dj::MidiPadInterval},
      {"_typeSliderRadioButton", true, true, false, dj::MidiInterval},
      {"_typeButtonRadioButton", true, false, false, dj::MidiToggle},
  };
  for (const auto& row : rows) {
    midi_message_edit dialog(MidiControl{});
    setText(dialog, "_controlNameLineEdit", "x");
    check(dialog, "_inputGroupBox", true);
    setText(dialog, "_inputLineEdit", "90 10 {value}");
    // Both boxes are ticked before the type is chosen; setChecked() works on a disabled box too. A
    // slider must therefore store velocity as false although its box was ticked, while a pad
    // stores both flags as true.
    child<QCheckBox>(dialog, "_inputInvertedCheckBox")->setChecked(true);
    child<QCheckBox>(dialog, "_inputVelocityCheckBox")->setChecked(true);
    click(dialog, row.button);
    EXPECT_EQ(child<QCheckBox>(dialog, "_inputIncrementalCheckBox")->isEnabled(), row.incremental)
        << row.button;
    EXPECT_EQ(child<QCheckBox>(dialog, "_inputInvertedCheckBox")->isEnabled(), row.inverted);
    EXPECT_EQ(child<QCheckBox>(dialog, "_inputVelocityCheckBox")->isEnabled(), row.velocity);
    click(dialog, "_OKPushButton");
    ASSERT_EQ(dialog.control().inputs.size(), 1);
    EXPECT_EQ(dialog.control().inputs[0].type, row.type);
    EXPECT_EQ(dialog.control().inputs[0].inverted, row.inverted);
    EXPECT_EQ(dialog.control().inputs[0].velocity, row.velocity);
  }
}

// What the dialog makes is what the mapping file keeps.
TEST(MidiMessageEdit, AnEditedControlSurvivesTheMappingFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const dj::MappingFolders folders{dir.filePath("user"), dir.filePath("factory")};
  // QTemporaryDir creates only its own folder, so the two inside it are made here.
  QDir().mkpath(folders.user);
  QDir().mkpath(folders.factory);
  dj::console_id device;
  device.names = {"Editor Deck"};

  MidiControl edited;
  {
    midi_message_edit dialog(knob());
    setText(dialog, "_controlNameLineEdit", "filter");
    setText(dialog, "_inputLineEdit", "b{channel2} 12 {value}");
    // The message, this value and the default output now differ from knob(), so the comparison at
    // the end covers edited values as well as untouched ones.
    spin(dialog, "_inputOffSpinBox", 5);
    click(dialog, "_defaultOutput1RadioButton");
    click(dialog, "_OKPushButton");
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // Copied out, because the dialog is destroyed at the end of the block.
    edited = dialog.control();
  }
  MidiControl jog;
  {
    midi_message_edit dialog(MidiControl{});
    setText(dialog, "_controlNameLineEdit", "jog");
    check(dialog, "_inputGroupBox", true);
    click(dialog, "_typeSliderRadioButton");
    setText(dialog, "_inputLineEdit", "B{channel1} 20 {value}");
    child<QCheckBox>(dialog, "_inputIncrementalCheckBox")->setChecked(true);
    // Only one end of each direction is set. The other two keep what the dialog gives them, and
    // the final comparison covers them as well.
    spin(dialog, "_minIntervalMinSpinBox", 0x41);
    spin(dialog, "_maxIntervalMaxSpinBox", 0x3F);
    click(dialog, "_OKPushButton");
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    jog = dialog.control();
  }
  const QString path = folders.user + "/edited.xml";
  {
    dj::ControllerMapping mapping(device, folders);
    // The key is the control's own name, and the same names are used for the lookups after reading
    // back.
    mapping.controls().insert(edited.name, edited);
    mapping.controls().insert(jog.name, jog);
    ASSERT_TRUE(mapping.write(path));
  }
  // Forget the device between writing and loading, so that the controls compared below come from
  // the file.
  dj::midiMappingStore::removeDevice(device);
  dj::ControllerMapping reread(device, folders);
  ASSERT_TRUE(reread.load(path, false));
  // Loading can succeed and still report problems, so both are checked; a failure prints the list.
  EXPECT_TRUE(reread.problems().isEmpty()) << reread.problems().join("\n").toStdString();
  EXPECT_EQ(reread.controls().value("filter"), edited);
  EXPECT_EQ(reread.controls().value("jog"), jog);
  // Leave nothing of this device in the store for later tests.
  dj::midiMappingStore::removeDevice(device);
}

TEST(MidiMessageEdit, RunsThroughTheDialogSeam) {
  dj::test::clearAnsweredDialogs();
  // The answerer replies in place of a user; without one the modal dialog would wait for input.
  dj::test::installBoxAnswerer();
  midi_message_edit dialog(knob());
  // The reply does not accept the dialog, so the control must come back unchanged.
  EXPECT_EQ(dj::MessageBoxProvider::execDialog(dialog), QDialog::Rejected);
  // The name recorded is the object name checked in the first test.
  EXPECT_EQ(dj::test::answeredDialogs(), QStringList{"midi_message_edit"});
  EXPECT_EQ(dialog.control(), knob());
}

}  // namespace
