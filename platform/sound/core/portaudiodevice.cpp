/*
 * Plays a Device through a PortAudio output stream, whose callback fills each buffer by calling
 * render(). PortAudioOutputs turns an index into an entry of the host's device list, and its open
 * counts a use of the host before it reads that list. The use then passes to
 * PortAudioDevice::open, which gives it back when the format is refused; once the device object
 * exists, its destructor does so instead.
 */
#include "platform/sound/core/portaudiodevice.h"

#include <portaudio.h>

#include <cmath>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/core/audiothreads.h"
#include "platform/sound/core/corelog.h"

namespace dj::snd::coremodule {

namespace {

// PortAudio's audio thread.
int renderCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* user) DJ_NONBLOCKING {
  announceAudioThread();
  static_cast<Device*>(user)->render(static_cast<float*>(output), uint32_t(frames));
  return paContinue;
}

}  // namespace

PortAudioDevice::PortAudioDevice(uint32_t rate, uint32_t channels, uint32_t flags,
                                 PortAudioHost& host)
    : Device(rate, channels, flags), m_host(host) {}

// The order matters: with the stream stopped and closed no callback can be rendering when
// removeAll runs, and the host's use ends last, because PortAudio may be shut down for a new list
// as soon as no use counts.
PortAudioDevice::~PortAudioDevice() {
  if (m_stream) {
    Pa_StopStream(m_stream);
    Pa_CloseStream(m_stream);
  }
  removeAll();
  m_host.endUse();
}

std::unique_ptr<Device> PortAudioDevice::open(const AlsaDevice& device, uint32_t freq,
                                              uint32_t flags, PortAudioHost& host, int& error) {
  const uint32_t channels =
      device.outputs > GraphChannel::kMaxChannels ? GraphChannel::kMaxChannels : device.outputs;
  PaStreamParameters out{};
  out.device = device.paIndex;
  out.channelCount = int(channels);
  out.sampleFormat = paFloat32;
  out.suggestedLatency = device.outputLatency;
  if (Pa_IsFormatSupported(nullptr, &out, double(freq)) != paFormatIsSupported) {
    error = SND_ERROR_FORMAT;
    host.endUse();
    return nullptr;
  }
  // From here the object owns the use of the host. The failures below just return and let the
  // destructor end it; calling endUse there as well would count it down twice.
  std::unique_ptr<PortAudioDevice> opened(new PortAudioDevice(freq, channels, flags, host));
  PaError result =
      Pa_OpenStream(&opened->m_stream, nullptr, &out, double(freq), paFramesPerBufferUnspecified,
                    paClipOff | paDitherOff, &renderCallback, opened.get());
  if (result != paNoError) {
    // Leaves the destructor nothing to stop or close.
    opened->m_stream = nullptr;
    logMessage(SND_LOG_WARNING, "Cannot open %s: %s", device.name.c_str(), Pa_GetErrorText(result));
    error = result == paDeviceUnavailable ? SND_ERROR_BUSY : SND_ERROR_DRIVER;
    return nullptr;
  }
  // The latency of the opened stream can differ from the one suggested, so the reported value
  // replaces the initial 0.
  if (const PaStreamInfo* info = Pa_GetStreamInfo(opened->m_stream))
    opened->m_latencySeconds = info->outputLatency;
  result = Pa_StartStream(opened->m_stream);
  if (result != paNoError) {
    logMessage(SND_LOG_WARNING, "Cannot start %s: %s", device.name.c_str(),
               Pa_GetErrorText(result));
    error = SND_ERROR_START;
    return nullptr;
  }
  return opened;
}

snd_info PortAudioDevice::info() const {
  snd_info i = Device::info();
  // Seconds to whole milliseconds, rounded: 0.0116 becomes 12.
  i.latency = uint32_t(std::lround(m_latencySeconds * 1000.0));
  i.minbuf = i.latency;
  return i;
}

// Pa_IsStreamActive gives 1 while active, 0 when not and a negative code on error, so an error
// counts as ended too.
bool PortAudioDevice::ended() const { return Pa_IsStreamActive(m_stream) != 1; }

uint32_t PortAudioOutputs::count() { return uint32_t(m_host.outputs().size()); }

bool PortAudioOutputs::describe(uint32_t index, DeviceDescription& out) {
  const auto devices = m_host.outputs();
  if (index >= devices.size()) return false;
  const AlsaDevice& d = devices[index];
  out = DeviceDescription{d.name, "alsa", d.id, true, d.defaultOutput};
  return true;
}

bool PortAudioOutputs::caps(uint32_t index, snd_device_caps& out) {
  const auto devices = m_host.outputs();
  if (index >= devices.size()) return false;
  const AlsaDevice& d = devices[index];
  out = snd_device_caps{d.inputs, d.outputs, uint32_t(std::lround(d.defaultRate)),
                        d.outputLatency * 1000.0};
  return true;
}

std::unique_ptr<Device> PortAudioOutputs::open(uint32_t index, uint32_t freq, uint32_t flags,
                                               int& error) {
  // From before the list is read: it is not taken again under the open.
  m_host.beginUse();
  const auto devices = m_host.outputs();
  if (index >= devices.size()) {
    m_host.endUse();
    error = SND_ERROR_DEVICE;
    return nullptr;
  }
  return PortAudioDevice::open(devices[index], freq, flags, m_host, error);
}

}  // namespace dj::snd::coremodule
