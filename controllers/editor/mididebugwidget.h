#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

#include "app/consoleid.h"

namespace Ui {
class midiDebugWidget;
}

namespace dj {

class HexStringValidator;

// The MIDI debug tool: the last ten raw messages from one controller, and
// a three-byte message typed in hexadecimal sent to it. Talks only to the
// controller hub.
class midiDebugWidget : public QDialog {
  Q_OBJECT
 public:
  explicit midiDebugWidget(const console_id& id, QWidget* parent = nullptr);
  ~midiDebugWidget() override;

 signals:
  // Status in bits 0-7, data 1 in 8-15, data 2 in 16-23.
  void send_RAW_midi_message(dj::console_id id, int message);

 public slots:
  void on__sendPushButton_clicked();
  void on__exitPushButton_clicked();
  void receive_midi_input(dj::console_id id, int message, int timestamp);
  void on__inputLineEdit_textChanged(const QString& text);

 private:
  std::unique_ptr<Ui::midiDebugWidget> m_ui;
  console_id m_id;
  QStringList m_log;
  HexStringValidator* m_validator;
};

}  // namespace dj
