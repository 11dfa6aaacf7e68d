#pragma once

#include <QObject>
#include <QVariant>

#include "audio/engine/audioenums.h"

namespace dj::audio {

// A microphone or external input routed into the outputs or into a deck.
class BassMicStream : public QObject {
  Q_OBJECT
 public:
  explicit BassMicStream(QObject* parent = nullptr) : QObject(parent) {}
  ~BassMicStream() override = default;

  // The routing type of the input: 2 and 3 feed deck 1 and deck 2 as their
  // external source.
  int routingType() const { return -1; }
  void micOn() {}
  void micOff() {}
  bool isMicOn() const { return false; }
  // The input device's own volume (0..1); false and -1 without a device.
  bool setDeviceVolume(float) { return false; }
  float getDeviceVolume() { return -1.0f; }

 signals:
  void mic_property_changed(AUDIOEnum property, int channel, QVariant value);
  void mic_error(DJErrorEnum category, int channel, QVariant value);
};

}  // namespace dj::audio
