/*
 * Runs an LV2 plug-in on interleaved audio. Creation makes one unit per channel, or a single one
 * for a plug-in with two inputs, and connects its ports to buffers that stay in place. Control
 * threads store parameter values in atomics, which runBlock copies into the port buffers before
 * each run. Processing cuts the audio into blocks, spreads them into planar inputs, runs the units
 * and interleaves the outputs back over the same samples.
 */
#include "platform/sound/plugin/plugininstance.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "platform/sound/plugin/uridmap.h"

namespace dj::snd::pluginmodule {

// The control array is sized from m_desc, not from the moved-from argument; this relies on m_desc
// being declared before m_controls.
PluginInstance::PluginInstance(PluginDescription d, double rate, uint32_t channels)
    : m_desc(std::move(d)),
      m_rate(rate),
      m_channels(channels),
      m_controls(new Control[m_desc.controls.size()]) {
  for (size_t i = 0; i < m_desc.controls.size(); ++i) {
    const ControlPort& c = m_desc.controls[i];
    m_controls[i].normalised.store(c.toNormalised(c.defaultValue));
    // A control marked sampleRate has its default as a fraction of the rate: 0.5 at 48000 gives
    // the port 24000, while the normalised value is taken from the unscaled 0.5.
    m_controls[i].value.store(c.sampleRate ? float(c.defaultValue * rate) : c.defaultValue);
  }
}

std::unique_ptr<PluginInstance> PluginInstance::create(const LilvPlugin* plugin,
                                                       PluginDescription d, double rate,
                                                       uint32_t channels,
                                                       const LV2_Feature* const* features) {
  if (!d.accepted || channels == 0 || channels > kMaxChannels) return nullptr;
  // A bundle removed after the scan: its data is still known, its binary gone.
  std::error_code ec;
  // With the error code passed in, a path that cannot be examined counts as absent and nothing is
  // thrown.
  if (d.binary.empty() || !std::filesystem::exists(d.binary, ec)) return nullptr;
  const bool stereo = d.audioIns.size() == 2;
  // A mono plug-in on six channels gets six units, each with its own state; a stereo one gets a
  // single unit whatever the channel count.
  const uint32_t units = stereo ? 1 : channels;
  std::unique_ptr<PluginInstance> self(new PluginInstance(std::move(d), rate, channels));
  const PluginDescription& desc = self->m_desc;
  const size_t audioPorts = desc.audioIns.size() + desc.audioOuts.size();
  self->m_units.resize(units);
  for (Unit& u : self->m_units) {
    u.instance = lilv_plugin_instantiate(plugin, rate, features);
    if (!u.instance) return nullptr;  // the destructor frees those made
    // Both buffers get their full size before a port is connected, because the plug-in keeps raw
    // pointers into them; resizing them later would leave those pointers dangling.
    u.ports.assign(desc.portCount, 0.0f);
    u.audio.assign(audioPorts * kBlockFrames, 0.0f);
    for (size_t k = 0; k < desc.audioIns.size(); ++k)
      lilv_instance_connect_port(u.instance, desc.audioIns[k], &u.audio[k * kBlockFrames]);
    // Outputs lie behind the inputs: with two inputs, the second output starts at (2 + 1) * 2048 =
    // 6144.
    for (size_t k = 0; k < desc.audioOuts.size(); ++k)
      lilv_instance_connect_port(u.instance, desc.audioOuts[k],
                                 &u.audio[(desc.audioIns.size() + k) * kBlockFrames]);
    for (size_t k = 0; k < desc.controls.size(); ++k) {
      const uint32_t port = desc.controls[k].index;
      u.ports[port] = self->m_controls[k].value.load();
      lilv_instance_connect_port(u.instance, port, &u.ports[port]);
    }
    for (uint32_t port : desc.controlOuts)
      lilv_instance_connect_port(u.instance, port, &u.ports[port]);
    for (uint32_t port : desc.unconnected) lilv_instance_connect_port(u.instance, port, nullptr);
  }
  // Activation waits until the last unit exists, which lets the destructor tell from the instance
  // pointers alone whether deactivation is due.
  for (Unit& u : self->m_units) lilv_instance_activate(u.instance);
  return self;
}

PluginInstance::~PluginInstance() {
  // Only instances that were all made were activated.
  const bool active =
      std::all_of(m_units.begin(), m_units.end(), [](const Unit& u) { return u.instance; });
  for (Unit& u : m_units) {
    if (!u.instance) continue;
    if (active) lilv_instance_deactivate(u.instance);
    lilv_instance_free(u.instance);
  }
}

bool PluginInstance::setParam(uint32_t index, float normalised) {
  if (index >= paramCount() || !std::isfinite(normalised)) return false;
  // Out-of-range input is clamped, not refused: 1.5 is stored as 1 and the call still returns
  // true.
  const float p = std::clamp(normalised, 0.0f, 1.0f);
  m_controls[index].normalised.store(p, std::memory_order_relaxed);
  m_controls[index].value.store(m_desc.controls[index].toValue(p, m_rate),
                                std::memory_order_relaxed);
  return true;
}

float PluginInstance::param(uint32_t index) const {
  return index < paramCount() ? m_controls[index].normalised.load(std::memory_order_relaxed)
                              : -1.0f;
}

void PluginInstance::setPortValue(uint32_t port, float value) {
  if (!std::isfinite(value)) return;
  for (size_t k = 0; k < m_desc.controls.size(); ++k) {
    const ControlPort& c = m_desc.controls[k];
    if (c.index != port) continue;
    // Undoes the rate scaling before normalising: 12000 at a rate of 48000 is normalised as 0.25.
    // The port itself receives the value as written, without clamping.
    const float scale = c.sampleRate ? float(m_rate) : 1.0f;
    m_controls[k].normalised.store(c.toNormalised(value / scale), std::memory_order_relaxed);
    m_controls[k].value.store(value, std::memory_order_relaxed);
  }
}

float PluginInstance::portValue(uint32_t port) const {
  for (size_t k = 0; k < m_desc.controls.size(); ++k)
    if (m_desc.controls[k].index == port)
      return m_controls[k].value.load(std::memory_order_relaxed);
  return std::numeric_limits<float>::quiet_NaN();
}

void PluginInstance::process(float* samples, uint32_t frames) noexcept DJ_NONBLOCKING {
  // Bypass leaves the samples as they came and does not run the plug-in, so its internal state
  // stands still meanwhile.
  if (m_bypass.load(std::memory_order_relaxed)) return;
  // A plug-in that maps a URI it never mapped before gets 0 here.
  const UridMap::RealtimeScope realtime;
  for (uint32_t done = 0; done < frames;) {
    // The planar buffers hold 2048 frames per port, so 5000 frames run as 2048, 2048 and 904.
    const uint32_t n = std::min(kBlockFrames, frames - done);
    runBlock(samples + size_t(done) * m_channels, n);
    done += n;
  }
}

void PluginInstance::runBlock(float* samples, uint32_t frames) noexcept DJ_NONBLOCKING {
  const uint32_t ch = m_channels;
  const size_t ins = m_desc.audioIns.size();
  const bool stereo = ins == 2;
  bool finite = true;
  for (size_t u = 0; u < m_units.size(); ++u) {
    Unit& unit = m_units[u];
    // Read afresh for each block, so a parameter change is heard from the next block on, not in
    // the middle of one.
    for (size_t k = 0; k < m_desc.controls.size(); ++k)
      unit.ports[m_desc.controls[k].index] = m_controls[k].value.load(std::memory_order_relaxed);
    // A stereo plug-in on mono data hears the one channel on both inputs.
    for (size_t k = 0; k < ins; ++k) {
      // For a mono plug-in the unit's index is also its channel. For a stereo one on a single
      // channel, the second input gives min(1, 0) = 0.
      const uint32_t c = stereo ? std::min<uint32_t>(uint32_t(k), ch - 1) : uint32_t(u);
      float* in = &unit.audio[k * kBlockFrames];
      for (uint32_t i = 0; i < frames; ++i) in[i] = samples[size_t(i) * ch + c];
    }
    lilv_instance_run(unit.instance, frames);
    const float* out = &unit.audio[ins * kBlockFrames];
    for (size_t i = 0; i < size_t(frames) * m_desc.audioOuts.size(); ++i)
      if (!std::isfinite(out[i])) finite = false;
  }
  // What a plug-in made non-finite never reaches the mix: the block is silent.
  for (size_t u = 0; u < m_units.size(); ++u) {
    const float* out = &m_units[u].audio[ins * kBlockFrames];
    // On mono data the second output of a stereo plug-in is dropped; on more than two channels,
    // those past the second keep their input.
    const uint32_t outs = stereo ? std::min<uint32_t>(2, ch) : 1;
    for (uint32_t k = 0; k < outs; ++k) {
      const uint32_t c = stereo ? k : uint32_t(u);
      const float* o = out + size_t(k) * kBlockFrames;
      for (uint32_t i = 0; i < frames; ++i) samples[size_t(i) * ch + c] = finite ? o[i] : 0.0f;
    }
  }
}

}  // namespace dj::snd::pluginmodule
