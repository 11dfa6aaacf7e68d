#include "audio/effects/caudioeffectzpeffect.h"

#include <QDomElement>

namespace dj::audio {

CAudioEffectZPEffect::CAudioEffectZPEffect(int priority) : m_priority(priority) {}

CAudioEffectZPEffect::~CAudioEffectZPEffect() = default;

void CAudioEffectZPEffect::loadFromXml(const QDomElement&, int) {}

void CAudioEffectZPEffect::attach(uint32_t) {}

void CAudioEffectZPEffect::updateSampleRate(int) {}

}  // namespace dj::audio
