#pragma once

#include <QDialog>
#include <memory>

#include "controllers/mappingrecords.h"

namespace Ui {
class midi_message_edit;
}

namespace dj {

// The modal dialog in which the user defines one physical control of a MIDI
// controller: the message it sends (with its value range, or the byte ranges
// of a relative control), the message completing a 14-bit value and up to
// two messages that light it. The control changes only when "Ok" finds every
// message text valid; until then each fault is reported in a box and the
// dialog stays open. The opener takes control() after an Accepted exec.
class midi_message_edit : public QDialog {
  Q_OBJECT
 public:
  explicit midi_message_edit(MidiControl control, QWidget* parent = nullptr);
  ~midi_message_edit() override;

  const MidiControl& control() const { return m_control; }

 public slots:
  void accept() override;

 private slots:
  void on__inputIncrementalCheckBox_toggled(bool checked);
  void on__typeSliderRadioButton_toggled(bool checked);
  void on__typePadRadioButton_clicked();
  void on__typeSliderRadioButton_clicked();
  void on__typeButtonRadioButton_clicked();

 private:
  // Shows the error box; the dialog stays open.
  void refuse(const QString& message);

  MidiControl m_control;
  std::unique_ptr<Ui::midi_message_edit> m_ui;
};

}  // namespace dj
