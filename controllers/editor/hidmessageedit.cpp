/*
 * Fills a form from a MidiControl and, on Ok, writes the form back into the dialog's own copy. The
 * constructor and accept() mirror each other: both deal with the name, then the first input
 * element, then the first output element. A caller sees the edited copy through control().
 */
#include "controllers/editor/hidmessageedit.h"

#include "ui_hidmessageedit.h"

namespace dj {

// setupUi creates the widgets, so it has to run before the connects and before any value is set.
// The stored control is only shown here; m_control stays unchanged until accept().
hid_message_edit::hid_message_edit(MidiControl control, QWidget* parent)
    : QDialog(parent), m_control(std::move(control)), m_ui(std::make_unique<Ui::hid_message_edit>()) {
  m_ui->setupUi(this);
  connect(m_ui->_OKPushButton, &QPushButton::clicked, this, &hid_message_edit::accept);
  connect(m_ui->_cancelPushButton, &QPushButton::clicked, this, &QDialog::reject);

  m_ui->_controlNameLineEdit->setText(m_control.name);
  if (!m_control.inputs.isEmpty()) {
    const MidiInputElement& input = m_control.inputs.first();
    // Types other than MidiPadInterval and MidiInterval are shown as a button, and accept() then
    // stores them as MidiToggle.
    if (input.type == MidiPadInterval)
      m_ui->_typePadRadioButton->setChecked(true);
    else if (input.type == MidiInterval)
      m_ui->_typeSliderRadioButton->setChecked(true);
    else
      m_ui->_typeButtonRadioButton->setChecked(true);
    m_ui->_stepsPerTurnSpinBox->setValue(input.stepsPerTurn);
    m_ui->_inputInvertedCheckBox->setChecked(input.inverted);
    m_ui->_inputVelocityCheckBox->setChecked(input.velocity);
    m_ui->_inputIncrementalCheckBox->setChecked(input.incremental);
    m_ui->_inputReportIDSpinBox->setValue(input.report.reportId());
    m_ui->_inputBitOffsetSpinBox->setValue(input.report.bitOffset());
    m_ui->_inputBitLengthSpinBox->setValue(input.report.messageLength());
    m_ui->_inputMinSpinBox->setValue(input.min);
    m_ui->_inputMaxSpinBox->setValue(input.max);
  }
  if (!m_control.outputs.isEmpty()) {
    const MidiOutputElement& output = m_control.outputs.first();
    m_ui->_outputReportIDSpinBox->setValue(output.report.reportId());
    m_ui->_outputReportLengthSpinBox->setValue(output.report.reportLength());
    m_ui->_outputBitOffsetSpinBox->setValue(output.report.bitOffset());
    m_ui->_outputBitLengthSpinBox->setValue(output.report.messageLength());
    m_ui->_outputMinSpinBox->setValue(output.min);
    m_ui->_outputMaxSpinBox->setValue(output.max);
  }
}

// Defined here, where ui_hidmessageedit.h is included: the unique_ptr needs the complete Ui class
// to delete it, and the header only declares that class.
hid_message_edit::~hid_message_edit() = default;

void hid_message_edit::accept() {
  // The base call hides the dialog and sets its result but leaves the widgets alive, so the fields
  // can still be read below. It also emits accepted() before m_control is updated, so control() is
  // to be read after exec returns, not from a slot on that signal.
  QDialog::accept();
  m_control.name = m_ui->_controlNameLineEdit->text();

  if (m_ui->_inputGroupBox->isChecked()) {
    // Built from scratch, so a member that is not set below takes its default instead of the old
    // element's value.
    MidiInputElement input;
    input.type = m_ui->_typePadRadioButton->isChecked()      ? MidiPadInterval
                 : m_ui->_typeSliderRadioButton->isChecked() ? MidiInterval
                                                              : MidiToggle;
    input.min = m_ui->_inputMinSpinBox->value();
    input.max = m_ui->_inputMaxSpinBox->value();
    input.report.setReportId(m_ui->_inputReportIDSpinBox->value());
    input.report.setReportLength(0);
    input.report.setBitOffset(m_ui->_inputBitOffsetSpinBox->value());
    input.report.setMessageLength(m_ui->_inputBitLengthSpinBox->value());
    input.incremental = m_ui->_inputIncrementalCheckBox->isChecked();
    input.inverted = m_ui->_inputInvertedCheckBox->isChecked();
    input.velocity = m_ui->_inputVelocityCheckBox->isChecked();
    input.stepsPerTurn = m_ui->_stepsPerTurnSpinBox->value();
    // The same bytes the mapping-file reader gives such a control.
    if (input.incremental) setHidIncrementalBytes(&input);
    // Just the first element is edited. A control with three inputs keeps its second and third;
    // one with none gets its first here.
    if (m_control.inputs.isEmpty())
      m_control.inputs.append(input);
    else
      m_control.inputs.first() = input;
  }

  if (m_ui->_outputGroupBox->isChecked()) {
    MidiOutputElement output;
    // The output type is fixed, whatever type the input was given above.
    output.type = MidiToggle;
    output.min = m_ui->_outputMinSpinBox->value();
    output.max = m_ui->_outputMaxSpinBox->value();
    output.report.setReportId(m_ui->_outputReportIDSpinBox->value());
    output.report.setReportLength(m_ui->_outputReportLengthSpinBox->value());
    output.report.setBitOffset(m_ui->_outputBitOffsetSpinBox->value());
    output.report.setMessageLength(m_ui->_outputBitLengthSpinBox->value());
    if (m_control.outputs.isEmpty())
      m_control.outputs.append(output);
    else
      m_control.outputs.first() = output;
  }
}

}  // namespace dj
