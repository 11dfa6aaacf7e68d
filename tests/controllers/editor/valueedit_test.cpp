/*
 * Exercises the dialog that edits one control binding: an action, a channel, a value and a mask of
 * conditions. The dialog gets pointers to four variables and writes edits through them at once, so
 * the tests drive its child widgets by object name, then check the variables and the text in the
 * output label. Two tests pass that text back through dj::parseActionString to check that it can
 * be read again. Because edits are immediate, cancelling is tested on a copy, which the caller
 * assigns back only after the dialog was accepted.
 */
#include "controllers/editor/valueedit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <limits>

#include "app/messageboxprovider.h"
#include "app/uiactions.h"
#include "controllers/actionstring.h"
#include "tests/controllers/editor/dialogchildren.h"
#include "tests/support/testenv.h"

namespace {

using dj::test::child;
using dj::test::click;

using dj::control_value;
using dj::value_edit;

// The caller's four variables.
struct Binding {
  int action = dj::UI_play;
  int channel = 1;
  control_value value;
  int conditions = 0;
  // With the kind at set, the dialog opens on the number box, and an untouched binding gives
  // value="0" in the output text.
  Binding() {
    value.kind = dj::CV_set;
    value.valid = true;
  }
};

// Reads the label afresh on each call, so a call after an edit returns the text as that edit left
// it.
QString output(value_edit& dialog) { return child<QLabel>(dialog, "_outputStringLabel")->text(); }

TEST(ValueEdit, TheFormHasItsWidgetsByName) {
  Binding b;
  value_edit dialog(&b.action, &b.channel, &b.value, &b.conditions);
  EXPECT_EQ(dialog.objectName(), "value_edit");
  EXPECT_EQ(dialog.windowTitle(), "Form");
  EXPECT_EQ(dialog.size(), QSize(456, 410));
  for (const char* name : {"_deckComboBox", "_actionComboBox", "_typeComboBox"})
    child<QComboBox>(dialog, name);
  // This limit is lower than what a binding may store; KeepsWhatItCannotShowUntilTheUserChangesIt
  // opens the dialog on 20000 for that reason.
  EXPECT_EQ(child<QSpinBox>(dialog, "_valueIntSpinBox")->maximum(), 16384);
  child<QLineEdit>(dialog, "_valueStringLineEdit");
  EXPECT_EQ(child<QRadioButton>(dialog, "_temporaryYesRadioButton")->text(), "Yes");
  EXPECT_EQ(child<QRadioButton>(dialog, "_temporaryNoRadioButton")->text(), "No");
  for (int i = 1; i <= 8; ++i) {
    const QByteArray name = "_condition" + QByteArray::number(i) + "CheckBox";
    EXPECT_EQ(child<QCheckBox>(dialog, name.constData())->text(), QString("Condition %1").arg(i));
  }
  EXPECT_EQ(child<QCheckBox>(dialog, "_negative_conditionsCheckBox")->text(),
            "Negative conditions");
  EXPECT_EQ(child<QPushButton>(dialog, "_okPushButton")->text(), "Ok");
  EXPECT_EQ(child<QPushButton>(dialog, "_cancelPushButton")->text(), "Cancel");
  EXPECT_EQ(child<QLabel>(dialog, "outputLabel")->text(), "Output:");
  EXPECT_EQ(child<QComboBox>(dialog, "_deckComboBox")->count(), 4);
  // The kinds, "temporary" left out.
  QStringList kinds;
  auto* type = child<QComboBox>(dialog, "_typeComboBox");
  // The list is compared in order, so moving an entry in the combo box fails the test just as a
  // missing one does.
  for (int i = 0; i < type->count(); ++i) kinds << type->itemText(i);
  EXPECT_EQ(kinds, (QStringList{"reset", "auto", "cut", "boost", "increment", "decrement", "set",
                                "string", "range"}));
}

TEST(ValueEdit, EveryImageTheFormNamesExists) {
  Binding b;
  value_edit dialog(&b.action, &b.channel, &b.value, &b.conditions);
  // Group 1 is the resource path without the brackets: url(:/a/b.png) gives :/a/b.png, a form that
  // QFile can open directly.
  const QRegularExpression url(R"(url\((:/[^)]+)\))");
  int images = 0;
  for (const QRegularExpressionMatch& match : url.globalMatch(dialog.styleSheet())) {
    ++images;
    EXPECT_TRUE(QFile::exists(match.captured(1))) << match.captured(1).toStdString();
  }
  // The count keeps the loop from passing on no matches at all, for instance if the style sheet
  // were empty or quoted its paths.
  EXPECT_EQ(images, 5);
}

TEST(ValueEdit, ShowsTheBindingTextAsTheFilesWriteIt) {
  Binding b;
  value_edit dialog(&b.action, &b.channel, &b.value, &b.conditions);
  EXPECT_EQ(output(dialog), "chann=1  action=play value=\"0\" conditions=\"0\"");
  // The negative box sets bit 31 and condition 1 sets bit 0, so together they give 0x80000001. The
  // mask is a signed int, hence the cast in the check; the text shows the same bits as plain hex
  // digits.
  child<QCheckBox>(dialog, "_negative_conditionsCheckBox")->click();
  child<QCheckBox>(dialog, "_condition1CheckBox")->click();
  EXPECT_EQ(b.conditions, int(0x80000001u));
  EXPECT_EQ(output(dialog), "chann=1  action=play value=\"0\" conditions=\"80000001\"");
  // Every edit lands in the caller's variables at once.
  child<QComboBox>(dialog, "_deckComboBox")->setCurrentIndex(0);
  child<QSpinBox>(dialog, "_valueIntSpinBox")->setValue(12);
  child<QRadioButton>(dialog, "_temporaryYesRadioButton")->click();
  EXPECT_EQ(b.channel, dj::kChannelActive);
  EXPECT_EQ(b.value.value, 12);
  EXPECT_TRUE(b.value.temporary);
  // The mask starts at 0, so the 0x80000001 expected below can only come from the parsed text.
  int action = 0, channel = 0, conditions = 0;
  control_value value;
  ASSERT_TRUE(dj::parseActionString(output(dialog), &action, &channel, &value, &conditions));
  EXPECT_EQ(action, dj::UI_play);
  EXPECT_EQ(channel, dj::kChannelActive);
  EXPECT_EQ(value.kind, dj::CV_set);
  EXPECT_EQ(value.value, 12);
  EXPECT_TRUE(value.temporary);
  EXPECT_EQ(conditions, int(0x80000001u));
}

TEST(ValueEdit, KeepsWhatItCannotShowUntilTheUserChangesIt) {
  Binding b;
  // No deck entry stands for this channel. The box falls back to "active", but only on screen: the
  // stored 1002 has to survive and still appear in the output text.
  b.channel = 1002;  // a sampler pad
  // Above the spin box's maximum of 16384, so the box shows the clamped number while the variable
  // keeps 20000.
  b.value.value = 20000;
  b.conditions = 0x7fffff00;  // bits 8 to 30, which no box shows
  value_edit dialog(&b.action, &b.channel, &b.value, &b.conditions);
  EXPECT_EQ(child<QComboBox>(dialog, "_deckComboBox")->currentText(), "active");
  EXPECT_EQ(child<QSpinBox>(dialog, "_valueIntSpinBox")->value(), 16384);
  EXPECT_EQ(b.channel, 1002);
  EXPECT_EQ(b.value.value, 20000);
  EXPECT_TRUE(output(dialog).startsWith("chann=1002  action=play"));
  // Condition 8 is bit 7, so 0x7fffff00 becomes 0x7fffff80. The click must change its own bit and
  // carry over the bits that no box shows.
  child<QCheckBox>(dialog, "_condition8CheckBox")->click();
  EXPECT_EQ(b.conditions, 0x7fffff80);
  // From here the user does choose, so the new deck and number replace the values that were
  // preserved until now. Index 3 is channel 2.
  child<QComboBox>(dialog, "_deckComboBox")->setCurrentIndex(3);
  child<QSpinBox>(dialog, "_valueIntSpinBox")->setValue(5);
  EXPECT_EQ(b.channel, 2);
  EXPECT_EQ(b.value.value, 5);
}

TEST(ValueEdit, OpensOnAnyCallerValues) {
  struct Case {
    int kind;
    double value;
    int channel;
    int conditions;
    // A kind the combo box does not offer, such as temporary, 42 or -1, is replaced by reset on
    // opening. It is the one field the dialog may change before the user acts.
    int shownKind;  // the kind stored once the dialog has opened
  } const cases[] = {
      {dj::CV_temporary, 0, 1, 0, dj::CV_reset},
      {42, 0, 1, 0, dj::CV_reset},
      {-1, std::nan(""), -7, -1, dj::CV_reset},
      {dj::CV_set, 1e300, 123456789, 0x7fffff00, dj::CV_set},
      {dj::CV_set, -1e300, std::numeric_limits<int>::min(), 0, dj::CV_set},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Binding b;
    b.value.kind = c.kind;
    b.value.value = c.value;
    // A long text checks that opening the dialog does not cut what is stored, whatever the line
    // edit can hold.
    b.value.text = QString(10000, 'x');
    b.channel = c.channel;
    b.conditions = c.conditions;
    value_edit dialog(&b.action, &b.channel, &b.value, &b.conditions);
    EXPECT_EQ(b.value.kind, c.shownKind);
    EXPECT_EQ(b.channel, c.channel);
    EXPECT_EQ(b.conditions, c.conditions);
    // NaN is unequal to itself, so a direct comparison would fail even for an untouched value.
    // Both sides are tested for NaN first, and the numbers are compared only when there is one.
    EXPECT_EQ(std::isnan(b.value.value), std::isnan(c.value));
    if (!std::isnan(c.value)) {
      EXPECT_EQ(b.value.value, c.value);
    }
    EXPECT_EQ(b.value.text.size(), 10000);
  }
}

TEST(ValueEdit, TheKindDecidesWhichValueFieldShows) {
  struct Case {
    const char* kind;
    // Which of the three widgets should show for the kind. The label goes with either input: it is
    // true whenever number or text is true.
    bool label, number, text;
  } const cases[] = {
      {"reset", false, false, false},   {"auto", false, false, false},
      {"cut", false, false, false},     {"boost", false, false, false},
      {"increment", true, true, false}, {"decrement", true, true, false},
      {"set", true, true, false},       {"string", true, false, true},
      {"range", true, false, true},
  };
  Binding b;
  value_edit dialog(&b.action, &b.channel, &b.value, &b.conditions);
  auto* type = child<QComboBox>(dialog, "_typeComboBox");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    type->setCurrentIndex(type->findText(c.kind));
    // The item data holds the kind's number, so this ties the visible name to what is stored in
    // the binding.
    EXPECT_EQ(b.value.kind, type->currentData().toInt());
    // The dialog is never shown here, so isVisible() would be false for every child. isHidden()
    // tells whether the widget itself was hidden, which works without a visible window.
    EXPECT_EQ(!child<QLabel>(dialog, "_valueLabel")->isHidden(), c.label);
    EXPECT_EQ(!child<QSpinBox>(dialog, "_valueIntSpinBox")->isHidden(), c.number);
    EXPECT_EQ(!child<QLineEdit>(dialog, "_valueStringLineEdit")->isHidden(), c.text);
  }
}

