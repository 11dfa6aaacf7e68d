#pragma once

#include <QObject>
#include <QVariant>

#include "audio/engine/audioenums.h"

namespace dj::audio {

class AudioMixer;

// The master recorder: taps an output and writes it to files.
class BassRecordStream : public QObject {
  Q_OBJECT
 public:
  explicit BassRecordStream(QObject* parent = nullptr);
  ~BassRecordStream() override;

  // The output it records; none without a master output.
  void setSource(AudioMixer* output);
  bool isThreadRunning() const;
  // Stops the recording thread when it runs.
  void stop();
  // Takes the tap off the output it records.
  void removeTap();

 signals:
  void recorder_property_changed(DJErrorEnum category, int channel, QVariant value);
  void send_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
};

}  // namespace dj::audio
