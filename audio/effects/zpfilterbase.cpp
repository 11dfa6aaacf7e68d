#include "audio/effects/zpfilterbase.h"

#include <QStringList>
#include <bit>

#include "audio/effects/zpfilteragc.h"
#include "audio/effects/zpfilterbitcrush.h"
#include "audio/effects/zpfilterchorusflanger.h"
#include "audio/effects/zpfilterdynamics.h"
#include "audio/effects/zpfilterdelay.h"
#include "audio/effects/zpfilterphaser.h"
#include "audio/effects/zpfilterprameq.h"
#include "audio/effects/zpfilterresonancelp.h"
#include "audio/effects/zpfilterreverb.h"

namespace dj::audio {

namespace {

// Name to type, in the factory's order.
const char* const kFilterNames[] = {"BitCrush", "ChorusFlanger", "Delay",  "Dynamics", "ParamEQ",
                                    "Phaser",   "Resonance",     "Reverb", "AGC"};
constexpr int kFilterTypes = int(sizeof(kFilterNames) / sizeof(kFilterNames[0]));

bool validParam(int param) { return param >= 1 && param <= ZPFilterBase::kMaxParams; }
uint64_t bitOf(int param) { return uint64_t(1) << (param - 1); }

}  // namespace

ZPFilterBase::ZPFilterBase(float sampleRate, int channels)
    : m_sampleRate(sampleRate), m_channels(channels) {}

ZPFilterBase::~ZPFilterBase() = default;

int ZPFilterBase::process(float** in, float** out, int frames) noexcept {
  int status = processStage(in, out, frames);
  if (status == 0 && m_next) status = m_next->process(in, out, frames);
  return status;
}

void ZPFilterBase::clearState() {
  if (m_next) m_next->clearState();
}

int ZPFilterBase::applyKnobStage(int knob, float value) noexcept {
  if (knob < 0 || knob >= kKnobCount) return 0;
  uint64_t mask = m_knobMasks[knob + 1].load(std::memory_order_relaxed);
  int touched = 0;
  while (mask) {
    const int bit = std::countr_zero(mask);
    mask &= mask - 1;
    applyMapping(bit, static_cast<int>(value));
    ++touched;
  }
  return touched;
}

int ZPFilterBase::applyKnob(int knob, float value) noexcept {
  int touched = applyKnobStage(knob, value);
  if (m_next) touched += m_next->applyKnob(knob, value);
  return touched;
}

float ZPFilterBase::mapKnob(int knob, float min, float centre, float max, bool round) noexcept {
  const float f = static_cast<float>(knob) / 1000.0f;
  float v =
      f < 0.5f ? min + (centre - min) * 2.0f * f : centre + (max - centre) * 2.0f * (f - 0.5f);
  // Rounding truncates toward zero after adding one half, as stored
  // descriptions were tuned with.
  if (round) v = static_cast<float>(static_cast<int>(v + 0.5f));
  return v;
}

void ZPFilterBase::setMapping(int knob, int param) {
  if (knob < 0 || knob > kKnobCount || !validParam(param)) return;
  clearMappings(param);
  if (knob > 0) addMapping(knob, param);
}

void ZPFilterBase::addMapping(int knob, int param) {
  if (knob < 1 || knob > kKnobCount || !validParam(param)) return;
  m_knobMasks[knob].fetch_or(bitOf(param), std::memory_order_relaxed);
}

void ZPFilterBase::clearMappings(int param) {
  if (!validParam(param)) return;
  for (int k = 1; k <= kKnobCount; ++k)
    m_knobMasks[k].fetch_and(~bitOf(param), std::memory_order_relaxed);
}

QList<int> ZPFilterBase::getMappings(int index) const {
  QList<int> knobs;
  if (!validParam(index + 1)) return knobs;
  for (int k = 1; k <= kKnobCount; ++k)
    if (m_knobMasks[k].load(std::memory_order_relaxed) & bitOf(index + 1)) knobs << k;
  return knobs;
}

QList<int> ZPFilterBase::parseMappings(const QString& text) {
  QList<int> knobs;
  const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    bool ok = false;
    const int knob = part.toInt(&ok, 10);
    if (ok && knob >= 1 && knob <= kKnobCount) knobs << knob;
  }
  return knobs;
}

QString ZPFilterBase::joinMappings(const QList<int>& knobs) {
  QStringList parts;
  for (int k : knobs) parts << QString::number(k);
  return parts.join(QLatin1Char(','));
}

QString ZPFilterBase::nameOfType(int type) {
  if (type < 0 || type >= kFilterTypes) return {};
  return QString::fromLatin1(kFilterNames[type]);
}

ZPFilterBase* ZPFilterBase::createFilterByName(const QString& name, float sampleRate,
                                               int channels) {
  for (int type = 0; type < kFilterTypes; ++type)
    if (name == QLatin1String(kFilterNames[type])) return createFilter(type, sampleRate, channels);
  return nullptr;
}

ZPFilterBase* ZPFilterBase::createFilter(int type, float sampleRate, int channels) {
  switch (type) {
    case TypeBitCrush:
      return new ZPFilterBitCrush(sampleRate, channels);
    case TypeChorusFlanger:
      return new ZPFilterChorusFlanger(sampleRate, channels);
    case TypeDelay:
      return new ZPFilterDelay(sampleRate, channels);
    case TypeDynamics:
      return new ZPFilterDynamics(sampleRate, channels);
    case TypeParamEQ:
      return new ZPFilterPramEQ(sampleRate, channels);
    case TypePhaser:
      return new ZPFilterPhaser(sampleRate, channels);
    case TypeResonance:
      return new ZPFilterResonanceLp(sampleRate, channels);
    case TypeAGC:
      return new ZPFilterAGC(sampleRate, channels);
    case TypeReverb:
      return new ZPFilterReverb(sampleRate, channels);
    default:
      // The remaining classes join the factory as they are built.
      return nullptr;
  }
}

ZPFilterBase* ZPFilterBase::cloneFilter(ZPFilterBase* source) {
  return source ? source->clone() : nullptr;
}

}  // namespace dj::audio
