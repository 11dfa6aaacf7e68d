// The two effect banks, the one-knob pass filter and the post filter.

#include <QDomDocument>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/deck/bassstream.h"
#include "audio/engine/basserror.h"
#include "platform/sound/soundapi.h"

namespace dj::audio {

namespace {

constexpr int kPassFilterPriority = 100;
constexpr int kPostFilterPriority = -5;
constexpr int kBankDryOffset = 1001;  // above the bank's effects (base + 1000)
constexpr int kBankMixOffset = 999;   // below them

// The root element of a resource description, null when it cannot be read.
QDomElement readRoot(const QString& path, QDomDocument& document) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file)) return {};
  return document.documentElement();
}

}  // namespace

void BassStream::connectEffectList(EffectConfig* config) { m_effectConfig = config; }

void BassStream::scanEffectPlugins() {
  // Each bank's dry buffer holds a tenth of a second of stereo at the
  // output rate (at least 44.1 kHz), and never less than a long block.
  const uint32_t rate = uint32_t(std::max(m_outputSampleRate, 44100));
  const uint32_t count = std::max<uint32_t>(rate * 2 / 10, 2048 * 2);
  for (BankBlend& blend : m_blend) {
    blend.dry.reset();
    blend.dry = std::make_unique<float[]>(count);
    blend.count = count;
    blend.level.store(0.0f, std::memory_order_relaxed);
  }
}

void BassStream::attachEffectBanks() {
  if (!m_mixer) return;
  const snd_core_api& core = snd::core();
  for (int bank = 0; bank < 2; ++bank) {
    const int base = bank * 1000;
    BankBlend* blend = &m_blend[size_t(bank)];
    if (!core.channelSetDSP(m_mixer, &BassStream::dryCaptureDsp, blend, base + kBankDryOffset) ||
        !core.channelSetDSP(m_mixer, &BassStream::blendDsp, blend, base + kBankMixOffset))
      logBassError(QStringLiteral("bassstream_effects.cpp"),
                   QStringLiteral("dj::audio::BassStream::attachEffectBanks"), __LINE__);
  }
}

void BassStream::dryCaptureDsp(uint32_t, uint32_t, float* buffer, uint32_t length,
                               void* user) noexcept {
  BankBlend& blend = *static_cast<BankBlend*>(user);
  const uint32_t n = std::min(length / uint32_t(sizeof(float)), blend.count);
  std::memcpy(blend.dry.get(), buffer, n * sizeof(float));
}

void BassStream::blendDsp(uint32_t, uint32_t, float* buffer, uint32_t length, void* user) noexcept {
  BankBlend& blend = *static_cast<BankBlend*>(user);
  const float mix = blend.level.load(std::memory_order_relaxed);
  if (mix == 1.0f) return;
  // Only the part the capture could hold is blended; the rest stays wet.
  const uint32_t n = std::min(length / uint32_t(sizeof(float)), blend.count);
  const float* dry = blend.dry.get();
  if (mix == 0.0f) {
    std::memcpy(buffer, dry, n * sizeof(float));
    return;
  }
  for (uint32_t i = 0; i < n; ++i) buffer[i] = buffer[i] * mix + dry[i] * (1.0f - mix);
}

void BassStream::loadPostFilter() {
  if (!m_postFilter) {
    QDomDocument document;
    const QDomElement root = readRoot(QStringLiteral(":/config/post-filtering.xml"), document);
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
      if (e.attribute(QStringLiteral("name")) != QLatin1String("PostFiltering")) continue;
      m_postFilter = new CAudioEffectZPEffect(kPostFilterPriority);
      m_postFilter->loadFromXml(e, false);
      m_postFilter->setPriority(kPostFilterPriority);
      m_postFilter->setFollowsLimiterOption(true);
      break;
    }
    if (!m_postFilter) return;
  }
  m_postFilter->updateSampleRate(m_outputSampleRate);
  m_postFilter->attach(m_mixer);
}

void BassStream::loadPassFilters() {
  const bool existed = m_passFilters[0] || m_passFilters[1];
  if (!existed) {
    QDomDocument document;
    const QDomElement root = readRoot(QStringLiteral(":/config/filter.xml"), document);
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
      const QString name = e.attribute(QStringLiteral("name"));
      const int side = name == QLatin1String("LowPassFilter")    ? 0
                       : name == QLatin1String("HighPassFilter") ? 1
                                                                 : -1;
      if (side < 0 || m_passFilters[size_t(side)]) continue;
      auto* effect = new CAudioEffectZPEffect(kPassFilterPriority);
      effect->loadFromXml(e, false);
      m_passFilters[size_t(side)] = effect;
    }
  }
  for (CAudioEffectZPEffect* effect : m_passFilters) {
    if (!effect) continue;
    effect->updateSampleRate(m_outputSampleRate);
    effect->attach(m_mixer);
  }
}

