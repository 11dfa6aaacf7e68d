#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QVariant>
#include <utility>
#include <vector>

#include "audio/engine/audiodevice.h"
#include "audio/engine/audioenums.h"

namespace dj::audio {

class AudioMixer;

// A microphone or external input routed into the outputs or into a deck.
class BassMicStream : public QObject {
  Q_OBJECT
 public:
  BassMicStream(int elementType, bool mono, int monoType, QSharedPointer<AudioDevice> device,
                int channel, QObject* parent = nullptr)
      : QObject(parent),
        m_elementType(elementType),
        m_mono(mono),
        m_monoType(monoType),
        m_device(std::move(device)),
        m_channel(channel) {}
  ~BassMicStream() override = default;

  // Where the input goes: every output (type 0) or a deck's mixer.
  void setOutputs(std::vector<AudioMixer*>* outputs) { m_outputs = outputs; }
  void setTargetMixer(uint32_t mixer) { m_targetMixer = mixer; }
  // Opens the input at the engine's rate; false when it cannot be heard.
  bool open(int) { return false; }
  void start() {}

  // The routing type of the input: 2 and 3 feed deck 1 and deck 2 as their
  // external source.
  int routingType() const { return m_elementType; }
  void micOn() {}
  void micOff() {}
  bool isMicOn() const { return false; }
  // The input device's own volume (0..1); false and -1 without a device.
  bool setDeviceVolume(float) { return false; }
  float getDeviceVolume() { return -1.0f; }

 signals:
  void mic_property_changed(AUDIOEnum property, int channel, QVariant value);
  void mic_error(DJErrorEnum category, int channel, QVariant value);

 private:
  std::vector<AudioMixer*>* m_outputs = nullptr;
  uint32_t m_targetMixer = 0;
  int m_elementType;
  bool m_mono;
  int m_monoType;
  QSharedPointer<AudioDevice> m_device;
  int m_channel;
};

}  // namespace dj::audio