TEST(ValueEdit, RangeTextSetsTheRangeOnlyWhenItHasTwoParts) {
  Binding b;
  value_edit dialog(&b.action, &b.channel, &b.value, &b.conditions);
  auto* type = child<QComboBox>(dialog, "_typeComboBox");
  auto* text = child<QLineEdit>(dialog, "_valueStringLineEdit");
  type->setCurrentIndex(type->findText("range"));
  // One dash gives two parts, 0 and 127, which become the ends of the range.
  text->setText("0-127");
  EXPECT_EQ(b.value.range_min, 0.f);
  EXPECT_EQ(b.value.range_max, 127.f);
  // The dashes here do not leave exactly two parts, so the range keeps 0 and 127 from the previous
  // text. The text itself is still stored, which leaves text and range differing.
  text->setText("-5-5");
  EXPECT_EQ(b.value.range_min, 0.f);
  EXPECT_EQ(b.value.range_max, 127.f);
  EXPECT_EQ(b.value.text, "-5-5");
  // Other kinds ignore the text.
  type->setCurrentIndex(type->findText("set"));
  text->setText("ignored");
  EXPECT_EQ(b.value.text, "-5-5");
}

TEST(ValueEdit, CancelOnCopiesLeavesTheCallersValues) {
  Binding b;
  // The dialog works on the copy, so the original can change only through the assignment after
  // execDialog.
  Binding copy = b;
  value_edit dialog(&copy.action, &copy.channel, &copy.value, &copy.conditions);
  child<QComboBox>(dialog, "_deckComboBox")->setCurrentIndex(1);
  // Condition 3 is bit 2, which is the 4 expected in the copy at the end.
  child<QCheckBox>(dialog, "_condition3CheckBox")->click();
  // Under the tests' answerer the dialog is recorded and rejected, never shown.
  dj::test::clearAnsweredDialogs();
  const int result = dj::MessageBoxProvider::execDialog(dialog);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(dj::test::answeredDialogs(), QStringList{"value_edit"});
  // This is the caller's side of the pattern: without the check on the result, a rejected dialog
  // would still change the binding.
  if (result == QDialog::Accepted) b = copy;
  EXPECT_EQ(b.channel, 1);
  EXPECT_EQ(b.conditions, 0);
  EXPECT_EQ(copy.conditions, 4);
}

