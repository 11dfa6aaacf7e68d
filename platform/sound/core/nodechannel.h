#pragma once

#include "platform/realtime/nonblocking.h"
#include "platform/sound/core/graphchannel.h"

namespace dj::snd::coremodule {

// A graph channel whose frames another module makes (a mixer, a splitter).
class NodeChannel final : public GraphChannel {
 public:
  NodeChannel(const snd_node_procs& procs, void* node, uint32_t rate, uint32_t channels,
              uint32_t flags)
      : GraphChannel(rate, channels, flags), m_procs(procs), m_node(node) {}
  // Runs once no render can reach the channel any more.
  ~NodeChannel() override {
    if (m_procs.destroy) m_procs.destroy(m_node);
  }

 protected:
  uint32_t produce(float* out, uint32_t frames) DJ_NONBLOCKING override {
    return m_procs.render(m_node, out, frames);
  }
  bool resetSource() override {
    if (m_procs.reset) m_procs.reset(m_node);
    return true;
  }

 private:
  const snd_node_procs m_procs;
  void* const m_node;
};

}  // namespace dj::snd::coremodule
