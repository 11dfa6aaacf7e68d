#pragma once

#include <QSharedPointer>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/audiodevice.h"
#include "audio/engine/jackblock.h"
#include "audio/engine/splittermanager.h"
#include "audio/records/audioenums.h"
#include "platform/realtime/nonblocking.h"

namespace dj::audio {

class AudioMixer;

// A microphone or line input brought into the mix. One or two input
// channels of a recording device (PortAudio) or of a JACK server are pushed,
// on the capture's own thread, into a push stream at the capture's rate; a
// small mixer of the input's own, at the engine's rate, resamples it and
// places a mono input left, right or in the middle. That mixer is split to
// every output (type 0) or plugged into a deck's mixer (types 2 and 3: the
// deck's external source).
//
// Everything but the two capture procedures runs on the engine thread.
class BassMicStream : public SplitterManager {
  Q_OBJECT
 public:
  // The fixed gain on samples from a recording device (about +7.24 dB);
  // JACK captures are pushed unchanged.
  static const float kRecordingGain;
  // More than this waiting in the push stream (an input clock faster than
  // the output's) and new blocks are dropped.
  static constexpr double kMaxQueuedSeconds = 0.2;
  static constexpr int kRecordPeriodMs = 10;

  BassMicStream(int elementType, bool mono, int monoType, QSharedPointer<AudioDevice> device,
                int channel, QObject* parent = nullptr);
  ~BassMicStream() override;

  // Where the input goes, set before open: every output (type 0) or a
  // deck's mixer (types 2 and 3).
  void setOutputs(std::vector<AudioMixer*>* outputs) { m_outputs = outputs; }
  void setTargetMixer(uint32_t mixer) { m_targetMixer = mixer; }

  // Opens the device and builds the push stream, the input's mixer and its
  // connection; false when the input cannot be heard (the engine drops it).
  bool open(int sampleRate);
  // Starts capturing: a recording device starts paused, a JACK input runs.
  void start();
  // A recording device plays or pauses its capture; a JACK input sets its
  // channels' volumes to 1 or 0. AUDIO_MIC_ON is sent when the state moved.
  bool micOn();
  bool micOff();
  // Whether a recording device captures now; always false for JACK.
  bool isMicOn();
  // Stops the capture, then frees the splitters, the push stream and the
  // mixer; a capture procedure that was running has finished by then.
  void stop();

  // The routing type of the input: 2 and 3 feed deck 1 and deck 2 as their
  // external source.
  int routingType() const { return m_elementType; }
  // The input device's own volume (0..1); false and -1 without a device.
  bool setDeviceVolume(float volume);
  float getDeviceVolume();

  // The capture procedures: a recording device's period (interleaved floats
  // of all its input channels) and a JACK input channel (the element's
  // channel or pair, interleaved). Audio threads.
  static int RecordingCallback(uint32_t handle, const void* buffer, uint32_t length,
                               void* user) noexcept DJ_NONBLOCKING;
  static uint32_t InputAsioProc(int input, uint32_t channel, void* buffer, uint32_t length,
                                void* user) noexcept DJ_NONBLOCKING;
  // The `user` InputAsioProc is called with (RecordingCallback's is this).
  void* inputAsioUser() const { return m_intake.get(); }

  // Capture accounting: blocks dropped because the push stream held enough
  // already, pushes the stream refused, frames captured.
  uint64_t droppedBlocks() const { return m_intake->droppedBlocks.load(std::memory_order_relaxed); }
  uint64_t failedPushes() const { return m_intake->failedPushes.load(std::memory_order_relaxed); }
  uint64_t capturedFrames() const {
    return m_intake->capturedFrames.load(std::memory_order_relaxed);
  }
  // Engine tick: reports pushes that failed since the last call.
  void reportCaptureFaults();

  uint32_t pushStream() const { return m_pushStream; }
  uint32_t mixer() const { return m_mixer; }
  int captureRate() const { return m_captureRate; }

 signals:
  void mic_property_changed(AUDIOEnum property, int channel, QVariant value);
  void mic_error(DJErrorEnum category, int channel, QVariant value);

 private:
  bool isJack() const;
  bool channelsFit() const;
  bool start_asio();
  bool startRecording();
  void stopCapture();
  // What the capture procedures read and count, fixed in open. Apart from
  // the input, so that a JACK cycle still inside the procedure when the
  // input goes (see JackBlock) does not use freed memory.
  struct Intake {
    int channel = 0;
    uint32_t pushStream = 0;
    uint32_t frameBytes = 8;  // of the push stream
    uint32_t maxQueuedBytes = 0;
    std::atomic<uint64_t> droppedBlocks{0};
    std::atomic<uint64_t> failedPushes{0};
    std::atomic<uint64_t> capturedFrames{0};
  };
  // Audio threads: queues `frames` frames of `data` unless the push stream
  // holds enough already.
  static bool push(Intake& intake, const float* data, uint32_t frames) noexcept DJ_NONBLOCKING;

  std::vector<AudioMixer*>* m_outputs = nullptr;
  uint32_t m_targetMixer = 0;
  int m_elementType;
  bool m_mono;
  int m_monoType;
  QSharedPointer<AudioDevice> m_device;
  int m_channel;
  uint32_t m_recordHandle = 0;
  uint32_t m_pushStream = 0;
  uint32_t m_mixer = 0;
  int m_sampleRate = 0;
  bool m_deviceOpen = false;
  bool m_jackHooked = false;  // our channels are enabled on the JACK server

  // Fixed in open, read by the capture procedures.
  int m_captureRate = 0;
  uint32_t m_deviceChannels = 0;  // interleaved channels a recording delivers
  uint32_t m_frameBytes = 8;      // of the push stream
  uint32_t m_maxQueuedBytes = 0;
  std::unique_ptr<float[]> m_work;
  uint32_t m_workFrames = 0;
  JackBlock<Intake> m_intake{"input"};

  uint64_t m_reportedFailures = 0;  // engine thread
};

}  // namespace dj::audio
