// The filter factory: ZPFilterBase's static members that make a filter of
// each type. Here, not in zpfilterbase.cpp, so the base does not include
// the filters built on it.
#include "audio/effects/zpfilteragc.h"
#include "audio/effects/zpfilterbase.h"
#include "audio/effects/zpfilterbitcrush.h"
#include "audio/effects/zpfilterchorusflanger.h"
#include "audio/effects/zpfilterdelay.h"
#include "audio/effects/zpfilterdynamics.h"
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

}  // namespace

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
