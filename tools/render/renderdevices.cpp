/*
 * Answers the engine's device calls during a render by passing output calls on to the device layer
 * that was current before, with the null device put in place of the requested index. Calls for
 * other kinds of device, and the rate and server calls at the end, are refused with a device error
 * code in the sound core. Options pass through unchanged.
 */
#include "tools/render/renderdevices.h"

#include "platform/sound/soundapi.h"

namespace dj::tools {

// `m_sound` must take the current layer before `install` replaces it; otherwise calls would be
// forwarded back to this object.
RenderDevices::RenderDevices() : m_sound(DeviceLayer::current()) { install(this); }

RenderDevices::~RenderDevices() { install(nullptr); }

// Returns false so that callers can set the error and leave in one statement; without a bound core
// only the false remains.
bool RenderDevices::refuse() {
  if (const snd_core_api* core = dj::snd::api().core) core->errorSetCode(SND_ERROR_DEVICE);
  return false;
}

int RenderDevices::lastError() { return m_sound.lastError(); }

bool RenderDevices::describe(Kind kind, int index, Entry* entry) {
  // Index 0 can be opened but is not described; index 2 and above are refused.
  if (kind != Output || index != 1 || !entry) return refuse();
  entry->name = kName;
  entry->id = "render";
  entry->enabled = true;
  entry->isDefault = true;
  // Clears the code an earlier refusal may have left.
  if (const snd_core_api* core = dj::snd::api().core) core->errorSetCode(SND_OK);
  return true;
}

bool RenderDevices::init(Kind kind, int index, int rate, bool measureLatency) {
  if (!isOurs(kind, index)) return refuse();
  return m_sound.init(Output, SND_DEVICE_NULL, rate, measureLatency);
}

bool RenderDevices::setDevice(Kind kind, int index) {
  if (!isOurs(kind, index)) return refuse();
  return m_sound.setDevice(Output, SND_DEVICE_NULL);
}

int RenderDevices::device(Kind kind) {
  if (kind != Output) return -1;
  // Translates back to the engine's numbering: the null device is reported as 1, even if it was
  // selected as index 0.
  return m_sound.device(Output) == SND_DEVICE_NULL ? 1 : -1;
}

bool RenderDevices::free(Kind kind) { return kind == Output ? m_sound.free(Output) : refuse(); }

bool RenderDevices::state(Kind kind, State* state) {
  return kind == Output ? m_sound.state(Output, state) : refuse();
}

bool RenderDevices::setConfig(unsigned option, unsigned value) {
  return m_sound.setConfig(option, value);
}

int RenderDevices::config(unsigned option) { return m_sound.config(option); }

bool RenderDevices::setVolume(Kind kind, bool input, float volume) {
  return kind == Output ? m_sound.setVolume(Output, input, volume) : refuse();
}

float RenderDevices::volume(Kind kind, bool input) {
  if (kind == Output) return m_sound.volume(Output, input);
  refuse();
  return -1.0f;
}

double RenderDevices::rate() {
  refuse();
  return 0.0;
}

bool RenderDevices::canSetRate(double) { return refuse(); }
bool RenderDevices::setRate(double) { return refuse(); }
bool RenderDevices::stop() { return refuse(); }
bool RenderDevices::resetOutputs() { return refuse(); }

}  // namespace dj::tools
