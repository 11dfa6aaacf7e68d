#pragma once

#include <QObject>
#include <QVariant>

#include "audio/engine/audioenums.h"

namespace dj::audio {

// One open output: the mixer that carries the decks, pads and inputs to an
// output device.
class AudioMixer : public QObject {
  Q_OBJECT
 public:
  explicit AudioMixer(QObject* parent = nullptr) : QObject(parent) {}
  ~AudioMixer() override = default;

 signals:
  void mixer_property_changed(DJErrorEnum category, int channel, QVariant value);
};

}  // namespace dj::audio
