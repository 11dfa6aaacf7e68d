// The two effect banks, the one-knob pass filter and the post filter.

#include "audio/deck/bassstream.h"

namespace dj::audio {

void BassStream::connectEffectList(EffectConfig* config) { m_effectConfig = config; }

void BassStream::scanEffectPlugins() {}

void BassStream::attachEffectBanks() {}

void BassStream::loadPostFilter() {}

void BassStream::loadPassFilters() {}

void BassStream::tearDownEffects() {}

bool BassStream::setPassFilterAmount(float amount) {
  m_filterAmount.current = amount;
  return false;
}

bool BassStream::togglePassFilter() { return false; }

int BassStream::effectCount(int) { return 0; }

QVector<int> BassStream::effectOrder(int) { return {}; }

void BassStream::setEffectOrder(int, const QVector<int>&) {}

bool BassStream::setEffectActive(int, bool, unsigned) { return false; }

bool BassStream::isEffectActive(int, int) { return false; }

int BassStream::selectedEffect() { return 0; }

void BassStream::setSelectedEffect(int) {}

int BassStream::selectedSlot() { return 0; }

void BassStream::setSelectedSlot(int) {}

void BassStream::setEffectBankLevel(int, float) {}

float BassStream::effectBankLevel(int) { return 0.0f; }

bool BassStream::setEffectParam(int, int, float, int) { return false; }

bool BassStream::setEffectParamLimits(int, int, double, double, int) { return false; }

void BassStream::setEffectBankLevelLimits(int, float, float) {}

void BassStream::toggleEffectBank(int) {}

void BassStream::sendEffectList(int) {}

void BassStream::receiveCustomEffectListElementAdded(CAudioEffectZPEffect*) {}

void BassStream::receiveCustomEffectListElementAboutToBeRemoved(CAudioEffectZPEffect*) {}

void BassStream::receiveCustomEffectListElementEdited(CAudioEffectZPEffect*) {}

}  // namespace dj::audio
