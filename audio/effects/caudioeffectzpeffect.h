#pragma once

namespace dj::audio {

// A chain of effect filters that runs as one DSP on a deck or an output.
//
// This form carries its DSP priority and nothing else yet.
class CAudioEffectZPEffect {
 public:
  explicit CAudioEffectZPEffect(int priority) : m_priority(priority) {}
  virtual ~CAudioEffectZPEffect() = default;

  int priority() const { return m_priority; }

 private:
  int m_priority;
};

}  // namespace dj::audio
