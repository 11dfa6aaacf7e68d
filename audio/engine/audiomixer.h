#pragma once

#include <QObject>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/engine/audioenums.h"

namespace dj::audio {

// Where an output plays on its device.
struct OutputRoute {
  int type = 0;  // 0 master, 1 headphones, 2 deck A, 3 deck B
  bool mono = false;
  int monoType = 0;  // mono: 0 left, 1 right, 2 both summed
  int channel = 0;   // first device channel used
  int deviceChannels = 2;
  int latency = 0;  // the device's latency, sample frames
};

// One open output: the mixer that carries the decks, pads and inputs to an
// output device. Every output but the headphones has the master volume
// stage, which follows the engine's master gain and adds 3 dB.
class AudioMixer : public QObject {
  Q_OBJECT
 public:
  using Route = OutputRoute;

  static constexpr float kMasterBoost = 1.4125376f;  // +3 dB
  static constexpr int kRampSteps = 100;

  explicit AudioMixer(const Route& route = Route(), QObject* parent = nullptr);
  ~AudioMixer() override;

  // Creates the output's mixer on the current device (a decoding mixer when
  // decode is set), attaches the volume stage that follows volumeTarget
  // (not for headphones), builds the routing matrix and starts playing.
  // False when the route does not fit the device or the mixer cannot be made.
  bool openStream(int sampleRate, bool decode, const std::atomic<float>* volumeTarget);

  // The device channel x source channel matrix (deviceChannels x 2) of a
  // route; false for a route outside the device's channels.
  static bool buildMatrix(const Route& route, std::vector<float>& matrix);

  uint32_t stream() const { return m_stream; }
  const float* matrix() const { return m_matrix.data(); }
  int outChannels() const { return m_route.deviceChannels; }
  int outputType() const { return m_route.type; }
  int latency() const { return m_route.latency; }
  int sampleRate() const { return m_sampleRate; }

 signals:
  void mixer_property_changed(DJErrorEnum category, int channel, QVariant value);

 private:
  static void volumeDsp(uint32_t dsp, uint32_t channel, float* buffer, uint32_t length, void* user);
  void closeStream();

  uint32_t m_stream = 0;
  std::vector<float> m_matrix;
  // The volume stage: its target, the gain applied and the ramp under way
  // (mixing thread only, except the target).
  const std::atomic<float>* m_volumeTarget = nullptr;
  float m_gain = 1.0f;
  float m_rampTarget = 1.0f;
  float m_rampStep = 0.0f;
  int m_rampLeft = 0;
  Route m_route;
  int m_sampleRate = 0;
  uint32_t m_volumeDsp = 0;
};

}  // namespace dj::audio
