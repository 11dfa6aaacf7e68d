/*
 * Shows one controller's incoming messages in hexadecimal and sends it typed ones. The constructor
 * ties the widget to the hub with two connections: hub input arrives at receive_midi_input, which
 * filters by device and redraws the log, and the send button packs the typed bytes into one int
 * and emits it. The button and text slots are connected by name inside setupUi, so their names
 * must keep matching the form's object names.
 */
#include "controllers/editor/mididebugwidget.h"

#include "controllers/editor/hexstringvalidator.h"
#include "controllers/midicontroller.h"
#include "ui_mididebugwidget.h"

namespace dj {

namespace {

constexpr int kLogLines = 10;

// The mask drops the higher bytes, so callers only need to shift.
QString byteText(int value) { return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')); }

}  // namespace

midiDebugWidget::midiDebugWidget(const console_id& id, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::midiDebugWidget>()),
      m_id(id),
      m_validator(new HexStringValidator(this)) {
  m_ui->setupUi(this);
  m_ui->_inputLineEdit->setValidator(m_validator);
  m_ui->_inputLineEdit->setFocus();
  midi::MidiController* hub = midi::MidiController::instance();
  connect(hub, &midi::MidiController::send_midi_input, this, &midiDebugWidget::receive_midi_input);
  connect(this, &midiDebugWidget::send_RAW_midi_message, hub,
          &midi::MidiController::receive_RAW_midi_message);
}

midiDebugWidget::~midiDebugWidget() = default;

void midiDebugWidget::on__inputLineEdit_textChanged(const QString& text) {
  m_ui->_sendPushButton->setEnabled(text.size() == 8);
}

void midiDebugWidget::on__sendPushButton_clicked() {
  const QString text = m_ui->_inputLineEdit->text();
  // The characters at 2 and 5 are skipped as separators: "90 3C 7F" gives 0x90, 0x3C and 0x7F,
  // sent as 0x7F3C90.
  const int status = text.left(2).toInt(nullptr, 16);
  const int data1 = text.mid(3, 2).toInt(nullptr, 16);
  const int data2 = text.right(2).toInt(nullptr, 16);
  emit send_RAW_midi_message(m_id, status | (data1 << 8) | (data2 << 16));
  m_ui->_inputLineEdit->clear();
  m_ui->_sendPushButton->setEnabled(false);
}

void midiDebugWidget::on__exitPushButton_clicked() { accept(); }

void midiDebugWidget::receive_midi_input(console_id id, int message, int timestamp) {
  if (!m_id.matches(id)) return;
  m_log << byteText(message) + QLatin1Char('\t') + byteText(message >> 8) + QLatin1Char('\t') +
               byteText(message >> 16) + QLatin1Char('\t') + QString::number(timestamp, 16);
  while (m_log.size() > kLogLines) m_log.removeFirst();
  // The whole text is rebuilt each time, since the oldest line drops out as a new one comes in.
  QString text = QStringLiteral("STATUS\tDATA1\tDATA2\tTIMESTAMP\n");
  for (const QString& line : std::as_const(m_log)) text += line + QLatin1Char('\n');
  m_ui->_logTextEdit->setPlainText(text);
}

}  // namespace dj
