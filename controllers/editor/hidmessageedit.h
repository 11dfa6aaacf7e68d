#pragma once

#include <QDialog>
#include <memory>

#include "controllers/mappingrecords.h"

namespace Ui {
class hid_message_edit;
}

namespace dj {

// The modal dialog in which the user defines one physical control of a USB
// HID controller by numbers: where its value sits in the input report and
// where its light is written in the output report. Nothing is checked;
// "Ok" always succeeds. An unchecked group leaves the control's elements of
// that kind as they were. The opener takes control() after an Accepted exec.
class hid_message_edit : public QDialog {
  Q_OBJECT
 public:
  explicit hid_message_edit(MidiControl control, QWidget* parent = nullptr);
  ~hid_message_edit() override;

  const MidiControl& control() const { return m_control; }

 public slots:
  void accept() override;

 private:
  MidiControl m_control;
  std::unique_ptr<Ui::hid_message_edit> m_ui;
};

}  // namespace dj
