#pragma once

#include <cstdint>

class QDomElement;

namespace dj::audio {

// A chain of effect filters described in XML, run as one DSP on a deck or an
// output. The chain and its filters come with the effects engine; until then
// a chain holds no filter and leaves the sound as it is.
class CAudioEffectZPEffect {
 public:
  explicit CAudioEffectZPEffect(int priority);
  virtual ~CAudioEffectZPEffect();
  CAudioEffectZPEffect(const CAudioEffectZPEffect&) = delete;
  CAudioEffectZPEffect& operator=(const CAudioEffectZPEffect&) = delete;

  int priority() const { return m_priority; }

  // Fills the chain from an "effect" element.
  void loadFromXml(const QDomElement& element, int flag);
  // Installs the chain on a channel (0: on none).
  void attach(uint32_t channel);
  void updateSampleRate(int sampleRate);

 private:
  int m_priority;
};

}  // namespace dj::audio
