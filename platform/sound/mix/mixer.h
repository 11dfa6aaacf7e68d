#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/realtime/nonblocking.h"
#include "platform/sound/mix/mixerinput.h"

namespace dj::snd::mixmodule {

// A mixer: sums its inputs through their matrices at its own rate. Core
// holds its handle, hooks and attributes and calls render() for frames.
class Mixer {
 public:
  Mixer(const snd_core_api* core, uint32_t rate, uint32_t channels, uint32_t flags);
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  uint32_t rate() const { return m_rate; }
  uint32_t channels() const { return m_channels; }
  uint32_t handle() const { return m_handle; }
  void setHandle(uint32_t handle) { m_handle = handle; }

  // Control thread (under the module's lock). removeInput() returns once no
  // render pulls the input any more.
  void addInput(const std::shared_ptr<MixerInput>& input);
  std::shared_ptr<MixerInput> input(uint32_t handle) const;
  bool removeInput(uint32_t handle);
  void removeAll();
  std::vector<uint32_t> inputHandles() const;

  // Audio thread.
  uint32_t render(float* out, uint32_t frames) DJ_NONBLOCKING;

 private:
  struct InputList {
    std::vector<std::shared_ptr<MixerInput>> inputs;
  };
  void swapList(InputList* next);

  const snd_core_api* const m_core;
  const uint32_t m_rate;
  const uint32_t m_channels;
  const bool m_nonstop;
  uint32_t m_handle = 0;
  std::atomic<InputList*> m_inputs;
};

}  // namespace dj::snd::mixmodule
