#pragma once

#include <QVariant>
#include <QWidget>

#include "audio/records/audioenums.h"

namespace dj::view {

// A container that hides its contents while its deck takes its sound from
// the external input (the deck's source mode 3) and shows them otherwise.
class show_hide_panel : public QWidget {
  Q_OBJECT
 public:
  show_hide_panel(QWidget* parent, int channel);

  int channel() const { return m_channel; }

 public slots:
  void received_audio_property_changed(dj::AUDIOEnum property, int channel, QVariant value);

 private:
  int m_channel;
};

}  // namespace dj::view