void BassStream::tearDownEffects() {
  for (CAudioEffectZPEffect*& effect : m_eqEffects) {
    delete effect;
    effect = nullptr;
  }
  for (CAudioEffectZPEffect*& effect : m_passFilters) {
    delete effect;
    effect = nullptr;
  }
  delete m_postFilter;
  m_postFilter = nullptr;
}

// ---------------------------------------------------------------------------
// The pass filter: left of centre a low pass, right of it a high pass.

bool BassStream::setPassFilterAmount(float amount) {
  if (std::isnan(amount)) return false;
  const float v = std::clamp(amount, float(m_filterAmount.min), float(m_filterAmount.max));
  m_filterAmount.current = v;
  CAudioEffectZPEffect* low = m_passFilters[0];
  CAudioEffectZPEffect* high = m_passFilters[1];
  if (low && high) {
    if (v == 0.0f) {
      if (m_passEnabled) {
        low->setActive(false, kPassFilterPriority);
        high->setActive(false, kPassFilterPriority);
      }
    } else if (v < 0.0f) {
      if (m_passEnabled) {
        low->setActive(true, kPassFilterPriority);
        high->setActive(false, kPassFilterPriority);
      }
      low->setParam(0, (v + 1.0f) * 1000.0f);
    } else {
      if (m_passEnabled) {
        low->setActive(false, kPassFilterPriority);
        high->setActive(true, kPassFilterPriority);
      }
      high->setParam(0, v * 1000.0f);
    }
  }
  emit stream_property_changed(AUDIO_FILTER_AMOUNT, m_deckNumber,
                               makeAudioPropVariant(m_filterAmount, true));
  return true;
}

bool BassStream::togglePassFilter() {
  m_passEnabled = !m_passEnabled;
  CAudioEffectZPEffect* low = m_passFilters[0];
  CAudioEffectZPEffect* high = m_passFilters[1];
  const double v = m_filterAmount.current;
  if (low && high) {
    if (!m_passEnabled) {
      low->setActive(false, kPassFilterPriority);
      high->setActive(false, kPassFilterPriority);
    } else if (v != 0.0) {
      low->setActive(v < 0.0, kPassFilterPriority);
      high->setActive(v > 0.0, kPassFilterPriority);
    }
  }
  emit stream_property_changed(AUDIO_FILTER_ON, m_deckNumber, m_passEnabled);
  return true;
}

int BassStream::effectCount(int) { return 0; }

QVector<int> BassStream::effectOrder(int) { return {}; }

void BassStream::setEffectOrder(int, const QVector<int>&) {}

bool BassStream::setEffectActive(int, bool, unsigned) { return false; }

bool BassStream::isEffectActive(int, int) { return false; }

int BassStream::selectedEffect() { return 0; }

void BassStream::setSelectedEffect(int) {}

int BassStream::selectedSlot() { return 0; }

void BassStream::setSelectedSlot(int) {}

void BassStream::emitBankLevels() {
  AUDIOEffectBankActivationStatus status;
  status.active = m_bankActive;
  status.level = {effectBankLevel(0), effectBankLevel(1)};
  emit stream_property_changed(AUDIO_EFFECT_BANK_LEVELS, m_deckNumber, QVariant::fromValue(status));
}

void BassStream::setEffectBankLevel(int bank, float level) {
  if (bank < 0 || bank > 1 || std::isnan(level)) return;
  m_blend[size_t(bank)].level.store(std::clamp(level, 0.0f, 1.0f), std::memory_order_relaxed);
  emitBankLevels();
}

float BassStream::effectBankLevel(int bank) {
  if (bank < 0 || bank > 1) return 0.0f;
  return m_blend[size_t(bank)].level.load(std::memory_order_relaxed);
}

bool BassStream::setEffectParam(int, int, float, int) { return false; }

bool BassStream::setEffectParamLimits(int, int, double, double, int) { return false; }

void BassStream::setEffectBankLevelLimits(int bank, float a, float b) {
  if (bank < 0 || bank > 1 || std::isnan(a) || std::isnan(b)) return;
  const float level = effectBankLevel(bank);
  const float limited = std::clamp(level, std::min(a, b), std::max(a, b));
  if (limited == level) return;
  m_blend[size_t(bank)].level.store(limited, std::memory_order_relaxed);
  emitBankLevels();
}

void BassStream::toggleEffectBank(int) {}

void BassStream::sendEffectList(int) {}

void BassStream::receiveCustomEffectListElementAdded(CAudioEffectZPEffect*) {}

void BassStream::receiveCustomEffectListElementAboutToBeRemoved(CAudioEffectZPEffect*) {}

void BassStream::receiveCustomEffectListElementEdited(CAudioEffectZPEffect*) {}

}  // namespace dj::audio
