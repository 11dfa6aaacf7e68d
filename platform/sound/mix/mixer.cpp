/*
 * Sums inputs into one block of floats on the audio thread while control calls change which inputs
 * there are. A published list is never edited: a change builds a new one, swaps the pointer and
 * hands the old list to the core to delete, so a render can finish walking the list it loaded.
 * Changes must come one at a time, or one copy would lose the other's edit.
 */
#include "platform/sound/mix/mixer.h"

#include <algorithm>
#include <cstring>

namespace dj::snd::mixmodule {

Mixer::Mixer(const snd_core_api* core, uint32_t rate, uint32_t channels, uint32_t flags)
    : m_core(core),
      m_rate(rate),
      m_channels(channels),
      m_nonstop(flags & SND_MIXER_NONSTOP),
      m_inputs(new InputList) {}

Mixer::~Mixer() { delete m_inputs.load(); }

void Mixer::swapList(InputList* next) {
  InputList* old = m_inputs.exchange(next, std::memory_order_acq_rel);
  // Deleting the list drops its references; an input held nowhere else then releases its node.
  m_core->graphRetire([](void* list) { delete static_cast<InputList*>(list); }, old);
}

void Mixer::addInput(const std::shared_ptr<MixerInput>& input) {
  auto* next = new InputList(*m_inputs.load());
  next->inputs.push_back(input);
  swapList(next);
}

std::shared_ptr<MixerInput> Mixer::input(uint32_t handle) const {
  for (const auto& in : m_inputs.load()->inputs)
    if (in->handle() == handle) return in;
  return nullptr;
}

bool Mixer::removeInput(uint32_t handle) {
  auto* next = new InputList(*m_inputs.load());
  auto it = std::find_if(
      next->inputs.begin(), next->inputs.end(),
      [handle](const std::shared_ptr<MixerInput>& in) { return in->handle() == handle; });
  if (it == next->inputs.end()) {
    delete next;
    return false;
  }
  (*it)->markRemoved();  // a render walking the old list skips it
  next->inputs.erase(it);
  swapList(next);  // waits for every render that may be pulling it
  return true;
}

void Mixer::removeAll() {
  for (const auto& in : m_inputs.load()->inputs) in->markRemoved();
  swapList(new InputList);
}

std::vector<uint32_t> Mixer::inputHandles() const {
  std::vector<uint32_t> handles;
  for (const auto& in : m_inputs.load()->inputs) handles.push_back(in->handle());
  return handles;
}

uint32_t Mixer::render(float* out, uint32_t frames) {
  const InputList* list = m_inputs.load(std::memory_order_acquire);
  // Read once, so every input and block of this call judges its staged pause by the same number.
  const uint64_t sequence = m_core->graphRenderSeq();
  std::memset(out, 0, size_t(frames) * m_channels * sizeof(float));
  bool any = false;
  for (uint32_t done = 0; done < frames;) {
    // An input's buffer holds kMaxBlock frames, so 5000 frames go as 2048, 2048 and 904.
    const uint32_t n = std::min(kMaxBlock, frames - done);
    // mixInto() stands left of the || so that it runs even when an earlier input has played.
    for (const auto& in : list->inputs)
      any = in->mixInto(out + size_t(done) * m_channels, n, sequence) || any;
    done += n;
  }
  // Without inputs that play, a mixer that may stop stalls.
  return any || m_nonstop ? frames : 0;
}

}  // namespace dj::snd::mixmodule
