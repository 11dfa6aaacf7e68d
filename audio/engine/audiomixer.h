#pragma once

#include <QObject>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/effects/renderguard.h"
#include "audio/engine/audioelement.h"
#include "audio/engine/jackblock.h"
#include "audio/records/audioenums.h"
#include "platform/realtime/nonblocking.h"

namespace dj::audio {

class CAudioEffectZPEffect;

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
// stage, which follows the engine's master gain and adds 3 dB, and the
// master limiter. On a JACK server the mixer decodes and the server pulls
// it through the output's channels.
class AudioMixer : public QObject {
  Q_OBJECT
 public:
  using Route = OutputRoute;

  static constexpr float kMasterBoost = 1.4125376f;  // +3 dB
  // The DSP priorities of the volume stage and, after it, the limiter.
  static constexpr int kVolumePriority = -10001;
  static constexpr int kLimiterPriority = -10002;
  static constexpr int kRampSteps = 100;

  // An output of the routing; init opens it.
  explicit AudioMixer(const AudioElement& entry, QObject* parent = nullptr);
  // An output on the current device; openStream opens it.
  explicit AudioMixer(const Route& route = Route(), QObject* parent = nullptr);
  // Takes the output off its device; frees the mixer unless it was shared,
  // and gives the device back.
  ~AudioMixer() override;

  // Opens the device (or, with sharedStream, plays into that mixer of an
  // output on the same channels), creates the mixer, attaches the volume
  // stage that follows volumeTarget and the limiter (not for headphones),
  // hooks a JACK server's channels, builds the routing matrix and starts.
  // A device that does not open is reported as mixer_property_changed.
  bool init(int sampleRate, uint32_t sharedStream, const std::atomic<float>* volumeTarget);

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
  bool isMono() const { return m_route.mono; }
  int firstChannel() const { return m_route.channel; }  // first device channel used
  int latency() const { return m_route.latency; }
  int sampleRate() const { return m_sampleRate; }
  const AudioElement& entry() const { return m_entry; }

 signals:
  void mixer_property_changed(DJErrorEnum category, int channel, QVariant value);

 private:
  static void volumeDsp(uint32_t dsp, uint32_t channel, float* buffer, uint32_t length,
                        void* user) DJ_NONBLOCKING;
  static uint32_t lowLatencyProc(int input, uint32_t channel, void* buffer, uint32_t length,
                                 void* user) DJ_NONBLOCKING;
  bool createStream(int sampleRate, bool decode);
  void attachVolumeStage(const std::atomic<float>* volumeTarget);
  void removeVolumeStage();
  void attachLimiter();
  bool startLowLatency();
  void stopLowLatency();
  void closeStream();

  uint32_t m_stream = 0;
  bool m_ownsStream = false;
  std::vector<float> m_matrix;
  // The volume stage: its target, the gain applied and the ramp under way
  // (mixing thread only, except the target). Apart from the mixer, so that
  // a render stalled inside the stage outlives the mixer's removal.
  struct VolumeStage {
    const std::atomic<float>* target = nullptr;
    float gain = 1.0f;
    float rampTarget = 1.0f;
    float rampStep = 0.0f;
    int rampLeft = 0;
  };
  RenderBlock<VolumeStage> m_volume;
  AudioElement m_entry;
  Route m_route;
  int m_sampleRate = 0;
  uint32_t m_volumeDsp = 0;
  // What the JACK server's pull reads: the route, the mixer's handle, and
  // the frames read from the mixer before they are copied to the output's
  // channels (sized once so that the server's thread never allocates).
  // Apart from the mixer, so that a cycle still inside the pull when the
  // mixer goes (see JackBlock) does not use freed memory.
  struct JackPull {
    Route route;
    uint32_t stream = 0;
    std::vector<float> scratch;
  };
  JackBlock<JackPull> m_pull{"output"};
  bool m_lowLatencyHooked = false;
  bool m_deviceOpen = false;
  struct LimiterDisposer {
    void operator()(CAudioEffectZPEffect* limiter) const;
  };
  std::unique_ptr<CAudioEffectZPEffect, LimiterDisposer> m_limiter;
};

}  // namespace dj::audio