TEST(ValueEdit, AnAnswererCanFillTheDialogAndAccept) {
  // The answerer takes the place of a user: it gets the dialog that execDialog was given, edits it
  // through its widgets and returns the result code that execDialog hands back.
  dj::MessageBoxProvider::setDialogAnswerer([](QDialog& dialog) {
    dialog.findChild<QComboBox*>("_deckComboBox")->setCurrentIndex(3);
    // Clicking Ok sets the dialog's result, so result() on the next line returns Accepted.
    dialog.findChild<QPushButton*>("_okPushButton")->click();
    return dialog.result();
  });
  Binding b;
  Binding copy = b;
  value_edit dialog(&copy.action, &copy.channel, &copy.value, &copy.conditions);
  ASSERT_EQ(dj::MessageBoxProvider::execDialog(dialog), QDialog::Accepted);
  b = copy;
  EXPECT_EQ(b.channel, 2);
}

// A name holding a blank cannot be read back from a binding text, so it is
// not offered; every name that is offered reads back as its action.
TEST(ValueEdit, OffersOnlyActionsABindingTextCanCarry) {
  Binding b;
  value_edit dialog(&b.action, &b.channel, &b.value, &b.conditions);
  auto* actions = child<QComboBox>(dialog, "_actionComboBox");
  // Exactly one action is left out, the one numbered 168; findData gives -1 when no entry carries
  // that number.
  EXPECT_EQ(actions->count(), dj::kActionCount - 1);
  EXPECT_EQ(actions->findData(168), -1);
  QStringList names;
  for (int i = 0; i < actions->count(); ++i) {
    // Selecting the entry rewrites both b.action and the output label, so the text parsed below
    // belongs to this entry.
    actions->setCurrentIndex(i);
    names << actions->itemText(i);
    // Starts at -1 so that a parse which succeeds without setting the action does not pass for a
    // real one.
    int action = -1, channel = 0, conditions = 0;
    control_value value;
    ASSERT_TRUE(dj::parseActionString(output(dialog), &action, &channel, &value, &conditions))
        << output(dialog).toStdString();
    EXPECT_EQ(action, actions->itemData(i).toInt()) << output(dialog).toStdString();
  }
  QStringList sorted = names;
  // Case-sensitive order compares character codes, so capitals come before small letters. The
  // offered names must already be in that order.
  sorted.sort(Qt::CaseSensitive);
  EXPECT_EQ(names, sorted);
}

}  // namespace
