/*
 * Turns one MIDI control into a form and back. The constructor copies the first input, the first
 * low-byte message and up to two outputs from m_control into the widgets; accept builds a fresh
 * control from the widgets and puts it into m_control once its checks have passed. In between, the
 * type and incremental slots decide which fields are shown or enabled. accept reads that enabled
 * state, so it matters beyond looks.
 */
#include "controllers/editor/midimessageedit.h"

#include <QMessageBox>
#include <algorithm>

#include "app/messageboxprovider.h"
#include "ui_midimessageedit.h"

namespace dj {

namespace {

// The spin boxes hold 0..127, so whatever a file held is shown clamped.
int shown(int value) { return std::clamp(value, 0, 127); }

}  // namespace

midi_message_edit::midi_message_edit(MidiControl control, QWidget* parent)
    : QDialog(parent), m_control(std::move(control)), m_ui(std::make_unique<Ui::midi_message_edit>()) {
  // setupUi also connects the on_ slots by name, so only Ok and Cancel are connected by hand.
  m_ui->setupUi(this);
  connect(m_ui->_OKPushButton, &QPushButton::clicked, this, &midi_message_edit::accept);
  connect(m_ui->_cancelPushButton, &QPushButton::clicked, this, &QDialog::reject);

  // "Button" is checked until an input says otherwise.
  on__typeButtonRadioButton_clicked();
  // The relative-control fields start hidden, because a control without an input does not reach
  // the toggled call further down.
  m_ui->_incrementalGroupBox->hide();
  m_ui->_ratioLabel->hide();
  m_ui->_ratioSpinBox->hide();
  m_ui->_controlNameLineEdit->setText(m_control.name);

  if (!m_control.inputs.isEmpty()) {
    m_ui->_inputGroupBox->setChecked(true);
    const MidiInputElement& input = m_control.inputs.first();
    m_ui->_inputLineEdit->setText(input.message.text());
    // Only one set of fields is filled; the other keeps the form's own values. A stored maximum of
    // 200 appears as 127 and is saved as 127 on Ok.
    if (input.incremental) {
      m_ui->_minIntervalMinSpinBox->setValue(input.decrementStep);
      m_ui->_minIntervalMaxSpinBox->setValue(input.decrementFar);
      m_ui->_maxIntervalMinSpinBox->setValue(input.incrementStep);
      m_ui->_maxIntervalMaxSpinBox->setValue(input.incrementFar);
      m_ui->_ratioSpinBox->setValue(input.stepsPerTurn);
    } else {
      m_ui->_inputOnSpinBox->setValue(shown(input.max));
      m_ui->_inputOffSpinBox->setValue(shown(input.min));
    }
    m_ui->_inputIncrementalCheckBox->setChecked(input.incremental);
    // setChecked emits no clicked signal, so the type slots do not run here and each branch sets
    // the enabled state itself. Without that, accept would drop a stored inverted or velocity
    // flag, since it ignores disabled boxes.
    if (input.type == MidiPadInterval) {
      m_ui->_typePadRadioButton->setChecked(true);
      m_ui->_inputVelocityCheckBox->setEnabled(true);
      m_ui->_inputInvertedCheckBox->setEnabled(true);
      m_ui->_inputVelocityCheckBox->setChecked(input.velocity);
      m_ui->_inputInvertedCheckBox->setChecked(input.inverted);
    } else if (input.type == MidiInterval) {
      m_ui->_typeSliderRadioButton->setChecked(true);
      m_ui->_inputInvertedCheckBox->setEnabled(true);
      m_ui->_inputInvertedCheckBox->setChecked(input.inverted);
      m_ui->_inputVelocityCheckBox->setEnabled(false);
    } else {
      m_ui->_typeButtonRadioButton->setChecked(true);
      m_ui->_inputInvertedCheckBox->setEnabled(false);
      m_ui->_inputVelocityCheckBox->setEnabled(false);
    }
    // setChecked emits toggled only on a change; the form must follow the
    // element either way.
    on__inputIncrementalCheckBox_toggled(input.incremental);

    if (!m_control.lsbInputs.isEmpty()) {
      const MidiLsbElement& low = m_control.lsbInputs.first();
      m_ui->_lsbitGroupBox->setChecked(true);
      m_ui->_lsbitLineEdit->setText(low.message.text());
      m_ui->_lsbitOnSpinBox->setValue(shown(low.max));
      m_ui->_lsbitOffSpinBox->setValue(shown(low.min));
    }
  }

  if (!m_control.outputs.isEmpty()) {
    const MidiOutputElement& first = m_control.outputs.at(0);
    m_ui->_output1GroupBox->setChecked(true);
    m_ui->_output1LineEdit->setText(first.message.text());
    m_ui->_output1OnSpinBox->setValue(shown(first.max));
    m_ui->_output1OffSpinBox->setValue(shown(first.min));
    m_ui->_output1NameLineEdit->setText(first.name);
    // at(1) needs this size test. With a single output the second group and the default choice
    // stay as the form has them.
    if (m_control.outputs.size() >= 2) {
      const MidiOutputElement& second = m_control.outputs.at(1);
      m_ui->_output2GroupBox->setChecked(true);
      m_ui->_output2LineEdit->setText(second.message.text());
      m_ui->_output2OnSpinBox->setValue(shown(second.max));
      m_ui->_output2OffSpinBox->setValue(shown(second.min));
      m_ui->_output2NameLineEdit->setText(second.name);
      // Any index but 0 selects the second light, and accept writes it back as 1.
      if (m_control.defaultOutput != 0)
        m_ui->_defaultOutput2RadioButton->setChecked(true);
      else
        m_ui->_defaultOutput1RadioButton->setChecked(true);
    }
  }
}

midi_message_edit::~midi_message_edit() = default;

// Only reports the fault: the caller must return right after it, or accept would go on with the
// faulty form.
void midi_message_edit::refuse(const QString& message) {
  QMessageBox box(this);
  box.setIcon(QMessageBox::Critical);
  box.setWindowTitle(QStringLiteral("Error"));
  box.setText(message);
  box.setStandardButtons(QMessageBox::Ok);
  box.setStyleSheet(QString::fromLatin1(MessageBoxProvider::kStyleSheet));
  MessageBoxProvider::exec(box);
}

// Checks run from the name to the outputs and stop at the first fault. QDialog::accept is called
// only at the very end, so each early return leaves the dialog open with the typed text, and
// m_control unchanged.
void midi_message_edit::accept() {
  const QString name = m_ui->_controlNameLineEdit->text();
  if (name.isEmpty()) {
    refuse(QStringLiteral("MIDI control must have a non empty unique name"));
    return;
  }
  // A part counts only when its box is ticked and its message line is filled. One such part passes
  // this test, but any ticked input or first output is still parsed below, even if its line is
  // empty.
  const bool hasInput =
      m_ui->_inputGroupBox->isChecked() && !m_ui->_inputLineEdit->text().isEmpty();
  const bool hasOutput =
      m_ui->_output1GroupBox->isChecked() && !m_ui->_output1LineEdit->text().isEmpty();
  if (!hasInput && !hasOutput) {
    refuse(QStringLiteral("MIDI control must have at least one input or output"));
    return;
  }

  // Starts without elements, so unticking a group box removes that part from the control.
  MidiControl result;
  result.name = name;
  result.defaultOutput = 0;

  if (m_ui->_inputGroupBox->isChecked()) {
    MidiInputElement input;
    // Defaults for the fields the chosen form leaves out: a relative control is stored with the
    // range 0 to 127, an absolute one with steps of 0 and far limits of 127, whatever the hidden
    // spin boxes hold.
    input.type = MidiToggle;
    input.min = 0;
    input.max = 127;
    input.decrementStep = 0;
    input.decrementFar = 127;
    input.incrementStep = 0;
    input.incrementFar = 127;
    input.message.parse(m_ui->_inputLineEdit->text());
    if (!input.message.valid()) {
      refuse(QStringLiteral("Input Message is not valid!"));
      return;
    }
    input.incremental = m_ui->_inputIncrementalCheckBox->isChecked();
    if (input.incremental) {
      input.decrementStep = static_cast<quint8>(m_ui->_minIntervalMinSpinBox->value());
      input.decrementFar = static_cast<quint8>(m_ui->_minIntervalMaxSpinBox->value());
      input.incrementStep = static_cast<quint8>(m_ui->_maxIntervalMinSpinBox->value());
      input.incrementFar = static_cast<quint8>(m_ui->_maxIntervalMaxSpinBox->value());
      input.stepsPerTurn = static_cast<int>(m_ui->_ratioSpinBox->value());
    } else {
      input.max = m_ui->_inputOnSpinBox->value();
      input.min = m_ui->_inputOffSpinBox->value();
    }
    // The toggle type set above stands when neither of these two buttons is checked.
    if (m_ui->_typePadRadioButton->isChecked())
      input.type = MidiPadInterval;
    else if (m_ui->_typeSliderRadioButton->isChecked())
      input.type = MidiInterval;
    // A box keeps its tick when a type slot disables it. Tick inverted for a slider, then switch
    // to button: the box is still checked but disabled, so false is stored.
    input.inverted =
        m_ui->_inputInvertedCheckBox->isEnabled() && m_ui->_inputInvertedCheckBox->isChecked();
    input.velocity =
        m_ui->_inputVelocityCheckBox->isEnabled() && m_ui->_inputVelocityCheckBox->isChecked();
    result.inputs.append(input);

    // Nested in the input branch: a ticked low-byte box under an unticked input is ignored without
    // a message.
    if (m_ui->_lsbitGroupBox->isChecked()) {
      MidiLsbElement low;
      low.message.parse(m_ui->_lsbitLineEdit->text());
      if (!low.message.valid()) {
        refuse(QStringLiteral("Input message is not valid!"));
        return;
      }
      low.min = m_ui->_lsbitOffSpinBox->value();
      low.max = m_ui->_lsbitOnSpinBox->value();
      result.lsbInputs.append(low);
    }
  }

  if (m_ui->_output1GroupBox->isChecked()) {
    MidiOutputElement first;
    first.message.parse(m_ui->_output1LineEdit->text());
    if (!first.message.valid()) {
      refuse(QStringLiteral("Output message is not valid!"));
      return;
    }
    first.min = m_ui->_output1OffSpinBox->value();
    first.max = m_ui->_output1OnSpinBox->value();
    first.name = m_ui->_output1NameLineEdit->text();
    result.outputs.append(first);
    // A second light only beside a first one.
    if (m_ui->_output2GroupBox->isChecked()) {
      MidiOutputElement second;
      second.message.parse(m_ui->_output2LineEdit->text());
      if (!second.message.valid()) {
        refuse(QStringLiteral("Output message is not valid!"));
        return;
      }
      second.min = m_ui->_output2OffSpinBox->value();
      second.max = m_ui->_output2OnSpinBox->value();
      second.name = m_ui->_output2NameLineEdit->text();
      result.outputs.append(second);
      // An index into outputs; with a single output it stays at the 0 set above.
      result.defaultOutput = m_ui->_defaultOutput2RadioButton->isChecked() ? 1 : 0;
    }
  }

  // Must come before QDialog::accept, since the opener reads control() once the dialog has ended.
  m_control = result;
  QDialog::accept();
}

// The two sets of fields swap places, so the range and the relative steps are not offered
// together.
void midi_message_edit::on__inputIncrementalCheckBox_toggled(bool checked) {
  m_ui->_incrementalGroupBox->setVisible(checked);
  m_ui->_ratioLabel->setVisible(checked);
  m_ui->_ratioSpinBox->setVisible(checked);
  m_ui->_nonIncrementalWidget->setVisible(!checked);
}

void midi_message_edit::on__typeSliderRadioButton_toggled(bool) {}

// Pad is the only type that enables the velocity box, and so the only one for which accept can
// store that flag.
void midi_message_edit::on__typePadRadioButton_clicked() {
  m_ui->_inputIncrementalCheckBox->setEnabled(false);
  m_ui->_inputInvertedCheckBox->setEnabled(true);
  m_ui->_inputVelocityCheckBox->setEnabled(true);
}

void midi_message_edit::on__typeSliderRadioButton_clicked() {
  m_ui->_inputIncrementalCheckBox->setEnabled(true);
  m_ui->_inputInvertedCheckBox->setEnabled(true);
  m_ui->_inputVelocityCheckBox->setEnabled(false);
}

// A button allows neither flag. The constructor also calls this to set its starting state.
void midi_message_edit::on__typeButtonRadioButton_clicked() {
  m_ui->_inputIncrementalCheckBox->setEnabled(true);
  m_ui->_inputInvertedCheckBox->setEnabled(false);
  m_ui->_inputVelocityCheckBox->setEnabled(false);
}

}  // namespace dj
