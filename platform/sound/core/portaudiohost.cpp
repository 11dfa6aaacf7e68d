#include "platform/sound/core/portaudiohost.h"

#include <portaudio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/sound/common/quietlibs.h"
#include "platform/sound/core/alsadeviceid.h"
#include "platform/sound/core/corelog.h"

namespace dj::snd::coremodule {

namespace {

// PortAudio serves the ALSA devices only: JACK servers have a back end of
// their own. PortAudio's JACK host would open a second client of the
// server and, should the server go away, abort the process when PortAudio
// terminates; while it starts, the default server is one that nobody runs,
// so that host finds no server and stays out.
PaError initializeWithoutJack() {
  const char* previous = std::getenv("JACK_DEFAULT_SERVER");
  const std::string saved = previous ? previous : "";
  const std::string nobody = "orvato-no-server-" + std::to_string(::getpid());
  ::setenv("JACK_DEFAULT_SERVER", nobody.c_str(), 1);
  const PaError error = Pa_Initialize();
  if (previous)
    ::setenv("JACK_DEFAULT_SERVER", saved.c_str(), 1);
  else
    ::unsetenv("JACK_DEFAULT_SERVER");
  return error;
}

}  // namespace

PortAudioHost::~PortAudioHost() { stop(); }

bool PortAudioHost::start() {
  std::lock_guard lock(m_mutex);
  if (m_tried) return m_started;
  m_tried = true;
  if (m_listing) {
    m_devices = m_listing();
    m_started = true;
    return true;
  }
  quietLibsBegin();
  const PaError error = initializeWithoutJack();
  if (error != paNoError) {
    logMessage(SND_LOG_WARNING, "PortAudio failed to start: %s", Pa_GetErrorText(error));
    quietLibsEnd();
    return false;
  }
  m_started = true;
  const PaHostApiIndex alsa = Pa_HostApiTypeIdToHostApiIndex(paALSA);
  if (alsa < 0) {
    logMessage(SND_LOG_WARNING, "PortAudio has no ALSA host API");
    return true;
  }
  const PaHostApiInfo* api = Pa_GetHostApiInfo(alsa);
  for (int i = 0; api && i < api->deviceCount; ++i) {
    const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(alsa, i);
    const PaDeviceInfo* info = index >= 0 ? Pa_GetDeviceInfo(index) : nullptr;
    if (!info || !info->name) continue;
    AlsaDevice d;
    d.paIndex = index;
    d.name = info->name;
    d.id = alsaDeviceIdentifier(d.name, alsaCardId);
    d.inputs = uint32_t(info->maxInputChannels > 0 ? info->maxInputChannels : 0);
    d.outputs = uint32_t(info->maxOutputChannels > 0 ? info->maxOutputChannels : 0);
    // Plug-in devices (default, dmix, pulse) claim up to 128 channels; they
    // are used as stereo.
    if (d.id.empty()) {
      d.inputs = d.inputs > 2 ? 2 : d.inputs;
      d.outputs = d.outputs > 2 ? 2 : d.outputs;
    }
    d.defaultRate = info->defaultSampleRate;
    d.inputLatency = info->defaultLowInputLatency;
    d.outputLatency = info->defaultLowOutputLatency;
    d.defaultInput = index == api->defaultInputDevice;
    d.defaultOutput = index == api->defaultOutputDevice;
    m_devices.push_back(std::move(d));
  }
  return true;
}

void PortAudioHost::stop() {
  std::lock_guard lock(m_mutex);
  stopLocked();
}

void PortAudioHost::stopLocked() {
  if (m_started && !m_listing) {
    Pa_Terminate();
    quietLibsEnd();
  }
  m_started = false;
  m_tried = false;
  m_devices.clear();
}

void PortAudioHost::beginUse() {
  std::lock_guard lock(m_mutex);
  ++m_uses;
}

void PortAudioHost::endUse() {
  std::lock_guard lock(m_mutex);
  if (m_uses > 0) --m_uses;
}

bool PortAudioHost::relist() {
  std::lock_guard lock(m_mutex);
  if (m_uses > 0) return false;
  stopLocked();
  return true;
}

void PortAudioHost::setListing(Listing listing) {
  stop();
  std::lock_guard lock(m_mutex);
  m_listing = std::move(listing);
}

std::vector<AlsaDevice> PortAudioHost::outputs() {
  std::vector<AlsaDevice> out;
  if (!start()) return out;
  std::lock_guard lock(m_mutex);
  for (const auto& d : m_devices)
    if (d.outputs > 0) out.push_back(d);
  return out;
}

std::vector<AlsaDevice> PortAudioHost::inputs() {
  std::vector<AlsaDevice> out;
  if (!start()) return out;
  std::lock_guard lock(m_mutex);
  for (const auto& d : m_devices)
    if (d.inputs > 0) out.push_back(d);
  return out;
}

}  // namespace dj::snd::coremodule
