#pragma once

#include "platform/sound/core/device.h"
#include "platform/sound/core/devicebackend.h"
#include "platform/sound/core/portaudiohost.h"

typedef void PaStream;

namespace dj::snd::coremodule {

// An ALSA output opened through PortAudio: its callback renders what plays
// on the device.
class PortAudioDevice final : public Device {
 public:
  // Opens and starts the stream; null with `error` (SND_ERROR_*) set. The
  // device takes over the caller's use of `host` (ends it when it goes).
  static std::unique_ptr<Device> open(const AlsaDevice& device, uint32_t freq, uint32_t flags,
                                      PortAudioHost& host, int& error);
  ~PortAudioDevice() override;
  snd_info info() const override;
  // The stream is no longer active although it was never stopped: PortAudio
  // ended its callback thread on a device error.
  bool ended() const override;

 private:
  PortAudioDevice(uint32_t rate, uint32_t channels, uint32_t flags, PortAudioHost& host);

  PortAudioHost& m_host;
  PaStream* m_stream = nullptr;
  double m_latencySeconds = 0.0;
};

// The ALSA outputs, numbered in PortAudio's order.
class PortAudioOutputs final : public DeviceBackend {
 public:
  explicit PortAudioOutputs(PortAudioHost& host) : m_host(host) {}
  uint32_t count() override;
  bool describe(uint32_t index, DeviceDescription& out) override;
  bool caps(uint32_t index, snd_device_caps& out) override;
  std::unique_ptr<Device> open(uint32_t index, uint32_t freq, uint32_t flags, int& error) override;

 private:
  PortAudioHost& m_host;
};

}  // namespace dj::snd::coremodule
