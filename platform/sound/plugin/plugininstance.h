#pragma once

#include <lilv/lilv.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/plugin/pluginworld.h"

namespace dj::snd::pluginmodule {

// One accepted plug-in on one channel: its lilv instances (one per channel
// of the data for a mono plug-in, one for a stereo plug-in), activated at
// creation and deactivated and freed with the object. Control threads set
// parameters and bypass through atomics; the mixing thread runs `process`
// on planar buffers made at creation.
class PluginInstance {
 public:
  static constexpr uint32_t kBlockFrames = 2048;
  static constexpr uint32_t kMaxChannels = 8;

  // Null when a binary fails to load or instantiate.
  static std::unique_ptr<PluginInstance> create(const LilvPlugin* plugin, PluginDescription d,
                                                double rate, uint32_t channels,
                                                const LV2_Feature* const* features);
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  const PluginDescription& description() const { return m_desc; }
  double rate() const { return m_rate; }
  uint32_t channels() const { return m_channels; }

  void setBypass(bool on) { m_bypass.store(on, std::memory_order_relaxed); }
  bool bypassed() const { return m_bypass.load(std::memory_order_relaxed); }
  uint32_t paramCount() const { return uint32_t(m_desc.controls.size()); }
  // false for an index out of range or a non-finite value.
  bool setParam(uint32_t index, float normalised);
  float param(uint32_t index) const;
  // A value written by the editor, in the port's own units.
  void setPortValue(uint32_t port, float value);
  float portValue(uint32_t port) const;  // NaN for a port that is no parameter

  // Interleaved floats of the instance's channel count.
  void process(float* samples, uint32_t frames) noexcept DJ_NONBLOCKING;

 private:
  PluginInstance(PluginDescription d, double rate, uint32_t channels);
  void runBlock(float* samples, uint32_t frames) noexcept DJ_NONBLOCKING;

  struct Control {
    std::atomic<float> normalised{0.0f};
    std::atomic<float> value{0.0f};  // what the port receives
  };
  // One lilv instance with its port buffers.
  struct Unit {
    LilvInstance* instance = nullptr;
    std::vector<float> ports;  // a value per port (control ports)
    std::vector<float> audio;  // planar: inputs then outputs, kBlockFrames each
  };

  const PluginDescription m_desc;
  const double m_rate;
  const uint32_t m_channels;
  std::atomic<bool> m_bypass{false};
  std::unique_ptr<Control[]> m_controls;
  std::vector<Unit> m_units;
};

}  // namespace dj::snd::pluginmodule
